// A work-tree diff tab in a real window under Xvfb: Alt+F5 and Shift+Alt+F5 walk the changes of
// the pane that has the keyboard and wrap at both ends, a click puts the keyboard into the left
// pane, the toolbar's arrow runs the next change, and the wheel scrolls both panes together with
// unchanged lines level across the padding. With modal editing on, each pane has its own modal
// state, caret and search matches. Run under tools/capture it saves the left pane's search prompt
// and match:
//   ORVEX_BIN=build/release/tests/app_git_window_test tools/capture OUTDIR --gtest_filter='Diff*'
#include "gui_fixture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/diff_tab.h"
#include "app/project/folder_open.h"
#include "app/shell/panes.h"
#include "app/shell/window.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "editor/selection.h"
#include "git/git_fixture.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace {

using git_fixture::Home;

struct Diff_Window : ::testing::Test {
  git_fixture::Home home;
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;
  std::string repo, win;
  app::Tab *tab = nullptr;

  void SetUp() override {
    fixture::start();
    repo = home.repo("repo");
    // 80 lines; in the work tree line 3 changed, three lines added after line 30, lines 61-62
    // deleted.
    std::string lines;
    for (int i = 1; i <= 80; i++) lines += "line " + std::to_string(i) + "\n";
    std::ofstream(repo + "/f.txt") << lines;
    Home::sh(repo,
             "git add -A && git commit -qm lines && sed -i 's/^line 3$/line three/; "
             "s/^line 30$/line 30\\nnew a\\nnew b\\nnew c/; /^line 61$/d; /^line 62$/d' f.txt");
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1100, 700);
    ASSERT_TRUE(fixture::focus(p));
    app::register_commands();
    win = std::to_string(p->x11_window);
    w->open_wait = 10'000'000'000;
    ASSERT_TRUE(app::open_folder(w, repo, {}));
    ASSERT_TRUE(frames_until("the status", [&] { return w->git.status != nullptr; }));
    tab = app::open_diff(w, repo + "/f.txt", app::Diff_Kind::Working_Tree, false);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(frames_until("the diff drawn", [&] {
      return tab->diff->layout.hunks.size() == 3 && !tab->view.rows.empty() && !tab->inner->view.rows.empty();
    }));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
  }
  bool frames_until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(p);
      return condition();
    });
  }
  void input(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = p->frames;
    frames_until("frames", [&] { return p->frames > seen + 2; });
  }
  void move_to(float x, float y) {
    input("mousemove --window " + win + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
  }
  // The pane's rectangle of the last frame.
  const float *pane() const { return w->workspace.active->group->pane; }
  // Under tools/capture: two more frames, then the screen is saved.
  void capture(const char *name) {
    if (!getenv("ORVEX_CAPTURE_DIR"))
      return;
    uint64_t seen = p->frames;
    frames_until("frames before the capture", [&] { return p->frames > seen + 1; });
    fixture::announce_capture(name);
  }
  // The y of the first row of a line in a view, or -1.
  static float row_y(const app::Tab *t, int64_t line) {
    for (const ui::View_Row &r : t->view.rows)
      if (r.first && r.line == line)
        return r.y;
    return -1;
  }
};

TEST_F(Diff_Window, ChangeKeysButtonsAndTheSharedScroll) {
  // The right pane has the keyboard first: its caret walks the changes' new lines.
  const int64_t right_lines[] = {2, 30, 63, 2};
  for (int64_t line : right_lines) {
    input("key --window " + win + " alt+F5");
    EXPECT_TRUE(
        frames_until("the caret on line " + std::to_string(line), [&] { return app::primary_line(tab) == line; }));
  }
  input("key --window " + win + " shift+alt+F5");
  EXPECT_TRUE(frames_until("previous wraps to the last change", [&] { return app::primary_line(tab) == 63; }));

  // A click in the left pane gives it the keyboard; the keys then walk the old lines.
  const float *r = pane();
  const float body_y = r[1] + app::TAB_BAR_HEIGHT + app::BREADCRUMB_HEIGHT;
  move_to(r[0] + 200, body_y + 60);
  input("click 1");
  EXPECT_TRUE(tab->diff_shows_inner);
  const int64_t before = app::primary_line(tab->inner);
  input("key --window " + win + " alt+F5");
  EXPECT_TRUE(frames_until("the left caret moved to a change", [&] {
    const int64_t l = app::primary_line(tab->inner);
    return l != before && (l == 2 || l == 30 || l == 60);
  }));
  EXPECT_EQ(app::primary_line(tab), 63) << "the right caret stays";

  // The toolbar's down arrow: next change in the pane with the keyboard.
  const int64_t from = app::primary_line(tab->inner);
  move_to(r[0] + r[2] - 74 + 44 + 10, r[1] + app::TAB_BAR_HEIGHT + 15);
  input("click 1");
  EXPECT_TRUE(frames_until("the button's next change", [&] { return app::primary_line(tab->inner) != from; }));

  // The wheel over the right pane scrolls both; an unchanged old line k stays level with new
  // line k + 3 between the addition and the deletion.
  move_to(r[0] + r[2] * 0.75f, body_y + 200);
  const float scroll = tab->diff->scroll;
  input("click 5");
  input("click 5");
  EXPECT_TRUE(frames_until("scrolled", [&] { return tab->diff->scroll != scroll; }));
  for (int64_t k = 32; k < 58; k++) {
    const float left = row_y(tab->inner, k), right = row_y(tab, k + 3);
    if (left >= 0 && right >= 0) {
      EXPECT_EQ(left, right) << "old line " << k;
    }
  }
  EXPECT_GT(tab->diff->scroll, 0);
}

// A binary file's work-tree diff shows no pane: keys typed in it edit nothing, and Ctrl+S with
// trimming on writes the file's bytes back as they were.
TEST_F(Diff_Window, KeysInABinaryFilesDiffEditNothing) {
  const std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR  \n\0\0", 21);
  std::ofstream(repo + "/img.png", std::ios::binary) << bytes + "a";
  Home::sh(repo, "git add img.png && git commit -qm image");
  std::ofstream(repo + "/img.png", std::ios::binary) << bytes + "b";
  app::Tab *image = app::open_diff(w, repo + "/img.png", app::Diff_Kind::Working_Tree, false);
  ASSERT_TRUE(image);
  image->editor.settings.trim_trailing_whitespace = true;
  const uint64_t shown = p->frames;
  ASSERT_TRUE(frames_until("the binary diff drawn", [&] { return image->diff->binary && p->frames > shown + 2; }));
  const text::File_Stamp before = image->document->stamp;
  input("type --window " + win + " abc");
  input("key --window " + win + " BackSpace Return ctrl+v");
  EXPECT_FALSE(app::document_modified(image->document));
  input("key --window " + win + " ctrl+s");
  ASSERT_TRUE(frames_until("the save", [&] { return !image->document->save_job && image->document->stamp != before; }));
  EXPECT_EQ(Home::out(repo, "cat img.png"), bytes + "b");
}

// Modal editing in both panes: the left pane's keys go to its own state and are drawn with the
// mode's caret, the prompt shows while a search is typed, the search's matches are in the pane
// with the keys, a selection made outside the engine brings the mode in line once drawn, and the
// right pane has a state of its own.
TEST_F(Diff_Window, ModalEditingInBothPanes) {
  app::vim_set_enabled(w, true);
  const float *r = pane();
  const float body_y = r[1] + app::TAB_BAR_HEIGHT + app::BREADCRUMB_HEIGHT;
  move_to(r[0] + 200, body_y + 60);
  input("click 1");
  ASSERT_TRUE(tab->diff_shows_inner);
  app::Tab *left = tab->inner;
  const int64_t line = app::primary_line(left);
  input("key --window " + win + " j");
  EXPECT_TRUE(frames_until("j moving the left caret", [&] { return app::primary_line(left) == line + 1; }));
  ASSERT_TRUE(left->vim_active);
  EXPECT_FALSE(tab->vim_active);
  EXPECT_EQ(left->view.cursor_shape, ui::Cursor_Shape::Block);
  ASSERT_EQ(left->view.modal_carets.size(), 1u);
  EXPECT_EQ(left->view.modal_carets[0], left->editor.selections[0].head);
  EXPECT_EQ(app::vim_status(w), "-- NORMAL --");

  input("type --window " + win + " '/line 7'");
  EXPECT_TRUE(frames_until("the search prompt", [&] { return w->vim_prompt == "/line 7"; }));
  EXPECT_EQ(left->view.cursor_shape, ui::Cursor_Shape::Bar);
  capture("diff-vim-search-prompt");
  input("key --window " + win + " Return");
  const int64_t at = int64_t(text::to_string(left->editor.buffer->root).find("line 7\n"));
  EXPECT_TRUE(frames_until("the match shown in the left pane", [&] {
    const std::span<const ui::Byte_Range> m = left->view.find_matches;
    return !m.empty() && m[0].start == at && m[0].end == at + 6;
  }));
  EXPECT_EQ(left->editor.selections[0].head, at);
  EXPECT_TRUE(tab->view.find_matches.empty()) << "the right pane has no modal state yet";
  capture("diff-vim-search-match");

  // A selection made outside the engine (as a drag would) starts Visual mode after the frame.
  editor::select_range(left->editor, at, at + 4);
  EXPECT_TRUE(frames_until("Visual mode", [&] { return left->vim.mode == vim::Mode::Visual; }));
  EXPECT_EQ(app::vim_status(w), "-- VISUAL --");
  input("key --window " + win + " Escape");

  // The right pane: a state of its own, the status following the pane with the keys.
  move_to(r[0] + r[2] * 0.75f, body_y + 60);
  input("click 1");
  ASSERT_FALSE(tab->diff_shows_inner);
  const int64_t right_line = app::primary_line(tab);
  input("key --window " + win + " j");
  EXPECT_TRUE(frames_until("j moving the right caret", [&] { return app::primary_line(tab) == right_line + 1; }));
  ASSERT_TRUE(tab->vim_active);
  EXPECT_EQ(tab->view.cursor_shape, ui::Cursor_Shape::Block);
  EXPECT_EQ(app::vim_status(w), "-- NORMAL --");
  EXPECT_EQ(left->vim.mode, vim::Mode::Normal);
}

}
