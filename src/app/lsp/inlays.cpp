// Inlay hints: one record per document, the request for the whole document after the pause, the
// answer converted to byte offsets and sorted, the hints moved by the buffer's batches, and every
// tab's view pointed at its document's list.
#include "app/lsp/inlays.h"

#include <algorithm>

#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "lsp/dispatch.h"
#include "lsp/document.h"
#include "lsp/requests.h"
#include "lsp/send.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace app {

namespace {

// Needs a running client that offers hints in either form, a loaded buffer, and the setting
// switched on in this tab's editor.
bool hints_wanted(const Tab *tab) {
  const Document *doc = tab->document;
  const lsp::Client *c = doc ? doc->lsp.client : nullptr;
  return c && doc->buffer && c->state == lsp::Client_State::Running &&
         (c->capabilities.inlay_hint || c->capabilities.clangd_inlay_hints) && tab->editor.settings.inlay_hints;
}

// Points every view of the record's document at its list (none when the record is gone).
void point_views(App_Window *w, const Document *doc, const Doc_Inlays *record) {
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *tab : leaf->group->tabs)
      if (tab->document == doc)
        tab->view.inlays = record ? std::span<const ui::Inlay_Item>(record->items) : std::span<const ui::Inlay_Item>();
}

// Polls without waiting. The request id is cleared before the answer is judged, so ask can send
// the next request in the same frame.
void take_answer(Doc_Inlays &r) {
  lsp::Response *reply = lsp::response_poll(*r.client, r.request);
  if (!reply)
    return;
  r.request = 0;
  const auto *hints = reply->error == 0 ? std::get_if<lsp::Inlay_Hints>(&reply->result) : nullptr;
  auto it = r.client->documents.find(std::string_view(r.document->lsp.path));
  const bool current = it != r.client->documents.end() && it->second->version == reply->version;
  if (!hints || !current) {
    // Computed for an older text, or not hints at all: asked again at once.
    r.version = -1;
  } else {
    // Positions are lines and columns of the text that was asked about, so they are converted only
    // when the document's version is still the one in the reply. Labels are copied because the
    // reply is destroyed below.
    const text::Node *root = r.document->buffer->root;
    r.items.clear();
    r.items.reserve(size_t(hints->items.count));
    for (const lsp::Inlay_Hint &h : hints->items)
      r.items.push_back({lsp::position_to_offset(root, h.position, r.client->encoding).value, std::string(h.label),
                         h.padding_left, h.padding_right});
    std::stable_sort(r.items.begin(), r.items.end(),
                     [](const ui::Inlay_Item &a, const ui::Inlay_Item &b) { return a.offset < b.offset; });
  }
  lsp::response_destroy(reply);
}

void ask(App_Window *w, Doc_Inlays &r) {
  const text::Buffer *b = r.document->buffer;
  const int64_t version = int64_t(b->version);
  // While a request is out nothing else happens, so the delay for later edits starts after its
  // answer.
  if (r.request || version == r.version)
    return;
  const int64_t now = platform::now_ns();
  if (r.change_seen == 0)
    r.change_seen = now;
  // The delay runs from the frame that first noticed a change; further edits do not restart it. A
  // version of -1 skips it. Asking for frames keeps the loop running, so the time can run out
  // without any input.
  if (r.version != -1 && now - r.change_seen < INLAY_DELAY_NS) {
    if (w->platform)
      w->platform->wants_frame = true;
    return;
  }
  lsp::Client &c = *r.client;
  // The standard request, else clangd's own (the same parameters and answer).
  const bool standard = c.capabilities.inlay_hint;
  if (lsp::Document *d = lsp::doc_request(c, r.document->lsp.path, standard || c.capabilities.clangd_inlay_hints)) {
    lsp::Json_Buffer params(c.allocator);
    lsp::write_document_params(params, *d);
    params.append(R"(,"range":)");
    lsp::write_range(params,
                     {{0, 0}, lsp::offset_to_position(b->root, base::Byte_Offset(text::length(b)), c.encoding)});
    // Closes the object that write_document_params left open for the range.
    params.push_back('}');
    r.request =
        lsp::send_request_raw(c, standard ? lsp::Request_Kind::Inlay_Hint : lsp::Request_Kind::Clangd_Inlay_Hints,
                              params, d->uri, d->version);
  }
  // Recorded even when nothing was sent, so that a failed attempt is not repeated each frame but
  // waits for the next change of text or inlays_stale.
  r.version = version;
  r.change_seen = 0;
}

}

void inlays_on_change(void *data, std::span<const text::Change> changes) {
  auto *r = static_cast<Doc_Inlays *>(data);
  if (r->items.empty())
    return;
  const text::Offset_Map map = text::offset_map(changes);
  // Compacts in place: kept is the next free slot, and an item moves only if an earlier one was
  // dropped, which avoids moving an item onto itself. The survivors keep their order.
  size_t kept = 0;
  for (ui::Inlay_Item &h : r->items) {
    const text::Placed p = text::map_offset(map, h.offset, text::Bias::Before);
    if (p.index >= 0)
      continue;  // inside replaced text
    h.offset = p.offset;
    if (&r->items[kept] != &h)
      r->items[kept] = std::move(h);
    kept++;
  }
  r->items.resize(kept);
  // The length of the list may have changed, so spans taken before the batch no longer fit.
  point_views(r->window, r->document, r);
}

// The listener goes first, as it holds the record as its data, and the views are cleared before
// the delete so that none keeps a span into freed memory. The document must still exist when this
// is called.
void inlays_free(Doc_Inlays *r) {
  if (!r)
    return;
  if (r->document && r->document->buffer)
    text::remove_listener(r->document->buffer, r);
  if (r->request && r->client)
    lsp::request_cancel(*r->client, r->request);
  point_views(r->window, r->document, nullptr);
  delete r;
}

// Drives the active tab's document through its steps: drop or create the record, take an answer,
// ask if the text has changed, and refresh the views.
void inlays_frame(App_Window *w) {
  Lsp_State &s = lsp_state(w);
  Tab *tab = active_tab(w);
  if (!tab || !tab->document)
    return;
  Document *doc = tab->document;
  auto it = s.inlays.find(doc);
  if (!hints_wanted(tab)) {
    if (it != s.inlays.end()) {
      inlays_free(it->second);
      s.inlays.erase(it);
    }
    tab->view.inlays = {};
    return;
  }
  // A request id and a version mean nothing to another client, so a new client gets a fresh
  // record, whose version of -1 asks at once.
  if (it != s.inlays.end() && it->second->client != doc->lsp.client) {
    inlays_free(it->second);
    s.inlays.erase(it);
    it = s.inlays.end();
  }
  if (it == s.inlays.end()) {
    auto *r = new Doc_Inlays;
    r->window = w;
    r->document = doc;
    r->client = doc->lsp.client;
    text::add_listener(doc->buffer, inlays_on_change, r);
    it = s.inlays.emplace(doc, r).first;
  }
  Doc_Inlays &r = *it->second;
  if (r.request)
    take_answer(r);
  ask(w, r);
  // Repeated each frame, so a tab that has since been opened on the same document gets the list
  // too.
  point_views(w, doc, &r);
}

void inlays_stale(App_Window *w, const lsp::Client *client) {
  if (!w->lsp)
    return;
  for (auto &[doc, r] : w->lsp->inlays)
    if (r->client == client)
      r->version = -1;
}

void inlays_document_freed(App_Window *w, Document *doc) {
  if (!w->lsp)
    return;
  auto it = w->lsp->inlays.find(doc);
  if (it == w->lsp->inlays.end())
    return;
  inlays_free(it->second);
  w->lsp->inlays.erase(it);
}

void inlays_destroy(App_Window *w) {
  if (!w->lsp)
    return;
  // The records are freed while the map is walked, which works because inlays_free leaves the map
  // alone.
  for (auto &[doc, r] : w->lsp->inlays) inlays_free(r);
  w->lsp->inlays.clear();
}

}
