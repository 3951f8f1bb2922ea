// Predicates and directives of query patterns: evaluation of a match against the snapshot text, and
// capture ranges moved by "#offset!".
#include "syntax/predicates.h"
#include "syntax/nodes.h"

#include "search/regex.h"
#include "text/piece_tree.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace syntax {

namespace {

// Reads an optional sign, an optional 0x, 0o or 0b prefix, and digits that must use up the whole
// string. "-0x10" drops the sign and prefix, reads "10" in base 16 and gives -16. A bare "0x" is
// too short to count as a prefix and fails at the x. On failure out is left alone.
bool parse_integer(std::string_view s, int64_t &out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    base = 16, s.remove_prefix(2);
  else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O'))
    base = 8, s.remove_prefix(2);
  else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B'))
    base = 2, s.remove_prefix(2);
  if (s.empty())
    return false;
  // Parsing into an unsigned value makes from_chars refuse a second sign, as in "--5". The limit
  // of INT64_MAX keeps the negation below from overflowing, at the price of refusing INT64_MIN.
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || v > uint64_t(INT64_MAX))
    return false;
  out = negative ? -int64_t(v) : int64_t(v);
  return true;
}

// Resolves the string ids in predicate steps. The views it returns point into the query's own
// memory, so whatever Pattern_Info keeps is copied into a std::string.
struct Step_Reader {
  const TSQuery *query;
  std::span<const TSQueryPredicateStep> steps;
  std::string_view string(const TSQueryPredicateStep &s) const {
    uint32_t len = 0;
    const char *p = ts_query_string_value_for_id(query, s.value_id, &len);
    return {p, len};
  }
};

bool is_string(const TSQueryPredicateStep &s) { return s.type == TSQueryPredicateStepTypeString; }
bool is_capture(const TSQueryPredicateStep &s) { return s.type == TSQueryPredicateStepTypeCapture; }

Compile_Error parse_directive(const Step_Reader &r, std::string_view name, std::span<const TSQueryPredicateStep> args,
                              Pattern_Info &info) {
  // Keys that are not listed below are accepted without effect, so a query carrying settings for
  // other tools still compiles.
  if (name == "set!") {
    size_t i = 0;
    // A leading capture is skipped and not recorded: the setting applies to the whole pattern.
    // "(#set! @x priority 105)" gives i = 1 and rest = 2.
    if (i < args.size() && is_capture(args[i]))
      i++;
    size_t rest = args.size() - i;
    if (rest < 1 || rest > 2 || !is_string(args[i]) || (rest == 2 && !is_string(args[i + 1])))
      return Compile_Error::Invalid_Arguments;
    std::string_view key = r.string(args[i]);
    std::string_view value = rest == 2 ? r.string(args[i + 1]) : std::string_view();
    if (key == "priority") {
      int64_t v;
      if (rest != 2 || !parse_integer(value, v))
        return Compile_Error::Invalid_Arguments;
      // Painting compares 32-bit priorities; keep what does not fit at the ends of that range.
      info.priority = std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
    } else if (key == "injection.language") {
      info.injection_language = std::string(value);
    } else if (key == "injection.combined") {
      info.combined = true;
    } else if (key == "injection.include-children") {
      info.include_children = true;
    } else if (key == "injection.self" || key == "injection.parent") {
      info.own_language = true;
    } else if (key == "indent.immediate") {
      info.immediate = true;
    } else if (key == "indent.start_at_same_line") {
      info.start_at_same_line = true;
    } else if (key == "indent.avoid_last_matching_next") {
      info.avoid_last_matching_next = true;
    } else if (key == "indent.open_delimiter") {
      info.open_delimiter = std::string(value);
    } else if (key == "indent.close_delimiter") {
      info.close_delimiter = std::string(value);
    } else if (key == "delimiter" && value.size() == 2) {
      // The older form of the two: the opening and the closing character together.
      info.open_delimiter = std::string(value.substr(0, 1));
      info.close_delimiter = std::string(value.substr(1, 1));
    } else if (key == "indent.increment") {
      int64_t v;
      if (rest != 2 || !parse_integer(value, v))
        return Compile_Error::Invalid_Arguments;
      info.increment = v;
      // Kept apart from the value so that an explicit increment of 0 still counts as given.
      info.has_increment = true;
    }
    return Compile_Error::None;
  }
  // Takes a capture and four integers. All four are parsed before anything is stored, so a bad one
  // leaves no partial entry. Repeated directives accumulate and are applied in order by
  // capture_range.
  if (name == "offset!") {
    if (args.size() != 5 || !is_capture(args[0]))
      return Compile_Error::Invalid_Arguments;
    int64_t v[4];
    for (int k = 0; k < 4; k++)
      if (!is_string(args[size_t(k + 1)]) || !parse_integer(r.string(args[size_t(k + 1)]), v[k]))
        return Compile_Error::Invalid_Arguments;
    info.offsets.push_back({args[0].value_id, v[0], v[1], v[2], v[3]});
    return Compile_Error::None;
  }
  if (name == "gsub!") {
    if (args.size() != 3 || !is_capture(args[0]) || !is_string(args[1]) || !is_string(args[2]))
      return Compile_Error::Invalid_Arguments;
    std::string_view pattern = r.string(args[1]);
    // Checking the pattern now turns a malformed one into a rejected pattern at compile time
    // rather than a failure at each match.
    if (lua_validate(pattern) != 0)
      return Compile_Error::Invalid_Arguments;
    info.gsubs.push_back({args[0].value_id, std::string(pattern), std::string(r.string(args[2]))});
    return Compile_Error::None;
  }
  if (name == "trim!") {
    if (args.empty() || !is_capture(args[0]))
      return Compile_Error::Invalid_Arguments;
    // Arguments after the capture are not looked at, and a later trim! in the same pattern
    // replaces this capture.
    info.trim_capture = args[0].value_id;
    info.has_trim = true;
    return Compile_Error::None;
  }
  return Compile_Error::Unknown_Predicate;
}

// Peels "not-" and then "any-" off the name, looks up the rest and checks the arguments.
// "not-any-eq?" becomes Eq with both negated and any set. The predicate is appended to info only
// at the end, so a rejected one leaves info unchanged.
Compile_Error parse_predicate(const Step_Reader &r, std::string_view name, std::span<const TSQueryPredicateStep> args,
                              Pattern_Info &info) {
  Predicate p;
  if (name.starts_with("not-")) {
    p.negated = true;
    name.remove_prefix(4);
  }
  std::string_view op = name;
  // Tested before the "any-" prefix is removed; otherwise the name would be cut to "of?" and be
  // unknown.
  if (op == "any-of?") {
    p.op = Predicate_Op::Any_Of;
  } else {
    if (op.starts_with("any-")) {
      p.any = true;
      op.remove_prefix(4);
    }
    if (op == "eq?")
      p.op = Predicate_Op::Eq;
    else if (op == "match?")
      p.op = Predicate_Op::Match;
    else if (op == "lua-match?")
      p.op = Predicate_Op::Lua_Match;
    else if (op == "contains?")
      p.op = Predicate_Op::Contains;
    else if (op == "has-parent?")
      p.op = Predicate_Op::Has_Parent;
    else if (op == "has-ancestor?")
      p.op = Predicate_Op::Has_Ancestor;
    else if (op == "kind-eq?")
      p.op = Predicate_Op::Kind_Eq;
    else
      return Compile_Error::Unknown_Predicate;
    // The node tests have no "any-" form, so such a name is reported as unknown.
    if (p.any &&
        (p.op == Predicate_Op::Has_Parent || p.op == Predicate_Op::Has_Ancestor || p.op == Predicate_Op::Kind_Eq))
      return Compile_Error::Unknown_Predicate;
  }
  if (args.size() < 2 || !is_capture(args[0]))
    return Compile_Error::Invalid_Arguments;
  p.capture = args[0].value_id;
  // Only eq? with exactly one further argument may compare two captures. In every other form a
  // capture after the first argument is refused by the loop below.
  if (p.op == Predicate_Op::Eq && args.size() == 2 && is_capture(args[1])) {
    p.capture2 = args[1].value_id;
    p.capture2_is_capture = true;
  } else {
    for (size_t i = 1; i < args.size(); i++) {
      if (!is_string(args[i]))
        return Compile_Error::Invalid_Arguments;
      p.args.emplace_back(r.string(args[i]));
    }
    bool single = p.op == Predicate_Op::Eq || p.op == Predicate_Op::Match || p.op == Predicate_Op::Lua_Match;
    if (single && p.args.size() != 1)
      return Compile_Error::Invalid_Arguments;
  }
  if (p.op == Predicate_Op::Match) {
    std::string pattern = p.args[0];
    // In Vim patterns \c means ignore case, while PCRE2 reads it as the start of a control
    // character. "\cfoo" therefore becomes "(?i)foo".
    if (pattern.find("\\c") != std::string::npos) {
      std::string stripped = "(?i)";
      for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'c') {
          i++;
          continue;
        }
        stripped += pattern[i];
      }
      pattern = stripped;
    }
    // Compiled once here and reused for every match. The predicate owns the result until
    // pattern_free destroys it.
    p.regex = search::regex_new(pattern);
    if (!p.regex)
      return Compile_Error::Invalid_Arguments;
  } else if (p.op == Predicate_Op::Lua_Match) {
    if (lua_validate(p.args[0]) != 0)
      return Compile_Error::Invalid_Arguments;
  }
  // The three node tests look at types only. A pattern with nothing else leaves needs_text alone,
  // and compile_query then lists no captures whose text must be read.
  if (p.op != Predicate_Op::Has_Parent && p.op != Predicate_Op::Has_Ancestor && p.op != Predicate_Op::Kind_Eq)
    info.needs_text = true;
  info.predicates.push_back(std::move(p));
  return Compile_Error::None;
}

}  // namespace

// Releases the regexes made by parse_predicate. Clearing each pointer means a second call finds
// nothing left to destroy.
void pattern_free(Pattern_Info &info) {
  for (Predicate &p : info.predicates) {
    if (p.regex)
      search::regex_destroy(p.regex);
    p.regex = nullptr;
  }
}

// Tree-sitter hands over all predicates of a pattern as one flat array in which a Done step closes
// each of them. Each run is cut out and sent by its name: a trailing "!" makes it a directive,
// anything else a predicate. After a rejection, info still holds what was parsed before it,
// regexes included, so it must still go through pattern_free.
Compile_Error parse_pattern_steps(const TSQuery *query, uint32_t pattern, Pattern_Info &info,
                                  std::string &rejected_name) {
  uint32_t count = 0;
  const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(query, pattern, &count);
  Step_Reader r{query, {steps, count}};
  size_t i = 0;
  while (i < count) {
    size_t end = i;
    while (end < count && steps[end].type != TSQueryPredicateStepTypeDone) end++;
    std::span<const TSQueryPredicateStep> run(steps + i, end - i);
    i = end + 1;
    if (run.empty())
      continue;
    // A run that starts with a capture has no name to report, so the rejected name is empty.
    if (!is_string(run[0])) {
      rejected_name = "";
      return Compile_Error::Invalid_Arguments;
    }
    std::string_view name = r.string(run[0]);
    auto args = run.subspan(1);
    Compile_Error e = name.ends_with('!') ? parse_directive(r, name, args, info) : parse_predicate(r, name, args, info);
    if (e != Compile_Error::None) {
      rejected_name = std::string(name);
      return e;
    }
  }
  return Compile_Error::None;
}

// Copies the text into storage and returns a view of it, which is valid only until storage is
// changed or destroyed. An empty or reversed range returns an empty view without touching storage.
std::string_view node_text(const text::Node *root, int64_t start, int64_t end, std::string &storage) {
  if (start >= end)
    return {};
  storage.resize(size_t(end - start));
  int64_t n = text::read(root, start, storage);
  // Cuts the buffer down to what was read; a negative count gives an empty text.
  storage.resize(size_t(std::max<int64_t>(n, 0)));
  return storage;
}

namespace {

// A position moved by (dr, dc): see capture_range.
void move_position(TSPoint &point, uint32_t &byte, int64_t dr, int64_t dc, const text::Node *root) {
  // On the same row the byte moves by as much as the column does, without reading the text. Column
  // 3 with dc = -5 stops at column 0, so the byte moves back by 3.
  if (dr == 0) {
    int64_t column = std::max<int64_t>(int64_t(point.column) + dc, 0);
    byte = uint32_t(int64_t(byte) + (column - int64_t(point.column)));
    point.column = uint32_t(column);
    return;
  }
  int64_t column = std::max<int64_t>(int64_t(point.column) + dc, 0);
  int64_t row = std::max<int64_t>(int64_t(point.row) + dr, 0);
  int64_t row_start = text::line_start(root, row);
  int64_t row_end = text::line_start(root, row + 1);
  int64_t length = text::tree_length(root);
  if (row_end > row_start && row_end <= length && row_end > 0) {
    // The row's end is its line break (or the end of the text on the last row).
    std::string lf;
    if (node_text(root, row_end - 1, row_end, lf) == "\n")
      row_end--;
  }
  // The column is carried to the new row and cut at its end. In "---\ntitle: x\n", moving (0, 0)
  // by one row gives byte 4; with dc = 20 the sum 24 is cut to 12, where the line break stands.
  int64_t b = std::min(row_start + column, row_end);
  byte = uint32_t(b);
  // The point is derived again from the byte, because the cut may have changed the column.
  text::Point p = text::point_of(root, b);
  point.row = uint32_t(p.line);
  point.column = uint32_t(p.column);
}

}  // namespace

// Starts from the node's own range and applies each "#offset!" for this capture in turn, so two
// directives on one capture add up. Captures without a directive keep the node's range.
TSRange capture_range(const Pattern_Info &pattern, uint32_t capture, TSNode node, const text::Node *root) {
  TSRange r{ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node), ts_node_end_byte(node)};
  for (const Offset_Directive &o : pattern.offsets) {
    if (o.capture != capture)
      continue;
    move_position(r.start_point, r.start_byte, o.start_row, o.start_column, root);
    move_position(r.end_point, r.end_byte, o.end_row, o.end_column, root);
    // Ends that cross collapse to an empty range at the start. A node at bytes 5 to 6 with its
    // start moved by 1 and its end by -1 becomes 6 to 5, then 6 to 6.
    if (r.end_byte < r.start_byte) {
      r.end_byte = r.start_byte;
      r.end_point = r.start_point;
    }
  }
  return r;
}

// Evaluates every predicate of the pattern and stops at the first that fails. The texts are read
// once up front, since several predicates may use the same capture. scratch belongs to the caller
// and is reused between matches to save allocations.
bool match_passes(const Compiled_Query &q, const TSQueryMatch &match, const text::Node *root,
                  std::vector<Capture_Text> &scratch) {
  const Pattern_Info &info = q.patterns[match.pattern_index];
  if (info.rejected)
    return false;
  if (info.predicates.empty())
    return true;
  const std::vector<uint32_t> &reads = q.text_captures[match.pattern_index];
  // It only grows, so entries past capture_count may be left from an earlier match; the span below
  // excludes them. The resize has to come before the texts are read, because each view points into
  // its entry's storage.
  if (scratch.size() < match.capture_count)
    scratch.resize(match.capture_count);
  for (uint16_t i = 0; i < match.capture_count; i++) {
    Capture_Text &e = scratch[i];
    e.index = match.captures[i].index;
    e.node = match.captures[i].node;
    e.text = {};
    // Text is read only for captures that compile_query listed for this pattern; the others keep
    // an empty view.
    if (std::find(reads.begin(), reads.end(), e.index) != reads.end())
      e.text = node_text(root, ts_node_start_byte(e.node), ts_node_end_byte(e.node), e.storage);
  }
  std::span<const Capture_Text> entries(scratch.data(), match.capture_count);
  for (const Predicate &p : info.predicates) {
    // These starting values decide what happens when the capture has no node in this match: an
    // "any-" predicate fails and a plain one passes.
    bool any_passed = false, all_passed = true;
    for (const Capture_Text &e : entries) {
      if (e.index != p.capture)
        continue;
      bool r = false;
      switch (p.op) {
      case Predicate_Op::Eq:
        if (p.capture2_is_capture) {
          // The comparison is with the first node of the second capture. If that capture is
          // absent, r stays false, so eq? fails and not-eq? passes.
          for (const Capture_Text &o : entries)
            if (o.index == p.capture2) {
              r = o.text == e.text;
              break;
            }
        } else {
          r = e.text == p.args[0];
        }
        break;
      case Predicate_Op::Any_Of: r = std::find(p.args.begin(), p.args.end(), e.text) != p.args.end(); break;
      case Predicate_Op::Match: {
        // Match data is working memory for one execution, so each call makes its own and the
        // compiled pattern itself is not written to.
        pcre2_match_data *md = pcre2_match_data_create_from_pattern(p.regex->code, nullptr);
        r = search::regex_exec(*p.regex, e.text, 0, 0, md, nullptr) >= 0;
        pcre2_match_data_free(md);
        break;
      }
      case Predicate_Op::Lua_Match: r = lua_find(p.args[0], e.text); break;
      case Predicate_Op::Contains:
        for (const std::string &a : p.args)
          if (e.text.find(a) != std::string_view::npos)
            r = true;
        break;
      case Predicate_Op::Has_Parent: r = has_type(ts_node_parent(e.node), p.args); break;
      case Predicate_Op::Has_Ancestor:
        // Starts at the parent, so the node itself does not count as its own ancestor.
        for (TSNode n = ts_node_parent(e.node); !ts_node_is_null(n); n = ts_node_parent(n))
          if (has_type(n, p.args)) {
            r = true;
            break;
          }
        break;
      case Predicate_Op::Kind_Eq: r = has_type(e.node, p.args); break;
      }
      // Negation applies to each node before the results are combined. "not-any-eq?" passes when
      // at least one node differs, "not-eq?" when all of them do.
      bool pass = r != p.negated;
      any_passed |= pass;
      all_passed &= pass;
    }
    if (p.any ? !any_passed : !all_passed)
      return false;
  }
  return true;
}

}
