// The editor's side of copy, cut and paste: the texts of the selections, or whole lines when
// nothing is selected; a paste that splits over several cursors one piece each; and a whole-line
// paste that inserts above the cursor's line. The system clipboard is reached through a small
// interface that the application fills.
#pragma once
#include "editor/editor.h"

#include <memory_resource>
#include <string>
#include <string_view>

namespace editor {

// Frees what the last copy with nothing selected kept.
void forget_clipboard_line(Editor &ed);

std::pmr::string copy(Editor &ed, std::pmr::memory_resource *allocator);
std::string cut(Editor &ed);
void paste(Editor &ed, std::string_view text);

// The system clipboard's text: the platform layer's in the application, a fake in tests.
struct Clipboard {
  std::string (*get)(void *data) = nullptr;
  void (*set)(void *data, std::string_view text) = nullptr;
  void *data = nullptr;
};

// The copy, cut and paste commands: the same operations with the clipboard.
void clipboard_copy(Editor &ed, const Clipboard &clipboard);
void clipboard_cut(Editor &ed, const Clipboard &clipboard);
void clipboard_paste(Editor &ed, const Clipboard &clipboard);

}
