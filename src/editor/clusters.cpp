/*
 * Measures text by walking it cluster by cluster, adding up display cells. cluster_at finds a
 * cluster's length and derives its width from its code points, with corrections for flags, labels
 * and emoji. columns_of and index_at_column run the same walk in opposite directions, carrying the
 * current column along because a tab's advance depends on it.
 */
#include "editor/clusters.h"

#include "editor/grapheme.h"
#include "editor/unicode.h"

#include "base/utf8.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor {

namespace {

// Combining marks need no case of their own: cluster_at takes the widest code point, so "e" with
// an accent stays one cell.
int64_t base_width(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
    return 0;
  if ((c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF)
    return 0;
  return ucd::props(c).wide() ? 2 : 1;
}

// A code point above U+FFFF has a fifth hex digit: "[U+1D173]" takes 9 cells. The labelled ranges
// end below six digits.
int64_t label_width(char32_t c) { return c <= 0xFFFF ? LABEL_CELLS : LABEL_CELLS + 1; }

bool variation_selector(char32_t c) {
  return (c >= 0x180B && c <= 0x180D) || c == 0x180F || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

}

bool labelled(char32_t c) {
  if (c <= 0x1F)
    return c != '\t' && c != '\n' && c != '\r';
  if (c < 0x7F)
    return false;
  if (c <= 0xA0)
    return true;
  switch (c) {
  case 0x00AD:
  case 0x034F:
  case 0x061C:
  case 0x115F:
  case 0x1160:
  case 0x1680:
  case 0x17B4:
  case 0x17B5:
  case 0x180E:
  case 0x200E:
  case 0x200F:
  case 0x3164:
  case 0xFEFF:
  case 0xFFA0: return true;
  default: break;
  }
  // The joiners U+200C and U+200D are left out, so emoji sequences built with them gain no label.
  return (c >= 0x2000 && c <= 0x200B) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE00FF) || (c >= 0xE01F0 && c <= 0xE0FFF);
}

Label label_text(char32_t c) {
  if (!labelled(c))
    return {"", false};
  return {fmt::format("[U+{:04X}]", uint32_t(c)), true};
}

bool lone_mark(char32_t c) { return !variation_selector(c) && ucd::props(c).mark(); }

bool tag_flag(std::string_view s) {
  // The shortest match is three code points of four bytes each: the flag, one tag and the cancel
  // tag.
  if (s.size() < 12 || s.substr(0, 4) != "\xF0\x9F\x8F\xB4")
    return false;
  size_t at = 4;
  int tags = 0;
  while (at < s.size()) {
    base::Utf8_Char d = base::decode_utf8(s, at);
    at += d.len;
    if (d.c == 0xE007F)
      return tags > 0 && at == s.size();
    if (d.c < 0xE0020 || d.c > 0xE007E)
      return false;
    tags++;
  }
  return false;
}

Cluster cluster_at(std::string_view text, int64_t offset) {
  auto byte = [&](int64_t i) { return static_cast<unsigned char>(text[i]); };
  int64_t n = int64_t(text.size());
  // The offset must lie inside the text, since its byte is read at once. A following non-ASCII
  // byte rules out the shortcut because it may begin a combining mark that joins this letter.
  if (byte(offset) >= 0x20 && byte(offset) <= 0x7E && (offset + 1 == n || byte(offset + 1) < 0x80))
    return {1, 1};
  // A control character is a cluster of its own (CR LF of two), drawn as its label or as nothing.
  if (byte(offset) < 0x20 || byte(offset) == 0x7F) {
    if (byte(offset) == '\r' && offset + 1 < n && byte(offset + 1) == '\n')
      return {2, 0};
    return {1, control_width(byte(offset))};
  }
  int64_t end = int64_t(cluster_end(text, size_t(offset)));
  std::string_view s = text.substr(offset, end - offset);

  int64_t width = 0;
  int regional = 0, points = 0;
  bool keycap = false, emoji_style = false;
  char32_t first = 0;
  for (size_t at = 0; at < s.size(); points++) {
    base::Utf8_Char d = base::decode_utf8(s, at);
    at += d.len;
    if (points == 0)
      first = d.c;
    // The maximum, not the sum: several emoji joined into one cluster take the cells of one.
    width = std::max(width, base_width(d.c));
    if (d.c >= 0x1F1E6 && d.c <= 0x1F1FF)
      regional++;
    if (d.c == 0x20E3)
      keycap = true;
    if (d.c == 0xFE0F)
      emoji_style = true;
  }
  if (regional == 2 && points == 2)
    width = std::max<int64_t>(width, 2);
  // Must come before the label loop, as tag characters are themselves labelled and would add 9
  // cells each.
  if (tag_flag(s))
    return {end - offset, std::max<int64_t>(width, 2)};

  for (size_t at = 0, i = 0; at < s.size(); i++) {
    base::Utf8_Char d = base::decode_utf8(s, at);
    at += d.len;
    if (!labelled(d.c))
      continue;
    // A label on the first code point replaces its width, so a soft hyphen takes 8 cells; a later
    // one adds to it, so "a" with U+034F takes 1 + 8 = 9.
    width = i == 0 ? label_width(d.c) : width + label_width(d.c);
  }
  // U+2764 is one cell by itself but two with U+FE0F. The pictographic test keeps that selector
  // from widening an ordinary letter.
  if (keycap || (emoji_style && ucd::props(first).extended_pictographic()))
    width = std::max<int64_t>(width, 2);
  return {end - offset, width};
}

namespace {

// Printable ASCII followed by ASCII (or the end) is a cluster of one cell.
bool plain_ascii(std::string_view text, int64_t at) {
  auto b = static_cast<unsigned char>(text[at]);
  return b >= 0x20 && b <= 0x7E && (at + 1 == int64_t(text.size()) || static_cast<unsigned char>(text[at + 1]) < 0x80);
}

}

base::Visual_Column columns_of(std::string_view text, int64_t tab_size, base::Visual_Column column) {
  for (int64_t at = 0, n = int64_t(text.size()); at < n;) {
    // This must accept only what cluster_at measures as one byte and one cell, or the two
    // conversions would disagree.
    if (plain_ascii(text, at)) {
      ++column, at++;
      continue;
    }
    Cluster c = cluster_at(text, at);
    column += advance_at(text, at, c, column, tab_size);
    at += c.len;
  }
  return column;
}

int64_t index_at_column(std::string_view text, base::Visual_Column wanted, int64_t tab_size,
                        base::Visual_Column column) {
  for (int64_t at = 0, n = int64_t(text.size()); at < n;) {
    Cluster c = cluster_at(text, at);
    base::Visual_Column after = column + advance_at(text, at, c, column, tab_size);
    // A tab covering columns 0 to 4 gives its end for column 3 (1 < 3) and its start for column 2
    // (2 < 2 fails). A wanted column left of the starting one gives index 0, and zero-width
    // clusters under the wanted column are stepped over.
    if (wanted < after)
      return after - wanted < wanted - column ? at + c.len : at;
    column = after;
    at += c.len;
  }
  return int64_t(text.size());
}

}
