// The colouring of leading indentation: the indent rainbow (levels in rotating colours, with
// error and tab-mix colours for suspicious indentation) and the indentation guide lines. The
// settings that drive it are compiled into one process-wide record by the settings layer.
#pragma once
#include "ui/look_tables.h"
#include "ui/view.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace search {
struct Regex;
}

namespace ui {

// The built-in defaults of the settings, for a process whose settings have not been applied.
void indent_rainbow_style_defaults(Indent_Rainbow_Style &style);

// Whether a language list names a language: an exact match, or an entry "*".
bool indent_rainbow_listed(std::span<const std::string> list, std::string_view language);

struct Line_Indent {
  int64_t width = 0;  // columns of leading whitespace
  bool has_tab = false, has_space = false, blank = false;
  std::string text;  // the line's first bytes as read
};
// Measures a line's indentation from at most its first 512 bytes.
Line_Indent line_indent_measure(const editor::Editor &editor, int64_t line, int64_t tab_size);

enum class Indent_Kind : uint8_t { Normal, Error, Tab_Mix };
// The indentation a row's line shows: its width and kind (blank lines take their context's).
struct Indent_Shown {
  int64_t width = 0;
  Indent_Kind kind = Indent_Kind::Normal;
};
Indent_Shown indent_shown(const editor::Editor &editor, const Indent_Rainbow_Style &style, int64_t line,
                          int64_t tab_size);

// The language id the view colours by: the syntax state's, the view's own, else "plaintext".
std::string_view view_language(const View &view);

// Draws the rainbow and guides of a first row of its line.
void draw_indent_rainbow(View &view, ImDrawList *draw_list, const View_Row &row);

}
