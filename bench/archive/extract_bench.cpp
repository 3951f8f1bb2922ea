// Extracting a 1 GiB archive of 10,000 files (tar.zst and ZIP) into a fresh folder beside
// `bsdtar -xf` of the same archive in the same run; the read and write calls per file (from the
// kernel's count of this process's calls) and the peak memory of our pass beside the archive.
// The archives are made once under build/release/bench-data/archive/. The same for the archive
// script's node_modules snapshot (27,001 entries, xz), made by tools/viewer-fixtures, whose two
// trees are compared once with `diff -r` before either is timed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/archive_fixtures.h"
#include "archive/extract.h"
#include "run_tool.h"
#include "viewers/script_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int FILES = 10000;
constexpr size_t FILE_BYTES = (size_t(1) << 30) / FILES;

struct Data {
  fs::path root = (fs::path(ORVEX_BUILD_DIR) / "bench-data") / "archive";
  std::string tar_zst = (root / "big.tar.zst").string(), zip = (root / "big.zip").string();
  Data() {
    if (fs::exists(tar_zst) && fs::exists(zip))
      return;
    const fs::path src = root / "src";
    fs::create_directories(src);
    std::mt19937_64 rng(1);
    std::string bytes(FILE_BYTES, '\0');
    for (int n = 0; n < FILES; n++) {
      // Text-like bytes that compress about as well as source code does.
      for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char('a' + (rng() % 64 < 60 ? rng() % 16 : rng() % 26));
      const fs::path p = src / ("d" + std::to_string(n / 100)) / ("f" + std::to_string(n) + ".txt");
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << bytes;
    }
    archive_test::make({"bsdtar", "--zstd", "-cf", tar_zst, "."}, src.string());
    archive_test::make({"bsdtar", "--format", "zip", "-cf", zip, "."}, src.string());
    fs::remove_all(src);
  }
};

Data &data() {
  static Data d;
  return d;
}

// The read and write calls of this process so far.
int64_t io_calls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  int64_t value = 0, sum = 0;
  while (in >> key >> value)
    if (key == "syscr:" || key == "syscw:")
      sum += value;
  return sum;
}

const fs::path OUT_OURS = (fs::path(ORVEX_BUILD_DIR) / "bench-data") / "archive" / "out-ours";
const fs::path OUT_BSDTAR = (fs::path(ORVEX_BUILD_DIR) / "bench-data") / "archive" / "out-bsdtar";

// `bytes`: what the archive's files hold, for the rate.
void ours(const std::string &archive, benchmark::State &state, int64_t bytes = int64_t(FILES) * int64_t(FILE_BYTES)) {
  const fs::path &out = OUT_OURS;
  int64_t calls = 0, files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    const int64_t before = io_calls();
    state.ResumeTiming();
    archive::Extraction x;
    x.archive = archive;
    x.target = out.string();
    archive::extract(x);
    state.PauseTiming();
    calls = io_calls() - before;
    files = x.result.extracted;
    state.ResumeTiming();
  }
  fs::remove_all(out);
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  state.counters["files"] = double(files);
  state.counters["read_write_calls_per_file"] = files ? double(calls) / double(files) : 0;
  state.counters["peak_rss_mib"] = double(u.ru_maxrss) / 1024;
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void theirs(const std::string &archive, benchmark::State &state, int64_t bytes = int64_t(FILES) * int64_t(FILE_BYTES)) {
  const fs::path &out = OUT_BSDTAR;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    bench::run_tool("bsdtar", {"-x", "-C", out.string(), "-f"}, archive);
  }
  fs::remove_all(out);
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// The snapshot, extracted once both ways and compared: the path, or empty with the reason given
// to the benchmark; `bytes` the files' total.
struct Snapshot {
  std::string path, why;
  int64_t bytes = 0;
  Snapshot() {
    const bench::Script_Fixtures &f = bench::script_fixtures("archive");
    if (f.dir.empty()) {
      why = f.why;
      return;
    }
    const std::string archive = f.dir + "/node_modules-snapshot.tar.xz";
    for (const fs::path &out : {OUT_OURS, OUT_BSDTAR}) {
      fs::remove_all(out);
      fs::create_directories(out);
    }
    archive::Extraction x;
    x.archive = archive;
    x.target = OUT_OURS.string();
    archive::extract(x);
    bench::run_tool("bsdtar", {"-x", "-C", OUT_BSDTAR.string(), "-f"}, archive);
    const std::string diff =
        bench::run_tool("sh", {"-c", "diff -r --no-dereference \"$0\" \"$1\" 2>&1 || echo differ", OUT_OURS.string()},
                        OUT_BSDTAR.string());
    for (auto it = fs::recursive_directory_iterator(OUT_BSDTAR); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file())
        bytes += int64_t(it->file_size());
    if (!x.result.error.empty())
      why = "our extraction failed: " + x.result.error;
    else if (!diff.empty())
      why = "the trees differ from bsdtar's: " + diff.substr(0, 400);
    else if (bytes == 0)
      why = "bsdtar wrote no files";
    else
      path = archive;
    fs::remove_all(OUT_OURS);
    fs::remove_all(OUT_BSDTAR);
  }
};

const Snapshot *snapshot(benchmark::State &state) {
  static const Snapshot s;
  if (s.path.empty()) {
    state.SkipWithError(s.why.c_str());
    return nullptr;
  }
  return &s;
}

void Extract_TarZst(benchmark::State &state) { ours(data().tar_zst, state); }
void Bsdtar_Extract_TarZst(benchmark::State &state) { theirs(data().tar_zst, state); }
void Extract_Zip(benchmark::State &state) { ours(data().zip, state); }
void Bsdtar_Extract_Zip(benchmark::State &state) { theirs(data().zip, state); }
void Extract_Snapshot_TarXz(benchmark::State &state) {
  if (const Snapshot *s = snapshot(state))
    ours(s->path, state, s->bytes);
}
void Bsdtar_Extract_Snapshot_TarXz(benchmark::State &state) {
  if (const Snapshot *s = snapshot(state))
    theirs(s->path, state, s->bytes);
}

BENCHMARK(Extract_TarZst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Bsdtar_Extract_TarZst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Extract_Zip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Bsdtar_Extract_Zip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Extract_Snapshot_TarXz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Bsdtar_Extract_Snapshot_TarXz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}

BENCHMARK_MAIN();
