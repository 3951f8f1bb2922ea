// The Source Control view's actions in a real window under Xvfb on a real repository, driven by
// the pointer and keys: the hover buttons of rows and group headers run git, and Return on the
// question of a refused checkout keeps every local change.
#include "scm_regions.h"
#include "scm_window_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/documents/open.h"
#include "app/git/git_ops.h"
#include "app/git/scm_view.h"
#include "git/status.h"

namespace {

using git_fixture::Home;

// A window on a repository with a modified file.txt, an untracked notes.md and a staged new
// staged.txt, its first status shown.
struct Scm_Actions : scm_window::Repo_Window {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_repo(scm_window::THREE_CHANGES, "the repository's status", [&] {
      return w->git.repo && w->git.status && w->git.status->entries.size() == 3;
    }));
  }
  std::string seen() override { return Repo_Window::seen() + ", status \"" + porcelain() + "\""; }
};

// The hover buttons of rows and group headers, clicked with the pointer: each runs git, as the
// status then shows.
std::vector<std::string> confirmed, alert_texts;
int confirm_action(const platform::Alert &a) {
  confirmed.push_back(a.message);
  alert_texts.push_back(a.message + ": " + a.informative);
  return platform::SECOND_BUTTON;  // the action, after the default Cancel
}

TEST_F(Scm_Actions, RowAndHeaderButtonsRunTheirActions) {
  confirmed.clear();
  alert_texts.clear();
  platform::alert_answerer = confirm_action;
  app::run_command(w, "workbench.view.scm");
  ASSERT_TRUE(wait("the list", [&] { return scm_regions::list_region(w) != nullptr; }));
  auto move = [&](float x, float y) { xdo(move_to(x, y)); };
  // Button `i` of `n` on list row `index` (group headers counted), found from the list's place;
  // a header's buttons end before its count badge of one digit.
  auto click_button = [&](int index, bool header, int i, int n) {
    ImGuiWindow *r = scm_regions::list_region(w);
    ASSERT_TRUE(r);
    const float x = r->Pos.x, right = r->WorkRect.Max.x;
    const float y = r->Pos.y + 22 * float(index) - r->Scroll.y;
    const float end = header ? right - 12 - (GImGui->FontSize * 0.6f + 12) - 6 : right - 24 - 8;
    // Each step is seen by drawn frames before the next: the row's buttons are drawn only once a
    // frame saw the pointer on the row, and the button takes the click only once a frame saw the
    // pointer on it (a loaded machine can take the three events before one frame).
    auto frames_pass = [&] {
      const uint64_t from = w->platform->frames;
      ASSERT_TRUE(wait("two frames", [&] { return w->platform->frames >= from + 2; }));
    };
    move(x + 60, y + 11);  // onto the row: its buttons show
    frames_pass();
    move(end - 22 * float(n - i) + 10, y + 11);
    frames_pass();
    xdo("click 1");
  };
  // The view's own status in the short form of `git status --porcelain`.
  auto shown_status = [&] {
    auto letter = [](git::Change c) { return " MTADRC?!U"[size_t(c)]; };
    std::string lines;
    if (w->git.status)
      for (const git::Entry &e : w->git.status->entries) {
        const bool untracked = e.work_tree == git::Change::Untracked;
        lines += (lines.empty() ? "" : "\n") + std::string{untracked ? '?' : letter(e.index), letter(e.work_tree)} +
                 " " + std::string(e.path);
      }
    return lines;
  };
  // Git's status on disk, and the view's rows built from it: an action's end only asks for a new
  // status, and rows still laid out from the one before would move under the pointer.
  auto until_status = [&](const std::string &want) {
    const bool shown = wait("git status \"" + want + "\" on disk and in the view", [&] {
      return porcelain() == want && shown_status() == want && !w->git.operation &&
             app::scm_rows(w).groups[1].size() + app::scm_rows(w).groups[2].size() > 0;
    });
    if (!shown)
      ADD_FAILURE() << "the view shows \"" << shown_status() << "\"; alerts: " << testing::PrintToString(alert_texts);
    return shown;
  };
  ASSERT_EQ(porcelain(), " M file.txt\nA  staged.txt\n?? notes.md");
  // Rows: Staged Changes, staged.txt, Changes, file.txt, notes.md.
  click_button(3, false, 2, 3);  // Stage Changes on file.txt
  ASSERT_TRUE(until_status("M  file.txt\nA  staged.txt\n?? notes.md"));
  // Rows: Staged Changes, file.txt, staged.txt, Changes, notes.md.
  click_button(1, false, 1, 2);  // Unstage Changes on file.txt
  ASSERT_TRUE(until_status(" M file.txt\nA  staged.txt\n?? notes.md"));
  // Rows: Staged Changes, staged.txt, Changes, file.txt, notes.md.
  click_button(3, false, 0, 3);  // Open File on file.txt
  ASSERT_TRUE(wait("file.txt opened", [&] {
    app::Tab *t = app::active_tab(w);
    return t && app::tab_path(t) == root + "/file.txt";
  }));
  click_button(3, false, 1, 3);  // Discard Changes on file.txt
  ASSERT_TRUE(until_status("A  staged.txt\n?? notes.md"));
  EXPECT_EQ(confirmed, std::vector<std::string>{"Are you sure you want to discard changes in 'file.txt'?"});
  // Rows: Staged Changes, staged.txt, Changes, notes.md.
  click_button(2, true, 1, 2);  // Stage All Changes
  ASSERT_TRUE(until_status("A  notes.md\nA  staged.txt"));
  Home::sh(root, "echo three >> file.txt && echo n2 >> notes.md");
  ASSERT_TRUE(until_status(" M file.txt\nAM notes.md\nA  staged.txt"));
  // Rows: Staged Changes, notes.md, staged.txt, Changes, file.txt, notes.md.
  click_button(3, true, 0, 2);  // Discard All Changes
  ASSERT_TRUE(until_status("A  notes.md\nA  staged.txt"));
  EXPECT_EQ(confirmed.back(), "Are you sure you want to discard ALL changes in 2 files?");
  EXPECT_EQ(app::scm_view(w).group_collapsed[1] || app::scm_view(w).group_collapsed[2], false)
      << "a button's click is not the header's";
  platform::alert_answerer = nullptr;
}

// A checkout that git refuses for local changes asks, naming every file a forced checkout would
// throw away; Return answers Cancel, and every change stays: the one in the way, an unrelated
// edit and a staged new file.
TEST_F(Scm_Actions, ReturnOnTheRefusedCheckoutsQuestionKeepsEveryChange) {
  Home::sh(root,
           "echo o > other.txt && git add other.txt && git commit -q -m other other.txt && "
           "echo edited >> other.txt && export GIT_INDEX_FILE=.git/topic-index && git read-tree HEAD && "
           "git update-index --cacheinfo 100644,$(echo theirs | git hash-object -w --stdin),file.txt && "
           "git branch topic $(git commit-tree $(git write-tree) -p HEAD -m topic) && rm .git/topic-index");
  const std::string before = porcelain();
  ASSERT_EQ(before, " M file.txt\n M other.txt\nA  staged.txt\n?? notes.md");
  fixture::Test_Window *pump = fixture::open(1020, 0, 200, 200);
  ASSERT_TRUE(fixture::shown(pump));
  ASSERT_TRUE(fixture::focus(w->platform));
  std::string informative;
  std::vector<std::string> buttons;
  fixture::Driver d = fixture::drive(pump, {{"the checkout's question",
                                             [&] {
                                               if (!fixture::dialog_ready(w->platform, 1) || !platform::running_alert)
                                                 return false;
                                               informative = platform::running_alert->informative;
                                               buttons = platform::running_alert->buttons;
                                               return true;
                                             },
                                             "key Return"}});
  platform::current = w->platform;
  app::checkout(w, "topic", false, false);
  fixture::finish(d);
  ASSERT_TRUE(
      wait("the question answered", [&] { return !w->git.operation && fixture::dialog_depth(w->platform) == 0; }));
  EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Force Checkout"}));
  EXPECT_NE(informative.find("file.txt\n  other.txt\n  staged.txt (new)\n"), std::string::npos) << informative;
  EXPECT_EQ(porcelain(), before) << "Cancel kept every change";
  EXPECT_EQ(git_fixture::chomp(Home::out(root, "git branch --show-current")), "main");
  fixture::close(pump);
}

}
