// Sizes, thousands separators and the toolbar pill's draw list.
#include "app/viewers/viewer_format.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "theme/theme.h"
#include "ui/widgets.h"

namespace {

TEST(Viewer_Format, FileSizeLabel) {
  struct Case {
    int64_t bytes;
    const char *label;
  } cases[] = {{0, "0 B"},
               {999, "999 B"},
               {-5, "-5 B"},
               {1000, "1 KB"},
               {1499, "1 KB"},
               {1500, "2 KB"},
               {999499, "999 KB"},
               {999500, "1000 KB"},
               {999999, "1000 KB"},
               {1000000, "1.0 MB"},
               {1500000, "1.5 MB"},
               {999999999, "1000.0 MB"},
               {1000000000, "1.0 GB"},
               {5368709120, "5.4 GB"},
               {INT64_MAX, "9223372036.9 GB"}};
  for (const Case &c : cases) EXPECT_EQ(app::file_size_label(c.bytes), c.label) << c.bytes;
}

TEST(Viewer_Format, Thousands) {
  struct Case {
    int64_t n;
    const char *text;
  } cases[] = {{0, "0"},        {999, "999"},        {1000, "1,000"},
               {1234, "1,234"}, {100000, "100,000"}, {1234567, "1,234,567"},
               {-999, "-999"},  {-1234, "-1,234"},   {INT64_MAX, "9,223,372,036,854,775,807"}};
  for (const Case &c : cases) EXPECT_EQ(app::thousands(c.n), c.text) << c.n;
}

// The pill's draw list: four shadows grown by 1.5 px a step and 2 px lower, at alphas of 0.22 / k
// of the theme's shadow, then the fill and the border, all in the active theme's colours.
TEST(Viewer_Format, PillDrawList) {
  ImGuiContext *gui = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(400, 300);
  // What a frame's start sets up: the arcs of rounded corners. Without anti-aliasing each shape's
  // vertices are one run of one colour.
  ImGui::GetDrawListSharedData()->SetCircleTessellationMaxError(ImGui::GetStyle().CircleTessellationMaxError);
  ImGui::GetDrawListSharedData()->InitialFlags = ImDrawListFlags_None;
  for (const char *name : {"Catppuccin Latte", "Catppuccin Mocha"}) {
    const theme::Theme *t = theme::find(name);
    ASSERT_NE(t, nullptr) << name;
    ui::set_look(*t);
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(-1000, -1000), ImVec2(1000, 1000));
    app::draw_pill(&list, 10, 20, 110, 44);
    // A filled convex shape is a fan of triangles from its first vertex; the outline is one quad
    // per segment. Triangles are grouped by the vertex they start from, the outline's joined.
    struct Shape {
      uint32_t color;
      float x0, y0, x1, y1;
      unsigned base;
    };
    std::vector<Shape> shapes;
    for (int t = 0; t + 2 < list.IdxBuffer.Size; t += 3) {
      const unsigned base = list.IdxBuffer[t];
      const uint32_t color = list.VtxBuffer[int(base)].col;
      const bool fills_done = shapes.size() >= 5;
      if (shapes.empty() || (fills_done ? shapes.back().color != color : shapes.back().base != base))
        shapes.push_back({color, 1e9f, 1e9f, -1e9f, -1e9f, base});
      Shape &s = shapes.back();
      for (int k = 0; k < 3; k++) {
        const ImDrawVert &v = list.VtxBuffer[int(list.IdxBuffer[t + k])];
        EXPECT_EQ(v.col, s.color);
        s.x0 = std::min(s.x0, v.pos.x), s.y0 = std::min(s.y0, v.pos.y);
        s.x1 = std::max(s.x1, v.pos.x), s.y1 = std::max(s.y1, v.pos.y);
      }
    }
    ASSERT_EQ(shapes.size(), 6u) << name;
    const uint32_t shadow = ui::gui_rgba(t->editor.shadow);
    for (int k = 1; k <= 4; k++) {
      const Shape &s = shapes[size_t(k - 1)];
      const float grow = 1.5f * float(k);
      EXPECT_EQ(s.color & 0xFFFFFF, shadow & 0xFFFFFF);
      EXPECT_EQ(s.color >> 24, uint32_t(float(shadow >> 24) * 0.22f / float(k) + 0.5f)) << name << " k=" << k;
      EXPECT_NEAR(s.x0, 10 - grow, 0.6f);
      EXPECT_NEAR(s.x1, 110 + grow, 0.6f);
      EXPECT_NEAR(s.y0, 20 - grow + 2, 0.6f);
      EXPECT_NEAR(s.y1, 44 + grow + 2, 0.6f);
    }
    EXPECT_EQ(shapes[4].color, ui::gui_color(t->palette.mantle, 240.0f / 255)) << name;
    EXPECT_EQ(shapes[4].color >> 24, 240u);
    EXPECT_NEAR(shapes[4].x0, 10, 0.6f);
    EXPECT_NEAR(shapes[4].y1, 44, 0.6f);
    EXPECT_EQ(shapes[5].color, ui::gui_color(t->palette.overlay0, 128.0f / 255)) << name;
    EXPECT_EQ(shapes[5].color >> 24, 128u);
  }
  ImGui::DestroyContext(gui);
}

}
