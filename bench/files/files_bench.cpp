// Opening, converting and saving large files, each beside the command-line tool that does the
// nearest job on the same file in the same run. The files are generated under the temporary
// folder and removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "text/buffer.h"
#include "text/encoding.h"
#include "text/file_read.h"
#include "text/file_save.h"

extern char **environ;

namespace {

constexpr int64_t MIB = 1 << 20;
constexpr int64_t LINE = 1000000;

std::filesystem::path folder() {
  static std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-bench-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

// Lines of 40 to 120 bytes of words, so that line 1,000,000 lies about 80 MB in.
void write_text_file(const std::string &path, int64_t size, bool latin1) {
  FILE *f = fopen(path.c_str(), "wb");
  std::string block;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  static const char *const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  for (int64_t written = 0; written < size;) {
    block.clear();
    while (block.size() < size_t(MIB)) {
      x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
      size_t len = 40 + (x >> 40) % 80;
      size_t start = block.size();
      while (block.size() - start < len) {
        x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
        block += words[(x >> 33) % 8];
        block += latin1 && (x & 7) == 0 ? "\xE9 " : " ";
      }
      block += '\n';
    }
    size_t n = size_t(std::min<int64_t>(size - written, int64_t(block.size())));
    fwrite(block.data(), 1, n, f);
    written += int64_t(n);
  }
  fclose(f);
}

const std::string &utf8_file() {
  static std::string path = [] {
    std::string p = (folder() / "one-gib.txt").string();
    write_text_file(p, 1024 * MIB, false);
    return p;
  }();
  return path;
}

const std::string &latin1_file() {
  static std::string path = [] {
    std::string p = (folder() / "latin1.txt").string();
    write_text_file(p, 100 * MIB, true);
    return p;
  }();
  return path;
}

struct Run {
  double seconds;
  double peak_rss_mib;
  double anon_mib = 0;  // anonymous memory at the end of the work (the rest is mapped file pages)
};

double anon_rss_mib() {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  double kib = 0;
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "RssAnon: %lf", &kib) == 1)
      break;
  if (f)
    fclose(f);
  return kib / 1024.0;
}

// Runs a command to completion, timing it and taking its peak resident set.
Run run_command(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {s, double(usage.ru_maxrss) / 1024.0};
}

// Runs `work` in a fresh child process so that its peak resident set is its own.
// `work` returns a figure to hand back (the anonymous memory in use).
template <typename Work> Run run_in_child(Work &&work) {
  int fds[2];
  if (pipe(fds) != 0)
    return {0, 0};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    double figure = work();
    ssize_t w = write(fds[1], &figure, sizeof figure);
    _exit(w == sizeof figure ? 0 : 1);
  }
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double figure = 0;
  if (read(fds[0], &figure, sizeof figure) != sizeof figure)
    figure = -1;
  close(fds[0]);
  close(fds[1]);
  return {s, double(usage.ru_maxrss) / 1024.0, figure};
}

// With `edit`, the first edit follows the open: the document's mapped bytes become its own (the
// copy of the 1 GiB made at the open is moved over the mapping), so that another program writing
// the file can no longer change them.
double open_until_line(const std::string &path, bool edit) {
  text::Opened o = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
  if (edit)
    text::replace(o.buffer, 0, 0, "x");
  char line[256];
  int64_t at = text::line_start(o.buffer->root, LINE);
  int64_t n = text::read(o.buffer->root, at, line);
  benchmark::DoNotOptimize(n);
  double anon = anon_rss_mib();
  text::buffer_destroy(o.buffer);
  return anon;
}

void report(benchmark::State &state, const std::vector<Run> &runs) {
  double total = 0, rss = 0, anon = 0;
  for (const Run &r : runs) total += r.seconds, rss = std::max(rss, r.peak_rss_mib), anon = std::max(anon, r.anon_mib);
  state.counters["peak_rss_MiB"] = rss;
  if (anon > 0)
    state.counters["anon_rss_MiB"] = anon;
  state.counters["s_per_run"] = total / double(runs.size());
}

// Open the 1 GiB file (mapped, then indexed on up to 8 threads) until line 1,000,000 can be read;
// argument 1: with the first edit after the open.
void BM_Open_1GiB_Until_Line_1M(benchmark::State &state) {
  const std::string &path = utf8_file();
  std::vector<Run> runs;
  for (auto _ : state) {
    Run r = run_in_child([&] { return open_until_line(path, state.range(0) != 0); });
    state.SetIterationTime(r.seconds);
    runs.push_back(r);
  }
  report(state, runs);
}

// The first edit of the opened 1 GiB file alone, as the keystroke that makes it pays for it
// (the frame of the first key): the child opens the file, then times only the edit.
void BM_First_Edit_1GiB(benchmark::State &state) {
  const std::string &path = utf8_file();
  std::vector<double> edits;
  for (auto _ : state) {
    Run r = run_in_child([&] {
      text::Opened o = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
      auto start = std::chrono::steady_clock::now();
      text::replace(o.buffer, 0, 0, "x");
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      text::buffer_destroy(o.buffer);
      return s;
    });
    double edit_s = r.anon_mib;  // the figure the child handed back
    state.SetIterationTime(edit_s);
    edits.push_back(edit_s);
  }
  double worst = 0;
  for (double s : edits) worst = std::max(worst, s);
  state.counters["max_ms"] = worst * 1000;
}

void BM_Wc_l_1GiB(benchmark::State &state) {
  const std::string &path = utf8_file();
  std::vector<Run> runs;
  for (auto _ : state) {
    Run r = run_command({"wc", "-l", path});
    state.SetIterationTime(r.seconds);
    runs.push_back(r);
  }
  report(state, runs);
}

// Open a 100 MiB Latin-1 file: read it, convert it to UTF-8 and index the result.
void BM_Open_Latin1_100MiB(benchmark::State &state) {
  const std::string &path = latin1_file();
  for (auto _ : state) {
    text::Opened o = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
    benchmark::DoNotOptimize(o.buffer);
    text::buffer_destroy(o.buffer);
  }
  state.SetBytesProcessed(state.iterations() * 100 * MIB);
}

// The conversion alone, from memory to memory.
void BM_Decode_Latin1_100MiB(benchmark::State &state) {
  FILE *f = fopen(latin1_file().c_str(), "rb");
  std::string bytes(size_t(100 * MIB), '\0');
  size_t got = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  bytes.resize(got);
  std::string out(size_t(text::decoded_length(bytes, text::Encoding::Latin1)), '\0');
  for (auto _ : state) benchmark::DoNotOptimize(text::decode_into(bytes, text::Encoding::Latin1, out.data()));
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

// A 100 MiB buffer of about 10,000 pieces: 5,000 insertions spread over one source.
struct Pieced_Buffer {
  text::Buffer *b = nullptr;
  std::string saved = (folder() / "saved.txt").string();
  Pieced_Buffer() {
    std::string base(size_t(100 * MIB), 'x');
    for (size_t i = 79; i < base.size(); i += 80) base[i] = '\n';
    b = text::buffer_from_string(base);
    std::vector<text::Replacement> reps;
    int64_t step = text::length(b) / 5000;
    for (int64_t i = 0; i < 5000; i++) reps.push_back({i * step + 7, i * step + 7, "inserted"});
    text::replace_batch(b, reps);
  }
  ~Pieced_Buffer() { text::buffer_destroy(b); }
};

Pieced_Buffer &pieced() {
  static Pieced_Buffer p;
  return p;
}

void BM_Save_100MiB_10k_Pieces(benchmark::State &state) {
  Pieced_Buffer &p = pieced();
  for (auto _ : state) {
    text::File_Info info{p.saved, text::Encoding::UTF8, text::Line_Ending::LF, {}};
    auto start = std::chrono::steady_clock::now();
    text::File_Error e = text::save_file(p.b->root, &info);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (e != text::File_Error::None)
      state.SkipWithError(text::file_error_name(e));
  }
  state.counters["pieces"] = double(text::node_count(p.b->root));
  state.SetBytesProcessed(state.iterations() * text::length(p.b));
}

// cp of the saved file; it does not flush to stable storage, which the save does.
void BM_Cp_100MiB(benchmark::State &state) {
  Pieced_Buffer &p = pieced();
  std::string copy = (folder() / "copy.txt").string();
  text::File_Info info{p.saved, text::Encoding::UTF8, text::Line_Ending::LF, {}};
  text::save_file(p.b->root, &info);
  for (auto _ : state) state.SetIterationTime(run_command({"cp", p.saved, copy}).seconds);
  state.SetBytesProcessed(state.iterations() * text::length(p.b));
}

// cp followed by a flush of the copy to stable storage, the nearer comparison to a save.
void BM_Cp_Then_Sync_100MiB(benchmark::State &state) {
  Pieced_Buffer &p = pieced();
  std::string copy = (folder() / "copy.txt").string();
  text::File_Info info{p.saved, text::Encoding::UTF8, text::Line_Ending::LF, {}};
  text::save_file(p.b->root, &info);
  for (auto _ : state) {
    double s = run_command({"cp", p.saved, copy}).seconds;
    s += run_command({"sync", copy}).seconds;
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(state.iterations() * text::length(p.b));
}

// A small save in a folder of its own and in one of 10,000 files: the difference is the cost of
// looking through the folder for temporary files that killed saves of this file left. Beside it,
// ls -f reading the same folder.
std::filesystem::path crowded_folder(int64_t files) {
  std::filesystem::path dir = folder() / ("crowded-" + std::to_string(files));
  if (!std::filesystem::exists(dir)) {
    std::filesystem::create_directories(dir);
    for (int64_t i = 1; i < files; i++) fclose(fopen((dir / ("file-" + std::to_string(i) + ".txt")).c_str(), "wb"));
  }
  return dir;
}

void BM_Save_1KiB_In_Folder_Of(benchmark::State &state) {
  std::string path = (crowded_folder(state.range(0)) / "saved.txt").string();
  std::string bytes(1024, 'x');
  text::Save_Text t;
  t.length = int64_t(bytes.size());
  t.each = [&](const std::function<bool(std::string_view)> &emit) { return emit(bytes); };
  for (auto _ : state) {
    text::File_Info info{path, text::Encoding::UTF8, text::Line_Ending::LF, {}};
    auto start = std::chrono::steady_clock::now();
    text::File_Error e = text::save_text(t, &info);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (e != text::File_Error::None)
      state.SkipWithError(text::file_error_name(e));
  }
}

void BM_Ls_f_Folder_Of(benchmark::State &state) {
  std::string dir = crowded_folder(state.range(0)).string();
  for (auto _ : state) state.SetIterationTime(run_command({"ls", "-f", dir}).seconds);
}

}

BENCHMARK(BM_Wc_l_1GiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_First_Edit_1GiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_1GiB_Until_Line_1M)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Latin1_100MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Latin1_100MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_100MiB_10k_Pieces)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cp_100MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cp_Then_Sync_100MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Save_1KiB_In_Folder_Of)
    ->Arg(1)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
BENCHMARK(BM_Ls_f_Folder_Of)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
  return 0;
}
