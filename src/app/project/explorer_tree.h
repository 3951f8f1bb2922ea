// The explorer tree: a flat list of rows rebuilt from the project tree only when something changed,
// drawn one row above the first visible one to the last visible one, so a frame costs the side
// bar's height and not the tree's size. Rows show a folder's chevron, the icon, the name, the git
// mark and the link mark, and take clicks, double clicks, right clicks and drags.
#pragma once
#include <string_view>

#include "app/shell/window.h"

struct ImDrawList;

namespace app {

constexpr float ROW_HEIGHT = 22;
constexpr float WHEEL_STEP = 66;  // three rows a notch
// The indent of a row at `depth` (1 for the root's children).
inline float row_indent(int depth) { return 8 * float(depth) + 28; }

// Fills `rows` from the root: each child in sibling order, followed by its own rows when it is an
// expanded folder that is listed; an expanded folder not listed yet is asked for its listing and
// shows its rows once it arrives. Nodes the exclusions hide are left out with everything below.
void rebuild_rows(Sidebar &sidebar);
// Takes the exclusions from the settings ("files.exclude" as its JSON5 text and
// "explorer.excludeGitIgnore"). True when they changed: the rows are then rebuilt by the next frame.
bool set_tree_exclusions(Sidebar &sidebar, std::string_view files_exclude, bool exclude_git_ignore);
// Flips the folder's expanded state, asking for the listing of a folder opened before it was
// listed; the rows are rebuilt.
void toggle_dir(Sidebar &sidebar, project::Node_Id folder);
// The vertical guides of one row at (x, y): one per level above the row, the active level's
// brighter.
void draw_indent_guides(ImDrawList *list, int depth, int active_level, float x, float y);

// The range of rows whose guide at `level` is highlighted: the children of the selected folder
// when it is expanded, else the rows of the selection's own folder. `level` 0 when there is none.
struct Active_Scope {
  size_t start = 0, end = 0;
  int level = 0;
};
Active_Scope active_scope(const Sidebar &sidebar);
// Where the row of a new file or folder goes among the rows, for `target` (0 for the root), or -1
// when the target shows no row: a folder at once after the target's row, a file after the rows of
// the target's expanded child folders, before its first child file.
int64_t create_row_position(const Sidebar &sidebar, project::Node_Id target, bool new_folder);

// Selects the node of `path` (absolute, or relative to the root), expanding the folders above it
// and scrolling it into view. False when the node is not in the tree yet but may still come (the
// path lies under the root); true when found or when it can never be in this tree.
bool reveal_path(Sidebar &sidebar, std::string_view path);

// The tree in its rectangle: wheel, scrolling to the selection, the visible rows, the scrollbar
// and the empty area under the rows.
void draw_tree(App_Window *window, float x, float y, float width, float height);

}
