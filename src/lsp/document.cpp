#include "lsp/document.h"

#include "lsp/json.h"
#include "lsp/send.h"
#include "lsp/transport.h"
#include "lsp/uri.h"


namespace lsp {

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
  if (text::tree_length(d.root) > DOCUMENT_SYNC_MAX)
    return;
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
