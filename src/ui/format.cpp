/*
 * Turns numbers into labels and positions by plain arithmetic, keeping no state between calls.
 * Text widths come from the caller's measure function and sizes arrive as arguments. Where space
 * runs short, the limits are ordered so that one of them wins.
 */
#include "ui/format.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "editor/grapheme.h"

namespace ui {

// Division truncates: 119 seconds is "1 minute ago", 29 days "4 weeks ago" and 364 days "12 months
// ago". A negative age gives "just now".
std::string relative_time(int64_t s) {
  if (s < 60)
    return "just now";
  int64_t n;
  const char *unit;
  if (s < 3600) {
    n = s / 60;
    unit = "minute";
  } else if (s < 86400) {
    n = s / 3600;
    unit = "hour";
  } else if (s < 604800) {
    n = s / 86400;
    unit = "day";
  } else if (s < 2592000) {
    n = s / 604800;
    unit = "week";
  } else if (s >= 31536000) {
    n = s / 31536000;
    unit = "year";
  } else {
    n = s / 2592000;
    unit = "month";
  }
  return fmt::format("{} {}{} ago", n, unit, n == 1 ? "" : "s");
}

std::string local_date(int64_t unix_seconds) {
  time_t t = time_t(unix_seconds);
  // Catches values that a time_t narrower than 64 bits would change.
  if (int64_t(t) != unix_seconds)
    return {};
  struct tm tm;
  if (!localtime_r(&t, &tm))
    return {};
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

std::string ellipsize(std::string_view text, float max_width, const Measure &measure) {
  if (text.empty() || measure(text) <= max_width)
    return std::string(text);
  constexpr std::string_view ELLIPSIS = "\xe2\x80\xa6";
  // Negative when the ellipsis alone is too wide; then no prefix fits and the result is empty.
  float room = max_width - measure(ELLIPSIS);
  // Widths grow with the prefix, so walk cluster by cluster and keep the last prefix that fits.
  size_t fits = 0;
  for (size_t at = 0; at < text.size();) {
    size_t next = editor::cluster_end(text, at);
    if (measure(text.substr(0, next)) > room)
      break;
    fits = next;
    at = next;
  }
  std::string_view prefix = text.substr(0, fits);
  while (!prefix.empty() && prefix.back() == ' ') prefix.remove_suffix(1);
  if (prefix.empty())
    return {};
  return std::string(prefix) + std::string(ELLIPSIS);
}

Tooltip_Place tooltip_place(float text_w, float text_h, Rect anchor, float display_w, float display_h, double elapsed) {
  Tooltip_Place p;
  p.w = text_w + 20;
  p.h = text_h + 12;
  float centre = (anchor.x0 + anchor.x1) / 2;
  // The inner max keeps the upper bound from falling below 4, which std::clamp does not allow.
  p.x = std::clamp(centre - p.w / 2, 4.0f, std::max(display_w - p.w - 4, 4.0f));
  float below_y = anchor.y1 + 11;
  p.below = below_y + p.h <= display_h - 4;
  p.y = p.below ? below_y : anchor.y0 - 11 - p.h;
  double t = std::clamp(elapsed / 0.12, 0.0, 1.0);
  // Eases out: after 0.06 s t is 0.5, alpha 0.75 and slide 1.
  p.alpha = float(1 - (1 - t) * (1 - t));
  p.slide = (1 - p.alpha) * 4;
  return p;
}

float divider_drag_height(float bottom, float mouse_y, float total_height) {
  // With bottom 500, mouse 300 and total 600 this gives 197, within 66 to 468.
  return std::clamp(bottom - mouse_y - 3, 66.0f, std::max(total_height - 132, 66.0f));
}

float snap(float v, float density) {
  if (density <= 0)
    density = 1;
  return std::round(v * density) / density;  // std::round rounds half away from zero
}

float results_panel_height(float height, float ratio) {
  // The editor's 60 beats the minimum of 74: height 100 at ratio 0.45 gives 40.
  return std::min(std::max(std::floor(height * ratio), 74.0f), std::max(height - 60, 30.0f));
}

float results_split_ratio(float y, float height, float mouse_y) {
  if (height <= 0)
    return 0.45f;
  return std::clamp((y + height - mouse_y) / height, 0.1f, 0.9f);
}

}
