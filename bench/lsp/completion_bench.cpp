// Completion: filtering and ranking a reply of 10,000 items at one keystroke, beside `fzf --filter`
// over the same filter texts in the same run (and fzf over an empty list, its start alone); a window
// frame with a popup over 10,000 rows beside the same frame with completion closed; and with clangd,
// a keystroke to the frame that first drew the popup beside clangd's own time for the reply.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../thread_cpu.h"
#include "../frame_times.h"
#include "../run_tool.h"
#include "app/documents/open.h"
#include "app/lsp/completion.h"
#include "app/lsp/lsp_state.h"
#include "app/settings/apply_settings.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/arena.h"
#include "config/layers.h"
#include "editor/editor.h"
#include "lsp/dispatch.h"
#include "lsp/json.h"
#include "lsp/parse.h"
#include "platform/clock.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

constexpr int ITEM_COUNT = 10000;
const char *QUERY = "gvb";

// Identifiers of a program's vocabulary: get/set/make and two nouns, numbered.
std::vector<std::string> completion_words() {
  const char *verbs[] = {"get", "set", "make", "find", "read", "write", "load", "save"};
  const char *nouns[] = {"Value", "Buffer", "Node", "Item", "Table", "View", "Range", "Block", "Vector", "Bound"};
  std::vector<std::string> out;
  for (int i = 0; int(out.size()) < ITEM_COUNT; i++)
    out.push_back(std::string(verbs[i % 8]) + nouns[(i / 8) % 10] + nouns[(i / 80) % 10] + std::to_string(i));
  return out;
}

std::string items_json(const std::vector<std::string> &words) {
  std::string json = "[";
  for (size_t i = 0; i < words.size(); i++)
    json +=
        std::string(i ? "," : "") + R"({"label":")" + words[i] + R"(","kind":3,"detail":"int )" + words[i] + "()\"}";
  return json + "]";
}

void BM_CompletionFilter(benchmark::State &state) {
  const std::vector<std::string> words = completion_words();
  rapidjson::Document doc;
  lsp::parse_json(doc, R"({"isIncomplete":false,"items":)" + items_json(words) + "}");
  base::Arena arena;
  const lsp::Completion_List list = lsp::parse_completion_list(&doc, arena);
  app::Completion_State cs;
  for (auto _ : state) {
    app::completion_filter(cs, {list.items.items, size_t(list.items.count)}, QUERY);
    benchmark::DoNotOptimize(cs.rows.data());
  }
  state.counters["rows"] = double(cs.rows.size());
}
BENCHMARK(BM_CompletionFilter)->Unit(benchmark::kMillisecond);

struct Word_File {
  std::string path, empty;
  Word_File() {
    path = (fs::temp_directory_path() / ("orvex-completion-words-" + std::to_string(getpid()))).string();
    empty = path + "-empty";
    std::ofstream out(path);
    for (const std::string &w : completion_words()) out << w << "\n";
    std::ofstream{empty};
  }
  ~Word_File() {
    fs::remove(path);
    fs::remove(empty);
  }
};

// fzf reads the list on its standard input: a shell gives it the file.
void BM_CompletionFilterFzf(benchmark::State &state, bool empty) {
  Word_File f;
  size_t lines = 0;
  for (auto _ : state) {
    const std::string out =
        bench::run_tool("sh", {"-c", std::string("fzf --filter=") + QUERY + " < \"$0\""}, empty ? f.empty : f.path);
    lines = size_t(std::count(out.begin(), out.end(), '\n'));
  }
  state.counters["rows"] = double(lines);
}
BENCHMARK_CAPTURE(BM_CompletionFilterFzf, fzf, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CompletionFilterFzf, fzf_empty_list, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void completion_turn(app::App_Window *w) {
  platform::display_link(w->platform);
  glfwPollEvents();
}

struct Completion_Project {
  std::string root;
  Completion_Project() {
    root = (fs::temp_directory_path() / ("orvex-completion-bench-" + std::to_string(getpid()))).string();
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~Completion_Project() { fs::remove_all(root); }
};

app::App_Window *completion_window(const Completion_Project &p, const std::string &settings, const std::string &file,
                                   app::Tab *&tab) {
  app::App_Window *w = app::window_open();
  w->folder = p.root;
  w->conf.user_layer = config::load(settings);
  w->workspace.layers[0] = &w->conf.user_layer;
  app::apply_settings(w, false);
  app::open_path(w, file, false, {});
  tab = app::active_tab(w);
  const int64_t t0 = platform::now_ns();
  while (platform::now_ns() - t0 < 10'000'000'000 &&
         !(tab->document->lsp.client && tab->document->lsp.client->state == lsp::Client_State::Running))
    completion_turn(w);
  return w;
}

// A frame of the window with the popup over 10,000 rows (the list filtered once, as typing does),
// beside frames with completion closed.
void BM_CompletionPopupFrame(benchmark::State &state) {
  Completion_Project p;
  const std::string scenario = p.root + "/scenario.json", file = p.root + "/main.lua";
  std::ofstream(file) << "\n";
  std::ofstream(scenario)
      << R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":{"openClose":true,"change":2},"completionProvider":{}}}}},{"serve":{"textDocument/completion":[{"isIncomplete":false,"items":)"
      << items_json(completion_words()) << "}]}}]";
  app::Tab *tab = nullptr;
  app::App_Window *w =
      completion_window(p,
                        R"({"lsp":{"fake":{"command":"/usr/bin/python3","args":[")" + std::string(ORVEX_SOURCE_DIR) +
                            R"(/tests/lsp/fake_server.py",")" + scenario + R"("],"languages":["lua"]}}})",
                        file, tab);
  app::Completion_State &cs = app::lsp_state(w).completion;
  std::vector<int64_t> open, closed;
  for (auto _ : state) {
    app::type_char(w, 'e');
    const int64_t t0 = platform::now_ns();
    while (w->completion_count == 0 && platform::now_ns() - t0 < 10'000'000'000) completion_turn(w);
    for (int i = 0; i < 100; i++) {
      cs.selected = (cs.selected + 37) % std::max<int64_t>(1, int64_t(cs.rows.size()));
      const int64_t c0 = bench::process_cpu_ns();
      completion_turn(w);
      open.push_back(bench::process_cpu_ns() - c0);
    }
    state.counters["rows"] = double(cs.rows.size());
    app::completion_close(w);
    for (int i = 0; i < 100; i++) {
      const int64_t c0 = bench::process_cpu_ns();
      completion_turn(w);
      closed.push_back(bench::process_cpu_ns() - c0);
    }
    text::replace(tab->editor.buffer, 0, 1, "");
  }
  state.counters["open_median_ms"] = bench::median_ms(open);
  state.counters["closed_median_ms"] = bench::median_ms(closed);
  app::window_close(w);
}
BENCHMARK(BM_CompletionPopupFrame)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// "p." typed into a C++ function with clangd: from the keystroke to the frame that drew the popup,
// beside the time clangd took for its reply (from the request sent to the reply read).
void BM_KeystrokeToPopupClangd(benchmark::State &state) {
  Completion_Project p;
  const std::string file = p.root + "/a.cpp";
  const std::string text = "struct P { int x; int y; };\nint main() {\n  P p;\n  \n}\n";
  std::ofstream(file) << text;
  app::Tab *tab = nullptr;
  app::App_Window *w = completion_window(p, R"({"lsp":{}})", file, tab);
  app::Completion_State &cs = app::lsp_state(w).completion;
  const int64_t line = int64_t(text.find("  \n}")) + 2;  // the blank line's indentation end
  std::vector<int64_t> latency, server;
  const int64_t settle = platform::now_ns();
  while (platform::now_ns() - settle < 3'000'000'000) completion_turn(w);
  for (auto _ : state) {
    editor::set_single(tab->editor, line, line);
    tab->editor.version++;
    cs.first_draw_latency = 0;
    app::type_char(w, 'p');
    app::completion_close(w);
    app::type_char(w, '.');
    const int64_t t0 = platform::now_ns();
    while (cs.first_draw_latency == 0 && platform::now_ns() - t0 < 10'000'000'000) completion_turn(w);
    latency.push_back(cs.first_draw_latency);
    if (cs.response)
      server.push_back(cs.response->duration);
    app::completion_close(w);
    text::replace(tab->editor.buffer, line, line + 2, "");
    completion_turn(w);
  }
  state.counters["popup_median_ms"] = bench::median_ms(latency);
  state.counters["clangd_median_ms"] = bench::median_ms(server);
  app::window_close(w);
}
BENCHMARK(BM_KeystrokeToPopupClangd)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}
