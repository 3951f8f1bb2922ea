// The features' frame in its order, their teardown, the formatting wait and each document's
// symbols with the caret's breadcrumb.
#include "app/lsp/lsp_features.h"

#include <algorithm>

#include "app/commands/commands.h"
#include "app/lsp/completion.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/workspace_edit.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "lsp/document.h"
#include "lsp/requests.h"
#include "lsp/send.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "ui/widgets.h"

namespace app {

// Drives the language features once a frame and does the formatting and document-symbol work
// itself. A request goes out in one frame and its id is kept in the window's language state; later
// frames poll that id, act on the reply, then free it or keep it as the shown symbols. Versions
// noted at the sending tell whether formatting edits still fit the text and whether symbols must
// be asked for again. The records hold plain pointers to tabs, documents and clients, so the freed
// hooks must run while those objects still exist.
int64_t (*features_clock)() = platform::now_ns;

namespace {

// Null unless the tab has a document, a text buffer and a client in the Running state, so callers
// may use all three after one test.
lsp::Client *running(const Tab *tab) {
  if (!tab || !tab->document || !tab->editor.buffer)
    return nullptr;
  lsp::Client *c = tab->document->lsp.client;
  return c && c->state == lsp::Client_State::Running ? c : nullptr;
}

void another_frame(App_Window *w) {
  if (w->platform)
    w->platform->wants_frame = true;
}

// Ids are cancelled through the client that gave them; with a null client the cancel is skipped
// and the reply still freed. The emptied entry holds no id, so dropping it twice cancels nothing
// twice.
void drop_entry(lsp::Client *client, Doc_Symbols_Entry &e) {
  if (client && e.request)
    lsp::request_cancel(*client, e.request);
  lsp::response_destroy(e.reply);
  e = Doc_Symbols_Entry{};
}

// The client's record of the tab's document.
const lsp::Document *sync_document(const Tab *tab, const lsp::Client *client) {
  // A document now served by another client gives null, as does one the client has no record of;
  // format_frame then treats the answer as outdated.
  if (!tab->document || tab->document->lsp.client != client)
    return nullptr;
  auto it = client->documents.find(std::string_view(tab->document->lsp.path));
  return it == client->documents.end() ? nullptr : it->second;
}

}

void lsp_features_frame(App_Window *w) {
  if (!w->lsp)
    return;
  // Completion goes before hover because hover_frame closes its box while completion_count is
  // above zero. hover_frame, format_frame and symbols_frame use w->lsp untested and rely on the
  // check above.
  completion_frame(w);
  signature_frame(w);
  hover_frame(w);
  nav_frame(w);
  rename_frame(w);
  format_frame(w);
  symbols_frame(w);
}

void register_feature_commands() {
  editor_commands["editor.action.showHover"] = [](App_Window *w, Tab *tab) {
    const editor::Editor &ed = tab->editor;
    if (!ed.selections.empty())
      hover_request(w, tab, ed.selections[size_t(ed.primary)].head, true);
  };
  editor_commands["editor.action.formatDocument"] = [](App_Window *w, Tab *tab) {
    format_request(w, tab, false, false);
  };
  editor_commands["editor.action.formatSelection"] = [](App_Window *w, Tab *tab) {
    format_request(w, tab, true, false);
  };
}

void lsp_features_destroy(App_Window *w) {
  if (!w->lsp)
    return;
  Lsp_Features &f = w->lsp->features;
  signature_close(w);
  hover_close(w);
  nav_reset(w);
  rename_reset(w);
  references_clear(w->lsp->references);
  // hover_close keeps the box for the next hover, so it has to be freed here separately.
  ui::info_box_destroy(f.hover.box);
  if (f.format.client && f.format.request)
    lsp::request_cancel(*f.format.client, f.format.request);
  f.format = Format_State{};
  // Each cancel reads the client from the keyed document, so the documents must still be alive
  // here; features_document_freed takes an entry out before its document goes.
  for (auto &[doc, e] : f.symbols) drop_entry(doc->lsp.client, e);
  f.symbols.clear();
  Workspace_Symbol_Search &ws = f.workspace_symbols;
  if (ws.client && ws.request)
    lsp::request_cancel(*ws.client, ws.request);
  lsp::response_destroy(ws.response);
  ws = Workspace_Symbol_Search{};
}

void features_tab_freed(App_Window *w, Tab *tab) {
  if (!w->lsp)
    return;
  Lsp_Features &f = w->lsp->features;
  if (f.signature.tab == tab)
    signature_close(w);
  if (f.hover.tab == tab)
    hover_close(w);
  if (w->lsp->rename.tab == tab)
    rename_reset(w);
  // The wait must go with the tab, as format_frame would use the tab to apply the edits and save.
  // Symbols are keyed by document and stay until features_document_freed.
  if (f.format.tab == tab) {
    if (f.format.client && f.format.request)
      lsp::request_cancel(*f.format.client, f.format.request);
    f.format = Format_State{};
  }
}

void features_document_freed(App_Window *w, const Document *doc) {
  if (!w->lsp)
    return;
  Lsp_Features &f = w->lsp->features;
  auto it = f.symbols.find(doc);
  if (it == f.symbols.end())
    return;
  drop_entry(doc->lsp.client, it->second);
  f.symbols.erase(it);
}

// Formatting.

bool format_request(App_Window *w, Tab *tab, bool selection_only, bool save_after) {
  lsp::Client *c = running(tab);
  if (!c)
    return false;
  const editor::Editor &ed = tab->editor;
  const std::string_view path = tab->document->lsp.path;
  lsp::Request_Id id = 0;
  // Without range formatting on the server, a request for the selection falls back to the whole
  // document, provided the server offers that.
  const bool ranged = selection_only && c->capabilities.range_formatting;
  if (!ranged && !c->capabilities.formatting)
    return false;
  lsp::Document *d = lsp::doc_request(*c, path, true);
  if (!d)
    return false;
  lsp::Json_Buffer params(c->allocator);
  // The JSON object is left open here, so the range and the options can be added before the
  // closing brace below.
  lsp::write_document_params(params, *d);
  if (ranged) {
    const editor::Selection &s = ed.selections[size_t(ed.primary)];
    const text::Node *root = ed.buffer->root;
    // A selection made backwards has its head before its anchor: anchor 40 and head 25 still give
    // the range 25 to 40.
    const lsp::Range r{lsp::offset_to_position(root, base::Byte_Offset(std::min(s.anchor, s.head)), c->encoding),
                       lsp::offset_to_position(root, base::Byte_Offset(std::max(s.anchor, s.head)), c->encoding)};
    params.append(R"(,"range":)");
    lsp::write_range(params, r);
  }
  lsp::write_formatting_options(params, ed.settings.tab_size, ed.settings.insert_spaces);
  params.push_back('}');
  id = lsp::send_request_raw(*c, ranged ? lsp::Request_Kind::Range_Formatting : lsp::Request_Kind::Formatting, params,
                             d->uri, d->version);
  if (id == 0)
    return false;
  // The older wait is cancelled only once the new request is out, so a failed sending leaves it
  // running. The window has one such record, whichever tab asked.
  Format_State &f = lsp_state(w).features.format;
  if (f.client && f.request)
    lsp::request_cancel(*f.client, f.request);
  f = {tab, c, id, save_after, features_clock()};
  return true;
}

void format_frame(App_Window *w) {
  Format_State &f = w->lsp->features.format;
  if (!f.tab || !f.request)
    return;
  Tab *tab = f.tab;
  if (lsp::Response *r = lsp::response_poll(*f.client, f.request)) {
    // What is still needed is copied and the record cleared before the edits and the save run, so
    // code they reach finds no wait in progress.
    const bool save_after = f.save_after;
    lsp::Client *client = f.client;
    f = Format_State{};
    const auto *edits = std::get_if<lsp::Text_Edits>(&r->result);
    const lsp::Document *d = sync_document(tab, client);
    // An answer for an older text is dropped without a word.
    const bool current = d && d->version == r->version;
    if (r->error == 1 && current) {
      status_message(w, "Formatting failed: " + std::string(r->error_message));
    } else if (r->error == 0 && edits && current) {
      std::string reason;
      if (!apply_document_edits(w, tab->document->lsp.path, {edits->items.items, size_t(edits->items.count)},
                                Edit_Source{client, r->version}, &reason))
        status_message(w, "Formatting failed: " + reason);
    }
    // The edits are borrowed from the reply, so it can be destroyed only after they were applied.
    lsp::response_destroy(r);
    // Reached whatever the answer was: after an error, an outdated version or refused edits the
    // waiting save still happens.
    if (save_after)
      save(w, tab);
    return;
  }
  // With no save waiting there is no time limit; frames are asked for until the reply can be
  // polled.
  if (!f.save_after) {
    another_frame(w);
    return;
  }
  // The reply is polled first, so an answer that is ready wins even in a frame later than the
  // limit. The record is cleared before the save here too.
  if (features_clock() - f.sent > FORMAT_WAIT_NS) {
    status_message(w, "Formatting took too long; saved without it");
    lsp::request_cancel(*f.client, f.request);
    f = Format_State{};
    save(w, tab);
    return;
  }
  another_frame(w);
}

// Document symbols.

void symbols_frame(App_Window *w) {
  Tab *tab = active_tab(w);
  lsp::Client *c = running(tab);
  if (!c || !c->capabilities.document_symbol)
    return;
  const Document *doc = tab->document;
  // A document's first frame creates an empty entry; with no reply to show yet, the delay below is
  // skipped and the symbols are asked for at once.
  Doc_Symbols_Entry &e = w->lsp->features.symbols[doc];
  if (e.request) {
    lsp::Response *r = lsp::response_poll(*c, e.request);
    if (!r)
      return;
    e.request = 0;
    if (r->error == 0 && std::holds_alternative<lsp::Document_Symbols>(r->result)) {
      // The old reply is freed only when a good one replaces it, so after an error the earlier
      // symbols stay. Spans and names borrowed from the old reply end here.
      lsp::response_destroy(e.reply);
      e.reply = r;
      e.reply_version = e.request_version;
    } else {
      lsp::response_destroy(r);
    }
  }
  const uint64_t v = doc->buffer->version;
  if (v == e.request_version && (e.reply || e.change_seen))
    return;
  const int64_t now = features_clock();
  // Set at the first change and not moved by later ones: edits at 0, 100 and 200 ms lead to one
  // request, in the first frame at 300 ms or after.
  if (e.change_seen == 0)
    e.change_seen = now;
  if (e.reply && now - e.change_seen < SYMBOLS_DELAY_NS) {
    another_frame(w);
    return;
  }
  lsp::Document *d = lsp::doc_request(*c, doc->lsp.path, true);
  if (!d) {
    another_frame(w);
    return;
  }
  lsp::Json_Buffer params(c->allocator);
  lsp::write_document_params(params, *d);
  params.push_back('}');
  e.request = lsp::send_request_raw(*c, lsp::Request_Kind::Document_Symbol, params, d->uri, d->version);
  e.request_version = v;
  // Ready for the next change. Edits made while this request is out are noticed once its reply is
  // taken, because the poll above returns early until then.
  e.change_seen = 0;
}

std::span<const lsp::Document_Symbol> lsp_document_symbols(App_Window *w, Tab *tab) {
  if (!w->lsp || !tab || !tab->document)
    return {};
  // Looked up with find, as indexing would add an entry for a document that has none.
  auto it = w->lsp->features.symbols.find(tab->document);
  if (it == w->lsp->features.symbols.end() || !it->second.reply)
    return {};
  const auto *s = std::get_if<lsp::Document_Symbols>(&it->second.reply->result);
  if (!s)
    return {};
  return {s->items.items, size_t(s->items.count)};
}

// Kinds not listed keep the starting values, icon 659 in teal. The palette is read at each call,
// so the colours follow the current look.
Symbol_Look symbol_look(lsp::Symbol_Kind k) {
  using K = lsp::Symbol_Kind;
  const theme::Palette &p = ui::look().palette;
  uint16_t icon = 659;
  uint32_t colour = p.teal;
  switch (k) {
  case K::File:
  case K::Module:
  case K::Namespace:
  case K::Package: icon = 657, colour = p.subtext1; break;
  case K::String: icon = 658, colour = p.subtext1; break;
  case K::Class:
  case K::Interface:
  case K::Object:
  case K::Struct:
  case K::Type_Parameter: icon = 653, colour = p.peach; break;
  case K::Enum:
  case K::Enum_Member: icon = 654, colour = p.peach; break;
  case K::Method:
  case K::Constructor:
  case K::Function:
  case K::Operator: icon = 652, colour = p.mauve; break;
  case K::Property:
  case K::Field:
  case K::Variable:
  case K::Key:
  case K::Event: icon = 655, colour = p.blue; break;
  case K::Constant:
  case K::Number:
  case K::Boolean:
  case K::Null: icon = 656, colour = p.sapphire; break;
  default: break;
  }
  return {icon, ui::gui_color(colour)};
}

std::vector<Caret_Symbol> caret_symbols(App_Window *w, Tab *tab) {
  std::vector<Caret_Symbol> out;
  std::span<const lsp::Document_Symbol> level = lsp_document_symbols(w, tab);
  const lsp::Client *c = tab && tab->document ? tab->document->lsp.client : nullptr;
  if (level.empty() || !c)
    return out;
  const editor::Editor &ed = tab->editor;
  const int64_t head = ed.selections.empty() ? 0 : ed.selections[size_t(ed.primary)].head;
  // The position is expressed in the client's encoding so that it can be compared with the
  // server's ranges. Without a selection the caret counts as offset 0.
  const lsp::Position caret = lsp::offset_to_position(ed.buffer->root, base::Byte_Offset(head), c->encoding);
  for (const lsp::Document_Symbol *s : lsp::symbols_at(level, caret)) {
    const Symbol_Look look = symbol_look(s->kind);
    out.push_back({s->name, look.icon, look.colour});
  }
  return out;
}

}
