// Accepting a completion row (its text over the typed word, its additional edits, a snippet's
// stops), snippet mode, and the commands of the popup and of snippet mode.
#include <algorithm>
#include <memory_resource>

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/lsp/completion.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "base/utf8.h"
#include "lsp/dispatch.h"
#include "lsp/requests.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "vim/insert.h"

namespace app {

// Works out the edits that accepting an item makes, without touching the buffer: the main text
// over the range from its start to the caret, and the item's additional edits around it in order
// of start. It also gives the offset at which the main text begins once the edits are applied
// (base) and its length, from which completion_accept places the caret and shifts the snippet
// stops.
Acceptance plan_acceptance(const lsp::Completion_Item &item, const text::Node *root, int64_t caret, int64_t word_start,
                           lsp::Encoding encoding) {
  Acceptance plan;
  std::string_view text;
  int64_t start;
  if (item.edit.present) {
    text = item.edit.new_text;
    // Just the start of the item's range is taken; the replaced range ends at the caret, so
    // characters typed since the reply are covered too. The min keeps the range from running
    // backwards when that start lies past the caret.
    start = std::min<int64_t>(lsp::position_to_offset(root, item.edit.insert.start, encoding).value, caret);
  } else {
    text = item.insert_text.empty() ? item.label : item.insert_text;
    start = std::min(word_start, caret);
  }
  std::string main(text);
  if (item.insert_text_format == lsp::Insert_Text_Format::Snippet) {
    // Parsing gives the plain text to insert and stops that are offsets within that text;
    // completion_accept adds base to them.
    lsp::Parsed_Snippet s = lsp::parse_snippet(text);
    main = std::move(s.text);
    plan.stops = std::move(s.stops);
    plan.snippet = true;
  }
  plan.main_length = int64_t(main.size());

  struct Entry {
    text::Replacement r;
    bool main;
  };
  std::pmr::monotonic_buffer_resource memory;
  std::vector<Entry> all;
  if (!item.additional_text_edits.empty()) {
    auto extra = lsp::resolve_edits(root, {item.additional_text_edits.items, size_t(item.additional_text_edits.count)},
                                    encoding, memory);
    if (extra)
      for (const text::Replacement &r : *extra) all.push_back({r, false});
  }
  const size_t extras = all.size();
  // Pushed after the additional edits, so that the stable sort leaves an insertion at the same
  // start in front of the main text.
  all.push_back({{start, caret, {}}, true});
  std::stable_sort(all.begin(), all.end(), [](const Entry &a, const Entry &b) { return a.r.start < b.r.start; });
  bool overlap = false;
  for (size_t i = 1; i < all.size(); i++)
    if (all[i].r.start < all[i - 1].r.end)
      overlap = true;
  // Overlapping edits, such as 4..9 and 7..10, cannot be applied together, so the additional ones
  // are given up and the word itself is still completed. Edits that merely touch are kept.
  if (overlap || extras == 0)
    all = {{{start, caret, {}}, true}};

  // The texts are owned by the plan: the reply they come from goes when completion closes.
  plan.texts.reserve(all.size());
  plan.base = start;
  // Edits that end at or before the main one shift where it lands: with start 50 and 20 bytes
  // inserted at 0, base becomes 50 + 20 - 0 = 70. Later edits leave base alone.
  for (const Entry &e : all) {
    plan.texts.push_back(e.main ? main : std::string(e.r.text));
    if (!e.main && e.r.end <= start)
      plan.base += int64_t(e.r.text.size()) - (e.r.end - e.r.start);
  }
  // A separate pass after the texts are complete, because each edit refers to its string in place;
  // adding to texts later could move the strings away from under the edits.
  for (size_t i = 0; i < all.size(); i++) plan.edits.push_back({all[i].r.start, all[i].r.end, plan.texts[i]});
  return plan;
}

namespace {

// Selects the stop's text so that typing replaces it; an empty stop becomes a plain caret.
void select_stop(Tab *tab, const lsp::Snip_Range &r) {
  editor::set_single(tab->editor, r.start, r.end);
  tab->editor.version++;
}

}

void completion_accept(App_Window *w) {
  if (!w->lsp)
    return;
  Completion_State &cs = w->lsp->completion;
  if (!cs.tab || !cs.response || cs.rows.empty())
    return;
  const int64_t row = std::clamp<int64_t>(cs.selected, 0, int64_t(cs.rows.size()) - 1);
  const lsp::Completion_Item *item = completion_item(cs, row);
  Tab *tab = cs.tab;
  lsp::Client *client = cs.client;
  editor::Editor &ed = tab->editor;
  if (!item || !ed.buffer || ed.selections.empty())
    return;
  const int64_t caret = ed.selections[size_t(ed.primary)].head;
  Acceptance plan = plan_acceptance(*item, ed.buffer->root, caret, cs.word_start, client->encoding);
  const bool has_command = item->has_command;
  // Copied because the item lives in the reply, which completion_close drops, while the command is
  // sent at the very end.
  const std::string title(item->command.title), command(item->command.command), arguments(item->command.arguments);
  completion_close(w);

  // Counted in the text after the edits: base 70 and a main text of 9 bytes put the caret at 79.
  const int64_t after = plan.base + plan.main_length;
  const std::vector<editor::Selection> landing{{after, after}};
  // This has to run before replace_ranges, while the buffer still holds the text being replaced.
  // The lengths go over as characters, counted by leaving out UTF-8 continuation bytes.
  if (tab->vim_active)
    for (const text::Replacement &e : plan.edits)
      if (e.start <= caret && caret <= e.end) {
        // Modal editing repeats the insert with what the completion made of it.
        auto chars = [&](int64_t from, int64_t to) {
          const std::string bytes = text::slice_string(ed.buffer->root, from, to);
          return int64_t(std::count_if(bytes.begin(), bytes.end(), [](char c) {
            return !base::is_utf8_continuation(static_cast<unsigned char>(c));
          }));
        };
        vim::insert_made_elsewhere(tab->vim, chars(e.start, caret), chars(caret, e.end), e.text);
        break;
      }
  w->workspace.target = tab;
  editor::replace_ranges(ed, plan.edits, &landing, 0);
  w->workspace.target = nullptr;
  tab->preview = false;
  ed.version++;

  if (plan.snippet) {
    // Ends a snippet still in progress, so that its listener is removed before the shared state is
    // filled again.
    snippet_end(w);
    Snippet_Mode &sm = w->lsp->snippet;
    std::vector<lsp::Snip_Range> stops;
    // Follows the first range of each stop, moved from offsets within the main text to buffer
    // offsets; a stop without ranges is skipped.
    for (const lsp::Snippet_Stop &s : plan.stops)
      if (!s.ranges.empty())
        stops.push_back({s.ranges[0].start + plan.base, s.ranges[0].end + plan.base});
    // A single stop needs no mode: the caret just goes to its start. Without stops it stays behind
    // the inserted text, where landing put it.
    if (stops.size() == 1) {
      editor::set_single(ed, stops[0].start, stops[0].start);
      ed.version++;
    } else if (stops.size() >= 2) {
      sm.tab = tab;
      sm.stops = std::move(stops);
      sm.current = 0;
      // Registered after replace_ranges, since the stops are already in the coordinates of the
      // edited text and must not be moved by that same edit.
      text::add_listener(ed.buffer, snippet_on_change, &sm);
      select_stop(tab, sm.stops[0]);
      w->snippet_active = true;
    }
  }
  if (has_command)
    lsp::request_execute_command(*client, lsp::Command{title, command, arguments});
  signature_request(w, tab, Signature_Trigger::Content_Change, {}, w->lsp->features.signature.tab == tab);
}

// Carries one stop through one change. An offset before the change stays, one at or past its old
// end shifts by the difference in length, and one inside falls back to the change's start.
// Replacing 10..14 with two bytes thus turns the stop 10..14 into 10..12.
void snippet_move_stop(lsp::Snip_Range &stop, const text::Change &c) {
  const int64_t delta = c.new_end - c.old_end;
  auto map = [&](int64_t o) {
    if (o < c.start)
      return o;
    if (o >= c.old_end)
      return o + delta;
    return c.start;
  };
  // Typing into an empty stop fills it; typing before a stop that has text moves it.
  const bool fill = stop.start == stop.end && stop.start == c.start && c.start == c.old_end;
  // Inserting 3 bytes at 10 makes an empty stop at 10 become 10..13, while a stop 10..14 moves to
  // 13..17.
  const int64_t s = fill ? stop.start : map(stop.start);
  const int64_t e = map(stop.end);
  stop.start = s;
  stop.end = std::max(s, e);
}

void snippet_on_change(void *data, std::span<const text::Change> changes) {
  auto *sm = static_cast<Snippet_Mode *>(data);
  for (const text::Change &c : changes)
    for (lsp::Snip_Range &r : sm->stops) snippet_move_stop(r, c);
}

// May be called with no snippet active: there is then no listener to remove. The listener has to
// go before the state is reset, while the tab that leads to its buffer is still known.
void snippet_end(App_Window *w) {
  if (!w->lsp)
    return;
  Snippet_Mode &sm = w->lsp->snippet;
  if (sm.tab && sm.tab->document && sm.tab->document->buffer)
    text::remove_listener(sm.tab->document->buffer, &sm);
  sm = Snippet_Mode{};
  w->snippet_active = false;
}

namespace {

Completion_State *shown(App_Window *w) {
  if (!w->lsp || w->lsp->completion.rows.empty())
    return nullptr;
  return &w->lsp->completion;
}

void move_selection(App_Window *w, int64_t by, bool wrap) {
  Completion_State *cs = shown(w);
  if (!cs)
    return;
  const int64_t n = int64_t(cs->rows.size());
  // The second remainder is needed because C++ keeps the sign of a negative operand: with 5 rows,
  // one up from row 0 gives -1 % 5 = -1, plus 5 is 4, the last row. Page moves stop at the ends
  // instead.
  if (wrap)
    cs->selected = ((cs->selected + by) % n + n) % n;
  else
    cs->selected = std::clamp<int64_t>(cs->selected + by, 0, n - 1);
}

void next_stop(App_Window *w, Tab *) {
  Snippet_Mode &sm = lsp_state(w).snippet;
  if (!sm.tab)
    return;
  const int64_t i = sm.current + 1;
  if (i >= int64_t(sm.stops.size())) {
    snippet_end(w);
    return;
  }
  sm.current = i;
  select_stop(sm.tab, sm.stops[size_t(i)]);
  // Arriving at the last stop leaves its text selected but ends the mode, so stops are no longer
  // tracked from here and there is no way back to earlier ones.
  if (i == int64_t(sm.stops.size()) - 1)
    snippet_end(w);
}

void previous_stop(App_Window *w, Tab *) {
  Snippet_Mode &sm = lsp_state(w).snippet;
  if (!sm.tab || sm.current - 1 < 0)
    return;
  sm.current--;
  select_stop(sm.tab, sm.stops[size_t(sm.current)]);
}

}

void register_completion_commands() {
  editor_commands["editor.action.triggerSuggest"] = [](App_Window *w, Tab *tab) {
    completion_start(w, tab, lsp::Completion_Trigger::Invoked);
  };
  editor_commands["selectNextSuggestion"] = [](App_Window *w, Tab *) { move_selection(w, 1, true); };
  editor_commands["selectPrevSuggestion"] = [](App_Window *w, Tab *) { move_selection(w, -1, true); };
  editor_commands["selectNextPageSuggestion"] = [](App_Window *w, Tab *) {
    move_selection(w, COMPLETION_PAGE_ROWS, false);
  };
  editor_commands["selectPrevPageSuggestion"] = [](App_Window *w, Tab *) {
    move_selection(w, -COMPLETION_PAGE_ROWS, false);
  };
  editor_commands["acceptSelectedSuggestion"] = [](App_Window *w, Tab *) {
    if (shown(w))
      completion_accept(w);
  };
  editor_commands["hideSuggestWidget"] = [](App_Window *w, Tab *) { completion_close(w); };
  editor_commands["jumpToNextSnippetPlaceholder"] = next_stop;
  editor_commands["jumpToPrevSnippetPlaceholder"] = previous_stop;
  editor_commands["leaveSnippet"] = [](App_Window *w, Tab *) { snippet_end(w); };
  editor_commands["editor.action.triggerParameterHints"] = [](App_Window *w, Tab *tab) {
    signature_request(w, tab, Signature_Trigger::Invoked, {}, lsp_state(w).features.signature.tab == tab);
  };
  editor_commands["closeParameterHints"] = [](App_Window *w, Tab *) { signature_close(w); };
}

}
