// The pure parts of the shared widgets: time labels, ellipsis of names, and where a tooltip and a
// dragged section divider go. Nothing here draws, so all of it runs without a display.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ui {

// The age of something seconds old: "just now" below a minute, else "N unit(s) ago" in the
// largest whole unit (minutes, hours, days, weeks, months of 30 days, years of 365 days).
std::string relative_time(int64_t seconds);

// "YYYY-MM-DD hh:mm" of the local time at unix seconds; empty when it cannot be converted.
std::string local_date(int64_t unix_seconds);

// The width of a text in the current font.
using Measure = std::function<float(std::string_view)>;

// The text when it fits in max_width (an empty text always fits); otherwise the longest prefix
// that ends on a grapheme-cluster boundary and fits in max_width minus the width of "…", trailing
// spaces removed, followed by "…"; empty when nothing but spaces fits.
std::string ellipsize(std::string_view text, float max_width, const Measure &measure);

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline constexpr float TOOLTIP_WRAP = 480;

// Where a tooltip bubble of text size (text_w, text_h) goes for an anchor, on a display of the
// given size, `elapsed` seconds after it started showing.
struct Tooltip_Place {
  float x = 0, y = 0;  // top-left of the box at its final place
  float w = 0, h = 0;
  bool below = true;  // below the anchor, pointer up; else above it, pointer down
  float alpha = 1;    // appear animation, 0…1
  float slide = 0;    // pixels the box is still moved away from its final place (down when below)
};
Tooltip_Place tooltip_place(float text_w, float text_h, Rect anchor, float display_w, float display_h, double elapsed);

// The height of the lower of two stacked sections while its divider is dragged: each section keeps
// at least 66 pixels.
float divider_drag_height(float bottom, float mouse_y, float total_height);

// An SQL tab's results panel below its editor: its height for a pane of `height` given the share
// `ratio`, at least 74 pixels and leaving the editor 60 (the panel gets 30 at least), and the share
// a divider dragged to mouse_y in a pane from y of `height` gives, within [0.1, 0.9].
float results_panel_height(float height, float ratio);
float results_split_ratio(float y, float height, float mouse_y);

// Pixel snapping to the display's density: round half away from zero at d pixels per point.
float snap(float v, float density);

}
