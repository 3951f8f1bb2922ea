// The workspace's commands run by id on a window without a display: closing, reopening, pinning
// and cycling tabs, groups, the side bar, the active file's path and handing it to the desktop.
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/documents/open.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include "command_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/launch.h"
#include "platform/reveal.h"
#include "platform/window.h"
#include "support/eventually.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

struct Workspace_Commands : Command_Fixture {
  void TearDown() override {
    // The opener is a global of the platform code. Resetting it here, before the base class cleans
    // up, keeps a later test from starting the script that this one wrote into its directory.
    platform::opener_program = "xdg-open";
    Command_Fixture::TearDown();
  }

  // The name becomes the document's text, not a path: row() prints the texts, and so a tab can be
  // recognised by the name it was opened with.
  app::Tab *open(const char *name, bool pinned = false) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, app::document_new(ws, name));
    app::place_tab(ws, ws.active, t, false);
    // Pinning goes by the tab's index in its group, which is known once the tab has been placed.
    if (pinned)
      app::set_pinned(ws.active, app::tab_location(ws, t).index, true);
    return t;
  }
  // The active group's tabs by their texts, the active one starred, pinned ones marked "^".
  std::string row(app::Split_Node *leaf = nullptr) {
    // Without an argument this reads the group that is active at the time of the call, which a
    // command may have changed since the last one. The marks follow the text in a fixed order, so
    // an active pinned tab reads "p^*".
    app::Editor_Group &g = *(leaf ? leaf : ws.active)->group;
    std::string out;
    for (size_t i = 0; i < g.tabs.size(); i++) {
      if (!out.empty())
        out += ' ';
      out += text::to_string(g.tabs[i]->document->buffer->root);
      if (g.tabs[i]->pinned)
        out += '^';
      if (int64_t(i) == g.active_tab)
        out += '*';
    }
    return out;
  }
  // A stand-in for xdg-open that writes each argument it got on a line of its own, into a file that
  // appears whole once it is done.
  std::string opener_log;
  void fake_opener() {
    opener_log = (dir / "args").string();
    std::string fake = (dir / "fake-open").string();
    // One line per argument makes a path that was split into several arguments visible. The script
    // writes under a temporary name and renames at the end, so once the log exists it is complete.
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << opener_log
                        << ".tmp'\nmv '" << opener_log << ".tmp' '" << opener_log << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    platform::opener_program = fake;
  }
  // The opener runs on its own: waits (a minute at most) for what it was given, and for the thread
  // that started it to end (it read the environment, which the next test may change).
  std::string opener_arguments() {
    // The result of the wait is ignored: if the log never appears, reading it gives an empty
    // string and the caller's comparison fails.
    test_support::eventually([&] { return fs::exists(opener_log) && platform::reveals_running() == 0; });
    std::ifstream in(opener_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string make_file(const char *name, const char *text) {
    // The name may contain a folder, which has to exist already, as opening the stream does not
    // create it.
    std::string path = (dir / name).string();
    std::ofstream(path) << text;
    return path;
  }
};

TEST_F(Workspace_Commands, ClosingTheActiveEditorSparesPinnedTabsAndEmptyGroupsGo) {
  open("p", true);
  app::Tab *a = open("a");
  open("b");
  app::focus_step(ws, ws.active, app::tab_location(ws, a).index);
  run("workbench.action.closeActiveEditor");
  EXPECT_EQ(row(), "p^ b*");
  app::focus_step(ws, ws.active, 0);
  // With the pinned tab active, the command closes nothing and moves on to b. The next run
  // therefore closes b, and the one after that finds only the pinned tab.
  run("workbench.action.closeActiveEditor");
  EXPECT_EQ(row(), "p^ b*") << "a pinned tab stays; the first unpinned one is shown";
  run("workbench.action.closeActiveEditor");
  run("workbench.action.closeActiveEditor");
  EXPECT_EQ(row(), "p^*") << "only pinned tabs: nothing happens";

  // Splitting directly, and not by the command, gives a group without tabs. Closing in such a
  // group removes the group itself and makes the remaining one active again.
  app::split(ws, ws.active, app::Axis::Columns, false);
  ASSERT_EQ(app::leaves(ws).size(), 2u);
  EXPECT_EQ(row(), "");
  run("workbench.action.closeActiveEditor");
  EXPECT_EQ(app::leaves(ws).size(), 1u) << "the empty split group is removed";
  EXPECT_EQ(row(), "p^*");
}

TEST_F(Workspace_Commands, NextAndPreviousEditorWrapAround) {
  open("a");
  open("b");
  open("c");
  // The last tab opened is the active one, so the step forward from c wraps round to a, and the
  // step back from there wraps to c.
  run("workbench.action.nextEditor");
  EXPECT_EQ(row(), "a* b c");
  run("workbench.action.previousEditor");
  EXPECT_EQ(row(), "a b c*");
  // Changing the tab also takes the keyboard from the side bar back to the editor.
  w.focus = app::Focus::Sidebar;
  run("workbench.action.previousEditor");
  EXPECT_EQ(row(), "a b* c");
  EXPECT_EQ(w.focus, app::Focus::Editor);
}

TEST_F(Workspace_Commands, KeepPinAndUnpin) {
  app::Tab *a = open("a");
  open("b");
  app::Tab *t = app::tab_new(ws);
  app::tab_bind(t, app::document_new(ws, "c"));
  // Placed by hand because open() passes false here: this tab starts as a preview, which the
  // command for keeping it must end.
  app::place_tab(ws, ws.active, t, true);
  run("workbench.action.keepEditor");
  EXPECT_FALSE(t->preview);
  run("workbench.action.pinEditor");
  // Pinning moves the tab from the end of the row to the front. Unpinning takes off the mark but
  // leaves the tab where it is.
  EXPECT_EQ(row(), "c^* a b");
  run("workbench.action.unpinEditor");
  EXPECT_EQ(row(), "c* a b");
  (void)a;
}

TEST_F(Workspace_Commands, ReopenTakesTheNewestClosedPathThatStillExists) {
  std::string older = make_file("older.txt", "older");
  std::string gone = make_file("gone.txt", "gone");
  std::string newest = make_file("newest.txt", "newest");
  // The newest path is at the back. The command takes gone.txt first, drops it because the file no
  // longer exists, and opens newest.txt, leaving the older path for another run.
  w.closed = {older, newest, gone};
  fs::remove(gone);
  run("workbench.action.reopenClosedEditor");
  ASSERT_NE(app::active_tab(&w), nullptr);
  EXPECT_EQ(app::tab_path(app::active_tab(&w)), newest);
  EXPECT_EQ(w.closed, std::vector<std::string>{older}) << "the deleted path was dropped on the way";
}

TEST_F(Workspace_Commands, ClosingAllKeepsPinnedTabsAndClosingOthersKeepsTheActiveOne) {
  open("p", true);
  open("a");
  run("workbench.action.splitEditor");
  open("b");
  // The node is kept across the command, so the check below also relies on the first group being
  // the one that survives.
  app::Split_Node *first = app::leaves(ws)[0];
  run("workbench.action.closeAllEditors");
  EXPECT_EQ(app::leaves(ws).size(), 1u) << "the emptied second group went";
  EXPECT_EQ(row(first), "p^*");

  open("x");
  app::Tab *y = open("y");
  open("z");
  app::focus_step(ws, ws.active, app::tab_location(ws, y).index);
  // The pinned tab is spared along with the active one; x and z on either side of it go.
  run("workbench.action.closeOtherEditors");
  EXPECT_EQ(row(), "p^ y*");
}

TEST_F(Workspace_Commands, SplittingAndFocusingGroups) {
  open("a");
  run("workbench.action.focusSecondEditorGroup");
  ASSERT_EQ(app::leaves(ws).size(), 2u) << "focusing the second group when there is one splits";
  EXPECT_EQ(ws.active, app::leaves(ws)[1]);
  EXPECT_EQ(row(), "a*") << "the new group shows a copy";
  // The groups are counted in the order of leaves(), and focusing one that exists does not split.
  run("workbench.action.focusFirstEditorGroup");
  EXPECT_EQ(ws.active, app::leaves(ws)[0]);
  run("workbench.action.splitEditorDown");
  ASSERT_EQ(app::leaves(ws).size(), 3u);
  // Splitting downwards puts the first group under a parent that stacks its children, while the
  // second group stays beside them.
  EXPECT_EQ(app::leaves(ws)[0]->parent->axis, app::Axis::Rows);
  run("workbench.action.focusThirdEditorGroup");
  EXPECT_EQ(ws.active, app::leaves(ws)[2]);
}

TEST_F(Workspace_Commands, SideBarAndExplorerView) {
  w.focus = app::Focus::Sidebar;
  run("workbench.action.toggleSidebarVisibility");
  EXPECT_FALSE(w.sidebar_visible);
  EXPECT_EQ(w.focus, app::Focus::Editor) << "hiding the side bar gives the editor the keyboard";
  run("workbench.action.toggleSidebarVisibility");
  EXPECT_TRUE(w.sidebar_visible);
  // The bar is hidden and shows another view, set directly, so the command has three things to do:
  // show the bar, switch the view and move the keyboard there.
  w.sidebar_visible = false;
  w.sidebar_view = app::Sidebar_View::Database;
  run("workbench.view.explorer");
  EXPECT_TRUE(w.sidebar_visible);
  EXPECT_EQ(w.sidebar_view, app::Sidebar_View::Explorer);
  EXPECT_EQ(w.focus, app::Focus::Sidebar);
}

TEST_F(Workspace_Commands, NewUntitledFileAndTheActivePathOnTheClipboard) {
  run("workbench.action.files.newUntitledFile");
  ASSERT_NE(app::active_tab(&w), nullptr);
  EXPECT_FALSE(app::active_tab(&w)->document->has_path);
  // A known text on the clipboard shows that the command leaves it alone for a file without a
  // path, instead of copying an empty string.
  board = "kept";
  run("workbench.action.files.copyPathOfActiveFile");
  EXPECT_EQ(board, "kept") << "untitled: nothing to copy";
  std::string path = make_file("a b.txt", "x");
  ASSERT_TRUE(app::open_path(&w, path, false, {}));
  run("workbench.action.files.copyPathOfActiveFile");
  EXPECT_EQ(board, path);
}

TEST_F(Workspace_Commands, RevealHandsTheContainingFolderToTheDesktopAsOneArgument) {
  fake_opener();
  // The folder's name has spaces, both kinds of quotes, a semicolon and two forms of command
  // substitution. A shell reading it would split it or run the touch, which would leave the file
  // looked for at the end.
  fs::path odd = dir / "it's $(touch pwned); `x` \"q\"";
  fs::create_directories(odd);
  std::string path = make_file((odd.filename().string() + "/a.txt").c_str(), "x");
  ASSERT_TRUE(app::open_path(&w, path, false, {}));
  run("workbench.action.files.revealActiveFileInWindows");
  // One line in the log means one argument, and it names the folder, not the file in it.
  EXPECT_EQ(opener_arguments(), odd.string() + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned")) << "no shell read the path";
}

TEST_F(Workspace_Commands, TheLogsFolderIsMadeAndOpened) {
  fake_opener();
  // This folder does not exist yet, so the command has to create it and the logs folder inside
  // before handing the path over.
  std::string config = (dir / "config").string();
  setenv("ORVEX_CONFIG_DIR", config.c_str(), 1);
  run("orvex.openLogs");
  unsetenv("ORVEX_CONFIG_DIR");
  EXPECT_EQ(opener_arguments(), config + "/logs\n");
  EXPECT_TRUE(fs::is_directory(config + "/logs"));
}

TEST_F(Workspace_Commands, BackAndForwardThroughTheHistory) {
  std::string a = make_file("a.txt", "aaaa");
  std::string b = make_file("b.txt", "bbbb");
  // The history is written by hand with the position on its second entry, and neither file is
  // open, so each step has to open the file it leads to.
  w.history.entries = {{a, 2}, {b, 1}};
  w.history.index = 1;
  run("workbench.action.navigateBack");
  ASSERT_NE(app::active_tab(&w), nullptr);
  EXPECT_EQ(app::tab_path(app::active_tab(&w)), a);
  EXPECT_EQ(w.history.index, 0);
  run("workbench.action.navigateBack");
  EXPECT_EQ(w.history.index, 0) << "nothing before the first entry";
  run("workbench.action.navigateForward");
  EXPECT_EQ(app::tab_path(app::active_tab(&w)), b);
}

}
