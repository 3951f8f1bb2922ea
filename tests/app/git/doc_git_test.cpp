// The change marks of documents against real repositories: the marks of each kind of edit, staged
// marks moved by the edits above them, no marks for files git does not know, the 150 ms rule on
// an injected clock, a new status restarting both diffs, a commit made in a shell; and the three
// hunk actions beside git's own interactive staging, unstaging and checkout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/git/doc_git.h"
#include "editor/editor.h"
#include "git/diff_job.h"
#include "git_window_fixture.h"

namespace doc_git_test {

using app::Change_Mark;
using git_fixture::Home;
namespace fs = std::filesystem;

using git_window::numbered;
using Marks = git_window::Marks_Window;

Change_Mark mark(int64_t first, int64_t last, app::Change_Kind kind, bool staged = false) {
  return {first, last, uint8_t(kind), staged};
}
bool same(const std::vector<Change_Mark> &a, const std::vector<Change_Mark> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].first_line != b[i].first_line || a[i].last_line != b[i].last_line || a[i].kind != b[i].kind ||
        a[i].staged != b[i].staged)
      return false;
  return true;
}
std::string show(const std::vector<Change_Mark> &marks) {
  std::string s;
  for (const Change_Mark &m : marks)
    s += "[" + std::to_string(m.first_line) + "-" + std::to_string(m.last_line) + " kind " + std::to_string(m.kind) +
         (m.staged ? " staged" : "") + "]";
  return s;
}

TEST_F(Marks, EachKindOfChange) {
  std::string r = home.dir / "r";
  fs::create_directories(r);
  std::string twenty = numbered(20);
  for (const char *f : {"append", "head", "tail", "above", "inside"}) std::ofstream(r + "/" + f) << twenty;
  Home::sh(r,
           "git init -q && git add -A && git commit -qm files && sed -i 's/^11$/eleven/' above && "
           "sed -i 's/^11$/x/; s/^12$/y/; s/^13$/z/' inside && git add above inside && "
           "printf 'u\\n' > untracked && printf 'n\\n' > added && git add added");
  open(r);
  struct Case {
    const char *what;
    const char *file;
    std::function<void(app::Document *)> edit;
    std::vector<Change_Mark> marks;
  };
  using K = app::Change_Kind;
  const int64_t end20 = int64_t(twenty.size());
  const Case cases[] = {
      {"three lines appended",
       "append",
       [&](app::Document *d) { edit(d, end20, end20, "a\nb\nc\n"); },
       {mark(20, 22, K::Added)}},
      {"the first two lines deleted", "head", [&](app::Document *d) { edit(d, 0, 4, ""); }, {mark(0, 0, K::Deleted)}},
      {"the last lines deleted: marked on the last line, never past it",
       "tail",
       [&](app::Document *d) { edit(d, int64_t(numbered(18).size()), end20, ""); },
       {mark(18, 18, K::Deleted)}},
      {"a staged change with five lines typed above it",
       "above",
       [&](app::Document *d) { edit(d, 0, 0, "a\nb\nc\nd\ne\n"); },
       {mark(15, 15, K::Modified, true), mark(0, 4, K::Added)}},
      {"typing inside staged lines: the staged mark at the unstaged hunk's start",
       "inside",
       [&](app::Document *d) {
         int64_t at = int64_t(numbered(10).size());
         edit(d, at, at + 6, "typed\n");
       },
       {mark(10, 10, K::Modified, true), mark(10, 10, K::Modified)}},
      {"an untracked file", "untracked", [&](app::Document *d) { edit(d, 0, 0, "more\n"); }, {}},
      {"a newly added file: no staged marks, unstaged ones for later edits",
       "added",
       [&](app::Document *d) { edit(d, 2, 2, "later\n"); },
       {mark(1, 1, K::Added)}},
  };
  std::vector<app::Document *> docs;
  for (const Case &c : cases) docs.push_back(open_document(r + "/" + c.file));
  settle_marks();
  for (size_t i = 0; i < std::size(cases); i++) cases[i].edit(docs[i]);
  settle_marks();
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_TRUE(same(docs[i]->git.marks, cases[i].marks)) << cases[i].what << ": " << show(docs[i]->git.marks);
    EXPECT_EQ(docs[i]->git.hunk_refs.size(), docs[i]->git.marks.size()) << cases[i].what;
  }
  // The view of a tab draws its document's marks.
  EXPECT_EQ(docs[3]->git.hunk_refs[0].staged, true);
  EXPECT_EQ(docs[3]->git.hunk_refs[1].staged, false);
  EXPECT_EQ(docs[3]->git.path, "above");
}

TEST_F(Marks, TypingStartsADiffAtMostEvery150ms) {
  std::string r = home.repo("r");
  open(r);
  app::Document *doc = open_document(r + "/file.txt");
  int starts = 0;
  git::Diff_Job *seen = nullptr;
  auto frame = [&](int64_t now) {
    app::git_frame_at(&w, now);
    if (doc->git.unstaged_next && doc->git.unstaged_next != seen) {
      seen = doc->git.unstaged_next;
      starts++;
      // The diff ends well within a keystroke's time.
      EXPECT_TRUE(test_support::eventually([&] { return seen->done.load(); }));
    }
  };
  int64_t t0 = clock;
  frame(t0);
  for (int64_t t = 20; t <= 1000; t += 20) {
    edit(doc, 0, 0, "x");
    frame(t0 + t * 1'000'000);
  }
  EXPECT_GE(starts, 6) << "the first diff, then one about every 150 ms";
  EXPECT_LE(starts, 7);
  // Once typing stops, the last keystroke is marked.
  settle_marks();
  EXPECT_TRUE(same(doc->git.marks, {mark(0, 0, app::Change_Kind::Modified)})) << show(doc->git.marks);
}

TEST_F(Marks, NewStatusesAndCommitsMoveTheMarks) {
  std::string r = home.repo("r");
  Home::sh(r, "echo two >> file.txt");
  git::Repo *repo = git::repo_open(r, w.git_runner);
  app::git_open(&w, repo, git::repo_watch(*repo, &p));
  app::Document *doc = open_document(r + "/file.txt");
  settle_marks();
  EXPECT_TRUE(same(doc->git.marks, {mark(1, 1, app::Change_Kind::Added)})) << show(doc->git.marks);
  // An adopted status restarts both diffs in the same frame.
  int64_t generation = w.git.status_generation;
  git::refresh_request(w.git.refresh);
  EXPECT_TRUE(test_support::eventually([&] {
    app::git_frame_at(&w, clock);
    return w.git.status_generation > generation;
  }));
  EXPECT_TRUE(doc->git.unstaged_next && doc->git.staged_next);
  settle_marks();
  // A commit made in a shell reaches the window through its watcher.
  Home::sh(r, "git commit -qam two");
  EXPECT_TRUE(test_support::eventually([&] {
    clock += 1'000'000'000;
    app::git_frame_at(&w, clock);
    return doc->git.marks.empty() && !doc->git.unstaged_next && !doc->git.staged_next;
  }));
  // Saving under another name works the path out again.
  doc->path = r + "/renamed.txt";
  app::git_frame_at(&w, clock);
  EXPECT_EQ(doc->git.path, "renamed.txt");
  // Closing the git state joins the jobs and empties every document's.
  app::git_close(&w);
  EXPECT_FALSE(doc->git.unstaged || doc->git.unstaged_next || doc->git.staged || doc->git.staged_next);
  EXPECT_FALSE(doc->git.resolved);
  EXPECT_TRUE(doc->git.marks.empty());
}

// The hunk actions beside git's interactive ones on a copy of the repository.
struct Hunks : Marks {
  std::string r, copy;
  app::Document *doc = nullptr;
  app::Tab *tab = nullptr;
  void SetUp() override {
    r = home.repo("r");
    copy = home.dir / "copy";
    std::ofstream(r + "/f.txt") << numbered(30);
    Home::sh(r, "git add f.txt && git commit -qm thirty && sed -i 's/^3$/three/; s/^25$/twenty-five/' f.txt");
    open(r);
    doc = open_document(r + "/f.txt");
    tab = tab_of(doc);
    settle_marks();
    ASSERT_EQ(doc->git.unstaged->hunks.size(), 2u);
  }
  std::string index_of(const std::string &folder) { return sh_out(folder, "git ls-files -s f.txt && git show :f.txt"); }
  void make_copy() { Home::sh(home.dir.path.string(), "rm -rf copy && cp -a r copy"); }
  void interactive(const std::string &command, const std::string &answers) {
    Home::sh(copy, "printf '" + answers + "' | git " + command + " -- f.txt >/dev/null 2>&1");
  }
};

TEST_F(Hunks, StageUnstageAndRevertAsGitDoes) {
  make_copy();
  app::stage_hunk(&w, tab, 1, false);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Stage);
  settle_marks();
  interactive("add -p", "n\\ny\\n");
  EXPECT_EQ(index_of(r), index_of(copy));
  ASSERT_EQ(doc->git.staged->hunks.size(), 1u);
  EXPECT_TRUE(
      same(doc->git.marks, {mark(24, 24, app::Change_Kind::Modified, true), mark(2, 2, app::Change_Kind::Modified)}))
      << show(doc->git.marks);

  Home::sh(r, "git add f.txt");
  make_copy();
  settle_marks();
  git::refresh_request(w.git.refresh);
  settle_marks();
  ASSERT_EQ(doc->git.staged->hunks.size(), 2u);
  app::unstage_hunk(&w, tab, 0, true);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Unstage);
  settle_marks();
  interactive("reset -p", "y\\nn\\n");
  EXPECT_EQ(index_of(r), index_of(copy));

  // Revert: the buffer becomes the file `git checkout -p` leaves, in one undo step, the caret at
  // the start of the range.
  ASSERT_EQ(doc->git.unstaged->hunks.size(), 1u);
  std::string before = text_of(doc);
  app::revert_hunk(&w, tab, 0, false);
  interactive("checkout -p", "y\\n");
  EXPECT_EQ(text_of(doc), sh_out(copy, "cat f.txt") + "\n");
  ASSERT_EQ(tab->editor.selections.size(), 1u);
  EXPECT_EQ(tab->editor.selections[0].anchor, int64_t(numbered(2).size()));
  EXPECT_TRUE(tab->editor.selections[0].empty());
  EXPECT_TRUE(editor::undo(tab->editor));
  EXPECT_EQ(text_of(doc), before);
  EXPECT_TRUE(asked.empty());
}

TEST_F(Hunks, RefusalsAndAStalePatch) {
  // The buffer moved on since its diff: nothing changes.
  edit(doc, 0, 0, "new\n");
  std::string typed = text_of(doc);
  app::revert_hunk(&w, tab, 0, false);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "The file changed");
  EXPECT_EQ(asked[0].informative, "Try again once its changes are marked.");
  EXPECT_EQ(text_of(doc), typed);
  settle_marks();
  // Out of range, the other list, or no such diff: nothing starts.
  app::stage_hunk(&w, tab, 9, false);
  app::stage_hunk(&w, tab, 0, true);
  app::unstage_hunk(&w, tab, 0, true);
  app::unstage_hunk(&w, tab, 0, false);
  app::revert_hunk(&w, tab, -1, false);
  EXPECT_FALSE(w.git.operation);
  // The index changed elsewhere: git apply refuses, the index stays as it was.
  Home::sh(r, "git update-index --cacheinfo 100644,$(printf 'other\\n' | git hash-object -w --stdin),f.txt");
  std::string index = index_of(r);
  app::stage_hunk(&w, tab, 1, false);
  settle();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].message, "Git: stage failed");
  EXPECT_NE(asked[1].informative.find("patch does not apply"), std::string::npos) << asked[1].informative;
  EXPECT_EQ(index_of(r), index);
}

}
