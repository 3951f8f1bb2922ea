/*
 * Turns a window's root into a session folder path and guards that folder with flock on a file
 * beside it. claim_dir picks candidate paths and passes them to claim, whose open descriptor is
 * the lock itself: it must stay open as long as the session is in use, and release gives the lock
 * up by closing it. lock_owner looks from the other side, testing the lock first and reading the
 * recorded id only when somebody holds it.
 */
#include "session/store.h"

#include "session/files.h"

#include "base/paths.h"
#include "base/user_folders.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace session {

std::string base_folder() { return base::user_folder("XDG_DATA_HOME", ".local/share"); }

std::string session_dir(std::string_view base, std::string_view root) {
  std::string dir = std::string(base) + "/sessions/";
  if (root.empty())
    return dir + std::string(NO_PROJECT);
  // Cleaning comes before hashing, so spellings of a root that clean to the same text share one
  // folder.
  std::string clean = base::lexical_clean(root);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(XXH3_64bits(clean.data(), clean.size())));
  return dir + hex;
}

std::string lock_path(std::string_view path) { return std::string(path) + ".lock"; }

Claim claim(std::string_view path) {
  make_folders(base::parent_folder(path));
  std::string lock = lock_path(path);
  // Non-blocking: a FIFO under the lock's name must not stall start-up.
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0)
    return {};
  // flock belongs to the open file, not the process, so a second window of this same process is
  // refused too.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return {};
  }
  char id[24];
  auto [end, ec] = std::to_chars(id, id + sizeof id, long(getpid()));
  // Failing to record the id still leaves the lock held; `owner` then reads an empty or old id.
  if (ftruncate(fd, 0) == 0) {
    ssize_t w = pwrite(fd, id, size_t(end - id), 0);
    (void)w;
  }
  return {fd, true};
}

void release(int fd) {
  if (fd >= 0)
    close(fd);
}

int32_t owner(std::string_view base, std::string_view root) { return lock_owner(lock_path(session_dir(base, root))); }

int32_t lock_owner(std::string_view lock_file) {
  std::string lock(lock_file);
  int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return 0;
  // A shared lock is granted only while nobody holds the exclusive one; closing gives it straight
  // back.
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    close(fd);
    return 0;
  }
  char bytes[32];
  ssize_t n = pread(fd, bytes, sizeof bytes, 0);
  close(fd);
  if (n <= 0)
    return 0;
  int32_t id = 0;
  auto [end, ec] = std::from_chars(bytes, bytes + n, id);
  if (ec != std::errc() || end == bytes)
    return 0;
  return id == getpid() ? 0 : id;
}

bool valid_slot(std::string_view slot) {
  if (slot == NO_PROJECT)
    return true;
  // The length test rejects a bare "no-project-", so digits[0] below exists.
  if (slot.size() <= NO_PROJECT.size() + 1 || slot.substr(0, NO_PROJECT.size()) != NO_PROJECT ||
      slot[NO_PROJECT.size()] != '-')
    return false;
  std::string_view digits = slot.substr(NO_PROJECT.size() + 1);
  // Refusing a leading zero gives a number one spelling: "no-project-7" passes, "no-project-07"
  // does not.
  if (digits.size() > 2 || digits[0] == '0')
    return false;
  int n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() && n >= 2 && n <= SLOT_MAX;
}

Session_Dir claim_dir(std::string_view base, std::string_view root, std::string_view slot) {
  if (base.empty())
    return {};
  std::string candidate = session_dir(base, root);
  auto take = [](const std::string &path) -> Session_Dir {
    Claim c = claim(path);
    return c.ok ? Session_Dir{c.fd, path} : Session_Dir{};
  };
  if (!root.empty())
    return take(candidate);
  // The slot comes from the list of windows, a file on disk: only slot names are joined into the
  // path, so that no entry can point a later discard at another folder.
  if (!slot.empty() && slot != NO_PROJECT && valid_slot(slot)) {
    Session_Dir d = take(std::string(base) + "/sessions/" + std::string(slot));
    if (d.fd >= 0)
      return d;
  }
  if (Session_Dir d = take(candidate); d.fd >= 0)
    return d;
  // Numbering starts at 2 because the unnumbered folder, just tried, counts as the first.
  for (int n = 2; n <= SLOT_MAX; n++) {
    Session_Dir d = take(candidate + "-" + std::to_string(n));
    if (d.fd >= 0)
      return d;
  }
  return {};
}

}
