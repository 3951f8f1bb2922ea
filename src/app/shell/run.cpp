#include "app/shell/run.h"

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/session/app_session.h"
#include "app/settings/config_files.h"
#include "app/commands/default_bindings.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/workspace/history.h"
#include "app/shell/command_line.h"
#include "app/about/launcher.h"
#include "app/shell/crash_offer.h"
#include "app/scripts/replay.h"
#include "app/scripts/runner.h"
#include "app/shell/quit.h"
#include "app/shell/routing.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/shell/windows_list.h"
#include "app/viewers/image_view.h"
#include "app/workspace/workspace.h"
#include "base/startup_times.h"
#include "crash/handler.h"
#include "crash/log.h"
#include "icons/icons.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/instance.h"
#include "platform/scheduler.h"
#include "platform/signals.h"
#include "platform/version.h"
#include "platform/temp.h"
#include "platform/updates.h"
#include "platform/watch.h"
#include "platform/window.h"
#include "session/files.h"
#include "session/store.h"
#include "shellenv/capture.h"
#include "syntax/syntax.h"
#include "ui/font_layer.h"

#include <algorithm>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

// ORVEX_EXIT_AFTER_FRAMES=N: scripts and tests open the window, draw N frames and stop.
long frames_left = -1;

void on_activate(platform::Platform_Window *p) {
  if (App_Window *w = window_of(p))
    look_activate(w);
}

std::string instances_folder(const std::string &base) { return base.empty() ? base : base + "/instances"; }

void wake_everything(void *) { platform::wake_all(); }
void wake_all_windows() { platform::wake_all(); }

// Step 1 of start-up: a folder that a running instance owns goes to that instance; files only, or
// nothing at all, go to the running instance, the one that holds the application lock. True when
// the paths were handed over and this process is done. An instance that does not listen yet is
// still starting (its windows come before its listener): nothing is said, and the wait for the
// lock's holder below hands over once it listens.
bool hand_over(const std::vector<std::string> &paths) {
  Split_Paths split = split_documents(paths);
  std::string base = session::base_folder();
  if (base.empty())
    return false;
  int32_t owner = 0;
  if (split.folder.empty()) {
    owner = session::lock_owner(session::lock_path(base + "/app"));
  } else {
    std::string real = folder_real_path(split.folder);
    if (real.empty())
      return false;
    owner = root_owner(real);
  }
  if (owner == 0 || access((instances_folder(base) + "/" + platform::note_name(owner)).c_str(), F_OK) != 0)
    return false;
  std::vector<std::string> absolute;
  for (const std::string &a : paths) absolute.push_back(absolute_path(a));
  if (platform::instance_forward(instances_folder(base), owner, absolute))
    return true;
  // Exiting 0 here would drop the paths without a word.
  std::fprintf(stderr, "orvex: instance %d did not take the paths; opening them here\n", int(owner));
  return false;
}

// Two starts at the same moment both look for a running instance before either is one, and a
// launch may come while the running instance still makes its first windows. The start that then
// finds the application lock taken waits until the one holding it listens (its windows made and
// their folders claimed), however long a loaded machine makes that, and hands over to it after
// all, so that one process keeps the windows instead of two that each believe they are alone. The
// wait ends too when the holder ends, or after HOLDER_STUCK_NS, past which a holder that is alive
// but never listens is taken to be stuck. True when the paths went over, or an end signal came
// meanwhile; this process is then done.
constexpr int64_t HOLDER_STUCK_NS = 120'000'000'000;

bool hand_over_to_the_lock_holder(const std::vector<std::string> &paths) {
  const std::string &base = shared.session_base;
  const int64_t deadline = platform::monotonic_ns() + HOLDER_STUCK_NS;
  // The holder writes its id just after taking the lock: until then it reads as no one, and a
  // lock that is free again is this process's after all.
  int32_t holder = 0;
  while ((holder = session::lock_owner(session::lock_path(base + "/app"))) == 0) {
    shared.app_lock = session::claim(base + "/app").fd;
    if (shared.app_lock >= 0)
      return false;
    if (platform::quit_signal_pending())
      return true;
    if (platform::monotonic_ns() > deadline)
      return false;
    usleep(5'000);
  }
  const std::string socket = instances_folder(base) + "/" + platform::note_name(holder);
  while (access(socket.c_str(), F_OK) != 0) {
    if (platform::quit_signal_pending())
      return true;
    if ((kill(pid_t(holder), 0) != 0 && errno == ESRCH) || platform::monotonic_ns() > deadline)
      return false;
    usleep(20'000);
  }
  return hand_over(paths);
}

// The display connection broke and the process ends without its loop: the sessions and the
// windows list are kept, and the hand-over socket goes so no later launch knocks on it.
void keep_before_the_display_goes() {
  keep_everything();
  platform::instance_stop(shared.instances);
  shared.instances = nullptr;
}

// The hand-overs that arrived since the last turn, routed as opened paths and brought forward; a
// launch with nothing to open asks for a new window.
void take_hand_overs() {
  for (const std::vector<std::string> &paths : platform::instance_take(shared.instances)) {
    if (paths.empty())
      new_window();
    else
      open_routed(paths, false);
  }
}

// Whether no window shows anything: no folder, no document.
bool nothing_open() {
  for (const App_Window *w : shared.windows)
    if (!w->folder.empty() || !w->workspace.documents.empty())
      return false;
  return true;
}

// The reasons held while the command line's paths opened: on standard error and in the main
// window's status bar.
void tell_open_failures() {
  if (shared.open_failures.empty())
    return;
  std::string all;
  for (const std::string &why : shared.open_failures) {
    std::fprintf(stderr, "orvex: %s\n", why.c_str());
    all += (all.empty() ? "" : " ") + why;
  }
  if (App_Window *w = main_window())
    status_message(w, all);
  shared.open_failures.clear();
}

// Once the files named on the command line are all read, or failed, start-up's reasons are told.
void end_holding_open_failures() {
  if (!shared.holding_open_failures || start_up_loads_pending())
    return;
  shared.holding_open_failures = false;
  tell_open_failures();
}

void recent_files_write() {
  if (!shared.recent_files_unsaved)
    return;
  shared.recent_files_unsaved = false;
  recent_save(shared.recent_files, shared.session_base, "recent-files");
}

void shared_destroy() {
  recent_files_write();
  platform::instance_stop(shared.instances);
  shared.instances = nullptr;
  config_watch_stop();
  session::release(shared.app_lock);
  shared.app_lock = -1;
  shared.windows_key.clear();
  keymap::destroy(shared.keymap);
  shared.recent_folders.clear();
  shared.recent_files.clear();
}

void teardown() {
  // The pictures' jobs let go of by the closed windows end on their own threads; the process
  // waits for them (briefly) before it ends, so that none is still inside a decoder's library.
  image_jobs_wait_freed(5000);
  db_store_destroy();
  shared_destroy();
  free_commands();
  platform::clipboard_shutdown();
  platform::gui_shutdown();
  platform::shutdown();
  platform::terminate_glfw();
}

}  // namespace

void frame_hook(App_Window *w) {
  if (frames_left < 0 || shared.windows.empty() || w != shared.windows.front())
    return;
  if (frames_left > 0)
    frames_left--;
  // A counted run ends once the files named on the command line are in, or told as failed.
  if (frames_left == 0 && !shared.holding_open_failures) {
    platform::quit_requested = true;
    platform::post_empty_event();
  } else {
    w->platform->wants_frame = true;
  }
}

void loop_turn() {
  platform::run_turn();
  // The watcher only raised its flag: the reload runs here, once per burst of changes.
  if (platform::watch_take(shared.conf.config_watcher))
    config_folder_changed();
  end_holding_open_failures();
  take_hand_overs();
  shell_command_frame();
  // Finished database attaches, secrets and catalogue loads.
  db_tick();
  if (platform::take_quit_signal())
    quit_without_asking();
  for (size_t i = shared.windows.size(); i-- > 0;) {
    App_Window *w = shared.windows[i];
    if (platform::close_asked(w->platform))
      window_close(w);
  }
  // Questions that a frame found (a project's language-server command) are asked here, over a
  // window already on screen, and never inside a frame, so that the other windows go on drawing.
  for (App_Window *w : std::vector<App_Window *>(shared.windows))
    if (std::find(shared.windows.begin(), shared.windows.end(), w) != shared.windows.end())
      lsp_ask_questions(w);
  crash::check_rotation(crash::monotonic_ns());
  windows_save();
  recent_files_write();
  if (platform::quit_pending) {
    platform::quit_pending = false;
    request_quit();
  }
  // The last window's close is a quit; this catches a window that went away any other way.
  if (shared.windows.empty())
    platform::quit_requested = true;
  platform::free_temp();
}

int run(int argc, char **argv) {
  base::startup_mark("main");
  Command_Line line = parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (line.action) {
  case Command_Line::Action::Help: std::fputs(usage_text().c_str(), stdout); return 0;
  case Command_Line::Action::Version: std::printf("orvex %s\n", platform::bundle_version().c_str()); return 0;
  case Command_Line::Action::Error:
    std::fprintf(stderr, "orvex: %s\nTry 'orvex --help' for more information.\n", line.error.c_str());
    return 2;
  case Command_Line::Action::Run: break;
  }
  const std::vector<std::string> &args = line.paths;
  // The replay measures a clean start of its own: it hands nothing over to a running instance,
  // restores no session and keeps none.
  replay_start();
  if (!replay.on && hand_over(args))
    return 0;
  // From here on a log-out or `kill` is a quit: one that arrives during start-up ends the first
  // loop turn, after the windows it made were saved.
  platform::install_quit_signals();
  shellenv::Job *env = shellenv::start(shellenv::login_shell());

  base::startup_mark("hand-over");
  if (!platform::start_window_system()) {
    shellenv::finish(env);
    std::fprintf(stderr, "orvex: cannot start GLFW\n");
    return 1;
  }
  base::startup_mark("glfw init");
  ui::use_font_layer();
  bool started = platform::init() && platform::gui_init();
  base::startup_mark("shared gui and fonts");
  if (!started) {
    shellenv::finish(env);
    std::fprintf(stderr, "orvex: cannot create window\n");
    platform::terminate_glfw();
    return 1;
  }
  platform::on_activate = on_activate;
  // A UI script's time-out is kept while a dialog is on screen, too.
  platform::during_modal = [](int64_t now) {
    sessions_autosave(now);
    script_modal_turn(now);
  };
  platform::on_display_lost = keep_before_the_display_goes;
  register_commands();
  default_bindings(shared.keymap);
  base::startup_mark("commands and bindings");
  // The icons decode on a thread of their own while the first window is made; the first frame
  // does not wait for the driver to take their atlas.
  icons::on_ready = wake_all_windows;
  icons::hold_uploads();
  icons::init();
  base::startup_mark("icons");
  if (const char *v = std::getenv("ORVEX_EXIT_AFTER_FRAMES"); v && *v)
    frames_left = std::strtol(v, nullptr, 10);

  if (!replay.on)
    shared.session_base = session::base_folder();
  shared.recent_folders = recent_load(shared.session_base, "recent");
  shared.recent_files = recent_load(shared.session_base, "recent-files");
  shared.conf.config_dir = settings_folder();
  if (!shared.session_base.empty())
    shared.app_lock = session::claim(shared.session_base + "/app").fd;
  if (!shared.session_base.empty() && shared.app_lock < 0 && hand_over_to_the_lock_holder(args)) {
    teardown();
    return 0;
  }
  base::startup_mark("recent and lock");
  load_extensions();
  base::startup_mark("extensions");
  config_watch_start();
  base::startup_mark("settings watch");
  shellenv::apply(env);

  windows_key_load();
  base::startup_mark("environment");
  // The documents of the first windows are parsed once the first frame is on screen (frame.cpp
  // lets them go): their grammars' queries would otherwise take the processor from that frame.
  syntax::hold_first_parses(true);
  if (args.empty()) {
    if (shared.app_lock >= 0)
      windows_reopen();
    if (shared.windows.empty())
      if (App_Window *w = window_open())
        open_documents(w, {}, true);
  } else {
    // No alert may run before the first window shows: one would leave a process without a
    // visible window that nobody can answer. The reasons wait for the window, or for standard
    // error when nothing at all opened.
    shared.holding_open_failures = true;
    bool ok = open_routed(args, true);
    // The file in front failed: whether anything opened at all depends on the files behind it.
    if (!ok)
      for (App_Window *w : std::vector<App_Window *>(shared.windows))
        for (Split_Node *leaf : leaves(w->workspace))
          for (Tab *t : std::vector<Tab *>(leaf->group->tabs))
            if (t->loading)
              tab_settle(w, t);
    if (!ok && nothing_open()) {
      for (const std::string &why : shared.open_failures) std::fprintf(stderr, "orvex: %s\n", why.c_str());
      shared.quitting = true;
      platform::quit_requested = true;
      while (!shared.windows.empty()) window_close(shared.windows.back());
      teardown();
      return 1;
    }
  }
  if (shared.windows.empty()) {
    std::fprintf(stderr, "orvex: cannot create window\n");
    teardown();
    return 1;
  }
  base::startup_mark("first windows");
  shared.instances = platform::instance_listen(instances_folder(shared.session_base), wake_everything, nullptr);

  int64_t now = platform::now_ns();
  for (platform::Platform_Window *p : platform::windows) {
    p->last_activity = now;
    platform::resume(p);
  }
  base::startup_mark("hand-over listener");
  end_holding_open_failures();
  // No update feed in this build: this only sets the update driver's wake procedure.
  platform::update_start();
  scripts_start();
  bool crash_offer_due = crash_offer_wanted() && !scripts_drive();
  bool launcher_offer_due = crash_offer_due;
  if (frames_left == 0)
    platform::quit_requested = true;
  while (!platform::quit_requested) {
    loop_turn();
    // An alert over a window that has not shown yet would not be seen: the offer waits for the
    // first window's first frame.
    if (crash_offer_due && !shared.windows.empty() && shared.windows.front()->platform->shown) {
      crash_offer_due = false;
      offer_crash_report(crash::logs_folder(), [](const std::string &report) {
        if (!shared.windows.empty())
          open_path(shared.windows.front(), report, false, {});
      });
    }
    if (launcher_offer_due && !crash_offer_due) {
      launcher_offer_due = false;
      shell_command_offer();
    }
  }

  shared.quitting = true;
  windows_save();
  while (!shared.windows.empty()) window_close(shared.windows.back());
  teardown();
  return script_exit_status;
}

}
