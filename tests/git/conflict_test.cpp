// Merge-conflict blocks, as a table: the sides of each block found, where marker lines count and
// where they are text, blocks left open, and the three resolutions.
#include "git/conflict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using git::Conflict;
using git::Resolution;
using git::Text_Range;

// Cuts a range out of the text it was parsed from. A negative start gives "~", so a block with no
// base section is told apart from one whose base section is empty, which gives "".
std::string at(std::string_view text, Text_Range r) {
  return r.start < 0 ? "~" : std::string(text.substr(size_t(r.start), size_t(r.end - r.start)));
}

// Each block as "current|base|incoming" ("~" for no base), after checking that its ranges tile its
// whole range in order and that its marker lines are where they should be.
std::vector<std::string> blocks(std::string_view text) {
  std::vector<std::string> out;
  for (const Conflict &c : git::parse_conflicts(text)) {
    // The checks run end to start through the parts, from whole.start to whole.end, so a gap or an
    // overlap between two neighbours fails one of them. They are EXPECTs: the block is still added
    // to the result and the caller's comparison still runs.
    EXPECT_EQ(c.whole.start, c.current_marker.start);
    EXPECT_EQ(c.current_marker.end, c.current.start);
    // The base marker decides which chain holds. With one, current ends where the marker line
    // starts and base ends at the separator; without one, current runs straight up to the
    // separator.
    if (c.base_marker.start >= 0) {
      EXPECT_EQ(c.current.end, c.base_marker.start);
      EXPECT_EQ(c.base_marker.end, c.base.start);
      EXPECT_EQ(c.base.end, c.separator.start);
      EXPECT_EQ(at(text, c.base_marker).substr(0, 7), "|||||||");
    } else {
      // An absent base must be the default range, whose negative start is what at() turns into
      // "~".
      EXPECT_EQ(c.base, Text_Range{});
      EXPECT_EQ(c.current.end, c.separator.start);
    }
    EXPECT_EQ(c.separator.end, c.incoming.start);
    EXPECT_EQ(c.incoming.end, c.incoming_marker.start);
    EXPECT_EQ(c.incoming_marker.end, c.whole.end);
    // Only the first seven characters are compared, because a marker's range is its whole line:
    // the label, if there is one, and the line ending belong to it too.
    EXPECT_EQ(at(text, c.current_marker).substr(0, 7), "<<<<<<<");
    EXPECT_EQ(at(text, c.separator).substr(0, 7), "=======");
    EXPECT_EQ(at(text, c.incoming_marker).substr(0, 7), ">>>>>>>");
    // The sides keep their own line feeds, and the bars between them are added here. A side that
    // starts with bars therefore runs into them: "x\n|~|||||||| o\ny\n" is one added bar followed
    // by the text "||||||| o".
    out.push_back(at(text, c.current) + "|" + at(text, c.base) + "|" + at(text, c.incoming));
  }
  return out;
}

// A text and the blocks expected from it, in the order they stand in the text and in the form
// blocks() gives. An empty list means that no block may be found.
struct Scan_Case {
  const char *what;
  std::string text;
  std::vector<std::string> blocks;
};

TEST(Parse_Conflicts, Cases) {
  const Scan_Case cases[] = {
      {"no markers", "a\nb\n", {}},
      {"empty text", "", {}},
      {"a plain block between text", "x\n<<<<<<< HEAD\na\n=======\nb\n>>>>>>> topic\ny\n", {"a\n|~|b\n"}},
      {"labels are optional", "<<<<<<<\na\n=======\nb\n>>>>>>>\n", {"a\n|~|b\n"}},
      {"a base section", "<<<<<<< ours\na\n||||||| base\no\n=======\nb\n>>>>>>> theirs\n", {"a\n|o\n|b\n"}},
      {"an empty base section", "<<<<<<< ours\na\n|||||||\n=======\nb\n>>>>>>> theirs\n", {"a\n||b\n"}},
      {"empty sides", "<<<<<<< ours\n=======\n>>>>>>> theirs\n", {"|~|"}},
      {"the last line without a line feed", "<<<<<<< a\nx\n=======\ny\n>>>>>>> b", {"x\n|~|y\n"}},
      {"CR LF lines", "<<<<<<< a\r\nx\r\n=======\r\ny\r\n>>>>>>> b\r\n", {"x\r\n|~|y\r\n"}},
      {"seven '<' then CR LF open a block", "<<<<<<<\r\nx\n=======\n>>>>>>>\n", {"x\n|~|"}},
      {"eight '<' open nothing", "<<<<<<<< a\nx\n=======\ny\n>>>>>>> b\n", {}},
      {"eight '=' separate nothing", "<<<<<<< a\nx\n========\ny\n>>>>>>> b\n", {}},
      {"'=======' with a label is text",
       "<<<<<<< a\nx\n======= no\ny\n=======\nz\n>>>>>>> b\n",
       {"x\n======= no\ny\n|~|z\n"}},
      {"a label needs a blank", "<<<<<<<a\nx\n=======\ny\n>>>>>>> b\n", {}},
      {"markers are at the start of a line", " <<<<<<< a\nx\n=======\ny\n>>>>>>> b\n", {}},
      {"two '<<<<<<<' before one '=======': the first is dropped",
       "<<<<<<< one\np\n<<<<<<< two\nq\n=======\nr\n>>>>>>> b\n",
       {"q\n|~|r\n"}},
      {"'>>>>>>>' before the separator is text",
       "<<<<<<< a\nx\n>>>>>>> b\n=======\ny\n>>>>>>> b\n",
       {"x\n>>>>>>> b\n|~|y\n"}},
      {"'|||||||' after the separator is text",
       "<<<<<<< a\nx\n=======\n||||||| o\ny\n>>>>>>> b\n",
       {"x\n|~|||||||| o\ny\n"}},
      {"a second '=======' is incoming text",
       "<<<<<<< a\nx\n=======\ny\n=======\nz\n>>>>>>> b\n",
       {"x\n|~|y\n=======\nz\n"}},
      {"markers outside a block are text", "=======\n>>>>>>> b\n||||||| o\n", {}},
      {"an open block at the end is dropped",
       "<<<<<<< a\nx\n=======\ny\n>>>>>>> b\n<<<<<<< c\nz\n=======\n",
       {"x\n|~|y\n"}},
      {"two blocks",
       "<<<<<<< a\n1\n=======\n2\n>>>>>>> b\nmid\n<<<<<<< a\n3\n||||||| o\n0\n=======\n4\n>>>>>>> b\n",
       {"1\n|~|2\n", "3\n|0\n|4\n"}},
  };
  // blocks() also runs its range checks on each row. The row's name is printed only with this
  // comparison, not with a failure inside blocks().
  for (const Scan_Case &c : cases) EXPECT_EQ(blocks(c.text), c.blocks) << c.what;
}

TEST(Parse_Conflicts, Whole_Range_Takes_The_Last_Line) {
  // "top\n" takes the bytes 0 to 3, so the block starts at 4. No line feed follows the last
  // marker, so both its range and the whole range must stop at the text's size.
  const std::string text = "top\n<<<<<<< a\nx\n=======\ny\n>>>>>>> b";
  std::vector<Conflict> found = git::parse_conflicts(text);
  // An ASSERT, since found[0] is read next and would be out of bounds on an empty result.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].whole, (Text_Range{4, int64_t(text.size())}));
  EXPECT_EQ(at(text, found[0].incoming_marker), ">>>>>>> b");
}

TEST(Resolve_Conflict, Kinds) {
  // The block has a base line "o" so that the rows also show that no resolution lets base text
  // through.
  const std::string text = "<<<<<<< ours\na\n||||||| base\no\n=======\nb\n>>>>>>> theirs\n";
  const std::string empty_current = "<<<<<<< ours\n=======\nb\n>>>>>>> theirs\n";
  struct Row {
    const std::string &text;
    Resolution kind;
    std::string result;
  };
  const Row rows[] = {
      {text, Resolution::Current, "a\n"},       {text, Resolution::Incoming, "b\n"},
      {text, Resolution::Both, "a\nb\n"},       {empty_current, Resolution::Current, ""},
      {empty_current, Resolution::Both, "b\n"},
  };
  // A conflict holds offsets into the text it was parsed from, so each row parses its own text and
  // hands that same text to resolve_conflict.
  for (const Row &r : rows) {
    std::vector<Conflict> found = git::parse_conflicts(r.text);
    ASSERT_EQ(found.size(), 1u);
    // Both gives the current side followed by the incoming one with nothing between: "a\n" and
    // "b\n" make "a\nb\n", and an empty current side leaves just "b\n".
    EXPECT_EQ(git::resolve_conflict(r.text, found[0], r.kind), r.result) << int(r.kind);
  }
}

}
