/*
 * Ties the side bar's search to its window: commands show and seed it, each frame updates it, and
 * closing the window tears it down. The view record is made when something first asks for it
 * through sidebar_search, while the frame and close steps leave a window without one as it is.
 */
#include "app/search/search_commands.h"

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/project/sidebar_views.h"
#include "app/search/search_panel.h"
#include "app/search/search_tab_panel.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace app {

namespace {

// The primary selection of the active text editor when it lies on one line, else nothing; read
// only as far as the query field can hold.
std::string seed_text(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab || tab->viewer != Viewer::Text || !tab->editor.buffer || tab->editor.selections.empty())
    return {};
  const editor::Selection &s = tab->editor.selections[size_t(tab->editor.primary)];
  if (s.empty())
    return {};
  const text::Node *root = tab->editor.buffer->root;
  // The read is capped, so a huge selection is not copied whole. A line break may then lie beyond
  // the part read, which is why a cut selection also has the line numbers of its two ends
  // compared.
  const int64_t end = std::min(s.end(), s.start() + int64_t(ui::SEARCH_TEXT_BYTES) + 4);
  std::string t = text::slice_string(root, s.start(), end);
  if (t.find('\n') != std::string::npos ||
      (end < s.end() && text::line_of(root, s.end()) != text::line_of(root, s.start())))
    return {};
  return t;
}

}

Search_View &sidebar_search(App_Window *w) {
  if (!w->search_view)
    w->search_view = new Search_View;
  return *w->search_view;
}

void show_search(App_Window *w, bool replace) {
  w->sidebar_visible = true;
  w->sidebar_view = Sidebar_View::Search;
  w->focus = Focus::Sidebar;
  keyboard_moves(w);
  // An empty seed, from no usable selection, is passed on as well; the panel's focus function
  // decides what becomes of it.
  ui::search_panel_focus(sidebar_search(w).inputs, seed_text(w), replace);
  if (w->platform)
    platform::stamp_activity(w->platform);
}

// Search tabs are updated even when the side bar's view was never made.
void search_frame(App_Window *w) {
  search_tabs_frame(w);
  if (!w->search_view)
    return;
  // A restart that is not due yet has set the window's deadline for when it is.
  search_state_update(search_host(w), *w->search_view, platform::now_ns());
}

void search_window_close(App_Window *w) {
  search_tabs_stop(w);
  if (!w->search_view)
    return;
  // The search is ended before its record is freed. Clearing the pointer lets a later
  // sidebar_search make a fresh view instead of returning the freed one.
  search_destroy(*w->search_view);
  delete w->search_view;
  w->search_view = nullptr;
}

void draw_search_view(App_Window *w, float x, float y, float width, float height) {
  draw_search_panel(w, sidebar_search(w), x, y, width, height);
}

void search_view_focus_query(App_Window *w) { sidebar_search(w).inputs.field_state.focus_request = true; }

void register_search_commands() {
  open_search_editor = [](App_Window *w, Search_View &from) { open_search_tab(w, from); };
  // Two command names lead to the same plain search; only the third opens the replace field.
  commands["workbench.view.search"] = [](App_Window *w) { show_search(w, false); };
  commands["workbench.action.findInFiles"] = [](App_Window *w) { show_search(w, false); };
  commands["workbench.action.replaceInFiles"] = [](App_Window *w) { show_search(w, true); };
}

}
