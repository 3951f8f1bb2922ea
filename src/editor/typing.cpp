/*
 * Applies typed text at every selection as one edit. type_text gathers a change and a target for
 * each selection, or only a target where a closer is stepped over, and commits them together
 * through edit_apply. It then records where inserted closers landed in ed.auto_closed, reindents
 * lines that call for it, normalizes and closes the step. ed.auto_closed must stay sorted, as
 * later typing searches it by bisection.
 */
#include "editor/typing.h"

#include "editor/columns.h"
#include "editor/indent.h"
#include "editor/unicode.h"
#include "editor/words.h"

#include "base/utf8.h"

#include <algorithm>

namespace editor {

namespace {

bool typed_over(char c) { return c == ')' || c == ']' || c == '}' || c == '"' || c == '\'' || c == '`'; }

bool quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// A code point after the cursor that still lets a pair be inserted.
bool pair_allowed_before(char32_t c) {
  // A 0 from rune_at, meaning the end of the text, counts as Blank and so allows a pair.
  if (char_class(c) == Char_Class::Blank)
    return true;
  // The range test must come before the cast to char: U+0129 would otherwise be cut to 0x29, which
  // is ")".
  return c < 0x80 && c != 0 && std::string_view(";:.,=}])>").find(char(c)) != std::string_view::npos;
}

// A line this long before the cursor is not looked at for a label when ":" is typed.
constexpr int64_t LABEL_LINE_MAX = 256;

// A line whose code begins with one of these words and has just got its ":" is a clause or a label
// that may stand one level further out than the line it was typed on: "else:", "elif x:",
// "except E:", "finally:", "case 1:", "default:". The language's indentation decides.
bool starts_with_dedent_word(std::string_view code) {
  for (std::string_view word : {"else", "elif", "except", "finally", "case", "default"}) {
    if (!code.starts_with(word))
      continue;
    // The match must end at a word boundary: "else:" and a bare "else" pass, "elsewhere:" and
    // "else_x:" do not.
    char32_t next = code.size() > word.size() ? char32_t(static_cast<unsigned char>(code[word.size()])) : 0;
    if (next == 0 || char_class(next) != Char_Class::Word)
      return true;
  }
  return false;
}

}

char closer_of(char opener) {
  switch (opener) {
  case '(': return ')';
  case '[': return ']';
  case '{': return '}';
  case '"': return '"';
  case '\'': return '\'';
  case '`': return '`';
  default: return 0;
  }
}

char32_t rune_at(const Editor &ed, int64_t offset) {
  if (offset < 0 || offset >= text_length(ed))
    return 0;
  // Four bytes hold the longest UTF-8 code point; near the end of the text fewer are read.
  char bytes[4];
  int64_t n = text::read(ed.buffer->root, offset, bytes);
  return base::decode_utf8(std::string_view(bytes, size_t(n)), 0).c;
}

char32_t rune_before(const Editor &ed, int64_t offset) {
  if (offset <= 0)
    return 0;
  offset = std::min(offset, text_length(ed));
  int64_t from = std::max<int64_t>(0, offset - 4);
  char bytes[4];
  int64_t n = text::read(ed.buffer->root, from, std::span<char>(bytes, size_t(offset - from)));
  return base::decode_utf8_before(std::string_view(bytes, size_t(n)), size_t(n));
}

void type_text(Editor &ed, std::string_view text) {
  if (text.empty())
    return;
  int64_t t = int64_t(text.size());
  // Only a single typed byte can open a pair; longer text such as "()" goes in as it is.
  char closer = t == 1 ? closer_of(text[0]) : 0;
  bool pair = ed.settings.auto_close && closer != 0;
  const std::string paired = pair ? std::string{text[0], closer} : std::string();

  struct Pending {
    int64_t change;
    int64_t at;
  };
  Change_List changes;
  std::vector<Target> targets;
  std::vector<Pending> pending;
  std::vector<int64_t> over;
  // Wrapped texts live until the commit.
  std::vector<std::string> wrapped;
  // The reserve keeps the strings from moving as more are added; a move would invalidate views
  // into them, above all for short strings stored inline.
  wrapped.reserve(ed.selections.size());
  text::Edit_Kind kind = text::Edit_Kind::Typing;
  targets.reserve(ed.selections.size());

  for (const Selection &sel : ed.selections) {
    int64_t s = sel.start(), e = sel.end();
    if (pair && s != e) {
      std::string &w = wrapped.emplace_back();
      w.reserve(size_t(e - s + 2));
      w += text[0];
      w += read_text(ed, s, e);
      w += closer;
      int64_t k = add_change(changes, {s, e, w});
      // The target's offsets count from the start of the new text. Typing "(" over "abc" gives
      // "(abc)" with 1..4 selected, so the same text stays selected, in its old direction.
      targets.push_back(sel.backward() ? Target{k, t + (e - s), t} : Target{k, t, t + (e - s)});
      kind = text::Edit_Kind::Other;
      continue;
    }
    // Comes before pairing because a quote is both opener and closer: typing it in front of an
    // inserted quote should step over it, not open a new pair. The place must be in the list and
    // the character still there. No change is added; the cursor just moves one byte on.
    if (t == 1 && s == e && ed.settings.auto_close && typed_over(text[0]) &&
        std::binary_search(ed.auto_closed.begin(), ed.auto_closed.end(), s) && rune_at(ed, s) == char32_t(text[0])) {
      targets.push_back({Target::MAP, s + 1, s + 1});
      over.push_back(s);
      continue;
    }
    bool insert_pair = pair;
    if (insert_pair) {
      Line_Span l = line_span_at(ed, s);
      // At the end of a line a pair is always allowed from this side. The next test keeps the
      // apostrophe in "don't" from being doubled.
      if (s < l.end && !pair_allowed_before(rune_at(ed, s)))
        insert_pair = false;
      else if (quote(text[0]) && char_class(rune_before(ed, s)) == Char_Class::Word)
        insert_pair = false;
    }
    if (insert_pair) {
      int64_t k = add_change(changes, {s, e, paired});
      targets.push_back({k, t, t});
      pending.push_back({k, t});
      continue;
    }
    int64_t k = add_change(changes, {s, e, text});
    targets.push_back({k, t, t});
  }

  // Typed-over closers leave the list (both lists are ascending).
  if (!over.empty()) {
    std::vector<int64_t> kept;
    kept.reserve(ed.auto_closed.size());
    std::set_difference(ed.auto_closed.begin(), ed.auto_closed.end(), over.begin(), over.end(),
                        std::back_inserter(kept));
    ed.auto_closed.assign(kept.begin(), kept.end());
  }

  // Copied before the edit changes the selections; close_step needs the old ones.
  std::vector<Selection> before(ed.selections.begin(), ed.selections.end());
  text::Offset_Map map = text::offset_map(changes);
  edit_apply(ed, changes, &targets, kind);
  // Each closer's place is its change's start in the new text plus p.at. Typing "(" at 10 and 20
  // puts the closers at 11 and 23, the second change having been pushed on by the two bytes of the
  // first.
  if (!ed.read_only) {
    // The closers' places are taken now: reindenting below maps them like the selections.
    for (const Pending &p : pending) ed.auto_closed.push_back(text::new_start(map, p.change) + p.at);
    std::sort(ed.auto_closed.begin(), ed.auto_closed.end());
    ed.auto_closed.erase(std::unique(ed.auto_closed.begin(), ed.auto_closed.end()), ed.auto_closed.end());
  }

  bool typed_closer = t == 1 && (text[0] == ')' || text[0] == '}' || text[0] == ']');
  bool colon = t == 1 && text[0] == ':';
  // Stepping over closers alone leaves `changes` empty and so does not reindent.
  if (ed.settings.auto_indent && !changes.empty() && (typed_closer || colon)) {
    std::vector<int64_t> lines;
    for (const Selection &sel : ed.selections) {
      Line_Span l = line_span_at(ed, sel.head);
      if (sel.head <= l.start || (colon && sel.head - l.start > LABEL_LINE_MAX))
        continue;
      std::string part = read_text(ed, l.start, sel.head);
      std::string_view head_part = part;
      size_t i = head_part.find_first_not_of(" \t");
      if (i == std::string_view::npos)
        continue;
      // A closer counts only when it is the first thing on its line: "    }" qualifies, "x }" does
      // not. A colon needs one of the dedent words at the start of the code.
      if (typed_closer ? head_part.substr(i) == text : starts_with_dedent_word(head_part.substr(i)))
        lines.push_back(l.line);
    }
    reindent_lines(ed, lines, true);
  }

  normalize(ed);
  close_step(ed, changes, before);
}

}
