// One configured language server: what to run, for which languages, and the JSON it is handed at
// start and when it asks for its settings. The window's table of them is built from the built-in
// rows and the "lsp" setting; a client keeps a copy of the row it was made from.
#pragma once
#include "json5/json5.h"

#include <initializer_list>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

namespace lsp {

struct Server_Config {
  std::pmr::string name;
  std::pmr::string command;
  std::pmr::vector<std::pmr::string> args;
  std::pmr::vector<std::pmr::string> languages;  // protocol language ids
  std::pmr::string initialization_options;       // JSON text; empty for none
  std::pmr::string settings;                     // JSON text of the settings object; empty for none
  bool enabled = true;
  bool built_in = false;  // a built-in row whose command the user did not set

  explicit Server_Config(std::pmr::memory_resource *allocator = std::pmr::get_default_resource())
      : name(allocator),
        command(allocator),
        args(allocator),
        languages(allocator),
        initialization_options(allocator),
        settings(allocator) {}
  // Every string copied into `allocator`.
  Server_Config(const Server_Config &other, std::pmr::memory_resource *allocator)
      : name(other.name, allocator),
        command(other.command, allocator),
        args(other.args, allocator),
        languages(other.languages, allocator),
        initialization_options(other.initialization_options, allocator),
        settings(other.settings, allocator),
        enabled(other.enabled),
        built_in(other.built_in) {}
};

}

namespace lsp {

// The servers a window may start: the built-in rows, adjusted and extended by the "lsp" setting of
// the user's settings file, then of the project's.
struct Server_Table {
  std::pmr::vector<Server_Config> rows;
  explicit Server_Table(std::pmr::memory_resource *allocator = std::pmr::get_default_resource()) : rows(allocator) {}
};

struct Default_Server {
  std::string_view name, command;
  std::initializer_list<std::string_view> args, languages;
};
extern const Default_Server DEFAULT_SERVERS[8];

// The built-in rows, enabled, without options or settings.
void config_init(Server_Table &table);

// What a project's settings set for one server that the user must allow first: its command line,
// its settings and its initialization options. `command` and `args` are what would run (the
// project's where it names them, else the row's); `settings` and `initialization_options` are
// the project's own JSON texts, empty when it sets none.
struct Project_Server {
  std::string_view server;
  std::string_view command;
  std::span<const std::pmr::string> args;
  bool names_command_line = false;  // the project sets "command" or "args"
  std::string command_line;         // command and args joined by blanks when it does, else empty
  std::string settings, initialization_options;
};

// Whether the project's settings may set these values (the user said so for this folder).
using Allow_Project = bool (*)(void *data, const Project_Server &request);

// Applies one settings layer's "lsp" value (its JSON5 text): per server name, "command", "args",
// "languages", "enabled", "initializationOptions" (deep-merged) and "settings" (deep-merged); an
// unknown name adds a row. Members of the wrong type are ignored, and so is text that does not
// parse. A project layer sets "command", "args", "settings" and "initializationOptions" only where
// `allow` agrees, all of them or none: a cloned folder must not choose what the editor runs, nor
// what its servers are told to run. Each server's values left out that way are described in
// `ignored`.
void config_apply(Server_Table &table, std::string_view lsp_text, bool project, Allow_Project allow, void *allow_data,
                  std::vector<std::string> *ignored);

// The server of a protocol language id and the program to start for it (an absolute path when it
// was found), or none. A built-in row counts only when its command is found.
struct Chosen_Server {
  const Server_Config *config = nullptr;
  std::string program;
};
Chosen_Server config_server_for(const Server_Table &table, std::string_view language_id);

// The absolute path of an executable: a command holding "/" is tried as it is; otherwise each
// absolute entry of PATH in turn (empty and relative entries name the current folder, which may
// be a project's: they are skipped).
std::optional<std::string> find_executable(std::string_view command, std::string_view path_variable);
// A regular file (links followed) this process may execute.
bool is_executable(const std::string &path);

// The old JSON text with the new value merged in: objects member by member, recursively; any
// other new value replaces the old one. Empty when the result is no value.
std::pmr::string merge_json(std::string_view old_text, const json5::Json5_Value &value,
                            std::pmr::memory_resource *allocator);

}
