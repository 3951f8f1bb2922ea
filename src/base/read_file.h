// Reading a whole file into memory, for the small files a program reads at once (settings,
// manifests, themes).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Answered for a FIFO, a device or a socket, which is never opened (a FIFO without a writer would
// hold the reader, and start-up with it, forever). Not a system error number.
constexpr int NOT_REGULAR_FILE = -1;

// The file's bytes in `out`; answers 0, or the system's error number or NOT_REGULAR_FILE (and
// `out` empty).
int read_file(std::string_view path, std::string &out);
int read_file(std::string_view path, std::vector<char> &out);

// What a failure of read_file means, for messages: strerror's text, or "not a regular file".
std::string read_error_text(int error);

}
