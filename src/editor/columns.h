// Clusters and columns in an editor's buffer: where a line's content ends, snapping and stepping
// offsets by grapheme cluster, and converting offsets to visual columns and back. Lines of 64 KiB
// and more are measured from column marks kept every 4 KiB, so no conversion reads more than about
// 4 KiB of such a line once its marks exist.
#pragma once
#include "base/units.h"
#include "editor/editor.h"

#include <string>

namespace editor {

// Lines at least this long are measured through column marks (and wrapped through the wrap cache).
constexpr int64_t LONG_LINE = 65536;
constexpr int64_t MARK_STEP = 4096;

// A line's start and the end of its content: before its line feed, and before a carriage return
// directly before that line feed.
struct Line_Span {
  int64_t line;
  int64_t start;
  int64_t end;
};
Line_Span line_span(const Editor &ed, int64_t line);
inline Line_Span line_span_at(const Editor &ed, int64_t offset) { return line_span(ed, line_of(ed, offset)); }
inline int64_t content_end(const Editor &ed, int64_t line) { return line_span(ed, line).end; }

int64_t grapheme_floor(const Editor &ed, int64_t offset);
int64_t next_grapheme(const Editor &ed, int64_t offset);
int64_t prev_grapheme(const Editor &ed, int64_t offset);
// The same, for a caller that knows the line's content end or start.
int64_t next_grapheme_in(const Editor &ed, int64_t offset, int64_t content_end);
int64_t prev_grapheme_in(const Editor &ed, int64_t offset, int64_t line_start);

// A cluster boundary at or before `target` found within a bounded look-back from it, and the text
// from there to `end`.
struct Segment_Window {
  int64_t start;
  std::string text;
};
Segment_Window segment_window(const Editor &ed, int64_t line_start, int64_t target, int64_t end);

// An offset's visual column on its line, and the offset nearest to a visual column of a line (a
// cluster under the column gives its nearer edge, the start on a tie; past the content, its end).
base::Visual_Column visual_column(Editor &ed, int64_t offset);
int64_t offset_at_visual_column(Editor &ed, base::Line line, base::Visual_Column column);

// The line's column marks, owned by the marks cache (valid until the next edit or tab size change).
const std::pmr::vector<Column_Mark> &line_marks(Editor &ed, int64_t line);

}
