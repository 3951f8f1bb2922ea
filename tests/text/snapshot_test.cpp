// Snapshots read on another thread while the main thread keeps editing: run under ThreadSanitizer
// (no report) and AddressSanitizer (no leak once every root and the storage are released).
#include "test_text.h"
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// A root and its storage, each retained on the main thread, with a copy of the text they hold.
struct Snapshot {
  text::Node *root = nullptr;
  text::Storage *storage = nullptr;
  std::string expected;
};

Snapshot take(text::Buffer *b) {
  text::retain(b->root);
  text::storage_retain(b->storage);
  return {b->root, b->storage, text::to_string(b->root)};
}

void drop(Snapshot &s) {
  text::release(s.root);
  text::storage_release(s.storage);
  s = {};
}

// What a reader checks of the snapshot it holds: the bytes, line starts and span metrics.
bool snapshot_reads_back(const Snapshot &s, std::mt19937_64 &rng) {
  if (text::to_string(s.root) != s.expected)
    return false;
  int64_t n = int64_t(s.expected.size());
  for (int q = 0; q < 16; q++) {
    int64_t a = int64_t(rng() % uint64_t(n + 1)), z = std::min(n, a + int64_t(rng() % 20000));
    if (text::span_metrics(s.root, a, z) != text::count(std::string_view(s.expected).substr(size_t(a), size_t(z - a))))
      return false;
    int64_t line = text::line_of(s.root, a);
    int64_t start = text::line_start(s.root, line);
    if (start > a || (start > 0 && s.expected[size_t(start - 1)] != '\n'))
      return false;
  }
  return true;
}

TEST(Snapshot, ReaderThreadReadsWhileMainThreadMakesAHundredThousandEdits) {
  text::Buffer *b = text::buffer_from_string(text_test::make_text(100000, 12));
  std::mutex slot_lock;
  Snapshot slot = take(b);  // the next snapshot for the reader
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, bad{0};

  std::thread reader([&] {
    std::mt19937_64 rng(3);
    Snapshot held;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(slot_lock);
        if (slot.root) {
          if (held.root)
            drop(held);  // frees nodes on this thread while the main thread builds
          held = std::move(slot);
          slot = {};
        }
      }
      if (held.root && !snapshot_reads_back(held, rng))
        bad++;
      reads++;
      if (done.load())
        break;
    }
    drop(held);
  });

  // Typing at the end and at a cursor that jumps now and then, deletions and two-cursor batches;
  // every 1,000 edits the steps since the last mark are folded into one, which frees the trees in
  // between while the reader may still hold some of their nodes.
  std::mt19937_64 rng(99);
  int64_t cursor = 0, mark = text::history_mark(b);
  for (int i = 0; i < 100000; i++) {
    int64_t n = text::length(b);
    if (i % 500 == 0)
      cursor = int64_t(rng() % uint64_t(n + 1));
    cursor = std::min(cursor, n);
    switch (rng() % 8) {
    case 0:
    case 1:
    case 2: text::replace(b, n, n, "z"); break;
    case 3:
    case 4:
      text::replace(b, cursor, cursor, i % 7 ? "t" : "\n");
      cursor++;
      break;
    case 5:
    case 6:
      if (cursor > 0)
        text::replace(b, cursor - 1, cursor, ""), cursor--;
      break;
    default: {
      const text::Replacement reps[] = {{cursor / 2, cursor / 2 + (cursor > 1), "ab"}, {cursor, cursor, "\xC3\xA9"}};
      text::replace_batch(b, reps);
      cursor += 3;
    }
    }
    if (i % 1000 == 999) {
      text::history_merge(b, mark);
      mark = text::history_mark(b);
    }
    if (i % 2000 == 0) {
      Snapshot next = take(b);
      std::lock_guard<std::mutex> lock(slot_lock);
      if (slot.root)
        drop(slot);
      slot = std::move(next);
    }
  }
  // The buffer goes first; the reader's snapshot keeps its text alive until the reader lets go.
  text::buffer_destroy(b);
  {
    std::lock_guard<std::mutex> lock(slot_lock);
    if (slot.root)
      drop(slot);
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}
