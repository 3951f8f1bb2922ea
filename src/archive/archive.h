// Reading an archive's table of contents through libarchive: 7-Zip, RAR 4 and 5, tar and ZIP, plain
// or inside gzip, bzip2, xz, lzma or zstd. Each header becomes a small `Entry` whose text lives in
// the listing's arena; `list` runs on a worker and appends entries one at a time under the
// listing's lock, while the main thread takes copies of the new ones every frame. Nothing here
// knows the user interface.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/arena.h"

namespace libarchive {
struct archive;
struct archive_entry;
}

namespace archive {

enum class Entry_Kind : uint8_t { File = 0, Dir = 1, Symlink = 2, Hardlink = 3, Other = 4 };
// The container, decided from the first header.
enum class Format : uint8_t { Other = 0, Zip = 1, Tar = 2, Seven_Zip = 3, Rar = 4 };
// The outer compression, decided from the first header.
enum class Filter : uint8_t { None = 0, Gzip = 1, Bzip2 = 2, Xz = 3, Lzma = 4, Zstd = 5 };

// One header as the rest of the program sees it. The texts point into the memory the entry was
// made in (a listing's arena).
struct Entry {
  std::string_view path;  // cleaned by clean_path; never empty
  std::string_view link;  // a hard link's target path or a symbolic link's text; empty otherwise
  int64_t size = 0;       // as the header states it; 0 for a folder
  int64_t mtime = 0;      // seconds since 1970; 0 when the header has none
  uint16_t perm = 0;      // mode & 07777
  Entry_Kind kind = Entry_Kind::File;
  bool encrypted = false;  // the header says the data (or metadata) is encrypted
};

// What a listing holds before it stops with an error of its own: about 150 bytes of records per
// entry besides its text (entry, tree node and index slot), so that a hostile archive of millions
// of empty members cannot fill memory.
constexpr int64_t MAX_ENTRIES = 5'000'000;
constexpr int64_t MAX_TEXT_BYTES = int64_t(1) << 30;
constexpr std::string_view TOO_MANY_ENTRIES = "Orvex lists at most 5,000,000 entries of an archive";
constexpr std::string_view TOO_MUCH_TEXT = "Orvex lists at most 1 GiB of entry names of an archive";

// The reader's block size: the file is read 64 KiB at a time.
constexpr size_t READ_BLOCK = 65536;

// The entries of a listing, in blocks that never move once made: an append never copies the
// entries already there, so the lock is held for one record's store.
class Entry_List {
 public:
  static constexpr int64_t BLOCK = 4096;
  int64_t size() const { return count_; }
  const Entry &operator[](int64_t i) const { return blocks_[size_t(i / BLOCK)][size_t(i % BLOCK)]; }
  void push_back(const Entry &e);
  void clear();

 private:
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  int64_t count_ = 0;
};

// The result of reading one archive's table of contents: filled by the worker, read by the main
// thread. `entries`, `format` and `filter` are guarded by `lock`; `error` and `complete` are
// written by the worker before it hands the job over and read only after that.
struct Listing {
  std::mutex lock;
  Entry_List entries;
  Format format = Format::Other;
  Filter filter = Filter::None;
  std::atomic<int64_t> bytes_read{0};  // file bytes read, published as they are read; never going back
  std::atomic<bool> cancel{false};
  std::string_view error;  // why the reading stopped early; empty at the end or when cancelled
  std::unique_ptr<base::Arena> arena = base::make_arena();  // every entry's text and the error
  int64_t text_bytes = 0;  // path and link bytes held in the arena (the worker's count)
  bool complete = false;   // the reading reached the end of the archive
  // The caps, lowered only by tests.
  int64_t max_entries = MAX_ENTRIES;
  int64_t max_text_bytes = MAX_TEXT_BYTES;
};

struct Opened {
  libarchive::archive *reader = nullptr;  // null on failure
  std::string error;
};

// While it lives, the calling thread's character type is UTF-8 (C.UTF-8), whatever the process's
// locale: libarchive converts the names it stores in UTF-16 or a declared charset (RAR, ZIP, 7-Zip)
// through the thread's locale, and under the C locale every name outside ASCII would be lost. Every
// read handle is made and used inside one.
class Utf8_Names {
 public:
  Utf8_Names();
  ~Utf8_Names();
  Utf8_Names(const Utf8_Names &) = delete;
  Utf8_Names &operator=(const Utf8_Names &) = delete;

 private:
  void *made_ = nullptr;    // the process's UTF-8 locale (a locale_t), when it could be made
  void *before_ = nullptr;  // the thread's locale before it
};

// A new read handle with the filters and formats the program reads (and no others), the passphrase
// added when not empty; not yet opened. Null when libarchive cannot make one.
libarchive::archive *reader_new(std::string_view passphrase);

// A read handle over the file with the filters and formats above (no others: a cpio, an ISO or an
// ar file fails here), the passphrase added when not empty. The file is read in READ_BLOCK pieces;
// once `cancel` (when given) is set, the next read fails, so that a long skip through compressed
// data stops within one block. On failure the handle is freed and the error is libarchive's text or
// "the file isn't an archive Orvex can read". With `progress`, the bytes read from the file in
// order are published there as they are read, until the reader first seeks.
Opened open_reader(const std::string &path, std::string_view passphrase, const std::atomic<bool> *cancel = nullptr,
                   std::atomic<int64_t> *progress = nullptr);

// Leading "./" (while longer than one byte) and "/" removed repeatedly, then trailing "/"; a lone
// "." becomes empty. A view into `path`.
std::string_view clean_path(std::string_view path);

// libarchive's message for the handle, or the fallback when it has none.
std::string error_of(libarchive::archive *reader, std::string_view fallback);

// The entry of a header, its texts copied into `mem`; nothing for a header whose cleaned path is
// empty (".", "./", "/").
std::optional<Entry> entry_of(libarchive::archive_entry *e, std::pmr::memory_resource &mem);

// The worker's whole job: reads every header into the listing until the end, an error, a cap or
// `cancel`.
void list(const std::string &path, Listing &listing);

// Copies of the entries from index `from` on, at most `max` of them, made under the lock in `mem`
// (their text still points into the listing's arena); empty when nothing new arrived.
base::List<Entry> listing_take(Listing &listing, int64_t from, std::pmr::memory_resource &mem, int64_t max = INT64_MAX);

// Frees the entries and the arena (every text of the listing).
void listing_destroy(Listing &listing);

}
