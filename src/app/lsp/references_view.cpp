// The References tab: a file row over each file's entries, each entry its line's preview with the
// range highlighted (and, in a rename's preview, a check box, the old text struck through and the
// new text beside it). Rows are placed by arithmetic from the group table, so a frame lays out
// only the rows that can be seen.
#include "app/lsp/references.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/documents/open.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/problems.h"
#include "app/lsp/rename.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "ui/widgets.h"

namespace app {

std::string new_text_line(std::string_view text) {
  size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() == '\n')
    lines--;
  std::string shown(first_line_of(text));
  if (lines > 0)
    shown += fmt::format("  (+{} {})", lines, lines == 1 ? "line" : "lines");
  return shown;
}

namespace {

// One entry's row; true when a reference row was clicked.
bool draw_entry(Reference_Item &item, size_t index, float row_h, bool preview) {
  const theme::Palette &p = ui::look().palette;
  ImGui::PushID(int(index));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float left = ImGui::GetCursorPosX();
  bool clicked = ImGui::Selectable("##ref", false, ImGuiSelectableFlags_AllowOverlap, ImVec2(0, row_h));
  float x = at.x + 22;
  if (preview) {
    clicked = false;
    ImGui::SameLine();
    ImGui::SetCursorPosX(left + 22);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, std::max(0.f, (row_h - ImGui::GetFontSize()) / 2 - 1)));
    ImGui::Checkbox("##keep", &item.keep);
    ImGui::PopStyleVar();
    x = ImGui::GetItemRectMax().x + 6;
  }
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float ty = ui::text_top(at.y, row_h);
  const std::string_view text = item.preview;
  const size_t hs = size_t(std::clamp<int64_t>(item.highlight_start, 0, int64_t(text.size())));
  const size_t he = size_t(std::clamp<int64_t>(item.highlight_end, int64_t(hs), int64_t(text.size())));
  const std::string_view before = text.substr(0, hs), hit = text.substr(hs, he - hs), after = text.substr(he);
  ui::text_at(dl, x, ty, p.subtext1, before);
  x += ui::text_width(before);
  const float hw = ui::text_width(hit);
  dl->AddRectFilled(ImVec2(x, at.y + 1), ImVec2(x + hw, at.y + row_h - 1), ui::gui_rgba(ui::look().editor.find_match),
                    2);
  ui::text_at(dl, x, ty, p.text, hit);
  x += hw;
  if (preview && !item.new_text.empty()) {
    const float mid = std::floor(at.y + row_h / 2);
    dl->AddLine(ImVec2(x - hw, mid + 0.5f), ImVec2(x, mid + 0.5f), ui::gui_color(p.red), 1);
    x += 2;
    // One line a row: the new text's first line, and how many more it brings.
    const std::string shown = new_text_line(item.new_text);
    ui::text_at(dl, x, ty, p.green, shown);
    x += ui::text_width(shown) + 4;
  }
  ui::text_at(dl, x, ty, p.subtext1, after);
  ImGui::PopID();
  return clicked;
}

}

void draw_references(App_Window *w, float width, float height) {
  Lsp_State &l = lsp_state(w);
  Reference_List &list = l.references;
  const theme::Palette &p = ui::look().palette;
  ui::panel_body_begin("##references", width, height);
  if (list.items.empty() && list.title.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.overlay1));
    ImGui::TextUnformatted("No results. Use Go to References (Shift+F12) or Rename (F2).");
    ImGui::PopStyleColor();
    ui::panel_body_end();
    return;
  }
  const bool preview = l.rename.preview_shown;
  // The buttons' frames are as tall as the text's descenders need.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 2));
  if (preview)
    ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.subtext0));
  ImGui::TextUnformatted(list.title.data(), list.title.data() + list.title.size());
  ImGui::PopStyleColor();
  if (preview) {
    ImGui::SameLine();
    if (ImGui::Button("Apply")) {
      ImGui::PopStyleVar();
      ui::panel_body_end();
      rename_apply_preview(w);
      return;
    }
    ImGui::SameLine();
    if (ImGui::Button("Discard")) {
      ImGui::PopStyleVar();
      ui::panel_body_end();
      rename_discard_preview(w);
      return;
    }
  }
  ImGui::PopStyleVar();
  const float L = ImGui::GetTextLineHeightWithSpacing();
  const float top = ImGui::GetCursorPosY(), left = ImGui::GetCursorPosX();
  const float scroll = ImGui::GetScrollY(), bottom = scroll + ImGui::GetWindowHeight();
  // Group g's file row, then its entries, every row L high.
  auto file_y = [&](size_t g) { return top + L * float(g + size_t(list.groups[g])); };
  size_t lo = 0, hi = list.groups.size();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    (file_y(mid) <= scroll ? lo : hi) = mid;
  }
  const Reference_Item *clicked = nullptr;
  for (size_t g = lo; g < list.groups.size(); g++) {
    const float y = file_y(g);
    if (y >= bottom)
      break;
    const int64_t first = list.groups[g];
    const int64_t end = g + 1 < list.groups.size() ? list.groups[g + 1] : int64_t(list.items.size());
    if (y + L > scroll) {
      ImGui::SetCursorPos(ImVec2(left, y));
      draw_file_heading(w, list.items[size_t(first)].path, L);
    }
    const float rows_top = y + L;
    for (int64_t i = first + std::max<int64_t>(0, int64_t(std::floor((scroll - rows_top) / L))); i < end; i++) {
      const float ry = rows_top + L * float(i - first);
      if (ry >= bottom)
        break;
      ImGui::SetCursorPos(ImVec2(left, ry));
      if (draw_entry(list.items[size_t(i)], size_t(i), L, preview))
        clicked = &list.items[size_t(i)];
    }
  }
  ImGui::SetCursorPos(ImVec2(left, top + L * float(list.groups.size() + list.items.size())));
  ImGui::Dummy(ImVec2(0, 0));
  ui::panel_body_end();
  if (clicked) {
    // Opening may change the list: take what the click needs first.
    const std::string path = clicked->path;
    goto_location_path(w, path, {clicked->line, clicked->character}, list.encoding, list.client);
  }
}

}
