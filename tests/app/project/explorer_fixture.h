// A window with a real folder open in the explorer, the crawl finished, for the explorer's tests.
#pragma once
#include "gui_fixture.h"

#include "app/documents/open.h"
#include "app/project/explorer_tree.h"
#include "app/project/folder_open.h"
#include "app/project/sidebar_update.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

struct Explorer : ::testing::Test {
  test_support::Temp_Dir tmp;
  std::string root;
  app::App_Window *w = nullptr;

  // A shown window without a folder, which waits for its opens.
  void open_window() {
    root = fs::canonical(tmp.path).string();
    fixture::start();
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    platform::resume(w->platform);
    ASSERT_TRUE(fixture::shown(w->platform));
    w->open_wait = 60'000'000'000;
  }
  void open(const std::vector<std::pair<std::string, std::string>> &files) {
    for (const auto &[name, text] : files) tmp.write(name, text);
    open_window();
    ASSERT_TRUE(app::open_folder(w, root, {}));
    ASSERT_NE(w->sidebar.project, nullptr);
    ASSERT_TRUE(frames_until("the crawl's end", [&] { return project().in_flight.load() == 0; }));
  }
  void TearDown() override {
    app::upkeep_trace = nullptr;
    if (w)
      app::window_close(w);
  }
  project::Project &project() { return *w->sidebar.project; }
  project::Node_Id node(const std::string &rel) { return project::find(project(), rel); }
  // Frames (each one an upkeep) until the condition holds.
  bool frames_until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return condition();
    });
  }
  std::vector<std::string> row_names() {
    app::rebuild_rows(w->sidebar);
    return drawn_names();
  }
  // The rows as the last frame built them, each name indented by its depth: what the user sees.
  std::vector<std::string> drawn_names() {
    std::vector<std::string> out;
    for (const app::Explorer_Row &r : w->sidebar.rows)
      out.push_back(std::string(r.depth * 2 - 2, ' ') + project().nodes[size_t(r.node)].name);
    return out;
  }
  // Opens the file as a tab and waits for its text: a loaded machine can outlast the open's own
  // short wait, and the frames then adopt it.
  app::Document *open_doc(const std::string &rel) { return open_doc_at(root + "/" + rel); }
  app::Document *open_doc_at(const std::string &path) {
    EXPECT_TRUE(app::open_path(w, path, false, {}));
    frames_until(path + " read", [&] { return app::find_document(w->workspace, path) != nullptr; });
    return app::find_document(w->workspace, path);
  }
  static std::string text_of(const app::Document *d) { return text::to_string(d->buffer->root); }
};
