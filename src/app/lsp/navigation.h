// Go to definition, type definition and implementation, and find references: the tab's language
// server is asked for the places of the symbol at an offset. One place of a go-to answer opens
// there; several, and every references answer, fill the References list of the bottom panel.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "lsp/client.h"

namespace lsp {
struct Response;
}

namespace app {

struct App_Window;
struct Tab;

enum class Nav_Kind : uint8_t { Definition = 0, Type_Definition = 1, Implementation = 2, References = 3 };

struct Nav_Request {
  Nav_Kind kind = Nav_Kind::Definition;
  lsp::Client *client = nullptr;
  lsp::Request_Id request = 0;
  std::string word;  // at the offset asked for, for the messages
};

// Asks the tab's server (the previous request cancelled); "The language server can't do that
// here" when it cannot be asked.
void nav_request(App_Window *window, Tab *tab, Nav_Kind kind, int64_t offset);
// Once a frame: a Ctrl+click in the active editor asks for the definition under the pointer, and
// the answer, once in, is acted on.
void nav_frame(App_Window *window);
// The answer acted on (and freed).
void nav_answer(App_Window *window, lsp::Response *reply);
// The request cancelled and the record zeroed.
void nav_reset(App_Window *window);
// "editor.action.revealDefinition", "editor.action.goToTypeDefinition",
// "editor.action.goToImplementation", "editor.action.goToReferences" and "editor.action.rename".
void register_navigation_feature_commands();

}
