// Byte sources: the immutable text a buffer was created from and the append-only add sources that
// receive inserted text, with checkpoints every 8 KiB so that the metrics of any span cost at most
// two counts of 8 KiB. A buffer's sources live in its reference-counted `Storage`.
//
// Making a source from a file (reading or mapping it):
//   - read into memory: `auto mem = text::alloc_bytes(size, allocator)`, fill it, then
//     `text::source_make_memory(mem.subspan(skip), mem, allocator)` where `skip` is the length of a
//     byte-order mark to leave out of the text (0 for none); the source frees `mem` when it dies;
//   - mapped: `mmap` the file, call `text::source_make_memory(text_part, whole_mapping, allocator)`
//     and then set the returned source's `kind` to `Source_Kind::Mapped`; the source unmaps
//     `backing` when it dies. Indexing reads every byte once while the call runs.
// Then hand the source to `text::buffer_make` (buffer.h), whose storage owns it from then on.
#pragma once
#include "text/metrics.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

namespace text {

struct Buffer;

constexpr int64_t CHECKPOINT_BLOCK = 8192;
// Sources of at least this many bytes are indexed in parallel chunks of INDEX_CHUNK bytes.
constexpr int64_t PARALLEL_INDEX_MIN = 16777216;
constexpr int64_t INDEX_CHUNK = 4194304;
constexpr int INDEX_THREADS_MAX = 8;
// Insertions up to ADD_SMALL_MAX bytes share add sources of ADD_CAPACITY bytes.
constexpr int64_t ADD_SMALL_MAX = 524288;
constexpr int64_t ADD_CAPACITY = 1048576;

enum class Source_Kind : uint8_t { Memory = 0, Mapped = 1, Add = 2 };

struct Source {
  Source_Kind kind;
  // The text (Memory, Mapped) or the whole writable area (Add).
  std::span<char> data;
  // What to give back when the source dies: the allocation (Memory) or the mapping (Mapped) that
  // contains `data`; empty for Add.
  std::span<char> backing;
  // Bytes of `data` in use. Written by the main thread as add sources fill: other threads never
  // read `len` or `tail`, only the bytes and checkpoints inside the pieces they hold.
  int64_t len;
  // Entry k: metrics of the first k * 8192 bytes; len(data) / 8192 + 1 entries.
  std::span<Metrics> checkpoints;
  // Metrics of bytes [0, len).
  Metrics tail;
  std::pmr::memory_resource *allocator;
  // Stable identity mixed into the priority of the right part of a cut piece, so that tree shapes
  // are reproducible: 0 for the original source, then 1, 2, ... for the storage's add sources.
  uint64_t id;
  // Mapped only: its pages are this process's own copies (source_keep, file_read.h), so changes
  // to the file no longer reach them. Main thread only.
  bool kept;
};

struct Storage {
  std::atomic<int32_t> refs;
  Source *original;  // null for a buffer created empty
  std::pmr::vector<Source *> add;
  std::pmr::memory_resource *allocator;
  uint64_t sources_made;  // add sources made so far, for their `id`
};

// One non-empty span of a source: [start, start + m.bytes).
struct Piece {
  Source *src = nullptr;
  int64_t start = 0;
  Metrics m;
};

// Memory that a `Memory` source can take over (see the top of this file).
std::span<char> alloc_bytes(int64_t n, std::pmr::memory_resource *allocator);
void free_bytes(std::span<char> bytes, std::pmr::memory_resource *allocator);

// New `Memory` source over `data`, whose ownership passes to the source; `backing` is the region
// to free (empty: `data` itself). Builds the checkpoints and `tail` before returning.
Source *source_make_memory(std::span<char> data, std::span<char> backing, std::pmr::memory_resource *allocator);
// Metrics of bytes [0, n); 0 <= n <= len.
Metrics source_prefix(const Source *src, int64_t n);
// Metrics of bytes [start, end); 0 <= start <= end <= len(data).
Metrics source_metrics(const Source *src, int64_t start, int64_t end);
inline int64_t source_free_space(const Source *s) { return int64_t(s->data.size()) - s->len; }
// Frees the bytes by kind (Add: its data; Mapped: unmaps backing; Memory: frees backing), the
// checkpoints and the record. Only a storage's last release calls this for its sources.
void source_destroy(Source *src);

// Checkpoints of blocks [start, end), start a multiple of 8192, summed from zero at `start`.
void index_range(Source *src, int64_t start, int64_t end);
// Builds every checkpoint and `tail` of a complete source: on the calling thread below 16 MiB,
// otherwise in 4 MiB chunks on a pool of at most `max_threads` threads that the caller helps.
void index_source(Source *src, int max_threads = INDEX_THREADS_MAX);
// Pool size for a source of `len` bytes: 0 (calling thread only) below 16 MiB, else
// max(1, min(chunks, max_threads)).
int index_pool_threads(int64_t len, int max_threads = INDEX_THREADS_MAX);
// Runs work(0) ... work(chunks - 1) on a pool of `threads` threads that the calling thread helps,
// and returns when every chunk is done.
void parallel_chunks(int64_t chunks, int threads, const std::function<void(int64_t)> &work);

// Appends bytes to b's add sources and returns the piece covering them; bytes not empty.
Piece add_text(Buffer *b, std::string_view bytes);
// A new empty add source of the given capacity (not yet placed in the storage).
Source *source_make_add(Storage *storage, int64_t capacity);
// Copies bytes at `len`, writing every checkpoint crossed, and updates `len` and `tail`.
void source_append(Source *s, std::string_view bytes);

// A storage with one reference over `original` (may be null).
Storage *storage_make(Source *original, std::pmr::memory_resource *allocator);
void storage_retain(Storage *storage);
// The release that brings `refs` to zero, on whatever thread, destroys every source and the record.
void storage_release(Storage *storage);

}
