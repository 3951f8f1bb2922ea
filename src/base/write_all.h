// Writing a whole buffer to a descriptor: the loop every writer of a file or a pipe needs, as a
// write may take fewer bytes than it was given or be cut short by a signal.
#pragma once
#include <string_view>

namespace base {

// Writes every byte, retrying after short writes and interruptions; false on an error (errno tells
// which) or when the descriptor takes nothing.
bool write_all(int fd, std::string_view bytes);

}
