/*
 * Runs the tree functions on small and generated texts and compares the results with plain strings
 * and scans. Tests work on the root of the fixture's buffer directly. Both split and merge use up
 * the references passed to them, so a test that needs a root again retains it first and releases
 * what it gets back. A null root stands for empty text throughout.
 */
#include "text/piece_tree.h"

#include "test_text.h"
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using text::Node;
using text::Point;

namespace {

auto *heap = std::pmr::new_delete_resource();

// Heap order, sums and node counts of every node.
void check_tree(const Node *n) {
  if (!n)
    return;
  // The children's stored sums are trusted here because the recursion checks them too; a wrong
  // total is reported at the node that holds it.
  text::Metrics sum = n->piece.m;
  int32_t nodes = 1;
  for (const Node *c : {n->left, n->right}) {
    if (!c)
      continue;
    // Equal priorities are allowed between parent and child, since merge has to accept ties.
    EXPECT_LE(c->prio, n->prio);
    check_tree(c);
    sum += c->sum;
    nodes += c->nodes;
  }
  // No node may hold an empty piece; a cut at either end has to give a null side instead.
  EXPECT_GT(n->piece.m.bytes, 0u);
  EXPECT_EQ(n->sum, sum);
  EXPECT_EQ(n->nodes, nodes);
}

struct Tree : testing::Test {
  text::Buffer *b = nullptr;
  ~Tree() override {
    if (b)
      text::buffer_destroy(b);
  }
  // A buffer over `s` whose tree holds one piece per part of `cuts`.
  void make(std::string_view s, std::vector<int64_t> cuts = {}) {
    // Call this once per test: a second call would overwrite b, and the destructor destroys only
    // the buffer it finds there.
    b = text::buffer_from_string(s);
    for (int64_t at : cuts) {
      // Splitting and merging again leaves the text and cuts the piece.
      auto [l, r] = text::split(b->root, at);
      // No release is needed, as split took over the old root's reference. Offsets in cuts stay
      // absolute because the whole text is back after each round: {3, 7} on ten digits gives
      // "012", "3456" and "789".
      b->root = text::merge(l, r);
    }
  }
};

TEST_F(Tree, SplitAtTheEndsAndInside) {
  make("hello world");
  // Without this extra reference the split would use up the buffer's own, and the later cuts and
  // the destructor would touch a freed root.
  text::retain(b->root);
  auto [l0, r0] = text::split(b->root, 0);
  EXPECT_EQ(l0, nullptr);
  EXPECT_EQ(text::to_string(r0), "hello world");
  text::release(r0);

  text::retain(b->root);
  auto [l1, r1] = text::split(b->root, 11);
  EXPECT_EQ(text::to_string(l1), "hello world");
  EXPECT_EQ(r1, nullptr);
  text::release(l1);

  text::retain(b->root);
  auto [l2, r2] = text::split(b->root, 4);
  ASSERT_TRUE(l2 && r2);
  // Both halves refer to the same source, so the cut copies no text, and their metrics add up to
  // those of the uncut piece.
  EXPECT_EQ(l2->piece.src, r2->piece.src);
  EXPECT_EQ(l2->piece.m + r2->piece.m, b->root->piece.m);
  EXPECT_EQ(text::to_string(l2), "hell");
  EXPECT_EQ(text::to_string(r2), "o world");
  // The same cut in another version gives the right part the same priority.
  text::retain(b->root);
  auto [l3, r3] = text::split(b->root, 4);
  EXPECT_EQ(r3->prio, r2->prio);
  // The right part's priority is computed from the source and the cut offset, not drawn from the
  // buffer's generator, so repeating a cut gives the same tree shape. The left part keeps the old
  // priority.
  EXPECT_EQ(r3->prio, text::cut_priority(r3->piece.src, 4));
  EXPECT_EQ(l3->prio, b->root->prio);
  for (Node *n : {l2, r2, l3, r3}) text::release(n);
}

TEST_F(Tree, MergeOfEqualPrioritiesKeepsLeftRootOnTop) {
  make("abcdef");
  text::Piece p = b->root->piece;
  auto [first, second] = text::piece_split(p, 3);
  // Both nodes get 77 to force a tie. With the right one on top, the merged root would start at 3
  // instead of 0.
  Node *a = text::node_make(first, nullptr, nullptr, 77, heap);
  Node *c = text::node_make(second, nullptr, nullptr, 77, heap);
  Node *m = text::merge(a, c);
  EXPECT_EQ(m->piece.start, 0);
  EXPECT_EQ(m->right->piece.start, 3);
  EXPECT_EQ(text::to_string(m), "abcdef");
  text::release(m);
}

TEST_F(Tree, RandomSplitsAndMergesKeepTextAndInvariants) {
  std::string s = text_test::make_text(50000, 2);
  make(s);
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300; i++) {
    // The modulus is size + 1 so that the end of the text can be drawn as well.
    int64_t at = int64_t(rng() % (s.size() + 1));
    auto [l, r] = text::split(b->root, at);
    ASSERT_EQ(text::tree_length(l), at);
    b->root = text::merge(l, r);
  }
  check_tree(b->root);
  // Merging does not rejoin cut pieces, so each new offset adds a node. 300 draws give at most 301
  // nodes, and 200 leaves room for repeated offsets.
  EXPECT_GT(text::node_count(b->root), 200);
  EXPECT_EQ(text::to_string(b->root), s);
}

struct Line_Case {
  int64_t line;
  int64_t start;
};

TEST_F(Tree, LineStartAndLineOfOnShortText) {
  make("a\nb");
  // The text has 3 bytes and its lines start at 0 and 2. Negative lines clamp to 0, and lines past
  // the last give the length, 3.
  const Line_Case cases[] = {{-1, 0}, {0, 0}, {1, 2}, {2, 3}, {5, 3}};
  for (auto c : cases) EXPECT_EQ(text::line_start(b->root, c.line), c.start) << c.line;
  EXPECT_EQ(text::line_of(b->root, 2), 1);
  // Offset 1 is the line feed itself, which belongs to the line it ends.
  EXPECT_EQ(text::line_of(b->root, 1), 0);
  EXPECT_EQ(text::line_start(nullptr, 3), 0);
  EXPECT_EQ(text::line_of(nullptr, 3), 0);
}

TEST_F(Tree, LineAfterFinalLineFeedStartsAtLength) {
  make("x\ny\n");
  EXPECT_EQ(text::line_start(b->root, 2), 4);
  EXPECT_EQ(text::line_start(b->root, 3), 4);
}

// Every line start and the line of every offset against a plain scan, over a text of many pieces
// that spans several checkpoint blocks (pieces starting on both sides of a checkpoint).
TEST_F(Tree, LineQueriesMatchAPlainScanAcrossPiecesAndCheckpoints) {
  std::string s = text_test::make_text(70000, 4);
  // The cuts sit on and beside the checkpoint at 8192 and one byte before the one at 65536; the
  // last leaves a piece of a single byte.
  make(s, {1, 8191, 8192, 8193, 12000, 30000, 30001, 65535, 69999});
  std::vector<int64_t> starts{0};
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == '\n')
      starts.push_back(int64_t(i) + 1);
  for (size_t line = 0; line < starts.size(); line++)
    ASSERT_EQ(text::line_start(b->root, int64_t(line)), starts[line]) << line;
  EXPECT_EQ(text::line_start(b->root, int64_t(starts.size())), int64_t(s.size()));
  int64_t line = 0;
  for (size_t off = 0; off <= s.size(); off++) {
    ASSERT_EQ(text::line_of(b->root, int64_t(off)), line) << off;
    // Counted after the check, because a line feed still lies on the line it closes.
    if (off < s.size() && s[off] == '\n')
      line++;
  }
}

TEST_F(Tree, ReadCopiesUpToTheEnd) {
  make("0123456789", {3, 7});
  char buf[16];
  // This read crosses all three pieces: "2", then "3456", then "7".
  EXPECT_EQ(text::read(b->root, 2, std::span(buf, 6)), 6);
  EXPECT_EQ(std::string(buf, 6), "234567");
  EXPECT_EQ(text::read(b->root, 8, std::span(buf, 16)), 2);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(text::read(b->root, 10, std::span(buf, 16)), 0);
  // Starting beyond the end reads nothing and is not an error; slice_string likewise clamps its
  // exclusive end.
  EXPECT_EQ(text::read(b->root, 25, std::span(buf, 16)), 0);
  EXPECT_EQ(text::slice_string(b->root, 2, 9), "2345678");
  EXPECT_EQ(text::slice_string(b->root, 8, 100), "89");
}

TEST_F(Tree, EachChunkWalksPiecesInOrderAndStops) {
  make("0123456789", {3, 7});
  std::vector<std::string> seen;
  EXPECT_TRUE(text::each_chunk(b->root, [&](std::string_view s) {
    seen.emplace_back(s);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"012", "3456", "789"}));
  int calls = 0;
  // The callback returns true at the first chunk and false at the second, so the third is not
  // visited and the walk reports false.
  EXPECT_FALSE(text::each_chunk(b->root, [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  // With no chunks the callback never runs, so the result is true although it would return false.
  EXPECT_TRUE(text::each_chunk(nullptr, [&](std::string_view) { return false; }));
}

TEST_F(Tree, AdvancePointWalksOrLooksUpLinesAlike) {
  std::string s = text_test::make_text(60000, 6);
  make(s, {100, 9000, 17000, 17001});
  for (int64_t from : {0, 5, 99, 8191, 20000}) {
    Point p = text::point_of(b->root, from);
    // The distances around 16384, two checkpoint blocks, must give the same point whichever way it
    // is found. The farthest target, 50000, stays inside the text.
    for (int64_t dist : {0, 1, 100, 16383, 16384, 16385, 30000}) {
      int64_t to = from + dist;
      EXPECT_EQ(text::advance_point(b->root, p, from, to), text::point_of(b->root, to)) << from << " " << dist;
    }
  }
}

TEST_F(Tree, TypingAtTheEndExtendsTheLastPiece) {
  make("start");
  text::replace(b, 5, 5, "a");
  // Counted after the first insertion, so only the following characters have to fit into the
  // existing node.
  int32_t nodes = text::node_count(b->root);
  for (char c : std::string("bcdefgh")) text::replace(b, text::length(b), text::length(b), std::string(1, c));
  EXPECT_EQ(text::node_count(b->root), nodes);
  EXPECT_EQ(text::to_string(b->root), "startabcdefgh");
  // Typing in the middle adds one node for the first character only.
  text::replace(b, 2, 2, "X");
  nodes = text::node_count(b->root);
  // Y lands right behind X, and Z right behind Y, so both extend the piece that X started.
  text::replace(b, 3, 3, "Y");
  text::replace(b, 4, 4, "Z");
  EXPECT_EQ(text::node_count(b->root), nodes);
  EXPECT_EQ(text::to_string(b->root), "stXYZartabcdefgh");
}

// An edit changes in place only the nodes it made itself: every version kept from before (as
// undo and the snapshots of other threads keep them) reads as it did, with its sums intact.
TEST_F(Tree, EditsLeaveEveryKeptVersionAsItWas) {
  std::string s = text_test::make_text(20000, 5);
  make(s, {100, 5000, 9000});
  std::mt19937_64 rng(29);
  std::vector<const Node *> kept;
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; i++) {
    if (i % 7 == 0) {
      // Retained before the edit, since replace_range uses up the reference to the root it is
      // given.
      text::retain(b->root);
      kept.push_back(b->root);
      texts.push_back(s);
    }
    const int64_t start = int64_t(rng() % (s.size() + 1));
    // Three times in four the range is empty, which makes the edit a pure insertion; otherwise up
    // to 299 bytes go, clamped to the end.
    const int64_t end = std::min<int64_t>(int64_t(s.size()), start + int64_t(rng() % 4 == 0 ? rng() % 300 : 0));
    // Typing runs (the next edit right after this one), single bytes, pastes and deletions.
    const std::string typed =
        rng() % 5 == 0 ? "" : std::string(size_t(1 + rng() % (rng() % 3 == 0 ? 40 : 2)), char('a' + i % 26));
    b->root = text::replace_range(b, b->root, start, end, typed);
    s.replace(size_t(start), size_t(end - start), typed);
    // Inserting directly behind the text just typed aims at the node that may be extended in
    // place.
    if (i % 3 == 0 && !typed.empty() && end == start) {
      const int64_t at = start + int64_t(typed.size());
      b->root = text::replace_range(b, b->root, at, at, "+");
      s.insert(size_t(at), "+");
    }
  }
  EXPECT_EQ(text::to_string(b->root), s);
  check_tree(b->root);
  // Kept versions are compared only after all 3000 edits, so a late change to a shared node shows
  // up too.
  for (size_t i = 0; i < kept.size(); i++) {
    ASSERT_EQ(text::to_string(kept[i]), texts[i]) << "version " << i;
    check_tree(kept[i]);
    text::release(kept[i]);
  }
}

TEST_F(Tree, GeneratorIsReproducible) {
  make("x");
  text::Buffer *other = text::buffer_from_string("y");
  // The two buffers hold different texts, so equal priorities show that the generator's start does
  // not depend on the content.
  EXPECT_EQ(b->root->prio, other->root->prio);
  for (int i = 0; i < 10; i++) EXPECT_EQ(text::next_priority(b), text::next_priority(other));
  text::buffer_destroy(other);
}

}
