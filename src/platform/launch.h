// Handing a file, a folder or a URL to the desktop's own program for it (`xdg-open`). The program
// is started directly with an argument vector: nothing passes through a shell, so no character of
// the target can change what runs.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program that opens targets; tests point it at a fake. Looked up on PATH.
extern std::string opener_program;

// The argument vector for a target: the program, then the target as one argument. A relative path
// gets "./" in front, so that a name beginning with "-" is never read as an option.
std::vector<std::string> opener_arguments(std::string_view target);
// Starts the opener on the target and returns without waiting for it (a thread of its own reaps
// it). False when it could not be started or the target is empty.
bool open_with_system(std::string_view target);

}
