// History pages and file history against real git: pages of 50 joined equal `git log` with the
// same revisions, decorations classified, odd bytes in subjects, a branch named like an option,
// and a file followed across a rename and a merge.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/eventually.h"
#include "git/history.h"
#include "job_fixture.h"

namespace {

using namespace std::string_literals;
using git_fixture::Home;
namespace fs = std::filesystem;

// Walks a history to its end the way a reader paging through it would, so that a test can hold the
// joined pages against one `git log` of the same revisions. The tests below build a repository
// with shell commands, open it through Job_Test, which frees it, and destroy each job themselves.
struct History_Fixture : git_fixture::Job_Test {
  // Every page until the history is complete: the hashes in order, and each page's row count.
  std::vector<std::string> all_pages(git::Repo *repo, bool all_refs, const std::vector<std::string> &revisions,
                                     std::vector<size_t> *sizes = nullptr) {
    std::vector<std::string> hashes;
    // The rows gathered so far are the offset of the next page: with 120 commits the jobs start at
    // 0, 50 and 100. A row repeated or lost where two pages meet therefore shows up in the joined
    // list.
    for (;;) {
      git::Job *job = wait(git::history_start(repo, all_refs, revisions, int64_t(hashes.size()), nullptr, nullptr));
      EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
      for (const git::History_Row &r : job->history->rows) hashes.emplace_back(r.hash);
      if (sizes)
        sizes->push_back(job->history->rows.size());
      // Read before the job is destroyed, since the answer comes from the job itself.
      bool complete = git::history_complete(*job);
      git::job_destroy(job);
      // The cap ends a walk whose pages keep bringing rows without ever being complete; the
      // largest history paged here has 120 commits.
      if (complete || hashes.size() > 10000)
        return hashes;
    }
  }
};

// Shell text that makes `n` empty commits, oldest first: commits(3, "c") gives the subjects c1, c2
// and c3. The prefix goes into the command unquoted, so it must be a plain word. The loop can
// stand inside an && chain, where its status is that of the last commit.
std::string commits(int n, const std::string &prefix) {
  return "for i in $(seq " + std::to_string(n) + "); do git commit -q --allow-empty -m " + prefix + "$i; done";
}

TEST_F(History_Fixture, PagesOfFifty) {
  // A full page cannot tell that it is the last one. So 100 commits take a third, empty page,
  // while the short pages of 20 and 49 end the walk at once.
  const std::pair<int, std::vector<size_t>> cases[] = {{120, {50, 50, 20}}, {100, {50, 50, 0}}, {49, {49}}};
  for (const auto &[n, want] : cases) {
    std::string root = home.dir / ("r" + std::to_string(n));
    fs::create_directories(root);
    Home::sh(root, "git init -q && " + commits(n, "c"));
    std::vector<size_t> sizes;
    std::vector<std::string> got = all_pages(open(root), false, {"HEAD"}, &sizes);
    EXPECT_EQ(sizes, want) << n;
    // Home gives all commits the same date, so time cannot order them; --topo-order puts children
    // before their parents. The closing -- keeps HEAD from being read as a path.
    EXPECT_EQ(got, git_fixture::split(Home::out(root, "git log --topo-order --format=%H HEAD --"), '\n')) << n;
  }
}

TEST_F(History_Fixture, RevisionsOfEachMode) {
  std::string root = home.repo("r");
  std::string url = home.bare_remote(root, "remote.git");
  // `side` leaves main at m15 (HEAD~25 from m40), so the merge joins two real lines. HEAD then
  // reaches 87 commits: first, 40 m, 40 s, the merge and 5 after. `side` reaches 56: first, m1 to
  // m15 and s1 to s40; v1 is s37, inside it.
  ASSERT_EQ(Home::sh(root, "git remote add origin " + url + " && git fetch -q && git branch -q -u origin/main && " +
                               commits(40, "m") + " && git checkout -q -b side HEAD~25 && " + commits(40, "s") +
                               " && git tag v1 HEAD~3 && git checkout -q main && git merge -q --no-edit side && " +
                               commits(5, "after")),
            0);
  // A second clone pushes 12 commits that main lacks, so that origin/main, once fetched, adds rows
  // HEAD alone does not reach.
  ASSERT_EQ(Home::sh(home.dir.path.string(), "git clone -q " + url + " other && cd other && " + commits(12, "o") +
                                                 " && git push -q origin main"),
            0);
  // Leaves `gone` with its upstream still configured but the remote-tracking ref deleted, then
  // returns to main for the cases below.
  ASSERT_EQ(Home::sh(root,
                     "git fetch -q && git checkout -q -b gone && git push -q -u origin gone 2>/dev/null && "
                     "git push -q origin --delete gone 2>/dev/null && git fetch -q --prune && git checkout -q main"),
            0);
  git::Repo *repo = open(root);
  struct Case {
    const char *what;
    bool all;
    std::vector<std::string> revisions;
    const char *git_revisions;
  };
  // The expected lists hold 99, 87, 99 and 56 commits, in this order.
  const Case cases[] = {
      {"auto with an upstream", false, {"HEAD", "origin/main"}, "HEAD origin/main"},
      {"auto without one", false, {"HEAD"}, "HEAD"},
      {"all", true, {"HEAD"}, "--branches --remotes --tags HEAD"},
      {"chosen", false, {"side", "v1"}, "side v1"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> got = all_pages(repo, c.all, c.revisions);
    std::vector<std::string> want = git_fixture::split(
        Home::out(root, std::string("git log --topo-order --format=%H ") + c.git_revisions + " --"), '\n');
    // Guards the setup: a list of 50 or fewer would not show that pages join correctly.
    EXPECT_GT(want.size(), 50u) << c.what;
    EXPECT_EQ(got, want) << c.what;
  }
  // A branch whose upstream is gone: the graph asks for HEAD alone.
  Home::sh(root, "git checkout -q gone");
  EXPECT_EQ(all_pages(repo, false, {"HEAD"}),
            git_fixture::split(Home::out(root, "git log --topo-order --format=%H HEAD --"), '\n'));
}

TEST_F(History_Fixture, Decorations) {
  std::string root = home.repo("r");
  std::string url = home.bare_remote(root, "remote.git");
  // set-head creates refs/remotes/origin/HEAD, which git also lists on this commit; the three refs
  // expected below show that it was left out.
  Home::sh(root,
           "git remote add origin " + url + " && git fetch -q && git remote set-head origin main && git tag release");
  git::Repo *repo = open(root);
  git::Job *job = wait(git::history_start(repo, true, {"HEAD"}, 0, nullptr, nullptr));
  ASSERT_EQ(job->history->rows.size(), 1u);
  const git::History_Row &row = job->history->rows[0];
  std::vector<std::pair<std::string, git::Ref_Kind>> refs;
  for (const git::Ref &r : row.refs) refs.emplace_back(r.name, r.kind);
  EXPECT_EQ(refs, (std::vector<std::pair<std::string, git::Ref_Kind>>{{"main", git::Ref_Kind::Head_Branch},
                                                                      {"release", git::Ref_Kind::Tag},
                                                                      {"origin/main", git::Ref_Kind::Remote}}))
      << "in git's order: " << Home::out(root, "git log -1 --format=%D --decorate=full");
  EXPECT_TRUE(row.parents.empty()) << "a root commit";
  EXPECT_EQ(row.subject, "first");
  EXPECT_EQ(row.author, "Fixture User");
  // 2024-01-02T03:04:05Z, the date Home sets, in seconds since 1970.
  EXPECT_EQ(row.time, 1704164645);
  git::job_destroy(job);

  Home::sh(root, "git checkout -q --detach");
  // Detached, HEAD no longer points at a branch, so it stands as a ref of its own with the kind
  // Head instead of marking main as Head_Branch.
  job = wait(git::history_start(repo, false, {"HEAD"}, 0, nullptr, nullptr));
  ASSERT_FALSE(job->history->rows[0].refs.empty());
  EXPECT_EQ(job->history->rows[0].refs[0].name, "HEAD");
  EXPECT_EQ(job->history->rows[0].refs[0].kind, git::Ref_Kind::Head);
  git::job_destroy(job);

  // Other namespaces, and a remote's HEAD, are dropped.
  std::vector<git::Ref> canned = git::parse_decorations(
      "HEAD -> refs/heads/main, refs/stash, refs/notes/commits, refs/remotes/origin/HEAD, refs/remotes/o/HEAD, "
      "refs/remotes/HEAD, refs/heads/x, tag: refs/tags/v1, HEAD");
  std::vector<std::pair<std::string, git::Ref_Kind>> kinds;
  for (const git::Ref &r : canned) kinds.emplace_back(r.name, r.kind);
  // Of nine entries five remain, in their input order. refs/remotes/HEAD also ends in /HEAD, so
  // the ending alone cannot decide; its length, exactly 17 bytes, sets it apart.
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, git::Ref_Kind>>{{"main", git::Ref_Kind::Head_Branch},
                                                                       {"HEAD", git::Ref_Kind::Remote},
                                                                       {"x", git::Ref_Kind::Branch},
                                                                       {"v1", git::Ref_Kind::Tag},
                                                                       {"HEAD", git::Ref_Kind::Head}}))
      << "a remote's HEAD (longer than 17 bytes) is dropped; refs/remotes/HEAD itself is not one";
}

// A subject holding the field separator keeps the commit and the page count; a branch named like
// an option is a branch.
TEST_F(History_Fixture, OddSubjectsAndBranchNames) {
  std::string root = home.dir / "r";
  fs::create_directories(root);
  // 48 commits and these two make exactly 50. The octal \037 is the byte 0x1f.
  Home::sh(root, "git init -q && " + commits(48, "c") +
                     " && git commit -q --allow-empty -m \"$(printf 'a\\037b')\" && "
                     "git commit -q --allow-empty -m last");
  git::Repo *repo = open(root);
  git::Job *job = wait(git::history_start(repo, false, {"HEAD"}, 0, nullptr, nullptr));
  ASSERT_EQ(job->history->rows.size(), 50u);
  // The literal is split because b is a hex digit and would otherwise be taken into the \x escape.
  EXPECT_EQ(job->history->rows[1].subject,
            "a\x1f"
            "b");
  EXPECT_FALSE(git::history_complete(*job)) << "50 commits make a full page";
  git::job_destroy(job);

  // update-ref writes the ref directly, as `git branch` refuses a name that starts with a dash.
  // HEAD~2 is c48, below the two commits added last.
  Home::sh(root, "git update-ref refs/heads/--output=f HEAD~2");
  job = wait(git::history_start(repo, false, {"--output=f"}, 0, nullptr, nullptr));
  EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
  ASSERT_FALSE(job->history->rows.empty());
  EXPECT_EQ(job->history->rows[0].subject, "c48");
  EXPECT_FALSE(fs::exists(root + "/f")) << "taken as an option, the name would have written a file";
  git::job_destroy(job);
}

TEST_F(History_Fixture, FileHistory) {
  std::string root = home.dir / "r";
  fs::create_directories(root);
  // Both sides append a different line to b.txt, so the merge stops on a conflict; `; true` keeps
  // the chain going and the last commit concludes the merge. The rename's subject holds 0x1e, the
  // byte that starts a record in the canned text below.
  Home::sh(
      root,
      "git init -q && for i in 1 2 3 4 5 6; do echo \"line $i of a file long enough to be followed\" >> a.txt; done "
      "&& git add a.txt && git commit -qm root && echo two >> a.txt && git commit -qam two && "
      "git mv a.txt b.txt && git commit -qm \"$(printf 'rename\\036d')\" && "
      "git checkout -q -b side && echo side >> b.txt && git commit -qam side && git checkout -q main && "
      "echo main >> b.txt && git commit -qam main && (git merge -q side >/dev/null 2>&1; true) && "
      "echo merged > b.txt && git commit -qam merged");
  git::Repo *repo = open(root);
  git::Job *job = wait(git::file_history_start(repo, "b.txt", nullptr, nullptr));
  ASSERT_EQ(job->state, git::Job_State::Ok) << job->error;
  std::vector<std::string> got;
  // old_path equals path except at the rename, where it is a.txt; versions older than the rename
  // carry a.txt in both.
  for (const git::File_Version &v : job->file_history->versions)
    got.push_back(std::string(v.subject) + " " + std::string(v.path) + " " + std::string(v.old_path));
  std::vector<std::string> subjects =
      git_fixture::split(Home::out(root, "git log --follow --format=%s -- b.txt"), '\n');
  ASSERT_EQ(got.size(), subjects.size());
  // git 2.39 lists no merge commit under --follow (the canned test below has one).
  EXPECT_EQ(got, (std::vector<std::string>{"main b.txt b.txt", "side b.txt b.txt",
                                           "rename\x1e"
                                           "d b.txt a.txt",
                                           "two a.txt a.txt", "root a.txt a.txt"}));
  EXPECT_EQ(job->file_history->versions.back().parent, "") << "a root commit";
  EXPECT_EQ(job->file_history->versions[1].parent.size(), 40u);
  git::job_destroy(job);

  // With the five versions above this makes 110, more than the 100 one file history returns.
  Home::sh(root, "for i in $(seq 105); do echo $i >> b.txt; git commit -qam n$i; done");
  job = wait(git::file_history_start(repo, "b.txt", nullptr, nullptr));
  EXPECT_EQ(job->file_history->versions.size(), 100u);
  git::job_destroy(job);
}

TEST_F(History_Fixture, FileHistoryParserOnCannedText) {
  // A record is 0x1e, then hash, parents, author, time and subject parted by 0x1f, a NUL, and the
  // status with its paths, each ended by a NUL. The s suffix keeps the embedded NULs, where a
  // plain literal would end at the first one.
  std::string out =
      "\x1eh3\x1fh2\x1f"
      "A\x1f"
      "30\x1fmerge\0"s +  // a merge: no status part
      "\x1eh2\x1fh1\x1f"
      "A\x1f"
      "20\x1fren\0\nR090\0old\0new\0"s +
      "\x1e"
      "bad\x1f"
      "fields\0\nM\0old\0"s +  // four fields: skipped
      "\x1eh1\x1f\x1f"
      "A\x1fx\x1froot\0\nA\0old\0"s;
  git::File_History h = git::parse_file_history(out, "new");
  ASSERT_EQ(h.versions.size(), 3u);
  // Without a status part the merge takes the path being followed, here the one passed in.
  EXPECT_EQ(h.versions[0].path, "new");
  EXPECT_EQ(h.versions[0].old_path, "new");
  EXPECT_EQ(h.versions[1].path, "new");
  EXPECT_EQ(h.versions[1].old_path, "old");
  // The rename in h2 moves the followed name from new to old for the older records; the skipped
  // record in between does not disturb it.
  EXPECT_EQ(h.versions[2].path, "old");
  EXPECT_EQ(h.versions[2].parent, "");
  EXPECT_EQ(h.versions[2].time, 0) << "a time that is no number";
}

}
