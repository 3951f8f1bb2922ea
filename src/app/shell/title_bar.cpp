/*
 * Splits a window into a title strip, sidebar, bottom panel and editor area and draws them in
 * immediate mode. The geometry functions only compute; the drawing functions combine their results
 * with the sidebar, history and full-screen state in App_Window. Drawing the strip also tells the
 * platform window its height and whether a button is under the pointer. A button's command runs
 * after the strip is drawn, and the panel comes before the editors because its height decides what
 * is left for them.
 */
#include "app/shell/title_bar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/commands/commands.h"
#include "app/menus/menu_bar.h"
#include "app/shell/panel.h"
#include "app/shell/panes.h"
#include "app/project/sidebar.h"
#include "app/shell/status_bar.h"
#include "app/workspace/workspace.h"
#include "icons/icons.h"
#include "platform/temp.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "ui/chrome.h"
#include "ui/widgets.h"

namespace app {

namespace {

struct Title_Button {
  Titlebar_Action action;
  const char *title;
  const char *command;
  // Space after this button. The buttons start at x = 8, 46 and 76 and the row ends at 100;
  // TITLE_MENU_BAR_X repeats the 14 and 6, so change both together.
  float gap;
};
// The arrays tips, enabled and icon in draw_title_bar use the same index: reorder them together
// with these rows.
constexpr Title_Button TITLE_BUTTONS[3] = {
    {Titlebar_Action::Toggle_Sidebar, "Toggle Primary Side Bar", "workbench.action.toggleSidebarVisibility", 14},
    {Titlebar_Action::Back, "Go Back", "workbench.action.navigateBack", 6},
    {Titlebar_Action::Forward, "Go Forward", "workbench.action.navigateForward", 0},
};

using ui::snap;

}

float sidebar_width(float stored, float display_width) {
  // The minimum also limits the cap, so a narrow window still gets 170: at a width of 200 the cap
  // is max(120, 170). At 1000 a stored 700 is drawn as 600.
  return std::min(std::max(stored, SIDEBAR_MIN), std::max(0.6f * display_width, SIDEBAR_MIN));
}

Regions regions(const App_Window *w, float display_width, float display_height) {
  Regions r;
  r.title = w->platform && platform::is_full_screen(w->platform) ? 0 : TITLE_BAR_HEIGHT;
  r.content = display_height - r.title - STATUS_BAR_HEIGHT;
  r.sidebar = w->sidebar_visible ? sidebar_width(w->sidebar_width, display_width) : 0;
  return r;
}

Title_Place title_place(std::string_view name, float display_width, float left, float right,
                        const ui::Measure &measure) {
  Title_Place t;
  t.text = ui::ellipsize(name, right - left, measure);
  float tw = measure(t.text);
  // Centred on the whole window, not on the free gap: 100 wide in 800 gives 350, but a `left` of
  // 400 pushes it to 400.
  t.x = std::round(std::max((display_width - tw) / 2, left));
  return t;
}

std::string window_title(App_Window *w) {
  Tab *tab = active_tab(w);
  std::string_view folder = last_element(w->folder);
  if (tab && !folder.empty())
    return fmt::format("{} \u2014 {}", tab_name(tab), folder);
  if (tab)
    return tab_name(tab);
  if (!folder.empty())
    return std::string(folder);
  return "Orvex";
}

void draw_title_bar(App_Window *w) {
  platform::Platform_Window *p = w->platform;
  const ui::Chrome_Colours colours = ui::chrome_colours(ui::look().palette);
  float W = ImGui::GetIO().DisplaySize.x;
  std::string_view tips[3];
  for (int i = 0; i < 3; i++) tips[i] = command_tip(w, TITLE_BUTTONS[i].title, TITLE_BUTTONS[i].command);
  // Cleared before the full-screen return, so a hover from an earlier frame does not linger.
  p->titlebar_hot = false;
  float T = platform::is_full_screen(p) ? 0 : TITLE_BAR_HEIGHT;
  p->titlebar_height = T;
  if (T == 0)
    return;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, TITLE_BAR_HEIGHT), ui::gui_color(colours.title_bar));

  const Nav_History &h = w->history;
  // Back needs an entry before the current one, Forward one after it. An empty history has index
  // -1, so both tests fail (-1 + 1 < 0 is false).
  bool enabled[3] = {true, h.index >= 1, h.index + 1 < int64_t(h.entries.size())};
  uint16_t icon[3] = {uint16_t(w->sidebar_visible ? 637 : 638), 639, 640};
  float x = TITLE_FIRST_BUTTON_X, y = (TITLE_BAR_HEIGHT - TITLE_BUTTON) / 2;
  Titlebar_Action chosen = Titlebar_Action::None;
  for (int i = 0; i < 3; i++) {
    const Title_Button &b = TITLE_BUTTONS[i];
    // The buttons share one label; the pushed action gives each its own ImGui ID.
    ImGui::PushID(int(b.action));
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    bool clicked = ImGui::InvisibleButton("##titlebar", ImVec2(TITLE_BUTTON, TITLE_BUTTON));
    ImGui::PopID();
    if (ImGui::IsItemHovered()) {
      p->titlebar_hot = true;
      if (enabled[i])
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + TITLE_BUTTON, y + TITLE_BUTTON), ui::gui_color(colours.title_hover),
                          5);
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal) &&
          ui::tooltip(tips[i], x, y, x + TITLE_BUTTON, y + TITLE_BUTTON))
        p->wants_frame = true;
    }
    icons::draw(dl, icon[i], ui::gui_color(enabled[i] ? colours.title_ink : colours.title_disabled), snap(x + 4),
                snap(y + 4), 16, ui::density());
    if (clicked && enabled[i] && chosen == Titlebar_Action::None)
      chosen = b.action;
    x += TITLE_BUTTON + b.gap;
  }

  // The folder name, clear of the buttons and of the window controls at the right end.
  std::string_view folder = last_element(w->folder);
  if (!folder.empty()) {
    float controls = p->buttons[1].w > 0 ? p->buttons[1].x : W;
    Title_Place t = title_place(folder, W, std::max(x, menu_bar_right(TITLE_MENU_BAR_X)) + 16,
                                std::min(W, controls) - 16, ui::text_width);
    dl->AddText(ImVec2(t.x, ui::text_top(0, TITLE_BAR_HEIGHT)), ui::gui_color(colours.title_ink), t.text.c_str());
  }
  platform::draw_window_buttons(p, dl, colours.controls);

  switch (chosen) {
  case Titlebar_Action::Toggle_Sidebar: run_command(w, "workbench.action.toggleSidebarVisibility"); break;
  case Titlebar_Action::Back: run_command(w, "workbench.action.navigateBack"); break;
  case Titlebar_Action::Forward: run_command(w, "workbench.action.navigateForward"); break;
  case Titlebar_Action::None: break;
  }
}

void draw_regions(App_Window *w, bool focused) {
  ImVec2 display = ImGui::GetIO().DisplaySize;
  Regions r = regions(w, display.x, display.y);
  float S = r.sidebar;
  bool sidebar_hot = false;
  if (w->sidebar_visible) {
    // S was fixed before the drag is read, so a moved divider shows from the next frame. The
    // stored width may pass the limits: a pointer at 100 stores 100, drawn as 170.
    Divider_State d = divider_drag(w->sidebar_drag, false, S, r.title, r.content);
    // The stored width follows the pointer; the limits apply where it is drawn.
    if (d.dragging)
      w->sidebar_width = ImGui::GetIO().MousePos.x;
    sidebar_hot = d.hot;
    draw_sidebar(w, focused, 0, r.title, S, r.content);
  }
  Panel_Frame panel = draw_panel(w, S, r.title, display.x - S, r.content);
  float P = panel.height;
  draw_layout(w, w->workspace.root, focused, S, r.title, display.x - S, r.content - P);
  if (w->sidebar_visible)
    divider_line(false, sidebar_hot, S, r.title, r.content);
  // A panel of zero height gets no divider; otherwise the line lies on the panel's top edge, P
  // above the status bar.
  if (P > 0)
    divider_line(true, panel.divider_hot, S, r.title + r.content - P, display.x - S);
}

}
