// Renaming the symbol at the caret through the language server: the renamable range asked first
// when the server can say it, a small box under the name with the current name, then the rename
// request; Enter applies the answer's edit at once, Shift+Enter lists every change in the
// References list, where changes can be unticked before "Apply". An applied preview leaves alone
// every file that changed since the answer came, and names it. Main thread only.
#pragma once
#include <cstdint>
#include <string_view>

#include "lsp/client.h"

namespace lsp {
struct Response;
}

namespace app {

struct App_Window;
struct Tab;

constexpr int64_t RENAME_INPUT_MAX = 255;  // bytes of text in the box

struct Rename_State {
  Tab *tab = nullptr;  // none when idle or while a preview is shown
  lsp::Client *client = nullptr;
  lsp::Request_Id prepare_request = 0;
  lsp::Request_Id rename_request = 0;
  int64_t offset = 0;  // the start of the name being changed
  bool box_open = false;
  char input[RENAME_INPUT_MAX + 1] = {};
  int32_t input_generation = 0;  // the box's field identity: a refill replaces what it holds
  bool focus = false;            // the box takes the keyboard on its next frame
  bool preview_requested = false;
  bool preview_shown = false;  // the References list holds this rename's preview
};

// "editor.action.rename": needs a running server that renames. Asks for the renamable range when
// the server offers it, else opens the box on the word at the caret.
void rename_start(App_Window *window, Tab *tab);
// Sends the rename with the new name (already trimmed); the request's id, 0 when none was sent (an
// empty name or a lost server abandon the rename).
lsp::Request_Id rename_submit(App_Window *window, std::string_view name, bool preview);
// Both requests cancelled, the record zeroed.
void rename_reset(App_Window *window);
// Once a frame: the two answers and the box.
void rename_frame(App_Window *window);
void rename_prepare_answer(App_Window *window, lsp::Response *reply);
void rename_answer(App_Window *window, lsp::Response *reply);
// The ticked changes applied, one batch per file; a file that cannot be edited, or that changed
// since the preview was made, is named in an alert "Rename failed" and the others still change.
// The list is emptied.
void rename_apply_preview(App_Window *window);
// "Discard": the list emptied, the preview ended.
void rename_discard_preview(App_Window *window);
// The input filled with the text cut to 255 bytes at a character boundary.
void rename_fill(Rename_State &state, std::string_view text);

}
