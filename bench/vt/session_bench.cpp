// Terminal sessions under load. `cat` of a 100 MB file through a session (until Exited with every
// byte parsed), beside tmux 3.3a in the same iteration and xterm (on a virtual screen) at 200 x 50
// on the same file, with the emulator alone and libvterm alone on its bytes; and
// while `yes` floods a session, the round trip of one key through the program (it sets the title
// to the key) and how long a thread other than the parser waits for the terminal lock.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../listing_file.h"
#include "../virtual_screen.h"
#include "vt/session.h"

#include <vterm.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string &data_folder() {
  static const std::string dir = [] {
    const std::string d = std::string(ORVEX_BUILD_DIR) + "/bench-data/vt";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// 100 MB of listing-like lines, made once.
const std::string &text_file() {
  static const std::string path = bench::listing_file(data_folder());
  return path;
}

std::string write_script(const std::string &name, const std::string &body, const char *shell = "/bin/sh") {
  const std::string p = data_folder() + "/" + name;
  std::ofstream(p) << "#!" << shell << "\n" << body << "\n";
  chmod(p.c_str(), 0755);
  return p;
}

struct Env {
  std::vector<std::string> entries;
  std::vector<const char *> pointers;
  explicit Env(const std::string &shell) {
    entries = {"SHELL=" + shell, "PATH=/usr/bin:/bin", "HOME=" + data_folder()};
    for (const std::string &e : entries) pointers.push_back(e.c_str());
    pointers.push_back(nullptr);
  }
};

vt::Session *start(const std::string &shell, uint16_t cols, uint16_t rows) {
  Env env(shell);
  auto t = vt::create();
  vt::resize(*t, cols, rows, 8, 16);
  vt::Start s;
  s.environment = env.pointers.data();
  int error = 0;
  return vt::session_start(std::move(t), s, error);
}

bool exited_and_parsed(vt::Session &s) {
  if (!s.exited)
    return false;
  std::lock_guard<std::mutex> g(s.output_lock);
  return s.eof && s.output.empty() && s.bytes_parsed.load() == s.bytes_read.load();
}

int run(const std::string &command) { return system(command.c_str()); }

// Seconds until the session's shell has exited and every byte it wrote was parsed.
double session_cat_seconds(benchmark::State &state) {
  const std::string shell = write_script("cat-file", "exec cat '" + text_file() + "'");
  const auto t0 = Clock::now();
  vt::Session *s = start(shell, 200, 50);
  while (!exited_and_parsed(*s)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  state.counters["backlog_peak_KiB"] = double(s->output_peak.load()) / 1024;
  vt::session_close(s);
  return seconds;
}

double tmux_cat_seconds() {
  const std::string server = "tmux -L orvex-bench-" + std::to_string(getpid()) + " -f /dev/null";
  const auto t0 = Clock::now();
  run(server + " new-session -d -x 200 -y 50 'cat " + text_file() + "; tmux wait-for -S done'");
  run(server + " wait-for done");
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run(server + " kill-server 2>/dev/null");
  return seconds;
}

// The session and tmux 3.3a at 200 x 50 on the same file, one after the other in each iteration
// (on a shared machine the ratio is the figure).
void BM_cat_beside_tmux(benchmark::State &state) {
  text_file();
  double orvex = 0, tmux = 0;
  for (auto _ : state) {
    orvex += session_cat_seconds(state);
    tmux += tmux_cat_seconds();
  }
  const double n = double(state.iterations());
  state.counters["orvex_s"] = orvex / n;
  state.counters["tmux_s"] = tmux / n;
  state.counters["orvex_over_tmux"] = orvex / tmux;
  state.SetBytesProcessed(int64_t(state.iterations()) * 200000000);
}
BENCHMARK(BM_cat_beside_tmux)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// What the pseudo-terminal hands over for the file: line feeds become CR LF.
const std::string &crlf_text() {
  static const std::string crlf = [] {
    std::ifstream in(text_file(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 40);
    for (char c : bytes) {
      if (c == '\n')
        out += '\r';
      out += c;
    }
    return out;
  }();
  return crlf;
}

int keep_line(int, const VTermScreenCell *, void *) { return 1; }

// The emulator alone on the file's bytes in the parser's chunks (what the session adds is the
// rest), beside libvterm alone (its screen with a scroll-back callback that keeps nothing) on the
// same bytes at 200 x 50 in the same iteration: the floor under the emulator. libvterm's screen
// moves every row of the screen for each line scrolled, so its time grows with the screen's size.
void BM_emulator_beside_libvterm(benchmark::State &state) {
  const std::string &crlf = crlf_text();
  VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = keep_line;
  double emulator = 0, libvterm = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto t = vt::create();
    vt::resize(*t, 200, 50, 8, 16);
    for (size_t at = 0; at < crlf.size(); at += vt::PARSE_CHUNK)
      vt::write(*t, std::string_view(crlf).substr(at, vt::PARSE_CHUNK));
    t.reset();
    emulator += std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    VTerm *vt = vterm_new(50, 200);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (size_t at = 0; at < crlf.size(); at += vt::PARSE_CHUNK)
      vterm_input_write(vt, crlf.data() + at, std::min(vt::PARSE_CHUNK, crlf.size() - at));
    vterm_free(vt);
    libvterm += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["emulator_s"] = emulator / double(state.iterations());
  state.counters["libvterm_s"] = libvterm / double(state.iterations());
  state.counters["emulator_over_libvterm"] = emulator / libvterm;
}
BENCHMARK(BM_emulator_beside_libvterm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_xterm_cat(benchmark::State &state) {
  for (auto _ : state) run("xterm -geometry 200x50 -e cat '" + text_file() + "'");
  state.SetBytesProcessed(int64_t(state.iterations()) * 100000000);
}
BENCHMARK(BM_xterm_cat)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The program floods and, for every key it reads, sets the title to it.
void BM_key_during_flood(benchmark::State &state) {
  const std::string shell = write_script("flood-echo",
                                         "yes 'a line of the flood that scrolls the screen' &\n"
                                         "while IFS= read -r -s -n 1 k; do printf '\\033]2;%s\\007' \"$k\"; done",
                                         "/bin/bash");
  for (auto _ : state) {
    vt::Session *s = start(shell, 80, 24);
    while (s->bytes_read < (16 << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> echo_ms, lock_ms;
    for (int i = 0; i < 30; i++) {
      const std::string key(1, char('a' + i % 26));
      const auto sent = Clock::now();
      {
        vt::Terminal_Lock g(*s);
        vt::session_write(*s, key);
      }
      bool seen = false;
      while (!seen) {
        const auto asked = Clock::now();
        vt::Terminal_Lock g(*s);
        lock_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        for (vt::Event &e : s->terminal->events) {
          seen |= e.kind == vt::Event_Kind::Title_Changed && e.text == key;
          vt::event_destroy(e);
        }
        s->terminal->events.clear();
      }
      echo_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    state.counters["echo_p50_ms"] = percentile(echo_ms, 0.5);
    // Against the goal of two frames at the frame scheduler's 120 a second.
    state.counters["echo_p50_frames"] = percentile(echo_ms, 0.5) / (1000.0 / 120);
    state.counters["echo_p99_ms"] = percentile(echo_ms, 0.99);
    state.counters["lock_wait_max_ms"] = percentile(lock_ms, 1.0);
    state.counters["lock_wait_p99_ms"] = percentile(lock_ms, 0.99);
    state.counters["flood_MiB"] = double(s->bytes_read.load()) / (1 << 20);
    vt::session_close(s);
  }
}
BENCHMARK(BM_key_during_flood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
