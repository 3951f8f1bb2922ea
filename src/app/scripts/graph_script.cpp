// "graph": the Source Control view's commit graph: its first page, a row's card shown by hovering,
// every ref at once, then the whole history scrolled through with the slowest frame and a check
// of the lanes' layout, which must find every parent reached (else it fails saying what it found).
#include <imgui.h>

#include <cfloat>
#include <string>

#include "app/commands/commands.h"
#include "app/git/graph_layout.h"
#include "app/git/graph_view.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace app {

// Steps through the graph once a frame: a case that breaks moves to the next step, one that
// returns stays on its own unless it raised the step itself. The time-out covers the whole run
// from frame 0.
void graph_script_step(App_Window *w, int64_t frame) {
  static int64_t step = 0, wait = 0, since = 0, held = 0, since_start = 0;
  constexpr int64_t GRAPH_TIMEOUT_NS = 180'000'000'000;
  static float y = -1, last = -1;
  static bool deep = false, all_chosen = false;
  if (frame == 0)
    since_start = platform::monotonic_ns();
  if (step < 7 && script_timed_out("graph", since_start, GRAPH_TIMEOUT_NS, step))
    return;
  // Idle frames between steps: a wait of 30 lets 30 frames pass and the next step runs on the
  // 31st.
  if (wait > 0) {
    wait--;
    return;
  }
  Graph_View &g = graph_of(w);
  switch (step) {
  case 0:
    if (frame < 20 || !w->git.repo)
      return;
    run_command(w, "workbench.view.scm");
    since = platform::monotonic_ns();
    script_waiting("the graph's first page");
    step++;
    return;
  case 1:
    if (g.rows.empty())
      return;
    script_printf("graph: first page in %.1f ms", script_ms(platform::monotonic_ns() - since));
    wait = 30;
    break;
  case 2:
    script_capture("top");
    wait = 30;
    break;
  case 3: {
    ImGuiIO &io = ImGui::GetIO();
    if (y < 0)
      y = io.DisplaySize.y - 8;
    // Looks for row 9 with the pointer, 4 pixels a frame, starting 8 above the window's bottom
    // edge: up while no row or a later one is hovered, down again if it lands on rows 0 to 8. The
    // card is captured on the 90th frame over the row, and the search ends at the 100th.
    if (g.hovered == 9) {
      if (++held == 90)
        script_capture("card");
    } else if (g.hovered >= 0 && g.hovered < 9) {
      y += 4;
    } else {
      y -= 4;
    }
    if (held > 99) {
      // ImGui takes this position as no mouse at all, so no row stays hovered in the captures that
      // follow.
      io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
      break;
    }
    io.AddMousePosEvent(w->sidebar_width / 2, y);
    w->platform->wants_frame = true;
    return;
  }
  case 4:
    // The mode is chosen on the first pass only; later passes just wait for its rows.
    if (!all_chosen) {
      all_chosen = true;
      graph_choose(g, Graph_Mode::All);
      wait = 60;
      return;
    }
    if (g.rows.empty())
      return;
    script_capture("all");
    wait = 30;
    break;
  case 5:
    script_waiting("the whole history scrolled through");
    graph_choose(g, Graph_Mode::Auto);
    // Reset here so that the slowest frame reported is one of the scrolling, not of the steps
    // before.
    script_frame_max = 0;
    since = platform::monotonic_ns();
    step++;
    return;
  case 6:
    if (!deep && g.rows.size() >= 600) {
      deep = true;
      script_capture("deep");
    }
    // The end is reached when the last move had no effect: from 1000 the scroll is set to 1066,
    // and finding 1000 again means the view held it back. The history must also be complete, or
    // this would be only the end of the rows loaded so far.
    if (g.scroll == last && g.complete && !g.rows.empty()) {
      const std::vector<std::string> verdict = graph_verify(g.layout, g.rows);
      script_printf("graph: %d commits in %d lanes, scrolled in %.1f s, slowest frame %.2f ms, layout %s",
                    int(g.rows.size()), int(g.layout.lanes.size()), script_ms(platform::monotonic_ns() - since) / 1000,
                    script_ms(script_frame_max), verdict.empty() ? "" : verdict.front().c_str());
      std::string found;
      // Joins every finding, so the check passes only if the verdict is that one sentence; an
      // empty verdict fails too.
      for (const std::string &v : verdict) found += (found.empty() ? "" : "; ") + v;
      if (!script_expect("graph", "the lanes' layout", "reaches every parent", found))
        return;
      wait = 30;
      break;
    }
    last = g.scroll;
    g.scroll += 66;
    return;
  case 7: script_quit(); return;
  }
  step++;
}

}
