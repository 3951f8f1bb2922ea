// git::diff_lines on two 100,000-line files beside `git diff --no-index --numstat` and GNU `diff`
// of the same two files, each spawned with argv every iteration (`git --version` is git's start-up
// floor). Pairs: one changed line in the middle; 1 % of the lines changed at seeded places; ten
// moved blocks; two unrelated files; the pathological pair of lines drawn from two values.
// Counters: lines removed and added as each tool counts them, and peak memory: the scratch memory
// of the line diff (everything it takes from its temporary allocator, which frees nothing before
// the end), the peak resident size of each child.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

#include "git/diff.h"
#include "git/git_fixture.h"
#include "platform/temp.h"

extern char **environ;

namespace {

constexpr int LINES = 100000;

std::string code_line(std::mt19937_64 &random) {
  switch (random() % 8) {
  case 0: return "\n";
  case 1: return "  }\n";
  case 2: return "  if (value_" + std::to_string(random() % 5000) + " > limit) {\n";
  default:
    return "    total_" + std::to_string(random() % 20000) + " += compute(" + std::to_string(random() % 1000) + ", " +
           std::to_string(random() % 100) + ");\n";
  }
}

std::vector<std::string> code(uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> lines(LINES);
  for (std::string &l : lines) l = code_line(random);
  return lines;
}

std::string join(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l;
  return s;
}

struct Pair {
  std::string old_text, new_text, old_path, new_path;
};

enum Kind { One_Line, One_Percent, Moved_Blocks, Unrelated, Pathological, KINDS };
const char *const KIND_NAMES[] = {"one_line", "one_percent", "moved_blocks", "unrelated", "pathological"};

struct Setup {
  git_fixture::Home home;
  Pair pairs[KINDS];

  Setup() {
    std::vector<std::string> a = code(1);
    std::vector<std::string> one = a;
    one[LINES / 2] = "    changed();\n";
    std::vector<std::string> percent = a;
    std::mt19937_64 random(2);
    for (int i = 0; i < LINES / 100; i++) percent[random() % LINES] = code_line(random);
    std::vector<std::string> moved = a;
    for (int i = 0; i < 10; i++) {
      size_t from = random() % (moved.size() - 500), count = 50 + random() % 200;
      std::vector<std::string> block(moved.begin() + long(from), moved.begin() + long(from + count));
      moved.erase(moved.begin() + long(from), moved.begin() + long(from + count));
      size_t to = random() % moved.size();
      moved.insert(moved.begin() + long(to), block.begin(), block.end());
    }
    std::string x, y;
    for (int i = 0; i < LINES; i++) x += random() % 2 ? "x\n" : "y\n";
    for (int i = 0; i < LINES; i++) y += random() % 2 ? "x\n" : "y\n";
    std::string old_text = join(a);
    pairs[One_Line] = {old_text, join(one)};
    pairs[One_Percent] = {old_text, join(percent)};
    pairs[Moved_Blocks] = {old_text, join(moved)};
    pairs[Unrelated] = {old_text, join(code(3))};
    pairs[Pathological] = {x, y};
    for (int k = 0; k < KINDS; k++) {
      pairs[k].old_path = home.dir.write(std::string(KIND_NAMES[k]) + ".old", pairs[k].old_text);
      pairs[k].new_path = home.dir.write(std::string(KIND_NAMES[k]) + ".new", pairs[k].new_text);
    }
  }
};

Setup &setup() {
  static Setup s;
  return s;
}

// Runs argv with standard output on /dev/null; returns the child's peak resident size in KiB.
long spawn_and_wait(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  long peak = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peak = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&fa);
  return peak;
}

// A child's peak resident size starts from that of the process it was spawned from (the
// pre-exec image counts), so the tools are spawned by a small launcher forked before the texts
// exist. It reads argv as NUL-separated words ended by an empty one and answers the peak.
struct Launcher {
  int to = -1, from = -1;

  Launcher() {
    int request[2], reply[2];
    if (pipe(request) != 0 || pipe(reply) != 0)
      return;
    if (fork() == 0) {
      close(request[1]);
      close(reply[0]);
      FILE *in = fdopen(request[0], "r");
      std::vector<std::string> args;
      std::string word;
      for (int c; (c = getc(in)) != EOF;) {
        if (c != 0) {
          word += char(c);
        } else if (!word.empty()) {
          args.push_back(std::move(word));
          word.clear();
        } else {
          long peak = spawn_and_wait(args);
          args.clear();
          if (write(reply[1], &peak, sizeof peak) != sizeof peak)
            break;
        }
      }
      _exit(0);
    }
    close(request[0]);
    close(reply[1]);
    to = request[1];
    from = reply[0];
  }
  long run(const std::vector<std::string> &args) {
    std::string message;
    for (const std::string &a : args) message += a + '\0';
    message += '\0';
    long peak = 0;
    if (write(to, message.data(), message.size()) != ssize_t(message.size()) ||
        read(from, &peak, sizeof peak) != sizeof peak)
      return -1;
    return peak;
  }
};

Launcher *launcher = nullptr;

long run(const std::vector<std::string> &args) { return launcher->run(args); }

void BM_Diff_Lines(benchmark::State &state) {
  const Pair &p = setup().pairs[state.range(0)];
  size_t hunks = 0;
  for (auto _ : state) hunks = git::diff_lines(p.old_text, p.new_text).size();
  // Into the temporary allocator no region is opened: what it holds afterwards is all the scratch.
  platform::free_temp();
  std::pmr::vector<git::Hunk> all = git::diff_lines(p.old_text, p.new_text, platform::temp_resource());
  int64_t removed = 0, added = 0;
  for (const git::Hunk &h : all) removed += h.old_count, added += h.new_count;
  state.counters["hunks"] = double(hunks);
  state.counters["removed"] = double(removed);
  state.counters["added"] = double(added);
  state.counters["peak_MiB"] = double(platform::temp_bytes_in_use()) / (1 << 20);
  platform::free_temp();
  state.SetLabel(KIND_NAMES[state.range(0)]);
}

void BM_Git_Numstat(benchmark::State &state) {
  const Pair &p = setup().pairs[state.range(0)];
  long peak = 0;
  for (auto _ : state)
    peak = std::max(peak, run({"git", "diff", "--no-index", "--numstat", "--", p.old_path, p.new_path}));
  state.counters["peak_MiB"] = double(peak) / 1024;
  state.SetLabel(KIND_NAMES[state.range(0)]);
}

void BM_Gnu_Diff(benchmark::State &state) {
  const Pair &p = setup().pairs[state.range(0)];
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, run({"diff", p.old_path, p.new_path}));
  state.counters["peak_MiB"] = double(peak) / 1024;
  state.SetLabel(KIND_NAMES[state.range(0)]);
}

void BM_Git_Version(benchmark::State &state) {
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, run({"git", "--version"}));
  state.counters["peak_MiB"] = double(peak) / 1024;
}

BENCHMARK(BM_Diff_Lines)->DenseRange(0, KINDS - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Git_Numstat)->DenseRange(0, KINDS - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gnu_Diff)->DenseRange(0, KINDS - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Git_Version)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv) {
  launcher = new Launcher;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
