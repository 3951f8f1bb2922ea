// The References list: a references answer of 5,000 locations in 500 closed files turned into the
// list (paths from the URIs, sorted, each file read once up to its last hit for the previews),
// beside `rg -n` finding the same word in the same files; and a rename preview of 10,000 rows
// over 100 closed files applied (each file read, edited and saved atomically), beside `sed -i`
// making the same replacements in the same files.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../run_tool.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/references.h"
#include "app/lsp/rename.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "lsp/client.h"
#include "lsp/dispatch.h"

namespace {

namespace fs = std::filesystem;

// Files of `lines` lines; every `every`-th line holds "word" at column 8, the others filler.
struct Files {
  std::string root;
  std::vector<std::string> paths;
  int lines, every;
  Files(const char *name, int count, int lines, int every) : lines(lines), every(every) {
    root = (fs::temp_directory_path() / (std::string(name) + std::to_string(getpid()))).string();
    fs::create_directories(root);
    for (int i = 0; i < count; i++) paths.push_back(root + "/f" + std::to_string(i) + ".cpp");
    write();
  }
  void write() {
    std::string text;
    for (int l = 0; l < lines; l++)
      text += l % every == 0 ? "  call(word, 1); // a line with the name on it\n"
                             : "  int filler = other(1, 2, 3); // nothing here\n";
    for (const std::string &p : paths) std::ofstream(p, std::ios::binary) << text;
  }
  ~Files() { fs::remove_all(root); }
};

constexpr int REF_FILES = 500, REF_LINES = 200, REF_EVERY = 20;  // 10 hits a file, 5,000 in all

void References_Answer(benchmark::State &state) {
  Files files("orvex-refs-bench-", REF_FILES, REF_LINES, REF_EVERY);
  app::App_Window w;
  app::workspace_init(w.workspace);
  lsp::Client client;
  app::Lsp_State &l = app::lsp_state(&w);
  std::vector<std::string> uris;
  for (const std::string &p : files.paths) uris.push_back("file://" + p);
  int64_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The answer as the reader thread leaves it: one Locations record, the files in no order.
    lsp::Response *r = lsp::response_new(std::pmr::new_delete_resource());
    std::vector<lsp::Location> locations;
    for (int line = 0; line < REF_LINES; line += REF_EVERY)
      for (size_t f = 0; f < uris.size(); f++) {
        const size_t k = (f * 7919) % uris.size();
        locations.push_back({uris[k], {{line, 7}, {line, 11}}, {{line, 7}, {line, 11}}});
      }
    r->result = lsp::Locations{base::copy_list(r->arena, locations.data(), int64_t(locations.size()))};
    l.nav = {app::Nav_Kind::References, &client, 0, "word"};
    state.ResumeTiming();
    app::nav_answer(&w, r);
    items = int64_t(l.references.items.size());
  }
  if (items != int64_t(REF_FILES) * (REF_LINES / REF_EVERY))
    state.SkipWithError("not every location was listed");
  state.counters["items"] = double(items);
  app::lsp_destroy(&w);
  app::workspace_destroy(w.workspace);
}
BENCHMARK(References_Answer)->Unit(benchmark::kMillisecond);

void References_Ripgrep(benchmark::State &state) {
  Files files("orvex-refs-rg-bench-", REF_FILES, REF_LINES, REF_EVERY);
  size_t lines = 0;
  for (auto _ : state) {
    const std::string out = bench::run_tool("rg", {"-n", "--no-heading", "word"}, files.root);
    lines = size_t(std::count(out.begin(), out.end(), '\n'));
  }
  if (lines != size_t(REF_FILES) * (REF_LINES / REF_EVERY))
    state.SkipWithError("rg found another count");
}
BENCHMARK(References_Ripgrep)->Unit(benchmark::kMillisecond);

constexpr int PREVIEW_FILES = 100, PREVIEW_LINES = 1000, PREVIEW_EVERY = 10;  // 10,000 rows

void Preview_Apply(benchmark::State &state) {
  Files files("orvex-preview-bench-", PREVIEW_FILES, PREVIEW_LINES, PREVIEW_EVERY);
  app::App_Window w;
  app::workspace_init(w.workspace);
  w.folder = files.root;
  app::Lsp_State &l = app::lsp_state(&w);
  for (auto _ : state) {
    state.PauseTiming();
    files.write();
    std::vector<app::Reference_Hit> hits;
    for (const std::string &p : files.paths)
      for (int line = 0; line < PREVIEW_LINES; line += PREVIEW_EVERY)
        hits.push_back({p, {{line, 7}, {line, 11}}, "WORD"});
    app::references_fill(&w, l.references, std::move(hits), lsp::Encoding::UTF16);
    l.rename.preview_shown = true;
    state.ResumeTiming();
    app::rename_apply_preview(&w);
  }
  app::lsp_destroy(&w);
  app::workspace_destroy(w.workspace);
}
BENCHMARK(Preview_Apply)->Unit(benchmark::kMillisecond);

void Preview_Sed(benchmark::State &state) {
  Files files("orvex-preview-sed-bench-", PREVIEW_FILES, PREVIEW_LINES, PREVIEW_EVERY);
  const std::vector<std::string> args = {"-i", "1~" + std::to_string(PREVIEW_EVERY) + "s/word/WORD/"};
  for (auto _ : state) {
    state.PauseTiming();
    files.write();
    state.ResumeTiming();
    for (const std::string &p : files.paths) bench::run_tool("sed", args, p);
  }
}
BENCHMARK(Preview_Sed)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
