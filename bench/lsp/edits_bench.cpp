// Applying a server's edits: one workspace edit of 10,000 text edits on an open 10 MiB document,
// and one of 50 edits in each of 200 files that are not open (read, edited and saved atomically
// each), beside `sed -i` making the same replacements in the same files; and 10,000 inlay hints
// moved through a batch of 1,000 changes, beside the batch's commit without them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../run_tool.h"
#include "app/lsp/inlays.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/workspace_edit.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "lsp/workspace_edit.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

constexpr int LINE_BYTES = 64;
constexpr int OPEN_LINES = (10 << 20) / LINE_BYTES;  // 10 MiB
constexpr int OPEN_EDITS = 10000;
constexpr int FILES = 200, FILE_EDITS = 50, FILE_LINES = 500;

// Lines of LINE_BYTES bytes, each beginning "word".
std::string lines_text(int n) {
  std::string line = "word" + std::string(LINE_BYTES - 5, 'x') + "\n", out;
  out.reserve(size_t(n) * LINE_BYTES);
  for (int i = 0; i < n; i++) out += line;
  return out;
}

// "word" at the start of every `every`-th line becomes "WORD", `count` edits in all.
std::vector<lsp::Text_Edit> word_edits(int count, int every) {
  std::vector<lsp::Text_Edit> edits;
  for (int i = 0; i < count; i++) edits.push_back({{{int64_t(i) * every, 0}, {int64_t(i) * every, 4}}, "WORD"});
  return edits;
}

lsp::Workspace_Edit edit_of(std::vector<lsp::Workspace_Edit_Op> &ops) {
  return {{ops.data(), int64_t(ops.size())}, false};
}

void Apply_OpenDocument(benchmark::State &state) {
  app::App_Window w;
  app::workspace_init(w.workspace);
  const std::string text = lines_text(OPEN_LINES);
  std::vector<lsp::Text_Edit> edits = word_edits(OPEN_EDITS, OPEN_LINES / OPEN_EDITS);
  std::vector<lsp::Workspace_Edit_Op> ops = {
      lsp::Document_Edit{"file:///bench/open.txt", 0, false, {edits.data(), int64_t(edits.size())}}};
  for (auto _ : state) {
    state.PauseTiming();
    app::Document *d = app::document_new(w.workspace, text);
    d->path = "/bench/open.txt";
    d->has_path = true;
    state.ResumeTiming();
    const app::Edit_Outcome o = app::apply_workspace_edit(&w, edit_of(ops), nullptr);
    if (!o.ok)
      state.SkipWithError(o.message.c_str());
    state.PauseTiming();
    app::document_free(w.workspace, d);
    state.ResumeTiming();
  }
  app::lsp_destroy(&w);
  app::workspace_destroy(w.workspace);
}
BENCHMARK(Apply_OpenDocument)->Unit(benchmark::kMillisecond);

struct Closed_Files {
  std::string root;
  std::vector<std::string> paths, uris;
  Closed_Files() {
    root = (fs::temp_directory_path() / ("orvex-edits-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(root);
    for (int i = 0; i < FILES; i++) {
      paths.push_back(root + "/f" + std::to_string(i) + ".txt");
      uris.push_back("file://" + paths.back());
    }
  }
  void write() {
    const std::string text = lines_text(FILE_LINES);
    for (const std::string &p : paths) std::ofstream(p, std::ios::binary) << text;
  }
  ~Closed_Files() { fs::remove_all(root); }
};

void Apply_ClosedFiles(benchmark::State &state) {
  Closed_Files files;
  app::App_Window w;
  app::workspace_init(w.workspace);
  w.folder = files.root;
  std::vector<lsp::Text_Edit> edits = word_edits(FILE_EDITS, FILE_LINES / FILE_EDITS);
  std::vector<lsp::Workspace_Edit_Op> ops;
  for (const std::string &u : files.uris)
    ops.push_back(lsp::Document_Edit{u, 0, false, {edits.data(), int64_t(edits.size())}});
  for (auto _ : state) {
    state.PauseTiming();
    files.write();
    state.ResumeTiming();
    const app::Edit_Outcome o = app::apply_workspace_edit(&w, edit_of(ops), nullptr);
    if (!o.ok)
      state.SkipWithError(o.message.c_str());
  }
  app::lsp_destroy(&w);
  app::workspace_destroy(w.workspace);
}
BENCHMARK(Apply_ClosedFiles)->Unit(benchmark::kMillisecond);

// The same replacements by sed: one in-place rewrite per file, every 10th line's "word".
void Sed_ClosedFiles(benchmark::State &state) {
  Closed_Files files;
  std::vector<std::string> args = {"-i", "1~" + std::to_string(FILE_LINES / FILE_EDITS) + "s/^word/WORD/"};
  for (auto _ : state) {
    state.PauseTiming();
    files.write();
    state.ResumeTiming();
    for (const std::string &p : files.paths) bench::run_tool("sed", args, p);
  }
}
BENCHMARK(Sed_ClosedFiles)->Unit(benchmark::kMillisecond);

// A batch of 1,000 one-byte insertions spread over the text, with 10,000 hints on it or none.
void Batch(benchmark::State &state, bool hints) {
  app::App_Window w;
  app::workspace_init(w.workspace);
  const std::string text = lines_text(20000);
  std::vector<text::Replacement> batch;
  for (int i = 0; i < 1000; i++) batch.push_back({int64_t(i) * 1280 + 7, int64_t(i) * 1280 + 7, "y"});
  for (auto _ : state) {
    state.PauseTiming();
    app::Document *d = app::document_new(w.workspace, text);
    app::Doc_Inlays *r = nullptr;
    if (hints) {
      r = new app::Doc_Inlays;
      r->window = &w;
      r->document = d;
      for (int i = 0; i < 10000; i++) r->items.push_back({int64_t(i) * 128 + 3, "n:", false, true});
      text::add_listener(d->buffer, app::inlays_on_change, r);
    }
    state.ResumeTiming();
    text::replace_batch(d->buffer, batch);
    state.PauseTiming();
    app::inlays_free(r);
    app::document_free(w.workspace, d);
    state.ResumeTiming();
  }
  app::workspace_destroy(w.workspace);
}
void Batch_WithHints(benchmark::State &state) { Batch(state, true); }
void Batch_Alone(benchmark::State &state) { Batch(state, false); }
BENCHMARK(Batch_WithHints)->Unit(benchmark::kMicrosecond);
BENCHMARK(Batch_Alone)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
