// A screenshot program for tools/capture (not a test): the branch picker and the clone.
//   ORVEX_BIN=build/release/tests/app_branch_capture tools/capture OUTDIR
// It prints "capture: branch-checkout" (the checkout mode over a repository with local and remote
// branches, "feat" typed: the create row, then the matches with their letters highlighted),
// "capture: branch-all" (the same with nothing typed: the current branch's detail, the note on the
// first remote row), "capture: branch-delete" (the delete mode), "capture: clone-url" (the URL
// picker with a URL carrying a user name and password typed: the row shows it without them), then
// "capture: clone-status" (the status bar while a clone runs, from a stand-in git that reports 45%
// of its objects received and then waits).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/git/git_clone.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "git/git_fixture.h"
#include "git/job.h"
#include "git/runner.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "ui/quick_open.h"

namespace {

using capture_steps::capture;
using git_fixture::Home;

void wait_for(app::App_Window *w, const char *what, const std::function<bool()> &condition) {
  fixture::wait_until(what, [&] {
    platform::stamp_activity(w->platform);
    platform::wake(w->platform);
    return condition();
  });
}

void typed(app::App_Window *w, const std::string &text) {
  fixture::xdo("type --delay 10 '" + text + "'");
  wait_for(w, "the typed text", [&] { return w->quick.text == text; });
}

}

int main() {
  app::App_Window *w = capture_steps::open_window(1100, 700);
  if (!w)
    return 1;
  Home home;
  std::string repo = std::filesystem::canonical(home.repo("demo")).string();
  std::string up = home.bare_remote(repo, "up.git");
  Home::sh(repo,
           "git branch -q feature/parser && git commit -q --allow-empty -m 'Draw the tabs' && "
           "git branch -q feature/tabs && git branch -q fix/crash-on-close && git branch -q topic && "
           "git remote add origin " +
               up +
               " && git push -q origin main:release main:feature/remote && "
               "git fetch -q origin");
  fixture::focus(w->platform);
  w->open_wait = 60'000'000'000;
  app::open_folder(w, repo, {});
  wait_for(w, "the repository", [&] { return w->git.repo && w->git.status; });

  auto listed = [&](ui::Picker_Kind kind) {
    return w->quick.open && !w->quick.focus_pending && w->quick.kind == kind && w->git.branch_listing &&
           w->git.branch_listing->done.load();
  };
  app::run_command(w, "git.checkout");
  wait_for(w, "the checkout picker", [&] { return listed(ui::Picker_Kind::Checkout); });
  capture(w, "branch-all");
  typed(w, "feat");
  capture(w, "branch-checkout");
  fixture::xdo("key Escape");

  app::run_command(w, "git.deleteBranch");
  wait_for(w, "the delete picker", [&] { return listed(ui::Picker_Kind::Delete_Branch); });
  capture(w, "branch-delete");
  fixture::xdo("key Escape");

  // Cloning needs a window without a folder: a new one in the same place.
  app::window_close(w);
  w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  app::run_command(w, "git.clone");
  wait_for(w, "the URL picker", [&] { return w->quick.open && !w->quick.focus_pending; });
  typed(w, "https://someone:hunter2@example.com/team/tool.git");
  capture(w, "clone-url");
  fixture::xdo("key Escape");

  // A stand-in git that reports progress and then waits until the window ends it.
  const std::string fake = home.dir.write("fake-git",
                                          "#!/bin/sh\n"
                                          "printf 'Cloning into staging...\\n' >&2\n"
                                          "printf 'Receiving objects:  45%% (450/1000), 1.20 MiB | 2.40 MiB/s\\r' >&2\n"
                                          "exec sleep 600\n");
  chmod(fake.c_str(), 0755);
  w->git_runner->program = fake;
  const std::string parent = home.dir / "clones";
  std::filesystem::create_directories(parent);
  app::clone_panel_answer = [](const std::string &proposed) { return platform::panel_directory + "/" + proposed; };
  platform::panel_directory = parent;
  app::clone_chosen(w, "file:///srv/git/tool.git");
  wait_for(w, "the progress in the status bar",
           [&] { return app::clone_status_text(w).find("45%") != std::string::npos; });
  capture(w, "clone-status");
  app::clone_panel_answer = nullptr;
  app::window_close(w);
  return 0;
}
