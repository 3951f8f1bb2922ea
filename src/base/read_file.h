// Reading a whole file into memory, for the small files a program reads at once (settings,
// manifests, themes).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The file's bytes in `out`; answers 0, or the system's error number (and `out` empty).
int read_file(std::string_view path, std::string &out);
int read_file(std::string_view path, std::vector<char> &out);

}
