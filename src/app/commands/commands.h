// The command maps and the dispatcher: every action a key, menu row, palette row, button or script
// can take is a command named by a dotted id. The maps are filled once at start-up, before the
// first window exists, and only read afterwards.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "keymap/keymap.h"

namespace app {

struct App_Window;
struct Tab;

using Command = void (*)(App_Window *window);
using Editor_Command = void (*)(App_Window *window, Tab *tab);

struct String_Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T> using Command_Map = std::unordered_map<std::string, T, String_Hash, std::equal_to<>>;

extern Command_Map<Command> commands;                // global commands
extern Command_Map<Editor_Command> editor_commands;  // commands on the target tab

// The handlers of ids whose feature is not in the program yet: they do nothing, and
// `command_enabled` answers false for them. A feature replaces them when it registers its own.
void not_built(App_Window *window);
void not_built_editor(App_Window *window, Tab *tab);
// Registers each id with `not_built` (or `not_built_editor` for the editor map).
void register_not_built(std::initializer_list<const char *> ids, bool editor = false);

void register_commands();
void free_commands();

// Runs a global command with the window, else an editor command on the target tab; then stamps
// the window's activity and resumes its frames. An unknown id runs nothing and stamps nothing.
void run_command(App_Window *window, std::string_view id);
bool command_exists(std::string_view id);
// Whether the command can run now: menus and buttons grey out what cannot.
bool command_enabled(App_Window *window, std::string_view id);
// The target of editor keys: the active tab, or the editor inside its diff or commit view.
Tab *editor_tab(App_Window *window);

// The binding a menu or tooltip shows for a command: the last whose clause holds in the context,
// else the command's last binding whatever its clause. Nothing when the command has none.
const keymap::Key_Binding *menu_binding(App_Window *window, std::string_view id, const keymap::Context &context);
// "TEXT (LABEL)" with the label of the command's binding, in temporary memory; the text itself when
// the command has no binding.
std::string_view command_tip(App_Window *window, std::string_view text, std::string_view id);

}
