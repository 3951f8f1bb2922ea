// The signature-help box above (or below) the caret: "2/3" when the answer has several
// signatures, the active signature's label wrapped to the box with its active parameter in the
// accent colour, then the documentation of the parameter and of the signature under a rule.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "lsp/parse.h"
#include "ui/markdown.h"
#include "ui/markdown_preview.h"

struct ImDrawList;
struct ImFont;

namespace ui {

// Draws a pending run and empties it; nothing for an empty run.
void flush_run(ImFont *font, float size, ImDrawList *list, std::string &run, bool active, float x, float line_top,
               float line_height);

// The box for a signature help answer, the caret's screen position (top of its row) and the row's
// height, the label in `mono` at `mono_size`.
void draw_signature(Info_Box &box, const lsp::Signature_Help &help, float anchor_x, float anchor_y, float row_height,
                    const Info_Context &context);

}
