/*
 * Checks the character classes and the glyph list that word and subword boundaries are built on.
 * Text is first split into glyphs, each with its byte offset, first code point and class;
 * part_break then takes an index into that list, not a byte offset.
 */
#include "editor/words.h"

#include <gtest/gtest.h>

using editor::Char_Class;

namespace {

TEST(Words, CharClasses) {
  struct Row {
    char32_t c;
    Char_Class cls;
  };
  // Several rows sit on either side of a class boundary: 0x7F is punctuation but 0x85 blank, 0xA0
  // blank but 0xA1 punctuation. Currency and math signs, emoji and the zero-width joiner count as
  // word characters.
  const Row rows[] = {
      {' ', Char_Class::Blank},    {'\t', Char_Class::Blank},   {0x01, Char_Class::Blank},
      {'a', Char_Class::Word},     {'Z', Char_Class::Word},     {'7', Char_Class::Word},
      {'_', Char_Class::Word},     {'.', Char_Class::Punct},    {'$', Char_Class::Punct},
      {'~', Char_Class::Punct},    {0x7F, Char_Class::Punct},   {0x85, Char_Class::Blank},
      {0xA0, Char_Class::Blank},   {0xA1, Char_Class::Punct},   {0xA9, Char_Class::Word},
      {0xE9, Char_Class::Word},    {0x2003, Char_Class::Blank}, {0x200B, Char_Class::Blank},
      {0x3000, Char_Class::Blank}, {0xFEFF, Char_Class::Blank}, {0x2014, Char_Class::Punct},
      {0x3001, Char_Class::Punct}, {0x20AC, Char_Class::Word},  {0x2211, Char_Class::Word},
      {0x1F600, Char_Class::Word}, {0x4E00, Char_Class::Word},  {0x200D, Char_Class::Word},
  };
  for (const Row &r : rows) EXPECT_EQ(editor::char_class(r.c), r.cls) << std::hex << uint32_t(r.c);
}

TEST(Words, GlyphListHoldsClusters) {
  // a, e with an accent, a family emoji (four people joined by ZWJ), dot.
  const std::string s = "ae\xCC\x81\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7.";
  editor::Glyph_List g = editor::glyphs_of(s);
  // The accent joins "e" in bytes 1 to 3, and the emoji sequence fills the 18 bytes from 4,
  // leaving the dot at 22.
  ASSERT_EQ(g.size(), 4);
  EXPECT_EQ(g.glyphs[1].offset, 1);
  EXPECT_EQ(g.glyphs[2].offset, 4);
  EXPECT_EQ(g.glyphs[2].r, char32_t(0x1F468));
  EXPECT_EQ(g.glyphs[2].cls, Char_Class::Word);
  EXPECT_EQ(g.glyphs[3].cls, Char_Class::Punct);
  EXPECT_EQ(g.end, int64_t(s.size()));
  // One past the last index is allowed and gives the text's end.
  EXPECT_EQ(g.start(4), g.end);
}

TEST(Words, SubwordBreaks) {
  // For each text, the glyph indices i at which part_break(i) holds.
  struct Row {
    std::string text;
    std::vector<int64_t> breaks;
  };
  // In a run of capitals the break comes before the last one when a lowercase letter follows,
  // hence 4 in "HTMLParser". Digits break on both sides, and an underscore makes no break here.
  const Row rows[] = {
      {"fooBarBaz", {3, 6}}, {"HTMLParser", {4}},    {"utf8Decode", {3, 4}},
      {"abc123def", {3, 6}}, {"x\xC2\xB2y", {1, 2}},  // superscript two is a digit
      {"ABC", {}},           {"foo_bar", {}},
  };
  for (const Row &r : rows) {
    editor::Glyph_List g = editor::glyphs_of(r.text);
    std::vector<int64_t> got;
    // A break lies between glyph i - 1 and glyph i, so index 0 has none to ask about.
    for (int64_t i = 1; i < g.size(); i++)
      if (editor::part_break(g, i))
        got.push_back(i);
    EXPECT_EQ(got, r.breaks) << r.text;
  }
}

}
