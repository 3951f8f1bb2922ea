// The find bar's step of a window's frame: drawing the bar, searching again when the query or the
// text changed (debounced while the user types), carrying out the pressed buttons, taking the
// results of finished jobs and keeping the match counter.
#include "app/documents/find.h"

#include <algorithm>

#include "app/shell/input.h"
#include "app/shell/window.h"
#include "base/utf8.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"

#include <imgui.h>

namespace app {

namespace {

// An image tab qualifies as soon as its pdf_text is anything but None, so the bar can already be
// open while the PDF text is still being read. A null tab or a video never qualifies.
bool eligible(const Tab *tab) {
  if (!tab || tab->viewer == Viewer::Video)
    return false;
  if (tab->viewer == Viewer::Image)
    return tab->pdf_text != Pdf_Text::None;
  return find_searchable(tab) || find_preview(tab);
}

void want_frame(App_Window *w) {
  if (w->platform)
    w->platform->wants_frame = true;
}

}

void find_frame(App_Window *w) {
  Find_State &f = w->find;
  ui::Find_Bar &bar = w->find_bar;
  Tab *tab = active_tab(w);
  // The early return also skips find_take_results, so this step leaves finished results waiting
  // until a tab that can be searched is in front again. The keyboard must be released first, or
  // the undrawn bar would go on holding it.
  if (!eligible(tab)) {
    bar.input_focused = false;
    hold_keyboard(w, Keyboard_Field::Find, false);
    return;
  }
  bar.preview = tab->viewer == Viewer::Image || tab->markdown_preview;
  bool text_tab = find_searchable(tab);

  float x = f.bar_x, y = f.bar_y, width = f.bar_width;
  if (width <= 0) {
    // No pane has placed the bar: the top right of the active group's content, else of the window.
    if (w->content[2] > 0) {
      x = w->content[0], y = w->content[1], width = w->content[2];
    } else {
      x = 0;
      y = w->platform ? w->platform->titlebar_height : 0;
      width = ImGui::GetIO().DisplaySize.x;
    }
  }
  int64_t now = platform::now_ns();
  if (ui::draw_find_bar(bar, x, y, width))
    want_frame(w);
  // The extra 10 ms puts the frame just past the moment the bar asked for: redraw_in 0.5 sets the
  // deadline about 510 ms after `now`.
  if (bar.redraw_in > 0 && w->platform)
    platform::set_deadline(w->platform, now + int64_t((double(bar.redraw_in) + 0.01) * 1e9));
  w->find_open = bar.open;
  hold_keyboard(w, Keyboard_Field::Find, bar.input_focused);

  // Read before bar.refresh is cleared below. Only a refresh asked for by the bar may move the
  // selection to a match; a search caused by a text change leaves the cursor alone. Searching in
  // the selection keeps it too, since the selection is the range.
  bool keep_selection = !bar.refresh || (bar.in_selection && !bar.preview);
  uint64_t version = uint64_t(find_text_version(tab));
  bool search_now = bar.refresh;
  // The wait counts from the first unsearched change and later ones do not extend it: with changes
  // at 0 ms and 100 ms, a frame at 160 ms searches.
  if (bar.open && version != f.last_version) {
    if (f.change_time == 0)
      f.change_time = now;
    if (now - f.change_time > FIND_DEBOUNCE_NS)
      search_now = true;
    else if (!search_now)
      want_frame(w);  // the debounce ends in a later frame
  }
  if (search_now) {
    bar.refresh = false;
    f.change_time = 0;
    f.last_version = version;
    if (bar.in_selection && text_tab) {
      auto [start, end] = find_selection(tab);
      f.range_start = start;
      f.range_end = end;
    }
    find_refresh(w);
    // The search runs on a worker, so there is no match to select yet. The starting point is kept
    // until the results are in.
    if (!keep_selection) {
      f.select_from = find_selection(tab).first;
      f.pending_select = true;
    }
  }

  if (ui::pressed(bar, ui::Find_Action::Next))
    find_step(w, true);
  if (ui::pressed(bar, ui::Find_Action::Prev))
    find_step(w, false);
  if (ui::pressed(bar, ui::Find_Action::Replace))
    find_replace_one(w);
  if (ui::pressed(bar, ui::Find_Action::Replace_All))
    find_replace_all(w);
  // What "closeFindWidget" does, called directly so that the button works whatever the command
  // registry holds.
  if (ui::pressed(bar, ui::Find_Action::Close))
    find_close(w);

  find_take_results(w);
  tab = active_tab(w);
  if (!tab)
    return;
  if (tab == f.target && f.target_preview.load(std::memory_order_seq_cst) == nullptr) {
    // Held to the end of this block, so find_select, find_publish and find_counter must not take
    // f.lock themselves: std::mutex is not recursive.
    std::lock_guard lock(f.lock);
    bool busy = f.busy;
    int64_t count = int64_t(f.matches.size());
    auto first_at = [&](int64_t offset) {
      return std::lower_bound(f.matches.begin(), f.matches.end(), offset,
                              [](const ui::Byte_Range &m, int64_t at) { return m.start < at; });
    };
    // With matches starting at 10, 40 and 90, select_from 50 picks 90, and 95 wraps to 10. The
    // request stays pending while the search is busy or has found nothing.
    if (!busy && f.pending_select && count >= 1) {
      auto it = first_at(f.select_from);
      if (it == f.matches.end())
        it = f.matches.begin();
      find_select(w, tab, it->start, it->end);
      want_frame(w);
      f.pending_select = false;
      f.select_from = 0;
    }
    int64_t current = -1;
    // Read after the find_select above, so a match just selected counts as current. Both ends must
    // agree; a selection covering part of a match gives -1.
    auto [start, end] = find_selection(tab);
    if (auto it = first_at(start); it != f.matches.end() && it->start == start && it->end == end)
      current = it - f.matches.begin();
    find_publish(tab, f.matches, current);
    bool reading = tab->viewer == Viewer::Image && tab->pdf_text == Pdf_Text::Reading;
    if (bar.open && !bar.label_is_error && bar.query[0] && !busy && !reading) {
      std::string text = find_counter(count, current, f.complete);
      std::string_view cut = base::utf8_prefix(text, FIND_LABEL_MAX);
      // The label is compared with the shortened text. Comparing the full text would differ in
      // every frame for a long counter and keep asking for frames.
      if (bar.label != cut) {
        bar.label = std::string(cut);
        want_frame(w);
      }
    }
  } else if (bar.open) {
    // The results do not fit the tab now in front, for instance after a switch of tabs with the
    // bar open, so it gets its own search.
    find_refresh(w);
  }
}

}
