// Text objects: the range of "iw", "a(", "it", "if" and the rest for one selection. An operator
// followed by "i" or "a" asks with the cursor as both ends; a Visual mode asks with the selection's
// anchor and head, and the object then extends or replaces the selection. Nothing here edits.
#pragma once
#include "editor/editor.h"
#include "vim/find.h"
#include "vim/vim.h"

#include <cstdint>

namespace vim {

// Exclusive: [start, end); Inclusive: [start, end]; Linewise: the lines from start's to end's.
// Nothing found: every field zero and ok false.
struct Object_Result {
  int64_t start = 0;
  int64_t end = 0;
  Motion_Type type = Motion_Type::Exclusive;
  bool ok = false;
};

// The function, class and argument objects' node types, innermost wrappers counted once.
extern const char *const FUNCTION_NODE_TYPES[17];
extern const char *const CLASS_NODE_TYPES[18];

// The tag object looks this far before and after the head.
constexpr int64_t TAG_WINDOW = int64_t(1) << 20;

// One object: `ch` the object character ('"', '(', 'w', 'p', 't', 'f', ...), `inner` for "i",
// `count` the typed count (0 when none), `visual` when a Visual mode asks.
Object_Result text_object(Ctx &ctx, uint32_t ch, bool inner, int64_t anchor, int64_t head, int64_t count, bool visual);
// The count-th enclosing pair of `open` and `close` (brackets in strings and comments count too).
Object_Result current_block(const editor::Editor &ed, int64_t anchor, int64_t head, char open, char close,
                            int64_t count, bool around, bool visual);
// [start, end) as whole lines when nothing but blanks precedes start on its line and nothing but
// white space follows end - 1 up to its line's content end, else as characters.
Object_Result lines_of_range(const editor::Editor &ed, int64_t start, int64_t end);
// The start of the character before pos; from column 0 the previous line's content end (pos
// itself on the first line).
int64_t prev_char_any(const editor::Editor &ed, int64_t pos);

}
