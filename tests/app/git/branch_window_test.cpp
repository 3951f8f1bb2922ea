// The branch picker and the clone in a real window under Xvfb, driven by real keys: typed text
// narrows the branches, Down and Enter check the chosen one out, a text that cannot be a branch
// moves to the create mode where a typed name and Enter create it, the delete mode deletes the
// branch typed; the clone picker takes a typed file:// URL, the save panel's proposal is accepted
// with Enter and the finished clone opens as the window's folder.
#include "scm_window_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/commands.h"
#include "app/git/branch_picker.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "git/git_fixture.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace {

using git_fixture::Home;
namespace fs = std::filesystem;

struct Branch_Window : scm_window::Repo_Window {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(show_window()); }
  std::string seen() override {
    return std::string("popup ") + (w->quick.open ? "open" : "closed") + ", kind " +
           std::to_string(int(w->quick.kind)) + ", text \"" + w->quick.text + "\", selected " +
           std::to_string(w->quick.selected) + ", folder \"" + w->folder + "\"";
  }
  // The popup of `kind` has the keyboard and, but in the create mode, its listing has ended.
  bool picker_ready(ui::Picker_Kind kind) {
    return w->quick.open && !w->quick.focus_pending && w->quick.kind == kind &&
           (kind == ui::Picker_Kind::Create_Branch || (w->git.branch_listing && w->git.branch_listing->done.load()));
  }
  void type(const std::string &text) {
    xdo("type --delay 20 '" + text + "'");
    ASSERT_TRUE(wait("the typed text " + text, [&] { return w->quick.text == text; }));
  }
  static std::string current_branch(const std::string &folder) {
    return git_fixture::chomp(Home::out(folder, "git rev-parse --abbrev-ref HEAD"));
  }
};

TEST_F(Branch_Window, KeysCheckOutCreateAndDeleteBranches) {
  root = fs::canonical(home.repo("demo")).string();
  Home::sh(root, "git branch -q feature/one && git branch -q topic");
  ASSERT_TRUE(app::open_folder(w, root, {}));
  ASSERT_TRUE(wait("the repository", [&] { return w->git.repo && w->git.status; }));

  // "feat": the create row first, then feature/one; Down moves onto the branch.
  app::run_command(w, "git.checkout");
  ASSERT_TRUE(wait("the checkout picker listed", [&] { return picker_ready(ui::Picker_Kind::Checkout); }));
  type("feat");
  app::Branch_Rows rows = app::branch_rows(w, ui::Picker_Kind::Checkout, "feat");
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(std::string(rows.rows[0].label), "+ Create new branch 'feat'");
  EXPECT_EQ(std::string(rows.rows[1].label), "feature/one");
  xdo("key Down");
  ASSERT_TRUE(wait("the branch's row selected", [&] { return w->quick.selected == 1; }));
  xdo("key Return");
  ASSERT_TRUE(wait("feature/one checked out", [&] { return current_branch(root) == "feature/one"; }));
  EXPECT_FALSE(w->quick.open);

  // A blank in the text: the unnamed create row, whose Enter moves to the create mode, empty.
  app::run_command(w, "git.checkout");
  ASSERT_TRUE(wait("the checkout picker again", [&] { return picker_ready(ui::Picker_Kind::Checkout); }));
  type("a b");
  xdo("key Return");
  ASSERT_TRUE(wait("the create mode, empty, without a listing", [&] {
    return picker_ready(ui::Picker_Kind::Create_Branch) && w->quick.text[0] == 0 && !w->git.branch_listing;
  }));
  type("new/x");
  xdo("key Return");
  ASSERT_TRUE(wait("new/x created and current", [&] { return current_branch(root) == "new/x"; }));

  // The delete mode: "topic" is the first row (no create row there) and goes.
  app::run_command(w, "git.deleteBranch");
  ASSERT_TRUE(wait("the delete picker listed", [&] { return picker_ready(ui::Picker_Kind::Delete_Branch); }));
  type("topic");
  xdo("key Return");
  ASSERT_TRUE(wait("topic deleted", [&] { return Home::out(root, "git branch --list topic").empty(); }));
  EXPECT_EQ(current_branch(root), "new/x");
}

TEST_F(Branch_Window, ATypedUrlIsClonedIntoTheProposedFolderWhichOpens) {
  const std::string url = home.bare_remote(home.repo("source"), "tool.git");
  const std::string parent = home.dir / "clones";
  fs::create_directories(parent);
  platform::panel_directory = parent;
  fixture::Test_Window *pump = fixture::open(1020, 0, 200, 200);
  ASSERT_TRUE(fixture::shown(pump));
  ASSERT_TRUE(fixture::focus(w->platform));

  app::run_command(w, "git.clone");
  ASSERT_TRUE(wait("the URL picker", [&] {
    return w->quick.open && !w->quick.focus_pending && w->quick.kind == ui::Picker_Kind::Clone;
  }));
  type(url);
  platform::current = w->platform;
  // The panel runs inside the window's frame: Return there accepts the proposed name.
  fixture::Driver d =
      fixture::drive(pump, {{"the save panel", [&] { return fixture::dialog_ready(w->platform, 1); }, "key Return"}});
  xdo("key Return");
  fixture::finish(d);
  ASSERT_TRUE(wait("the clone opened as the window's folder", [&] { return w->folder == parent + "/tool"; }));
  EXPECT_EQ(Home::out(parent + "/tool", "cat file.txt"), "one\n");
  for (const fs::directory_entry &e : fs::directory_iterator(parent))
    EXPECT_EQ(e.path().filename(), "tool") << "nothing but the clone is left beside it";
  fixture::close(pump);
}

}
