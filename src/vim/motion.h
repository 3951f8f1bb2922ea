// Motions: where one selection's head goes for a motion of the command table, and the word,
// sentence and bracket scans they are made of (the text objects use the scans too). Nothing here
// edits the text; the search motions and f, t, F, T also update the window's search and the
// editor's find state.
#pragma once
#include "editor/editor.h"
#include "vim/buffer.h"
#include "vim/find.h"
#include "vim/parse.h"
#include "vim/vim.h"

#include <cstdint>

namespace vim {

// The goal column of a selection that stays at its lines' ends.
constexpr int64_t GOAL_LINE_END = 0x40000000;

// `count` is the typed count, 0 when none; `ch` the character of f, t, F, T and of the mark
// motions. `op` is the pending operator (`None` for a bare move), `visual` true from a Visual mode.
Motion_Result motion(Ctx &ctx, Motion m, const editor::Selection &selection, int64_t count, uint32_t ch, Operator op,
                     bool visual);

// The offset covering a display column of the line (its last character when the line is
// shorter); a goal of GOAL_LINE_END or more gives the content end in Visual mode, else the last
// character.
int64_t col_target(const editor::Editor &ed, int64_t line, int64_t goal, bool visual);

// f, t, F and T (`kind` is the letter) within the line of `pos`; `repeat` for ";" and ",".
Motion_Result find_in_line(const editor::Editor &ed, int64_t pos, uint32_t kind, uint32_t target, int64_t count,
                           bool repeat);

// Word scans on a line cursor; each returns false when the buffer's edge stopped it. `big`
// selects blank-separated words.
bool fwd_word(Line_Cursor &cur, int64_t count, bool big, bool stop_at_eol);
bool bck_word(Line_Cursor &cur, int64_t count, bool big, bool stop);
bool end_word(Line_Cursor &cur, int64_t count, bool big, bool stop, bool empty);
bool bckend_word(Line_Cursor &cur, int64_t count, bool big, bool eol);
// Moves over the characters of one class; true when the start or end of the buffer stopped it.
bool skip_chars(Line_Cursor &cur, Word_Class cls, bool big, bool forward);

// One character forward (backward), passing over the line end of a non-empty line.
// incl: 0 moved within the line, 1 moved to the next line's start, -1 no next line.
// decl: 0 moved within the line or onto the previous line's last character, 1 moved onto an
// empty previous line, -1 already at the buffer start.
int incl(Line_Cursor &cur);
int decl(Line_Cursor &cur);

// The count-th sentence start forward or backward.
bool findsent(Line_Cursor &cur, bool forward, int64_t count);

struct Found {
  int64_t pos = 0;
  bool found = false;
};
// "%": the partner of the first bracket from the offset to its line's end.
Found match_pair(const editor::Editor &ed, int64_t pos);
// The partner of the bracket at `pos`: forward from an `open` one, backward from a `close` one.
Found scan_balanced(const editor::Editor &ed, int64_t pos, char open, char close, bool forward);
// "[(", "[{", "])", "]}": the count-th enclosing bracket that has no partner between.
Found find_unmatched(const editor::Editor &ed, int64_t pos, char open, char close, bool forward, int64_t count);

}
