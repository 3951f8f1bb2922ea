// The pieces the Search view's results are drawn with: count badges, indent guides and the line
// of one hit (its text cut around the match, the match highlighted, or drawn as replaced with the
// replacement beside it). Rows are 22 pixels high.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct ImDrawList;

namespace ui {

constexpr float RESULT_ROW = 22;
constexpr float RESULT_INDENT = 12;
constexpr const char *ELLIPSIS = "\xe2\x80\xa6";

// A rounded badge from (x, y + 3) to (x + width, y + 19) with the text 6 pixels in.
void count_badge(ImDrawList *list, std::string_view text, float x, float y, float width);
// One vertical line per level at x + 16 + 12 i, from y to y + 22.
void draw_guides(ImDrawList *list, int64_t levels, float x, float y);

// The text before a match as a hit line shows it: leading white space removed and, past 25
// characters, cut at the last word boundary that leaves at least 26 characters, with white space
// after the cut dropped. `cut` is set when something was cut (an ellipsis goes in front).
struct Hit_Prefix {
  std::string_view text;
  bool cut = false;
};
Hit_Prefix hit_prefix(std::string_view prefix);

// The longest run of whole characters from the end of `text` (invalid bytes count as one) that
// fits `width` together with an ellipsis; from the start when `from_end` is false.
std::string_view fit_characters(std::string_view text, float width, bool from_end);

struct Hit_Line {
  std::string_view text;  // the preview, leading white space removed
  int64_t highlight_start = 0, highlight_end = 0;
  bool replacing = false;  // the match is drawn as removed, the replacement after it
  std::string_view replacement;
};
// Draws the hit's text from x to `right` on the row whose top is y.
void draw_hit_line(ImDrawList *list, const Hit_Line &hit, float x, float y, float right);

}
