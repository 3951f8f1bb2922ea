// One configured language server: what to run, for which languages, and the JSON it is handed at
// start and when it asks for its settings. The window's table of them is built from the built-in
// rows and the "lsp" setting; a client keeps a copy of the row it was made from.
#pragma once
#include <memory_resource>
#include <string>
#include <vector>

namespace lsp {

struct Server_Config {
  std::pmr::string name;
  std::pmr::string command;
  std::pmr::vector<std::pmr::string> args;
  std::pmr::vector<std::pmr::string> languages;  // protocol language ids
  std::pmr::string initialization_options;      // JSON text; empty for none
  std::pmr::string settings;                    // JSON text of the settings object; empty for none
  bool enabled = true;
  bool built_in = false;  // a built-in row whose command the user did not set

  explicit Server_Config(std::pmr::memory_resource *allocator = std::pmr::get_default_resource())
      : name(allocator), command(allocator), args(allocator), languages(allocator), initialization_options(allocator),
        settings(allocator) {}
  // Every string copied into `allocator`.
  Server_Config(const Server_Config &other, std::pmr::memory_resource *allocator)
      : name(other.name, allocator), command(other.command, allocator), args(other.args, allocator),
        languages(other.languages, allocator), initialization_options(other.initialization_options, allocator),
        settings(other.settings, allocator), enabled(other.enabled), built_in(other.built_in) {}
};

}
