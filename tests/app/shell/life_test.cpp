// An application's windows over their life: routing of opened paths into windows, the windows
// list, the questions of a quit and the quit the desktop asks for with a signal.
#include "gui_fixture.h"

#include "app/session/app_session.h"
#include "app/commands/commands.h"
#include "app/shell/quit.h"
#include "app/shell/routing.h"
#include "app/shell/run.h"
#include "app/shell/window.h"
#include "app/shell/windows_list.h"
#include "app/workspace/history.h"
#include "app/workspace/workspace.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "session/restore.h"
#include "session/store.h"
#include "session/windows_file.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "app/documents/open.h"
#include <sys/stat.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr int64_t MS = 1'000'000;

struct Life : ::testing::Test {
  test_support::Temp_Dir tmp;
  void SetUp() override {
    fixture::start();
    if (app::commands.empty())
      app::register_commands();
    app::shared.session_base = tmp / "base";
    app::shared.app_lock = session::claim(app::shared.session_base + "/app").fd;
    app::shared.windows_key.clear();
    app::shared.quitting = false;
    platform::quit_requested = false;
  }
  void TearDown() override {
    app::shared.quitting = true;
    while (!app::shared.windows.empty()) app::window_close(app::shared.windows.back());
    session::release(app::shared.app_lock);
    app::shared.app_lock = -1;
    app::shared.session_base.clear();
    app::shared.quitting = false;
    platform::quit_requested = false;
  }
  std::string folder(const std::string &name) {
    fs::create_directories(tmp.path / name);
    return fs::canonical(tmp.path / name).string();
  }
  static std::vector<std::string> tab_paths(app::App_Window *w) {
    std::vector<std::string> out;
    for (app::Tab *t : w->workspace.active->group->tabs) out.push_back(app::tab_path(t));
    return out;
  }
  // An untitled document shown in the window's active group, with text typed into it.
  static app::Document *typed(app::App_Window *w, const std::string &text) {
    app::Document *doc = app::document_new(w->workspace, "");
    app::Tab *tab = app::tab_new(w->workspace);
    app::tab_bind(tab, doc);
    app::place_tab(w->workspace, w->workspace.active, tab, false);
    text::replace(doc->buffer, 0, 0, text);
    return doc;
  }
  // Settles every loading tab of the window.
  static void settle(app::App_Window *w) {
    for (app::Tab *t : std::vector<app::Tab *>(w->workspace.active->group->tabs)) app::tab_settle(w, t);
  }
};

TEST_F(Life, PathsAreSplitIntoTheFirstFolderAndFiles) {
  std::string a = folder("a"), c = folder("c");
  std::string b = tmp.write("b.txt", "b");
  app::Split_Paths s = app::split_documents({a, b, c, tmp / "missing.txt", a});
  EXPECT_EQ(s.folder, a);
  EXPECT_EQ(s.files, (std::vector<std::string>{b, tmp / "missing.txt"})) << "later folders dropped";
  EXPECT_EQ(app::split_documents({b}).folder, "");
}

TEST_F(Life, StartUpPathsOpenTheFirstFolderWithTheFilesAndAMissingFileAsEmptyText) {
  std::string a = folder("a"), c = folder("c");
  std::string b = tmp.write("b.txt", "bee");
  std::string missing = tmp / "missing.txt";
  ASSERT_TRUE(app::open_routed({a, b, c, missing}, true));
  ASSERT_EQ(app::shared.windows.size(), 1u);
  app::App_Window *w = app::shared.windows[0];
  settle(w);
  EXPECT_EQ(w->folder, a);
  EXPECT_EQ(tab_paths(w), (std::vector<std::string>{b, missing}));
  ASSERT_EQ(w->workspace.documents.size(), 2u);
  // The documents are listed as their loads end, in either order: take the missing path's tab.
  app::Tab *missing_tab = w->workspace.active->group->tabs[1];
  ASSERT_TRUE(missing_tab->document);
  EXPECT_EQ(text::to_string(missing_tab->document->buffer->root), "") << "a missing path is an empty document";
  EXPECT_EQ(w->session.folder, session::session_dir(app::shared.session_base, a)) << "the folder's own session";
  EXPECT_EQ(app::shared.recent_folders.front(), a);
}

// Many files named at start-up: the first frame waits only for the file whose tab is in front;
// the others are read after it, show the loading state meanwhile and come in over the frames
// that follow, and the recent-files list is written once, by the loop, not once a file.
TEST_F(Life, StartUpFilesWaitOnlyForTheTabInFrontAndTheOthersComeInAfterTheFirstFrame) {
  std::vector<std::string> files;
  for (int i = 0; i < 30; i++)
    files.push_back(tmp.write("f" + std::to_string(i) + ".txt", "text " + std::to_string(i)));
  app::shared.recent_files.clear();
  ASSERT_TRUE(app::open_routed(files, true));
  ASSERT_EQ(app::shared.windows.size(), 1u);
  app::App_Window *w = app::shared.windows[0];
  app::Editor_Group &g = *w->workspace.active->group;
  ASSERT_EQ(g.tabs.size(), files.size());
  ASSERT_EQ(g.active_tab, int64_t(files.size()) - 1);
  // The tab in front is read before the first frame, and waited for within the window's budget
  // of 100 ms: its text is in unless a loaded machine made the read slower than that (it then
  // comes in a later frame, as the others do).
  app::Tab *front = g.tabs.back();
  ASSERT_TRUE(!front->loading || (front->loading->job && !front->loading->deferred))
      << "the tab in front is read at once";
  if (!front->loading) {
    EXPECT_EQ(text::to_string(front->document->buffer->root), "text 29");
  }
  for (size_t i = 0; i + 1 < g.tabs.size(); i++) {
    ASSERT_TRUE(g.tabs[i]->loading) << i;
    EXPECT_EQ(g.tabs[i]->viewer, app::Viewer::Loading) << i;
    EXPECT_EQ(g.tabs[i]->loading->job, nullptr) << i << ": not read before the first frame";
  }
  EXPECT_EQ(app::shared.recent_files.size(), files.size());
  EXPECT_EQ(app::shared.recent_files.front(), files.back());
  EXPECT_FALSE(fs::exists(app::shared.session_base + "/recent-files")) << "written after the first frame";

  ASSERT_TRUE(fixture::shown(w->platform));
  fixture::wait_until("every tab has its text", [&] {
    return std::none_of(g.tabs.begin(), g.tabs.end(), [](const app::Tab *t) { return t->loading; });
  });
  for (size_t i = 0; i < g.tabs.size(); i++) {
    EXPECT_EQ(app::tab_path(g.tabs[i]), files[i]);
    ASSERT_TRUE(g.tabs[i]->document) << i;
    EXPECT_EQ(text::to_string(g.tabs[i]->document->buffer->root), "text " + std::to_string(i));
  }
  EXPECT_EQ(g.active_tab, int64_t(files.size()) - 1) << "the tab in front stays in front";
  app::loop_turn();
  std::vector<std::string> listed = app::recent_load(app::shared.session_base, "recent-files");
  ASSERT_EQ(listed.size(), files.size());
  EXPECT_EQ(listed.front(), files.back());
}

TEST_F(Life, AFolderGoesToTheWindowThatHasItAndOtherwiseToANewCascadedWindow) {
  std::string a = folder("a"), c = folder("c");
  fs::create_directory_symlink(a, tmp.path / "link-to-a");
  ASSERT_TRUE(app::open_routed({a}, true));
  app::App_Window *first = app::shared.windows[0];
  ASSERT_TRUE(fixture::shown(first->platform));

  ASSERT_TRUE(app::open_routed({tmp / "link-to-a"}, false));
  EXPECT_EQ(app::shared.windows.size(), 1u) << "found through the link's target";

  ASSERT_TRUE(app::open_routed({c}, false));
  ASSERT_EQ(app::shared.windows.size(), 2u);
  app::App_Window *second = app::shared.windows[1];
  EXPECT_EQ(second->folder, c);
  int x1, y1, x2, y2;
  glfwGetWindowPos(first->platform->handle, &x1, &y1);
  glfwGetWindowPos(second->platform->handle, &x2, &y2);
  EXPECT_EQ(x2 - x1, app::CASCADE_OFFSET);
  EXPECT_EQ(y2 - y1, app::CASCADE_OFFSET);
  int w2, h2, screen_w, screen_h;
  glfwGetWindowSize(second->platform->handle, &w2, &h2);
  glfwGetMonitorWorkarea(glfwGetPrimaryMonitor(), nullptr, nullptr, &screen_w, &screen_h);
  EXPECT_LE(x2 + w2, screen_w) << "the cascaded window gives up the overlap from its size";
  EXPECT_LE(y2 + h2, screen_h);

  std::string f = tmp.write("f.txt", "f");
  // The new window takes the focus when it first shows; only then is it given back.
  ASSERT_TRUE(fixture::shown(second->platform));
  ASSERT_TRUE(fixture::focus(first->platform));
  ASSERT_TRUE(app::open_routed({f}, false));
  EXPECT_EQ(app::shared.windows.size(), 2u) << "files go to the main window";
  settle(first);
  EXPECT_EQ(tab_paths(first), std::vector<std::string>{f});
  EXPECT_TRUE(tab_paths(second).empty());

  std::vector<session::Window_Entry> entries = app::windows_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].project, c) << "the main window comes last";
  EXPECT_EQ(entries[1].project, a);
}

TEST_F(Life, AFolderAnotherWindowShowsBringsThatWindowForwardWithTheFiles) {
  std::string a = folder("a");
  std::string f = tmp.write("a/f.txt", "f");
  ASSERT_TRUE(app::open_routed({a}, true));
  app::App_Window *shows = app::shared.windows[0];
  app::App_Window *other = app::new_window();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(fixture::shown(shows->platform) && fixture::shown(other->platform));
  ASSERT_TRUE(fixture::focus(other->platform));
  // As Open Folder or a recent folder chosen in the other window.
  EXPECT_TRUE(app::open_folder(other, a, {f}));
  EXPECT_TRUE(other->folder.empty()) << "not opened twice";
  settle(shows);
  EXPECT_EQ(tab_paths(shows), std::vector<std::string>{f});
  EXPECT_TRUE(fixture::wait_until("the window with the folder to take the keyboard",
                                  [&] { return fixture::focused(shows->platform); }));
  std::vector<session::Window_Entry> entries = app::windows_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].project, entries[1].project);

  // A list that names the folder twice reopens it once.
  while (!app::shared.windows.empty()) app::window_close(app::shared.windows.back());
  ASSERT_TRUE(session::windows_write(app::shared.session_base, {{a, ""}, {a, ""}}));
  EXPECT_EQ(app::windows_reopen(), 1);
  ASSERT_EQ(app::shared.windows.size(), 1u);
  EXPECT_EQ(app::shared.windows[0]->folder, a);
}

TEST_F(Life, TheWindowsListIsWrittenOnlyWhenItsSetChangesAndNeverWithoutTheLock) {
  std::string list = app::shared.session_base + "/windows.json";
  app::App_Window *w = app::window_open();
  ASSERT_TRUE(app::open_documents(w, {}, true));
  app::windows_save();
  EXPECT_EQ(session::windows_read(app::shared.session_base), (std::vector<session::Window_Entry>{{"", "no-project"}}));
  struct stat before, after;
  ASSERT_EQ(stat(list.c_str(), &before), 0);
  app::windows_save();
  ASSERT_EQ(stat(list.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "unchanged set: not rewritten";

  std::string x = folder("x"), y = folder("x/y");
  ASSERT_TRUE(app::open_folder(w, x, {}));
  app::windows_save();
  EXPECT_EQ(session::windows_read(app::shared.session_base), (std::vector<session::Window_Entry>{{x, ""}}));

  // Another instance has the lock: this one leaves the file alone whatever it opens.
  session::release(app::shared.app_lock);
  app::shared.app_lock = -1;
  ASSERT_TRUE(app::open_folder(w, y, {}));
  app::windows_save();
  EXPECT_EQ(session::windows_read(app::shared.session_base), (std::vector<session::Window_Entry>{{x, ""}}));
}

TEST_F(Life, SavedWindowsReopenAndAMalformedListReopensNothing) {
  std::string a = folder("a");
  ASSERT_TRUE(session::windows_write(app::shared.session_base, {{"", "no-project-2"}, {a, ""}, {"", "../../x"}}));
  EXPECT_EQ(app::windows_reopen(), 3);
  ASSERT_EQ(app::shared.windows.size(), 3u);
  EXPECT_EQ(app::shared.windows[0]->session.folder, app::shared.session_base + "/sessions/no-project-2");
  EXPECT_EQ(app::shared.windows[1]->folder, a);
  EXPECT_EQ(app::shared.windows[2]->session.folder, app::shared.session_base + "/sessions/no-project")
      << "a slot that is not one of ours is replaced by a free one";
  app::shared.quitting = true;
  while (!app::shared.windows.empty()) app::window_close(app::shared.windows.back());
  app::shared.quitting = false;

  tmp.write("base/windows.json", "[{\"project\": \"/a\"");
  EXPECT_EQ(app::windows_reopen(), 0);
  EXPECT_TRUE(app::shared.windows.empty());
}

TEST_F(Life, ACancelledQuestionCancelsTheWholeQuit) {
  // Windows without a session keep nothing, so their modified documents are asked about.
  app::App_Window *clean = app::window_open();
  app::App_Window *dirty = app::window_open();
  app::Document *doc = typed(dirty, "unsaved");
  platform::current = dirty->platform;

  platform::dialog_answer_after(50 * MS, platform::THIRD_BUTTON);
  EXPECT_FALSE(app::quit_requested());
  platform::drop_stale_scripted_answer(INT64_MAX);
  EXPECT_FALSE(platform::quit_requested);
  EXPECT_FALSE(app::shared.quitting);
  EXPECT_EQ(app::shared.windows, (std::vector<app::App_Window *>{clean, dirty}));
  EXPECT_TRUE(app::document_modified(doc));
  EXPECT_FALSE(fs::exists(app::shared.session_base + "/windows.json")) << "nothing written";

  platform::dialog_answer_after(50 * MS, platform::SECOND_BUTTON);
  EXPECT_TRUE(app::quit_requested()) << "Don't Save";
  platform::drop_stale_scripted_answer(INT64_MAX);
  EXPECT_TRUE(platform::quit_requested);
  EXPECT_TRUE(fs::exists(app::shared.session_base + "/windows.json"));
  platform::current = nullptr;
}

TEST_F(Life, QuittingKeepsUnsavedTextInTheSessionWithoutAsking) {
  app::App_Window *w = app::window_open();
  ASSERT_TRUE(app::open_documents(w, {}, true));
  typed(w, "typed before the quit");
  std::string folder = w->session.folder;
  // No answer scripted: a question would block the test.
  EXPECT_TRUE(app::quit_requested());
  std::optional<session::Session> s = session::read(folder);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->documents.size(), 1u);
  EXPECT_TRUE(s->documents[0].dirty);
  session::Restore_Result r = session::restore_document(*s, folder, 0);
  EXPECT_EQ(text::to_string(r.buffer->root), "typed before the quit");
  session::restore_result_free(r);
}

TEST_F(Life, EndSignalsEndTheLoopAsAQuitThatKeepsEverySessionAndTheList) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    platform::install_quit_signals();
    app::App_Window *a = app::window_open();
    app::App_Window *b = app::window_open();
    ASSERT_TRUE(app::open_documents(a, {}, true));
    ASSERT_TRUE(app::open_documents(b, {}, true));
    typed(a, "first window, signal " + std::to_string(sig));
    typed(b, "second window, signal " + std::to_string(sig));
    std::string folders[2] = {a->session.folder, b->session.folder};
    ASSERT_NE(folders[0], folders[1]);
    raise(sig);
    app::loop_turn();
    EXPECT_TRUE(platform::quit_requested) << sig;
    EXPECT_TRUE(app::shared.quitting);
    // As the program ends after its loop: the list written again, then the windows closed.
    app::windows_save();
    while (!app::shared.windows.empty()) app::window_close(app::shared.windows.back());
    std::optional<std::vector<session::Window_Entry>> list = session::windows_read(app::shared.session_base);
    ASSERT_TRUE(list) << sig;
    std::vector<std::string> listed;
    for (const session::Window_Entry &e : *list) listed.push_back(app::shared.session_base + "/sessions/" + e.slot);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected(folders, folders + 2);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << sig;
    for (int i = 0; i < 2; i++) {
      std::optional<session::Session> s = session::read(folders[i]);
      ASSERT_TRUE(s) << sig;
      ASSERT_EQ(s->documents.size(), 1u);
      session::Restore_Result r = session::restore_document(*s, folders[i], 0);
      EXPECT_EQ(text::to_string(r.buffer->root),
                std::string(i == 0 ? "first" : "second") + " window, signal " + std::to_string(sig));
      session::restore_result_free(r);
      // The next round starts without this one's text, which the next windows would restore.
      fs::remove_all(folders[i]);
    }
    app::shared.windows_key.clear();
    app::shared.quitting = false;
    platform::quit_requested = false;
    std::signal(sig, SIG_DFL);
  }
}

// A signal while a question, an alert or a menu holds the loop ends it at once (the answer a
// closed window gets), and the loop's next turn is the quit that keeps the session, with the text
// typed just before. Without that the dialog would wait for its fallback answer.
TEST_F(Life, EndSignalsEndDialogsAndMenusAndTheQuitKeepsTheSession) {
  platform::install_quit_signals();
  struct Case {
    const char *what;
    std::function<int()> run;  // the response the loop ended with
    int abandoned;             // what a dialog whose window closed answers
  } cases[] = {
      {"the save question", [] { return platform::confirm_save("doc.txt"); }, 2},
      {"an alert",
       [] {
         platform::Alert a;
         a.message = "Could not save doc.txt";
         a.buttons = {"OK", "Other"};
         a.escape_button = 0;
         return platform::run_alert(a);
       },
       platform::FIRST_BUTTON},
      {"a menu",
       [] {
         std::vector<platform::Menu_Row> rows(1);
         rows[0].title = "Row";
         rows[0].tag = 7;
         return int(platform::menu_track(rows, 10, 10).tag);
       },
       -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    app::App_Window *w = app::window_open();
    ASSERT_TRUE(app::open_documents(w, {}, true));
    typed(w, std::string("typed before ") + c.what);
    std::string folder = w->session.folder;
    static bool raised;
    static int turns_after;  // turns of the loop after the signal: none when it ends at once
    raised = false;
    turns_after = 0;
    platform::on_modal_turn = [] {
      if (raised) {
        turns_after++;
      } else {
        raised = true;
        raise(SIGTERM);
      }
    };
    // Should the signal not end it, an answer that is not the closed window's ends it later.
    platform::dialog_answer_after(20 * int64_t(1000000000), platform::FIRST_BUTTON + 1);
    EXPECT_EQ(c.run(), c.abandoned);
    EXPECT_EQ(turns_after, 0) << "the loop went on after the signal";
    platform::on_modal_turn = nullptr;
    platform::drop_stale_scripted_answer(INT64_MAX);
    app::loop_turn();
    EXPECT_TRUE(platform::quit_requested);
    std::optional<session::Session> s = session::read(folder);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->documents.size(), 1u);
    session::Restore_Result r = session::restore_document(*s, folder, 0);
    EXPECT_EQ(text::to_string(r.buffer->root), std::string("typed before ") + c.what);
    session::restore_result_free(r);
    while (!app::shared.windows.empty()) app::window_close(app::shared.windows.back());
    fs::remove_all(folder);
    app::shared.windows_key.clear();
    app::shared.quitting = false;
    platform::quit_requested = false;
  }
  std::signal(SIGTERM, SIG_DFL);
}

// While a dialog holds the loop the sessions are still saved every two seconds.
TEST_F(Life, TheSessionIsSavedWhileADialogIsOpen) {
  app::App_Window *w = app::window_open();
  ASSERT_TRUE(app::open_documents(w, {}, true));
  typed(w, "typed before the dialog");
  static std::string folder;
  folder = w->session.folder;
  w->session.last_save = 0;  // due
  platform::during_modal = app::sessions_autosave;
  platform::on_modal_turn = [] {
    std::optional<session::Session> s = session::read(folder);
    if (s && s->documents.size() == 1)
      platform::dialog_answer_after(1, platform::FIRST_BUTTON + 1);
  };
  platform::dialog_answer_after(60 * int64_t(1000000000), platform::FIRST_BUTTON);
  EXPECT_EQ(platform::confirm_save("doc.txt"), 1) << "answered once the session held the text";
  platform::on_modal_turn = nullptr;
  platform::during_modal = nullptr;
  platform::drop_stale_scripted_answer(INT64_MAX);
}

TEST_F(Life, ClosingAWindowWithoutAFolderForgetsItsSessionAndTheLastWindowsCloseIsAQuit) {
  app::App_Window *a = app::window_open();
  app::App_Window *b = app::window_open();
  ASSERT_TRUE(app::open_documents(a, {}, true));
  ASSERT_TRUE(app::open_documents(b, {}, true));
  std::string b_folder = b->session.folder;
  ASSERT_TRUE(fs::exists(b_folder + "/session.json") || (app::session_save(b), fs::exists(b_folder)));
  app::request_close(b);
  EXPECT_TRUE(glfwWindowShouldClose(b->platform->handle));
  app::loop_turn();
  ASSERT_EQ(app::shared.windows, std::vector<app::App_Window *>{a});
  EXPECT_FALSE(fs::exists(b_folder)) << "the user closed it: gone for good";
  EXPECT_FALSE(platform::quit_requested);

  app::request_close(a);
  EXPECT_TRUE(platform::quit_requested) << "nothing would be left to reopen a window";
  EXPECT_EQ(session::windows_read(app::shared.session_base), (std::vector<session::Window_Entry>{{"", "no-project"}}))
      << "the last window stays in the list for the next start";
}

}

namespace {

TEST_F(Life, CtrlQAsksThroughTheQuitCommand) {
  app::App_Window *w = app::window_open();
  ASSERT_TRUE(app::open_documents(w, {}, true));
  ASSERT_TRUE(fixture::focus(w->platform));
  ASSERT_TRUE(fixture::xdo("key ctrl+q"));
  EXPECT_TRUE(fixture::wait_until("the quit to be accepted", [] { return platform::quit_requested; }));
  EXPECT_TRUE(app::shared.quitting);
  EXPECT_EQ(session::windows_read(app::shared.session_base), (std::vector<session::Window_Entry>{{"", "no-project"}}));
}

}
