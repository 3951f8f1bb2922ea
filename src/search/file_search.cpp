/*
 * Searches a file, a chunk of a file or an open document, and hands the kept matches on as one
 * allocated result. A path is opened, and its size and first bytes choose between a search in
 * memory, a UTF-16 decoding, a guarded mapping and a split into chunks. Each way scans through
 * find, which fills the worker's ranges and takes room from the limit shared by the whole search.
 * The ranges become drafts with line numbers and previews, then move into the result's block.
 * Chunks finish in any order, and the last one to finish repairs overlaps and merges the slots.
 */
#include "search/file_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/utf8.h"
#include "search/search_pool.h"
#include "text/encoding.h"
#include "text/mapped_file.h"

namespace search {

// Relies on the members' default values: the assignment destroys its target first, which must then
// hold no block.
File_Result::File_Result(File_Result &&o) noexcept { *this = std::move(o); }

File_Result &File_Result::operator=(File_Result &&o) noexcept {
  if (this != &o) {
    file_result_destroy(*this);
    // The path and the matches are views into the block, which keeps its address, so copying the
    // views is enough. The source must lose the block, or both destructors would free it.
    path = o.path, matches = o.matches, open = o.open, link = o.link, block = o.block, block_size = o.block_size,
    allocator = o.allocator;
    o.path = {}, o.matches = {}, o.block = nullptr, o.block_size = 0;
  }
  return *this;
}

File_Result::~File_Result() { file_result_destroy(*this); }

// Matches, path and preview text share one block, so one call frees them. Size and alignment must
// equal those given to allocate in result_with_room; the null block makes a second call do
// nothing.
void file_result_destroy(File_Result &r) {
  if (r.block)
    r.allocator->deallocate(r.block, r.block_size, alignof(Match));
  r.block = nullptr, r.block_size = 0, r.path = {}, r.matches = {};
}

void worker_destroy(Worker &w) {
  scanner_destroy(w.scanner);
  w.ranges = {}, w.matches = {}, w.previews = {}, w.path = {};
  w.buffer = {};
}

// Rounds up: CHUNK_BYTES gives 1 chunk, CHUNK_BYTES + 1 gives 2.
int64_t chunk_count(int64_t size) { return (size + CHUNK_BYTES - 1) / CHUNK_BYTES; }

namespace {

// A one-piece text over flat bytes, built on the stack: only byte reads are made through it, so
// the source has no checkpoints.
struct Flat_Text {
  text::Source source{};
  text::Node leaf{};

  // The leaf points at this object's own source, so the object must stay where it was built. Only
  // the byte length is filled in; line numbers of flat data come from Line_Cursor, not from this
  // tree.
  explicit Flat_Text(std::string_view data) {
    source.kind = text::Source_Kind::Memory;
    source.data = {const_cast<char *>(data.data()), data.size()};
    source.len = int64_t(data.size());
    leaf.piece = {&source, 0, text::Metrics{data.size(), 0, 0}};
    leaf.sum = leaf.piece.m;
    leaf.nodes = 1;
  }
  const text::Node *root() const { return source.len > 0 ? &leaf : nullptr; }
};

int64_t newlines_in(const char *p, int64_t n) { return n > 0 ? int64_t(text::count(p, size_t(n)).newlines) : 0; }

// Offset (relative to p) after the last line feed in p[0, n), or -1.
int64_t after_last_newline(const char *p, int64_t n) {
  if (n <= 0)
    return -1;
  // For "ab\ncd" the hit is at 2 and the result is 3, where "cd" starts.
  const void *hit = memrchr(p, '\n', size_t(n));
  return hit ? static_cast<const char *>(hit) - p + 1 : -1;
}

// pread until n bytes, the end of the file or an error other than EINTR; bytes read, -1 on error.
int64_t read_fully(int fd, char *into, int64_t n, int64_t at) {
  int64_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, into + got, size_t(n - got), at + got);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return -1;
    // A result below n therefore means the file ended early; callers use that to notice a file
    // that shrank after its size was taken.
    if (r == 0)
      break;
    got += r;
  }
  return got;
}

// Room for n bytes; the first `keep` bytes stay.
char *reserve(Read_Buffer &b, int64_t n, int64_t keep = 0) {
  // Growing moves the bytes and drops those beyond `keep`, so earlier pointers into the buffer are
  // dead and callers must go on with the returned one. `keep` may not exceed the old capacity.
  if (b.capacity < n) {
    std::unique_ptr<char[]> grown(new char[size_t(n)]);
    if (keep > 0)
      memcpy(grown.get(), b.bytes.get(), size_t(keep));
    b.bytes = std::move(grown);
    b.capacity = n;
  }
  return b.bytes.get();
}

void close_fd(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  close(fd);
}

void unreserve(Project_Search &search, int64_t n) {
  // Without a limit find reserves nothing, so there is nothing to give back.
  if (search.limit > 0 && n > 0)
    search.reserved.fetch_sub(n);
}

}

Opened open_file(Project_Search &search, const char *path) {
  Search_Pool *pool = search.pool;
  if (pool) {
    pool->open_units.acquire();
    const int now = pool->opening.fetch_add(1) + 1;
    // A failed exchange reloads `peak`, so the loop ends when this thread has stored `now` or
    // another has stored at least as much.
    for (int peak = pool->opening_peak.load(); now > peak && !pool->opening_peak.compare_exchange_weak(peak, now);) {}
  }
  Opened out;
  do out.fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (out.fd < 0 && errno == EINTR);
  // errno is saved before the calls on the pool, which could change it. The pool's unit covers
  // just the opening; the descriptor stays with the caller, who closes it.
  out.error = out.fd < 0 ? errno : 0;
  if (pool) {
    pool->opening.fetch_sub(1);
    pool->open_units.release();
  }
  return out;
}

// Scans [from, to) and returns how many ranges at the front of w.ranges the caller may keep.
// w.found is the number counted, kept or not, and w.cut says the limit left some out. Offsets are
// relative to the root's text.
int64_t find(Worker &w, Project_Search &search, const text::Node *root, int64_t from, int64_t to) {
  Scanner &s = w.scanner;
  s.root = root;
  s.length = text::tree_length(root);
  // The worker's scanner serves one text after another, so literal offsets from the last text must
  // not stay.
  s.literal_seen = -1;
  s.literal_none_from = INT64_MAX;
  w.ranges.clear();
  w.found = 0;
  w.cut = false;
  const int64_t room = search.limit == 0 ? 0 : std::max<int64_t>(search.limit - search.reserved.load(), 0);
  if (search.limit > 0 && room == 0) {
    // Nothing more is kept: the matches are only counted.
    w.found = count_all(s, from, to);
    if (w.found > 0 && !search.abandoned.load()) {
      search.found.fetch_add(w.found);
      search.limit_reached.store(true);
      w.cut = true;
    }
    return 0;
  }
  // One more than there is room for shows whether the limit cuts: with limit 100 and 97 reserved,
  // count is 4, and a fourth range proves that more exists than the 3 that fit.
  const int64_t count = search.limit == 0 ? 0 : room + 1;
  // A failed or cut-short scan keeps the matches found before it ended.
  const Scan_Status status = scan_all(s, from, to, &w.ranges, count);
  const int64_t found = int64_t(w.ranges.size());
  w.found = found;
  // The scan stopped at `count`, so the matches after the last range are counted without being
  // stored.
  if (count > 0 && found == count && status == Scan_Status::Found)
    w.found += count_all(s, from, to, &w.ranges.back());
  if (search.abandoned.load() || found == 0)
    return 0;
  search.found.fetch_add(w.found);
  if (search.limit == 0)
    return found;
  int64_t taken = 0;
  // Other workers may have reserved since `room` was read, so the share is worked out again after
  // each failed exchange. With limit 100, 4 ranges found and 99 reserved by now, 1 is taken. This
  // keeps `reserved` from passing the limit.
  for (int64_t reserved = search.reserved.load();;) {
    taken = std::min(found, std::max<int64_t>(search.limit - reserved, 0));
    if (search.reserved.compare_exchange_weak(reserved, reserved + taken))
      break;
  }
  if (taken < w.found) {
    search.limit_reached.store(true);
    w.cut = true;
  }
  return taken;
}

// Moves the cursor forward, counting just the bytes between, so targets must come in rising order.
// From offset 0 of "ab\ncd\nef" to 7 it passes 2 line feeds and sets line_start to 6. With no line
// feed passed, line_start stays as it was, even when it is -1.
void advance_cursor(const char *data, int64_t base, Line_Cursor &c, int64_t target) {
  const char *p = data + (c.offset - base);
  const int64_t n = target - c.offset;
  const int64_t lines = newlines_in(p, n);
  if (lines > 0) {
    c.line += lines;
    c.line_start = c.offset + after_last_newline(p, n);
  }
  c.offset = target;
}

// Cuts the part of the match's first line to show, and places the highlight in it. `window` holds
// the text from w0 on and must contain m.start or end there; m.line_start may be -1 for a chunk's
// match whose line start was not read.
void add_preview(Worker &w, Match_Draft &m, std::string_view window, int64_t w0, int64_t text_end) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(window.data());
  const auto at = [&](int64_t offset) { return bytes[offset - w0]; };
  const int64_t s = m.start, e = m.end, line = m.line_start;
  const int64_t w1 = w0 + int64_t(window.size());
  const int64_t reach = std::min(w1, s + PREVIEW_MAX);
  // g is where the first line ends as far as can be seen; `open` stays true when no line feed was
  // found before `reach`.
  int64_t g = reach;
  bool open = true;
  if (reach > s)
    if (const void *nl = memchr(bytes + (s - w0), '\n', size_t(reach - s))) {
      g = w0 + (static_cast<const uint8_t *>(nl) - bytes);
      open = false;
    }
  // Starts PREVIEW_BEFORE before the match, or earlier when the line ends soon, to fill the
  // preview. If the two constants were 40 and 200, a match at 500 on a line from 0 to 520 would
  // give min(460, 320), so the preview would be 320 to 520.
  int64_t p0 = std::max({w0, line, std::min(s - PREVIEW_BEFORE, g - PREVIEW_MAX)});
  int64_t p1 = std::min(g, p0 + PREVIEW_MAX);
  if (!open && p1 == g && p1 > p0 && at(p1 - 1) == '\r')
    --p1;
  // A start cut into the line may fall inside a UTF-8 character, whose remaining bytes are
  // skipped. The line's own start needs no such step.
  if (line < p0)
    while (p0 < p1 && base::is_utf8_continuation(at(p0))) ++p0;
  if (p1 < g || (open && p1 < text_end)) {
    // Looks back for the last character's lead byte and drops the character if its end was cut
    // off. For a tail of E2 82 the lead is 2 back but needs 3 bytes, so both go; with its third
    // byte present it stays. Three continuation bytes with no lead among them can end a whole
    // 4-byte character, so nothing is dropped.
    for (int64_t back = 1; back <= std::min<int64_t>(3, p1 - p0); ++back) {
      const uint8_t b = at(p1 - back);
      if (base::is_utf8_continuation(b))
        continue;
      const int64_t needs = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (b >= 0xC0 && needs > back)
        p1 -= back;
      break;
    }
  }
  const int64_t length = p1 - p0;
  m.preview_start = p0;
  m.preview_offset = int64_t(w.previews.size());
  m.preview_length = length;
  w.previews.append(window.data() + (p0 - w0), size_t(length));
  // The match may run past the preview or onto later lines, so both ends are clipped. A match that
  // starts on the '\r' removed above gets an empty highlight at the preview's end.
  m.highlight_start = std::clamp<int64_t>(s - p0, 0, length);
  m.highlight_end = std::min(std::max(e - p0, m.highlight_start), length);
}

void add_flat_match(Worker &w, std::string_view data, int64_t base, Line_Cursor &c, int64_t start, int64_t end,
                    int64_t text_end) {
  Match_Draft m;
  m.start = start, m.end = end;
  // The cursor goes to the start, then to the end, and never back, so matches must be added in
  // order and without overlap. A match that takes in its line's line feed ends on the next line,
  // at column 0.
  advance_cursor(data.data(), base, c, start);
  m.line = c.line, m.line_start = c.line_start;
  advance_cursor(data.data(), base, c, end);
  m.end_line = c.line, m.end_line_start = c.line_start;
  add_preview(w, m, data, base, text_end);
  w.matches.push_back(m);
}

namespace {

// A result whose block has room for n matches and the preview text after the path; the matches
// are placed with place_match. Returns where the preview text goes.
char *result_with_room(File_Result &r, Project_Search &search, std::string_view path, size_t n, size_t preview_bytes,
                       bool open) {
  r.allocator = search.allocator;
  r.open = open;
  // The matches come first because they need the alignment; the path and preview bytes after them
  // need none. The minimum of 1 avoids asking for an empty block.
  r.block_size = std::max<size_t>(n * sizeof(Match) + path.size() + preview_bytes, 1);
  r.block = r.allocator->allocate(r.block_size, alignof(Match));
  auto *matches = static_cast<Match *>(r.block);
  char *path_copy = reinterpret_cast<char *>(matches + n);
  if (!path.empty())
    memcpy(path_copy, path.data(), path.size());
  r.path = {path_copy, path.size()};
  r.matches = {matches, n};
  if (!open) {
    struct stat st;
    // The file was opened through its path, following links; lstat looks at the path itself and so
    // tells whether it is one.
    r.link = lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  return path_copy + path.size();
}

// The finished match i of the block from its draft; `previews` is the block's copy of the preview
// text the draft's offset points into.
void place_match(File_Result &r, size_t i, const Match_Draft &d, const char *previews) {
  // The block is raw memory, so each match is constructed in place, and each index must be filled
  // before the result is used. The sixth value is the end's byte column in its line.
  new (&r.matches[i]) Match{d.start,
                            d.end,
                            d.line,
                            d.line_start,
                            d.end_line,
                            d.end - d.end_line_start,
                            {previews + d.preview_offset, size_t(d.preview_length)},
                            d.preview_start,
                            d.highlight_start,
                            d.highlight_end};
}

}

File_Result build_result(Project_Search &search, std::string_view path, std::span<const Match_Draft> drafts,
                         std::string_view previews, bool open) {
  File_Result r;
  char *preview_copy = result_with_room(r, search, path, drafts.size(), previews.size(), open);
  // The drafts' text belongs to the worker, which clears it for the next file, so the result needs
  // its own copy before the matches can point at it.
  if (!previews.empty())
    memcpy(preview_copy, previews.data(), previews.size());
  for (size_t i = 0; i < drafts.size(); ++i) place_match(r, i, drafts[i], preview_copy);
  return r;
}

void search_whole(Worker &w, Project_Search &search, std::string_view path, std::string_view data) {
  Flat_Text flat(data);
  const int64_t kept = find(w, search, flat.root(), 0, int64_t(data.size()));
  // Uses the count, not what was kept, so a file found after the limit was reached still counts as
  // a file with matches.
  if (w.found > 0)
    search.files_found.fetch_add(1);
  if (kept == 0)
    return;
  w.matches.clear();
  w.previews.clear();
  Line_Cursor c{0, 0, 0};
  for (int64_t i = 0; i < kept; ++i)
    add_flat_match(w, data, 0, c, w.ranges[size_t(i)].start, w.ranges[size_t(i)].end, int64_t(data.size()));
  deliver(search, build_result(search, path, w.matches, w.previews, false));
}

void search_snapshot(Worker &w, Project_Search &search, int64_t index) {
  const Open_Document &doc = search.documents[size_t(index)];
  const int64_t kept = find(w, search, doc.root, 0, doc.length);
  if (w.found > 0)
    search.files_found.fetch_add(1);
  if (kept == 0)
    return;
  w.matches.clear();
  w.previews.clear();
  char window[2 * PREVIEW_MAX];
  for (int64_t i = 0; i < kept; ++i) {
    const Match_Range &range = w.ranges[size_t(i)];
    Match_Draft m;
    m.start = range.start, m.end = range.end;
    // Lines are asked of the document's tree, as no flat copy exists for a cursor to walk.
    m.line = text::line_of(doc.root, m.start);
    m.line_start = text::line_start(doc.root, m.line);
    m.end_line = text::line_of(doc.root, m.end);
    m.end_line_start = text::line_start(doc.root, m.end_line);
    // At most PREVIEW_MAX bytes on either side of the start, so the read cannot exceed the window
    // array.
    const int64_t w0 = std::max(m.line_start, m.start - PREVIEW_MAX);
    const int64_t w1 = std::min(doc.length, m.start + PREVIEW_MAX);
    const int64_t got = text::read(doc.root, w0, {window, size_t(w1 - w0)});
    add_preview(w, m, {window, size_t(got)}, w0, doc.length);
    w.matches.push_back(m);
  }
  deliver(search, build_result(search, doc.path, w.matches, w.previews, true));
}

namespace {

// Chunk k of a new job searched from the first read; the other chunks go on the search's stack.
void split_file(Worker &w, Project_Search &search, int64_t skip_bytes, int64_t file_size, std::string_view first) {
  auto *job = std::pmr::polymorphic_allocator<>(search.allocator).new_object<Chunk_Job>(search.allocator);
  job->path = w.path;
  job->skip_bytes = skip_bytes;
  job->size = file_size - skip_bytes;
  const int64_t count = chunk_count(job->size);
  // The count and the slots must be ready before the jobs are listed: another worker may take one
  // as soon as the lock is released.
  job->pending.store(count);
  job->slots.resize(size_t(count));
  {
    std::lock_guard lock(search.mutex);
    search.chunk_files.push_back(job);
    // Listed from the last down to 1, so that taking from the back gives the chunks in file order.
    for (int64_t k = count - 1; k >= 1; --k) search.chunk_jobs.push_back({job, k});
  }
  if (search.pool)
    pool_offer(search.pool, &search);
  search_chunk_data(w, search, *job, 0, first, 0, 0);
  // `pending` includes chunk 0, which was never listed, so it is counted down here. If the others
  // are already finished, the merge runs in this call.
  chunk_done(w, search, *job);
}

// A mapping of the whole file that survives its truncation by another program: the vanished
// part reads as zeros, and matches past the file's new end are dropped.
bool search_mapped(Worker &w, Project_Search &search, int fd, int64_t size, int64_t skip) {
  const text::Guarded_Mapping map = text::map_file_guarded(fd, size);
  // False asks the caller to read the file into the buffer instead; a failed mapping counts as a
  // failure and returns true, so nothing further is tried.
  if (map.status == text::Map_Status::Unguarded)
    return false;
  if (map.status == text::Map_Status::Failed) {
    search.failed.fetch_add(1);
    return true;
  }
  std::string_view data(map.bytes.data() + skip, size_t(size - skip));
  Flat_Text flat(data);
  int64_t kept = find(w, search, flat.root(), 0, int64_t(data.size()));
  if (w.found > 0)
    search.files_found.fetch_add(1);
  if (text::mapping_damaged(map.bytes.data())) {
    struct stat now;
    const int64_t still = fstat(fd, &now) == 0 ? std::max<int64_t>(int64_t(now.st_size) - skip, 0) : 0;
    // Ranges are in order, so those past the new end are at the back. With ends 10, 50 and 90 and
    // 60 bytes left, kept falls from 3 to 2 and one place goes back to the limit.
    int64_t reserved = kept;
    while (kept > 0 && w.ranges[size_t(kept - 1)].end > still) --kept;
    unreserve(search, reserved - kept);
    search.failed.fetch_add(1);
  }
  if (kept > 0) {
    w.matches.clear();
    w.previews.clear();
    Line_Cursor c{0, 0, 0};
    for (int64_t i = 0; i < kept; ++i)
      add_flat_match(w, data, 0, c, w.ranges[size_t(i)].start, w.ranges[size_t(i)].end, int64_t(data.size()));
    deliver(search, build_result(search, w.path, w.matches, w.previews, false));
  }
  // Line counting and previews read the mapped bytes, so the mapping must last until the result
  // has been built.
  text::unmap_guarded(map.bytes);
  return true;
}

// A file that begins with a UTF-16 byte-order mark is read whole and searched in its UTF-8
// decoding, as ripgrep searches such files; its offsets count in that text, as the editor's text of
// it does. The binary test looks at the decoded text.
void search_utf16(Worker &w, Project_Search &search, int fd, char *bytes, int64_t got, int64_t size,
                  text::Encoding encoding) {
  if (got < size) {
    bytes = reserve(w.buffer, size, got);
    const int64_t rest = read_fully(fd, bytes + got, size - got, got);
    if (rest < 0) {
      search.failed.fetch_add(1);
      return;
    }
    got += rest;
  }
  const std::string_view raw(bytes, size_t(got));
  // Sized by the computed length first, then cut to what the decoder wrote.
  std::string decoded(size_t(text::decoded_length(raw, encoding)), '\0');
  decoded.resize(size_t(text::decode_into(raw, encoding, decoded.data())));
  if (memchr(decoded.data(), 0, std::min(decoded.size(), size_t(BINARY_TEST_BYTES))))
    return;
  search_whole(w, search, w.path, decoded);
}

void search_open_file(Worker &w, Project_Search &search, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    search.failed.fetch_add(1);
    return;
  }
  // The open followed a link, so a link to a regular file is searched as that file; FIFOs,
  // sockets, devices and folders are left out (the non-blocking open kept a FIFO from blocking).
  if (!S_ISREG(st.st_mode))
    return;
  const int64_t size = int64_t(st.st_size);
  const int64_t first_max = int64_t(w.scanner.query->max_literal_len) + FIRST_READ;
  const int64_t n = std::min(size, first_max);
  // An empty file still gets a buffer, so the pointer handed to memchr below is not null.
  char *bytes = reserve(w.buffer, std::max<int64_t>(n, 1));
  const int64_t got = read_fully(fd, bytes, n, 0);
  if (got < 0) {
    search.failed.fetch_add(1);
    return;
  }
  // Comes before the zero-byte test, since UTF-16 holds a zero byte for each ASCII character ("A"
  // is 41 00 in little-endian order) and would be taken for binary.
  if (got >= 2 && (memcmp(bytes, "\xFF\xFE", 2) == 0 || memcmp(bytes, "\xFE\xFF", 2) == 0)) {
    search_utf16(w, search, fd, bytes, got, size,
                 bytes[0] == '\xFF' ? text::Encoding::UTF16_LE : text::Encoding::UTF16_BE);
    return;
  }
  if (memchr(bytes, 0, size_t(std::min(got, BINARY_TEST_BYTES))))
    return;
  // Offsets reported for the file count from after the UTF-8 mark, as the scanned data starts
  // there.
  const int64_t skip = got >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  // A short read means the file shrank after fstat, so the bytes at hand are all of it.
  if (size <= first_max || got < n) {
    search_whole(w, search, w.path, {bytes + skip, size_t(got - skip)});
    return;
  }
  if (search.chunkable) {
    split_file(w, search, skip, size, {bytes + skip, size_t(got - skip)});
    return;
  }
  if (size > MAP_THRESHOLD && search_mapped(w, search, fd, size, skip))
    return;
  // The first read is kept and only the rest is fetched; `bytes` is taken again because growing
  // moves the buffer.
  bytes = reserve(w.buffer, size, got);
  const int64_t rest = read_fully(fd, bytes + got, size - got, got);
  if (rest < 0) {
    search.failed.fetch_add(1);
    return;
  }
  search_whole(w, search, w.path, {bytes + skip, size_t(got + rest - skip)});
}

}

void search_file(Worker &w, Project_Search &search) {
  const Opened o = open_file(search, w.path.c_str());
  if (o.fd < 0) {
    // A file that is gone (or a dangling link) has nothing to read; a socket refuses to open.
    if (o.error != ENOENT && o.error != ENOTDIR && o.error != ENXIO)
      search.failed.fetch_add(1);
    return;
  }
  search_open_file(w, search, o.fd);
  close_fd(o.fd);
  // Keeps one big file from holding its memory in the worker for the rest of the search.
  if (w.buffer.capacity > KEEP_BUFFER_MAX)
    w.buffer = {};
}

// Reads chunk k with text around it and searches it from `from`, an offset after any skipped mark.
// On failure `done` is left alone, so a caller searching a chunk again clears it first.
void search_chunk_from(Worker &w, Project_Search &search, Chunk_Job &job, int64_t k, int64_t from) {
  Chunk_Slot &slot = job.slots[size_t(k)];
  const Opened o = open_file(search, job.path.c_str());
  if (o.fd < 0) {
    slot.failed = true;
    return;
  }
  // The bytes before the chunk serve line starts and previews; those after it let a match that
  // starts near the chunk's end be completed.
  const int64_t h = std::max<int64_t>(k * CHUNK_BYTES - CHUNK_LOOK_BACK, 0);
  const int64_t end =
      std::min(job.size, (k + 1) * CHUNK_BYTES + CHUNK_LOOK_AHEAD + int64_t(w.scanner.query->max_literal_len));
  char *bytes = reserve(w.buffer, std::max<int64_t>(end - h, 1));
  const int64_t got = read_fully(o.fd, bytes, end - h, h + job.skip_bytes);
  if (got < 0) {
    slot.failed = true;
    close_fd(o.fd);
    return;
  }
  search_chunk_data(w, search, job, k, {bytes, size_t(got)}, h, from);
  close_fd(o.fd);
}

void search_chunk_data(Worker &w, Project_Search &search, Chunk_Job &job, int64_t k, std::string_view bytes,
                       int64_t base, int64_t from) {
  const int64_t o = k * CHUNK_BYTES;
  const int64_t t = std::min({o + CHUNK_BYTES, job.size, base + int64_t(bytes.size())});
  Chunk_Slot &slot = job.slots[size_t(k)];
  if (t < o) {
    slot.failed = true;  // the file shrank below the chunk
    return;
  }
  // A stop skips chunks not yet begun, leaving `done` false. A later `from` means chunk_done is
  // searching again past an overlap, and that goes on.
  if (from == o && search.stop.load())
    return;
  Flat_Text flat(bytes);
  const int64_t kept = find(w, search, flat.root(), from - base, t - base);
  slot.found = w.found;
  slot.cut = w.cut;
  // Lines count from 0 at the chunk's start and are made absolute in the merge. A line_start of -1
  // means the line began before the bytes read; the look-back below may still find it.
  Line_Cursor c{o, 0, k == 0 ? 0 : -1};
  const int64_t back = after_last_newline(bytes.data(), o - base);
  if (back >= 0)
    c.line_start = base + back;
  const int64_t first_line_start = c.line_start;
  w.matches.clear();
  w.previews.clear();
  for (int64_t i = 0; i < kept; ++i)
    add_flat_match(w, bytes, base, c, base + w.ranges[size_t(i)].start, base + w.ranges[size_t(i)].end, job.size);
  const char *chunk = bytes.data() + (o - base);
  // Counts the chunk's own bytes without the look-ahead, so that the sum over the chunks counts no
  // line feed twice.
  slot.newlines = newlines_in(chunk, t - o);
  const int64_t last = after_last_newline(chunk, t - o);
  slot.last_line_start = last >= 0 ? o + last : first_line_start;
  slot.matches.assign(w.matches.begin(), w.matches.end());
  slot.previews.assign(w.previews.begin(), w.previews.end());
  slot.done = true;
  slot.failed = false;
}

namespace {

// The chunks finish in any order and each keeps what the limit still allows when it does; once
// the limit cut one, what the later ones kept is given back and searched for again from the cut
// chunk on, in order, so that the file's kept matches are its first ones and as many as the limit
// allows. The later chunks' counts stand: only the chunks searched again are counted again.
void keep_first_matches(Worker &w, Project_Search &search, Chunk_Job &job) {
  const size_t count = job.slots.size();
  size_t cut = count;
  // Stops at the first chunk not searched, since the merge takes nothing from there on.
  for (size_t k = 0; k < count && job.slots[k].done; ++k)
    if (job.slots[k].cut) {
      cut = k;
      break;
    }
  if (cut == count || search.abandoned.load())
    return;
  bool kept_after = false;
  for (size_t k = cut + 1; k < count; ++k) kept_after = kept_after || !job.slots[k].matches.empty();
  // If no later chunk kept a match, those kept are already the file's first ones.
  if (!kept_after)
    return;
  int64_t previous_end = 0;
  for (size_t k = 0; k < cut; ++k)
    if (!job.slots[k].matches.empty())
      previous_end = job.slots[k].matches.back().end;
  // Room is given back for all these chunks before any is searched again. With limit 10, chunk 0
  // keeping 4 of 9 and chunk 1 keeping 6, the second pass gives chunk 0 its 9 and chunk 1 the last
  // 1.
  for (size_t k = cut; k < count; ++k) {
    Chunk_Slot &slot = job.slots[k];
    unreserve(search, int64_t(slot.matches.size()));
    slot.matches.clear();
    slot.previews.clear();
  }
  for (size_t k = cut; k < count; ++k) {
    Chunk_Slot &slot = job.slots[k];
    if (!slot.done || search.limit - search.reserved.load() <= 0)
      break;
    // find adds the new count to search.found, so the old one is taken off first.
    search.found.fetch_sub(slot.found);
    slot.done = false;
    search_chunk_from(w, search, job, int64_t(k), std::max(int64_t(k) * CHUNK_BYTES, previous_end));
    if (!slot.done || slot.cut)
      break;
    if (!slot.matches.empty())
      previous_end = slot.matches.back().end;
  }
}

}

void chunk_done(Worker &w, Project_Search &search, Chunk_Job &job) {
  // fetch_sub returns the value before it, so 1 marks the last chunk. Slots are written before
  // their count-down, so this caller sees them finished and has them to itself.
  if (job.pending.fetch_sub(1) != 1)
    return;
  const size_t count = job.slots.size();
  // A match of one chunk may run into the next, whose first matches then overlap it: search that
  // chunk again from the end of the match.
  int64_t previous_end = 0;
  for (size_t k = 0; k < count && job.slots[k].done; ++k) {
    Chunk_Slot &slot = job.slots[k];
    // If chunks were 100 bytes, a match from 95 to 105 would overlap one at 102 in the next chunk,
    // which is then searched again from 105. Testing the first match is enough, as the others
    // start later.
    if (!slot.matches.empty() && slot.matches.front().start < previous_end) {
      unreserve(search, int64_t(slot.matches.size()));
      search.found.fetch_sub(slot.found);
      slot.matches.clear();
      slot.previews.clear();
      slot.done = false;
      search_chunk_from(w, search, job, int64_t(k), previous_end);
      if (!slot.done)
        break;
    }
    if (!slot.matches.empty())
      previous_end = slot.matches.back().end;
  }
  keep_first_matches(w, search, job);
  int64_t file_found = 0;
  for (const Chunk_Slot &slot : job.slots) file_found += slot.found;
  if (file_found > 0)
    search.files_found.fetch_add(1);
  // The slots up to the first one not searched are merged straight into the result's block; the
  // rest are dropped.
  size_t kept = 0, n = 0, preview_bytes = 0;
  bool failed = false;
  for (const Chunk_Slot &slot : job.slots) failed = failed || slot.failed;
  // Only an unbroken run of chunks can be merged: line numbers need the line feeds of each chunk
  // before.
  while (kept < count && job.slots[kept].done) {
    n += job.slots[kept].matches.size();
    preview_bytes += job.slots[kept].previews.size();
    ++kept;
  }
  for (size_t k = kept; k < count; ++k) unreserve(search, int64_t(job.slots[k].matches.size()));
  if (failed)
    search.failed.fetch_add(1);
  const auto free_slot = [&](Chunk_Slot &slot) {
    // Assigning an empty container gives up the storage, which clear() would keep; the job itself
    // stays listed in search.chunk_files.
    slot.matches = std::pmr::vector<Match_Draft>(search.allocator);
    slot.previews = std::pmr::string(search.allocator);
  };
  if (n == 0 || search.abandoned.load()) {
    for (Chunk_Slot &slot : job.slots) free_slot(slot);
    return;
  }
  File_Result r;
  char *previews = result_with_room(r, search, job.path, n, preview_bytes, false);
  int64_t line_offset = 0, last_line_start = 0, preview_base = 0;
  size_t i = 0;
  for (size_t k = 0; k < kept; ++k) {
    Chunk_Slot &slot = job.slots[k];
    if (!slot.previews.empty())
      memcpy(previews + preview_base, slot.previews.data(), slot.previews.size());
    for (Match_Draft m : slot.matches) {
      m.line += line_offset;
      m.end_line += line_offset;
      if (m.line_start < 0)
        m.line_start = last_line_start;
      // Still -1 means no line feed came before the match's end, so it ends on the line it starts
      // on. This needs the line_start set just above.
      if (m.end_line_start < 0)
        m.end_line_start = m.line_start;
      m.preview_offset += preview_base;
      place_match(r, i++, m, previews);
    }
    preview_base += int64_t(slot.previews.size());
    line_offset += slot.newlines;
    // A chunk without a known line start leaves the earlier one standing, so a line may span
    // several chunks.
    if (slot.last_line_start >= 0)
      last_line_start = slot.last_line_start;
    // Frees each slot once copied, so drafts and result do not both stay in memory in full.
    free_slot(slot);
  }
  for (size_t k = kept; k < count; ++k) free_slot(job.slots[k]);
  deliver(search, std::move(r));
}

}
