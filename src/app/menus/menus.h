// The menu bar's rows, built from the tables for the window that has the focus each time a menu
// opens: titles, enabled and checked states and the chord labels of the live key map. Choosing a
// row hands its tag back to `menu_choose`, which runs the command, opens a recent folder or file,
// or first opens a window when none exists.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/menus/menu_tables.h"
#include "keymap/keymap.h"
#include "platform/menu.h"

namespace app {

struct App_Window;
struct Menu_State;

// The window menus act on: the focused one, else the last focused one unless it is closing,
// else the newest; nothing when no window exists.
App_Window *menu_target();
// The window's state, or the application's while no window exists.
Menu_State &menu_state_of(App_Window *window);

// The item's explicit title, else its command's palette title without a one-word "Category: "
// prefix and with a final "..." written "…"; the id itself when the command has no title.
std::string menu_title(const Menu_Item &item);
// The row of one command item, its action stored in the slot.
platform::Menu_Row command_item(App_Window *window, int slot, const Menu_Item &item, const keymap::Context &context);
void add_menu_items(App_Window *window, int slot, std::span<const Menu_Item> items, const keymap::Context &context,
                    std::vector<platform::Menu_Row> &rows);
// With no window: only the rows that can make one, open something or show settings stay enabled.
void idle_items(Menu_State &state, std::vector<platform::Menu_Row> &rows);
void add_recent_items(Menu_State &state, int slot, const std::vector<std::string> &paths, bool files,
                      std::vector<platform::Menu_Row> &rows);
// The rows of top-level menu `slot` (0 to 8) for the target window, built afresh.
std::vector<platform::Menu_Row> build_menu(int slot);
// Runs a chosen command row's action; a stale tag is ignored.
void menu_choose(int64_t tag);
// Runs a chosen native row's platform action.
void menu_native(const char *selector);

// For UI scripts: every menu as text (platform::menu_dump), and choosing the row of menu `index`
// with exactly this title (submenus searched too); false when no enabled row has it.
std::string menu_bar_dump();
bool menu_perform(int index, std::string_view title);
// The action of the row of menu `index` (submenus searched too) whose chord is the one stroke: a
// native row's platform action, a command row's command id; empty when no row has that chord.
std::string menu_native_item(int index, const keymap::Key_Stroke &stroke);

}
