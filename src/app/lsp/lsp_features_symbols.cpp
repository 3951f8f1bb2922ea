// Quick open's rows of language-server symbols: the active document's symbols ("@"), each before
// its descendants, and the workspace's symbols ("#") from one request at a time while the query is
// typed.
#include <fmt/format.h>

#include "app/documents/open.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/quick_open/quick_rows.h"
#include "app/shell/window.h"
#include "fuzzy/pattern.h"
#include "fuzzy/score.h"
#include "lsp/send.h"
#include "lsp/uri.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace app {

namespace {

// A symbol's row: its name with the pattern's letters, its kind's icon and colour.
ui::Quick_Row symbol_row(std::string_view name, lsp::Symbol_Kind kind, const fuzzy::Pattern &pattern, Quick_Rows &out) {
  ui::Quick_Row row;
  row.label = name;
  if (!pattern.terms.empty())
    row.label_positions = out.positions.emplace_back(fuzzy::positions(pattern, name, false));
  const Symbol_Look look = symbol_look(kind);
  row.icon = look.icon;
  row.icon_tint = look.colour;
  row.has_icon = 1;
  return row;
}

// Pushes a row and its target together, which keeps the two lists in step. Each symbol is tested
// alone, and the parent's name becomes the detail of its children's rows.
void symbol_rows_walk(std::span<const lsp::Document_Symbol> symbols, std::string_view parent,
                      const fuzzy::Pattern &pattern, std::string_view query, const text::Node *root,
                      lsp::Encoding encoding, Quick_Rows &out, int depth) {
  if (depth >= lsp::SYMBOL_DEPTH_MAX)
    return;
  for (const lsp::Document_Symbol &s : symbols) {
    bool match = true;
    // A symbol needs a score from each term to stay; the scores themselves are dropped, so rows
    // keep the order of the symbols given.
    if (!pattern.terms.empty() && !query.empty())
      for (const fuzzy::Term &t : pattern.terms)
        if (!fuzzy::score_term(t, s.name).ok) {
          match = false;
          break;
        }
    if (match) {
      ui::Quick_Row row = symbol_row(s.name, s.kind, pattern, out);
      row.detail = parent;
      out.rows.push_back(row);
      Quick_Target target;
      target.kind = Quick_Target::Kind::Offset;
      target.offset = lsp::position_to_offset(root, s.selection_range.start, encoding).value;
      out.targets.push_back(std::move(target));
    }
    // Descends even when the symbol itself was filtered out: a matching method in a class that
    // does not match still gets its row, with the class as detail.
    symbol_rows_walk({s.children.items, size_t(s.children.count)}, s.name, pattern, query, root, encoding, out,
                     depth + 1);
  }
}

bool offers(const lsp::Client *c) {
  return c && c->state == lsp::Client_State::Running && c->capabilities.workspace_symbol;
}

}

void lsp_symbol_rows(App_Window *, Tab *tab, std::span<const lsp::Document_Symbol> symbols, std::string_view query,
                     Quick_Rows &out) {
  if (!tab || !tab->editor.buffer || !tab->document->lsp.client)
    return;
  fuzzy::Pattern pattern = fuzzy::pattern_make(query);
  symbol_rows_walk(symbols, {}, pattern, query, tab->editor.buffer->root, tab->document->lsp.client->encoding, out, 0);
  fuzzy::pattern_destroy(pattern);
}

std::string symbol_location_text(std::string_view folder, std::string_view path) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (!folder.empty() && path_under(path, folder)) {
    // The root already ends in its slash, so 1 is skipped. Otherwise the slash after the folder
    // goes too: for "/home/p" 8 characters go, and "/home/p/src/a.c" becomes "src/a.c".
    const size_t skip = folder == "/" ? 1 : folder.size() + 1;
    const std::string_view rel = path.size() > skip ? path.substr(skip) : std::string_view();
    return rel.empty() ? std::string(".") : std::string(rel);
  }
  return element_or_dot(path);
}

void workspace_symbol_rows(App_Window *w, std::string_view query, Quick_Rows &out) {
  Workspace_Symbol_Search &ws = lsp_state(w).features.workspace_symbols;
  // The active document's server, else the first that can search.
  lsp::Client *c = nullptr;
  Tab *tab = active_tab(w);
  lsp::Client *own = tab && tab->document ? tab->document->lsp.client : nullptr;
  // A running server of the active document is the only one considered, even if it cannot search;
  // the others are tried just when there is none or it is not running.
  if (own && own->state == lsp::Client_State::Running) {
    c = own->capabilities.workspace_symbol ? own : nullptr;
  } else {
    for (const Lsp_Client_Entry &e : w->lsp->clients)
      if (offers(e.client)) {
        c = e.client;
        break;
      }
  }
  if (!c) {
    out.empty_text = "No language server can search symbols.";
    return;
  }
  auto send = [&] {
    lsp::Json_Buffer params(R"({"query":)");
    lsp::write_json_string(params, query);
    params.push_back('}');
    ws.request = lsp::send_request_raw(*c, lsp::Request_Kind::Workspace_Symbol, params);
    ws.query = std::string(query);
  };
  // Request ids and answers belong to the client that gave them, so a change of client cancels on
  // the old one, drops its answer and starts afresh.
  if (c != ws.client) {
    if (ws.client && ws.request)
      lsp::request_cancel(*ws.client, ws.request);
    lsp::response_destroy(ws.response);
    ws = Workspace_Symbol_Search{};
    ws.client = c;
    send();
  } else if (query != ws.query && ws.request == 0) {
    // Letters typed while a request is pending wait: with "a" sent, "ab" is passed over if "abc"
    // is there by the time the answer lands.
    send();
  }
  if (ws.request) {
    if (lsp::Response *r = lsp::response_poll(*c, ws.request)) {
      ws.request = 0;
      lsp::response_destroy(ws.response);
      ws.response = r;
      ws.answered = ws.query;
      // The send above was already passed in this call, so another frame is needed for the newer
      // text to go out.
      if (query != ws.answered && w->platform)
        w->platform->wants_frame = true;
    }
  }
  if (!ws.response) {
    out.empty_text = "Searching\u2026";
    return;
  }
  out.empty_text = "No matching symbols.";
  const auto *list = std::get_if<lsp::Workspace_Symbols>(&ws.response->result);
  if (!list || ws.response->error != 0)
    return;
  // Used only to mark letters: the server's list is not filtered again, and may still answer an
  // earlier query.
  fuzzy::Pattern pattern = fuzzy::pattern_make(query);
  int64_t shown = 0;
  for (const lsp::Workspace_Symbol &s : list->items) {
    // Counted before the URI is converted, so entries skipped for having no path use up the limit
    // too.
    if (shown++ >= WORKSPACE_SYMBOL_ROWS)
      break;
    std::pmr::monotonic_buffer_resource mem;
    const std::optional<std::pmr::string> path = lsp::uri_to_path(s.location.uri, mem);
    if (!path)
      continue;
    ui::Quick_Row row = symbol_row(s.name, s.kind, pattern, out);
    const std::string where = symbol_location_text(w->folder, *path);
    row.detail = keep_row_text(out, s.container_name.empty() ? where : fmt::format("{}  {}", s.container_name, where));
    out.rows.push_back(row);
    Quick_Target target;
    target.kind = Quick_Target::Kind::Location;
    // Copied because the decoded path lives in this iteration's arena.
    target.path = std::string(*path);
    target.position = s.has_range ? s.location.range.start : lsp::Position{};
    target.encoding = c->encoding;
    out.targets.push_back(std::move(target));
  }
  fuzzy::pattern_destroy(pattern);
}

void goto_location_path(App_Window *w, std::string_view path, lsp::Position position, lsp::Encoding encoding,
                        const lsp::Client *by) {
  // Must come before open_path: for a file outside the folder it records which server led there,
  // and try_attach later looks that up to reuse the same server and root.
  lsp_reached(w, path, by);
  open_path(w, std::string(path), false, Open_Lsp{position, encoding});
}
}
