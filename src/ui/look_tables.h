// The look tables every drawing reads besides the palette (ui::look): the syntax capture styles
// of the current colour theme and the indentation rainbow's style. Both are process-wide and are
// made current for a window at the start of each of its frames, so windows with different
// settings each draw with their own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "syntax/captures.h"

namespace search {
struct Regex;
}

namespace ui {

// The current colour theme's syntax styles.
extern syntax::Syntax_Styles syntax_theme;

// The drawing colour of a capture (red in the low byte) in the low 32 bits, then the font style
// (syntax::Font_Style) in the next byte; 0 when no theme styles are installed or the capture has
// no style.
uint64_t capture_style(uint16_t id);

// What the indentation rainbow draws with, built from the "indentRainbow.*" settings.
struct Indent_Rainbow_Style {
  std::vector<uint32_t> colors;  // GUI colours, one per indentation level in turn; 0 is transparent
  uint32_t error_color = 0;      // 0: off
  uint32_t tabmix_color = 0;     // 0: off
  std::vector<std::string> excluded_languages;
  std::vector<std::string> included_languages;  // empty: all
  std::vector<std::string> ignore_error_languages;
  // Compiled once when settings are applied and shared by the copies made each frame.
  std::vector<std::shared_ptr<search::Regex>> ignore_line_patterns;
  bool light = false;  // "light" draws a line per level, "classic" fills the level
  float light_width = 1;
  bool color_on_white_space_only = false;
};

extern Indent_Rainbow_Style indent_rainbow_style;

// Frees what the style holds and zeroes it.
void indent_rainbow_style_clear(Indent_Rainbow_Style &style);

}
