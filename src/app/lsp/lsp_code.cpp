// Code actions: the request at the primary caret with the diagnostics of its line, the wait after
// a change of line or text, the light bulb, the picker and running a chosen action.
#include "app/lsp/lsp_code.h"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "app/lsp/lsp_state.h"
#include "app/lsp/workspace_edit.h"
#include "app/quick_open/quick_open.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "editor/editor.h"
#include "fuzzy/pattern.h"
#include "fuzzy/rank.h"
#include "fuzzy/score.h"
#include "lsp/dispatch.h"
#include "lsp/requests.h"
#include "lsp/send.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "ui/quick_open.h"
#include "ui/widgets.h"

namespace app {

namespace {

// The running client of the tab's document that offers code actions, or none.
lsp::Client *actions_client(const Tab *tab) {
  // The empty selection check matters to actions_ask, which indexes the selections by the primary
  // one without a test of its own.
  if (!tab || !tab->document || !tab->document->buffer || tab->editor.selections.empty())
    return nullptr;
  lsp::Client *c = tab->document->lsp.client;
  if (!c || c->state != lsp::Client_State::Running || !c->capabilities.code_action)
    return nullptr;
  return c;
}

void want_frame(App_Window *w) {
  if (w->platform)
    w->platform->wants_frame = true;
}

void free_reply(Code_Action_State &s) {
  lsp::response_destroy(s.response);
  s.response = nullptr;
}

// The span points into the reply and is good only until free_reply. A missing reply, an error or
// another kind of result gives an empty list.
std::span<const lsp::Code_Action> actions_of(const lsp::Response *r) {
  if (!r || r->error != 0)
    return {};
  const auto *list = std::get_if<lsp::Code_Actions>(&r->result);
  return list ? std::span<const lsp::Code_Action>(list->items.items, size_t(list->items.count))
              : std::span<const lsp::Code_Action>();
}

// Stores an arrived reply in place of the previous one and shows the light bulb on the line that
// was asked about, or hides it when there is nothing to offer. If the user invoked the request, it
// also opens the picker, or says in the status bar that there are no actions.
void take_reply(App_Window *w, Code_Action_State &s) {
  lsp::Response *r = lsp::response_poll(*s.client, s.request);
  if (!r)
    return;
  s.request = 0;
  free_reply(s);
  s.response = r;
  const bool listed = r->error == 0 && std::holds_alternative<lsp::Code_Actions>(r->result);
  const bool any = !actions_of(r).empty();
  s.tab->view.lightbulb_line = any ? s.line : -1;
  if (!s.show_picker)
    return;
  s.show_picker = false;
  if (listed && any) {
    end_theme_preview(w);
    ui::quick_open_reset(w->quick, ui::Picker_Kind::Code_Action, "");
  } else {
    status_message(w, "No code actions available");
  }
}

void take_resolved(App_Window *w, Code_Action_State &s) {
  lsp::Response *r = lsp::response_poll(*s.client, s.resolve_request);
  if (!r)
    return;
  s.resolve_request = 0;
  // The action lives inside the reply, so it runs before the reply is destroyed.
  if (r->error == 0)
    if (const auto *action = std::get_if<lsp::Code_Action>(&r->result))
      action_run(w, s.client, *action);
  lsp::response_destroy(r);
}

// A disabled action shows its reason and does nothing else. One that carries its edit, is a bare
// command, or comes from a server that cannot resolve runs at once. Otherwise the server is asked
// to complete it, and take_resolved runs the answer in a later frame.
void choose(App_Window *w, Code_Action_State &s, const lsp::Code_Action &action) {
  if (!action.disabled.empty()) {
    status_message(w, action.disabled);
    return;
  }
  if (action.has_edit || action.is_command || !s.client->capabilities.code_action_resolve) {
    action_run(w, s.client, action);
    return;
  }
  s.resolve_request = 0;
  if (s.client->state != lsp::Client_State::Running)
    return;
  lsp::Json_Buffer params(s.client->allocator);
  lsp::write_code_action(params, action);
  s.resolve_request = lsp::send_request_raw(*s.client, lsp::Request_Kind::Code_Action_Resolve, params);
}

}

// Sends a request for the selection and records its tab, client, line and text version, which
// actions_frame compares with the caret to see when to ask again. A request still out is cancelled
// first, so one at most is followed. The former reply stays until the new one arrives.
void actions_ask(App_Window *w, Tab *tab, bool invoked) {
  lsp::Client *c = actions_client(tab);
  if (!c)
    return;
  Code_Action_State &s = lsp_state(w).actions;
  if (s.request && s.client)
    lsp::request_cancel(*s.client, s.request);
  s.request = 0;
  const editor::Editor &ed = tab->editor;
  const editor::Selection &sel = ed.selections[size_t(ed.primary)];
  const text::Node *root = tab->document->buffer->root;
  const int64_t line = editor::line_of(ed, sel.head);
  // The anchor may lie after the head when the selection was made backwards, while the range has
  // to run from its lower end to its upper one.
  const lsp::Range range{lsp::offset_to_position(root, base::Byte_Offset(std::min(sel.anchor, sel.head)), c->encoding),
                         lsp::offset_to_position(root, base::Byte_Offset(std::max(sel.anchor, sel.head)), c->encoding)};
  // The diagnostics of the caret's line, whole, so that the server knows them for its own.
  std::vector<lsp::Diagnostic> context;
  const Lsp_State &state = lsp_state(w);
  if (auto it = state.diagnostics.find(tab->document->lsp.path); it != state.diagnostics.end() && it->second.published)
    for (const lsp::Diagnostic &d : it->second.published->diagnostics)
      if (d.range.start.line <= line && line <= d.range.end.line)
        context.push_back(d);
  s.tab = tab;
  s.client = c;
  s.line = line;
  s.version = tab->document->buffer->version;
  lsp::Document *d = lsp::doc_request(*c, tab->document->lsp.path, c->capabilities.code_action);
  if (d) {
    lsp::Json_Buffer params(c->allocator);
    lsp::write_document_params(params, *d);
    params.append(R"(,"range":)");
    lsp::write_range(params, range);
    params.append(R"(,"context":{"diagnostics":)");
    lsp::write_diagnostics(params, context);
    params.append(R"(,"triggerKind":)");
    // In the protocol 1 stands for a request the user invoked and 2 for an automatic one.
    params.append(invoked ? "1" : "2");
    // One brace closes the context, the other the object opened by write_document_params.
    params.append("}}");
    s.request = lsp::send_request_raw(*c, lsp::Request_Kind::Code_Action, params, d->uri, d->version);
  }
  s.show_picker = invoked;
}

// The edit comes before the command, the order the protocol sets for an action with both. If the
// edit fails, the command is not sent, as it may build on the edit. Without a client, the edit
// alone is applied.
void action_run(App_Window *w, lsp::Client *client, const lsp::Code_Action &action) {
  if (action.has_edit) {
    const Edit_Outcome o = apply_workspace_edit(w, action.edit, client);
    if (!o.ok) {
      status_message(w, fmt::format("Could not apply '{}': {}", action.title, o.message));
      return;
    }
  }
  if (client && (action.is_command || action.has_command))
    lsp::request_execute_command(*client, action.command);
}

// Returns indexes into actions rather than the actions themselves: preferred ones in the first
// pass, the others in the second, each group in the server's order. With three actions of which
// index 2 is preferred, the order is 2, 0, 1.
std::vector<int64_t> action_order(std::span<const lsp::Code_Action> actions, std::string_view query) {
  std::vector<int64_t> order;
  for (int pass = 0; pass < 2; pass++)
    for (size_t i = 0; i < actions.size(); i++)
      if (actions[i].is_preferred == (pass == 0))
        order.push_back(int64_t(i));
  if (query.empty())
    return order;
  // The titles that match the typed text, best first; ties keep the order above.
  std::vector<std::string_view> titles;
  for (int64_t i : order) titles.push_back(actions[size_t(i)].title);
  fuzzy::Pattern pattern = fuzzy::pattern_make(query);
  std::vector<int64_t> matching;
  // A rank result indexes titles, which follow order, so it is mapped back through order: in the
  // case of 2, 0, 1, result 0 is action 2.
  for (const fuzzy::Result &r : fuzzy::rank(pattern, titles)) matching.push_back(order[size_t(r.index)]);
  fuzzy::pattern_destroy(pattern);
  return matching;
}

void code_action_picker_frame(App_Window *w, float top) {
  Code_Action_State &s = lsp_state(w).actions;
  const std::span<const lsp::Code_Action> actions = actions_of(s.response);
  const std::string_view query = base::trim_ascii_space(w->quick.text);
  const std::vector<int64_t> order = action_order(actions, query);
  fuzzy::Pattern pattern = fuzzy::pattern_make(query);
  // A deque leaves its elements in place as it grows, so what the earlier rows refer to stays put
  // until the picker has been drawn.
  std::deque<std::vector<int64_t>> positions;
  std::vector<ui::Quick_Row> rows;
  const uint32_t tint = ui::gui_color(ui::look().palette.yellow);
  for (int64_t i : order) {
    const lsp::Code_Action &a = actions[size_t(i)];
    ui::Quick_Row row;
    row.label = a.title;
    if (!query.empty())
      row.label_positions = positions.emplace_back(fuzzy::positions(pattern, a.title, false));
    // A disabled action shows the reason in place of its kind, the same text that choose puts in
    // the status bar.
    row.detail = a.disabled.empty() ? a.kind : a.disabled;
    row.icon = CODE_ACTION_ICON;
    row.has_icon = 1;
    row.icon_tint = tint;
    rows.push_back(row);
  }
  fuzzy::pattern_destroy(pattern);
  const ui::Quick_Choice choice = ui::draw_quick_open(
      w->quick, rows, "Choose a code action", query.empty() ? "No code actions" : "No matching code actions", top);
  // The kind goes back to the default on closing, so that the next opening does not start as the
  // code action picker.
  if (choice.chosen >= 0 || choice.cancelled || !w->quick.open) {
    w->quick.open = false;
    w->quick.kind = ui::Picker_Kind::Quick_Open;
  }
  // The action stays in the kept reply, which only the next frame's reply replaces.
  if (choice.chosen >= 0 && size_t(choice.chosen) < order.size() && s.client)
    choose(w, s, actions[size_t(order[size_t(choice.chosen)])]);
}

// Runs once a frame: drops state that belongs to another tab, asks again after a change of line or
// text, then polls the two requests and handles a click on the bulb.
void actions_frame(App_Window *w) {
  Code_Action_State &s = lsp_state(w).actions;
  Tab *tab = active_tab(w);
  if (s.tab && s.tab != tab)
    actions_reset(w);
  lsp::Client *c = actions_client(tab);
  if (!c) {
    if (s.tab)
      actions_reset(w);
    return;
  }
  const int64_t line = primary_line(tab);
  const uint64_t version = tab->document->buffer->version;
  // The first ask for a tab takes this path as well, since actions_reset leaves no tab in the
  // state.
  if (!s.tab || line != s.line || version != s.version) {
    // The bulb shown belongs to the old line or text. With a request out it is left as it is,
    // because take_reply will set it.
    if (s.tab == tab && s.request == 0)
      tab->view.lightbulb_line = -1;
    const int64_t now = platform::now_ns();
    // Starts at the first frame that sees a difference and is not pushed back by later ones. Until
    // the delay is over frames are requested, as an idle window would otherwise not get back here.
    if (s.debounce_start == 0)
      s.debounce_start = now;
    if (now - s.debounce_start >= CODE_ACTION_DELAY_NS) {
      s.debounce_start = 0;
      actions_ask(w, tab, false);
    } else {
      want_frame(w);
    }
  }
  if (s.tab && s.client && s.request)
    take_reply(w, s);
  if (s.tab && s.client && s.resolve_request)
    take_resolved(w, s);
  if (tab->view.lightbulb_clicked) {
    // Cleared before asking, so that one click gives one request; the picker opens when the answer
    // comes.
    tab->view.lightbulb_clicked = false;
    actions_ask(w, tab, true);
  }
}

// Cancels what is out, frees the reply and hides the bulb. The tab in the state must still exist
// or have been set to null, as its view is written to.
void actions_reset(App_Window *w) {
  if (!w->lsp)
    return;
  Code_Action_State &s = w->lsp->actions;
  if (s.client) {
    if (s.request)
      lsp::request_cancel(*s.client, s.request);
    if (s.resolve_request)
      lsp::request_cancel(*s.client, s.resolve_request);
  }
  free_reply(s);
  if (s.tab)
    s.tab->view.lightbulb_line = -1;
  // An open code action picker lists the reply just freed, so it closes along with it; other
  // pickers are left open.
  if (w->quick.open && w->quick.kind == ui::Picker_Kind::Code_Action) {
    w->quick.open = false;
    w->quick.kind = ui::Picker_Kind::Quick_Open;
  }
  s = Code_Action_State{};
}

void actions_tab_freed(App_Window *w, Tab *tab) {
  if (w->lsp && w->lsp->actions.tab == tab) {
    w->lsp->actions.tab = nullptr;  // gone: nothing of it to reset
    actions_reset(w);
  }
}

}
