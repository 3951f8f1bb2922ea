// Project search of one item: an open document's snapshot, a file on disk or one 4 MiB chunk of a
// large file, turned into at most one File_Result (the matches with their lines and previews, in
// one allocation). Also the reading strategy for files on disk and the scratch state a worker
// thread reuses from file to file.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/find.h"

namespace search {

struct Project_Search;

// Chunks of large files searched by several workers at once.
constexpr int64_t CHUNK_BYTES = 4194304;
// Bytes of a chunk's neighbours read with it: line starts and previews look back this far, and
// previews and matches reach this far (plus the longest literal) past its end.
constexpr int64_t CHUNK_LOOK_BACK = 256;
constexpr int64_t CHUNK_LOOK_AHEAD = 256;
// The first read of a file: a byte-order mark, chunk 0 and its look-ahead (plus max_literal_len).
constexpr int64_t FIRST_READ = CHUNK_BYTES + CHUNK_LOOK_AHEAD + 3;
// Only the first bytes decide whether a file is binary.
constexpr int64_t BINARY_TEST_BYTES = 8192;
// Files above this are mapped rather than read when they cannot be split into chunks.
constexpr int64_t MAP_THRESHOLD = 16777216;
// A worker keeps a read buffer up to this capacity for the next file.
constexpr int64_t KEEP_BUFFER_MAX = 8388608;
constexpr int64_t PREVIEW_MAX = 256;
constexpr int64_t PREVIEW_BEFORE = 64;

// One match of a result.
struct Match {
  int64_t start = 0;
  int64_t end = 0;
  int64_t line = 0;             // zero-based line of start (line feeds before it)
  int64_t line_start = 0;       // offset of the first byte of that line
  int64_t end_line = 0;         // zero-based line of end
  int64_t end_column = 0;       // end minus the offset of the first byte of end_line
  std::string_view preview;     // the preview text, inside the result's block
  int64_t preview_start = 0;    // offset of the preview's first byte
  int64_t highlight_start = 0;  // the match inside the preview: 0 <= start <= end <= preview length
  int64_t highlight_end = 0;
};
static_assert(sizeof(Match) == 88);

// A match while it is being built: the end line's start rather than the end column, and the
// preview as a place in the builder's preview text.
struct Match_Draft {
  int64_t start = 0, end = 0;
  int64_t line = 0, line_start = 0;
  int64_t end_line = 0, end_line_start = 0;
  int64_t preview_offset = 0, preview_length = 0;
  int64_t preview_start = 0, highlight_start = 0, highlight_end = 0;
};

// The matches of one file (ascending start), its path and previews in one block.
struct File_Result {
  std::string_view path;
  std::span<Match> matches;
  bool open = false;  // the text came from an open document, not from disk
  // A file read from disk whose path is a symbolic link; asked on the worker that made the result.
  bool link = false;
  void *block = nullptr;
  size_t block_size = 0;
  std::pmr::memory_resource *allocator = nullptr;

  File_Result() = default;
  File_Result(const File_Result &) = delete;
  File_Result &operator=(const File_Result &) = delete;
  File_Result(File_Result &&other) noexcept;
  File_Result &operator=(File_Result &&other) noexcept;
  ~File_Result();
};

// Frees the block; the destructor does this too.
void file_result_destroy(File_Result &result);

// A position reached while walking flat bytes forward.
struct Line_Cursor {
  int64_t offset = 0;
  int64_t line = 0;
  int64_t line_start = 0;  // -1 while not yet known (a chunk without a line feed before it)
};

// Bytes read for a file, kept from file to file without being zeroed.
struct Read_Buffer {
  std::unique_ptr<char[]> bytes;
  int64_t capacity = 0;
};

// The scratch state of one worker thread.
struct Worker {
  Scanner scanner;  // for the query of the search the thread works on, with its stop flag
  std::vector<Match_Range> ranges;
  std::vector<Match_Draft> matches;
  std::string previews;
  std::string path;  // the item's path; c_str() gives the terminating zero
  Read_Buffer buffer;
  // What the last find saw: every match of its range, and whether the limit kept fewer.
  int64_t found = 0;
  bool cut = false;
};

void worker_destroy(Worker &worker);

// The result of one chunk of a large file; lines counted from the chunk's first byte.
struct Chunk_Slot {
  std::pmr::vector<Match_Draft> matches;
  std::pmr::string previews;
  int64_t newlines = 0;
  // Offset after the chunk's last line feed; without one, the start of the line holding the
  // chunk's first byte as far as the look-back shows, else -1.
  int64_t last_line_start = -1;
  bool done = false;
  bool failed = false;  // opening or reading the chunk failed
  int64_t found = 0;    // every match of the chunk's search, kept or not
  bool cut = false;     // the limit kept fewer than it found
};

// One large file searched chunk by chunk. Offsets are relative to the first byte after a
// byte-order mark; chunk k covers [k * CHUNK_BYTES, min((k + 1) * CHUNK_BYTES, size)).
struct Chunk_Job {
  std::pmr::string path;
  int64_t skip_bytes = 0;
  int64_t size = 0;
  std::atomic<int64_t> pending{0};  // chunks not yet finished
  std::pmr::vector<Chunk_Slot> slots;

  explicit Chunk_Job(std::pmr::memory_resource *allocator) : path(allocator), slots(allocator) {}
};

int64_t chunk_count(int64_t size);

// Points the worker's scanner at root (null: empty) and collects the ranges of the matches that
// start in [from, to); returns how many of them the search's limit lets it keep. Past the limit
// the rest are counted (in the search's total and the worker's `found`), not kept, and the search
// goes on counting: the limit bounds what is kept, not what is counted.
int64_t find(Worker &w, Project_Search &search, const text::Node *root, int64_t from, int64_t to);
// Moves the cursor over data (whose first byte has offset base) to target.
void advance_cursor(const char *data, int64_t base, Line_Cursor &cursor, int64_t target);
// Places the match's preview in [window_start, window_start + window.size()) and appends its bytes
// to the worker's preview text; `text_end` is the text's length.
void add_preview(Worker &w, Match_Draft &match, std::string_view window, int64_t window_start, int64_t text_end);
void add_flat_match(Worker &w, std::string_view data, int64_t base, Line_Cursor &cursor, int64_t start, int64_t end,
                    int64_t text_end);
File_Result build_result(Project_Search &search, std::string_view path, std::span<const Match_Draft> matches,
                         std::string_view previews, bool open);

// Flat bytes that are a whole file's text, searched in place; a result is delivered if any
// match is kept.
void search_whole(Worker &w, Project_Search &search, std::string_view path, std::string_view data);
// Open document `index` of the search.
void search_snapshot(Worker &w, Project_Search &search, int64_t index);
// The file at the worker's path.
void search_file(Worker &w, Project_Search &search);
// Chunk k of the job read from disk, searched for matches starting at or after from.
void search_chunk_from(Worker &w, Project_Search &search, Chunk_Job &job, int64_t k, int64_t from);
// Chunk k over bytes already read (base: text offset of their first byte).
void search_chunk_data(Worker &w, Project_Search &search, Chunk_Job &job, int64_t k, std::string_view bytes,
                       int64_t base, int64_t from);
// Called once for every chunk; the call that finishes the last one merges and delivers.
void chunk_done(Worker &w, Project_Search &search, Chunk_Job &job);

struct Opened {
  int fd = -1;
  int error = 0;  // errno when fd < 0
};
// open(O_RDONLY | O_CLOEXEC | O_NONBLOCK) holding one unit of the pool's open semaphore.
Opened open_file(Project_Search &search, const char *path);

}
