// The operations of a window against real git on fixture repositories with bare remotes reached
// over file://: the argument vectors as logged, paths taken literally, and each body's outcomes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../support/eventually.h"
#include "git/ops.h"
#include "job_fixture.h"

namespace {

using namespace std::string_literals;
using git_fixture::chomp;
using git_fixture::Home;
namespace fs = std::filesystem;

struct Ops_Fixture : git_fixture::Job_Test {
  // The state of the job once done, the job destroyed.
  git::Job_State finish(git::Job *job, std::string *error = nullptr) {
    wait(job);
    git::Job_State s = job->state;
    if (error)
      *error = job->error;
    git::job_destroy(job);
    return s;
  }
  // The command lines logged since `from` (a log sequence number).
  std::vector<std::string> commands_since(int64_t from) {
    std::vector<std::string> out;
    for (const git::Log_Entry &e : git::log_entries(runner->log, from)) out.push_back(e.command);
    return out;
  }
  int64_t mark() { return runner->log.sequence.load(); }
};

TEST_F(Ops_Fixture, ArgumentVectorsAsLogged) {
  std::string root = home.repo("r");
  std::string remote = home.bare_remote(root, "remote.git");
  Home::sh(root, "git remote add origin " + remote +
                     " && git push -q origin main:feature 2>/dev/null && "
                     "git fetch -q origin && git branch -q -u origin/main && git branch -q old && echo x > 'a b' && "
                     "echo y > '-f'");
  git::Repo *repo = open(root);
  struct Case {
    const char *what;
    std::function<git::Job *()> start;
    std::vector<std::string> lines;  // every run, in order
  };
  const Case cases[] = {
      {"stage",
       [&] {
         return git::stage(repo, {"a b", "-f"}, nullptr, nullptr);
       },
       {"git --literal-pathspecs add -A -- 'a b' -f"}},
      {"unstage",
       [&] { return git::unstage(repo, {"a b"}, nullptr, nullptr); },
       {"git rev-parse --verify -q HEAD", "git --literal-pathspecs restore --staged -- 'a b'"}},
      {"commit with a message",
       [&] { return git::commit(repo, "  message\n\n", false, true, true, nullptr, nullptr); },
       {"git commit -F - --signoff --all"}},
      {"switch with --track",
       [&] { return git::switch_branch(repo, "origin/feature", true, false, nullptr, nullptr); },
       {"git switch --track -- origin/feature"}},
      {"switch back, discarding changes",
       [&] { return git::switch_branch(repo, "main", false, true, nullptr, nullptr); },
       {"git switch --discard-changes -- main"}},
      {"delete a branch",
       [&] { return git::delete_branch(repo, "old", false, nullptr, nullptr); },
       {"git branch -d -- old"}},
      {"fetch", [&] { return git::fetch(repo, nullptr, nullptr); }, {"git fetch --progress"}},
      {"pull with rebase",
       [&] { return git::pull(repo, git::Pull_Mode::Rebase, nullptr, nullptr); },
       {"git pull --progress --rebase"}},
      {"pull fast-forward only is a plain pull",
       [&] { return git::pull(repo, git::Pull_Mode::Fast_Forward_Only, nullptr, nullptr); },
       {"git pull --progress"}},
      {"create a branch", [&] { return git::create_branch(repo, "new", nullptr, nullptr); }, {"git switch -c new"}},
      {"publish",
       [&] { return git::push(repo, "", true, nullptr, nullptr); },
       {"git rev-parse --abbrev-ref --symbolic-full-name '@{upstream}'", "git symbolic-ref --short -q HEAD",
        "git remote", "git push --progress --porcelain -u origin new"}},
      {"list branches",
       [&] { return git::list_branches(repo, nullptr, nullptr); },
       {"git for-each-ref '" + std::string(git::BRANCH_FORMAT) + "' refs/heads refs/remotes"}},
      {"abort rebase", [&] { return git::abort_rebase(repo, nullptr, nullptr); }, {"git rebase --abort"}},
  };
  for (const Case &c : cases) {
    int64_t from = mark();
    git::Job *job = wait(c.start());
    if (std::string(c.what) != "abort rebase") {
      EXPECT_EQ(job->state, git::Job_State::Ok) << c.what << ": " << job->error;
    }
    std::vector<std::string> lines = commands_since(from);
    EXPECT_EQ(lines, c.lines) << c.what;
    git::job_destroy(job);
  }
  EXPECT_EQ(git::commit_args(false, true, false, false), (std::vector<std::string>{"commit", "--amend", "--no-edit"}));
}

TEST_F(Ops_Fixture, CommitOptions) {
  struct Case {
    bool message, amend, signoff, all;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {true, false, false, false, {"commit", "-F", "-"}},
      {false, false, false, false, {"commit", "-F", "-"}},
      {true, true, false, false, {"commit", "-F", "-", "--amend"}},
      {false, true, false, false, {"commit", "--amend", "--no-edit"}},
      {true, false, true, false, {"commit", "-F", "-", "--signoff"}},
      {true, false, false, true, {"commit", "-F", "-", "--all"}},
      {false, true, true, true, {"commit", "--amend", "--no-edit", "--signoff", "--all"}},
      {true, true, true, true, {"commit", "-F", "-", "--amend", "--signoff", "--all"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(git::commit_args(c.message, c.amend, c.signoff, c.all), c.args)
        << c.message << c.amend << c.signoff << c.all;
  // The trimmed message reaches git; an empty amend keeps the old one.
  std::string root = home.repo("r");
  git::Repo *repo = open(root);
  Home::sh(root, "echo two >> file.txt");
  EXPECT_EQ(finish(git::commit(repo, "\n  second  \n\n", false, false, true, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_EQ(Home::out(root, "git log -1 --format=%B"), "second\n\n");
  EXPECT_EQ(finish(git::commit(repo, "", true, true, false, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_EQ(Home::out(root, "git log -1 --format=%s"), "second\n");
  EXPECT_NE(Home::out(root, "git log -1 --format=%b").find("Signed-off-by: Fixture User"), std::string::npos);
}

TEST_F(Ops_Fixture, PathsAreTakenLiterally) {
  std::string root = home.repo("r");
  for (const char *name : {"*.c", "x.c", ":(glob)x", "-f", "a b", "a"}) home.dir.write(std::string("r/") + name, "x");
  git::Repo *repo = open(root);
  EXPECT_EQ(finish(git::stage(repo, {"*.c", ":(glob)x", "-f", "a b"}, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_EQ(Home::out(root, "git diff --cached --name-only -z"), "*.c\0-f\0:(glob)x\0a b\0"s);
  EXPECT_EQ(finish(git::unstage(repo, {"*.c", "-f"}, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_EQ(Home::out(root, "git diff --cached --name-only -z"), ":(glob)x\0a b\0"s);
}

TEST_F(Ops_Fixture, Unstage) {
  // Without commits: out of the index, the work-tree copies stay.
  std::string fresh = home.dir / "fresh";
  fs::create_directories(fresh);
  Home::sh(fresh, "git init -q && echo a > a && echo b > b && git add a b");
  git::Repo *empty = open(fresh);
  EXPECT_EQ(finish(git::unstage(empty, {"a"}, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_EQ(Home::out(fresh, "git ls-files"), "b\n");
  EXPECT_TRUE(fs::exists(fresh + "/a"));
  // A staged rename, unstaged with both of its paths.
  std::string root = home.repo("r");
  Home::sh(root, "git mv file.txt moved.txt");
  git::Repo *repo = open(root);
  EXPECT_EQ(finish(git::unstage(repo, {"moved.txt", "file.txt"}, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_EQ(Home::out(root, "git status --porcelain=v1 -uall"), " D file.txt\n?? moved.txt\n");
}

TEST_F(Ops_Fixture, Discard) {
  std::string root = home.repo("r");
  Home::sh(root, "echo changed > file.txt && mkdir -p d/e && echo u > d/e/u && echo v > v && mkdir w && echo w > w/x");
  git::Repo *repo = open(root);
  EXPECT_EQ(finish(git::discard(repo, {"file.txt"}, {"d/e/u", "v", "w"}, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_EQ(test_support::read_all(root + "/file.txt"), "one\n");
  EXPECT_FALSE(fs::exists(root + "/d/e/u"));
  EXPECT_FALSE(fs::exists(root + "/v"));
  EXPECT_FALSE(fs::exists(root + "/w")) << "an untracked folder goes with what it holds";

  // Paths outside the work tree are refused before anything changes.
  Home::sh(root, "echo changed > file.txt && echo v > v");
  for (const char *bad : {"/etc/passwd", "../outside", "a/../../x", ""}) {
    std::string error;
    EXPECT_EQ(finish(git::discard(repo, {"file.txt"}, {"v", bad}, nullptr, nullptr), &error),
              git::Job_State::Outside_Repository)
        << bad;
    EXPECT_EQ(error, std::string("not a path inside the repository: ") + bad);
    EXPECT_EQ(test_support::read_all(root + "/file.txt"), "changed\n") << bad;
    EXPECT_TRUE(fs::exists(root + "/v")) << bad;
  }

  // A failed deletion names the path and keeps the deletions before it.
  std::string error;
  EXPECT_EQ(finish(git::discard(repo, {}, {"v", "missing", "file.txt"}, nullptr, nullptr), &error),
            git::Job_State::Failed);
  EXPECT_EQ(error, "could not delete missing: " + std::string(strerror(ENOENT)));
  EXPECT_FALSE(fs::exists(root + "/v"));
  EXPECT_TRUE(fs::exists(root + "/file.txt"));
}

// A folder of the work tree replaced by a link to a folder elsewhere: the deletion stops at the
// link instead of deleting outside the work tree.
TEST_F(Ops_Fixture, DiscardNeverFollowsALinkedFolder) {
  std::string root = home.repo("r");
  std::string outside = home.dir.write("outside/x", "precious");
  fs::create_directory_symlink(home.dir / "outside", root + "/a");
  git::Repo *repo = open(root);
  std::string error;
  EXPECT_EQ(finish(git::discard(repo, {}, {"a/x"}, nullptr, nullptr), &error), git::Job_State::Failed);
  EXPECT_TRUE(error.starts_with("could not delete a/x: ")) << error;
  EXPECT_EQ(test_support::read_all(outside), "precious");
  // The link itself, listed, goes as a link.
  EXPECT_EQ(finish(git::discard(repo, {}, {"a"}, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/a")));
  EXPECT_EQ(test_support::read_all(outside), "precious");
}

TEST_F(Ops_Fixture, UndoLastCommit) {
  std::string root = home.repo("r");
  Home::sh(root, "echo two >> file.txt && git commit -qam 'second' -m 'body' ");
  git::Repo *repo = open(root);
  git::Job *job = wait(git::undo_commit(repo, nullptr, nullptr));
  EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
  EXPECT_EQ(job->output, "second\n\nbody");
  git::job_destroy(job);
  EXPECT_EQ(Home::out(root, "git log --format=%s"), "first\n");
  EXPECT_EQ(Home::out(root, "git status --porcelain=v1"), "M  file.txt\n") << "the changes stay staged";

  // The root commit: the branch becomes unborn, its files staged.
  job = wait(git::undo_commit(repo, nullptr, nullptr));
  EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
  EXPECT_EQ(job->output, "first");
  git::job_destroy(job);
  EXPECT_EQ(chomp(Home::out(root, "git rev-parse -q --verify HEAD")), "");
  EXPECT_EQ(Home::out(root, "git status --porcelain=v1"), "A  file.txt\n");

  // A detached root commit stays.
  std::string other = home.repo("other");
  Home::sh(other, "git checkout -q --detach");
  std::string before = Home::out(other, "git rev-parse HEAD");
  std::string error;
  EXPECT_EQ(finish(git::undo_commit(open(other), nullptr, nullptr), &error), git::Job_State::Failed);
  EXPECT_EQ(error, "Can't undo the root commit while HEAD is detached.");
  EXPECT_EQ(Home::out(other, "git rev-parse HEAD"), before);
}

TEST_F(Ops_Fixture, PickRemote) {
  const std::pair<const char *, const char *> cases[] = {
      {"origin\r\n", "origin"},
      {"upstream\norigin\n", "origin"},
      {"fork\n", "fork"},
      {"fork\nupstream\n", ""},
      {"", ""},
      {"\n  \n", ""},
  };
  for (const auto &[text, want] : cases) EXPECT_EQ(git::pick_remote(text), want) << text;
}

TEST_F(Ops_Fixture, Push) {
  std::string seed = home.repo("seed");
  struct Case {
    const char *what;
    std::string setup;  // run in a repository with one commit, on a new branch
    git::Job_State state;
    const char *error;      // the start of the error text
    const char *published;  // the upstream afterwards, when the push published
  };
  std::string url = home.bare_remote(seed, "a.git"), url_b = home.bare_remote(seed, "b.git");
  const Case cases[] = {
      {"no remote", "true", git::Job_State::Failed, "no remote to push to: add one first", nullptr},
      {"origin among two", ("git remote add other " + url_b + " && git remote add origin " + url).c_str(),
       git::Job_State::Ok, "", "origin/topic"},
      {"a single other remote", ("git remote add fork " + url_b).c_str(), git::Job_State::Ok, "", "fork/topic"},
      {"two others", ("git remote add fork " + url_b + " && git remote add up " + url).c_str(), git::Job_State::Failed,
       "no remote to push to: add one first", nullptr},
      {"detached", ("git remote add origin " + url + " && git checkout -q --detach").c_str(), git::Job_State::Failed,
       "HEAD is detached: switch to a branch to push", nullptr},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string root = home.repo("p" + std::to_string(n++));
    ASSERT_EQ(Home::sh(root, std::string("git checkout -q -b topic && ") + c.setup), 0) << c.what;
    std::string error;
    EXPECT_EQ(finish(git::push(open(root), "", true, nullptr, nullptr), &error), c.state) << c.what << ": " << error;
    EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
    if (c.published) {
      EXPECT_EQ(chomp(Home::out(root, "git rev-parse --abbrev-ref '@{u}'")), c.published) << c.what;
    }
  }
}

TEST_F(Ops_Fixture, PushRejectedFailedAndSync) {
  std::string root = home.repo("r");
  std::string url = home.bare_remote(root, "remote.git");
  Home::sh(root, "git remote add origin " + url + " && git fetch -q origin && git branch -q -u origin/main");
  // Another clone moves the remote ahead.
  Home::sh(home.dir.path.string(), "git clone -q " + url +
                                       " other && cd other && echo b > b && git add b && "
                                       "git commit -qm remote && git push -q origin main");
  git::Repo *repo = open(root);
  Home::sh(root, "echo local >> file.txt && git commit -qam local");
  std::string error;
  EXPECT_EQ(finish(git::push(repo, "", true, nullptr, nullptr), &error), git::Job_State::Rejected);
  EXPECT_FALSE(error.empty());
  // Another failure is just Failed.
  EXPECT_EQ(finish(git::push(repo, "nowhere", false, nullptr, nullptr)), git::Job_State::Failed);
  // A sync whose pull fails pushes nothing: a conflicting change on both sides.
  Home::sh(home.dir / "other", "echo theirs > file.txt && git commit -qam theirs && git push -q origin main");
  std::string remote_before = Home::out(root, "git ls-remote " + url + " main");
  int64_t from = mark();
  EXPECT_EQ(finish(git::sync(repo, nullptr, nullptr)), git::Job_State::Failed);
  for (const std::string &line : commands_since(from)) EXPECT_FALSE(line.starts_with("git push")) << line;
  EXPECT_EQ(Home::out(root, "git ls-remote " + url + " main"), remote_before);
}

TEST_F(Ops_Fixture, DeleteBranch) {
  std::string root = home.repo("r");
  Home::sh(root, "git checkout -q -b side && echo s >> file.txt && git commit -qam side && git checkout -q main");
  git::Repo *repo = open(root);
  std::string error;
  EXPECT_EQ(finish(git::delete_branch(repo, "side", false, nullptr, nullptr), &error), git::Job_State::Not_Merged);
  EXPECT_NE(error.find("not fully merged"), std::string::npos) << error;
  EXPECT_EQ(finish(git::delete_branch(repo, "side", true, nullptr, nullptr)), git::Job_State::Ok);
  EXPECT_EQ(Home::out(root, "git branch --list side"), "");
}

TEST_F(Ops_Fixture, RebaseInProgress) {
  std::string root = home.repo("r");
  Home::sh(root,
           "git checkout -q -b side && echo side > file.txt && git commit -qam side && git checkout -q main && "
           "echo main > file.txt && git commit -qam main && git format-patch -q -1 side -o ../patches");
  git::Repo *repo = open(root);
  EXPECT_FALSE(git::rebase_in_progress(*repo));
  Home::sh(root, "git checkout -q side && (git rebase main >/dev/null 2>&1; true)");
  EXPECT_TRUE(git::rebase_in_progress(*repo)) << "a conflicted rebase";
  Home::sh(root, "git rebase --abort && git checkout -q main");
  EXPECT_FALSE(git::rebase_in_progress(*repo));
  Home::sh(root, "(git am ../patches/*.patch >/dev/null 2>&1; true)");
  EXPECT_TRUE(fs::exists(repo->git_dir + "/rebase-apply")) << "git am stopped on its conflict";
  EXPECT_FALSE(git::rebase_in_progress(*repo)) << "an am session";
}

TEST_F(Ops_Fixture, BranchListing) {
  std::string root = home.repo("r");
  std::string url = home.bare_remote(root, "remote.git");
  Home::sh(root,
           "git remote add origin " + url +
               " && git fetch -q origin && git remote set-head origin main && "
               "git branch -q -u origin/main && git checkout -q -b ahead && git push -q -u origin ahead 2>/dev/null && "
               "echo a >> file.txt && git commit -qam a1 && echo b >> file.txt && git commit -qam a2 && "
               "git checkout -q -b gone && git push -q -u origin gone 2>/dev/null && git push -q origin --delete gone "
               "2>/dev/null && git fetch -q --prune && git checkout -q main");
  Home::sh(home.dir.path.string(), "git clone -q " + url +
                                       " other && cd other && echo r > r && git add r && "
                                       "git commit -qm r && git push -q origin main");
  Home::sh(root, "git fetch -q && echo l >> file.txt && git commit -qam l");
  git::Job *job = wait(git::list_branches(open(root), nullptr, nullptr));
  ASSERT_EQ(job->state, git::Job_State::Ok) << job->error;
  ASSERT_TRUE(job->branches);
  std::vector<std::string> names;
  for (const git::Branch &b : *job->branches) {
    names.emplace_back(b.name);
    EXPECT_EQ(b.ref.starts_with("refs/remotes/"), b.remote) << b.name;
    if (b.upstream.empty() || b.gone) {
      EXPECT_EQ(b.ahead, 0) << b.name;
      EXPECT_EQ(b.behind, 0) << b.name;
      continue;
    }
    int64_t behind = -1, ahead = -1;
    sscanf(Home::out(root, "git rev-list --left-right --count " + std::string(b.upstream) + "..." + std::string(b.ref))
               .c_str(),
           "%ld %ld", &behind, &ahead);
    EXPECT_EQ(b.ahead, ahead) << b.name;
    EXPECT_EQ(b.behind, behind) << b.name;
  }
  std::vector<std::string> want =
      git_fixture::split(Home::out(root,
                                   "git for-each-ref --format='%(refname) %(refname:short)' refs/heads "
                                   "refs/remotes | grep -v '^refs/remotes/[^ ]*/HEAD ' | cut -d' ' -f2-"),
                         '\n');
  EXPECT_EQ(names, want) << "git's order, without the remote's HEAD";
  const git::Branch *main_row = nullptr, *gone_row = nullptr, *ahead_row = nullptr;
  for (const git::Branch &b : *job->branches) {
    if (b.name == "main")
      main_row = &b;
    if (b.name == "gone")
      gone_row = &b;
    if (b.name == "ahead")
      ahead_row = &b;
  }
  ASSERT_TRUE(main_row && gone_row && ahead_row);
  EXPECT_TRUE(main_row->head);
  EXPECT_EQ(main_row->ahead, 1);
  EXPECT_EQ(main_row->behind, 1);
  EXPECT_TRUE(gone_row->gone);
  EXPECT_EQ(ahead_row->ahead, 2);
  EXPECT_EQ(main_row->subject, "l");
  EXPECT_GT(main_row->date, 1700000000);
  git::job_destroy(job);

  // Canned lines: seven fields, or a remote's HEAD, give no row.
  std::string canned =
      "refs/heads/a\0a\0*\0\0\0abc\0"
      "100\0subj\n"s +
      "refs/heads/b\0b\0\0\0\0abc\0"
      "100\n"s +
      "refs/remotes/o/HEAD\0o/HEAD\0\0\0\0abc\0"
      "100\0s\n"s;
  std::vector<git::Branch> rows = git::parse_branches(canned);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "a");
  EXPECT_EQ(rows[0].date, 100);
}

}
