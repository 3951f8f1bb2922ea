// The hex view without a window: what a load keeps of a file (its failures by name, the 64 MiB
// bound, the selection through reloads, files that are no regular file), the layout's columns at
// each width, the hit test, the selection's text, and rows placed from a 64-bit scroll.
#include "app/viewers/hex_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using test_support::Temp_Dir;

std::string counting(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char(i & 0xff);
  return s;
}

app::Hex_View loaded(const std::string &path) {
  app::Hex_View v;
  v.path = path;
  app::hex_load(v);
  return v;
}

// A pane at (0, 0) of 1000 × 600 with a 14-point font (rows of 21) and 8-pixel cells.
app::Hex_Layout layout(const app::Hex_View &v, int64_t per_row, bool decoded = true) {
  return app::hex_layout(v, 0, 0, 1000, 600, 14, 8, per_row, decoded);
}

TEST(Hex_Load, WhatALoadKeeps) {
  Temp_Dir dir;
  app::Hex_View missing = loaded(dir / "none.bin");
  EXPECT_EQ(missing.error, "Not_Exist");
  EXPECT_EQ(missing.length, 0);
  EXPECT_EQ(missing.size, 0);

  app::Hex_View empty = loaded(dir.write("empty.bin", ""));
  EXPECT_EQ(empty.error, "");
  EXPECT_EQ(empty.length, 0);

  app::Hex_View twenty = loaded(dir.write("twenty.bin", counting(20)));
  EXPECT_EQ(twenty.error, "");
  EXPECT_EQ(twenty.length, 20);
  EXPECT_EQ(twenty.size, 20);
  EXPECT_EQ(twenty.bytes[19], 19);

  // Neither a folder nor a FIFO is opened for reading (a FIFO without a writer would hold the
  // window); both are refused by name.
  EXPECT_EQ(loaded(dir.path.string()).error, "Not_Regular");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(loaded(fifo).error, "Not_Regular");

  // A file the user may not read, as an ordinary user sees it.
  const std::string locked = dir.write("locked.bin", "abc");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(test_support::run_unprivileged([&] {
              const app::Hex_View v = loaded(locked);
              return v.error == "Permission_Denied" && v.length == 0 ? std::string() : "error " + v.error;
            }),
            "");
}

TEST(Hex_Load, AFileOverTheBoundIsCutWithItsWholeSizeInTheNote) {
  Temp_Dir dir;
  const std::string big = dir.write("big.bin", "");
  ASSERT_EQ(truncate(big.c_str(), 104857600), 0);
  app::Hex_View v = loaded(big);
  EXPECT_EQ(v.error, "");
  EXPECT_EQ(v.length, app::HEX_LIMIT);
  EXPECT_EQ(v.size, 104857600);
  EXPECT_EQ(app::hex_cut_note(v), "Showing the first 64 MiB of 104,857,600 bytes.");
  // Sizes past 32 bits are written whole.
  ASSERT_EQ(truncate(big.c_str(), 10737418240), 0);
  app::hex_load(v);
  EXPECT_EQ(app::hex_cut_note(v), "Showing the first 64 MiB of 10,737,418,240 bytes.");
  // The note takes two more rows of content: one empty, then its own.
  const app::Hex_Layout l = layout(v, 16);
  EXPECT_TRUE(l.cut);
  EXPECT_EQ(l.rows, app::HEX_LIMIT / 16);
  EXPECT_DOUBLE_EQ(l.content, 21.0 * double(app::HEX_LIMIT / 16 + 2) + 6);
}

TEST(Hex_Load, AReloadClampsTheSelection) {
  Temp_Dir dir;
  const std::string path = dir.write("f.bin", counting(100));
  app::Hex_View v = loaded(path);
  v.anchor = 90;
  v.cursor = 50;
  dir.write("f.bin", counting(60));
  app::hex_load(v);
  EXPECT_EQ(v.anchor, 59);
  EXPECT_EQ(v.cursor, 50);
  EXPECT_EQ(app::hex_selection_text(v).size(), 10u * 3 - 1);
  dir.write("f.bin", "");
  app::hex_load(v);
  EXPECT_EQ(v.anchor, -1);
  EXPECT_EQ(v.cursor, -1);
  EXPECT_EQ(app::hex_selection_text(v), "");
  // A file that went away keeps the selection as it was, with nothing to copy.
  dir.write("f.bin", counting(10));
  app::hex_load(v);
  v.anchor = 3, v.cursor = 4;
  ASSERT_EQ(unlink(path.c_str()), 0);
  app::hex_load(v);
  EXPECT_EQ(v.error, "Not_Exist");
  EXPECT_EQ(v.anchor, 3);
  EXPECT_EQ(app::hex_selection_text(v), "");
}

TEST(Hex_Selection, PairsJoinedByOneBlank) {
  Temp_Dir dir;
  app::Hex_View v = loaded(dir.write("count.bin", counting(300)));
  struct Case {
    int64_t anchor, cursor;
    const char *text;
  } cases[] = {
      {5, 2, "02 03 04 05"}, {2, 5, "02 03 04 05"}, {7, 7, "07"}, {-1, 4, ""}, {254, 257, "FE FF 00 01"},
  };
  for (const Case &c : cases) {
    v.anchor = c.anchor, v.cursor = c.cursor;
    EXPECT_EQ(app::hex_selection_text(v), c.text) << c.anchor << " " << c.cursor;
  }
}

TEST(Hex_Layout, ColumnsAtEachWidth) {
  Temp_Dir dir;
  app::Hex_View v = loaded(dir.write("twenty.bin", counting(20)));
  struct Case {
    int64_t per_row;
    int64_t rows;
    float decoded_cells;  // the decoded column's start, in cells right of the hex column
  } cases[] = {{1, 20, 4}, {16, 2, 49}, {64, 1, 193}, {0, 20, 4}, {-3, 20, 4}};
  for (const Case &c : cases) {
    const app::Hex_Layout l = layout(v, c.per_row);
    EXPECT_EQ(l.rows, c.rows) << c.per_row;
    EXPECT_FLOAT_EQ(l.offset_x, 8) << c.per_row;
    EXPECT_FLOAT_EQ(l.hex_x, 8 + 10 * 8) << c.per_row;
    EXPECT_FLOAT_EQ((l.decoded_x - l.hex_x) / 8, c.decoded_cells) << c.per_row;
    EXPECT_FLOAT_EQ(l.row_height, 21) << c.per_row;
    EXPECT_FLOAT_EQ(l.grid_top, 6 + 21) << c.per_row;
    EXPECT_DOUBLE_EQ(l.content, 21.0 * double(c.rows) + 6) << c.per_row;
  }
}

TEST(Hex_Layout, TheHitTest) {
  Temp_Dir dir;
  app::Hex_View v = loaded(dir.write("twenty.bin", counting(20)));
  const app::Hex_Layout l = layout(v, 16);
  const app::Hex_Layout hidden = layout(v, 16, false);
  const float hex = l.hex_x, dec = l.decoded_x, row0 = l.grid_top + 10, row1 = l.grid_top + 31;
  struct Case {
    const char *what;
    const app::Hex_Layout *layout;
    float x, y;
    int64_t byte;
  } cases[] = {
      {"the first byte", &l, hex + 4, row0, 0},
      {"half a cell left of the hex column still hits", &l, hex - 3.9f, row0, 0},
      {"left of the hex column is nothing", &l, hex - 4.1f, row0, -1},
      {"above the grid is nothing", &l, hex + 4, l.grid_top - 1, -1},
      {"byte 2 of row 1", &l, hex + 3 * 8 * 2 + 2, row1, 18},
      {"byte 5 of row 0", &l, hex + 3 * 8 * 5 + 2, row0, 5},
      {"right of a short last row: its last byte", &l, hex + 3 * 8 * 10, row1, 19},
      {"below the last row: the last byte", &l, hex + 4, l.grid_top + 21 * 7, 19},
      {"decoded column, byte 3", &l, dec + 2 * 8 * 3, row0, 3},
      {"half a cell left of the decoded column", &l, dec - 3.9f, row0, 0},
      {"between the columns", &l, dec - 10, row0, 15},
      {"the former decoded column, hidden: the row's last byte", &hidden, dec + 2 * 8 * 3, row0, 15},
  };
  for (const Case &c : cases) EXPECT_EQ(app::hex_byte_at(v, *c.layout, c.x, c.y), c.byte) << c.what;
  v.scroll = 21;  // one row up: the first row on screen is row 1
  EXPECT_EQ(app::hex_byte_at(v, l, hex + 4, row0), 16);
}

// At one byte per row a 64 MiB file is 1.4 × 10^9 pixels tall: rows stay a row apart, and the last
// row and the note are reached, at the bottom of the pane and a row apart.
TEST(Hex_Layout, RowsFromA64BitScrollAtTheEnd) {
  Temp_Dir dir;
  const std::string big = dir.write("big.bin", "");
  ASSERT_EQ(truncate(big.c_str(), 104857600), 0);
  app::Hex_View v = loaded(big);
  for (int64_t per_row : {1, 16}) {
    const app::Hex_Layout l = layout(v, per_row);
    const double end = app::hex_clamp_scroll(l, 1e300);
    EXPECT_DOUBLE_EQ(end, l.content - l.visible);
    // The note's row ends 6 pixels above the pane's bottom; the last row two rows above it.
    const double note = app::hex_row_top(l, end, l.rows + 1);
    EXPECT_NEAR(note + 21, 600 - 6, 1e-6) << per_row;
    EXPECT_NEAR(app::hex_row_top(l, end, l.rows - 1), note - 2 * 21, 1e-6) << per_row;
    // A wheel notch (three rows) moves every row by exactly three rows.
    const double before = app::hex_row_top(l, end, l.rows - 1);
    const double after = app::hex_row_top(l, end - 3 * 21, l.rows - 1);
    EXPECT_NEAR(after - before, 63, 1e-6) << per_row;
    // The hit test at the last row's centre finds the last row's first byte.
    v.scroll = end;
    EXPECT_EQ(app::hex_byte_at(v, l, l.hex_x + 2, float(before + 10)), (l.rows - 1) * per_row) << per_row;
  }
}

}
