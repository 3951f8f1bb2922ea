// The Database view's two trees on screen: their rows (indentation, chevrons, icons, guides, a
// connection's status dot, labels and details shortened to fit), what the mouse does on them, the
// context menu of the selected row, dragging scripts between query folders, the inline fields that
// name new scripts and folders and rename scripts, folders and connections, and the Select Top
// query of a table. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/database_tree.h"
#include "app/menus/menu_tables.h"
#include "platform/menu.h"

struct ImDrawList;

namespace app {

struct App_Window;

constexpr uint16_t DB_KINDS_ALL = 0x3ff;

// One row of the tree's context menu and the kinds of row it is offered on.
struct Db_Menu_Item {
  Menu_Item item;
  uint16_t kinds = 0;  // bits of kind_bit
};
extern const std::array<Db_Menu_Item, 20> DB_MENU_ITEMS;

// The payload of a dragged script: its path's bytes, without a terminator.
inline constexpr const char *SCRIPT_PAYLOAD = "orvex-script";

// Makes the last drawn item a drop target for dragged scripts, which move into `folder` (its tree
// key `folder_key`).
void script_drop_target(App_Window *window, std::string_view folder, std::string_view folder_key);
// Moves a script into a folder as a drop does; false after the alert when it did not move (a
// script of the folder itself is left where it is, without an alert).
bool move_script(App_Window *window, std::string_view script, std::string_view folder, std::string_view folder_key);

// Starts naming a new script or folder in `folder` (tree key `parent_key`): the parent opens, the
// Queries pane opens and the side bar shows the Database view with the keyboard.
void begin_db_create(App_Window *window, std::string_view folder, std::string_view parent_key, bool is_folder);
// Starts renaming the selected connection, folder or script; false for any other selection.
bool begin_db_rename(App_Window *window);
// Ends the inline edit; on commit makes or renames the item (an alert tells why it could not).
void finish_db_edit(App_Window *window, bool commit);
// Where a new item's row goes among the Queries pane's rows and the depth of its parent; -1 when
// the parent shows no row.
struct Db_Edit_Row {
  int64_t index = -1;
  int64_t parent_depth = 0;
};
Db_Edit_Row db_edit_row(const Db_Tree &tree);

// Opens a new SQL tab on the table's first 1000 rows, bound to its database, and runs it.
void select_top(App_Window *window, const Db_Row &row);
// The text Select Top runs.
std::string select_top_text(const Db_Row &row);

// The rows of the context menu for the tree's selection (the window's database menu actions are
// replaced); the menu the Database view shows on the frame after a right click.
std::vector<platform::Menu_Row> db_menu_rows(App_Window *window);
void db_tree_menu(App_Window *window);

}  // namespace app
