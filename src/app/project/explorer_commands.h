// The explorer's commands: the context menu's rows, the keys of the tree (moving the selection,
// opening and closing folders, opening files with or without a preview), rename and delete, the
// clipboard and the header buttons. Each works on the selected node and does nothing without a
// project.
#pragma once
#include "app/shell/window.h"

namespace app {

// Expands or collapses the selected folder; collapsing a collapsed folder or a file selects its
// parent (not the root).
void tree_expand(App_Window *window, bool expand);
// Opens the selected row: a folder toggles, a file opens (a preview keeps the focus in the side bar).
void tree_open(App_Window *window, bool preview);
// Moves the selection one row up (-1) or down (+1), clamped to the rows.
void tree_move(App_Window *window, int step);
// Asks, then moves the selected node to the Trash, or deletes it for good when `permanently`; the
// removal is reported as a change so that open documents of the item are marked missing. Cancel
// is the question's default.
void delete_selected(App_Window *window, bool permanently);

// The explorer's own commands and the workspace commands that act on the explorer.
void register_explorer_workspace_commands();

}
