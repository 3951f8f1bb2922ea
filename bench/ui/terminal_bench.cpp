// The terminal's input and view. A 10 MB paste with bracketed paste on into a program that reads
// it all (`head -c` to /dev/null), until the program has read the last byte, beside xterm pasting
// the same text from PRIMARY (xclip) on Shift+Insert (xdotool) on a virtual screen. The view's
// row cache for a 200 x 50 grid, per frame: every row changing colour, one row changing, idle;
// beside xterm showing the same 10,000 repaints. The view's draw call (its sync, then the GUI's
// vertices of every row, the cursor and the scroll bar) for the same three frames, timed alone in
// GUI frames over the font layer's atlas, and 10,000 repaints each drawn, beside xterm's.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../thread_cpu.h"
#include "../virtual_screen.h"
#include "fonts/font_fixture.h"
#include "ui/terminal_draw.h"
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
  const std::string shell =
      write_file("paste-reader",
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
  const std::string reader =
      write_file("xterm-paste-reader",
                 "#!/bin/sh\nstty raw -echo\nprintf '\\033[?2004h'\ntouch " + done + ".ready\nhead -c " +
                     std::to_string(bytes) + " > /dev/null\ntouch " + done + "\n",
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
    const int n = i++;
    vt::write(*g.s.terminal,
              "\x1b[25;1H\x1b[38;5;" + std::to_string(n % 256) + "mone row changes " + std::to_string(n + 1));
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

// The view drawn in a GUI frame of its own, its window as large as the grid; only the draw call
// is timed (wall and the thread's processor time).
struct Drawn_Grid {
  fixture::Fonts &f = fixture::Fonts::get();
  vt::Session s;
  ui::Terminal_View view;
  float w = 0, h = 0;
  int64_t wall_ns = 0, cpu_ns = 0, vertices = 0, frames = 0;
  Drawn_Grid() {
    s.terminal = vt::create();
    view.cursor_blinking = false;
    ui::terminal_view_set_font(view, f.mono, 13, 1);
    w = ui::TERMINAL_PADDING * 2 + ui::TERMINAL_SCROLLBAR + 200 * view.cell_width + 0.5f;
    h = ui::TERMINAL_PADDING * 2 + 50 * view.line_height + 0.5f;
    draw();  // the grid fitted to 200 x 50
    vt::write(*s.terminal, repaint(0));
    for (int i = 0; i < 2; i++) draw();  // the glyphs baked
    wall_ns = cpu_ns = vertices = frames = 0;
  }
  // One frame; the seconds the draw call took.
  double draw() {
    ImGui::SetCurrentContext(f.context);
    ImGui::GetIO().DisplaySize = ImVec2(w + 20, h + 20);
    f.begin(1, ImVec2(w + 20, h + 20));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    const int64_t c0 = bench::thread_cpu_ns();
    const auto t0 = Clock::now();
    ui::draw_terminal(view, s, true, 10, 10, w, h);
    const auto t1 = Clock::now();
    cpu_ns += bench::thread_cpu_ns() - c0;
    vertices += dl->VtxBuffer.Size - before;
    f.end();
    frames++;
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
    wall_ns += ns;
    return double(ns) / 1e9;
  }
  void report(benchmark::State &state) const {
    if (view.frame_info.cols != 200 || view.frame_info.rows != 50)
      state.SkipWithError("the grid is not 200 x 50");
    state.counters["cpu_us"] = double(cpu_ns) / 1e3 / double(std::max<int64_t>(frames, 1));
    state.counters["vertices"] = double(vertices) / double(std::max<int64_t>(frames, 1));
  }
};

void BM_view_draw_every_row(benchmark::State &state) {
  Drawn_Grid g;
  std::vector<std::string> frames;
  for (int i = 0; i < 64; i++) frames.push_back(repaint(i + 1));
  int i = 0;
  const int64_t before = g.view.rows_built;
  for (auto _ : state) {
    vt::write(*g.s.terminal, frames[size_t(i++ % 64)]);
    state.SetIterationTime(g.draw());
  }
  state.counters["rows_per_frame"] = double(g.view.rows_built - before) / double(state.iterations());
  g.report(state);
}
BENCHMARK(BM_view_draw_every_row)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_view_draw_one_row(benchmark::State &state) {
  Drawn_Grid g;
  int i = 0;
  const int64_t before = g.view.rows_built;
  for (auto _ : state) {
    const int n = i++;
    vt::write(*g.s.terminal,
              "\x1b[25;1H\x1b[38;5;" + std::to_string(n % 256) + "mone row changes " + std::to_string(n + 1));
    state.SetIterationTime(g.draw());
  }
  state.counters["rows_per_frame"] = double(g.view.rows_built - before) / double(state.iterations());
  g.report(state);
}
BENCHMARK(BM_view_draw_one_row)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_view_draw_idle(benchmark::State &state) {
  Drawn_Grid g;
  for (auto _ : state) state.SetIterationTime(g.draw());
  g.report(state);
}
BENCHMARK(BM_view_draw_idle)->Unit(benchmark::kMicrosecond)->UseManualTime();

// 10,000 repaints, each through the emulator and then drawn in a frame (the frame's own cost, the
// GUI library's layout and render lists, counted too): what xterm's figure below also includes.
void BM_view_10000_repaints_drawn(benchmark::State &state) {
  std::vector<std::string> frames;
  for (int i = 0; i < 10'000; i++) frames.push_back(repaint(i));
  for (auto _ : state) {
    Drawn_Grid g;
    for (const std::string &f : frames) {
      vt::write(*g.s.terminal, f);
      g.draw();
    }
    g.report(state);
  }
}
BENCHMARK(BM_view_10000_repaints_drawn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
