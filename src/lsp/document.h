// A server's copy of one document: the text as the server will have it once everything queued
// has been sent, its protocol version, and whether it is open on the server. The client holds one
// per document path; the window links its documents to them.
#pragma once
#include "lsp/client.h"
#include "lsp/edits.h"
#include "text/piece_tree.h"
#include "text/source.h"

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

// A document longer than this is not opened on the server.
constexpr int64_t DOCUMENT_SYNC_MAX = int64_t(8) << 20;

struct Content_Change {
  Range range;  // in the client's position encoding
  std::pmr::string text;
};

struct Document {
  std::pmr::string path;  // symbolic links resolved; the key in the client's map
  std::pmr::string uri;
  std::pmr::string language_id;
  const text::Node *root = nullptr;  // one reference held on root and storage
  text::Storage *storage = nullptr;
  uint64_t text_version = 0;
  int64_t version = 0;  // protocol version of that text
  bool opened = false;  // didOpen sent (or not wanted) and not closed since
  bool dirty = false;
  bool full_text = false;
  std::pmr::vector<Content_Change> changes;

  explicit Document(std::pmr::memory_resource *a) : path(a), uri(a), language_id(a), changes(a) {}
};

// The client's record of `path`, made (and opened on the server when it runs) unless it exists.
// Takes its own references on root and storage.
Document *document_open(Client &client, std::string_view path, std::string_view language_id, const text::Node *root,
                        text::Storage *storage, uint64_t buffer_version);
// Sends didOpen when the document is not open, the client runs with a transport and the text is
// at most DOCUMENT_SYNC_MAX bytes; a server that wants no open and close notifications counts as
// having it open.
void document_sync_open(Client &client, Document &document);
// Logs the method, then queues head, the snapshot's text as a JSON string, and tail.
void send_with_text(Client &client, std::string_view method, std::string_view head, const text::Node *root,
                    text::Storage *storage, int64_t version, std::string_view tail);
void clear_changes(Document &document);
// Releases the snapshot and frees the record; nothing is sent.
void document_free(Client &client, Document *document);

}

namespace lsp {

// More queued changes than this are sent as one whole text.
constexpr int64_t CHANGES_MAX = 512;

// A committed batch of the buffer (`changes`, ascending, in the coordinates of the text after the
// earlier changes of the batch) whose text is now `root`: queued as incremental changes when the
// server takes them, else the next flush sends the whole text. The version rises at least by one
// and never falls below the buffer's.
void document_change(Client &client, Document &document, std::span<const text::Change> changes, const text::Node *root,
                     text::Storage *storage, uint64_t buffer_version);
// Brings the server up to date: opens the document when due, closes it when it grew past the
// limit, else sends the queued changes or the whole text.
void flush(Client &client, Document &document);
// After a save: flushes, then sends didSave when the server asked for it (with the text when it
// asked for that too).
void document_save(Client &client, Document &document);
// Sends didClose when the document is open on a server that wants it (a stopped client is sent
// nothing), then removes the record from the client and frees it.
void document_detach(Client &client, std::string_view path);

}
