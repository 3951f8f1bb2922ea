#include "text/file_save.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/save_temporaries.h"
#include "base/utf8.h"
#include "text/encoding.h"

namespace text {

std::atomic<uint64_t> save_count{0};

namespace {

constexpr size_t TEMP_NAME_MAX = 64;
constexpr std::string_view TEMP_SUFFIX = base::SAVE_TEMPORARY_SUFFIX;
constexpr int IOV_BATCH = 256;
// Links followed by hand through a dangling chain, as many as the system itself follows.
constexpr int MAX_LINK_HOPS = 40;

struct Folder_And_Name {
  std::string folder;  // empty: the current folder
  std::string name;
};

Folder_And_Name split_path(std::string_view target) {
  size_t slash = target.rfind('/');
  if (slash == std::string_view::npos)
    return {"", std::string(target)};
  return {slash == 0 ? "/" : std::string(target.substr(0, slash)), std::string(target.substr(slash + 1))};
}

// The temporary files of one file share this beginning of their names: ".", the file name cut to
// at most 64 bytes (never inside a UTF-8 sequence) and ".".
std::string temporary_prefix(std::string_view name) {
  size_t keep = name.size();
  if (keep > TEMP_NAME_MAX) {
    keep = TEMP_NAME_MAX;
    while (keep > 0 && (uint8_t(name[keep]) & 0xC0) == 0x80) keep--;
  }
  return "." + std::string(name.substr(0, keep)) + ".";
}

// Writes every byte, repeating writes that a signal interrupted; false (errno set, EIO for a
// write that wrote nothing) otherwise.
bool write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0) {
      if (w == 0)
        errno = EIO;
      return false;
    }
    p += w, n -= size_t(w);
  }
  return true;
}

// Streams pieces to the file without copying them, a batch of them per system call.
struct Piece_Writer {
  int fd;
  std::vector<iovec> batch;
  bool failed = false;

  bool add(std::string_view bytes) {
    if (bytes.empty())
      return true;
    batch.push_back({const_cast<char *>(bytes.data()), bytes.size()});
    return batch.size() < IOV_BATCH || flush();
  }

  bool flush() {
    size_t first = 0;
    while (first < batch.size()) {
      ssize_t w = writev(fd, batch.data() + first, int(batch.size() - first));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        if (w == 0)
          errno = EIO;
        failed = true;
        return false;
      }
      auto done = size_t(w);
      while (first < batch.size() && done >= batch[first].iov_len) done -= batch[first++].iov_len;
      if (done > 0) {
        batch[first].iov_base = static_cast<char *>(batch[first].iov_base) + done;
        batch[first].iov_len -= done;
      }
    }
    batch.clear();
    return true;
  }
};

// The converting encodings need the whole text at once; the result holds the encoded bytes, or
// the error when the text cannot be encoded or memory runs out.
struct Encoded {
  File_Error error = File_Error::None;
  char *bytes = nullptr;
  int64_t length = 0;
  char *text = nullptr;  // the whole text as UTF-8
  int64_t text_length = 0;
  ~Encoded() {
    free(bytes);
    free(text);
  }
};

void encode_text(const Save_Text &text, Encoding encoding, Encoded &out, Save_Report &report) {
  out.text = static_cast<char *>(malloc(size_t(text.length) + 1));
  int64_t capacity = encoded_capacity(text.length, encoding);
  out.bytes = static_cast<char *>(malloc(size_t(capacity) + 1));
  if (!out.text || !out.bytes) {
    out.error = File_Error::IO;
    return;
  }
  int64_t at = 0;
  text.each([&](std::string_view piece) {
    if (at + int64_t(piece.size()) > text.length)
      return false;
    std::memcpy(out.text + at, piece.data(), piece.size());
    at += int64_t(piece.size());
    return true;
  });
  out.text_length = at;
  std::string_view whole(out.text, size_t(at));
  out.length = at == text.length ? encode_into(whole, encoding, out.bytes) : -1;
  if (at != text.length) {
    out.error = File_Error::IO;
  } else if (out.length < 0) {
    out.error = File_Error::Unencodable;
    int64_t bad = first_unencodable(whole, encoding);
    if (bad >= 0) {
      base::Utf8_Char ch = base::decode_utf8(whole, size_t(bad));
      report.unencodable_offset = bad;
      report.ill_formed = !ch.well_formed;
      report.unencodable = ch.well_formed ? uint32_t(ch.c) : uint8_t(whole[size_t(bad)]);
      report.unencodable_line = 1 + int64_t(std::count(whole.begin(), whole.begin() + bad, '\n'));
    }
  }
}

// A UTF-16 file may hold what its text cannot: an odd last byte, a surrogate without its pair.
// When the file's bytes still decode to exactly the text being saved, they are what is written,
// so a save without edits changes nothing.
void keep_file_bytes(int target_fd, const struct stat &st, Encoding encoding, Encoded &encoded) {
  std::string_view mark = byte_order_mark(encoding);
  if (st.st_size < off_t(mark.size()) || st.st_size > off_t(DEFAULT_OPEN_OPTIONS.convert_limit))
    return;
  std::string bytes(size_t(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = pread(target_fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return;
    done += size_t(got);
  }
  if (!std::string_view(bytes).starts_with(mark) ||
      std::string_view(bytes).substr(mark.size()) == std::string_view(encoded.bytes, size_t(encoded.length)))
    return;
  if (decoded_length(bytes, encoding) != encoded.text_length)
    return;
  std::string decoded(size_t(encoded.text_length), '\0');
  decode_into(bytes, encoding, decoded.data());
  if (decoded != std::string_view(encoded.text, size_t(encoded.text_length)))
    return;
  auto kept = static_cast<char *>(malloc(bytes.size() - mark.size() + 1));
  if (!kept)
    return;
  std::memcpy(kept, bytes.data() + mark.size(), bytes.size() - mark.size());
  free(encoded.bytes);
  encoded.bytes = kept;
  encoded.length = int64_t(bytes.size() - mark.size());
}

// Copies extended attributes, POSIX access-control lists among them, from the target onto the
// new file. A file system that keeps none, or a namespace this process may not set (trusted.*,
// security.* for an ordinary user), leaves that attribute behind rather than making the file
// unsavable; every other failure fails the save.
int copy_attributes(int from_fd, const char *from_path, int to_fd) {
  auto list = [&](char *buf, size_t size) {
    return from_fd >= 0 ? flistxattr(from_fd, buf, size) : listxattr(from_path, buf, size);
  };
  auto get = [&](const char *name, void *buf, size_t size) {
    return from_fd >= 0 ? fgetxattr(from_fd, name, buf, size) : getxattr(from_path, name, buf, size);
  };
  std::vector<char> names;
  for (;;) {
    ssize_t n = list(nullptr, 0);
    if (n < 0)
      return errno == ENOTSUP ? 0 : errno;
    names.resize(size_t(n));
    n = list(names.data(), names.size());
    if (n >= 0) {
      names.resize(size_t(n));
      break;
    }
    if (errno != ERANGE)
      return errno == ENOTSUP ? 0 : errno;
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const char *name = names.data() + at;
    at += strlen(name) + 1;
    ssize_t size;
    for (;;) {
      size = get(name, nullptr, 0);
      if (size < 0)
        break;
      value.resize(size_t(size));
      size = get(name, value.data(), value.size());
      if (size >= 0 || errno != ERANGE)
        break;
    }
    if (size < 0) {
      if (errno == ENODATA || errno == ENOTSUP)
        continue;
      return errno;
    }
    if (fsetxattr(to_fd, name, value.data(), size_t(size), 0) == 0)
      continue;
    bool user_namespace = strncmp(name, "user.", 5) == 0;
    if (errno == ENOTSUP || (errno == EPERM && !user_namespace))
      continue;
    return errno;
  }
  return 0;
}

// Where a save through `path` writes: the file a symbolic link points to, so that the link stays a
// link, also when that file does not exist yet (a dangling link: the file is created where the
// link points). A loop of links fails with ELOOP; a path that is no link is its own target.
// Answers 0 or the errno of the failure.
int choose_target(const std::string &path, std::string &target) {
  target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return 0;
  if (char *resolved = realpath(path.c_str(), nullptr)) {
    target = resolved;
    free(resolved);
    return 0;
  }
  if (errno != ENOENT)
    return errno;
  // Dangling: follow the links by hand to the name that does not exist.
  std::string at = path;
  for (int hops = 0; hops < MAX_LINK_HOPS; hops++) {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink(at.c_str(), buf.data(), buf.size());
    if (n < 0)
      return errno;
    if (size_t(n) >= buf.size())
      return ENAMETOOLONG;
    std::string next(buf.data(), size_t(n));
    if (next.empty())
      return ENOENT;
    if (next[0] != '/') {
      size_t slash = at.rfind('/');
      next = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + next;
    }
    if (lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT)
        return errno;
      target = next;  // its folder may be missing too: creating the temporary file then says so
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      // It exists after all (it appeared meanwhile, or a folder on the way is a link): resolve again.
      char *resolved = realpath(next.c_str(), nullptr);
      if (!resolved)
        return errno;
      target = resolved;
      free(resolved);
      return 0;
    }
    at = next;
  }
  return ELOOP;
}

// Whether the user may write the existing file. Root may write any file, so a file that grants
// writing to nobody at all (mode 0444) is refused explicitly, as it is to its owner.
bool may_write(const std::string &target, const struct stat &st) {
  if (geteuid() == 0)
    return (st.st_mode & 0222) != 0;
  return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM);
}

// The owner and group of the file being replaced, where the system lets this process give them:
// root gives both; an ordinary user may give a group it belongs to. The save goes on either way.
void keep_owner(int fd, const struct stat &target) {
  struct stat own;
  if (fstat(fd, &own) != 0 || (own.st_uid == target.st_uid && own.st_gid == target.st_gid))
    return;
  if (fchown(fd, target.st_uid, target.st_gid) == 0)
    return;
  if (own.st_gid != target.st_gid)
    (void)fchown(fd, uid_t(-1), target.st_gid);
}

// Saving past the file-size limit raises SIGXFSZ, whose default action ends the process: ignored,
// the write fails with EFBIG and the save with its error. A handler someone installed stays. Looked
// at on every save (one system call) since anything may reset it.
void ignore_file_size_signal() {
  struct sigaction current;
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
    signal(SIGXFSZ, SIG_IGN);
}

// A temporary file of a save that was killed part way stays beside the user's file: the next save
// of that file removes those that earlier saves of the same file left, once their writer is gone.
// Only regular files of this user that carry the exact form of our names for this file are
// touched; a save still writing keeps its file.
void remove_dead_temporaries(const std::string &folder, std::string_view prefix) {
  DIR *d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d)
    return;
  while (dirent *e = readdir(d)) base::remove_dead_save_temporary(dirfd(d), e->d_name, prefix);
  closedir(d);
}

}

std::string temporary_path(std::string_view target, uint64_t number) {
  Folder_And_Name parts = split_path(target);
  std::string path = parts.folder;
  if (!path.empty() && path != "/")
    path += '/';
  path +=
      temporary_prefix(parts.name) + std::to_string(getpid()) + '-' + std::to_string(number) + std::string(TEMP_SUFFIX);
  return path;
}

File_Error save_file(const Node *root, File_Info *info, Save_Report *report) {
  Save_Text text;
  text.length = tree_length(root);
  text.each = [root](const std::function<bool(std::string_view)> &emit) {
    return each_chunk(root, [&](std::string_view bytes) { return emit(bytes); });
  };
  return save_text(text, info, report);
}

namespace {

// The byte-order mark and the text, from the start of an empty file.
bool write_content(int fd, const Save_Text &text, Encoding encoding, const Encoded *encoded) {
  std::string_view mark = byte_order_mark(encoding);
  if (!write_all(fd, mark.data(), mark.size()))
    return false;
  if (encoded)
    return write_all(fd, encoded->bytes, size_t(encoded->length));
  Piece_Writer writer{fd, {}};
  writer.batch.reserve(IOV_BATCH);
  text.each([&](std::string_view piece) { return writer.add(piece); });
  return !writer.failed && writer.flush();
}

// Every byte of `from` from its start, to `to` from its start, which is then cut to that length
// and flushed. False with errno set otherwise.
bool copy_over(int from, int to) {
  char block[1 << 16];
  off_t at = 0;
  if (lseek(to, 0, SEEK_SET) != 0)
    return false;
  for (;;) {
    ssize_t got = pread(from, block, sizeof block, at);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    if (got == 0)
      break;
    if (!write_all(to, block, size_t(got)))
      return false;
    at += got;
  }
  return ftruncate(to, at) == 0 && fsync(to) == 0;
}

// The error of a failed system call, its number kept in the report for the sentence that tells it.
File_Error errno_failure(Save_Report &report, int err) {
  report.system_error = err;
  return file_error_from_errno(err);
}

// A file of this user's only, beside no one's: where a save in place keeps its copies.
struct Aside {
  int fd = -1;
  std::string path;
  ~Aside() {
    if (fd >= 0)
      close(fd);
    if (!path.empty())
      unlink(path.c_str());
  }
};

bool make_aside(const Save_Text &text, const std::string &name, const char *what, Aside &aside) {
  std::string folder = text.aside_folder;
  if (folder.empty()) {
    const char *tmp = getenv("TMPDIR");
    folder = tmp && *tmp ? tmp : "/tmp";
  }
  std::string pattern = folder + "/." + name.substr(0, TEMP_NAME_MAX) + "." + what + "-XXXXXX";
  aside.fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (aside.fd < 0)
    return false;
  aside.path = pattern;
  return true;
}

// Rewrites the file itself, for a file whose name cannot be given to a new file: the text goes
// aside first (reading a mapped file's pages ends before the file changes), then a copy of the
// old bytes, and only then is the file overwritten from the text's copy. A failure part way
// puts the old bytes back, or leaves their copy for the user when even that fails. The file keeps
// its inode, links, owner and set-id bits (which a write by an ordinary user clears).
File_Error save_in_place(const Save_Text &text, const File_Info &info, const std::string &target, const struct stat &st,
                         int target_fd, const Encoded *encoded, Save_Report &report) {
  if (target_fd < 0)
    return File_Error::Permission;  // its old bytes cannot be kept aside first
  std::string name = split_path(target).name;
  Aside new_text, old_bytes;
  if (!make_aside(text, name, "new", new_text) || !write_content(new_text.fd, text, info.encoding, encoded) ||
      fsync(new_text.fd) != 0)
    return errno_failure(report, errno);
  if (!make_aside(text, name, "old", old_bytes) || !copy_over(target_fd, old_bytes.fd))
    return errno_failure(report, errno);
  int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno_failure(report, errno);
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev || !S_ISREG(now.st_mode)) {
    close(fd);
    return File_Error::IO;  // another file took the name meanwhile
  }
  if (!copy_over(new_text.fd, fd)) {
    int err = errno;
    if (!copy_over(old_bytes.fd, fd)) {
      report.old_bytes_kept = old_bytes.path;
      old_bytes.path.clear();  // the only whole copy of the old file: it stays
    }
    close(fd);
    return errno_failure(report, err);
  }
  if (fstat(fd, &now) == 0 && (now.st_mode & 07777) != (st.st_mode & 07777))
    (void)fchmod(fd, st.st_mode & 07777);
  int closed = close(fd);
  if (closed != 0)
    return errno_failure(report, errno);
  report.in_place = true;
  return File_Error::None;
}

}

File_Error save_text(const Save_Text &text, File_Info *info, Save_Report *report) {
  Save_Report scratch;
  Save_Report &rep = report ? *report : scratch;
  ignore_file_size_signal();
  // 1. Through a symbolic link the file it points to is replaced, so the link stays a link.
  std::string target;
  if (int err = choose_target(info->path, target))
    return errno_failure(rep, err);
  struct stat st;
  // A FIFO, a device or a socket stays what it is: no regular file takes its name.
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return S_ISDIR(st.st_mode) ? File_Error::Is_Directory : File_Error::Not_Regular;
  std::string temp = temporary_path(target, save_count.fetch_add(1));

  // Converting first: text that cannot be encoded fails before anything exists on disk.
  Encoded encoded;
  bool converting = info->encoding == Encoding::UTF16_LE || info->encoding == Encoding::UTF16_BE ||
                    info->encoding == Encoding::Latin1;
  if (converting) {
    encode_text(text, info->encoding, encoded, rep);
    if (encoded.error != File_Error::None)
      return encoded.error;
  }

  // 2. The target's permissions (0644 for a new file) and, below, its attributes.
  int target_fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  bool have_status = target_fd >= 0 ? fstat(target_fd, &st) == 0 : stat(target.c_str(), &st) == 0;
  if (have_status && !S_ISREG(st.st_mode)) {
    if (target_fd >= 0)
      close(target_fd);
    return S_ISDIR(st.st_mode) ? File_Error::Is_Directory : File_Error::Not_Regular;
  }
  mode_t mode = have_status ? (st.st_mode & 0777) : 0644;
  if (have_status && !may_write(target, st)) {
    if (target_fd >= 0)
      close(target_fd);
    return File_Error::Permission;
  }
  Folder_And_Name parts = split_path(target);
  remove_dead_temporaries(parts.folder, temporary_prefix(parts.name));
  if (converting && target_fd >= 0 && info->encoding != Encoding::Latin1)
    keep_file_bytes(target_fd, st, info->encoding, encoded);
  const Encoded *converted = converting ? &encoded : nullptr;

  // Renaming a new file over one with other hard links would part it from them; a folder that
  // refuses new files leaves only the file itself to write.
  bool in_place = have_status && st.st_nlink > 1;
  int fd = -1;
  if (!in_place) {
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      int err = errno;
      if (!have_status || (err != EACCES && err != EPERM)) {
        if (target_fd >= 0)
          close(target_fd);
        return errno_failure(rep, err);
      }
      in_place = true;
    }
  }
  if (in_place) {
    File_Error e = save_in_place(text, *info, target, st, target_fd, converted, rep);
    if (target_fd >= 0)
      close(target_fd);
    if (e == File_Error::None)
      info->stamp = stat(info->path.c_str(), &st) == 0 ? stamp_of(st) : File_Stamp{};
    return e;
  }
  // Held on a descriptor of its own until the file has its name, also past the close below, which
  // reports write-back errors: tells later saves that its writer is alive.
  int lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_fd >= 0)
    (void)flock(lock_fd, LOCK_EX | LOCK_NB);
  auto fail = [&](int err) {
    if (fd >= 0)
      close(fd);
    if (lock_fd >= 0)
      close(lock_fd);
    unlink(temp.c_str());
    if (target_fd >= 0)
      close(target_fd);
    return errno_failure(rep, err);
  };

  if (!write_content(fd, text, info->encoding, converted))
    return fail(errno);

  if (fsync(fd) != 0)
    return fail(errno);
  // Before the mode: giving a file away clears its set-id bits.
  if (have_status)
    keep_owner(fd, st);
  // Exactly the target's bits, not those the file-creation mask left.
  if (fchmod(fd, mode) != 0)
    return fail(errno);
  if (have_status) {
    if (int err = copy_attributes(target_fd, target.c_str(), fd))
      return fail(err);
  }
  int closed = close(fd);
  fd = -1;
  if (closed != 0)
    return fail(errno);
  if (rename(temp.c_str(), target.c_str()) != 0)
    return fail(errno);
  if (lock_fd >= 0)
    close(lock_fd);

  // The rename itself reaches stable storage with the folder; the save has happened either way.
  int dir_fd = open(parts.folder.empty() ? "." : parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }

  info->stamp = stat(info->path.c_str(), &st) == 0 ? stamp_of(st) : File_Stamp{};
  if (target_fd >= 0)
    close(target_fd);
  return File_Error::None;
}

std::string save_error_sentence(File_Error e, const File_Info &info, const Save_Report &report) {
  if (e == File_Error::Not_Found) {
    // The file itself is made by the save: what is missing is the folder it goes into.
    std::string_view path = info.path;
    size_t slash = path.rfind('/');
    std::string folder(slash == std::string_view::npos ? std::string_view(".")
                       : slash == 0                    ? std::string_view("/")
                                                       : path.substr(0, slash));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
      return "The folder \u201C" + folder + "\u201D does not exist.";
  }
  if (e != File_Error::Unencodable || report.unencodable_offset < 0)
    return file_error_sentence(e, info.path, "saved", report.system_error);
  const char *encoding = info.encoding == Encoding::Latin1 ? "Latin-1" : "UTF-16";
  std::string what;
  if (report.ill_formed) {
    what = fmt::format("the byte {:02X}, which is not UTF-8,", report.unencodable);
  } else {
    what = fmt::format("\u201C{}\u201D (U+{:04X})", base::utf8_of(char32_t(report.unencodable)), report.unencodable);
  }
  std::string_view name = info.path;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name = name.substr(slash + 1);
  return fmt::format(
      "\u201C{}\u201D cannot be saved in {}: {} on line {} has no place in it. Save it as UTF-8 "
      "to keep every character.",
      name, encoding, what, report.unencodable_line);
}

}
