// The widgets of the search panels (the side bar's Search view, a search-result tab): a one-line
// field with a hint and a row of toggle icons inside its right end, icon buttons and toggle icons
// of 22 × 22 pixels with delayed tooltips, the include and exclude rows, and the bookkeeping that
// gives the keyboard back to the field the user was typing in after a click on a button.
//
// They draw over the GUI library's own input handling; the fields draw their own caret and
// selection (ui/text_field.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct ImDrawList;

namespace ui {

constexpr size_t SEARCH_TEXT_BYTES = 1024;  // each input's buffer, NUL included
constexpr float SEARCH_FIELD_HEIGHT = 26;
constexpr float SEARCH_BUTTON = 22;  // icon buttons and toggles are squares this wide

// One toggle icon of a field: the icon, its tooltip and the flag it shows and flips.
struct Field_Toggle {
  uint16_t icon = 0;
  std::string_view tooltip;
  bool *value = nullptr;
};

// Focus bookkeeping shared by the fields of one panel, by the fields' labels.
struct Field_State {
  bool focus_request = false;  // give the panel's query field the keyboard when it is next drawn
  std::string active_label;    // the field being edited in this frame
  std::string clicked_label;   // the field that was being edited when the left button went down
  std::string refocus_label;   // give this field the keyboard when it is next drawn
};

struct Field_Result {
  bool entered = false;  // Enter was pressed
  bool edited = false;   // the text changed
  bool active = false;   // the field has the keyboard
  bool toggled = false;  // a toggle icon was clicked (its flag is flipped)
  float caret_time = 0;  // seconds until the caret's next blink change, 0 for none
};

// The inputs of a search panel as these widgets read and write them.
struct Search_Inputs {
  char query[SEARCH_TEXT_BYTES] = {};
  char replace[SEARCH_TEXT_BYTES] = {};
  char include[SEARCH_TEXT_BYTES] = {};
  char exclude[SEARCH_TEXT_BYTES] = {};
  bool regex = false, case_sensitive = false, whole_word = false, preserve_case = false;
  bool open_editors_only = false;
  bool use_exclude = true;  // "Use Exclude Settings and Ignore Files"
  bool replace_open = false;
  bool details_open = false;
  bool context_shown = false;  // a search-result tab's context-lines field
  Field_State field_state;
  // The combined results of the fields, for the panel's update.
  bool input_active = false;
  bool changed = false;    // edited or toggled since the last update
  bool submitted = false;  // search again now
  float caret_blink = 0;
};

// Set by every panel button when clicked; a panel clears it before drawing its widgets.
extern bool button_clicked;

struct Tip_Button {
  bool hovered = false;
  bool clicked = false;
};
// An invisible 22 × 22 button at (x, y) named by its tooltip, which shows after the library's
// normal hover delay. `redraw` is set while the tooltip is on its way or appearing.
Tip_Button tip_button(std::string_view tooltip, bool &redraw, float x, float y);
// A 22 × 22 icon button; a disabled one shows no hover fill, a greyed icon and never reports a
// click.
bool icon_button(ImDrawList *list, uint16_t icon, std::string_view tooltip, bool enabled, bool &redraw, float x,
                 float y);
// The same button showing the icon font's glyph of a code point (nothing without the font).
bool glyph_button(ImDrawList *list, uint32_t code_point, std::string_view tooltip, bool enabled, bool &redraw, float x,
                  float y);
// A 22 × 22 toggle: filled and outlined while on; true when clicked.
bool toggle_icon(ImDrawList *list, uint16_t icon, std::string_view tooltip, bool on, bool &redraw, float x, float y);

// A 26-pixel field at (x, y) of `width` with the toggles at its right end, 22 apart; the text
// ends where the first toggle starts (x + width − 22·n − 4). `label` is the field's GUI
// identifier ("##name"); the buffer holds NUL-terminated UTF-8. A click on a toggle flips its flag.
Field_Result field_with_toggles(Field_State &state, ImDrawList *list, const char *label, const char *hint, char *text,
                                size_t size, std::span<const Field_Toggle> toggles, float x, float y, float width,
                                bool &redraw, int extra_flags = 0);

// The "files to include" and "files to exclude" rows at (x, y), each a caption and a field; their
// results go into the inputs' flags. The y below the rows and the larger caret time.
struct Details_Result {
  float y = 0;
  float caret_time = 0;
};
Details_Result draw_details(Search_Inputs &inputs, ImDrawList *list, bool &redraw, float x, float y, float width);

// A panel's focus bookkeeping in its frame: `panel_focus_begin` before its widgets,
// `take_focus_request` just before its query field, `panel_focus_end` after the widgets. A click
// on a button while typing gives the keyboard back to that field, or to the query field when the
// click hid it.
void panel_focus_begin(Field_State &state);
void take_focus_request(Field_State &state);
void panel_focus_end(Search_Inputs &inputs);
// Whether the field named by the clicked label is still shown.
bool input_shown(const Search_Inputs &inputs);

// Asks for the keyboard on the query field, opening the replace field when asked. A text without
// a line feed becomes the query (cut to the buffer at a whole character) and the search restarts.
void search_panel_focus(Search_Inputs &inputs, std::string_view text, bool open_replace);

}
