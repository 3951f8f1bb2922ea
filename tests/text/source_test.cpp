/*
 * Checks the sources that hold text bytes: their checkpoints, which are running metrics at every
 * 8192 bytes, their tail, which covers the full length, and the way add_text spreads insertions
 * over a storage's sources. Expected values come from counting the raw bytes again. A source made
 * directly is destroyed by its test, while one given to a buffer goes with the buffer's storage.
 */
#include "text/source.h"

#include "test_text.h"
#include "text/buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

using text::Metrics;
using text::Source;

namespace {

auto *heap = std::pmr::new_delete_resource();

// Copies the text, so a temporary string may be passed. The bytes come from the same resource that
// the source is given, and the empty second argument says there is no mapping. The caller destroys
// the result.
Source *memory_source(std::string_view s) {
  std::span<char> bytes = text::alloc_bytes(int64_t(s.size()), heap);
  std::memcpy(bytes.data(), s.data(), s.size());
  return text::source_make_memory(bytes, {}, heap);
}

// What one pass over the whole source on the calling thread gives.
std::vector<Metrics> reference_checkpoints(const Source *src) {
  std::vector<Metrics> cps(src->checkpoints.size());
  Metrics sum;
  // Entry 0 stays zero and entry k covers the first k blocks. A partial last block has no entry:
  // 41083 bytes give 6 entries, and the remaining 123 bytes count only in the tail.
  for (size_t k = 1; k < cps.size(); k++) {
    sum += text::count(src->data.data() + (k - 1) * 8192, 8192);
    cps[k] = sum;
  }
  return cps;
}

TEST(Source, EmptySourceHasOneZeroCheckpoint) {
  Source *src = text::source_make_memory({}, {}, heap);
  EXPECT_EQ(src->checkpoints.size(), 1u);
  EXPECT_EQ(src->checkpoints[0], Metrics{});
  EXPECT_EQ(src->tail, Metrics{});
  text::source_destroy(src);
}

TEST(Source, PrefixAndSpanQueriesMatchCounting) {
  std::string s = text_test::make_text(5 * 8192 + 123, 3);
  Source *src = memory_source(s);
  EXPECT_EQ(src->checkpoints.size(), 6u);
  EXPECT_EQ(src->tail, text::count(s));
  for (int64_t n : {0, 1, 8191, 8192, 8193, 20000, 5 * 8192, int(s.size())})
    EXPECT_EQ(text::source_prefix(src, n), text::count(s.data(), size_t(n))) << n;
  // The second and third spans are exactly 8192 bytes long without starting on a checkpoint, and
  // the fourth is one byte longer. The fifth starts one byte before a checkpoint.
  const std::pair<int64_t, int64_t> spans[] = {{0, 0},      {5, 8197},     {100, 8292},
                                               {100, 8293}, {8191, 40000}, {0, int64_t(s.size())}};
  for (auto [a, b] : spans)
    EXPECT_EQ(text::source_metrics(src, a, b), text::count(s.data() + a, size_t(b - a))) << a << " " << b;
  text::source_destroy(src);
}

TEST(Source, ExactMultipleOfBlockEndsWithTail) {
  Source *src = memory_source(text_test::make_text(3 * 8192));
  EXPECT_EQ(src->checkpoints.size(), 4u);
  // With no partial block left over, the last checkpoint already covers all 24576 bytes.
  EXPECT_EQ(src->checkpoints.back(), src->tail);
  text::source_destroy(src);
}

// Sizes on both sides of the parallel threshold and 100 MiB, indexed on pools of 1, 4 and 8 threads:
// always the checkpoints of one pass on one thread.
TEST(Source, ParallelIndexingGivesSingleThreadCheckpoints) {
  struct Case {
    int64_t len;
    int pool;  // threads the default rule starts
  };
  // One byte below 16 MiB starts no pool. The other counts fit one thread per started 4 MiB with a
  // limit of 8: 16 MiB gives 4, a little more gives 5, and 100 MiB gives 8.
  const Case cases[] = {{16777215, 0}, {16777216, 4}, {100 << 20, 8}, {16777216 + 8192 * 3 + 17, 5}};
  // Built once at the largest length; each case takes a prefix of it.
  std::string big = text_test::make_big_text(100 << 20, 5);
  for (const Case &c : cases) {
    EXPECT_EQ(text::index_pool_threads(c.len), c.pool) << c.len;
    Source *src = memory_source(std::string_view(big).substr(0, size_t(c.len)));
    std::vector<Metrics> want = reference_checkpoints(src);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), src->checkpoints.begin(), src->checkpoints.end())) << c.len;
    EXPECT_EQ(src->tail, text::count(big.data(), size_t(c.len)));
    for (int threads : {1, 4, 8}) {
      // Cleared before each run, or correct values left from the previous one would hide a block
      // that was not written.
      std::fill(src->checkpoints.begin(), src->checkpoints.end(), Metrics{});
      text::index_source(src, threads);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), src->checkpoints.begin(), src->checkpoints.end()))
          << c.len << " on " << threads << " threads";
    }
    text::source_destroy(src);
  }
}

TEST(Source, MappedSourceIsUnmappedWithItsStorage) {
  const size_t page = 4096;
  void *map = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto whole = std::span(static_cast<char *>(map), 3 * page);
  std::memcpy(whole.data(), "\xEF\xBB\xBFline\n", 8);
  // The text is bytes 3 to 7 of the mapping, while the second argument passes the whole mapping,
  // since unmapping needs its real start and length.
  Source *src = text::source_make_memory(whole.subspan(3, 5), whole, heap);  // skips a byte-order mark
  // Has to be set before the buffer is destroyed, as the kind tells how the bytes are given back.
  src->kind = text::Source_Kind::Mapped;
  text::Buffer *b = text::buffer_make(src);
  EXPECT_EQ(text::to_string(b->root), "line\n");
  text::buffer_destroy(b);
}

struct Add_Fixture : testing::Test {
  // A null source gives an empty buffer whose storage has no add sources yet.
  text::Buffer *b = text::buffer_make(nullptr);
  ~Add_Fixture() override { text::buffer_destroy(b); }
  std::vector<int64_t> capacities() const {
    std::vector<int64_t> out;
    // This is the room allocated, not the bytes in use, which are in len.
    for (Source *s : b->storage->add) out.push_back(int64_t(s->data.size()));
    return out;
  }
};

TEST_F(Add_Fixture, HalfMebibyteGoesIntoSharedSource) {
  std::string t(524288, 'a');
  text::Piece p = text::add_text(b, t);
  EXPECT_EQ(capacities(), std::vector<int64_t>{1048576});
  // Checkpoints are allocated for the full capacity at once: 1048576 / 8192 + 1 = 129, though only
  // half the bytes are used.
  EXPECT_EQ(b->storage->add[0]->checkpoints.size(), 129u);
  EXPECT_EQ(p.start, 0);
  EXPECT_EQ(p.m, text::count(t));
}

TEST_F(Add_Fixture, LargerInsertionGetsExactSourceBeforeTheSharedOne) {
  std::string t(524289, 'a');
  text::add_text(b, t);
  // One byte over half a mebibyte is enough to get a source of exactly its own size.
  EXPECT_EQ(capacities(), std::vector<int64_t>{524289});
  EXPECT_EQ(b->storage->add[0]->checkpoints.size(), 524289u / 8192 + 1);
  text::Piece p = text::add_text(b, "x");
  EXPECT_EQ(capacities(), (std::vector<int64_t>{524289, 1048576}));
  // The shared source being filled is kept last in the list, so a source of exact size must go in
  // front of it.
  EXPECT_EQ(p.src, b->storage->add.back());
  EXPECT_EQ(p.start, 0);
}

TEST_F(Add_Fixture, SmallInsertionsFillTheLastHundredBytes) {
  text::add_text(b, std::string(524288, 'a'));
  // Together the two insertions use 1048476 bytes and leave exactly 100 free.
  text::add_text(b, std::string(524288 - 100, 'a'));
  text::add_text(b, std::string(524289, 'b'));  // placed before the source being filled
  EXPECT_EQ(capacities(), (std::vector<int64_t>{524289, 1048576}));
  text::Piece p = text::add_text(b, std::string(100, 'c'));
  EXPECT_EQ(p.src, b->storage->add.back());
  EXPECT_EQ(text::source_free_space(p.src), 0);
  // No room left: a new shared source, the remainder of the old one unused.
  text::Piece q = text::add_text(b, "d");
  EXPECT_EQ(capacities(), (std::vector<int64_t>{524289, 1048576, 1048576}));
  EXPECT_EQ(q.start, 0);
}

TEST_F(Add_Fixture, LargeInsertionThatFitsIsCopiedIntoCurrentSource) {
  text::add_text(b, "x");
  // Free room is considered before size: 600000 bytes are over the half-mebibyte limit but fit
  // behind the "x", so no source of their own is made.
  text::Piece p = text::add_text(b, std::string(600000, 'a'));
  EXPECT_EQ(capacities(), std::vector<int64_t>{1048576});
  EXPECT_EQ(p.start, 1);
  // 600001 + 524288 is more than 1048576, so this one cannot go into the current source.
  text::add_text(b, std::string(524288, 'b'));  // does not fit: a new shared source
  EXPECT_EQ(capacities(), (std::vector<int64_t>{1048576, 1048576}));
}

TEST_F(Add_Fixture, AppendingWritesEveryCrossedCheckpoint) {
  std::string all = "ab\n";
  // Three bytes go in first so that the large append starts inside a block. It ends at 24584 and
  // crosses the checkpoints at 8192, 16384 and 24576.
  text::add_text(b, all);
  std::string big = text_test::make_text(3 * 8192 + 5, 9);
  text::add_text(b, big);
  all += big;
  Source *s = b->storage->add[0];
  EXPECT_EQ(s->len, int64_t(all.size()));
  EXPECT_EQ(s->tail, text::count(all));
  for (size_t k = 0; k <= all.size() / 8192; k++) EXPECT_EQ(s->checkpoints[k], text::count(all.data(), k * 8192)) << k;
  // Entries beyond the filled length must still be zero.
  for (size_t k = all.size() / 8192 + 1; k < s->checkpoints.size(); k++) EXPECT_EQ(s->checkpoints[k], Metrics{});
}

TEST(Storage, SourcesLiveUntilTheLastRelease) {
  text::Buffer *b = text::buffer_from_string("hello");
  text::Storage *st = b->storage;
  text::Node *root = b->root;
  // Nodes and storage are counted separately, so both are retained before the buffer goes. The
  // storage is released last because reading the root needs the bytes in its sources.
  text::retain(root);
  text::storage_retain(st);
  text::buffer_destroy(b);
  EXPECT_EQ(text::to_string(root), "hello");
  text::release(root);
  text::storage_release(st);
}

using Source_Death = Add_Fixture;

TEST_F(Source_Death, AppendBeyondCapacityStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // earlier tests of this program started threads
  text::Source *s = text::source_make_add(b->storage, 16);
  // The pattern is a regular expression matched against the failed check's message, hence the
  // escaped parentheses; changing that condition's wording means changing it here.
  EXPECT_DEATH(text::source_append(s, std::string(17, 'a')),
               "s->kind == Source_Kind::Add && bytes.size\\(\\) <= source_free_space\\(s\\)");
  // The append dies in a child process, so the source still exists in this one and has to be
  // destroyed.
  text::source_destroy(s);
}

}
