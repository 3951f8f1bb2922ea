// A buffer with one editor on it, wired the way a tab is: the buffer's change listener brings
// the editor's line caches through every batch, and other editors on the same buffer follow the
// changes made by the first.
#pragma once
#include "editor/editor.h"
#include "text/buffer.h"

#include <string>
#include <string_view>

namespace editor_test {

inline void follow_caches(void *data, std::span<const text::Change> changes) {
  auto *ed = static_cast<editor::Editor *>(data);
  editor::line_cache_follow(ed->marks, changes.data(), changes.size(), ed->buffer->version);
  editor::line_cache_follow(ed->wraps, changes.data(), changes.size(), ed->buffer->version);
}

inline void follow_all(void *data, std::span<const text::Change> changes) {
  follow_caches(data, changes);
  editor::follow_changes(*static_cast<editor::Editor *>(data), changes);
}

struct Doc {
  text::Buffer *buffer;
  editor::Editor ed;

  explicit Doc(std::string_view s, editor::Doc_Settings settings = {}) : buffer(text::buffer_from_string(s)) {
    editor::editor_init(ed, {buffer, settings});
    text::add_listener(buffer, follow_caches, &ed);
  }
  ~Doc() {
    text::remove_listener(buffer, &ed);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
  std::string text() const { return text::to_string(buffer->root); }
  // Replaces [start, end) outside any editor, as another part of the program would.
  void replace(int64_t start, int64_t end, std::string_view s) { text::replace(buffer, start, end, s); }
};

// A second editor on a document's buffer that follows every change it did not make.
struct Follower {
  text::Buffer *buffer;
  editor::Editor ed;

  explicit Follower(Doc &doc) : buffer(doc.buffer) {
    editor::editor_init(ed, {buffer, doc.ed.settings});
    text::add_listener(buffer, follow_all, &ed);
  }
  ~Follower() {
    text::remove_listener(buffer, &ed);
    editor::editor_destroy(ed);
  }
};

inline editor::Selection sel(int64_t anchor, int64_t head, int64_t goal = -1) { return {anchor, head, goal}; }

}
