/*
 * Picks a free name for a duplicate and copies a file, link or folder tree to a new path. The tree
 * copy first refuses a folder target that lies inside its source, then opens both parent folders
 * and recurses with names relative to open directory descriptors. Links are recreated rather than
 * followed, and the first error ends the copy, leaving in place what was made by then.
 */
#include "project/file_copy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace project {

namespace {

// The integer after " copy ": a sign and a base prefix are read as strtol does with base 0.
bool copy_number(std::string_view rest, long long &n) {
  if (rest.empty())
    return false;
  std::string s(rest);
  char *end = nullptr;
  // strtoll reports overflow through errno, which success leaves untouched, so it is cleared
  // first. The end check refuses trailing text such as "2b".
  errno = 0;
  n = std::strtoll(s.c_str(), &end, 0);
  return errno == 0 && end == s.c_str() + s.size() && end != s.c_str();
}

std::string real_or_empty(const std::string &path) {
  char *r = ::realpath(path.c_str(), nullptr);
  std::string out = r ? r : "";
  std::free(r);
  return out;
}

std::string parent_of(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

Op_Error copy_file_data(int in, int out) {
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions, which is what lets the
    // buffer loop below carry on without repeating or skipping bytes. A call may copy less than
    // asked, so only 0 counts as the end.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0)
      return Op_Error::None;
    if (n > 0)
      continue;
    if (errno == EINTR)
      continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return op_error_of(errno);
    break;
  }
  // A file system that cannot copy in the kernel: through a buffer, from where it stopped.
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return op_error_of(errno);
    if (n == 0)
      return Op_Error::None;
    // write may take only part of the buffer; the rest is offered again before the next read.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w < 0)
        return op_error_of(errno);
      done += w;
    }
  }
}

Op_Error copy_entry(int src_dir, const char *src_name, int dst_dir, const char *dst_name) {
  struct stat st;
  if (fstatat(src_dir, src_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return op_error_of(errno);
  if (S_ISLNK(st.st_mode)) {
    // Some file systems report size 0 for a link, hence the fallback length. readlinkat adds no
    // terminator, so the string is built from the returned count.
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlinkat(src_dir, src_name, buf.data(), buf.size());
    if (n < 0)
      return op_error_of(errno);
    std::string to(buf.data(), size_t(n));
    if (symlinkat(to.c_str(), dst_dir, dst_name) != 0)
      return op_error_of(errno);
    return Op_Error::None;
  }
  if (S_ISDIR(st.st_mode)) {
    int in = openat(src_dir, src_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
      return op_error_of(errno);
    // Made writable for the copy; the folder's own mode follows once its entries are in.
    if (mkdirat(dst_dir, dst_name, (st.st_mode & 07777) | S_IRWXU) != 0) {
      // Saved before close, which may overwrite errno.
      int e = errno;
      ::close(in);
      return op_error_of(e);
    }
    int out = openat(dst_dir, dst_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) {
      int e = errno;
      ::close(in);
      return op_error_of(e);
    }
    // On success the stream owns the descriptor and closedir closes it; on failure it still has to
    // be closed here.
    DIR *d = fdopendir(in);
    if (!d) {
      int e = errno;
      ::close(in);
      ::close(out);
      return op_error_of(e);
    }
    Op_Error err = Op_Error::None;
    while (err == Op_Error::None) {
      // readdir returns null both at the end and on failure; only errno tells them apart, so it is
      // cleared before each call.
      errno = 0;
      dirent *e = readdir(d);
      if (!e) {
        if (errno != 0)
          err = op_error_of(errno);
        break;
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
        continue;
      err = copy_entry(dirfd(d), e->d_name, out, e->d_name);
    }
    closedir(d);
    // Set through the descriptor because the umask may have cut bits from the mode given to
    // mkdirat. Doing it last lets a read-only folder be filled first.
    if (err == Op_Error::None && fchmod(out, st.st_mode & 07777) != 0)
      err = op_error_of(errno);
    ::close(out);
    return err;
  }
  if (!S_ISREG(st.st_mode))
    return Op_Error::Other;  // sockets, pipes and devices are not copied
  int in = openat(src_dir, src_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0)
    return op_error_of(errno);
  // O_EXCL makes an existing target an error instead of overwriting it.
  int out = openat(dst_dir, dst_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return op_error_of(e);
  }
  Op_Error err = copy_file_data(in, out);
  if (err == Op_Error::None && fchmod(out, st.st_mode & 07777) != 0)
    err = op_error_of(errno);
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts unless an earlier
  // error is already held.
  if (::close(out) != 0 && err == Op_Error::None)
    err = op_error_of(errno);
  return err;
}

}  // namespace

std::string copy_name(std::string_view name, bool is_folder, const std::function<bool(std::string_view)> &taken) {
  std::string stem(name), ext;
  size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" becomes ".profile copy", while "a.tar.gz"
  // becomes "a.tar copy.gz".
  if (!is_folder && dot != std::string_view::npos && dot > 0) {
    stem = std::string(name.substr(0, dot));
    ext = std::string(name.substr(dot));
  }
  long long n = 0;
  size_t q = stem.rfind(" copy");
  // An existing suffix is counted on rather than stacked: "a copy" gives n = 1 and "a copy 3"
  // gives n = 3, so the first names tried are "a copy 2" and "a copy 4". A name with nothing
  // before " copy" keeps it as its stem.
  if (stem.size() >= 6 && q != std::string::npos && q > 0) {
    if (q + 5 == stem.size()) {
      stem.resize(q);
      n = 1;
    } else if (stem[q + 5] == ' ') {
      long long k = 0;
      // Numbers below 2 are never generated here, so "a copy 1" is taken as a plain name and
      // becomes "a copy 1 copy".
      if (copy_number(std::string_view(stem).substr(q + 6), k) && k >= 2) {
        stem.resize(q);
        n = k;
      }
    }
  }
  std::string out;
  do {
    n++;
    out = n == 1 ? stem + " copy" + ext : stem + " copy " + std::to_string(n) + ext;
  } while (taken(out));
  return out;
}

Op_Error copy_tree(std::string_view source, std::string_view target) {
  std::string src(source), dst(target);
  struct stat st;
  if (lstat(src.c_str(), &st) != 0)
    return op_error_of(errno);
  std::string dst_parent = parent_of(dst);
  if (S_ISDIR(st.st_mode)) {
    // Real paths, so that a path through a link cannot hide that the target is inside the source.
    std::string real_src = real_or_empty(src), real_parent = real_or_empty(dst_parent);
    if (real_src.empty() || real_parent.empty())
      return Op_Error::Not_Found;
    // The slash keeps siblings apart: for source "/a/b", parent "/a/b/c" is refused but "/a/bc" is
    // not. The root is tested separately, since "//" would match no real path. Copying into the
    // source could make the walk meet its own output.
    if (real_parent == real_src || real_parent.compare(0, real_src.size() + 1, real_src + "/") == 0 || real_src == "/")
      return Op_Error::Bad_Target;
  }
  int sd = ::open(parent_of(src).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sd < 0)
    return op_error_of(errno);
  int dd = ::open(dst_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dd < 0) {
    int e = errno;
    ::close(sd);
    return op_error_of(e);
  }
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  std::string src_name = src.substr(src.rfind('/') + 1), dst_name = dst.substr(dst.rfind('/') + 1);
  Op_Error err = copy_entry(sd, src_name.c_str(), dd, dst_name.c_str());
  ::close(sd);
  ::close(dd);
  return err;
}

}
