// A document for the modal engine's tests: a buffer over a text and an editor showing it.
#pragma once
#include "editor/editor.h"
#include "text/buffer.h"

#include <cstdint>
#include <string_view>

struct Vim_Doc {
  text::Buffer *buffer;
  editor::Editor ed;

  explicit Vim_Doc(std::string_view s, int64_t tab_size = 4) : buffer(text::buffer_from_string(s)) {
    editor::Doc_Settings settings;
    settings.tab_size = tab_size;
    editor::editor_init(ed, {buffer, settings});
  }
  ~Vim_Doc() {
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
  Vim_Doc(const Vim_Doc &) = delete;
  Vim_Doc &operator=(const Vim_Doc &) = delete;
};
