// Indentation colours and guides, and the scrollbar's geometry: the kinds of indentation a line
// shows, what the rainbow and guides draw for them (recorded from a draw list), thumb and mark
// extents.
#include "ui/indent_rainbow.h"

#include "editor/columns.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/file_read.h"
#include "ui/scrollbar.h"
#include "view_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <string>

namespace {

struct Rect {
  float x0, x1;
  uint32_t colour;
};

// Filled rectangles of a draw list (four vertices each), in order.
std::vector<Rect> rects(const ImDrawList &dl) {
  std::vector<Rect> out;
  for (int i = 0; i + 3 < dl.VtxBuffer.Size; i += 4)
    out.push_back({dl.VtxBuffer[i].pos.x, dl.VtxBuffer[i + 2].pos.x, dl.VtxBuffer[i].col});
  return out;
}

struct Indent_Test : view_fixture::View_Fixture {
  void SetUp() override {
    View_Fixture::SetUp();
    ui::indent_rainbow_style_defaults(ui::indent_rainbow_style);
  }
  void open(const std::string &text, int64_t tab) {
    open_view(text, 0, 800, 200);
    ed.settings.tab_size = tab;
  }
  void TearDown() override {
    ui::indent_rainbow_style_clear(ui::indent_rainbow_style);
    close_view();
  }
  std::vector<Rect> draw(int64_t line) {
    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    dl.PushClipRect(ImVec2(-1000, -1000), ImVec2(10000, 10000));
    ui::View_Row row;
    row.line = line;
    row.first = true;
    ui::draw_indent_rainbow(view, &dl, row);
    return rects(dl);
  }
  float x(int64_t c) { return ui::column_x(view, double(c)); }
};

TEST_F(Indent_Test, KindsOfIndentation) {
  open("   x\n\t  x\n * item\n        x\n\n    y\n      z\n\n\n", 2);
  struct Case {
    const char *what;
    int64_t line, tab;
    int64_t width;
    ui::Indent_Kind kind;
  } cases[] = {
      {"three spaces with tab size 2", 0, 2, 3, ui::Indent_Kind::Error},
      {"a tab then two spaces", 1, 4, 6, ui::Indent_Kind::Tab_Mix},
      {"a comment's leading star matches a default pattern", 2, 4, 1, ui::Indent_Kind::Normal},
      {"eight spaces with tab size 4", 3, 4, 8, ui::Indent_Kind::Normal},
      {"a blank line between 8 and 4 takes 8", 4, 4, 8, ui::Indent_Kind::Normal},
      {"a blank line between 6 and nothing rounds down to 4", 7, 4, 4, ui::Indent_Kind::Normal},
  };
  for (const Case &c : cases) {
    ui::Indent_Shown s = ui::indent_shown(ed, ui::indent_rainbow_style, c.line, c.tab);
    EXPECT_EQ(s.width, c.width) << c.what;
    EXPECT_EQ(s.kind, c.kind) << c.what;
  }
  ui::Line_Indent li = ui::line_indent_measure(ed, 1, 4);
  EXPECT_TRUE(li.has_tab);
  EXPECT_TRUE(li.has_space);
  EXPECT_FALSE(li.blank);
  EXPECT_TRUE(ui::line_indent_measure(ed, 4, 4).blank);
}

TEST_F(Indent_Test, ErrorsAreFilledExceptWhereIgnored) {
  open("   x\n", 2);
  const uint32_t error = ui::indent_rainbow_style.error_color;
  const uint32_t c0 = ui::indent_rainbow_style.colors[0], c1 = ui::indent_rainbow_style.colors[1];
  view.language_id = "c";
  view.editor->settings.indent_guides = false;
  std::vector<Rect> r = draw(0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].colour, error);
  EXPECT_FLOAT_EQ(r[0].x0, x(0));
  EXPECT_FLOAT_EQ(r[0].x1, x(3));
  // Markdown ignores errors: two levels, rounded up to four columns.
  view.language_id = "markdown";
  r = draw(0);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].colour, c0);
  EXPECT_EQ(r[1].colour, c1);
  EXPECT_FLOAT_EQ(r[1].x0, x(2));
  EXPECT_FLOAT_EQ(r[1].x1, x(4));
  // With no error colour, an error line shows the normal levels.
  view.language_id = "c";
  ui::indent_rainbow_style.error_color = 0;
  EXPECT_EQ(draw(0).size(), 2u);
  // Plain text is excluded from the rainbow by default; only the guide is left.
  view.language_id = "";
  view.editor->settings.indent_guides = true;
  r = draw(0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].x1 - r[0].x0, 1);
}

TEST_F(Indent_Test, GuidesAtEachWholeLevelAndAcrossBlankLines) {
  open("        a\n\n    b\n", 4);
  view.language_id = "plaintext";
  std::vector<Rect> r = draw(1);
  ASSERT_EQ(r.size(), 2u) << "a blank line between 8 and 4 shows two guides";
  EXPECT_FLOAT_EQ(r[0].x0, x(0));
  EXPECT_FLOAT_EQ(r[1].x0, x(4));
}

TEST(Indent_Lists, Listed) {
  std::vector<std::string> any = {"*"}, some = {"markdown", "Python"};
  EXPECT_TRUE(ui::indent_rainbow_listed(any, "c"));
  EXPECT_TRUE(ui::indent_rainbow_listed(some, "markdown"));
  EXPECT_FALSE(ui::indent_rainbow_listed(some, "python")) << "case-sensitive";
  EXPECT_FALSE(ui::indent_rainbow_listed({}, "c"));
}

TEST(Scrollbar, ThumbAndMarks) {
  struct Case {
    const char *what;
    float g, position, viewport, content;
    float offset, length;
  } cases[] = {
      {"content that fits: the thumb fills no more than the track", 500, 0, 40, 30, 0, 500},
      {"no content: the thumb fills the track", 500, 3, 40, 0, 0, 500},
      {"a huge document still has a 20 pixel thumb", 500, 0, 40, 100000, 0, 20},
      {"at the end", 500, 99960, 40, 100000, 480, 20},
      {"past the end is clamped", 500, 1e9f, 40, 100000, 480, 20},
      {"half way", 400, 50, 100, 200, 100, 200},
  };
  for (const Case &c : cases) {
    ui::Thumb t = ui::scrollbar_thumb(c.g, c.position, c.viewport, c.content);
    EXPECT_FLOAT_EQ(t.offset, c.offset) << c.what;
    EXPECT_FLOAT_EQ(t.length, c.length) << c.what;
  }
  // A mark on one line of 100,000 on a 500-pixel track is still 2 pixels long.
  ui::Mark_Box b = ui::scroll_mark_box({500, 501, 1, 0}, 500, 14, 100000);
  EXPECT_FLOAT_EQ(b.a0, 2);
  EXPECT_FLOAT_EQ(b.a1, 4);
  EXPECT_FLOAT_EQ(b.c0, 14.0f / 3 + 1);
  EXPECT_FLOAT_EQ(b.c1, 28.0f / 3 - 1);
  b = ui::scroll_mark_box({7, 8, 3, 0}, 500, 14, 100000);
  EXPECT_FLOAT_EQ(b.c0, 0);
  EXPECT_FLOAT_EQ(b.c1, 14) << "the caret's lane covers the whole width";
}

// Another program truncates, shrinks or appends to a mapped file under the view: the bytes past
// the new end read as zeros while the line index still counts the old lines. Every line the view
// measures keeps its start before its end inside the text, and the rainbow draws without failing.
TEST_F(Indent_Test, MappedFileChangedUnderTheView) {
  test_support::Temp_Dir dir;
  std::string text;
  for (int64_t i = 0; int64_t(text.size()) < (int64_t(17) << 20); i++)
    text += std::string(size_t(2 * (i % 5)), ' ') + "x\n";
  struct Change {
    const char *what;
    int64_t size;  // the file's new length: 0 empties it, larger than the text appends
  } changes[] = {
      {"truncated to nothing", 0},
      {"shrunk to 5 MiB", int64_t(5) << 20},
      {"appended 1 MiB", int64_t(text.size()) + (int64_t(1) << 20)},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("big.txt", text);
    text::Opened o = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
    ASSERT_EQ(o.error, text::File_Error::None);
    ASSERT_EQ(o.buffer->storage->original->kind, text::Source_Kind::Mapped);
    open_view_of(o.buffer, 0, 800, 200);
    ed.settings.tab_size = 2;
    ASSERT_EQ(truncate(path.c_str(), c.size), 0);

    const int64_t lines = editor::line_count(ed), length = editor::text_length(ed);
    int64_t previous = 0;
    for (int64_t line = 0; line < lines; line += line % 20000 < 3 ? 1 : 1009) {
      editor::Line_Span span = editor::line_span(ed, line);
      ASSERT_TRUE(previous <= span.start && span.start <= span.end && span.end <= length) << "line " << line;
      ASSERT_GE(ui::line_end_offset(view, line), span.start) << "line " << line;
      previous = span.start;
      (void)draw(line);
    }
    close_view();
    gui = ImGui::CreateContext();
  }
}

}
