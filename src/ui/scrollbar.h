// The thin scrollbar every scrolled surface draws, with coloured marks on its track. Position,
// viewport and content are in any one unit (the editor uses lines vertically, pixels
// horizontally); the drag state lives with the owner.
#pragma once
#include "ui/view.h"

#include <cstdint>

struct ImDrawList;

namespace ui {

// A mark on the track; lanes 0-2 take a third of the thickness each, lane 3 all of it.
struct Scroll_Mark {
  float from = 0, to = 0;
  uint8_t lane = 0;
  uint32_t colour = 0;
};

struct Scrollbar_Result {
  float position = 0;  // meaningful only when changed
  bool changed = false;
};

// Axis 0 is vertical (the track runs along y, its thickness is w), 1 horizontal.
Scrollbar_Result draw_scrollbar(Scrollbar_State &state, ImDrawList *draw_list, const Scroll_Mark *marks,
                                int64_t mark_count, int axis, float x, float y, float w, float h, float position,
                                float viewport, float content);

// The thumb's offset and length along a track of length g.
struct Thumb {
  float offset = 0, length = 0;
};
Thumb scrollbar_thumb(float g, float position, float viewport, float content);
// Where a mark lies along and across the track: [a0, a1) along, [c0, c1) across.
struct Mark_Box {
  float a0 = 0, a1 = 0, c0 = 0, c1 = 0;
};
Mark_Box scroll_mark_box(const Scroll_Mark &mark, float g, float t, float content);

// The marks of an editor view's vertical scrollbar: change marks, find matches, errors and
// warnings, and the primary caret's line.
std::vector<Scroll_Mark> editor_scroll_marks(View &view, float track_length, float content);

}
