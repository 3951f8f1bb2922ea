// Merge-conflict blocks in a 10 MB document with 1,000 blocks:
// - the scan of the whole text beside `grep -c '^<<<<<<<'` over the same file (one pass each; grep's
//   figure includes starting it);
// - one resolution in a window's document: the block replaced as one edit, then the next frame's
//   scan of the path git marks conflicted (the undo that puts the block back is not timed).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "app/documents/open.h"
#include "app/git/conflicts.h"
#include "app/git/git_state.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "git/conflict.h"
#include "git/git_fixture.h"
#include "git/refresh.h"
#include "git/repo.h"
#include "run_tool.h"

namespace {

using git_fixture::Home;

// 1,000 blocks of three lines a side, 10 KB of ordinary lines before each.
std::string conflicted_text() {
  std::string text;
  text.reserve(10'500'000);
  for (int b = 0; b < 1000; b++) {
    for (int i = 0; text.size() < size_t(b + 1) * 10'000; i++)
      text += "an ordinary line of the file, number " + std::to_string(i) + "\n";
    text += "<<<<<<< HEAD\nours 1\nours 2\nours 3\n=======\ntheirs 1\ntheirs 2\ntheirs 3\n>>>>>>> topic\n";
  }
  return text;
}

struct Conflicted_Repo {
  Home home;
  std::string root, path, text = conflicted_text();
  Conflicted_Repo() {
    root = home.dir / "c";
    std::filesystem::create_directories(root);
    path = root + "/big.txt";
    std::ofstream(path, std::ios::binary) << text;
    // The path left unmerged: its three stages in the index, as a merge leaves them.
    Home::sh(root,
             "git init -q && git add big.txt && git commit -qm big && b=$(git rev-parse :big.txt) && "
             "printf '0 0000000000000000000000000000000000000000\\tbig.txt\\n100644 %s 1\\tbig.txt\\n"
             "100644 %s 2\\tbig.txt\\n100644 %s 3\\tbig.txt\\n' $b $b $b | git update-index --index-info");
  }
};

Conflicted_Repo &conflicted() {
  static Conflicted_Repo r;
  return r;
}

void BM_Parse_Conflicts_10MB(benchmark::State &state) {
  Conflicted_Repo &c = conflicted();
  size_t blocks = 0;
  for (auto _ : state) blocks = git::parse_conflicts(c.text).size();
  state.counters["blocks"] = double(blocks);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.text.size()));
}
BENCHMARK(BM_Parse_Conflicts_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Grep_Count_Markers_10MB(benchmark::State &state) {
  Conflicted_Repo &c = conflicted();
  std::string out;
  for (auto _ : state) out = bench::run_tool("grep", {"-c", "^<<<<<<<"}, c.path);
  state.counters["blocks"] = std::stod(out.empty() ? "0" : out);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.text.size()));
}
BENCHMARK(BM_Grep_Count_Markers_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resolve_One_Block_10MB(benchmark::State &state) {
  Conflicted_Repo &c = conflicted();
  app::App_Window w;
  app::workspace_init(w.workspace);
  w.git_runner = git::runner_create();
  app::git_open(&w, git::repo_open(c.root, w.git_runner), {});
  app::Document *doc = app::document_open(w.workspace, c.path).document;
  app::Tab *tab = app::open_in(w.workspace, w.workspace.active, doc, false);
  while (doc->git.conflicts.size() != 1000) app::git_frame(&w);
  for (auto _ : state) {
    app::resolve(&w, tab, doc->git.conflicts[500], git::Resolution::Current);
    app::update_conflicts(&w, doc);
    state.PauseTiming();
    if (doc->git.conflicts.size() != 999)
      state.SkipWithError("the block was not resolved");
    editor::undo(tab->editor);
    app::update_conflicts(&w, doc);
    state.ResumeTiming();
  }
  state.counters["blocks_after"] = double(doc->git.conflicts.size());
  app::git_destroy(&w);
  app::workspace_destroy(w.workspace);
  git::runner_destroy(w.git_runner);
}
BENCHMARK(BM_Resolve_One_Block_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}
