// Cursor motions: by character, word and sub-word, to the line's first non-blank or end, to the
// document's ends, and by visual rows and pages with a remembered goal column; with `extend` the
// same motions grow the selections. Also the runs of same-class glyphs that word selection uses.
#pragma once
#include "editor/editor.h"
#include "editor/words.h"
#include "editor/wrap.h"

#include <cstdint>

namespace editor {

enum class Motion : uint8_t {
  Left = 0,
  Right = 1,
  Up = 2,
  Down = 3,
  Word_Left = 4,
  Word_Right = 5,
  Subword_Left = 6,
  Subword_Right = 7,
  Line_Start = 8,
  Line_End = 9,
  Document_Start = 10,
  Document_End = 11,
  Page_Up = 12,
  Page_Down = 13,
};

void move(Editor &ed, Motion motion, bool extend, const Viewport &viewport);

int64_t left_of(const Editor &ed, int64_t offset);
int64_t right_of(const Editor &ed, int64_t offset);
int64_t word_left(const Editor &ed, int64_t offset);
int64_t word_right(const Editor &ed, int64_t offset);
int64_t subword_left(const Editor &ed, int64_t offset);
int64_t subword_right(const Editor &ed, int64_t offset);

// The run of same-class glyphs at an offset (only a word with `words_only`); on failure start and
// end are both the offset.
struct Run {
  bool ok;
  int64_t start;
  int64_t end;
};
Run run_at(const Editor &ed, int64_t offset, bool words_only);

}
