// The dark canvas transform of colours, on the values its table gives.
#include <gtest/gtest.h>

#include "excalidraw/dark_color.h"

namespace {

// Pins the dark canvas transform from both sides: a table of readable colours must give exact
// lowercase strings, and text the transform cannot read must come back as it was.
TEST(DarkColor, TransformsTheTableOfColours) {
  struct Row {
    const char *in, *out, *what;
  };
  const Row rows[] = {
      {"#ffffff", "#121212", "white canvas"},
      {"#000000", "#ededed", "black"},
      {"#1e1e1e", "#d3d3d3", "default stroke"},
      {"#bbb", "#4c4c4c", "frame border, three digits"},
      {"#999", "#6a6a6a", "frame title"},
      {"#e03131", "#ff8383", "red clamped at full"},
      {"#ffc9c9", "#5b2d2d", "light red"},
      {"#a5d8ff80", "#15416380", "alpha pair kept"},
      {"#fff0", "#12121200", "four digits: alpha doubled and kept"},
      {"#ABC", "#42505f", "capitals read, lowercase written"},
      {"#AbCdEf", "#284562", "mixed case"},
  };
  for (const Row &row : rows) EXPECT_EQ(excalidraw::dark_color(row.in), row.out) << row.what;
}

TEST(DarkColor, ReturnsWhatItCannotReadUnchanged) {
  // Each entry breaks one rule: no leading hash, a digit count other than 3, 4, 6 or 8, or a digit
  // that is not hexadecimal.
  for (const char *c : {"transparent", "red", "#12345", "#ggg", "", "#", "#1234567", "#12345g", "ffffff", "#ffffff0"})
    EXPECT_EQ(excalidraw::dark_color(c), c) << '"' << c << '"';
}

}
