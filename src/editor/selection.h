// Commands that replace or extend the selections as wholes: setting a list, selecting a range,
// words or lines between two points, adding and removing cursors, box selection, cursor undo and
// moving cursors out of folds. None changes the text; each finishes as one selection change that
// goes on the cursor history when it changed anything.
#pragma once
#include "editor/editor.h"
#include "editor/wrap.h"

#include <span>

namespace editor {

void set_selections(Editor &ed, std::span<const Selection> selections, int64_t primary);
void select_range(Editor &ed, int64_t anchor, int64_t head);
void extend_to(Editor &ed, int64_t offset);
void select_all(Editor &ed);
void keep_primary(Editor &ed);
void select_words_between(Editor &ed, int64_t first, int64_t current);
void select_lines_between(Editor &ed, int64_t first, int64_t current);
void select_line(Editor &ed);
void add_cursor(Editor &ed, int64_t offset);
void add_cursor_vertical(Editor &ed, int direction, const Viewport &viewport);
void cursors_at_line_ends(Editor &ed);
// One selection a line from line a to line b, each from column a to column b; the one on line b is
// the primary.
void column_select(Editor &ed, base::Line a, base::Visual_Column column_a, base::Line b, base::Visual_Column column_b);
void undo_cursor(Editor &ed);
void move_out_of_hidden(Editor &ed, const Viewport &viewport);

}
