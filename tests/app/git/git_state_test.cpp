// The window's git state: explorer marks from a status (rules on parsed records, the example on a
// real repository), statuses queued behind a build on a thread, the report of a finished
// operation (the three questions, "Git: %s failed", nothing for a cancelled one), documents read
// again after a discard, the commit message box, the status bar's items and the close of it all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/git/git_ops.h"
#include "app/git/scm_ops.h"
#include "app/shell/status_bar.h"
#include "git/blob.h"
#include "git/ops.h"
#include "git_window_fixture.h"

namespace git_state_test {

using app::Git_Mark;
using git_fixture::Home;
using git_window::Git_Window;
namespace fs = std::filesystem;

// Forty characters, the length of a SHA-1 object id. The record builders below put the same id in
// each hash column, so the marks expected from them follow from the status letters and the paths.
const std::string HASH(40, '0');

// Porcelain v2 records of the kinds a status holds.
std::string changed(std::string_view xy, std::string_view path) {
  // The letters in `xy` are the index column first and the work-tree column second, with a dot for
  // no change: ".M" is edited but not staged, "D." is a staged deletion.
  return "1 " + std::string(xy) + " N... 100644 100644 100644 " + HASH + " " + HASH + " " + std::string(path);
}
// A rename record spans two NUL-ended pieces, the new path and then the old one. The NUL between
// them is added here as a char, since a string literal would end at it; `status_of` adds the last
// one.
std::string renamed(std::string_view path, std::string_view old) {
  return "2 R. N... 100644 100644 100644 " + HASH + " " + HASH + " R100 " + std::string(path) + '\0' + std::string(old);
}
// An unmerged record carries one more mode and one more hash than an ordinary one, so the path
// sits further along the line.
std::string unmerged(std::string_view path) {
  return "u UU N... 100644 100644 100644 100644 " + HASH + " " + HASH + " " + HASH + " " + std::string(path);
}
// Joins the records as git does with `-z`, a NUL after each one, and parses them under `root`. The
// caller owns the result: it either destroys it or hands it on to `status_arrived`.
git::Status *status_of(const std::vector<std::string> &records, std::string_view root = "/r") {
  std::string out;
  for (const std::string &r : records) out += r + '\0';
  return git::status_parse(out, root);
}

// An ordered copy can be compared with a literal map, so a missing mark and a surplus one both
// fail the test, and a failure prints in path order.
std::map<std::string, Git_Mark> sorted(const app::Git_Marks &marks) { return {marks.begin(), marks.end()}; }

// Each case compares the whole map, so it also proves which paths get no mark. "/r" itself is in
// none of the expected maps.
TEST(Git_Marks, FromParsedStatuses) {
  using M = std::map<std::string, Git_Mark>;
  struct Case {
    const char *what;
    std::vector<std::string> records;
    M marks;
  };
  // Together the cases fix the ranks: Untracked is below Modified, and Deleted is below Conflict.
  // In the last case "a/b/c/u" marks a/b/c and a/b as Untracked, but "a" already holds Modified
  // from "a/m" and keeps it. Pairs that differ only in the order of their records show that the
  // result doesn't depend on which comes first.
  const Case cases[] = {
      {"the higher mark wins up the folders, the root stays unmarked",
       {changed(".M", "src/app/a.txt"), "? src/b.txt"},
       {{"/r/src/app/a.txt", Git_Mark::Modified},
        {"/r/src/b.txt", Git_Mark::Untracked},
        {"/r/src/app", Git_Mark::Modified},
        {"/r/src", Git_Mark::Modified}}},
      {"the untracked file after the modified one changes no folder",
       {"? src/b.txt", changed(".M", "src/app/a.txt")},
       {{"/r/src/app/a.txt", Git_Mark::Modified},
        {"/r/src/b.txt", Git_Mark::Untracked},
        {"/r/src/app", Git_Mark::Modified},
        {"/r/src", Git_Mark::Modified}}},
      {"a staged rename marks the new path",
       {renamed("d/new.txt", "old.txt")},
       {{"/r/d/new.txt", Git_Mark::Renamed}, {"/r/d", Git_Mark::Renamed}}},
      {"a deletion in either column",
       {changed("D.", "d/x"), changed(".D", "e/y"), changed("MD", "z")},
       {{"/r/d/x", Git_Mark::Deleted},
        {"/r/d", Git_Mark::Deleted},
        {"/r/e/y", Git_Mark::Deleted},
        {"/r/e", Git_Mark::Deleted},
        {"/r/z", Git_Mark::Deleted}}},
      {"a conflict in the folder outranks its deletion",
       {unmerged("d/c"), changed(".D", "d/x")},
       {{"/r/d/c", Git_Mark::Conflict}, {"/r/d/x", Git_Mark::Deleted}, {"/r/d", Git_Mark::Conflict}}},
      {"and so it does when it comes second",
       {changed(".D", "d/x"), unmerged("d/c")},
       {{"/r/d/c", Git_Mark::Conflict}, {"/r/d/x", Git_Mark::Deleted}, {"/r/d", Git_Mark::Conflict}}},
      {"added, also with work-tree changes; other index codes are modifications",
       {changed("A.", "a"), changed("AM", "b"), changed("M.", "c"), changed("T.", "t"), changed(".T", "u")},
       {{"/r/a", Git_Mark::Added},
        {"/r/b", Git_Mark::Added},
        {"/r/c", Git_Mark::Modified},
        {"/r/t", Git_Mark::Modified},
        {"/r/u", Git_Mark::Modified}}},
      {"ignored paths get no mark", {"! build/out.o"}, {}},
      {"a lower mark deep down does not lower a folder",
       {changed(".M", "a/m"), "? a/b/c/u"},
       {{"/r/a/m", Git_Mark::Modified},
        {"/r/a", Git_Mark::Modified},
        {"/r/a/b/c/u", Git_Mark::Untracked},
        {"/r/a/b/c", Git_Mark::Untracked},
        {"/r/a/b", Git_Mark::Untracked}}},
  };
  for (const Case &c : cases) {
    git::Status *s = status_of(c.records);
    app::Git_Marks marks;
    marks["/stale"] = Git_Mark::Conflict;  // the map is emptied first
    app::build_marks(marks, *s, "/r");
    EXPECT_EQ(sorted(marks), c.marks) << c.what;
    // `build_marks` leaves the status with its caller, so it is destroyed here once the marks have
    // been compared.
    git::status_destroy(s);
  }
}

// A status of `n` untracked files in folders of 50.
git::Status *big_status(int n, std::string_view tag) {
  std::vector<std::string> records;
  // File i goes into folder i / 50, so with 5,000 files the last one, i = 4999, is
  // "third/99/f4999" when the tag is "third".
  for (int i = 0; i < n; i++)
    records.push_back("? " + std::string(tag) + "/" + std::to_string(i / 50) + "/f" + std::to_string(i));
  return status_of(records);
}

// Walks one window through a threaded build with two more statuses arriving meanwhile, then
// through a build small enough to run in the call. The statuses are handed over to
// `status_arrived`, so the test destroys none of them.
TEST(Git_Marks, StatusesArrivingDuringABuildAreQueuedTheNewestWinning) {
  platform::Platform_Window p;
  app::App_Window w;
  w.platform = &p;
  // This test doesn't use the fixture, so it enters its window in the shared list itself and has
  // to take it out again at the end.
  app::shared.windows.push_back(&w);
  git::Status *first = big_status(10000, "first");
  app::status_arrived(w.git, first, "/r", Git_Window::wake, &p);
  ASSERT_TRUE(w.git.marks_build);
  EXPECT_TRUE(w.git.marks_build->thread.joinable()) << "more than 4,096 entries are built on a thread";
  git::Status *second = status_of({"? second"});
  app::status_arrived(w.git, second, "/r", Git_Window::wake, &p);
  // Only the pointer is compared. Once the third status has arrived, the second must not be read
  // through this pointer any more.
  EXPECT_EQ(w.git.queued_status, second);
  git::Status *third = big_status(5000, "third");
  app::status_arrived(w.git, third, "/r", Git_Window::wake, &p);
  EXPECT_EQ(w.git.queued_status, third) << "the third replaces the second";
  // The arrivals didn't disturb the running build: it still works on the status it was started
  // with.
  EXPECT_EQ(w.git.marks_build->status, first);

  std::vector<git::Status *> adopted;
  // Adopting the first status has to start the build of the queued one in the same call. Otherwise
  // `marks_build` would be null at that point, the loop would stop there, and the check for the
  // third status below would fail.
  EXPECT_TRUE(test_support::eventually([&] {
    if (app::marks_adopt(&w))
      adopted.push_back(w.git.status);
    return !w.git.marks_build;
  }));
  EXPECT_EQ(w.git.status, third);
  // The generation counts adoptions, not arrivals: three statuses came in and two were adopted.
  EXPECT_EQ(w.git.status_generation, 2) << "the first and the third were adopted, never the second";
  EXPECT_EQ(app::mark_of(w.git.marks, "/r/third/99/f4999"), Git_Mark::Untracked);
  EXPECT_EQ(app::mark_of(w.git.marks, "/r/third"), Git_Mark::Untracked);
  EXPECT_EQ(app::mark_of(w.git.marks, "/r/first"), Git_Mark::None) << "the first's marks went with it";
  EXPECT_EQ(app::mark_of(w.git.marks, "/r"), Git_Mark::None);

  // A small status is built inside the call and adopted by the next frame.
  app::status_arrived(w.git, status_of({changed(".M", "m")}), "/r", Git_Window::wake, &p);
  // The build object exists here too, but it is already done and has no thread, so `marks_adopt`
  // treats both kinds of build alike and needs just one call.
  EXPECT_TRUE(w.git.marks_build->done.load());
  EXPECT_FALSE(w.git.marks_build->thread.joinable());
  EXPECT_TRUE(app::marks_adopt(&w));
  EXPECT_EQ(w.git.status_generation, 3);
  EXPECT_EQ(sorted(w.git.marks), (std::map<std::string, Git_Mark>{{"/r/m", Git_Mark::Modified}}));
  // The window and its platform window are locals, so the git state must end before they go out of
  // scope, and the shared list must not keep a pointer to a dead window.
  app::git_destroy(&w);
  std::erase(app::shared.windows, &w);
}

TEST_F(Git_Window, MarksOfARealRepository) {
  std::string r = home.dir / "r";
  fs::create_directories(r + "/src/app");
  // After the first commit the shell makes one change of each kind: an edit, an untracked file, a
  // staged rename, and a folder with both a deletion and an untracked file. "gone.txt" is
  // committed and then left alone, so despite its name it is a clean file and has no mark.
  Home::sh(r,
           "git init -q && echo a > src/app/a.txt && echo o > old.txt && echo g > gone.txt && mkdir -p keep && "
           "echo k > keep/k.txt && git add -A && git commit -q -m first && echo more >> src/app/a.txt && "
           "echo b > src/b.txt && git mv old.txt new.txt && rm keep/k.txt && touch keep/.x");
  open(r);
  ASSERT_TRUE(w.git.status);
  EXPECT_EQ(w.git.status->head, "main");
  EXPECT_EQ(w.git.status_generation, 1);
  // "keep" holds a deleted and an untracked file and shows Deleted, the higher of the two. The
  // rename marks "new.txt" and leaves no mark for "old.txt".
  EXPECT_EQ(sorted(w.git.marks), (std::map<std::string, Git_Mark>{{r + "/src/app/a.txt", Git_Mark::Modified},
                                                                  {r + "/src/app", Git_Mark::Modified},
                                                                  {r + "/src", Git_Mark::Modified},
                                                                  {r + "/src/b.txt", Git_Mark::Untracked},
                                                                  {r + "/new.txt", Git_Mark::Renamed},
                                                                  {r + "/keep/k.txt", Git_Mark::Deleted},
                                                                  {r + "/keep/.x", Git_Mark::Untracked},
                                                                  {r + "/keep", Git_Mark::Deleted}}));
  // Every operation ends in a new status, adopted with the next generation.
  app::row_action(&w, w.git.status->entries[0], app::GLYPH_STAGE);
  settle();
  EXPECT_EQ(w.git.status_generation, 2);
}

TEST_F(Git_Window, StatusBarBranchAndJobLabel) {
  // The two commits are made after main was set to track origin/main and are not pushed, which is
  // where ahead 2 and behind 0 come from.
  std::string r = repo_with_upstream(
      "echo 2 > file.txt && git commit -qam second && echo 3 > file.txt && "
      "git commit -qam third");
  open(r);
  app::Status_Info s = app::status_record(&w, 0);
  EXPECT_EQ(s.branch, "main");
  EXPECT_EQ(s.ahead, 2);
  EXPECT_EQ(s.behind, 0);
  // Behind comes before ahead, both in the arguments and in the text. Swapping them would give "2↓
  // 0↑" here.
  EXPECT_EQ(app::branch_text(s.branch, s.behind, s.ahead), "main  0\u2193 2\u2191");
  std::string oid = sh_out(r, "git rev-parse HEAD");
  Home::sh(r, "git switch -q --detach HEAD~1");
  // The fixture opens repositories without watchers, so a change made by a shell command is not
  // noticed until a refresh is requested.
  git::refresh_request(w.git.refresh);
  settle();
  // With a detached HEAD there is no branch name, and the first eight characters of the commit id
  // take its place.
  EXPECT_EQ(app::status_record(&w, 0).branch, sh_out(r, "git rev-parse HEAD").substr(0, 8));

  git::Job job;
  EXPECT_EQ(app::job_label("Pushing", &job), "Pushing\u2026") << "before git reports progress";
  job.progress.phase = "Writing objects";
  job.progress.percent = 42;
  EXPECT_EQ(app::job_label("Pushing", &job), "Pushing\u2026 Writing objects 42%");
  // A negative percent drops the phase as well: "Writing objects" is still set, yet only the plain
  // label is left.
  job.progress.percent = -1;
  EXPECT_EQ(app::job_label("Pushing", &job), "Pushing\u2026");

  // The running operation's label takes the place of the transient message.
  app::status_message(&w, "a message");
  // The record is asked for at the time stored with the message, so the result doesn't hang on how
  // long the test has been running.
  EXPECT_EQ(app::status_record(&w, w.status_message_time).job_text, "a message");
  app::git_push(&w);
  ASSERT_TRUE(w.git.operation);
  std::string text(app::status_record(&w, w.status_message_time).job_text);
  // Only the beginning is compared, because git may already have reported a phase and a percentage
  // by now.
  EXPECT_TRUE(text.starts_with("Pushing\u2026")) << text;
  settle();
}

// A file whose existence lets the remote's hook go on: pushes wait for it.
struct Held_Push {
  // The hook polls for this path every 10 ms and lets the push through once it exists. The file
  // stays after a release, so a test that wants to hold a second push must remove it first.
  std::string gate;
  Held_Push(Home &home, const std::string &bare_path) : gate(home.dir / "gate") {
    std::string hook = bare_path + "/hooks/pre-receive";
    std::ofstream(hook) << "#!/bin/sh\nwhile [ ! -e '" << gate << "' ]; do sleep 0.01; done\ncat >/dev/null\n";
    // Git runs a hook only if it is executable. The stream above is a temporary, so the script is
    // written out and closed before this line.
    chmod(hook.c_str(), 0755);
  }
  void release() const { std::ofstream(gate) << ""; }
};

// Each part scripts at most one answer. The fixture answers any further question with its cancel
// button and still records it, so the count of `asked` shows a question too many.
TEST_F(Git_Window, FailureQuestions) {
  std::string r = repo_with_upstream();
  std::string remote = "file://" + bare();
  // Someone else pushed first.
  std::string other = home.dir / "other";
  Home::sh(home.dir.path.string(), "git clone -q " + remote + " other");
  // This commit reaches the remote first, so the window's push is not a fast-forward and is
  // rejected. The two sides touch different files, which lets the later pull merge without a
  // conflict.
  Home::sh(other, "echo theirs > theirs.txt && git add theirs.txt && git commit -qm theirs && git push -q");
  Home::sh(r, "echo mine > mine.txt && git add mine.txt && git commit -qm mine");
  open(r);

  // A rejected push asks to pull; "Pull" starts the pull at once.
  Home::sh(r, "git config pull.rebase false");
  answers = {platform::FIRST_BUTTON};
  int64_t from = log_mark();
  app::git_push(&w);
  ASSERT_TRUE(w.git.operation);
  // Waits without running frames, then calls `op_update` once, to catch the state right after the
  // question. `finish_operation` would run on until no operation is left and so pass over the pull
  // this part wants to see.
  EXPECT_TRUE(test_support::eventually([&] { return w.git.operation->done.load(); }));
  app::op_update(&w);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "Can't push refs to remote. Pull first to integrate the remote changes.");
  EXPECT_NE(asked[0].informative.find("rejected"), std::string::npos) << asked[0].informative;
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Pull", "Cancel"}));
  ASSERT_TRUE(w.git.operation);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Pull);
  settle();
  // The pull has two diverged histories to join. `pull.rebase` was set to false above because
  // recent versions of git refuse such a pull when no setting says whether to merge or rebase.
  EXPECT_EQ(asked.size(), 1u) << "the pull succeeded";
  std::vector<std::string> lines = commands_since(from);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "git pull --progress"), lines.end());
  EXPECT_TRUE(fs::exists(r + "/theirs.txt"));

  // An unmerged branch: "Delete Branch" forces.
  Home::sh(r,
           "git branch -q side && git switch -q side && echo s > s.txt && git add s.txt && git commit -qm s && "
           "git switch -q main");
  asked.clear();
  // Cancel is the first button of this question, so the destructive choice has to be the second
  // one. In the pull question above the order is the other way round.
  answers = {platform::SECOND_BUTTON};
  from = log_mark();
  app::delete_branch(&w, "side", false);
  finish_operation();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "The branch 'side' is not fully merged. Delete it anyway?");
  EXPECT_NE(asked[0].informative.find("not fully merged"), std::string::npos);
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Cancel", "Delete Branch"}));
  settle();
  lines = commands_since(from);
  // Both commands must be in the log: the plain `-d` that git refused, and `-D` only after the
  // answer.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "git branch -d -- side"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "git branch -D -- side"), lines.end());
  EXPECT_EQ(sh_out(r, "git branch --list side"), "");

  // Local changes in the way of a checkout: "Force Checkout" retries with --discard-changes,
  // keeping --track.
  Home::sh(other, "git switch -q -c feature && echo f > file.txt && git commit -qam f && git push -q origin feature");
  // The unstaged edit of "file.txt" collides with the commit on origin/feature, which makes git
  // refuse the switch. "new.txt" is staged but exists in no commit, and a forced switch drops it
  // too.
  Home::sh(r, "git fetch -q origin && echo local > file.txt && echo n > new.txt && git add new.txt");
  asked.clear();
  answers = {platform::SECOND_BUTTON};
  from = log_mark();
  // The two flags are tracking and force, as the logged commands below show: the first try has
  // `--track` alone, and the retry adds `--discard-changes`.
  app::checkout(&w, "origin/feature", true, false);
  finish_operation();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "Your local changes would be overwritten by checkout.");
  EXPECT_TRUE(asked[0].informative.starts_with("Discard them and check out 'origin/feature'?\n\n"))
      << asked[0].informative;
  EXPECT_NE(asked[0].informative.find("would be overwritten"), std::string::npos);
  // It names every file whose changes the forced checkout drops, the staged new file too.
  EXPECT_NE(asked[0].informative.find("Force Checkout discards the changes of:\n  file.txt\n  new.txt (new)\n"),
            std::string::npos)
      << asked[0].informative;
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Cancel", "Force Checkout"}));
  settle();
  lines = commands_since(from);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "git switch --track -- origin/feature"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "git switch --track --discard-changes -- origin/feature"),
            lines.end());
  // `--track` made a local branch "feature" from "origin/feature", and "file.txt" now holds the
  // branch's text instead of the local edit.
  EXPECT_EQ(sh_out(r, "git branch --show-current"), "feature");
  EXPECT_EQ(sh_out(r, "cat file.txt"), "f");

  // Cancelling a question changes nothing.
  Home::sh(r,
           "git switch -q main && git branch -q side2 && git switch -q side2 && echo t > t.txt && git add t.txt && "
           "git commit -qm t && git switch -q main");
  asked.clear();
  // The one scripted answer was used up by the checkout, so the fixture picks the cancel button
  // here.
  app::delete_branch(&w, "side2", false);
  settle();
  EXPECT_EQ(asked.size(), 1u);
  // Git indents a branch that isn't checked out by two spaces, and only the end of the output is
  // trimmed.
  EXPECT_EQ(sh_out(r, "git branch --list side2"), "  side2");

  // Any other failure: "Git: %s failed" with git's own text.
  asked.clear();
  app::create_branch(&w, "side2");
  settle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "Git: create branch failed");
  EXPECT_NE(asked[0].informative.find("already exists"), std::string::npos) << asked[0].informative;
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"OK"}));
}

TEST_F(Git_Window, OneOperationAtATimeAndCancelledShowsNothing) {
  // The unpushed commit gives the push something to do, and the untracked "new.txt" gives the
  // stage and commit calls something they could act on.
  std::string r = repo_with_upstream("echo 2 > file.txt && git commit -qam second && echo new > new.txt");
  Held_Push held(home, bare());
  open(r);
  app::git_push(&w);
  // Kept so that the check after the other starters can tell that this very job is still the
  // running one and was not replaced by another.
  git::Job *push = w.git.operation;
  ASSERT_TRUE(push);
  // Every starter does nothing while the push runs.
  app::stage_group(&w, app::Change_Group::Changes);
  app::row_action(&w, w.git.status->entries[0], app::GLYPH_STAGE);
  app::git_pull(&w);
  app::create_branch(&w, "x");
  // With text in the box, an empty message cannot be the reason why the commit doesn't start.
  std::strcpy(w.git.message, "msg");
  app::commit_from_view(&w, app::Commit_Scope::All, false, false);
  EXPECT_EQ(w.git.operation, push);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Push);
  EXPECT_TRUE(asked.empty());
  // The release must come before `settle`, which waits for the push, while the push waits for the
  // gate. In the other order the wait would run out.
  held.release();
  settle();
  EXPECT_TRUE(asked.empty()) << asked[0].message;
  EXPECT_EQ(sh_out(r, "git status --porcelain -- new.txt"), "?? new.txt") << "nothing was staged";
  // The remote-tracking branch moved up to HEAD, so the held push did complete and was not
  // disturbed by the calls made meanwhile.
  EXPECT_EQ(sh_out(r, "git rev-parse origin/main"), sh_out(r, "git rev-parse HEAD"));

  // A cancelled operation reports nothing, and the status is refreshed all the same.
  fs::remove(held.gate);
  // The gate is gone again and there is a new commit to send, so this push cannot finish before it
  // is cancelled.
  Home::sh(r, "echo 3 > file.txt && git commit -qam third");
  int64_t generation = w.git.status_generation;
  app::git_push(&w);
  ASSERT_TRUE(w.git.operation);
  git::cancel(w.git.operation->control);
  settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_GT(w.git.status_generation, generation);
  // Lets a hook that still polls for the gate come to its end.
  held.release();
}

TEST_F(Git_Window, DocumentsAfterADiscard) {
  std::string r = home.repo("r");
  // "a.txt" and "b.txt" are committed in lower case and changed on disk to upper case, so the text
  // shows which version a document holds.
  Home::sh(r,
           "printf 'a\\n' > a.txt && printf 'b\\n' > b.txt && printf 'c\\n' > c.txt && git add -A && "
           "git commit -qm files && printf 'A\\n' > a.txt && printf 'B\\n' > b.txt");
  open(r);
  app::Document *a = open_document(r + "/a.txt");
  app::Document *b = open_document(r + "/b.txt");
  app::Document *c = open_document(r + "/c.txt");
  // b is edited after the discard began: it keeps the user's text; c's file is unchanged.
  answers = {platform::SECOND_BUTTON};
  std::vector<git::Entry> entries;
  // The list is copied out of the window's status, because the refresh after the operation
  // replaces that status.
  for (const git::Entry &e : w.git.status->entries) entries.push_back(e);
  ASSERT_EQ(entries.size(), 2u);
  app::discard(&w, entries);
  ASSERT_EQ(w.git.operation_kind, app::Git_Op::Discard);
  // The operation keeps its paths joined by NUL. The length 11 is 5 + 1 + 5; without it the string
  // would end after "a.txt".
  EXPECT_EQ(w.git.operation_argument, std::string("a.txt\0b.txt", 11));
  EXPECT_EQ(w.git.discard_versions.size(), 2u);
  // The edit comes after `discard` noted the versions of the open documents, so the buffer of
  // "b.txt" no longer matches the noted one and is not read again.
  text::replace(b->buffer, 0, 0, "typed ");
  app::discard_reload(&w, r, "c.txt");  // nothing to read again: the file is as the document has it
  EXPECT_FALSE(c->reload_job);
  settle();
  EXPECT_TRUE(w.git.discard_versions.empty());
  // Reading again is a job of its own that can outlast the git operation, so it has to be polled
  // until the document has none.
  EXPECT_TRUE(test_support::eventually([&] {
    app::reloads_poll(&w);
    return !a->reload_job;
  }));
  EXPECT_EQ(text::to_string(a->buffer->root), "a\n");
  EXPECT_FALSE(b->reload_job);
  EXPECT_EQ(text::to_string(b->buffer->root), "typed B\n");
  // The file itself was restored all the same: only the document keeps the typed text, which now
  // differs from the disk.
  EXPECT_EQ(sh_out(r, "cat b.txt"), "b");

  // A failed discard reads again what it restored before it failed.
  app::document_set_text(c, "C\n");
  Home::sh(r, "printf 'C\\n' > c.txt");
  // Calls the step behind the question directly, with paths to restore and paths to delete.
  // "nothing/here" doesn't exist, so the deletion fails after "c.txt" has already been restored.
  app::discard_start(&w, {"c.txt"}, {"nothing/here"});
  finish_operation();
  // The first entry is the question of the discard above; the second is this failure.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].message, "Git: discard failed");
  EXPECT_TRUE(asked[1].informative.starts_with("could not delete nothing/here: ")) << asked[1].informative;
  EXPECT_EQ(sh_out(r, "cat c.txt"), "c");
  EXPECT_TRUE(test_support::eventually([&] {
    app::reloads_poll(&w);
    return !c->reload_job;
  }));
  EXPECT_EQ(text::to_string(c->buffer->root), "c\n");
  settle();
}

TEST_F(Git_Window, CommitMessageBox) {
  std::string r = home.repo("r");
  open(r);
  struct Case {
    const char *what;
    const char *box;    // before the commit
    const char *edit;   // what the user types meanwhile, or null
    const char *after;  // the box after it
  };
  const Case cases[] = {
      {"emptied when it still holds the message, blanks aside", "  second\n", nullptr, ""},
      {"left alone when edited meanwhile", "third", "third, edited", "third, edited"},
  };
  // Each round writes a new number to "file.txt", 2 and then 3, so both commits have a change to
  // record.
  int n = 2;
  for (const Case &c : cases) {
    Home::sh(r, "echo " + std::to_string(n++) + " > file.txt");
    git::refresh_request(w.git.refresh);
    settle();
    std::strcpy(w.git.message, c.box);
    w.git.message_replaced = false;
    app::commit_from_view(&w, app::Commit_Scope::Commit, false, false);
    ASSERT_TRUE(w.git.operation) << c.what;
    // The commit has started but no frame has run yet, so this counts as typing while it is under
    // way.
    if (c.edit)
      std::strcpy(w.git.message, c.edit);
    settle();
    EXPECT_STREQ(w.git.message, c.after) << c.what;
    EXPECT_EQ(w.git.message_replaced, c.edit == nullptr) << c.what;
  }
  // The commit carries the text the box held when it started, not the later edit.
  EXPECT_EQ(sh_out(r, "git log -1 --format=%B"), "third");

  // Undoing a commit fills an empty box with its message and leaves a non-empty one.
  std::memset(w.git.message, 0, sizeof w.git.message);
  // Started through `op_begin` without the view, which leaves only the handling of the finished
  // operation to test. The history is first, second, third, so this undo takes back "third" and
  // the next one "second".
  app::op_begin(&w, git::undo_commit(w.git.repo, w.workspace.wake, w.workspace.wake_data), app::Git_Op::Undo_Commit);
  settle();
  EXPECT_STREQ(w.git.message, "third");
  EXPECT_TRUE(w.git.message_replaced);
  std::strcpy(w.git.message, "kept");
  app::op_begin(&w, git::undo_commit(w.git.repo, w.workspace.wake, w.workspace.wake_data), app::Git_Op::Undo_Commit);
  settle();
  EXPECT_STREQ(w.git.message, "kept");
  EXPECT_EQ(sh_out(r, "git log --format=%s"), "first");

  // A message longer than the box is cut at 8,191 bytes, and never inside a character.
  std::string long_message = std::string(8190, 'x') + "\u00e9\u00e9";
  // The quoted EOF keeps the shell from expanding the text. Nothing is staged here, so the commit
  // relies on the undone changes still being in the index.
  Home::sh(r, "git commit -q -F - <<'EOF'\n" + long_message + "\nEOF");
  std::memset(w.git.message, 0, sizeof w.git.message);
  app::op_begin(&w, git::undo_commit(w.git.repo, w.workspace.wake, w.workspace.wake_data), app::Git_Op::Undo_Commit);
  settle();
  EXPECT_EQ(std::string(w.git.message), std::string(8190, 'x'));
}

// A merge stopped before its commit, clean or with a conflict resolved: the empty box takes git's
// prepared message without its comment lines, and the commit from the box is the one git makes
// from the same state of a copy of the repository (`commit --no-edit`, comment lines stripped).
TEST_F(Git_Window, AMergeInProgressOffersGitsPreparedMessage) {
  struct Case {
    const char *what;
    const char *setup;  // leaves a merge in progress with everything staged
    const char *box;    // the box after the status
    const char *git_commit;
  };
  // The conflicted merge needs `--cleanup=strip` in the copy: its prepared message has a comment
  // block listing the conflicts, which git keeps by default when no editor runs. The `; true` in
  // its setup swallows the failure that `git merge` reports on a conflict.
  const Case cases[] = {
      {"a clean merge stopped before its commit",
       "git switch -q -c topic && echo t > t.txt && git add t.txt && git commit -qm t && git switch -q main && "
       "echo m > m.txt && git add m.txt && git commit -qm m && git merge -q --no-commit --no-ff topic >/dev/null",
       "Merge branch 'topic'", "git commit -q --no-edit"},
      {"a conflicted merge, resolved and staged",
       "git switch -q -c side && echo s > file.txt && git commit -qam s && git switch -q main && "
       "echo mm > file.txt && git commit -qam mm && (git merge side >/dev/null 2>&1; true) && "
       "echo resolved > file.txt && git add file.txt",
       "Merge branch 'side'", "git commit -q --no-edit --cleanup=strip"},
  };
  for (const Case &c : cases) {
    const std::string r = home.repo(std::string("r-") + std::to_string(&c - cases));
    Home::sh(r, c.setup);
    ASSERT_TRUE(fs::exists(r + "/.git/MERGE_MSG")) << c.what;
    // The copy is made before the window touches the repository, so both commits start from the
    // same state.
    Home::sh(home.dir.path.string(), "cp -a '" + r + "' '" + r + "-git'");
    Home::sh(r + "-git", c.git_commit);
    // Only an empty box takes the prepared message, so whatever was left in it must go before the
    // repository opens.
    std::memset(w.git.message, 0, sizeof w.git.message);
    open(r);
    EXPECT_STREQ(w.git.message, c.box) << c.what;
    EXPECT_TRUE(w.git.message_replaced) << c.what;
    app::commit_from_view(&w, app::Commit_Scope::Commit, false, false);
    EXPECT_TRUE(asked.empty()) << c.what << ": " << (asked.empty() ? "" : asked[0].message);
    settle();
    EXPECT_EQ(sh_out(r, "git log -1 --format=%B"), sh_out(r + "-git", "git log -1 --format=%B")) << c.what;
    // `%P` prints the ids of the parents, so two words mean that the commit still joined both
    // branches.
    EXPECT_EQ(sh_out(r, "git log -1 --format=%P | wc -w"), "2") << c.what << ": a merge commit";
    EXPECT_EQ(sh_out(r, "git status --porcelain"), "") << c.what;
    EXPECT_STREQ(w.git.message, "") << c.what;
    asked.clear();
  }
  // A box that holds text keeps it.
  const std::string r = home.repo("kept");
  Home::sh(r, cases[0].setup);
  std::strcpy(w.git.message, "my own words");
  open(r);
  EXPECT_STREQ(w.git.message, "my own words");
}

// A rebase stopped on a conflict: the status bar and the window name it, and the commit from the
// box, once the resolution is staged, is the rebase's own step: the rebase ends with the commits
// git makes from a copy of the same state (`rebase --continue`), their authors kept.
TEST_F(Git_Window, ARebaseStoppedOnAConflictContinuesFromTheCommit) {
  const std::string r = home.repo("r");
  // The first commit of "topic" collides with main in "file.txt" and stops the rebase; the second,
  // which adds "t.txt", is still waiting. The commit from the box must therefore also let the rest
  // of the rebase run.
  Home::sh(r,
           "git switch -q -c topic && echo theirs > file.txt && "
           "git -c user.name=Other -c user.email=other@example.com commit -qam 'topic change' && "
           "echo t > t.txt && git add t.txt && git -c user.name=Other -c user.email=other@example.com commit -qm t && "
           "git switch -q main && echo mine > file.txt && git commit -qam 'main change' && git switch -q topic && "
           "(git rebase main >/dev/null 2>&1; true) && echo resolved > file.txt && git add file.txt");
  ASSERT_TRUE(fs::is_directory(r + "/.git/rebase-merge"));
  Home::sh(home.dir.path.string(), "cp -a '" + r + "' '" + r + "-git'");
  // The editor is the command `true`, which exits at once and so accepts the message as it is.
  Home::sh(r + "-git", "git -c core.editor=true rebase --continue >/dev/null 2>&1");
  open(r);
  EXPECT_EQ(w.git.rebasing, "topic");
  EXPECT_EQ(app::status_record(&w, 0).branch, "Rebasing 'topic'");
  app::commit_from_view(&w, app::Commit_Scope::Commit, false, false);
  EXPECT_TRUE(asked.empty()) << (asked.empty() ? "" : asked[0].message);
  settle();
  EXPECT_FALSE(fs::exists(r + "/.git/rebase-merge")) << "the rebase ended";
  // Author, subject and tree are compared, not commit ids, because ids also depend on the
  // committer's time and can differ between the two runs. The range covers the commit on main and
  // the two replayed on top of it.
  const std::string log = "git log --format='%an <%ae> %s %T' main~1..HEAD";
  EXPECT_EQ(sh_out(r, log), sh_out(r + "-git", log));
  // HEAD~1 is the commit made from the box. Its author must be the one of the original commit, not
  // the user who resolved the conflict.
  EXPECT_EQ(sh_out(r, "git log -1 --format=%an HEAD~1"), "Other");
  EXPECT_EQ(sh_out(r, "git branch --show-current"), "topic");
  EXPECT_EQ(w.git.rebasing, "");
}

TEST(Prepared_Message, CommentLinesAndTrailingBlanksGo) {
  struct Case {
    const char *file, *message;
  };
  // Only a "#" in the first column makes a comment line, as the last case shows. In the first case
  // two such lines go, which leaves the title and an empty line, and the empty line goes with the
  // trailing blanks. An empty line between title and body stays.
  const Case cases[] = {
      {"Merge branch 'x'\n\n# Conflicts:\n#\tf\n", "Merge branch 'x'"},
      {"Merge branch 'x'\n\nbody line\n#comment\n\n\n", "Merge branch 'x'\n\nbody line"},
      {"# only comments\n", ""},
      {"no newline at the end", "no newline at the end"},
      {" #not a comment\n", " #not a comment"},
  };
  for (const Case &c : cases) EXPECT_EQ(app::prepared_message(c.file), c.message) << c.file;
}

TEST_F(Git_Window, CloseEndsEverything) {
  std::string r = repo_with_upstream("echo 2 > file.txt && git commit -qam second");
  Held_Push held(home, bare());
  git::Repo *repo = git::repo_open(r, w.git_runner);
  // Opened by hand because the fixture's `open` passes no watchers, and closing should have real
  // ones to end.
  app::git_open(&w, repo, git::repo_watch(*repo, &p));
  settle();
  app::git_push(&w);
  ASSERT_TRUE(w.git.operation);
  // Reading a blob puts the blob reader to use, so the close has to end one that has already
  // worked.
  EXPECT_EQ(git::blob_read(w.git.blob_reader, "HEAD:file.txt").bytes, "2\n");
  // The push itself runs, held by the remote.
  EXPECT_TRUE(test_support::eventually([&] {
    // A running child alone could still be the `rev-parse` that looks up the upstream. The test
    // also waits for that command in the log, so that the child it finds is the push.
    bool upstream_read = false;
    for (const git::Log_Entry &e : git::log_entries(w.git_runner->log, 0))
      upstream_read = upstream_read || e.command.starts_with("git rev-parse --abbrev-ref");
    // The child's id is shared with the thread that runs the job, so it is read under the
    // control's mutex.
    std::lock_guard lock(w.git.operation->control.mutex);
    return upstream_read && w.git.operation->control.child != 0;
  }));
  // The gate is still shut, so the close cannot wait for the push to succeed and has to cancel it.
  app::git_close(&w);
  const app::Git_State &g = w.git;
  EXPECT_FALSE(g.repo || g.blob_reader || g.refresh || g.watchers.root || g.watchers.common || g.status ||
               g.marks_build || g.queued_status || g.operation);
  EXPECT_EQ(g.operation_kind, app::Git_Op::None);
  EXPECT_TRUE(g.marks.empty());
  EXPECT_TRUE(asked.empty()) << "closing reports nothing";
  // No git child of this process is left.
  EXPECT_EQ(sh_out(home.dir.path.string(), "pgrep -P " + std::to_string(getpid()) + " -x git | wc -l"), "0");
  held.release();
  // Another repository opens in the same window.
  open(home.repo("s"));
  // The closed state can be used again: a second repository opens in the same window and gets its
  // own status and root.
  EXPECT_EQ(w.git.status->head, "main");
  EXPECT_EQ(w.git.repo->root, std::string(home.dir / "s"));
}

}
