// Listing a 100,000-entry tar.gz and ZIP until the view has them all, beside `bsdtar -tf` on the
// same files in the same run, and the same for the archive script's node_modules snapshot (its
// "big-listed" row: every entry read and the tree built); one poll that takes 100,000 entries into the tree; one rebuild of
// the rows at 100,000 nodes (tree and flat, with and without a filter); and the memory each
// entry costs (entry, tree node, index slot and text), from the allocator's own count.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/viewers/archive_tree.h"
#include "app/viewers/archive_view.h"
#include "archive/archive.h"
#include "archive/archive_fixtures.h"
#include "platform/temp.h"
#include "run_tool.h"
#include "viewers/script_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Bytes the allocator has handed out, large blocks (mapped on their own) included.
size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

constexpr int ENTRIES = 100000;

// The two archives, made once per run in a scratch folder: 1,000 folders of 100 small files with
// names like a source tree's.
struct Files {
  fs::path root;
  std::string tar_gz, zip;
  Files() {
    root = fs::temp_directory_path() / ("orvex-archive-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    std::string tar;
    for (int n = 0; n < ENTRIES; n++)
      tar += archive_test::ustar_member(
          "project/module" + std::to_string(n / 100) + "/file" + std::to_string(n) + ".cpp", "int x;\n");
    tar += archive_test::tar_end();
    tar_gz = (root / "many.tar.gz").string();
    std::ofstream(tar_gz, std::ios::binary) << archive_test::gzip(tar, 6);
    zip = (root / "many.zip").string();
    archive_test::make({"/usr/bin/python3", "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    for n in range(100000):\n"
                        "        z.writestr('project/module%d/file%d.cpp' % (n // 100, n), 'int x;\\n')\n",
                        zip},
                       root.string());
  }
  ~Files() { fs::remove_all(root); }
};

Files &files() {
  static Files f;
  return f;
}

// From the start of the listing to the frame that sees it done, polling as a frame would.
int64_t view_until_done(const std::string &path, benchmark::State &state) {
  int64_t entries = 0;
  for (auto _ : state) {
    app::Archive_View view;
    view.path = path;
    app::archive_load(view);
    while (!view.listing_done) {
      app::archive_poll(nullptr, view);
      app::arc_rebuild(view);
      platform::free_temp();
      if (!view.listing_done)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    entries = view.taken;
    app::arc_list_abandon(view);
    app::arc_tree_destroy(view.tree);
  }
  state.counters["entries"] = double(entries);
  return entries;
}

void Archive_View_TarGz(benchmark::State &state) { view_until_done(files().tar_gz, state); }
void Archive_View_Zip(benchmark::State &state) { view_until_done(files().zip, state); }

void Archive_List_TarGz(benchmark::State &state) {
  for (auto _ : state) {
    archive::Listing listing;
    archive::list(files().tar_gz, listing);
    benchmark::DoNotOptimize(listing.entries.size());
  }
}
void Archive_List_Zip(benchmark::State &state) {
  for (auto _ : state) {
    archive::Listing listing;
    archive::list(files().zip, listing);
    benchmark::DoNotOptimize(listing.entries.size());
  }
}

void Bsdtar_TarGz(benchmark::State &state) {
  size_t out = 0;
  for (auto _ : state) out = bench::run_tool("bsdtar", {"-tf"}, files().tar_gz).size();
  state.counters["output_bytes"] = double(out);
}
void Bsdtar_Zip(benchmark::State &state) {
  size_t out = 0;
  for (auto _ : state) out = bench::run_tool("bsdtar", {"-tf"}, files().zip).size();
  state.counters["output_bytes"] = double(out);
}

// The archive script's xz tarball of a node_modules tree (27,001 entries), made by
// tools/viewer-fixtures; its entry count is bsdtar's line count.
std::string snapshot(benchmark::State &state) {
  const bench::Script_Fixtures &f = bench::script_fixtures("archive");
  if (f.dir.empty())
    state.SkipWithError(f.why.c_str());
  return f.dir.empty() ? std::string() : f.dir + "/node_modules-snapshot.tar.xz";
}

int64_t lines(const std::string &text) { return int64_t(std::count(text.begin(), text.end(), '\n')); }

void Archive_View_Snapshot_TarXz(benchmark::State &state) {
  const std::string path = snapshot(state);
  if (path.empty())
    return;
  const int64_t want = lines(bench::run_tool("bsdtar", {"-tf"}, path));
  if (view_until_done(path, state) != want)
    state.SkipWithError(("the view's entries are not bsdtar's: " + std::to_string(want) + " listed by bsdtar").c_str());
}

void Bsdtar_Snapshot_TarXz(benchmark::State &state) {
  const std::string path = snapshot(state);
  if (path.empty())
    return;
  int64_t entries = 0;
  for (auto _ : state) entries = lines(bench::run_tool("bsdtar", {"-tf"}, path));
  state.counters["entries"] = double(entries);
}

// A listing read to its end, handed to views as a finished job.
struct Done_Listing {
  app::Arc_List_Job *job = new app::Arc_List_Job;
  Done_Listing() {
    archive::list(files().tar_gz, job->listing);
    job->state = 1;
  }
  ~Done_Listing() { app::arc_list_free(job); }
};

void Archive_Poll_100k(benchmark::State &state) {
  Done_Listing done;
  for (auto _ : state) {
    state.PauseTiming();
    app::Archive_View view;
    app::arc_tree_init(view.tree);
    view.list_job = done.job;
    state.ResumeTiming();
    app::archive_poll(nullptr, view);
    benchmark::DoNotOptimize(view.tree.files);
    state.PauseTiming();
    view.list_job = nullptr;
    app::arc_tree_destroy(view.tree);
    platform::free_temp();
    state.ResumeTiming();
  }
}

// Rows of a whole tree: every folder open in tree mode.
void Archive_Rows_100k(benchmark::State &state) {
  Done_Listing done;
  app::Archive_View view;
  app::arc_tree_init(view.tree);
  view.list_job = done.job;
  app::archive_poll(nullptr, view);
  view.list_job = nullptr;
  view.flat = state.range(0) != 0;
  if (state.range(1))
    std::snprintf(view.filter_buf, sizeof view.filter_buf, "%s", "file1");
  for (size_t n = 1; n < view.tree.nodes.size(); n++)
    if (view.tree.nodes[n].kind == archive::Entry_Kind::Dir)
      view.expanded[int32_t(n)] = true;
  for (auto _ : state) {
    view.rows_dirty = true;
    app::arc_rebuild(view);
    benchmark::DoNotOptimize(view.rows.data());
    platform::free_temp();
  }
  state.counters["rows"] = double(view.rows.size());
  state.counters["nodes"] = double(view.tree.nodes.size());
  app::arc_tree_destroy(view.tree);
}

// Heap bytes per entry held by a finished listing and its tree, split into the listing's share
// (entry records and text) and the tree's (nodes and index).
void Archive_Memory_Per_Entry(benchmark::State &state) {
  size_t listing_bytes = 0, tree_bytes = 0, text = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const size_t start = heap_in_use();
    auto *job = new app::Arc_List_Job;
    archive::list(files().tar_gz, job->listing);
    job->state = 1;
    const size_t listed = heap_in_use();
    app::Archive_View view;
    app::arc_tree_init(view.tree);
    view.list_job = job;
    app::archive_poll(nullptr, view);
    platform::free_temp();
    const size_t treed = heap_in_use();
    listing_bytes = listed - start;
    tree_bytes = treed - listed;
    text = size_t(job->listing.text_bytes);
    view.list_job = nullptr;
    app::arc_tree_destroy(view.tree);
    app::arc_list_free(job);
  }
  state.counters["listing_bytes_per_entry"] = double(listing_bytes) / ENTRIES;
  state.counters["text_bytes_per_entry"] = double(text) / ENTRIES;
  state.counters["tree_bytes_per_entry"] = double(tree_bytes) / ENTRIES;
  state.counters["sizeof_entry"] = double(sizeof(archive::Entry));
  state.counters["sizeof_node"] = double(sizeof(app::Arc_Node));
}

BENCHMARK(Archive_View_TarGz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Archive_List_TarGz)->Unit(benchmark::kMillisecond);
BENCHMARK(Bsdtar_TarGz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Archive_View_Zip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Archive_List_Zip)->Unit(benchmark::kMillisecond);
BENCHMARK(Bsdtar_Zip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Archive_View_Snapshot_TarXz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Bsdtar_Snapshot_TarXz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Archive_Poll_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(Archive_Rows_100k)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"flat", "filter"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Archive_Memory_Per_Entry)->Iterations(1)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
