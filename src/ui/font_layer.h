// The font layer handed to the platform layer below it (platform/font_layer.h): the GUI's fonts,
// the glyph budgets of its frames and the fonts of drawings come from src/fonts.
#pragma once

namespace ui {

// Before the GUI starts (platform::gui_init) and before the first picture is drawn; once per
// process, later calls change nothing.
void use_font_layer();

}
