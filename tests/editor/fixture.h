// A buffer with one editor on it, attached the way a tab's is (`editor::attach`): every batch
// brings the editor's line caches along, and a second editor on the same buffer follows the
// changes made by the first.
#pragma once
#include "editor/editor.h"
#include "text/buffer.h"

#include <string>
#include <string_view>
#include <vector>

namespace editor_test {

struct Doc {
  text::Buffer *buffer;
  editor::Editor ed;

  explicit Doc(std::string_view s, editor::Doc_Settings settings = {}) : buffer(text::buffer_from_string(s)) {
    editor::editor_init(ed, {buffer, settings});
    editor::attach(ed);
  }
  ~Doc() {
    editor::detach(ed);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
  std::string text() const { return text::to_string(buffer->root); }
  // Replaces [start, end) outside any editor, as another part of the program would.
  void replace(int64_t start, int64_t end, std::string_view s) { text::replace(buffer, start, end, s); }
};

// A second editor on a document's buffer; like the first, it follows every change it did not make.
struct Follower {
  text::Buffer *buffer;
  editor::Editor ed;

  explicit Follower(Doc &doc) : buffer(doc.buffer) {
    editor::editor_init(ed, {buffer, doc.ed.settings});
    editor::attach(ed);
  }
  ~Follower() {
    editor::detach(ed);
    editor::editor_destroy(ed);
  }
};

inline editor::Selection sel(int64_t anchor, int64_t head, int64_t goal = -1) {
  return {anchor, head, base::Visual_Column(goal)};
}

// The editor's selections as a plain list, to compare with a table's.
inline std::vector<editor::Selection> sels(const editor::Editor &ed) {
  return {ed.selections.begin(), ed.selections.end()};
}

}
