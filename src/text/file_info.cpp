/*
 * Puts file errors into words and reduces a file's status to a stamp that can be compared.
 * file_error_from_errno sorts a system error number into a File_Error, from which
 * file_error_sentence builds the message for users. Only the Not_Regular message goes back to the
 * file system, to name what the path is.
 */
#include "text/file_info.h"

#include <cerrno>
#include <cstring>

namespace text {

const char *file_error_name(File_Error e) {
  switch (e) {
  case File_Error::None: return "None";
  case File_Error::Not_Found: return "Not_Found";
  case File_Error::Permission: return "Permission";
  case File_Error::Is_Directory: return "Is_Directory";
  case File_Error::Too_Large: return "Too_Large";
  case File_Error::IO: return "IO";
  case File_Error::Unencodable: return "Unencodable";
  case File_Error::Not_Regular: return "Not_Regular";
  }
  return "IO";
}

// The last answer covers whatever the tests do not match, so it does not prove a regular file.
const char *file_kind_phrase(mode_t mode) {
  if (S_ISFIFO(mode))
    return "a named pipe";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISDIR(mode))
    return "a folder";
  return "a regular file";
}

std::string file_error_sentence(File_Error e, std::string_view path, std::string_view action, int system_error) {
  std::string_view name = path;
  // A path ending in a slash is kept whole, since cutting there would leave an empty name.
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos && slash + 1 < name.size())
    name = name.substr(slash + 1);
  const std::string q = "\u201C" + std::string(name) + "\u201D", done = std::string(action);
  switch (e) {
  case File_Error::None: return q + " was " + done + ".";
  case File_Error::Not_Found: return q + " or one of the folders above it does not exist.";
  case File_Error::Permission: return q + " cannot be " + done + ": you do not have permission.";
  case File_Error::Is_Directory: return q + " is a folder, not a file.";
  case File_Error::Too_Large:
    // The 256 MiB repeats convert_limit in DEFAULT_OPEN_OPTIONS (268435456) and must change with
    // it.
    return q + " is too large to be converted from its encoding (more than 256 MiB); UTF-8 files open at any size.";
  case File_Error::IO:
    if (system_error != 0 && system_error != EIO) {
      std::string why = std::strerror(system_error);
      // The reason continues a sentence, so its capital is lowered unless a second capital
      // follows, as in an abbreviation.
      if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z' && (why.size() < 2 || !(why[1] >= 'A' && why[1] <= 'Z')))
        why[0] = char(why[0] - 'A' + 'a');
      return q + " cannot be " + done + ": " + why + ".";
    }
    return q + " cannot be " + done + ": the system reported an input or output error.";
  case File_Error::Unencodable: return q + " holds characters that its encoding cannot represent.";
  case File_Error::Not_Regular: {
    struct stat st;
    // The path may have changed or gone since the error, in which case the general sentence below
    // serves. The copy supplies the terminating zero stat needs.
    if (stat(std::string(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return q + " is not a regular file: it is " + file_kind_phrase(st.st_mode) + ".";
    return q + " is not a regular file.";
  }
  }
  return q + " cannot be " + done + ".";
}

File_Error file_error_from_errno(int err) {
  switch (err) {
  case EPERM:
  case EACCES: return File_Error::Permission;
  case ENOENT:
  case ENOTDIR: return File_Error::Not_Found;
  case EISDIR: return File_Error::Is_Directory;
  default: return File_Error::IO;
  }
}

File_Stamp stamp_of(const struct stat &st) {
  // Seconds are widened before multiplying: 5 s and 20 ns give 5000000020.
  return {true, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec),
          uint64_t(st.st_ino), int64_t(st.st_dev)};
}

}
