// The source-control operations against real repositories: row buttons and whole groups staged
// and unstaged, the discard questions, the checks that refuse a commit, what a commit runs, saves
// finished before the index is touched, the repository's own monitor program started only for what
// the user asks, and a window without a repository where nothing starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "app/git/scm_ops.h"
#include "app/shell/window.h"
#include "git/ops.h"
#include "git_window_fixture.h"

namespace scm_ops_test {

using git_fixture::Home;
using git_window::Git_Window;
namespace fs = std::filesystem;

// Forty characters give the hand-made records in CommitRefusals object names of full SHA-1 length.
// They are only parsed, never looked up in a repository.
const std::string HASH(40, '0');

// Helpers that work directly on the window `w` of the base fixture. The tests share one pattern:
// take log_mark(), start an action, check what it set at once, call settle(), then compare the
// commands logged since the mark and what git itself reports.
struct Scm : Git_Window {
  // The entry of `path` in the window's status.
  const git::Entry &entry(std::string_view path) {
    // The reference points into the current status, so it must not be kept across set_status(),
    // which destroys that status. Fetch the entry again after each change.
    for (const git::Entry &e : w.git.status->entries)
      if (e.path == path)
        return e;
    // The function returns a value, so a fatal ASSERT cannot be used here. The test is marked
    // failed and goes on with an empty entry.
    ADD_FAILURE() << "no entry " << path;
    static git::Entry none;
    return none;
  }
  void refresh() {
    // This only asks for a refresh. Callers read the new status straight afterwards, so settle()
    // has to follow.
    git::refresh_request(w.git.refresh);
    settle();
  }
  // Replaces the window's status with one parsed from porcelain v2 records.
  void set_status(const std::vector<std::string> &records, bool merging = false, bool initial = false) {
    std::string out;
    // Adding the character '\0' appends a real NUL, the end of a record in git's -z format; a "\0"
    // literal would append nothing. The record "? u" becomes four bytes.
    for (const std::string &r : records) out += r + '\0';
    git::Status *s = git::status_parse(out, root());
    // The records passed in hold file entries and no branch headers, so these two states are set
    // by hand after parsing.
    s->merging = merging;
    s->initial = initial;
    // The window owns its status: the old one is destroyed before its pointer is overwritten, and
    // the new one then belongs to the window.
    git::status_destroy(w.git.status);
    w.git.status = s;
  }
  void set_message(const char *text) {
    // Clearing the whole box first leaves no tail of a longer earlier message behind the new
    // terminator. The text and its terminator must fit in the box.
    std::memset(w.git.message, 0, sizeof w.git.message);
    std::strcpy(w.git.message, text);
  }
  // Compares whole command lines, so the order of flags and paths counts too. `from` is a
  // log_mark() taken before the action, which keeps an equal command from an earlier step out of
  // the answer.
  bool logged(int64_t from, std::string_view command) const {
    for (const std::string &c : commands_since(from))
      if (c == command)
        return true;
    return false;
  }
};

TEST_F(Scm, RowsAndGroupsStageAndUnstage) {
  std::string r = home.repo("r");
  Home::sh(r,
           "echo a > a.txt && echo b > b.txt && echo o > old.txt && git add -A && git commit -qm files && "
           "echo A > a.txt && echo B > b.txt && git add b.txt && git mv old.txt new.txt && mkdir d && "
           "echo u > d/u.txt");
  open(r);
  using G = app::Change_Group;
  EXPECT_EQ(app::group_paths(*w.git.status, G::Changes), (std::vector<std::string>{"a.txt", "d/u.txt"}));
  // Two staged entries give three paths, because the rename counts with both its new and its old
  // name.
  EXPECT_EQ(app::group_paths(*w.git.status, G::Staged), (std::vector<std::string>{"b.txt", "new.txt", "old.txt"}));
  EXPECT_TRUE(app::group_paths(*w.git.status, G::Merge).empty());

  // Unstaging a row of a rename takes its old path too.
  int64_t from = log_mark();
  app::row_action(&w, entry("new.txt"), app::GLYPH_UNSTAGE);
  // Checked before settle(): the kind is already set when row_action returns.
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Unstage);
  settle();
  // With new.txt alone, the index would keep the deletion of old.txt, and the next check would
  // list it beside b.txt.
  EXPECT_TRUE(logged(from, "git --literal-pathspecs restore --staged -- new.txt old.txt"));
  EXPECT_EQ(sh_out(r, "git diff --cached --name-only"), "b.txt");

  // The Changes group is staged whole, then the Staged group unstaged whole.
  from = log_mark();
  app::stage_group(&w, G::Changes);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Stage);
  settle();
  // The unstaged rename is now a deleted old.txt and an untracked new.txt, so both are in the
  // group, tracked paths ahead of untracked ones. -A records the deletion as well, and
  // --literal-pathspecs keeps wildcard characters in a file name from matching other files.
  EXPECT_TRUE(logged(from, "git --literal-pathspecs add -A -- a.txt old.txt d/u.txt new.txt"));
  // -M pairs the deletion with the new file again: R100 means that their contents are identical.
  // b.txt was staged all along and shows that staging the group left it alone.
  EXPECT_EQ(sh_out(r, "git diff --cached --name-status -M | tr '\\t' ' '"),
            "M a.txt\nM b.txt\nA d/u.txt\nR100 old.txt new.txt");
  from = log_mark();
  app::stage_group(&w, G::Staged);
  settle();
  EXPECT_TRUE(logged(from, "git --literal-pathspecs restore --staged -- a.txt b.txt d/u.txt new.txt old.txt"));
  EXPECT_EQ(sh_out(r, "git diff --cached --name-only"), "") << "the index is HEAD's again";
  EXPECT_EQ(sh_out(r, "cat a.txt b.txt d/u.txt"), "A\nB\nu") << "the work tree keeps every change";

  // A conflicted file is staged from the Merge group.
  Home::sh(r,
           "git stash -q -u && git switch -q -c side && echo side > a.txt && git commit -qam side && "
           "git switch -q main && echo main > a.txt && git commit -qam main && git merge -q side >/dev/null 2>&1");
  // Both branches changed a.txt from the same base, so the merge stopped and left it unmerged. The
  // stash before it had cleared the earlier changes, untracked files included, out of the way.
  refresh();
  EXPECT_EQ(app::group_paths(*w.git.status, G::Merge), (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(app::group_paths(*w.git.status, G::Changes).empty()) << "a conflict is in no other group";
  // The text differs from both sides. Had it equalled main's version, the staged file would match
  // HEAD and the diff below would be empty.
  Home::sh(r, "echo resolved > a.txt");
  app::stage_group(&w, G::Merge);
  settle();
  EXPECT_EQ(sh_out(r, "git diff --cached --name-only"), "a.txt");
  // The cached diff names an unmerged path too, so it is this check that shows the conflict is
  // gone from the index.
  EXPECT_TRUE(app::group_paths(*w.git.status, G::Merge).empty());

  // A row's file opens in a tab, unless it is deleted.
  app::row_action(&w, entry("a.txt"), app::GLYPH_OPEN);
  ASSERT_TRUE(app::active_tab(&w));
  EXPECT_EQ(app::active_tab(&w)->document->path, r + "/a.txt");
}

TEST_F(Scm, SavesAreFinishedBeforeStaging) {
  std::string r = home.repo("r");
  Home::sh(r, "echo changed > file.txt");
  open(r);
  app::Document *doc = open_document(r + "/file.txt");
  text::replace(doc->buffer, 0, text::length(doc->buffer), "saved just before\n");
  // Starts the save without waiting for it. If staging ran now, git could still read the older
  // "changed" from disk.
  app::save_write(doc, doc->buffer->root);
  app::row_action(&w, entry("file.txt"), app::GLYPH_STAGE);
  // Checked before settle(), so it must be row_action itself that finished the save.
  EXPECT_FALSE(doc->save_job) << "the save was finished first";
  settle();
  // `:file.txt` names the version in the index, not the one on disk.
  EXPECT_EQ(sh_out(r, "git show :file.txt"), "saved just before");
}

// core.fsmonitor names a program of the repository's own: opening the folder, a document's change
// marks and the refreshes after never start it; staging, which the user asks for, runs git as the
// repository is configured.
TEST_F(Scm, TheRepositorysMonitorRunsOnlyForWhatTheUserAsks) {
  std::string r = home.repo("r");
  const std::string marker = home.dir / "monitor-ran";
  // The script appends its arguments to the marker file, so the file exists once the monitor has
  // run, and its text shows how it was called.
  const std::string monitor = home.dir.write("monitor", "#!/bin/sh\necho \"$*\" >> '" + marker + "'\n");
  chmod(monitor.c_str(), 0755);
  Home::sh(r, "git config core.fsmonitor '" + monitor + "' && echo changed > file.txt");
  open(r);
  open_document(r + "/file.txt");
  settle();
  refresh();
  refresh();
  // Proves that the status was really read; otherwise a missing marker could just mean that no git
  // had run.
  EXPECT_EQ(entry("file.txt").work_tree, git::Change::Modified);
  EXPECT_FALSE(fs::exists(marker)) << test_support::read_all(marker);
  app::row_action(&w, entry("file.txt"), app::GLYPH_STAGE);
  settle();
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(Scm, DiscardQuestions) {
  std::string r = home.repo("r");
  Home::sh(r,
           "echo two > two.txt && git add two.txt && git commit -qm two && echo 1 > file.txt && "
           "echo 2 > two.txt && mkdir d && echo u > d/u.txt");
  open(r);
  std::string before = sh_out(r, "git status --porcelain");
  struct Case {
    const char *what;
    std::vector<std::string> paths;
    std::string message, informative;
    std::vector<std::string> buttons;
  };
  // The message depends on the number of paths and, for one path, on whether it is tracked; it
  // shows the bare file name, 'u.txt' for d/u.txt. The informative text counts only the untracked
  // files: file.txt with d/u.txt gives "2 files" above and "1 untracked files" below.
  const Case cases[] = {
      {"one untracked file",
       {"d/u.txt"},
       "Are you sure you want to DELETE 'u.txt'?",
       "1 untracked files will be DELETED. This is IRREVERSIBLE!",
       {"Cancel", "Delete File"}},
      {"one tracked file",
       {"file.txt"},
       "Are you sure you want to discard changes in 'file.txt'?",
       "This is IRREVERSIBLE!",
       {"Cancel", "Discard File"}},
      {"two tracked files",
       {"file.txt", "two.txt"},
       "Are you sure you want to discard ALL changes in 2 files?",
       "This is IRREVERSIBLE!",
       {"Cancel", "Discard All"}},
      {"a tracked and an untracked file",
       {"file.txt", "d/u.txt"},
       "Are you sure you want to discard ALL changes in 2 files?",
       "1 untracked files will be DELETED. This is IRREVERSIBLE!",
       {"Cancel", "Discard All"}},
  };
  for (const Case &c : cases) {
    std::vector<git::Entry> entries;
    for (const std::string &p : c.paths) entries.push_back(entry(p));
    // Emptied for each case, so that the count of one below covers this case's question alone.
    asked.clear();
    app::discard(&w, entries);  // answered with Cancel
    ASSERT_EQ(asked.size(), 1u) << c.what;
    EXPECT_EQ(asked[0].message, c.message) << c.what;
    EXPECT_EQ(asked[0].informative, c.informative) << c.what;
    EXPECT_EQ(asked[0].buttons, c.buttons) << c.what;
    EXPECT_FALSE(w.git.operation) << c.what;
    EXPECT_EQ(sh_out(r, "git status --porcelain"), before) << c.what << ": Cancel changes nothing";
  }
  answers = {platform::SECOND_BUTTON};  // the action; Cancel is the default
  std::vector<git::Entry> entries = {entry("file.txt"), entry("d/u.txt")};
  app::discard(&w, entries);
  settle();
  // Only two.txt, which was not passed in, is still changed: file.txt is back at its committed
  // text and the untracked file is gone.
  EXPECT_EQ(sh_out(r, "git status --porcelain"), " M two.txt");
  EXPECT_FALSE(fs::exists(r + "/d/u.txt"));
}

TEST_F(Scm, CommitRefusals) {
  std::string r = home.repo("r");
  open(r);
  auto changed = [](std::string_view xy, std::string_view path) {
    // A porcelain v2 record of an ordinary change. The first letter of `xy` is the index, the
    // second the work tree, and a dot means unchanged: "M." is staged only, ".M" unstaged only.
    return "1 " + std::string(xy) + " N... 100644 100644 100644 " + HASH + " " + HASH + " " + std::string(path);
  };
  std::string conflict = "u UU N... 100644 100644 100644 100644 " + HASH + " " + HASH + " " + HASH + " c";
  using S = app::Commit_Scope;
  struct Case {
    const char *what;
    std::vector<std::string> records;
    const char *box;
    S scope;
    bool amend;
    bool initial;
    const char *warning;
  };
  // The first case also has a staged file and a message, so only the conflict can cause its
  // refusal. In the third, a box of nothing but white space counts as empty although a file is
  // staged.
  const Case cases[] = {
      {"a conflict",
       {conflict, changed("M.", "a")},
       "msg",
       S::Commit,
       false,
       false,
       "Resolve the merge conflicts before committing."},
      {"a conflict, also when amending",
       {conflict},
       "",
       S::All,
       true,
       false,
       "Resolve the merge conflicts before committing."},
      {"an empty message", {changed("M.", "a")}, " \n\t ", S::Commit, false, false, "Please provide a commit message."},
      {"nothing staged for Commit Staged",
       {changed(".M", "a")},
       "msg",
       S::Staged,
       false,
       false,
       "There are no staged changes to commit."},
      {"only untracked files",
       {"? u"},
       "msg",
       S::Commit,
       false,
       false,
       "There are no tracked changes to commit. Stage new files to commit them."},
      {"no changes at all", {"! ignored"}, "msg", S::All, false, false, "There are no changes to commit."},
      {"amending without commits", {changed("A.", "a")}, "", S::Commit, true, true, "There is no commit to amend."},
  };
  for (const Case &c : cases) {
    // Each case replaces the window's status, so the refusal is decided from these records and not
    // from the repository on disk.
    set_status(c.records, false, c.initial);
    set_message(c.box);
    asked.clear();
    int64_t from = log_mark();
    app::commit_from_view(&w, c.scope, c.amend, false);
    ASSERT_EQ(asked.size(), 1u) << c.what;
    EXPECT_EQ(asked[0].message, c.warning) << c.what;
    EXPECT_EQ(asked[0].informative, "") << c.what;
    EXPECT_TRUE(asked[0].caution) << c.what << ": a warning";
    EXPECT_FALSE(w.git.operation) << c.what;
    // A refused commit leaves the typed message in the box.
    EXPECT_STREQ(w.git.message, c.box) << c.what;
    // An unmoved log mark means that no git command was logged at all.
    EXPECT_EQ(log_mark(), from) << c.what;
  }
}

TEST_F(Scm, WhatACommitRuns) {
  std::string r = home.repo("r");
  Home::sh(r, "echo 2 > file.txt");
  open(r);
  // Only unstaged changes: Commit adds --all, Commit Staged refuses.
  set_message("msg");
  // Refused, since nothing is staged. `asked` is not cleared in this test, so this one question is
  // counted again near its end.
  app::commit_from_view(&w, app::Commit_Scope::Staged, false, false);
  EXPECT_FALSE(w.git.operation);
  int64_t from = log_mark();
  app::commit_from_view(&w, app::Commit_Scope::Commit, false, true);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Commit);
  EXPECT_EQ(w.git.operation_argument, "msg");
  settle();
  // -F - reads the message from standard input. --signoff comes from the last argument, true only
  // in this call.
  EXPECT_TRUE(logged(from, "git commit -F - --signoff --all"));
  EXPECT_EQ(sh_out(r, "git log -1 --format=%B"), "msg\n\nSigned-off-by: Fixture User <fixture@example.com>");
  EXPECT_STREQ(w.git.message, "");

  // An empty amend keeps the message: no -F, --no-edit; with something staged, no --all.
  Home::sh(r, "echo 3 > file.txt && git add file.txt");
  refresh();
  from = log_mark();
  // The box is still empty from the commit before, which is accepted here because an amend can
  // keep the old message.
  app::commit_from_view(&w, app::Commit_Scope::Commit, true, false);
  settle();
  EXPECT_TRUE(logged(from, "git commit --amend --no-edit"));
  // Still two commits: the amend replaced "msg" instead of adding a third.
  EXPECT_EQ(sh_out(r, "git log --format=%s"), "msg\nfirst");
  EXPECT_EQ(sh_out(r, "git show HEAD:file.txt"), "3");

  // During a merge, a commit with nothing staged or changed is made: the merge commit.
  Home::sh(r,
           "git switch -q -c side && git commit -q --allow-empty -m side && git switch -q main && "
           "git merge -q --no-ff --no-commit side");
  refresh();
  ASSERT_TRUE(w.git.status->merging);
  // The side commit is empty, so the merge changes no file. Without the merging flag, this status
  // would be refused as having no changes.
  ASSERT_TRUE(w.git.status->entries.empty());
  set_message("merged");
  from = log_mark();
  app::commit_from_view(&w, app::Commit_Scope::Commit, false, false);
  settle();
  EXPECT_EQ(asked.size(), 1u) << "only Commit Staged's refusal";
  EXPECT_TRUE(logged(from, "git commit -F - --all"));
  // The subject "merged" is one word and each parent hash another, so three words mean two
  // parents.
  EXPECT_EQ(sh_out(r, "git log -1 --format='%s %p' | wc -w"), "3") << "a merge commit: two parents";
}

TEST_F(Scm, NothingStartsWithoutARepository) {
  std::string r = home.repo("r");
  Home::sh(r, "echo 2 > file.txt && echo u > u.txt");
  // A status of a real repository, but the window has none: every action and starter does nothing.
  git::Status *s = git::status_parse(Home::out(r, "git status --porcelain=v2 -z --branch --untracked-files=all"), r);
  ASSERT_EQ(s->entries.size(), 2u);
  // With a message in the box, an empty one cannot be what stops the commits below.
  std::strcpy(w.git.message, "msg");
  for (const git::Entry &e : s->entries)
    for (uint32_t glyph : {app::GLYPH_STAGE, app::GLYPH_UNSTAGE, app::GLYPH_DISCARD}) app::row_action(&w, e, glyph);
  for (app::Change_Group g : {app::Change_Group::Merge, app::Change_Group::Staged, app::Change_Group::Changes})
    app::stage_group(&w, g);
  app::discard(&w, s->entries);
  // Called directly with its two path lists, past the question that discard() asks, so the starter
  // itself has to do nothing.
  app::discard_start(&w, {"file.txt"}, {"u.txt"});
  for (app::Commit_Scope scope : {app::Commit_Scope::Commit, app::Commit_Scope::Staged, app::Commit_Scope::All})
    app::commit_from_view(&w, scope, false, false);
  app::checkout(&w, "main", false, false);
  app::git_pull(&w);
  app::git_push(&w);
  app::delete_branch(&w, "main", true);
  app::create_branch(&w, "x");
  app::git_frame(&w);
  EXPECT_FALSE(w.git.operation);
  EXPECT_TRUE(asked.empty());
  // No folder was opened in this test, so the count must still be zero from the window's start.
  EXPECT_EQ(w.git_runner->log.sequence.load(), 0) << "no git ran";
  EXPECT_EQ(sh_out(r, "git status --porcelain"), " M file.txt\n?? u.txt");
  // This status was never handed to the window, so the test frees it.
  git::status_destroy(s);
}

}
