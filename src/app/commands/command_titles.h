// The command vocabulary's titles: the rows the command palette lists, the names the shortcuts
// editor shows and the titles of menu rows without one of their own. Ids without a row are
// reached by keys, menus, buttons and scripts only.
#pragma once
#include <array>
#include <string_view>

namespace app {

struct Command_Title {
  std::string_view id;
  std::string_view title;
};

constexpr size_t COMMAND_TITLE_COUNT = 222;
extern const std::array<Command_Title, COMMAND_TITLE_COUNT> COMMAND_TITLES;

// The title of a command, or empty when it has no row.
std::string_view command_title(std::string_view id);

}
