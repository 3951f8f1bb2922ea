// The case operators ("gu", "gU", "g~", "g?") and "~".
#include "vim/buffer.h"
#include "vim/ops.h"

#include "base/utf8.h"
#include "editor/columns.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace vim {

namespace {

// ASCII is decided by plain range tests and everything above it by ICU's Unicode properties. A
// character without case, such as a digit, is neither upper nor lower.
bool upper(char32_t c) { return c < 0x80 ? c >= 'A' && c <= 'Z' : u_isUUppercase(UChar32(c)); }
bool lower(char32_t c) { return c < 0x80 ? c >= 'a' && c <= 'z' : u_isULowercase(UChar32(c)); }

constexpr char32_t SHARP_S = 0xDF;

char32_t to_lower(char32_t c) {
  return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : char32_t(u_tolower(UChar32(c)));
}
// ß has no simple upper case of its own: "gU" writes it as "SS" (see convert_case), "~" and "g~"
// keep it.
char32_t to_upper(char32_t c) {
  if (c < 0x80)
    return c >= 'a' && c <= 'z' ? c - 32 : c;
  return c == SHARP_S ? c : char32_t(u_toupper(UChar32(c)));
}

// Maps one character to one character, so the two-letter result for ß under "gU" has to be
// produced by convert_case before it gets here. Toggling keeps a character that is neither upper
// nor lower.
char32_t convert(char32_t c, Operator op) {
  switch (op) {
  case Operator::Lowercase: return to_lower(c);
  case Operator::Uppercase: return to_upper(c);
  case Operator::Toggle_Case: return upper(c) ? to_lower(c) : lower(c) ? to_upper(c) : c;
  case Operator::Rot13:
    // The rotation wraps inside the letter's own case: 'n' is 13 after 'a', (13 + 13) % 26 is 0,
    // and the result is 'a'.
    if (c >= 'a' && c <= 'z')
      return 'a' + (c - 'a' + 13) % 26;
    if (c >= 'A' && c <= 'Z')
      return 'A' + (c - 'A' + 13) % 26;
    return c;
  default: return c;
  }
}

}

// The result can differ from the input in byte length: "gU" turns the two-byte ı (U+0131) into the
// one-byte I. Offsets behind a converted span may therefore shift.
std::string convert_case(std::string_view text, Operator op) {
  if (op != Operator::Lowercase && op != Operator::Uppercase && op != Operator::Toggle_Case && op != Operator::Rot13)
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    base::Utf8_Char d = base::decode_utf8(text, i);
    // A byte that is not UTF-8 has no case: it stays as it is rather than turning into U+FFFD.
    if (!d.well_formed || d.c < 0x80)
      out += d.well_formed ? char(convert(d.c, op)) : text[i];
    else if (d.c == SHARP_S && op == Operator::Uppercase)
      out += "SS";
    else
      base::append_utf8(out, convert(d.c, op));
    i += size_t(d.len);
  }
  return out;
}

// Records a change only where conversion alters the text, so tilde can take an empty `changes` to
// mean that no edit is needed.
void op_case_add(const editor::Editor &ed, std::vector<Case_Change> &changes, int64_t start, int64_t end, Operator op) {
  if (start >= end)
    return;
  std::string old = editor::read_text(ed, start, end);
  std::string converted = convert_case(old, op);
  if (converted != old)
    changes.push_back({start, end, std::move(converted)});
}

void op_case(Ctx &ctx, std::span<const Range> ranges, Operator op) {
  editor::Editor &ed = *ctx.editor;
  std::vector<Case_Change> changes;
  std::vector<int64_t> cursors;
  for (const Range &r : ranges) {
    switch (r.kind) {
    case Range_Kind::Charwise:
      op_case_add(ed, changes, r.start, r.end, op);
      cursors.push_back(r.start);
      break;
    case Range_Kind::Linewise:
      op_case_add(ed, changes, editor::line_start(ed, r.first_line), editor::content_end(ed, r.last_line), op);
      cursors.push_back(r.origin);
      break;
    case Range_Kind::Blockwise:
      // Each line's piece of the block is a change of its own, because the text between two pieces
      // lies outside the block and must stay.
      for (int64_t line = r.first_line; line <= r.last_line; ++line) {
        auto [from, to] = block_piece(ed, r, line);
        op_case_add(ed, changes, from, to, op);
      }
      cursors.push_back(offset_at_col(ed, r.first_line, base::Visual_Column(r.left_col), true));
      break;
    }
  }
  std::vector<text::Replacement> batch;
  batch.reserve(changes.size());
  for (const Case_Change &c : changes) batch.push_back({c.start, c.end, c.text});
  // The ranges hold offsets into the text as it is before the edit, so the marks are set ahead of
  // the commit.
  set_change_marks(ctx, ranges);
  commit(ctx, batch, cursors, Cursor_Rule::Clamp);
}

// Toggles `count` characters (at least one) from each cursor and moves the cursor behind them,
// stopping at the line's content end. If one cursor has no character under it, as on an empty
// line, it returns false before anything has changed.
bool tilde(Ctx &ctx, int64_t count) {
  editor::Editor &ed = *ctx.editor;
  int64_t n = std::max<int64_t>(count, 1), length = editor::text_length(ed);
  std::vector<editor::Selection> sels(ed.selections.begin(), ed.selections.end());
  // `done` below works only with heads in ascending order.
  std::sort(sels.begin(), sels.end(),
            [](const editor::Selection &a, const editor::Selection &b) { return a.head < b.head; });
  std::vector<Case_Change> changes;
  std::vector<int64_t> after;
  int64_t done = 0;  // two cursors in one span toggle it once
  for (const editor::Selection &s : sels) {
    int64_t head = std::clamp<int64_t>(s.head, 0, length), end = editor::content_end(ed, vim::line_of(ed, head));
    if (head >= end)
      return false;
    int64_t to = head;
    for (int64_t i = 0; i < n && to < end; ++i) to = next_char(ed, to);
    // With "abcdef", cursors at 0 and 1 and a count of 3, the first span is 0 to 3 and the second
    // is cut to 3 to 4, giving "ABCDef".
    op_case_add(ed, changes, std::max(head, done), to, Operator::Toggle_Case);
    done = std::max(done, to);
    after.push_back(to);
  }
  // Characters without case, such as digits, leave nothing to edit, yet the cursors still advance
  // over them.
  if (changes.empty()) {
    std::vector<editor::Selection> next;
    for (int64_t a : after) next.push_back({a, a, editor::NO_GOAL});
    set_cursors(ed, next, int64_t(next.size()) - 1);
  } else {
    std::vector<text::Replacement> batch;
    for (const Case_Change &c : changes) batch.push_back({c.start, c.end, c.text});
    // `after` was measured in the old text, so each cursor is carried through the batch's offset
    // map.
    text::Offset_Map map = text::offset_map(batch);
    std::vector<editor::Selection> next;
    for (int64_t a : after) {
      int64_t at = map_off(map, a);
      next.push_back({at, at, editor::NO_GOAL});
    }
    editor::replace_ranges(ed, batch, &next, int64_t(next.size()) - 1);
  }
  apply_rule(ctx, Cursor_Rule::Clamp);
  return true;
}

}
