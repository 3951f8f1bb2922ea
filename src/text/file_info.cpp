#include "text/file_info.h"

#include <cerrno>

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
  }
  return "IO";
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
  return {true, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec),
          uint64_t(st.st_ino), int64_t(st.st_dev)};
}

}
