// Small immediate-mode controls every view uses, so that the program's controls look alike. Each
// draws into a GUI draw list during the frame and keeps no state except where noted. Colours come
// from the look (`set_look`): a palette colour is drawn fully opaque, an editor colour with its alpha.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "theme/theme.h"
#include "ui/format.h"

struct ImDrawList;
struct ImFont;

namespace ui {

// The colours the drawing layer uses: copied from a theme when a window's look is activated, so
// they stay valid after the theme changes.
struct Look {
  theme::Palette palette{};
  theme::Editor_Colors editor{};
  theme::Ansi ansi{};
  bool light = false;
};
const Look &look();
void set_look(const theme::Theme &t);

// Palette colour rgb (0xRRGGBB) at an alpha of 0…1, in the GUI library's colour layout.
uint32_t gui_color(uint32_t rgb, float alpha = 1);
// A theme colour (0xRRGGBBAA) in the GUI library's colour layout.
uint32_t gui_rgba(theme::Rgba c);
// A GUI colour with its alpha multiplied by a factor (rounded).
uint32_t scale_alpha(uint32_t gui, float factor);

// Rebuilds the GUI library's style from the look's palette.
void apply_style(bool light);

// The display's pixel density (framebuffer scale) that positions snap to.
float density();
// A position snapped to the display's pixels.
inline float snap(float v) { return snap(v, density()); }
// The width of text in the current font.
float text_width(std::string_view text);
// Draws text in a colour (0xRRGGBB) at a position, unsnapped.
void text_at(ImDrawList *list, float x, float y, uint32_t rgb, std::string_view text);

// The top at which to draw text in the current font so its cap height is centred in [y, y + h].
float text_top(float y, float h);
struct Point {
  float x = 0, y = 0;
};
// The position for the first character of `text` so its ink box is centred in the box.
Point ink_centre(std::string_view text, float x, float y, float w, float h);
// Draws text at the snapped position.
void add_text_px(ImDrawList *list, ImFont *font, uint32_t color, std::string_view text, float size, float x, float y);
// `ellipsize` measured in the current font.
std::string ellipsize(std::string_view text, float max_width);

void draw_chevron(ImDrawList *list, bool down, uint32_t tint, float x, float y, float size);
// A two-state switch: its label then a small track whose knob shows the state, 20 px tall with its
// top left at (x, y). True when clicked this frame.
bool draw_switch(ImDrawList *list, std::string_view label, bool on, float x, float y);
float switch_width(std::string_view label);
void draw_file_icon(ImDrawList *list, std::string_view path, float x, float y);
void draw_field_frame(ImDrawList *list, bool focused, float x, float y, float w, float h);
// Pointer side: 0 on the top edge pointing up, 1 on the bottom edge pointing down, 2 on the left.
void draw_bubble(ImDrawList *list, int pointer_side, float x0, float y0, float x1, float y1, float pointer,
                 float alpha);
// The body of a bottom-panel tab: a child region of the given size at the cursor, 12 x 6 pixels of
// padding and no background of its own. Every begin is followed by an end.
void panel_body_begin(const char *id, float width, float height);
void panel_body_end();
// Shows text in a bubble near the anchor; true while the appear animation runs. One tooltip at a
// time in the process.
bool tooltip(std::string_view text, float ax0, float ay0, float ax1, float ay1);
// The text of the tooltip the current GUI context's latest frame drew; empty when it drew none.
std::string_view tooltip_drawn();

struct Crumb_Symbol {
  std::string_view name;
  uint16_t icon;
  uint32_t tint;
};
// The 30-pixel bar above an editor: folder names, the file (with its icon), then the caret's
// enclosing symbols, outermost first.
void draw_breadcrumbs(std::span<const std::string_view> folders, std::string_view file_path,
                      std::span<const Crumb_Symbol> symbols, float x, float y, float w);

// A 22-pixel section header of the side bar at (x, y) of `width`: a chevron (down while open), the
// title in the section-title font, shortened to end 8 px before the first action, and 20 × 20
// action buttons on a 22 px pitch ending 8 px from the right edge, each an invisible button
// `action_id` in an ID scope of its index, with a surface0 hover square and, after the normal
// hover delay, the tooltip `tip(i)` gives. `header_id` names the header's own button.
struct Section_Action {
  uint16_t icon;
};
struct Section_Header_Result {
  int clicked = -1;          // the action clicked this frame
  bool toggled = false;      // a click on the header outside the actions
  bool wants_frame = false;  // an action is hovered: the tooltip's delay runs out without input
};
Section_Header_Result section_header(ImDrawList *list, const char *header_id, const char *action_id,
                                     std::string_view title, bool open, std::span<const Section_Action> actions,
                                     std::string_view (*tip)(void *data, int index), void *tip_data, float x, float y,
                                     float width);
// The draggable band of a divider, 6 px high at y across w: hovered or dragged it shows the
// vertical-resize cursor and a lavender line at its centre, else a surface0 line; a click in it
// starts `dragging`, a released button ends it. True while dragging.
bool divider_band(ImDrawList *list, bool &dragging, float x, float y, float w);
// A draggable divider between two stacked sections; `height` is the lower section's.
void section_divider(ImDrawList *list, float &height, bool &dragging, float x, float y, float w, float total_height,
                     float bottom);
// A 20 × 20 button showing one glyph; true when clicked this frame.
bool glyph_button(ImDrawList *list, std::string_view glyph, float x, float y);

}
