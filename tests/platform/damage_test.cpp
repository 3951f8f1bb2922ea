// The changed area between two frames' draw lists: the triangles only one frame draws, cut to
// their clip rectangles, whatever moved in the vertex and index buffers around them.
#include "platform/damage.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float W = 800, H = 600;
const ImU32 TEXT = IM_COL32(200, 200, 200, 255), CARET = IM_COL32(255, 255, 255, 255);

// A frame drawn with the GUI library's own draw lists, each list a window in back-to-front order.
struct Frame {
  ImDrawListSharedData shared;
  std::vector<std::unique_ptr<ImDrawList>> lists;
  ImDrawData data;
  Frame() {
    shared.ClipRectFullscreen = ImVec4(0, 0, W, H);
    shared.InitialFlags = ImDrawListFlags_None;
  }
  ImDrawList &list() {
    lists.push_back(std::make_unique<ImDrawList>(&shared));
    ImDrawList &l = *lists.back();
    l._ResetForNewFrame();
    l.PushClipRectFullScreen();
    return l;
  }
  platform::Frame_Record record(ImVec2 size = ImVec2(W, H), ImVec2 scale = ImVec2(1, 1)) {
    data.Clear();
    for (auto &l : lists) data.CmdLists.push_back(l.get());
    data.CmdListsCount = int(lists.size());
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = size;
    data.FramebufferScale = scale;
    data.Valid = true;
    platform::Frame_Record r;
    platform::record_frame(r, data);
    return r;
  }
};

// An editor-like window: a highlight, twenty "glyph" quads in a clipped text area, the caret, and
// a status bar drawn after the clip is popped.
struct Editor_Look {
  bool highlight = false, caret = true;
  float caret_x = 100, text_clip_bottom = 500;
  ImU32 glyph_5 = TEXT;
  ImTextureID glyph_texture = ImTextureID(0);
};
void draw_editor(Frame &f, const Editor_Look &e) {
  ImDrawList &l = f.list();
  l.AddRectFilled(ImVec2(0, 0), ImVec2(W, H), IM_COL32(30, 30, 40, 255));
  l.PushClipRect(ImVec2(50, 20), ImVec2(780, e.text_clip_bottom));
  if (e.highlight)
    l.AddRectFilled(ImVec2(60, 40), ImVec2(300, 58), IM_COL32(80, 80, 0, 255));
  if (e.glyph_texture != ImTextureID(0))
    l.PushTexture(ImTextureRef(e.glyph_texture));
  for (int i = 0; i < 20; i++) {
    const float x = 60 + 10 * float(i);
    l.AddRectFilled(ImVec2(x, 300), ImVec2(x + 8, 316), i == 5 ? e.glyph_5 : TEXT);
  }
  if (e.glyph_texture != ImTextureID(0))
    l.PopTexture();
  if (e.caret)
    l.AddRectFilled(ImVec2(e.caret_x, 300), ImVec2(e.caret_x + 2, 318), CARET);
  l.PopClipRect();
  l.AddRectFilled(ImVec2(0, 578), ImVec2(W, H), IM_COL32(20, 20, 20, 255));
}
// A message field above a status bar: its caret under the field's clip, then the field's hint and
// the status bar under the window's. Hidden, the caret leaves an empty command that the GUI library
// drops, and the hint and status bar join the command before it.
void draw_field(Frame &f, bool caret) {
  ImDrawList &l = f.list();
  l.AddRectFilled(ImVec2(0, 0), ImVec2(W, H), IM_COL32(30, 30, 40, 255));
  l.PushClipRect(ImVec2(10, 100), ImVec2(290, 125));
  if (caret)
    l.AddRectFilled(ImVec2(19, 104), ImVec2(20, 120), CARET);
  l.PopClipRect();
  for (int i = 0; i < 20; i++) {
    const float x = 22 + 8 * float(i);
    l.AddRectFilled(ImVec2(x, 107), ImVec2(x + 6, 119), TEXT);
  }
  l.AddRectFilled(ImVec2(0, 578), ImVec2(W, H), IM_COL32(20, 20, 20, 255));
}
void draw_popup(Frame &f) {
  ImDrawList &l = f.list();
  l.AddRectFilled(ImVec2(200, 100), ImVec2(500, 250), IM_COL32(50, 50, 60, 255));
}

struct Case {
  const char *name;
  std::function<void(Frame &)> before, after;
  bool all;
  float x0, y0, x1, y1;  // the expected damage; all zero: none
};

TEST(Damage, FindsTheTrianglesOnlyOneFrameDraws) {
  const Case cases[] = {
      {"the same frame again", [](Frame &f) { draw_editor(f, {}); }, [](Frame &f) { draw_editor(f, {}); }, false, 0, 0,
       0, 0},
      {"the caret hidden", [](Frame &f) { draw_editor(f, {}); }, [](Frame &f) { draw_editor(f, {.caret = false}); },
       false, 100, 300, 102, 318},
      {"the caret shown", [](Frame &f) { draw_editor(f, {.caret = false}); }, [](Frame &f) { draw_editor(f, {}); },
       false, 100, 300, 102, 318},
      {"the caret moved", [](Frame &f) { draw_editor(f, {}); }, [](Frame &f) { draw_editor(f, {.caret_x = 140}); },
       false, 100, 300, 142, 318},
      // Every later vertex and index moves down the buffers; only the highlight's pixels change.
      {"a highlight before the text", [](Frame &f) { draw_editor(f, {}); },
       [](Frame &f) { draw_editor(f, {.highlight = true}); }, false, 60, 40, 300, 58},
      {"one glyph's colour", [](Frame &f) { draw_editor(f, {}); },
       [](Frame &f) { draw_editor(f, {.glyph_5 = IM_COL32(255, 0, 0, 255)}); }, false, 110, 300, 118, 316},
      // The text moves to a command of its own (another texture): the old and new commands' areas.
      {"the glyphs' texture", [](Frame &f) { draw_editor(f, {}); },
       [](Frame &f) { draw_editor(f, {.glyph_texture = ImTextureID(7)}); }, false, 60, 300, 258, 316},
      // The clip's bottom moves into the text: what the old and new commands draw, each cut to its
      // clip (a clip alone draws no pixel).
      {"the text clip", [](Frame &f) { draw_editor(f, {}); },
       [](Frame &f) { draw_editor(f, {.text_clip_bottom = 310}); }, false, 60, 300, 258, 318},
      {"a popup opened", [](Frame &f) { draw_editor(f, {}); },
       [](Frame &f) {
         draw_editor(f, {});
         draw_popup(f);
       },
       false, 200, 100, 500, 250},
      {"a popup closed while the caret blinks",
       [](Frame &f) {
         draw_editor(f, {});
         draw_popup(f);
       },
       [](Frame &f) { draw_editor(f, {.caret = false}); }, false, 100, 100, 500, 318},
      {"a window opened under another", [](Frame &f) { draw_editor(f, {}); },
       [](Frame &f) {
         draw_popup(f);
         draw_editor(f, {});
       },
       false, 200, 100, 500, 250},
      {"a caret under a clip of its own hidden", [](Frame &f) { draw_field(f, true); },
       [](Frame &f) { draw_field(f, false); }, false, 19, 104, 20, 120},
      {"a caret under a clip of its own shown", [](Frame &f) { draw_field(f, false); },
       [](Frame &f) { draw_field(f, true); }, false, 19, 104, 20, 120},
      {"a callback", [](Frame &f) { draw_editor(f, {}); },
       [](Frame &f) {
         draw_editor(f, {});
         f.lists.back()->AddCallback([](const ImDrawList *, const ImDrawCmd *) {}, nullptr);
       },
       true, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Frame a, b;
    c.before(a);
    c.after(b);
    const platform::Damage d = platform::frame_damage(a.record(), b.record());
    EXPECT_EQ(d.all, c.all) << c.name;
    if (c.all)
      continue;
    if (c.x1 == 0) {
      EXPECT_TRUE(d.empty()) << c.name << ": " << d.x0 << "," << d.y0 << " " << d.x1 << "," << d.y1;
      continue;
    }
    EXPECT_FALSE(d.empty()) << c.name;
    EXPECT_FLOAT_EQ(d.x0, c.x0) << c.name;
    EXPECT_FLOAT_EQ(d.y0, c.y0) << c.name;
    EXPECT_FLOAT_EQ(d.x1, c.x1) << c.name;
    EXPECT_FLOAT_EQ(d.y1, c.y1) << c.name;
  }
}

TEST(Damage, ANewSizeOrScaleOrNoEarlierFrameIsAll) {
  Frame a, b;
  draw_editor(a, {});
  draw_editor(b, {});
  EXPECT_TRUE(platform::frame_damage(a.record(), b.record(ImVec2(W, H - 1))).all);
  EXPECT_TRUE(platform::frame_damage(a.record(), b.record(ImVec2(W, H), ImVec2(2, 2))).all);
  EXPECT_TRUE(platform::frame_damage(platform::Frame_Record{}, b.record()).all);
}

// A record's storage serves the next frame: a longer frame recorded over a shorter one and back.
TEST(Damage, ARecordReusedForOtherFramesComparesAsFresh) {
  Frame one, two, three;
  draw_editor(one, {});
  draw_editor(two, {});
  draw_popup(two);
  draw_editor(three, {.caret = false});
  platform::Frame_Record r = two.record();
  three.record();
  platform::record_frame(r, three.data);
  const platform::Damage d = platform::frame_damage(one.record(), r);
  EXPECT_FLOAT_EQ(d.x0, 100);
  EXPECT_FLOAT_EQ(d.y1, 318);
  EXPECT_EQ(r.used, 1u);
}

TEST(Damage, PixelsTakeAMarginAndStayInTheFramebuffer) {
  Frame f;
  draw_editor(f, {});
  struct Row {
    platform::Damage d;
    ImVec2 scale;
    int width, height;
    bool any;
    platform::Pixel_Rect want;
  } rows[] = {
      {{false, 100, 300, 102, 318}, {1, 1}, 800, 600, true, {99, 299, 4, 20}},
      {{false, 100.5f, 300.25f, 101.5f, 317.75f}, {1, 1}, 800, 600, true, {99, 299, 4, 20}},
      {{false, 100, 300, 102, 318}, {2, 2}, 1600, 1200, true, {199, 599, 6, 38}},
      {{false, 790, 590, 900, 700}, {1, 1}, 800, 600, true, {789, 589, 11, 11}},
      {{false, 0, 0, 0, 0}, {1, 1}, 800, 600, false, {}},
      {{true, 0, 0, 0, 0}, {1, 1}, 800, 600, true, {0, 0, 800, 600}},
  };
  for (const Row &row : rows) {
    const platform::Frame_Record r = f.record(ImVec2(W, H), row.scale);
    platform::Pixel_Rect px;
    const bool any = platform::damage_pixels(row.d, r, row.width, row.height, px);
    EXPECT_EQ(any, row.any);
    if (!any)
      continue;
    EXPECT_EQ(px.x, row.want.x);
    EXPECT_EQ(px.y, row.want.y);
    EXPECT_EQ(px.w, row.want.w);
    EXPECT_EQ(px.h, row.want.h);
  }
}

}
