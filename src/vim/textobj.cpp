/*
 * Finds the range a text object covers, such as a word, a bracketed block or a function.
 * `text_object` clamps both ends of the selection to line content, raises the count to at least 1
 * and hands over to one finder per family. Most finders read the text through a `Line_Cursor` or
 * by offset, while `syntax_object` climbs the syntax trees of the host. The meaning of a result's
 * end follows its motion type: an Inclusive end is the start of the last character, an Exclusive
 * end lies just past the range, and a Linewise end is an offset in the last line. A finder with
 * nothing to select returns `none()`, and callers have to check for that before using the offsets.
 */
#include "vim/textobj.h"

#include "editor/columns.h"
#include "syntax/nodes.h"
#include "syntax/syntax.h"
#include "vim/buffer.h"
#include "vim/motion.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vim {

// `syntax_object` tests a node and its parent against this table, so a "procedure" directly inside
// a "procedure_declaration" counts once, as the outer node. The size is written out: a new name
// needs the number raised with it, and a number raised alone would leave a null entry.
const char *const FUNCTION_NODE_TYPES[17] = {"procedure_declaration",
                                             "procedure",
                                             "overloaded_procedure_declaration",
                                             "function_declaration",
                                             "function_definition",
                                             "function_item",
                                             "function_expression",
                                             "func_literal",
                                             "method_declaration",
                                             "method_definition",
                                             "arrow_function",
                                             "generator_function",
                                             "generator_function_declaration",
                                             "closure_expression",
                                             "lambda",
                                             "lambda_expression",
                                             "constructor_declaration"};

// Used like the function table: a match whose parent also matches is passed over in favour of the
// parent.
const char *const CLASS_NODE_TYPES[18] = {"struct_declaration",
                                          "union_declaration",
                                          "enum_declaration",
                                          "type_declaration",
                                          "struct_item",
                                          "enum_item",
                                          "union_item",
                                          "impl_item",
                                          "trait_item",
                                          "struct_specifier",
                                          "union_specifier",
                                          "enum_specifier",
                                          "class_specifier",
                                          "class_declaration",
                                          "class",
                                          "abstract_class_declaration",
                                          "interface_declaration",
                                          "class_definition"};

namespace {

// The failure result, left at its defaults; `object` is the counterpart that sets the last field
// to true.
Object_Result none() { return {}; }
Object_Result object(int64_t start, int64_t end, Motion_Type type) { return {start, end, type, true}; }

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
bool is_white(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The cursor's offset in the whole text; `pos` alone is a byte column in its line.
int64_t at(const Line_Cursor &c) { return c.line_start + c.pos; }

// An offset outside the text reads as 0, so callers can compare the result with a bracket or a
// blank without a bounds check.
char byte_at(const editor::Editor &ed, int64_t offset) {
  if (offset < 0 || offset >= editor::text_length(ed))
    return 0;
  char b = 0;
  text::read(ed.buffer->root, offset, {&b, 1});
  return b;
}

// A position clamped to the text and then to its line's content end.
int64_t clamp_to_content(const editor::Editor &ed, int64_t offset) {
  // The text's length is itself a valid position, hence the closed upper bound. The second step
  // pulls an offset on a line break back to the end of the line's content.
  offset = std::clamp<int64_t>(offset, 0, editor::text_length(ed));
  return std::min(offset, editor::line_span(ed, vim::line_of(ed, offset)).end);
}

// One character left within the line; false at column 0.
bool one_left(Line_Cursor &c) {
  // `current_word` relies on the false result to learn that a forward move stopped at the start of
  // a line.
  if (c.pos == 0)
    return false;
  c.pos = str_prev(c.text, c.pos);
  return true;
}

// Back to the first character of the run of the class under the cursor, within the line.
void back_in_line(Line_Cursor &c, bool big) {
  // Steps left until the class changes, then undoes that last step: in "foo bar" from column 6 it
  // passes 5 and 4, sees the blank at 3 and returns to 4.
  Word_Class start = cls(c, big);
  while (c.pos > 0) {
    int64_t here = c.pos;
    c.pos = str_prev(c.text, c.pos);
    if (cls(c, big) != start) {
      c.pos = here;
      break;
    }
  }
}

// Back over blanks: the first blank of the run before the cursor's position.
void first_blank(Line_Cursor &c) {
  // Each pass steps back before it looks, so a first step onto a non-blank is undone by `incl`. At
  // the start of the text `decl` reports -1 and the cursor stays there.
  while (decl(c) != -1)
    if (!is_blank(cur_char(c))) {
      incl(c);
      break;
    }
}

// ---- quoted strings

// The next q from `from` in the line; with `escape` a backslash hides the character after it.
int64_t next_quote(std::string_view t, int64_t from, char q, bool escape) {
  // With `escape`, searching a\"b" from 0 skips the quote at 2 together with its backslash and
  // returns 4.
  for (int64_t i = std::max<int64_t>(from, 0); i < int64_t(t.size()); ++i) {
    if (escape && t[size_t(i)] == '\\') {
      // The extra increment consumes the hidden character; a backslash that ends the line hides
      // nothing and ends the search.
      if (++i >= int64_t(t.size()))
        return -1;
    } else if (t[size_t(i)] == q) {
      return i;
    }
  }
  return -1;
}

// The last q before `from` that no odd run of backslashes escapes.
int64_t prev_quote(std::string_view t, int64_t from, char q) {
  int64_t i = from;
  while (i > 0) {
    --i;
    int64_t n = 0;
    while (i - n > 0 && t[size_t(i - n - 1)] == '\\') ++n;
    // An odd run of backslashes means this character is escaped, so the search goes on from before
    // the run. In "a\"b from 5, the quote at 3 has one backslash, `i` drops to 2, and the quote at
    // 0 is returned.
    if (n & 1)
      i -= n;
    else if (t[size_t(i)] == q)
      return i;
  }
  return -1;
}

// Both quotes have to be on the head's line. The count plays no part, and an unpaired quote gives
// no object.
Object_Result quoted(const editor::Editor &ed, char q, bool inner, int64_t anchor, int64_t head, bool visual) {
  Line_Cursor cur = cur_make(ed, head);
  std::string_view t = cur.text;
  int64_t col = cur.pos, open = -1, close = -1;
  if (col < int64_t(t.size()) && t[size_t(col)] == q) {
    // On a quote character the line has to be paired up from its start to tell an opening quote
    // from a closing one. In "a" "b" with the cursor at 4, the pair 0 to 2 is passed, `from`
    // becomes 3, and the pair 4 to 6 holds the cursor.
    for (int64_t from = 0;;) {
      open = next_quote(t, from, q, false);
      if (open < 0 || open > col)
        return none();
      close = next_quote(t, open + 1, q, true);
      if (close < 0)
        return none();
      if (open <= col && col <= close)
        break;
      from = close + 1;
    }
  } else {
    // Off a quote, the nearest unescaped one to the left opens the string. With none there, the
    // first quote of the line does, so the cursor may stand before the string.
    open = prev_quote(t, col, q);
    if (open < 0)
      open = next_quote(t, 0, q, false);
    if (open < 0)
      return none();
    close = next_quote(t, open + 1, q, true);
    if (close < 0)
      return none();
  }
  int64_t base = cur.line_start;
  if (inner) {
    int64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
    // Repeating the inner object widens it to take in the quotes: in "abc" at the start of a line,
    // a selection from 1 to 3 becomes 0 to 4. A one-character selection counts as a fresh start
    // and does not widen.
    if (visual && anchor != head && lo == base + open + 1 && hi == base + close - 1)
      return object(base + open, base + close, Motion_Type::Inclusive);
    // Exclusive, so that an empty string yields an empty range between its quotes.
    return object(base + open + 1, base + close, Motion_Type::Exclusive);
  }
  // Around takes the blanks after the closing quote; only when there are none does it take those
  // before the opening one.
  int64_t start = open, end = close;
  while (end + 1 < int64_t(t.size()) && is_blank(char32_t(t[size_t(end + 1)]))) ++end;
  if (end == close)
    while (start > 0 && is_blank(char32_t(t[size_t(start - 1)]))) --start;
  return object(base + start, base + end, Motion_Type::Inclusive);
}

// ---- words

Object_Result current_word(const editor::Editor &ed, int64_t anchor, int64_t head, int64_t n, bool around, bool big,
                           bool visual) {
  Line_Cursor cur = cur_make(ed, head);
  int64_t start = anchor;
  bool white_wanted = false, inclusive = true;
  // A fresh object starts at the beginning of the run under the cursor. A longer Visual selection
  // keeps its anchor and is only extended by the loop below.
  if (!visual || anchor == head) {
    back_in_line(cur, big);
    start = at(cur);
    // True for around on a word and for inner on blanks: both end just before the next word
    // starts. The other two cases, inner on a word and around on blanks, end at the end of a word.
    if ((cls(cur, big) != Blank_Class) == around) {
      fwd_word(cur, 1, big, true);
      // Column 0 means the forward move went on to a new line, where `one_left` cannot step back,
      // so `decl` crosses the line break instead.
      if (cur.pos == 0)
        decl(cur);
      else
        one_left(cur);
      white_wanted = around;
    } else if (!end_word(cur, 1, big, true, true)) {
      return none();
    }
    // The object under the cursor has used up one of the count.
    --n;
  }
  for (; n > 0; --n) {
    inclusive = true;
    // With the head before the anchor, the selection grows towards the start of the text.
    if (visual && at(cur) < anchor) {
      if (decl(cur) == -1)
        return none();
      // True for around on blanks and inner on a word, which end at the start of a word. Otherwise
      // the cursor goes to the end of the word before and one character forward again, to the
      // start of the blanks after that word.
      if (around == (cls(cur, big) == Blank_Class)) {
        if (!bck_word(cur, 1, big, true))
          return none();
      } else {
        if (!bckend_word(cur, 1, big, true))
          return none();
        incl(cur);
      }
    } else {
      if (incl(cur) == -1)
        return none();
      if (around == (cls(cur, big) != Blank_Class)) {
        // Failing to find another word matters only while more objects are still wanted; on the
        // last one the place reached serves as the end.
        if (!fwd_word(cur, 1, big, true) && n > 1)
          return none();
        // At column 0 there is no character to step back to in this line, so the end becomes
        // exclusive and leaves the line's first character out.
        if (!one_left(cur))
          inclusive = false;
      } else if (!end_word(cur, 1, big, true, true)) {
        return none();
      }
    }
  }
  if (white_wanted && (cls(cur, big) != Blank_Class || (cur.pos == 0 && !inclusive))) {
    // No white space after the word: take the blanks before it, never the line's indentation.
    Line_Cursor s = cur_make(ed, start);
    if (one_left(s)) {
      back_in_line(s, big);
      // For the word at 4 in "foo bar", `s` lands on the blank at 3 and the start moves there. A
      // run of blanks that begins at column 0 is indentation and stays out.
      if (cls(s, big) == Blank_Class && s.pos > 0)
        start = at(s);
    }
  }
  return object(start, at(cur), inclusive ? Motion_Type::Inclusive : Motion_Type::Exclusive);
}

// ---- sentences

Object_Result current_sentence(const editor::Editor &ed, int64_t head, int64_t n, bool around) {
  Line_Cursor cur = cur_make(ed, head);
  Line_Cursor start = cur;
  // From here `cur` holds the start of the next sentence, which the test below compares with the
  // first non-blank position after the head.
  findsent(cur, true, 1);
  Line_Cursor pos = start;
  while (is_blank(cur_char(pos)))
    if (incl(pos) == -1)
      break;
  // If skipping blanks leads straight to the next sentence, the head stands in the space between
  // two sentences, and that space is the first part of the object.
  bool start_blank = at(pos) == at(cur);
  if (start_blank) {
    first_blank(start);
  } else {
    findsent(cur, false, 1);
    start = cur;
  }
  // A sentence and the blanks after it are separate steps. Around needs both for each count, so a
  // count of 2 gives 4 steps; inner counts each as an object of its own, and blanks under the head
  // already use up one.
  int64_t steps = around ? 2 * n : (start_blank ? n - 1 : n);
  if (steps > 0) {
    // Rounds alternate between a sentence and the blanks after it. The loop test has already
    // lowered `steps`, so 0 inside the body marks the last round, where the cursor has to step
    // back onto the last character covered.
    for (bool at_start = true; steps-- > 0; at_start = !at_start) {
      findsent(cur, true, 1);
      if (at_start)
        first_blank(cur);
      if (steps == 0 || at_start)
        decl(cur);
    }
  } else {
    decl(cur);
  }
  // Around takes blanks on one side only: having started with the blanks in front, it drops those
  // at the end; having found none at the end, it takes those in front.
  if (around) {
    if (start_blank) {
      first_blank(cur);
      if (is_blank(cur_char(cur)))
        decl(cur);
    } else if (!is_blank(cur_char(cur))) {
      first_blank(start);
    }
  }
  int64_t end = at(cur);
  // `cur` is on the last character covered. The end is the position after it, except at the end of
  // the text, where no such position can be reached and the range is inclusive.
  if (incl(cur) == -1)
    return object(at(start), end, Motion_Type::Inclusive);
  return object(at(start), at(cur), Motion_Type::Exclusive);
}

// ---- paragraphs

bool line_white(const editor::Editor &ed, int64_t line) {
  // An empty line counts as white, and so does a line of blanks only.
  for (char c : ltext(ed, line))
    if (!is_blank(char32_t(c)))
      return false;
  return true;
}

// Works on whole line numbers. The start goes up to the first line of the run, white or not, that
// holds the head; the end then grows by one step per count.
Object_Result current_paragraph(const editor::Editor &ed, int64_t head, int64_t n, bool around) {
  int64_t last = nlines(ed) - 1;
  int64_t start = vim::line_of(ed, head);
  bool white_in_front = line_white(ed, start);
  while (start > 0 && line_white(ed, start - 1) == white_in_front) --start;
  // After this, `end` is the last line of a white run that begins at `start`, or `start` - 1 when
  // the run is text. The loop below therefore always begins at `end` + 1.
  int64_t end = start;
  while (end <= last && line_white(ed, end)) ++end;
  --end;
  // For inner, a white run under the head is already the first object.
  int64_t steps = n - (!around && white_in_front ? 1 : 0);
  for (int64_t i = steps; i-- > 0;) {
    // Too large a count fails as a whole; it does not give a shorter range.
    if (end >= last)
      return none();
    bool take_white = !around && line_white(ed, end + 1);
    if (around || !take_white) {
      ++end;
      while (end < last && !line_white(ed, end + 1)) ++end;
    }
    // The white lines in front already belong to the object, so the last paragraph does not also
    // take those after it.
    if (i == 0 && white_in_front && around)
      break;
    if (around || take_white)
      while (end < last && line_white(ed, end + 1)) ++end;
  }
  // With no white lines after the paragraph, around takes those before it.
  if (around && !white_in_front && !line_white(ed, end))
    while (start > 0 && line_white(ed, start - 1)) --start;
  return object(editor::line_start(ed, start), editor::line_start(ed, end), Motion_Type::Linewise);
}

// ---- tags

struct Tag_Pair {
  // Offsets in the whole text. Both ends lie just past a ">", so the content runs from `open_end`
  // up to `close_start`.
  int64_t open_start, open_end, close_start, close_end;
};

// Pairs tags with a stack in a window around the head, so a tag whose partner lies outside the
// window forms no pair. The names on the stack are views into `t`, which must stay unchanged
// during the scan.
Object_Result current_tag(const editor::Editor &ed, int64_t anchor, int64_t head, int64_t n, bool inner, bool visual) {
  int64_t length = editor::text_length(ed);
  int64_t from = std::max<int64_t>(0, head - TAG_WINDOW), to = std::min(length, head + TAG_WINDOW);
  std::string t = editor::read_text(ed, from, to);
  struct Open {
    int64_t start, end;
    std::string_view name;
  };
  std::vector<Open> stack;
  std::vector<Tag_Pair> pairs;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '<')
      continue;
    if (t.compare(i, 4, "<!--") == 0) {
      size_t close = t.find("-->", i + 4);
      if (close == std::string::npos)
        break;
      // Lands on the comment's ">", which the loop's own increment then passes. Tags inside the
      // comment are not seen.
      i = close + 2;
      continue;
    }
    size_t gt = t.find('>', i + 1);
    if (gt == std::string::npos)
      break;
    std::string_view body(t.data() + i + 1, gt - i - 1);
    bool closing = !body.empty() && body[0] == '/';
    if (closing)
      body.remove_prefix(1);
    size_t i0 = i;
    i = gt;
    // These have no partner: empty tags, declarations, processing instructions and self-closing
    // tags such as <br/>. `i` has already moved to the ">", so the scan goes on behind it.
    if (body.empty() || body[0] == '!' || body[0] == '?' || body.back() == '/')
      continue;
    // Attributes are cut off; without any, `find_first_of` gives npos and the whole body is the
    // name.
    std::string_view name = body.substr(0, body.find_first_of(" \t\n"));
    int64_t s = from + int64_t(i0), e = from + int64_t(gt) + 1;
    if (!closing) {
      stack.push_back({s, e, name});
      continue;
    }
    // The nearest open tag of the same name is the partner, and unclosed tags above it are
    // dropped: in <ul><li></ul> the "li" goes and "ul" is paired. A closing tag without a partner
    // changes nothing.
    for (size_t k = stack.size(); k-- > 0;)
      if (stack[k].name == name) {
        pairs.push_back({stack[k].start, stack[k].end, s, e});
        stack.resize(k);
        break;
      }
  }
  int64_t lo = visual ? std::min(anchor, head) : head, hi = visual ? std::max(anchor, head) : head;
  std::vector<Tag_Pair> around_ref;
  for (const Tag_Pair &p : pairs)
    if (p.open_start <= lo && hi < p.close_end)
      around_ref.push_back(p);
  // The pairs left all hold the selection and nest, so the one that opens last is the innermost,
  // and index `n` - 1 is the pair the count asks for.
  std::stable_sort(around_ref.begin(), around_ref.end(),
                   [](const Tag_Pair &a, const Tag_Pair &b) { return a.open_start > b.open_start; });
  auto result = [&](const Tag_Pair &p) {
    if (!inner)
      return object(p.open_start, p.close_end - 1, Motion_Type::Inclusive);
    // Without content, the character before the closing tag would belong to the opening one, so
    // the range is empty.
    if (p.open_end == p.close_start)
      return object(p.open_end, p.open_end, Motion_Type::Exclusive);
    return object(p.open_end, prev_char_any(ed, p.close_start), Motion_Type::Inclusive);
  };
  size_t k = size_t(n - 1);
  if (k >= around_ref.size())
    return none();
  // A selection that already equals the chosen pair moves on to the next one outwards, so
  // repeating the object keeps growing it. Inner and around each compare with their own bounds.
  if (visual && anchor != head) {
    const Tag_Pair &p = around_ref[k];
    int64_t s = inner ? p.open_end : p.open_start, e = inner ? p.close_start - 1 : p.close_end - 1;
    if (s == lo && e == hi && ++k >= around_ref.size())
      return none();
  }
  return result(around_ref[k]);
}

// ---- syntax objects

TSNode named_at(TSNode root, int64_t offset) {
  // The smallest named node over the one byte at the offset; Tree-sitter takes 32-bit byte
  // offsets.
  return ts_node_named_descendant_for_byte_range(root, uint32_t(offset), uint32_t(offset + 1));
}

// A node without a "body" field serves as its own body. A body without braces gives its lines as
// they are.
Object_Result function_inner(const editor::Editor &ed, TSNode node) {
  TSNode body = ts_node_child_by_field_name(node, "body", 4);
  if (ts_node_is_null(body))
    body = node;
  int64_t s = 0, e = 0;
  if (!syntax::brace_pair(body, 0, s, e))
    return lines_of_range(ed, ts_node_start_byte(body), ts_node_end_byte(body));
  // Braces on lines of their own: the lines between them.
  editor::Line_Span open_line = editor::line_span_at(ed, s);
  editor::Line_Span close_line = editor::line_span_at(ed, e);
  // Text before the opening brace, such as the signature, does not matter: only what follows it on
  // its line and what precedes the closing one is checked.
  bool open_alone = true, close_alone = close_line.line > open_line.line;
  for (char c : editor::read_text(ed, s, open_line.end)) open_alone = open_alone && is_white(char32_t(c));
  for (char c : editor::read_text(ed, close_line.start, e)) close_alone = close_alone && is_blank(char32_t(c));
  if (open_alone && close_alone) {
    int64_t first = open_line.line + 1, last = close_line.line - 1;
    // The braces are on neighbouring lines, so `first` is the closing brace's line and the range
    // is empty at its start.
    if (first > last)
      return object(editor::line_start(ed, first), editor::line_start(ed, first), Motion_Type::Exclusive);
    return object(editor::line_start(ed, first), editor::line_start(ed, last), Motion_Type::Linewise);
  }
  while (s < open_line.end && is_blank(char32_t(byte_at(ed, s)))) ++s;
  while (e > s && is_white(char32_t(byte_at(ed, e - 1)))) --e;
  return object(s, e, Motion_Type::Exclusive);
}

// Takes one separator along so that deleting the range leaves a proper list. In f(a, b), around
// "a" runs to the start of "b" and leaves f(b); around "b" starts at the end of "a" and leaves
// f(a).
Object_Result argument_around(TSNode node) {
  int64_t s = ts_node_start_byte(node), e = ts_node_end_byte(node);
  TSNode parent = ts_node_parent(node);
  TSNode next = ts_node_next_sibling(node), prev = ts_node_prev_sibling(node);
  auto comma = [](TSNode n) { return !ts_node_is_null(n) && std::string_view(ts_node_type(n)) == ","; };
  if (comma(next)) {
    TSNode after = ts_node_next_named_sibling(node);
    // After a trailing comma no further argument stands in the brackets, so only the comma itself
    // is taken.
    if (!ts_node_is_null(after) && syntax::in_brackets(parent, after))
      e = ts_node_start_byte(after);
    else
      e = ts_node_end_byte(next);
  } else if (comma(prev)) {
    TSNode before = ts_node_prev_named_sibling(node);
    s = ts_node_is_null(before) ? ts_node_start_byte(prev) : ts_node_end_byte(before);
  }
  return {s, e, Motion_Type::Exclusive, true};
}

Object_Result syntax_object(Ctx &ctx, uint32_t ch, bool inner, int64_t head, int64_t n) {
  if (!ctx.host || !ctx.host->syntax)
    return none();
  syntax::Syntax *syn = ctx.host->syntax;
  const editor::Editor &ed = *ctx.editor;
  // The layers' bounds are in the adopted text's coordinates.
  const int64_t adopted_head = syntax::adopted_offset(syn, head, text::Bias::After).offset;
  // Later layers are tried first, and an earlier one is reached when they do not hold the head,
  // have no tree or lack enough matches. The count starts again in each layer.
  for (size_t li = syn->layers.size(); li-- > 0;) {
    const syntax::Layer &layer = syn->layers[li];
    if (adopted_head < layer.start || adopted_head >= layer.end)
      continue;
    TSTree *tree = syntax::current_tree(syn, li);
    if (!tree)
      continue;
    int64_t found = 0;
    // Climbs from the smallest node to the root, so matches are counted from the inside out and a
    // count of 2 picks the second enclosing one. The lookup uses `head` itself, not the adopted
    // offset.
    for (TSNode node = named_at(ts_tree_root_node(tree), head); !ts_node_is_null(node); node = ts_node_parent(node)) {
      TSNode parent = ts_node_parent(node);
      bool counts;
      if (ch == 'a') {
        counts = ts_node_is_named(node) && !ts_node_is_null(parent) && syntax::in_brackets(parent, node);
      } else if (ch == 'f') {
        counts = syntax::has_type(node, FUNCTION_NODE_TYPES) && !syntax::has_type(parent, FUNCTION_NODE_TYPES);
      } else {
        counts = syntax::has_type(node, CLASS_NODE_TYPES) && !syntax::has_type(parent, CLASS_NODE_TYPES);
      }
      if (!counts || ++found < n)
        continue;
      if (ch == 'a')
        return inner ? object(ts_node_start_byte(node), ts_node_end_byte(node), Motion_Type::Exclusive)
                     : argument_around(node);
      if (inner)
        return function_inner(ed, node);
      return lines_of_range(ed, ts_node_start_byte(node), ts_node_end_byte(node));
    }
  }
  return none();
}

}

// At column 0 this gives the end of the previous line's content, where its line break stands, and
// not its last character. At the start of the text it returns `pos` unchanged.
int64_t prev_char_any(const editor::Editor &ed, int64_t pos) {
  Line_Cursor cur = cur_make(ed, pos);
  if (cur.pos > 0)
    return cur.line_start + str_prev(cur.text, cur.pos);
  if (cur.line == 0)
    return pos;
  return editor::line_span(ed, cur.line - 1).end;
}

Object_Result lines_of_range(const editor::Editor &ed, int64_t start, int64_t end) {
  editor::Line_Span first = editor::line_span_at(ed, start);
  bool lead = true;
  for (char c : editor::read_text(ed, first.start, start)) lead = lead && is_blank(char32_t(c));
  // `end` is exclusive and may be column 0 of the following line, so the last line is found from
  // the byte before it. An empty range falls back to its start.
  int64_t last_byte = std::max(start, end - 1);
  editor::Line_Span last = editor::line_span_at(ed, last_byte);
  bool trail = true;
  if (end < last.end)
    for (char c : editor::read_text(ed, end, last.end)) trail = trail && is_white(char32_t(c));
  // Only blanks beside the range make it whole lines; with other text on its first or last line
  // the exact bytes are kept.
  if (lead && trail)
    return object(start, editor::line_start(ed, last.line), Motion_Type::Linewise);
  return object(start, end, Motion_Type::Exclusive);
}

Object_Result current_block(const editor::Editor &ed, int64_t anchor, int64_t head, char open, char close, int64_t n,
                            bool around, bool visual) {
  // A Visual selection is looked up from its start, whichever end the head is on.
  int64_t ref = visual ? std::min(anchor, head) : head;
  // `left` is the number of enclosing blocks still to find. A bracket under the cursor belongs to
  // its own block, which uses up one.
  int64_t opening = -1, left = n;
  bool on_bracket = false;
  char c = byte_at(ed, ref);
  if (c == open) {
    opening = ref, left = n - 1, on_bracket = true;
  } else if (c == close) {
    if (Found f = scan_balanced(ed, ref, open, close, false); f.found)
      opening = f.pos, left = n - 1, on_bracket = true;
  }
  if (left > 0) {
    // The first block is looked up apart from the other `left` - 1, because only its absence may
    // lead to the search along the line.
    Found f = find_unmatched(ed, on_bracket ? opening : ref, open, close, false, 1);
    if (!f.found) {
      if (visual || on_bracket)
        return none();
      // Not inside a block: the count-th block after the cursor on its line.
      Line_Cursor cur = cur_make(ed, head);
      // Counts every opening bracket from the cursor on, nested ones too: in foo(a) from column 0,
      // a count of 1 picks the one at 3.
      int64_t seen = 0;
      for (int64_t i = cur.pos; i < int64_t(cur.text.size()); ++i)
        if (cur.text[size_t(i)] == open && ++seen == n) {
          opening = cur.line_start + i;
          break;
        }
      if (seen < n)
        return none();
    } else {
      opening = f.pos;
      if (left > 1) {
        Found g = find_unmatched(ed, opening, open, close, false, left - 1);
        if (!g.found)
          return none();
        opening = g.pos;
      }
    }
  }
  Found closing = scan_balanced(ed, opening, open, close, true);
  if (!closing.found)
    return none();
  // A selection equal to the block grows to the enclosing one: in (f(ab)) an inner selection from
  // 3 to 4 matches the block at 2, so the outer brackets at 0 and 6 are used and the result runs
  // from 1 to 5.
  if (visual && anchor != head) {
    int64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
    int64_t s = around ? opening : opening + 1, e = around ? closing.pos : prev_char_any(ed, closing.pos);
    if (s == lo && e == hi) {
      Found outer = find_unmatched(ed, opening, open, close, false, 1);
      if (!outer.found)
        return none();
      Found outer_close = scan_balanced(ed, outer.pos, open, close, true);
      if (!outer_close.found)
        return none();
      opening = outer.pos, closing = outer_close;
    }
  }
  if (around)
    return object(opening, closing.pos, Motion_Type::Inclusive);

  int64_t start = opening + 1;
  editor::Line_Span open_line = editor::line_span_at(ed, opening);
  // An opening bracket that ends its line leaves its line break out of the inner range.
  if (start >= open_line.end && open_line.line + 1 < nlines(ed))
    start = editor::line_start(ed, open_line.line + 1);
  editor::Line_Span close_line = editor::line_span_at(ed, closing.pos);
  bool text_before = false;
  for (char b : editor::read_text(ed, close_line.start, closing.pos))
    text_before = text_before || !is_blank(char32_t(b));
  if (text_before) {
    int64_t e = prev_char_any(ed, closing.pos);
    // In an empty pair such as () the character before the closing bracket is the opening one, so
    // the result is an empty range between them.
    if (e < start)
      return object(start, start, Motion_Type::Exclusive);
    return object(start, e, Motion_Type::Inclusive);
  }
  // The closing bracket stands at the start of its line, after indentation at most: the inner
  // lines with their last line break, without the bracket's indentation.
  int64_t line = close_line.line - 1;
  // Goes up past lines that hold only blanks, which are left out of the range; an empty line stops
  // the walk and stays in.
  while (line >= 0) {
    std::string t = ltext(ed, line);
    if (t.empty() || t.find_first_not_of(" \t") != std::string::npos)
      break;
    --line;
  }
  // For a "{" line, a line with two blanks and "x", and a "}" line, the start is 2 and the end 6:
  // the middle line with its line break.
  int64_t end = editor::line_start(ed, line + 1);
  return object(start, std::max(start, end), Motion_Type::Exclusive);
}

Object_Result text_object(Ctx &ctx, uint32_t ch, bool inner, int64_t anchor, int64_t head, int64_t count, bool visual) {
  const editor::Editor &ed = *ctx.editor;
  anchor = clamp_to_content(ed, anchor);
  head = clamp_to_content(ed, head);
  // The finders count down from `n` or use `n` - 1 as an index, so a count of 0 has to become 1.
  int64_t n = std::max<int64_t>(count, 1);
  // Sentences, paragraphs and syntax objects get the head alone, so they start afresh from it even
  // in Visual mode; the other finders also see the anchor.
  switch (ch) {
  case '"':
  case '\'':
  case '`': return quoted(ed, char(ch), inner, anchor, head, visual);
  case '(':
  case ')':
  case 'b': return current_block(ed, anchor, head, '(', ')', n, !inner, visual);
  case '{':
  case '}':
  case 'B': return current_block(ed, anchor, head, '{', '}', n, !inner, visual);
  case '[':
  case ']': return current_block(ed, anchor, head, '[', ']', n, !inner, visual);
  case '<':
  case '>': return current_block(ed, anchor, head, '<', '>', n, !inner, visual);
  case 'w':
  case 'W': return current_word(ed, anchor, head, n, !inner, ch == 'W', visual);
  case 's': return current_sentence(ed, head, n, !inner);
  case 'p': return current_paragraph(ed, head, n, !inner);
  case 't': return current_tag(ed, anchor, head, n, inner, visual);
  case 'f':
  case 'c':
  case 'a': return syntax_object(ctx, ch, inner, head, n);
  default: return none();
  }
}

}
