/*
 * Draws the bottom panel and keeps its state in w->panel: whether it shows, its tab and its
 * height. draw_panel settles the height, handles the drag of the top edge and the clicks on the
 * labels, then draws the chosen tab's body, so a click shows its tab in the same frame. The toggle
 * and show functions only change that state, and the next draw follows it.
 */
#include "app/shell/panel.h"

#include <imgui.h>

#include <algorithm>

#include "app/lsp/lsp_state.h"
#include "app/shell/panes.h"
#include "app/terminal/terminal_panel.h"
#include "ui/git_log.h"
#include "ui/lsp_output.h"
#include "ui/widgets.h"

namespace app {
namespace {

// Indexed by Panel_Tab, like PANEL_TITLES, so the order must match the enum's. Sessions store
// these names, so renaming one makes panel_tab_named return none for an older session.
constexpr std::string_view TAB_NAMES[] = {"Problems", "Output", "References", "Terminal", "Git_Log"};

void draw_output(App_Window *w, float width, float height) {
  Lsp_State &l = lsp_state(w);
  std::vector<ui::Lsp_Output_Batch> batches;
  batches.reserve(l.output.size());
  for (const Output_Batch &b : l.output) batches.push_back({b.server, b.entries});
  ui::draw_lsp_output(batches, l.output_changed, width, height);
}

}

// With 600 available, a stored 700 gives 480 and a stored 50 gives 90. With only 100 available the
// upper limit would be 80, so it is raised to 90.
float panel_height(float stored, float available) {
  return std::min(std::max(stored, PANEL_MIN_HEIGHT), std::max(0.8f * available, PANEL_MIN_HEIGHT));
}

Panel_Frame draw_panel(App_Window *w, float x, float top, float width, float available) {
  Panel_State &s = w->panel;
  if (!s.visible)
    return {};
  // Zero stands for a height never set.
  if (s.height == 0)
    s.height = PANEL_DEFAULT_HEIGHT;
  const theme::Palette &p = ui::look().palette;
  float h = panel_height(s.height, available);
  float y = top + available - h;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + h), ui::gui_color(p.base));

  // The stored height follows the pointer unclamped; the limits apply where it is drawn.
  Divider_State d = divider_drag(s.divider, true, x, y, width);
  // The new height takes effect in the next frame, as h was computed above. With the area ending
  // at 900 and the pointer at 650, it becomes 250.
  if (d.dragging)
    s.height = top + available - ImGui::GetIO().MousePos.y;

  ImVec2 m = ImGui::GetIO().MousePos;
  bool over_window = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  float lx = x + 16;
  float text_y = ui::text_top(y, PANEL_STRIP_HEIGHT);
  for (int i = 0; i < int(std::size(PANEL_TITLES)); i++) {
    float lw = ui::text_width(PANEL_TITLES[i]);
    bool active = int(s.tab) == i;
    // Labels do not react during a drag, when the pointer may pass over them.
    bool hovered = over_window && !d.dragging && m.x >= lx && m.x < lx + lw && m.y >= y && m.y < y + PANEL_STRIP_HEIGHT;
    ui::text_at(dl, lx, text_y, active || hovered ? p.text : p.overlay1, PANEL_TITLES[i]);
    if (active)
      dl->AddRectFilled(ImVec2(lx, y + PANEL_STRIP_HEIGHT - 2), ImVec2(lx + lw, y + PANEL_STRIP_HEIGHT),
                        ui::gui_color(p.mauve));
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      s.tab = Panel_Tab(i);
    lx += lw + 24;
  }

  float body_top = y + PANEL_STRIP_HEIGHT, body_h = h - PANEL_STRIP_HEIGHT;
  ImGui::SetCursorScreenPos(ImVec2(x, body_top));
  switch (s.tab) {
  case Panel_Tab::Problems: draw_problems(w, width, body_h); break;
  case Panel_Tab::Output: draw_output(w, width, body_h); break;
  case Panel_Tab::References: draw_references(w, width, body_h); break;
  case Panel_Tab::Terminal: draw_terminal_panel(w, x, body_top, width, body_h); break;
  case Panel_Tab::Git_Log: ui::draw_git_log(w->git_log, width, body_h); break;
  }
  return {h, d.dragging || d.hot};
}

void toggle_panel(App_Window *w) {
  w->panel.visible = !w->panel.visible;
  if (w->panel.height == 0)
    w->panel.height = PANEL_DEFAULT_HEIGHT;
}

void show_problems(App_Window *w) {
  w->panel.visible = true;
  w->panel.tab = Panel_Tab::Problems;
}

void show_output(App_Window *w) {
  w->panel.visible = true;
  w->panel.tab = Panel_Tab::Output;
}

std::string_view panel_tab_name(Panel_Tab tab) {
  size_t i = size_t(tab);
  // A value outside the table falls back to "Problems".
  return i < std::size(TAB_NAMES) ? TAB_NAMES[i] : TAB_NAMES[0];
}

std::optional<Panel_Tab> panel_tab_named(std::string_view name) {
  for (size_t i = 0; i < std::size(TAB_NAMES); i++)
    if (TAB_NAMES[i] == name)
      return Panel_Tab(i);
  return std::nullopt;
}

}
