// The find bar over the active terminal: its query becomes the terminal's needle, the first match
// is jumped to once there is one, the label counts the matches, Next and Previous step, and
// closing clears the needle and the highlights.
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "ui/find_bar.h"
#include "ui/terminal_find.h"
#include "vt/search.h"

#include <cstring>

namespace app {
namespace {

void want_frame(App_Window *w) {
  if (w->platform)
    w->platform->wants_frame = true;
}

void clear_search(Terminal &term) {
  vt::Terminal_Lock lock(*term.session);
  vt::search_set_needle(*term.session->terminal, "");
  term.session->terminal->search_active = false;
  term.view.match_spans.clear();
  term.view.find_active = false;
}

// Gives the active terminal the query as its needle when it has another one.
void apply_query(App_Window *w, Terminal &term) {
  const std::string_view query = w->terminal_find.query;
  {
    vt::Terminal_Lock lock(*term.session);
    vt::Terminal &t = *term.session->terminal;
    if (t.search.needle == query && t.search_active == !query.empty())
      return;
    vt::search_set_needle(t, query);
    t.search_active = !query.empty();
    term.view.find_active = !query.empty();
    if (query.empty())
      term.view.match_spans.clear();
  }
  w->terminal_find_jump = !query.empty();
}

}

void terminal_show_find(App_Window *w) {
  if (w->terminals.empty())
    return;
  ui::Find_Bar &bar = w->terminal_find;
  bar.for_terminal = true;
  bar.open = true;
  bar.focus_request = ui::Find_Field::Query;
  keyboard_moves(w);
  want_frame(w);
}

void terminal_hide_find(App_Window *w) {
  ui::Find_Bar &bar = w->terminal_find;
  bar.open = false;
  std::memset(bar.query, 0, sizeof bar.query);
  bar.label.clear();
  bar.input_focused = false;
  bar.focus_request = ui::Find_Field::None;
  w->terminal_find_jump = false;
  // Every terminal: one made active while the bar was open took the query too.
  for (Terminal *term : w->terminals) clear_search(*term);
}

void terminal_find_query_changed(App_Window *w) {
  if (Terminal *term = active_terminal(w))
    apply_query(w, *term);
}

void terminal_find_step(App_Window *w, bool forward) {
  Terminal *term = active_terminal(w);
  if (!term || !w->terminal_find.open)
    return;
  apply_query(w, *term);
  ui::terminal_find_step(term->view, *term->session, forward);
  w->terminal_find_jump = false;
  want_frame(w);
}

void terminal_find_frame(App_Window *w, float x, float y, float width) {
  ui::Find_Bar &bar = w->terminal_find;
  Terminal *term = active_terminal(w);
  if (!bar.open || !term) {
    bar.input_focused = false;
    return;
  }
  bar.for_terminal = true;
  apply_query(w, *term);
  ui::Find_Count count = ui::terminal_find_count(*term->session);
  if (w->terminal_find_jump && count.total > 0) {
    w->terminal_find_jump = false;
    if (count.selected < 0)
      count = ui::terminal_find_step(term->view, *term->session, true);
  }
  bar.label = count.total == 0 ? std::string("No results")
                               : std::to_string(count.selected + 1) + " of " + std::to_string(count.total);
  bar.label_is_error = false;
  const int64_t now = platform::now_ns();
  if (ui::draw_find_bar(bar, x, y, width))
    want_frame(w);
  if (bar.redraw_in > 0 && w->platform)
    platform::set_deadline(w->platform, now + int64_t((double(bar.redraw_in) + 0.01) * 1e9));
  {
    vt::Terminal_Lock lock(*term->session);
    if (!vt::search_complete(*term->session->terminal))
      want_frame(w);  // the search goes on in the next frame
  }
  if (bar.refresh) {
    bar.refresh = false;
    apply_query(w, *term);
    want_frame(w);
  }
  if (ui::pressed(bar, ui::Find_Action::Next))
    terminal_find_step(w, true);
  if (ui::pressed(bar, ui::Find_Action::Prev))
    terminal_find_step(w, false);
  if (ui::pressed(bar, ui::Find_Action::Close)) {
    terminal_hide_find(w);
    w->focus = Focus::Terminal;
  }
}

}
