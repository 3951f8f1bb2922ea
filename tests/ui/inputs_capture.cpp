// The search panel's inputs as the program draws them: a field whose toggles are on, off and
// hovered, the field's own caret, then a selection, an enabled and a disabled icon button and the
// include and exclude rows. Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/ui_inputs_capture tools/capture OUTDIR
// It prints "capture: inputs-caret" and "capture: inputs-selection", then the same at a forced
// content scale of 2 ("inputs-caret-scale2", "inputs-selection-scale2"). Everything is drawn in
// the upper left quarter of the window's points at scale 1, the points a content scale of 2 has.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../platform/gui_fixture.h"
#include "fonts/fonts.h"
#include "icons/icons.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/search_widgets.h"
#include "ui/widgets.h"

namespace {

constexpr float X = 24, Y = 60, W = 380;

int frames = 0;
int64_t deferred = 0;
ui::Search_Inputs inputs;
bool query_active = false;
int selected = 0;  // bytes selected in the query

void frame(platform::Platform_Window *p) {
  frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ImGui::GetIO().ConfigInputTextCursorBlink = false;  // the caret shows in every capture
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui_color(ui::look().palette.mantle));
  ImGui::Begin("inputs", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  bool redraw = false;
  ui::panel_focus_begin(inputs.field_state);
  ui::take_focus_request(inputs.field_state);
  const ui::Field_Toggle toggles[] = {{660, "Match Case", &inputs.case_sensitive},
                                      {661, "Match Whole Word", &inputs.whole_word},
                                      {662, "Use Regular Expression", &inputs.regex}};
  ui::text_at(dl, X, Y - 22, ui::look().palette.subtext0, "query: Match Case on, Whole Word hovered, Regex off");
  const ui::Field_Result q = ui::field_with_toggles(inputs.field_state, dl, "##searchquery", "Search", inputs.query,
                                                    sizeof inputs.query, toggles, X, Y, W, redraw);
  query_active = q.active;
  const ImGuiInputTextState *st = ImGui::GetInputTextState(ImGui::GetID("##searchquery"));
  selected = st ? std::abs(st->GetSelectionEnd() - st->GetSelectionStart()) : 0;
  ui::icon_button(dl, 663, "Enabled", true, redraw, X + W + 12, Y + 2);
  ui::icon_button(dl, 664, "Disabled", false, redraw, X + W + 40, Y + 2);
  ui::text_at(dl, X + W + 68, ui::text_top(Y, 26), ui::look().palette.subtext0, "enabled, disabled");
  ui::draw_details(inputs, dl, redraw, X, Y + 44, W);
  ui::panel_focus_end(inputs);
  ImGui::End();
  ImGui::PopStyleColor();
  deferred = fonts::frame_stats().deferred;
  const float clear[3] = {0, 0, 0};  // the panel's window covers it
  platform::gui_render(p, clear);
  platform::present(p);
  p->wants_frame = true;
}

// Real keys: the caret at the end of the query, or the last eight characters selected.
void capture(const char *name, bool selection) {
  inputs.field_state.focus_request = true;
  fixture::wait_until("the query field active", [&] { return query_active; });
  fixture::xdo(selection ? "key End key --repeat 8 shift+Left" : "key End");
  const int start = frames;
  fixture::wait_until("the field's selection as asked, its glyphs drawn", [&] {
    return frames >= start + 3 && deferred == 0 && query_active && selected == (selection ? 8 : 0);
  });
  const int ready = frames;
  fixture::wait_until("two more frames", [&] { return frames >= ready + 2; });
  fixture::announce_capture(name);
}

}

int main() {
  platform::Platform_Window *p = fixture::capture_window(frame);
  if (!p)
    return 1;
  icons::init();
  if (!fixture::focus(p) || !fixture::wait_until("the icons decoded", [] { return icons::decoded(); }))
    return 1;
  std::strcpy(inputs.query, "search widgets draw");
  inputs.case_sensitive = true;
  inputs.open_editors_only = true;
  inputs.details_open = true;
  std::strcpy(inputs.include, "src/**/*.cpp, καφές, 日本");
  // The pointer over "Match Whole Word", in the window's points (the window's pixels at scale 1).
  const float hover_x = X + W - 22 * 3 - 4 + 22 + 11, hover_y = Y + 13;
  fixture::xdo("mousemove " + std::to_string(int(hover_x)) + " " + std::to_string(int(hover_y)));
  capture("inputs-caret", false);
  capture("inputs-selection", true);
  platform::forced_content_scale = 2;
  fixture::xdo("mousemove " + std::to_string(int(2 * hover_x)) + " " + std::to_string(int(2 * hover_y)));
  capture("inputs-caret-scale2", false);
  capture("inputs-selection-scale2", true);
  return 0;
}
