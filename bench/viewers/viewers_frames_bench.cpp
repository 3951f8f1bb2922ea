// Frame times (bench/frame_times.h) of a full-screen window showing the hex view of a 64 MiB file
// scrolled to its end at 16 and at 64 bytes a row, the system's CA bundle as certificate cards
// (scrolled half way), and, beside them, the same window with no tab (the empty frame). Each
// frame is asked for by the benchmark; the view changes nothing between frames.
// Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <GLFW/glfw3.h>

#include "../frame_times.h"
#include "../virtual_screen.h"
#include "viewer_window.h"
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "app/viewers/cert_view.h"
#include "app/viewers/hex_view.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "support/resident.h"
#include "support/temp_dir.h"

namespace {

constexpr const char *BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

test_support::Temp_Dir &dir() { return bench::viewer_dir(); }
app::App_Window *window() { return bench::viewer_window(); }
using bench::frame_after;

std::string random_file() {
  static const std::string path = [] {
    std::string p = dir() / "random.bin";
    std::mt19937_64 rng(64);
    std::string block(1 << 20, '\0');
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < 64; i++) {
      for (char &c : block) c = char(rng());
      if (write(fd, block.data(), block.size()) < 0)
        break;
    }
    close(fd);
    return p;
  }();
  return path;
}

// Times the window's frames while `setup` holds; the tab it opened is closed after.
void time_frames(benchmark::State &state, const std::function<void(app::App_Window *)> &setup) {
  app::App_Window *w = window();
  setup(w);
  for (int i = 0; i < 5; i++) frame_after(w);
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) frame_after(w);
  bench::time_frames(nullptr, nullptr);
  bench::report_frames(state, times);
  while (app::active_tab(w)) app::run_command(w, "workbench.action.closeActiveEditor");
}

void Frame_Empty(benchmark::State &state) {
  time_frames(state, [](app::App_Window *) {});
}

// Arg: bytes a row.
void Frame_Hex_At_End(benchmark::State &state) {
  time_frames(state, [&](app::App_Window *w) {
    app::set_user_setting(w, "hexeditor.columnWidth", std::to_string(state.range(0)));
    app::Tab *tab = app::open_hex_in(w->workspace, w->workspace.active, random_file(), false);
    tab->hex->scroll = 1e18;  // the frame clamps it to the end
    tab->hex->anchor = app::HEX_LIMIT - 4000;
    tab->hex->cursor = app::HEX_LIMIT - 1;
    frame_after(w);
    state.counters["rows_in_view"] = tab->hex->layout.visible / tab->hex->layout.row_height;
  });
}

void Frame_Cert_Bundle(benchmark::State &state) {
  time_frames(state, [&](app::App_Window *w) {
    app::Tab *tab = app::open_cert_in(w->workspace, w->workspace.active, BUNDLE, false);
    frame_after(w);
    tab->cert->scroll = tab->cert->content_height / 2;
    state.counters["certificates"] = double(tab->cert->certs.size());
  });
}

// From the open of a 10 GiB sparse file's hex tab to its first frame drawn (the read of 64 MiB
// and the frame, the glyphs already baked), and what the process grew by.
void Hex_Open_Sparse_10GiB(benchmark::State &state) {
  app::App_Window *w = window();
  const std::string path = dir().write("sparse.img", "");
  if (truncate(path.c_str(), 10737418240) != 0)
    state.SkipWithError("truncate failed");
  // The glyphs of a hex frame baked first, by a small file's tab.
  app::open_hex_in(w->workspace, w->workspace.active, dir().write("small.bin", std::string(4096, '\x01')), false);
  frame_after(w);
  app::run_command(w, "workbench.action.closeActiveEditor");
  frame_after(w);
  std::vector<int64_t> open_ms;
  int64_t grown = 0;
  for (auto _ : state) {
    const int64_t rss = test_support::resident_bytes();
    const int64_t start = platform::monotonic_ns();
    app::open_hex_in(w->workspace, w->workspace.active, path, false);
    frame_after(w);
    open_ms.push_back(platform::monotonic_ns() - start);
    grown = test_support::resident_bytes() - rss;
    state.PauseTiming();
    app::run_command(w, "workbench.action.closeActiveEditor");
    frame_after(w);
    state.ResumeTiming();
  }
  state.counters["open_to_frame_median_ms"] = bench::median_ms(open_ms);
  state.counters["open_to_frame_max_ms"] = double(*std::max_element(open_ms.begin(), open_ms.end())) / 1e6;
  state.counters["grown_MiB"] = double(grown) / 1048576.0;
}

}  // namespace

BENCHMARK(Hex_Open_Sparse_10GiB)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Empty)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Hex_At_End)->Arg(16)->Arg(64)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Cert_Bundle)->Iterations(300)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
