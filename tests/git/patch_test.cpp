// Patch text for single hunks: context clipped at both ends, insertions into empty texts, new and
// deleted files, the no-newline marker on either side, quoted names, and when hunks share a
// patch hunk; file names in headers; line offsets.
#include "git/patch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using git::Hunk;

std::string lines_of(std::initializer_list<const char *> lines) {
  std::string s;
  // Each line gets a line feed, the last one too, so texts that must end without one are written
  // as plain literals in the table.
  for (const char *l : lines) s += std::string(l) + "\n";
  return s;
}

struct Patch_Case {
  const char *what;
  std::string path, old_text, new_text;
  // The flags choose the header, not the texts: an empty old text with both flags false still gets
  // "--- a/f.txt", while new_file turns that side into /dev/null and deleted_file does the same
  // for the "+++" side.
  bool new_file, deleted_file;
  // Old start, old count, new start, new count, with lines counted from 0 where the patch counts
  // from 1. In the text of eight lines, {7, 1, 7, 1} is the line "8": its three lines of context
  // begin at index 4, so the header reads "-5,4". A side without lines does not get the added 1:
  // {0, 0, 0, 2} gives "-0,0 +1,2".
  std::vector<Hunk> hunks;
  // Goes into the "new file mode" or "deleted file mode" line; rows with neither flag leave it
  // empty.
  const char *mode;
  std::string patch;
};

TEST(Build_Patch, Cases) {
  std::string eight = lines_of({"1", "2", "3", "4", "5", "6", "7", "8"});
  std::string twenty;
  for (int i = 0; i < 20; i++) twenty += "l" + std::to_string(i) + "\n";
  // Lines 2 and 9 changed: 6 unchanged lines between; lines 2 and 10: 7.
  std::string six_apart = twenty, seven_apart = twenty;
  // Each replacement swaps a whole line for one of the same length, so no other line moves and the
  // hunks of these two texts have equal old and new starts.
  six_apart.replace(six_apart.find("l2\n"), 3, "X2\n");
  six_apart.replace(six_apart.find("l9\n"), 3, "X9\n");
  seven_apart.replace(seven_apart.find("l2\n"), 3, "X2\n");
  seven_apart.replace(seven_apart.find("l10\n"), 4, "X10\n");
  const std::string head = "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n";
  const Patch_Case cases[] = {
      {"a hunk on the second line: context clipped at the top",
       "f.txt",
       eight,
       lines_of({"1", "two", "3", "4", "5", "6", "7", "8"}),
       false,
       false,
       {{1, 1, 1, 1}},
       "",
       head + "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n"},
      {"a hunk at the end: context clipped at the last line",
       "f.txt",
       eight,
       lines_of({"1", "2", "3", "4", "5", "6", "7", "eight"}),
       false,
       false,
       {{7, 1, 7, 1}},
       "",
       head + "@@ -5,4 +5,4 @@\n 5\n 6\n 7\n-8\n+eight\n"},
      {"an insertion into an empty text",
       "f.txt",
       "",
       "x\ny\n",
       false,
       false,
       {{0, 0, 0, 2}},
       "",
       head + "@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"a pure deletion",
       "f.txt",
       eight,
       lines_of({"1", "2", "3", "6", "7", "8"}),
       false,
       false,
       {{3, 2, 3, 0}},
       "",
       head + "@@ -1,8 +1,6 @@\n 1\n 2\n 3\n-4\n-5\n 6\n 7\n 8\n"},
      {"a new file",
       "f.txt",
       "",
       "x\n",
       true,
       false,
       {{0, 0, 0, 1}},
       "100755",
       "diff --git a/f.txt b/f.txt\nnew file mode 100755\n--- /dev/null\n+++ b/f.txt\n@@ -0,0 +1,1 @@\n+x\n"},
      {"a deleted file",
       "f.txt",
       "x\n",
       "",
       false,
       true,
       {{0, 1, 0, 0}},
       "100644",
       "diff --git a/f.txt b/f.txt\ndeleted file mode 100644\n--- a/f.txt\n+++ /dev/null\n@@ -1,1 +0,0 @@\n-x\n"},
      {"no line feed at the end of the old side",
       "f.txt",
       "a\nb",
       "a\nc\n",
       false,
       false,
       {{1, 1, 1, 1}},
       "",
       head + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"},
      {"no line feed at the end of the new side",
       "f.txt",
       "a\nb\n",
       "a\nc",
       false,
       false,
       {{1, 1, 1, 1}},
       "",
       head + "@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n"},
      {"a path with a tab",
       "dir/a\tb.txt",
       "a\n",
       "b\n",
       false,
       false,
       {{0, 1, 0, 1}},
       "",
       "diff --git \"a/dir/a\\tb.txt\" \"b/dir/a\\tb.txt\"\n--- \"a/dir/a\\tb.txt\"\n+++ \"b/dir/a\\tb.txt\"\n"
       "@@ -1,1 +1,1 @@\n-a\n+b\n"},
      {"a path with a line feed cannot forge a header line",
       "x\n+++ b/evil",
       "a\n",
       "b\n",
       false,
       false,
       {{0, 1, 0, 1}},
       "",
       "diff --git \"a/x\\n+++ b/evil\" \"b/x\\n+++ b/evil\"\n--- \"a/x\\n+++ b/evil\"\n+++ \"b/x\\n+++ b/evil\"\n"
       "@@ -1,1 +1,1 @@\n-a\n+b\n"},
      {"non-ASCII bytes stand unquoted",
       "\xc3\xa9t\xc3\xa9.txt",
       "a\n",
       "b\n",
       false,
       false,
       {{0, 1, 0, 1}},
       "",
       "diff --git a/\xc3\xa9t\xc3\xa9.txt b/\xc3\xa9t\xc3\xa9.txt\n--- a/\xc3\xa9t\xc3\xa9.txt\n"
       "+++ b/\xc3\xa9t\xc3\xa9.txt\n@@ -1,1 +1,1 @@\n-a\n+b\n"},
      {"hunks 6 unchanged lines apart share one patch hunk",
       "f.txt",
       twenty,
       six_apart,
       false,
       false,
       {{9, 1, 9, 1}, {2, 1, 2, 1}},
       "",
       head + "@@ -1,13 +1,13 @@\n l0\n l1\n-l2\n+X2\n l3\n l4\n l5\n l6\n l7\n l8\n-l9\n+X9\n l10\n l11\n l12\n"},
      {"hunks 7 unchanged lines apart are two",
       "f.txt",
       twenty,
       seven_apart,
       false,
       false,
       {{2, 1, 2, 1}, {10, 1, 10, 1}},
       "",
       head + "@@ -1,6 +1,6 @@\n l0\n l1\n-l2\n+X2\n l3\n l4\n l5\n@@ -8,7 +8,7 @@\n l7\n l8\n l9\n-l10\n+X10\n l11\n "
              "l12\n"
              " l13\n"},
      {"a later patch hunk starts where the earlier ones moved it",
       "f.txt",
       twenty,
       lines_of({"l0", "l1",  "new", "l2",  "l3",  "l4",  "l5",  "l6",  "l7",  "l8",
                 "l9", "l10", "l11", "l12", "l13", "l14", "l15", "l16", "l17", "l19"}),
       false,
       false,
       {{2, 0, 2, 1}, {18, 1, 19, 0}},
       "",
       head + "@@ -1,5 +1,6 @@\n l0\n l1\n+new\n l2\n l3\n l4\n@@ -16,5 +17,4 @@\n l15\n l16\n l17\n-l18\n l19\n"},
  };
  // In the last row the line inserted at 2 shifts what follows by one: the context of the deleted
  // l18 starts at old index 15 and new index 16, hence "-16,5 +17,4".
  for (const Patch_Case &c : cases)
    EXPECT_EQ(git::build_patch(c.path, c.old_text, c.new_text, c.new_file, c.deleted_file, c.hunks, c.mode), c.patch)
        << c.what;
}

// Quotes go around prefix and path together, and only when some byte needs an escape; a blank or a
// UTF-8 byte does not. Quotes and backslashes get a backslash, other control bytes three octal
// digits: 0x0d becomes \015 and 0x7f becomes \177.
TEST(Patch_Name, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain/path.txt", "a/plain/path.txt"},
      {"with blank.txt", "a/with blank.txt"},
      {"back\\slash", "\"a/back\\\\slash\""},
      {"say \"hi\"", "\"a/say \\\"hi\\\"\""},
      {"bell\x07", "\"a/bell\\007\""},
      {"del\x7f", "\"a/del\\177\""},
      {"cr\r", "\"a/cr\\015\""},
      {"\xe6\x97\xa5\xe6\x9c\xac", "a/\xe6\x97\xa5\xe6\x9c\xac"},
  };
  for (const auto &[path, name] : cases) EXPECT_EQ(git::patch_name("a/", path), name) << path;
}

TEST(Line_Offset, Cases) {
  const std::string text = "ab\ncd\n\nef";
  struct Case {
    int64_t target, from_offset, from_line, offset;
  };
  const Case cases[] = {
      {0, 0, 0, 0}, {1, 0, 0, 3}, {2, 0, 0, 6}, {3, 0, 0, 7}, {4, 0, 0, 9}, {9, 0, 0, 9}, {3, 3, 1, 7}, {1, 3, 1, 3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(git::line_offset(text, c.target, c.from_offset, c.from_line), c.offset) << c.target;
  EXPECT_EQ(git::line_offset("", 2), 0);
}

}
