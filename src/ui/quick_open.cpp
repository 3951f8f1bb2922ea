/*
 * Runs the popup one frame at a time: the caller keeps a Quick_Open_State, hands in the rows and
 * acts on the returned Quick_Choice. A frame goes from the field to the keys, then through
 * quick_step and quick_clamp to the rows, so drawing sees a selection and scroll already inside
 * the list. quick_open_reset has to come first, since draw_quick_open returns an empty choice
 * while the state is closed; a choice or a dismissal closes it again. draw_quick_row paints a row
 * and leaves its matched bytes to draw_highlighted.
 */
#include "ui/quick_open.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/utf8.h"
#include "icons/icons.h"
#include "platform/gui.h"
#include "ui/format.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr float PAD = 6;
constexpr float GAP = 6;
constexpr float FIELD_INSET = 8;
constexpr float ROW_INSET = 10;
// One less than QUICK_VISIBLE_ROWS, so a page down from the top visible row still lands on a
// visible one.
constexpr float PAGE_ROWS = 15;

// Puts the cursor after an opener's prefix (">", ":") on the field's first active frame.
int cursor_to_end(ImGuiInputTextCallbackData *data) {
  auto *state = static_cast<Quick_Open_State *>(data->UserData);
  if (state->focus_pending) {
    // Moving both selection ends along with the cursor leaves nothing selected, so the first typed
    // character is added after the prefix instead of replacing it.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    state->focus_pending = false;
  }
  return 0;
}

// A linear search, so the positions may come in any order.
bool in_positions(std::span<const int64_t> positions, int64_t offset) {
  return std::find(positions.begin(), positions.end(), offset) != positions.end();
}

}

// The text is cut to 511 bytes to leave room for the NUL. A `followed` of -1 matches no row, so
// the next quick_clamp lines the scroll up with the selection. The new generation changes the
// field's ImGui ID, so edit state held for the previous opening cannot replace the text copied
// here.
void quick_open_reset(Quick_Open_State &s, Picker_Kind kind, std::string_view text) {
  s.open = true;
  const std::string_view kept = base::utf8_prefix(text, QUICK_TEXT_BYTES - 1);
  std::memcpy(s.text, kept.data(), kept.size());
  s.text[kept.size()] = 0;
  s.focus_pending = true;
  s.selected = 0;
  s.scroll = 0;
  s.followed = -1;
  s.generation++;
  s.kind = kind;
}

void quick_step(Quick_Open_State &s, int64_t count, int64_t step) {
  if (count <= 0 || step == 0)
    return;
  // Adding count before the second remainder keeps a step above the first row in range: with 5
  // rows, 0 - 1 gives -1, then 4. A page clamps instead: from row 3 of 10, 15 rows down stops at
  // 9.
  if (step == 1 || step == -1)
    s.selected = ((s.selected + step) % count + count) % count;
  else
    s.selected = std::clamp<int64_t>(s.selected + step, 0, count - 1);
}

void quick_clamp(Quick_Open_State &s, int64_t count, int64_t wheel_rows) {
  // Without rows the selection rests at 0, which is then no valid index; draw_quick_open tests the
  // count before it reports the selection.
  s.selected = std::clamp<int64_t>(s.selected, 0, std::max<int64_t>(count - 1, 0));
  // The scroll follows only a selection that changed since the last call; otherwise the wheel
  // could not move the selected row out of view. Selecting row 20 from scroll 0 gives 20 - 15 = 5,
  // which puts it on the last visible line.
  if (s.selected != s.followed) {
    if (s.selected < s.scroll)
      s.scroll = s.selected;
    else if (s.selected >= s.scroll + QUICK_VISIBLE_ROWS)
      s.scroll = s.selected - (QUICK_VISIBLE_ROWS - 1);
    s.followed = s.selected;
  }
  s.scroll -= wheel_rows;
  // With 40 rows the largest scroll is 24; with 16 or fewer it is 0.
  s.scroll = std::clamp<int64_t>(s.scroll, 0, std::max<int64_t>(count - QUICK_VISIBLE_ROWS, 0));
}

float quick_width(float window_width) { return std::min(window_width - 40, 600.0f); }

// Splits the text into the longest runs of equally lit bytes and advances x by each run's width:
// "open" with positions 0 and 1 is drawn as "op", then "en". A multibyte character needs all its
// bytes listed, or a run would end inside it.
float draw_highlighted(ImDrawList *list, std::string_view text, std::span<const int64_t> positions, uint32_t color,
                       float x, float y) {
  ImFont *bold = platform::gui_shared.ui_bold;
  size_t i = 0;
  while (i < text.size()) {
    bool lit = in_positions(positions, int64_t(i));
    size_t j = i + 1;
    while (j < text.size() && in_positions(positions, int64_t(j)) == lit) j++;
    std::string_view run = text.substr(i, j - i);
    // The bold font stays pushed until the run is measured, because CalcTextSize uses the current
    // font; size 0 keeps the current size.
    if (lit && bold)
      ImGui::PushFont(bold, 0);
    uint32_t c = lit ? gui_color(look().palette.blue) : color;
    list->AddText(ImVec2(x, y), c, run.data(), run.data() + run.size());
    x += ImGui::CalcTextSize(run.data(), run.data() + run.size()).x;
    if (lit && bold)
      ImGui::PopFont();
    i = j;
  }
  return x;
}

void draw_quick_row(ImDrawList *list, const Quick_Row &row, bool separator_allowed, float l, float t, float width) {
  const theme::Palette &p = look().palette;
  float y = text_top(t, QUICK_ROW_HEIGHT);
  float x = l + ROW_INSET;
  if (row.has_icon) {
    float d = density();
    icons::draw(list, row.icon, row.icon_tint, snap(l + ROW_INSET, d), snap(t + 4, d), 16, d);
    x += 24;
  }
  // The right edge still free: the caps and then the note each move it left, and what remains is
  // the label's clip limit.
  float m = l + width - ROW_INSET;
  if (!row.keys.empty()) {
    // The caps from the last stroke to the first, right to left.
    std::string_view keys = row.keys;
    // A cap is its text plus 5 pixels on both sides, with 4 pixels between caps: with m at 500 and
    // a text 30 wide, the cap spans 460 to 500 and the next one ends at 456.
    while (true) {
      size_t blank = keys.rfind(' ');
      std::string_view part = blank == std::string_view::npos ? keys : keys.substr(blank + 1);
      float pw = part.empty() ? 0 : ImGui::CalcTextSize(part.data(), part.data() + part.size()).x;
      float a = m - pw - 10;
      list->AddRectFilled(ImVec2(a, t + 3), ImVec2(m, t + 21), gui_color(p.surface1), 3);
      list->AddText(ImVec2(a + 5, y), gui_color(p.subtext1), part.data(), part.data() + part.size());
      m = a - 4;
      if (blank == std::string_view::npos)
        break;
      keys = keys.substr(0, blank);
    }
  }
  if (!row.note.empty()) {
    float nw = ImGui::CalcTextSize(row.note.data(), row.note.data() + row.note.size()).x;
    list->AddText(ImVec2(m - nw, y), gui_color(p.subtext0), row.note.data(), row.note.data() + row.note.size());
    if (separator_allowed)
      list->AddLine(ImVec2(l, t), ImVec2(l + width, t), gui_color(p.surface1), 1);
    m -= nw + 8;
  }
  // The label and its detail end before the keys and the note at the right.
  list->PushClipRect(ImVec2(l, t), ImVec2(std::max(l, m), t + QUICK_ROW_HEIGHT), true);
  float x1 = draw_highlighted(list, row.label, row.label_positions, gui_color(p.text), x, y);
  if (!row.detail.empty())
    draw_highlighted(list, row.detail, row.detail_positions, gui_color(p.overlay1), x1 + 8, y);
  list->PopClipRect();
}

Quick_Choice draw_quick_open(Quick_Open_State &s, std::span<const Quick_Row> rows, const char *placeholder,
                             std::string_view empty_text, float top) {
  Quick_Choice choice;
  if (!s.open)
    return choice;
  // Read before the field runs, because cursor_to_end clears the flag during this frame; the
  // dismissal test at the end needs the earlier value.
  const bool focus_was_pending = s.focus_pending;
  const theme::Palette &p = look().palette;
  const int64_t count = int64_t(rows.size());
  ImGuiIO &io = ImGui::GetIO();

  float w = quick_width(io.DisplaySize.x);
  float x = std::round((io.DisplaySize.x - w) / 2);
  // An empty list still takes one row when there is a text to show in it; without one the list and
  // its gap vanish from the height.
  int64_t visible = std::max<int64_t>(std::min(count, QUICK_VISIBLE_ROWS), empty_text.empty() ? 0 : 1);
  float list_h = float(visible) * QUICK_ROW_HEIGHT;
  float field_h = ImGui::GetFrameHeight() + 4;
  float h = (list_h > 0 ? list_h + GAP : 0) + (field_h + PAD) + PAD;

  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(x - 2, top + 2), ImVec2(x + w + 2, top + h + 6),
                                                gui_rgba(look().editor.shadow), 8);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, gui_color(p.mantle));
  ImGui::PushStyleColor(ImGuiCol_Border, gui_color(p.surface0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(PAD, PAD));
  ImGui::SetNextWindowPos(ImVec2(x, top));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  bool entered = false;
  if (ImGui::Begin("##quickopen", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImDrawList *list = ImGui::GetWindowDrawList();
    float d = density();
    ImVec2 origin = ImGui::GetCursorScreenPos();
    float fx = snap(origin.x, d), fy = snap(origin.y, d);
    float fw = std::round(w - 2 * PAD), fh = std::round(field_h);
    float ty = text_top(fy, fh);

    // The field draws its text where the frame below puts it; its own frame is transparent.
    ImGui::PushID(s.generation);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, gui_color(p.surface0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(FIELD_INSET, ty - fy));
    ImGui::SetNextItemWidth(fw);
    // The frame's look depends on whether the field is active, which is known only after the field
    // has run. The field therefore draws into channel 1, the frame and selection go into channel 0
    // afterwards, and the merge puts them underneath.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    // Asked for again each frame until the field is active and its callback clears the flag.
    if (s.focus_pending)
      ImGui::SetKeyboardFocusHere();
    push_input_colors();
    entered = ImGui::InputTextWithHint("##quickinput", placeholder ? placeholder : "", s.text, QUICK_TEXT_BYTES,
                                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                       cursor_to_end, &s);
    pop_input_colors();
    const ImGuiID field_id = ImGui::GetItemID();
    bool active = ImGui::IsItemActive();
    s.caret_wake = active ? draw_caret(list, s.text, QUICK_TEXT_BYTES, fx + FIELD_INSET, ty, fy, fh) : 0;
    // A new query makes the old row index meaningless, so the list starts from its top again.
    if (ImGui::IsItemEdited()) {
      s.selected = 0;
      s.scroll = 0;
      choice.edited = true;
    }
    list->ChannelsSetCurrent(0);
    draw_field_frame(list, active, fx, fy, fw, fh);
    draw_selection(list, s.text, QUICK_TEXT_BYTES, field_id, fx + FIELD_INSET, ty, fx, fy, fx + fw, fy + fh, fh);
    list->ChannelsMerge();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PopID();

    if (count > 0) {
      // At most one step per frame; when several keys are pressed, the first in this chain wins.
      int64_t step = 0;
      if (ImGui::IsKeyPressed(ImGuiKey_PageUp, true))
        step = -int64_t(PAGE_ROWS);
      else if (ImGui::IsKeyPressed(ImGuiKey_PageDown, true))
        step = int64_t(PAGE_ROWS);
      else if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, true))
        step = -1;
      else if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, true))
        step = 1;
      quick_step(s, count, step);
    }

    float list_top = fy + fh + GAP;
    ImVec2 list_min(x + PAD, list_top), list_max(x + w - PAD, list_top + list_h);
    bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    int64_t wheel = 0;
    // Three rows per wheel unit: 0.5 gives 1.5, rounded to 2 rows, while 0.1 gives 0.3 and moves
    // nothing.
    if (hovered && ImGui::IsMouseHoveringRect(list_min, list_max, false) && io.MouseWheel != 0)
      wheel = int64_t(std::round(io.MouseWheel * 3));  // std::round: half away from zero
    // Has to follow the key step and precede the row loop, which indexes `rows` from the scroll.
    quick_clamp(s, count, wheel);

    if (count == 0 && !empty_text.empty()) {
      list->AddText(ImVec2(x + 16, text_top(list_top, QUICK_ROW_HEIGHT)), gui_color(p.subtext0), empty_text.data(),
                    empty_text.data() + empty_text.size());
    }
    list->PushClipRect(list_min, list_max, true);
    for (int64_t i = s.scroll; i < std::min(s.scroll + QUICK_VISIBLE_ROWS, count); i++) {
      float rt = list_top + float(i - s.scroll) * QUICK_ROW_HEIGHT;
      ImVec2 r0(x + PAD, rt), r1(x + w - PAD, rt + QUICK_ROW_HEIGHT);
      bool under_mouse = hovered && ImGui::IsMouseHoveringRect(r0, r1, false);
      if (i == s.selected)
        list->AddRectFilled(r0, r1, gui_color(p.surface0), 4);
      else if (under_mouse)
        list->AddRectFilled(r0, r1, gui_color(p.surface0, 0x60 / 255.0f), 4);
      if (under_mouse && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        s.selected = i;
        choice.chosen = i;
      }
      draw_quick_row(list, rows[size_t(i)], i > s.scroll, x + PAD, rt, w - 2 * PAD);
    }
    list->PopClipRect();
  }
  // Asked before End, while the popup is still the current window.
  bool popup_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);

  // Enter reports the selection after this frame's key step and clamping, and takes precedence
  // over a row clicked in the same frame.
  if (count > 0 && entered) {
    choice.chosen = s.selected;
    choice.to_side = ImGui::GetIO().KeyCtrl;
  }
  // A click outside does not dismiss while the focus was still pending, so the click that opened
  // the popup cannot close it at once.
  choice.cancelled = ImGui::IsKeyPressed(ImGuiKey_Escape, true) ||
                     (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !popup_hovered && !focus_was_pending);
  if (choice.chosen >= 0 || choice.cancelled)
    s.open = false;
  return choice;
}

}
