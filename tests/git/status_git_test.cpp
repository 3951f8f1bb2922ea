// The status job against git itself: repositories built by a script with every kind of entry are
// read by the job and, independently, through porcelain v1, `ls-files -s` and `rev-list`; both
// readings must agree entry by entry and on the branch. Then merging, a failed run, and that a
// status run writes nothing into the repository.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "../support/eventually.h"
#include "git/repo.h"
#include "git/status.h"
#include "git_fixture.h"

namespace {

using git::Change;
using git::Conflict_Kind;
using git_fixture::chomp;
using git_fixture::Home;
namespace fs = std::filesystem;

struct Status_Fixture : testing::Test {
  Home home;
  git::Runner *runner = git::runner_create();
  ~Status_Fixture() override { git::runner_destroy(runner); }

  // Runs the status body on `folder`'s repository and takes its status.
  git::Status *status_of(const std::string &folder) {
    git::Repo *repo = git::repo_open(folder, runner);
    EXPECT_TRUE(repo) << folder;
    if (!repo)
      return nullptr;
    git::Job *job = git::job_start(runner, repo->root, repo->git_dir, git::status_body, {}, nullptr, nullptr);
    EXPECT_TRUE(test_support::eventually([&] { return job->done.load(); }));
    git::Status *s = job->status;
    job->status = nullptr;
    git::job_destroy(job);
    git::repo_destroy(repo);
    return s;
  }
};

// An entry as the test reads it from porcelain v1.
struct Reading {
  std::string path, old_path;
  Change index = Change::None, work_tree = Change::None;
  Conflict_Kind conflict = Conflict_Kind::None;
  bool submodule = false;
  int rank = 0;  // porcelain v2 lists changed entries, then unmerged ones, then untracked ones
  bool operator==(const Reading &) const = default;
};

Change letter(char c) {
  const std::pair<char, Change> table[] = {{'M', Change::Modified}, {'T', Change::Type_Changed}, {'A', Change::Added},
                                           {'D', Change::Deleted},  {'R', Change::Renamed},      {'C', Change::Copied}};
  for (auto [l, change] : table)
    if (l == c)
      return change;
  return Change::None;
}

std::vector<Reading> read_v1(const std::string &folder) {
  const std::pair<const char *, Conflict_Kind> unmerged[] = {
      {"DD", Conflict_Kind::Both_Deleted},    {"AU", Conflict_Kind::Added_By_Us},
      {"UD", Conflict_Kind::Deleted_By_Them}, {"UA", Conflict_Kind::Added_By_Them},
      {"DU", Conflict_Kind::Deleted_By_Us},   {"AA", Conflict_Kind::Both_Added},
      {"UU", Conflict_Kind::Both_Modified}};
  std::set<std::string> submodules;
  for (const std::string &line : git_fixture::split(Home::out(folder, "git ls-files -s -z"), '\0'))
    if (line.rfind("160000 ", 0) == 0)
      submodules.insert(line.substr(line.find('\t') + 1));
  std::vector<std::string> records = git_fixture::split(Home::out(folder, "git status --porcelain=v1 -z -uall"), '\0');
  std::vector<Reading> out;
  for (size_t i = 0; i < records.size(); i++) {
    const std::string &r = records[i];
    Reading e;
    std::string xy = r.substr(0, 2);
    e.path = r.substr(3);
    if (xy == "??") {
      e.work_tree = Change::Untracked;
      e.rank = 2;
    } else {
      for (auto [code, kind] : unmerged)
        if (xy == code) {
          e.conflict = kind;
          e.index = e.work_tree = Change::Unmerged;
          e.rank = 1;
        }
      if (e.conflict == Conflict_Kind::None) {
        e.index = letter(xy[0]);
        e.work_tree = letter(xy[1]);
        if (xy[0] == 'R' || xy[0] == 'C')
          e.old_path = records[++i];
      }
    }
    e.submodule = submodules.contains(e.path);
    out.push_back(e);
  }
  std::stable_sort(out.begin(), out.end(), [](const Reading &a, const Reading &b) { return a.rank < b.rank; });
  return out;
}

TEST_F(Status_Fixture, AgreesWithAnIndependentReading) {
  std::string top = fs::canonical(home.dir.path).string() + "/repos";
  fs::create_directories(top);
  ASSERT_EQ(Home::sh(top, "sh " + std::string(ORVEX_TEST_DATA) + "/status_repos.sh " + top + " >/dev/null"), 0);
  struct Expect {
    const char *repo;
    size_t min_entries;  // so that a reading that lost everything does not agree by accident
  };
  const Expect repos[] = {{"changes", 6}, {"conflicts", 7}, {"subs", 3},     {"names", 30},       {"unborn", 2},
                          {"empty", 0},   {"detached", 1},  {"tracking", 0}, {"tracking-gone", 0}};
  for (const Expect &x : repos) {
    std::string folder = top + "/" + x.repo;
    git::Status *s = status_of(folder);
    ASSERT_TRUE(s) << x.repo;
    EXPECT_EQ(s->failed_state, git::Job_State::Ok) << x.repo << ": " << s->error;
    std::vector<Reading> want = read_v1(folder), got;
    for (const git::Entry &e : s->entries) {
      Reading r{std::string(e.path), std::string(e.old_path), e.index, e.work_tree, e.conflict, e.submodule, 0};
      r.rank = e.conflict != Conflict_Kind::None ? 1 : e.work_tree == Change::Untracked ? 2 : 0;
      got.push_back(r);
      EXPECT_EQ(e.absolute_path, folder + "/" + r.path) << x.repo;
      EXPECT_NE(e.work_tree, Change::Ignored) << x.repo << ": " << e.path;
    }
    EXPECT_GE(got.size(), x.min_entries) << x.repo;
    ASSERT_EQ(got.size(), want.size()) << x.repo;
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_TRUE(got[i] == want[i]) << x.repo << ": entry " << i << " " << got[i].path << " / " << want[i].path;

    std::string head = chomp(Home::out(folder, "git symbolic-ref --short -q HEAD"));
    std::string oid = chomp(Home::out(folder, "git rev-parse -q --verify HEAD"));
    std::string upstream =
        head.empty() ? ""
                     : chomp(Home::out(folder, "git for-each-ref --format='%(upstream:short)' refs/heads/" + head));
    bool reachable = !chomp(Home::out(folder, "git rev-parse -q --verify '@{u}' 2>/dev/null")).empty();
    EXPECT_EQ(s->head, head) << x.repo;
    EXPECT_EQ(s->oid, oid) << x.repo;
    EXPECT_EQ(s->detached, head.empty()) << x.repo;
    EXPECT_EQ(s->initial, oid.empty()) << x.repo;
    EXPECT_EQ(s->upstream, upstream) << x.repo;
    EXPECT_EQ(s->upstream_gone, !upstream.empty() && !reachable) << x.repo;
    int64_t behind = 0, ahead = 0;
    if (reachable)
      sscanf(Home::out(folder, "git rev-list --left-right --count '@{u}...HEAD'").c_str(), "%ld %ld", &behind, &ahead);
    EXPECT_EQ(s->ahead, ahead) << x.repo;
    EXPECT_EQ(s->behind, behind) << x.repo;
    git::status_destroy(s);
  }
  // The fixtures hold what the comparison is about.
  git::Status *t = status_of(top + "/tracking");
  EXPECT_EQ(t->ahead, 1);
  EXPECT_EQ(t->behind, 2);
  git::status_destroy(t);
  git::Status *g = status_of(top + "/tracking-gone");
  EXPECT_TRUE(g->upstream_gone);
  git::status_destroy(g);
}

TEST_F(Status_Fixture, MergingFollowsMergeHead) {
  std::string repo = home.repo("r");
  ASSERT_EQ(Home::sh(repo,
                     "git checkout -q -b other && echo two > file.txt && git commit -qam two && "
                     "git checkout -q main && echo three > file.txt && git commit -qam three && "
                     "(git merge -q other >/dev/null 2>&1; true)"),
            0);
  git::Status *s = status_of(repo);
  EXPECT_TRUE(s->merging);
  ASSERT_EQ(s->entries.size(), 1u);
  EXPECT_EQ(s->entries[0].conflict, Conflict_Kind::Both_Modified);
  git::status_destroy(s);
  ASSERT_EQ(Home::sh(repo, "git merge --abort"), 0);
  s = status_of(repo);
  EXPECT_FALSE(s->merging);
  EXPECT_TRUE(s->entries.empty());
  git::status_destroy(s);
}

TEST_F(Status_Fixture, AFailedRunGivesARecordWithoutEntries) {
  std::string repo = home.repo("r");
  git::Repo *r = git::repo_open(repo, runner);
  ASSERT_TRUE(r);
  fs::remove_all(repo + "/.git");
  git::Job *job = git::job_start(runner, r->root, r->git_dir, git::status_body, {}, nullptr, nullptr);
  ASSERT_TRUE(test_support::eventually([&] { return job->done.load(); }));
  ASSERT_TRUE(job->status);
  EXPECT_EQ(job->status->failed_state, git::Job_State::Failed);
  EXPECT_NE(job->status->error.find("not a git repository"), std::string::npos) << job->status->error;
  EXPECT_EQ(job->status->error, job->error);
  EXPECT_TRUE(job->status->entries.empty());
  git::job_destroy(job);  // frees the status it still holds
  git::repo_destroy(r);
}

// Every folder below `top` watched for what would count as a change of the repository.
struct Write_Watch {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  explicit Write_Watch(const std::string &top) {
    add(top);
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(top))
      if (e.is_directory() && !e.is_symlink())
        add(e.path().string());
  }
  void add(const std::string &folder) {
    EXPECT_GE(inotify_add_watch(fd, folder.c_str(),
                                IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE),
              0);
  }
  ~Write_Watch() { close(fd); }
  // Events already queued: the writer has ended, so each of its writes is in the queue by now.
  int queued() {
    alignas(inotify_event) char buf[65536];
    int n = 0;
    for (;;) {
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0)
        return n;
      for (ssize_t i = 0; i < got;
           i += ssize_t(sizeof(inotify_event) + reinterpret_cast<inotify_event *>(buf + i)->len))
        n++;
    }
  }
};

TEST_F(Status_Fixture, AStatusRunWritesNothing) {
  std::string repo = home.repo("r");
  // A tracked file whose time changed but not its bytes: a plain `git status` refreshes the index
  // for it, and would write.
  ASSERT_EQ(Home::sh(repo,
                     "mkdir -p d/e && echo x > d/e/f && git add d && git commit -qm d && "
                     "touch -d '2030-01-01' file.txt d/e/f"),
            0);
  {
    Write_Watch watch(repo);
    git::Status *s = status_of(repo);
    EXPECT_TRUE(s->entries.empty());
    git::status_destroy(s);
    EXPECT_EQ(watch.queued(), 0) << "the status job wrote into the work tree or the git folder";
  }
  Write_Watch control(repo);
  Home::sh(repo, "git status >/dev/null");
  EXPECT_GT(control.queued(), 0) << "the check sees a status that takes the index lock";
}

}
