// The grammars as the engine parses them: each one's external scanner saves its state through a
// buffer of its own, so that a state longer than the runtime's 1,024 bytes for it (the Markdown
// scanner writes four bytes a nested block: 255 nested list items or quotes) is never written over
// the parser that holds it. A state that does not fit is not kept: the scanner starts over, and the
// parse that was running on this thread is told (scanner_overflowed) so that it can stop there.
#pragma once
#include <cstddef>

struct TSLanguage;

namespace syntax {

using Grammar_Entry = const TSLanguage *(*)(void);

// The entry point of grammar `raw` for registry row `row` (null for null): the grammar, with its
// external scanner, if it has one, bounded as above. Each row has an entry point of its own.
Grammar_Entry bounded_grammar(size_t row, Grammar_Entry raw);

// Whether a scanner's state has outgrown the bound on this thread since clear_scanner_overflow.
bool scanner_overflowed();
void clear_scanner_overflow();

}
