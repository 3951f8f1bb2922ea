/*
 * Moves one item into a trash folder on the item's own device, by a rename alone. trash_path first
 * picks that folder by comparing device numbers, making what is missing, and works out the path to
 * record. It then claims a free name by creating the info file, and only after that renames the
 * item to the same name under "files". A step that fails after the claim removes the info file
 * again, so an info file stays only beside an item that was moved.
 */
#include "project/trash.h"

#include "base/paths.h"
#include "base/write_all.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace project {

namespace {

// Narrows what op_error_of gives to the few codes trash_path may return; the rest become Other.
Op_Error trash_error(int e) {
  Op_Error mapped = op_error_of(e);
  return mapped == Op_Error::Not_Found || mapped == Op_Error::Permission ? mapped : Op_Error::Other;
}

// The device the folder is on, or of the nearest folder above it that exists.
bool device_of(std::string path, dev_t &dev) {
  struct stat st;
  for (;;) {
    if (stat(path.c_str(), &st) == 0) {
      dev = st.st_dev;
      return true;
    }
    if (path == "/" || path.empty())
      return false;
    // The home trash may not exist yet, so its device is that of the closest ancestor that stat
    // can reach.
    path = base::parent_folder(path);
  }
}

// A trash folder of ours: made when missing (0700), then a real folder that is no link.
bool own_folder(const std::string &path, bool check_owner) {
  // EEXIST is no failure here, since the lstat below decides whether what already has the name is
  // a real folder; lstat does not follow a link, so S_ISDIR rejects one.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (!check_owner || st.st_uid == getuid());
}

// Folders with every missing one made (0700), as the home trash may be the first thing in its tree.
bool make_folders(const std::string &path) {
  if (path.empty() || path == "/")
    return true;
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode);
  // Parents come first, as mkdir makes one level only. EEXIST afterwards means that something else
  // made the folder in between.
  if (!make_folders(base::parent_folder(path)))
    return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The top of the mount that holds `folder` (a folder on device `dev`).
std::string mount_top(std::string folder, dev_t dev) {
  // Climbs while the parent is on the same device. For "/mnt/usb/a" with "/mnt" on another device,
  // it steps to "/mnt/usb" and stops there.
  while (folder != "/") {
    std::string up = base::parent_folder(folder);
    struct stat st;
    if (stat(up.c_str(), &st) != 0 || st.st_dev != dev)
      break;
    folder = up;
  }
  return folder;
}

std::string deletion_date() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

}

std::string trash_encode(std::string_view path) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // The byte is unsigned so that c >> 4 stays within 0 to 15 for bytes of 0x80 and up: 0xC3
  // becomes "%C3", and a space "%20".
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain)
      out += char(c);
    else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

Op_Error trash_path(std::string_view raw, std::string_view home, std::string_view xdg_data_home) {
  if (raw.empty() || raw[0] != '/')
    return Op_Error::Other;
  std::string path = base::lexical_clean(raw);
  if (path == "/")
    return Op_Error::Other;
  struct stat item;
  // With lstat a link is itself the item, whatever its target is or whether it exists.
  if (lstat(path.c_str(), &item) != 0)
    return trash_error(errno);
  std::string parent = base::parent_folder(path);
  std::string name = path.substr(path.rfind('/') + 1);

  std::string trash, info_path;  // the trash folder, and the path its info files record
  // A relative xdg_data_home counts as unset. With no home either, data_home stays empty and the
  // mount's trash is used.
  std::string data_home = !xdg_data_home.empty() && xdg_data_home[0] == '/' ? std::string(xdg_data_home)
                          : !home.empty()                                   ? base::path_in(home, ".local/share")
                                                                            : std::string();
  dev_t home_dev;
  // The devices are compared before anything is made, so no home trash is created for an item that
  // could not be renamed into it.
  if (!data_home.empty() && device_of(data_home + "/Trash", home_dev) && home_dev == item.st_dev) {
    trash = data_home + "/Trash";
    if (!make_folders(trash))
      return trash_error(errno);
    info_path = path;
  } else {
    std::string top = mount_top(parent, item.st_dev);
    std::string uid = std::to_string(getuid());
    std::string shared = base::path_in(top, ".Trash");
    struct stat st;
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        own_folder(shared + "/" + uid, true))
      trash = shared + "/" + uid;
    else {
      trash = base::path_in(top, ".Trash-" + uid);
      if (!own_folder(trash, true))
        return errno == EACCES || errno == EPERM || errno == EROFS ? Op_Error::Permission : Op_Error::Other;
    }
    // A mount's trash records the path relative to the mount top: "/mnt/usb/a/b" under "/mnt/usb"
    // gives "a/b". The top "/" already ends in the slash, so one character is cut there.
    info_path = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
  }
  std::string files = trash + "/files", info = trash + "/info";
  if (!own_folder(files, false) || !own_folder(info, false))
    return trash_error(errno);

  std::string text = "[Trash Info]\nPath=" + trash_encode(info_path) + "\nDeletionDate=" + deletion_date() + "\n";
  // The names tried for "a.txt" are "a.txt", "a.txt.2" and so on up to "a.txt.9999".
  for (int n = 1; n < 10000; n++) {
    std::string slot = n == 1 ? name : name + "." + std::to_string(n);
    std::string info_file = info + "/" + slot + ".trashinfo";
    int fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return trash_error(errno);
    }
    bool written = base::write_all(fd, text);
    // close can report a write error that came late, so it counts as a failed write.
    if (::close(fd) != 0)
      written = false;
    if (!written) {
      unlink(info_file.c_str());
      return Op_Error::Other;
    }
    std::string target = files + "/" + slot;
    // "files" may hold this name without an info file. RENAME_NOREPLACE then fails with EEXIST
    // instead of overwriting it, and the next number is tried.
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return Op_Error::None;
    // Saved first, because unlink may change errno.
    int e = errno;
    unlink(info_file.c_str());
    if (e != EEXIST)
      return trash_error(e);  // EXDEV included: an item is never copied into a trash
  }
  return Op_Error::Other;
}

}
