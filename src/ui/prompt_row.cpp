/*
 * Paints the strip from back to front (fill, border, text, caret) and places the caret by
 * measuring the text in the same font and size that draw it.
 */
#include "ui/prompt_row.h"

#include "ui/widgets.h"

#include <imgui.h>

namespace ui {

void draw_prompt_row(ImDrawList *dl, ImFont *font, float size, std::string_view text, float x, float y, float width,
                     float height) {
  if (text.empty() || !dl || !font)
    return;
  const theme::Palette &p = look().palette;
  const float row = prompt_row_height(size);
  const float top = snap(y + height - row);
  dl->AddRectFilled(ImVec2(x, top), ImVec2(x + width, y + height), gui_color(p.mantle));
  dl->AddRectFilled(ImVec2(x, top), ImVec2(x + width, top + 1), gui_color(p.surface0));
  const float tx = snap(x + 12), ty = snap(top + 5);
  dl->AddText(font, size, ImVec2(tx, ty), gui_color(p.text), text.data(), text.data() + text.size());
  // Before snapping, a text that ends at x 100 puts the caret from 113 to 115: a gap of 13 pixels,
  // then a bar 2 pixels wide.
  const float end = tx + font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
  dl->AddRectFilled(ImVec2(snap(end + 13), ty), ImVec2(snap(end + 15), ty + size), gui_color(p.mauve));
}

}
