#include "text/file_save.h"

#include <acl/libacl.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "text/encoding.h"
#include "text/file_read.h"

using namespace text;
using test_support::read_all;
using namespace std::string_literals;

namespace {

// The text as separate pieces, as a piece tree hands them out.
struct Pieces {
  std::vector<std::string> parts;
  Save_Text text() const {
    Save_Text t;
    for (const std::string &p : parts) t.length += int64_t(p.size());
    t.each = [this](const std::function<bool(std::string_view)> &emit) {
      for (const std::string &p : parts)
        if (!emit(p))
          return false;
      return true;
    };
    return t;
  }
};

File_Error save(const std::string &path, Encoding e, const Pieces &pieces, File_Info *out = nullptr) {
  File_Info info{path, e, Line_Ending::LF, {}};
  File_Error err = save_text(pieces.text(), &info);
  if (out)
    *out = info;
  return err;
}

std::vector<std::string> names_in(const std::filesystem::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}

TEST(Temporary_Path, NameCutAndPlace) {
  std::string pid = std::to_string(getpid());
  std::string long_name(100, 'n');
  // 63 ASCII bytes and a two-byte character whose second byte would be the 65th.
  std::string split = std::string(63, 'a') + "\xC3\xA9" + "tail";
  struct Case {
    std::string target, expected;
  } cases[] = {
      {"/d/file.txt", "/d/.file.txt." + pid + "-7.orvex-save"},
      {"file.txt", ".file.txt." + pid + "-7.orvex-save"},
      {"/file.txt", "/.file.txt." + pid + "-7.orvex-save"},
      {"/d/" + long_name, "/d/." + std::string(64, 'n') + "." + pid + "-7.orvex-save"},
      {"/d/" + split, "/d/." + std::string(63, 'a') + "." + pid + "-7.orvex-save"},
      {"/d/" + std::string(64, 'x'), "/d/." + std::string(64, 'x') + "." + pid + "-7.orvex-save"},
  };
  for (const Case &c : cases) EXPECT_EQ(temporary_path(c.target, 7), c.expected);
}

TEST(Save, NewFileGets0644WhateverTheMaskAndAStamp) {
  test_support::Temp_Dir dir;
  mode_t old_mask = umask(077);
  File_Info info;
  File_Error err = save(dir / "new.txt", Encoding::UTF8, {{"hello ", "world\n"}}, &info);
  umask(old_mask);
  ASSERT_EQ(err, File_Error::None);
  EXPECT_EQ(read_all(dir / "new.txt"), "hello world\n");
  EXPECT_EQ(mode_of(dir / "new.txt"), 0644u);
  struct stat st;
  ASSERT_EQ(stat((dir / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(info.stamp, stamp_of(st));
  EXPECT_EQ(info.stamp.size, 12);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"new.txt"});
}

TEST(Save, EveryEncodingWritesItsMarkAndTheTextAsItStands) {
  test_support::Temp_Dir dir;
  std::string mixed = "one\r\ntwo\nthree\rfour \xC3\xA9";
  struct Case {
    Encoding encoding;
    Pieces text;
    std::string bytes;
  } cases[] = {
      {Encoding::UTF8, {{"one\r\n", "two\nthree\rfour \xC3", "\xA9"}}, mixed},
      {Encoding::UTF8_BOM, {{mixed}}, "\xEF\xBB\xBF" + mixed},
      {Encoding::Latin1, {{"one\r\n", "two\nthree\rfour \xC3", "\xA9"}}, "one\r\ntwo\nthree\rfour \xE9"},
      {Encoding::UTF16_LE, {{"\xF0\x9F\x98", "\x80"}}, "\xFF\xFE\x3D\xD8\x00\xDE"s},
      {Encoding::UTF16_BE, {{"\xF0\x9F\x98\x80"}}, "\xFE\xFF\xD8\x3D\xDE\x00"s},
      {Encoding::UTF16_LE, {}, "\xFF\xFE"},
      {Encoding::UTF8, {}, ""},
  };
  for (const Case &c : cases) {
    std::string path = dir / "f.txt";
    ASSERT_EQ(save(path, c.encoding, c.text), File_Error::None);
    EXPECT_EQ(read_all(path), c.bytes) << int(c.encoding);
  }
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"f.txt"});
}

// Saving as Latin-1 or UTF-16 must never turn text into "?" or U+FFFD and call that a save.
TEST(Save, TextTheEncodingCannotHoldFailsAndChangesNothing) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("f.txt", "original \xE9");
  struct Case {
    Encoding encoding;
    std::string text;
  } cases[] = {
      {Encoding::Latin1,
       "costs \xE2\x82\xAC"
       "5"},
      {Encoding::Latin1, "emoji \xF0\x9F\x98\x80"},
      {Encoding::UTF16_LE, "ill-formed \xFF byte"},
      {Encoding::UTF16_BE, "cut short \xE2\x82"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(save(path, c.encoding, {{c.text}}), File_Error::Unencodable);
    EXPECT_EQ(read_all(path), "original \xE9");
  }
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"f.txt"});

  // The report names the first character that has no place in the encoding, and its line.
  struct Named {
    Encoding encoding;
    std::string text;
    uint32_t character;
    bool ill_formed;
    int64_t offset, line;
    const char *sentence_has;
  } named[] = {
      {Encoding::Latin1, "caf\xC3\xA9\nprice \xE2\x82\xAC 5 \xE2\x82\xAC", 0x20AC, false, 12, 2,
       "\u201C\u20AC\u201D (U+20AC) on line 2"},
      {Encoding::UTF16_LE, "a\nb\nc\xFF", 0xFF, true, 5, 3, "the byte FF, which is not UTF-8, on line 3"},
  };
  for (const Named &c : named) {
    File_Info info{path, c.encoding, Line_Ending::LF, {}};
    Save_Report report;
    Pieces pieces{{c.text}};
    ASSERT_EQ(save_text(pieces.text(), &info, &report), File_Error::Unencodable);
    EXPECT_EQ(report.unencodable, c.character);
    EXPECT_EQ(report.ill_formed, c.ill_formed);
    EXPECT_EQ(report.unencodable_offset, c.offset);
    EXPECT_EQ(report.unencodable_line, c.line);
    std::string sentence = save_error_sentence(File_Error::Unencodable, info, report);
    EXPECT_NE(sentence.find(c.sentence_has), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("UTF-8"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("Unencodable"), std::string::npos) << sentence;
  }
}

// A FIFO, a device or a socket under the name is never replaced by a regular file.
TEST(Save, NonRegularFilesAreNotReplaced) {
  test_support::Temp_Dir dir;
  std::string fifo = dir / "fifo", device = dir / "null", sock = dir / "sock";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  bool have_device = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(symlink(fifo.c_str(), (dir / "to-fifo").c_str()), 0);
  struct Case {
    std::string path;
    mode_t kind;
  } cases[] = {{fifo, S_IFIFO}, {device, S_IFCHR}, {sock, S_IFSOCK}, {dir / "to-fifo", S_IFIFO}};
  for (const Case &c : cases) {
    if (c.kind == S_IFCHR && !have_device)
      continue;
    SCOPED_TRACE(c.path);
    EXPECT_EQ(save(c.path, Encoding::UTF8, {{"text"}}), File_Error::Not_Regular);
    struct stat st;
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
  }
  close(s);
  std::vector<std::string> names = names_in(dir.path);
  EXPECT_TRUE(
      std::none_of(names.begin(), names.end(), [](const std::string &n) { return n.ends_with(".orvex-save"); }));
}

// A file with other hard links is rewritten in place: every name shows the new text and the
// inode stays; the copies made on the way are gone.
TEST(Save, HardLinkedFileIsSavedInPlace) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("a.txt", "old text, longer than the new");
  std::string other = dir / "b.txt";
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  std::filesystem::create_directories(dir.path / "aside");
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  File_Info info{path, Encoding::UTF8, Line_Ending::LF, {}};
  Save_Report report;
  Pieces pieces{{"new ", "text"}};
  Save_Text text = pieces.text();
  text.aside_folder = dir / "aside";
  ASSERT_EQ(save_text(text, &info, &report), File_Error::None);
  EXPECT_TRUE(report.in_place);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(read_all(path), "new text");
  EXPECT_EQ(read_all(other), "new text");
  EXPECT_EQ(info.stamp, stamp_of(after));
  EXPECT_TRUE(names_in(dir.path / "aside").empty());
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.txt", "aside", "b.txt"}));

  // Without a place for the copies nothing is written.
  text.aside_folder = dir / "missing";
  EXPECT_EQ(save_text(text, &info, &report), File_Error::Not_Found);
  EXPECT_EQ(read_all(other), "new text");
}

// A folder that refuses new files to an ordinary user, holding a file that user may write: the
// file is rewritten in place, keeping its inode and the set-id bits its owner gave it (which the
// system clears when an ordinary user writes the file).
TEST(Save, WritableFileInAFolderThatRefusesNewFilesIsSavedInPlace) {
  test_support::Temp_Dir dir;
  std::string shared = dir.write("ro/shared.txt", "original");
  std::string owned = dir.write("ro/owned.sh", "#!/bin/sh\n");
  std::string locked = dir.write("ro/locked.txt", "original");
  ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
  ASSERT_EQ(chown(owned.c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID), 0);
  ASSERT_EQ(chmod(owned.c_str(), 06775), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0755), 0);
  struct stat shared_before, owned_before;
  ASSERT_EQ(stat(shared.c_str(), &shared_before), 0);
  ASSERT_EQ(stat(owned.c_str(), &owned_before), 0);
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    std::string out;
    for (const std::string &p : {shared, owned}) {
      File_Info info{p, Encoding::UTF8, Line_Ending::LF, {}};
      Save_Report report;
      Pieces pieces{{"saved\n"}};
      File_Error e = save_text(pieces.text(), &info, &report);
      if (e != File_Error::None || !report.in_place)
        out += p + ": got " + file_error_name(e) + "; ";
    }
    File_Error e = save(locked, Encoding::UTF8, {{"new"}});
    if (e != File_Error::Permission)
      out += std::string("locked: got ") + file_error_name(e);
    return out;
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_all(shared), "saved\n");
  EXPECT_EQ(read_all(owned), "saved\n");
  EXPECT_EQ(read_all(locked), "original");
  struct stat shared_after, owned_after;
  ASSERT_EQ(stat(shared.c_str(), &shared_after), 0);
  ASSERT_EQ(stat(owned.c_str(), &owned_after), 0);
  EXPECT_EQ(shared_after.st_ino, shared_before.st_ino);
  EXPECT_EQ(owned_after.st_ino, owned_before.st_ino);
  EXPECT_EQ(owned_after.st_mode & 07777, 06775u);
  EXPECT_EQ(owned_after.st_uid, test_support::NOBODY_UID);
  EXPECT_EQ(names_in(dir.path / "ro"), (std::vector<std::string>{"locked.txt", "owned.sh", "shared.txt"}));
}

TEST(Save, ExistingFileKeepsModeAttributesAndAcl) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("f.txt", "old");
  ASSERT_EQ(chmod(path.c_str(), 0751), 0);
  bool xattrs = setxattr(path.c_str(), "user.orvex.tag", "blue", 4, 0) == 0;
  acl_t acl = acl_from_text("u::rw-,u:65534:r--,g::r-x,m::r-x,o::--x");
  bool acls = acl && acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  mode_t mode = mode_of(path);

  ASSERT_EQ(save(path, Encoding::UTF8, {{"new"}}), File_Error::None);
  EXPECT_EQ(read_all(path), "new");
  EXPECT_EQ(mode_of(path), mode);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"f.txt"});
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(getxattr(path.c_str(), "user.orvex.tag", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
  }
  if (acls) {
    acl_t got = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(got, nullptr);
    char *text = acl_to_any_text(got, nullptr, ',', TEXT_NUMERIC_IDS);
    EXPECT_STREQ(text, "user::rw-,user:65534:r--,group::r-x,mask::r-x,other::--x");
    acl_free(text);
    acl_free(got);
  }
  if (!xattrs || !acls)
    GTEST_SKIP() << "this file system refuses " << (xattrs ? "" : "user.* extended attributes ")
                 << (acls ? "" : "POSIX access-control lists") << "; only the mode was checked";
}

// An ordinary user cannot set security.* attributes: saving such a file leaves them behind
// instead of making it unsavable, and still copies what it can.
TEST(Save, AttributesTheUserCannotSetAreLeftBehind) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("open/f.txt", "old");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
  if (setxattr(path.c_str(), "user.orvex.tag", "blue", 4, 0) != 0 ||
      setxattr(path.c_str(), "security.orvex_test", "x", 1, 0) != 0)
    GTEST_SKIP() << "this file system refuses user.* or security.* attributes (" << strerror(errno) << ")";
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    File_Error e = save(path, Encoding::UTF8, {{"new"}});
    return e == File_Error::None ? "" : std::string("got ") + file_error_name(e);
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_all(path), "new");
  char value[16] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.orvex.tag", value, sizeof value), 4);
  EXPECT_EQ(getxattr(path.c_str(), "security.orvex_test", value, sizeof value), -1);
}

TEST(Save, ThroughASymbolicLinkReplacesTheTargetAndKeepsTheLink) {
  test_support::Temp_Dir dir;
  std::string target = dir.write("real/f.txt", "old");
  std::filesystem::create_directories(dir.path / "links");
  std::string link = dir / "links/l.txt";
  ASSERT_EQ(symlink("../real/f.txt", link.c_str()), 0);

  File_Info info;
  ASSERT_EQ(save(link, Encoding::UTF8, {{"new"}}, &info), File_Error::None);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_all(target), "new");
  EXPECT_EQ(info.path, link);
  EXPECT_EQ(info.stamp.size, 3);
  EXPECT_EQ(names_in(dir.path / "real"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(names_in(dir.path / "links"), std::vector<std::string>{"l.txt"});
}

// Linux paths run to 4 KiB: a link target longer than 1 KiB still resolves, so the link is kept.
TEST(Save, LongLinkTargetsResolve) {
  test_support::Temp_Dir dir;
  std::filesystem::path deep = dir.path;
  for (int i = 0; i < 12; i++) deep /= std::string(100, char('a' + i));
  std::filesystem::create_directories(deep);
  std::string target = (deep / "f.txt").string();
  ASSERT_GT(target.size(), 1200u);
  { std::ofstream(target) << "old"; }
  std::string link = dir / "l.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(save(link, Encoding::UTF8, {{"new"}}), File_Error::None);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_all(target), "new");
}

TEST(Save, FailuresLeaveTheTargetAndNoTemporaryFile) {
  test_support::Temp_Dir dir;
  // A missing folder.
  EXPECT_EQ(save(dir / "missing/f.txt", Encoding::UTF8, {{"x"}}), File_Error::Not_Found);
  // A file already holds the temporary name the save would use.
  std::string path = dir.write("f.txt", "original");
  std::string squatter = temporary_path(path, save_count.load());
  dir.write(std::filesystem::path(squatter).filename().string(), "someone else's");
  EXPECT_EQ(save(path, Encoding::UTF8, {{"x"}}), File_Error::IO);
  EXPECT_EQ(read_all(path), "original");
  EXPECT_EQ(read_all(squatter), "someone else's");
  // The target is a folder: the rename fails.
  std::filesystem::create_directories(dir.path / "folder/inside");
  EXPECT_EQ(save(dir / "folder", Encoding::UTF8, {{"x"}}), File_Error::Is_Directory);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "folder/inside"));
  std::filesystem::remove(squatter);
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"f.txt", "folder"}));
}

// The permission cases run as an ordinary user: as root every one of them would succeed.
TEST(Save, UnwritableFolderFailsWithPermission) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("ro/f.txt", "original");
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0755), 0);
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    File_Error e = save(dir / "ro/new.txt", Encoding::UTF8, {{"new"}});
    return e == File_Error::Permission ? "" : std::string("got ") + file_error_name(e);
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_all(path), "original");
  EXPECT_EQ(names_in(dir.path / "ro"), std::vector<std::string>{"f.txt"});
}

// In a sticky folder an ordinary user may create files but not replace another user's file, so
// the temporary file is written and flushed and then the rename fails.
TEST(Save, FailedRenameRemovesTheTemporaryFile) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("sticky/f.txt", "original");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    File_Error e = save(path, Encoding::UTF8, {{"new text"}});
    return e == File_Error::Permission ? "" : std::string("got ") + file_error_name(e);
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_all(path), "original");
  EXPECT_EQ(names_in(dir.path / "sticky"), std::vector<std::string>{"f.txt"});
}

// A full disk, simulated by a file-size limit: the write fails part way.
TEST(Save, FullDiskFailsPartWayAndChangesNothing) {
  test_support::Temp_Dir dir;
  std::string original(100000, 'o');
  std::string path = dir.write("full/f.txt", original);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "full").c_str(), 0777), 0);
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return "setrlimit failed";
    Pieces big{{std::string(3000, 'a'), std::string(3000, 'b'), std::string(3000, 'c')}};
    for (Encoding e : {Encoding::UTF8, Encoding::UTF16_LE}) {
      File_Error err = save(path, e, big);
      if (err != File_Error::IO)
        return std::string("got ") + file_error_name(err);
    }
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_all(path), original);
  EXPECT_EQ(names_in(dir.path / "full"), std::vector<std::string>{"f.txt"});
}

// Past the file-size limit the kernel raises SIGXFSZ, which by default ends the process: the save
// must fail with its error instead, and remove its temporary file.
TEST(Save, FileSizeLimitFailsTheSaveRatherThanEndingTheProcess) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("limit/f.txt", "original");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "limit").c_str(), 0777), 0);
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return "setrlimit failed";
    File_Error err = save(path, Encoding::UTF8, {{std::string(9000, 'a')}});
    return err == File_Error::IO ? "" : std::string("got ") + file_error_name(err);
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_all(path), "original");
  EXPECT_EQ(names_in(dir.path / "limit"), std::vector<std::string>{"f.txt"});
}

// The new file gets the owner and group of the one it replaces where the system allows it: root
// gives both back, an ordinary user the group it shares with the file.
TEST(Save, OwnerAndGroupAreKept) {
  if (geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user needs root";
  test_support::Temp_Dir dir;
  auto owner_of = [](const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? std::pair<uid_t, gid_t>(st.st_uid, st.st_gid) : std::pair<uid_t, gid_t>();
  };
  std::string theirs = dir.write("theirs/f.txt", "old");
  ASSERT_EQ(chown(theirs.c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
  ASSERT_EQ(save(theirs, Encoding::UTF8, {{"new"}}), File_Error::None);
  EXPECT_EQ(read_all(theirs), "new");
  EXPECT_EQ(owner_of(theirs), std::make_pair(test_support::NOBODY_UID, test_support::NOBODY_GID));
  EXPECT_EQ(mode_of(theirs), 0640u);

  // An ordinary user whose file belongs to one of its supplementary groups.
  const gid_t team = 4242;
  std::string shared = dir.write("shared/f.txt", "old");
  ASSERT_EQ(chown((dir / "shared").c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID), 0);
  ASSERT_EQ(chown(shared.c_str(), test_support::NOBODY_UID, team), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0664), 0);
  std::string failure = test_support::run_unprivileged(
      [&]() -> std::string {
        File_Error err = save(shared, Encoding::UTF8, {{"new"}});
        return err == File_Error::None ? "" : std::string("got ") + file_error_name(err);
      },
      {team});
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_all(shared), "new");
  EXPECT_EQ(owner_of(shared), std::make_pair(test_support::NOBODY_UID, team));
  EXPECT_EQ(mode_of(shared), 0664u);
}

// Through a link that points nowhere the file is created where it points and the link stays; a
// loop of links fails with its error and leaves every link as it was.
TEST(Save, DanglingLinksAndLoops) {
  struct Case {
    const char *link_to;  // the link "l" in the folder points here
    File_Error error;
    const char *created;  // the file that then holds the text, or null
  } cases[] = {
      {"new.txt", File_Error::None, "new.txt"},
      {"sub/new.txt", File_Error::None, "sub/new.txt"},
      {"second", File_Error::None, "sub/end.txt"},  // second -> sub/end.txt, which is missing
      {"missing/new.txt", File_Error::Not_Found, nullptr},
      {"l", File_Error::IO, nullptr},     // a link to itself
      {"loop", File_Error::IO, nullptr},  // loop -> l -> loop
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.link_to);
    test_support::Temp_Dir dir;
    std::filesystem::create_directories(dir.path / "sub");
    ASSERT_EQ(symlink("sub/end.txt", (dir / "second").c_str()), 0);
    ASSERT_EQ(symlink("l", (dir / "loop").c_str()), 0);
    std::string link = dir / "l";
    ASSERT_EQ(symlink(c.link_to, link.c_str()), 0);
    File_Info info;
    EXPECT_EQ(save(link, Encoding::UTF8, {{"text"}}, &info), c.error);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    char buf[256] = {};
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), c.link_to);
    std::vector<std::string> top = {"l", "loop", "second", "sub"}, sub;
    if (c.created) {
      EXPECT_EQ(read_all(dir / c.created), "text");
      EXPECT_EQ(mode_of(dir / c.created), 0644u);
      EXPECT_TRUE(info.stamp.exists);
      std::filesystem::path made = c.created;
      (made.has_parent_path() ? sub : top).push_back(made.filename().string());
      std::sort(top.begin(), top.end());
    }
    EXPECT_EQ(names_in(dir.path), top);
    EXPECT_EQ(names_in(dir.path / "sub"), sub);
  }
}

// A file that grants the user no writing is not replaced, though its folder would allow it; root,
// which the system lets write anything, is refused a file that grants writing to nobody.
TEST(Save, ReadOnlyFileFailsWithPermission) {
  test_support::Temp_Dir dir;
  std::string own = dir.write("mine/f.txt", "original");
  ASSERT_EQ(chmod(own.c_str(), 0444), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "mine").c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID), 0);
    ASSERT_EQ(chown(own.c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID), 0);
  }
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    File_Error err = save(own, Encoding::UTF8, {{"new"}});
    return err == File_Error::Permission ? "" : std::string("got ") + file_error_name(err);
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_all(own), "original");
  if (geteuid() == 0) {
    EXPECT_EQ(save(own, Encoding::UTF8, {{"new"}}), File_Error::Permission);
    EXPECT_EQ(read_all(own), "original");
    // A file its owner may write is saved by root as by anyone.
    ASSERT_EQ(chmod(own.c_str(), 0644), 0);
    EXPECT_EQ(save(own, Encoding::UTF8, {{"new"}}), File_Error::None);
    EXPECT_EQ(read_all(own), "new");
  }
  EXPECT_EQ(names_in(dir.path / "mine"), std::vector<std::string>{"f.txt"});
}

// A save killed part way leaves its temporary file; the next save into that folder removes the
// temporary files of processes that no longer run, and nothing else.
TEST(Save, TemporariesOfDeadProcessesAreRemoved) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("f.txt", "original");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Save_Text t;
    t.length = 2 << 20;
    t.each = [](const std::function<bool(std::string_view)> &emit) {
      std::string block(1 << 20, 'x');
      emit(block);
      emit(block);  // the batch is written once it is full; these make it reach the file
      for (int i = 0; i < 300; i++) emit(std::string_view(block).substr(0, 4096));
      raise(SIGKILL);
      return true;
    };
    File_Info info{path, Encoding::UTF8, Line_Ending::LF, {}};
    save_text(t, &info);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> left = names_in(dir.path);
  ASSERT_EQ(left.size(), 2u);
  std::string dead = left[0] == "f.txt" ? left[1] : left[0];
  EXPECT_TRUE(dead.starts_with(".f.txt." + std::to_string(child) + "-") && dead.ends_with(".orvex-save")) << dead;

  // A save still writing: a live process holding its file's lock, however old the file is.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::string own = (dir / ".f.txt.") + std::to_string(getpid()) + "-0.orvex-save";
    int fd = open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  std::string writing = ".f.txt." + std::to_string(writer) + "-0.orvex-save";

  // Kept: a save of a live process that is just starting (its file new and not locked yet: pid 1
  // always runs), the writer above, names of another form, another file's temporaries, another
  // user's file.
  std::vector<std::string> kept = {".f.txt.1-7.orvex-save",
                                   writing,
                                   ".f.txt.orvex-save",
                                   "f.txt." + std::to_string(child) + "-0.orvex-save",
                                   ".f.txt." + std::to_string(child) + "-x.orvex-save",
                                   ".g.txt." + std::to_string(child) + "-3.orvex-save",
                                   ".f.txt.x." + std::to_string(child) + "-3.orvex-save"};
  for (const std::string &k : kept)
    if (k != writing)
      dir.write(k, "k");
  std::string foreign = ".f.txt." + std::to_string(child) + "-3.orvex-save";
  if (geteuid() == 0) {
    dir.write(foreign, "k");
    ASSERT_EQ(chown((dir / foreign).c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID), 0);
    kept.push_back(foreign);
  }
  // A process that ended but is not reaped yet still has its id, yet writes nothing.
  pid_t zombie = fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) {
    std::string own = (dir / ".f.txt.") + std::to_string(getpid()) + "-0.orvex-save";
    close(open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    _exit(0);
  }
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, id_t(zombie), &ended, WEXITED | WNOWAIT), 0);

  // Removed besides the killed save's file and the unreaped one's: one whose process id is in use
  // again by a process that holds no lock on it (pid 1 again), once it is older than a save's
  // first moments.
  std::string reused = dir.write(".f.txt.1-8.orvex-save", "k");
  timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, reused.c_str(), old, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / writing).c_str(), old, 0), 0);

  ASSERT_EQ(save(path, Encoding::UTF8, {{"new"}}), File_Error::None);
  kept.push_back("f.txt");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path), kept);
  EXPECT_EQ(read_all(path), "new");
  ASSERT_EQ(write(release[1], "x", 1), 1);
  waitpid(writer, &status, 0);
  waitpid(zombie, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// Saves of one file killed at random moments, each in a process of its own, as a user's editor
// is killed while it saves: once the next save has finished, none of their files is left.
TEST(Save, KilledSavesLeaveNoTemporaries) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("f.txt", "original");
  std::string text(1 << 20, 'x');
  srand(unsigned(getpid()));
  auto saver = [&] {
    pid_t child = fork();
    if (child == 0) {
      Pieces pieces;
      for (int i = 0; i < 64; i++) pieces.parts.push_back(text.substr(0, 1 + size_t(rand()) % 65536));
      save(path, Encoding::UTF8, pieces);
      _exit(0);
    }
    return child;
  };
  // The kills land anywhere from the start of a saving process to the end of its save: as long as
  // one whole save takes here (a sanitizer or a loaded machine stretches it), but at most 50 ms: a
  // save whose flush to disk waits behind other programs' writes can take seconds, and a thousand
  // such spans would outlast the test's time. Kills then fall in the writing, which is what leaves
  // temporaries behind.
  auto started = std::chrono::steady_clock::now();
  pid_t whole = saver();
  ASSERT_GE(whole, 0);
  int status = 0;
  ASSERT_EQ(waitpid(whole, &status, 0), whole);
  auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  int64_t span = std::clamp<int64_t>(span_us.count(), 1000, 50000);
  int made = 0;
  for (int run = 0; run < 1000; run++) {
    pid_t child = saver();
    ASSERT_GE(child, 0);
    usleep(useconds_t(rand() % span));
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (names_in(dir.path).size() > 1)
      made++;
  }
  EXPECT_GT(made, 0) << "no kill came while a temporary file existed";
  ASSERT_EQ(save(path, Encoding::UTF8, {{"last"}}), File_Error::None);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"f.txt"}) << made << " killed saves left a file";
  EXPECT_EQ(read_all(path), "last");
}

TEST(Save, ManyPiecesStreamInOrder) {
  test_support::Temp_Dir dir;
  Pieces pieces;
  std::string expected;
  for (int i = 0; i < 3000; i++) {
    pieces.parts.push_back(std::to_string(i) + (i % 3 ? "\n" : "\r\n"));
    expected += pieces.parts.back();
  }
  ASSERT_EQ(save(dir / "f.txt", Encoding::UTF8, pieces), File_Error::None);
  EXPECT_EQ(read_all(dir / "f.txt"), expected);
}

namespace {

struct Opened_File {
  Opened o;
  ~Opened_File() {
    if (o.buffer)
      buffer_destroy(o.buffer);
  }
};

}

// What was read is written back byte for byte: the mark, the encoding and every line ending.
TEST(Save_File, RoundTripsEveryEncodingByteForByte) {
  test_support::Temp_Dir dir;
  std::string fixtures[] = {
      "plain\nlines\r\nmixed\rendings \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
      "\xEF\xBB\xBF"
      "marked\r\nutf-8\r\n",
      "\xFF\xFE"
      "a\0\r\0\n\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE\n\0"s,
      "\xFE\xFF\0a\0\r\0\n\x20\xAC\xD8\x3D\xDE\x00\0\n"s,
      "latin-1 \xE9\xFF\x80\r\nend",
      "",
      "\xFF\xFE"
      "a\0\x00\xD8z\0\x00\xDC!"s,  // lone high and low surrogates and an odd last byte
      "\xFE\xFF\0a\xDC\x00\0\n\x7F"s,
  };
  for (const std::string &bytes : fixtures) {
    std::string path = dir.write("f", bytes);
    Opened_File f{open_file(path, DEFAULT_OPEN_OPTIONS)};
    ASSERT_EQ(f.o.error, File_Error::None);
    File_Info info = f.o.info;
    ASSERT_EQ(save_file(f.o.buffer->root, &info), File_Error::None);
    EXPECT_EQ(read_all(path), bytes) << testing::PrintToString(bytes);
    EXPECT_EQ(info.encoding, f.o.info.encoding);
    EXPECT_NE(info.stamp, f.o.info.stamp);  // a new file under the name
  }
}

TEST(Save_File, EditedTextInItsEncoding) {
  test_support::Temp_Dir dir;
  std::string path = dir.write("f",
                               "\xFF\xFE"
                               "a\0b\0c\0"s);
  Opened_File f{open_file(path, DEFAULT_OPEN_OPTIONS)};
  ASSERT_EQ(f.o.error, File_Error::None);
  replace(f.o.buffer, 1, 2, "\xE2\x82\xAC\r\n");
  replace(f.o.buffer, 0, 0, "<");
  File_Info info = f.o.info;
  ASSERT_EQ(save_file(f.o.buffer->root, &info), File_Error::None);
  EXPECT_EQ(read_all(path), "\xFF\xFE<\0a\0\xAC\x20\r\0\n\0c\0"s);

  // The same document cannot go to Latin-1 without losing the euro sign: the file stays as it was.
  info.encoding = Encoding::Latin1;
  EXPECT_EQ(save_file(f.o.buffer->root, &info), File_Error::Unencodable);
  EXPECT_EQ(read_all(path), "\xFF\xFE<\0a\0\xAC\x20\r\0\n\0c\0"s);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"f"});
}

// Saving a mapped document over its own file replaces the file, never the bytes the mapping shows.
TEST(Save_File, MappedDocumentOverItsOwnFile) {
  test_support::Temp_Dir dir;
  std::string big(17 << 20, 'm');
  big += "end";
  std::string path = dir.write("big.txt", big);
  Opened_File f{open_file(path, DEFAULT_OPEN_OPTIONS)};
  ASSERT_EQ(f.o.error, File_Error::None);
  ASSERT_EQ(f.o.buffer->storage->original->kind, Source_Kind::Mapped);
  replace(f.o.buffer, 0, 1, "M");
  File_Info info = f.o.info;
  ASSERT_EQ(save_file(f.o.buffer->root, &info), File_Error::None);
  big[0] = 'M';
  EXPECT_TRUE(read_all(path) == big);
  EXPECT_TRUE(to_string(f.o.buffer->root) == big);
}

namespace {

// Every failure's sentence, from the system's error numbers that cause it: the user reads what
// happened (a full disk, a quota, a read-only file system), never the value's name.
TEST(Save, EachErrorNumberIsToldAsWhatHappened) {
  test_support::Temp_Dir dir;
  const std::string path = (dir.path / "notes.txt").string();
  const std::string q = "\u201Cnotes.txt\u201D";
  struct Case {
    int err;
    File_Error error;
    std::string sentence;
  } cases[] = {
      {EACCES, File_Error::Permission, q + " cannot be saved: you do not have permission."},
      {EPERM, File_Error::Permission, q + " cannot be saved: you do not have permission."},
      {ENOENT, File_Error::Not_Found, q + " or one of the folders above it does not exist."},
      {ENOTDIR, File_Error::Not_Found, q + " or one of the folders above it does not exist."},
      {EISDIR, File_Error::Is_Directory, q + " is a folder, not a file."},
      {ENOSPC, File_Error::IO, q + " cannot be saved: no space left on device."},
      {EDQUOT, File_Error::IO, q + " cannot be saved: disk quota exceeded."},
      {EROFS, File_Error::IO, q + " cannot be saved: read-only file system."},
      {EFBIG, File_Error::IO, q + " cannot be saved: file too large."},
      {ELOOP, File_Error::IO, q + " cannot be saved: too many levels of symbolic links."},
      {EIO, File_Error::IO, q + " cannot be saved: the system reported an input or output error."},
      {0, File_Error::IO, q + " cannot be saved: the system reported an input or output error."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    if (c.err != 0) {
      EXPECT_EQ(file_error_from_errno(c.err), c.error);
    }
    Save_Report report;
    report.system_error = c.err;
    EXPECT_EQ(save_error_sentence(c.error, File_Info{path, Encoding::UTF8, Line_Ending::LF, {}}, report), c.sentence);
  }
  // The errors no system call causes.
  struct Own {
    File_Error error;
    std::string sentence;
  } own[] = {
      {File_Error::Too_Large,
       q + " is too large to be converted from its encoding (more than 256 MiB); UTF-8 files open at any size."},
      {File_Error::Unencodable, q + " holds characters that its encoding cannot represent."},
      {File_Error::Not_Regular, q + " is not a regular file."},
  };
  for (const Own &c : own)
    EXPECT_EQ(save_error_sentence(c.error, File_Info{path, Encoding::UTF8, Line_Ending::LF, {}}, Save_Report{}),
              c.sentence);
}

// In a child of its own, with a mount namespace of its own (and a user namespace when not root),
// a tiny file system that fills up, then turns read-only: the saves fail with the system's reason
// in the report and in the sentence, and the file keeps its old bytes. Lines "errno|sentence|old
// bytes kept" go back through a pipe.
std::string save_on_small_file_systems(const std::string &folder) {
  int fds[2];
  if (pipe(fds) != 0)
    return "no pipe";
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto say = [&](const std::string &line) { (void)!write(fds[1], line.data(), line.size()); };
    auto map = [](const char *file, const std::string &text) {
      int fd = open(file, O_WRONLY | O_CLOEXEC);
      bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0)
        close(fd);
      return ok;
    };
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !map("/proc/self/setgroups", "deny") ||
          !map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        say("skip: no mount namespace");
        _exit(0);
      }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("orvex-small", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
      say("skip: no tmpfs mount");
      _exit(0);
    }
    const std::string file = folder + "/notes.txt";
    {
      int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      (void)!write(fd, "old", 3);
      close(fd);
      // The rest of the space taken.
      int fill = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      std::string block(4096, 'x');
      while (write(fill, block.data(), block.size()) > 0) {}
      close(fill);
    }
    auto attempt = [&] {
      File_Info info{file, Encoding::UTF8, Line_Ending::LF, {}};
      Save_Report report;
      Pieces pieces{{std::string(32768, 'n')}};
      File_Error e = save_text(pieces.text(), &info, &report);
      std::string old;
      int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      char buf[16];
      ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf) : -1;
      if (n > 0)
        old.assign(buf, size_t(n));
      if (fd >= 0)
        close(fd);
      say(std::to_string(e == File_Error::None ? -1 : report.system_error) + "|" +
          save_error_sentence(e, info, report) + "|" + old + "\n");
    };
    attempt();
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      say("skip: no read-only remount");
      _exit(0);
    }
    attempt();
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(Save, AFullDiskAndAReadOnlyFileSystemAreToldAsSuch) {
  test_support::Temp_Dir dir;
  const std::string out = save_on_small_file_systems(dir.path.string());
  if (out.starts_with("skip: "))
    GTEST_SKIP() << out;
  const std::string q = "\u201Cnotes.txt\u201D";
  EXPECT_EQ(out, std::to_string(ENOSPC) + "|" + q + " cannot be saved: no space left on device.|old\n" +
                     std::to_string(EROFS) + "|" + q + " cannot be saved: read-only file system.|old\n");
}

}
