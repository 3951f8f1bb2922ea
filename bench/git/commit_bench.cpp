// One commit changing 500 files loaded by the commit job: the time to `ready` (header, URL and
// the file list with counts) beside `git show --numstat` of the same commit, and the time until
// every file's texts and hunks are in beside `git show` printing the whole patch to /dev/null;
// and the window's frame time while its commit tab scrolls by three rows every frame (needs a
// display: run under tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "../frame_times.h"
#include "app/commands/commands.h"
#include "app/git/commit_tab.h"
#include "app/project/folder_open.h"
#include "app/shell/frame.h"
#include "app/shell/window.h"
#include "git/blob.h"
#include "git/commit.h"
#include "git/git_fixture.h"
#include "git/job.h"
#include "git/repo.h"
#include "git/runner.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

constexpr int FILES = 500;

struct Setup {
  git_fixture::Home home;
  std::string repo;
  git::Runner *runner = nullptr;
  git::Repo *repository = nullptr;
  git::Blob_Reader *reader = nullptr;

  Setup() {
    repo = home.repo("bench");
    // Files of 40 to 240 lines; the commit changes a line in each and adds one at its end.
    for (int i = 0; i < FILES; i++) {
      std::string text;
      for (int line = 0; line < 40 + i % 200; line++)
        text += "line " + std::to_string(line) + " of file " + std::to_string(i) + "\n";
      home.dir.write("bench/src/f" + std::to_string(i) + ".txt", text);
    }
    git_fixture::Home::sh(repo,
                          "git add . && git commit -qm files && "
                          "sed -i -e 's/^line 7 of/line seven of/' -e '$a appended' src/*.txt && "
                          "git commit -qam change && git gc -q");
    runner = git::runner_create();
    repository = git::repo_open(repo, runner);
    reader = git::blob_reader_create(repository);
  }
};

Setup &setup() {
  static Setup s;
  return s;
}

// The load with the blob reader, timed to `ready` or to its end.
void load(benchmark::State &state, bool texts) {
  Setup &s = setup();
  for (auto _ : state) {
    git::Job *job = git::commit_start(s.repository, "HEAD", s.reader, nullptr, nullptr);
    const git::Commit &c = *job->params.commit;
    if (texts)
      while (!job->done.load()) std::this_thread::yield();
    else
      while (!c.ready.load() && !job->done.load()) std::this_thread::yield();
    state.PauseTiming();
    if (c.files.size() != FILES || (texts && c.loaded.load() != FILES))
      state.SkipWithError("the commit did not load");
    git::job_destroy(job);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}

void BM_Commit_Ready(benchmark::State &state) { load(state, false); }
BENCHMARK(BM_Commit_Ready)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Git_Show_Numstat(benchmark::State &state) {
  Setup &s = setup();
  for (auto _ : state) git_fixture::run_git_quietly(*s.runner, s.repo, {"show", "--numstat", "HEAD"});
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}
BENCHMARK(BM_Git_Show_Numstat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Commit_Loaded(benchmark::State &state) { load(state, true); }
BENCHMARK(BM_Commit_Loaded)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Git_Show_Patch(benchmark::State &state) {
  Setup &s = setup();
  for (auto _ : state) git_fixture::run_git_quietly(*s.runner, s.repo, {"show", "HEAD"});
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}
BENCHMARK(BM_Git_Show_Patch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Commit_Tab_Frame_Scrolling(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under tools/run-xvfb");
    return;
  }
  Setup &s = setup();
  fixture::start();
  app::register_commands();
  app::App_Window *w = app::window_open();
  platform::resume(w->platform);
  fixture::shown(w->platform);
  w->open_wait = 60'000'000'000;
  app::open_folder(w, s.repo, {});
  auto wait = [&](const char *what, const std::function<bool()> &condition) {
    fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return condition();
    });
  };
  wait("the repository", [&] { return w->git.repo && w->git.blob_reader; });
  app::Tab *tab = app::open_commit_in(w->workspace, w->workspace.active, "HEAD", false);
  wait("every file loaded", [&] { return tab->commit->job && tab->commit->job->done.load(); });
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) {
    app::Commit_Tab &ct = *tab->commit;
    const float step = 3 * tab->view.row_height;
    ct.scroll = ct.scroll + step > 200 * step ? 0 : ct.scroll + step;
    size_t before = times.wall.size();
    wait("a frame", [&] { return times.wall.size() > before; });
  }
  bench::time_frames(nullptr, nullptr);
  bench::report_frames(state, times);
  app::window_close(w);
}
BENCHMARK(BM_Commit_Tab_Frame_Scrolling)->Unit(benchmark::kMillisecond)->Iterations(300);

}

BENCHMARK_MAIN();
