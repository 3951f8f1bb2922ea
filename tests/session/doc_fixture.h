// Documents for session tests: a buffer with its saved text and file stamp, edited the way the
// editor edits (one transaction per step), and the session record the capture would make of it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "session/session_file.h"
#include "text/buffer.h"
#include "text/file_read.h"
#include "text/piece_tree.h"

namespace fixture {

struct Doc {
  text::Buffer *buffer = nullptr;
  const text::Node *saved = nullptr;  // one reference
  std::string path;
  text::File_Stamp stamp;

  Doc() = default;
  Doc(const Doc &) = delete;
  Doc &operator=(const Doc &) = delete;
  ~Doc() {
    text::release(saved);
    if (buffer)
      text::buffer_destroy(buffer);
  }

  std::string text() const { return text::to_string(buffer->root); }
  bool dirty() const { return saved != buffer->root; }

  // One step of the given kind replacing [start, end), with one selection after it.
  void edit(int64_t start, int64_t end, std::string_view with, text::Edit_Kind kind = text::Edit_Kind::Other) {
    text::Marker before{start, start};
    text::transaction_begin(buffer, kind, std::span(&before, 1));
    text::replace(buffer, start, end, with);
    text::Marker after{start + int64_t(with.size()), start + int64_t(with.size())};
    text::transaction_end(buffer, std::span(&after, 1));
  }
  void append(std::string_view with) { edit(text::length(buffer), text::length(buffer), with); }
  void undo() { text::undo_with_markers(buffer); }
  void mark_saved() {
    text::retain(buffer->root);
    text::release(saved);
    saved = buffer->root;
  }

  session::Document record() const {
    session::Document d;
    d.path = path;
    d.buffer = buffer;
    d.saved_root = saved;
    d.stamp = stamp;
    return d;
  }
};

inline void open_file(Doc &d, const std::string &path) {
  text::Opened o = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
  d.buffer = o.buffer ? o.buffer : text::buffer_from_string({});
  d.path = path;
  d.stamp = o.info.stamp;
  d.mark_saved();
}

inline void untitled(Doc &d, std::string_view initial = {}) {
  d.buffer = text::buffer_from_string({});
  d.mark_saved();
  if (!initial.empty())
    d.append(initial);
}

// The texts of a buffer's history states, oldest first.
inline std::vector<std::string> states(const text::Buffer *b) {
  std::vector<std::string> out;
  for (const text::History_Entry &e : b->history) out.push_back(text::to_string(e.before));
  out.push_back(text::to_string(b->history.empty() ? b->root : b->history.back().after));
  return out;
}

// A session of one leaf showing every document.
inline session::Session session_of(std::vector<session::Document> documents) {
  session::Session s;
  session::Layout_Node leaf;
  for (size_t i = 0; i < documents.size(); i++) {
    session::Tab t;
    t.document = int64_t(i);
    leaf.tabs.push_back(t);
  }
  leaf.active_tab = documents.empty() ? -1 : 0;
  s.layout = {leaf};
  s.documents = std::move(documents);
  return s;
}

}
