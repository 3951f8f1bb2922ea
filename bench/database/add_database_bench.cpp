// The Add Database dialog's frames in a real window: while "Adding…" runs (an attach that waits
// on a pipe, so it lasts as long as the measurement) beside the same dialog idle. The attach runs
// on its own thread; a frame only looks at its done flag, so both should cost the same.
// Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "../frame_times.h"
#include "db_window.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/database/add_database.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/shell/window.h"
#include "db/db.h"
#include "gui_fixture.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t FRAMES = 300;

test_support::Temp_Dir &dir() {
  static test_support::Temp_Dir d;
  return d;
}

app::App_Window *window() {
  static app::App_Window *w = db_bench::open_window(dir().path.string());
  return w;
}

using db_bench::turns_until;

// FRAMES frames of the open dialog, each asked for.
void time_dialog(app::App_Window *w, bench::Frame_Times &times) {
  bench::Frame_Times warm;
  bench::time_frames(w, &warm);
  turns_until(w, [&] {
    platform::wake(w->platform);
    return warm.wall.size() >= 10;
  });
  bench::time_frames(w, &times);
  turns_until(w, [&] {
    platform::wake(w->platform);
    return times.wall.size() >= FRAMES;
  });
  bench::time_frames(nullptr, nullptr);
}

void open_dialog(app::App_Window *w, const std::string &path, bool read_only) {
  app::run_command(w, "database.addDatabase");
  app::Add_Database_Form &f = *w->add_database;
  std::memset(f.path, 0, sizeof f.path);
  std::memcpy(f.path, path.data(), path.size());
  f.read_only = read_only;
}

void Dialog_Frames_Idle(benchmark::State &state) {
  app::App_Window *w = window();
  bench::Frame_Times times;
  for (auto _ : state) {
    open_dialog(w, dir() / "idle.duckdb", false);
    time_dialog(w, times);
    app::add_database_reset(w);
  }
  bench::report_frames(state, times);
}

void Dialog_Frames_Adding(benchmark::State &state) {
  app::App_Window *w = window();
  bench::Frame_Times times;
  for (auto _ : state) {
    // A read-only attach of a pipe waits in its open until a writer comes.
    const std::string fifo = dir() / ("hang" + std::to_string(times.wall.size()) + ".duckdb");
    mkfifo(fifo.c_str(), 0600);
    open_dialog(w, fifo, true);
    app::add_database_submit(w);
    time_dialog(w, times);
    if (!w->add_database->job)
      state.SkipWithError("the attach ended before the frames were timed");
    // Something that is no database for each open of the pipe, until the attach gives up.
    turns_until(w, [&] {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        (void)!::write(fd, "x", 1);
        ::close(fd);
      }
      return !w->add_database->job;
    });
    app::add_database_reset(w);
  }
  bench::report_frames(state, times);
}

}  // namespace

BENCHMARK(Dialog_Frames_Idle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Dialog_Frames_Adding)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
