// The Markdown preview in a real window, driven by real pointer events from xdotool: a press
// places the selection, a drag extends it, Shift moves only its head, a press on a link reports
// the link and selects nothing, the wheel and a drag held below the pane scroll, and what a
// selection copies follows the blocks it crosses.
#include "../platform/gui_fixture.h"
#include "editor/editor.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "ui/markdown_preview.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

namespace {

constexpr int WIDTH = 800, HEIGHT = 500;

const char *DOC = R"(First paragraph with words.

Second paragraph here.

- one
- two
- three

| h1 | h2 |
|----|----|
| a  | b  |

```
code line
more
```

Read [the page](https://example.org/page) now.
)";

struct Pane {
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  ui::View view;
  ui::Markdown_Preview preview;
  ui::Markdown_Settings settings;
  std::string clicked_link;  // the last link a frame reported
  int clicks = 0;            // frames whose pane saw a click
  bool shift = false;        // the GUI saw Shift held in the last frame
  ImVec2 mouse;              // where the last frame saw the pointer
};
Pane *pane = nullptr;

void draw_pane(fixture::Test_Window &) {
  Pane &p = *pane;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("pane", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse);
  std::string link;
  if (ui::draw_markdown_preview(p.preview, p.view, p.settings, true, link, 0, 0, WIDTH, HEIGHT))
    p.clicks++;
  if (!link.empty())
    p.clicked_link = link;
  p.shift = ImGui::GetIO().KeyShift;
  p.mouse = ImGui::GetIO().MousePos;
  ImGui::End();
  ImGui::PopStyleVar();
}

std::string at(float x, float y) { return "mousemove " + std::to_string(int(x)) + " " + std::to_string(int(y)); }

struct Preview_Window : ::testing::Test {
  fixture::Test_Window *w = nullptr;
  Pane state;

  void SetUp() override { open(DOC); }
  void open(const std::string &text) {
    pane = &state;
    state.buffer = text::buffer_from_string(text);
    editor::editor_init(state.ed, {state.buffer, {}});
    state.view.editor = &state.ed;
    state.view.size = 14;
    w = fixture::open(0, 0, WIDTH, HEIGHT);
    ASSERT_NE(w, nullptr);
    w->p->titlebar_height = 0;
    state.view.font = platform::gui_shared.mono;
    w->in_frame = draw_pane;
    ASSERT_TRUE(fixture::focus(w));
    ASSERT_TRUE(fixture::wait_until("the first layout", [&] { return state.preview.has_layout; }));
  }
  void TearDown() override {
    if (w) {
      w->in_frame = nullptr;
      fixture::close(w);
    }
    ui::preview_destroy(state.preview);
    editor::editor_destroy(state.ed);
    text::buffer_destroy(state.buffer);
    pane = nullptr;
  }

  std::string seen() const {
    const ui::Markdown_Preview &p = state.preview;
    return "anchor " + std::to_string(p.anchor.item) + "," + std::to_string(p.anchor.offset) + " head " +
           std::to_string(p.head.item) + "," + std::to_string(p.head.offset) + " selecting " +
           std::to_string(p.selecting) + " scroll " + std::to_string(p.scroll) + " link \"" + p.hovered_link + "\"";
  }
  // The item holding `text` and the screen point of a byte offset in it (middle of its row).
  int64_t item(std::string_view text) const {
    const ui::Markdown_Preview &p = state.preview;
    for (size_t i = 0; i < p.items.size(); i++)
      if (ui::text_bearing(p.items[i]) && p.items[i].text.find(text) != std::string_view::npos)
        return int64_t(i);
    ADD_FAILURE() << "no item holds " << text;
    return 0;
  }
  ImVec2 origin() const {
    const ui::Markdown_Preview &p = state.preview;
    return ImVec2(std::floor(std::max((WIDTH - 14 - p.key.width) / 2, 32.0f)), 24 - std::round(p.scroll));
  }
  ImVec2 point(int64_t i, int64_t offset) const {
    const ui::Preview_Item &it = state.preview.items[size_t(i)];
    return ImVec2(origin().x + ui::item_x(it, offset) + 0.5f, origin().y + (it.y0 + it.y1) / 2);
  }
  // A press, a move with the button held, and the release, each seen by a frame.
  void drag(ImVec2 from, ImVec2 to) {
    ASSERT_TRUE(fixture::xdo(at(from.x, from.y)));
    ASSERT_TRUE(fixture::xdo("mousedown 1"));
    ASSERT_TRUE(fixture::wait_until(
        "the press starts a selection", [&] { return state.preview.selecting; }, [&] { return seen(); }));
    const ui::Preview_Pos target = ui::preview_pos_at(state.preview.items, to.x - origin().x, to.y - origin().y);
    ASSERT_TRUE(fixture::xdo(at(to.x, to.y)));
    ASSERT_TRUE(fixture::wait_until(
        "the head follows the pointer", [&] { return state.preview.head == target; }, [&] { return seen(); }));
    ASSERT_TRUE(fixture::xdo("mouseup 1"));
    ASSERT_TRUE(fixture::wait_until(
        "the release ends the selection", [&] { return !state.preview.selecting; }, [&] { return seen(); }));
  }
  // Moves the pointer and waits for a frame that saw it there (what the press finds under it is
  // what that frame hovered), then clicks.
  void click(ImVec2 where) {
    const int before = state.clicks;
    ASSERT_TRUE(fixture::xdo(at(where.x, where.y)));
    ASSERT_TRUE(fixture::wait_until("a frame with the pointer there", [&] {
      return int(state.mouse.x) == int(where.x) && int(state.mouse.y) == int(where.y);
    }));
    ASSERT_TRUE(fixture::xdo("click 1"));
    ASSERT_TRUE(fixture::wait_until(
        "the click", [&] { return state.clicks > before && !state.preview.selecting; }, [&] { return seen(); }));
  }
  std::string selection() {
    return std::string(ui::markdown_preview_selection(state.preview, std::pmr::new_delete_resource()));
  }
};

TEST_F(Preview_Window, DragsCopyWhatTheyCross) {
  struct Case {
    const char *what, *from, *to_item;
    const char *to_text;  // the drag ends after this text of its item
    const char *copied;
  } cases[] = {
      {"paragraphs: a blank line", "First", "Second", "here.", "First paragraph with words.\n\nSecond paragraph here."},
      {"a tight list: one line feed", "one", "three", "three", "one\ntwo\nthree"},
      {"a table: tabs and line feeds", "h1", "b", "b", "h1\th2\na\tb"},
      {"code: its lines", "code line", "more", "more", "code line\nmore"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t a = item(c.from), b = item(c.to_item);
    const std::string_view end_text = state.preview.items[size_t(b)].text;
    const int64_t end = int64_t(end_text.find(c.to_text) + std::string_view(c.to_text).size());
    drag(point(a, 0), point(b, end));
    EXPECT_EQ(selection(), c.copied) << seen();
  }
}

TEST_F(Preview_Window, ShiftClickMovesOnlyTheHead) {
  const int64_t first = item("First"), list = item("two");
  click(point(first, 6));
  EXPECT_EQ(state.preview.anchor, (ui::Preview_Pos{first, 6}));
  EXPECT_EQ(state.preview.head, state.preview.anchor);
  ASSERT_TRUE(fixture::xdo("keydown shift"));
  ASSERT_TRUE(fixture::wait_until("Shift held", [&] { return state.shift; }));
  click(point(list, 2));
  ASSERT_TRUE(fixture::xdo("keyup shift"));
  EXPECT_EQ(state.preview.anchor, (ui::Preview_Pos{first, 6}));
  EXPECT_EQ(state.preview.head, (ui::Preview_Pos{list, 2}));
  EXPECT_EQ(selection(), "paragraph with words.\n\nSecond paragraph here.\n\none\ntw");
}

TEST_F(Preview_Window, APressOnALinkReportsItAndSelectsNothing) {
  const int64_t before_link = item("now");
  click(point(before_link, 1));
  const ui::Preview_Pos was = state.preview.anchor;
  const int64_t link = item("the page");
  ASSERT_TRUE(fixture::xdo(at(point(link, 7).x, point(link, 7).y)));
  ASSERT_TRUE(fixture::wait_until(
      "the link hovered", [&] { return !state.preview.hovered_link.empty(); }, [&] { return seen(); }));
  click(point(link, 7));
  EXPECT_EQ(state.clicked_link, "https://example.org/page");
  EXPECT_EQ(state.preview.anchor, was);
  EXPECT_EQ(state.preview.head, was);
  EXPECT_FALSE(state.preview.selecting);
}

TEST_F(Preview_Window, ClicksBesideTheText) {
  const int64_t one = item("one"), last = item("now");
  struct Case {
    const char *what;
    ImVec2 where;
    ui::Preview_Pos want;
  } cases[] = {
      {"left of a bullet: the start of its row's text", ImVec2(origin().x + 2, point(one, 0).y), {one, 0}},
      {"below the last line: the end of the last text",
       ImVec2(300, origin().y + state.preview.height + 10),
       {last, int64_t(state.preview.items[size_t(last)].text.size())}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    click(c.where);
    EXPECT_EQ(state.preview.anchor, c.want) << seen();
    EXPECT_EQ(state.preview.head, c.want);
  }
}

struct Long_Preview_Window : Preview_Window {
  void SetUp() override {
    std::string text;
    for (int i = 0; i < 300; i++) text += "Line number " + std::to_string(i) + " of a long document.\n\n";
    open(text);
  }
};

TEST_F(Long_Preview_Window, TheWheelAndADragHeldBelowThePaneScroll) {
  ASSERT_TRUE(fixture::xdo(at(300, 200) + " click 5"));
  ASSERT_TRUE(fixture::wait_until(
      "one wheel step", [&] { return state.preview.scroll > 0; }, [&] { return seen(); }));
  EXPECT_EQ(state.preview.scroll, 14 * 4.5f);
  // Pressed in the text and held 100 px below the pane: half of that a frame until the end.
  w->keep_drawing = true;
  ASSERT_TRUE(fixture::xdo(at(300, 200) + " mousedown 1"));
  ASSERT_TRUE(fixture::wait_until(
      "the press starts a selection", [&] { return state.preview.selecting; }, [&] { return seen(); }));
  const float start = state.preview.scroll;
  ASSERT_TRUE(fixture::xdo(at(300, HEIGHT + 100)));
  const float bottom = state.preview.height + 48 - HEIGHT;
  ASSERT_TRUE(fixture::wait_until(
      "the drag scrolls to the end", [&] { return state.preview.scroll == bottom; }, [&] { return seen(); }));
  EXPECT_GT(bottom, start + 1000);
  ASSERT_TRUE(fixture::xdo("mouseup 1"));
  ASSERT_TRUE(fixture::wait_until(
      "the release", [&] { return !state.preview.selecting; }, [&] { return seen(); }));
  w->keep_drawing = false;
  // The head went with the pointer: the selection reaches the last line.
  EXPECT_TRUE(selection().ends_with("Line number 299 of a long document.")) << selection().size();
}

}
