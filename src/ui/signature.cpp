/*
 * Paints a signature popup by hand on the ImGui draw list, with the documentation laid out below.
 * The label is wrapped into rows first, then walked one character at a time. Text gathers in a run
 * that is painted when the row or the highlight changes, so a run has one row and one colour.
 * ImGui does not measure text painted this way, so a dummy item of the same size reserves its
 * space.
 */
#include "ui/signature.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "base/utf8.h"
#include "editor/unicode.h"
#include "fonts/faces.h"
#include "fonts/fonts.h"
#include "ui/widgets.h"

namespace ui {

void flush_run(ImFont *font, float size, ImDrawList *list, std::string &run, bool active, float x, float line_top,
               float line_height) {
  if (run.empty())
    return;
  const theme::Palette &p = look().palette;
  add_text_px(list, font, gui_color(active ? p.peach : p.text), run, size, x,
              run_top(font, size, line_top, line_height));
  run.clear();
}

void draw_signature(Info_Box &box, const lsp::Signature_Help &help, float anchor_x, float anchor_y, float row_height,
                    const Info_Context &context) {
  ImFont *mono = context.code_font;
  const float mono_size = context.code_size;
  const int64_t count = help.signatures.size();
  if (count == 0 || !mono)
    return;
  // An index outside the list moves to the nearest signature: 7 of 3 becomes 2. The empty list has
  // returned above, since clamp needs its upper bound not below the lower one.
  const int64_t active = std::clamp<int64_t>(help.active_signature, 0, count - 1);
  const lsp::Signature &sig = help.signatures[active];
  // The signature's own parameter index wins, and a negative one falls back to the index of the
  // whole answer. If neither is in range, pstart stays -1 and nothing is highlighted.
  const int64_t param = sig.active_parameter >= 0 ? sig.active_parameter : help.active_parameter;
  std::string docs;
  int64_t pstart = -1, pend = -1;
  if (param >= 0 && param < sig.parameters.size()) {
    const lsp::Parameter &pa = sig.parameters[param];
    pstart = pa.start, pend = pa.end;
    if (!pa.documentation.value.empty())
      docs = std::string(pa.documentation.value) + "\n\n";
  }
  docs += sig.documentation.value;

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float W = info_box_width(display.x);
  // The inner maximum keeps the right limit at 8 or more, so a box wider than the display starts
  // at the left margin. box.size is read before this call lays anything out.
  const float x = std::min(std::max(anchor_x, 8.0f), std::max(display.x - box.size[0] - 8, 8.0f));
  const bool above = anchor_y - box.size[1] - 4 > 40;
  const float y = above ? anchor_y - 4 : anchor_y + row_height + 4;
  // The pointer goes through: the box never takes a click from the text under it.
  const bool open = info_window_begin("##signature", false, x, y, 0, above ? 1 : 0,
                                      W + 20 + ImGui::GetStyle().ScrollbarSize, std::min(display.y * 0.5f, 300.0f));
  if (open) {
    const Look &l = look();
    const float L = std::round(mono_size * 1.45f);
    const float C = mono->GetFontBaked(mono_size)->GetCharAdvance('0');
    ImDrawList *list = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float label_x = origin.x;
    if (count >= 2) {
      char counter[48];
      snprintf(counter, sizeof counter, "%lld/%lld", (long long)(active + 1), (long long)count);
      add_text_px(list, mono, gui_color(l.palette.overlay1), counter, mono_size, origin.x,
                  run_top(mono, mono_size, origin.y, L));
      label_x += mono->CalcTextSizeA(mono_size, FLT_MAX, 0, counter).x + 8;
    }
    const float offset = label_x - origin.x;
    const std::string_view label = sig.label;
    // The column count is what fits beside the counter, at least 8: 400 pixels at 8 each give 50.
    // The lower limit on C avoids a division by zero.
    const int64_t columns = std::max<int64_t>(8, int64_t((W - offset) / std::max(C, 1.0f)));
    const std::vector<Wrap_Row> rows = wrap_rows(label, columns, true);
    std::string run;
    bool in_param = false;
    size_t row = 0;
    int64_t row_cols = 0, run_cols = 0, widest = 0;
    // Captures by reference, so it must run before row or in_param changes, or the old text would
    // land in the new row or colour.
    auto flush = [&] {
      flush_run(mono, mono_size, list, run, in_param, label_x + C * float(run_cols), origin.y + L * float(row), L);
      run_cols = row_cols;
    };
    size_t i = 0;
    while (i < label.size()) {
      if (row + 1 < rows.size() && int64_t(i) >= rows[row + 1].start) {
        flush();
        row++;
        row_cols = run_cols = 0;
      }
      const bool inside = pstart >= 0 && int64_t(i) >= pstart && int64_t(i) < pend;
      if (inside != in_param) {
        flush();
        in_param = inside;
      }
      const base::Utf8_Char ch = base::decode_utf8(label, i);
      run.append(label.substr(i, size_t(ch.len)));
      // A malformed sequence counts with the width of the replacement character, while its
      // original bytes go into the run.
      row_cols += rune_cells(ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER);
      widest = std::max(widest, row_cols);
      i += size_t(ch.len);
    }
    // No change of row or colour follows the last run, so it is painted here.
    flush();
    const float label_w = offset + C * float(widest), label_h = L * float(rows.size());
    if (!docs.empty()) {
      info_layout(box, docs, context, W);
      const float G = std::round(ImGui::GetFontSize() / 2);
      const float line_y = std::round(origin.y + label_h + G);
      const ImVec2 win = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      list->AddLine(ImVec2(win.x, line_y + 0.5f), ImVec2(win.x + size.x, line_y + 0.5f), gui_color(l.palette.surface1));
      // Reserves the label, a gap, the one-pixel rule and a second gap.
      ImGui::Dummy(ImVec2(label_w, label_h + 2 * G + 1));
      info_draw(box, context, std::max(label_w, box.preview.content_width));
    } else {
      ImGui::Dummy(ImVec2(label_w, label_h));
    }
  }
  info_window_end(&box);
}

}
