// Indentation-aware editing: breaking lines with the new line indented (a bracket pair split over
// three lines), the Tab key's indent or tab stop, and setting lines to the language's indentation.
#pragma once
#include "editor/editor.h"

#include <span>
#include <string>

namespace editor {

// One indentation level: tab-size spaces, or a tab.
std::string indent_unit(const Doc_Settings &settings);
// The indentation text of a width in visual columns.
std::string indent_string(const Doc_Settings &settings, int64_t width);

void newline(Editor &ed);
void tab(Editor &ed);
// Sets the listed lines (ascending) to the language's indentation, inside the transaction that is
// open; with `only_decrease`, only lines whose indentation is deeper than the answer move.
void reindent_lines(Editor &ed, std::span<const int64_t> lines, bool only_decrease);

}
