#include "archive/extract.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive.h"
#include "archive/libarchive.h"
#include "base/write_all.h"

namespace archive {

using namespace libarchive;

namespace {

// Linux keeps no quarantine mark: what browsers record of a download's origin is copied instead.
constexpr const char *ORIGIN_ATTRIBUTES[] = {"user.xdg.origin.url", "user.xdg.referrer.url"};
constexpr size_t ATTRIBUTE_BUFFER = 1024;

struct Attribute {
  const char *name;
  std::string value;
};

std::vector<Attribute> origin_of(const std::string &path) {
  std::vector<Attribute> out;
  char buf[ATTRIBUTE_BUFFER];
  for (const char *name : ORIGIN_ATTRIBUTES) {
    ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
    if (n > 0)
      out.push_back({name, std::string(buf, size_t(n))});
  }
  return out;
}

std::string system_error(int e) { return std::strerror(e); }

// The destination's folder (empty at the top) and name.
std::pair<std::string_view, std::string_view> split(std::string_view dest) {
  const size_t slash = dest.rfind('/');
  if (slash == std::string_view::npos)
    return {{}, dest};
  return {dest.substr(0, slash), dest.substr(slash + 1)};
}

bool exists_at(int folder, const std::string &name) {
  struct stat st;
  return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// An item on disk by its device and inode.
struct Item_Id {
  dev_t dev;
  ino_t ino;
  bool operator==(const Item_Id &) const = default;
};
struct Item_Id_Hash {
  size_t operator()(const Item_Id &id) const { return std::hash<uint64_t>()(uint64_t(id.ino) * 31 + uint64_t(id.dev)); }
};

// Everything one pass holds open: the reader, the target and the folder last entered; and what
// the pass made, so that a later entry of the same name replaces what an earlier one wrote, as
// bsdtar and GNU tar do, while the items that were there before keep the user's answer.
struct Pass {
  Extraction &x;
  libarchive::archive *reader = nullptr;
  int target = -1;
  Dir_Cache cache;
  std::vector<Attribute> origin;
  std::unique_ptr<char[]> buffer;
  bool zip = false;
  // The files, links and folder entries this pass created.
  std::unordered_set<Item_Id, Item_Id_Hash> made;
  // The answer given for each destination whose name existed before the pass: the name taken, or
  // nothing when it was declined. A later entry of the same destination follows it.
  std::unordered_map<std::string, std::optional<std::string>> answered;
  // Folders made writable for the entries below them, given their own mode at the end.
  struct Dir_Mode {
    std::string path;
    Item_Id id;
    mode_t mode;
  };
  std::vector<Dir_Mode> dir_modes;
  ~Pass() {
    dir_cache_close(cache);
    if (target >= 0)
      ::close(target);
    if (reader)
      archive_read_free(reader);
  }
};

bool made_by(const Pass &p, const struct stat &st) { return p.made.count({st.st_dev, st.st_ino}) != 0; }

void remember(Pass &p, int folder, const std::string &name) {
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    p.made.insert({st.st_dev, st.st_ino});
}

// A name to create for a file or link entry.
struct Claimed {
  std::string name;
  bool again = false;  // it replaces a file or link this pass made and counted
};

// Makes room for a file or link where this pass made `st`: a file or link goes, a folder only when
// empty (bsdtar keeps a folder that holds something, and so does this).
std::optional<Claimed> take_over(Pass &p, int folder, std::string name, const struct stat &st) {
  const bool dir = S_ISDIR(st.st_mode);
  if (unlinkat(folder, name.c_str(), dir ? AT_REMOVEDIR : 0) != 0) {
    p.x.result.skipped++;
    return std::nullopt;
  }
  return Claimed{std::move(name), !dir};
}

// The name a file or link entry is written under, in the current folder: a name the pass made
// before is replaced; a name that was there before follows the user's answer, once per
// destination.
std::optional<Claimed> claim_for(Pass &p, std::string_view dest, std::string_view name) {
  const int folder = p.cache.fd;
  std::string n(name);
  struct stat st;
  if (fstatat(folder, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Claimed{std::move(n)};
  if (made_by(p, st))
    return take_over(p, folder, std::move(n), st);
  auto it = p.answered.find(std::string(dest));
  if (it != p.answered.end()) {
    if (!it->second)
      return std::nullopt;
    const std::string &kept = *it->second;
    if (fstatat(folder, kept.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return Claimed{kept};
    if (made_by(p, st))
      return take_over(p, folder, kept, st);
  }
  std::optional<std::string> c = claim(folder, name, p.x.answer, p.x.result);
  p.answered[std::string(dest)] = c;
  if (!c)
    return std::nullopt;
  return Claimed{std::move(*c)};
}

// A folder entry: made when nothing is there, or in place of a file or link the pass made before,
// with the archive's permissions less the umask (0755 when it gives none). A folder the owner
// could not write into or enter is made so first and gets its mode at the end.
void make_dir(Pass &p, std::string_view dest, std::string_view name, uint16_t perm_bits) {
  if (name.empty())
    return;
  const std::string n(name);
  struct stat st;
  if (fstatat(p.cache.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode) || !made_by(p, st) || unlinkat(p.cache.fd, n.c_str(), 0) != 0)
      return;
    p.x.result.extracted--;  // the file or link counted before is gone
  }
  const mode_t perm = perm_bits & 0777 ? perm_bits & 0777 : 0755;
  if (mkdirat(p.cache.fd, n.c_str(), perm | 0700) != 0 || fstatat(p.cache.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  p.made.insert({st.st_dev, st.st_ino});
  // Made (perm | 0700) less the umask: the owner's bits the archive does not give are taken away.
  if ((perm & 0700) != 0700)
    p.dir_modes.push_back({std::string(dest), {st.st_dev, st.st_ino}, mode_t(st.st_mode & (perm | 0077) & 0777)});
}

// The modes held back, deepest folder first, on the folders that are still the ones made.
void set_dir_modes(Pass &p) {
  std::stable_sort(p.dir_modes.begin(), p.dir_modes.end(), [](const Pass::Dir_Mode &a, const Pass::Dir_Mode &b) {
    return std::count(a.path.begin(), a.path.end(), '/') > std::count(b.path.begin(), b.path.end(), '/');
  });
  for (const Pass::Dir_Mode &d : p.dir_modes) {
    Walked w = walk_dirs(p.target, d.path, false);
    if (w.fd < 0)
      continue;
    struct stat st;
    if (fstat(w.fd, &st) == 0 && Item_Id{st.st_dev, st.st_ino} == d.id)
      fchmod(w.fd, d.mode);
    ::close(w.fd);
  }
}

// Writes one file entry; false when the pass must stop (error, wrong password or cancel).
bool write_file(Pass &p, const Entry &e, std::string_view dest, std::string_view name) {
  Extract_Result &r = p.x.result;
  std::optional<Claimed> taken = claim_for(p, dest, name);
  if (!taken) {
    p.x.bytes_done.fetch_add(e.size, std::memory_order_relaxed);
    return true;
  }
  if (taken->again)
    r.extracted--;  // counted again below
  const std::string *claimed = &taken->name;
  // The archive's permissions, less the umask (a new file is writable through its descriptor
  // whatever its mode); set-id and sticky bits are never set.
  const mode_t perm = e.perm & 0777;
  const mode_t mode = perm ? perm : 0644;
  int fd = openat(p.cache.fd, claimed->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    r.error = fmt::format("{} can't be written: {}", e.path, system_error(errno));
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) == 0)
    p.made.insert({st.st_dev, st.st_ino});
  auto drop = [&] {
    ::close(fd);
    unlinkat(p.cache.fd, claimed->c_str(), 0);
  };
  for (;;) {
    la_ssize_t n = archive_read_data(p.reader, p.buffer.get(), EXTRACT_BUFFER);
    if (n > 0) {
      if (!base::write_all(fd, std::string_view(p.buffer.get(), size_t(n)))) {
        r.error = fmt::format("{} can't be written: {}", e.path, system_error(errno ? errno : EIO));
        drop();
        return false;
      }
      p.x.bytes_done.fetch_add(n, std::memory_order_relaxed);
      if (p.x.cancel.load(std::memory_order_acquire)) {
        drop();
        r.cancelled = true;
        return false;
      }
      continue;
    }
    if (n == 0)
      break;
    if (p.x.cancel.load(std::memory_order_acquire))
      r.cancelled = true;  // the reader's read failed because of the stop
    else if (e.encrypted && p.zip)
      r.wrong_password = true;
    else if (e.encrypted)
      r.error = fmt::format("{} is encrypted, which Orvex can read only in a ZIP", e.path);
    else
      r.error = error_of(p.reader, "the archive can't be read");
    drop();
    return false;
  }
  if (e.mtime != 0) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(e.mtime), 0}};
    futimens(fd, times);
  }
  for (const Attribute &a : p.origin) fsetxattr(fd, a.name, a.value.data(), a.value.size(), 0);
  ::close(fd);
  r.extracted++;
  p.x.files_done.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void make_link(Pass &p, const Entry &e, std::string_view dest, std::string_view name) {
  Extract_Result &r = p.x.result;
  const std::string_view target_path = clean_path(e.link);
  std::optional<std::string_view> to = target_of(target_path, p.x.paths);
  if (target_path.empty() || !to || !safe_path(*to)) {
    r.unsafe++;
    return;
  }
  auto [folder, target_name] = split(*to);
  Walked w = walk_dirs(p.target, folder, false);
  if (w.fd < 0) {
    if (w.blocked)
      r.unsafe++;
    return;
  }
  if (std::optional<Claimed> taken = claim_for(p, dest, name)) {
    if (linkat(w.fd, std::string(target_name).c_str(), p.cache.fd, taken->name.c_str(), 0) == 0)
      r.extracted++;
    if (taken->again)
      r.extracted--;
  }
  ::close(w.fd);
}

}

Extraction::~Extraction() { wipe(password); }

void wipe(std::string &secret) {
  secret.resize(secret.capacity());
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

bool safe_path(std::string_view path) {
  if (path.empty() || path[0] == '/')
    return false;
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? path.size() - start : slash - start);
    if (part == "." || part == "..")
      return false;
    if (slash == std::string_view::npos)
      return true;  // the last component may be empty: a single trailing "/"
    if (part.empty())
      return false;
    start = slash + 1;
  }
}

std::optional<std::string_view> target_of(std::string_view path, const std::vector<std::string> &selected) {
  if (selected.empty())
    return path;
  const std::string *best = nullptr;
  for (const std::string &s : selected) {
    const bool under =
        path == s || (path.size() > s.size() && path.compare(0, s.size(), s) == 0 && path[s.size()] == '/');
    if (under && (!best || s.size() < best->size()))
      best = &s;
  }
  if (!best)
    return std::nullopt;
  const size_t cut = best->rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

Walked walk_dirs(int base, std::string_view path, bool create) {
  Walked out;
  int fd = openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos)
      slash = path.size();
    const std::string part(path.substr(start, slash - start));
    start = slash + 1;
    if (part.empty())
      continue;
    if (create)
      mkdirat(fd, part.c_str(), 0755);
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    ::close(fd);
    if (next < 0) {
      out.blocked = e == ENOTDIR || e == ELOOP || e == ENOENT;
      out.error = e;
      return out;
    }
    fd = next;
  }
  out.fd = fd;
  return out;
}

void dir_cache_close(Dir_Cache &cache) {
  if (cache.fd >= 0)
    ::close(cache.fd);
  cache.fd = -1;
  cache.path.clear();
}

std::optional<std::string> claim(int folder, std::string_view name, Conflict_Answer answer, Extract_Result &result) {
  std::string n(name);
  struct stat st;
  if (fstatat(folder, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return n;
  switch (answer) {
  case Conflict_Answer::Keep_Both: {
    const size_t dot = n.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > 0;
    const std::string stem = has_ext ? n.substr(0, dot) : n, ext = has_ext ? n.substr(dot) : std::string();
    for (int k = 2;; k++) {
      std::string candidate = fmt::format("{} {}{}", stem, k, ext);
      if (!exists_at(folder, candidate))
        return candidate;
    }
  }
  case Conflict_Answer::Replace:
    if (S_ISDIR(st.st_mode) || unlinkat(folder, n.c_str(), 0) != 0)
      break;
    return n;
  case Conflict_Answer::Skip: break;
  }
  result.skipped++;
  return std::nullopt;
}

bool password_opens(const Extraction &x, std::string &error) {
  Utf8_Names utf8;
  Opened opened = open_reader(x.archive, x.password, &x.cancel);
  if (!opened.reader) {
    error = opened.error;
    return false;
  }
  libarchive::archive *a = opened.reader;
  auto buffer = std::make_unique<char[]>(CHECK_BUFFER);
  bool opens = true;
  std::pmr::monotonic_buffer_resource scratch;
  for (;;) {
    libarchive::archive_entry *header = nullptr;
    const int status = archive_read_next_header(a, &header);
    if (status == ARCHIVE_EOF)
      break;
    if (status <= ARCHIVE_FAILED) {
      error = error_of(a, "the archive can't be read");
      opens = false;
      break;
    }
    std::optional<Entry> e = entry_of(header, scratch);
    if (!e || !e->encrypted || e->kind != Entry_Kind::File || !target_of(e->path, x.paths))
      continue;
    la_ssize_t n;
    while ((n = archive_read_data(a, buffer.get(), CHECK_BUFFER)) > 0) {}
    opens = n == 0;
    break;
  }
  archive_read_free(a);
  return opens;
}

std::vector<std::string> conflicts(const std::string &target, const std::vector<std::string> &candidates) {
  std::vector<std::string> out;
  for (const std::string &c : candidates) {
    struct stat st;
    if (lstat((target + "/" + c).c_str(), &st) == 0)
      out.push_back(c);
  }
  return out;
}

void extract(Extraction &x) {
  Utf8_Names utf8;
  Extract_Result &r = x.result;
  Opened opened = open_reader(x.archive, x.password, &x.cancel);
  if (!opened.reader) {
    if (x.cancel.load(std::memory_order_acquire))
      r.cancelled = true;
    else
      r.error = opened.error;
    return;
  }
  Pass p{x};
  p.reader = opened.reader;
  p.target = ::open(x.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (p.target < 0) {
    r.error = fmt::format("{} can't be opened: {}", x.target, system_error(errno));
    return;
  }
  p.origin = origin_of(x.archive);
  p.buffer = std::make_unique<char[]>(EXTRACT_BUFFER);
  if (x.cancel.load(std::memory_order_acquire)) {
    r.cancelled = true;
    return;
  }
  std::pmr::monotonic_buffer_resource scratch;
  for (;;) {
    scratch.release();
    libarchive::archive_entry *header = nullptr;
    const int status = archive_read_next_header(p.reader, &header);
    if (status == ARCHIVE_EOF)
      break;
    if (status <= ARCHIVE_FAILED) {
      if (x.cancel.load(std::memory_order_acquire))
        r.cancelled = true;
      else
        r.error = error_of(p.reader, "the archive can't be read");
      break;
    }
    p.zip = (archive_format(p.reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    std::optional<Entry> e = entry_of(header, scratch);
    if (!e)
      continue;
    std::optional<std::string_view> dest = target_of(e->path, x.paths);
    if (!dest)
      continue;
    if (!safe_path(*dest)) {
      r.unsafe++;
      continue;
    }
    if (e->kind == Entry_Kind::Other) {
      r.special++;
      continue;
    }
    auto [folder, name] = split(*dest);
    if (p.cache.fd < 0 || p.cache.path != folder) {
      dir_cache_close(p.cache);
      Walked w = walk_dirs(p.target, folder, true);
      if (w.fd < 0) {
        if (w.blocked) {
          r.unsafe++;
          continue;
        }
        r.error = fmt::format("{} can't be made: {}", *dest, system_error(w.error));
        break;
      }
      p.cache = {std::string(folder), w.fd};
    }
    bool go_on = true;
    switch (e->kind) {
    case Entry_Kind::File: go_on = write_file(p, *e, *dest, name); break;
    case Entry_Kind::Dir: make_dir(p, *dest, name, e->perm); break;
    case Entry_Kind::Symlink:
      if (std::optional<Claimed> taken = claim_for(p, *dest, name)) {
        if (symlinkat(std::string(e->link).c_str(), p.cache.fd, taken->name.c_str()) == 0) {
          r.extracted++;
          remember(p, p.cache.fd, taken->name);
        }
        if (taken->again)
          r.extracted--;
      }
      break;
    case Entry_Kind::Hardlink: make_link(p, *e, *dest, name); break;
    case Entry_Kind::Other: break;
    }
    if (!go_on || !r.error.empty() || r.wrong_password)
      break;
    if (x.cancel.load(std::memory_order_acquire)) {
      r.cancelled = true;
      break;
    }
  }
  set_dir_modes(p);
}

}
