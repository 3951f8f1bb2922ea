// The caret and selection of the program's text inputs. The GUI library edits the text; its own
// caret and selection colours are made transparent around each input (`push_input_colors`) and
// these procedures draw them instead, from the library's editing state: a caret snapped to device
// pixels whose blink can be waited for with a window deadline instead of drawing every frame.
//
// Offsets in the editing state are bytes of the buffer's UTF-8 text. Both procedures handle text
// with line feeds, although every caller passes a single-line field.
#pragma once
#include <cstddef>

struct ImDrawList;
typedef unsigned int ImGuiID;

namespace ui {

// The caret's blink: shown for the first 0.8 s of every 1.2 s, and always while the animation
// time is not positive (the library sets it below 0 on every edit). `next_change` is the seconds
// until the caret next appears or disappears, 0 when it does not blink.
struct Caret_Blink {
  bool shown = true;
  float next_change = 0;
};
Caret_Blink caret_blink(float animation_time, bool blinking);

// Makes the library's caret and selection of the next inputs transparent; pop with
// `pop_input_colors`.
void push_input_colors();
void pop_input_colors();

// Gives the keyboard to the next input, `id`, and has it select its whole text when it takes it,
// as a Linux text field does when the keyboard moves into it: also when it is the field that had
// the keyboard last with the same text (the GUI library would keep its old caret there), and when
// it has the keyboard already. Call it where `ImGui::SetKeyboardFocusHere` would be.
void focus_next_input(ImGuiID id);

// Draws the selection of the input `id` when it is the active item and has one: one band per
// line the selection touches, from 4 pixels below the row's top to 4 above its bottom on a
// single line, the line break one space wide, clipped to (x0, y0)–(x1, y1). Call it before the
// input, with the x at which the input draws its text.
void draw_selection(ImDrawList *list, const char *text, size_t size, ImGuiID id, float text_x, float text_y, float x0,
                    float y0, float x1, float y1, float row_height);

// The selection `draw_selection` drew last: the input, its byte range and the GUI frame.
struct Drawn_Selection {
  ImGuiID id = 0;
  int start = 0, end = 0;
  int frame = -1;
};
const Drawn_Selection &last_drawn_selection();

// Draws the caret of the input just drawn (the library's last item) unless it has a selection or
// is in the hidden phase of its blink; a cursor past the text's end is drawn at the end. Returns
// the seconds until the blink next changes (0 when there is nothing to wait for), or a moment when
// the selection band drawn before the input no longer matches its selection.
float draw_caret(ImDrawList *list, const char *text, size_t size, float text_x, float text_y, float field_top,
                 float field_height);

}
