// The names copies take and the copy itself on a real folder: whole folders, links kept as links,
// modes kept, nothing replaced, and no copy of a folder into itself, also when the way in is a link.
#include "project/file_copy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace project;
using test_support::Temp_Dir;
namespace fs = std::filesystem;

TEST(CopyName, CountsOnFromTheNamesTaken) {
  struct Case {
    const char *what, *name;
    bool folder;
    std::set<std::string> taken;
    const char *expected;
  } cases[] = {
      {"first copy", "report.txt", false, {"report.txt"}, "report copy.txt"},
      {"second copy", "report.txt", false, {"report.txt", "report copy.txt"}, "report copy 2.txt"},
      {"third copy", "report.txt", false, {"report.txt", "report copy.txt", "report copy 2.txt"}, "report copy 3.txt"},
      {"a copy of a numbered copy counts on", "report copy 7.txt", false, {"report copy 7.txt"}, "report copy 8.txt"},
      {"a copy of a copy", "report copy.txt", false, {"report copy.txt"}, "report copy 2.txt"},
      {"six bytes with copy at 1", "a copy", false, {"a copy"}, "a copy 2"},
      {"five bytes: copy is part of the stem", " copy", false, {" copy"}, " copy copy"},
      {"no extension split for folders", "lib.old", true, {"lib.old"}, "lib.old copy"},
      {"a leading dot is no extension", ".env", false, {".env"}, ".env copy"},
      {"copy 1 is not a count", "x copy 1.c", false, {"x copy 1.c"}, "x copy 1 copy.c"},
      {"hexadecimal count", "x copy 0x10", false, {"x copy 0x10"}, "x copy 17"},
      {"not a number", "x copy two", false, {"x copy two"}, "x copy two copy"},
  };
  for (const Case &c : cases) {
    auto taken = [&](std::string_view n) { return c.taken.count(std::string(n)) > 0; };
    EXPECT_EQ(copy_name(c.name, c.folder, taken), c.expected) << c.what;
  }
}

std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CopyTree, FoldersWholeLinksAsLinksModesKept) {
  Temp_Dir tmp;
  std::string root = fs::canonical(tmp.path).string();
  tmp.write("src/a.txt", "alpha");
  tmp.write("src/sub/b.sh", "#!/bin/sh\n");
  chmod((root + "/src/sub/b.sh").c_str(), 0750);
  fs::create_directory_symlink("sub", root + "/src/sub-link");
  fs::create_symlink("/nowhere/at/all", root + "/src/dangling");
  fs::create_directories(root + "/dest");
  ASSERT_EQ(copy_tree(root + "/src", root + "/dest/src"), Op_Error::None);
  EXPECT_EQ(slurp(root + "/dest/src/a.txt"), "alpha");
  EXPECT_EQ(slurp(root + "/dest/src/sub/b.sh"), "#!/bin/sh\n");
  struct stat st;
  ASSERT_EQ(stat((root + "/dest/src/sub/b.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_TRUE(fs::is_symlink(root + "/dest/src/sub-link"));
  EXPECT_EQ(fs::read_symlink(root + "/dest/src/sub-link"), "sub");
  EXPECT_EQ(fs::read_symlink(root + "/dest/src/dangling"), "/nowhere/at/all");

  // A link to a folder copies as the link, not as what it points to.
  ASSERT_EQ(copy_tree(root + "/src/sub-link", root + "/dest/l"), Op_Error::None);
  EXPECT_TRUE(fs::is_symlink(root + "/dest/l"));
}

TEST(CopyTree, NothingIsReplacedAndNoFolderIsCopiedIntoItself) {
  Temp_Dir tmp;
  std::string root = fs::canonical(tmp.path).string();
  tmp.write("f.txt", "new");
  tmp.write("taken.txt", "old");
  tmp.write("dir/x", "x");
  EXPECT_EQ(copy_tree(root + "/f.txt", root + "/taken.txt"), Op_Error::Exists);
  EXPECT_EQ(slurp(root + "/taken.txt"), "old");
  EXPECT_EQ(copy_tree(root + "/dir", root + "/dir/dir copy"), Op_Error::Bad_Target);
  EXPECT_FALSE(fs::exists(root + "/dir/dir copy"));
  // The way into the source through a link to it: the real paths tell.
  fs::create_directory_symlink(root + "/dir", root + "/via");
  EXPECT_EQ(copy_tree(root + "/dir", root + "/via/inner"), Op_Error::Bad_Target);
  EXPECT_FALSE(fs::exists(root + "/dir/inner"));
  EXPECT_EQ(copy_tree(root + "/missing", root + "/m2"), Op_Error::Not_Found);
}

}
