// Frame times (bench/frame_times.h) of a full-screen window showing an archive tab: 100,000 rows
// (a flat list of 100,000 files) idle, the same list with its filter changed before every frame
// (a keystroke in the filter field), and a listing of 200,000 entries streaming in (started again
// whenever it ends) shown as the tree and as the flat list, each beside the same window with no tab (the empty frame). Each frame is
// asked for by the benchmark. Without a display it runs itself again on a private virtual screen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <GLFW/glfw3.h>

#include "../frame_times.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/viewers/archive_view.h"
#include "archive/archive_fixtures.h"
#include "gui_fixture.h"
#include "viewer_window.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

// A tar.gz of `count` empty files, a hundred to a folder.
std::string many(int count) {
  const std::string path = bench::viewer_dir() / ("many-" + std::to_string(count) + ".tar.gz");
  static std::string made;
  if (made != path) {
    bench::viewer_dir().write(path.substr(bench::viewer_dir().path.string().size() + 1),
                              archive_test::gzip(archive_test::many_files_tar(count), 1));
    made = path;
  }
  return path;
}

app::Archive_View &open_listed(app::App_Window *w, const std::string &path) {
  app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Archive, path, false);
  app::Archive_View &v = *tab->archive;
  v.flat = true;
  v.rows_dirty = true;
  fixture::wait_until("listed", [&] {
    platform::stamp_activity(w->platform);
    return v.listing_done && !v.rows_dirty;
  });
  return v;
}

// Times the window's frames while `setup` holds, `each` run before every frame; the tab it
// opened is closed after.
void time_frames(benchmark::State &state, const std::function<void(app::App_Window *)> &setup,
                 const std::function<void(app::App_Window *)> &each = nullptr) {
  app::App_Window *w = bench::viewer_window();
  setup(w);
  for (int i = 0; i < 5; i++) bench::frame_after(w);
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) {
    if (each)
      each(w);
    bench::frame_after(w);
  }
  bench::time_frames(nullptr, nullptr);
  bench::report_frames(state, times);
  while (app::active_tab(w)) app::run_command(w, "workbench.action.closeActiveEditor");
}

void Frame_Empty(benchmark::State &state) {
  time_frames(state, [](app::App_Window *) {});
}

void Frame_Archive_Idle_100k_Rows(benchmark::State &state) {
  time_frames(state, [&](app::App_Window *w) {
    app::Archive_View &v = open_listed(w, many(100000));
    v.scroll = 1e9f;  // the frame clamps it to the end
    state.counters["rows"] = double(v.rows.size());
  });
}

void Frame_Archive_Filter_Keystroke_100k(benchmark::State &state) {
  app::Archive_View *view = nullptr;
  int64_t n = 0;
  time_frames(
      state,
      [&](app::App_Window *w) {
        view = &open_listed(w, many(100000));
        state.counters["rows"] = double(view->rows.size());
      },
      [&](app::App_Window *) {
        // What an edit of the field does: a new text, the scroll back to the top, the rows dirty.
        static const char *texts[] = {"f1", "f12", "f123", "f12", "f1", "d9/"};
        std::strcpy(view->filter_buf, texts[n++ % 6]);
        view->scroll = 0;
        view->rows_dirty = true;
      });
}

// Arg: 1 for the flat list (200,000 rows once read), 0 for the tree (its 2,000 folders).
void Frame_Archive_Streaming(benchmark::State &state) {
  const bool flat = state.range(0) == 1;
  app::Archive_View *view = nullptr;
  int64_t restarts = 0;
  time_frames(
      state,
      [&](app::App_Window *w) {
        const std::string path = many(200000);
        app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Archive, path, false);
        view = tab->archive.get();
        view->flat = flat;
      },
      [&](app::App_Window *) {
        if (view->listing_done) {
          app::archive_load(*view);
          view->flat = flat;
          restarts++;
        }
      });
  state.counters["listings_started_again"] = double(restarts);
}

}  // namespace

BENCHMARK(Frame_Empty)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Archive_Idle_100k_Rows)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Archive_Streaming)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Archive_Filter_Keystroke_100k)->Iterations(120)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
