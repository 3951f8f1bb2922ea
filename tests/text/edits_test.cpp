/*
 * Checks the arithmetic on edit lists and the batch replacement of a buffer. An Edit is a start,
 * the end of the old bytes and the end of the new ones. The first tests call functions on small
 * tables of numbers; the later ones build a buffer, apply a batch and compare its text, recorded
 * edits, listener calls and version. Replacements in a batch give offsets in the text before the
 * batch, while the lists being mapped or normalized count each entry in the text left by the
 * entries before it.
 */
#include "text/edits.h"

#include "text/buffer.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using text::Change;
using text::Edit;
using text::Placed;
using text::Replacement;

namespace {

TEST(MapOffset, ThreeBytesReplacedByOne) {
  // Three bytes [5, 8) become one, [5, 6), so the running total goes from 0 to 1 - 3 = -2.
  const Edit changes[] = {{5, 8, 6}};
  text::Offset_Map map = text::offset_map(std::span<const Edit>(changes));
  EXPECT_EQ(map.added, (std::vector<int64_t>{0, -2}));
  // The second number of a Placed is the index of the change that strictly encloses the offset, or
  // -1. Both edges of [5, 8) count as outside, so 5 and 8 give -1 while 6 gives 0.
  const std::pair<int64_t, Placed> cases[] = {{3, {3, -1}}, {5, {5, -1}}, {6, {6, 0}}, {8, {6, -1}}, {10, {8, -1}}};
  for (auto [x, want] : cases) EXPECT_EQ(text::map_offset(map, x, text::Bias::Before), want) << x;
}

TEST(MapOffset, SeveralChangesInSuccessiveCoordinates) {
  // "0123456789": [1, 2) -> "ab", then [6, 8) (old [5, 7)) -> "".
  const Change changes[] = {{1, 2, 3, {}, {}, {}}, {6, 8, 6, {}, {}, {}}};
  text::Offset_Map map = text::offset_map(std::span<const Change>(changes));
  // Old offset 6 is inside the second change, so it gets only the first change's +1: 7, a place in
  // the text the second change was applied to. Old offset 7 is that change's end, so both count: 7
  // + 1 - 2 = 6.
  const std::pair<int64_t, Placed> cases[] = {{0, {0, -1}}, {1, {1, -1}}, {2, {3, -1}}, {4, {5, -1}},
                                              {5, {6, -1}}, {6, {7, 1}},  {7, {6, -1}}, {9, {8, -1}}};
  for (auto [x, want] : cases) EXPECT_EQ(text::map_offset(map, x, text::Bias::Before), want) << x;
}

struct Normalize_Case {
  const char *name;
  std::vector<Edit> edits, want;
};

TEST(NormalizeEdits, ValueTable) {
  // Descending inserts: with the one at 10 put first, the one at 20 moves to 21. Insert three
  // bytes at 5, then delete [6, 10): that takes two new bytes and old bytes 5 and 6, leaving {5,
  // 7, 6}. Edits that merely touch, as in the typing run, stay separate.
  const Normalize_Case cases[] = {
      {"three backspaces", {{9, 10, 9}, {8, 9, 8}, {7, 8, 7}}, {{7, 8, 7}, {7, 8, 7}, {7, 8, 7}}},
      {"ascending inserts", {{10, 10, 11}, {21, 21, 22}}, {{10, 10, 11}, {21, 21, 22}}},
      {"descending inserts", {{20, 20, 21}, {10, 10, 11}}, {{10, 10, 11}, {21, 21, 22}}},
      {"typing run", {{5, 5, 6}, {6, 6, 7}, {7, 7, 8}}, {{5, 5, 6}, {6, 6, 7}, {7, 7, 8}}},
      {"delete inside an insertion", {{5, 5, 10}, {7, 8, 7}}, {{5, 5, 9}}},
      {"insert then delete across its end", {{5, 5, 8}, {6, 10, 6}}, {{5, 7, 6}}},
      {"empty", {}, {}},
  };
  for (const auto &c : cases) EXPECT_EQ(text::normalize_edits(c.edits), c.want) << c.name;
}

TEST(OriginalEdits, BackToTheTextBeforeTheList) {
  const Edit edits[] = {{10, 10, 11}, {21, 21, 22}};
  // The second insert is at 21 only because of the byte added at 10; in the text before the list
  // it is at 20.
  EXPECT_EQ(text::original_edits(edits), (std::vector<Edit>{{10, 10, 11}, {20, 20, 21}}));
}

TEST(ComposeSpans, TouchingSpansJoin) {
  // The third number of an Edit_Span is a count of new bytes, not an end offset as in Edit.
  const text::Edit_Span a[] = {{5, 5, 3}};  // insert 3 at 5
  const text::Edit_Span r[] = {{8, 9, 0}};  // then delete the byte after them
  // After the insert, byte 8 is old byte 5, so the joined span replaces old [5, 6) with the three
  // inserted bytes.
  EXPECT_EQ(text::compose_spans(a, r), (std::vector<text::Edit_Span>{{5, 6, 3}}));
  const text::Edit_Span r2[] = {{1, 2, 4}};  // an unrelated span before
  // Results are placed in the text before both lists, so the span at 5 stays there although r2
  // adds three bytes ahead of it.
  EXPECT_EQ(text::compose_spans(a, r2), (std::vector<text::Edit_Span>{{1, 2, 4}, {5, 5, 3}}));
}

TEST(BatchRule, CutsOnlyWhenTheTreeIsLargeEnough) {
  // The arguments are the number of replacements and the tree's node count. The limit grows faster
  // than the number of replacements: one cuts from 39 nodes, two only from 90.
  EXPECT_FALSE(text::batch_cuts(1, 38));
  EXPECT_TRUE(text::batch_cuts(1, 39));
  EXPECT_FALSE(text::batch_cuts(2, 89));
  EXPECT_TRUE(text::batch_cuts(2, 90));
  EXPECT_TRUE(text::batch_cuts(15, 1000));
  EXPECT_FALSE(text::batch_cuts(16, 1000));
  EXPECT_FALSE(text::batch_cuts(1, 0));
}

using text_test::Recorder;

// The same batch on the same text through both paths.
struct Batch_Outcome {
  std::string text;
  std::vector<Edit> edits;
  std::vector<std::vector<Change>> calls;
  // Steps taken by the batch alone, not the buffer's absolute version.
  uint64_t version;
};

Batch_Outcome run_batch(std::string_view base, std::span<const Replacement> reps, text::Batch_Path path) {
  text::Buffer *b = text::buffer_from_string(base);
  // A few pieces, so that the rebuild walks several.
  text::replace(b, 3, 3, "[x]");
  text::replace(b, 10, 11, "");
  Recorder r;
  // Registered after the two setup edits, and the version is read after them too, so the outcome
  // describes the batch and nothing before it.
  text::add_listener(b, Recorder::notify, &r);
  uint64_t v = b->version;
  text::replace_batch(b, reps, path);
  // Gathered before the buffer is destroyed, because the text and the edits are read from its tree
  // and history.
  Batch_Outcome out{text::to_string(b->root), b->history.back().edits, r.calls, b->version - v};
  text::buffer_destroy(b);
  return out;
}

TEST(ReplaceBatch, BothPathsAgree) {
  std::string base = "line one\nline two\nline three\nline four\n";
  // Offsets count in the text after run_batch's setup edits: 39 + 3 - 1 = 41 bytes, so [40, 41) is
  // the final line feed. Changing base or the setup shifts what these ranges hit.
  const Replacement reps[] = {{0, 0, "> "},         {4, 9, "\n"}, {9, 9, ""},
                              {12, 14, "TWO\nTWO"}, {14, 20, ""}, {40, 41, "!"}};
  Batch_Outcome cut = run_batch(base, reps, text::Batch_Path::Cut);
  Batch_Outcome rebuilt = run_batch(base, reps, text::Batch_Path::Rebuild);
  EXPECT_EQ(cut.text, rebuilt.text);
  EXPECT_EQ(cut.edits, rebuilt.edits);
  EXPECT_EQ(cut.calls, rebuilt.calls);
  // However many replacements it holds, a batch is one version step and one notification.
  EXPECT_EQ(cut.version, 1u);
  EXPECT_EQ(rebuilt.version, 1u);
  ASSERT_EQ(cut.calls.size(), 1u);
  EXPECT_EQ(cut.calls[0].size(), std::size(reps));
  // The empty replacement at 9 still yields an edit {s, s, s}.
  ASSERT_EQ(cut.edits.size(), std::size(reps));
  EXPECT_EQ(cut.edits[2].start, cut.edits[2].new_end);
  EXPECT_EQ(cut.edits[2].start, cut.edits[2].old_end);
}

TEST(ReplaceBatch, OnEmptyBufferHoldsOnlyInsertedPieces) {
  text::Buffer *b = text::buffer_from_string("");
  // Inserts at the same offset keep their order in the list.
  const Replacement reps[] = {{0, 0, "ab"}, {0, 0, "cd"}};
  text::replace_batch(b, reps);
  EXPECT_EQ(text::to_string(b->root), "abcd");
  // One node for each inserted piece; the empty text contributes none.
  EXPECT_EQ(text::node_count(b->root), 2);
  text::replace_batch(b, {});  // nothing
  EXPECT_EQ(b->version, 1u);
  text::buffer_destroy(b);
}

// The automatic choice follows the rule: a lone replacement on a tree of 38 nodes rebuilds (its
// nodes all new), on 39 nodes it cuts (most nodes shared with the tree before).
TEST(ReplaceBatch, AutoChoosesByTreeSize) {
  for (int nodes : {38, 39}) {
    text::Buffer *b = text::buffer_from_string(std::string(200, 'a'));
    // Each one-byte deletion splits a run in two, so the count climbs by one at a time; the
    // assertion after the loop confirms that it stopped on the target.
    for (int i = 1; text::node_count(b->root) < nodes; i++) text::replace(b, i * 4, i * 4 + 1, "");
    ASSERT_EQ(text::node_count(b->root), nodes);
    text::Node *before = b->root;
    // Keeps the old nodes alive through the batch. If they were freed, a new node could reuse an
    // old address and look shared.
    text::retain(before);
    const Replacement one[] = {{100, 101, "c"}};
    text::replace_batch(b, one);
    // A cut shares the untouched left subtree with the tree before; a rebuild shares nothing.
    bool shared = false;
    std::vector<const text::Node *> old_nodes;
    // The lambda takes itself as a parameter because it cannot name itself while its type is still
    // being deduced.
    auto walk = [&](auto &self, const text::Node *n, std::vector<const text::Node *> &out) -> void {
      if (!n)
        return;
      out.push_back(n);
      self(self, n->left, out);
      self(self, n->right, out);
    };
    std::vector<const text::Node *> new_nodes;
    walk(walk, before, old_nodes);
    walk(walk, b->root, new_nodes);
    // Compares addresses, not contents: equal text in a new node does not count as sharing.
    for (auto n : new_nodes) shared |= std::find(old_nodes.begin(), old_nodes.end(), n) != old_nodes.end();
    EXPECT_EQ(shared, nodes == 39) << nodes;
    text::release(before);
    text::buffer_destroy(b);
  }
}

TEST(ReplaceBatchDeath, OverlappingReplacementsStop) {
  text::Buffer *b = text::buffer_from_string("0123456789");
  const Replacement overlap[] = {{2, 5, "x"}, {4, 6, "y"}};
  // The death check runs the statement in a child process, so b is unchanged here and can serve
  // the later cases.
  EXPECT_DEATH(text::replace_batch(b, overlap),
               "r.start <= r.end && \\(i == 0 \\|\\| reps\\[i - 1\\].end <= r.start\\)");
  // The end, 11, is one past the buffer's ten bytes.
  const Replacement past[] = {{2, 11, "x"}};
  EXPECT_DEATH(text::replace_batch(b, past), "reps\\[k - 1\\].end <= length\\(b\\)");
  // An end equal to the next start is allowed; only a real overlap stops the program.
  const Replacement touching[] = {{2, 4, "x"}, {4, 6, "y"}};
  text::replace_batch(b, touching);
  EXPECT_EQ(text::to_string(b->root), "01xy6789");
  text::buffer_destroy(b);
}

}
