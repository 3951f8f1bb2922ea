// The chrome's glyphs stand out from their backgrounds by WCAG's AA ratio (4.5:1) in each
// built-in colour theme: the window buttons focused, unfocused, under the pointer or pressed,
// the title bar's own buttons and folder name, the status bar's items and the sidebar's heading.
#include "ui/chrome.h"

#include "theme/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// WCAG 2's contrast ratio (theme::contrast, checked on known pairs below).
using theme::contrast;

// A GUI colour (red in the low byte) as 0xRRGGBB, laid at its alpha over an opaque 0xRRGGBB.
uint32_t over(uint32_t gui, uint32_t background) {
  const uint32_t alpha = gui >> 24;
  uint32_t out = 0;
  for (int k = 0; k < 3; k++) {
    const uint32_t fg = gui >> (8 * k) & 0xFF, bg = background >> (16 - 8 * k) & 0xFF;
    out |= uint32_t(std::lround((fg * alpha + bg * (255 - alpha)) / 255.0)) << (16 - 8 * k);
  }
  return out;
}

TEST(Chrome_Colours, EveryGlyphStandsOutInEveryBuiltInTheme) {
  const std::vector<std::string> names = theme::names();
  ASSERT_GE(names.size(), size_t(theme::BUILTIN_COUNT));
  for (int t = 0; t < theme::BUILTIN_COUNT; t++) {
    const theme::Theme *th = theme::find(names[size_t(t)]);
    ASSERT_NE(th, nullptr) << names[size_t(t)];
    const ui::Chrome_Colours c = ui::chrome_colours(th->palette);
    const platform::Window_Button_Colours &w = c.controls;
    const uint32_t band = c.title_bar;
    const struct {
      const char *what;
      uint32_t ink, background;
    } pairs[] = {
        {"window buttons, focused window", over(w.ink, band), band},
        {"window buttons, unfocused window", over(w.ink_unfocused, band), band},
        {"minimise and maximise under the pointer or pressed", over(w.hover_ink, band), over(w.hover, band)},
        {"close under the pointer or pressed", over(w.close_ink, band), over(w.close_hover, band)},
        {"the title bar's buttons and folder name", c.title_ink, band},
        {"the title bar's buttons under the pointer", c.title_ink, c.title_hover},
        {"status bar items", c.status_ink, c.status_bar},
        {"the status bar's mode", c.status_strong, c.status_bar},
        {"the sidebar's heading", c.sidebar_ink, c.sidebar},
    };
    for (const auto &p : pairs) EXPECT_GE(contrast(p.ink, p.background), 4.5) << th->name << ": " << p.what;
  }
}

TEST(Chrome_Colours, ContrastOfKnownPairs) {
  EXPECT_NEAR(contrast(0xFFFFFF, 0x000000), 21, 1e-9);
  EXPECT_NEAR(contrast(0x777777, 0xFFFFFF), 4.48, 0.01);
  // The window buttons' former fixed ink on the light flavour's title bar.
  EXPECT_LT(contrast(0xCDD6F4, 0xDCE0E8), 1.2);
}

}
