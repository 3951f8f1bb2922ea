// Typing into a window with language servers: 2,000 characters into a 10,000-line C++ file, one
// character and one full frame at a time, the main thread's processor time per frame (median,
// 99th percentile, worst) with no server, with clangd, with a fake server that answers its
// initialize only after 2 s and with one that never reads what it is sent, each beside the
// no-server run of the same process; and the time from a keystroke to its didChange read by the
// fake server; and a frame at rest with hover, signature help and symbols idle beside one without
// a server. Needs a display: without one the benchmark runs itself again on a private virtual
// screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../thread_cpu.h"
#include "../virtual_screen.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "config/layers.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "ui/font_layer.h"

namespace {

namespace fs = std::filesystem;

constexpr int TYPED = 2000;
const std::string FAKE_SERVER = std::string(ORVEX_SOURCE_DIR) + "/tests/lsp/fake_server.py";

struct Project {
  std::string root, file;
  Project() {
    root = fs::temp_directory_path() / ("orvex-lsp-window-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    file = root + "/big.cpp";
    std::ofstream out(file);
    for (int i = 0; i < 10000; i++) out << "int f" << i << "(int x) { return x + " << i << "; }\n";
    std::ofstream(root + "/compile_commands.json")
        << R"([{"directory":")" << root << R"(","file":"big.cpp","arguments":["c++","-std=c++20","-c","big.cpp"]}])";
  }
  ~Project() { fs::remove_all(root); }
};

void frame(app::App_Window *w) {
  platform::display_link(w->platform);
  glfwPollEvents();
}

app::Tab *open_tab(app::App_Window *w, const std::string &file) {
  app::open_path(w, file, false, {});
  app::Tab *t = app::active_tab(w);
  if (t)
    app::tab_settle(w, t);
  return t;
}

struct Figures {
  double median = 0, p99 = 0, worst = 0;
};

Figures figures(std::vector<int64_t> ns) {
  std::sort(ns.begin(), ns.end());
  Figures f;
  f.median = double(ns[ns.size() / 2]) / 1e6;
  f.p99 = double(ns[std::min(ns.size() - 1, ns.size() * 99 / 100)]) / 1e6;
  f.worst = double(ns.back()) / 1e6;
  return f;
}

// The "lsp" settings of each run: every built-in server off, clangd alone, or the fake server for
// C++ with a scenario.
std::string settings(const std::string &kind, const std::string &scenario, const std::string &record) {
  if (kind == "none")
    return R"({"lsp":{"clangd":{"enabled":false}}})";
  if (kind == "clangd")
    return R"({"lsp":{}})";
  return R"({"lsp":{"clangd":{"enabled":false},"fake":{"command":"/usr/bin/python3","args":[")" +
         std::string(FAKE_SERVER) + R"(",")" + scenario + R"(",")" + record + R"("],"languages":["cpp"]}}})";
}

const char *INITIALIZED =
    R"({"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":{"openClose":true,"change":2}}}}})";

std::string scenario_of(const std::string &kind) {
  if (kind == "slow")  // answers its initialize after 2 s, then reads everything
    return std::string(R"([{"read":1},{"sleep":2},)") + INITIALIZED + R"(,{"read_all":true}])";
  if (kind == "deaf")  // answers, then never reads again
    return std::string(R"([{"read":1},)") + INITIALIZED + "]";
  return std::string(R"([{"read":1},)") + INITIALIZED + R"(,{"read_all":true}])";
}

// One run: a window with the file, the server of `kind` given its start, then TYPED characters,
// each followed by one frame.
std::vector<int64_t> typing(const Project &p, const std::string &kind) {
  const std::string scenario = p.root + "/scenario-" + kind + ".json", record = p.root + "/record-" + kind;
  std::ofstream(scenario) << scenario_of(kind);
  app::App_Window *w = app::window_open();
  w->folder = p.root;
  w->conf.user_layer = config::load(settings(kind, scenario, record));
  w->workspace.layers[0] = &w->conf.user_layer;
  app::Tab *t = open_tab(w, p.file);
  // The server's start (clangd parses the file) is not what is measured: give it 3 s.
  const int64_t settle = platform::now_ns();
  while (platform::now_ns() - settle < 3'000'000'000) frame(w);
  std::vector<int64_t> ns;
  for (int i = 0; i < TYPED; i++) {
    const int64_t c0 = bench::process_cpu_ns();
    editor::Selection at{int64_t(100 + i), int64_t(100 + i)};
    editor::set_selections(t->editor, {&at, 1}, 0);
    editor::type_text(t->editor, "x");
    frame(w);
    ns.push_back(bench::process_cpu_ns() - c0);
  }
  app::window_close(w);
  return ns;
}

void report(benchmark::State &state, const Figures &f, const Figures &base) {
  state.counters["median_ms"] = f.median;
  state.counters["p99_ms"] = f.p99;
  state.counters["worst_ms"] = f.worst;
  state.counters["none_median_ms"] = base.median;
  state.counters["none_p99_ms"] = base.p99;
  state.counters["none_worst_ms"] = base.worst;
}

void BM_Typing(benchmark::State &state, const char *kind) {
  Project p;
  Figures base, mine;
  for (auto _ : state) {
    base = figures(typing(p, "none"));
    mine = figures(typing(p, kind));
  }
  report(state, mine, base);
}
BENCHMARK_CAPTURE(BM_Typing, clangd, "clangd")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Typing, fake_answering_after_2s, "slow")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Typing, fake_never_reading, "deaf")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A window at rest over the file: FRAMES full frames with the pointer still, the main thread's
// processor time per frame, with a server that offers hover, signature help and document symbols
// (its symbols answered, so that every feature is idle) beside no server.
constexpr int IDLE_FRAMES = 500;

std::vector<int64_t> idle(const Project &p, const std::string &kind) {
  const std::string scenario = p.root + "/scenario-idle.json", record = p.root + "/record-idle";
  std::ofstream(scenario)
      << R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":{"openClose":true,"change":2},)"
         R"("hoverProvider":true,"signatureHelpProvider":{"triggerCharacters":["("]},"documentSymbolProvider":true}}}},)"
         R"({"serve":{"textDocument/documentSymbol":[[{"name":"f0","kind":12,"range":{"start":{"line":0,"character":0},)"
         R"("end":{"line":0,"character":30}},"selectionRange":{"start":{"line":0,"character":4},"end":{"line":0,"character":6}}}]]}}])";
  app::App_Window *w = app::window_open();
  w->folder = p.root;
  w->conf.user_layer = config::load(settings(kind, scenario, record));
  w->workspace.layers[0] = &w->conf.user_layer;
  open_tab(w, p.file);
  const int64_t settle = platform::now_ns();
  while (platform::now_ns() - settle < 2'000'000'000) frame(w);
  std::vector<int64_t> ns;
  for (int i = 0; i < IDLE_FRAMES; i++) {
    const int64_t c0 = bench::process_cpu_ns();
    frame(w);
    ns.push_back(bench::process_cpu_ns() - c0);
  }
  app::window_close(w);
  return ns;
}

void BM_IdleFeatures(benchmark::State &state) {
  Project p;
  Figures base, mine;
  for (auto _ : state) {
    base = figures(idle(p, "none"));
    mine = figures(idle(p, "fake"));
  }
  report(state, mine, base);
}
BENCHMARK(BM_IdleFeatures)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int64_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

// A keystroke, then frames until the fake server has written down a frame it read: the 40 ms
// pause, the writer thread, the pipe and the server's read.
void BM_KeystrokeToDidChange(benchmark::State &state) {
  Project p;
  const std::string scenario = p.root + "/scenario.json", record = p.root + "/record";
  std::ofstream(scenario) << scenario_of("reading");
  app::App_Window *w = app::window_open();
  w->folder = p.root;
  w->conf.user_layer = config::load(settings("fake", scenario, record));
  w->workspace.layers[0] = &w->conf.user_layer;
  app::Tab *t = open_tab(w, p.file);
  const int64_t settle = platform::now_ns();
  while (platform::now_ns() - settle < 2'000'000'000) frame(w);
  std::vector<int64_t> ns;
  int i = 0;
  for (auto _ : state) {
    const int64_t before = file_size(record);
    const int64_t t0 = platform::now_ns();
    editor::Selection at{int64_t(100 + i), int64_t(100 + i)};
    editor::set_selections(t->editor, {&at, 1}, 0);
    editor::type_text(t->editor, "x");
    i++;
    while (file_size(record) == before && platform::now_ns() - t0 < 2'000'000'000) frame(w);
    ns.push_back(platform::now_ns() - t0);
  }
  const Figures f = figures(ns);
  state.counters["median_ms"] = f.median;
  state.counters["p99_ms"] = f.p99;
  app::window_close(w);
}
BENCHMARK(BM_KeystrokeToDidChange)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
