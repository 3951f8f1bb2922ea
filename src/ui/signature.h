// The signature-help box above (or below) the caret: "2/3" when the answer has several
// signatures, the active signature's label wrapped to the box with its active parameter in the
// accent colour, then the documentation of the parameter and of the signature under a rule.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "lsp/parse.h"
#include "ui/info_box.h"

struct ImDrawList;
struct ImFont;

namespace ui {

// Columns a code point takes: 0 for marks and format characters, 2 for wide ones, else 1.
int rune_cells(char32_t c);

struct Wrap_Row {
  int64_t start = 0;   // byte
  int64_t column = 0;  // of its first character, counted from the text's start
};
// Rows of at most `columns` columns (at least one character each); with `at_spaces` a row
// breaks after the last blank that fits when there is one.
std::vector<Wrap_Row> wrap_rows(std::string_view text, int64_t columns, bool at_spaces);

// The pixel top of a run of `font` at `size` whose capitals are centred in a line from `line_top`
// `line_height` tall.
float run_top(ImFont *font, float size, float line_top, float line_height);
// Draws a pending run and empties it; nothing for an empty run.
void flush_run(ImFont *font, float size, ImDrawList *list, std::string &run, bool active, float x, float line_top,
               float line_height);

// The box for a signature help answer, the caret's screen position (top of its row) and the row's
// height, the label in `mono` at `mono_size`.
void draw_signature(Info_Box &box, const lsp::Signature_Help &help, float anchor_x, float anchor_y, float row_height,
                    ImFont *mono, float mono_size);

}
