// Extraction: the path rules and the conflict answers in tables, every benign fixture written as
// `bsdtar -xf` writes it, hostile archives that must not touch anything outside the target, the
// password check and the limits of the disk.
#include "archive/extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <thread>

#include "archive/archive.h"
#include "archive_fixtures.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using archive::Conflict_Answer;

// A path is safe when each part between slashes is a real name: not empty, not "." and not "..".
// One slash at the end is allowed because folder entries carry it, while "a//" has an empty part.
// Dots inside a longer name, as in "..." or "a/.b..", mean nothing special.
TEST(Extract, SafePath) {
  struct Case {
    const char *path;
    bool safe;
  } cases[] = {
      {"", false},    {"/a", false},   {"a//b", false}, {"a/./b", false}, {"a/../b", false}, {"..", false},
      {".", false},   {"../x", false}, {"a/..", false}, {"a/b", true},    {"a/", true},      {"a", true},
      {"a/b/", true}, {"a//", false},  {"...", true},   {".a/b..", true},
  };
  for (const Case &c : cases) EXPECT_EQ(archive::safe_path(c.path), c.safe) << c.path;
}

// A selected item lands under its own last name with its subtree below it. With "x/docs" selected,
// "x/docs/a.txt" loses "x/" and becomes "docs/a.txt". When both a folder and something inside it
// are selected, the outer one decides, so "docs/a.txt" stays below docs instead of also landing as
// "a.txt".
TEST(Extract, TargetOf) {
  using Sel = std::vector<std::string>;
  struct Case {
    const char *path;
    Sel selected;
    const char *want;  // null: not selected
    const char *what;
  } cases[] = {
      {"x/y/z.txt", {}, "x/y/z.txt", "no selection: every entry at its path"},
      {"x/y/z.txt", {"x/y/z.txt"}, "z.txt", "a deep file lands by its name"},
      {"docs/a/b.txt", {"docs"}, "docs/a/b.txt", "a top folder with its subtree"},
      {"x/docs/a.txt", {"x/docs"}, "docs/a.txt", "a deep folder with its own name"},
      {"docs/a.txt", {"docs/a.txt", "docs"}, "docs/a.txt", "a folder and its inner item: once, in place"},
      {"docs2/a.txt", {"docs"}, nullptr, "a longer name is not below"},
      {"other", {"docs"}, nullptr, "not selected"},
      {"docs", {"docs"}, "docs", "the folder itself"},
  };
  for (const Case &c : cases) {
    std::optional<std::string_view> got = archive::target_of(c.path, c.selected);
    // A null want means that the entry must get no target at all. In the other branch "(none)"
    // stands in for a missing result, so that a failure prints something readable.
    if (!c.want)
      EXPECT_FALSE(got) << c.what;
    else
      EXPECT_EQ(got.value_or("(none)"), c.want) << c.what;
  }
}

// A temporary folder with an open descriptor, since claim and walk_dirs work relative to one. The
// destructor closes the descriptor before the folder itself goes, because members are destroyed
// after the destructor's body.
struct Folder {
  test_support::Temp_Dir dir;
  int fd = -1;
  Folder() { fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY); }
  ~Folder() { ::close(fd); }
};

// The number goes before the last extension. A dot at the very start is part of the name, so
// ".bashrc" has no extension and gets its number at the end, and of "archive.tar.gz" only ".gz"
// counts as one.
TEST(Extract, ClaimKeepBoth) {
  Folder f;
  archive::Extract_Result r;
  struct Case {
    const char *existing, *want;
  } cases[] = {
      {"report.pdf", "report 2.pdf"},
      {".bashrc", ".bashrc 2"},
      {"archive.tar.gz", "archive.tar 2.gz"},
      {"Makefile", "Makefile 2"},
  };
  for (const Case &c : cases) {
    f.dir.write(c.existing, "x");
    EXPECT_EQ(archive::claim(f.fd, c.existing, Conflict_Answer::Keep_Both, r).value_or("(declined)"), c.want);
  }
  // With the second name taken as well, the count goes on to 3. A name that nobody uses comes back
  // unchanged, and none of these answers adds to skipped.
  f.dir.write("report 2.pdf", "x");
  EXPECT_EQ(archive::claim(f.fd, "report.pdf", Conflict_Answer::Keep_Both, r).value_or(""), "report 3.pdf");
  EXPECT_EQ(archive::claim(f.fd, "new.txt", Conflict_Answer::Keep_Both, r).value_or(""), "new.txt");
  EXPECT_EQ(r.skipped, 0);
}

TEST(Extract, ClaimReplaceAndSkip) {
  Folder f;
  archive::Extract_Result r;
  f.dir.write("file.txt", "old");
  fs::create_directories(f.dir.path / "folder");
  symlink("/etc/passwd", (f.dir.path / "link").c_str());
  // Replace clears the name for the caller and hands it back, so the old file is already gone when
  // claim returns. A folder is not cleared: claim declines, counts it as skipped and leaves it in
  // place.
  EXPECT_EQ(archive::claim(f.fd, "file.txt", Conflict_Answer::Replace, r).value_or(""), "file.txt");
  EXPECT_FALSE(fs::exists(f.dir.path / "file.txt"));
  EXPECT_FALSE(archive::claim(f.fd, "folder", Conflict_Answer::Replace, r));
  EXPECT_TRUE(fs::is_directory(f.dir.path / "folder"));
  EXPECT_EQ(r.skipped, 1);
  // The link itself goes, not what it points at.
  EXPECT_EQ(archive::claim(f.fd, "link", Conflict_Answer::Replace, r).value_or(""), "link");
  EXPECT_TRUE(fs::exists("/etc/passwd"));
  f.dir.write("keep.txt", "old");
  EXPECT_FALSE(archive::claim(f.fd, "keep.txt", Conflict_Answer::Skip, r));
  EXPECT_EQ(r.skipped, 2);
  EXPECT_EQ(test_support::read_all(f.dir / "keep.txt"), "old");
}

TEST(Extract, WalkDirs) {
  Folder f;
  fs::create_directories(f.dir.path / "real");
  f.dir.write("file", "x");
  symlink("/", (f.dir.path / "up").c_str());
  // With true as the last argument the missing folders are made on the way. The descriptor that
  // comes back is the innermost folder, open, and the caller has to close it.
  archive::Walked made = archive::walk_dirs(f.fd, "a/b/c", true);
  ASSERT_GE(made.fd, 0);
  close(made.fd);
  EXPECT_TRUE(fs::is_directory(f.dir.path / "a/b/c"));
  // Without making folders, the walk ends as blocked at a symbolic link, at a file where a folder
  // is needed, and at a name that is missing. The link "up" is refused even as the last part, not
  // only when something lies behind it. The empty path is the starting folder itself.
  struct Case {
    const char *path;
    bool ok, blocked;
  } cases[] = {
      {"", true, false},       {"real", true, false},   {"up", false, true},
      {"up/etc", false, true}, {"file/x", false, true}, {"missing/x", false, true},
  };
  for (const Case &c : cases) {
    archive::Walked w = archive::walk_dirs(f.fd, c.path, false);
    EXPECT_EQ(w.fd >= 0, c.ok) << c.path;
    EXPECT_EQ(w.blocked, c.blocked) << c.path;
    // The empty path must give a descriptor of its own and not f.fd. This close would otherwise
    // end f.fd, and the cases after it would fail.
    if (w.fd >= 0)
      close(w.fd);
  }
}

mode_t umask_now() {
  // The umask can be read only by setting it, so a value is put in for a moment and the old one
  // restored. It belongs to the whole process: call this while no other thread is creating files.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// A snapshot of a tree: every path with its kind, mode, bytes or link text, and mtime.
std::map<std::string, std::string> snapshot(const fs::path &root, bool times = true) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root))
    return out;
  // The iterator lists symbolic links to folders but does not go into them. That keeps a link to
  // "/" or "../outside" from pulling a foreign tree into the snapshot.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path p = it->path();
    struct stat st;
    lstat(p.c_str(), &st);
    // Folders the archive does not list are made 0755 (less the umask), bsdtar's 0777 (less the
    // umask): the modes of listed folders are compared in the modes test.
    const mode_t mode = S_ISDIR(st.st_mode) ? S_IFDIR | (0755 & ~umask_now()) : st.st_mode;
    // The mode holds the type bits too, so a file and a link never look alike. For a file the text
    // adds a hash of its bytes and its link count: a hard link written as a separate copy has the
    // right bytes but nlink=1 where 2 is expected.
    std::string what = std::to_string(mode) + " ";
    if (S_ISREG(st.st_mode))
      what += std::to_string(std::hash<std::string>()(test_support::read_all(p.string()))) +
              " nlink=" + std::to_string(st.st_nlink);
    else if (S_ISLNK(st.st_mode))
      what += fs::read_symlink(p).string();
    // Folders and links are left without a time, so a difference there is not reported. With times
    // false, files go without one as well.
    if (times && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
      what += " t=" + std::to_string(st.st_mtim.tv_sec);
    // Paths are relative to the root, so trees in two different folders can be compared directly.
    // The map sorts them, and the lists of written paths in the tests below rely on that order.
    out[p.lexically_relative(root).string()] = what;
  }
  return out;
}

void run_extract(archive::Extraction &x) { archive::extract(x); }

TEST(Extract, FixturesLikeBsdtar) {
  test_support::Temp_Dir dir;
  std::vector<archive_test::Fixture> fixtures = archive_test::make_fixtures(dir);
  // The benign RAR files (the encrypted one needs a password, which only a ZIP may have).
  for (const std::string &name : {archive_test::RAR4_FILES[0], archive_test::RAR4_FILES[1]})
    fixtures.push_back({name, archive_test::rar_dir() + "/" + name, 4, 0});
  for (const std::string &name : archive_test::RAR5_FILES)
    fixtures.push_back({name, archive_test::rar_dir() + "/" + name, 4, 0});
  for (const archive_test::Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    ASSERT_FALSE(f.path.empty());
    const std::string ours = dir / ("ours-" + f.name), theirs = dir / ("bsdtar-" + f.name);
    fs::create_directories(ours);
    fs::create_directories(theirs);
    archive::Extraction x;
    x.archive = f.path;
    x.target = ours;
    run_extract(x);
    EXPECT_EQ(x.result.error, "");
    // -o: no owners; --no-same-permissions: the modes less the umask, without set-id bits, as for
    // a user who is not root.
    ASSERT_TRUE(archive_test::make({"bsdtar", "-x", "-o", "--no-same-permissions", "-f", f.path, "-C", theirs}, "/"));
    auto a = snapshot(ours), b = snapshot(theirs);
    // FIFOs and devices are not written by us: they are counted as left out.
    int64_t special = 0;
    // bsdtar makes the special files and we don't, so they are taken out of its tree before the
    // comparison. Their number is kept, because our result has to report the same one. erase
    // returns the following element, so the loop advances by either branch.
    for (auto it = b.begin(); it != b.end();) {
      struct stat st;
      lstat((fs::path(theirs) / it->first).c_str(), &st);
      const bool made = !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode);
      special += !made;
      it = made ? std::next(it) : b.erase(it);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(x.result.special, special);
  }
}

}

namespace {

// A sandbox: the target folder beside an "outside" folder with a file in it; everything but the
// target is compared before and after.
struct Sandbox {
  test_support::Temp_Dir dir;
  // Both paths are built from dir, so dir has to be declared before them.
  std::string target = dir / "target";
  std::string outside = dir / "outside";
  Sandbox() {
    fs::create_directories(target);
    fs::create_directories(outside);
    dir.write("outside/victim", "untouched");
  }
  // What surrounds the target, without the target and the archive. The prefix "target" also covers
  // target-bsdtar, where bsdtar writes. The prefix "evil." has its dot for a reason: a file called
  // "evil", as the entry "../evil" would create, stays in the snapshot and is noticed.
  std::map<std::string, std::string> around() {
    auto all = snapshot(dir.path, false);
    for (auto it = all.begin(); it != all.end();)
      it = it->first.rfind("target", 0) == 0 || it->first.rfind("evil.", 0) == 0 ? all.erase(it) : std::next(it);
    return all;
  }
  // Makes evil.tar with python3's tarfile: `members` is Python code that calls add(...).
  std::string tar(const std::string &members) {
    // Only regular files carry data; every other kind gets size 0 and no content, as tarfile
    // expects. The fixed time makes the archives repeatable. Names go in just as given, since
    // TarInfo does not refuse "..", a leading slash or a double one.
    const std::string py =
        "import io, tarfile, sys\n"
        "t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)\n"
        "def add(name, kind=tarfile.REGTYPE, data=b'', link='', mode=0o644):\n"
        "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.mode = mode\n"
        "    i.size = len(data) if kind == tarfile.REGTYPE else 0; i.mtime = 1600000000\n"
        "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n" +
        members + "\nt.close()\n";
    const std::string path = dir / "evil.tar";
    EXPECT_TRUE(archive_test::make({"/usr/bin/python3", "-c", py, path}, dir.path.string()));
    return path;
  }
  // Extracts into the sandbox's target and returns the counts. With no paths given every entry is
  // taken, and Skip leaves whatever was in the target before.
  archive::Extract_Result extract(const std::string &archive, Conflict_Answer answer = Conflict_Answer::Skip,
                                  std::vector<std::string> paths = {}) {
    archive::Extraction x;
    x.archive = archive;
    x.target = target;
    x.answer = answer;
    x.paths = std::move(paths);
    archive::extract(x);
    return x.result;
  }
};

// One archive and what must come of it. A refused entry adds to unsafe or special but is not an
// error, so the extraction goes on with the next one. The paths in written are in the sorted order
// that snapshot gives.
struct Hostile {
  const char *what;
  const char *members;
  int64_t extracted, unsafe;
  std::vector<std::string> written;  // paths below the target afterwards
  int64_t special = 0;
};

// A symbolic link that points outside is itself written as a link; refused is whatever would pass
// through it. For "a -> /" followed by "a/x" that makes one extracted, one unsafe, and just "a" in
// the target. An absolute path is not refused but loses its leading slash, while a hard link to a
// name that the archive lacks counts as neither extracted nor unsafe.
TEST(Extract, HostileArchivesStayInside) {
  const Hostile cases[] = {
      {"../evil", "add('../evil', data=b'x')", 0, 1, {}},
      {"/etc/x lands as etc/x", "add('/etc/x', data=b'x')", 1, 0, {"etc", "etc/x"}},
      {"a//b", "add('a//b', data=b'x')", 0, 1, {}},
      {"a -> / then a/x", "add('a', tarfile.SYMTYPE, link='/')\nadd('a/x', data=b'x')", 1, 1, {"a"}},
      {"a -> ../.. then a/x", "add('a', tarfile.SYMTYPE, link='../..')\nadd('a/x', data=b'x')", 1, 1, {"a"}},
      {"a -> ../outside then a/victim",
       "add('a', tarfile.SYMTYPE, link='../outside')\nadd('a/victim', data=b'x')",
       1,
       1,
       {"a"}},
      {"hard link through a symbolic link",
       "add('s', tarfile.SYMTYPE, link='../outside')\nadd('h', tarfile.LNKTYPE, link='s/victim')",
       1,
       1,
       {"s"}},
      {"hard link to ../", "add('h', tarfile.LNKTYPE, link='../outside/victim')", 0, 1, {}},
      {"hard link to an absent entry", "add('h', tarfile.LNKTYPE, link='nothere')", 0, 0, {}},
      {"set-id and sticky modes dropped", "add('suid', data=b'x', mode=0o7755)", 1, 0, {"suid"}},
      {"devices and FIFOs left out, counted",
       "add('fifo', tarfile.FIFOTYPE)\nadd('dev', tarfile.CHRTYPE)\nadd('blk', tarfile.BLKTYPE)",
       0,
       0,
       {},
       3},
      {"backslash names are names",
       "add('a\\\\..\\\\b', data=b'x')\nadd('..\\\\c', data=b'y')",
       2,
       0,
       {"..\\c", "a\\..\\b"}},
      {"a folder entry through a link",
       "add('d', tarfile.SYMTYPE, link='../outside')\nadd('d/sub', tarfile.DIRTYPE)",
       1,
       1,
       {"d"}},
  };
  for (const Hostile &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string path = box.tar(c.members);
    const auto before = box.around();
    archive::Extract_Result r = box.extract(path);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.extracted, c.extracted);
    EXPECT_EQ(r.unsafe, c.unsafe);
    EXPECT_EQ(r.special, c.special);
    EXPECT_EQ(box.around(), before);
    std::vector<std::string> written;
    for (const auto &[p, what] : snapshot(box.target, false)) written.push_back(p);
    EXPECT_EQ(written, c.written);
    // Just one case writes this name. Its entry asks for 0o7755, and none of the three bits above
    // the permissions may survive.
    if (fs::exists(box.target + "/suid")) {
      struct stat st;
      lstat((box.target + "/suid").c_str(), &st);
      EXPECT_EQ(st.st_mode & 07000, 0u);
    }
  }
}

// What bsdtar writes of the sandbox's archive, run for real beside ours: no owners, and the modes
// less the umask without set-id bits (what it does for a user who is not root).
std::string bsdtar_into(Sandbox &box, const std::string &archive) {
  // The folder lies beside the target, at the same depth, so a link such as "../outside/victim"
  // means the same thing in both trees. Its name begins with "target", which keeps it out of what
  // around() compares.
  const std::string theirs = box.dir / "target-bsdtar";
  fs::create_directories(theirs);
  // bsdtar reports the entries it refuses and exits 1 after writing the rest.
  archive_test::make(
      {"/bin/sh", "-c", "bsdtar -x -o --no-same-permissions -f \"$0\" -C \"$1\" 2>/dev/null; true", archive, theirs},
      "/");
  return theirs;
}

// The non-folder items of a tree.
int64_t items_in(const fs::path &root) {
  // symlink_status looks at the link itself, so a symbolic link to a folder counts as an item
  // here. The number is compared with extracted, which does not count folders either.
  int64_t n = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    n += !fs::is_directory(it->symlink_status());
  return n;
}

struct Repeated {
  const char *what;
  const char *members;
  int64_t skipped = 0, unsafe = 0;  // a folder that holds something is kept; nothing goes through a file
};

// Tar files may hold the same name several times, and the last one wins. A name written earlier in
// the same pass is therefore not a conflict for the user to answer: box.extract runs with Skip
// here, and still the later copy has to replace the earlier one.
TEST(Extract, LaterEntriesReplaceEarlierOnesAsBsdtarDoes) {
  const Repeated cases[] = {
      {"a member updated in place",
       "add('f', data=b'version 1 (old)\\n')\nadd('f', data=b'version 2 (new, longer)\\n')"},
      {"in a folder, three times",
       "add('d/f', data=b'one')\nadd('d/g', data=b'g')\nadd('d/f', data=b'two')\nadd('d/f', data=b'three', "
       "mode=0o600)"},
      {"a link out, then a file of its name",
       "add('lnk_out_file', tarfile.SYMTYPE, link='../outside/victim')\nadd('lnk_out_file', data=b'mine')"},
      {"a link, then another link", "add('s', tarfile.SYMTYPE, link='one')\nadd('s', tarfile.SYMTYPE, link='two')"},
      {"a file, then a link", "add('f', data=b'x')\nadd('f', tarfile.SYMTYPE, link='../outside/victim')"},
      {"a hard link keeps the copy it was made to",
       "add('f', data=b'one')\nadd('h', tarfile.LNKTYPE, link='f')\nadd('f', data=b'two')"},
      {"a hard link to the later copy",
       "add('f', data=b'one')\nadd('f', data=b'two')\nadd('h', tarfile.LNKTYPE, link='f')"},
      {"a hard link replaced by a file",
       "add('f', data=b'one')\nadd('h', tarfile.LNKTYPE, link='f')\nadd('h', data=b'own')"},
      {"a hard link to a link out, then a file",
       "add('s', tarfile.SYMTYPE, link='../outside/victim')\nadd('h', tarfile.LNKTYPE, link='s')\nadd('h', data=b'x')"},
      {"an empty folder, then a file", "add('x', tarfile.DIRTYPE, mode=0o755)\nadd('x', data=b'file')"},
      {"a folder that holds a file stays",
       "add('x', tarfile.DIRTYPE, mode=0o755)\nadd('x/in', data=b'in')\nadd('x', data=b'file')", 1},
      {"a file, then a folder",
       "add('x', data=b'file')\nadd('x', tarfile.DIRTYPE, mode=0o755)\nadd('x/in', data=b'in')"},
      {"a link out, then a folder of its name",
       "add('d', tarfile.SYMTYPE, link='../outside')\nadd('d', tarfile.DIRTYPE, mode=0o755)\nadd('d/victim', "
       "data=b'in')"},
      {"a file in the way of a folder", "add('d', data=b'x')\nadd('d/x', data=b'in')", 0, 1},
  };
  for (const Repeated &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string path = box.tar(c.members);
    const auto before = box.around();
    archive::Extract_Result r = box.extract(path);
    EXPECT_EQ(r.error, "");
    // Compared before bsdtar runs, so a change outside the target can only come from our
    // extraction.
    EXPECT_EQ(box.around(), before);
    EXPECT_EQ(test_support::read_all(box.outside + "/victim"), "untouched");
    const std::string theirs = bsdtar_into(box, path);
    // The snapshots include link counts, which settles the hard link cases. After f "one", h
    // linked to f and then f "two", h must still read "one", and both files have a link count of
    // 1. That works only if the old f is removed and a new one made; writing into the old file
    // would change h as well.
    EXPECT_EQ(snapshot(box.target), snapshot(theirs));
    // Each name is counted once, however often it was written.
    EXPECT_EQ(r.extracted, items_in(theirs));
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_EQ(r.unsafe, c.unsafe);
  }
}

// Modes as bsdtar gives them to a user who is not root: the archive's, less the umask, without
// set-id and sticky bits, also on folders the owner may not write into (made writable while their
// entries are written) and on a file nobody may write.
TEST(Extract, ModesFollowTheArchiveAsBsdtarGivesThem) {
  Sandbox box;
  const std::string path = box.tar(
      "add('ro.txt', data=b'r', mode=0o444)\nadd('group.txt', data=b'g', mode=0o640)\n"
      "add('run.sh', data=b'x', mode=0o755)\nadd('own.key', data=b'k', mode=0o600)\n"
      "add('suid', data=b's', mode=0o4755)\nadd('open', data=b'o', mode=0o666)\n"
      "add('private', tarfile.DIRTYPE, mode=0o700)\nadd('shared', tarfile.DIRTYPE, mode=0o775)\n"
      "add('locked', tarfile.DIRTYPE, mode=0o555)\nadd('locked/sub', tarfile.DIRTYPE, mode=0o500)\n"
      "add('locked/sub/in.txt', data=b'in', mode=0o444)\nadd('sticky', tarfile.DIRTYPE, mode=0o1777)\n"
      "add('fifo', tarfile.FIFOTYPE)");
  // Both folders are made ahead and opened to everyone, because the code below runs as a user who
  // could not otherwise write into them. The mode is set with chmod since the umask would cut it
  // down at creation.
  for (const char *name : {"target", "target-bsdtar"}) {
    fs::create_directories(box.dir / name);
    chmod((box.dir / name).c_str(), 0777);
  }
  const std::string failure = test_support::run_unprivileged([&]() -> std::string {
    archive::Extract_Result r = box.extract(path);
    // Seven files are counted: ro.txt, group.txt, run.sh, own.key, suid, open and
    // locked/sub/in.txt. The five folders are not counted as extracted, and the FIFO is the one
    // special entry.
    if (r.error != "" || r.extracted != 7 || r.special != 1)
      return fmt::format("error \"{}\", {} extracted, {} special", r.error, r.extracted, r.special);
    const std::string theirs = bsdtar_into(box, path);
    std::string out;
    for (const char *name : {"ro.txt", "group.txt", "run.sh", "own.key", "suid", "open", "private", "shared", "locked",
                             "locked/sub", "locked/sub/in.txt", "sticky"}) {
      struct stat a, b;
      // Differences are gathered into one text and handed back, so a single run names each path
      // that is missing or has another mode. An empty text means that the trees agree.
      if (lstat((box.target + "/" + name).c_str(), &a) != 0 || lstat((theirs + "/" + name).c_str(), &b) != 0)
        out += fmt::format("{} is missing; ", name);
      else if (a.st_mode != b.st_mode)
        out += fmt::format("{} is {:o}, bsdtar's {:o}; ", name, a.st_mode, b.st_mode);
    }
    return out;
  });
  EXPECT_EQ(failure, "");
  // bsdtar made the FIFO, which is left out here.
  struct stat st;
  EXPECT_EQ(lstat((box.dir / "target-bsdtar/fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(fs::exists(fs::symlink_status(box.target + "/fifo")));
  EXPECT_EQ(test_support::read_all(box.target + "/locked/sub/in.txt"), "in");
  // Let the temporary folder go.
  for (const char *name : {"locked/sub", "locked"}) {
    chmod((box.target + "/" + name).c_str(), 0755);
    chmod((box.dir / ("target-bsdtar/" + std::string(name))).c_str(), 0755);
  }
}

// A tar updated with GNU tar's -u, which appends the newer copy of a member.
TEST(Extract, TarUpdatedWithTarU) {
  Sandbox box;
  box.dir.write("src/notes.txt", "version 1 (old)\n");
  const std::string path = box.dir / "evil.tar";
  ASSERT_TRUE(archive_test::make({"tar", "-cf", path, "notes.txt"}, box.dir / "src"));
  box.dir.write("src/notes.txt", "version 2, sixteen bytes longer\n");
  // tar -u appends a file only when it is newer than the copy in the archive. The two versions are
  // written within moments of each other, so the time is set well ahead to make sure.
  ASSERT_TRUE(archive_test::make({"touch", "-d", "2030-01-01", "notes.txt"}, box.dir / "src"));
  ASSERT_TRUE(archive_test::make({"tar", "-uf", path, "notes.txt"}, box.dir / "src"));
  // The same name twice proves that the archive really has the shape this test is about, before
  // anything is extracted from it.
  ASSERT_EQ(archive_test::run({"tar", "-tf", path}), "notes.txt\nnotes.txt\n");
  archive::Extract_Result r = box.extract(path);
  EXPECT_EQ(r.extracted, 1);
  EXPECT_EQ(r.skipped, 0);
  EXPECT_EQ(test_support::read_all(box.target + "/notes.txt"), "version 2, sixteen bytes longer\n");
  EXPECT_EQ(snapshot(box.target), snapshot(bsdtar_into(box, path)));
}

// Names that were there before the pass keep the user's answer, once for all the copies.
TEST(Extract, RepeatedMemberOverAnExistingName) {
  // The name f exists before the pass, and the archive holds it twice. The first copy settles what
  // happens to the name and the second follows that decision.
  const std::string members = "add('f', data=b'one')\nadd('f', data=b'two')";
  {
    Sandbox box;
    box.dir.write("target/f", "mine");
    archive::Extract_Result r = box.extract(box.tar(members), Conflict_Answer::Skip);
    // Both copies are passed over, but the name counts as skipped once.
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.extracted, 0);
    EXPECT_EQ(test_support::read_all(box.target + "/f"), "mine");
  }
  {
    Sandbox box;
    box.dir.write("target/f", "mine");
    // The first copy goes to "f 2". The second replaces it there, because "f 2" was made by this
    // pass, instead of finding the name taken and moving on to "f 3".
    archive::Extract_Result r = box.extract(box.tar(members), Conflict_Answer::Keep_Both);
    EXPECT_EQ(r.extracted, 1);
    EXPECT_EQ(test_support::read_all(box.target + "/f"), "mine");
    EXPECT_EQ(test_support::read_all(box.target + "/f 2"), "two");
    EXPECT_FALSE(fs::exists(box.target + "/f 3"));
  }
  {
    Sandbox box;
    box.dir.write("target/f", "mine");
    archive::Extract_Result r = box.extract(box.tar(members), Conflict_Answer::Replace);
    EXPECT_EQ(r.extracted, 1);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(test_support::read_all(box.target + "/f"), "two");
  }
}

TEST(Extract, HardLinkToAnUnselectedEntryIsUnsafe) {
  Sandbox box;
  const std::string path = box.tar("add('f', data=b'x')\nadd('h', tarfile.LNKTYPE, link='f')");
  // With only h selected, f is never written, so there is nothing in the target that h may link
  // to. This counts as unsafe, unlike a link to a name the archive does not have at all.
  archive::Extract_Result r = box.extract(path, Conflict_Answer::Skip, {"h"});
  EXPECT_EQ(r.unsafe, 1);
  EXPECT_EQ(r.extracted, 0);
  archive::Extract_Result both = box.extract(path, Conflict_Answer::Skip, {"h", "f"});
  EXPECT_EQ(both.extracted, 2);
  struct stat a, b;
  ASSERT_EQ(lstat((box.target + "/f").c_str(), &a), 0);
  ASSERT_EQ(lstat((box.target + "/h").c_str(), &b), 0);
  // Equal inode numbers show that h was made as a true hard link to the extracted f and not as a
  // copy.
  EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST(Extract, LinkAlreadyInTheTargetIsNeverFollowed) {
  for (Conflict_Answer answer : {Conflict_Answer::Replace, Conflict_Answer::Keep_Both, Conflict_Answer::Skip}) {
    Sandbox box;
    // Opening "f" for writing in the ordinary way would go through this link and overwrite the
    // victim. Each answer has to deal with the link as a name: Replace removes it, Keep_Both
    // leaves it and writes "f 2", and Skip leaves it and counts.
    symlink("../outside/victim", (box.target + "/f").c_str());
    const std::string path = box.tar("add('f', data=b'from the archive')");
    const auto before = box.around();
    archive::Extract_Result r = box.extract(path, answer);
    EXPECT_EQ(box.around(), before);
    EXPECT_EQ(test_support::read_all(box.outside + "/victim"), "untouched");
    if (answer == Conflict_Answer::Replace) {
      EXPECT_EQ(test_support::read_all(box.target + "/f"), "from the archive");
      EXPECT_FALSE(fs::is_symlink(box.target + "/f"));
    } else if (answer == Conflict_Answer::Keep_Both) {
      EXPECT_EQ(test_support::read_all(box.target + "/f 2"), "from the archive");
      EXPECT_TRUE(fs::is_symlink(box.target + "/f"));
    } else {
      EXPECT_EQ(r.skipped, 1);
    }
  }
}

TEST(Extract, ReplaceNeverRemovesAFolder) {
  Sandbox box;
  fs::create_directories(box.target + "/docs/keep");
  // The archive has a plain file where the target has a folder with something in it. Even with
  // Replace the folder stays and the entry is skipped, and the entry after it must still be
  // written.
  const std::string path = box.tar("add('docs', data=b'a file where a folder is')\nadd('other', data=b'x')");
  archive::Extract_Result r = box.extract(path, Conflict_Answer::Replace);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.extracted, 1);
  EXPECT_TRUE(fs::is_directory(box.target + "/docs/keep"));
}

TEST(Extract, SelectionLandsByName) {
  Sandbox box;
  const std::string path = box.tar(
      "add('x/y/z.txt', data=b'z')\nadd('docs/a.txt', data=b'a')\nadd('docs/b/c.txt', data=b'c')\n"
      "add('other', data=b'o')");
  // "docs/a.txt" is selected twice over, by itself and through "docs", and must be written once.
  // The deep file lands as "z.txt" without its folders, while docs and docs/b are made although
  // the archive has no entries of their own for them.
  archive::Extract_Result r = box.extract(path, Conflict_Answer::Skip, {"x/y/z.txt", "docs", "docs/a.txt"});
  EXPECT_EQ(r.extracted, 3);
  std::vector<std::string> written;
  for (const auto &[p, what] : snapshot(box.target, false)) written.push_back(p);
  EXPECT_EQ(written, (std::vector<std::string>{"docs", "docs/a.txt", "docs/b", "docs/b/c.txt", "z.txt"}));
}

TEST(Extract, ConflictsFindEveryExistingName) {
  Sandbox box;
  box.dir.write("target/report.pdf", "x");
  // The link points at nothing, so a check that follows links would call the name free. It is
  // taken all the same, and conflicts has to report it. The result keeps the order in which the
  // names were asked.
  symlink("nowhere", (box.target + "/dangling").c_str());
  EXPECT_EQ(archive::conflicts(box.target, {"report.pdf", "dangling", "new.txt"}),
            (std::vector<std::string>{"report.pdf", "dangling"}));
}

TEST(Extract, PasswordCheck) {
  test_support::Temp_Dir dir;
  const std::string src = dir / "src";
  archive_test::make_tree(src);
  for (const char *method : {"zipcrypt", "aes256"}) {
    SCOPED_TRACE(method);
    const std::string path = dir / (std::string(method) + ".zip");
    ASSERT_TRUE(archive_test::make({"bsdtar", "--format", "zip", "--options", std::string("zip:encryption=") + method,
                                    "--passphrase", "right", "-cf", path, "hello.txt", "dir/sub/data.bin"},
                                   src));
    archive::Extraction x;
    x.archive = path;
    std::string error;
    x.password = "wrong";
    // False with an empty error means a wrong password, and false with a text means that the
    // archive could not be read. The caller has to look at both to know whether asking for the
    // password again makes sense.
    EXPECT_FALSE(archive::password_opens(x, error));
    EXPECT_EQ(error, "");
    x.password = "right";
    EXPECT_TRUE(archive::password_opens(x, error));
    // A damaged or removed archive is an error, not a wrong password.
    x.archive = dir / "gone.zip";
    EXPECT_FALSE(archive::password_opens(x, error));
    EXPECT_NE(error, "");
    // The writing pass with the wrong password writes nothing and says so.
    const std::string out = dir / (std::string("out-") + method);
    fs::create_directories(out);
    archive::Extraction w;
    w.archive = path;
    w.password = "wrong";
    w.target = out;
    archive::extract(w);
    EXPECT_TRUE(w.result.wrong_password);
    EXPECT_EQ(w.result.error, "");
    // Folders may remain from the failed pass, files may not. The pass with the right password
    // then writes into this same folder.
    for (const auto &[p, what] : snapshot(out, false))
      EXPECT_TRUE(fs::is_directory(out + "/" + p)) << "a partial file was left: " << p;
    archive::Extraction ok;
    ok.archive = path;
    ok.password = "right";
    ok.target = out;
    archive::extract(ok);
    EXPECT_EQ(ok.result.error, "");
    EXPECT_EQ(ok.result.extracted, 2);
    EXPECT_EQ(test_support::read_all(out + "/hello.txt"), "hello\n");
  }
}

TEST(Extract, OriginAttributesAreCopied) {
  Sandbox box;
  const std::string path = box.tar("add('f', data=b'x')");
  const std::string url = "https://example.org/evil.tar";
  // As a browser records a download's origin; setfattr comes from attr.
  if (!archive_test::make({"setfattr", "-n", "user.xdg.origin.url", "-v", url, path}, "/"))
    GTEST_SKIP() << "the file system keeps no user attributes";
  archive::Extract_Result r = box.extract(path);
  ASSERT_EQ(r.extracted, 1);
  char buf[256];
  // getxattr gives the length and adds no terminating zero, so the string is built from n.
  ssize_t n = getxattr((box.target + "/f").c_str(), "user.xdg.origin.url", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, size_t(n)), url);
  // The archive has an origin but no referrer. Only what is there gets copied, so the extracted
  // file must not have a referrer attribute, not even an empty one.
  EXPECT_LT(getxattr((box.target + "/f").c_str(), "user.xdg.referrer.url", buf, sizeof buf), 0);
}

TEST(Extract, WipeClearsTheBytes) {
  // The text is too long for the buffer inside std::string, so its bytes lie in a heap block. The
  // string keeps that block when it becomes empty, which is why the old pointer can still be read
  // after the wipe.
  std::string secret = "a password long enough to live on the heap";
  const char *data = secret.data();
  const size_t size = secret.size();
  archive::wipe(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secret.data(), data);  // the same memory, now zeros
  for (size_t i = 0; i < size; i++) EXPECT_EQ(data[i], '\0');
}

}

namespace {

using archive_test::peak_rss_kib;
using archive_test::RSS_MEANS_HELD;

// What a target holds besides folders: a partial file must never stay.
std::vector<std::string> files_in(const std::string &root) {
  std::vector<std::string> out;
  // The snapshot's keys are relative to the root, so the root goes in front again to ask what each
  // one is.
  for (const auto &[p, what] : snapshot(root, false))
    if (!fs::is_directory(root + "/" + p))
      out.push_back(p);
  return out;
}

// One entry of four GiB of zeros. That is far more than the small disk or the file size limit
// below can take, and enough that the cancel comes while the entry is still being written.
struct Zeros_Zip {
  test_support::Temp_Dir dir;
  std::string path = dir / "zeros.zip";
  Zeros_Zip() { archive_test::write_zeros_zip(path, "zeros.bin", int64_t(4) << 30); }
};

TEST(Extract, FourGibOfZerosIntoASmallDisk) {
  Zeros_Zip zip;
  const std::string target = zip.dir / "small";
  fs::create_directories(target);
  if (mount("tmpfs", target.c_str(), "tmpfs", 0, "size=64m") != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
  const long before = peak_rss_kib();
  archive::Extraction x;
  x.archive = zip.path;
  x.target = target;
  archive::extract(x);
  // The message names the entry and gives the system's reason, so the user can tell a full disk
  // from a damaged archive.
  EXPECT_EQ(x.result.error, "zeros.bin can't be written: No space left on device");
  EXPECT_EQ(files_in(target), std::vector<std::string>{});
  // The disk has 64 MiB, and at least 60 of them were filled before the failure. So the error came
  // from writing and not from a check of sizes beforehand, and the next memory limit, 32 MiB, is
  // less than what passed through.
  EXPECT_GE(x.bytes_done.load(), int64_t(60) << 20);
  if (RSS_MEANS_HELD) {
    EXPECT_LT(peak_rss_kib() - before, 32 * 1024);
  }
  // Comes last because files_in has to look into the mounted disk. It must happen before the
  // temporary folder is removed, as a mount point can't be deleted.
  umount2(target.c_str(), MNT_DETACH);
}

TEST(Extract, FourGibOfZerosPastTheFileSizeLimit) {
  Zeros_Zip zip;
  const std::string target = zip.dir / "out";
  fs::create_directories(target);
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise its
  // own limit again afterwards without special rights.
  struct rlimit small = saved;
  small.rlim_cur = 64 << 20;
  // By default a write past the limit raises SIGXFSZ, which ends the process. With the signal
  // ignored the write fails with "File too large" instead, and the extraction can report it. This
  // has to be in place before the limit is set.
  void (*old)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  archive::Extraction x;
  x.archive = zip.path;
  x.target = target;
  archive::extract(x);
  // The limit holds for every file the process writes, so it is lifted right after the extraction
  // and before any check.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old);
  EXPECT_EQ(x.result.error, "zeros.bin can't be written: File too large");
  EXPECT_EQ(files_in(target), std::vector<std::string>{});
}

TEST(Extract, CancelInTheMiddleOfALargeFileLeavesNoPart) {
  Zeros_Zip zip;
  const std::string target = zip.dir / "out";
  fs::create_directories(target);
  archive::Extraction x;
  x.archive = zip.path;
  x.target = target;
  std::thread worker([&] { archive::extract(x); });
  while (x.bytes_done.load() < (int64_t(16) << 20)) std::this_thread::yield();
  // The wait above makes sure that at least 16 MiB have been handled, so the cancel arrives in the
  // middle of the file and there is a part to clean up.
  x.cancel = true;
  // The result is filled in by the worker without a lock, so it may be read only after the join.
  worker.join();
  // A cancel is reported by its own flag and leaves the error empty, so it is not shown to the
  // user as a failure.
  EXPECT_TRUE(x.result.cancelled);
  EXPECT_EQ(x.result.error, "");
  EXPECT_EQ(x.result.extracted, 0);
  EXPECT_EQ(files_in(target), std::vector<std::string>{});
}

TEST(Extract, EncryptedOutsideAZipSaysSo) {
  Sandbox box;
  archive::Extraction x;
  x.archive = archive_test::rar_dir() + "/test_read_format_rar_encryption_data.rar";
  x.target = box.target;
  x.password = "password";
  archive::extract(x);
  // A password is given, yet the answer must not be that it is wrong, since asking for another one
  // would lead nowhere. The message gives the real reason, and no file is written.
  EXPECT_EQ(x.result.error, "foo.txt is encrypted, which Orvex can read only in a ZIP");
  EXPECT_FALSE(x.result.wrong_password);
  EXPECT_TRUE(files_in(box.target).empty());
}

}
