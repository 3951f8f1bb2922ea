// Commands on whole lines around the cursors: opening a line above or below, moving and
// duplicating lines, indenting and outdenting, line and block comments, converting indentation
// between tabs and spaces and trimming trailing blanks. Each is one `Other` step.
#pragma once
#include "editor/editor.h"

#include <string>

namespace editor {

// The bytes of spaces and tabs at the start of the line's content (all of a blank line's content).
int64_t indent_len(const Editor &ed, int64_t line);
// The last byte of [line_start, offset) that is neither a space nor a tab, 0 for none: read
// backwards in small pieces, lines can be long.
char last_non_blank(const Editor &ed, int64_t line_start, int64_t offset);
// A new line's indentation below `line`: its own, one unit deeper after a trailing "{[(:".
std::string next_line_indent(const Editor &ed, int64_t line);

void insert_line(Editor &ed, bool above);
void move_lines(Editor &ed, bool up);
void copy_lines(Editor &ed, bool up);
void indent_lines(Editor &ed);
void outdent_lines(Editor &ed);
void toggle_line_comment(Editor &ed);
void toggle_block_comment(Editor &ed);
void convert_indentation(Editor &ed, bool to_spaces);
void trim_trailing_whitespace(Editor &ed);
// Appends the editor's newline to a text that is not empty and does not end in a line feed, as one
// `Other` step that leaves every selection where it was.
void ensure_final_newline(Editor &ed);

}
