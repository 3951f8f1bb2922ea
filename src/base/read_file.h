// Reading a whole file into memory, for the small files a program reads at once (settings,
// manifests, themes).
#pragma once
#include <cstdint>
#include <memory>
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

// For files whose name someone else chose (a project's or a repository's own files): opened without
// blocking, so that a FIFO or a device under the name neither stalls the reader nor feeds it without
// end, and read only when it is a regular file; with `follow_links` false a symbolic link fails
// (ELOOP). At most `max_bytes` + 1 bytes land in `out`, so that a longer file shows as one. Answers
// 0, or the system's error number or NOT_REGULAR_FILE (and `out` empty).
int read_regular_file(std::string_view path, size_t max_bytes, bool follow_links, std::string &out);

// The first bytes of a regular file whatever its size, opened as read_regular_file opens it
// (links followed), into a buffer that is not cleared first.
struct Free_Bytes {
  void operator()(uint8_t *bytes) const;
};
using Head_Bytes = std::unique_ptr<uint8_t[], Free_Bytes>;
struct File_Head {
  Head_Bytes bytes;
  size_t length = 0;  // the bytes that arrived
  int64_t size = 0;   // the file's size at the open
  // 0, or the open's error (nothing read), NOT_REGULAR_FILE, or the error of the read that ended
  // early (`bytes` keeps what arrived before it).
  int error = 0;
};
// Reads min(size, max_bytes) bytes, until they are in, a read gives none or a read fails.
File_Head read_file_head(std::string_view path, size_t max_bytes);

}
