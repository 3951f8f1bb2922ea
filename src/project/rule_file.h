// Reading the small files the ignore rules come from: ignore files, ".git" files, "commondir",
// git's configuration files and "info/exclude". A cloned repository decides what these names are,
// so a name that is a FIFO, a device or a link to one must neither block the scanner nor feed it
// without end.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "base/paths.h"

namespace project {

// Files larger than this are not read (git's own ignore files are far smaller).
inline constexpr size_t MAX_RULE_FILE_BYTES = size_t(32) << 20;

enum class Links { Follow, Refuse };

// The whole file in `out`, when `path` names a regular file of at most MAX_RULE_FILE_BYTES. Opened
// without blocking; with `Links::Refuse` a symbolic link counts as absent, as git treats an in-tree
// ".gitignore" link. False (and `out` empty) for anything else.
bool read_rule_file(std::string_view path, Links links, std::string &out);

using base::path_in;

}
