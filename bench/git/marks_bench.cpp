// The window's git state beside git itself:
// - explorer marks for a status of 100,000 untracked files in a tree six folders deep: the build on
//   its thread, and the frames' git step while it runs (counters: the slowest and the mean step,
//   in microseconds), beside `git status` of the same repository with its output on /dev/null;
// - an inline build of 4,096 entries of the same tree, as a frame makes it;
// - a document of 100,000 lines with one line typed: its unstaged diff job (the index read
//   through the blob reader, then the diff) beside `git diff --numstat` of the same file;
// - one hunk of that file staged through our patch beside `git add -p` answering "y".
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/git/doc_git.h"
#include "app/git/git_state.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/blob.h"
#include "git/diff_job.h"
#include "git/git_fixture.h"
#include "git/patch.h"
#include "git/status.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;
using git_fixture::Home;

void write_file(const std::string &path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

// 100,000 files: 10 × 10 × 10 × 10 folders, 4 deep below "src/deep", with 10 files each.
struct Deep_Repo {
  Home home;
  std::string root;
  git::Runner *runner = git::runner_create();
  std::string status_output;

  Deep_Repo() {
    root = home.dir / "deep";
    fs::create_directories(root);
    Home::sh(root, "git init -q && echo x > top && git add top && git commit -qm top");
    for (int i = 0; i < 10000; i++) {
      std::string folder = root + "/src/deep/a" + std::to_string(i / 1000) + "/b" + std::to_string(i / 100 % 10) +
                           "/c" + std::to_string(i / 10 % 10) + "/d" + std::to_string(i % 10);
      fs::create_directories(folder);
      for (int f = 0; f < 10; f++) write_file(folder + "/file" + std::to_string(f) + ".txt", "x\n");
    }
    status_output = Home::out(root, "git status --porcelain=v2 -z --branch --untracked-files=all");
  }
};

Deep_Repo &deep() {
  static Deep_Repo r;
  return r;
}

void nothing(void *) {}

void BM_Marks_Thread_100k(benchmark::State &state) {
  Deep_Repo &d = deep();
  app::App_Window w;
  int64_t slowest = 0, steps = 0, total = 0;
  size_t marks = 0;
  for (auto _ : state) {
    app::status_arrived(w.git, git::status_parse(d.status_output, d.root), d.root, nothing, nullptr);
    // The frames go on meanwhile: each looks at the build once.
    while (w.git.marks_build) {
      int64_t t = git::monotonic_ns();
      app::marks_adopt(&w);
      int64_t step = git::monotonic_ns() - t;
      if (w.git.marks_build) {
        slowest = std::max(slowest, step);
        total += step;
        steps++;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    marks = w.git.marks.size();
  }
  state.counters["marks"] = double(marks);
  state.counters["slowest_frame_step_us"] = double(slowest) / 1000;
  state.counters["mean_frame_step_us"] = steps ? double(total) / double(steps) / 1000 : 0;
  app::git_destroy(&w);
}
BENCHMARK(BM_Marks_Thread_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Git_Status_100k_DevNull(benchmark::State &state) {
  Deep_Repo &d = deep();
  std::vector<std::string> args(std::begin(git::STATUS_ARGS), std::end(git::STATUS_ARGS));
  for (auto _ : state) git_fixture::run_git_quietly(*d.runner, d.root, args);
}
BENCHMARK(BM_Git_Status_100k_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Marks_Inline_4096(benchmark::State &state) {
  Deep_Repo &d = deep();
  git::Status *all = git::status_parse(d.status_output, d.root);
  // The first 4,096 records of the same output.
  size_t at = 0;
  for (int records = 0; records < 4096 + 2 && at < d.status_output.size(); records++)
    at = d.status_output.find('\0', at) + 1;
  git::Status *s = git::status_parse(d.status_output.substr(0, at), d.root);
  app::Git_Marks marks;
  for (auto _ : state) app::build_marks(marks, *s, d.root);
  state.counters["entries"] = double(s->entries.size());
  state.counters["marks"] = double(marks.size());
  git::status_destroy(s);
  git::status_destroy(all);
}
BENCHMARK(BM_Marks_Inline_4096)->Unit(benchmark::kMillisecond);

// A committed file of 100,000 lines, and the same with one line changed in the work tree.
struct Long_File {
  Home home;
  std::string root;
  git::Runner *runner = git::runner_create();
  git::Repo *repo = nullptr;
  std::string text, edited;
  int64_t edit_at = 0;

  Long_File() {
    root = home.dir / "long";
    fs::create_directories(root);
    for (int i = 0; i < 100000; i++) text += "line " + std::to_string(i) + " of a long file\n";
    write_file(root + "/long.txt", text);
    Home::sh(root, "git init -q && git add long.txt && git commit -qm long");
    edit_at = int64_t(text.find("line 50000 "));
    edited = text;
    edited.insert(size_t(edit_at), "x");
    write_file(root + "/long.txt", edited);
    repo = git::repo_open(root, runner);
  }
};

Long_File &long_file() {
  static Long_File f;
  return f;
}

void BM_Keystroke_Diff_100k_Lines(benchmark::State &state) {
  Long_File &f = long_file();
  git::Blob_Reader *reader = git::blob_reader_create(f.repo);
  text::Buffer *b = text::buffer_from_string(f.text);
  text::replace(b, f.edit_at, f.edit_at, "x");
  size_t hunks = 0;
  int64_t elapsed = 0;
  for (auto _ : state) {
    git::Diff_Job *job = git::diff_job_new(reader, "long.txt", b, text::Encoding::UTF8, false, nullptr, nullptr);
    while (!job->done.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    hunks = job->hunks.size();
    elapsed += job->elapsed;
    git::diff_destroy(job);
  }
  state.counters["hunks"] = double(hunks);
  state.counters["job_elapsed_ms"] = double(elapsed) / double(state.iterations()) / 1e6;
  text::buffer_destroy(b);
  git::blob_reader_destroy(reader);
}
BENCHMARK(BM_Keystroke_Diff_100k_Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Git_Diff_Numstat_100k_Lines(benchmark::State &state) {
  Long_File &f = long_file();
  for (auto _ : state) git_fixture::run_git_quietly(*f.runner, f.root, {"diff", "--numstat", "--", "long.txt"});
}
BENCHMARK(BM_Git_Diff_Numstat_100k_Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stage_One_Hunk_100k_Lines(benchmark::State &state) {
  Long_File &f = long_file();
  git::Patch_Request request;
  request.path = "long.txt";
  request.old_text = f.text;
  request.new_text = f.edited;
  request.hunks = {{50000, 1, 50000, 1}};
  for (auto _ : state) {
    // Patch built and applied.
    git::Job *job = git::stage_hunks(f.runner, f.root, f.repo->git_dir, request, nullptr, nullptr);
    while (!job->done.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (job->state != git::Job_State::Ok)
      state.SkipWithError(job->error.c_str());
    git::job_destroy(job);
    state.PauseTiming();
    Home::sh(f.root, "git reset -q -- long.txt");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Stage_One_Hunk_100k_Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Git_Add_P_One_Hunk_100k_Lines(benchmark::State &state) {
  Long_File &f = long_file();
  for (auto _ : state) {
    Home::sh(f.root, "printf 'y\\n' | git add -p -- long.txt >/dev/null 2>&1");
    state.PauseTiming();
    Home::sh(f.root, "git reset -q -- long.txt");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Git_Add_P_One_Hunk_100k_Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
