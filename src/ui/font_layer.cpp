/*
 * Connects the fonts module to the platform layer by filling a table of callbacks, through which
 * the platform loads the GUI's fonts and asks after each frame's glyphs.
 */
#include "ui/font_layer.h"

#include "fonts/drawing_fonts.h"
#include "fonts/fonts.h"
#include "platform/font_layer.h"
#include "platform/gui.h"
#include "platform/window.h"

namespace ui {

namespace {

void add_gui_fonts(ImFontAtlas *atlas, platform::Gui_Shared &shared) {
  // The loader's threads wake every window when the glyphs a frame went without are ready.
  fonts::init(atlas);
  // Without this hook, a window that drew with glyphs missing would not be woken to draw them once
  // they are loaded.
  fonts::on_glyphs_ready = platform::wake_all;
  shared.font = fonts::add_font(fonts::Font_Kind::System_UI, "", fonts::Font_Style::Regular, 13);
  shared.ui_italic = fonts::add_font(fonts::Font_Kind::System_UI_Italic, "", fonts::Font_Style::Regular, 13);
  shared.ui_bold = fonts::add_font(fonts::Font_Kind::System_UI_Bold, "", fonts::Font_Style::Regular, 13);
  shared.mono = fonts::add_font(fonts::Font_Kind::Named, fonts::BUILTIN_FAMILY, fonts::Font_Style::Regular, 14);
  shared.icons = fonts::add_font(fonts::Font_Kind::Named, fonts::ICON_FAMILY, fonts::Font_Style::Regular, 16);
}

// One postponed glyph is enough to count; the figure covers the frame because frame_starts resets
// the statistics.
bool glyphs_deferred() { return fonts::frame_stats().deferred > 0; }

}

void use_font_layer() {
  platform::Font_Layer layer;
  layer.add_gui_fonts = add_gui_fonts;
  layer.frame_starts = fonts::reset_frame_stats;
  layer.glyphs_deferred = glyphs_deferred;
  layer.use_drawing_fonts = fonts::use_drawing_fonts;
  layer.fontconfig_lock = fonts::fontconfig_lock;
  platform::use_font_layer(layer);
}

}
