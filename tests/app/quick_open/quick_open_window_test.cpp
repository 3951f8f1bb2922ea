// Quick open in a real application window under Xvfb, driven by real keys: Ctrl+Shift+P opens the
// palette with the cursor after ">", typing narrows it and puts the selection back on the first
// row, Enter runs the chosen command once the popup has closed, Enter without rows keeps it open
// and Escape closes it; files mode opens a file as a normal tab and offers to make a deleted one.
#include "gui_fixture.h"

#include "app/commands/commands.h"
#include "app/project/folder_open.h"
#include "app/project/project_paths.h"
#include "app/workspace/workspace.h"
#include "app/shell/window.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Quick_Open_Window : ::testing::Test {
  app::App_Window *w = nullptr;

  void SetUp() override {
    fixture::start();
    app::register_commands();
    w = app::window_open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::free_commands();
  }
  // Keys to the window, then frames until one saw them.
  void keys(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    fixture::wait_until("a frame after " + args, [&] {
      platform::stamp_activity(w->platform);
      return w->platform->frames > seen + 1;
    });
  }
  bool popup_ready() {
    platform::stamp_activity(w->platform);
    return w->quick.open && !w->quick.focus_pending;
  }
  std::string seen() {
    return std::string("open ") + (w->quick.open ? "yes" : "no") + ", text \"" + w->quick.text + "\", selected " +
           std::to_string(w->quick.selected);
  }
};

TEST_F(Quick_Open_Window, PaletteKeys) {
  keys("key ctrl+shift+p");
  ASSERT_TRUE(fixture::wait_until(
      "the palette's field to take the keyboard", [&] { return popup_ready(); }, [&] { return seen(); }));
  EXPECT_STREQ(w->quick.text, ">");
  // The cursor is after the prefix: typed text follows it.
  // The GUI takes one press or release a frame: the two steps are in once the selection moved.
  keys("key Down Down");
  EXPECT_TRUE(fixture::wait_until(
      "two steps down",
      [&] {
        platform::stamp_activity(w->platform);
        return w->quick.selected == 2;
      },
      [&] { return seen(); }));
  keys("type 'show all'");
  ASSERT_TRUE(fixture::wait_until(
      "the query typed", [&] { return std::string(w->quick.text) == ">show all"; }, [&] { return seen(); }));
  EXPECT_EQ(w->quick.selected, 0) << "typing goes back to the first row";

  // Enter runs "Show All Commands" after the popup closed: it opens the palette again.
  const int32_t generation = w->quick.generation;
  keys("key Return");
  ASSERT_TRUE(fixture::wait_until(
      "the palette opened again by its own command",
      [&] {
        platform::stamp_activity(w->platform);
        return w->quick.generation > generation && w->quick.open;
      },
      [&] { return seen(); }));
  EXPECT_STREQ(w->quick.text, ">");
  ASSERT_FALSE(w->quick.recent_commands.empty());
  EXPECT_EQ(w->quick.recent_commands.front(), "workbench.action.showCommands");

  // A line query without a document: no rows, and Enter leaves the popup open.
  ASSERT_TRUE(fixture::wait_until(
      "the field ready", [&] { return popup_ready(); }, [&] { return seen(); }));
  keys("key BackSpace");
  keys("type :12");
  ASSERT_TRUE(fixture::wait_until(
      "the line query typed", [&] { return std::string(w->quick.text) == ":12"; }, [&] { return seen(); }));
  keys("key Return");
  EXPECT_TRUE(w->quick.open);
  keys("key Escape");
  EXPECT_TRUE(fixture::wait_until(
      "the popup closed",
      [&] {
        platform::stamp_activity(w->platform);
        return !w->quick.open;
      },
      [&] { return seen(); }));
  EXPECT_STREQ(w->quick.text, ":12") << "Escape changes nothing else";

  // Go to line needs an active tab: Ctrl+G without one opens nothing.
  keys("key ctrl+g");
  EXPECT_FALSE(w->quick.open);
}

std::vector<std::string> alerts_seen;

// Files mode over a real folder: Ctrl+P, a typed name and Enter open the file as a normal tab (not
// a preview); a file deleted after its row came is offered to be made again, and "Create File"
// makes and opens it.
TEST_F(Quick_Open_Window, FilesOpenAsNormalTabsAndADeletedOneIsOfferedAgain) {
  test_support::Temp_Dir tmp;
  for (const char *f : {"src/main.c", "docs/gone.txt", "lib/util.c"}) tmp.write(f, "x\n");
  const std::string root = std::filesystem::canonical(tmp.path).string();
  w->open_wait = 60'000'000'000;
  app::open_folder(w, root, {});
  ASSERT_TRUE(fixture::wait_until("the folder's index", [&] {
    platform::stamp_activity(w->platform);
    app::Project_Paths *paths = w->sidebar.project ? app::project_paths(w, w->sidebar.project) : nullptr;
    return paths && paths->relative.size() == 3;
  }));
  auto choose = [&](const char *name) {
    keys("key ctrl+p");
    ASSERT_TRUE(fixture::wait_until(
        "the field ready", [&] { return popup_ready(); }, [&] { return seen(); }));
    keys(std::string("type ") + name);
    ASSERT_TRUE(fixture::wait_until(
        std::string("the rows of ") + name,
        [&] {
          platform::stamp_activity(w->platform);
          return w->quick.query == name && w->quick.results.size() == 1;
        },
        [&] { return seen(); }));
  };
  auto active_path = [&] {
    app::Tab *t = app::active_tab(w);
    return t && t->document ? t->document->path : std::string();
  };
  choose("main");
  keys("key Return");
  ASSERT_TRUE(fixture::wait_until("main.c open", [&] {
    platform::stamp_activity(w->platform);
    return active_path() == root + "/src/main.c";
  }));
  EXPECT_FALSE(app::active_tab(w)->preview);
  EXPECT_FALSE(w->quick.open);

  choose("gone");
  std::filesystem::remove(root + "/docs/gone.txt");
  alerts_seen.clear();
  platform::alert_answerer = [](const platform::Alert &a) {
    alerts_seen.push_back(a.message + " / " + a.buttons[0]);
    return platform::FIRST_BUTTON;
  };
  keys("key Return");
  ASSERT_TRUE(fixture::wait_until("gone.txt made and open", [&] {
    platform::stamp_activity(w->platform);
    return active_path() == root + "/docs/gone.txt";
  }));
  platform::alert_answerer = nullptr;
  EXPECT_EQ(alerts_seen, std::vector<std::string>{"Unable to open 'gone.txt' / Create File"});
  EXPECT_TRUE(std::filesystem::exists(root + "/docs/gone.txt"));
  EXPECT_FALSE(app::active_tab(w)->preview);

  // Ctrl+Enter opens the file in a group to the right of the active one; Enter in the active one.
  ASSERT_EQ(app::leaves(w->workspace).size(), 1u);
  choose("util");
  keys("key ctrl+Return");
  ASSERT_TRUE(fixture::wait_until("util.c open to the side", [&] {
    platform::stamp_activity(w->platform);
    return active_path() == root + "/lib/util.c";
  }));
  std::vector<app::Split_Node *> groups = app::leaves(w->workspace);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(w->workspace.active, groups[1]);
  EXPECT_EQ(groups[0]->group->tabs.size(), 2u) << "main.c and gone.txt stay where they were";
  choose("main");
  keys("key Return");
  ASSERT_TRUE(fixture::wait_until("main.c open", [&] {
    platform::stamp_activity(w->platform);
    return active_path() == root + "/src/main.c";
  }));
  EXPECT_EQ(app::leaves(w->workspace).size(), 2u);
  EXPECT_EQ(w->workspace.active, groups[1]);
}

}
