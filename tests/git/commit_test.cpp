// One commit loaded against real git: header fields, statuses, paths and counts read
// independently from git's own (non -z) output, every text equal to `git show`, the hunks
// rebuilding the new text; root, merge, rename, binary and message cases; the remote's URL; the
// number of runs; cancelling while texts load; revisions git does not know or that look like options.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "../support/eventually.h"
#include "diff_check.h"
#include "git/blob.h"
#include "git/commit.h"
#include "git/log.h"
#include "job_fixture.h"

namespace {

using namespace std::string_literals;
using git_fixture::Home;
using git_fixture::split;
namespace fs = std::filesystem;

// A root commit, a commit with a rename with changes, a binary change, a deletion, an addition
// and a message ending in blank lines, and a merge of a side branch.
constexpr const char *HISTORY =
    "git init -q && seq 1 20 > keep.txt && printf 'a\\0b' > img.bin && echo gone > gone.txt && "
    "printf 'no final newline' > plain.txt && git add . && git commit -q -m root && "
    "git mv keep.txt moved.txt && sed -i 's/^5$/five/' moved.txt && printf 'a\\0c\\1' > img.bin && "
    "git rm -q gone.txt && printf 'x\\ny\\n' > added.txt && printf 'no final newline\\nmore' > plain.txt && "
    "git add -A && printf 'Subject\\n\\nbody one\\n\\n\\nbody two\\n\\n\\n' | git commit -q --cleanup=verbatim -F - && "
    "git tag changes && git checkout -q -b side changes~1 && echo s > side.txt && git add side.txt && "
    "git commit -q -m side && git checkout -q main && echo m >> moved.txt && git commit -q -am main && "
    "git merge -q --no-edit side && git tag merge";

struct Commit_Fixture : git_fixture::Job_Test {
  std::string root = home.dir / "r";
  git::Repo *repo = nullptr;
  git::Blob_Reader *reader = nullptr;

  void SetUp() override {
    fs::create_directories(root);
    ASSERT_EQ(Home::sh(root, HISTORY), 0);
    repo = open(root);
    reader = git::blob_reader_create(repo);
  }
  void TearDown() override { git::blob_reader_destroy(reader); }

  std::string git(const std::string &command) { return Home::out(root, "git " + command); }

  // A finished load of `revision` with its texts.
  git::Job *load(const std::string &revision, git::Blob_Reader *with = nullptr) {
    return wait(git::commit_start(repo, revision, with ? with : reader, nullptr, nullptr));
  }

  // Compares a whole load with git's own answers.
  void expect_like_git(const std::string &revision) {
    SCOPED_TRACE(revision);
    git::Job *job = load(revision);
    ASSERT_EQ(job->state, git::Job_State::Ok) << job->error;
    const git::Commit &c = *job->params.commit;
    ASSERT_TRUE(c.ready.load());
    EXPECT_EQ(c.loaded.load(), int64_t(c.files.size()));

    std::string hash = git_fixture::chomp(git("rev-parse " + revision));
    std::vector<std::string> parents = split(git_fixture::chomp(git("log -1 --format=%P " + revision)), ' ');
    EXPECT_EQ(c.hash, hash);
    EXPECT_EQ(c.parent, parents.empty() ? "" : parents[0]);
    EXPECT_EQ(c.author, git_fixture::chomp(git("log -1 --format=%an " + revision)));
    EXPECT_EQ(c.email, git_fixture::chomp(git("log -1 --format=%ae " + revision)));
    EXPECT_EQ(std::to_string(c.time), git_fixture::chomp(git("log -1 --format=%at " + revision)));

    std::string against = parents.empty() ? "--root " + hash : parents[0] + " " + hash;
    std::vector<std::string> names = split(git("diff-tree -r -M --no-commit-id --name-status " + against), '\n');
    std::vector<std::string> counts = split(git("diff-tree -r -M --no-commit-id --numstat " + against), '\n');
    ASSERT_EQ(c.files.size(), names.size());
    ASSERT_EQ(counts.size(), names.size());
    for (size_t k = 0; k < names.size(); k++) {
      SCOPED_TRACE(names[k]);
      const git::Commit_File &f = c.files[k];
      std::vector<std::string> n = split(names[k], '\t'), m = split(counts[k], '\t');
      const std::pair<char, git::Change> letters[] = {{'A', git::Change::Added},
                                                      {'D', git::Change::Deleted},
                                                      {'M', git::Change::Modified},
                                                      {'R', git::Change::Renamed},
                                                      {'T', git::Change::Type_Changed}};
      git::Change want = git::Change::None;
      for (auto [letter, change] : letters)
        if (n[0][0] == letter)
          want = change;
      EXPECT_EQ(f.status, want);
      EXPECT_EQ(f.old_path, n[1]);
      EXPECT_EQ(f.path, n.back());
      EXPECT_EQ(f.binary, m[0] == "-");
      EXPECT_EQ(std::to_string(f.added), f.binary ? "0" : m[0]);
      EXPECT_EQ(std::to_string(f.deleted), f.binary ? "0" : m[1]);
      if (f.binary) {
        EXPECT_TRUE(f.old_text.empty() && f.new_text.empty() && f.hunks.empty());
        continue;
      }
      std::string old_text = parents.empty() || f.status == git::Change::Added
                                 ? ""
                                 : git("show " + parents[0] + ":" + std::string(f.old_path));
      std::string new_text = f.status == git::Change::Deleted ? "" : git("show " + hash + ":" + std::string(f.path));
      EXPECT_EQ(std::string_view(f.old_text), old_text);
      EXPECT_EQ(std::string_view(f.new_text), new_text);
      EXPECT_TRUE(diff_check::rebuilds(f.old_text, f.new_text, f.hunks));
      EXPECT_EQ(diff_check::removed(f.hunks), f.deleted);
      EXPECT_EQ(diff_check::added(f.hunks), f.added);
    }
    git::job_destroy(job);
  }
};

TEST_F(Commit_Fixture, EqualsGit) {
  for (const char *revision : {"changes~1", "changes", "merge", "merge~1"}) expect_like_git(revision);
}

TEST_F(Commit_Fixture, RootRenameBinaryAndMergeCases) {
  git::Job *root_job = load("changes~1");
  const git::Commit &r = *root_job->params.commit;
  EXPECT_TRUE(r.parent.empty());
  ASSERT_EQ(r.files.size(), 4u);
  for (const git::Commit_File &f : r.files) {
    EXPECT_EQ(f.status, git::Change::Added) << f.path;
    EXPECT_TRUE(f.old_text.empty()) << f.path;
  }
  git::job_destroy(root_job);

  git::Job *job = load("changes");
  const git::Commit &c = *job->params.commit;
  EXPECT_EQ(c.message, "Subject\n\nbody one\n\n\nbody two");
  auto file = [&](std::string_view path) -> const git::Commit_File * {
    for (const git::Commit_File &f : c.files)
      if (f.path == path)
        return &f;
    return nullptr;
  };
  const git::Commit_File *moved = file("moved.txt");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, git::Change::Renamed);
  EXPECT_EQ(moved->old_path, "keep.txt");
  EXPECT_EQ(std::string_view(moved->old_text), git("show changes~1:keep.txt"));
  EXPECT_EQ(moved->hunks.size(), 1u);
  const git::Commit_File *img = file("img.bin");
  ASSERT_TRUE(img);
  EXPECT_TRUE(img->binary);
  EXPECT_EQ(img->added + img->deleted, 0);
  EXPECT_TRUE(img->old_text.empty() && img->new_text.empty() && img->hunks.empty());
  git::job_destroy(job);

  // The merge against its first parent: only the side branch's file.
  git::Job *merge = load("merge");
  const git::Commit &m = *merge->params.commit;
  EXPECT_EQ(m.parent, git_fixture::chomp(git("rev-parse merge^1")));
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].path, "side.txt");
  EXPECT_EQ(m.files[0].status, git::Change::Added);
  git::job_destroy(merge);
}

TEST_F(Commit_Fixture, RemoteUrlAndRunCount) {
  struct Case {
    const char *what;
    const char *remotes;  // shell commands adding them
    const char *url;
  };
  const Case cases[] = {
      {"none", "true", ""},
      {"only one, not origin", "git remote add up https://example.com/up.git", "https://example.com/up.git"},
      {"two, neither origin", "git remote add a https://example.com/a && git remote add b https://example.com/b", ""},
      {"origin among others, with a password",
       "git remote add a https://example.com/a && git remote add origin https://me:s3cret@example.com/o.git",
       "https://me:s3cret@example.com/o.git"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Home::sh(root, "for r in $(git remote); do git remote remove $r; done");
    ASSERT_EQ(Home::sh(root, c.remotes), 0);
    int64_t before = runner->log.sequence.load();
    git::Job *job = load("changes", nullptr);
    ASSERT_EQ(job->state, git::Job_State::Ok) << job->error;
    EXPECT_EQ(job->params.commit->url, c.url);
    // The texts come through the long-lived reader, which logs only when it stops.
    int64_t runs = runner->log.sequence.load() - before;
    EXPECT_EQ(runs, std::string(c.url).empty() ? 4 : 5);
    for (const git::Log_Entry &e : git::log_entries(runner->log, before)) {
      EXPECT_EQ(e.command.find("s3cret"), std::string::npos) << e.command;
      EXPECT_EQ(e.output.find("s3cret"), std::string::npos) << e.output;
    }
    git::job_destroy(job);
  }
}

TEST_F(Commit_Fixture, WithoutReaderOnlyHeaderAndFiles) {
  git::Job *job = wait(git::commit_start(repo, "changes", nullptr, nullptr, nullptr));
  const git::Commit &c = *job->params.commit;
  EXPECT_EQ(job->state, git::Job_State::Ok);
  EXPECT_TRUE(c.ready.load());
  EXPECT_EQ(c.loaded.load(), 0);
  EXPECT_EQ(c.files.size(), 5u);
  git::job_destroy(job);
}

// The callback blocks after the first file until the test has cancelled.
struct Gate {
  std::atomic<int> calls{0};
  std::atomic<bool> go{false};
  static void callback(void *data) {
    Gate *g = static_cast<Gate *>(data);
    if (++g->calls == 2)
      while (!g->go.load()) std::this_thread::yield();
  }
};

TEST_F(Commit_Fixture, CancelWhileTextsLoadKeepsLoadedFiles) {
  Gate gate;
  git::Job *job = git::commit_start(repo, "changes", reader, Gate::callback, &gate);
  const git::Commit &c = *job->params.commit;
  ASSERT_TRUE(test_support::eventually([&] { return gate.calls.load() >= 2; }));
  EXPECT_TRUE(c.ready.load());
  EXPECT_EQ(c.loaded.load(), 1);
  git::cancel(job->control);
  gate.go = true;
  wait(job);
  EXPECT_EQ(job->state, git::Job_State::Cancelled);
  EXPECT_EQ(job->error, "cancelled");
  EXPECT_EQ(c.loaded.load(), 1);
  ASSERT_GE(c.files.size(), 2u);
  const git::Commit_File &first = c.files[0];
  if (!first.binary && first.status != git::Change::Deleted) {
    EXPECT_EQ(std::string_view(first.new_text), git("show changes:" + std::string(first.path)));
  }
  EXPECT_TRUE(c.files[1].old_text.empty() && c.files[1].new_text.empty() && c.files[1].hunks.empty());
  git::job_destroy(job);
}

TEST_F(Commit_Fixture, RevisionsThatFail) {
  std::string written = home.dir / "written";
  const std::pair<const char *, std::string> cases[] = {
      {"unknown", "nosuchrevision"},
      {"an option", "--output=" + written},
  };
  for (const auto &[what, revision] : cases) {
    SCOPED_TRACE(what);
    git::Job *job = load(revision);
    EXPECT_EQ(job->state, git::Job_State::Failed);
    EXPECT_NE(job->error.find("bad revision"), std::string::npos) << job->error;
    EXPECT_FALSE(job->params.commit->ready.load());
    EXPECT_FALSE(fs::exists(written));
    git::job_destroy(job);
  }
}

TEST_F(Commit_Fixture, ShortHeaderIsUnexpected) {
  std::string fake = home.dir.write("fake-git", "#!/bin/sh\nprintf 'a\\0b\\0c\\0d\\0e'\n");
  fs::permissions(fake, fs::perms::owner_all);
  runner->program = fake;
  git::Job *job = load("HEAD");
  EXPECT_EQ(job->state, git::Job_State::Failed);
  EXPECT_EQ(job->error, "unexpected git log output");
  EXPECT_FALSE(job->params.commit->ready.load());
  git::job_destroy(job);
  runner->program = "git";
}

TEST(Commit_Parse, NumstatMatchedByPosition) {
  // The files are slices of the outputs, which must outlive them.
  const std::string names = "R087\0a\0b\0M\0c\0D\0d\0"s, counts = "3\t1\t\0a\0b\0-\t-\tc\0junk\0"s;
  const std::string short_names = "M\0x\0R100\0only"s;
  git::Commit c;
  git::parse_name_status(names, c);
  ASSERT_EQ(c.files.size(), 3u);
  // A record without two tabs ends the matching; the files left keep zero counts.
  git::parse_numstat(counts, c);
  EXPECT_EQ(c.files[0].added, 3);
  EXPECT_EQ(c.files[0].deleted, 1);
  EXPECT_EQ(c.files[0].old_path, "a");
  EXPECT_EQ(c.files[0].path, "b");
  EXPECT_TRUE(c.files[1].binary);
  EXPECT_EQ(c.files[1].added, 0);
  EXPECT_EQ(c.files[2].added + c.files[2].deleted, 0);
  EXPECT_FALSE(c.files[2].binary);

  // Too few tokens for a rename's two paths ends the list.
  git::Commit cut;
  git::parse_name_status(short_names, cut);
  EXPECT_EQ(cut.files.size(), 1u);
}

}
