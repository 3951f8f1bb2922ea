// The handler's process-wide state, shared by the files of the package: set up by `install` and
// the log capture on the main thread, read by the reporting path in a signal handler.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace crash::detail {

struct State {
  std::string folder;  // the logs folder
  int dir_fd = -1;     // open on it from install on; -1: no report can be written
  char details[2048];  // the details block
  size_t details_length = 0;
  std::atomic<bool> capturing{false};  // standard error goes to "orvex.log"
  int64_t last_rotation_check = 0;     // monotonic ns, main thread
};

extern State state;

// Appends to a fixed buffer, cutting what does not fit: no allocation, safe in a signal handler.
struct Fixed_Text {
  char *data;
  size_t capacity;
  size_t length = 0;

  void add(const char *bytes, size_t n);
  void add(const char *text);
  void add_decimal(uint64_t value);
  void add_hex(uint64_t value, int min_digits);
};

// write() of the whole buffer, going on after short writes and interruptions.
void write_all(int fd, const char *bytes, size_t n);

}  // namespace crash::detail
