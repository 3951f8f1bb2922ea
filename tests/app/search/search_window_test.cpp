// The Search view in a real application window under Xvfb, driven by real keys: Ctrl+Shift+F
// shows it with the query focused and seeded from the editor's one-line selection, Ctrl+Shift+H
// opens the replace field too, typing quickly starts one search 120 ms after the last key and
// Enter starts one at once; closing the window with a search running stops it.
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/commands.h"
#include "app/search/search_commands.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "platform/window.h"
#include "app/project/folder_open.h"
#include "app/documents/open.h"
#include "support/temp_dir.h"

namespace {

struct Search_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  test_support::Temp_Dir tmp;
  std::string root;

  void SetUp() override {
    fixture::start();
    app::register_commands();
    root = std::filesystem::canonical(tmp.path).string();
    for (int i = 0; i < 30; i++) tmp.write("f" + std::to_string(i) + ".txt", "abc abc\nxyz\n");
    w = app::window_open();
    ASSERT_TRUE(w);
    platform::resume(w->platform);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
    w->open_wait = 60'000'000'000;
    ASSERT_TRUE(app::open_folder(w, root, {}));
    ASSERT_TRUE(w->sidebar.project);
    ASSERT_TRUE(fixture::wait_until("the crawl's end", [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return w->sidebar.project->in_flight.load() == 0 && w->sidebar.project->index.size() == 30;
    }));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::free_commands();
  }
  void keys(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    fixture::wait_until("a frame after " + args, [&] {
      platform::stamp_activity(w->platform);
      return w->platform->frames > seen + 1;
    });
  }
  app::Search_View &view() { return app::sidebar_search(w); }
  std::string seen() {
    if (!w->search_view)
      return "no view";
    return std::string("query \"") + view().inputs.query + "\", starts " + std::to_string(view().starts) +
           ", focus " + (w->search_view_input_focus ? "yes" : "no") + ", files " +
           std::to_string(view().files.size());
  }
};

TEST_F(Search_Window, ShowTypeRestartAndEnter) {
  // A one-line selection seeds the query.
  ASSERT_TRUE(app::open_path(w, root + "/f0.txt", false, app::Open_Select{4, 7, 0}));
  keys("key ctrl+shift+f");
  ASSERT_TRUE(fixture::wait_until(
      "the query field focused and seeded",
      [&] {
        platform::stamp_activity(w->platform);
        return w->search_view_input_focus && std::string(view().inputs.query) == "abc";
      },
      [&] { return seen(); }));
  EXPECT_EQ(w->sidebar_view, app::Sidebar_View::Search);
  EXPECT_FALSE(view().inputs.replace_open);
  EXPECT_TRUE(view().inputs.use_exclude);
  EXPECT_FALSE(view().inputs.regex || view().inputs.case_sensitive || view().inputs.whole_word ||
               view().inputs.open_editors_only || view().inputs.preserve_case);
  ASSERT_TRUE(fixture::wait_until(
      "the seeded search", [&] { return view().starts == 1 && view().done; }, [&] { return seen(); }));
  EXPECT_EQ(view().files.size(), 30u);

  // Typed quickly: one search, after the last key.
  keys("key ctrl+a BackSpace");
  const int64_t before = view().starts;
  keys("type --delay 20 xyz");
  ASSERT_TRUE(fixture::wait_until(
      "the search after typing",
      [&] {
        platform::stamp_activity(w->platform);
        return std::string(view().inputs.query) == "xyz" && view().starts > before && view().done;
      },
      [&] { return seen(); }));
  EXPECT_LE(view().starts, before + 2) << "one search for the typed word (the emptied field may start one)";
  EXPECT_EQ(view().hit_count, 30);
  const int64_t typed = view().starts;
  keys("key Return");
  EXPECT_EQ(view().starts, typed + 1) << "Enter starts at once";

  keys("key ctrl+shift+h");
  ASSERT_TRUE(fixture::wait_until(
      "the replace field open", [&] { return view().inputs.replace_open && w->search_view_input_focus; },
      [&] { return seen(); }));
}

TEST_F(Search_Window, ClosingStopsARunningSearch) {
  app::show_search(w, false);
  std::strcpy(view().inputs.query, "abc");
  view().inputs.submitted = true;
  platform::wake(w->platform);
  ASSERT_TRUE(fixture::wait_until("a search started", [&] { return view().starts > 0; }, [&] { return seen(); }));
  app::window_close(w);
  w = nullptr;
}

}
