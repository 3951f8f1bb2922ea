// Soft wrap: where a line breaks into visual rows at a wrap column, conversion between an offset
// and its (line, row, column), and stepping by visual rows over folded lines.
#pragma once
#include "base/units.h"
#include "editor/editor.h"

#include <cstdint>
#include <vector>

namespace editor {

// For a line inside a folded range: hidden, with `first` the nearest visible line above it (the
// fold's first line) and `last` the last line of the run of hidden lines it belongs to.
struct Hidden_Lines {
  bool hidden = false;
  int64_t first = 0;
  int64_t last = 0;
};
using Hidden_Proc = Hidden_Lines (*)(void *data, int64_t line);

// What a command passes about its view to motions and cursor commands.
struct Viewport {
  int64_t page_rows = 1;           // rows a page motion moves
  base::Visual_Column wrap_width;  // wrap column; 0 or less when the view does not wrap
  Hidden_Proc hidden = nullptr;    // null when the view hides no lines
  void *hidden_data = nullptr;
};

// The row starts of one line: absolute offsets, the first the line's start. Long lines with a wrap
// column share the array of the editor's wrap cache (valid until the next edit or change of tab
// size or wrap column); other lines own theirs.
class Row_Starts {
 public:
  explicit Row_Starts(const std::pmr::vector<int64_t> *cached) : cached_(cached) {}
  explicit Row_Starts(std::vector<int64_t> own) : own_(std::move(own)) {}
  size_t size() const { return cached_ ? cached_->size() : own_.size(); }
  int64_t operator[](size_t i) const { return cached_ ? (*cached_)[i] : own_[i]; }
  int64_t back() const { return (*this)[size() - 1]; }

 private:
  const std::pmr::vector<int64_t> *cached_ = nullptr;
  std::vector<int64_t> own_;
};

template <class Rows> void wrap_into(Editor &ed, base::Line line, base::Visual_Column width, Rows &rows);
Row_Starts wrap_line(Editor &ed, base::Line line, base::Visual_Column width);

// Rows count from 0 within their line.
struct Visual_Position {
  base::Line line;
  int64_t row;
  base::Visual_Column column;
  friend bool operator==(const Visual_Position &, const Visual_Position &) = default;
};
Visual_Position offset_to_visual(Editor &ed, int64_t offset, base::Visual_Column width);
int64_t visual_to_offset(Editor &ed, base::Line line, int64_t row, base::Visual_Column column,
                         base::Visual_Column width);

struct Row_Step {
  int64_t stepped;  // rows actually stepped
  base::Line line;
  int64_t row;
};
Row_Step step_visual_rows(Editor &ed, base::Line line, int64_t row, int64_t count, const Viewport &viewport);

}
