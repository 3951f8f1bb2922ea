#include "app/shell/panel.h"

#include <imgui.h>

#include <algorithm>

#include "app/lsp/lsp_state.h"
#include "app/shell/panes.h"
#include "ui/git_log.h"
#include "ui/lsp_output.h"
#include "ui/widgets.h"

namespace app {

float panel_height(float stored, float available) {
  return std::min(std::max(stored, PANEL_MIN_HEIGHT), std::max(0.8f * available, PANEL_MIN_HEIGHT));
}

Panel_Frame draw_panel(App_Window *w, float x, float top, float width, float available) {
  Panel_State &s = w->panel;
  if (!s.visible)
    return {};
  if (s.height == 0)
    s.height = PANEL_DEFAULT_HEIGHT;
  const theme::Palette &p = ui::look().palette;
  float h = panel_height(s.height, available);
  float y = top + available - h;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + h), ui::gui_color(p.base));

  Divider_State d = divider_drag(s.divider, true, x, y, width);
  if (d.dragging)
    s.height = top + available - ImGui::GetIO().MousePos.y;

  ImVec2 m = ImGui::GetIO().MousePos;
  bool over_window = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  float lx = x + 16;
  float text_y = ui::text_top(y, PANEL_STRIP_HEIGHT);
  for (int i = 0; i < int(std::size(PANEL_TITLES)); i++) {
    float lw = ui::text_width(PANEL_TITLES[i]);
    bool active = int(s.tab) == i;
    bool hovered = over_window && !d.dragging && m.x >= lx && m.x < lx + lw && m.y >= y && m.y < y + PANEL_STRIP_HEIGHT;
    ui::text_at(dl, lx, text_y, active || hovered ? p.text : p.overlay1, PANEL_TITLES[i]);
    if (active)
      dl->AddRectFilled(ImVec2(lx, y + PANEL_STRIP_HEIGHT - 2), ImVec2(lx + lw, y + PANEL_STRIP_HEIGHT),
                        ui::gui_color(p.mauve));
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      s.tab = Panel_Tab(i);
    lx += lw + 24;
  }

  ImGui::SetCursorScreenPos(ImVec2(x, y + PANEL_STRIP_HEIGHT));
  if (s.tab == Panel_Tab::Git_Log)
    ui::draw_git_log(w->git_log, width, h - PANEL_STRIP_HEIGHT);
  if (s.tab == Panel_Tab::Output) {
    Lsp_State &l = lsp_state(w);
    std::vector<ui::Lsp_Output_Batch> batches;
    for (const Output_Batch &b : l.output) batches.push_back({b.server, b.entries});
    ui::draw_lsp_output(batches, l.output_changed, width, h - PANEL_STRIP_HEIGHT);
  }
  return {h, d.dragging || d.hot};
}

void toggle_panel(App_Window *w) {
  w->panel.visible = !w->panel.visible;
  if (w->panel.height == 0)
    w->panel.height = PANEL_DEFAULT_HEIGHT;
}

}
