/*
 * Draws the fields and buttons of the search panels over invisible or transparent ImGui items,
 * which supply hover, clicks and editing. Focus is carried from frame to frame in Field_State: a
 * field notes its label while active, panel_focus_begin saves that label when the mouse goes down,
 * and panel_focus_end turns it into a request that the field meets when next drawn. The buttons
 * all go through tip_button, which raises button_clicked to tell panel_focus_end that a click
 * happened.
 */
#include "ui/search_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>  // ClearActiveID: a seeded query replaces the text of an active field

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/utf8.h"
#include "icons/icons.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace ui {

bool button_clicked = false;

namespace {

constexpr float TEXT_INSET = 7;     // between the field's left edge and its text
constexpr float TOGGLES_INSET = 4;  // between the last toggle and the field's right edge
constexpr float ICON = 16;
constexpr float CAPTION_BAND = 22;  // a details row's caption above its field
constexpr float DETAILS_ROW = CAPTION_BAND + 32;

const theme::Palette &search_palette() { return look().palette; }

void draw_button_icon(ImDrawList *list, uint16_t icon, uint32_t rgb, float x, float y) {
  const float d = density();
  icons::draw(list, icon, gui_color(rgb), snap(x + 3), snap(y + 3), ICON, d);
}

// Pointers to members let one static table serve whichever Search_Inputs draw_details is given.
struct Details_Row {
  const char *caption;
  const char *label;
  char (Search_Inputs::*text)[SEARCH_TEXT_BYTES];
  uint16_t icon;
  const char *tooltip;
  bool Search_Inputs::*flag;
};

}

Tip_Button tip_button(std::string_view tip, bool &redraw, float x, float y) {
  Tip_Button r;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // The tooltip text is the button's identity, so two buttons in the same ImGui ID scope need
  // different tooltips.
  ImGui::PushID(tip.data(), tip.data() + tip.size());
  r.clicked = ImGui::InvisibleButton("##tip", ImVec2(SEARCH_BUTTON, SEARCH_BUTTON));
  ImGui::PopID();
  // Raised for a disabled button too, since icon_button and glyph_button test `enabled` later;
  // such a click still returns the keyboard to the field.
  if (r.clicked)
    button_clicked = true;
  r.hovered = ImGui::IsItemHovered();
  if (r.hovered) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
      if (tooltip(tip, x, y, x + SEARCH_BUTTON, y + SEARCH_BUTTON))
        redraw = true;
    } else {
      redraw = true;  // the library's hover delay runs only in frames
    }
  }
  return r;
}

namespace {

// The button's box: its tooltip, the hover fill while enabled; the ink its picture takes.
Tip_Button button_box(ImDrawList *list, std::string_view tooltip, bool enabled, bool &redraw, float x, float y,
                      uint32_t &ink) {
  const Tip_Button b = tip_button(tooltip, redraw, x, y);
  const theme::Palette &p = search_palette();
  if (enabled && b.hovered)
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + SEARCH_BUTTON, y + SEARCH_BUTTON), gui_color(p.surface0), 4);
  ink = enabled ? p.text : p.surface2;
  return b;
}

}

bool icon_button(ImDrawList *list, uint16_t icon, std::string_view tooltip, bool enabled, bool &redraw, float x,
                 float y) {
  uint32_t ink = 0;
  const Tip_Button b = button_box(list, tooltip, enabled, redraw, x, y, ink);
  draw_button_icon(list, icon, ink, x, y);
  return enabled && b.clicked;
}

bool glyph_button(ImDrawList *list, uint32_t code_point, std::string_view tooltip, bool enabled, bool &redraw, float x,
                  float y) {
  uint32_t ink = 0;
  const Tip_Button b = button_box(list, tooltip, enabled, redraw, x, y, ink);
  icons::draw_code_point(list, code_point, gui_color(ink), snap(x + 3), snap(y + 3), ICON);
  return enabled && b.clicked;
}

bool toggle_icon(ImDrawList *list, uint16_t icon, std::string_view tooltip, bool on, bool &redraw, float x, float y) {
  const Tip_Button b = tip_button(tooltip, redraw, x, y);
  const theme::Palette &p = search_palette();
  const ImVec2 a(x, y), z(x + SEARCH_BUTTON, y + SEARCH_BUTTON);
  uint32_t ink = p.overlay2;
  if (on) {
    list->AddRectFilled(a, z, gui_color(p.surface1), 4);
    list->AddRect(a, z, gui_color(p.lavender, 0x90 / 255.0f), 4, 0, 1);
    ink = p.lavender;
  } else if (b.hovered) {
    list->AddRectFilled(a, z, gui_color(p.surface0), 4);
    ink = p.text;
  }
  draw_button_icon(list, icon, ink, x, y);
  return b.clicked;
}

Field_Result field_with_toggles(Field_State &state, ImDrawList *list, const char *label, const char *hint, char *text,
                                size_t size, std::span<const Field_Toggle> toggles, float x, float y, float width,
                                bool &redraw, int extra_flags) {
  Field_Result r;
  x = std::round(x);
  y = std::round(y);
  width = std::round(width);
  const float h = SEARCH_FIELD_HEIGHT;
  // With two toggles in a 300-pixel field this is 2 × 22 + 4 = 48, so the first toggle starts at x
  // + 252.
  const float toggles_width = SEARCH_BUTTON * float(toggles.size()) + TOGGLES_INSET;
  const float tx = x + width - toggles_width;
  // Must be taken in the same ID scope as the input below, so that both name the same item.
  const ImGuiID id = ImGui::GetID(label);

  draw_field_frame(list, ImGui::GetActiveID() == id, x, y, width, h);
  const float ty = text_top(y, h);
  draw_selection(list, text, size, id, x + TEXT_INSET, ty, x, y, tx, y + h, h);

  // ImGui paints its own frame after the frame and selection drawn above, and would cover them if
  // it were not transparent.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, gui_color(search_palette().surface0, 0));
  push_input_colors();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(TEXT_INSET, ty - y));
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::SetNextItemWidth(width - toggles_width);
  // Cleared once met, so the field does not seize the keyboard again in later frames. The focus
  // call acts on the next item and so has to precede the input.
  if (state.refocus_label == label) {
    ImGui::SetKeyboardFocusHere();
    state.refocus_label.clear();
  }
  r.entered = ImGui::InputTextWithHint(label, hint ? hint : "", text, size,
                                       ImGuiInputTextFlags(extra_flags) | ImGuiInputTextFlags_EnterReturnsTrue);
  // With EnterReturnsTrue the return value reports Enter, not edits. These queries concern the
  // last item submitted, so they must come before the toggles add theirs.
  r.edited = ImGui::IsItemEdited();
  r.active = ImGui::IsItemActive();
  ImGui::PopStyleVar();
  pop_input_colors();
  ImGui::PopStyleColor();
  if (r.active) {
    state.active_label = label;
    r.caret_time = draw_caret(list, text, size, x + TEXT_INSET, ty, y, h);
  }

  for (size_t i = 0; i < toggles.size(); i++) {
    const Field_Toggle &t = toggles[i];
    // A null flag draws as off and still reports the click. The icon is drawn before the flip, so
    // the new state shows in the next frame.
    if (toggle_icon(list, t.icon, t.tooltip, t.value && *t.value, redraw, tx + SEARCH_BUTTON * float(i), y + 2)) {
      if (t.value)
        *t.value = !*t.value;
      r.toggled = true;
    }
  }
  return r;
}

Details_Result draw_details(Search_Inputs &s, ImDrawList *list, bool &redraw, float x, float y, float width) {
  static const Details_Row rows[] = {
      {"files to include", "##searchinclude", &Search_Inputs::include, 670, "Search only in Open Editors",
       &Search_Inputs::open_editors_only},
      {"files to exclude", "##searchexclude", &Search_Inputs::exclude, 671, "Use Exclude Settings and Ignore Files",
       &Search_Inputs::use_exclude},
  };
  Details_Result out;
  for (const Details_Row &row : rows) {
    text_at(list, x, text_top(y, CAPTION_BAND), search_palette().subtext0, row.caption);
    const Field_Toggle toggle{row.icon, row.tooltip, &(s.*row.flag)};
    const Field_Result f = field_with_toggles(s.field_state, list, row.label, "", s.*row.text, SEARCH_TEXT_BYTES,
                                              {&toggle, 1}, x, y + CAPTION_BAND, width, redraw);
    // The flags are only raised here, so the second row does not wipe out the first one's result;
    // clearing them is left to the panel.
    s.submitted = s.submitted || f.entered;
    s.changed = s.changed || f.edited || f.toggled;
    s.input_active = s.input_active || f.active;
    out.caret_time = std::max(out.caret_time, f.caret_time);
    // From y = 100 the first field is at 122, the second row starts at 154 and the y returned is
    // 208.
    y += DETAILS_ROW;
  }
  out.y = y;
  return out;
}

void panel_focus_begin(Field_State &state) {
  // active_label still holds the previous frame's field, so it is copied before being cleared. A
  // press with no field active stores an empty label, and panel_focus_end then does nothing.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    state.clicked_label = state.active_label;
  state.active_label.clear();
  button_clicked = false;
}

void take_focus_request(Field_State &state) {
  if (!state.focus_request)
    return;
  ImGui::SetKeyboardFocusHere();
  state.focus_request = false;
}

void panel_focus_end(Search_Inputs &s) {
  Field_State &state = s.field_state;
  // The button took the keyboard when it was pressed; its click comes with the release.
  if (!button_clicked || state.clicked_label.empty())
    return;
  // input_shown reads clicked_label, so the label is cleared only afterwards.
  if (input_shown(s))
    state.refocus_label = state.clicked_label;
  else
    state.focus_request = true;
  state.clicked_label.clear();
}

// The labels must match those the fields are drawn with. An unlisted label counts as shown, so a
// new field that can be hidden needs a case here; otherwise its refocus request would wait until
// it reappears.
bool input_shown(const Search_Inputs &s) {
  const std::string &label = s.field_state.clicked_label;
  if (label == "##searchreplace")
    return s.replace_open;
  if (label == "##searchinclude" || label == "##searchexclude")
    return s.details_open;
  if (label == "##editorcontext")
    return s.context_shown;
  return true;
}

void search_panel_focus(Search_Inputs &s, std::string_view text, bool open_replace) {
  s.field_state.focus_request = true;
  if (open_replace)
    s.replace_open = true;
  if (text.empty() || text.find('\n') != std::string_view::npos)
    return;
  // An active field keeps its own copy of the text: without it, the new query would not show.
  if (ImGui::GetCurrentContext())
    ImGui::ClearActiveID();
  // One byte is kept for the NUL, so at most 1023 are copied. `text` must not point into the query
  // itself, as memcpy does not allow overlap.
  const std::string_view kept = base::utf8_prefix(text, SEARCH_TEXT_BYTES - 1);
  std::memcpy(s.query, kept.data(), kept.size());
  s.query[kept.size()] = 0;
  s.changed = true;
}

}
