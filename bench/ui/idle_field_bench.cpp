// An idle window whose search field has the keyboard draws only when the caret's blink changes
// (shown 0.8 s, hidden 0.4 s: about 17 frames in 10 s), beside the same window with the field
// unfocused, which draws nothing once it is idle. Counts the frames of 10 s of the real main loop
// after two seconds of settling, and the processor time the process took meanwhile (every thread:
// the main loop's and the software renderer's), per blink and as a share of one core. Needs a
// display: without one the benchmark runs itself again on a private virtual screen
// (tools/run-xvfb).
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "ui/font_layer.h"
#include "ui/search_widgets.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "../virtual_screen.h"

#include <cstring>
#include <ctime>

namespace {

struct Idle_Field {
  ui::Search_Inputs inputs;
  bool focus = false;
  int64_t frames = 0;
};
Idle_Field idle;

void frame(platform::Platform_Window *p) {
  idle.frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  bool redraw = false;
  ui::panel_focus_begin(idle.inputs.field_state);
  if (idle.focus) {
    idle.inputs.field_state.focus_request = true;
    idle.focus = false;
  }
  ui::take_focus_request(idle.inputs.field_state);
  const ui::Field_Toggle toggles[] = {{660, "Match Case", &idle.inputs.case_sensitive},
                                      {661, "Match Whole Word", &idle.inputs.whole_word},
                                      {662, "Use Regular Expression", &idle.inputs.regex}};
  const ui::Field_Result r =
      ui::field_with_toggles(idle.inputs.field_state, ImGui::GetWindowDrawList(), "##searchquery", "Search",
                             idle.inputs.query, sizeof idle.inputs.query, toggles, 20, 20, 300, redraw);
  ui::panel_focus_end(idle.inputs);
  ImGui::End();
  const float clear[3] = {0, 0, 0};
  platform::gui_render(p, clear);
  platform::present(p);
  // As the panels do: a wake just after the blink's next change instead of frames in between.
  if (r.caret_time > 0)
    platform::set_deadline(p, platform::now_ns() + int64_t((double(r.caret_time) + 0.01) * 1e9));
  if (redraw)
    p->wants_frame = true;
}

int64_t process_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t frames_in(int64_t ns) {
  const int64_t start = idle.frames, t0 = platform::now_ns();
  while (platform::now_ns() - t0 < ns) {
    platform::run_turn();
    platform::free_temp();
  }
  return idle.frames - start;
}

void idle_window(benchmark::State &state) {
  const bool focused = state.range(0) != 0;
  idle = {};
  // Empty: a focused field with text has it all selected, and a selection does not blink.
  platform::Platform_Window *p = platform::create(nullptr, frame);
  p->gui = platform::gui_context_create(p->handle);
  idle.focus = focused;
  platform::wake(p);
  int64_t frames = 0, cpu = 0;
  for (auto _ : state) {
    // Shown, the focus taken, and past the second in which the scheduler draws on after activity.
    frames_in(2'000'000'000);
    const int64_t cpu_start = process_cpu_ns();
    frames = frames_in(10'000'000'000);
    cpu = process_cpu_ns() - cpu_start;
  }
  state.counters["frames_in_10s"] = double(frames);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? double(cpu) / 1e6 / double(frames) : 0;
  state.counters["cpu_percent_of_core"] = double(cpu) / 1e8;
  state.counters["field_active"] = idle.inputs.field_state.active_label.empty() ? 0 : 1;
  platform::gui_context_destroy(p->handle, p->gui);
  platform::destroy(p);
}
BENCHMARK(idle_window)->ArgName("focused")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
