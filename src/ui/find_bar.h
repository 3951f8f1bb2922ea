// A window's find bar: the small overlay at the top right of the active pane with the query and
// replacement fields, the search options, the match counter and the buttons. It only draws and
// records what the user pressed; the window's find state searches and steps (app/find.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

enum class Find_Action : uint8_t { Next = 0, Prev = 1, Replace = 2, Replace_All = 3, Close = 4 };

constexpr size_t FIND_TEXT_MAX = 1024;  // query and replacement storage, NUL included

// Which field asks for or had the keyboard.
enum class Find_Field : uint8_t { None, Query, Replacement };

struct Find_Bar {
  bool for_terminal = false;  // no option toggles, no replace row, the terminal's button order
  bool preview = false;       // the searched tab is a preview: no replace row, no find in selection
  bool open = false;
  bool show_replace = false;
  char query[FIND_TEXT_MAX] = {};
  char replacement[FIND_TEXT_MAX] = {};
  bool regex = false, case_sensitive = false, whole_word = false;
  bool in_selection = false;
  bool preserve_case = false;
  Find_Field focus_request = Find_Field::None;  // give this field the keyboard in the next drawing
  Find_Field last_focused = Find_Field::None;   // the field that had the keyboard before a click
  bool input_focused = false;                   // one of the fields has the keyboard
  bool refresh = false;                         // the query or an option changed: search again
  uint32_t actions = 0;                         // bit n: the Find_Action of value n was pressed
  std::string label;                            // counter, error or notice after the query field
  bool label_is_error = false;
  float redraw_in = 0;  // seconds until the bar's next visible change, 0 for none
};

inline bool pressed(const Find_Bar &bar, Find_Action a) { return bar.actions & (1u << unsigned(a)); }

// Opens the bar with the query field focused; `replace` expands the replace row (never collapses
// it). A seed without a line feed becomes the query, cut to what the storage holds without
// splitting a character.
void find_open(Find_Bar &bar, std::string_view seed, bool replace);

// The bar's width for its label and the parts shown, and its height.
struct Find_Bar_Size {
  float width = 0, height = 0;
};
Find_Bar_Size find_bar_size(const Find_Bar &bar, float label_width);

// Draws the bar in the pane area whose top edge is at y and which spans [x, x + width); the
// pressed buttons are left in `actions`. True when the bar needs another frame (hover feedback or a
// tooltip on its way).
bool draw_find_bar(Find_Bar &bar, float x, float y, float width);

}
