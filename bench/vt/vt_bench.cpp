// The terminal's emulator over 100 MB of mixed shell output (plain ASCII, SGR-heavy lines, CJK),
// fed in the parser thread's 32 KiB chunks, beside libvterm's own parser and screen on the same
// bytes (the difference is the layer's cost); and the memory of 10,000 and 1,000,000 scrollback
// lines of 200 columns.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <cstdio>
#include <string>

#include "vt/terminal.h"

namespace {

// A lower bound: the generator stops at the first whole line that reaches it, so the text ends on
// a line break.
constexpr size_t TOTAL = 100u << 20;
constexpr size_t CHUNK = 32768;

// Built on the first call and shared by both write benchmarks. The seed is fixed, so each run
// parses the same bytes.
const std::string &mixed_output() {
  static const std::string out = [] {
    std::string s;
    // The slack takes the line that crosses TOTAL, at most 426 bytes here, so the string does not
    // reallocate while it grows.
    s.reserve(TOTAL + 4096);
    uint32_t n = 1;
    while (s.size() < TOTAL) {
      n = n * 1103515245u + 12345u;
      // The choice uses the bits from 16 up because the low bits of such a generator repeat with
      // short periods. The first n is 1103527590; shifted it is 16838, which leaves 2 modulo 3, so
      // the text opens with a CJK line.
      switch ((n >> 16) % 3) {
      case 0:
        s += "drwxr-xr-x  2 user user  4096 Dec 18 06:00 some-directory-name-" + std::to_string(n % 1000) + "\r\n";
        break;
      case 1:
        for (int i = 0; i < 8; i++)
          s += "\x1b[1;3" + std::to_string(i) + "mword\x1b[0m \x1b[38;5;" + std::to_string((n >> 8) % 256) +
               "mcol\x1b[48;2;10;20;30mrgb\x1b[m ";
        s += "\r\n";
        break;
      default:
        for (int i = 0; i < 12; i++) s += "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97";  // 中文字
        s += " \xe3\x81\x82\xe3\x81\x84\r\n";
        break;
      }
    }
    return s;
  }();
  return out;
}

void BM_vt_write(benchmark::State &state) {
  const std::string &bytes = mixed_output();
  for (auto _ : state) {
    // A new terminal for each iteration keeps one pass's scrollback out of the next; making and
    // destroying it are timed too.
    auto t = vt::create();
    // The cuts fall at fixed offsets, even inside an escape sequence or a UTF-8 character, so the
    // parser must carry its state from one write to the next.
    for (size_t at = 0; at < bytes.size(); at += CHUNK) vt::write(*t, std::string_view(bytes).substr(at, CHUNK));
    benchmark::DoNotOptimize(vt::scrollback_size(*t));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_vt_write)->Unit(benchmark::kMillisecond)->Iterations(2);

int ignore_push(int, const VTermScreenCell *, void *) { return 1; }

void BM_vterm_input_write(benchmark::State &state) {
  const std::string &bytes = mixed_output();
  // libvterm keeps a pointer to this table, so it has to outlive each VTerm made in the loop.
  VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = ignore_push;
  for (auto _ : state) {
    // Rows come before columns: 24 rows of 80.
    VTerm *vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (size_t at = 0; at < bytes.size(); at += CHUNK)
      vterm_input_write(vt, bytes.data() + at, std::min(CHUNK, bytes.size() - at));
    vterm_free(vt);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_vterm_input_write)->Unit(benchmark::kMillisecond)->Iterations(2);

// Reads the second field of statm, the resident pages, and counts each as 4096 bytes. Returns 0
// when the file cannot be opened or parsed.
size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  return size_t(resident) * 4096;
}

// Lines of 200 columns of text with a few style runs, as `ls -l --color` and compilers print.
void BM_scrollback_memory(benchmark::State &state) {
  const size_t lines = size_t(state.range(0));
  for (auto _ : state) {
    const size_t before = resident_bytes();
    auto t = vt::create(lines);
    vt::resize(*t, 200, 50, 8, 16);
    std::string line;
    for (int i = 0; i < 190; i++) line.push_back(char('a' + i % 26));
    // 40 bold blue letters, 150 plain ones and 10 digits make exactly 200 columns, the terminal's
    // width.
    const std::string styled = "\x1b[1;34m" + line.substr(0, 40) + "\x1b[m" + line.substr(40) + "0123456789\r\n";
    std::string block;
    for (int i = 0; i < 1000; i++) block += styled;
    // The extra 50 covers the rows still on the screen. Writing goes by whole blocks, so 10,000
    // lines take 11 blocks, or 11,000 lines.
    for (size_t i = 0; i < lines + 50; i += 1000) vt::write(*t, block);
    state.counters["lines"] = double(vt::scrollback_size(*t));
    state.counters["stored_MiB"] = double(vt::scrollback_bytes(*t)) / (1 << 20);
    state.counters["resident_MiB"] = double(resident_bytes() - before) / (1 << 20);
    state.counters["stored_bytes/line"] = double(vt::scrollback_bytes(*t)) / double(vt::scrollback_size(*t));
  }
}
BENCHMARK(BM_scrollback_memory)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}

BENCHMARK_MAIN();
