/*
 * Checks that a row of cells survives packing into a line and unpacking again, and that the ring
 * of such lines drops from its old end when full. Index 0 is the oldest line held.
 */
#include "vt/scrollback.h"

#include <gtest/gtest.h>

namespace {

TEST(Scrollback, LinePacksAndUnpacks) {
  vt::Cell cells[8];
  cells[0].chars[0] = 'a';
  cells[0].style.bold = true;
  cells[1].chars[0] = 0x4E2D;
  // A wide character takes two cells: width 2 on the left one, width 0 on the right.
  cells[1].width = 2;
  cells[2].width = 0;
  cells[3].chars[0] = 'e';
  cells[3].chars[1] = 0x301;
  cells[3].link = 7;
  cells[4].chars[0] = 'x';
  cells[4].style.fg = {vt::Color::Rgb, 0, 10, 20, 30};
  const vt::Line line = vt::pack_line(cells, 8, true);
  EXPECT_TRUE(vt::line_wrapped(line));
  vt::Cell out[10];
  vt::unpack_line(line, out, 10);
  EXPECT_EQ(out[0].chars[0], U'a');
  EXPECT_TRUE(out[0].style.bold);
  // Cells next to a styled or linked one must not inherit its attributes.
  EXPECT_FALSE(out[1].style.bold);
  EXPECT_EQ(out[1].chars[0], 0x4E2Du);
  EXPECT_EQ(out[1].width, 2);
  EXPECT_EQ(out[2].width, 0);
  EXPECT_EQ(out[3].chars[1], 0x301u);
  EXPECT_EQ(out[3].link, 7u);
  EXPECT_EQ(out[4].link, 0u);
  EXPECT_EQ(out[4].style.fg.g, 20);
  EXPECT_EQ(out[5].chars[0], 0u);
  // trailing blanks are not stored
  EXPECT_LT(vt::line_bytes(line), 100u);
}

TEST(Scrollback, RingDropsTheOldest) {
  vt::Scrollback sb;
  sb.limit = 3;
  for (uint32_t i = 0; i < 5; i++) {
    vt::Cell c;
    c.chars[0] = U'0' + i;
    vt::sb_push(sb, vt::pack_line(&c, 1, false));
  }
  // Five pushes at limit 3 leave '2', '3', '4'.
  ASSERT_EQ(sb.count, 3u);
  vt::Cell c;
  vt::unpack_line(vt::sb_at(sb, 0), &c, 1);
  EXPECT_EQ(c.chars[0], U'2');
  vt::Line newest = vt::sb_pop_newest(sb);
  vt::unpack_line(newest, &c, 1);
  EXPECT_EQ(c.chars[0], U'4');
  vt::Cell d;
  d.chars[0] = U'9';
  // The pop left '2' and '3', so '9' lands at index 2 and nothing is dropped.
  vt::sb_push(sb, vt::pack_line(&d, 1, false));
  vt::unpack_line(vt::sb_at(sb, 2), &c, 1);
  EXPECT_EQ(c.chars[0], U'9');
  // Lowering the limit drops '2' at once, leaving '3' and '9'.
  vt::sb_set_limit(sb, 2);
  vt::unpack_line(vt::sb_at(sb, 0), &c, 1);
  EXPECT_EQ(c.chars[0], U'3');
}

}
