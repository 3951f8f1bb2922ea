/*
 * Turns snippet text into plain text plus the byte ranges of its tab stops, in two passes.
 * snip_parse_list first builds a node tree by recursive descent; a construct that does not parse
 * is no error, its `$` becomes ordinary text. Then snip_collect_defaults picks the node that
 * supplies each number's content, and snip_render writes the text and notes the ranges. The
 * collected defaults are pointers into the tree, so it must stay unchanged until rendering is
 * done.
 */
#include "lsp/snippet.h"

#include <algorithm>
#include <optional>

namespace lsp {
namespace {

bool snip_digit(char c) { return c >= '0' && c <= '9'; }
bool snip_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool snip_at(const Snip_Parser &p, char c) { return p.pos < p.text.size() && p.text[p.pos] == c; }

// A run of decimal digits; its length through `count`.
int64_t snip_digits(Snip_Parser &p, size_t &count) {
  int64_t n = 0;
  count = 0;
  while (p.pos < p.text.size() && snip_digit(p.text[p.pos])) {
    if (count < 9)
      n = n * 10 + (p.text[p.pos] - '0');
    count++;
    p.pos++;
  }
  return n;
}

// The nested list of a default, read one level deeper; it must end on `}`, which is consumed.
std::optional<std::vector<Snip_Node>> snip_default(Snip_Parser &p) {
  if (p.depth >= SNIPPET_DEPTH_MAX)
    return std::nullopt;
  p.depth++;
  std::vector<Snip_Node> children = snip_parse_list(p, true);
  // Restored before the test for `}`, so a failed default does not leave the depth raised for the
  // rest of the text.
  p.depth--;
  if (!snip_at(p, '}'))
    return std::nullopt;
  p.pos++;
  return children;
}

// After "${N|": the options up to "|}".
std::optional<std::vector<std::string>> snip_choices(Snip_Parser &p) {
  // Starts with one empty option, so the result is never empty: "a,b|}" gives "a" and "b",
  // "a,,b|}" has an empty one in the middle, and "|}" alone gives a single empty option.
  std::vector<std::string> options(1);
  while (p.pos < p.text.size()) {
    char c = p.text[p.pos];
    if (c == '\\' && p.pos + 1 < p.text.size()) {
      char e = p.text[p.pos + 1];
      // Only these five characters can be escaped; before another one the backslash is kept as
      // part of the option.
      if (e == '$' || e == '}' || e == '\\' || e == ',' || e == '|') {
        options.back() += e;
        p.pos += 2;
        continue;
      }
    }
    if (c == ',') {
      options.emplace_back();
      p.pos++;
    } else if (c == '|') {
      if (p.pos + 1 < p.text.size() && p.text[p.pos + 1] == '}') {
        p.pos += 2;
        return options;
      }
      // A bare `|` inside an option makes the whole construct fail; it has to be written as `\|`.
      return std::nullopt;
    } else {
      options.back() += c;
      p.pos++;
    }
  }
  return std::nullopt;
}

// What follows a tab stop's number or a variable's name inside braces: "}" or a transform close
// the construct; ":" and a default, whose nodes become the node's children, close it too.
enum class Snip_Tail : uint8_t { Failed, Closed, Default };
Snip_Tail snip_tail(Snip_Parser &p, Snip_Node &node) {
  if (p.pos >= p.text.size())
    return Snip_Tail::Failed;
  switch (p.text[p.pos]) {
  case '}': p.pos++; return Snip_Tail::Closed;
  case '/': return snip_skip_transform(p) ? Snip_Tail::Closed : Snip_Tail::Failed;
  case ':': {
    p.pos++;
    auto children = snip_default(p);
    if (!children)
      return Snip_Tail::Failed;
    node.children = std::move(*children);
    return Snip_Tail::Default;
  }
  default: return Snip_Tail::Failed;
  }
}

// The construct whose `$` is at the position.
std::optional<Snip_Node> snip_construct(Snip_Parser &p) {
  p.pos++;  // the $
  Snip_Node node;
  if (!snip_at(p, '{')) {
    size_t count;
    int64_t n = snip_digits(p, count);
    if (count >= 1 && count <= 8) {
      node.kind = Snip_Kind::Tabstop;
      node.number = n;
      return node;
    }
    std::string_view name = snip_var(p);
    if (name.empty())
      return std::nullopt;
    node.kind = Snip_Kind::Variable;
    node.text = name;
    return node;
  }
  p.pos++;  // the {
  size_t count;
  int64_t n = snip_digits(p, count);
  if (count >= 1 && count <= 8) {
    node.number = n;
    if (snip_at(p, '|')) {
      p.pos++;
      auto options = snip_choices(p);
      if (!options)
        return std::nullopt;
      node.kind = Snip_Kind::Choice;
      node.choices = std::move(*options);
      return node;
    }
    switch (snip_tail(p, node)) {
    // A transform ends here as well: its text is skipped and not applied, so "${1/a/b/}" is just
    // tab stop 1.
    case Snip_Tail::Closed: node.kind = Snip_Kind::Tabstop; return node;
    case Snip_Tail::Default: node.kind = Snip_Kind::Placeholder; return node;
    case Snip_Tail::Failed: return std::nullopt;
    }
  }
  std::string_view name = snip_var(p);
  if (name.empty())
    return std::nullopt;
  node.kind = Snip_Kind::Variable;
  node.text = name;
  switch (snip_tail(p, node)) {
  case Snip_Tail::Closed: return node;
  // The flag keeps `${x:}` apart from `${x}`: both have no children, but the first renders as
  // nothing and the second as its name.
  case Snip_Tail::Default: node.has_default = true; return node;
  case Snip_Tail::Failed: return std::nullopt;
  }
  return std::nullopt;
}

// Makes a text node of the characters gathered so far. It must run before another node is added,
// or the text would land after it. The clear is needed because a moved-from string has no
// specified content.
void snip_flush(std::vector<Snip_Node> &nodes, std::string &pending) {
  if (pending.empty())
    return;
  Snip_Node t;
  t.text = std::move(pending);
  nodes.push_back(std::move(t));
  pending.clear();
}

}

// Letters, digits and underscores, not starting with a digit. Without a name the position stays
// put and the result is empty; otherwise the result is a view into the snippet text.
std::string_view snip_var(Snip_Parser &p) {
  if (p.pos >= p.text.size() || !snip_name_start(p.text[p.pos]))
    return {};
  size_t start = p.pos++;
  while (p.pos < p.text.size() && (snip_name_start(p.text[p.pos]) || snip_digit(p.text[p.pos]))) p.pos++;
  return p.text.substr(start, p.pos - start);
}

// Begins at the first `/` and succeeds at a `}` outside inner `${...}` groups, after at least
// three slashes. In "/(.*)/${1:/upcase}/}" the slash before "upcase" lies at depth 1 and is not
// counted, which leaves exactly three.
bool snip_skip_transform(Snip_Parser &p) {
  int64_t slashes = 0, depth = 0;
  while (p.pos < p.text.size()) {
    char c = p.text[p.pos];
    if (c == '\\') {
      p.pos += 2;
      continue;
    }
    if (c == '$' && p.pos + 1 < p.text.size() && p.text[p.pos + 1] == '{') {
      depth++;
      p.pos += 2;
      continue;
    }
    p.pos++;
    if (c == '/' && depth == 0) {
      slashes++;
    } else if (c == '}') {
      if (depth == 0)
        return slashes >= 3;
      depth--;
    }
  }
  // A backslash as the last character moves the position one past the end, so it is set back.
  p.pos = p.text.size();
  return false;
}

std::vector<Snip_Node> snip_parse_list(Snip_Parser &p, bool nested) {
  // One flag per byte, shared by all nested calls on the same text. A `$` that failed once is not
  // tried again; without this, each level of unclosed nesting would double the work.
  if (p.failed.size() != p.text.size())
    p.failed.assign(p.text.size(), 0);
  std::vector<Snip_Node> nodes;
  std::string pending;
  while (p.pos < p.text.size()) {
    char c = p.text[p.pos];
    if (c == '\\') {
      if (p.pos + 1 < p.text.size()) {
        char e = p.text[p.pos + 1];
        // Other backslashes stay in the text, so a backslash followed by "n" remains two
        // characters.
        if (e == '$' || e == '\\' || e == '}') {
          pending += e;
          p.pos += 2;
          continue;
        }
      }
      pending += c;
      p.pos++;
      continue;
    }
    // Left in place for snip_default to consume. At the top level a `}` is ordinary text.
    if (c == '}' && nested)
      break;
    if (c == '$' && !p.failed[p.pos]) {
      size_t start = p.pos;
      std::optional<Snip_Node> node = snip_construct(p);
      if (node) {
        snip_flush(nodes, pending);
        nodes.push_back(std::move(*node));
        continue;
      }
      p.failed[start] = 1;
      // Going back to the `$` lets the constructs inside the failed one still be found: "${1:$2"
      // becomes the text "${1:" followed by tab stop 2.
      p.pos = start;
    }
    pending += c;
    p.pos++;
  }
  snip_flush(nodes, pending);
  return nodes;
}

void snip_collect_defaults(Snip_Renderer &r, std::span<const Snip_Node> nodes) {
  for (const Snip_Node &n : nodes) {
    if (n.kind == Snip_Kind::Placeholder || n.kind == Snip_Kind::Choice)
      r.defaults.try_emplace(n.number, &n);
    snip_collect_defaults(r, n.children);
  }
}

// Appends the nodes' text to `out`. With `record` set it also notes each stop's range, as start
// and end offsets in `out`.
void snip_render(Snip_Renderer &r, std::span<const Snip_Node> nodes, std::string &out, bool record, int depth) {
  // A default may refer to its own number, as in "${1:$1}", and would recurse without end; the
  // depth limit stops that. With two such references in a default the calls multiply at each
  // level, which the node budget bounds.
  if (depth > SNIPPET_DEPTH_MAX)
    return;
  for (const Snip_Node &n : nodes) {
    if (r.budget <= 0)
      return;
    r.budget--;
    switch (n.kind) {
    case Snip_Kind::Text: out += n.text; break;
    case Snip_Kind::Variable:
      if (n.has_default)
        snip_render(r, n.children, out, record, depth + 1);
      else
        out += n.text;
      break;
    case Snip_Kind::Tabstop:
    case Snip_Kind::Placeholder:
    case Snip_Kind::Choice: {
      int64_t start = int64_t(out.size());
      auto found = r.defaults.find(n.number);
      const Snip_Node *d = found == r.defaults.end() ? nullptr : found->second;
      bool inner_record = false;
      // Stops inside a default are recorded only where the default itself stands, not where it is
      // repeated. "${1:a$2} $1" renders as "a a": stop 1 gets 0-1 and 2-3, while stop 2 gets only
      // the empty range at 1.
      if (record && d == &n && !r.marked.count(n.number)) {
        r.marked.insert(n.number);
        if (d->kind == Snip_Kind::Choice)
          r.choices[n.number] = d->choices;
        inner_record = true;
      }
      if (d) {
        if (d->kind == Snip_Kind::Choice) {
          if (!d->choices.empty())
            out += d->choices.front();
        } else {
          snip_render(r, d->children, out, inner_record, depth + 1);
        }
      }
      if (record)
        r.ranges[n.number].push_back({start, int64_t(out.size())});
      break;
    }
    }
  }
}

Parsed_Snippet parse_snippet(std::string_view text) {
  Snip_Parser parser;
  parser.text = text;
  std::vector<Snip_Node> nodes = snip_parse_list(parser, false);
  Snip_Renderer renderer;
  snip_collect_defaults(renderer, nodes);
  Parsed_Snippet out;
  snip_render(renderer, nodes, out.text, true, 0);
  for (auto &[number, ranges] : renderer.ranges) {
    // Stop 0 is where the cursor ends up, so it is held back and added last.
    if (number == 0)
      continue;
    Snippet_Stop s;
    s.number = number;
    s.ranges = ranges;
    if (auto c = renderer.choices.find(number); c != renderer.choices.end())
      s.choices = c->second;
    out.stops.push_back(std::move(s));
  }
  Snippet_Stop last;
  if (auto z = renderer.ranges.find(0); z != renderer.ranges.end()) {
    last.ranges = z->second;
    if (auto c = renderer.choices.find(0); c != renderer.choices.end())
      last.choices = c->second;
  } else {
    // Without a stop 0 the cursor ends after the whole text: "for $1" has stop 1 at 4-4 and then
    // the final stop, also at 4-4.
    last.ranges.push_back({int64_t(out.text.size()), int64_t(out.text.size())});
  }
  out.stops.push_back(std::move(last));
  return out;
}

}
