// Documents and their servers: attaching a document opens it on its client's server and listens
// to its buffer; every committed batch is queued for the server and starts the pause after which
// the frame sends it; the diagnostic marks follow the edits until the server publishes again.
#include <algorithm>

#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "lsp/document.h"
#include "platform/clock.h"
#include "text/buffer.h"
#include "text/edits.h"

namespace app {

namespace {

void move_marks(Document_Lsp &l, std::span<const text::Change> changes) {
  if (l.marks.empty())
    return;
  const text::Offset_Map map = text::offset_map(changes);
  auto place = [&](int64_t offset) {
    const text::Placed p = text::map_offset(map, offset, text::Bias::After);
    return p.index >= 0 ? text::new_end(map, p.index) : p.offset;
  };
  for (ui::Diagnostic_Mark &m : l.marks) {
    m.start = place(m.start);
    m.end = std::max(m.start, place(m.end));
  }
}

void on_change(void *data, std::span<const text::Change> changes) {
  auto *doc = static_cast<Document *>(data);
  Document_Lsp &l = doc->lsp;
  if (!l.client)
    return;
  auto it = l.client->documents.find(std::string_view(l.path));
  if (it != l.client->documents.end()) {
    text::Buffer *b = doc->buffer;
    lsp::document_change(*l.client, *it->second, changes, b->root, b->storage, b->version);
  }
  if (l.change_time == 0)
    l.change_time = platform::now_ns();
  // The settings and key-binding files have marks of their own, from the settings validator.
  if (doc->conf.kind == Config_File::None)
    move_marks(l, changes);
}

}

void lsp_doc_attach(App_Window *, Document *doc, lsp::Client *client, std::string_view language_id) {
  text::Buffer *b = doc->buffer;
  lsp::document_open(*client, doc->lsp.path, language_id, b->root, b->storage, b->version);
  doc->lsp.client = client;
  text::add_listener(b, on_change, doc);
}

void lsp_doc_detach(Document *doc) {
  Document_Lsp &l = doc->lsp;
  if (l.client) {
    text::remove_listener(doc->buffer, doc);
    if (l.client->state != lsp::Client_State::Stopped)
      lsp::document_detach(*l.client, l.path);
  }
  l = Document_Lsp{};
}

void lsp_doc_leave(App_Window *w, Document *doc) {
  features_document_freed(w, doc);
  inlays_document_freed(w, doc);
  lsp_doc_detach(doc);
}

void lsp_document_freed(void *window, Document *doc) { lsp_doc_leave(static_cast<App_Window *>(window), doc); }

}
