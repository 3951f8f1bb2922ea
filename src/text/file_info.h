// What reading a file reports besides its text, and what saving reads and refreshes: the file's
// encoding, its line endings and the stamp that tells whether it changed on disk.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace text {

// How a file was read and is written back. UTF8_BOM, UTF16_LE and UTF16_BE files begin with a
// byte-order mark; UTF-16 without one is never recognised.
enum class Encoding : uint8_t { UTF8 = 0, UTF8_BOM = 1, UTF16_LE = 2, UTF16_BE = 3, Latin1 = 4 };

// The line endings found in the first mebibyte. Only reported: the text keeps every line ending
// as read and saving writes them back as they stand.
enum class Line_Ending : uint8_t { LF = 0, CRLF = 1, Mixed = 2 };

// Unencodable: the text holds characters (or ill-formed bytes) that the file's encoding cannot
// represent, so saving it would change them; nothing was written. Not_Regular: the path names a
// FIFO, a device or a socket, which is neither opened as text nor replaced by a save.
enum class File_Error : uint8_t {
  None = 0,
  Not_Found = 1,
  Permission = 2,
  Is_Directory = 3,
  Too_Large = 4,
  IO = 5,
  Unencodable = 6,
  Not_Regular = 7,
};

// The name of the value ("Too_Large"), for logs and tests; users read file_error_sentence.
const char *file_error_name(File_Error e);

// What went wrong as a sentence about the file at `path`, named by its last component, for
// alerts: "“fifo” is not a regular file: it is a named pipe." `action` is what was tried,
// "opened" or "saved". For Not_Regular the path's status tells what it is instead; for IO the
// system's error number, when known, says why ("too many levels of symbolic links").
std::string file_error_sentence(File_Error e, std::string_view path, std::string_view action, int system_error = 0);

// "a named pipe", "a character device", "a block device", "a socket"; "a folder"; "a regular file".
const char *file_kind_phrase(mode_t mode);

// EPERM, EACCES: Permission; ENOENT, ENOTDIR: Not_Found; EISDIR: Is_Directory; else IO.
File_Error file_error_from_errno(int err);

// Compared field by field to notice that a file changed on disk; all zero means no file.
struct File_Stamp {
  bool exists = false;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t inode = 0;
  int64_t device = 0;
  bool operator==(const File_Stamp &) const = default;
};

File_Stamp stamp_of(const struct stat &st);

// The limits every caller passes when opening a file (DEFAULT_OPEN_OPTIONS).
struct Open_Options {
  int64_t map_threshold;  // larger files on local volumes are mapped instead of read
  int64_t convert_limit;  // larger files that need converting are Too_Large
  int64_t sniff_length;   // bytes examined for UTF-8 and counted for line endings
};

constexpr Open_Options DEFAULT_OPEN_OPTIONS = {16777216, 268435456, 1048576};

// On failure the whole record is empty.
struct File_Info {
  std::string path;
  Encoding encoding = Encoding::UTF8;
  Line_Ending line_ending = Line_Ending::LF;
  File_Stamp stamp;
};

}
