/*
 * Shows the update offer, or the download's progress in its place, and passes the answer to the
 * update driver. A window's frame first checks that there is something to show and that it is the
 * host, so the toast appears in one window at a time. The panel, text and bar are painted straight
 * onto the draw list, while the buttons are invisible GUI items with their looks painted over
 * them. Their widths are worked out both in the button and in the layout, and the two must agree.
 */
#include "app/updates/update_toast.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/dialogs.h"
#include "platform/updates.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr uint16_t UPDATE_ICON = 666;
constexpr float TOAST_HEIGHT = 44;

const theme::Palette &toast_palette() { return ui::look().palette; }

}

bool toast_button(ImDrawList *dl, const char *label, bool primary, float x, float y) {
  const theme::Palette &p = toast_palette();
  float t = label && *label ? ui::text_width(label) : 0;
  // The padding is split evenly when the label is drawn: 9 on both sides for the primary button, 6
  // for the other. A primary label 70 wide makes a button of 88.
  float width = t + (primary ? 18 : 12), height = 20;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  bool clicked = ImGui::InvisibleButton(label, ImVec2(width, height));
  bool hovered = ImGui::IsItemHovered();
  uint32_t ink;
  if (primary) {
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(p.mauve, hovered ? 216 / 255.f : 1),
                      4);
    ink = p.base;
  } else if (hovered) {
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(p.surface0), 4);
    ink = p.text;
  } else {
    // The secondary button has no background until it is hovered, only a dimmer label.
    ink = p.overlay2;
  }
  ui::text_at(dl, x + (width - t) / 2, ui::text_top(y, height), ink, label ? label : "");
  return clicked;
}

platform::Platform_Window *update_toast_host() {
  // A window already marked closed can still be in the list, so it is passed over here.
  for (platform::Platform_Window *w : platform::windows)
    if (!w->closed && platform::is_focused(w))
      return w;
  if (platform::last_main && !platform::last_main->closed)
    return platform::last_main;
  // back() on an empty list is undefined, hence the test first.
  return platform::windows.empty() ? nullptr : platform::windows.back();
}

// The 16 leave 8 at both sides. A window 300 wide gives 284; from 356 on the width stays at 340.
float update_toast_width(float display_width) { return std::min(display_width - 16, 340.f); }

float update_progress_fill(uint64_t received, uint64_t expected, float bar) {
  // An expected length of 0 means unknown and avoids the division. More bytes than expected count
  // as a full bar. On a bar of 160, 50 of 200 bytes fill 40, while 1 of 200 would fill 0.8 and is
  // raised to 8.
  float progress = expected != 0 ? float(std::min(double(received) / double(expected), 1.0)) : 0;
  return progress > 0 ? std::max(progress * bar, 8.f) : 0;
}

void update_toast_frame(App_Window *w) {
  const platform::Update_State &s = platform::update_state;
  // A running install keeps the toast up even when the version is empty.
  if (s.version.empty() && !s.install)
    return;
  if (update_toast_host() != w->platform)
    return;
  const theme::Palette &p = toast_palette();
  ImVec2 display = ImGui::GetIO().DisplaySize;
  float width = update_toast_width(display.x);
  float x = ui::snap(8), y = ui::snap(display.y - STATUS_BAR_HEIGHT - 8 - TOAST_HEIGHT);

  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::SetNextWindowSize(ImVec2(width, TOAST_HEIGHT));
  // The GUI's own background is made clear because the rounded one is drawn by hand below.
  ImGui::SetNextWindowBgAlpha(0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  bool open = ImGui::Begin("##update-toast", nullptr,
                           ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                               ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                               ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                               ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
  if (open) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + TOAST_HEIGHT), ui::gui_color(p.mantle), 8);
    dl->AddRect(ImVec2(x, y), ImVec2(x + width, y + TOAST_HEIGHT), ui::gui_color(p.surface0), 8, 0, 1);
    icons::draw(dl, UPDATE_ICON, ui::gui_color(p.subtext0), ui::snap(x + 12), ui::snap(y + 14), 16, ui::density());
    ui::text_at(dl, x + 40, ui::text_top(y, TOAST_HEIGHT), p.text, "New update available");

    float right = x + width - 12;
    // The 18 and 12 repeat the padding in toast_button, and the 4 is the gap between the buttons.
    // With labels 80 and 36 wide and the right edge at 336, "Install Now" starts at 238 and
    // "Later" at 186. A change of padding there has to be made here too.
    float x1 = right - (ui::text_width("Install Now") + 18);
    float x2 = x1 - (ui::text_width("Later") + 12 + 4);
    if (s.install) {
      // The bar takes the span of the two buttons, so their labels are measured even when they
      // aren't drawn.
      float bx = ui::snap(x2), by = ui::snap(y + 18);
      dl->AddRectFilled(ImVec2(bx, by), ImVec2(right, by + 8), ui::gui_color(p.surface1), 4);
      if (float fill = update_progress_fill(s.received, s.expected, right - bx); fill > 0)
        dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + fill, by + 8), ui::gui_color(p.mauve), 4);
    } else {
      // After "Install Now" took the offer, a click on "Later" in the same frame finds none.
      if (toast_button(dl, "Install Now", true, x1, y + 12))
        platform::update_answer(false);
      if (toast_button(dl, "Later", false, x2, y + 12))
        platform::update_answer(true);
    }
  }
  // End is due even when Begin returned false, and the pop count must match the two pushes above.
  ImGui::End();
  ImGui::PopStyleVar(2);
}

void check_for_updates(App_Window *) {
  if (!platform::update_check_by_user())
    platform::alert("Updates are off in this build", "Only signed releases of Orvex can update themselves.");
}

}
