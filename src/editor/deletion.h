// Deleting at every selection in one step: a selection deletes itself, a cursor the range its
// range procedure gives (a grapheme cluster, a word, to the line start, an auto-inserted pair at
// once); and deleting the selected lines whole.
#pragma once
#include "editor/editor.h"

namespace editor {

struct Delete_Range {
  int64_t start;
  int64_t end;
};
// What one cursor at `offset` deletes; an empty range deletes nothing.
using Range_Proc = Delete_Range (*)(const Editor &ed, int64_t offset);

Delete_Range backspace(const Editor &ed, int64_t offset);
Delete_Range delete_forward(const Editor &ed, int64_t offset);
Delete_Range delete_word_left(const Editor &ed, int64_t offset);
Delete_Range delete_word_right(const Editor &ed, int64_t offset);
Delete_Range delete_to_line_start(const Editor &ed, int64_t offset);

void delete_each(Editor &ed, Range_Proc range);
void delete_lines(Editor &ed);

}
