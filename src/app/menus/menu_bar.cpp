#include "app/menus/menu_bar.h"

#include <imgui.h>

#include <cmath>

#include "app/settings/apply_settings.h"
#include "app/menus/context_menus.h"
#include "app/menus/menus.h"
#include "app/shell/title_bar.h"
#include "platform/menu.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace app {

namespace {

float title_width(const char *title) { return ImGui::CalcTextSize(title).x + 2 * MENU_TITLE_PADDING; }

void place_titles(App_Window *w, float first_x) {
  Menu_Bar &bar = w->menu_bar;
  float x = first_x;
  float h = TITLE_BUTTON;
  float y = (TITLE_BAR_HEIGHT - h) / 2;
  for (int i = 0; i < MENU_COUNT; i++) {
    float tw = title_width(MENU_TITLES[size_t(i)]);
    float *r = bar.rects[i];
    r[0] = x, r[1] = y, r[2] = tw, r[3] = h;
    x += tw;
  }
  bar.count = MENU_COUNT;
}

}

float menu_bar_right(float first_x) {
  float x = first_x;
  for (const char *t : MENU_TITLES) x += title_width(t);
  return x;
}

void open_menu_bar(App_Window *w, int index) {
  Menu_Bar &bar = w->menu_bar;
  bar.open = true;
  std::vector<platform::Menu_Row> rows = build_menu(index);
  platform::Menu_Bar_Titles titles{bar.rects, bar.count, index, MENU_TITLES.data(), build_menu};
  const float *r = bar.rects[index];
  platform::Menu_Choice choice = platform::menu_track(rows, r[0], r[1] + r[3] + 2, &titles);
  bar.open = false;
  if (w->platform && w->platform->closed)
    return;
  look_activate(w);
  release_mouse_buttons(w);
  if (choice.tag >= 0)
    menu_choose(choice.tag);
  else if (choice.selector)
    menu_native(choice.selector);
  if (w->platform && !w->platform->closed)
    platform::stamp_activity(w->platform);
}

void draw_menu_bar(App_Window *w, float first_x) {
  platform::Platform_Window *p = w->platform;
  if (!p || platform::is_full_screen(p))
    return;
  place_titles(w, first_x);
  Menu_Bar &bar = w->menu_bar;
  const theme::Palette &pal = ui::look().palette;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  int clicked = -1;
  for (int i = 0; i < MENU_COUNT; i++) {
    const float *r = bar.rects[i];
    ImGui::PushID(1000 + i);
    ImGui::SetCursorScreenPos(ImVec2(r[0], r[1]));
    if (ImGui::InvisibleButton("##menu", ImVec2(r[2], r[3])))
      clicked = i;
    ImGui::PopID();
    bool hot = ImGui::IsItemHovered();
    if (hot) {
      p->titlebar_hot = true;
      dl->AddRectFilled(ImVec2(r[0], r[1]), ImVec2(r[0] + r[2], r[1] + r[3]), ui::gui_color(pal.surface0), 4);
    }
    const char *title = MENU_TITLES[size_t(i)];
    ImVec2 at(r[0] + MENU_TITLE_PADDING, ui::text_top(r[1], r[3]));
    dl->AddText(at, ui::gui_color(pal.subtext1), title);
    // The mnemonic, the first letter, underlined just below the baseline.
    float under = std::round(at.y + ImGui::GetFontSize() * 0.92f);
    float letter = ImGui::CalcTextSize(title, title + 1).x;
    dl->AddLine(ImVec2(at.x, under), ImVec2(at.x + letter, under), ui::gui_color(pal.subtext1), 1);
  }
  if (clicked < 0 && bar.pending >= 0 && bar.pending < MENU_COUNT)
    clicked = bar.pending;
  bar.pending = -1;
  if (clicked >= 0)
    open_menu_bar(w, clicked);
}

namespace {

// F10 and Alt with a mnemonic open the bar as on Linux desktops, unless the key map gives the
// stroke a command.
bool stroke_free(const keymap::Keymap &map, const keymap::Key_Stroke &stroke) {
  if (map.pending)
    return false;
  for (const keymap::Key_Binding &b : map.bindings)
    if (b.strokes[0] == stroke)
      return false;
  return true;
}

// The menu whose mnemonic Alt was pressed with, or -1.
int mnemonic_menu(const keymap::Key_Stroke &stroke) {
  if (stroke.mods != keymap::MOD_ALT || stroke.key.size() != 1)
    return -1;
  for (int i = 0; i < MENU_COUNT; i++)
    if (MENU_MNEMONICS[size_t(i)] == stroke.key[0])
      return i;
  return -1;
}

// Opened here, outside the window's frame, when the bar has been drawn: other windows keep
// drawing while the menu is open.
void open_from_key(App_Window *w, int index) {
  if (w->menu_bar.count > 0 && w->platform && !w->platform->closed)
    open_menu_bar(w, index);
  else
    w->menu_bar.pending = index;
  if (w->platform && !w->platform->closed)
    platform::stamp_activity(w->platform);
}

}

bool menu_bar_key(App_Window *w, const platform::Key_Event &event) {
  Menu_Bar &bar = w->menu_bar;
  if (event.alt_key) {
    // The Alt key itself is the menu bar's: the window's GUI never sees it go down, so it never
    // believes it held once the menu has taken its release (Alt as a modifier still reaches it
    // with every other key and click).
    uint64_t pointer = w->platform ? w->platform->pointer_events : 0;
    if (event.action == platform::Key_Action::Press) {
      bar.alt_down = true;
      bar.alt_pointer = pointer;
    } else if (event.action == platform::Key_Action::Release && bar.alt_down) {
      bar.alt_down = false;
      // Alt held with a click, a drag or the wheel was the mouse's modifier: the release goes on
      // to the GUI, which saw Alt through the mouse's modifiers, and the keyboard stays where it was.
      if (pointer != bar.alt_pointer)
        return false;
      open_from_key(w, 0);
    }
    return true;
  }
  if (event.action == platform::Key_Action::Press)
    bar.alt_down = false;
  if (event.action == platform::Key_Action::Press && event.stroke.mods == 0 && event.stroke.key == "f10" &&
      bar.pending < 0 && stroke_free(w->keymap, event.stroke)) {
    open_from_key(w, 0);
    return true;
  }
  if (int index = mnemonic_menu(event.stroke); index >= 0 && event.action == platform::Key_Action::Press &&
                                               bar.pending < 0 && stroke_free(w->keymap, event.stroke)) {
    open_from_key(w, index);
    return true;
  }
  return bar.pending >= 0;
}

}
