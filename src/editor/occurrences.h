// Adding cursors by text: the next occurrence of the primary selection's text as a new selection,
// moving the primary selection to it, or every occurrence at once. The search is literal (byte
// for byte, case-sensitive), optionally whole words only, skips what is already selected, wraps
// around at the end, and reads the text one window at a time.
#pragma once
#include "editor/editor.h"

#include <span>
#include <string_view>
#include <vector>

namespace editor {

// The literal search reads windows of this many bytes plus the needle's length less one.
constexpr int64_t FIND_WINDOW = 65536;

// The start of the first acceptable occurrence in [from, to], or -1; with `results` every
// acceptable occurrence is appended instead and -1 is returned. `skip` is sorted by start, then
// end: an occurrence one of them covers exactly is already selected.
int64_t find_literal(const Editor &ed, std::string_view needle, int64_t from, int64_t to, bool whole_word,
                     std::vector<int64_t> *results, std::span<const Selection> skip);

struct Next_Occurrence {
  int64_t start;
  bool ok;
};
Next_Occurrence next_unselected(const Editor &ed);

void add_next_occurrence(Editor &ed);
void skip_occurrence(Editor &ed);
void select_all_occurrences(Editor &ed);

}
