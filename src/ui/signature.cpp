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

int rune_cells(char32_t c) {
  if (c == 0)
    return 0;
  const editor::ucd::Props p = editor::ucd::props(c);
  using C = editor::ucd::Category;
  if (p.category() == C::Mn || p.category() == C::Me || p.category() == C::Cf)
    return 0;
  return p.wide() ? 2 : 1;
}

std::vector<Wrap_Row> wrap_rows(std::string_view text, int64_t columns, bool at_spaces) {
  std::vector<Wrap_Row> rows{{0, 0}};
  columns = std::max<int64_t>(columns, 1);
  int64_t col = 0, row_col = 0;
  int64_t space_after = -1, space_col = 0;  // the byte after the row's last blank, and its column
  size_t i = 0;
  while (i < text.size()) {
    const base::Utf8_Char ch = base::decode_utf8(text, i);
    const int cells = rune_cells(ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER);
    if (col + cells - row_col > columns && int64_t(i) > rows.back().start) {
      if (at_spaces && space_after > rows.back().start) {
        rows.push_back({space_after, space_col});
      } else {
        rows.push_back({int64_t(i), col});
      }
      row_col = rows.back().column;
      space_after = -1;
      continue;  // the character is measured again on its new row (it may still not fit)
    }
    col += cells;
    i += size_t(ch.len);
    if (ch.c == ' ' && ch.well_formed) {
      space_after = int64_t(i);
      space_col = col;
    }
  }
  return rows;
}

float run_top(ImFont *font, float size, float line_top, float line_height) {
  const fonts::Font_Source *source = fonts::source_of(font);
  const float cap = source && source->font ? source->font->cap_height * size : size * 0.7f;
  const float ascent = font->GetFontBaked(size)->Ascent;
  return std::round(line_top + (line_height + cap) / 2 - ascent);
}

void flush_run(ImFont *font, float size, ImDrawList *list, std::string &run, bool active, float x, float line_top,
               float line_height) {
  if (run.empty())
    return;
  const theme::Palette &p = look().palette;
  add_text_px(list, font, gui_color(active ? p.peach : p.text), run, size, x, run_top(font, size, line_top, line_height));
  run.clear();
}

void draw_signature(Info_Box &box, const lsp::Signature_Help &help, float anchor_x, float anchor_y, float row_height,
                    ImFont *mono, float mono_size) {
  const int64_t count = help.signatures.size();
  if (count == 0 || !mono)
    return;
  const int64_t active = std::clamp<int64_t>(help.active_signature, 0, count - 1);
  const lsp::Signature &sig = help.signatures[active];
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
  const float W = std::floor(std::min(display.x - 52, 600.0f));
  const float x = std::min(std::max(anchor_x, 8.0f), std::max(display.x - box.width - 8, 8.0f));
  const bool above = anchor_y - box.height - 4 > 40;
  const float y = above ? anchor_y - 4 : anchor_y + row_height + 4;
  const bool open =
      info_window_begin("##signature", x, y, 0, above ? 1 : 0, W + 20, std::min(display.y * 0.5f, 300.0f));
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
    const int64_t columns = std::max<int64_t>(8, int64_t((W - offset) / std::max(C, 1.0f)));
    const std::vector<Wrap_Row> rows = wrap_rows(label, columns, true);
    std::string run;
    bool in_param = false;
    size_t row = 0;
    int64_t row_cols = 0, run_cols = 0, widest = 0;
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
      row_cols += rune_cells(ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER);
      widest = std::max(widest, row_cols);
      i += size_t(ch.len);
    }
    flush();
    const float label_w = offset + C * float(widest), label_h = L * float(rows.size());
    if (!docs.empty()) {
      info_layout(box, docs);
      const float G = std::round(ImGui::GetFontSize() / 2);
      const float line_y = std::round(origin.y + label_h + G);
      const ImVec2 win = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      list->AddLine(ImVec2(win.x, line_y + 0.5f), ImVec2(win.x + size.x, line_y + 0.5f), gui_color(l.palette.surface1));
      ImGui::Dummy(ImVec2(label_w, label_h + 2 * G + 1));
      info_draw(box, std::max(label_w, W), mono, mono_size);
    } else {
      ImGui::Dummy(ImVec2(label_w, label_h));
    }
  }
  info_window_end(box);
}

}
