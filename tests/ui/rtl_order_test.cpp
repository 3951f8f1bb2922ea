// The order in which a row's clusters are drawn, with the real shaper, checked against two
// outside implementations of the bidirectional algorithm: the fribidi command-line tool and ICU's
// ubidi_writeReordered, both with a left-to-right base direction, on seeded random lines of
// Hebrew, Arabic, Latin, digits, brackets, spaces and punctuation.
#include "ui/rtl.h"

#include "base/utf8.h"
#include "editor/clusters.h"
#include "fonts/glyphs.h"
#include "fonts/shaping.h"
#include "ui/view_frame.h"
#include "view_fixture.h"

#include "../fonts/font_fixture.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

fonts::Fitted real_fit(const ui::View &view, std::string_view text, int64_t cells, float density) {
  return fonts::fitted_line(fixture::mono_source(), text, cells, view.size, density);
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (size_t at = 0; at < s.size();) {
    base::Utf8_Char ch = base::decode_utf8(s, at);
    out.push_back(ch.c);
    at += size_t(ch.len);
  }
  return out;
}

std::string utf8(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

// A line of words from the alphabets, between spaces and punctuation.
std::string random_line(std::mt19937 &rng) {
  const std::u32string alphabets[] = {
      U"אבגדהוזחטיכלמנסעפצקרשת",
      U"ابتثجحخدذرزسشصضطظعغفقكلمنهوي",
      U"abcdefghijklmnopqrstuvwxyz",
      U"0123456789",
      U"()[]{}<>",
      U".,!?:;-/+%",
  };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::u32string line;
  const int words = 1 + pick(8);
  for (int w = 0; w < words; w++) {
    const std::u32string &a = alphabets[size_t(pick(6))];
    const int len = 1 + pick(5);
    for (int i = 0; i < len; i++) line.push_back(a[size_t(pick(int(a.size())))]);
    if (w + 1 < words)
      line += pick(4) ? U" " : std::u32string(1, alphabets[5][size_t(pick(10))]);
  }
  return utf8(line);
}

struct Drawn {
  float x;
  size_t index;  // code point index in the line
  bool rtl;
};

struct Rtl_Order : view_fixture::View_Fixture {
  ui::Rtl_Fit saved = ui::rtl_fit;
  void SetUp() override {
    View_Fixture::SetUp();
    ui::rtl_fit = real_fit;
  }
  void TearDown() override {
    ui::rtl_fit = saved;
    close_view();
  }

  // The line's code point indices from the left of the screen to the right, as the view draws
  // them: clusters outside boxes on their columns, those inside at the middle of their extents.
  std::vector<Drawn> drawn_order(const std::string &line) {
    close_view();
    open_view(line, 100, 4000, 400);
    view.size = 13;
    view.cell_width = fonts::cell_width(fixture::mono_source(), 13, 1);
    ui::view_layout(view, 1);
    const ui::View_Row row = view.rows.at(0);
    const std::vector<ui::Rtl_Box> &boxes = ui::rtl_boxes_of(view, row);
    std::vector<size_t> index_of(line.size() + 1, 0);
    for (size_t at = 0, i = 0; at < line.size(); i++) {
      const size_t n = size_t(base::decode_utf8(line, at).len);
      for (size_t k = 0; k < n; k++) index_of[at + k] = i;
      at += n;
    }
    std::vector<Drawn> out;
    for (int64_t at = 0; at < int64_t(line.size());) {
      const int64_t len = std::max<int64_t>(editor::cluster_at(line, at).len, 1);
      Drawn d{ui::column_x(view, double(ui::row_col(view, row, at))) + view.cell_width / 2, index_of[size_t(at)],
              false};
      for (const ui::Rtl_Box &b : boxes)
        if (b.start <= at && at < b.end)
          for (const ui::Rtl_Item &item : b.items)
            if (item.start == at) {
              d.x = ui::box_left(view, row, b) + (item.x0 + item.x1) / 2;
              d.rtl = item.rtl;
            }
      out.push_back(d);
      at += len;
    }
    std::stable_sort(out.begin(), out.end(), [](const Drawn &a, const Drawn &b) { return a.x < b.x; });
    return out;
  }
};

// ICU's visual string of a line, base direction left to right, brackets mirrored.
std::string icu_visual(const std::string &line) {
  base::Utf16_Text u = base::utf16_of(line);
  UErrorCode status = U_ZERO_ERROR;
  UBiDi *bidi = ubidi_open();
  ubidi_setPara(bidi, reinterpret_cast<const UChar *>(u.units.data()), int32_t(u.units.size()), UBIDI_LTR, nullptr,
                &status);
  std::u16string out(u.units.size() * 2 + 1, u'\0');
  const int32_t n = ubidi_writeReordered(bidi, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                         UBIDI_DO_MIRRORING, &status);
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::u32string cps;
  for (int32_t i = 0; i < n; i++) {
    char32_t c = out[size_t(i)];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n)
      c = 0x10000 + ((c - 0xD800) << 10) + (out[size_t(++i)] - 0xDC00);
    cps.push_back(c);
  }
  return utf8(cps);
}

struct Fribidi_Line {
  std::u32string visual;
  std::vector<size_t> visual_to_logical;
};

// One run of `fribidi --nopad --ltr` over every line: each line's visual string and its map from
// visual to logical positions (fribidi also joins Arabic letters into presentation forms, so its
// string is compared only where no Arabic letter stands).
std::vector<Fribidi_Line> fribidi(const std::vector<std::string> &lines) {
  // A file of this process's own: the test programs' cases run at once, each in a process.
  const std::string path = testing::TempDir() + "rtl_order_lines." + std::to_string(getpid()) + ".txt";
  {
    std::ofstream f(path, std::ios::binary);
    for (const std::string &l : lines) f << l << '\n';
  }
  std::vector<Fribidi_Line> out;
  FILE *p = popen(("fribidi --nopad --ltr --nobreak --vtol '" + path + "' 2>&1").c_str(), "r");
  if (!p)
    return out;
  std::string all;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
  const int status = pclose(p);
  std::remove(path.c_str());
  EXPECT_EQ(status, 0) << "fribidi (Debian package libfribidi-bin, installed by tools/bootstrap): " << all;
  std::istringstream in(all);
  for (std::string visual, map; std::getline(in, visual) && std::getline(in, map);) {
    Fribidi_Line l;
    l.visual = code_points(visual);
    std::istringstream m(map);
    for (size_t i; m >> i;) l.visual_to_logical.push_back(i);
    out.push_back(std::move(l));
  }
  return out;
}

TEST_F(Rtl_Order, DrawnClustersFollowFribidiAndIcu) {
  std::mt19937 rng(20261218);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; i++) lines.push_back(random_line(rng));
  const std::vector<Fribidi_Line> reference = fribidi(lines);
  ASSERT_EQ(reference.size(), lines.size());
  int checked_rtl = 0;
  for (size_t n = 0; n < lines.size(); n++) {
    const std::string &line = lines[n];
    const std::u32string logical = code_points(line);
    const std::vector<Drawn> drawn = drawn_order(line);
    std::vector<size_t> order;
    std::u32string shown;
    for (const Drawn &d : drawn) {
      order.push_back(d.index);
      const char32_t c = logical[d.index];
      shown.push_back(d.rtl ? char32_t(u_charMirror(UChar32(c))) : c);
      checked_rtl += d.rtl;
    }
    EXPECT_EQ(order, reference[n].visual_to_logical) << "line " << n << ": " << line;
    EXPECT_EQ(utf8(shown), icu_visual(line)) << "line " << n << ": " << line;
    ASSERT_EQ(reference[n].visual.size(), shown.size()) << line;
    for (size_t i = 0; i < shown.size(); i++) {
      if (!(shown[i] >= 0x0600 && shown[i] <= 0x06FF)) {
        EXPECT_EQ(shown[i], reference[n].visual[i]) << "line " << n << " position " << i << ": " << line;
      }
    }
  }
  EXPECT_GT(checked_rtl, 1000) << "most lines have right-to-left runs";
}

TEST_F(Rtl_Order, CaretsHitsAndSelectionsFollowDigitsInsideABox) {
  const std::string line = "אב 12 גד";  // the digits at bytes 5 and 6
  drawn_order(line);
  const ui::View_Row row = view.rows.at(0);
  const std::vector<ui::Rtl_Box> &boxes = ui::rtl_boxes_of(view, row);
  ASSERT_EQ(boxes.size(), 1u);
  const ui::Rtl_Box &box = boxes[0];
  const float left = ui::box_left(view, row, box);
  auto item = [&](int64_t start) {
    for (const ui::Rtl_Item &it : box.items)
      if (it.start == start)
        return it;
    ADD_FAILURE() << "no item at " << start;
    return ui::Rtl_Item{};
  };
  const ui::Rtl_Item one = item(5), two = item(6), bet = item(2);
  EXPECT_FALSE(one.rtl);
  EXPECT_FALSE(two.rtl);
  EXPECT_TRUE(bet.rtl);
  EXPECT_LT(one.x1, two.x1) << "1 is drawn left of 2";
  EXPECT_GT(bet.x0, two.x1) << "the Hebrew before the digits is drawn right of them";
  // The caret after "1" stands at its right edge; after the second Hebrew letter, at its left.
  EXPECT_NEAR(ui::caret_x(view, row, 6), left + one.x1, 0.01);
  EXPECT_NEAR(ui::caret_x(view, row, 4), left + bet.x0, 0.01);
  // A click on the left half of "1" answers its start, on its right half its end.
  EXPECT_EQ(ui::hit_test(view, left + one.x0 + 0.2f * (one.x1 - one.x0), 5).offset, 5);
  EXPECT_EQ(ui::hit_test(view, left + one.x0 + 0.8f * (one.x1 - one.x0), 5).offset, 6);
  // Selecting "12" covers the two digits and nothing else.
  const std::vector<ui::Span_X> spans = ui::range_x(view, row, 5, 7);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(spans[0].x0, left + one.x0, 0.01);
  EXPECT_NEAR(spans[0].x1, left + two.x1, 0.01);
}

// A line of interface text (a results grid's cell) goes to the shaper as a paragraph that runs
// left to right, as the editor's rows do, whatever its first letter: its glyphs come in the order
// fribidi gives with a left-to-right base direction, a right-to-left word first included.
TEST(Interface_Line, ShapedInTheOrderFribidiGivesLeftToRight) {
  const std::vector<std::string> lines = {
      "محمد García", "שלום עולם", "García שלום 123 עולם", "abc (שלום) def", "12 שלום", "שלום abc עולם", "محمد 42",
  };
  const std::vector<Fribidi_Line> reference = fribidi(lines);
  ASSERT_EQ(reference.size(), lines.size());
  const fonts::Font_Source &source = fixture::mono_source();
  for (size_t n = 0; n < lines.size(); n++) {
    const std::string &line = lines[n];
    SCOPED_TRACE(line);
    const std::string display = ui::ltr_paragraph(line);
    const size_t shift = display.size() - line.size();  // the bytes put before the line
    std::vector<size_t> index_of(line.size() + 1, 0);
    for (size_t at = 0, i = 0; at < line.size(); i++) {
      const size_t len = size_t(base::decode_utf8(line, at).len);
      for (size_t k = 0; k < len; k++) index_of[at + k] = i;
      at += len;
    }
    const std::shared_ptr<const fonts::Line> shaped =
        fonts::shape_line(fonts::sized_font(source, 13)->face, 13, display, false);
    std::vector<size_t> order;
    for (const fonts::Shaped_Glyph &g : shaped->glyphs)
      if (g.cluster >= shift && (order.empty() || order.back() != index_of[g.cluster - shift]))
        order.push_back(index_of[g.cluster - shift]);
    EXPECT_EQ(order, reference[n].visual_to_logical);
  }
}
}
