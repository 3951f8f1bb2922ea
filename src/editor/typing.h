// Typing at every selection in one step: brackets and quotes completed, a selection wrapped in a
// typed pair, a closer the editor inserted itself typed over, and a closing bracket typed at the
// start of a line pulling that line back to the language's indentation.
#pragma once
#include "editor/editor.h"

#include <string_view>

namespace editor {

// The code point that starts at the offset (0 at or after the end of the text, U+FFFD for bytes
// that do not decode).
char32_t rune_at(const Editor &ed, int64_t offset);
// The code point that ends at the offset (0 at offset 0, U+FFFD unless a well-formed code point
// ends exactly there).
char32_t rune_before(const Editor &ed, int64_t offset);

// The closer that completes a one-byte opener, or 0.
char closer_of(char opener);

void type_text(Editor &ed, std::string_view text);

}
