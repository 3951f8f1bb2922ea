/*
 * Carries a git operation from its start to its release. job_start fills a Job and starts the
 * thread, run_job calls the body there, and the body calls job_run once per git process, which
 * logs the run and turns its result into state, exit code and error text. The results are plain
 * fields that the owner may read once `done` is set; only the progress has a lock of its own, as
 * it is read while the body runs. job_destroy ends the job.
 */
#include "git/job.h"

#include <cctype>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "git/commit.h"
#include "git/history.h"
#include "git/ops.h"
#include "git/status.h"
#include "platform/spawn.h"

namespace git {
namespace {

void run_job(Job *job) {
  job->body(job);
  // Stored after the body has written its results and before the callback, so whoever the callback
  // wakes finds `done` set. The job outlives the callback, because job_destroy joins this thread
  // before freeing.
  job->done.store(true, std::memory_order_seq_cst);
  if (job->done_callback)
    job->done_callback(job->done_data);
}

void progress_line_callback(void *data, std::string_view line) { job_progress_line(static_cast<Job *>(data), line); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}

Job *job_start(Runner *runner, std::string_view root, std::string_view git_dir, Job_Body body, Job_Params params,
               Done_Callback done_callback, void *done_data) {
  Job *job = new Job;
  job->runner = runner;
  job->root = root;
  job->git_dir = git_dir;
  job->body = body;
  job->params = std::move(params);
  job->done_callback = done_callback;
  job->done_data = done_data;
  job->started = monotonic_ns();
  try {
    // The thread reads the job at once, so every field it needs is set above this line.
    job->thread = std::thread(run_job, job);
  } catch (const std::system_error &e) {
    // Nothing ran: the owner still sees the job end and frees its slot.
    fail(job, Job_State::Not_Started, {"could not start git: ", std::strerror(e.code().value())});
    job->exit_code = -1;
    // The same order as in run_job, but here the callback runs on the caller's thread, before the
    // caller has the job's pointer.
    job->done.store(true, std::memory_order_seq_cst);
    if (done_callback)
      done_callback(done_data);
  }
  return job;
}

// A run that is ok leaves state and error as they were. With an `accepted` code, ok alone does not
// tell the two outcomes apart, so the body looks at job->exit_code next.
Run_Outcome job_run(Job *job, const std::vector<std::string> &args, const std::optional<std::string> &input,
                    bool progress, int64_t accepted) {
  Exec exec;
  exec.args = args;
  exec.folder = job->root;
  exec.input = input;
  exec.control = &job->control;
  exec.as_configured = job->params.as_configured;
  if (progress) {
    exec.line = progress_line_callback;
    exec.line_data = job;
  }
  int64_t wall = wall_ns();
  Exec_Result r = execute(*job->runner, exec);
  // Logged before r.out is moved away below; cancelled runs and runs that did not start are logged
  // too.
  log_add(job->runner->log, exec, r, wall);
  job->outputs.push_back(std::move(r.out));
  job->output = job->outputs.back();
  job->exit_code = r.exit_code;
  Run_Outcome outcome{false, job->outputs.back()};
  // Tested before the exit code: a killed run has exit code -1 and would otherwise count as
  // Failed.
  if (r.cancelled) {
    fail(job, Job_State::Cancelled, {"cancelled"});
  } else if (r.start_error != 0) {
    fail(job, Job_State::Not_Started, {"could not start git: ", std::strerror(r.start_error)});
  } else if (r.exit_code == 0 || r.exit_code == accepted) {
    outcome.ok = true;
  } else {
    std::string err = clean_progress(r.err);
    std::string_view e = trim(err), o = trim(job->output);
    if (e.empty() && o.empty())
      fail(job, Job_State::Failed, {fmt_exit(args, r.exit_code)});
    else
      fail(job, Job_State::Failed, {e, !e.empty() && !o.empty() ? "\n" : "", o});
  }
  return outcome;
}

// The text is built apart and moved in last, so a part may be a slice of the old job->error.
void fail(Job *job, Job_State state, std::initializer_list<std::string_view> parts) {
  job->state = state;
  std::string text;
  for (std::string_view p : parts) text += p;
  job->error = std::move(text);
}

void job_destroy(Job *job) {
  if (!job)
    return;
  // Cancelling first keeps the join from waiting for a long run, and the join comes before the
  // frees because the body still writes these results. A reader that keeps a result must clear its
  // pointer in the job.
  cancel(job->control);
  if (job->thread.joinable())
    job->thread.join();
  status_destroy(job->status);
  delete job->branches;
  delete job->history;
  delete job->file_history;
  commit_destroy(job->params.commit);
  delete job;
}

Job_Progress job_progress(Job *job) {
  std::lock_guard lock(job->progress_mutex);
  return job->progress;
}

std::string fmt_exit(const std::vector<std::string> &args, int64_t code) {
  std::string_view verb;
  for (const std::string &a : args)
    if (a.empty() || a[0] != '-') {
      verb = a;
      break;
    }
  return "git " + std::string(verb) + " exited with code " + std::to_string(code);
}

void spawn_detached(const std::string &path) {
  // The path is the shell's "$1", so no character of it is ever read as shell syntax.
  std::vector<std::string> argv = {"/bin/sh", "-c", "/bin/rm -rf -- \"$1\" &", "sh", path};
  std::vector<std::string> empty;
  platform::Spawn_Options options;
  options.quiet_stdout = true;
  options.quiet_stderr = true;
  options.close_others = true;
  options.environment = &empty;
  pid_t pid = -1;
  bool removed = false;
  if (platform::spawn(argv, options, pid) == 0) {
    int status = 0;
    pid_t w;
    do w = waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    // Bit 0x80 of a wait status is only the core dump flag. Exit code 0 gives 0 and passes; exit
    // code 127 gives 0x7f00 and leads to the removal below. It tells that the shell put rm in the
    // background, not that rm has finished.
    removed = w == pid && (status & ~0x80) == 0;
  }
  if (!removed) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

}
