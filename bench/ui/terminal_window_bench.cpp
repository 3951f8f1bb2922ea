// A real window's whole frame, rendered and presented, with the Terminal tab showing bash in a
// 600-pixel panel: a repaint of the whole grid written into the emulator before every frame (every
// row in a colour of its own), beside the same window with the terminal idle. Frames are timed
// from their first step to the native title (bench/frame_times.h). Needs a display: without one it
// runs itself again on a private virtual screen.
//
// A flood: `cat` of a 100 MB file in the Terminal tab at 200 x 50, then a cursor position request
// (ESC [ 6 n) whose answer comes only after everything before it is parsed, timed to the answer
// with the process's processor time (every thread: the parser, the reader, the main thread, the
// software renderer), beside tmux (3.3a) in an xterm of the same size on the same file in the
// same iteration; and the frames drawn meanwhile against the refreshes of the time it took.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../frame_times.h"
#include "../listing_file.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "vt/session.h"

#include <GLFW/glfw3.h>

namespace {

// A repaint of a whole screen of `cols` x `rows`, every row in a colour of its own.
std::string repaint_grid(int frame, int cols, int rows) {
  std::string out = "\x1b[H";
  for (int r = 0; r < rows; r++) {
    out += "\x1b[38;5;" + std::to_string((frame + r) % 256) + "m";
    std::string line = "row " + std::to_string(r) + " ";
    while (int(line.size()) < cols) line += "repaint ";
    out += line.substr(0, size_t(cols));
    if (r < rows - 1)
      out += "\r\n";
  }
  return out;
}

void terminal_window_frame(benchmark::State &state, bool repaint) {
  static app::App_Window *w = [] {
    setenv("SHELL", "/bin/bash", 1);
    fixture::start();
    app::register_commands();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    app::run_command(made, "workbench.action.terminal.toggleTerminal");
    made->panel.height = 600;
    return made;
  }();
  auto frames_until = [&](const std::function<bool()> &done) {
    return fixture::wait_until("the terminal's frames", [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return done();
    });
  };
  if (w->terminals.empty() || !frames_until([&] { return w->terminals[0]->view.grid_rows > 10; })) {
    state.SkipWithError("no terminal");
    return;
  }
  app::Terminal *t = w->terminals[0];
  const int cols = t->view.grid_cols, rows = t->view.grid_rows;
  std::vector<std::string> screens;
  for (int i = 0; i < 64; i++) screens.push_back(repaint_grid(i, cols, rows));
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  int i = 0;
  const int64_t built = t->view.rows_built;
  for (auto _ : state) {
    if (repaint) {
      vt::Terminal_Lock lock(*t->session);
      vt::write(*t->session->terminal, screens[size_t(i++ % 64)]);
    }
    const size_t before = times.wall.size();
    frames_until([&] { return times.wall.size() > before; });
  }
  bench::time_frames(nullptr, nullptr);
  state.counters["cols"] = cols;
  state.counters["rows"] = rows;
  state.counters["rows_per_frame"] =
      double(t->view.rows_built - built) / double(std::max<int64_t>(state.iterations(), 1));
  bench::report_frames(state, times);
}
BENCHMARK_CAPTURE(terminal_window_frame, every_row_changing, true)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK_CAPTURE(terminal_window_frame, idle, false)->Unit(benchmark::kMillisecond)->Iterations(300);

const std::string &flood_folder() {
  static const std::string dir = [] {
    // One folder for every run: the file is made once.
    const std::string d = (std::filesystem::temp_directory_path() / "orvex-terminal-flood").string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// 100 MB of listing-like lines, made once.
const std::string &flood_file() {
  static const std::string path = bench::listing_file(flood_folder());
  return path;
}

std::string flood_script(const std::string &name, const std::string &body) {
  const std::string p = flood_folder() + "/" + name;
  std::ofstream(p) << "#!/bin/bash\n" << body << "\n";
  chmod(p.c_str(), 0755);
  return p;
}

int64_t rusage_ns(int who) {
  rusage u{};
  getrusage(who, &u);
  return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1'000'000'000 +
         (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
}

int64_t read_number(const std::string &path) {
  std::ifstream in(path);
  int64_t v = 0;
  in >> v;
  return v;
}

// The processor time (user + system, clock ticks) in a /proc/PID/stat line.
int64_t stat_cpu_ns(const std::string &path) {
  std::ifstream in(path);
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = line.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::vector<std::string> fields;
  std::string f;
  for (size_t i = close + 2; i <= line.size(); i++) {
    if (i == line.size() || line[i] == ' ') {
      fields.push_back(f);
      f.clear();
    } else {
      f += line[i];
    }
  }
  if (fields.size() < 13)
    return 0;
  return (std::stoll(fields[11]) + std::stoll(fields[12])) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

// tmux in an xterm of 200 x 50 (no status line), timed inside the pane from before the cat to the
// answer; the processor time of xterm, the tmux client and the tmux server (not the cat's).
void tmux_in_xterm(double &wall_s, double &cpu_s) {
  const std::string dir = flood_folder();
  std::ofstream(dir + "/tmux.conf") << "set -g status off\n";
  const std::string inner =
      flood_script("tmux-pane", "stty -icanon -echo\ndate +%s%N > " + dir + "/tmux-start\ncat '" + flood_file() +
                                    "'\nprintf '\\033[6n'\nIFS= read -r -d R answer\ndate +%s%N > " + dir +
                                    "/tmux-end\ncat /proc/$(tmux display -p '#{pid}')/stat > " + dir + "/tmux-stat");
  const int64_t children = rusage_ns(RUSAGE_CHILDREN);
  const std::string command = "xterm -geometry 200x50 -e tmux -L orvex-flood-" + std::to_string(getpid()) + " -f " +
                              dir + "/tmux.conf new-session " + inner;
  (void)!system(command.c_str());
  wall_s = double(read_number(dir + "/tmux-end") - read_number(dir + "/tmux-start")) / 1e9;
  cpu_s = double(rusage_ns(RUSAGE_CHILDREN) - children + stat_cpu_ns(dir + "/tmux-stat")) / 1e9;
}

// What the frames of the flood presented: the pixels of each frame that changed any.
struct Presented {
  app::App_Window *window = nullptr;
  int64_t frames = 0, unchanged = 0, whole = 0;
  double pixels = 0;
} presented;
void count_presented(app::App_Window *w, app::Frame_Step step) {
  if (w != presented.window || step != app::Frame_Step::Title)
    return;
  presented.frames++;
  if (w->platform->frame_unchanged) {
    presented.unchanged++;
    return;
  }
  int width = 0, height = 0;
  glfwGetFramebufferSize(w->platform->handle, &width, &height);
  const int *r = w->platform->present_rect;
  presented.pixels += double(r[2]) * r[3];
  presented.whole += r[2] >= width && r[3] >= height;
}

// The session's wakes of the window, counted on their way to it.
std::atomic<int64_t> flood_wakes{0};
vt::Wake window_wake = nullptr;
void counted_wake(void *data) {
  flood_wakes++;
  window_wake(data);
}

void terminal_flood_beside_tmux(benchmark::State &state) {
  flood_file();
  const std::string done = flood_folder() + "/orvex-answered";
  // Waits for a line, then cats the file, asks for the cursor's position and, once the answer
  // is read, makes `done`.
  const std::string shell =
      flood_script("orvex-shell", "stty -icanon -echo\nwhile IFS= read -r -n 1 go; do\n  cat '" + flood_file() +
                                      "'\n  printf '\\033[6n'\n  IFS= read -r -d R answer\n  : > " + done + "\ndone");
  setenv("SHELL", shell.c_str(), 1);
  fixture::start();
  app::register_commands();
  app::App_Window *w = app::window_open();
  platform::resume(w->platform);
  fixture::shown(w->platform);
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1800, 1100);
  app::run_command(w, "workbench.action.terminal.toggleTerminal");
  w->panel.height = 800;
  auto turn_until = [&](const std::function<bool()> &cond) {
    const int64_t end = platform::now_ns() + 120'000'000'000;
    while (!cond()) {
      if (platform::now_ns() > end)
        return false;
      platform::stamp_activity(w->platform);
      fixture::turn();
    }
    return true;
  };
  if (w->terminals.empty() || !turn_until([&] { return w->terminals[0]->view.grid_rows > 10; })) {
    state.SkipWithError("no terminal");
    return;
  }
  app::Terminal *t = w->terminals[0];
  // The window's width and the panel's height set for a grid of 200 x 50.
  for (int tries = 0; tries < 20 && (t->view.grid_cols != 200 || t->view.grid_rows != 50); tries++) {
    int width = 0, height = 0;
    glfwGetWindowSize(w->platform->handle, &width, &height);
    const int add_x = int((200 - int(t->view.grid_cols)) * t->view.cell_width);
    const float add_y = (50 - int(t->view.grid_rows)) * t->view.line_height;
    glfwSetWindowSize(w->platform->handle, width + add_x, int(float(height) + std::max(0.f, add_y)));
    w->panel.height += add_y;
    const uint64_t seen = w->platform->frames;
    turn_until([&] { return w->platform->frames > seen + 2; });
  }
  if (t->view.grid_cols != 200 || t->view.grid_rows != 50) {
    state.SkipWithError(
        ("the grid is " + std::to_string(t->view.grid_cols) + " x " + std::to_string(t->view.grid_rows)).c_str());
    return;
  }
  double orvex = 0, orvex_cpu = 0, tmux = 0, tmux_cpu = 0;
  window_wake = t->session->wake;
  t->session->wake = counted_wake;
  uint64_t frames = 0;
  int64_t rows = 0, presenting = 0;
  for (auto _ : state) {
    std::filesystem::remove(done);
    const uint64_t frames_before = w->platform->frames;
    const int64_t rows_before = t->view.rows_built;
    const int64_t cpu0 = rusage_ns(RUSAGE_SELF);
    const int64_t t0 = platform::now_ns();
    presented = {w};
    app::frame_trace = count_presented;
    vt::session_write(*t->session, "g");
    if (!turn_until([&] { return std::filesystem::exists(done); })) {
      state.SkipWithError("no answer");
      return;
    }
    const double wall = double(platform::now_ns() - t0) / 1e9;
    app::frame_trace = nullptr;
    presenting += presented.frames - presented.unchanged;
    orvex += wall;
    orvex_cpu += double(rusage_ns(RUSAGE_SELF) - cpu0) / 1e9;
    frames += w->platform->frames - frames_before;
    rows += t->view.rows_built - rows_before;
    double tw = 0, tc = 0;
    tmux_in_xterm(tw, tc);
    tmux += tw;
    tmux_cpu += tc;
  }
  const double n = double(state.iterations());
  state.counters["orvex_s"] = orvex / n;
  state.counters["orvex_cpu_s"] = orvex_cpu / n;
  state.counters["tmux_s"] = tmux / n;
  state.counters["tmux_cpu_s"] = tmux_cpu / n;
  state.counters["orvex_over_tmux"] = orvex / tmux;
  state.counters["cpu_over_tmux"] = orvex_cpu / tmux_cpu;
  // Frames drawn per refresh of 1/120 s over the flood, and the rows each rebuilt.
  state.counters["frames_per_refresh"] = double(frames) / (orvex / (double(platform::FRAME_INTERVAL_NS) / 1e9));
  // Of those, the frames that presented a picture (the others changed no pixel).
  state.counters["presented_per_refresh"] = double(presenting) / (orvex / (double(platform::FRAME_INTERVAL_NS) / 1e9));
  state.counters["rows_per_frame"] = frames ? double(rows) / double(frames) : 0;
  state.counters["wakes_per_frame"] = frames ? double(flood_wakes.load()) / double(frames) : 0;
  // The last iteration's frames: presented pixels per frame that changed some, beside the panel's.
  const int64_t changed = presented.frames - presented.unchanged;
  state.counters["presented_kpx_per_frame"] = changed ? presented.pixels / double(changed) / 1e3 : 0;
  state.counters["whole_window_frames"] = double(presented.whole);
  state.counters["grid_kpx"] = 200 * t->view.cell_width * 50 * t->view.line_height / 1e3;
  app::window_close(w);
}
BENCHMARK(terminal_flood_beside_tmux)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
