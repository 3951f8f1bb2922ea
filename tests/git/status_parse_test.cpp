// The status parser on canned porcelain v2 output: branch headers, every kind of record, malformed
// records skipped, raw path bytes, and entries that point into the output and one paths buffer.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "git/status.h"

namespace {

using git::Change;
using git::Conflict_Kind;

// The records, each ended by a NUL as git writes them.
std::string records(std::initializer_list<std::string_view> list) {
  std::string out;
  for (std::string_view r : list) {
    out += r;
    out += '\0';
  }
  return out;
}

struct Status_Holder {
  git::Status *s;
  explicit Status_Holder(std::string output, std::string_view root = "/w")
      : s(git::status_parse(std::move(output), root)) {}
  ~Status_Holder() { git::status_destroy(s); }
  git::Status *operator->() const { return s; }
};

struct Branch_Case {
  const char *what;
  std::string output;
  const char *head, *oid, *upstream;
  bool detached, initial, gone;
  int64_t ahead, behind;
};

TEST(Status_Parse, BranchHeaders) {
  const Branch_Case cases[] = {
      {"unborn", records({"# branch.oid (initial)", "# branch.head main"}), "main", "", "", false, true, false, 0, 0},
      {"detached keeps the oid", records({"# branch.oid 1234abcd", "# branch.head (detached)"}), "", "1234abcd", "",
       true, false, false, 0, 0},
      {"upstream gone: named, no ab line",
       records({"# branch.oid ab12", "# branch.head topic", "# branch.upstream origin/topic"}), "topic", "ab12",
       "origin/topic", false, false, true, 0, 0},
      {"ahead and behind",
       records({"# branch.oid ab12", "# branch.head main", "# branch.upstream origin/main", "# branch.ab +3 -12"}),
       "main", "ab12", "origin/main", false, false, false, 3, 12},
      {"ahead and behind 0 is not gone",
       records({"# branch.oid ab12", "# branch.head main", "# branch.upstream origin/main", "# branch.ab +0 -0"}),
       "main", "ab12", "origin/main", false, false, false, 0, 0},
      {"a number that does not parse leaves the other",
       records({"# branch.head main", "# branch.upstream o/m", "# branch.ab +x -7"}), "main", "", "o/m", false, false,
       false, 0, 7},
      {"unknown keys and a header without a space are ignored",
       records({"# branch.head main", "# stash 3", "# branch.oid", "# branch.upstream"}), "main", "", "", false, false,
       false, 0, 0},
      {"an empty repository: branch lines only, no entries", records({"# branch.oid (initial)", "# branch.head main"}),
       "main", "", "", false, true, false, 0, 0},
  };
  for (const Branch_Case &c : cases) {
    Status_Holder s(c.output);
    EXPECT_EQ(s->head, c.head) << c.what;
    EXPECT_EQ(s->oid, c.oid) << c.what;
    EXPECT_EQ(s->upstream, c.upstream) << c.what;
    EXPECT_EQ(s->detached, c.detached) << c.what;
    EXPECT_EQ(s->initial, c.initial) << c.what;
    EXPECT_EQ(s->upstream_gone, c.gone) << c.what;
    EXPECT_EQ(s->ahead, c.ahead) << c.what;
    EXPECT_EQ(s->behind, c.behind) << c.what;
    EXPECT_TRUE(s->entries.empty()) << c.what;
    EXPECT_EQ(s->failed_state, git::Job_State::Ok) << c.what;
  }
}

struct Entry_Case {
  const char *what;
  std::string output;
  const char *path, *old_path;
  Change index, work_tree;
  Conflict_Kind conflict;
  bool submodule;
};

TEST(Status_Parse, OneEntryOfEachKind) {
  const Entry_Case cases[] = {
      {"modified in the work tree", records({"1 .M N... 100644 100644 100644 h1 h1 a.txt"}), "a.txt", "", Change::None,
       Change::Modified, Conflict_Kind::None, false},
      {"added, the path with blanks", records({"1 A. N... 000000 100644 100644 h0 h1 dir/new  file "}),
       "dir/new  file ", "", Change::Added, Change::None, Conflict_Kind::None, false},
      {"deleted in both", records({"1 DD N... 100644 000000 000000 h1 h0 gone"}), "gone", "", Change::Deleted,
       Change::Deleted, Conflict_Kind::None, false},
      {"type change", records({"1 .T N... 100644 100644 120000 h1 h1 link"}), "link", "", Change::None,
       Change::Type_Changed, Conflict_Kind::None, false},
      {"a rename whose new name holds blanks",
       records({"2 R. N... 100644 100644 100644 h1 h2 R100 new name", "old name"}), "new name", "old name",
       Change::Renamed, Change::None, Conflict_Kind::None, false},
      {"a copy, modified after", records({"2 CM N... 100644 100644 100644 h1 h1 C75 b", "a"}), "b", "a", Change::Copied,
       Change::Modified, Conflict_Kind::None, false},
      {"a submodule with new commits", records({"1 .M SC.. 160000 160000 160000 h1 h1 sub"}), "sub", "", Change::None,
       Change::Modified, Conflict_Kind::None, true},
      {"unknown letters are none", records({"1 XZ N... 100644 100644 100644 h1 h1 odd"}), "odd", "", Change::None,
       Change::None, Conflict_Kind::None, false},
      {"untracked", records({"? deep/down/new file"}), "deep/down/new file", "", Change::None, Change::Untracked,
       Conflict_Kind::None, false},
      {"ignored", records({"! build/out.o"}), "build/out.o", "", Change::None, Change::Ignored, Conflict_Kind::None,
       false},
      {"a last record without its NUL counts", "1 M. N... 100644 100644 100644 h1 h2 last", "last", "",
       Change::Modified, Change::None, Conflict_Kind::None, false},
  };
  for (const Entry_Case &c : cases) {
    Status_Holder s(c.output);
    ASSERT_EQ(s->entries.size(), 1u) << c.what;
    const git::Entry &e = s->entries[0];
    EXPECT_EQ(e.path, c.path) << c.what;
    EXPECT_EQ(e.old_path, c.old_path) << c.what;
    EXPECT_EQ(e.index, c.index) << c.what;
    EXPECT_EQ(e.work_tree, c.work_tree) << c.what;
    EXPECT_EQ(e.conflict, c.conflict) << c.what;
    EXPECT_EQ(e.submodule, c.submodule) << c.what;
    EXPECT_EQ(e.absolute_path, "/w/" + std::string(c.path)) << c.what;
  }
}

TEST(Status_Parse, ConflictKindsFromTheUnmergedXY) {
  const std::pair<const char *, Conflict_Kind> cases[] = {
      {"DD", Conflict_Kind::Both_Deleted},    {"AU", Conflict_Kind::Added_By_Us},
      {"UD", Conflict_Kind::Deleted_By_Them}, {"UA", Conflict_Kind::Added_By_Them},
      {"DU", Conflict_Kind::Deleted_By_Us},   {"AA", Conflict_Kind::Both_Added},
      {"UU", Conflict_Kind::Both_Modified},   {"MX", Conflict_Kind::Both_Modified},
  };
  for (const auto &[xy, kind] : cases) {
    Status_Holder s(records({"u " + std::string(xy) + " N... 100644 100644 100644 100644 h1 h2 h3 in conflict"}));
    ASSERT_EQ(s->entries.size(), 1u) << xy;
    const git::Entry &e = s->entries[0];
    EXPECT_EQ(e.path, "in conflict") << xy;
    EXPECT_EQ(e.conflict, kind) << xy;
    EXPECT_EQ(e.index, Change::Unmerged) << xy;
    EXPECT_EQ(e.work_tree, Change::Unmerged) << xy;
  }
}

// Each malformed record sits between two good ones: it is skipped and the parse goes on.
TEST(Status_Parse, MalformedRecordsAreSkipped) {
  struct Bad_Case {
    const char *what;
    std::string bad;
    const char *old = nullptr;  // the old-path record git writes after a rename
  };
  const Bad_Case cases[] = {
      {"a record of one byte", "1"},
      {"an empty record", ""},
      {"out of spaces before the path", "1 .M N... 100644 100644"},
      {"a rename out of spaces", "2 R. N... 100644 100644 100644 h1 h2", "old"},
      {"an unmerged record out of spaces", "u UU N... 100644 100644 100644 100644 h1 h2"},
      {"an XY of three bytes", "1 .MM N... 100644 100644 100644 h1 h1 x"},
      {"an XY of one byte", "1 M N... 100644 100644 100644 h1 h1 x"},
      {"an empty submodule field", "1 .M  100644 100644 100644 h1 h1 x"},
      {"an unknown record type", "x something else"},
  };
  for (const auto &[what, bad, old] : cases) {
    Status_Holder s(old ? records({"? before", bad, old, "? after"}) : records({"? before", bad, "? after"}));
    ASSERT_EQ(s->entries.size(), 2u) << what;
    EXPECT_EQ(s->entries[0].path, "before") << what;
    EXPECT_EQ(s->entries[1].path, "after") << what;
  }
  // The old path of a skipped rename is its own record, and never read as one.
  Status_Holder s(records({"2 RRR N... 100644 100644 100644 h1 h2 R100 new", "? not an entry", "? after"}));
  ASSERT_EQ(s->entries.size(), 1u);
  EXPECT_EQ(s->entries[0].path, "after");
}

TEST(Status_Parse, PathBytesStayRaw) {
  const char *paths[] = {"new\nline", "tab\there", "caf\xc3\xa9 \xff\x80", "-leading dash", "back\\slash \"q\""};
  for (const char *p : paths) {
    Status_Holder s(records({"1 .M N... 100644 100644 100644 h1 h1 " + std::string(p), "? " + std::string(p)}));
    ASSERT_EQ(s->entries.size(), 2u) << p;
    EXPECT_EQ(s->entries[0].path, p);
    EXPECT_EQ(s->entries[1].path, p);
    EXPECT_EQ(s->entries[1].absolute_path, "/w/" + std::string(p));
  }
}

bool inside(std::string_view part, const std::string &buffer) {
  return part.empty() || (part.data() >= buffer.data() && part.data() + part.size() <= buffer.data() + buffer.size());
}

TEST(Status_Parse, EntriesSliceTheOutputAndOnePathsBuffer) {
  for (std::string_view root : {"/home/me/repo", "/"}) {
    Status_Holder s(records({"# branch.oid 0123", "# branch.head main", "# branch.upstream origin/main",
                             "1 .M N... 100644 100644 100644 h1 h1 src/a.c",
                             "2 R. N... 100644 100644 100644 h1 h2 R90 lib/new.c", "lib/old.c", "? notes.txt"}),
                    root);
    ASSERT_EQ(s->entries.size(), 3u);
    EXPECT_TRUE(inside(s->head, s->output) && inside(s->oid, s->output) && inside(s->upstream, s->output));
    size_t total = 0;
    const char *next = s->paths.data();
    for (const git::Entry &e : s->entries) {
      EXPECT_TRUE(inside(e.path, s->output)) << e.path;
      EXPECT_TRUE(inside(e.old_path, s->output)) << e.path;
      EXPECT_EQ(e.absolute_path.data(), next) << "absolute paths follow each other in entry order";
      next += e.absolute_path.size();
      std::string want = (root == "/" ? "" : std::string(root)) + "/" + std::string(e.path);
      EXPECT_EQ(e.absolute_path, want);
      total += want.size();
    }
    EXPECT_EQ(s->paths.size(), total);
  }
}

}
