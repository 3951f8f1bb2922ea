// The explorer's paste and delete in a real window (needs a display: run under tools/run-xvfb):
// pasting a folder of 10,000 files copied to the clipboard into another folder, beside `cp -a` of
// the same folder; and deleting such a folder to the Trash up to the first frame drawn without its
// row, beside `gio trash` of the same folder. The Trash is a temporary XDG_DATA_HOME on the same
// file system, emptied between rounds.
#include <benchmark/benchmark.h>

#include "../app_frames.h"
#include "app/commands/commands.h"
#include "app/project/explorer_clipboard.h"
#include "app/project/explorer_commands.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Keep this a multiple of 100: make_source puts FILES / 100 files in each of 100 folders, so
// 10,050 would still make 10,000 while the counter reported 10,050.
constexpr size_t FILES = 10000;

// The temporary directory the four benchmarks share. The window opens only `root`; the Trash's
// data home lies beside it, so trashed files do not come back as part of the project.
struct Place {
  fs::path top, data;
  Place() {
    char made[] = "/tmp/orvex-file-ops-bench-XXXXXX";
    top = mkdtemp(made);
    data = top / "data-home";
    fs::create_directories(data);
    fs::create_directories(top / "root/dest");
    // Set in this process's environment, so the commands started through std::system, `gio trash`
    // among them, inherit it.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  ~Place() {
    // The error_code overload reports a failure without throwing, which a destructor must not do.
    std::error_code ec;
    fs::remove_all(top, ec);
  }
  std::string root() const { return (top / "root").string(); }
  // A folder of FILES small files in 100 folders, under the root.
  void make_source(const std::string &name) const {
    // Folders are made in order, d0 to d99, and callers rely on that: they take a node for d99 as
    // the sign that the project has reached the last one.
    fs::path src = top / "root" / name;
    for (size_t d = 0; d < 100; d++) {
      fs::create_directories(src / ("d" + std::to_string(d)));
      for (size_t i = 0; i < FILES / 100; i++) {
        int fd = ::open((src / ("d" + std::to_string(d)) / ("f" + std::to_string(i) + ".txt")).c_str(),
                        O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (write(fd, "some text\n", 10) != 10) {}
        ::close(fd);
      }
    }
  }
  void empty_trash() const {
    std::error_code ec;
    fs::remove_all(data / "Trash", ec);
  }
};

Place &place() {
  static Place p;
  return p;
}

// Answers every alert with the same value, so that a confirmation does not leave the run waiting
// for a person.
int confirm_all(const platform::Alert &) { return 1000; }

// Opens one window on the first call and hands the same one to paste and delete, with the project
// left open between them. It needs a display, so callers check have_display first. The alert
// answerer and the wait are set before the folder is opened.
app::App_Window *window() {
  static app::App_Window *w = [] {
    fixture::start();
    app::register_commands();
    platform::alert_answerer = confirm_all;
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    made->open_wait = 60'000'000'000;
    app::open_folder(made, place().root(), {});
    return made;
  }();
  return w;
}

using bench::frames_until;

// Takes a path relative to the opened root; callers read a negative result as no such node.
project::Node_Id node(app::App_Window *w, const std::string &rel) { return project::find(*w->sidebar.project, rel); }

// Asks whether the node has a row in the explorer, which is a separate matter from the project
// knowing it.
bool shows(app::App_Window *w, project::Node_Id id) {
  for (const app::Explorer_Row &r : w->sidebar.rows)
    if (r.node == id)
      return true;
  return false;
}

// SetIterationTime wants seconds: 2,500,000 ns becomes 0.0025, reported as 2.5 ms.
double seconds_since(int64_t start) { return double(platform::monotonic_ns() - start) / 1e9; }

bool have_display(benchmark::State &state) {
  if (std::getenv("DISPLAY"))
    return true;
  state.SkipWithError("no display: run under tools/run-xvfb");
  return false;
}

void paste_folder(benchmark::State &state) {
  if (!have_display(state))
    return;
  app::App_Window *w = window();
  const Place &p = place();
  p.make_source("source");
  // Both conditions are needed: d99 shows the last folder has been found, and the zero count shows
  // no work is still pending that would run into the measured paste.
  frames_until(w, [&] { return node(w, "source/d99") >= 0 && w->sidebar.project->in_flight.load() == 0; });
  for (auto _ : state) {
    w->sidebar.selected = node(w, "source");
    app::explorer_copy(w, false);
    w->sidebar.selected = node(w, "dest");
    // The clock starts after the copy and the change of selection, so the paste alone is measured.
    int64_t start = platform::monotonic_ns();
    app::explorer_paste(w);
    state.SetIterationTime(seconds_since(start));
    // No frame is run between the paste and this check, so the node must already be there when
    // explorer_paste returns.
    if (node(w, "dest/source") < 0)
      state.SkipWithError("the paste made no node");
    state.PauseTiming();
    fs::remove_all(fs::path(p.root()) / "dest/source");
    // The copy was removed on disk, behind the program's back. Without waiting for its node to go,
    // the next round's check could pass on the old one.
    frames_until(w, [&] { return node(w, "dest/source") < 0 && w->sidebar.project->in_flight.load() == 0; });
    state.ResumeTiming();
  }
  state.counters["files"] = double(FILES);
}

void cp_a_folder(benchmark::State &state) {
  const Place &p = place();
  p.make_source("cp-source");
  std::string src = p.root() + "/cp-source", dest = p.top.string() + "/cp-dest";
  for (auto _ : state) {
    int64_t start = platform::monotonic_ns();
    if (std::system(("cp -a '" + src + "' '" + dest + "'").c_str()) != 0)
      state.SkipWithError("cp failed");
    state.SetIterationTime(seconds_since(start));
    // With the destination gone, cp creates it afresh; if it remained, the next round would copy
    // into it as `cp-dest/cp-source`.
    fs::remove_all(dest);
  }
  fs::remove_all(src);
}

void delete_folder(benchmark::State &state) {
  if (!have_display(state))
    return;
  app::App_Window *w = window();
  const Place &p = place();
  for (auto _ : state) {
    state.PauseTiming();
    p.make_source("doomed");
    frames_until(w, [&] { return node(w, "doomed/d99") >= 0 && w->sidebar.project->in_flight.load() == 0; });
    // The id is taken while the path still resolves, since the row is looked for by id after the
    // delete.
    project::Node_Id id = node(w, "doomed");
    // The row must be there first, or the wait below for its absence would be met without the
    // delete having done anything.
    frames_until(w, [&] { return shows(w, id); });
    state.ResumeTiming();
    int64_t start = platform::monotonic_ns();
    w->sidebar.selected = id;
    app::delete_selected(w, false);
    // Read after the delete returns, so the clock stops only once a later frame has been drawn:
    // from 7, the count must reach 8 with the row gone.
    uint64_t frames = w->platform->frames;
    frames_until(w, [&] { return w->platform->frames > frames && !shows(w, id); });
    state.SetIterationTime(seconds_since(start));
    // A missing row says nothing about the disk, so the folder itself is checked too.
    if (fs::exists(p.root() + "/doomed"))
      state.SkipWithError("not trashed");
    state.PauseTiming();
    p.empty_trash();
    frames_until(w, [&] { return w->sidebar.project->in_flight.load() == 0; });
    state.ResumeTiming();
  }
  state.counters["files"] = double(FILES);
}

void gio_trash_folder(benchmark::State &state) {
  const Place &p = place();
  for (auto _ : state) {
    state.PauseTiming();
    p.make_source("gio-doomed");
    state.ResumeTiming();
    int64_t start = platform::monotonic_ns();
    // The time covers the whole command, starting the shell and gio included, whereas the delete
    // above runs inside a program already open.
    if (std::system(("gio trash '" + p.root() + "/gio-doomed'").c_str()) != 0)
      state.SkipWithError("gio trash failed");
    state.SetIterationTime(seconds_since(start));
    state.PauseTiming();
    p.empty_trash();
    state.ResumeTiming();
  }
}

}

// With manual time the reported figure is what SetIterationTime was given, so setup and cleanup
// stay out of it. The count is fixed at five rounds for each benchmark.
BENCHMARK(paste_folder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(cp_a_folder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(delete_folder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(gio_trash_folder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
