// Opening a folder in real windows: adopted within the wait or in a later frame, a second open
// abandoning the first, the failures with and without a restore, the folder another window shows,
// the settings text read once by the open's thread, the repository of a linked work tree, the
// bounded wait before a window's first frame, and a folder another running instance owns.
#include "gui_fixture.h"

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/project/folder_open.h"
#include "app/shell/routing.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/dialogs.h"
#include "platform/instance.h"
#include "platform/window.h"
#include "session/store.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <set>

namespace {

namespace fs = std::filesystem;
constexpr int64_t LONG_WAIT = 60'000'000'000;
const int64_t FIRST_FRAME_WAIT = app::first_frame_open_wait;

// The open's thread of a folder named in `stalled` waits in the hook until the test lets it go.
std::mutex hook_lock;
std::condition_variable hook_released;
std::set<std::string> stalled;
std::atomic<int> threads_started{0};
void stalling_hook(app::Folder_Open *r) {
  threads_started++;
  std::unique_lock<std::mutex> hold(hook_lock);
  hook_released.wait(hold, [&] { return !stalled.count(r->path); });
}
std::atomic<int> abandoned_ended{0};
void count_end(bool abandoned) {
  if (abandoned)
    abandoned_ended++;
}
void release(const std::string &path) {
  {
    std::lock_guard<std::mutex> hold(hook_lock);
    stalled.erase(path);
  }
  hook_released.notify_all();
}
void stall(const std::string &path) {
  std::lock_guard<std::mutex> hold(hook_lock);
  stalled.insert(path);
}

std::vector<platform::Alert> alerts;
int record_alert(const platform::Alert &a) {
  alerts.push_back(a);
  return 1000;
}

struct Folder : ::testing::Test {
  test_support::Temp_Dir tmp;
  void SetUp() override {
    fixture::start();
    if (app::commands.empty())
      app::register_commands();
    app::shared.session_base = tmp / "base";
    app::shared.app_lock = session::claim(app::shared.session_base + "/app").fd;
    app::shared.quitting = false;
    // Installed once: an adopted open's thread may still be on its way out when the next test
    // starts, and reads them.
    static bool hooked = false;
    if (!hooked) {
      hooked = true;
      app::folder_open_hook = stalling_hook;
      app::folder_open_end_hook = count_end;
    }
    platform::alert_answerer = record_alert;
    alerts.clear();
  }
  void TearDown() override {
    app::shared.quitting = true;
    while (!app::shared.windows.empty()) app::window_close(app::shared.windows.back());
    session::release(app::shared.app_lock);
    app::shared.app_lock = -1;
    app::shared.session_base.clear();
    app::shared.quitting = false;
    platform::alert_answerer = nullptr;
    app::first_frame_open_wait = FIRST_FRAME_WAIT;
    unsetenv("ORVEX_BACKGROUND");
    {
      std::lock_guard<std::mutex> hold(hook_lock);
      stalled.clear();
    }
  }
  std::string folder(const std::string &name) {
    fs::create_directories(tmp.path / name);
    return fs::canonical(tmp.path / name).string();
  }
  app::App_Window *shown_window() {
    app::App_Window *w = app::window_open();
    EXPECT_NE(w, nullptr);
    platform::resume(w->platform);
    EXPECT_TRUE(fixture::shown(w->platform));
    return w;
  }
  static bool has_project(app::App_Window *w) { return w->sidebar.project != nullptr; }
};

TEST_F(Folder, AFastFolderIsAdoptedWithinTheWaitASlowOneInALaterFrame) {
  std::string a = folder("a");
  tmp.write("a/.orvex/settings.json", "{");  // a syntax error: the project layer tells it
  app::App_Window *w = shown_window();
  EXPECT_FALSE(has_project(w));
  w->open_wait = LONG_WAIT;
  ASSERT_TRUE(app::open_folder(w, a, {}));
  EXPECT_EQ(w->folder_open, nullptr);
  ASSERT_NE(w->sidebar.project, nullptr);
  EXPECT_TRUE(has_project(w));
  EXPECT_EQ(w->folder, a);
  EXPECT_EQ(w->conf.project_root, a);
  EXPECT_FALSE(w->conf.project_layer.diagnostics.empty()) << "the settings text read by the thread";
  EXPECT_EQ(app::shared.recent_folders.front(), a);
  EXPECT_EQ(w->session.folder, session::session_dir(app::shared.session_base, a));
  EXPECT_TRUE(w->sidebar_visible);

  // A slow file system: the window goes on drawing and adopts the folder once the thread is done.
  std::string b = folder("b");
  stall(b);
  w->open_wait = -1;
  ASSERT_TRUE(app::open_folder(w, b, {}));
  ASSERT_NE(w->folder_open, nullptr);
  // Woken at each look: a window pauses a second after it was last woken, and on a loaded machine
  // two frames can take longer than that.
  uint64_t frames = w->platform->frames;
  ASSERT_TRUE(fixture::wait_until("frames drawn meanwhile", [&] {
    platform::wake(w->platform);
    return w->platform->frames > frames + 1;
  }));
  EXPECT_EQ(w->folder, a);
  release(b);
  ASSERT_TRUE(fixture::wait_until("the slow folder adopted", [&] { return w->folder == b; }));
  EXPECT_EQ(w->folder_open, nullptr);
  EXPECT_EQ(w->sidebar.project->root, b);
}

TEST_F(Folder, BeforeItsFirstFrameAWindowWaitsForAFastFolderAndOnlySoLongForAStalledOne) {
  std::string a = folder("a"), b = folder("b");
  // Not resumed: neither window has drawn, so the waits are the first frame's.
  app::App_Window *w = app::window_open();
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(w->platform->shown);
  ASSERT_EQ(w->open_wait, -1);
  ASSERT_TRUE(app::open_folder(w, a, {}));
  EXPECT_EQ(w->folder_open, nullptr);
  EXPECT_EQ(w->folder, a) << "adopted before the first frame, which shows it";
  EXPECT_EQ(w->platform->frames, 0u);

  // A stalled open ends the wait at its bound; the window then draws and adopts it later.
  app::App_Window *v = app::window_open();
  ASSERT_NE(v, nullptr);
  stall(b);
  app::first_frame_open_wait = 1'000'000;
  ASSERT_TRUE(app::open_folder(v, b, {}));
  ASSERT_NE(v->folder_open, nullptr) << "the wait ended with the folder still opening";
  EXPECT_FALSE(has_project(v));
  platform::resume(v->platform);
  ASSERT_TRUE(fixture::shown(v->platform));
  // Woken at each look: a window pauses a second after it was last woken, and on a loaded machine
  // two frames can take longer than that.
  uint64_t frames = v->platform->frames;
  ASSERT_TRUE(fixture::wait_until("frames drawn meanwhile", [&] {
    platform::wake(v->platform);
    return v->platform->frames > frames + 1;
  }));
  EXPECT_FALSE(has_project(v));
  release(b);
  ASSERT_TRUE(fixture::wait_until("the stalled folder adopted", [&] { return v->folder == b; }));
  EXPECT_EQ(v->folder_open, nullptr);
  EXPECT_TRUE(has_project(v));
}

// The other instance is this process under another id: the root's session lock held with that
// id in it, and that id's hand-over socket a link to this process's listener.
TEST_F(Folder, ARootAnotherInstanceOwnsIsHandedOverOrOpensHereWhenNotTaken) {
  std::string a = folder("a");
  std::string f = tmp.write("a/f.txt", "f"), g = tmp.write("g.txt", "g");
  const int32_t other = int32_t(getppid());
  std::string lock = session::lock_path(session::session_dir(app::shared.session_base, a));
  fs::create_directories(fs::path(lock).parent_path());
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  std::string id = std::to_string(other);
  ASSERT_EQ(pwrite(fd, id.data(), id.size(), 0), ssize_t(id.size()));
  ASSERT_EQ(app::root_owner(a), other);
  platform::Instance_Listener *l = platform::instance_listen(tmp / "listener", nullptr, nullptr);
  ASSERT_NE(l, nullptr);
  std::string instances = app::shared.session_base + "/instances";
  ASSERT_TRUE(platform::private_folder(instances));
  std::string link = instances + "/" + platform::note_name(other);
  ASSERT_EQ(symlink(l->path.c_str(), link.c_str()), 0);

  // An unused window hands over the root, then the files, opens nothing and closes.
  app::App_Window *unused = shown_window();
  unused->open_wait = LONG_WAIT;
  ASSERT_TRUE(app::open_folder(unused, a, {f}));
  EXPECT_FALSE(has_project(unused)) << "nothing opens here";
  EXPECT_EQ(app::find_document(unused->workspace, f), nullptr);
  EXPECT_TRUE(platform::close_asked(unused->platform));
  EXPECT_EQ(platform::instance_take(l), (std::vector<std::vector<std::string>>{{a, f}}));
  // A window with a tab hands over too, and stays.
  app::App_Window *used = shown_window();
  used->open_wait = LONG_WAIT;
  ASSERT_TRUE(app::open_path(used, g, false, {}));
  ASSERT_TRUE(app::open_folder(used, a, {}));
  EXPECT_FALSE(has_project(used));
  EXPECT_FALSE(platform::close_asked(used->platform));
  EXPECT_EQ(platform::instance_take(l), (std::vector<std::vector<std::string>>{{a}}));

  // Nobody takes the hand-over: the folder opens here rather than nowhere.
  ASSERT_EQ(unlink(link.c_str()), 0);
  app::App_Window *here = shown_window();
  here->open_wait = LONG_WAIT;
  ASSERT_TRUE(app::open_folder(here, a, {f}));
  EXPECT_TRUE(has_project(here));
  EXPECT_EQ(here->folder, a);
  EXPECT_NE(app::find_document(here->workspace, f), nullptr);
  platform::instance_stop(l);
  close(fd);
}

TEST_F(Folder, ASecondOpenAbandonsTheFirstWhoseThreadFreesIt) {
  std::string a = folder("a"), b = folder("b");
  app::App_Window *w = shown_window();
  stall(a);
  int before = threads_started, ended = abandoned_ended;
  ASSERT_TRUE(app::open_folder(w, a, {}));
  w->open_wait = LONG_WAIT;
  ASSERT_TRUE(app::open_folder(w, b, {}));
  EXPECT_EQ(w->folder, b);
  ASSERT_TRUE(fixture::wait_until("both threads started", [&] { return threads_started == before + 2; }));
  release(a);
  ASSERT_TRUE(fixture::wait_until("the abandoned thread's end", [&] { return abandoned_ended == ended + 1; }));
  EXPECT_EQ(w->folder, b) << "nothing of the abandoned open adopted";
  EXPECT_EQ(w->sidebar.project->root, b);

  // A window closed with a pending open leaves its record to the thread as well.
  std::string c = folder("c");
  stall(c);
  w->open_wait = 0;
  ASSERT_TRUE(app::open_folder(w, c, {}));
  app::window_close(w);
  release(c);
  ASSERT_TRUE(fixture::wait_until("the closed window's open ended", [&] { return abandoned_ended == ended + 2; }));
}

TEST_F(Folder, FailuresAlertOrWhileRestoringCloseOrEmptyTheWindow) {
  app::App_Window *w = shown_window();
  w->open_wait = LONG_WAIT;
  std::string file = tmp.write("file.txt", "x");
  for (const std::string &path : {tmp / "missing", file}) {
    alerts.clear();
    EXPECT_FALSE(app::open_folder(w, path, {})) << path;
    ASSERT_EQ(alerts.size(), 1u) << path;
    EXPECT_EQ(alerts[0].message, "Could not open folder");
    EXPECT_EQ(alerts[0].informative, path);
    EXPECT_FALSE(has_project(w));
  }

  // Restoring: no alert. The only window shows the session without a folder, side bar hidden.
  alerts.clear();
  EXPECT_FALSE(app::open_folder(w, tmp / "missing", {}, true));
  EXPECT_TRUE(alerts.empty());
  EXPECT_FALSE(w->sidebar_visible);
  EXPECT_FALSE(w->session.folder.empty());
  EXPECT_FALSE(platform::close_asked(w->platform));
  // One of several and unused: it closes.
  app::App_Window *second = app::window_open();
  second->open_wait = LONG_WAIT;
  EXPECT_FALSE(app::open_folder(second, tmp / "missing", {}, true));
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(platform::close_asked(second->platform));
}

TEST_F(Folder, AFolderTheUserMayNotReadIsNotOpened) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer cannot start threads in a child of a threaded process";
#endif
  std::string locked = folder("locked");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // In a child that gave up root, with a window record of its own and no native window.
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    app::App_Window w;
    w.open_wait = LONG_WAIT;
    alerts.clear();
    if (app::open_folder(&w, locked + "/inner", {}))
      return "opened";
    if (alerts.size() != 1 || alerts[0].message != "Could not open folder")
      return "no alert";
    return w.sidebar.project ? "a project" : "";
  });
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(failure, "");
}

TEST_F(Folder, TheSameRootOpensOnlyTheFilesAndAnotherWindowsRootGoesToThatWindow) {
  std::string a = folder("a");
  std::string f = tmp.write("a/f.txt", "f"), g = tmp.write("a/g.txt", "g");
  app::App_Window *w = shown_window();
  w->open_wait = LONG_WAIT;
  ASSERT_TRUE(app::open_folder(w, a, {}));
  project::Project *p = w->sidebar.project;
  ASSERT_TRUE(app::open_folder(w, a, {f}));
  EXPECT_EQ(w->sidebar.project, p) << "not opened again";
  EXPECT_NE(app::find_document(w->workspace, f), nullptr);
  std::string unreadable = tmp.write("a/unreadable.txt", "u");
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_FALSE(app::open_folder(w, a, {g, unreadable})) << "one file failed";
    bool shown = false;
    for (app::Tab *t : w->workspace.active->group->tabs) shown |= app::tab_path(t) == g;
    EXPECT_TRUE(shown) << "the others still open";
  }

  // An unused window asked to open it hands it over, with the files, and closes; the window
  // showing it takes the keyboard.
  std::string h = tmp.write("h.txt", "h");
  app::App_Window *other = shown_window();
  other->open_wait = LONG_WAIT;
  ASSERT_TRUE(fixture::focus(other->platform));
  ASSERT_TRUE(app::open_folder(other, a, {h}));
  EXPECT_FALSE(has_project(other));
  EXPECT_TRUE(platform::close_asked(other->platform));
  EXPECT_EQ(w->sidebar.project, p);
  EXPECT_NE(app::find_document(w->workspace, h), nullptr) << "the files open where the folder is";
  EXPECT_EQ(app::find_document(other->workspace, h), nullptr);
  EXPECT_TRUE(fixture::wait_until("the folder's window focused", [&] { return fixture::focused(w->platform); }));
  // In the background the folder's window comes forward without the keyboard.
  app::App_Window *third = shown_window();
  third->open_wait = LONG_WAIT;
  ASSERT_TRUE(fixture::focus(third->platform));
  setenv("ORVEX_BACKGROUND", "1", 1);
  ASSERT_TRUE(app::open_folder(third, a, {}));
  fixture::deliver();
  EXPECT_TRUE(fixture::focused(third->platform));
  EXPECT_FALSE(fixture::focused(w->platform));
}

TEST_F(Folder, ALinkedWorkTreeWatchesItsCommonGitFolderAndAFifoIsNoSettingsFile) {
  std::string top = folder("repos");
  ASSERT_EQ(fixture::sh("cd '" + top +
                        "' && git init -q main && git -C main -c user.name=t -c user.email=t@t commit -q "
                        "--allow-empty -m x && git -C main worktree add -q ../linked 2>/dev/null"),
            0);
  std::string linked = fs::canonical(top + "/linked").string();
  fs::create_directories(linked + "/.orvex");
  ASSERT_EQ(mkfifo((linked + "/.orvex/settings.json").c_str(), 0600), 0);
  app::App_Window *w = shown_window();
  w->open_wait = LONG_WAIT;
  ASSERT_TRUE(app::open_folder(w, linked + "/", {}));
  ASSERT_NE(w->git.repo, nullptr);
  EXPECT_EQ(w->git.repo->root, linked);
  EXPECT_EQ(w->git.repo->common_dir, fs::canonical(top + "/main/.git").string());
  EXPECT_NE(w->git.watchers.root, nullptr);
  EXPECT_NE(w->git.watchers.common, nullptr) << "the common folder lies outside the work tree";
  EXPECT_TRUE(w->conf.project_layer.diagnostics.empty());

  // A folder inside no repository lets the window's go.
  std::string plain = folder("plain");
  ASSERT_TRUE(app::open_folder(w, plain, {}));
  if (!fs::exists("/.git") && !fs::exists(fs::path(plain).parent_path() / ".git")) {
    EXPECT_EQ(w->git.repo, nullptr);
  }
}

TEST_F(Folder, WithoutAFolderTheSectionFoldsOnAClickAndADisabledButtonIsDeaf) {
  app::App_Window *w = shown_window();
  ASSERT_TRUE(w->sidebar_visible);
  glfwSetWindowPos(w->platform->handle, 0, 0);
  ASSERT_TRUE(fixture::focus(w->platform));
  ASSERT_FALSE(w->sidebar.no_folder_closed);
  std::string at =
      std::to_string(w->platform->x11_window) + " 60 " + std::to_string(int(w->platform->titlebar_height + 35 + 11));
  ASSERT_TRUE(fixture::xdo("mousemove --window " + at + " click 1"));
  ASSERT_TRUE(fixture::wait_until("folded", [&] { return w->sidebar.no_folder_closed; }));
  ASSERT_TRUE(fixture::xdo("click 1"));
  ASSERT_TRUE(fixture::wait_until("unfolded", [&] { return !w->sidebar.no_folder_closed; }));

  // Clone Repository, the second button: deaf while a folder is being opened, else it shows the
  // clone picker. Its place follows the section's text lines and the GUI's frame height.
  ImGui::SetCurrentContext(w->platform->gui);
  const float line = ImGui::GetFontSize(), button = ImGui::GetFrameHeight() + 6;
  const float y0 = w->platform->titlebar_height + 35;
  const float clone_y = y0 + 30 + line + 10 + button + 14 + line + 10 + button / 2;
  std::string clone = std::to_string(w->platform->x11_window) + " 150 " + std::to_string(int(clone_y));
  std::string a = folder("a");
  stall(a);
  w->open_wait = 0;
  ASSERT_TRUE(app::open_folder(w, a, {}));
  ASSERT_FALSE(app::command_enabled(w, "git.clone"));
  ASSERT_TRUE(fixture::xdo("mousemove --window " + clone + " click 1"));
  uint64_t frames = w->platform->frames;
  ASSERT_TRUE(fixture::wait_until("frames after the click", [&] {
    platform::wake(w->platform);  // a window pauses a second after it was last woken
    return w->platform->frames > frames + 1;
  }));
  EXPECT_FALSE(w->quick.open) << "a disabled button ignores the click";
  app::folder_open_cancel(w);
  release(a);
  ASSERT_TRUE(app::command_enabled(w, "git.clone"));
  ASSERT_TRUE(fixture::xdo("click 1"));
  ASSERT_TRUE(fixture::wait_until("the clone picker", [&] { return w->quick.open; }));
  EXPECT_EQ(w->quick.kind, ui::Picker_Kind::Clone);
}

// Open Folder, the first button, runs the folder panel (starting in the home folder without a
// document or a folder); the folder the panel shows, taken with its OK, becomes the window's.
TEST_F(Folder, TheOpenFolderButtonOpensTheFolderTakenInThePanel) {
  app::App_Window *w = shown_window();
  glfwSetWindowPos(w->platform->handle, 0, 0);
  ASSERT_TRUE(fixture::focus(w->platform));
  std::string chosen = folder("chosen");
  const char *home = getenv("HOME");
  const std::string saved_home = home ? home : "";
  setenv("HOME", chosen.c_str(), 1);
  static platform::Platform_Window *shown;
  static int panels;
  shown = w->platform;
  panels = 0;
  void (*kept_turn)() = platform::on_modal_turn;  // the fixture's own check of driven dialogs
  const std::string kept_directory = platform::panel_directory;
  platform::on_modal_turn = [] {
    if (fixture::dialog_ready(shown) && panels++ == 0)
      platform::dialog_answer_after(0, platform::PANEL_OK);
  };
  ImGui::SetCurrentContext(w->platform->gui);
  const float line = ImGui::GetFontSize(), button = ImGui::GetFrameHeight() + 6;
  const float open_y = w->platform->titlebar_height + 35 + 30 + line + 10 + button / 2;
  w->open_wait = LONG_WAIT;
  bool clicked = fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " 150 " +
                              std::to_string(int(open_y)) + " click 1");
  bool opened = clicked && fixture::wait_until("the chosen folder opened", [&] {
                  platform::stamp_activity(w->platform);
                  return w->folder == chosen;
                });
  platform::on_modal_turn = kept_turn;
  platform::panel_directory = kept_directory;
  setenv("HOME", saved_home.c_str(), 1);
  ASSERT_TRUE(opened);
  EXPECT_EQ(panels, 1) << "one panel ran";
  EXPECT_TRUE(has_project(w));
}

TEST_F(Folder, TheFileSystemRootIsAFolderLikeAnyOther) {
  app::App_Window *w = shown_window();
  w->open_wait = LONG_WAIT;
  ASSERT_TRUE(app::open_folder(w, "/", {}));
  ASSERT_TRUE(has_project(w));
  EXPECT_EQ(w->folder, "/");
  EXPECT_EQ(w->sidebar.project->root, "/");
}

}
