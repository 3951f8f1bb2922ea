/*
 * Builds the rows of the text and explorer context menus and shows them as popups. Each builder
 * empties its own slot of menu actions and refills it through command_item, then popup_menu tracks
 * the rows and passes the chosen row's tag to menu_choose. Right clicks arrive as request flags on
 * the view and the sidebar, which are cleared before the popup opens so that one click gives one
 * menu.
 */
#include "app/menus/context_menus.h"

#include <imgui.h>

#include "app/shell/input.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "platform/input.h"
#include "platform/window.h"

namespace app {

using platform::Menu_Row;
using platform::Menu_Row_Kind;

// The popup opens at the window's anchor if one is set, else at the mouse, else at (0, 0). Without
// a window or rows nothing is shown.
void popup_menu(App_Window *w, const std::vector<Menu_Row> &rows) {
  ImVec2 at(0, 0);
  if (w && w->popup_anchored) {
    at = ImVec2(w->popup_anchor[0], w->popup_anchor[1]);
  } else if (w && w->gui) {
    ImGuiContext *kept = ImGui::GetCurrentContext();
    // Each window has its own ImGui context, so the mouse is read from this one's and the caller's
    // context is put back.
    ImGui::SetCurrentContext(w->gui);
    at = ImGui::GetIO().MousePos;
    ImGui::SetCurrentContext(kept);
  }
  platform::Menu_Choice choice;
  if (w && w->platform && !w->platform->closed && !rows.empty()) {
    platform::Platform_Window *kept = w->platform;
    choice = platform::menu_track(rows, at.x, at.y);
    // Other windows may have drawn while the popup was open: this one's context and look again.
    if (kept->closed)
      return;
    platform::release_lifted_modifiers(kept);
    platform::current = kept;
    look_activate(w);
    // A negative tag means that no row was chosen.
    if (choice.tag >= 0) {
      menu_choose(choice.tag);
      // The chosen command may itself have closed the window, so the flag is read again.
      if (!kept->closed)
        platform::stamp_activity(kept);
    }
  }
  if (w)
    release_mouse_buttons(w);
}

// The popup can swallow the button's release, which would leave ImGui seeing it held. Releases are
// queued for the left (0) and right (1) buttons; a closed window is left alone.
void release_mouse_buttons(App_Window *w) {
  if (!w->gui || (w->platform && w->platform->closed))
    return;
  ImGuiContext *current = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(w->gui);
  ImGui::GetIO().AddMouseButtonEvent(0, false);
  ImGui::GetIO().AddMouseButtonEvent(1, false);
  ImGui::SetCurrentContext(current);
}

std::vector<Menu_Row> text_menu_rows(App_Window *w, int kind, bool has_selection) {
  std::span<const Menu_Item> items = text_menu_items(kind);
  Menu_State &state = menu_state_of(w);
  // Its actions hold only command ids: nothing to let go of.
  menu_actions_clear(state, SLOT_TEXT);
  keymap::Context context = key_context(w);
  std::vector<Menu_Row> rows;
  for (const Menu_Item &item : items) {
    Menu_Row row = command_item(w, SLOT_TEXT, item, context);
    // Cutting or copying with bare cursors takes whole lines in editable text; elsewhere Copy
    // needs a selection.
    if (kind != 0 && menu_title(item) == "Copy")
      row.enabled = row.enabled && has_selection;
    rows.push_back(std::move(row));
  }
  return rows;
}

void show_text_menu(App_Window *w, int kind, bool has_selection) {
  popup_menu(w, text_menu_rows(w, kind, has_selection));
}

void editor_text_menu(App_Window *w) {
  Tab *tab = active_tab(w);
  // The view asks for the menu on a right click in its text (the click made its pane active).
  if (!tab || (tab->viewer != Viewer::Text && tab->viewer != Viewer::Search_Results) || !tab->view.menu_request)
    return;
  tab->view.menu_request = false;
  bool read_only = tab->document && tab->document->read_only;
  // A read-only editor always offers Copy: with no selection it copies the whole line.
  show_text_menu(w, read_only ? 1 : 0, true);
}

void explorer_menu(App_Window *w) {
  Sidebar &s = w->sidebar;
  if (!s.menu_requested)
    return;
  // Cleared even when there is no project, or the request would open a menu later, once one is
  // loaded.
  s.menu_requested = false;
  if (!s.project)
    return;
  const project::Project &p = *s.project;
  Explorer_Target target = Explorer_Target::Root;
  std::string file;
  // The selected index is checked against the project before use; with none, or one no longer
  // valid, the menu is the root's.
  if (s.selected >= 0 && project::valid(p, s.selected)) {
    bool folder = p.nodes[size_t(s.selected)].kind == project::Node_Kind::Dir;
    target = folder ? Explorer_Target::Folder : Explorer_Target::File;
    if (!folder)
      file = project::build_path(p, s.selected, true);
  }
  std::vector<Menu_Row> rows;
  build_explorer_menu(w, target, file, rows);
  popup_menu(w, rows);
}

void build_explorer_menu(App_Window *w, Explorer_Target target, std::string_view selected_file,
                         std::vector<Menu_Row> &rows) {
  Menu_State &state = menu_state_of(w);
  menu_actions_clear(state, SLOT_EXPLORER);
  keymap::Context context = key_context(w);
  for (const Explorer_Item &e : EXPLORER_ITEMS) {
    // The targets field holds one bit per target: an item with 6 (binary 110) shows for the
    // targets numbered 1 and 2, not for 0.
    if (!(e.targets & (1 << uint8_t(target))))
      continue;
    if (e.item.kind == Menu_Item_Kind::Separator) {
      // Items can be filtered out on either side, so a separator is added only after a real row;
      // this avoids a leading or doubled one, and the check after the loop drops a trailing one.
      if (!rows.empty() && rows.back().kind != Menu_Row_Kind::Separator)
        rows.push_back({Menu_Row_Kind::Separator});
      continue;
    }
    // Comparing needs a file picked earlier, and a file is not offered for comparison with itself.
    // On a folder or the root the selected file is empty, so only the first condition counts.
    if (std::string_view(e.item.command) == "compareFiles" &&
        (w->compare_path.empty() || (!selected_file.empty() && selected_file == w->compare_path)))
      continue;
    rows.push_back(command_item(w, SLOT_EXPLORER, e.item, context));
  }
  if (!rows.empty() && rows.back().kind == Menu_Row_Kind::Separator)
    rows.pop_back();
}

}
