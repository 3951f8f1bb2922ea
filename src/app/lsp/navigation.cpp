/*
 * Turns a command or a Ctrl+click into a location request to the tab's language server and acts on
 * the answer. nav_request converts the byte offset to a protocol position, sends the request and
 * records it in the window's single Nav_Request, so a new request replaces the one before.
 * nav_frame polls that record and passes a response to nav_answer, which opens a place, fills the
 * References list or shows a status message, then frees the response. A request id of 0 means that
 * nothing is awaited.
 */
#include "app/lsp/navigation.h"

#include <fmt/format.h>

#include <memory_resource>

#include "app/commands/commands.h"
#include "app/lsp/completion.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/rename.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "lsp/requests.h"
#include "lsp/send.h"
#include "lsp/uri.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/view.h"

namespace app {

namespace {

// Indexed by the numeric value of Nav_Kind in nav_answer, so the order has to follow the enum.
constexpr const char *NOUNS[] = {"definition", "type definition", "implementation", "references"};

// A result of 0 tells nav_request that nothing was sent. References leave the switch because their
// parameters also carry a context object, which the go-to kinds do without.
lsp::Request_Id send(lsp::Client &c, Nav_Kind kind, std::string_view path, lsp::Position p) {
  const lsp::Server_Capabilities &caps = c.capabilities;
  switch (kind) {
  case Nav_Kind::Definition:
    return lsp::position_request(c, lsp::Request_Kind::Definition, path, p.line, p.character, caps.definition);
  case Nav_Kind::Type_Definition:
    return lsp::position_request(c, lsp::Request_Kind::Type_Definition, path, p.line, p.character,
                                 caps.type_definition);
  case Nav_Kind::Implementation:
    return lsp::position_request(c, lsp::Request_Kind::Implementation, path, p.line, p.character, caps.implementation);
  case Nav_Kind::References: break;
  }
  lsp::Document *d = lsp::doc_request(c, path, caps.references);
  if (!d)
    return 0;
  lsp::Json_Buffer params(c.allocator);
  lsp::write_document_params(params, *d);
  params.append(R"(,"position":)");
  lsp::write_position(params, p);
  // The two closing braces end the context object and then the params object, which
  // write_document_params must therefore have left open.
  params.append(R"(,"context":{"includeDeclaration":true}})");
  return lsp::send_request_raw(c, lsp::Request_Kind::References, params, d->uri, d->version);
}

void show_references(App_Window *w) {
  w->panel.visible = true;
  w->panel.tab = Panel_Tab::References;
}

void editor_nav(App_Window *w, Tab *tab, Nav_Kind kind) {
  const editor::Editor &ed = tab->editor;
  if (!ed.selections.empty())
    nav_request(w, tab, kind, ed.selections[size_t(ed.primary)].head);
}

}

// Reads w->lsp instead of calling lsp_state, so a window without language-server state does not
// get one just to be reset.
void nav_reset(App_Window *w) {
  if (!w->lsp)
    return;
  Nav_Request &n = w->lsp->nav;
  if (n.client && n.request)
    lsp::request_cancel(*n.client, n.request);
  n = Nav_Request{};
}

void nav_request(App_Window *w, Tab *tab, Nav_Kind kind, int64_t offset) {
  // Checked before nav_reset: a refused attempt leaves an earlier request in flight, and its
  // answer is still acted on.
  lsp::Client *c = tab && tab->document && tab->editor.buffer ? tab->document->lsp.client : nullptr;
  if (!c || c->state != lsp::Client_State::Running) {
    status_message(w, "The language server can't do that here");
    return;
  }
  nav_reset(w);
  Nav_Request &n = lsp_state(w).nav;
  const text::Node *root = tab->editor.buffer->root;
  // Servers count characters in the encoding held by the client, so the byte offset can't be sent
  // as it is.
  const lsp::Position p = lsp::offset_to_position(root, base::Byte_Offset(offset), c->encoding);
  n.request = send(*c, kind, tab->document->lsp.path, p);
  n.kind = kind;
  n.client = c;
  const Word_Range word = word_at(root, offset);
  n.word = text::slice_string(root, word.start, word.end);
  if (n.request == 0)
    status_message(w, "The language server can't do that here");
}

// Relies on the record still holding the kind, word and client of the request being answered. One
// location for a definition is opened directly, while one location for references still goes to
// the list.
void nav_answer(App_Window *w, lsp::Response *r) {
  Lsp_State &l = lsp_state(w);
  Nav_Request &n = l.nav;
  const auto *locations = std::get_if<lsp::Locations>(&r->result);
  const std::string_view noun = NOUNS[size_t(n.kind)];
  if (r->error != 0 || !locations || locations->items.count == 0) {
    status_message(w, fmt::format("No {} found for '{}'", noun, n.word));
  } else if (n.kind == Nav_Kind::References || locations->items.count >= 2) {
    l.rename.preview_shown = false;
    Reference_List &list = l.references;
    std::vector<Reference_Hit> hits;
    hits.reserve(size_t(locations->items.count));
    std::pmr::monotonic_buffer_resource memory;
    for (const lsp::Location &loc : locations->items) {
      // Places outside the local file system are counted in the title but not listed.
      std::optional<std::pmr::string> path = lsp::uri_to_path(loc.uri, memory);
      // The path is copied because `memory` ends with this branch, while the hits are moved into
      // the list.
      if (path)
        hits.push_back({std::string(*path), loc.range, {}});
    }
    list.title = fmt::format("{} {} of '{}'", locations->items.count,
                             n.kind == Nav_Kind::References ? "references" : "locations", n.word);
    list.client = n.client;
    references_fill(w, list, std::move(hits), n.client->encoding);
    show_references(w);
  } else {
    const lsp::Location &loc = locations->items[0];
    std::pmr::monotonic_buffer_resource memory;
    if (std::optional<std::pmr::string> path = lsp::uri_to_path(loc.uri, memory))
      goto_location_path(w, *path, loc.range.start, n.client->encoding, n.client);
  }
  lsp::response_destroy(r);
}

void nav_frame(App_Window *w) {
  Tab *tab = active_tab(w);
  if (tab && tab->view.definition_clicked) {
    // Cleared before the lookup, so a click is handled once even when no text offset lies under
    // it.
    tab->view.definition_clicked = false;
    const ui::Offset_Answer at =
        ui::view_offset_at(tab->view, tab->view.definition_click_x, tab->view.definition_click_y);
    if (at.ok)
      nav_request(w, tab, Nav_Kind::Definition, at.offset);
  }
  Nav_Request &n = w->lsp->nav;
  if (!n.client || !n.request)
    return;
  if (lsp::Response *r = lsp::response_poll(*n.client, n.request)) {
    // The response has been taken, so the id is dropped before acting on it: a later frame must
    // not poll for it, nor nav_reset cancel it.
    n.request = 0;
    nav_answer(w, r);
  }
}

void register_navigation_feature_commands() {
  editor_commands["editor.action.revealDefinition"] = [](App_Window *w, Tab *t) {
    editor_nav(w, t, Nav_Kind::Definition);
  };
  editor_commands["editor.action.goToTypeDefinition"] = [](App_Window *w, Tab *t) {
    editor_nav(w, t, Nav_Kind::Type_Definition);
  };
  editor_commands["editor.action.goToImplementation"] = [](App_Window *w, Tab *t) {
    editor_nav(w, t, Nav_Kind::Implementation);
  };
  editor_commands["editor.action.goToReferences"] = [](App_Window *w, Tab *t) {
    editor_nav(w, t, Nav_Kind::References);
  };
  editor_commands["editor.action.rename"] = rename_start;
}

}
