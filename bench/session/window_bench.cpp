// A window's session as the application runs it, with 100 open documents of a folder.
// Save: the main thread's part of a background save when one document changed (capture of the
// window, signatures, the changed document's snapshot, the JSON text, the thread started).
// Restore: the folder opened again in a new window with 10 of the documents unsaved, up to the
// first frame (the switch with its short wait for the visible tab), and up to the last document
// adopted. Without a display the benchmark runs itself again on a private virtual screen.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../virtual_screen.h"
#include "app/session/app_session.h"
#include "app/commands/commands.h"
#include "app/shell/routing.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "session/writer.h"
#include "ui/font_layer.h"

namespace {

namespace fs = std::filesystem;
constexpr int DOCUMENTS = 100;

struct Project {
  std::string root, base;
  std::vector<std::string> files;
  Project() {
    std::string dir = fs::temp_directory_path() / ("orvex-session-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir + "/project");
    root = fs::canonical(dir + "/project").string();
    base = dir + "/base";
    for (int i = 0; i < DOCUMENTS; i++) {
      files.push_back(root + "/f" + std::to_string(i) + ".cpp");
      std::ofstream out(files.back());
      for (int line = 0; line < 400; line++) out << "int f" << i << "_" << line << "(int x) { return x; }\n";
    }
    app::shared.session_base = base;
  }
  ~Project() { fs::remove_all(fs::path(root).parent_path()); }
};

app::Tab *tab_of_path(app::App_Window *w, const std::string &path) {
  for (app::Split_Node *leaf : app::leaves(w->workspace))
    for (app::Tab *t : leaf->group->tabs)
      if (app::tab_path(t) == path)
        return t;
  return nullptr;
}

void type_into(app::Tab *t) {
  editor::Selection at{100, 100};
  editor::set_selections(t->editor, {&at, 1}, 0);
  editor::type_text(t->editor, "x");
}

app::App_Window *open_all(const Project &p) {
  app::App_Window *w = app::window_open();
  w->session.restore_wait = INT64_MAX;
  app::open_folder(w, p.root, p.files);
  for (app::Tab *t : std::vector<app::Tab *>(w->workspace.active->group->tabs)) app::tab_settle(w, t);
  return w;
}

void close_keeping(app::App_Window *w) {
  app::shared.quitting = true;
  app::window_close(w);
  app::shared.quitting = false;
}

void BM_WindowSave100_OneChanged_MainThread(benchmark::State &state) {
  Project p;
  app::App_Window *w = open_all(p);
  app::session_save(w);
  app::Tab *t = tab_of_path(w, p.files[50]);
  for (auto _ : state) {
    state.PauseTiming();
    type_into(t);
    state.ResumeTiming();
    bool started = app::session_save(w, true);
    state.PauseTiming();
    if (!started)
      state.SkipWithError("the save did not start");
    while (session::busy(w->session.writer)) std::this_thread::yield();
    state.ResumeTiming();
  }
  close_keeping(w);
}
BENCHMARK(BM_WindowSave100_OneChanged_MainThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each round opens the folder in a new window; `all` also waits for every document.
void restore(benchmark::State &state, bool all) {
  Project p;
  app::App_Window *w = open_all(p);
  for (int i = 0; i < 10; i++) type_into(tab_of_path(w, p.files[size_t(i * 10)]));
  close_keeping(w);
  for (auto _ : state) {
    state.PauseTiming();
    app::App_Window *back = app::window_open();
    state.ResumeTiming();
    app::open_folder(back, p.root, {});
    if (all)
      app::session_restore_wait(back);
    state.PauseTiming();
    if (back->workspace.documents.empty() && all)
      state.SkipWithError("nothing restored");
    close_keeping(back);
    state.ResumeTiming();
  }
}
void BM_Restore100_TenUnsaved_ToFirstFrame(benchmark::State &state) { restore(state, false); }
void BM_Restore100_TenUnsaved_AllAdopted(benchmark::State &state) { restore(state, true); }
BENCHMARK(BM_Restore100_TenUnsaved_ToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Restore100_TenUnsaved_AllAdopted)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  app::register_commands();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
