// The editor view in a real window that keeps its picture between frames: frames drawn in parts
// have the pixels of the same frames drawn whole, an unchanged frame presents nothing, and a blink
// presents only the caret's pixels.
#include "view_window.h"

#include "editor/selection.h"
#include "imgui_internal.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string numbered(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += "line " + std::to_string(i) + " of the kept picture\n";
  return text;
}

struct Kept_Picture : ::testing::Test {
  view_window::Window w;
  void SetUp() override { view_window::use_theme("Catppuccin Mocha"); }
  void TearDown() override { view_window::close(w); }
  // From now on every frame sees the caret changed `ms` before it.
  void set_phase(int64_t ms) {
    w.before = [ms](view_window::Window &win) {
      win.view.blink_epoch = platform::now_ns() - ms * 1000000;
      win.p->deadline = 0;
    };
  }
  void open(const std::string &text) {
    ASSERT_TRUE(view_window::open(w, text, 800, 600));
    ASSERT_TRUE(view_window::redraw(w));
  }
  void redraw() { ASSERT_TRUE(view_window::redraw(w)); }
};

// The window keeps its picture and redraws only what a frame changed: every frame so drawn has
// the pixels of the same frame drawn whole, through caret blinks and moves, a selection, a scroll,
// the faded and grown carets and the loss of focus.
TEST_F(Kept_Picture, FramesDrawnInPartsMatchFramesDrawnWhole) {
  open(numbered(80));
  const int64_t third = editor::line_start(w.ed, 2) + 3, sixth = editor::line_start(w.ed, 5) + 2;
  struct Step {
    const char *what;
    int64_t phase_ms;  // how long before each frame the caret changed
    std::function<void()> apply;
  };
  const std::vector<Step> steps = {
      {"the caret shown", 100, [&] { editor::select_range(w.ed, third, third); }},
      {"the caret hidden", 700, [] {}},
      {"the caret on another line", 100, [&] { editor::select_range(w.ed, sixth, sixth); }},
      {"a selection over three lines", 100, [&] { editor::select_range(w.ed, 2, sixth); }},
      {"scrolled by ten lines", 100,
       [&] {
         w.view.scroll = {10, 0, 0};
       }},
      {"scrolled back, a smooth caret partly faded", 420,
       [&] {
         w.view.scroll = {0, 0, 0};
         editor::select_range(w.ed, third, third);
         ui::caret_blinking = ui::Caret_Blinking::Smooth;
       }},
      {"an expanding caret partly grown", 420, [&] { ui::caret_blinking = ui::Caret_Blinking::Expand; }},
      {"the view unfocused", 420, [&] { w.view.focused = false; }},
  };
  auto run = [&](std::vector<std::vector<unsigned char>> &out) {
    w.view.focused = true;
    ui::caret_blinking = ui::Caret_Blinking::Blink;
    editor::select_range(w.ed, 0, 0);
    redraw();
    for (const Step &s : steps) {
      s.apply();
      // A caret change restarts the blink in the frame that sees it; the next frame sees the phase.
      w.before = nullptr;
      redraw();
      set_phase(s.phase_ms);
      redraw();
      out.push_back(w.pixels);
    }
  };
  std::vector<std::vector<unsigned char>> parts, whole;
  run(parts);
  platform::keep_pictures = false;
  run(whole);
  platform::keep_pictures = true;
  ui::caret_blinking = ui::Caret_Blinking::Blink;
  ASSERT_EQ(parts.size(), whole.size());
  for (size_t i = 0; i < parts.size(); i++) {
    ASSERT_EQ(parts[i].size(), whole[i].size()) << steps[i].what;
    size_t differ = 0, first = 0;
    for (size_t k = 0; k < parts[i].size(); k += 4)
      if (std::memcmp(&parts[i][k], &whole[i][k], 3) != 0 && differ++ == 0)
        first = k / 4;
    EXPECT_EQ(differ, 0u) << steps[i].what << ": first at x " << first % size_t(w.width) << ", y from the bottom "
                          << first / size_t(w.width);
  }
  // The steps change the picture: a comparison of equal frames would show nothing.
  EXPECT_NE(whole[0], whole[1]);
  EXPECT_NE(whole[1], whole[2]);
}

TEST_F(Kept_Picture, AnIdleFramePresentsNothingAndABlinkOnlyTheCaret) {
  open(numbered(20));
  w.view.focused = true;
  const int64_t third = editor::line_start(w.ed, 2) + 5;
  editor::select_range(w.ed, third, third);
  redraw();
  set_phase(100);
  redraw();
  redraw();
  EXPECT_TRUE(w.p->frame_unchanged) << "the same look drawn again";
  set_phase(700);
  redraw();
  EXPECT_FALSE(w.p->frame_unchanged) << "the caret hidden";
  if (platform::can_present_part(w.p)) {
    ASSERT_TRUE(w.p->present_partial);
    // The 2-pixel bar of one row, with a pixel of margin on each side.
    EXPECT_LE(w.p->present_rect[2], 6);
    EXPECT_LE(w.p->present_rect[3], int(std::ceil(w.view.row_height)) + 2);
  }
  set_phase(700);
  redraw();
  EXPECT_TRUE(w.p->frame_unchanged) << "still hidden";
}

// Text with characters drawn nowhere before adds their glyphs to the font atlas in the frame that
// first draws them. They go where no pixel was used, so that frame presents only the text, and the
// picture has the pixels of the same frame drawn whole.
TEST_F(Kept_Picture, NewGlyphsRedrawOnlyTheTextThatShowsThem) {
  open(numbered(30));
  if (!platform::can_present_part(w.p))
    GTEST_SKIP() << "the driver cannot show a part of the back buffer";
  w.view.focused = false;
  redraw();
  redraw();
  const ImTextureData *atlas = platform::gui_shared.atlas->TexData;
  const int packed = platform::gui_shared.atlas->Builder->RectsPackedCount;
  const char *const text = "\xc5\x8a \xc5\xa6 \xc6\x9c \xc8\xb6";  // Ŋ Ŧ Ɯ ȶ, drawn nowhere else
  std::vector<int> presented;                                      // the pixel rows each frame presented
  int looked = w.frames;
  w.before = [&](view_window::Window &win) {
    // What the frame before this one presented.
    if (win.frames > looked && !win.p->frame_unchanged)
      presented.push_back(win.p->present_rect[3]);
    looked = win.frames;
    ImGui::GetForegroundDrawList()->AddText(ImVec2(300, 200), IM_COL32(255, 255, 255, 255), text);
  };
  redraw();
  redraw();
  if (!w.p->frame_unchanged)
    presented.push_back(w.p->present_rect[3]);
  const std::vector<unsigned char> parts = w.pixels;
  ASSERT_EQ(platform::gui_shared.atlas->TexData, atlas) << "the atlas texture was made again";
  EXPECT_GT(platform::gui_shared.atlas->Builder->RectsPackedCount, packed) << "no glyph was added to the atlas";
  ASSERT_FALSE(presented.empty());
  for (int rows : presented)
    EXPECT_LE(rows, 2 * int(std::ceil(w.view.row_height))) << "a frame presented " << rows << " pixel rows";
  platform::keep_pictures = false;
  redraw();
  platform::keep_pictures = true;
  EXPECT_EQ(parts, w.pixels);
}

// The first frame reaches the window without the picture (whose copy to the window costs a
// software renderer a shader compile before the window can show); the next frame starts the
// picture, drawn whole, with the pixels of a frame drawn without one.
TEST_F(Kept_Picture, TheFirstFrameGoesStraightToTheWindowAndTheNextStartsThePicture) {
  int looked = 0;
  bool picture_after_first = true;
  w.before = [&](view_window::Window &win) {
    if (win.frames == 1 && looked++ == 0)
      picture_after_first = win.p->picture != nullptr;
  };
  open(numbered(20));
  ASSERT_EQ(looked, 1) << "the second frame looked";
  EXPECT_FALSE(picture_after_first) << "the first frame was drawn through a kept picture";
  EXPECT_NE(w.p->picture, nullptr) << "later frames keep it";
  w.before = nullptr;
  redraw();
  const std::vector<unsigned char> kept = w.pixels;
  platform::keep_pictures = false;
  redraw();
  platform::keep_pictures = true;
  EXPECT_EQ(kept, w.pixels);
}

// Where the window system shows a part of the back buffer, the back buffer keeps the picture: the
// frame is drawn there, with no framebuffer of the window's size beside it to copy from.
TEST_F(Kept_Picture, ThePictureShownInPartsIsKeptInTheBackBufferAlone) {
  open(numbered(80));
  if (!platform::can_present_part(w.p))
    GTEST_SKIP() << "the driver cannot show a part of the back buffer";
  w.view.focused = true;
  set_phase(100);
  for (int i = 1; i <= 3; i++) {
    w.view.scroll = {int64_t(i), 0, 0};
    redraw();
    EXPECT_TRUE(w.p->present_partial) << "scrolled by " << i;
    EXPECT_EQ(platform::picture_bytes(w.p), 0u) << "scrolled by " << i;
  }
}

}
