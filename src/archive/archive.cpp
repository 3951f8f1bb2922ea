#include "archive/archive.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/libarchive.h"

namespace archive {

using namespace libarchive;

// One UTF-8 locale for the whole process, made once and never freed: threads only switch to it.
static locale_t utf8_locale() {
  static const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return made;
}

Utf8_Names::Utf8_Names() {
  if (locale_t utf8 = utf8_locale()) {
    made_ = utf8;
    before_ = uselocale(utf8);
  }
}

Utf8_Names::~Utf8_Names() {
  if (made_)
    uselocale(locale_t(before_));
}

void Entry_List::push_back(const Entry &e) {
  if (count_ % BLOCK == 0)
    blocks_.push_back(std::make_unique<Entry[]>(size_t(BLOCK)));
  blocks_.back()[size_t(count_ % BLOCK)] = e;
  count_++;
}

void Entry_List::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  count_ = 0;
}

namespace {

// The file under a read handle: read in READ_BLOCK pieces, skipped and sought with lseek.
struct Source {
  std::string path;
  int fd = -1;
  const std::atomic<bool> *cancel = nullptr;
  std::unique_ptr<char[]> block = std::make_unique<char[]>(READ_BLOCK);
  // How far the file has been read, published as it is read, so that the progress moves within
  // a large member: from the end of the opening (whose format tests seek about) until the reader
  // seeks (ZIP and 7-Zip jump to their members), never going back.
  std::atomic<int64_t> *progress = nullptr;
  bool counting = false;
  int64_t offset = 0;  // the file's position (a pipe's bytes read)
};

void source_advance(Source &s, int64_t n) {
  s.offset += n;
  if (s.progress && s.counting && s.offset > s.progress->load(std::memory_order_relaxed))
    s.progress->store(s.offset, std::memory_order_release);
}

int source_open(libarchive::archive *a, void *data) {
  auto *s = static_cast<Source *>(data);
  s->fd = ::open(s->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s->fd < 0) {
    archive_set_error(a, errno, "%s", std::strerror(errno));
    return ARCHIVE_FATAL;
  }
  return ARCHIVE_OK;
}

la_ssize_t source_read(libarchive::archive *a, void *data, const void **buffer) {
  auto *s = static_cast<Source *>(data);
  if (s->cancel && s->cancel->load(std::memory_order_relaxed)) {
    archive_set_error(a, ECANCELED, "%s", std::strerror(ECANCELED));
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(s->fd, s->block.get(), READ_BLOCK);
    if (n >= 0) {
      *buffer = s->block.get();
      source_advance(*s, n);
      return n;
    }
    if (errno != EINTR) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return -1;
    }
  }
}

// Skipping is a seek; when the file cannot seek, libarchive reads past the bytes instead.
la_int64_t source_skip(libarchive::archive *, void *data, la_int64_t request) {
  auto *s = static_cast<Source *>(data);
  off_t here = lseek(s->fd, 0, SEEK_CUR);
  if (here < 0 || lseek(s->fd, request, SEEK_CUR) < 0)
    return 0;
  source_advance(*s, request);
  return request;
}

la_int64_t source_seek(libarchive::archive *a, void *data, la_int64_t offset, int whence) {
  auto *s = static_cast<Source *>(data);
  s->counting = false;
  off_t at = lseek(s->fd, offset, whence);
  if (at < 0) {
    archive_set_error(a, errno, "%s", std::strerror(errno));
    return ARCHIVE_FATAL;
  }
  s->offset = at;
  return at;
}

// libarchive calls the closer exactly once for a source whose open was tried: when that open
// fails, when the handle's filters are closed, or when the handle is freed.
int source_close(libarchive::archive *, void *data) {
  auto *s = static_cast<Source *>(data);
  if (s->fd >= 0)
    ::close(s->fd);
  delete s;
  return ARCHIVE_OK;
}

Format format_of(int code) {
  switch (code & ARCHIVE_FORMAT_BASE_MASK) {
  case ARCHIVE_FORMAT_TAR: return Format::Tar;
  case ARCHIVE_FORMAT_ZIP: return Format::Zip;
  case ARCHIVE_FORMAT_RAR:
  case ARCHIVE_FORMAT_RAR_V5: return Format::Rar;
  case ARCHIVE_FORMAT_7ZIP: return Format::Seven_Zip;
  default: return Format::Other;
  }
}

Filter filter_of(libarchive::archive *a) {
  // The plain file reader is always the last filter: a compressed archive has two or more.
  if (archive_filter_count(a) < 2)
    return Filter::None;
  switch (archive_filter_code(a, 0)) {
  case ARCHIVE_FILTER_GZIP: return Filter::Gzip;
  case ARCHIVE_FILTER_BZIP2: return Filter::Bzip2;
  case ARCHIVE_FILTER_XZ: return Filter::Xz;
  case ARCHIVE_FILTER_LZMA: return Filter::Lzma;
  case ARCHIVE_FILTER_ZSTD: return Filter::Zstd;
  default: return Filter::None;
  }
}

std::string_view either(const char *utf8, const char *raw) {
  const char *s = utf8 ? utf8 : raw;
  return s ? std::string_view(s) : std::string_view();
}

}

libarchive::archive *reader_new(std::string_view passphrase) {
  libarchive::archive *a = archive_read_new();
  if (!a)
    return nullptr;
  archive_read_support_filter_none(a);
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_zstd(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  if (!passphrase.empty())
    archive_read_add_passphrase(a, std::string(passphrase).c_str());
  return a;
}

Opened open_reader(const std::string &path, std::string_view passphrase, const std::atomic<bool> *cancel,
                   std::atomic<int64_t> *progress) {
  Opened out;
  libarchive::archive *a = reader_new(passphrase);
  if (!a) {
    out.error = "the file isn't an archive Orvex can read";
    return out;
  }
  auto *source = new Source;
  source->path = path;
  source->cancel = cancel;
  source->progress = progress;
  archive_read_set_callback_data(a, source);
  archive_read_set_open_callback(a, source_open);
  archive_read_set_read_callback(a, source_read);
  archive_read_set_skip_callback(a, source_skip);
  archive_read_set_seek_callback(a, source_seek);
  archive_read_set_close_callback(a, source_close);
  if (archive_read_open1(a) != ARCHIVE_OK) {
    out.error = error_of(a, "the file isn't an archive Orvex can read");
    archive_read_free(a);
    return out;
  }
  source->counting = true;
  out.reader = a;
  return out;
}

std::string_view clean_path(std::string_view path) {
  for (;;) {
    if (path.size() > 1 && path[0] == '.' && path[1] == '/')
      path.remove_prefix(2);
    else if (!path.empty() && path[0] == '/')
      path.remove_prefix(1);
    else
      break;
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path == ".")
    return {};
  return path;
}

std::string error_of(libarchive::archive *reader, std::string_view fallback) {
  const char *s = reader ? archive_error_string(reader) : nullptr;
  return s && *s ? std::string(s) : std::string(fallback);
}

std::optional<Entry> entry_of(libarchive::archive_entry *e, std::pmr::memory_resource &mem) {
  std::string_view path = clean_path(either(archive_entry_pathname_utf8(e), archive_entry_pathname(e)));
  if (path.empty())
    return std::nullopt;
  Entry out;
  out.path = base::copy_string(mem, path);
  out.size = archive_entry_size(e);
  out.perm = uint16_t(archive_entry_perm(e) & 07777);
  out.encrypted = archive_entry_is_encrypted(e) != 0;
  out.mtime = archive_entry_mtime_is_set(e) ? int64_t(archive_entry_mtime(e)) : 0;
  std::string_view hard = either(archive_entry_hardlink_utf8(e), archive_entry_hardlink(e));
  if (!hard.empty()) {
    out.kind = Entry_Kind::Hardlink;
    out.link = base::copy_string(mem, hard);
    return out;
  }
  switch (archive_entry_filetype(e) & 0170000) {
  case 0120000:
    out.kind = Entry_Kind::Symlink;
    out.link = base::copy_string(mem, either(archive_entry_symlink_utf8(e), archive_entry_symlink(e)));
    break;
  case 0100000: out.kind = Entry_Kind::File; break;
  case 0040000:
    out.kind = Entry_Kind::Dir;
    out.size = 0;
    break;
  default: out.kind = Entry_Kind::Other; break;
  }
  return out;
}

namespace {

// Whether the file holds nothing but zero bytes (up to 16 MiB; a larger file is no empty tar). The
// tar reader takes two zero blocks for the end of an archive, so that any file that begins with a
// KiB of zeros (an ISO image's system area, a disk image) would list as an empty archive.
bool all_zero(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  auto block = std::make_unique<char[]>(READ_BLOCK);
  int64_t total = 0;
  bool zero = true;
  for (ssize_t n; zero && (n = ::read(fd, block.get(), READ_BLOCK)) != 0;) {
    if (n < 0) {
      if (errno == EINTR)
        continue;
      zero = false;
      break;
    }
    total += n;
    for (ssize_t i = 0; i < n && zero; i++) zero = block[size_t(i)] == 0;
    if (total > (int64_t(16) << 20))
      zero = false;
  }
  ::close(fd);
  return zero;
}

}

void list(const std::string &path, Listing &listing) {
  Utf8_Names utf8;
  Opened opened = open_reader(path, {}, &listing.cancel, &listing.bytes_read);
  if (!opened.reader) {
    if (!listing.cancel.load(std::memory_order_acquire))
      listing.error = base::copy_string(*listing.arena, opened.error);
    return;
  }
  libarchive::archive *a = opened.reader;
  bool first = true;
  while (!listing.cancel.load(std::memory_order_acquire)) {
    libarchive::archive_entry *header = nullptr;
    int status = archive_read_next_header(a, &header);
    // Never back: the reads may have published more than the reader has consumed.
    const int64_t consumed = archive_filter_bytes(a, -1);
    if (consumed > listing.bytes_read.load(std::memory_order_relaxed))
      listing.bytes_read.store(consumed, std::memory_order_release);
    if (status == ARCHIVE_EOF) {
      if (first && format_of(archive_format(a)) == Format::Tar && filter_of(a) == Filter::None && !all_zero(path)) {
        listing.error = "the file isn't an archive Orvex can read";
        break;
      }
      listing.complete = true;
      break;
    }
    if (status <= ARCHIVE_FAILED) {
      // A read failed by a stop leaves no error text, as a stop between headers does.
      if (!listing.cancel.load(std::memory_order_acquire))
        listing.error = base::copy_string(*listing.arena, error_of(a, "the archive can't be read"));
      break;
    }
    // Retry and warning headers are used like good ones.
    std::optional<Entry> entry = entry_of(header, *listing.arena);
    if (entry) {
      const int64_t text = int64_t(entry->path.size() + entry->link.size());
      std::string_view cap;
      if (listing.entries.size() >= listing.max_entries)  // read by its only writer: no lock needed
        cap = TOO_MANY_ENTRIES;
      else if (listing.text_bytes + text > listing.max_text_bytes)
        cap = TOO_MUCH_TEXT;
      if (!cap.empty()) {
        listing.error = cap;
        break;
      }
      listing.text_bytes += text;
    }
    {
      std::lock_guard<std::mutex> hold(listing.lock);
      if (first) {
        listing.format = format_of(archive_format(a));
        listing.filter = filter_of(a);
        first = false;
      }
      if (entry)
        listing.entries.push_back(*entry);
    }
  }
  archive_read_free(a);
}

base::List<Entry> listing_take(Listing &listing, int64_t from, std::pmr::memory_resource &mem, int64_t max) {
  std::lock_guard<std::mutex> hold(listing.lock);
  const int64_t n = std::min(int64_t(listing.entries.size()) - from, max);
  if (n <= 0)
    return {};
  auto *out = static_cast<Entry *>(mem.allocate(sizeof(Entry) * size_t(n), alignof(Entry)));
  for (int64_t i = 0; i < n; i++) out[i] = listing.entries[from + i];
  return {out, n};
}

void listing_destroy(Listing &listing) {
  listing.entries.clear();
  listing.error = {};
  listing.arena.reset();
}

}
