// The terminal view drawn in frames without a window, with mouse events fed to the GUI library:
// dragging its scroll bar's thumb moves the viewport through the scrollback and the rows drawn
// follow it, the drag holds outside the bar and selects nothing; letting go ends it.
#include "ui/terminal_draw.h"

#include "../fonts/font_fixture.h"
#include "support/eventually.h"
#include "ui/shaped.h"
#include "ui/terminal_rows.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <set>

#include <string>

namespace {

constexpr float X = 10, Y = 10, W = 8 + 14 + 40 * 9, H = 8 + 10 * 17;

struct Terminal_Frames {
  fixture::Fonts &f = fixture::Fonts::get();
  vt::Session s;
  ui::Terminal_View view;

  Terminal_Frames() {
    s.terminal = vt::create(1000);
    view.cursor_blinking = false;
    ui::terminal_view_set_font(view, f.mono, 14, 1);
    ui::terminal_fit(view, s, W, H, 1);
  }
  ~Terminal_Frames() {
    ImGui::SetCurrentContext(f.context);
    ImGuiIO &io = ImGui::GetIO();
    io.AddMouseButtonEvent(0, false);
    io.AddMousePosEvent(-1000, -1000);
    frame();
  }
  void frame() {
    f.begin();
    ui::draw_terminal(view, s, true, X, Y, W, H);
    f.end();
  }
  void move(float x, float y) {
    ImGui::SetCurrentContext(f.context);
    ImGui::GetIO().AddMousePosEvent(x, y);
    frame();
  }
  void button(bool down) {
    ImGui::SetCurrentContext(f.context);
    ImGui::GetIO().AddMouseButtonEvent(0, down);
    frame();
  }
  uint64_t offset() {
    vt::Terminal_Lock lock(s);
    return vt::scrollbar(*s.terminal).offset;
  }
  // The first row drawn, from the row cache's code point of each column (ASCII here).
  std::string first_row() const {
    std::string out;
    for (uint32_t c : view.term_rows.at(0).codepoints) out += c ? char(c) : ' ';
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
};

TEST(Terminal_Drawing, DraggingTheScrollBarMovesTheViewport) {
  Terminal_Frames t;
  t.frame();
  const int rows = t.view.frame_info.rows;
  ASSERT_GE(rows, 3);
  std::string out;
  for (int i = 1; i <= 200; i++) out += "line " + std::to_string(i) + "\r\n";
  vt::write(*t.s.terminal, out);
  t.frame();
  const vt::Scrollbar sb = t.view.frame_info.scrollbar;
  ASSERT_EQ(sb.len, uint64_t(rows));
  ASSERT_GT(sb.total, sb.len + 100);
  const uint64_t bottom = sb.total - sb.len;
  ASSERT_EQ(t.offset(), bottom);
  EXPECT_EQ(t.first_row(), "line " + std::to_string(bottom + 1));

  const ui::Thumb th = ui::scrollbar_thumb(H, float(sb.offset), float(sb.len), float(sb.total));
  const float bar_x = X + W - 7;
  const float grab = Y + th.offset + th.length / 2;
  t.move(bar_x, grab);
  t.button(true);
  EXPECT_TRUE(t.view.scrollbar.dragging);
  EXPECT_EQ(t.offset(), bottom) << "pressing on the thumb moves nothing";

  // To the top of the track: the first line of the scrollback at the top.
  t.move(bar_x, Y - 50);
  EXPECT_EQ(t.offset(), 0u);
  t.frame();
  EXPECT_EQ(t.first_row(), "line 1");

  // Half way: the thumb's centre at the track's centre shows the middle of the content.
  t.move(bar_x, Y + H / 2);
  const uint64_t middle = t.offset();
  EXPECT_NEAR(double(middle), double(bottom) / 2, 1.0);
  t.frame();
  EXPECT_EQ(t.first_row(), "line " + std::to_string(middle + 1));

  // Dragged out of the bar sideways and below it: the drag holds and reaches the bottom, and the
  // text it passes over is not selected.
  t.move(X + W / 2, Y + H + 100);
  EXPECT_EQ(t.offset(), bottom);
  t.move(X + W / 3, Y + H - 30);
  EXPECT_FALSE(t.view.selecting);
  EXPECT_FALSE(t.s.terminal->selection.has_value());

  // Let go: moving the pointer over the bar no longer scrolls.
  t.move(bar_x, Y + H / 2);
  t.button(false);
  EXPECT_FALSE(t.view.scrollbar.dragging);
  const uint64_t after = t.offset();
  t.move(bar_x, Y + 20);
  EXPECT_EQ(t.offset(), after);
}

// A letter with combining marks is shaped as one cluster and drawn inside its one cell, the marks
// over the letter as the editor draws them: a + U+0310, o + U+0342 (each image, on the test's own
// textures, centred on its cell and no wider than it with the image's margin; the built-in face
// lacks both marks, whose missing-glyph boxes ran over the next cell). Plain letters are not
// shaped. The block cursor on such a cell draws the whole cluster in the background's colour.
TEST(Terminal_Drawing, CombiningMarksAreDrawnOverTheirLetter) {
  static std::set<uint64_t> made;
  static uint64_t next = 5000;
  ui::set_shaped_textures({[](int, int, const unsigned char *) { return *made.insert(++next).first; },
                           [](uint64_t, int, int, int, int, const unsigned char *) {},
                           [](uint64_t t) { made.erase(t); }});
  // The images are found by the test's own textures: texture pages that cases before this one in
  // the same process made (the sanitizer builds run a program in one process) would hold them
  // instead. The release build runs the case in a process of its own.
  if (ui::shaped_stats().pages > 0)
    GTEST_SKIP() << "texture pages of earlier cases exist in this process";
  // Images those cases left in the process-wide cache age out first.
  {
    static int64_t later = 0;
    int64_t (*kept)() = ui::shaped_clock;
    later = kept() + 10'000'000'000;
    ui::shaped_clock = [] { return later; };
    ui::shaped_begin_frame();
    ui::shaped_clock = kept;
  }
  Terminal_Frames t;
  const int64_t before = ui::shaped_stats().entries;
  vt::write(*t.s.terminal, "plain text");
  t.frame();
  const int64_t plain = ui::shaped_stats().entries - before;
  vt::write(*t.s.terminal, "\r\n a\xCC\x90 o\xCD\x82");
  // Shaped on this frame or by the worker for a later one.
  ASSERT_TRUE(test_support::eventually([&] {
    ui::shaped_begin_frame();  // as every window frame does: the worker's images collected
    t.frame();
    return ui::shaped_stats().pending == 0 && ui::shaped_stats().entries >= before + plain + 2;
  })) <<
      [&] {
        std::string out;
        for (const ui::Term_Text_Run &r : t.view.term_rows.at(1).text_runs)
          out += std::to_string(r.start) + ":" + std::to_string(r.cells) + (r.shaped ? "s " : " ");
        return out + " entries " + std::to_string(ui::shaped_stats().entries) + " pending " +
               std::to_string(ui::shaped_stats().pending) + " text " + t.view.term_rows.at(1).text;
      }();
  EXPECT_EQ(plain, 0) << "plain letters are drawn from the atlas";
  ui::shaped_begin_frame();
  t.frame();
  // The images of the second row: within the cells of "a" (column 1) and "o" (column 3).
  const float cw = t.view.cell_width, top = t.view.origin_y + t.view.line_height;
  struct Image {
    float lo, hi;  // columns
    uint32_t colour;
    bool operator<(const Image &o) const { return lo < o.lo; }
  };
  // The images of the second row drawn on the test's textures.
  auto images = [&] {
    std::vector<Image> out;
    const ImDrawData *data = ImGui::GetDrawData();
    for (const ImDrawList *list : data->CmdLists)
      for (const ImDrawCmd &cmd : list->CmdBuffer) {
        if (!made.count(uint64_t(cmd.GetTexID())))
          continue;
        // An image is one quad, six indices; images on one texture page share a command.
        for (unsigned q = 0; q + 6 <= cmd.ElemCount; q += 6) {
          float lo = 1e9f, hi = -1e9f, y = 0;
          uint32_t colour = 0;
          for (unsigned i = q; i < q + 6; i++) {
            const ImDrawVert &v = list->VtxBuffer[list->IdxBuffer[int(cmd.IdxOffset + i)] + cmd.VtxOffset];
            lo = std::min(lo, v.pos.x);
            hi = std::max(hi, v.pos.x);
            y = std::max(y, v.pos.y);
            colour = v.col;
          }
          if (y > top && y <= top + t.view.line_height + 4)
            out.push_back({(lo - t.view.origin_x) / cw, (hi - t.view.origin_x) / cw, colour});
        }
      }
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<Image> spans = images();
  ASSERT_GE(spans.size(), 2u) << "the two clusters' images";
  // Each image (drawn with a margin of a pixel round the ink, its edges on whole pixels) is centred
  // on its cell and within it.
  const Image a = spans[spans.size() - 2], o = spans.back();
  const float margin = 2 / cw;
  EXPECT_NEAR((a.lo + a.hi) / 2, 1.5f, 0.25f) << "a and its mark in the cell at column 1";
  EXPECT_NEAR((o.lo + o.hi) / 2, 3.5f, 0.25f) << "o and its mark in the cell at column 3";
  EXPECT_LE(a.hi - a.lo, 1 + 2 * margin) << "a and its mark within their cell";
  EXPECT_LE(o.hi - o.lo, 1 + 2 * margin) << "o and its mark within their cell";

  // The cursor on each cluster: its image again, over the block, in the background's colour.
  for (const int col : {1, 3}) {
    vt::write(*t.s.terminal, "\x1b[2;" + std::to_string(col + 1) + "H");
    ui::shaped_begin_frame();
    t.frame();
    ASSERT_EQ(t.view.frame_info.cursor_col, col);
    ASSERT_EQ(t.view.frame_info.cursor_row, 1);
    int over_cursor = 0;
    for (const Image &i : images())
      if (i.colour == t.view.frame_info.background) {
        over_cursor++;
        EXPECT_NEAR((i.lo + i.hi) / 2, col + 0.5f, 0.25f) << "the cluster under the cursor, column " << col;
        EXPECT_LE(i.hi - i.lo, 1 + 2 * margin) << "column " << col;
      }
    EXPECT_EQ(over_cursor, 1) << "the cluster drawn over the cursor at column " << col;
  }
}

}
