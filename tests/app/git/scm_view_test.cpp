// The Source Control view's state and the git commands against real repositories: the rows of
// each group, the commit button's choice, which menu rows are enabled (a real conflicted rebase
// included), the row menu's target found again after a refresh, and what the commands run, or do
// not run while an operation is under way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/commands/commands.h"
#include "app/git/graph_view.h"
#include "app/git/scm_ops.h"
#include "app/git/scm_view.h"
#include "app/shell/window.h"
#include "git_window_fixture.h"

namespace scm_view_test {

using git_fixture::Home;
using git_window::Git_Window;
namespace fs = std::filesystem;

const std::string HASH(40, '0');

struct Scm_Changes : Git_Window {
  Scm_Changes() { app::register_commands(); }
  ~Scm_Changes() override { app::scm_view_destroy(&w); }

  // The rows of a group as "path LETTER".
  std::vector<std::string> group(int g) {
    std::vector<std::string> out;
    for (const app::Scm_Row &row : app::scm_rows(&w).groups[g]) {
      std::string letter(row.group == 0 ? "!" : app::CHANGE_LETTERS[int(app::row_code(row))]);
      out.push_back(std::string(row.entry->path) + " " + letter);
    }
    return out;
  }
  void refresh() {
    git::refresh_request(w.git.refresh);
    settle();
  }
  bool logged(int64_t from, std::string_view start) const {
    for (const std::string &c : commands_since(from))
      if (c.starts_with(start))
        return true;
    return false;
  }
};

// A status parsed from branch headers and records, without a repository.
git::Status *parsed(const std::vector<std::string> &records) {
  std::string out;
  for (const std::string &r : records) out += r + '\0';
  return git::status_parse(out, "/r");
}

TEST_F(Scm_Changes, GroupsOfARealRepository) {
  std::string r = home.repo("r");
  Home::sh(
      r,
      "printf 'x\\n' > .gitignore && echo a > a.txt && echo d > gone.txt && echo c > c.txt && "
      "git add -A && git commit -qm files && git switch -qc side && echo side > c.txt && git commit -qam side && "
      "git switch -q main && echo main > c.txt && git commit -qam main && (git merge -q side >/dev/null 2>&1; true) && "
      "echo staged > a.txt && git add a.txt && echo again > a.txt && rm gone.txt && echo u > new.txt && "
      "echo i > x");
  open(r);
  EXPECT_EQ(group(0), (std::vector<std::string>{"c.txt !"})) << "a conflict is listed only here";
  EXPECT_EQ(group(1), (std::vector<std::string>{"a.txt M"}));
  EXPECT_EQ(group(2), (std::vector<std::string>{"a.txt M", "gone.txt D", "new.txt U"}))
      << "staged and modified again: in both groups; the ignored file nowhere";

  // The rows follow the status generation: the same lists until a new status is adopted.
  const app::Scm_Row *first = app::scm_rows(&w).groups[2].data();
  EXPECT_EQ(app::scm_rows(&w).groups[2].data(), first);
  Home::sh(r, "git add new.txt");
  refresh();
  EXPECT_EQ(group(1), (std::vector<std::string>{"a.txt M", "new.txt A"}));
  EXPECT_EQ(group(2), (std::vector<std::string>{"a.txt M", "gone.txt D"}));

  // Without a status every group is empty.
  app::git_close(&w);
  for (int g = 0; g < 3; g++) EXPECT_TRUE(group(g).empty());
}

TEST_F(Scm_Changes, CommitButtonChoice) {
  const std::string up = "# branch.upstream origin/main";
  const std::string changed = "1 .M N... 100644 100644 100644 " + HASH + " " + HASH + " a";
  const std::string ignored = "! build/x";
  struct Case {
    const char *what;
    std::vector<std::string> records;
    bool merging;
    std::string label, command;
  };
  const std::string oid = "# branch.oid " + HASH, head = "# branch.head main";
  const Case cases[] = {
      {"clean, no upstream", {oid, head}, false, "\uEAC3  Publish Branch", "git.publish"},
      {"clean, upstream gone", {oid, head, up}, false, "\uEAC3  Publish Branch", "git.publish"},
      {"2 behind and 1 ahead",
       {oid, head, up, "# branch.ab +1 -2"},
       false,
       "\uEA77  Sync Changes 2\uEA9A 1\uEAA1",
       "git.sync"},
      {"ahead only", {oid, head, up, "# branch.ab +3 -0"}, false, "\uEA77  Sync Changes 3\uEAA1", "git.sync"},
      {"up to date", {oid, head, up, "# branch.ab +0 -0"}, false, "\uEAB2  Commit", "git.commit"},
      {"only ignored entries, up to date",
       {oid, head, up, "# branch.ab +0 -0", ignored},
       false,
       "\uEAB2  Commit",
       "git.commit"},
      {"only ignored entries, no upstream", {oid, head, ignored}, false, "\uEAC3  Publish Branch", "git.publish"},
      {"a change", {oid, head, up, "# branch.ab +1 -0", changed}, false, "\uEAB2  Commit", "git.commit"},
      {"merging", {oid, head}, true, "\uEAB2  Commit", "git.commit"},
      {"detached", {oid, "# branch.head (detached)"}, false, "\uEAB2  Commit", "git.commit"},
      {"no commit yet", {"# branch.oid (initial)", head}, false, "\uEAB2  Commit", "git.commit"},
  };
  for (const Case &c : cases) {
    git::Status *s = parsed(c.records);
    s->merging = c.merging;
    app::Commit_Choice choice = app::commit_choice(s);
    EXPECT_EQ(choice.label, c.label) << c.what;
    EXPECT_EQ(choice.command, c.command) << c.what;
    git::status_destroy(s);
  }
  EXPECT_EQ(app::commit_choice(nullptr).command, "git.commit");

  // A real branch with a commit and no upstream, then one behind and ahead of its upstream.
  std::string r = home.repo("r");
  std::string remote = home.bare_remote(r, "remote.git");
  open(r);
  EXPECT_EQ(app::commit_choice(w.git.status).command, "git.publish");
  Home::sh(home.dir.path.string(),
           "git clone -q " + remote +
               " other && cd other && echo o > o.txt && git add o.txt && "
               "git commit -qm o && echo p > p.txt && git add p.txt && git commit -qm p && git push -q");
  Home::sh(r, "git remote add origin " + remote +
                  " && git fetch -q origin && git branch -q -u origin/main && "
                  "echo 2 > file.txt && git commit -qam mine");
  refresh();
  EXPECT_EQ(app::commit_choice(w.git.status).label, "\uEA77  Sync Changes 2\uEA9A 1\uEAA1");
}

// What the view shows of states other than a status: the first status still running, no git to
// run, and a repository git itself refuses; git's own words are shown, and nothing is done about
// them behind the user's back.
TEST_F(Scm_Changes, StatesShownAsTheyAre) {
  const std::string r = home.repo("r");
  Home::sh(r, "for i in 1 2 3; do echo $i >> file.txt && git commit -qam c$i; done");
  // While the first status runs (no frame has adopted it): loading, in the graph too.
  git::Repo *repo = git::repo_open(r, w.git_runner);
  ASSERT_TRUE(repo);
  app::git_open(&w, repo, {});
  ASSERT_EQ(w.git.status, nullptr);
  app::graph_load(&w, 400);
  EXPECT_EQ(app::graph_empty_text(app::graph_of(&w), w.git.status), "Loading\u2026") << "not \"No commits yet.\"";
  EXPECT_EQ(app::commit_choice(w.git.status).command, "git.commit");
  settle();
  ASSERT_TRUE(w.git.status);
  EXPECT_EQ(w.git.status->failed_state, git::Job_State::Ok);
  app::git_destroy(&w);
  app::graph_destroy(&w);

  // No git on PATH: the failure as the runner saw it, and no "Publish Branch" for a status that
  // knows no branch.
  struct Case {
    const char *what;
    std::string folder, path;
    bool refused;
  };
  const std::string empty = (home.dir.path / "no-programs").string();
  std::filesystem::create_directories(empty);
  const char *kept_path = getenv("PATH");
  const std::string path = kept_path ? kept_path : "/usr/bin:/bin";
  const std::string dubious = home.repo("theirs");
  const bool can_chown = geteuid() == 0 && Home::sh(dubious, "chown -R 65534:65534 .") == 0;
  std::vector<Case> cases = {{"no git on PATH", r, empty, false}};
  if (can_chown)
    cases.push_back({"a repository of another user", dubious, path, true});
  const std::string config_before = Home::out(home.home, "cat .gitconfig");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setenv("PATH", c.path.c_str(), 1);
    open(c.folder);
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(w.git.status);
    EXPECT_NE(w.git.status->failed_state, git::Job_State::Ok);
    if (!c.refused) {
      EXPECT_EQ(w.git.status->error, "could not start git: No such file or directory");
    } else {
      // git's own message, the safe.directory line it suggests with it (the empty lines of git's
      // messages are left out of every git error the window shows).
      std::string said = git_fixture::chomp(Home::out(c.folder, "git status 2>&1 >/dev/null"));
      for (size_t at; (at = said.find("\n\n")) != std::string::npos;) said.erase(at, 1);
      EXPECT_EQ(w.git.status->error, said);
      EXPECT_NE(said.find("dubious ownership"), std::string::npos) << said;
      EXPECT_NE(w.git.status->error.find("git config --global --add safe.directory " + c.folder), std::string::npos)
          << w.git.status->error;
    }
    EXPECT_EQ(app::commit_choice(w.git.status).command, "git.commit") << "no \"Publish Branch\"";
    app::graph_load(&w, 400);
    EXPECT_EQ(app::graph_empty_text(app::graph_of(&w), w.git.status), "") << "the error is shown, not the graph's text";
    app::git_destroy(&w);
    app::graph_destroy(&w);
  }
  EXPECT_EQ(Home::out(home.home, "cat .gitconfig"), config_before) << "no exception added by the program";
  if (!can_chown)
    GTEST_SKIP() << "not root: the repository of another user is not tried";
}

TEST_F(Scm_Changes, PlaceholderAndLines) {
  git::Status *on = parsed({"# branch.oid " + HASH, "# branch.head topic"});
  git::Status *detached = parsed({"# branch.oid " + HASH, "# branch.head (detached)"});
  EXPECT_EQ(app::message_placeholder(on), "Message (Ctrl+Enter to commit on \"topic\")");
  EXPECT_EQ(app::message_placeholder(detached), "Message (Ctrl+Enter to commit)");
  EXPECT_EQ(app::message_placeholder(nullptr), "Message (Ctrl+Enter to commit)");
  git::status_destroy(on);
  git::status_destroy(detached);
  struct Case {
    std::string_view text;
    int lines;
  };
  for (Case c : {Case{"", 1}, Case{"one", 1}, Case{"a\nb", 2}, Case{"a\nb\n", 3}, Case{"a\nb\nc\nd", 3}})
    EXPECT_EQ(app::message_lines(c.text), c.lines) << c.text;
}

// A remote whose upload-pack waits for a file: fetches and pulls from it wait until released.
struct Held_Fetch {
  std::string gate;
  Held_Fetch(Home &home, const std::string &repo) : gate(home.dir / "fetch-gate") {
    std::string script = home.dir / "held-upload-pack";
    std::ofstream(script) << "#!/bin/sh\nwhile [ ! -e '" << gate
                          << "' ]; do sleep 0.01; done\nexec git-upload-pack \"$@\"\n";
    chmod(script.c_str(), 0755);
    Home::sh(repo, "git config remote.origin.uploadpack '" + script + "'");
  }
  void release() const { std::ofstream(gate) << ""; }
};

TEST_F(Scm_Changes, MenuRowsAndGuardedCommands) {
  std::string r = home.repo("r");
  std::string remote = home.bare_remote(r, "remote.git");
  Home::sh(r, "git remote add origin " + remote + " && git fetch -q origin && git branch -q -u origin/main");
  open(r);
  EXPECT_TRUE(app::menu_row_enabled(&w, "git.undoCommit"));
  EXPECT_FALSE(app::menu_row_enabled(&w, "git.rebaseAbort")) << "no rebase";
  EXPECT_TRUE(app::menu_row_enabled(&w, "git.fetch"));
  EXPECT_TRUE(app::menu_row_enabled(&w, "git.checkout"));

  // While a pull runs every row but the output's is disabled, and a fetch is neither started nor
  // queued.
  Held_Fetch held(home, r);
  app::run_command(&w, "git.pull");
  git::Job *pull = w.git.operation;
  ASSERT_TRUE(pull);
  for (const app::Scm_Menu_Row &row : app::COMMIT_MENU)
    if (!row.label.empty()) {
      EXPECT_FALSE(app::menu_row_enabled(&w, row.command)) << row.command;
    }
  EXPECT_TRUE(app::menu_row_enabled(&w, "git.showOutput"));
  int64_t from = log_mark();
  for (const char *id : {"git.fetch", "git.sync", "git.pullRebase", "git.undoCommit", "git.push", "git.publish"})
    app::run_command(&w, id);
  EXPECT_EQ(w.git.operation, pull);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Pull);
  held.release();
  settle();
  EXPECT_FALSE(logged(from, "git fetch")) << "nothing was queued";
  from = log_mark();
  app::run_command(&w, "git.fetch");
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Fetch);
  settle();
  EXPECT_TRUE(logged(from, "git fetch --progress"));

  // Push and Publish run the same: a new branch without upstream is published by either.
  for (const char *id : {"git.push", "git.publish"}) {
    Home::sh(r, std::string("git switch -qc b-") + (id + 4));
    refresh();
    from = log_mark();
    app::run_command(&w, id);
    EXPECT_EQ(w.git.operation_kind, app::Git_Op::Push) << id;
    settle();
    EXPECT_TRUE(asked.empty()) << id << ": " << (asked.empty() ? "" : asked[0].message);
    EXPECT_EQ(sh_out(r, std::string("git rev-parse --abbrev-ref b-") + (id + 4) + "@{upstream}"),
              std::string("origin/b-") + (id + 4))
        << id;
  }
}

TEST_F(Scm_Changes, AbortRebaseOfARealConflict) {
  std::string r = home.repo("r");
  Home::sh(r,
           "git switch -qc side && echo side > file.txt && git commit -qam side && git switch -q main && "
           "echo main > file.txt && git commit -qam main && (git rebase -q side >/dev/null 2>&1; true)");
  open(r);
  ASSERT_EQ(group(0), (std::vector<std::string>{"file.txt !"}));
  EXPECT_TRUE(app::menu_row_enabled(&w, "git.rebaseAbort"));
  app::run_command(&w, "git.rebaseAbort");
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Abort_Rebase);
  settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(app::menu_row_enabled(&w, "git.rebaseAbort"));
  EXPECT_EQ(sh_out(r, "git log -1 --format=%s"), "main");
  EXPECT_TRUE(group(0).empty());

  // Undo Last Commit needs a commit.
  std::string empty = home.dir / "empty";
  Home::sh(home.dir.path.string(), "git init -q empty && echo a > empty/a.txt");
  open(empty);
  EXPECT_FALSE(app::menu_row_enabled(&w, "git.undoCommit"));
  app::run_command(&w, "git.undoCommit");
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Undo_Commit) << "the command itself is only guarded";
  settle();
}

TEST_F(Scm_Changes, StageUnstageAndCleanAll) {
  std::string r = home.repo("r");
  std::string outside = home.dir / "outside.txt";
  Home::sh(
      r,
      "printf 'ignored.log\\n' > .gitignore && echo b > b.txt && echo c > c.txt && git add -A && "
      "git commit -qm more && git switch -qc side && echo side > c.txt && git commit -qam side && "
      "git switch -q main && echo main > c.txt && git commit -qam main && (git merge -q side >/dev/null 2>&1; true) && "
      "echo 2 > file.txt && echo 3 > b.txt && echo u > u.txt && echo i > ignored.log && echo o > " +
          outside);
  open(r);
  // The active tab's file: outside the repository nothing runs.
  open_document(outside);
  int64_t from = log_mark();
  app::run_command(&w, "git.stage");
  app::run_command(&w, "git.unstage");
  EXPECT_FALSE(w.git.operation);
  EXPECT_EQ(log_mark(), from);
  open_document(r + "/file.txt");
  app::run_command(&w, "git.stage");
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Stage);
  settle();
  EXPECT_EQ(sh_out(r, "git diff --cached --name-only -- file.txt"), "file.txt");
  app::run_command(&w, "git.unstage");
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Unstage);
  settle();
  EXPECT_EQ(sh_out(r, "git diff --cached --name-only -- file.txt"), "");

  // Discard All: every change but the conflict and the ignored file, after the question.
  answers = {platform::SECOND_BUTTON};
  app::run_command(&w, "git.cleanAll");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "Are you sure you want to discard ALL changes in 3 files?");
  settle();
  EXPECT_EQ(sh_out(r, "git status --porcelain --ignored"), "UU c.txt\n!! ignored.log");
}

TEST_F(Scm_Changes, AvailabilityAndTheViewCommand) {
  for (const char *id : {"git.pull", "git.refresh", "git.commit", "git.stage", "git.cleanAll"})
    EXPECT_FALSE(app::command_enabled(&w, id)) << id << " without a repository";
  EXPECT_TRUE(app::command_enabled(&w, "git.showOutput"));
  EXPECT_TRUE(app::command_enabled(&w, "workbench.view.scm"));
  app::run_command(&w, "git.refresh");  // nothing to refresh
  std::string r = home.repo("r");
  open(r);
  for (const char *id : {"git.pull", "git.refresh", "git.commit", "git.stage", "git.cleanAll", "git.fetch",
                         "git.checkout", "git.branch", "git.deleteBranch"})
    EXPECT_TRUE(app::command_enabled(&w, id)) << id << " with a repository";
  EXPECT_TRUE(app::command_enabled(&w, "workbench.action.compareEditor.nextChange")) << "always available";

  w.sidebar_visible = false;
  app::run_command(&w, "workbench.view.scm");
  EXPECT_TRUE(w.sidebar_visible);
  EXPECT_EQ(w.sidebar_view, app::Sidebar_View::Source_Control);
  EXPECT_EQ(w.focus, app::Focus::Sidebar);
  EXPECT_TRUE(app::scm_view(&w).focus_request);

  // Refresh asks git again.
  int64_t generation = w.git.status_generation;
  app::run_command(&w, "git.refresh");
  settle();
  EXPECT_GT(w.git.status_generation, generation);
}

TEST_F(Scm_Changes, RowMenuTargetAfterARefresh) {
  std::string r = home.repo("r");
  Home::sh(r, "echo b > b.txt && echo c > c.txt");
  open(r);
  ASSERT_EQ(group(2), (std::vector<std::string>{"b.txt U", "c.txt U"}));
  app::row_menu_open(&w, app::scm_rows(&w).groups[2][1], 1);
  ASSERT_TRUE(app::row_menu_target(&w));
  // A new file sorts before it: the target is found again by its path at its new index.
  Home::sh(r, "echo a > a.txt");
  refresh();
  const app::Scm_Row *t = app::row_menu_target(&w);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->entry->path, "c.txt");
  EXPECT_EQ(app::scm_view(&w).menu_index, 2u);
  // Once its file is staged it is no row of Changes any more.
  Home::sh(r, "git add c.txt");
  refresh();
  EXPECT_FALSE(app::row_menu_target(&w));
}

}
