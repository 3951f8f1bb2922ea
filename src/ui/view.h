// The view state of a text tab, as far as editor commands ask about it: its rows, wrap column and
// folds. The rest of the record (fonts, scroll, per-frame inputs and results) comes with the
// view's drawing.
#pragma once
#include "editor/editor.h"
#include "editor/wrap.h"
#include "text/edits.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ui {

// A folded byte range of the text.
struct Fold {
  int64_t start;
  int64_t end;
};

struct View {
  editor::Editor *editor = nullptr;  // the editing state shown; its buffer gives the text
  float row_height = 0;              // height of one screen row in pixels
  float text_h = 0;                  // height of the text area of the last frame
  int64_t wrap_column = 0;           // soft-wrap width in columns; 0 when lines do not wrap
  std::vector<Fold> folds;           // in the order they were made
};

// Brings the folds through one committed batch of the buffer: a fold that a change touches (its
// replaced range meets the fold, even at the fold's first or last byte) is dropped; the others
// move with the changes before them.
void view_on_change(View &view, std::span<const text::Change> changes);

// What editor commands pass to motions and cursor commands about this view.
editor::Viewport view_viewport(View &view);

// The hidden-line procedure of `view_viewport` (its data is the view): whether a zero-based line
// lies inside a fold, with the visible line above the run of hidden lines and the run's last line.
editor::Hidden_Lines view_viewport_hidden(void *view, int64_t line);

}
