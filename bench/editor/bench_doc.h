// A buffer made from a string with one editor on it, for the editor's benchmarks.
#pragma once
#include "editor/editor.h"
#include "text/buffer.h"

#include <string>

namespace editor_bench {

struct Doc {
  text::Buffer *buffer;
  editor::Editor ed;
  explicit Doc(const std::string &s) : buffer(text::buffer_from_string(s)) { editor::editor_init(ed, {buffer, {}}); }
  ~Doc() {
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
};

}
