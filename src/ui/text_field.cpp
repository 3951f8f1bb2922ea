#include "ui/text_field.h"

#include <imgui.h>
#include <imgui_internal.h>  // ImGuiInputTextState: the cursor, selection, scroll and blink of an input

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ui/widgets.h"

namespace ui {

namespace {

constexpr float BLINK_PERIOD = 1.2f, BLINK_SHOWN = 0.8f;
constexpr float CARET_HEIGHT = 1.15f;  // of the font size
constexpr float SELECTION_INSET = 4;   // between a single-line band and the row's edges
constexpr uint32_t SELECTION_ALPHA = 0x66;

// The width of text on one line as the input lays it out: the sum of the advances at the current
// size, carriage returns taking none (the library's own measure, unrounded).
float input_line_width(const char *begin, const char *end) {
  ImFontBaked *baked = ImGui::GetFontBaked();
  const float scale = ImGui::GetFontSize() / baked->Size;
  float w = 0;
  for (const char *s = begin; s < end;) {
    unsigned int c = (unsigned char)*s;
    if (c < 0x80)
      s++;
    else
      s += ImTextCharFromUtf8(&c, s, end);
    if (c != '\r')
      w += baked->GetCharAdvance(ImWchar(c)) * scale;
  }
  return w;
}

float input_space_width() {
  ImFontBaked *baked = ImGui::GetFontBaked();
  return baked->GetCharAdvance(' ') * (ImGui::GetFontSize() / baked->Size);
}

size_t input_text_length(const char *text, size_t size) { return text ? strnlen(text, size) : 0; }

// The start of the line holding `at`.
size_t input_line_start(const char *text, size_t at) {
  while (at > 0 && text[at - 1] != '\n') at--;
  return at;
}

int64_t input_line_index(const char *text, size_t at) { return int64_t(std::count(text, text + at, '\n')); }

// A frame soon: the selection drawn before the input changed inside it (Ctrl+A, a shifted arrow).
constexpr float REDRAW_SOON = 0.001f;

Drawn_Selection drawn;

}

const Drawn_Selection &last_drawn_selection() { return drawn; }

Caret_Blink caret_blink(float t, bool blinking) {
  if (!blinking)
    return {true, 0};
  if (t > 0)
    t = std::fmod(t, BLINK_PERIOD);
  if (t > BLINK_SHOWN)
    return {false, BLINK_PERIOD - t};
  return {true, BLINK_SHOWN - t};
}

void focus_next_input(ImGuiID id) {
  ImGui::SetKeyboardFocusHere();
  ImGuiContext &g = *ImGui::GetCurrentContext();
  if (g.InputTextState.ID != id)
    return;
  if (g.ActiveId == id)
    g.InputTextState.SelectAll();
  else
    g.InputTextState.ID = 0;  // a fresh editing state: taking the keyboard then selects all
}

void push_input_colors() {
  ImGui::PushStyleColor(ImGuiCol_InputTextCursor, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
}

void pop_input_colors() { ImGui::PopStyleColor(2); }

void draw_selection(ImDrawList *list, const char *text, size_t size, ImGuiID id, float text_x, float text_y, float x0,
                    float y0, float x1, float y1, float row_height) {
  (void)text_y;  // the bands follow the row, not the text's top
  if (id == 0 || ImGui::GetActiveID() != id)
    return;
  const ImGuiInputTextState *st = ImGui::GetInputTextState(id);
  if (!st || !st->HasSelection())
    return;
  const size_t len = input_text_length(text, size);
  size_t lo = size_t(std::clamp(st->GetSelectionStart(), 0, int(len)));
  size_t hi = size_t(std::clamp(st->GetSelectionEnd(), 0, int(len)));
  if (lo > hi)
    std::swap(lo, hi);

  const float lh = ImGui::GetTextLineHeight();
  const float left_edge = text_x - st->Scroll.x;
  const float centre = y0 + row_height / 2;
  const uint32_t color = (gui_color(look().palette.mauve) & ~IM_COL32_A_MASK) | (SELECTION_ALPHA << IM_COL32_A_SHIFT);
  drawn = {id, int(lo), int(hi), ImGui::GetFrameCount()};
  list->PushClipRect(ImVec2(x0, y0), ImVec2(x1, y1), true);
  size_t start = input_line_start(text, lo);
  int64_t index = input_line_index(text, start);
  bool first = true;
  while (true) {
    const char *feed = static_cast<const char *>(std::memchr(text + start, '\n', len - start));
    const size_t end = feed ? size_t(feed - text) : len;
    const bool last = hi <= end;
    float left = left_edge + input_line_width(text + start, text + std::max(lo, start));
    float right = left_edge + input_line_width(text + start, text + std::min(hi, end));
    if (!last)
      right += input_space_width();
    const float d = lh * float(index) - st->Scroll.y;
    const float top = first ? y0 + SELECTION_INSET + d : centre + d - lh / 2;
    const float bottom = last ? y0 + row_height - SELECTION_INSET + d : centre + d + lh / 2;
    list->AddRectFilled(ImVec2(snap(left), snap(top)), ImVec2(snap(right), snap(bottom)), color);
    if (last)
      break;
    start = end + 1;
    index++;
    first = false;
  }
  list->PopClipRect();
}

float draw_caret(ImDrawList *list, const char *text, size_t size, float text_x, float text_y, float field_top,
                 float field_height) {
  (void)text_y;  // the caret is centred in the field
  const ImGuiID id = ImGui::GetItemID();
  const ImGuiInputTextState *st = ImGui::GetInputTextState(id);
  if (!st)
    return 0;
  const size_t len = input_text_length(text, size);
  // The selection's band is drawn before the input, from the state the input then changes: when it
  // no longer shows the selection (made or moved by the keys of this frame), or shows one that is
  // gone, another frame draws it as it is, without waiting for the next event.
  if (st->HasSelection()) {
    size_t lo = size_t(std::clamp(st->GetSelectionStart(), 0, int(len)));
    size_t hi = size_t(std::clamp(st->GetSelectionEnd(), 0, int(len)));
    if (lo > hi)
      std::swap(lo, hi);
    return drawn.id == id && drawn.start == int(lo) && drawn.end == int(hi) ? 0 : REDRAW_SOON;
  }
  const bool stale_band = drawn.id == id && drawn.frame == ImGui::GetFrameCount();
  const Caret_Blink blink = caret_blink(st->CursorAnim, ImGui::GetIO().ConfigInputTextCursorBlink);
  if (stale_band)
    return REDRAW_SOON;
  if (!blink.shown)
    return blink.next_change;
  const size_t cursor = size_t(std::clamp(st->GetCursorPos(), 0, int(len)));
  const size_t start = input_line_start(text, cursor);
  const int64_t index = input_line_index(text, start);
  const float h = ImGui::GetFontSize() * CARET_HEIGHT;
  const float x = snap(text_x + input_line_width(text + start, text + cursor) - st->Scroll.x);
  const float y = snap(ImGui::GetTextLineHeight() * float(index) - st->Scroll.y + field_top + (field_height - h) / 2);
  list->AddRectFilled(ImVec2(x, y), ImVec2(x + 1, y + h), gui_color(look().palette.text));
  return blink.next_change;
}

}
