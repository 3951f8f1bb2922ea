// The editor view drawn in a real window: pixel probes of the current-line band, the caret and
// its blink, selections with their line-end block, the hollow unfocused caret, indentation
// guides and rainbow, labelled control characters, syntax colours and the scrollbar's marks; and
// real mouse input through xdotool.
#include "view_window.h"

#include "editor/columns.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/clock.h"
#include "ui/rtl.h"
#include "ui/view_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using view_window::over;
using view_window::pixel;
using view_window::Rgb;
using view_window::rgb_of;
using view_window::str;

std::string numbered(int n) {
  std::string text = "alpha beta\nsecond line\nthird\n";
  for (int i = 3; i < n; i++) text += "line " + std::to_string(i) + "\n";
  return text;
}

struct Editor_View : ::testing::Test {
  view_window::Window w;
  Rgb bg;

  void SetUp() override {
    view_window::use_theme("Catppuccin Mocha");
    bg = rgb_of(ui::look().palette.base);
  }
  void TearDown() override { view_window::close(w); }
  // From now on every frame sees the caret changed `ms` before it, and no deadline left by an
  // earlier frame.
  int64_t epoch = 0;
  void set_phase(int64_t ms) {
    w.before = [this, ms](view_window::Window &win) {
      epoch = platform::now_ns() - ms * 1000000;
      win.view.blink_epoch = epoch;
      win.p->deadline = 0;
    };
  }
  void open(const std::string &text, int width = 800, int height = 600) {
    ASSERT_TRUE(view_window::open(w, text, width, height));
    ASSERT_TRUE(view_window::redraw(w));
  }
  void redraw() { ASSERT_TRUE(view_window::redraw(w)); }
  float mid(int64_t row) { return w.view.rows.at(size_t(row)).y + w.view.row_height / 2; }
  float col(double c) { return ui::column_x(w.view, c); }
  uint32_t editor_gui(theme::Rgba c) { return ui::gui_rgba(c); }
  void expect_near(Rgb got, Rgb want, const char *what, int tolerance = 4) {
    EXPECT_LE(view_window::distance(got, want), tolerance) << what << ": got " << str(got) << ", want " << str(want);
  }
};

TEST_F(Editor_View, CurrentLineBandAndSelections) {
  open(numbered(50));
  w.view.focused = true;
  editor::select_range(w.ed, 0, 0);
  redraw();
  const Rgb band = over(editor_gui(ui::look().editor.current_line), bg);
  expect_near(pixel(w, col(60), mid(0)), band, "the caret's line in the text area");
  expect_near(pixel(w, 4, mid(0)), band, "the caret's line in the gutter");
  expect_near(pixel(w, col(60), mid(3)), bg, "another line");

  // A selection to the start of the next line: no band, a 0.6-cell block after the line's text.
  editor::select_range(w.ed, 2, editor::line_start(w.ed, 1));
  redraw();
  expect_near(pixel(w, col(60), mid(0)), bg, "no band with a selection");
  const Rgb selected = over(editor_gui(ui::look().editor.selection), bg);
  expect_near(pixel(w, col(5.5), mid(0)), selected, "inside the selection (a space)");
  expect_near(pixel(w, col(10.3), mid(0)), selected, "the line-end block");
  expect_near(pixel(w, col(10.8), mid(0)), bg, "past the line-end block");
  expect_near(pixel(w, col(0.5), mid(1)), bg, "the selection ends where the next line starts");
  w.view.focused = false;
  redraw();
  expect_near(pixel(w, col(10.3), mid(0)), over(editor_gui(ui::look().editor.selection_inactive), bg),
              "an unfocused view's selection");
}

// The gutter numbers the caret's line in its own colour; with the modal engine's carets that is
// the engine's cursor, not the end of the editor's selection (a whole-line Visual selection ends
// at the start of the line after the cursor).
TEST_F(Editor_View, TheGutterNumbersTheLineOfTheModalCaret) {
  open(numbered(20));
  w.view.focused = true;
  editor::select_range(w.ed, 0, editor::line_start(w.ed, 2));
  const Rgb active = over(editor_gui(ui::look().editor.active_line_number), bg);
  const Rgb plain = over(editor_gui(ui::look().editor.line_number), bg);
  ASSERT_GT(view_window::distance(active, plain), 24) << "the two colours tell apart";
  auto numbered_active = [&](size_t row) {
    const float top = w.view.rows.at(row).y, bottom = top + w.view.row_height;
    return view_window::nearest(w, 0, top, w.view.gutter_width, bottom, active) <
           view_window::nearest(w, 0, top, w.view.gutter_width, bottom, plain);
  };
  redraw();
  EXPECT_TRUE(numbered_active(2)) << "without modal carets: the selection's head";
  const int64_t caret[] = {editor::line_start(w.ed, 1)};
  w.view.modal_carets = caret;
  redraw();
  EXPECT_FALSE(numbered_active(0));
  EXPECT_TRUE(numbered_active(1)) << "the modal cursor's line";
  EXPECT_FALSE(numbered_active(2)) << "not the line the selection ends on";
  w.view.modal_carets = {};
}

TEST_F(Editor_View, CaretBlinksAtPhaseChangesOnly) {
  open(numbered(20));
  w.view.focused = true;
  const int64_t end_of_third = editor::line_start(w.ed, 2) + 5;
  editor::select_range(w.ed, end_of_third, end_of_third);
  redraw();
  EXPECT_GT(w.view.blink_epoch, 0) << "a caret change restarts the blink";
  // Each frame from here on sees its caret changed `phase` ago.
  set_phase(100);
  redraw();
  const Rgb band = over(editor_gui(ui::look().editor.current_line), bg);
  const Rgb caret = over(editor_gui(ui::look().editor.cursor), band);
  const float cx = col(5) + 1;
  expect_near(pixel(w, cx, mid(2)), caret, "the caret soon after a change");
  EXPECT_EQ(w.p->deadline, epoch + 530000000) << "the next phase change";
  EXPECT_FALSE(w.p->wants_frame) << "a blinking caret asks for no continuous frames";
  set_phase(700);
  redraw();
  expect_near(pixel(w, cx, mid(2)), band, "hidden in the second phase");
  EXPECT_EQ(w.p->deadline, epoch + 1060000000);
  set_phase(1100);
  redraw();
  expect_near(pixel(w, cx, mid(2)), caret, "shown again");
}

TEST_F(Editor_View, UnfocusedBlockCaretIsHollowAndSteady) {
  open(numbered(20));
  w.view.focused = false;
  w.view.cursor_shape = ui::Cursor_Shape::Block;
  editor::select_range(w.ed, 10, 10);  // the end of "alpha beta"
  redraw();
  const Rgb band = over(editor_gui(ui::look().editor.current_line), bg);
  const uint32_t dim = ui::scale_alpha(editor_gui(ui::look().editor.cursor), 0.375f);
  const float x0 = col(10), cw = w.view.cell_width;
  for (int64_t phase : {100, 700}) {
    set_phase(phase);
    redraw();
    expect_near(pixel(w, x0 + 0.5f, mid(0)), over(dim, band), "the outline at 37.5 %", 12);
    expect_near(pixel(w, x0 + cw / 2, mid(0)), band, "hollow inside");
    EXPECT_EQ(w.p->deadline, 0) << "an unfocused caret does not blink";
  }
}

TEST_F(Editor_View, GuidesRainbowLabelsAndSyntaxColours) {
  ui::indent_rainbow_style_defaults(ui::indent_rainbow_style);
  open("int main(void) {\n        return 0;\x01\n}\n");
  ASSERT_TRUE(view_window::parse(w, "c"));
  w.ed.settings.tab_size = 4;
  editor::select_range(w.ed, editor::line_start(w.ed, 2), editor::line_start(w.ed, 2));
  redraw();
  const theme::Palette &pal = ui::look().palette;
  expect_near(pixel(w, col(0) + 0.5f, mid(1)), rgb_of(pal.surface1), "the first guide");
  expect_near(pixel(w, col(4) + 0.5f, mid(1)), rgb_of(pal.surface1), "the second guide");
  const auto &colors = ui::indent_rainbow_style.colors;
  expect_near(pixel(w, col(2), mid(1)), over(colors[0], bg), "the first rainbow level");
  expect_near(pixel(w, col(6), mid(1)), over(colors[1], bg), "the second rainbow level");
  // The control character after "return 0;" is drawn as its label in the label colour.
  const ui::Cluster_Paint label = ui::cluster_paint("\x01", 0);
  ASSERT_EQ(label.kind, ui::Cluster_Kind::Label);
  const float top = w.view.rows[1].y;
  EXPECT_LE(view_window::nearest(w, col(17), top, col(17 + double(label.cells)), top + w.view.row_height,
                                 rgb_of(pal.overlay1)),
            24);
  // "int" takes its capture's colour from the theme.
  size_t si = 0, oi = 0;
  const ui::Text_Style style = ui::style_at(w.view, si, oi, 0, {ui::gui_color(pal.text), {}});
  ASSERT_NE(style.colour, ui::gui_color(pal.text)) << "the theme colours the capture";
  const Rgb want = {int(style.colour & 0xff), int((style.colour >> 8) & 0xff), int((style.colour >> 16) & 0xff)};
  EXPECT_LE(view_window::nearest(w, col(0), w.view.rows[0].y, col(3), w.view.rows[0].y + w.view.row_height, want), 24);
}

// A 600-byte list nested 300 deep, past what the Markdown scanner can keep: the parse stops there,
// the text is drawn plain, frame after frame.
TEST_F(Editor_View, ADeeplyNestedListParsesAndDrawsPlain) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "- ";
  open(text + "deep\n");
  ASSERT_TRUE(view_window::parse(w, "markdown"));
  redraw();
  redraw();
  EXPECT_TRUE(w.syntax->layers.empty());
  EXPECT_TRUE(w.view.spans.empty());
  EXPECT_FALSE(w.view.rows.empty());
  EXPECT_GT(w.view.unhighlighted_rows, 0) << "drawn without the colours a parse would give";
}

// A row is counted as drawn without colours only where its colours are missing: a Markdown
// paragraph the parse leaves plain is not, nor is a line typed into it once the text around the
// edit is parsed again (text whose parse gave up is: below).
TEST_F(Editor_View, OnlyRowsWhoseColoursAreMissingCountAsUncoloured) {
  open("# Notes\n\nplain words of a paragraph\nmore of them\n");
  ASSERT_TRUE(view_window::parse(w, "markdown"));
  redraw();
  ASSERT_FALSE(w.view.spans.empty()) << "the heading is coloured";
  EXPECT_EQ(w.view.unhighlighted_rows, 0) << "paragraphs have no colours to miss";
  const int64_t end = editor::content_end(w.ed, 3);
  editor::select_range(w.ed, end, end);
  editor::type_text(w.ed, "\nand a typed line");
  redraw();
  EXPECT_EQ(w.view.unhighlighted_rows, 0) << "the typed line, parsed with the text around it";
}

TEST_F(Editor_View, ScrollbarMarks) {
  open(numbered(200));
  std::vector<ui::Byte_Range> matches = {{editor::line_start(w.ed, 100), editor::line_start(w.ed, 100) + 4}};
  std::vector<ui::Diagnostic_Mark> diagnostics = {
      {editor::line_start(w.ed, 150), editor::line_start(w.ed, 150) + 2, ui::Severity::Error, "broken"}};
  w.before = [&](view_window::Window &win) {
    win.view.find_matches = matches;
    win.view.diagnostics = diagnostics;
  };
  editor::select_range(w.ed, 0, 0);
  redraw();
  const float sx = float(w.width) - 14, h = float(w.height);
  const float lines = float(editor::line_count(w.ed));
  const theme::Palette &pal = ui::look().palette;
  const uint32_t find = (editor_gui(ui::look().editor.find_match) & 0x00FFFFFFu) | (0xD0u << 24);
  const float y_find = std::floor(h * 100 / lines) + 1;
  expect_near(pixel(w, sx + 14.0f / 3 + 2, y_find), over(find, bg), "a find match in lane 1");
  expect_near(pixel(w, sx + 2, y_find), bg, "lane 0 is empty there");
  const float y_error = std::floor(h * 150 / lines) + 1;
  expect_near(pixel(w, sx + 28.0f / 3 + 2, y_error), rgb_of(pal.red), "an error in lane 2");
  // The caret's line covers the whole width, under the thumb.
  const uint32_t caret_mark = ui::gui_color(pal.text, 0xB0 / 255.0f);
  const uint32_t thumb = ui::gui_color(pal.overlay1, 0x30 / 255.0f);
  expect_near(pixel(w, sx + 7, 1), over(thumb, over(caret_mark, bg)), "the caret's mark", 6);
  expect_near(pixel(w, sx + 2, y_find + 40), bg, "the track elsewhere");
}

TEST_F(Editor_View, MouseInput) {
  open(numbered(300));
  ASSERT_TRUE(fixture::focus(w.p));
  w.keep_drawing = false;
  auto selection = [&] {
    std::string out = "selections:";
    for (const editor::Selection &s : w.ed.selections)
      out += " " + std::to_string(s.anchor) + "-" + std::to_string(s.head);
    return out + "; scrolled to line " + std::to_string(w.view.scroll.line);
  };
  auto at = [&](int64_t row, double c) { return std::to_string(int(col(c))) + " " + std::to_string(int(mid(row))); };
  // A click puts the caret at the nearer edge of the cell.
  ASSERT_TRUE(fixture::xdo("mousemove " + at(2, 3.2) + " click 1"));
  EXPECT_TRUE(fixture::wait_until("a caret on line 2", [&] {
    return w.ed.selections.size() == 1 && w.ed.selections[0].head == editor::line_start(w.ed, 2) + 3;
  }));
  EXPECT_TRUE(w.view.focused);
  // A double click selects the word.
  {
    fixture::Long_Double_Click slow(w.p);
    ASSERT_TRUE(fixture::xdo("mousemove " + at(1, 2.5) + " click --repeat 2 --delay 40 1"));
    EXPECT_TRUE(fixture::wait_until("the word \"second\" selected", [&] {
      const editor::Selection &s = w.ed.selections[0];
      return s.start() == editor::line_start(w.ed, 1) && s.end() == editor::line_start(w.ed, 1) + 6;
    }));
  }
  // A drag selects from the press to the release.
  ASSERT_TRUE(fixture::xdo("mousemove " + at(0, 1.2) + " mousedown 1"));
  ASSERT_TRUE(fixture::xdo("mousemove " + at(1, 5.2) + " mousemove " + at(2, 2.2) + " mouseup 1"));
  EXPECT_TRUE(fixture::wait_until(
      "a drag selection",
      [&] {
        const editor::Selection &s = w.ed.selections[0];
        return s.anchor == 1 && s.head == editor::line_start(w.ed, 2) + 2;
      },
      selection));
  // Alt-click adds a caret.
  ASSERT_TRUE(fixture::xdo("mousemove " + at(4, 1.2) + " keydown alt click 1 keyup alt"));
  EXPECT_TRUE(fixture::wait_until("two selections", [&] { return w.ed.selections.size() == 2; }));
  // The frame after a caret change brings the caret into view; let it pass before scrolling.
  redraw();
  redraw();
  ASSERT_EQ(w.view.scroll, (ui::Scroll{0, 0, 0}));
  // One wheel notch scrolls three rows.
  ASSERT_TRUE(fixture::xdo("mousemove " + at(5, 8) + " click 5"));
  EXPECT_TRUE(fixture::wait_until("three rows scrolled", [&] { return w.view.scroll == (ui::Scroll{3, 0, 0}); }));
  // A press on the scrollbar track near the bottom centres the thumb there and drags it.
  const int sx = w.width - 7;
  ASSERT_TRUE(fixture::xdo("mousemove " + std::to_string(sx) + " " + std::to_string(w.height - 30) +
                           " mousedown 1 mousemove " + std::to_string(sx) + " " + std::to_string(w.height - 10) +
                           " mouseup 1"));
  EXPECT_TRUE(fixture::wait_until(
      "scrolled near the end", [&] { return w.view.scroll.line > 250; }, selection));
}

// An edit that narrows the widest line brings a sideways scroll back to what the text now needs:
// the whole text when it fits, else the widest line's end at the right edge, and never less than
// the room kept after the caret when it is brought into view.
TEST_F(Editor_View, AnEditThatNarrowsTheWidestLineBringsTheSideScrollBack) {
  enum class Want { None, Line_End, Caret_Room, Kept };
  struct Case {
    const char *what;
    std::string text;
    int64_t caret;        // before the edit; the first frames scroll to it
    float scroll_cells;   // then the sideways scroll set by hand, in cells (negative: left as it is)
    int64_t start, end;   // the edit: the range replaced
    std::string by;       // and its text; the caret ends after it
    int64_t caret_after;  // or here, when not negative
    Want want;
    int64_t widest;  // the widest line after the edit (for Line_End)
  };
  const std::string wide(300, 'x'), mid(120, 'y');
  const std::vector<Case> cases = {
      {"all of a 150-column line replaced by a short query", std::string(150, 's') + "\nsecond\n", 150, -1, 0, 158,
       "select 1 as a;", -1, Want::None, 0},
      {"the end of the widest line deleted at the caret", wide + "\nshort\n", 300, -1, 200, 300, "y", -1,
       Want::Caret_Room, 0},
      {"the widest line narrowed while the caret is on another line", wide + "\n" + mid + "\n", 301 + 100, 60, 130, 300,
       "q", 131 + 1 + 100, Want::Line_End, 131},
      {"a letter typed at the end of the widest line", wide + "\nshort\n", 300, -1, 300, 300, "z", -1, Want::Kept, 0},
  };
  open("");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    editor::select_all(w.ed);
    editor::type_text(w.ed, c.text);
    ASSERT_EQ(editor::read_text(w.ed, 0, editor::text_length(w.ed)), c.text);
    w.view.scroll_x = 0;
    editor::select_range(w.ed, c.caret, c.caret);
    redraw();
    if (c.scroll_cells >= 0) {
      w.view.scroll_x = c.scroll_cells * w.view.cell_width;
      redraw();
    }
    const float before = w.view.scroll_x;
    ASSERT_GT(before, 0) << "scrolled sideways before the edit";
    editor::select_range(w.ed, c.start, c.end);
    editor::type_text(w.ed, c.by);
    if (c.caret_after >= 0)
      editor::select_range(w.ed, c.caret_after, c.caret_after);
    redraw();
    const float cw = w.view.cell_width, text_w = w.view.text_w;
    const int64_t head = w.ed.selections[size_t(w.ed.primary)].head;
    float want = 0;
    if (c.want == Want::Line_End)
      want = 8 + cw * float(c.widest + 1) - text_w;
    else if (c.want == Want::Caret_Room)
      want = cw * float(editor::visual_column(w.ed, head).value) + 12 * cw - text_w;
    else if (c.want == Want::Kept)
      want = before;
    ASSERT_GE(want, 0) << "the view is wider than the case expects";
    EXPECT_NEAR(w.view.scroll_x, want, 0.01) << "scrolled " << before << " px before the edit; cell " << cw;
    // The first letters are drawn at the text area's left edge when nothing is scrolled.
    if (c.want == Want::None) {
      EXPECT_FLOAT_EQ(col(0), w.view.text_x + 8);
    }
  }
}

}
