/*
 * Checks that the difference between two text trees comes out as the expected hunks, and that
 * these hunks turn either tree into the other. The tests load a text, keep the tree it started
 * from and compare it with a later tree, usually the buffer's root after some edits. Hunk offsets
 * count bytes of the starting text, not of the edited one. make has to run first, because diff and
 * expect_round_trip use the buffer and tree it sets.
 */
#include "text/hunks.h"

#include "test_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using text::Node;
using text::Text_Hunk;

namespace {

// A buffer as read from a file, and the tree it was read as.
struct Hunks : testing::Test {
  text::Buffer *b = nullptr;
  Node *file = nullptr;
  void make(std::string_view s) {
    b = text::buffer_from_string(s);
    file = b->root;
    // The extra reference keeps the starting tree alive once an edit gives the buffer another
    // root; the destructor gives it back.
    text::retain(file);
  }
  ~Hunks() override {
    text::release(file);
    if (b)
      text::buffer_destroy(b);
  }
  text::Diff_Result diff(bool old_text, int64_t limit = text::NO_LIMIT) {
    return text::diff_range(file, b->root, 0, text::tree_length(file), text::length(b), old_text, limit);
  }
  // Applying forwards to the file's tree gives the current text; backwards to the current tree
  // gives the file's text again.
  void expect_round_trip(const std::vector<Text_Hunk> &hunks) {
    auto fwd = text::apply_hunks(b, file, hunks, false);
    ASSERT_TRUE(fwd.ok);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which EXPECT_EQ would
    // do even for the 100 MiB case.
    EXPECT_TRUE(text::to_string(fwd.root) == text::to_string(b->root));
    auto back = text::apply_hunks(b, b->root, hunks, true);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(text::to_string(back.root) == text::to_string(file));
    text::release(fwd.root);
    text::release(back.root);
  }
};

TEST_F(Hunks, IdenticalTreesGiveNoHunks) {
  make(text_test::make_text(1000));
  auto d = diff(true);
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.hunks.empty());
}

TEST_F(Hunks, OneInsertedByte) {
  std::string s = text_test::make_text(100);
  make(s);
  text::replace(b, 5, 5, "#");
  auto d = diff(true);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.hunks, (std::vector<Text_Hunk>{{5, 5, "", "#"}}));
  expect_round_trip(d.hunks);
}

TEST_F(Hunks, DeletedRangeWithAndWithoutOldText) {
  std::string s = text_test::make_text(100);
  make(s);
  text::replace(b, 10, 20, "");
  EXPECT_EQ(diff(true).hunks, (std::vector<Text_Hunk>{{10, 20, s.substr(10, 10), ""}}));
  EXPECT_EQ(diff(false).hunks, (std::vector<Text_Hunk>{{10, 20, "", ""}}));
  expect_round_trip(diff(true).hunks);
}

TEST_F(Hunks, SeparatedEditsGiveHunksInOrder) {
  std::string s = text_test::make_text(200);
  make(s);
  // Editing from the back leaves the offsets before 150 untouched, so both calls can use offsets
  // of s. The second edit then moves "tail" to 152, yet its hunk must still say 150.
  text::replace(b, 150, 160, "tail");
  text::replace(b, 20, 22, "head");
  auto d = diff(true);
  EXPECT_EQ(d.hunks,
            (std::vector<Text_Hunk>{{20, 22, s.substr(20, 2), "head"}, {150, 160, s.substr(150, 10), "tail"}}));
  expect_round_trip(d.hunks);
}

TEST_F(Hunks, SwappedSpansOfOneSourceGiveOneHunk) {
  std::string s = text_test::make_text(20);
  make(s);
  auto [first, second] = text::piece_split(b->root->piece, 10);
  // The higher priority makes the second half the root with the first half as its right child, so
  // the tree reads s[10, 20) and then s[0, 10). Both halves still point into the same source as
  // the file's tree, but in reverse order, so they cannot both count as unchanged.
  Node *swapped = text::merge(text::node_make(second, nullptr, nullptr, 2, b->allocator),
                              text::node_make(first, nullptr, nullptr, 1, b->allocator));
  auto d = text::diff_range(file, swapped, 0, 20, 20, true, text::NO_LIMIT);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.hunks, (std::vector<Text_Hunk>{{0, 20, s, s.substr(10) + s.substr(0, 10)}}));
  text::release(swapped);
}

TEST_F(Hunks, LimitBoundsTheCollectedText) {
  make(text_test::make_text(100));
  text::replace(b, 10, 20, "");
  EXPECT_TRUE(diff(false, 0).ok);  // a pure deletion without old text collects nothing
  EXPECT_FALSE(diff(true, 0).ok);
  EXPECT_TRUE(diff(true, 10).ok);  // equal to the limit
  EXPECT_FALSE(diff(true, 9).ok);
  EXPECT_TRUE(diff(true, 9).hunks.empty());
  // The inserted byte is collected as new text even when old text is not asked for, so a limit of
  // 0 is now exceeded.
  text::replace(b, 0, 0, "x");
  EXPECT_FALSE(diff(false, 0).ok);
}

TEST_F(Hunks, MalformedListsFailAndLeaveTheBase) {
  std::string s = text_test::make_text(100);
  make(s);
  const std::vector<Text_Hunk> bad[] = {
      {{10, 20, "", "a"}, {15, 30, "", "b"}},  // overlapping
      {{10, 5, "", "a"}},                      // end before start
      {{50, 60, "", ""}, {10, 20, "", ""}},    // unordered
      {{90, 120, "", "z"}},                    // past the end
  };
  for (const auto &list : bad) {
    auto r = text::apply_hunks(b, file, list, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.root, nullptr);
  }
  // The old text has five bytes but the range 10 to 20 spans ten, so the hunk contradicts itself
  // when applied backwards.
  const std::vector<Text_Hunk> wrong_old = {{10, 20, "short", "x"}};
  EXPECT_FALSE(text::apply_hunks(b, file, wrong_old, true).ok);
  EXPECT_EQ(file->refs.load(), 2);  // the buffer's root and ours: nothing kept or dropped
  EXPECT_EQ(text::to_string(file), s);
}

TEST_F(Hunks, RandomEditsRoundTrip) {
  std::string s = text_test::make_text(20000, 8);
  make(s);
  std::mt19937_64 rng(21);
  for (int i = 0; i < 200; i++) {
    int64_t len = text::length(b);
    // The + 1 lets an edit start at the very end of the text, and keeps the divisor above zero if
    // the text is empty.
    int64_t start = int64_t(rng() % uint64_t(len + 1));
    int64_t end = std::min(len, start + int64_t(rng() % 40));
    text::replace(b, start, end, std::string(rng() % 5, char('A' + i % 26)));
  }
  auto d = diff(true);
  ASSERT_TRUE(d.ok);
  expect_round_trip(d.hunks);
}

TEST_F(Hunks, OneByteIntoAHundredMebibytes) {
  make(text_test::make_big_text(100 << 20, 3));
  text::replace(b, 77777777, 77777777, "!");
  auto d = diff(true);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.hunks, (std::vector<Text_Hunk>{{77777777, 77777777, "", "!"}}));
  expect_round_trip(d.hunks);
}

}
