// Search over a 100 MiB snapshot in 1,000 pieces, beside ripgrep and GNU grep searching the same
// bytes in a file (warm page cache), and the bytes find_prev touches near the end of a large text.
// All three report the same figure, the number of matching lines (the tools' -c), and a tool whose
// count differs from Orvex's fails its row: the rows then search for the same thing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pieces.h"
#include "run_tool.h"
#include "search/find.h"

extern char **environ;

namespace {

constexpr size_t TEXT_SIZE = 100u << 20;
constexpr int PIECES = 1000;

// Code-like text: indented lines of keywords, punctuation and identifiers with a skewed
// frequency; the searched words are rare, as in real code.
std::string make_code(size_t n) {
  std::mt19937_64 rng(42);
  const char *const syllables[] = {"re", "na", "mo", "di", "ka", "lu", "te", "po",
                                   "si", "fa", "ge", "ri", "xo", "bu", "ce", "vi"};
  std::vector<std::string> words = {"if",   "return", "const", "auto", "int", "for", "while",   "struct",
                                    "void", "else",   "(",     ")",    "{",   "}",   ";",       "=",
                                    "==",   "->",     "::",    ",",    "0",   "1",   "nullptr", "true"};
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int parts = 1 + int(rng() % 3);
    for (int p = 0; p < parts; ++p) {
      if (p)
        w += '_';
      w += syllables[rng() % 16];
      w += syllables[rng() % 16];
    }
    if (rng() % 7 == 0)
      w[0] = char(w[0] - 32);
    words.push_back(w);
  }
  const std::vector<std::string> rare = {"buffer_size",  "Buffer_Size",  "BUFFER_SIZE",  "alpha_count",
                                         "render_frame", "parse_token(", "commit_index", "window_title"};
  std::string s;
  s.reserve(n + 200);
  while (s.size() < n) {
    s.append(size_t(rng() % 4) * 2, ' ');
    const int tokens = 3 + int(rng() % 10);
    for (int t = 0; t < tokens; ++t) {
      const uint64_t r = rng();
      if (r % 4000 == 0)
        s += rare[(r >> 20) % rare.size()];
      else
        s += words[size_t(double(words.size()) * std::pow(double((r >> 11) & 0xFFFFF) / 1048576.0, 3.0))];
      s += ' ';
    }
    s += '\n';
  }
  s.resize(n);
  return s;
}

struct Corpus {
  std::string text;
  search_test::Buffer_Ptr buffer;
  std::string path;
  Corpus() : text(make_code(TEXT_SIZE)) {
    std::vector<int64_t> cuts;
    for (int i = 1; i < PIECES; ++i) cuts.push_back(int64_t(TEXT_SIZE / PIECES) * i + int64_t(i * 7919 % 4096));
    buffer = search_test::cut_text(text, cuts);
    char name[] = "/tmp/orvex-search-bench-XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
      std::perror("writing the benchmark file");
    close(fd);
  }
  ~Corpus() { unlink(path.c_str()); }
};

Corpus &corpus() {
  static Corpus c;
  return c;
}

struct Row {
  const char *name;
  const char *pattern;
  search::Search_Options options;
  std::vector<std::string> rg, grep;  // arguments before the file
};

const std::vector<Row> &rows() {
  static const std::vector<Row> r = {
      {"literal", "buffer_size", {false, true, false}, {"-c", "-F", "buffer_size"}, {"-c", "-F", "buffer_size"}},
      {"caseless_literal",
       "buffer_size",
       {false, false, false},
       {"-ci", "-F", "buffer_size"},
       {"-ci", "-F", "buffer_size"}},
      {"five_literals",
       "alpha_count|render_frame|parse_token|commit_index|window_title",
       {true, true, false},
       {"-c", "-e", "alpha_count", "-e", "render_frame", "-e", "parse_token", "-e", "commit_index", "-e",
        "window_title"},
       {"-c", "-F", "-e", "alpha_count", "-e", "render_frame", "-e", "parse_token", "-e", "commit_index", "-e",
        "window_title"}},
      {"regex", "parse_[a-z]+\\(", {true, true, false}, {"-c", "parse_[a-z]+\\("}, {"-c", "-E", "parse_[a-z]+\\("}},
  };
  return r;
}

// Lines holding at least one match; the matches come in ascending order.
int64_t matching_lines(const text::Node *root, const std::vector<search::Match_Range> &matches) {
  int64_t lines = 0, last = -1;
  for (const search::Match_Range &m : matches) {
    const int64_t line = text::line_of(root, m.start);
    if (line != last)
      ++lines, last = line;
  }
  return lines;
}

// A tool and Orvex counted different lines for a row: the run fails.
bool counts_differ = false;

// Orvex's matching-line count of each row, found once.
int64_t orvex_matching_lines(const Row &row) {
  static std::map<std::string, int64_t> counted;
  auto it = counted.find(row.name);
  if (it != counted.end())
    return it->second;
  Corpus &c = corpus();
  search::Compiled q = search::compile(row.pattern, row.options);
  std::vector<search::Match_Range> out;
  search::find_all(q.query.get(), c.buffer->root, 0, INT64_MAX, &out, 0, nullptr);
  return counted[row.name] = matching_lines(c.buffer->root, out);
}

void orvex_search(benchmark::State &state, const Row &row) {
  Corpus &c = corpus();
  search::Compiled q = search::compile(row.pattern, row.options);
  std::vector<search::Match_Range> out;
  for (auto _ : state) {
    out.clear();
    search::find_all(q.query.get(), c.buffer->root, 0, INT64_MAX, &out, 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["matches"] = double(out.size());
  state.counters["matching_lines"] = double(matching_lines(c.buffer->root, out));
  state.counters["pieces"] = double(text::node_count(c.buffer->root));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_SIZE));
}

void tool_search(benchmark::State &state, const std::string &tool, const Row &row) {
  Corpus &c = corpus();
  const std::vector<std::string> &args = tool == "rg" ? row.rg : row.grep;
  const std::string warm = bench::run_tool(tool, args, c.path);  // also warms the page cache
  const int64_t counted = std::atoll(warm.c_str()), expected = orvex_matching_lines(row);
  if (counted != expected) {
    const std::string why =
        tool + " counted " + std::to_string(counted) + " matching lines, Orvex " + std::to_string(expected);
    state.SkipWithError(why.c_str());
    counts_differ = true;
    return;
  }
  std::string out;
  for (auto _ : state) out = bench::run_tool(tool, args, c.path);
  state.counters["matching_lines"] = std::atof(out.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_SIZE));
}

// Pages of the text that a search reads, recorded by keeping the text unreadable and letting the
// fault handler open one page at a time.
struct Touch_Counter {
  static inline char *base = nullptr;
  static inline size_t size = 0;
  static inline long page = 4096;
  static inline int64_t pages = 0;

  static void on_fault(int, siginfo_t *info, void *) {
    char *at = static_cast<char *>(info->si_addr);
    if (at < base || at >= base + size) {
      signal(SIGSEGV, SIG_DFL);
      return;
    }
    char *p = base + (at - base) / page * page;
    mprotect(p, size_t(page), PROT_READ);
    ++pages;
  }

  static void arm(char *b, size_t n) {
    base = b, size = n, pages = 0, page = sysconf(_SC_PAGESIZE);
    struct sigaction sa = {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &sa, nullptr);
    mprotect(base, size, PROT_NONE);
  }

  static int64_t disarm() {
    mprotect(base, size, PROT_READ | PROT_WRITE);
    signal(SIGSEGV, SIG_DFL);
    return pages * page;
  }
};

// find_prev near the end of a 100 MiB text: the bytes of text it reads, at page granularity.
void find_prev_touched(benchmark::State &state) {
  Corpus &c = corpus();
  const int64_t back = state.range(0);
  const size_t n = c.text.size();
  void *map = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  madvise(map, n, MADV_NOHUGEPAGE);
  std::memcpy(map, c.text.data(), n);
  std::memcpy(static_cast<char *>(map) + n - back, "needle", 6);
  std::span<char> bytes(static_cast<char *>(map), n);
  text::Source *src = text::source_make_memory(bytes, bytes, std::pmr::new_delete_resource());
  src->kind = text::Source_Kind::Mapped;  // unmapped when the buffer goes
  search_test::Buffer_Ptr b(text::buffer_make(src));
  search::Compiled q = search::compile("needle", {false, true, false});
  int64_t touched = 0;
  search::Find_Result r;
  for (auto _ : state) {
    Touch_Counter::arm(bytes.data(), n);
    r = search::find_prev(q.query.get(), b->root, int64_t(n), false);
    touched = Touch_Counter::disarm();
  }
  state.counters["bytes_touched"] = double(touched);
  state.counters["match_from_end"] = r.found ? double(int64_t(n) - r.start) : -1.0;
  state.counters["text_bytes"] = double(n);
}

void register_all() {
  for (const Row &row : rows()) {
    benchmark::RegisterBenchmark((std::string("orvex/") + row.name).c_str(), orvex_search, row)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::RegisterBenchmark((std::string("ripgrep/") + row.name).c_str(), tool_search, std::string("rg"), row)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::RegisterBenchmark((std::string("grep/") + row.name).c_str(), tool_search, std::string("grep"), row)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  benchmark::RegisterBenchmark("orvex/find_prev_touched", find_prev_touched)
      ->Arg(1000)
      ->Arg(3 << 20)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
}

}

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return counts_differ ? 1 : 0;
}
