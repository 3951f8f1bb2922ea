/*
 * Lays out one find overlay per frame in ImGui's immediate mode, at absolute screen positions, and
 * records what the user did in the Find_Bar instead of carrying it out. Presses become bits in
 * actions, which each drawing clears first, so the caller has to read them before it draws again.
 * A changed query or search option sets refresh, which is not cleared here. Keyboard focus takes
 * two steps: opening the bar or clicking a button sets focus_request, and the next drawing of that
 * field uses it up. The size function and the drawing share one layout and have to change
 * together.
 */
#include "ui/find_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/utf8.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr float ROW_HEIGHT = 30;  // one row of the bar; the bar is 36 high, 66 with the replace row
constexpr float FIELD_WIDTH = 240;
constexpr float FIELD_HEIGHT = 24;
constexpr float BUTTON = 20;       // square buttons and toggles
constexpr float BUTTON_STEP = 26;  // a button and the gap after it
constexpr float TOGGLE_WIDTH = 18;
constexpr float LABEL_MIN = 70;

const theme::Palette &bar_palette() { return look().palette; }

// Each action has its own bit, so one frame can record several: Next gives 1 and Replace_All,
// value 3, gives 8.
void set_action(Find_Bar &bar, Find_Action a) { bar.actions |= 1u << unsigned(a); }

// Filled in by the buttons as they are drawn and read once at the end, for the return value of
// draw_find_bar.
struct Frame_Needs {
  bool again = false;  // hover feedback or a tooltip on its way
};

// A square button showing a glyph, highlighted while `on`; its tooltip while hovered.
bool bar_button(const char *id, std::string_view glyph, float x, float y, bool on, std::string_view tip,
                Frame_Needs &needs) {
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  bool clicked = ImGui::InvisibleButton(id, ImVec2(BUTTON, BUTTON));
  bool hovered = ImGui::IsItemHovered();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // The on state wins over hover, so a lit toggle keeps its background under the pointer.
  if (on)
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + BUTTON, y + BUTTON), gui_color(bar_palette().surface1), 4);
  else if (hovered)
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + BUTTON, y + BUTTON), gui_color(bar_palette().surface0), 4);
  Point at = ink_centre(glyph, x, y, BUTTON, BUTTON);
  uint32_t color = gui_color(on ? bar_palette().mauve : hovered ? bar_palette().text : bar_palette().subtext0);
  dl->AddText(ImVec2(at.x, at.y), color, glyph.data(), glyph.data() + glyph.size());
  if (hovered) {
    needs.again = true;
    if (tooltip(tip, x, y, x + BUTTON, y + BUTTON))
      needs.again = true;
  }
  return clicked;
}

// A text field without a frame of its own inside the bar's field frame. Whether it was edited;
// `enter` tells that Return was pressed in it.
bool bar_field(Find_Bar &bar, Find_Field field, const char *id, const char *hint, char *text, float x, float y,
               float text_width, bool &enter) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // The id is worked out before the input is submitted, because the frame and the selection need
  // it and have to be drawn beneath the input's text.
  ImGuiID gui_id = ImGui::GetID(id);
  bool focused = ImGui::GetActiveID() == gui_id;
  draw_field_frame(dl, focused, x, y, FIELD_WIDTH, FIELD_HEIGHT);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // Centres ImGui's own frame height in the 24-high field. The text position adds the frame
  // padding to that, so that selection and caret line up with the text ImGui draws.
  const float input_y = y + (FIELD_HEIGHT - ImGui::GetFrameHeight()) / 2;
  const float text_x = x + 2 + pad.x, text_y = input_y + pad.y;
  draw_selection(dl, text, FIND_TEXT_MAX, gui_id, text_x, text_y, x, y, x + 2 + text_width, y + FIELD_HEIGHT,
                 FIELD_HEIGHT);
  ImGui::SetCursorScreenPos(ImVec2(x + 2, input_y));
  ImGui::SetNextItemWidth(text_width);
  if (bar.focus_request == field) {
    // The request is used up here; left standing, it would ask for the keyboard again in each
    // frame.
    focus_next_input(gui_id);
    bar.focus_request = Find_Field::None;
  }
  // Colour 0 is fully transparent and lets the frame and selection drawn before show through.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  push_input_colors();
  // Return steps and the field keeps the keyboard: a second Return (or Shift+Return) right after
  // the first must reach it, not a field that gives the keyboard back a frame later.
  ImGuiIO &io = ImGui::GetIO();
  // This setting is global to ImGui, so the earlier value is put back for other inputs.
  bool keep_active = io.ConfigInputTextEnterKeepActive;
  io.ConfigInputTextEnterKeepActive = true;
  enter = ImGui::InputTextWithHint(id, hint, text, FIND_TEXT_MAX, ImGuiInputTextFlags_EnterReturnsTrue);
  io.ConfigInputTextEnterKeepActive = keep_active;
  pop_input_colors();
  ImGui::PopStyleColor();
  // With EnterReturnsTrue the input's result reports Return, not edits, so these are asked for
  // separately. This call and IsItemActive refer to the last submitted item: no other item may be
  // submitted in between.
  bool edited = ImGui::IsItemEdited();
  if (ImGui::IsItemActive()) {
    bar.input_focused = true;
    bar.last_focused = field;
    // redraw_in starts each drawing at 0 and ImGui has one active item at a time, so this ends up
    // as the caret time of the focused field.
    bar.redraw_in = std::max(bar.redraw_in, draw_caret(dl, text, FIND_TEXT_MAX, text_x, text_y, y, FIELD_HEIGHT));
  }
  return edited;
}

}

// Also works on a bar that is already open. With an empty or multi-line seed the previous query
// stays and no new search is asked for; otherwise at most 1023 bytes are copied, which leaves room
// for the NUL.
void find_open(Find_Bar &bar, std::string_view seed, bool replace) {
  bar.open = true;
  bar.focus_request = Find_Field::Query;
  if (replace)
    bar.show_replace = true;
  if (!seed.empty() && seed.find('\n') == std::string_view::npos) {
    std::string_view kept = base::utf8_prefix(seed, FIND_TEXT_MAX - 1);
    std::memcpy(bar.query, kept.data(), kept.size());
    bar.query[kept.size()] = 0;
    bar.refresh = true;
  }
}

// The fixed 254 is the 240-wide field plus a gap of 7 on each side of the label. With a 50-wide
// label and the replace toggle shown, the width is 70 + 24 + 254 + 4 * 26 = 452.
Find_Bar_Size find_bar_size(const Find_Bar &bar, float label_width) {
  bool replace_toggle = !bar.for_terminal && !bar.preview;
  float margin = replace_toggle ? 24 : 8;
  int buttons = replace_toggle ? 4 : 3;
  float width = std::max(label_width, LABEL_MIN) + margin + 254 + BUTTON_STEP * float(buttons);
  return {width, replace_toggle && bar.show_replace ? 66.0f : 36.0f};
}

bool draw_find_bar(Find_Bar &bar, float x, float y, float width) {
  // Cleared before the test for a closed bar, so that a press is reported by one drawing only.
  bar.actions = 0;
  bar.redraw_in = 0;
  if (!bar.open) {
    bar.input_focused = false;
    return false;
  }
  // This test and the margin below must match those in find_bar_size, or the buttons would no
  // longer fit the width.
  bool replace_toggle = !bar.for_terminal && !bar.preview;
  // A field given the keyboard now takes it in the next frame, which must come.
  bool focusing = bar.focus_request != Find_Field::None;
  // An empty query shows this fixed text in place of whatever label was last set.
  const char *label = bar.query[0] ? bar.label.c_str() : "No results";
  float label_width = std::max(ImGui::CalcTextSize(label).x, LABEL_MIN);
  Find_Bar_Size size = find_bar_size(bar, label_width);
  // Keeps the bar 18 in from the pane's right edge: a pane from 0 to 1000 and a 452-wide bar put
  // left at 530.
  float left = snap(x + width - 18 - size.width), top = snap(y);
  float margin = replace_toggle ? 24 : 8;

  ImGui::SetNextWindowPos(ImVec2(left, top));
  ImGui::SetNextWindowSize(ImVec2(size.width, size.height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // The background is off because the rounded panel is painted by hand below. NoFocusOnAppearing
  // leaves the keyboard to focus_request.
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse |
                           ImGuiWindowFlags_NoFocusOnAppearing;
  bool visible = ImGui::Begin(bar.for_terminal ? "##terminalfind" : "##find", nullptr, flags);
  Frame_Needs needs;
  // Clicking a button deactivates the field, so the earlier state is kept to be restored together
  // with the focus request.
  bool input_before = bar.input_focused;
  bar.input_focused = false;
  bool clicked = false;
  if (visible) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(left, top), ImVec2(left + size.width, top + size.height), gui_color(bar_palette().mantle),
                      6);
    dl->AddRectFilled(ImVec2(left, top + 3), ImVec2(left + 1.0f / density(), top + size.height - 3),
                      gui_color(bar_palette().mauve));

    float row_top = top + (36 - FIELD_HEIGHT) / 2;
    if (replace_toggle) {
      ImGui::SetCursorScreenPos(ImVec2(left + 3, top + 3));
      // The hit area spans the bar's height, both rows when expanded. The size was taken before
      // the flip, so the window grows or shrinks from the next frame on.
      if (ImGui::InvisibleButton("##togglereplace", ImVec2(TOGGLE_WIDTH, size.height - 6))) {
        bar.show_replace = !bar.show_replace;
        clicked = true;
      }
      bool hovered = ImGui::IsItemHovered();
      if (hovered) {
        dl->AddRectFilled(ImVec2(left + 3, top + 3), ImVec2(left + 3 + TOGGLE_WIDTH, top + size.height - 3),
                          gui_color(bar_palette().surface0), 4);
        needs.again = true;
        if (tooltip("Toggle Replace", left + 3, top + 3, left + 3 + TOGGLE_WIDTH, top + size.height - 3))
          needs.again = true;
      }
      draw_chevron(dl, bar.show_replace, gui_color(bar_palette().subtext0), left + 3 + TOGGLE_WIDTH / 2,
                   row_top + FIELD_HEIGHT / 2, 16);
    }

    // The query field with its option toggles at its right end.
    float fx = left + margin;
    // Each toggle takes 22 from the text: 240 - 4 - 66 leaves 170 with three toggles, while a
    // terminal's field has 236.
    int toggles = bar.for_terminal ? 0 : 3;
    bool enter = false;
    if (bar_field(bar, Find_Field::Query, "##findquery", "Find", bar.query, fx, row_top,
                  FIELD_WIDTH - 4 - float(toggles) * (BUTTON + 2), enter))
      bar.refresh = true;
    if (enter)
      set_action(bar, ImGui::GetIO().KeyShift ? Find_Action::Prev : Find_Action::Next);
    if (!bar.for_terminal) {
      // This is fx + 172, just where the 170-wide text with its inset of 2 ends.
      float tx = fx + FIELD_WIDTH - 2 - 3 * (BUTTON + 2);
      float ty = row_top + (FIELD_HEIGHT - BUTTON) / 2;
      struct Toggle {
        const char *id, *glyph, *tip;
        bool *flag;
      } list[] = {{"##case", "Aa", "Match Case (Ctrl+Alt+C)", &bar.case_sensitive},
                  {"##word", "ab", "Match Whole Word (Ctrl+Alt+W)", &bar.whole_word},
                  {"##regex", ".*", "Use Regular Expression (Ctrl+Alt+R)", &bar.regex}};
      // The flag is read for drawing before it is flipped, so the new highlight appears in the
      // next frame.
      for (int i = 0; i < 3; i++)
        if (bar_button(list[i].id, list[i].glyph, tx + float(i) * (BUTTON + 2), ty, *list[i].flag, list[i].tip,
                       needs)) {
          *list[i].flag = !*list[i].flag;
          bar.refresh = true;
          clicked = true;
        }
    }

    // The counter, an error or a notice.
    float lx = fx + FIELD_WIDTH + 7;
    uint32_t label_color = gui_color(bar.label_is_error ? bar_palette().red : bar_palette().subtext0);
    dl->AddText(ImVec2(lx, text_top(row_top, FIELD_HEIGHT)), label_color, label);

    // label_width is at least 70, so the buttons hold still while a short counter changes.
    float bx = lx + label_width + 7;
    float by = row_top + (FIELD_HEIGHT - BUTTON) / 2;
    // Advances bx after each button, so the order of the calls is the order on screen.
    auto button = [&](const char *id, const char *glyph, const char *tip, bool on) {
      bool c = bar_button(id, glyph, bx, by, on, tip, needs);
      bx += BUTTON_STEP;
      clicked = clicked || c;
      return c;
    };
    if (bar.for_terminal) {
      if (button("##next", "\xe2\x86\x93", "Find Next (F3)", false))
        set_action(bar, Find_Action::Next);
      if (button("##prev", "\xe2\x86\x91", "Find Previous (Shift+F3)", false))
        set_action(bar, Find_Action::Prev);
    } else {
      if (button("##prev", "\xe2\x86\x91", "Previous Match (Shift+F3)", false))
        set_action(bar, Find_Action::Prev);
      if (button("##next", "\xe2\x86\x93", "Next Match (F3)", false))
        set_action(bar, Find_Action::Next);
    }
    // The test comes first so that a bar without this button leaves no gap for it: Close moves up,
    // in line with the count of 3 in find_bar_size.
    if (replace_toggle && button("##insel", "\xe2\x89\xa1", "Find in Selection (Ctrl+Alt+L)", bar.in_selection)) {
      bar.in_selection = !bar.in_selection;
      bar.refresh = true;
    }
    if (button("##close", "\xc3\x97", "Close (Escape)", false))
      set_action(bar, Find_Action::Close);

    if (replace_toggle && bar.show_replace) {
      float ry = row_top + ROW_HEIGHT;
      bool enter_replace = false;
      // The result is ignored because editing the replacement asks for no new search.
      bar_field(bar, Find_Field::Replacement, "##findreplace", "Replace", bar.replacement, fx, ry,
                FIELD_WIDTH - 4 - (BUTTON + 2), enter_replace);
      if (enter_replace)
        set_action(bar, Find_Action::Replace);
      if (bar_button("##preserve", "AB", fx + FIELD_WIDTH - 2 - (BUTTON + 2), ry + (FIELD_HEIGHT - BUTTON) / 2,
                     bar.preserve_case, "Preserve Case", needs)) {
        bar.preserve_case = !bar.preserve_case;
        clicked = true;
      }
      // The second row's buttons start below the label. The lambda holds bx and by by reference
      // and picks up the new values.
      bx = lx;
      by = ry + (FIELD_HEIGHT - BUTTON) / 2;
      if (button("##replace", "\xe2\x86\xb5", "Replace (Ctrl+Shift+1)", false))
        set_action(bar, Find_Action::Replace);
      if (button("##replaceall", "\xe2\x87\x8a", "Replace All (Ctrl+Alt+Enter)", false))
        set_action(bar, Find_Action::Replace_All);
    }
    // A click on a button takes the keyboard from the field: give it back.
    if (clicked && bar.focus_request == Find_Field::None) {
      // Falls back to the query when no field has had the keyboard yet. Restoring input_focused
      // hides the brief loss of focus from the caller.
      bar.focus_request = bar.last_focused != Find_Field::None ? bar.last_focused : Find_Field::Query;
      bar.input_focused = input_before;
    }
  }
  // ImGui wants End after each Begin, even one that returned false, so this stays outside the
  // visible branch, as does the pop of the two style variables.
  ImGui::End();
  ImGui::PopStyleVar(2);
  // focusing covers a request that its field has already used up during this drawing.
  return needs.again || focusing || bar.focus_request != Find_Field::None;
}

}
