// The terminal's input and view. A 10 MB paste with bracketed paste on into a program that reads
// it all (`head -c` to /dev/null), until the program has read the last byte, beside xterm pasting
// the same text from PRIMARY (xclip) on Shift+Insert (xdotool) on a virtual screen. The view's
// row cache for a 200 x 50 grid, per frame: every row changing colour, one row changing, idle;
// beside xterm showing the same 10,000 repaints. Drawing (the GUI's vertices) is not counted here.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../virtual_screen.h"
#include "ui/terminal_input.h"
#include "ui/terminal_rows.h"
#include "vt/keys.h"
#include "vt/session.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string &data_folder() {
  static const std::string dir = [] {
    const std::string d = std::string(ORVEX_BUILD_DIR) + "/bench-data/terminal";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

const std::string &paste_text() {
  static const std::string text = [] {
    std::string s;
    for (int n = 0; s.size() < 10'000'000; n++) s += "line " + std::to_string(n) + " of the pasted text, with words\n";
    s.resize(10'000'000);
    return s;
  }();
  return text;
}

std::string write_file(const std::string &name, const std::string &bytes, bool executable = false) {
  const std::string p = data_folder() + "/" + name;
  std::ofstream(p, std::ios::binary) << bytes;
  if (executable)
    chmod(p.c_str(), 0755);
  return p;
}

vt::Session *start(const std::string &shell) {
  static std::string entry;
  entry = "SHELL=" + shell;
  const char *env[] = {entry.c_str(), "PATH=/usr/bin:/bin", nullptr};
  vt::Start s;
  s.environment = env;
  int error = 0;
  return vt::session_start(vt::create(), s, error);
}

std::string title(vt::Session &s) {
  vt::Terminal_Lock g(s);
  return s.terminal->title;
}

void wait_title(vt::Session &s, const std::string &want) {
  while (title(s) != want) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_paste_bracketed_10MB(benchmark::State &state) {
  const size_t bytes = vt::paste_encode(paste_text(), true).size();
  const std::string shell = write_file("paste-reader",
                                       "#!/bin/sh\nstty raw -echo\nprintf '\\033[?2004h\\033]2;ready\\007'\nhead -c " +
                                           std::to_string(bytes) + " > /dev/null\nprintf '\\033]2;done\\007'\nexec sleep 60\n",
                                       true);
  for (auto _ : state) {
    state.PauseTiming();
    vt::Session *s = start(shell);
    wait_title(*s, "ready");
    ui::Terminal_View view;
    state.ResumeTiming();
    ui::terminal_paste(view, *s, paste_text(), false);
    wait_title(*s, "done");
    state.PauseTiming();
    vt::session_close(s);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_paste_bracketed_10MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int run(const std::string &command) { return system(command.c_str()); }

void BM_xterm_paste_10MB(benchmark::State &state) {
  const std::string text = write_file("paste.txt", paste_text());
  const std::string done = data_folder() + "/xterm-paste-done";
  const size_t bytes = paste_text().size() + 12;  // xterm's markers; its line feeds go as CR
  const std::string reader = write_file("xterm-paste-reader",
                                        "#!/bin/sh\nstty raw -echo\nprintf '\\033[?2004h'\ntouch " + done +
                                            ".ready\nhead -c " + std::to_string(bytes) + " > /dev/null\ntouch " + done +
                                            "\n",
                                        true);
  run("xclip -selection primary -i " + text);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(done);
    std::filesystem::remove(done + ".ready");
    run("xterm -geometry 80x24+0+0 -e " + reader + " &");
    while (!std::filesystem::exists(done + ".ready")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run("xdotool search --sync --class xterm windowfocus --sync >/dev/null 2>&1");
    state.ResumeTiming();
    run("xdotool key shift+Insert");
    while (!std::filesystem::exists(done)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_xterm_paste_10MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A repaint of the whole 200 x 50 screen, every row in a colour of its own (the frame's number
// picks the colours, so each repaint changes every row).
std::string repaint(int frame) {
  std::string out = "\x1b[H";
  for (int r = 0; r < 50; r++) {
    out += "\x1b[38;5;" + std::to_string((frame + r) % 256) + "m";
    for (int c = 0; c < 20; c++) out += "repaint ";
    out += "row " + std::to_string(r);
    if (r < 49)
      out += "\r\n";
  }
  return out;
}

struct Grid {
  vt::Session s;
  ui::Terminal_View view;
  ui::Terminal_Colors colors;
  Grid() {
    s.terminal = vt::create();
    vt::resize(*s.terminal, 200, 50, 8, 16);
    for (int i = 0; i < 16; i++) colors.ansi[size_t(i)] = 0x20406000u + uint32_t(i) * 0x0A0A0A00u + 0xFF;
    vt::write(*s.terminal, repaint(0));
    ui::terminal_sync(view, s, colors, 0);
  }
};

void BM_view_sync_every_row(benchmark::State &state) {
  Grid g;
  std::vector<std::string> frames;
  for (int i = 0; i < 64; i++) frames.push_back(repaint(i + 1));
  int i = 0;
  for (auto _ : state) {
    vt::write(*g.s.terminal, frames[size_t(i++ % 64)]);
    ui::terminal_sync(g.view, g.s, g.colors, 0);
  }
  state.counters["rows_per_frame"] = double(g.view.rows_built) / double(state.iterations() + 1);
}
BENCHMARK(BM_view_sync_every_row)->Unit(benchmark::kMicrosecond);

void BM_view_sync_one_row(benchmark::State &state) {
  Grid g;
  int i = 0;
  const int64_t before = g.view.rows_built;
  for (auto _ : state) {
    vt::write(*g.s.terminal, "\x1b[25;1H\x1b[38;5;" + std::to_string(i++ % 256) + "mone row changes " +
                                 std::to_string(i));
    ui::terminal_sync(g.view, g.s, g.colors, 0);
  }
  state.counters["rows_per_frame"] = double(g.view.rows_built - before) / double(state.iterations());
}
BENCHMARK(BM_view_sync_one_row)->Unit(benchmark::kMicrosecond);

void BM_view_sync_idle(benchmark::State &state) {
  Grid g;
  for (auto _ : state) ui::terminal_sync(g.view, g.s, g.colors, 0);
}
BENCHMARK(BM_view_sync_idle)->Unit(benchmark::kMicrosecond);

// 10,000 repaints: through the emulator and the row cache (a sync per repaint, as a frame per
// repaint would), and in xterm at 200 x 50.
const std::string &repaints_file() {
  static const std::string path = [] {
    std::string all;
    for (int i = 0; i < 10'000; i++) all += repaint(i);
    return write_file("repaints.txt", all);
  }();
  return path;
}

void BM_view_10000_repaints(benchmark::State &state) {
  std::vector<std::string> frames;
  for (int i = 0; i < 10'000; i++) frames.push_back(repaint(i));
  for (auto _ : state) {
    Grid g;
    for (const std::string &f : frames) {
      vt::write(*g.s.terminal, f);
      ui::terminal_sync(g.view, g.s, g.colors, 0);
    }
  }
}
BENCHMARK(BM_view_10000_repaints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_xterm_10000_repaints(benchmark::State &state) {
  const std::string file = repaints_file();
  for (auto _ : state) run("xterm -geometry 200x50+0+0 -e sh -c 'stty raw -echo; cat " + file + "'");
}
BENCHMARK(BM_xterm_10000_repaints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
