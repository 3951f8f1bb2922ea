// Background git operations: a job runs a body on a thread of its own; the body runs git once or
// several times (job_run), each run logged and turned into a state and an error text, with
// progress read from standard error. The window's frame polls `done`, reads the results and
// destroys the job; destroying a running job kills its child's process group first.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "git/diff.h"
#include "git/runner.h"

namespace git {

enum class Job_State : uint8_t {
  Ok = 0,
  Cancelled = 1,
  Not_Started = 2,  // git (or the job's thread) could not be started
  Failed = 3,
  Rejected = 4,
  Not_Merged = 5,
  Outside_Repository = 6,
};

inline constexpr size_t PROGRESS_PHASE_MAX = 48;

struct Job_Progress {
  std::string phase;    // at most PROGRESS_PHASE_MAX bytes
  int64_t percent = 0;  // -1 when the line gave none
  int64_t current = 0;
  int64_t total = 0;
};

struct Commit;
struct Blob_Reader;

// The body's inputs; the job owns them.
struct Job_Params {
  std::vector<std::string> args;
  std::optional<std::string> input;
  std::vector<std::string> paths;
  std::vector<std::string> strings;
  bool progress = false;
  bool as_configured = false;  // the user asked for it: every run may start the repository's monitor
  // A patch job's (patch.h): its hunks, whether the patch creates or deletes the file, and
  // whether it is applied in reverse.
  std::vector<Hunk> hunks;
  bool new_file = false;
  bool deleted_file = false;
  bool reverse = false;
  std::vector<std::string> delete_paths;  // untracked paths a discard deletes
  std::string remote;                     // a push's remote; empty lets the push choose
  bool set_upstream = false;              // a push publishes a branch without upstream
  // A commit load's (commit.h): its record, owned by the job, and the window's blob reader
  // (borrowed; none loads only the header and file list).
  Commit *commit = nullptr;
  Blob_Reader *blob_reader = nullptr;
};

struct Job;
struct Status;
struct Branch;
struct History_Page;
struct File_History;
using Job_Body = void (*)(Job *job);
using Done_Callback = void (*)(void *data);

struct Job {
  Job_State state = Job_State::Ok;
  int64_t exit_code = 0;     // of the last run
  std::string error;         // empty on success
  std::string output;        // standard output of the last run
  Runner *runner = nullptr;  // borrowed
  std::string root;          // the work tree: working folder of every run
  std::string git_dir;
  Job_Body body = nullptr;
  Job_Params params;
  Run_Control control;  // the running child and the cancel flag
  std::thread thread;
  Done_Callback done_callback = nullptr;  // called on the job's thread once done is set
  void *done_data = nullptr;
  int64_t started = 0;  // monotonic ns
  std::atomic<bool> done{false};
  std::vector<std::string> outputs;  // every run's standard output
  // What a body parsed, freed with the job unless a reader took it. Branch, history and file
  // history rows are slices of `outputs`, valid as long as the job.
  Status *status = nullptr;
  std::vector<Branch> *branches = nullptr;
  History_Page *history = nullptr;
  File_History *file_history = nullptr;

  std::mutex progress_mutex;
  Job_Progress progress;
};

// Makes the job and starts its thread. A thread that cannot be made ends the job at once as
// Not_Started, with done set and the callback called, so that whoever waits on it is released.
Job *job_start(Runner *runner, std::string_view root, std::string_view git_dir, Job_Body body, Job_Params params,
               Done_Callback done_callback, void *done_data);

struct Run_Outcome {
  bool ok = false;
  std::string_view output;  // owned by the job
};

// One run inside a body, in the job's root. ok when the exit code is 0 or `accepted`.
Run_Outcome job_run(Job *job, const std::vector<std::string> &args, const std::optional<std::string> &input,
                    bool progress, int64_t accepted = 0);

// Sets the state and replaces the error text with the concatenated parts.
void fail(Job *job, Job_State state, std::initializer_list<std::string_view> parts);

// Cancels, waits for the thread and frees the job; null is ignored.
void job_destroy(Job *job);

// A copy of the job's latest progress.
Job_Progress job_progress(Job *job);

// "git VERB exited with code N": the verb is the first argument not starting with "-".
std::string fmt_exit(const std::vector<std::string> &args, int64_t code);

// Git redraws progress lines with carriage returns: only the final state of each line is kept,
// every kept line ending in "\n".
std::string clean_progress(std::string_view text);

// Reads one line of standard error as progress; wakes the window when phase, percent or current
// changed.
void job_progress_line(Job *job, std::string_view line);

// Removes a folder tree in the background ("/bin/sh" runs rm with the path as "$1", never
// inside the command's text); removes it here when the shell cannot run.
void spawn_detached(const std::string &path);

}
