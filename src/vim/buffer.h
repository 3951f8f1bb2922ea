// How the modal engine reads a document: lines (an empty line after a final line ending is not a
// line of its own), stepping by grapheme clusters inside a line, the character classes of word
// motions, display columns, and a cursor walking one line's text. Offsets are bytes into the
// document, lines zero-based; nothing here changes the text.
#pragma once
#include "base/units.h"
#include "editor/editor.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vim {

int64_t nlines(const editor::Editor &ed);
// The line holding the offset; an offset after a final line ending belongs to the last line.
int64_t line_of(const editor::Editor &ed, int64_t offset);
// The line's text without its ending.
std::string ltext(const editor::Editor &ed, int64_t line);

// The start of the cluster after (before) `index` in `text`; the text's length (0) at most
// (at least). Ill-formed UTF-8 steps one byte at a time.
int64_t str_next(std::string_view text, int64_t index);
int64_t str_prev(std::string_view text, int64_t index);

// The character at the offset, 0 at or after its line's content end; U+FFFD for an ill-formed byte.
char32_t char_at(const editor::Editor &ed, int64_t offset);
// The next (previous) cluster start in the offset's line, the content end (line start) at most.
int64_t next_char(const editor::Editor &ed, int64_t offset);
int64_t prev_char(const editor::Editor &ed, int64_t offset);
// The start of the line's last cluster; the line start for an empty line.
int64_t last_char(const editor::Editor &ed, int64_t line);
// The line start plus its leading spaces and tabs.
int64_t first_nonblank(const editor::Editor &ed, int64_t line);
// Where a Normal-mode cursor may stand: an offset at or past its line's content end goes back to
// the line's last cluster.
int64_t clamp_normal(const editor::Editor &ed, int64_t offset);
// The cluster covering a display column (tabs to the editor's tab stops, wide characters two
// cells). Past the line: its content end with `allow_end`, else its last cluster.
int64_t offset_at_col(const editor::Editor &ed, int64_t line, base::Visual_Column column, bool allow_end);

// Classes of word motions: 0 blank (line end, NUL, tab, space), 1 punctuation, 2 word character
// (as the editor's word class decides); for blank-separated words every other character is 1.
enum Word_Class : int { Blank_Class = 0, Punct_Class = 1, Word_Char_Class = 2 };
Word_Class char_cls(char32_t c, bool bigword);

// A cursor walking one line. A value: moving to another line builds a new one.
struct Line_Cursor {
  const editor::Editor *editor = nullptr;
  int64_t line = 0;
  int64_t line_start = 0;
  std::string text;  // the line without its ending
  int64_t pos = 0;   // byte index into `text`, 0 to its length
  int64_t line_count = 0;
};

Line_Cursor cur_make(const editor::Editor &ed, int64_t offset);
char32_t cur_char(const Line_Cursor &cur);
Word_Class cls(const Line_Cursor &cur, bool bigword);

}
