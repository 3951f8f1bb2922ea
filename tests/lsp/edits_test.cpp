// Positions and byte offsets under both encodings, label units, and resolving text edits.
#include "lsp/edits.h"
#include "lsp_fixture.h"

#include <gtest/gtest.h>

using base::Byte_Offset;
using lsp::Encoding;
using lsp_test::Doc;

namespace {

// Line 1 holds a, U+1F600 (four bytes, two UTF-16 units) and b; then a CRLF line and a last line
// without its line feed.
constexpr std::string_view TEXT =
    "x\na\xF0\x9F\x98\x80"
    "b\nc\xC3\xA9\r\nlast";

TEST(Positions, ToOffset) {
  Doc d(TEXT);
  struct Case {
    const char *what;
    int64_t line, character;
    Encoding encoding;
    int64_t offset;
  } cases[] = {
      {"before a", 1, 0, Encoding::UTF16, 2},
      {"after a", 1, 1, Encoding::UTF16, 3},
      {"inside the surrogate pair", 1, 2, Encoding::UTF16, 3},
      {"after the emoji", 1, 3, Encoding::UTF16, 7},
      {"after b", 1, 4, Encoding::UTF16, 8},
      {"past the line's end gives its line feed", 1, 9, Encoding::UTF16, 8},
      {"UTF-8 inside é moves back", 2, 2, Encoding::UTF8, 10},
      {"UTF-8 inside the emoji moves back", 1, 3, Encoding::UTF8, 3},
      {"UTF-8 past the end of a CRLF line stops after the CR", 2, 40, Encoding::UTF8, 13},
      {"UTF-16 past the end of a CRLF line too", 2, 40, Encoding::UTF16, 13},
      {"last line", 3, 2, Encoding::UTF16, 16},
      {"past the last character", 3, 99, Encoding::UTF8, 18},
      {"line past the end", 10, 0, Encoding::UTF16, 18},
      {"line past the end, UTF-8", 10, 5, Encoding::UTF8, 18},
      {"negative line", -1, 5, Encoding::UTF16, 0},
      {"negative character", 1, -4, Encoding::UTF8, 2},
      {"huge character", 1, INT64_MAX, Encoding::UTF16, 8},
      {"huge character, UTF-8", 1, INT64_MAX, Encoding::UTF8, 8},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lsp::position_to_offset(d.root(), c.line, c.character, c.encoding).value, c.offset) << c.what;
}

// The two directions are not exact inverses inside a character. Offset 4 has a and the emoji's
// first byte before it; that byte already counts for both units, giving character 3, while
// position_to_offset takes character 2 of the same line back to byte 3. Offsets outside the text
// are clamped to 0 or 18 before they are turned into a line and character.
TEST(Positions, FromOffset) {
  Doc d(TEXT);
  struct Case {
    const char *what;
    int64_t offset;
    Encoding encoding;
    lsp::Position want;
  } cases[] = {
      {"start", 0, Encoding::UTF16, {0, 0}},
      {"after the emoji", 7, Encoding::UTF16, {1, 3}},
      {"after the emoji, UTF-8", 7, Encoding::UTF8, {1, 5}},
      {"inside the emoji counts the bytes before it", 4, Encoding::UTF16, {1, 3}},
      {"at the line feed", 8, Encoding::UTF16, {1, 4}},
      {"after é", 12, Encoding::UTF16, {2, 2}},
      {"end", 18, Encoding::UTF16, {3, 4}},
      {"past the end is clamped", 99, Encoding::UTF8, {3, 4}},
      {"negative is clamped", -5, Encoding::UTF8, {0, 0}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lsp::offset_to_position(d.root(), Byte_Offset(c.offset), c.encoding), c.want) << c.what;
}

// The text holds 8 bytes and has no final line feed, so a line number past the last one gives 8,
// the end of the text, whatever the character.
TEST(Positions, ThreeLines) {
  Doc d("ab\ncd\nef");
  EXPECT_EQ(lsp::position_to_offset(d.root(), 10, 0, Encoding::UTF16).value, 8) << "line 10 of three";
  EXPECT_EQ(lsp::position_to_offset(d.root(), -1, 0, Encoding::UTF16).value, 0);
  lsp::Offsets o = lsp::range_to_offsets(d.root(), {{1, 2}, {0, 1}}, Encoding::UTF8);
  EXPECT_EQ(o.start.value, 5);
  EXPECT_EQ(o.end.value, 5) << "an end before the start is raised";
  Doc empty("");
  EXPECT_EQ(lsp::position_to_offset(empty.root(), 0, 3, Encoding::UTF16).value, 0);
  EXPECT_EQ(lsp::offset_to_position(empty.root(), Byte_Offset(2), Encoding::UTF16), (lsp::Position{0, 0}));
}

// units_to_byte works on one string without lines, and the encodings treat a split character
// differently. Three UTF-16 units end in the middle of the emoji and give 6, the byte after it,
// whereas position_to_offset moves back in that case. A UTF-8 count of 4 moves back to byte 2.
// Counts outside the string are clamped to 0 or its size.
TEST(Positions, UnitsInsideAString) {
  const std::string_view label = "f(\xF0\x9F\x98\x80 x, y)";  // emoji at bytes 2-5, x at 7
  struct Case {
    const char *what;
    std::string_view s;
    int64_t units;
    Encoding encoding;
    int64_t byte;
  } cases[] = {
      {"x in UTF-16", label, 5, Encoding::UTF16, 7},
      {"after x in UTF-16", label, 6, Encoding::UTF16, 8},
      {"inside the pair", label, 3, Encoding::UTF16, 6},
      {"x in UTF-8", label, 7, Encoding::UTF8, 7},
      {"UTF-8 inside the emoji moves back", label, 4, Encoding::UTF8, 2},
      {"past the end", label, 50, Encoding::UTF16, int64_t(label.size())},
      {"past the end, UTF-8", label, 50, Encoding::UTF8, int64_t(label.size())},
      {"negative", label, -3, Encoding::UTF16, 0},
      {"ill-formed bytes count one unit each",
       "\xFF\xFE"
       "a",
       2, Encoding::UTF16, 2},
  };
  for (const Case &c : cases) EXPECT_EQ(lsp::units_to_byte(c.s, c.units, c.encoding).value, c.byte) << c.what;
}

// The list that resolve_edits returns has to be given back to the heap by the caller, with the
// size computed from count, so each non-empty result is deallocated before r is assigned again.
TEST(Resolve_Edits, OverlapsAndOrder) {
  Doc d("0123456789");
  auto edit = [](int64_t from, int64_t to, std::string_view text) {
    return lsp::Text_Edit{{{0, from}, {0, to}}, text};
  };
  // From the general heap, so that the leak check sees a failing call free its list.
  std::pmr::memory_resource &heap = *std::pmr::new_delete_resource();
  // The second edit starts at 4, before the first ends at 5, so the whole call fails and there is
  // no partial list.
  lsp::Text_Edit overlapping[] = {edit(2, 5, "a"), edit(4, 6, "b")};
  EXPECT_FALSE(lsp::resolve_edits(d.root(), overlapping, Encoding::UTF8, heap)) << "2-5 and 4-6 overlap";

  // Given in reverse order, so the list must come out sorted by start. An edit that starts exactly
  // where another ends is no overlap.
  lsp::Text_Edit touching[] = {edit(5, 6, "b"), edit(2, 5, "a")};
  auto r = lsp::resolve_edits(d.root(), touching, Encoding::UTF8, heap);
  ASSERT_TRUE(r) << "2-5 and 5-6 touch";
  ASSERT_EQ(r->size(), 2);
  EXPECT_EQ((*r)[0].start, 2);
  EXPECT_EQ((*r)[1].start, 5);
  // The replacement points at the caller's own characters, so the edits' texts must outlive the
  // list.
  EXPECT_EQ((*r)[1].text.data(), touching[0].new_text.data()) << "texts are shared, not copied";
  heap.deallocate(r->items, size_t(r->count) * sizeof(text::Replacement), alignof(text::Replacement));

  // Three insertions share start 3, so sorting by start alone must leave equal starts in the order
  // given. The edit at 7 is given first and must come last.
  lsp::Text_Edit insertions[] = {edit(7, 8, "z"), edit(3, 3, "first"), edit(3, 3, "second"), edit(3, 3, "third")};
  r = lsp::resolve_edits(d.root(), insertions, Encoding::UTF8, heap);
  ASSERT_TRUE(r);
  std::vector<std::string_view> texts;
  for (const text::Replacement &x : *r) texts.push_back(x.text);
  EXPECT_EQ(texts, (std::vector<std::string_view>{"first", "second", "third", "z"})) << "insertions keep order";
  heap.deallocate(r->items, size_t(r->count) * sizeof(text::Replacement), alignof(text::Replacement));

  // The range 6-4 becomes the empty range 6-6, so it neither covers 4-4 nor fails as an overlap,
  // and it sorts after it.
  lsp::Text_Edit backwards[] = {edit(6, 4, "x"), edit(4, 4, "y")};
  r = lsp::resolve_edits(d.root(), backwards, Encoding::UTF8, heap);
  ASSERT_TRUE(r) << "an end before its start is raised to it";
  EXPECT_EQ((*r)[0].end, 4);
  EXPECT_EQ((*r)[1].start, 6);
  EXPECT_EQ((*r)[1].end, 6);
  heap.deallocate(r->items, size_t(r->count) * sizeof(text::Replacement), alignof(text::Replacement));

  // No edits is a success with an empty list, which is distinct from the failed result that an
  // overlap gives.
  r = lsp::resolve_edits(d.root(), {}, Encoding::UTF8, heap);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());

  // Applied as one batch, the sorted list gives what applying the edits back to front gives.
  lsp::Text_Edit mixed[] = {edit(8, 10, "END"), edit(0, 1, "S"), edit(4, 4, "-")};
  r = lsp::resolve_edits(d.root(), mixed, Encoding::UTF8, heap);
  ASSERT_TRUE(r);
  // The offsets in the list refer to the text before the batch. Taking 8-10, 4-4 and 0-1 in turn
  // gives 01234567END, 0123-4567END and S123-4567END. The root is read again afterwards because
  // the batch changes the buffer.
  text::replace_batch(d.b, std::span<const text::Replacement>(r->items, size_t(r->count)));
  EXPECT_EQ(text::to_string(d.root()), "S123-4567END");
  heap.deallocate(r->items, size_t(r->count) * sizeof(text::Replacement), alignof(text::Replacement));
}

}
