/*
 * Sorts code points into blank, word and punctuation, and splits a line into grapheme clusters
 * classed by their first code point. part_break then looks at neighbouring clusters to find the
 * boundaries inside a word.
 */
#include "editor/words.h"

#include "editor/clusters.h"
#include "editor/unicode.h"

#include "base/utf8.h"

namespace editor {

Char_Class char_class(char32_t c) {
  if (c <= 0x20)
    return Char_Class::Blank;
  if (c < 0x80) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return word ? Char_Class::Word : Char_Class::Punct;
  }
  switch (c) {
  case 0x0085:
  case 0x00A0:
  case 0x1680:
  case 0x200E:
  case 0x200F:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
  case 0xFEFF: return Char_Class::Blank;
  default: break;
  }
  if (c >= 0x2000 && c <= 0x200B)
    return Char_Class::Blank;
  // Whatever is not listed above or marked as punctuation counts as Word, so letters of other
  // scripts join words.
  return ucd::props(c).punctuation() ? Char_Class::Punct : Char_Class::Word;
}

Glyph_List glyphs_of(std::string_view content) {
  Glyph_List list;
  list.end = int64_t(content.size());
  for (int64_t at = 0; at < list.end;) {
    char32_t r = base::decode_utf8(content, size_t(at)).c;
    list.glyphs.push_back({at, r, char_class(r)});
    // Steps by whole clusters: "e" followed by U+0301 is one glyph of three bytes, classed by the
    // "e".
    at += cluster_at(content, at).len;
  }
  return list;
}

bool part_break(const Glyph_List &list, int64_t i) {
  ucd::Props p = ucd::props(list.glyphs[i - 1].r);
  ucd::Props n = ucd::props(list.glyphs[i].r);
  if ((p.lowercase() || p.digit()) && n.uppercase())
    return true;
  if (p.letter() && n.digit())
    return true;
  if (p.digit() && n.letter())
    return true;
  // An upper-case run gives its last letter to the word that follows: "HTTPServer" breaks before
  // the "S", while "HTTP" alone has no break.
  if (p.uppercase() && n.uppercase() && i + 1 < list.size() && ucd::props(list.glyphs[i + 1].r).lowercase())
    return true;
  return false;
}

}
