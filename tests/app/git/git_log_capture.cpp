// A screenshot program for tools/capture (not a test): the Git tab of the bottom panel.
//   ORVEX_BIN=build/release/tests/app_git_log_capture tools/capture OUTDIR
// It prints "capture: git-empty" (the tab before any run), then "capture: git-log" (runs of real
// git: successes, a failure, a cancelled fetch, one row expanded with its output and one with its
// error).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>
#include <sys/stat.h>

#include <cstdio>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "fonts/fonts.h"
#include "git/git_fixture.h"
#include "git/job.h"
#include "icons/icons.h"
#include "platform/window.h"

namespace {

using capture_steps::capture;
using capture_steps::settle;

void run_args(git::Job *job) {
  if (git::job_run(job, job->params.args, job->params.input, false).ok)
    job->state = git::Job_State::Ok;
}

void run(app::App_Window *w, const std::string &repo, std::vector<std::string> args, bool cancel = false) {
  git::Job_Params params;
  params.args = std::move(args);
  git::Job *job = git::job_start(w->git_runner, repo, "", run_args, params, nullptr, nullptr);
  if (cancel)
    fixture::wait_until("git runs", [&] {
      std::lock_guard lock(job->control.mutex);
      return job->control.child != 0;
    });
  else
    fixture::wait_until("the job", [&] { return job->done.load(); });
  git::job_destroy(job);
}

}

int main() {
  fixture::start();
  icons::init();
  git_fixture::Home home;
  std::string repo = home.repo("demo");
  git_fixture::Home::sh(repo,
                        "echo two >> file.txt && echo new > 'my notes.md' && git remote add origin "
                        "https://user:secret@example.invalid/demo.git");
  app::register_commands();
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  app::run_command(w, "git.showOutput");
  w->panel.height = 380;
  capture(w, "git-empty");

  run(w, repo, {"rev-parse", "--show-toplevel"});
  run(w, repo, {"status", "--porcelain=v2", "-z", "--branch"});
  run(w, repo, {"config", "--get", "remote.origin.url"});
  run(w, repo, {"log", "--oneline", "-1"});
  run(w, repo, {"checkout", "no-such-branch"});
  std::string ssh = home.dir.write("ssh", "#!/bin/sh\nexec sleep 30\n");
  chmod(ssh.c_str(), 0755);
  run(w, repo, {"-c", "core.sshCommand=" + ssh, "fetch", "ssh://example.invalid/demo.git"}, true);
  run(w, repo, {"add", "--", "my notes.md"});
  settle(w);
  for (auto &batch : w->git_log.batches)
    for (git::Log_Entry &e : batch)
      if (e.command.starts_with("git status") || e.command.starts_with("git checkout"))
        w->git_log.expanded[e.id] = true;
  capture(w, "git-log");
  app::window_close(w);
  return 0;
}
