/*
 * Keeps one record per path of the text a server should have and turns buffer edits into didOpen,
 * didChange, didSave and didClose messages. document_change only queues edits and swaps the
 * snapshot; nothing goes out until flush, which document_save also runs first. The flags opened,
 * dirty and full_text decide what a flush sends: the opening message, the queued ranges or the
 * whole text. Opening resets dirty, full_text and the queue, since the current snapshot becomes
 * the baseline for later edits.
 */
#include "lsp/document.h"

#include "lsp/json.h"
#include "lsp/send.h"
#include "lsp/transport.h"
#include "lsp/uri.h"

namespace lsp {

// A known path gets its existing record back unchanged: the language, snapshot and version passed
// in are then ignored, so newer text must come through document_change.
Document *document_open(Client &client, std::string_view path, std::string_view language_id, const text::Node *root,
                        text::Storage *storage, uint64_t buffer_version) {
  if (auto it = client.documents.find(path); it != client.documents.end())
    return it->second;
  std::pmr::memory_resource *mem = client.allocator;
  auto *d = new (mem->allocate(sizeof(Document), alignof(Document))) Document(mem);
  d->path = path;
  d->uri = path_to_uri(path, *mem);
  d->language_id = language_id;
  d->root = root;
  d->storage = storage;
  if (root)
    text::retain(root);
  if (storage)
    text::storage_retain(storage);
  d->text_version = buffer_version;
  d->version = int64_t(buffer_version);
  client.documents.emplace(std::pmr::string(path, mem), d);
  document_sync_open(client, *d);
  return d;
}

void document_sync_open(Client &client, Document &d) {
  if (d.opened || client.state != Client_State::Running || !client.transport)
    return;
  // An oversized text leaves opened false, so a later flush tries again and can open the document
  // once it has shrunk to the limit.
  if (text::tree_length(d.root) > DOCUMENT_SYNC_MAX)
    return;
  // Set before the capability check: a server without open and close support still counts as open,
  // which lets flush send it changes. Queued edits are dropped because the snapshot already
  // contains them.
  d.opened = true;
  d.dirty = false;
  d.full_text = false;
  clear_changes(d);
  if (!client.capabilities.open_close)
    return;
  Json_Buffer head(client.allocator);
  head.append(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":)");
  write_json_string(head, d.uri);
  head.append(R"(,"languageId":)");
  write_json_string(head, d.language_id);
  head.append(R"(,"version":)");
  write_integer(head, d.version);
  head.append(R"(,"text":)");
  send_with_text(client, "textDocument/didOpen", head, d.root, d.storage, d.version, "}}}");
}

void send_with_text(Client &client, std::string_view method, std::string_view head, const text::Node *root,
                    text::Storage *storage, int64_t version, std::string_view tail) {
  if (!client.transport)
    return;
  Log_Entry e;
  e.kind = Log_Kind::Sent;
  e.method = method;
  log_add(client.log, e);
  transport_send(client.transport, outgoing_with_text(client.allocator, head, root, storage, version, tail));
}

void clear_changes(Document &d) { d.changes.clear(); }

void document_free(Client &client, Document *d) {
  if (!d)
    return;
  if (d->root)
    text::release(d->root);
  if (d->storage)
    text::storage_release(d->storage);
  std::pmr::memory_resource *mem = client.allocator;
  d->~Document();
  mem->deallocate(d, sizeof(Document), alignof(Document));
}

}

namespace lsp {

namespace {

// Leaves params open after the closed textDocument object, so the caller can add members and must
// end the message with two closing braces. The version is left out for didSave.
void write_head(Json_Buffer &out, std::string_view method, const Document &d, bool with_version) {
  out.append(R"({"jsonrpc":"2.0","method":)");
  write_json_string(out, method);
  out.append(R"(,"params":{"textDocument":{"uri":)");
  write_json_string(out, d.uri);
  if (with_version) {
    out.append(R"(,"version":)");
    write_integer(out, d.version);
  }
  out.push_back('}');
}

void send_close(Client &client, Document &d) {
  if (!client.capabilities.open_close)
    return;
  Json_Buffer params(client.allocator);
  params.append(R"({"textDocument":{"uri":)");
  write_json_string(params, d.uri);
  params.append("}}");
  send_notification(client, "textDocument/didClose", params);
}

// The new references are taken before the old ones are dropped. With the same root passed in
// again, releasing first could free the node that is about to be stored.
void replace_snapshot(Document &d, const text::Node *root, text::Storage *storage) {
  if (root)
    text::retain(root);
  if (storage)
    text::storage_retain(storage);
  if (d.root)
    text::release(d.root);
  if (d.storage)
    text::storage_release(d.storage);
  d.root = root;
  d.storage = storage;
}

}

void document_change(Client &client, Document &d, std::span<const text::Change> changes, const text::Node *root,
                     text::Storage *storage, uint64_t buffer_version) {
  if (d.opened && !d.full_text && client.capabilities.change == Text_Sync_Kind::Incremental) {
    // 510 queued plus 2 new makes 512 and stays incremental; 510 plus 3 passes the limit, so the
    // queue is dropped in favour of one whole text.
    if (int64_t(d.changes.size() + changes.size()) <= CHANGES_MAX) {
      std::vector<text::Edit> edits;
      edits.reserve(changes.size());
      for (const text::Change &c : changes) edits.push_back({c.start, c.old_end, c.new_end});
      // Maps the batch back to the coordinates of d.root. If the first change inserts 2 bytes at 0
      // and the second replaces 6 to 7, the second becomes 4 to 5 in the old text.
      const std::vector<text::Edit> before = text::original_edits(edits);
      // From the last change back: each range stays valid in the text the server has when it
      // applies them in order, and all of them are positions in the snapshot it has now.
      for (size_t i = changes.size(); i-- > 0;) {
        Content_Change c{{offset_to_position(d.root, base::Byte_Offset(before[i].start), client.encoding),
                          offset_to_position(d.root, base::Byte_Offset(before[i].old_end), client.encoding)},
                         std::pmr::string(client.allocator)};
        // The range comes from the old snapshot, the text from the new one. Later changes of the
        // batch lie further on, so start and new_end still fit the final root.
        c.text = text::slice_string(root, changes[i].start, changes[i].new_end);
        d.changes.push_back(std::move(c));
      }
    } else {
      d.full_text = true;
      clear_changes(d);
    }
  } else {
    d.full_text = true;
  }
  // Has to follow the loop, which measures its positions in the old d.root.
  replace_snapshot(d, root, storage);
  d.text_version = buffer_version;
  d.dirty = true;
  // From version 7, buffer version 5 gives 8 and buffer version 12 gives 12, so the number
  // strictly rises with each batch.
  d.version = std::max(d.version + 1, int64_t(buffer_version));
}

void flush(Client &client, Document &d) {
  if (!d.opened) {
    document_sync_open(client, d);
    return;
  }
  if (!d.dirty || !client.transport)
    return;
  if (text::tree_length(d.root) > DOCUMENT_SYNC_MAX) {
    send_close(client, d);
    d.opened = false;
    clear_changes(d);
    return;
  }
  const Text_Sync_Kind kind = client.capabilities.change;
  if (kind == Text_Sync_Kind::Incremental && !d.full_text) {
    Json_Buffer body(client.allocator);
    write_head(body, "textDocument/didChange", d, true);
    body.append(R"(,"contentChanges":[)");
    for (size_t i = 0; i < d.changes.size(); i++) {
      if (i > 0)
        body.push_back(',');
      body.append(R"({"range":)");
      write_range(body, d.changes[i].range);
      body.append(R"(,"text":)");
      write_json_string(body, d.changes[i].text);
      body.push_back('}');
    }
    body.append("]}}");
    Log_Entry e;
    e.kind = Log_Kind::Sent;
    e.method = "textDocument/didChange";
    e.text = d.uri;
    log_add(client.log, e);
    transport_send(client.transport,
                   Outgoing{std::move(body), std::pmr::string(client.allocator), nullptr, nullptr, 0, false});
  } else if (kind != Text_Sync_Kind::None) {
    Json_Buffer head(client.allocator);
    write_head(head, "textDocument/didChange", d, true);
    head.append(R"(,"contentChanges":[{"text":)");
    send_with_text(client, "textDocument/didChange", head, d.root, d.storage, d.version, "}]}}");
  }
  // Also reached when the sync kind is None: nothing was sent, but the pending state is still
  // cleared.
  d.dirty = false;
  d.full_text = false;
  clear_changes(d);
}

void document_save(Client &client, Document &d) {
  flush(client, d);
  // Tested after the flush, which may have just closed an oversized document or opened a waiting
  // one.
  if (!d.opened || !client.capabilities.save || !client.transport)
    return;
  Json_Buffer head(client.allocator);
  write_head(head, "textDocument/didSave", d, false);
  if (client.capabilities.save_include_text) {
    head.append(R"(,"text":)");
    send_with_text(client, "textDocument/didSave", head, d.root, d.storage, d.version, "}}");
    return;
  }
  head.append("}}");
  Log_Entry e;
  e.kind = Log_Kind::Sent;
  e.method = "textDocument/didSave";
  e.text = d.uri;
  log_add(client.log, e);
  transport_send(client.transport,
                 Outgoing{std::move(head), std::pmr::string(client.allocator), nullptr, nullptr, 0, false});
}

void document_detach(Client &client, std::string_view path) {
  if (client.state == Client_State::Stopped)
    return;
  auto it = client.documents.find(path);
  if (it == client.documents.end())
    return;
  Document *d = it->second;
  if (d->opened)
    send_close(client, *d);
  // Erased before the free so the map is not left holding a dangling pointer.
  client.documents.erase(it);
  document_free(client, d);
}

}
