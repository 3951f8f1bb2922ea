// The find bar's side of a terminal view: stepping to a match and the visible matches cut into
// one span per row for drawing. The search itself is the emulator's (vt/search.h).
#pragma once
#include "ui/terminal_view.h"
#include "vt/session.h"

#include <cstdint>

namespace ui {

// The search's work per frame.
inline constexpr int64_t TERMINAL_SEARCH_BUDGET_NS = 500'000;

struct Find_Count {
  int64_t selected = -1;  // counted from the newest match, -1 when none is selected
  int64_t total = 0;
};

// Moves to the next (older) or previous match, scrolled into view. Takes the terminal lock.
Find_Count terminal_find_step(Terminal_View &view, vt::Session &session, bool forward);
// The selected match and the count found so far. Takes the terminal lock.
Find_Count terminal_find_count(vt::Session &session);
// Searches on for the frame's budget and fills the view's spans with the visible matches: a match
// over several rows gives a span per row, from column 0 on the rows it continues on and to the
// last column on the rows it goes on from. Terminal lock held.
void terminal_find_spans(Terminal_View &view, vt::Terminal &terminal);

}
