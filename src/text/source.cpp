/*
 * Makes, indexes, fills and frees the byte stores that pieces point into. Checkpoint k of a source
 * holds the metrics of its first k * CHECKPOINT_BLOCK bytes, so measuring a range takes a lookup
 * or two and the counting of partial blocks, however long the range. Memory sources are indexed
 * when made, on several threads if large; add sources start empty and extend their index with each
 * append. A reference-counted storage owns the sources and destroys them when its last reference
 * goes.
 */
#include "text/source.h"

#include "base/assert.h"
#include "text/buffer.h"
#include "text/mapped_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace text {

// Byte areas are aligned for the vector loads of counting (they work unaligned too).
constexpr size_t BYTES_ALIGN = 64;

std::span<char> alloc_bytes(int64_t n, std::pmr::memory_resource *allocator) {
  ORVEX_BOUNDS(n >= 0);
  if (n == 0)
    return {};
  return {static_cast<char *>(allocator->allocate(size_t(n), BYTES_ALIGN)), size_t(n)};
}

// The span must be the one `alloc_bytes` returned, not a slice of it, since its address and size
// go back to the allocator; an empty one was never allocated.
void free_bytes(std::span<char> bytes, std::pmr::memory_resource *allocator) {
  if (!bytes.empty())
    allocator->deallocate(bytes.data(), bytes.size(), BYTES_ALIGN);
}

static std::span<Metrics> alloc_checkpoints(int64_t capacity, std::pmr::memory_resource *allocator) {
  // One entry per full block plus entry 0 for the empty prefix: a capacity of 2.5 blocks gives
  // entries 0, 1 and 2.
  size_t n = size_t(capacity / CHECKPOINT_BLOCK + 1);
  auto p = static_cast<Metrics *>(allocator->allocate(n * sizeof(Metrics), alignof(Metrics)));
  // The zeros matter: indexing and appending write from entry 1 up, and `source_prefix` reads
  // entry 0 for offsets in the first block.
  std::uninitialized_value_construct_n(p, n);
  return {p, n};
}

static Source *source_alloc(std::pmr::memory_resource *allocator) {
  return new (allocator->allocate(sizeof(Source), alignof(Source))) Source{};
}

// Sums start from zero at `start`, and the entry at `start` itself is left alone. Ranges that meet
// at a block boundary therefore write different entries and can run on different threads. A
// partial last block gets no entry.
void index_range(Source *src, int64_t start, int64_t end) {
  ORVEX_BOUNDS(start % CHECKPOINT_BLOCK == 0 && 0 <= start && start <= end && end <= int64_t(src->data.size()));
  Metrics sum;
  for (int64_t p = start; p + CHECKPOINT_BLOCK <= end; p += CHECKPOINT_BLOCK) {
    sum += count(src->data.data() + p, size_t(CHECKPOINT_BLOCK));
    src->checkpoints[size_t((p + CHECKPOINT_BLOCK) / CHECKPOINT_BLOCK)] = sum;
  }
}

int index_pool_threads(int64_t len, int max_threads) {
  if (len < PARALLEL_INDEX_MIN)
    return 0;
  int64_t chunks = (len + INDEX_CHUNK - 1) / INDEX_CHUNK;
  // At least one thread even if `max_threads` is zero or less, because 0 tells `index_source` to
  // index without the pool.
  return int(std::max<int64_t>(1, std::min<int64_t>(chunks, max_threads)));
}

void parallel_chunks(int64_t chunks, int threads, const std::function<void(int64_t)> &work) {
  // The counter only hands out distinct indices, so relaxed order is enough; the joins below make
  // the results visible to the caller.
  std::atomic<int64_t> next{0};
  auto take = [&] {
    for (int64_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) work(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(size_t(std::max(threads, 0)));
  for (int t = 0; t < threads; t++) pool.emplace_back(take);
  // The calling thread works too, so `threads` of 0 still completes all chunks.
  take();
  for (auto &t : pool) t.join();
}

void index_source(Source *src, int max_threads) {
  int64_t len = src->len;
  int threads = index_pool_threads(len, max_threads);
  if (threads == 0) {
    index_range(src, 0, len);
  } else {
    int64_t chunks = (len + INDEX_CHUNK - 1) / INDEX_CHUNK;
    parallel_chunks(chunks, threads,
                    [&](int64_t i) { index_range(src, i * INDEX_CHUNK, std::min((i + 1) * INDEX_CHUNK, len)); });

    // Each chunk's checkpoints start from zero at the chunk; add the running total of the chunks
    // before it. A chunk spans exactly 512 checkpoints.
    const int64_t per_chunk = INDEX_CHUNK / CHECKPOINT_BLOCK;
    const int64_t last_entry = int64_t(src->checkpoints.size()) - 1;
    Metrics total;
    for (int64_t i = 0; i < chunks; i++) {
      int64_t start = i * INDEX_CHUNK, end = std::min(start + INDEX_CHUNK, len);
      Metrics own;
      // A last chunk shorter than a block wrote no entry: end / CHECKPOINT_BLOCK would name the
      // previous chunk's last one, which already includes the running total.
      if (end - start >= CHECKPOINT_BLOCK) {
        int64_t boundary = end / CHECKPOINT_BLOCK * CHECKPOINT_BLOCK;
        // Must be read before the loop below adds `total` to this entry. For a chunk of 2.5 blocks
        // it covers two blocks and the count adds the half.
        own = src->checkpoints[size_t(end / CHECKPOINT_BLOCK)] +
              count(src->data.data() + boundary, size_t(end - boundary));
      } else {
        own = count(src->data.data() + start, size_t(end - start));
      }
      // With 512 entries per chunk, chunk 1 corrects entries 513 to 1024; entry 512 belongs to
      // chunk 0. The last chunk may stop earlier, at `last_entry`.
      for (int64_t e = i * per_chunk + 1; e <= std::min(i * per_chunk + per_chunk, last_entry); e++)
        src->checkpoints[size_t(e)] += total;
      total += own;
    }
  }
  // Comes after the correction, since it reads the last checkpoint.
  src->tail = source_prefix(src, len);
}

// Takes ownership of the bytes. `data` may be a part of `backing`, the block that is freed in the
// end; an empty `backing` means `data` is the whole block. It must come from the same allocator
// with the alignment of `alloc_bytes`.
Source *source_make_memory(std::span<char> data, std::span<char> backing, std::pmr::memory_resource *allocator) {
  Source *src = source_alloc(allocator);
  src->kind = Source_Kind::Memory;
  src->data = data;
  src->backing = backing.empty() ? data : backing;
  src->len = int64_t(data.size());
  src->checkpoints = alloc_checkpoints(src->len, allocator);
  src->allocator = allocator;
  src->id = 0;
  index_source(src);
  return src;
}

// For n two blocks and 100 bytes in, this is checkpoint 2 plus a count of 100 bytes. In an add
// source the check covers the capacity, so n must also stay within the bytes already written.
Metrics source_prefix(const Source *src, int64_t n) {
  // Bounded by the data's size rather than `len`: readers on other threads must not read `len`.
  ORVEX_BOUNDS(0 <= n && n <= int64_t(src->data.size()));
  int64_t k = n / CHECKPOINT_BLOCK;
  int64_t base = k * CHECKPOINT_BLOCK;
  return src->checkpoints[size_t(k)] + count(src->data.data() + base, size_t(n - base));
}

Metrics source_metrics(const Source *src, int64_t start, int64_t end) {
  ORVEX_BOUNDS(0 <= start && start <= end && end <= int64_t(src->data.size()));
  if (end - start <= CHECKPOINT_BLOCK)
    return count(src->data.data() + start, size_t(end - start));
  // Metrics add up over adjacent spans, so subtracting prefixes is exact.
  return source_prefix(src, end) - source_prefix(src, start);
}

void source_destroy(Source *src) {
  std::pmr::memory_resource *allocator = src->allocator;
  switch (src->kind) {
  case Source_Kind::Add: free_bytes(src->data, allocator); break;
  case Source_Kind::Mapped: unmap_guarded(src->backing); break;
  case Source_Kind::Memory: free_bytes(src->backing, allocator); break;
  }
  allocator->deallocate(src->checkpoints.data(), src->checkpoints.size() * sizeof(Metrics), alignof(Metrics));
  src->~Source();
  allocator->deallocate(src, sizeof(Source), alignof(Source));
}

Source *source_make_add(Storage *storage, int64_t capacity) {
  std::pmr::memory_resource *allocator = storage->allocator;
  Source *src = source_alloc(allocator);
  src->kind = Source_Kind::Add;
  src->data = alloc_bytes(capacity, allocator);
  src->len = 0;
  src->checkpoints = alloc_checkpoints(capacity, allocator);
  src->allocator = allocator;
  // Incremented before use, so the first add source gets 1 and memory sources keep 0;
  // `cut_priority` mixes the id in to tell equal offsets in different sources apart.
  src->id = ++storage->sources_made;
  return src;
}

void source_append(Source *s, std::string_view bytes) {
  ORVEX_ASSERT(s->kind == Source_Kind::Add && int64_t(bytes.size()) <= source_free_space(s),
               "s->kind == Source_Kind::Add && bytes.size() <= source_free_space(s)");
  int64_t old_len = s->len, new_len = old_len + int64_t(bytes.size());
  std::memcpy(s->data.data() + old_len, bytes.data(), bytes.size());
  int64_t pos = old_len;
  // Visits the block boundaries after `old_len`, up to and including `new_len`. Ten bytes short of
  // a boundary, an append of 30 counts 10, stores the checkpoint, and leaves 20 for the count
  // after the loop. Earlier bytes and checkpoints are not rewritten, so snapshots can go on
  // reading them.
  for (int64_t b = (old_len / CHECKPOINT_BLOCK + 1) * CHECKPOINT_BLOCK; b <= new_len; b += CHECKPOINT_BLOCK) {
    s->tail += count(s->data.data() + pos, size_t(b - pos));
    s->checkpoints[size_t(b / CHECKPOINT_BLOCK)] = s->tail;
    pos = b;
  }
  s->tail += count(s->data.data() + pos, size_t(new_len - pos));
  s->len = new_len;
}

Piece add_text(Buffer *b, std::string_view bytes) {
  ORVEX_ASSERT(!bytes.empty(), "!bytes.empty()");
  Storage *st = b->storage;
  int64_t n = int64_t(bytes.size());
  Source *s = st->add.empty() ? nullptr : st->add.back();
  // Text that fits in the last source goes there whatever its size; otherwise the rest of that
  // source may stay unused, as a text is not divided between sources.
  if (!s || source_free_space(s) < n) {
    if (n <= ADD_SMALL_MAX) {
      s = source_make_add(st, ADD_CAPACITY);
      st->add.push_back(s);
    } else {
      // A large insertion gets a source of its own, placed before the 1 MiB source being filled
      // so that small insertions keep going there.
      s = source_make_add(st, n);
      st->add.insert(st->add.empty() ? st->add.end() : st->add.end() - 1, s);
    }
  }
  int64_t old_len = s->len;
  source_append(s, bytes);
  // Starts at the old end, which lets `append_text` extend a last piece that ended there.
  return {s, old_len, source_metrics(s, old_len, s->len)};
}

// Starts with one reference, the caller's, and takes ownership of `original`, which may be null.
Storage *storage_make(Source *original, std::pmr::memory_resource *allocator) {
  auto st = new (allocator->allocate(sizeof(Storage), alignof(Storage)))
      Storage{{1}, original, std::pmr::vector<Source *>(allocator), allocator, 0};
  return st;
}

void storage_retain(Storage *storage) { storage->refs.fetch_add(1, std::memory_order_relaxed); }

// Pieces point to sources without holding a reference, so text must not be read through a root
// after the last release.
void storage_release(Storage *storage) {
  if (storage->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  if (storage->original)
    source_destroy(storage->original);
  for (Source *s : storage->add) source_destroy(s);
  // Copied out first, because the storage that holds it is destroyed before its memory is
  // returned.
  std::pmr::memory_resource *allocator = storage->allocator;
  storage->~Storage();
  allocator->deallocate(storage, sizeof(Storage), alignof(Storage));
}

}
