// The colours of the window chrome (the title bar with the window buttons, the status bar and the
// sidebar's heading) from a theme's palette. Each glyph is drawn in a palette colour that stands
// out from the background it is drawn on by at least 4.5:1 (WCAG's AA ratio for text) in every
// built-in theme, light or dark, focused or not.
#pragma once
#include <cstdint>

#include "platform/titlebar.h"
#include "theme/theme.h"

namespace ui {

struct Chrome_Colours {
  // 0xRRGGBB palette colours.
  uint32_t title_bar;       // the band's background
  uint32_t title_ink;       // the bar's own enabled buttons and the folder name
  uint32_t title_disabled;  // a disabled button (exempt from the ratio, as inactive controls are)
  uint32_t title_hover;     // an enabled button under the pointer
  uint32_t status_bar, status_ink, status_strong;  // background, items, the modal engine's mode
  uint32_t sidebar, sidebar_ink;                   // background, the folder name or its placeholder
  platform::Window_Button_Colours controls;        // in the GUI library's colour layout
};

Chrome_Colours chrome_colours(const theme::Palette &p);

}
