// What the platform layer asks of the font layer, which stands above it: the GUI's fonts and their
// glyph budgets per frame, and the fonts that texts of pictures find. The program hands the font
// layer's functions in before the GUI starts and before the first picture is drawn
// (`ui::use_font_layer` does). Without them the GUI does not start, and pictures draw their texts
// with the installed fonts alone.
#pragma once
#include <mutex>

struct ImFontAtlas;

namespace platform {

struct Gui_Shared;

struct Font_Layer {
  // Installs the atlas's font loader and adds the shared fonts (the interface font in its three
  // styles, the monospaced font and the icon font) to `shared`; `gui_init` calls it once.
  void (*add_gui_fonts)(ImFontAtlas *atlas, Gui_Shared &shared) = nullptr;
  // Before a GUI frame when no other is open: the glyph budgets count per window frame.
  void (*frame_starts)() = nullptr;
  // After a frame: whether it drew characters as blanks whose glyphs come later.
  bool (*glyphs_deferred)() = nullptr;
  // Makes the fonts of drawings known to fontconfig, once per process.
  bool (*use_drawing_fonts)() = nullptr;
  // The lock every fontconfig call of the font layer is made under.
  std::mutex &(*fontconfig_lock)() = nullptr;
};

// Once, before any window or picture: later calls change nothing. Safe from any thread.
void use_font_layer(const Font_Layer &layer);
// The layer handed over, or one without functions before that.
const Font_Layer &font_layer();

}
