// Diff tabs of a real repository without a display: the texts each kind shows against what git
// itself prints (the index, HEAD, a commit and its parent), when each kind compares again, the
// word spans hidden while typing, change navigation wrapping at both ends, reopening, and the
// jobs ended when the tab or the window's git state goes. The timeline of a file in the same
// repository: its rows against git log --follow across a rename, a row older than the rename
// opened at its old name, reloading once per commit and never for an edit, the section folded
// while its job runs, and the lines shown instead of rows.
#include <gtest/gtest.h>

#include <fstream>

#include "app/git/diff_tab.h"
#include "app/git/timeline.h"
#include "editor/selection.h"
#include "git/history.h"
#include "git_window_fixture.h"

namespace diff_tab_test {

using git_fixture::Home;
using git_window::numbered;

struct Diffs : git_window::Marks_Window {
  std::string r;
  void SetUp() override { r = home.repo("r"); }

  // Frames until the tab's kind has nothing left to adopt or compute.
  void settle_tab(app::Tab *tab) {
    EXPECT_TRUE(test_support::eventually([&] {
      clock += 1'000'000'000;
      app::git_frame_at(&w, clock);
      app::diff_update(&w, tab);
      const app::Diff_Tab &d = *tab->diff;
      if (!settled() || d.pending)
        return false;
      if (d.kind == app::Diff_Kind::Working_Tree) {
        const app::Doc_Git &g = tab->document->git;
        return g.unstaged && !g.unstaged_next && g.unstaged->version == tab->document->buffer->version &&
               d.adopted_serial == g.unstaged_serial;
      }
      return d.kind == app::Diff_Kind::Files || d.current;
    })) << "the diff tab did not settle";
  }
  static std::string left(const app::Tab *tab) { return text_of(tab->inner->document); }
  static std::string right(const app::Tab *tab) { return text_of(tab->document); }
  std::string git_out(const std::string &command) { return Home::out(r, command); }
  // The hunks the program's own diff gives for two texts, as the tab must show them.
  static std::vector<git::Hunk> hunks_of(const std::string &a, const std::string &b) {
    std::pmr::vector<git::Hunk> h = git::diff_lines(a, b);
    return {h.begin(), h.end()};
  }
  size_t tab_count() const { return w.workspace.active->group->tabs.size(); }
};

TEST_F(Diffs, EachKindShowsWhatGitHas) {
  std::ofstream(r + "/f.txt") << numbered(12);
  Home::sh(r,
           "git add f.txt && git commit -qm numbers && sed -i 's/^3$/three/' f.txt && git add f.txt && "
           "sed -i 's/^7$/seven/; 9a\\\nnew' f.txt");
  open(r);
  const std::string path = r + "/f.txt";

  // The index against the live document.
  app::Tab *wt = app::open_diff(&w, path, app::Diff_Kind::Working_Tree, false);
  ASSERT_TRUE(wt && wt->diff);
  EXPECT_EQ(app::tab_name(wt), "f.txt (Working Tree)");
  settle_tab(wt);
  EXPECT_EQ(left(wt), git_out("git show :f.txt"));
  EXPECT_EQ(right(wt), git_out("cat f.txt"));
  EXPECT_EQ(wt->diff->layout.hunks, hunks_of(left(wt), right(wt)));
  EXPECT_EQ(wt->diff->layout.hunks.size(), 2u);
  EXPECT_FALSE(wt->document->read_only);

  // HEAD against the index, both read-only.
  app::Tab *ix = app::open_diff(&w, path, app::Diff_Kind::Index, true);
  ASSERT_TRUE(ix && ix->diff);
  EXPECT_NE(ix, wt);
  EXPECT_EQ(app::tab_name(ix), "f.txt (Index)");
  settle_tab(ix);
  EXPECT_EQ(left(ix), git_out("git show HEAD:f.txt"));
  EXPECT_EQ(right(ix), git_out("git show :f.txt"));
  EXPECT_TRUE(ix->document->read_only && ix->inner->document->read_only);
  ASSERT_EQ(ix->diff->layout.hunks.size(), 1u);
  EXPECT_EQ(ix->diff->layout.hunks[0], (git::Hunk{2, 1, 2, 1}));

  // Staging more is seen once the window adopts the new status.
  Home::sh(r, "git add f.txt");
  const int64_t generation = w.git.status_generation;
  git::refresh_request(w.git.refresh);
  EXPECT_TRUE(test_support::eventually([&] {
    app::git_frame_at(&w, clock);
    return w.git.status_generation > generation;
  }));
  settle_tab(ix);
  EXPECT_EQ(right(ix), git_out("git show :f.txt"));
  EXPECT_EQ(ix->diff->layout.hunks.size(), 3u);

  // Reopening the same kind and path shows the tab already there.
  const size_t tabs = tab_count();
  EXPECT_EQ(app::open_diff(&w, path, app::Diff_Kind::Index, true), ix);
  EXPECT_EQ(app::open_diff(&w, path, app::Diff_Kind::Working_Tree, true), wt);
  EXPECT_EQ(tab_count(), tabs);
  EXPECT_EQ(app::open_diff(&w, path, app::Diff_Kind::Index, false), ix);
  EXPECT_FALSE(ix->preview);
}

TEST_F(Diffs, RevisionsOfATimelineEntry) {
  Home::sh(r, "echo two >> file.txt && git commit -qam second");
  open(r);
  const std::string path = r + "/file.txt";
  const std::string root = git_window::Git_Window::sh_out(r, "git rev-parse HEAD~1");
  const std::string second = git_window::Git_Window::sh_out(r, "git rev-parse HEAD");
  struct Case {
    const char *what;
    std::string hash, parent;
    std::string left, right;
  } cases[] = {
      {"a file added by a root commit has an empty left side", root, "", "", "one\n"},
      {"a later commit against its parent", second, root, "one\n", "one\ntwo\n"},
  };
  for (const Case &c : cases) {
    git::File_Version entry;
    entry.hash = c.hash;
    entry.parent = c.parent;
    entry.path = entry.old_path = "file.txt";
    app::Tab *tab = app::open_revision_diff(&w, path, entry);
    ASSERT_TRUE(tab && tab->diff) << c.what;
    EXPECT_TRUE(tab->preview) << c.what;
    EXPECT_EQ(app::tab_name(tab), "file.txt (" + c.hash.substr(0, 7) + ")") << c.what;
    settle_tab(tab);
    EXPECT_EQ(left(tab), c.left) << c.what;
    EXPECT_EQ(right(tab), c.right) << c.what;
  }
}

TEST_F(Diffs, FilesCompareAgainOnlyWhenTheBufferChanges) {
  std::ofstream(r + "/a.txt") << "alpha\nfoo(bar)\nomega\n";
  std::ofstream(r + "/b.txt") << "alpha\nfoo(baz)\nomega\n";
  open(r);
  app::Document_Opened o = app::document_open(w.workspace, r + "/b.txt");
  ASSERT_TRUE(o.document);
  app::Tab *tab = app::open_diff_in(w.workspace, w.workspace.active, o.document, app::Diff_Kind::Files, r + "/b.txt",
                                    false, r + "/a.txt");
  EXPECT_EQ(app::tab_name(tab), "a.txt \u2194 b.txt");
  app::diff_update(&w, tab);
  EXPECT_EQ(left(tab), "alpha\nfoo(bar)\nomega\n");
  ASSERT_EQ(tab->diff->layout.right_spans.size(), 1u);
  EXPECT_EQ(right(tab).substr(size_t(tab->diff->layout.right_spans[0].start), 3), "baz");
  // Without a change nothing is compared again: the layout's arrays stay where they are.
  const ui::Range_Mark *spans = tab->diff->layout.right_spans.data();
  app::diff_update(&w, tab);
  EXPECT_EQ(tab->diff->layout.right_spans.data(), spans);
  // An edit of the right side is compared in the next update.
  edit(tab->document, 0, 0, "new\n");
  app::diff_update(&w, tab);
  EXPECT_EQ(tab->diff->layout.hunks, hunks_of(left(tab), right(tab)));
  EXPECT_EQ(tab->diff->layout.hunks.size(), 2u);
}

TEST_F(Diffs, TypingHidesTheWordSpansUntilTheNextDiff) {
  Home::sh(r, "printf 'a = 1\\n' > file.txt && git commit -qam a && printf 'a = 2\\n' > file.txt");
  open(r);
  app::Tab *tab = app::open_diff(&w, r + "/file.txt", app::Diff_Kind::Working_Tree, false);
  settle_tab(tab);
  ASSERT_EQ(tab->diff->layout.right_spans.size(), 1u);
  EXPECT_TRUE(app::diff_spans_current(tab));
  edit(tab->document, 0, 0, "b\n");
  app::diff_update(&w, tab);
  // Bands and pads stay from the old diff; the spans are not shown.
  EXPECT_FALSE(app::diff_spans_current(tab));
  EXPECT_EQ(tab->diff->layout.right_bands.size(), 1u);
  settle_tab(tab);
  EXPECT_TRUE(app::diff_spans_current(tab));
  EXPECT_EQ(tab->diff->layout.hunks, hunks_of("a = 1\n", "b\na = 2\n"));
}

TEST_F(Diffs, ABinaryFileShowsNeitherSideAndSavingKeepsItsBytes) {
  // PNG bytes with a line of trailing blanks and no final line feed: trimming or ending its lines
  // on saving would change the file.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR  \n\0\0\0\x10", 24);
  auto write = [&](const std::string &name, const std::string &bytes) {
    std::ofstream(r + "/" + name, std::ios::binary) << bytes;
  };
  write("img.png", png + "a");
  write("other.png", png + "o");
  write("plain.txt", "text  \nend");
  Home::sh(r, "git add -A && git commit -qm images");
  write("img.png", png + "b");
  Home::sh(r, "git add img.png");
  write("img.png", png + "c");
  open(r);
  const std::string path = r + "/img.png";
  app::Tab *wt = app::open_diff(&w, path, app::Diff_Kind::Working_Tree, false);
  app::Tab *ix = app::open_diff(&w, path, app::Diff_Kind::Index, false);
  app::Document_Opened other = app::document_open(w.workspace, r + "/other.png");
  ASSERT_TRUE(wt && ix && other.document);
  app::Tab *files = app::open_diff_in(w.workspace, w.workspace.active, other.document, app::Diff_Kind::Files,
                                      r + "/other.png", false, path);
  ASSERT_EQ(Home::out(r, "git diff --numstat -- img.png"), "-\t-\timg.png\n");
  ASSERT_EQ(Home::out(r, "git diff --cached --numstat -- img.png"), "-\t-\timg.png\n");
  for (app::Tab *tab : {wt, ix, files}) {
    SCOPED_TRACE(app::tab_name(tab));
    settle_tab(tab);
    const app::Diff_Tab &d = *tab->diff;
    EXPECT_TRUE(d.binary);
    if (d.kind != app::Diff_Kind::Files) {
      EXPECT_EQ(left(tab), "") << "git's bytes are not put in a document";
    }
    EXPECT_TRUE(d.layout.hunks.empty() && d.layout.left_bands.empty() && d.layout.right_bands.empty());
  }
  EXPECT_EQ(right(ix), "");
  EXPECT_TRUE(wt->document->git.marks.empty()) << "a binary file has no changed lines";

  // Saved with trimming and a final line feed on, the binary file keeps its bytes; a text file
  // saved the same way is trimmed.
  app::Document *plain = open_document(r + "/plain.txt");
  for (app::Tab *tab : {wt, tab_of(plain)}) {
    tab->editor.settings.trim_trailing_whitespace = true;
    tab->editor.settings.insert_final_newline = true;
    ASSERT_TRUE(app::save(&w, tab));
    EXPECT_TRUE(app::save_wait(tab->document));
  }
  EXPECT_EQ(Home::out(r, "cat img.png"), png + "c");
  EXPECT_EQ(Home::out(r, "cat plain.txt"), "text\nend\n");
}

TEST_F(Diffs, ChangeNavigationWraps) {
  // Changes at lines 2, 8 and 14 of 20.
  std::ofstream(r + "/f.txt") << numbered(20);
  Home::sh(r, "git add f.txt && git commit -qm n && sed -i 's/^3$/x/; s/^9$/x/; s/^15$/x/' f.txt");
  open(r);
  app::Tab *tab = app::open_diff(&w, r + "/f.txt", app::Diff_Kind::Working_Tree, false);
  settle_tab(tab);
  ASSERT_EQ(tab->diff->layout.hunks.size(), 3u);
  struct Case {
    int64_t from;
    bool next;
    int64_t to;
  } cases[] = {
      {0, true, 2},    {2, true, 8},  {10, true, 14}, {14, true, 2},  {19, true, 2},
      {19, false, 14}, {8, false, 2}, {2, false, 14}, {0, false, 14},
  };
  for (bool left_pane : {false, true}) {
    tab->diff_shows_inner = left_pane;
    app::Tab *side = left_pane ? tab->inner : tab;
    for (const Case &c : cases) {
      const int64_t at = text::line_start(side->document->buffer->root, c.from);
      editor::select_range(side->editor, at, at);
      app::diff_go_to_change(&w, c.next);
      EXPECT_EQ(app::primary_line(side), c.to)
          << (left_pane ? "left" : "right") << " from " << c.from << (c.next ? " next" : " previous");
      EXPECT_TRUE(side->editor.selections[0].empty());
    }
  }
}

TEST_F(Diffs, ClosingJoinsTheJobsAndClosingGitEndsThem) {
  Home::sh(r, "echo two >> file.txt && git add file.txt");
  open(r);
  app::Tab *ix = app::open_diff(&w, r + "/file.txt", app::Diff_Kind::Index, false);
  app::diff_update(&w, ix);
  EXPECT_TRUE(ix->diff->pending);
  // Closed while its job may still run: the job is joined with the tab.
  app::Tab_Location at = app::tab_location(w.workspace, ix);
  ASSERT_TRUE(at.found);
  app::close_tab(w.workspace, at.leaf, at.index);
  // The window's git state going ends the jobs of the tabs still open, so none reads through the
  // freed blob reader.
  ix = app::open_diff(&w, r + "/file.txt", app::Diff_Kind::Index, false);
  settle_tab(ix);
  app::diff_update(&w, ix);
  app::git_close(&w);
  EXPECT_FALSE(ix->diff->current || ix->diff->pending);
  EXPECT_TRUE(ix->diff->layout.hunks.empty());
  app::diff_update(&w, ix);
  EXPECT_FALSE(ix->diff->pending);
}

TEST_F(Diffs, NothingStartsForAPathOutsideTheRepository) {
  open(r);
  app::Tab *ix = app::open_diff(&w, home.dir / "elsewhere.txt", app::Diff_Kind::Index, false);
  app::diff_update(&w, ix);
  EXPECT_FALSE(ix->diff->pending || ix->diff->current);
}

// The timeline of the active document.
struct Timelines : Diffs {
  app::Timeline &t() { return app::timeline_of(&w); }
  void frames_until(const std::function<bool()> &done) {
    EXPECT_TRUE(test_support::eventually([&] {
      clock += 1'000'000'000;
      app::git_frame_at(&w, clock);
      app::timeline_update(&w);
      return settled() && !t().running && done();
    }));
  }
  int64_t history_runs(int64_t since) {
    int64_t n = 0;
    for (const std::string &c : commands_since(since))
      if (c.find(" log ") != std::string::npos)
        n++;
    return n;
  }
  void TearDown() override { app::timeline_destroy(&w); }
};

TEST_F(Timelines, RowsFollowTheFileAcrossARename) {
  Home::sh(r,
           "echo two >> file.txt && git commit -qam 'second line' && git mv file.txt moved.txt && "
           "git commit -qm rename && echo three >> moved.txt && git commit -qam 'third line'");
  open(r);
  w.sidebar.timeline_open = true;
  EXPECT_STREQ(app::timeline_message(&w), "Open a file to see its history.");
  open_document(r + "/moved.txt");
  frames_until([&] { return t().loaded != nullptr; });
  EXPECT_EQ(app::timeline_message(&w), nullptr);
  const std::vector<git::File_Version> &rows = t().loaded->file_history->versions;
  std::string hashes;
  for (const git::File_Version &v : rows) hashes += std::string(v.hash) + "\n";
  EXPECT_EQ(hashes, git_out("git log --follow --format=%H -- moved.txt"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].subject, "third line");
  EXPECT_EQ(rows[1].path, "moved.txt");
  EXPECT_EQ(rows[1].old_path, "file.txt");
  // A row older than the rename compares the old name in that commit and its parent.
  app::Tab *tab = app::open_revision_diff(&w, t().path, rows[2]);
  EXPECT_EQ(tab->diff->left_spec, std::string(rows[2].parent) + ":file.txt");
  EXPECT_EQ(tab->diff->right_spec, std::string(rows[2].hash) + ":file.txt");
  settle_tab(tab);
  EXPECT_EQ(left(tab), git_out("git show HEAD~3:file.txt"));
  EXPECT_EQ(right(tab), git_out("git show HEAD~2:file.txt"));
  // The read-only tab of the revision has no file: the timeline stays on the file.
  app::timeline_update(&w);
  EXPECT_EQ(t().path, r + "/moved.txt");
}

TEST_F(Timelines, ACommitReloadsOnceAndAnEditDoesNot) {
  open(r);
  w.sidebar.timeline_open = true;
  app::Document *doc = open_document(r + "/file.txt");
  int64_t mark = log_mark();
  frames_until([&] { return t().loaded != nullptr; });
  EXPECT_EQ(history_runs(mark), 1);
  ASSERT_EQ(t().loaded->file_history->versions.size(), 1u);
  mark = log_mark();
  edit(doc, 0, 0, "edited\n");
  for (int i = 0; i < 3; i++) frames_until([] { return true; });
  EXPECT_EQ(history_runs(mark), 0);
  Home::sh(r, "echo two >> file.txt && git commit -qam two");
  const int64_t generation = w.git.status_generation;
  git::refresh_request(w.git.refresh);
  frames_until([&] { return w.git.status_generation > generation && t().loaded->file_history->versions.size() == 2; });
  for (int i = 0; i < 3; i++) frames_until([] { return true; });
  EXPECT_EQ(history_runs(mark), 1);
}

TEST_F(Timelines, AFoldedSectionKeepsItsJobAndStartsNone) {
  open(r);
  open_document(r + "/file.txt");
  // Closed: nothing starts.
  app::timeline_update(&w);
  EXPECT_FALSE(t().running || t().loaded);
  EXPECT_EQ(t().path, r + "/file.txt");
  w.sidebar.timeline_open = true;
  app::timeline_update(&w);
  ASSERT_TRUE(t().running);
  w.sidebar.timeline_open = false;
  frames_until([&] { return t().loaded != nullptr; });
  EXPECT_EQ(t().loaded->file_history->versions.size(), 1u);
  const int64_t mark = log_mark();
  w.sidebar.timeline_open = true;
  app::timeline_update(&w);
  EXPECT_FALSE(t().running);
  EXPECT_EQ(history_runs(mark), 0);
}

TEST_F(Timelines, LinesInsteadOfRows) {
  std::ofstream(r + "/new.txt") << "not committed\n";
  std::ofstream(home.dir / "outside.txt") << "x\n";
  open(r);
  w.sidebar.timeline_open = true;
  open_document(r + "/new.txt");
  frames_until([&] { return t().loaded != nullptr; });
  EXPECT_STREQ(app::timeline_message(&w), "No commits changed this file.");
  // A file outside the repository starts no job and stays loading.
  open_document(home.dir / "outside.txt");
  frames_until([] { return true; });
  EXPECT_FALSE(t().loaded || t().running);
  EXPECT_STREQ(app::timeline_message(&w), "Loading\u2026");
  // A tab without a file keeps the history shown.
  app::open_in(w.workspace, w.workspace.active, app::document_new(w.workspace, ""), false);
  app::timeline_update(&w);
  EXPECT_EQ(t().path, home.dir / "outside.txt");
  app::git_close(&w);
  EXPECT_STREQ(app::timeline_message(&w), "The folder is not a git repository.");
}

}

namespace diff_tab_test {

TEST_F(Timelines, AFailedLoadSaysSoWithoutGitsText) {
  open(r);
  w.sidebar.timeline_open = true;
  w.git_runner->program = "false";  // every git run from here on fails
  open_document(r + "/file.txt");
  frames_until([&] { return t().loaded != nullptr; });
  EXPECT_NE(t().loaded->state, git::Job_State::Ok);
  EXPECT_STREQ(app::timeline_message(&w), "Could not read the file's history.");
}

}
