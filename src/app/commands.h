// The command maps and the dispatcher, and the names of physical keys.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

namespace app {

struct App_Window;
struct Tab;

using Command_Proc = void (*)(App_Window *window);
using Editor_Command_Proc = void (*)(App_Window *window, Tab *tab);

struct String_Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T> using Command_Map = std::unordered_map<std::string, T, String_Hash, std::equal_to<>>;

extern Command_Map<Command_Proc> commands;                // global commands
extern Command_Map<Editor_Command_Proc> editor_commands;  // commands on the target tab

void register_commands();
void free_commands();
// Runs a global command with the window, else an editor command on the target tab; then stamps
// the window's activity and resumes its frames. False for an unknown id.
bool run_command(App_Window *window, std::string_view id);
// The target of editor keys: the active tab, or the editor inside its diff or commit view.
Tab *editor_tab(App_Window *window);

}
