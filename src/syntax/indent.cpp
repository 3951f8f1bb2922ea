#include "syntax/indent.h"

#include "syntax/nodes.h"
#include "syntax/syntax.h"

#include "text/piece_tree.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace syntax {

namespace {

// Texts up to a line longer than this are not parsed again with their open brackets closed: that
// parse runs on the main thread at the line break, and must fit in a frame.
constexpr int64_t CLOSED_PARSE_MAX = 256 << 10;
// Texts up to a line longer than this are not parsed again with the line moved out.
constexpr int64_t DEDENT_PARSE_MAX = 256 << 10;
// Lines this close to the newest edit count as the line being typed.
constexpr int64_t TYPING_ROWS = 2;

constexpr uint8_t bit(Indent_Kind k) { return uint8_t(1u << int(k)); }

bool blank_byte(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0xA0 || c == 0x85;
}

std::string_view trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && blank_byte(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && blank_byte(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

// Columns of a line's leading spaces and tabs, tab stops every `unit` columns.
int64_t leading_width(const text::Node *root, int64_t line, int64_t unit) {
  std::string text = line_string(root, line);
  int64_t w = 0;
  for (char c : text) {
    if (c == ' ')
      w++;
    else if (c == '\t')
      w = (w / unit + 1) * unit;
    else
      break;
  }
  return w;
}

Indent_Info info_of(const Indent_Map &map, TSNode node) {
  auto it = map.find(node.id);
  return it == map.end() ? Indent_Info{} : it->second;
}

char closer_of(std::string_view type) {
  if (type == "(")
    return ')';
  if (type == "[")
    return ']';
  if (type == "{")
    return '}';
  return 0;
}

// The closers of the brackets still open at byte `end`, innermost first, from the tokens (leaves)
// of the tree: brackets inside strings and comments are not tokens of their own. A node without
// errors that ends by `end` closes every bracket it opens, so its tokens are not walked: the walk
// goes down the nodes around `end` and into those with errors, not over the text before it.
std::string unclosed_closers(TSNode root, uint32_t end) {
  std::string open;
  TSTreeCursor c = ts_tree_cursor_new(root);
  bool more = true;
  while (more) {
    TSNode n = ts_tree_cursor_current_node(&c);
    bool descend = false;
    if (ts_node_start_byte(n) >= end) {
      break;
    } else if (ts_node_child_count(n) > 0) {
      descend = ts_node_end_byte(n) > end || ts_node_has_error(n);
    } else if (!ts_node_is_missing(n)) {
      std::string_view type = ts_node_type(n);
      if (char closer = closer_of(type))
        open.push_back(closer);
      else if (type.size() == 1 && !open.empty() && open.back() == type[0])
        open.pop_back();
    }
    if (descend && ts_tree_cursor_goto_first_child(&c))
      continue;
    while (!(more = ts_tree_cursor_goto_next_sibling(&c)))
      if (!ts_tree_cursor_goto_parent(&c))
        break;
  }
  ts_tree_cursor_delete(&c);
  return {open.rbegin(), open.rend()};
}

// Whether the tree below `node` has a node the parser could not fit (a missing one it inserted
// does not count).
bool has_error_node(TSNode node) {
  if (!ts_node_has_error(node))
    return false;
  if (ts_node_is_error(node))
    return true;
  uint32_t n = ts_node_child_count(node);
  for (uint32_t i = 0; i < n; i++)
    if (has_error_node(ts_node_child(node, i)))
      return true;
  return false;
}

struct Owned_Tree {
  TSTree *tree = nullptr;
  Owned_Tree() = default;
  Owned_Tree(const Owned_Tree &) = delete;
  Owned_Tree &operator=(const Owned_Tree &) = delete;
  ~Owned_Tree() {
    if (tree)
      ts_tree_delete(tree);
  }
};

// A parse of `text` in the language, null when it fails.
TSTree *parse_text(Syntax *s, Language *lang, std::string_view text) {
  if (!s->main_parser)
    s->main_parser = ts_parser_new();
  ts_parser_set_language(s->main_parser, lang->grammar());
  ts_parser_set_included_ranges(s->main_parser, nullptr, 0);
  TSTree *tree = ts_parser_parse_string(s->main_parser, nullptr, text.data(), uint32_t(text.size()));
  if (!tree)
    ts_parser_reset(s->main_parser);
  return tree;
}

}  // namespace

std::string line_string(const text::Node *root, int64_t line) {
  int64_t s = text::line_start(root, line), e = text::line_start(root, line + 1);
  std::string out = text::slice_string(root, s, e);
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

int64_t leading_ws(std::string_view text) {
  int64_t n = 0;
  while (n < int64_t(text.size()) && blank_byte(static_cast<unsigned char>(text[size_t(n)]))) n++;
  return n;
}

Delimiter find_delimiter(const text::Node *root, TSNode node, std::string_view delimiter) {
  Delimiter d;
  uint32_t n = ts_node_child_count(node);
  for (uint32_t i = 0; i < n && !d.found; i++) {
    TSNode c = ts_node_child(node, i);
    if (std::string_view(ts_node_type(c)) != delimiter)
      continue;
    d.found = true;
    d.node = c;
    TSPoint end = ts_node_end_point(c);
    std::string line = line_string(root, end.row);
    std::string_view rest = end.column < line.size() ? std::string_view(line).substr(end.column) : std::string_view();
    auto strip = [&](char ch) {
      return std::string_view(" \t\r\v\f").find(ch) != std::string_view::npos ||
             delimiter.find(ch) != std::string_view::npos;
    };
    while (!rest.empty() && strip(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && strip(rest.back())) rest.remove_suffix(1);
    d.last_on_line = rest.empty();
  }
  return d;
}

void collect_indents(Syntax *s, const Compiled_Query &q, TSNode root, int64_t start, int64_t end, Indent_Map &map) {
  end = std::max(end, start + 1);
  ts_query_cursor_set_byte_range(s->cursor, uint32_t(std::min<int64_t>(start, UINT32_MAX)),
                                 uint32_t(std::min<int64_t>(end, UINT32_MAX)));
  ts_query_cursor_exec(s->cursor, q.query, root);
  TSQueryMatch m;
  while (ts_query_cursor_next_match(s->cursor, &m)) {
    const Pattern_Info &pattern = q.patterns[m.pattern_index];
    if (!match_passes(q, m, s->buffer->root, s->capture_texts))
      continue;
    for (uint16_t i = 0; i < m.capture_count; i++) {
      uint8_t kinds = q.indent_flags[m.captures[i].index];
      if (!kinds)
        continue;
      Indent_Info &info = map[m.captures[i].node.id];
      info.kinds |= kinds;
      if (kinds & bit(Indent_Kind::Begin))
        info.begin = &pattern;
      if (kinds & bit(Indent_Kind::Align))
        info.align = &pattern;
    }
  }
  ts_query_cursor_set_byte_range(s->cursor, 0, UINT32_MAX);
}

Indent_Result indent_for_line(Syntax *s, int64_t line, int64_t unit) {
  update(s);
  if (!s->layers_ready || s->layers.empty())
    return {};
  // While the worker's parse of the latest edits is not adopted, the line is answered from trees
  // brought up to the text now: even a line break alone moves the trees' nodes in ways only a
  // parse gets right (the nodes ending where it was inserted).
  const text::Node *text_root = s->buffer->root;
  if (line < 0 || line > int64_t(text::tree_metrics(text_root).newlines))
    return {};
  unit = std::max<int64_t>(unit, 1);

  std::string line_text = line_string(text_root, line);
  int64_t column = leading_ws(line_text);
  bool blank_line = column == int64_t(line_text.size());

  // The smallest layer whose root contains the line's first non-blank.
  // The layers are chosen by the adopted trees (the line's first non-blank taken back through the
  // edits since); only the chosen one is brought up to date.
  size_t chosen = 0;
  if (!s->layers[0].tree)
    return {};
  TSNode root = ts_tree_root_node(s->layers[0].tree);
  // The adopted trees are in their own text's coordinates.
  const int64_t at = adopted_offset(s, text::line_start(text_root, line) + column, text::Bias::After).offset;
  // A layer's tree lies within its ranges' bounds: only the layers over the line's first non-blank
  // are looked at.
  std::vector<uint32_t> over;
  layers_over(s->layers, s->layer_index, at, at + 1, 1, over);
  s->layer_visits += over.size();
  for (const uint32_t i : over) {
    TSNode r = ts_tree_root_node(s->layers[i].tree);
    if (at < int64_t(ts_node_start_byte(r)) || at >= int64_t(ts_node_end_byte(r)))
      continue;
    if (ts_node_end_byte(r) - ts_node_start_byte(r) <= ts_node_end_byte(root) - ts_node_start_byte(root)) {
      chosen = i;
      root = r;
    }
  }
  // The root layer of a long text with edits not parsed yet is answered from a parse of the
  // top-level nodes around the line, never of the whole text (whose error recovery may take
  // seconds): without such a window the line is not answered until the worker's parse is in.
  TSTree *chosen_tree = nullptr;
  if (chosen == 0 && !s->edits.empty() && text::tree_length(text_root) > WINDOW_PARSE_MAX) {
    const int64_t line_begin = text::line_start(text_root, line);
    chosen_tree = window_tree(s, line_begin, line_begin + int64_t(line_text.size()));
    if (!chosen_tree)
      return {};
  }
  if (!chosen_tree)
    chosen_tree = current_tree(s, chosen);
  if (!chosen_tree)
    return {};
  root = ts_tree_root_node(chosen_tree);
  Language *lang = s->layers[chosen].lang;
  ensure_query(lang, Query_Kind::Indents);
  const Compiled_Query *q = compiled(lang, Query_Kind::Indents);
  if (!q || !q->enabled)
    return {};

  // Code being typed has brackets not closed yet, and a parse of the whole text makes errors of
  // them that say little about the line. A line where the user is typing is answered from a parse
  // of the text up to it with those brackets closed on the line after, as the user is going to
  // close them. (Only there: those parses cost a parse of the text up to the line each.)
  Owned_Tree closed;
  if (chosen == 0 && ts_node_has_error(root) && std::abs(line - s->last_edit_row) <= TYPING_ROWS) {
    int64_t line_begin = text::line_start(text_root, line), end = line_begin + int64_t(line_text.size());
    std::string closers = unclosed_closers(root, uint32_t(std::min<int64_t>(end, UINT32_MAX)));
    if (!closers.empty() && end <= CLOSED_PARSE_MAX) {
      // The declaration the brackets belong to may want its ";" too (a Zig struct does): that
      // parse is taken when only it fits the text without an error node.
      std::string text = text::slice_string(text_root, 0, end) + "\n" + closers;
      closed.tree = parse_text(s, lang, text);
      if (closed.tree && has_error_node(ts_tree_root_node(closed.tree))) {
        Owned_Tree ended;
        ended.tree = parse_text(s, lang, text + ";");
        if (ended.tree && !has_error_node(ts_tree_root_node(ended.tree)))
          std::swap(closed.tree, ended.tree);
      }
      if (closed.tree)
        root = ts_tree_root_node(closed.tree);
    }
    // Where indentation is syntax, a clause typed one level too deep ("else:" under the body it
    // closes) makes an error of the text around it. Such a line is answered with the nearest
    // level further out at which the text up to it parses without an error.
    if (ts_node_has_error(root) && !blank_line && end <= DEDENT_PARSE_MAX) {
      std::string before = text::slice_string(text_root, 0, line_begin);
      std::string_view code = trim(line_text);
      for (int64_t w = leading_width(text_root, line, unit) - unit, tries = 0; w >= 0 && tries < 16;
           w -= unit, tries++) {
        std::string text = before + std::string(size_t(w), ' ') + std::string(code);
        if (!closers.empty())
          text += "\n" + closers;
        Owned_Tree moved;
        moved.tree = parse_text(s, lang, text);
        if (moved.tree && !ts_node_has_error(ts_tree_root_node(moved.tree)))
          return {w, true};
      }
    }
  }

  // A blank line is indented from the code of the nearest line above it.
  int64_t reference_line = line;
  TSNode reference{};
  if (blank_line) {
    std::string ref_text;
    for (reference_line = line - 1; reference_line >= 0; reference_line--) {
      ref_text = line_string(text_root, reference_line);
      if (leading_ws(ref_text) < int64_t(ref_text.size()))
        break;
    }
    if (reference_line < 0)
      return {0, true};
    int64_t i = leading_ws(ref_text);
    std::string_view trimmed = trim(ref_text);
    int64_t n = int64_t(trimmed.size());
    reference = node_at(root, reference_line, i + n - 1);
    if (std::string_view(ts_node_type(reference)).find("comment") != std::string_view::npos &&
        !ts_node_eq(node_at(root, reference_line, i), reference)) {
      // A trailing comment: the code before it decides.
      TSPoint cs = ts_node_start_point(reference);
      int64_t comment_column = int64_t(cs.row) == reference_line ? int64_t(cs.column) : 0;
      int64_t keep = std::clamp<int64_t>(comment_column - i, 0, n);
      int64_t len = int64_t(trim(trimmed.substr(0, size_t(keep))).size());
      reference = node_at(root, reference_line, i + len - 1);
    }
  }

  std::array<std::byte, 4096> stack_memory;
  std::pmr::monotonic_buffer_resource arena(stack_memory.data(), stack_memory.size());
  Indent_Map map(&arena);
  collect_indents(s, *q, root, text::line_start(text_root, reference_line),
                  text::line_start(text_root, line) + int64_t(line_text.size()), map);

  TSNode node = node_at(root, line, column);
  if (blank_line && !(info_of(map, reference).kinds & bit(Indent_Kind::End)))
    node = reference;

  int64_t base = 0;
  if (chosen > 0)
    base = leading_width(text_root, ts_node_start_point(root).row, unit);
  if (ts_node_is_null(node))
    return {base, true};
  if (info_of(map, node).kinds & bit(Indent_Kind::Zero))
    return {0, true};

  int64_t indent = base;
  std::pmr::vector<int64_t> processed(&arena);
  for (; !ts_node_is_null(node); node = ts_node_parent(node)) {
    Indent_Info info = info_of(map, node);
    auto has = [&](Indent_Kind k) { return (info.kinds & bit(k)) != 0; };
    int64_t srow = ts_node_start_point(node).row, erow = ts_node_end_point(node).row;
    bool spanning = srow < line && line <= erow;
    if (!has(Indent_Kind::Begin) && !has(Indent_Kind::Align) && has(Indent_Kind::Auto) && spanning)
      return {};
    if (!has(Indent_Kind::Begin) && has(Indent_Kind::Ignore) && spanning)
      return {0, true};
    if (std::find(processed.begin(), processed.end(), srow) != processed.end())
      continue;
    bool done_row = false;
    if ((has(Indent_Kind::Branch) && srow == line) || (has(Indent_Kind::Dedent) && srow != line)) {
      indent -= unit;
      done_row = true;
    }
    TSNode parent = ts_node_parent(node);
    bool in_error = !ts_node_is_null(parent) && ts_node_has_error(parent);
    if (has(Indent_Kind::Begin) && (srow != erow || in_error || info.begin->immediate) &&
        (srow != line || info.begin->start_at_same_line)) {
      indent += unit;
      done_row = true;
    }
    if (in_error && !has(Indent_Kind::Align)) {
      uint32_t n = ts_node_child_count(node);
      for (uint32_t i = 0; i < n; i++) {
        Indent_Info child = info_of(map, ts_node_child(node, i));
        if (child.kinds & bit(Indent_Kind::Align)) {
          info.kinds |= bit(Indent_Kind::Align);
          info.align = child.align;
          map[node.id] = info;
          break;
        }
      }
    }
    if (has(Indent_Kind::Align) && (srow != erow || in_error) && srow != line) {
      const Pattern_Info &a = *info.align;
      Delimiter open{true, node, false}, close{true, node, false};
      if (!a.open_delimiter.empty())
        open = find_delimiter(text_root, node, a.open_delimiter);
      if (open.found) {
        if (!a.close_delimiter.empty())
          close = find_delimiter(text_root, node, a.close_delimiter);
        int64_t c_row = close.found ? int64_t(ts_node_start_point(close.node).row) : -1;
        int64_t o_row = ts_node_start_point(open.node).row;
        bool absolute = false;
        if (open.last_on_line) {
          if (close.last_on_line && c_row < line)
            indent = std::max<int64_t>(indent, 0);
          else
            indent += unit;
        } else if (close.last_on_line && c_row != o_row && c_row < line) {
          indent = std::max<int64_t>(indent - unit, 0);
        } else {
          indent = int64_t(ts_node_start_point(open.node).column) + (a.has_increment ? a.increment : 1);
          absolute = true;
        }
        if (close.found && c_row != o_row && c_row == line && a.avoid_last_matching_next &&
            indent <= leading_width(text_root, o_row, unit) + unit)
          indent += unit;
        if (absolute)
          return {indent, true};
        done_row = true;
      }
    }
    if (done_row)
      processed.push_back(srow);
  }
  return {std::max<int64_t>(indent, 0), true};
}

}
