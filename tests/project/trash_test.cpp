// Deleting to the freedesktop.org Trash, checked with trash-cli's own listing: the home trash with
// unique names and percent-encoded paths, and an item on another file system (a tmpfs in a private
// mount namespace) that goes to the trash at the top of its mount and is never copied.
#include "project/trash.h"
#include "run_program.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using project::Op_Error;
using project::trash_path;
using test_support::Temp_Dir;

// Each instance has a folder tree of its own, so one test's trash can't show up in another's
// listing. Only home is created here; data is merely a path, so the first trash_path call has to
// make everything below home itself.
struct Trash_Env {
  Temp_Dir tmp;
  std::string base, home, data;
  Trash_Env() {
    // Links in the temporary path are resolved first, because the tests compare paths built from
    // base as plain text with the Path= entries and with trash-list's output.
    base = std::filesystem::canonical(tmp.path).string();
    home = base + "/home";
    data = home + "/.local/share";
    std::filesystem::create_directories(home);
  }
  // trash-list's lines, "DATE TIME PATH", for this HOME.
  std::vector<std::string> listed() {
    project_test::Program_Run run =
        project_test::run_program({"trash-list"}, base, project_test::reference_env(home, home + "/.config"));
    // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value. A
    // trash-list that could not start gives -1 and fails here too.
    EXPECT_EQ(run.status, 0) << "trash-list ran";
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = run.out.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(run.out.substr(start, nl - start));
    // The lines begin with the date and time, so this orders them by deletion time first. Callers
    // that want path order strip the prefix with path_of and sort again.
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

// "YYYY-MM-DD HH:MM:SS " then the path.
std::string path_of(const std::string &line) {
  // Group 1 takes the whole rest of the line, so blanks inside a path survive. A line of another
  // shape comes back marked as bad, which makes it visible in the caller's failed comparison.
  static const std::regex shape(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
  std::smatch m;
  return std::regex_match(line, m, shape) ? m[1].str() : "bad line: " + line;
}

TEST(Trash, HomeTrash) {
  Trash_Env e;
  // The name mixes a blank, '%', '#' and a two-byte UTF-8 letter. In the info file these must
  // become %20, %25, %23 and %C3%A9, one escape for each byte, while the slashes stay as they are.
  std::string odd = e.base + "/proj/a b%#\xc3\xa9.txt";
  e.tmp.write("proj/a b%#\xc3\xa9.txt", "one");
  ASSERT_EQ(trash_path(odd, e.home, ""), Op_Error::None);
  EXPECT_FALSE(std::filesystem::exists(odd));
  e.tmp.write("proj/a b%#\xc3\xa9.txt", "two");  // the same name again
  ASSERT_EQ(trash_path(odd, e.home, ""), Op_Error::None);
  e.tmp.write("proj/sub/f", "three");
  // The trailing slash must not reach the stored name or the recorded path: the checks below
  // expect files/sub and a listing that ends in /proj/sub.
  ASSERT_EQ(trash_path(e.base + "/proj/sub/", e.home, ""), Op_Error::None) << "a folder, with a trailing slash";

  std::string trash = e.data + "/Trash";
  EXPECT_EQ(test_support::read_all(trash + "/files/a b%#\xc3\xa9.txt"), "one");
  EXPECT_EQ(test_support::read_all(trash + "/files/a b%#\xc3\xa9.txt.2"), "two");
  EXPECT_EQ(test_support::read_all(trash + "/files/sub/f"), "three");
  std::string info = test_support::read_all(trash + "/info/a b%#\xc3\xa9.txt.trashinfo");
  // The match runs from the header through Path= to the start of DeletionDate=, so it fixes the
  // order of the lines but leaves out the time, which differs on each run.
  EXPECT_NE(info.find("[Trash Info]\nPath=" + e.base + "/proj/a%20b%25%23%C3%A9.txt\nDeletionDate="), std::string::npos)
      << info;
  struct stat st;
  ASSERT_EQ(stat(trash.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "made private";

  std::vector<std::string> lines = e.listed();
  ASSERT_EQ(lines.size(), 3u);
  std::vector<std::string> paths;
  for (const std::string &l : lines) paths.push_back(path_of(l));
  std::sort(paths.begin(), paths.end());
  // The odd path is expected twice: the second copy is stored under a name ending in .2, yet its
  // recorded origin is still the original path.
  EXPECT_EQ(paths, (std::vector<std::string>{odd, odd, e.base + "/proj/sub"}));

  // A second environment starts with no trash at all. Its third argument names a data folder
  // outside home, and Trash must be made directly in that folder.
  Trash_Env x;
  x.tmp.write("elsewhere/f", "");
  EXPECT_EQ(trash_path(x.base + "/elsewhere/f", x.home, x.base + "/data"), Op_Error::None) << "XDG_DATA_HOME wins";
  EXPECT_TRUE(std::filesystem::exists(x.base + "/data/Trash/files/f"));
  EXPECT_EQ(trash_path(x.base + "/missing", x.home, ""), Op_Error::Not_Found);
  EXPECT_EQ(trash_path("relative/path", x.home, ""), Op_Error::Other);
}

// Runs `check` in a child with a mount namespace of its own in which a tmpfs is mounted at `at`.
std::string on_other_file_system(const std::string &at, const std::function<std::string()> &check) {
  // The check reports by text through this pipe, because a gtest failure recorded in the forked
  // child never reaches the parent's results. O_CLOEXEC keeps programs the check starts, such as
  // trash-list, from holding the write end open.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string failure;
    // Every mount is made private before the tmpfs is added; with shared propagation the new mount
    // would also appear outside this namespace. The mount goes away once the namespace has no
    // process left.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("orvex-trash-test", at.c_str(), "tmpfs", 0, nullptr) != 0)
      failure = "no private tmpfs";
    else
      failure = check();
    ssize_t n = write(fds[1], failure.data(), failure.size());
    (void)n;
    // _exit skips destructors and exit handlers. The child holds a copy of the parent's objects
    // and of the test runner's state, which only the parent may clean up.
    _exit(0);
  }
  // The parent's copy of the write end has to be closed, or the loop below would never see the end
  // of the data. Reading comes before waitpid so that a long message can't block the child on a
  // full pipe.
  close(fds[1]);
  std::string failure;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) failure.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return failure;
}

TEST(Trash, OtherFileSystem) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  Trash_Env e;
  std::string mnt = e.base + "/mnt";
  std::filesystem::create_directories(mnt);
  std::string uid = std::to_string(getuid());
  std::string failure = on_other_file_system(mnt, [&]() -> std::string {
    std::string out;
    // This runs after the mount, so the folder lands on the tmpfs. Anything made under mnt before
    // the mount would be hidden by it.
    std::filesystem::create_directories(mnt + "/proj");
    e.tmp.write("mnt/proj/big.bin", "data");
    if (trash_path(mnt + "/proj/big.bin", e.home, "") != Op_Error::None)
      return "trashing on the tmpfs failed";
    if (test_support::read_all(mnt + "/.Trash-" + uid + "/files/big.bin") != "data")
      out += "not in .Trash-UID at the mount's top; ";
    if (std::filesystem::exists(e.data + "/Trash/files/big.bin"))
      out += "copied into the home trash; ";
    // An item at mnt/proj/big.bin is recorded as proj/big.bin, relative to the mount's top. The
    // newlines around the searched text rule out an absolute path that merely ends the same way.
    std::string info = test_support::read_all(mnt + "/.Trash-" + uid + "/info/big.bin.trashinfo");
    if (info.find("\nPath=proj/big.bin\n") == std::string::npos)
      out += "Path= is not relative to the top: " + info + "; ";
    // A sticky shared .Trash is used, its user folder made.
    mkdir((mnt + "/.Trash").c_str(), 01777);
    // mkdir's mode is reduced by the umask, 01777 becoming 01755 under 022 for example, so chmod
    // sets the exact bits.
    chmod((mnt + "/.Trash").c_str(), 01777);
    e.tmp.write("mnt/proj/two", "2");
    if (trash_path(mnt + "/proj/two", e.home, "") != Op_Error::None ||
        !std::filesystem::exists(mnt + "/.Trash/" + uid + "/files/two"))
      out += "the sticky .Trash not used; ";
    std::vector<std::string> lines = e.listed();
    std::vector<std::string> paths;
    for (const std::string &l : lines) paths.push_back(path_of(l));
    std::sort(paths.begin(), paths.end());
    if (paths != std::vector<std::string>{mnt + "/proj/big.bin", mnt + "/proj/two"}) {
      out += "trash-list shows:";
      for (const std::string &l : lines) out += " [" + l + "]";
    }
    // A .Trash that is not sticky, or a link, is passed over for .Trash-UID.
    std::filesystem::remove_all(mnt + "/.Trash");
    std::filesystem::create_directories(mnt + "/elsewhere");
    // The link's target gets the same sticky, world-writable mode as a usable .Trash, so being a
    // link is the only reason left to pass it over.
    chmod((mnt + "/elsewhere").c_str(), 01777);
    symlink("elsewhere", (mnt + "/.Trash").c_str());
    e.tmp.write("mnt/proj/three", "3");
    // The item must land in the .Trash-UID folder made earlier, and no user folder may have
    // appeared behind the link.
    if (trash_path(mnt + "/proj/three", e.home, "") != Op_Error::None ||
        !std::filesystem::exists(mnt + "/.Trash-" + uid + "/files/three") ||
        std::filesystem::exists(mnt + "/elsewhere/" + uid))
      out += "a linked .Trash was followed; ";
    return out;
  });
  EXPECT_EQ(failure, "");
}

TEST(Trash, AsAnOrdinaryUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to drop";
  Trash_Env e;
  e.tmp.write("locked/f", "x");  // root's folder: nobody may remove its entries
  // Home is handed to the unprivileged user so that a trash can be made there. The refusal then
  // has to come from the locked folder, as moving an entry out needs write permission on the
  // folder that holds it.
  chown(e.home.c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID);
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    Op_Error r = trash_path(e.base + "/locked/f", e.home, "");
    return r == Op_Error::Permission ? "" : "got " + std::to_string(int(r));
  });
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(std::filesystem::exists(e.base + "/locked/f"));
  EXPECT_FALSE(std::filesystem::exists(e.data + "/Trash/info/f.trashinfo")) << "the reservation is undone";
}

}
