// The hunk popup of a real window under Xvfb: a click on a gutter mark opens it 8 pixels right of
// and below the pointer with the hunk's lines in red and green; it stays open while typing changes
// other hunks and its button then stages the hunk at its new index; typing that removes its hunk
// closes it, and so does closing its tab; its buttons do nothing while another git operation
// runs; a click on a conflict's action resolves that block.
#include "gui_fixture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/git_ops.h"
#include "app/git/git_hunks.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/diff_job.h"
#include "git/git_fixture.h"
#include "git/job.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "ui/widgets.h"

namespace {

using git_fixture::Home;

std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) s += std::to_string(i) + "\n";
  return s;
}

struct Hunk_Popup_Window : ::testing::Test {
  git_fixture::Home home;
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;
  std::string repo, win;

  void SetUp() override {
    fixture::start();
    repo = home.repo("repo");
    // f.txt: line 5 changed and lines 40-70 joined into one; g.txt: line 2 changed; c.txt: a
    // conflict left by a merge.
    std::ofstream(repo + "/f.txt") << numbered_lines(80);
    std::ofstream(repo + "/g.txt") << numbered_lines(5);
    std::ofstream(repo + "/c.txt") << "top\nbase\nend\n";
    Home::sh(repo,
             "git add -A && git commit -qm files && git branch topic && sed -i 's/^base$/ours/' c.txt && "
             "git commit -qam ours && git checkout -q topic && sed -i 's/^base$/theirs/' c.txt && "
             "git commit -qam theirs && git checkout -q main && (git merge -q topic >/dev/null 2>&1 || true) && "
             "sed -i 's/^5$/five/; 40,70d; 39a joined' f.txt && sed -i 's/^2$/two/' g.txt");
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1000, 700);
    ASSERT_TRUE(fixture::focus(p));
    app::register_commands();
    win = std::to_string(p->x11_window);
    w->open_wait = 10'000'000'000;
    ASSERT_TRUE(app::open_folder(w, repo, {}));
    ASSERT_TRUE(frames_until("the status", [&] { return w->git.status != nullptr; }));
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
  void frames(int n = 2) {
    uint64_t seen = p->frames;
    frames_until("frames", [&] { return p->frames > seen + uint64_t(n); });
  }
  app::Tab *open(const std::string &name, size_t marks) {
    app::open_path(w, repo + "/" + name, false, {});
    app::Tab *tab = app::active_tab(w);
    EXPECT_TRUE(
        frames_until(name + "'s marks", [&] { return tab->document && tab->document->git.marks.size() == marks; }));
    return tab;
  }
  void input(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    frames();
  }
  // The open popup's window, or null.
  ImGuiWindow *popup() {
    ImGui::SetCurrentContext(w->gui);
    for (const ImGuiPopupData &d : GImGui->OpenPopupStack)
      if (d.Window && d.Window->Active)
        return d.Window;
    return nullptr;
  }
  int vertices_in(ImGuiWindow *win_, uint32_t rgb) {
    uint32_t c = ui::gui_color(rgb);
    int n = 0;
    for (const ImDrawVert &v : win_->DrawList->VtxBuffer) n += v.col == c;
    return n;
  }
  // The middle of the first row of a line in the tab's view; no such row: {-1, -1}.
  ImVec2 row_of(app::Tab *tab, int64_t line) {
    for (const ui::View_Row &r : tab->view.rows)
      if (r.first && r.line == line)
        return ImVec2(0, r.y + tab->view.row_height / 2);
    return ImVec2(-1, -1);
  }
  void click_at(float x, float y) {
    input("mousemove --window " + win + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    input("click 1");
  }
};

TEST_F(Hunk_Popup_Window, OpensAtTheMarkFollowsItsHunkAndStages) {
  app::Tab *tab = open("f.txt", 2);
  ASSERT_TRUE(tab);
  app::Document *doc = tab->document;
  ImVec2 at = row_of(tab, 4);
  ASSERT_GE(at.y, 0);
  const float mark_x = tab->view.text_x - 18;
  click_at(mark_x, at.y);
  ImGuiWindow *pw = nullptr;
  ASSERT_TRUE(frames_until("the popup", [&] { return (pw = popup()) != nullptr; }));
  EXPECT_EQ(pw->Pos.x, float(int(mark_x)) + 8);
  EXPECT_EQ(pw->Pos.y, float(int(at.y)) + 8);
  const theme::Palette &pal = ui::look().palette;
  EXPECT_GT(vertices_in(pw, pal.red), 0) << "the old line";
  EXPECT_GT(vertices_in(pw, pal.green), 0) << "the new line";
  EXPECT_GT(vertices_in(pw, pal.subtext0), 0) << "the title";
  EXPECT_FALSE(w->hunk_popup.staged);

  // Typing that changes only another line (no line added) keeps the hunk as it was: the popup
  // stays, and its hunk is now the second.
  text::replace(doc->buffer, 0, 1, "one");
  ASSERT_TRUE(frames_until("the new hunk", [&] {
    return doc->git.unstaged && doc->git.unstaged->version == doc->buffer->version &&
           doc->git.unstaged->hunks.size() == 3;
  }));
  frames();
  ASSERT_TRUE((pw = popup()));
  // "Stage Change" is the first button of the last row.
  click_at(pw->Pos.x + 16, pw->Pos.y + pw->Size.y - 14);
  ASSERT_TRUE(frames_until("the popup closed", [&] { return popup() == nullptr; }));
  ASSERT_TRUE(frames_until("the stage done", [&] { return !w->git.operation; }));
  std::string index = Home::out(repo, "git show :f.txt"), head = numbered_lines(80);
  head.replace(head.find("\n5\n") + 1, 1, "five");
  EXPECT_EQ(index, head) << "only the hunk of line 5 was staged";

  // Typing that removes the shown hunk closes the popup.
  ASSERT_TRUE(frames_until("the marks after staging", [&] {
    return doc->git.staged && doc->git.staged->hunks.size() == 1 && doc->git.unstaged->hunks.size() == 2;
  }));
  app::show_hunk(w, tab, 0, false, 300, 200);
  ASSERT_TRUE(frames_until("the popup of the first line", [&] { return popup() != nullptr; }));
  text::replace(doc->buffer, 0, 3, "1");
  ASSERT_TRUE(frames_until("the popup closed by typing", [&] { return popup() == nullptr; }));
}

TEST_F(Hunk_Popup_Window, ClosingItsTabClosesIt) {
  app::Tab *tab = open("g.txt", 1);
  ASSERT_TRUE(tab);
  app::show_hunk(w, tab, 0, false, 200, 200);
  ASSERT_TRUE(frames_until("the popup", [&] { return popup() != nullptr; }));
  app::Split_Node *leaf = w->workspace.active;
  app::close_tab(w->workspace, leaf, leaf->group->active_tab);
  ASSERT_TRUE(frames_until("the popup closed", [&] { return popup() == nullptr; }));
  EXPECT_EQ(w->hunk_popup.tab, nullptr);
}

TEST_F(Hunk_Popup_Window, AClickOnAConflictActionResolvesIt) {
  app::Tab *tab = open("c.txt", 0);
  ASSERT_TRUE(tab);
  app::Document *doc = tab->document;
  ASSERT_TRUE(frames_until("the lens", [&] { return doc->git.lenses.size() == 1; }));
  frames();
  // The first action starts two cells after the marker line's end.
  const int64_t line = doc->git.lenses[0].line;
  const std::string marker = "<<<<<<< HEAD";
  ImVec2 at = row_of(tab, line);
  ASSERT_GE(at.y, 0);
  click_at(ui::column_x(tab->view, double(marker.size() + 2)) + 10, at.y);
  ASSERT_TRUE(frames_until("the block resolved", [&] { return doc->git.conflicts.empty(); }));
  EXPECT_EQ(text::to_string(doc->buffer->root), "top\nours\nend\n");
}

// An operation that runs until the test lets it end.
std::mutex held_mutex;
std::condition_variable held_cv;
bool held_released = false;
void held_body(git::Job *job) {
  std::unique_lock<std::mutex> lock(held_mutex);
  held_cv.wait(lock, [] { return held_released; });
  job->state = git::Job_State::Ok;
}
void release_held() {
  {
    std::lock_guard<std::mutex> lock(held_mutex);
    held_released = true;
  }
  held_cv.notify_all();
}

TEST_F(Hunk_Popup_Window, ItsButtonsWaitWhileAnOperationRuns) {
  app::Tab *tab = open("g.txt", 1);
  ASSERT_TRUE(tab);
  held_released = false;
  git::Job *held = git::job_start(w->git_runner, repo, repo + "/.git", held_body, {}, nullptr, nullptr);
  app::op_begin(w, held, app::Git_Op::Stage);
  app::show_hunk(w, tab, 0, false, 200, 200);
  ImGuiWindow *pw = nullptr;
  EXPECT_TRUE(frames_until("the popup", [&] { return (pw = popup()) != nullptr; }));
  if (pw) {
    // A click on the disabled "Stage Change" does nothing.
    click_at(pw->Pos.x + 16, pw->Pos.y + pw->Size.y - 14);
    frames();
    EXPECT_NE(popup(), nullptr);
    EXPECT_EQ(w->git.operation, held);
  }
  release_held();
  ASSERT_TRUE(frames_until("the operation over", [&] { return !w->git.operation; }));
  ASSERT_TRUE((pw = popup()));
  click_at(pw->Pos.x + 16, pw->Pos.y + pw->Size.y - 14);
  ASSERT_TRUE(frames_until("the stage done", [&] { return popup() == nullptr && !w->git.operation; }));
  EXPECT_EQ(Home::out(repo, "git show :g.txt"), "1\ntwo\n3\n4\n5\n");
}

}
