/*
 * Holds the process-wide look tables and packs a capture's colour and font style into one 64-bit
 * value.
 */
#include "ui/look_tables.h"

namespace ui {

syntax::Syntax_Styles syntax_theme;
Indent_Rainbow_Style indent_rainbow_style;

uint64_t capture_style(uint16_t id) {
  syntax::Capture_Style s = syntax::capture_style(syntax_theme, id);
  return uint64_t(s.colour) | uint64_t(uint8_t(s.font_style)) << 32;
}

void indent_rainbow_style_clear(Indent_Rainbow_Style &style) { style = Indent_Rainbow_Style{}; }

}
