/*
 * Opens search-result tabs, keeps their searches running, draws each as input fields above a
 * read-only editor, and frees them. The searches of all tabs are updated in one pass; drawing a
 * tab then rebuilds its document from the results and may leave a clicked link in the tab, which a
 * later pass over the tabs opens. The tab owns its search state through a deleter that also ends
 * the search, so resetting the pointer is enough to stop everything. The passes over a window's
 * tabs do nothing while its workspace has no root.
 */
#include "app/search/search_tab_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "app/documents/open.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/selection.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/paint.h"
#include "ui/search_widgets.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr uint16_t TAB_ICON_CONTEXT = 672, TAB_ICON_DETAILS = 641;

// The right and bottom edges are outside, so a point on an edge shared by two rectangles belongs
// to one of them. The flags keep the window hovered while a pressed item holds the mouse, and over
// its child windows; otherwise the release of a click could count as outside.
bool mouse_inside(float x0, float y0, float x1, float y1) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  return m.x >= x0 && m.x < x1 && m.y >= y0 && m.y < y1 &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows);
}

// Colour jobs are given this window as their wake data, so the window must outlive them.
void wake_search_tab_window(void *data) { platform::wake(static_cast<App_Window *>(data)->platform); }

Results_Host results_host(App_Window *w) {
  Results_Host h;
  h.workspace = &w->workspace;
  h.has_folder = !w->folder.empty();
  h.wake = wake_search_tab_window;
  h.wake_data = w;
  return h;
}

void activate_search_pane(App_Window *w, Split_Node *leaf) {
  w->workspace.active = leaf;
  w->focus = Focus::Editor;
}

// The inputs above the document; the y where the document starts.
float draw_inputs(App_Window *w, Split_Node *leaf, Tab *tab, float x, float y, float width) {
  Search_Tab &st = *tab->search;
  ui::Search_Inputs &in = st.view.inputs;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  bool redraw = false;
  // Two such tabs can be drawn side by side with the same field labels; the state's address keeps
  // their ImGui ids apart.
  ImGui::PushID(static_cast<const void *>(&st));
  ui::panel_focus_begin(in.field_state);
  in.input_active = false;
  in.caret_blink = 0;

  const float left = x + 16, icons = x + width - 16 - ui::SEARCH_BUTTON, row = y + 8;
  const float full = std::max(40.0f, icons - 6 - left);
  // The 50 pixels are a gap of 6 and the context field's 44. With `full` at 400 the query is 350
  // wide and the context field runs from 356 to 400.
  const float query_w = in.context_shown ? std::max(40.0f, full - 50) : full;

  ui::take_focus_request(in.field_state);
  const ui::Field_Toggle toggles[] = {{660, "Match Case", &in.case_sensitive},
                                      {661, "Match Whole Word", &in.whole_word},
                                      {662, "Use Regular Expression", &in.regex}};
  ui::Field_Result q = ui::field_with_toggles(in.field_state, dl, "##editorquery", "Search", in.query,
                                              ui::SEARCH_TEXT_BYTES, toggles, left, row, query_w, redraw);
  in.submitted = in.submitted || q.entered;
  in.changed = in.changed || q.edited || q.toggled;
  in.input_active = q.active;
  in.caret_blink = q.caret_time;

  if (in.context_shown) {
    ui::Field_Result c =
        ui::field_with_toggles(in.field_state, dl, "##editorcontext", "", st.context, sizeof st.context, {},
                               left + query_w + 6, row, 44, redraw, ImGuiInputTextFlags_CharsDecimal);
    in.submitted = in.submitted || c.entered;
    in.changed = in.changed || c.edited;
    in.input_active = in.input_active || c.active;
    in.caret_blink = std::max(in.caret_blink, c.caret_time);
  }
  if (ui::toggle_icon(dl, TAB_ICON_CONTEXT, "Toggle Context Lines", in.context_shown, redraw, icons, row + 2)) {
    // Counts as a change of the search because preview lines are read once per search: without a
    // new one, the held lines would keep their old context.
    in.context_shown = !in.context_shown;
    in.changed = true;
  }
  if (ui::icon_button(dl, TAB_ICON_DETAILS, "Toggle Search Details", true, redraw, icons, row + 30 - 2))
    in.details_open = !in.details_open;

  float content = row + 50;
  if (in.details_open) {
    ui::Details_Result d = ui::draw_details(in, dl, redraw, left, row + 50, full);
    in.caret_blink = std::max(in.caret_blink, d.caret_time);
    content = d.y;
  }
  ui::panel_focus_end(in);
  ImGui::PopID();

  if (redraw && w->platform)
    w->platform->wants_frame = true;
  if (in.caret_blink > 0 && w->platform)
    platform::set_deadline(w->platform, platform::now_ns() + int64_t((double(in.caret_blink) + 0.01) * 1e9));
  // Kept on the tab as well, for code that sees only the tab. A focused field also makes its pane
  // the active one, so clicking a field in another pane moves the focus there.
  tab->search_input_focus = in.input_active;
  if (in.input_active)
    activate_search_pane(w, leaf);
  return content;
}

}

Tab *open_search_tab(App_Window *w, const Search_View &from) {
  auto *st = new Search_Tab;
  // Seeding raises `submitted`; the search itself is left to the updates in `search_tabs_frame`.
  search_tab_seed(*st, from);
  Document *doc = document_read_only(w->workspace, fmt::format("Search: {}", st->view.inputs.query));
  Tab *tab = open_in(w->workspace, w->workspace.active, doc, false);
  if (!tab) {
    // No tab has taken the state yet, and seeding only copies inputs, so there is no search or
    // colour job to end first.
    delete st;
    return nullptr;
  }
  tab->viewer = Viewer::Search_Results;
  tab->search.reset(st);
  w->focus = Focus::Editor;
  if (w->platform)
    platform::stamp_activity(w->platform);
  return tab;
}

// Goes through the tabs of every pane, not just those being drawn, so a search behind another tab
// goes on. All of them get the same time.
void search_tabs_frame(App_Window *w) {
  if (!w->workspace.root)
    return;
  std::optional<Search_Host> host;  // made only for a window that has such a tab
  const int64_t now = platform::now_ns();
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *tab : leaf->group->tabs)
      if (tab->search) {
        if (!host)
          host = search_host(w);
        search_state_update(*host, tab->search->view, now);
      }
}

// Ends the searches and jobs but leaves the state objects with their tabs. `Tab_Free` destroys the
// contents again later, so `search_tab_destroy` must bear a second call.
void search_tabs_stop(App_Window *w) {
  if (!w->workspace.root)
    return;
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *tab : leaf->group->tabs)
      if (tab->search)
        search_tab_destroy(*tab->search);
}

// Deleting alone would not be enough: colour jobs hold plain pointers to their buffers and syntax
// states.
void Tab_Free::operator()(Search_Tab *search) const {
  search_tab_destroy(*search);
  delete search;
}

void search_tab_free(Tab *tab) {
  if (!tab->search)
    return;
  tab->search.reset();
  // These were set from the results document that has just been freed, so nothing of it may stay
  // in the view.
  tab->view.style_overrides = {};
  tab->view.filled_ranges = {};
  tab->view.outlined_ranges = {};
}

// Uses the caret of the primary selection. A selection that is not empty gives no link, so
// dragging over text to copy it opens nothing.
Line_Link line_link(const Tab *tab) {
  Line_Link out;
  if (!tab->search || !tab->editor.buffer || tab->editor.selections.empty())
    return out;
  const editor::Selection &s = tab->editor.selections[size_t(tab->editor.primary)];
  if (!s.empty())
    return out;
  const int64_t line = text::line_of(tab->editor.buffer->root, s.head);
  const std::vector<Line_Target> &targets = tab->search->document.targets;
  // Targets are indexed by document line, counted from 0. There may be fewer than lines, as after
  // `lines_clear`, and an empty path marks a line that leads nowhere.
  if (line < 0 || size_t(line) >= targets.size() || targets[size_t(line)].path.empty())
    return out;
  const Line_Target &t = targets[size_t(line)];
  out.ok = true;
  // Copied, because the target borrows its path from the preview lines, which a new search drops.
  out.path = std::string(t.path);
  out.line = t.line;
  out.start = t.start;
  out.end = t.end;
  out.raw = t.raw;
  return out;
}

void draw_search_tab(App_Window *w, Split_Node *leaf, Tab *tab, bool active_pane, bool keyboard, float x, float y,
                     float width, float height) {
  Search_Tab &st = *tab->search;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(ui::look().palette.base));
  const float top = draw_inputs(w, leaf, tab, x, y, width);

  bool again = false;
  if (search_tab_update(st, results_host(w), platform::now_ns(), again)) {
    document_set_text(tab->document, st.document.text);
    // The old selection's offsets belong to the text just replaced, so the caret returns to the
    // start.
    editor::select_range(tab->editor, 0, 0);
  }
  if (again && w->platform)
    w->platform->wants_frame = true;

  // A list of results, not code: no indentation marks or rulers over its lines.
  tab->editor.settings.indent_rainbow = false;
  tab->editor.settings.indent_guides = false;
  tab->editor.settings.rulers = {};
  ui::View &v = tab->view;
  // Set only while the view has no font; without one in the workspace, the shared monospaced font
  // is used, and a size of 0 becomes 14.
  if (!v.font)
    ui::view_set_font(v, w->workspace.font ? w->workspace.font : platform::gui_shared.mono,
                      w->workspace.font_size > 0 ? w->workspace.font_size : 14);
  // The colours come from the ranges built with the document, so no syntax state is attached to
  // the view.
  v.syntax = nullptr;
  v.language_id = "search-result";
  v.fixed_gutter = true;
  v.style_overrides = st.document.styles;
  v.filled_ranges = st.document.match_fills;
  v.outlined_ranges = st.document.match_outlines;
  const bool had_focus = tab->view_focused;
  // Typing in one of the tab's fields takes the focus from the document below it. The view's own
  // flag further needs the editor to be the window's keyboard owner.
  tab->view_focused = active_pane && w->focus == Focus::Editor && keyboard && !st.view.inputs.input_active;
  v.focused = tab->view_focused && keyboard_owner(w) == Keyboard_Owner::Editor;
  const float h = std::max(0.0f, y + height - top);
  ui::draw_editor(v, w->platform, x, top, width, h);

  const bool inside = mouse_inside(x, top, x + width, top + h);
  // A click in the document activates the pane, and so does the frame in which the view gains the
  // focus by other means.
  if ((inside && (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right))) ||
      (tab->view_focused && !had_focus))
    activate_search_pane(w, leaf);
  if (active_pane)
    w->content[0] = x, w->content[1] = top, w->content[2] = width, w->content[3] = h;
  // A release ends a press in the text (not one on a scroll bar); a drag leaves a selection.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    st.pressed = mouse_inside(v.text_x, v.text_y, v.text_x + v.text_w, v.text_y + v.text_h);
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
    // The press must have begun in the text, while the release may be anywhere in the document
    // area. The link is only stored here, so no file is opened in the middle of drawing.
    if (st.pressed && inside)
      st.follow = line_link(tab);
    // Cleared on every release, so a press in the text counts for one release only.
    st.pressed = false;
  }
}

void search_tabs_follow(App_Window *w) {
  if (!w->workspace.root)
    return;
  // Links are gathered before the first is opened, since opening a path can add tabs to the lists
  // being walked. Each is cleared from its tab, so one click opens its file once.
  std::vector<Line_Link> links;
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *tab : leaf->group->tabs)
      if (tab->search && tab->search->follow.ok) {
        links.push_back(std::move(tab->search->follow));
        tab->search->follow = {};
      }
  for (const Line_Link &link : links)
    open_path(w, link.path, true, Open_Select{link.start, link.end, link.line, link.raw});
}

}
