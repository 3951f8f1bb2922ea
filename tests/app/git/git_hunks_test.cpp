// Merge conflicts of documents in a real repository: the blocks of a file a merge left
// conflicted, their bands and lenses, no blocks for a path the status does not mark, resolutions
// by command as one undo step (the blocks found again at their new lines, and again after undo),
// a stale list that edits nothing, and the blocks gone once the path is staged. The hunk and
// conflict commands under the cursor, and the popup's preview lines.
#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/git/conflicts.h"
#include "app/git/git_hunks.h"
#include "editor/editor.h"
#include "editor/selection.h"
#include "git/diff_job.h"
#include "git_window_fixture.h"
#include "ui/widgets.h"

namespace git_hunks_test {

using git_fixture::Home;
using git_window::numbered;

void run(const char *id, app::App_Window *w, app::Tab *tab) {
  app::register_hunk_commands();
  app::editor_commands[id](w, tab);
}

void put_cursor(app::Tab *tab, int64_t offset) { editor::select_range(tab->editor, offset, offset); }

struct Conflicts : git_window::Marks_Window {
  std::string r;
  app::Document *doc = nullptr, *plain = nullptr;
  app::Tab *tab = nullptr;
  std::string merged;  // the text the merge left

  // Three blocks: line 3 changed on both sides; lines 15-16 deleted in ours and changed in theirs
  // (an empty current side); line 30 changed on both. A file with marker lines that git does not
  // mark conflicted.
  void SetUp() override {
    r = home.repo("r");
    std::ofstream(r + "/f.txt") << numbered(40);
    std::ofstream(r + "/plain.txt") << "<<<<<<< a\nx\n=======\ny\n>>>>>>> b\n";
    Home::sh(r,
             "git add -A && git commit -qm base && git branch topic && "
             "sed -i 's/^3$/ours 3/; /^15$/d; /^16$/d; s/^30$/ours 30/' f.txt && git commit -qam ours && "
             "git checkout -q topic && sed -i 's/^3$/theirs 3/; s/^15$/theirs 15/; s/^30$/theirs 30/' f.txt && "
             "git commit -qam theirs && git checkout -q main && (git merge -q topic >/dev/null 2>&1 || true)");
    open(r);
    doc = open_document(r + "/f.txt");
    plain = open_document(r + "/plain.txt");
    tab = tab_of(doc);
    settle_marks();
    merged = text_of(doc);
    ASSERT_EQ(doc->git.conflicts.size(), 3u) << merged;
  }
  int64_t line_start(int64_t line) const { return text::line_start(doc->buffer->root, line); }
  int64_t line_of(int64_t offset) const { return text::line_of(doc->buffer->root, offset); }
};

TEST_F(Conflicts, BandsAndLensesOfConflictedPathsOnly) {
  const ui::Look &look = ui::look();
  auto alpha = [](theme::Rgba c, float f) { return ui::scale_alpha(ui::gui_rgba(c), f); };
  std::vector<ui::Line_Band> expected;
  std::vector<int64_t> lens_lines;
  for (const git::Conflict &c : doc->git.conflicts) {
    int64_t marker = line_of(c.current_marker.start), separator = line_of(c.separator.start);
    int64_t closing = line_of(c.incoming_marker.start);
    expected.push_back({marker, marker, alpha(look.editor.git_added, 0.38f)});
    if (separator > marker + 1)
      expected.push_back({marker + 1, separator - 1, alpha(look.editor.git_added, 0.19f)});
    if (closing > separator + 1)
      expected.push_back({separator + 1, closing - 1, alpha(look.editor.git_modified, 0.19f)});
    expected.push_back({closing, closing, alpha(look.editor.git_modified, 0.38f)});
    lens_lines.push_back(marker);
  }
  ASSERT_EQ(doc->git.bands.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(doc->git.bands[i].first_line, expected[i].first_line) << i;
    EXPECT_EQ(doc->git.bands[i].last_line, expected[i].last_line) << i;
    EXPECT_EQ(doc->git.bands[i].colour, expected[i].colour) << i;
  }
  ASSERT_EQ(doc->git.lenses.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(doc->git.lenses[i].line, lens_lines[i]);
    ASSERT_EQ(doc->git.lenses[i].actions.size(), 3u);
    EXPECT_EQ(doc->git.lenses[i].actions[1], "Accept Incoming Change");
  }
  // The second block's current side is empty: no band for it.
  EXPECT_EQ(doc->git.conflicts[1].current.start, doc->git.conflicts[1].current.end);
  // Marker lines in a file git does not mark conflicted are text.
  EXPECT_FALSE(plain->git.conflicts_scanned);
  EXPECT_TRUE(plain->git.bands.empty() && plain->git.lenses.empty());
  // The scan waits for a new buffer version.
  const git::Conflict *list = doc->git.conflicts.data();
  app::git_frame_at(&w, clock);
  EXPECT_EQ(doc->git.conflicts.data(), list);
}

TEST_F(Conflicts, ResolutionsUndoAndStaleLists) {
  const std::vector<git::Conflict> before = doc->git.conflicts;
  const git::Conflict second = before[1];
  const int64_t third_line = line_of(before[2].current_marker.start);
  // The block's lines go but for the incoming ones.
  const int64_t removed_lines = (line_of(second.whole.end) - line_of(second.whole.start)) -
                                (line_of(second.incoming.end) - line_of(second.incoming.start));
  // The cursor at the start of the line after the second block's last marker line still names it.
  put_cursor(tab, second.whole.end);
  run("merge-conflict.accept.incoming", &w, tab);
  std::string incoming =
      merged.substr(size_t(second.incoming.start), size_t(second.incoming.end - second.incoming.start));
  std::string expected = merged;
  expected.replace(size_t(second.whole.start), size_t(second.whole.end - second.whole.start), incoming);
  EXPECT_EQ(text_of(doc), expected);
  ASSERT_EQ(tab->editor.selections.size(), 1u);
  EXPECT_EQ(tab->editor.selections[0], (editor::Selection{second.whole.start, second.whole.start}));
  // The next frame finds the two others, the third at its new lines.
  app::git_frame_at(&w, clock);
  ASSERT_EQ(doc->git.conflicts.size(), 2u);
  ASSERT_EQ(doc->git.lenses.size(), 2u);
  EXPECT_EQ(doc->git.lenses[1].line, third_line - removed_lines);
  // Undo brings the block back, and it is found again.
  EXPECT_TRUE(editor::undo(tab->editor));
  EXPECT_EQ(text_of(doc), merged);
  app::git_frame_at(&w, clock);
  EXPECT_EQ(doc->git.conflicts, before);
  // A list scanned before an edit of this frame resolves nothing.
  text::replace(doc->buffer, 0, 0, "typed\n");
  std::string typed = text_of(doc);
  app::resolve(&w, tab, doc->git.conflicts[0], git::Resolution::Current);
  EXPECT_EQ(text_of(doc), typed);
  app::git_frame_at(&w, clock);
  // Accepting an empty current side deletes the block; a cursor outside every block does nothing.
  const git::Conflict empty_current = doc->git.conflicts[1];
  put_cursor(tab, empty_current.current_marker.end);
  run("merge-conflict.accept.current", &w, tab);
  std::string deleted = typed;
  deleted.erase(size_t(empty_current.whole.start), size_t(empty_current.whole.end - empty_current.whole.start));
  EXPECT_EQ(text_of(doc), deleted);
  app::git_frame_at(&w, clock);
  ASSERT_EQ(doc->git.conflicts.size(), 2u);
  put_cursor(tab, 0);
  run("merge-conflict.accept.both", &w, tab);
  EXPECT_EQ(text_of(doc), deleted);
}

TEST_F(Conflicts, StagedPathLosesItsBandsThoughMarkersRemain) {
  Home::sh(r, "git add f.txt");
  git::refresh_request(w.git.refresh);
  settle_marks();
  EXPECT_NE(text_of(doc).find("<<<<<<<"), std::string::npos);
  EXPECT_TRUE(doc->git.conflicts.empty());
  EXPECT_TRUE(doc->git.bands.empty() && doc->git.lenses.empty());
}

// Hunk commands: line 5 has a staged change and an unstaged one over it, line 20 an unstaged one.
struct Hunk_Commands : git_window::Marks_Window {
  std::string r;
  app::Document *doc = nullptr;
  app::Tab *tab = nullptr;
  void SetUp() override {
    r = home.repo("r");
    std::ofstream(r + "/g.txt") << numbered(30);
    Home::sh(r,
             "git add g.txt && git commit -qm thirty && sed -i 's/^5$/staged 5/' g.txt && git add g.txt && "
             "sed -i 's/^staged 5$/again 5/; s/^20$/twenty/' g.txt");
    open(r);
    doc = open_document(r + "/g.txt");
    tab = tab_of(doc);
    settle_marks();
    ASSERT_EQ(doc->git.marks.size(), 3u);
  }
  void on_line(int64_t line) { put_cursor(tab, text::line_start(doc->buffer->root, line) + 1); }
  std::string index_text() { return sh_out(r, "git show :g.txt") + "\n"; }
};

TEST_F(Hunk_Commands, TakeTheHunkUnderTheCursor) {
  // Nothing under the cursor: nothing starts.
  on_line(9);
  for (const char *id : {"git.stageSelectedRanges", "git.unstageSelectedRanges", "git.revertSelectedRanges"})
    run(id, &w, tab);
  EXPECT_FALSE(w.git.operation);
  // Line 5 has both marks: staging takes the unstaged change.
  on_line(4);
  app::Hunk_At at = app::hunk_at_cursor(tab, false);
  EXPECT_TRUE(at.found && !at.ref.staged && at.ref.index == 0);
  run("git.stageSelectedRanges", &w, tab);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Stage);
  finish_operation();
  std::string staged = numbered(30);
  staged.replace(staged.find("\n5\n") + 1, 1, "again 5");
  EXPECT_EQ(index_text(), staged);
  git::refresh_request(w.git.refresh);
  settle_marks();
  // Unstaging takes the staged one: the index is HEAD's again.
  run("git.unstageSelectedRanges", &w, tab);
  EXPECT_EQ(w.git.operation_kind, app::Git_Op::Unstage);
  finish_operation();
  EXPECT_EQ(index_text(), numbered(30));
  // Reverting line 20 puts the index's line back in the buffer.
  git::refresh_request(w.git.refresh);
  settle_marks();
  on_line(19);
  run("git.revertSelectedRanges", &w, tab);
  EXPECT_EQ(text_of(doc).find("twenty"), std::string::npos);
  EXPECT_NE(text_of(doc).find("again 5"), std::string::npos);
  EXPECT_TRUE(asked.empty());
}

TEST(Hunk_Preview, LinesPrefixesAndTheRest) {
  std::string text = "zero\r\n" + numbered(31) + "last";
  app::Preview_Lines p = app::preview_of(text, 1, 31, "- ");
  ASSERT_EQ(p.lines.size(), 30u);
  EXPECT_EQ(p.lines[0], "- 1");
  EXPECT_EQ(p.lines[29], "- 30");
  EXPECT_EQ(p.more, 1);
  p = app::preview_of(text, 0, 1, "+ ");
  EXPECT_EQ(p.lines, std::vector<std::string>{"+ zero"});
  EXPECT_EQ(app::preview_of(text, 32, 1, "+ ").lines, std::vector<std::string>{"+ last"});
  EXPECT_TRUE(app::preview_of(text, 40, 2, "+ ").lines.empty());
}

}
