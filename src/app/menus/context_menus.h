// Context menus: popups of menu rows at the pointer, built with the menu bar's row procedures so
// they show the same titles, enabled states and chord labels, and run their choice only after
// they have closed.
#pragma once
#include <string_view>
#include <vector>

#include "app/menus/menu_tables.h"
#include "app/shell/window.h"
#include "platform/menu.h"

namespace app {

// Shows the rows at the pointer of the window whose frame runs and returns when the popup has
// closed, after the chosen row's action has run.
void popup_menu(App_Window *window, const std::vector<platform::Menu_Row> &rows);
// A menu's loop took the button releases: without them the window's GUI would still see the
// buttons held.
void release_mouse_buttons(App_Window *window);
// kind 0 editable text, 1 read-only text, 2 terminal; Copy of kinds 1 and 2 needs a selection.
std::vector<platform::Menu_Row> text_menu_rows(App_Window *window, int kind, bool has_selection);
void show_text_menu(App_Window *window, int kind, bool has_selection);
// A right click in the active editor's text this frame shows the text menu (read-only
// documents the read-only one).
void editor_text_menu(App_Window *window);
// A right click in the explorer's tree this frame shows its menu for the selected file or folder,
// or for the root without a selection.
void explorer_menu(App_Window *window);
// The explorer's rows for a target; `selected_file` is the selected node's path when it is a
// file (empty otherwise): the file already chosen for comparison is not offered to itself.
void build_explorer_menu(App_Window *window, Explorer_Target target, std::string_view selected_file,
                         std::vector<platform::Menu_Row> &rows);

}
