/*
 * Checks how text is split into grapheme clusters and how many display cells each takes. Tables of
 * UTF-8 strings go through cluster_at for the byte length and width of a first cluster, while
 * columns_of and index_at_column convert between bytes and columns over a whole string. Lengths
 * and indices count bytes, widths and columns count cells, so the two differ as soon as a
 * character is not plain ASCII. The tests share no state and need no order.
 */
#include "editor/clusters.h"

#include <gtest/gtest.h>

#include <string>

using editor::Cluster;

namespace {

TEST(Clusters, LengthAndWidthOfOneCluster) {
  struct Row {
    const char *what;
    std::string text;
    // len is in bytes and width in cells: the ideograph takes 3 bytes but 2 cells.
    int64_t len, width;
  };
  // The first row proves that measuring stops after one cluster; in the others the cluster spans
  // the whole string. A label is as wide as its text: "[U+00A0]" has 8 characters, "[U+E01F0]" has
  // 9.
  const Row rows[] = {
      {"printable ASCII", "ab", 1, 1},
      {"e and U+0301", "e\xCC\x81", 3, 1},
      {"tab (measured by the column walk)", "\t", 1, 0},
      {"lone carriage return", "\r", 1, 0},
      {"no-break space label", "\xC2\xA0", 2, 8},
      {"zero-width space label", "\xE2\x80\x8B", 3, 8},
      {"zero-width joiner alone", "\xE2\x80\x8D", 3, 0},
      {"C0 control label", "\x01", 1, 8},
      {"DEL label", "\x7F", 1, 8},
      {"label above U+FFFF", "\xF3\xA0\x87\xB0", 4, 9},  // U+E01F0
      {"U+10FFFF is not labelled", "\xF4\x8F\xBF\xBF", 4, 1},
      {"CJK ideograph", "\xE4\xB8\x80", 3, 2},
      {"emoji", "\xF0\x9F\x98\x80", 4, 2},
      {"heart with U+FE0F", "\xE2\x9D\xA4\xEF\xB8\x8F", 6, 2},
      {"heart alone", "\xE2\x9D\xA4", 3, 1},
      {"keycap one", "1\xEF\xB8\x8F\xE2\x83\xA3", 7, 2},
      {"flag pair", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 8, 2},
      {"one regional indicator", "\xF0\x9F\x87\xA9", 4, 1},
      {"subdivision flag",
       "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4"
       "\xF3\xA0\x81\xBF",
       28, 2},
      // Without the cancel tag the tag characters are labels of 9 cells each.
      {"tag sequence without cancel tag", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", 12, 2 + 9 + 9},
      {"base and a labelled extender", "a\xCD\x8F", 3, 1 + 8},  // U+034F after a
      {"ill-formed byte", "\xFF", 1, 1},
      {"hangul syllable jamo", "\xE1\x84\x80\xE1\x85\xA1", 6, 2},
  };
  for (const Row &r : rows) {
    Cluster c = editor::cluster_at(r.text, 0);
    EXPECT_EQ(c.len, r.len) << r.what;
    EXPECT_EQ(c.width, r.width) << r.what;
  }
}

// A cluster has no small length limit: 1 byte for the letter and 300 marks of 2 bytes make 601,
// still one cell wide. The "b" after them must stay outside.
TEST(Clusters, BaseWithThreeHundredMarksIsOneCluster) {
  std::string s = "a";
  for (int i = 0; i < 300; i++) s += "\xCC\x81";
  s += "b";
  Cluster c = editor::cluster_at(s, 0);
  EXPECT_EQ(c.len, 601);
  EXPECT_EQ(c.width, 1);
}

TEST(Clusters, LabelTextAndPredicates) {
  EXPECT_EQ(editor::label_text(0xA0).text, "[U+00A0]");
  EXPECT_EQ(editor::label_text(0xE0001).text, "[U+E0001]");
  // A character without a label gives ok false and an empty text.
  EXPECT_FALSE(editor::label_text('a').ok);
  EXPECT_EQ(editor::label_text('a').text, "");
  for (char32_t c : {U'\t', U'\n', U'\r', U'\x200C', U'\x200D', U'\xFE0F', U'\x180B', U'\U000E0100', U'\x10FFFF'})
    EXPECT_FALSE(editor::labelled(c)) << std::hex << uint32_t(c);
  for (char32_t c : {U'\x00', U'\x0B', U'\x1F', U'\x85', U'\xAD', U'\x2028', U'\x206F', U'\x3164', U'\xFFF8',
                     U'\U0001BCA3', U'\U0001D17A', U'\U000E00FF', U'\U000E0FFF'})
    EXPECT_TRUE(editor::labelled(c)) << std::hex << uint32_t(c);

  EXPECT_TRUE(editor::lone_mark(0x0301));
  EXPECT_TRUE(editor::lone_mark(0x0903));   // Mc
  EXPECT_TRUE(editor::lone_mark(0x20DD));   // Me
  EXPECT_FALSE(editor::lone_mark(0xFE0F));  // a variation selector is Mn but not a lone mark
  EXPECT_FALSE(editor::lone_mark(0xE0100));
  EXPECT_FALSE(editor::lone_mark('a'));

  // A tag flag needs the flag base, at least one tag character and the cancel tag as its very end;
  // each string below breaks one of these conditions.
  const std::string flag = "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF";  // one tag, cancel
  EXPECT_TRUE(editor::tag_flag(flag));
  EXPECT_FALSE(editor::tag_flag("\xF0\x9F\x8F\xB4\xF3\xA0\x81\xBF"));              // no tag character
  EXPECT_FALSE(editor::tag_flag(flag + "a"));                                      // cancel not last
  EXPECT_FALSE(editor::tag_flag("\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xE2\x80\x8D"));  // other code point
}

TEST(Clusters, ColumnsWithTabsAndWideCharacters) {
  struct Row {
    std::string text;
    // column is counted from column 0, not from start, so an empty text at start 7 gives 7.
    int64_t tab, start, column;
  };
  // A tab runs to the next multiple of the tab size: from column 2 with size 4 it ends at 4, not
  // 6. The ideograph's literal is split before "a" because a hex escape would otherwise take that
  // letter as another digit.
  const Row rows[] = {
      {"\t", 4, 0, 4},
      {"ab\t", 4, 0, 4},
      {"abcd\t", 4, 0, 8},
      {"a\xC2\xA0", 4, 0, 9},
      {"\t", 4, 2, 4},
      {"\t", 1, 5, 6},
      {"", 4, 7, 7},
      {"\xE4\xB8\x80"
       "a",
       4, 0, 3},
      {"e\xCC\x81\t", 8, 0, 8},
  };
  for (const Row &r : rows)
    EXPECT_EQ(editor::columns_of(r.text, r.tab, base::Visual_Column(r.start)).value, r.column) << r.text;
}

TEST(Clusters, IndexAtColumnRoundsToTheNearerEdge) {
  // "abcd" then a wide character on columns 4 and 5, then "x".
  const std::string line = "abcd\xE4\xB8\x80x";
  struct Row {
    int64_t wanted, index;
  };
  // Column 5 is the middle of the wide character, and the tie goes to its start, byte 4. Columns
  // outside the line clamp to 0 or to its length, 8.
  const Row rows[] = {{-3, 0}, {0, 0}, {2, 2}, {4, 4}, {5, 4}, {6, 7}, {7, 8}, {100, 8}};
  for (const Row &r : rows)
    EXPECT_EQ(editor::index_at_column(line, base::Visual_Column(r.wanted), 4, base::Visual_Column(0)), r.index)
        << r.wanted;
  // A tab from column 1 to 8: columns up to 4 are nearer its start, from 5 on nearer its end.
  const std::string tab = "a\tb";
  // Column 4 is 3 cells from the tab's start and 4 from its end, so the index stays before the
  // tab.
  EXPECT_EQ(editor::index_at_column(tab, base::Visual_Column(4), 8, base::Visual_Column(0)), 1);
  EXPECT_EQ(editor::index_at_column(tab, base::Visual_Column(5), 8, base::Visual_Column(0)), 2);
  EXPECT_EQ(editor::index_at_column(tab, base::Visual_Column(8), 8, base::Visual_Column(0)), 2);
}

}
