/*
 * Draws the parts of a search result row: a count badge, indent guides and a line of text with its
 * match highlighted. For the line, the text before the match is first shortened at a word boundary
 * and then, if still too wide, by measured width; the match and its replacement are never
 * shortened, and the text after them gets the space left over. Cuts are made at character starts,
 * so a valid multi-byte character is not split. Pieces are drawn left to right, each starting
 * where the previous one's measured width ends.
 */
#include "ui/search_results.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "ui/widgets.h"

namespace ui {

namespace {

// Bytes of non-ASCII characters do not count as word bytes, so hit_prefix also sees a boundary
// between an ASCII letter and an accented one.
bool word_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool blank(char c) { return c == ' ' || c == '\t'; }

// Byte offsets where each character of the text starts (an invalid byte is a character).
std::vector<size_t> character_starts(std::string_view s) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < s.size();) {
    starts.push_back(at);
    const int n = base::utf8_sequence_length(s, at);
    at += size_t(n > 0 ? n : 1);
  }
  return starts;
}

}

// The width is not measured here: the caller's value has to leave room for the text, which starts
// 6 in from the left. A height of 16 with radius 8 gives round ends.
void count_badge(ImDrawList *list, std::string_view text, float x, float y, float width) {
  const theme::Palette &p = look().palette;
  list->AddRectFilled(ImVec2(x, y + 3), ImVec2(x + width, y + 19), gui_color(p.surface1), 8);
  text_at(list, x + 6, text_top(y, RESULT_ROW), p.subtext1, text);
}

void draw_guides(ImDrawList *list, int64_t levels, float x, float y) {
  const uint32_t colour = gui_color(look().palette.surface1);
  for (int64_t i = 0; i < levels; i++) {
    const float gx = snap(x + 16 + RESULT_INDENT * float(i));
    list->AddLine(ImVec2(gx, y), ImVec2(gx, y + RESULT_ROW), colour, 1);
  }
}

// Searches backwards for the word boundary nearest the match that keeps at least 26 characters.
// For 40 characters the search starts at k = 14, which keeps exactly 26, and moves towards the
// front. Without a boundary the text comes back whole and uncut, leaving the width check to
// draw_hit_line.
Hit_Prefix hit_prefix(std::string_view prefix) {
  while (!prefix.empty() && blank(prefix.front())) prefix.remove_prefix(1);
  const std::vector<size_t> starts = character_starts(prefix);
  const size_t n = starts.size();
  if (n <= 25)
    return {prefix, false};
  // Positions between characters k - 1 and k, for k from 1 to n - 26 (at least 26 after it).
  for (size_t k = n - 26; k >= 1; k--) {
    const unsigned char before = static_cast<unsigned char>(prefix[starts[k] - 1]);
    const unsigned char after = static_cast<unsigned char>(prefix[starts[k]]);
    if (word_byte(before) != word_byte(after)) {
      // A boundary at the end of a word leaves blanks in front; trimming them can bring the result
      // below 26 characters.
      std::string_view rest = prefix.substr(starts[k]);
      while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
      return {rest, true};
    }
  }
  return {prefix, false};
}

// Returns the longest part that fits beside an ellipsis, keeping the end of the text if from_end
// is set and the beginning otherwise. The ellipsis width is already subtracted here, so callers
// pass the full width and draw the ellipsis themselves.
std::string_view fit_characters(std::string_view text, float width, bool from_end) {
  const float room = width - text_width(ELLIPSIS);
  if (room <= 0)
    return {};
  const std::vector<size_t> starts = character_starts(text);
  if (from_end) {
    // Drop whole characters from the front until the rest fits.
    for (size_t k = 0; k < starts.size(); k++) {
      std::string_view rest = text.substr(starts[k]);
      if (text_width(rest) <= room)
        return rest;
    }
    return {};
  }
  size_t lo = 0, hi = starts.size();  // the number of characters kept
  while (lo < hi) {
    // Rounding up is what ends the loop: with lo 3 and hi 4, mid is 4, so either lo rises or hi
    // falls. Rounding down would give 3 again and again.
    const size_t mid = (lo + hi + 1) / 2;
    const size_t end = mid < starts.size() ? starts[mid] : text.size();
    if (text_width(text.substr(0, end)) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  return text.substr(0, lo < starts.size() ? starts[lo] : text.size());
}

void draw_hit_line(ImDrawList *list, const Hit_Line &hit, float x, float y, float right) {
  const theme::Palette &p = look().palette;
  const size_t hs = size_t(std::clamp<int64_t>(hit.highlight_start, 0, int64_t(hit.text.size())));
  // Clamping to hs as the lower limit turns a reversed range into an empty match instead of a
  // negative length.
  const size_t he = size_t(std::clamp<int64_t>(hit.highlight_end, int64_t(hs), int64_t(hit.text.size())));
  // Each part made well-formed on its own, so that no byte around the match is lost to the
  // library's decoder (the parts are drawn one after the other).
  const std::string before = base::well_formed_utf8(hit.text.substr(0, hs));
  const std::string match_text = base::well_formed_utf8(hit.text.substr(hs, he - hs));
  const std::string suffix_text = base::well_formed_utf8(hit.text.substr(he));
  const std::string replacement = hit.replacing ? base::well_formed_utf8(hit.replacement) : std::string();
  // These views, like prefix.text below, point into the local strings above, which must live until
  // the last draw call.
  const std::string_view match = match_text, suffix = suffix_text;
  Hit_Prefix prefix = hit_prefix(before);
  const float top = text_top(y, RESULT_ROW);
  const float ellipsis_w = text_width(ELLIPSIS);
  const float match_w = text_width(match);
  const float replacement_w = hit.replacing ? text_width(replacement) : 0;
  // Negative when the match alone overfills the row; fit_characters then returns nothing and only
  // the ellipsis stands before the match.
  const float room = right - x - match_w - replacement_w;

  float cx = x;
  std::string_view shown = prefix.text;
  bool lead = prefix.cut;
  if ((lead ? ellipsis_w : 0) + text_width(shown) > room) {
    shown = fit_characters(shown, room, true);
    lead = true;
  }
  if (lead) {
    text_at(list, cx, top, p.overlay1, ELLIPSIS);
    cx += ellipsis_w;
  }
  text_at(list, cx, top, p.subtext1, shown);
  cx += text_width(shown);

  const float y0 = y + 3, y1 = y + RESULT_ROW - 3;
  if (hit.replacing) {
    list->AddRectFilled(ImVec2(cx, y0), ImVec2(cx + match_w, y1), gui_color(p.red, 0x50 / 255.0f), 2);
    text_at(list, cx, top, p.text, match);
    // Strikes through the text being replaced; drawn after it so that the line lies on top.
    list->AddLine(ImVec2(cx, snap(y + 11)), ImVec2(cx + match_w, snap(y + 11)), gui_color(p.text), 1);
    cx += match_w;
    list->AddRectFilled(ImVec2(cx, y0), ImVec2(cx + replacement_w, y1), gui_color(p.green, 0x50 / 255.0f), 2);
    text_at(list, cx, top, p.text, replacement);
    cx += replacement_w;
  } else {
    list->AddRectFilled(ImVec2(cx, y0), ImVec2(cx + match_w, y1), gui_color(p.sky, 0x55 / 255.0f), 2);
    list->AddRect(ImVec2(cx, y0), ImVec2(cx + match_w, y1), gui_color(p.sky, 0x78 / 255.0f), 2, 0, 1);
    text_at(list, cx, top, p.text, match);
    cx += match_w;
  }
  if (cx + text_width(suffix) <= right) {
    text_at(list, cx, top, p.subtext1, suffix);
    return;
  }
  // Only reached when the whole suffix does not fit, so an ellipsis always follows the kept part.
  const std::string_view kept = fit_characters(suffix, right - cx, false);
  text_at(list, cx, top, p.subtext1, kept);
  text_at(list, cx + text_width(kept), top, p.overlay1, ELLIPSIS);
}

}
