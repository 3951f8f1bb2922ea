// Deleting to the Trash as freedesktop.org's Trash standard lays it out: the item moves into
// the user's home trash ($XDG_DATA_HOME/Trash) when it lies on the same file system, else into the
// trash at the top of its own mount (".Trash/<uid>" when ".Trash" is a sticky folder that is no link,
// else ".Trash-<uid>"). It is never copied across file systems. Its "info/NAME.trashinfo" is made
// exclusively first (the name is then reserved), then the item is renamed into "files/NAME".
#pragma once
#include "project/file_ops.h"

#include <string_view>

namespace project {

// `path` is absolute; `home` and `xdg_data_home` as the environment gives them (empty when unset).
// None, Not_Found, Permission or Other. The tree is not changed: the removal arrives as an event.
Op_Error trash_path(std::string_view path, std::string_view home, std::string_view xdg_data_home);

// The percent-encoded form of a path for the "Path=" line: every byte but letters, digits, "-._~"
// and "/" as %XX.
std::string trash_encode(std::string_view path);

}
