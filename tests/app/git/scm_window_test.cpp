// The Source Control view in a real window under Xvfb on a real repository, driven by real keys
// and clicks: Ctrl+Shift+G shows it with the message box focused, typed text goes into the box,
// Ctrl+Enter there commits it, a click on an untracked row opens the file as a preview and a
// double click keeps it, a right click opens the row menu, and a click on the header folds the
// section.
#include "scm_regions.h"
#include "scm_window_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/documents/open.h"
#include "app/git/scm_view.h"
#include "app/shell/input.h"
#include "git/status.h"

namespace {

using git_fixture::Home;

struct Scm_Window : scm_window::Repo_Window {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_repo(scm_window::THREE_CHANGES, "the repository's status", [&] {
      return w->git.repo && w->git.status && w->git.status->entries.size() == 3;
    }));
  }
  std::string seen() override {
    return Repo_Window::seen() + ", box focus " +
           (app::holds_keyboard(w, app::Keyboard_Field::Commit_Message) ? "yes" : "no") + ", message \"" +
           w->git.message + "\"";
  }
  // Moves the pointer onto row `index` of the list (group headers counted as rows).
  std::string at_row(int index) {
    ImGuiWindow *r = scm_regions::list_region(w);
    if (!r)
      return "";
    return move_to(r->Pos.x + 60, r->Pos.y + 22 * float(index) + 11 - r->Scroll.y);
  }
  std::string head_subject() { return git_fixture::chomp(Home::out(root, "git log -1 --format=%s")); }
};

TEST_F(Scm_Window, KeysTypeCommitAndRows) {
  xdo("key ctrl+shift+g");
  ASSERT_TRUE(wait("the view with its box focused", [&] {
    return w->sidebar_view == app::Sidebar_View::Source_Control &&
           app::holds_keyboard(w, app::Keyboard_Field::Commit_Message);
  }));
  // Rows: Staged Changes (staged.txt), then Changes (file.txt, notes.md).
  ASSERT_TRUE(wait("the list", [&] { return scm_regions::list_region(w) != nullptr; }));
  const app::Scm_Rows &rows = app::scm_rows(w);
  ASSERT_EQ(rows.groups[1].size(), 1u);
  ASSERT_EQ(rows.groups[2].size(), 2u);
  EXPECT_EQ(rows.groups[2][1].entry->path, "notes.md");

  // A click on the untracked row opens it as a preview; a double click keeps it.
  std::string move = at_row(4);
  ASSERT_FALSE(move.empty());
  xdo(move + " click 1");
  ASSERT_TRUE(wait("notes.md as a preview", [&] {
    app::Tab *t = app::active_tab(w);
    return t && app::tab_path(t) == root + "/notes.md" && t->preview;
  }));
  {
    fixture::Long_Double_Click slow(w->platform);
    xdo(move + " click --repeat 2 --delay 50 1");
    ASSERT_TRUE(wait("notes.md kept", [&] {
      app::Tab *t = app::active_tab(w);
      return t && app::tab_path(t) == root + "/notes.md" && !t->preview;
    }));
  }

  // A right click on the modified row opens the row menu on it.
  xdo(at_row(3) + " click 3");
  ASSERT_TRUE(wait("the row menu", [&] {
    ImGui::SetCurrentContext(w->gui);
    return ImGui::IsPopupOpen("##scm-row-menu", ImGuiPopupFlags_AnyPopupId);
  }));
  EXPECT_EQ(app::scm_view(w).menu_path, root + "/file.txt");
  xdo("key Escape");

  // Typed into the box, committed with Ctrl+Enter: the staged file only, and the box emptied.
  app::run_command(w, "workbench.view.scm");
  ASSERT_TRUE(
      wait("the box focused again", [&] { return app::holds_keyboard(w, app::Keyboard_Field::Commit_Message); }));
  xdo("type --delay 20 'First line'");
  ASSERT_TRUE(wait("the typed message", [&] { return std::string(w->git.message) == "First line"; }));
  xdo("key ctrl+Return");
  ASSERT_TRUE(wait("the commit", [&] { return head_subject() == "First line" && w->git.message[0] == 0; }));
  EXPECT_EQ(git_fixture::chomp(Home::out(root, "git show --name-only --format= HEAD")), "staged.txt");
  ASSERT_TRUE(wait("the new status", [&] { return app::scm_rows(w).groups[1].empty(); }));

  // A click on the header folds the section: no list any more. The header lies above the empty
  // box (26), the gap (8), the button (a frame and 2) and the gap (6) before the list.
  // The new status can still move the list for a frame or two: its place is read once it held
  // still over two frames.
  float last_y = -1;
  uint64_t last_frame = 0;
  ASSERT_TRUE(wait("the list in its place", [&] {
    ImGuiWindow *l = scm_regions::list_region(w);
    if (!l || w->platform->frames == last_frame)
      return false;
    const bool still = l->Pos.y == last_y;
    last_y = l->Pos.y;
    last_frame = w->platform->frames;
    return still;
  }));
  ImGuiWindow *r = scm_regions::list_region(w);
  ASSERT_TRUE(r);
  const float button_h = GImGui->FontSize + 2 * GImGui->Style.FramePadding.y + 2;
  const float header_y = r->Pos.y - (26 + 26 + 8 + button_h + 6) + 11;
  xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " + std::to_string(int(r->Pos.x + 60)) + " " +
      std::to_string(int(header_y)) + " click 1");
  ASSERT_TRUE(wait("the section folded", [&] { return app::scm_view(w).collapsed; }));
  ASSERT_TRUE(wait("no list", [&] { return scm_regions::list_region(w) == nullptr; }));
}

}
