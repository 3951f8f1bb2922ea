// Code actions in a window: asked for the primary caret's line a quarter of a second after the line
// or the text changed (for the light bulb in the gutter) and when the user asks (Ctrl+. or a click
// on the light bulb: the answer opens the picker "Choose a code action"), preferred actions listed
// first; a chosen action resolved by the server when it came without its edit, then run: its
// workspace edit applied, then its command executed on the server. Main thread only.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lsp/client.h"
#include "lsp/workspace_edit.h"

namespace lsp {
struct Response;
}

namespace app {

struct App_Window;
struct Document;
struct Tab;

// Requests wait this long after the first change of line or text.
constexpr int64_t CODE_ACTION_DELAY_NS = 250'000'000;
constexpr uint16_t CODE_ACTION_ICON = 659;

struct Code_Action_State {
  Tab *tab = nullptr;  // the tab the actions were asked for; none when idle
  lsp::Client *client = nullptr;
  lsp::Request_Id request = 0;
  lsp::Response *response = nullptr;  // the last reply taken; owned
  int64_t line = -1;                  // the primary caret's line when asked
  uint64_t version = 0;               // the buffer's version when asked
  int64_t debounce_start = 0;         // when a change of line or version was first seen; 0 none
  bool show_picker = false;           // the outstanding request was the user's
  lsp::Request_Id resolve_request = 0;
};

// Asks for the actions at the primary caret of the tab (`invoked`: the user asked). Nothing unless
// its document has a running client that offers code actions.
void actions_ask(App_Window *window, Tab *tab, bool invoked);
// Applies the action's edit ("Could not apply '%s': %s" and nothing more when that fails), then
// sends its command.
void action_run(App_Window *window, lsp::Client *client, const lsp::Code_Action &action);
// The picker's order: the preferred actions, then the others, each in the server's order; with a
// typed text, only the actions whose titles match it, best first.
std::vector<int64_t> action_order(std::span<const lsp::Code_Action> actions, std::string_view query = {});
// The quick-open popup's code-action picker, once a frame while it is shown.
void code_action_picker_frame(App_Window *window, float top);
// Once a frame after the clients were drained, for the active tab.
void actions_frame(App_Window *window);
// The requests cancelled, the reply freed and the light bulb hidden; also when the tab is freed
// and with the window's language state.
void actions_reset(App_Window *window);
void actions_tab_freed(App_Window *window, Tab *tab);

}
