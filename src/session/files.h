// The two file-system chores the session store repeats: making a folder with its parents and
// reading a whole small file.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

// Creates every missing folder of `path` (0700); true when it then is a folder.
bool make_folders(const std::string &path);

// The file's bytes; nothing when it cannot be opened or read.
std::optional<std::vector<char>> read_file(std::string_view path);

}
