// Starting completion, keeping it open while the typing continues the word, filtering the reply
// and closing.
#include "app/lsp/completion.h"

#include <algorithm>

#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "base/utf8.h"
#include "fuzzy/pattern.h"
#include "fuzzy/score.h"
#include "lsp/dispatch.h"
#include "lsp/send.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace app {

namespace {

// Null unless the tab has a buffer and its client is in the Running state, so callers can use both
// without further checks.
lsp::Client *running_client(Tab *tab) {
  if (!tab || !tab->document || !tab->editor.buffer)
    return nullptr;
  lsp::Client *c = tab->document->lsp.client;
  return c && c->state == lsp::Client_State::Running ? c : nullptr;
}

bool listed(const lsp::Strings &list, std::string_view s) {
  for (std::string_view t : list)
    if (t == s)
      return true;
  return false;
}

int64_t caret(const Tab *tab) {
  const editor::Editor &ed = tab->editor;
  return ed.selections.empty() ? 0 : ed.selections[size_t(ed.primary)].head;
}

lsp::Request_Id send_completion(Tab *tab, lsp::Client &client, int64_t cursor, lsp::Completion_Trigger trigger,
                                std::string_view character) {
  const lsp::Position p = lsp::offset_to_position(tab->editor.buffer->root, base::Byte_Offset(cursor), client.encoding);
  return lsp::request_completion(client, tab->document->lsp.path, p.line, p.character, trigger, character);
}

}

// Counting every byte from 0x80 up keeps multi-byte UTF-8 characters whole: both bytes of "é" (C3
// A9) belong to the word.
bool identifier_byte(uint8_t c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

Word_Range word_at(const text::Node *root, int64_t offset) {
  offset = std::clamp<int64_t>(offset, 0, text::tree_length(root));
  const int64_t line = text::line_of(root, offset);
  const int64_t ls = text::line_start(root, line);
  const int64_t next = text::line_start(root, line + 1);
  // The last line has no later line start, so the end of the text closes it.
  const int64_t le = next > ls ? next : text::tree_length(root);
  const std::string s = text::slice_string(root, ls, le);
  // In "foo.bar" offset 5 grows to 4..7, while offset 3, just before the dot, grows only leftwards
  // to 0..3. A line break is no identifier byte, so the word ends before it.
  int64_t a = offset - ls, b = offset - ls;
  while (a > 0 && identifier_byte(uint8_t(s[size_t(a - 1)]))) a--;
  while (b < int64_t(s.size()) && identifier_byte(uint8_t(s[size_t(b)]))) b++;
  return {ls + a, ls + b};
}

void lsp_on_typed(App_Window *w, Tab *tab, uint32_t cp) {
  lsp::Client *c = running_client(tab);
  if (!c)
    return;
  const std::string ch = base::utf8_of(char32_t(cp));
  Completion_State &cs = lsp_state(w).completion;
  // Trigger characters are tested first because one such as "." would otherwise fall into the next
  // branch and close the list. An identifier character typed while this tab's completion is open
  // needs nothing here: `completion_frame` sees the new buffer version and filters again.
  if (c->capabilities.completion && listed(c->capabilities.completion_triggers, ch)) {
    completion_start(w, tab, lsp::Completion_Trigger::Character, ch);
  } else if (cp < 0x80 && !identifier_byte(uint8_t(cp))) {
    completion_close(w);
  } else if (cs.tab != tab) {
    completion_start(w, tab, lsp::Completion_Trigger::Invoked);
  }
  if (c->capabilities.signature_help) {
    const Signature_State &sig = lsp_state(w).features.signature;
    // A trigger character asks for signature help at any time; a retrigger character counts only
    // while this tab already has a signature reply.
    if (listed(c->capabilities.signature_triggers, ch))
      signature_request(w, tab, Signature_Trigger::Trigger_Character, ch, sig.tab == tab);
    else if (sig.tab == tab && sig.response && listed(c->capabilities.signature_retriggers, ch))
      signature_request(w, tab, Signature_Trigger::Trigger_Character, ch, true);
  }
}

void completion_start(App_Window *w, Tab *tab, lsp::Completion_Trigger trigger, std::string_view character) {
  lsp::Client *c = running_client(tab);
  if (!c || !c->capabilities.completion)
    return;
  // Closing first cancels the old requests and frees the old replies before the fields below are
  // overwritten.
  completion_close(w);
  Completion_State &cs = lsp_state(w).completion;
  const int64_t cursor = caret(tab);
  const text::Node *root = tab->editor.buffer->root;
  cs.tab = tab;
  cs.client = c;
  // After a trigger character the word begins at the caret, so "foo." gives start 4 and an empty
  // query. Invoked at the end of "foo.ba" it starts at 4 with the query "ba".
  cs.word_start = trigger == lsp::Completion_Trigger::Character ? cursor : word_at(root, cursor).start;
  cs.filter_version = -1;
  cs.request_time = platform::now_ns();
  cs.request = send_completion(tab, *c, cursor, trigger, character);
  cs.request_query = text::slice_string(root, cs.word_start, cursor);
  // Id 0 means there is no request to wait for, so the state must not stay open.
  if (cs.request == 0)
    completion_close(w);
}

std::span<const lsp::Completion_Item> completion_items(const Completion_State &cs) {
  if (!cs.response)
    return {};
  const auto *list = std::get_if<lsp::Completion_List>(&cs.response->result);
  if (!list)
    return {};
  return {list->items.items, size_t(list->items.count)};
}

const lsp::Completion_Item *completion_item(const Completion_State &cs, int64_t row) {
  std::span<const lsp::Completion_Item> items = completion_items(cs);
  if (row < 0 || row >= int64_t(cs.rows.size()))
    return nullptr;
  const int64_t index = cs.rows[size_t(row)].index;
  // A resolve reply replaces the list's item only when it answers this very item without an error;
  // otherwise the unresolved item serves.
  if (cs.resolved && cs.resolved_index == index && cs.resolved->error == 0)
    if (const auto *r = std::get_if<lsp::Completion_Item>(&cs.resolved->result))
      return r;
  return index < int64_t(items.size()) ? &items[size_t(index)] : nullptr;
}

// The index settles full ties, which gives a fixed order even though `std::sort` is not stable.
bool row_before(const Shown_Item &a, const Shown_Item &b) {
  if (a.score != b.score)
    return a.score > b.score;
  if (a.key != b.key)
    return a.key < b.key;  // bytewise; a prefix comes first
  return a.index < b.index;
}

void completion_filter(Completion_State &cs, std::span<const lsp::Completion_Item> items, std::string_view query) {
  cs.rows.clear();
  const fuzzy::Pattern pattern = fuzzy::pattern_make(query);
  for (size_t i = 0; i < items.size(); i++) {
    const lsp::Completion_Item &item = items[i];
    const std::string_view text = item.filter_text.empty() ? item.label : item.filter_text;
    int32_t score = 0;
    bool ok = true;
    // Every term must match, and their scores add up: 12 and 5 give 17. One miss drops the item.
    for (const fuzzy::Term &t : pattern.terms) {
      const fuzzy::Score s = fuzzy::score_term(t, text);
      if (!s.ok) {
        ok = false;
        break;
      }
      score += s.score;
    }
    if (!ok)
      continue;
    cs.rows.push_back({int64_t(i), score, item.sort_text.empty() ? item.label : item.sort_text});
  }
  std::sort(cs.rows.begin(), cs.rows.end(), row_before);
  // The best-ranked row marked `preselect` wins the selection; without one it is the top row.
  cs.selected = 0;
  for (size_t r = 0; r < cs.rows.size(); r++)
    if (items[size_t(cs.rows[r].index)].preselect) {
      cs.selected = int64_t(r);
      break;
    }
}

void completion_close(App_Window *w) {
  if (!w->lsp)
    return;
  Completion_State &cs = w->lsp->completion;
  if (cs.client) {
    if (cs.request)
      lsp::request_cancel(*cs.client, cs.request);
    if (cs.resolve_request)
      lsp::request_cancel(*cs.client, cs.resolve_request);
  }
  if (cs.response)
    lsp::response_destroy(cs.response);
  if (cs.resolved)
    lsp::response_destroy(cs.resolved);
  ui::info_box_destroy(cs.documentation);
  // Saved across the reset, which otherwise returns each field to its default and so marks
  // completion as closed by clearing `tab`.
  const int64_t latency = cs.first_draw_latency;
  cs = Completion_State{};
  cs.first_draw_latency = latency;
  w->completion_count = 0;
}

void completion_frame(App_Window *w) {
  if (!w->lsp)
    return;
  Completion_State &cs = w->lsp->completion;
  if (!cs.tab) {
    w->completion_count = 0;
    return;
  }
  Tab *tab = cs.tab;
  const editor::Editor &ed = tab->editor;
  // Completion survives only with a single empty selection in the focused, active tab and the same
  // client. `cursor` and `root` are read from the editor only if this holds, and the later tests
  // short-circuit on `keep`.
  bool keep = active_tab(w) == tab && (w->focus == Focus::Editor || tab->view_focused) && ed.buffer &&
              tab->document->lsp.client == cs.client && ed.selections.size() == 1 && ed.selections[0].empty();
  int64_t cursor = keep ? ed.selections[0].head : 0;
  const text::Node *root = keep ? ed.buffer->root : nullptr;
  keep = keep && cursor >= cs.word_start && text::line_of(root, cursor) == text::line_of(root, cs.word_start);
  std::string query;
  if (keep) {
    query = text::slice_string(root, cs.word_start, cursor);
    // Any other byte between word start and caret means the caret has left the word.
    for (char c : query)
      if (!identifier_byte(uint8_t(c)))
        keep = false;
  }
  if (!keep) {
    completion_close(w);
    return;
  }
  if (cs.request) {
    if (lsp::Response *r = lsp::response_poll(*cs.client, cs.request)) {
      cs.request = 0;
      const auto *list = std::get_if<lsp::Completion_List>(&r->result);
      if (r->error == 0 && list && !list->items.empty()) {
        if (cs.response)
          lsp::response_destroy(cs.response);
        cs.response = r;
        // The old rows' keys point into the reply just freed; -1 makes the filtering below rebuild
        // them before they are drawn.
        cs.filter_version = -1;
        // Item indices of the old list mean nothing in the new one.
        if (cs.resolved)
          lsp::response_destroy(cs.resolved);
        cs.resolved = nullptr;
        cs.resolved_index = -1;
        if (cs.resolve_request)
          lsp::request_cancel(*cs.client, cs.resolve_request);
        cs.resolve_request = 0;
        cs.resolving_index = -1;
      } else {
        lsp::response_destroy(r);
        // An empty or failed reply to a follow-up request leaves the older list in use; only a
        // first request without results closes completion.
        if (!cs.response) {
          completion_close(w);
          return;
        }
      }
    }
  }
  if (cs.response) {
    const int64_t version = int64_t(ed.buffer->version);
    if (cs.filter_version != version) {
      cs.filter_version = version;
      completion_filter(cs, completion_items(cs), query);
    }
    const auto *list = std::get_if<lsp::Completion_List>(&cs.response->result);
    // An incomplete list is asked for again when the query has changed, say from "ba" to "bar",
    // but with one request outstanding at a time. Typing during the wait is caught by this test
    // once the reply is in.
    if (list && list->is_incomplete && query != cs.request_query && cs.request == 0) {
      cs.request = send_completion(tab, *cs.client, cursor, lsp::Completion_Trigger::Incomplete, {});
      cs.request_query = query;
    }
    w->completion_count = int(cs.rows.size());
    if (!cs.rows.empty()) {
      draw_completion_popup(w, cs, completion_items(cs));
      return;
    }
    // With no matching row, completion stays open while a request is outstanding, since its reply
    // may bring matches.
    if (cs.request == 0)
      completion_close(w);
    return;
  }
  w->completion_count = 0;
}

// The completion and snippet records hold raw tab pointers, so they must let go of the tab before
// it is freed.
void completion_tab_freed(App_Window *w, Tab *tab) {
  if (!w->lsp)
    return;
  features_tab_freed(w, tab);
  if (w->lsp->snippet.tab == tab)
    snippet_end(w);
  if (w->lsp->completion.tab == tab)
    completion_close(w);
}

}
