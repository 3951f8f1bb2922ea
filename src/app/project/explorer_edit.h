// Editing the tree in place: the name field drawn inside a row for a new file or folder or a
// rename (Enter commits, Escape or a click elsewhere cancels), and moving a node by dropping it on
// a folder row, a file row (its folder) or the empty area under the rows (the root).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/shell/window.h"

namespace app {

// Starts naming a new file or folder in the selected folder, the selected file's folder, or the
// root; a collapsed folder is opened. Nothing without a project.
void begin_create(App_Window *window, bool folder);
// Starts renaming the selected node (not the root). False when nothing is selected.
bool begin_rename(App_Window *window);

// The one-line name field (20 points high) at (x, y), `width` wide, on a NUL-terminated buffer:
// 0 still editing, 1 commit (Enter), 2 cancel (Escape, or a click elsewhere). The request gives
// the field the keyboard on this draw and is cleared. The field selects all of its text when it
// takes the keyboard, or only its first `*select_end` bytes when that is 0 or more (then set to -1).
constexpr float NAME_FIELD_HEIGHT = 20;
uint8_t inline_name_input(App_Window *window, char *buffer, size_t capacity, bool *focus_request, const char *context,
                          float x, float y, float width, int32_t *select_end = nullptr);
// Where the stem of a name ends: before the last dot of a file's name unless that dot begins it;
// the whole name of a folder.
int32_t name_stem_end(std::string_view name, bool folder);
// The edit's field: commits or cancels it.
void name_field(App_Window *window, const char *context, float x, float y, float width);
// Ends the edit; on commit creates the item or renames the node, with an alert on failure.
void finish_edit(App_Window *window, bool commit);

// Makes the last drawn item a drop target for nodes dragged in the tree, moving them into
// `folder`.
void drop_target(App_Window *window, project::Node_Id folder);
// Moves a node into a folder as a drop does, its open documents following; false (after the alert
// "Could not move") when it could not.
bool move_node(App_Window *window, project::Node_Id node, project::Node_Id folder);

}
