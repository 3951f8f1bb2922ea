/*
 * Pairs two texts from their line hunks and maps between text lines and display rows. The build
 * turns each hunk into bands on the lines it covers, padding on the shorter side and marks on the
 * words that differ, comparing paired lines through changed_middle. display_row and row_place then
 * convert in both directions across the padding, which they need sorted by line. The hunks must
 * come from the same two texts, as their line numbers index into them.
 */
#include "app/git/diff_layout.h"

#include <algorithm>

#include "ui/widgets.h"

namespace app {

namespace {

bool word_byte(unsigned char c) {
  // Counting bytes from 0x80 as word bytes keeps a mark from starting or ending inside a
  // multi-byte UTF-8 character.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

}

void draw_binary_note(ImDrawList *dl, float x, float top, float rh) {
  ui::text_at(dl, ui::snap(x + 24), ui::text_top(top, rh), ui::look().palette.overlay1, "Binary file not shown");
}

std::vector<int64_t> line_offsets(std::string_view text) {
  std::pmr::vector<int64_t> starts = git::line_starts(text);
  // The line table ends with the end of the last line, which starts nothing.
  std::vector<int64_t> out(starts.begin(), starts.end());
  out.pop_back();
  return out;
}

Byte_Span line_span(std::string_view text, std::span<const int64_t> offsets, int64_t line) {
  const int64_t size = int64_t(text.size());
  if (line < 0 || line >= int64_t(offsets.size()))
    return {size, size};
  const int64_t start = offsets[size_t(line)];
  int64_t end = line + 1 < int64_t(offsets.size()) ? offsets[size_t(line + 1)] : size;
  if (end > start && text[size_t(end - 1)] == '\n')
    end--;
  if (end > start && text[size_t(end - 1)] == '\r')
    end--;
  return {start, end};
}

Changed_Middle changed_middle(std::string_view a, std::string_view b) {
  const int64_t na = int64_t(a.size()), nb = int64_t(b.size());
  auto at = [](std::string_view s, int64_t i) { return static_cast<unsigned char>(s[size_t(i)]); };
  int64_t p = 0;
  while (p < na && p < nb && a[size_t(p)] == b[size_t(p)]) p++;
  while (p > 0) {
    if (!word_byte(at(a, p - 1)))
      break;
    // "foo bar" and "foo baz" share 6 bytes, but both go on with a word byte there, so the prefix
    // falls back to 4, the start of the word.
    if ((p == na || !word_byte(at(a, p))) && (p == nb || !word_byte(at(b, p))))
      break;
    p--;
  }
  // The suffix may use only bytes the prefix left: one space against two has a prefix of 1 and so
  // no suffix, which leaves just the added space as the middle.
  const int64_t most = std::min(na, nb) - p;
  int64_t s = 0;
  while (s < most && a[size_t(na - 1 - s)] == b[size_t(nb - 1 - s)]) s++;
  while (s > 0) {
    const unsigned char first = at(a, na - s);
    if (first < 0x80 && !word_byte(first))
      break;
    // A suffix may start after a non-word byte or where that side's middle is empty. In "x = 10"
    // and "x = 20" the shared "0" follows a digit, so it is given up and the whole number is
    // marked.
    const bool old_ok = na - s <= p || !word_byte(at(a, na - s - 1));
    const bool new_ok = nb - s <= p || nb - s == 0 || !word_byte(at(b, nb - s - 1));
    if (old_ok && new_ok)
      break;
    s--;
  }
  return {p, s};
}

void diff_layout_build(Diff_Layout &l, std::span<const git::Hunk> hunks, std::string_view old_text,
                       std::string_view new_text) {
  l.hunks.assign(hunks.begin(), hunks.end());
  l.left_pads.clear(), l.right_pads.clear();
  l.left_bands.clear(), l.right_bands.clear();
  l.left_spans.clear(), l.right_spans.clear();
  const ui::Look &look = ui::look();
  const uint32_t deleted = ui::gui_rgba(look.editor.git_deleted), added = ui::gui_rgba(look.editor.git_added);
  const uint32_t deleted_band = ui::scale_alpha(deleted, 0.15f), added_band = ui::scale_alpha(added, 0.15f);
  const uint32_t deleted_span = ui::scale_alpha(deleted, 0.35f), added_span = ui::scale_alpha(added, 0.35f);
  const std::vector<int64_t> old_lines = line_offsets(old_text), new_lines = line_offsets(new_text);
  for (const git::Hunk &h : hunks) {
    if (h.old_count > 0)
      l.left_bands.push_back({h.old_start, h.old_start + h.old_count - 1, deleted_band});
    if (h.new_count > 0)
      l.right_bands.push_back({h.new_start, h.new_start + h.new_count - 1, added_band});
    if (h.new_count > h.old_count)
      l.left_pads.push_back({h.old_start + h.old_count, h.new_count - h.old_count});
    else if (h.old_count > h.new_count)
      l.right_pads.push_back({h.new_start + h.new_count, h.old_count - h.new_count});
    for (int64_t j = 0; j < std::min(h.old_count, h.new_count); j++) {
      const Byte_Span a = line_span(old_text, old_lines, h.old_start + j);
      const Byte_Span b = line_span(new_text, new_lines, h.new_start + j);
      const std::string_view la = old_text.substr(size_t(a.start), size_t(a.end - a.start));
      const std::string_view lb = new_text.substr(size_t(b.start), size_t(b.end - b.start));
      const Changed_Middle m = changed_middle(la, lb);
      if (a.start + m.prefix < a.end - m.suffix)
        l.left_spans.push_back({a.start + m.prefix, a.end - m.suffix, deleted_span});
      if (b.start + m.prefix < b.end - m.suffix)
        l.right_spans.push_back({b.start + m.prefix, b.end - m.suffix, added_span});
    }
  }
}

void diff_layout_destroy(Diff_Layout &l) { l = Diff_Layout{}; }

int64_t display_row(std::span<const ui::Filler> pads, int64_t line) {
  int64_t row = line;
  for (const ui::Filler &p : pads) {
    if (p.line > line)
      break;
    row += p.count;
  }
  return row;
}

int64_t display_rows(std::span<const ui::Filler> pads, int64_t line_count) {
  int64_t rows = line_count;
  for (const ui::Filler &p : pads) rows += p.count;
  return rows;
}

Row_Place row_place(std::span<const ui::Filler> pads, int64_t row) {
  int64_t before = 0;  // padding rows above the current block
  for (const ui::Filler &p : pads) {
    const int64_t block = p.line + before;  // the block's first display row
    if (row < block)
      break;
    if (row < block + p.count)
      return {p.line, block + p.count - row};
    before += p.count;
  }
  return {std::max<int64_t>(row - before, 0), 0};
}

}
