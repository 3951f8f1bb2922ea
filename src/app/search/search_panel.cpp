/*
 * Draws the search side bar from top to bottom and turns its clicks into changes of the view. The
 * fields edit the view's inputs in place and raise `submitted` or `changed` there; nothing here
 * lowers those flags or starts a search. Header clicks are kept as booleans and carried out at the
 * end, so the rows and results of a frame are drawn from the state the buttons were drawn with.
 * One running y position carries the layout from row to row, and the results get the height that
 * is left.
 */
#include "app/search/search_panel.h"

#include <imgui.h>

#include <algorithm>

#include "app/search/replace_files.h"
#include "app/search/results_tree.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "ui/search_widgets.h"
#include "ui/widgets.h"

namespace app {

void (*open_search_editor)(App_Window *window, Search_View &view) = nullptr;

namespace {

constexpr float HEADER = 35;
constexpr float FIELD_LEFT = 24;  // the chevron's column is left of the fields
constexpr float RIGHT_INSET = 12;
constexpr float BUTTON_STEP = 24;
constexpr float STATUS = 22;
// Icons of the header and field buttons, from the interface glyphs.
// The new search editor's icon is a glyph of its own: 675 is the database view's.
constexpr uint16_t ICON_REFRESH = 673, ICON_CLEAR = 674, ICON_NEW_EDITOR = 683, ICON_TREE = 684, ICON_LIST = 685,
                   ICON_COLLAPSE = 678, ICON_REPLACE_ALL = 679, ICON_PRESERVE_CASE = 680, ICON_DETAILS = 641;

}

void draw_search_panel(App_Window *w, Search_View &view, float x, float y, float width, float height) {
  ui::Search_Inputs &in = view.inputs;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const theme::Palette &p = ui::look().palette;
  bool redraw = false;
  const bool has_folder = !w->folder.empty();
  // Collected anew each frame: every field ors in its focus and raises the blink time. A value
  // left from the last frame would keep the keyboard held after the focus had gone.
  in.input_active = false;
  in.caret_blink = 0;
  ui::panel_focus_begin(in.field_state);

  // Header: the title and five buttons ending 12 pixels from the right edge.
  const float last_x = x + width - RIGHT_INSET - ui::SEARCH_BUTTON;
  const float by = y + (HEADER - ui::SEARCH_BUTTON) / 2;
  // The leftmost button starts 96 pixels before `last_x`; the title starts at x + 20 and stops 4
  // pixels short of that button. The floor of 0 keeps the room from going negative in a narrow
  // side bar.
  const std::string title = ui::ellipsize("SEARCH", std::max(0.0f, last_x - 4 * BUTTON_STEP - (x + 20) - 4));
  ui::text_at(dl, x + 20, ui::text_top(y, HEADER), p.subtext0, title);
  // Read before the query field is drawn, so typing in this frame enables or disables the buttons
  // in the next one.
  const bool query_empty = in.query[0] == '\0';
  const bool refresh = ui::icon_button(dl, ICON_REFRESH, "Refresh", !query_empty, redraw, last_x - 4 * BUTTON_STEP, by);
  // Also enabled with an empty query while files are still listed, so results can be dropped after
  // the query was deleted by hand.
  const bool clear = ui::icon_button(dl, ICON_CLEAR, "Clear Search Results", !query_empty || !view.files.empty(),
                                     redraw, last_x - 3 * BUTTON_STEP, by);
  const bool new_editor = ui::icon_button(dl, ICON_NEW_EDITOR, "Open New Search Editor", open_search_editor != nullptr,
                                          redraw, last_x - 2 * BUTTON_STEP, by);
  // The icon and the tooltip name the layout a click leads to, not the one shown now.
  bool flip_view =
      ui::icon_button(dl, view.tree_view ? ICON_LIST : ICON_TREE, view.tree_view ? "View as List" : "View as Tree",
                      !view.files.empty(), redraw, last_x - BUTTON_STEP, by);
  const bool collapse = ui::icon_button(dl, ICON_COLLAPSE, "Collapse All", !view.files.empty(), redraw, last_x, by);

  // The chevron that shows and hides the replace field.
  float fy = y + HEADER;
  // A width of 300 gives 300 - 24 - 12 = 264; below a width of 76 the field stays at 40.
  const float field_w = std::max(40.0f, width - FIELD_LEFT - RIGHT_INSET);
  ImGui::SetCursorScreenPos(ImVec2(x + 2, fy + 3));
  if (ImGui::InvisibleButton("##searchreplacetoggle", ImVec2(20, 20))) {
    in.replace_open = !in.replace_open;
    ui::button_clicked = true;
  }
  ui::draw_chevron(dl, in.replace_open, ui::gui_color(p.overlay2), x + 12, fy + 13, 16);

  ui::take_focus_request(in.field_state);
  const ui::Field_Toggle query_toggles[] = {{660, "Match Case", &in.case_sensitive},
                                            {661, "Match Whole Word", &in.whole_word},
                                            {662, "Use Regular Expression", &in.regex}};
  ui::Field_Result q =
      ui::field_with_toggles(in.field_state, dl, "##searchquery", "Search", in.query, ui::SEARCH_TEXT_BYTES,
                             query_toggles, x + FIELD_LEFT, fy, field_w, redraw);
  // Or-ed rather than assigned: Refresh raises `submitted` at the end of a frame, and a field that
  // reports nothing must not wipe out such a request.
  in.submitted = in.submitted || q.entered;
  in.changed = in.changed || q.edited || q.toggled;
  in.input_active = in.input_active || q.active;
  in.caret_blink = std::max(in.caret_blink, q.caret_time);
  fy += 32;

  bool replace_all_clicked = false;
  if (in.replace_open) {
    const ui::Field_Toggle replace_toggles[] = {{ICON_PRESERVE_CASE, "Preserve Case", &in.preserve_case}};
    // The field gives up 30 pixels to the button that follows 6 pixels after it: with `field_w`
    // 264 the field is 234 wide and the button starts 240 from the field's left edge.
    ui::Field_Result r =
        ui::field_with_toggles(in.field_state, dl, "##searchreplace", "Replace", in.replace, ui::SEARCH_TEXT_BYTES,
                               replace_toggles, x + FIELD_LEFT, fy, field_w - 30, redraw);
    // The replacement's preview follows the field; only the query and toggles restart the search.
    in.input_active = in.input_active || r.active;
    in.caret_blink = std::max(in.caret_blink, r.caret_time);
    const bool can_replace = !query_empty && !view.files.empty() && !replace_progress(view).running;
    replace_all_clicked =
        ui::icon_button(dl, ICON_REPLACE_ALL, can_replace ? "Replace All" : "Replace All (Submit Search to Enable)",
                        can_replace, redraw, x + FIELD_LEFT + field_w - 30 + 6, fy + 2);
    fy += 32;
  }

  // Flipped before the test below, so the details appear or vanish in the frame of the click.
  if (ui::icon_button(dl, ICON_DETAILS, "Toggle Search Details", true, redraw,
                      x + width - RIGHT_INSET - ui::SEARCH_BUTTON, fy))
    in.details_open = !in.details_open;
  fy += ui::SEARCH_BUTTON;
  if (in.details_open) {
    ui::Details_Result d = ui::draw_details(in, dl, redraw, x + FIELD_LEFT, fy, field_w);
    in.caret_blink = std::max(in.caret_blink, d.caret_time);
    fy = d.y;
  }
  ui::panel_focus_end(in);
  hold_keyboard(w, Keyboard_Field::Search_View, in.input_active);

  if (redraw && w->platform)
    w->platform->wants_frame = true;
  // Asks for a frame just after the caret is due to change, or it would stand still in an idle
  // window. A blink time of 0.5 s sets the deadline 510000000 ns from now; zero, the value set at
  // the top, sets none.
  if (in.caret_blink > 0 && w->platform)
    platform::set_deadline(w->platform, platform::now_ns() + int64_t((double(in.caret_blink) + 0.01) * 1e9));

  // The status line.
  Search_Status status = search_status(view, has_folder);
  const float status_top = ui::text_top(fy, STATUS);
  float sx = x + 20;
  if (!status.text.empty()) {
    ui::text_at(dl, sx, status_top, p.subtext0, status.text);
    sx += ui::text_width(status.text);
  }
  if (status.link) {
    ui::text_at(dl, sx, status_top, p.subtext0, " - ");
    sx += ui::text_width(" - ");
    const float lw = ui::text_width("Open in editor");
    ImGui::SetCursorScreenPos(ImVec2(sx, fy));
    // ImGui asserts on an invisible button of zero width, hence the floor of 1.
    const bool link_clicked = ImGui::InvisibleButton("##searchopeneditor", ImVec2(std::max(lw, 1.0f), STATUS));
    // Asks about the last item, so it must directly follow the button; the text and underline go
    // to the draw list and are no items.
    const bool hovered = ImGui::IsItemHovered();
    ui::text_at(dl, sx, status_top, p.blue, "Open in editor");
    if (hovered) {
      dl->AddLine(ImVec2(sx, status_top + ImGui::GetFontSize()), ImVec2(sx + lw, status_top + ImGui::GetFontSize()),
                  ui::gui_color(p.blue), 1);
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (link_clicked && open_search_editor)
      open_search_editor(w, view);
  }
  fy += STATUS;

  draw_results(w, dl, view, x, fy, width, y + height - fy);

  // The header's actions, in their order, after every input of the frame.
  if (refresh) {
    // The search is stopped before the walk is destroyed. Destroying joins the walk's thread and
    // frees it, so the pointer must be cleared, and nothing may go on waiting for it. The new
    // search then cannot use the old listing of ignored files.
    stop_search(view);
    ignored_walk_destroy(view.ignored_walk);
    view.ignored_walk = nullptr;
    view.waiting_for_walk = false;
    in.submitted = true;
  }
  if (clear) {
    // Unlike Refresh, this keeps the walk and drops only the wait for it. No search is asked for.
    // The focus request is raised after this frame's fields were drawn, so the query field takes
    // it in the next frame.
    stop_search(view);
    clear_results(view);
    in.query[0] = '\0';
    view.query.reset();
    view.error.clear();
    view.done = true;
    view.restart_pending = false;
    view.waiting_for_walk = false;
    w->focus = Focus::Sidebar;
    in.field_state.focus_request = true;
  }
  if (new_editor && open_search_editor)
    open_search_editor(w, view);
  if (flip_view)
    view.tree_view = !view.tree_view;
  if (collapse)
    collapse_all(view);
  if (replace_all_clicked)
    replace_all(&w->workspace, view);
}

}
