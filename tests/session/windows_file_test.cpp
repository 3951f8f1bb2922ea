// The list of open windows: its key tells different lists apart, its file reads back what was
// written, and anything but a well-formed list reads as nothing.
#include "session/windows_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

using session::Window_Entry;
using List = std::vector<Window_Entry>;

// The first two pairs give the same text when their fields are simply joined, "/x" and "/y"
// against "/x/y", so the key has to mark where an entry ends and which of its two fields the text
// came from.
TEST(WindowsKey, DifferentListsNeverShareAKey) {
  struct Case {
    const char *what;
    List a, b;
  } cases[] = {
      {"two folders against their concatenation", {{"/x", ""}, {"/y", ""}}, {{"/x/y", ""}}},
      {"a folder against a slot of the same text", {{"no-project", ""}}, {{"", "no-project"}}},
      {"order", {{"/a", ""}, {"/b", ""}}, {{"/b", ""}, {"/a", ""}}},
      {"one window more", {{"", "no-project"}}, {{"", "no-project"}, {"", "no-project"}}},
      {"a path holding a line feed", {{"/a\n/b", ""}}, {{"/a", ""}, {"/b", ""}}},
      {"an empty list against one slotless window", {}, {{"", ""}}},
  };
  for (const Case &c : cases) EXPECT_NE(session::windows_key(c.a), session::windows_key(c.b)) << c.what;
  // Both lists are built separately, so equal keys show that the key follows from the contents
  // alone.
  EXPECT_EQ(session::windows_key({{"/a", ""}, {"", "no-project-2"}}),
            session::windows_key({{"/a", ""}, {"", "no-project-2"}}));
}

TEST(WindowsFile, WrittenTextReadsBackAsTheSameList) {
  // The quote, the backslash and the tab have to be escaped in JSON; written raw they would end
  // the string early or make it malformed.
  List list = {{"/home/u/app", ""}, {"", "no-project"}, {"/tmp/with \"quotes\" and \\ and \t", ""}};
  std::string text = session::windows_text(list);
  EXPECT_EQ(text.substr(0, 7), "[\n\t{\n\t\t") << "pretty-printed with tabs";
  EXPECT_EQ(session::windows_parse(text), list);
  // An empty list reads back as a list with no entries, which differs from the missing value that
  // malformed text gives.
  EXPECT_EQ(session::windows_parse(session::windows_text({})), List{});
}

TEST(WindowsFile, AnythingButAListOfEntriesIsNothing) {
  const char *cases[] = {
      "",
      "{}",
      "[1]",
      "[{\"project\": \"/a\"}]",
      "[{\"project\": 3, \"slot\": \"\"}]",
      "[{\"project\": \"/a\", \"slot\": \"\"}",
      "[{\"project\": \"/a\", \"slot\": \"\"}] trailing",
      "\x01\x02garbage",
  };
  for (const char *c : cases) EXPECT_FALSE(session::windows_parse(c)) << c;
}

TEST(WindowsFile, WriteMakesTheFolderAndReplacesTheFileWhole) {
  test_support::Temp_Dir tmp;
  // Two levels are missing here, so the first write has to create both.
  std::string base = tmp / "a/b";
  EXPECT_FALSE(session::windows_read(base)) << "missing";
  List list = {{"/p", ""}};
  ASSERT_TRUE(session::windows_write(base, list));
  EXPECT_EQ(session::windows_read(base), list);
  struct stat before, after;
  ASSERT_EQ(stat((base + "/windows.json").c_str(), &before), 0);
  ASSERT_TRUE(session::windows_write(base, {{"", "no-project"}}));
  ASSERT_EQ(stat((base + "/windows.json").c_str(), &after), 0);
  // Rewriting in place would keep the inode number and could leave a half-written file behind an
  // interrupted save.
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old one";
  EXPECT_EQ(session::windows_read(base), (List{{"", "no-project"}}));
  tmp.write("a/b/windows.json", "not json");
  EXPECT_FALSE(session::windows_read(base));
}

}
