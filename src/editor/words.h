// Word classes of code points, the glyph list of a line, and sub-word boundaries: what word
// motions, word selection, word deletion, typing and whole-word find agree on.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace editor {

enum class Char_Class : uint8_t { Blank = 0, Word = 1, Punct = 2 };

Char_Class char_class(char32_t c);

// One grapheme cluster of a line's content: its start in the content, its first code point and
// that code point's class.
struct Glyph {
  int64_t offset;
  char32_t r;
  Char_Class cls;
};

struct Glyph_List {
  std::vector<Glyph> glyphs;
  int64_t end = 0;  // the content's length: the start of the glyph after the last

  int64_t size() const { return int64_t(glyphs.size()); }
  // The start of glyph i, or `end` at the end of the list.
  int64_t start(int64_t i) const { return i < size() ? glyphs[i].offset : end; }
};

Glyph_List glyphs_of(std::string_view content);

// Whether a sub-word boundary lies between glyph i - 1 and glyph i (both exist).
bool part_break(const Glyph_List &list, int64_t i);

}
