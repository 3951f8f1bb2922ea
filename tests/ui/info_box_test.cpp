// The information boxes in frames without a window: their width by the display, where they open
// beside the anchor, their window style, the private copy and syntax state made once per text,
// rules across the padding, links without icons, and destroying.
#include "ui/markdown_preview.h"

#include "../fonts/font_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace {

struct Boxes : ::testing::Test {
  fixture::Fonts &f = fixture::Fonts::get();
  ui::Info_Box box;
  ui::Info_Context context;
  ImVec2 display = ImVec2(800, 600);

  void SetUp() override {
    context.code_font = f.mono;
    context.code_size = 14;
  }
  void TearDown() override { ui::info_box_destroy(box); }
  // One frame showing the box for an anchor; the link it returned.
  std::string show(std::string_view text, float x, float y, bool *hovered = nullptr, const char *name = "##hover") {
    ImGui::SetCurrentContext(f.context);
    ImGui::GetIO().DisplaySize = display;
    f.begin(1, display);
    ImGui::End();  // the fixture's own window: the box is a window of its own
    std::string link = ui::draw_info_box(box, name, text, context, false, hovered, x, y, 20);
    ImGui::Begin("fonts");
    f.end();
    return link;
  }
  ImGuiWindow *window(const char *name = "##hover") { return ImGui::FindWindowByName(name); }
};

TEST(Info_Box_Width, ByDisplay) {
  struct Case {
    float display, width;
  } cases[] = {{500, 448}, {652, 600}, {1920, 600}, {300.5f, 248}};
  for (const Case &c : cases) EXPECT_EQ(ui::info_box_width(c.display), c.width) << c.display;
}

TEST_F(Boxes, PlacedBesideTheAnchor) {
  const std::string text = "Some **documentation** of a symbol.";
  // Twice: the first frame learns the box's size.
  show(text, 100, 300);
  show(text, 100, 300);
  ImGuiWindow *w = window();
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y, 300 - 4) << "room above: 4 px above the anchor";
  EXPECT_EQ(w->Pos.x, 100);
  // An anchor 30 px from the top: below its row.
  show(text, 100, 30);
  EXPECT_EQ(window()->Pos.y, 30 + 20 + 4);
  // Near the right edge: moved left to fit 8 px from it, never left of 8.
  show(text, 790, 300);
  show(text, 790, 300);
  EXPECT_FLOAT_EQ(window()->Pos.x, display.x - box.size[0] - 8);
  display = ImVec2(box.size[0] - 20, 600);
  show(text, 790, 300);
  EXPECT_EQ(window()->Pos.x, 8);
}

TEST_F(Boxes, WindowStyle) {
  show("text", 100, 300);
  ImGuiWindow *w = window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->WindowPadding.x, 10);
  EXPECT_EQ(w->WindowPadding.y, 7);
  EXPECT_EQ(w->WindowRounding, 4);
  EXPECT_EQ(w->WindowBorderSize, 1);
  EXPECT_FALSE(w->Flags & ImGuiWindowFlags_NoMouseInputs);
  // The signature's box lets the pointer through.
  ImGui::SetCurrentContext(f.context);
  f.begin();
  ImGui::End();
  if (ui::info_window_begin("##signature", false, 10, 10, 0, 0, 300, 300))
    ImGui::TextUnformatted("sig");
  ui::info_window_end(nullptr);
  ImGui::Begin("fonts");
  f.end();
  ASSERT_NE(window("##signature"), nullptr);
  EXPECT_TRUE(window("##signature")->Flags & ImGuiWindowFlags_NoMouseInputs);
}

TEST_F(Boxes, TheSameTextMakesNoNewState) {
  const int64_t before = ui::info_box_states_made();
  show("# one", 100, 300);
  EXPECT_EQ(ui::info_box_states_made(), before + 1);
  const text::Buffer *buffer = box.buffer;
  const ui::Preview_Item *items = box.preview.items.data();
  show("# one", 100, 300);
  show(std::string("# one"), 100, 300);  // equal bytes from another string
  EXPECT_EQ(ui::info_box_states_made(), before + 1);
  EXPECT_EQ(box.buffer, buffer);
  EXPECT_EQ(box.preview.items.data(), items) << "no layout again";
  EXPECT_NE(box.syntax, nullptr);
  show("# two", 100, 300);
  EXPECT_EQ(ui::info_box_states_made(), before + 2);
  EXPECT_EQ(box.text, "# two");
}

TEST_F(Boxes, RulesSpanThePaddingAndWidenNothing) {
  show("short\n\n---\n\nend", 100, 300);
  show("short\n\n---\n\nend", 100, 300);
  const ui::Preview_Item *rule = nullptr;
  for (const ui::Preview_Item &it : box.preview.items)
    if (it.kind == ui::Preview_Item_Kind::Rule)
      rule = &it;
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->x0, -10);
  EXPECT_EQ(rule->x1, box.preview.content_width + 10);
  EXPECT_LT(box.preview.content_width, 100) << "the rule does not make the box as wide as it may be";
  EXPECT_LT(box.size[0], 150);
}

TEST_F(Boxes, LinksHaveNoIconAndAClickReturnsThem) {
  const std::string text = "[docs](https://github.com/o/r)";
  show(text, 100, 300);
  show(text, 100, 300);
  ASSERT_FALSE(box.preview.items.empty());
  const ui::Preview_Item &it = box.preview.items[0];
  EXPECT_EQ(it.text, "docs");
  ImGuiWindow *w = window();
  const ImVec2 at(w->Pos.x + 10 + (it.x0 + it.x1) / 2, w->Pos.y + 7 + (it.y0 + it.y1) / 2);
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigInputTrickleEventQueue = false;
  io.AddMousePosEvent(at.x, at.y);
  bool hovered = false;
  EXPECT_EQ(show(text, 100, 300, &hovered), "");
  EXPECT_TRUE(hovered);
  io.AddMouseButtonEvent(0, true);
  EXPECT_EQ(show(text, 100, 300), "https://github.com/o/r");
  io.AddMouseButtonEvent(0, false);
  io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
  show(text, 100, 300);
  io.ConfigInputTrickleEventQueue = true;
}

TEST_F(Boxes, DestroyingFreesAndZeroes) {
  // Under AddressSanitizer anything a cycle leaves behind is a leak.
  for (int i = 0; i < 1000; i++) {
    show("text " + std::to_string(i % 3) + "\n\n```c\nint x;\n```", 100, 300);
    if (i % 2)
      show("changed " + std::to_string(i), 100, 300);
    ui::info_box_destroy(box);
    ASSERT_EQ(box.buffer, nullptr);
    ASSERT_EQ(box.syntax, nullptr);
    ASSERT_TRUE(box.text.empty());
    ASSERT_TRUE(box.preview.items.empty());
    ASSERT_EQ(box.preview.arena, nullptr);
    ASSERT_EQ(box.size[0], 0);
  }
}

}
