// The view state of a text tab, as far as editor commands and the workspace ask about it: its
// font, scroll position, rows, wrap column and folds. The rest of the record (the style fonts,
// per-frame inputs and results) comes with the view's drawing.
#pragma once
#include "editor/editor.h"
#include "editor/wrap.h"
#include "text/edits.h"

#include <cstdint>
#include <span>
#include <vector>

struct ImFont;

namespace search {
struct Match_Range;
}

namespace ui {

// A folded byte range of the text.
struct Fold {
  int64_t start;
  int64_t end;
};

// The first shown position: a logical line, a wrapped row inside it, and the pixels of that row
// scrolled off the top (0 <= pixel < row height).
struct Scroll {
  int64_t line = 0;
  int64_t row = 0;
  float pixel = 0;
  friend bool operator==(const Scroll &, const Scroll &) = default;
};

struct View {
  editor::Editor *editor = nullptr;  // the editing state shown; its buffer gives the text
  ImFont *font = nullptr;            // the family's regular font
  float size = 0;                    // font size in points
  Scroll scroll;
  float scroll_x = 0;       // horizontal scroll in pixels
  int64_t blink_epoch = 0;  // monotonic ns of the last caret change
  int64_t lightbulb_line = -1;
  // The find bar's matches to highlight, sorted by start, and the index of the selected one (-1
  // none). Owned by the window's find state, which publishes them each frame and withdraws them
  // before it changes them.
  const search::Match_Range *find_matches = nullptr;
  int64_t find_count = 0;
  int64_t find_current = -1;
  bool reveal_centred = false;  // revealing the caret centres its row when it is off screen
  float row_height = 0;         // height of one screen row in pixels
  float text_h = 0;             // height of the text area of the last frame
  int64_t wrap_column = 0;      // soft-wrap width in columns; 0 when lines do not wrap
  std::vector<Fold> folds;      // in the order they were made
};

// Sets the view's font and size and the row height that follows from the size (1.5 times it,
// rounded); the cell width comes with the font layer's metrics.
void view_set_font(View &view, ImFont *font, float size);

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
