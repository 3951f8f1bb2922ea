// "search": the Search view's results for a query, its replace field and details shown and hidden,
// then a query typed one letter every 12 frames, with the slowest per-frame update of the results.
// Each count it prints waits for the search to finish and is checked against the rows it holds:
// the hits are those of its files, each showing the query.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/search/search_commands.h"
#include "app/search/search_view.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "ui/search_widgets.h"

namespace app {

namespace {

void set_field(char *field, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

constexpr int64_t SEARCH_TIMEOUT_NS = 60'000'000'000;

// The view's results against its count and the query: "" when every file's hits add up to the
// count and every hit shows the query, else what was seen.
bool rows_agree(const Search_View &view, std::string_view query) {
  int64_t hits = 0;
  for (const Search_File &f : view.files) {
    hits += int64_t(f.hits.size());
    for (const Search_Hit &h : f.hits) {
      if (!h.matched_whole)
        continue;
      const std::string shown = h.text.substr(size_t(h.highlight_start), size_t(h.highlight_end - h.highlight_start));
      if (!script_expect("search", "a row's match in " + f.display_path, query, shown))
        return false;
    }
  }
  return script_expect("search", "the hits of the rows", std::to_string(view.hit_count), std::to_string(hits)) &&
         (view.hit_count > 0 || script_expect("search", "hits", "some", "none"));
}

}

void search_script_step(App_Window *w, int64_t frame) {
  constexpr std::string_view TYPED = "return";
  // The steps after the first results count from the frame they were printed in (`at`).
  static int64_t since = 0, step = 0, at = 0;
  if (frame == 30) {
    show_search(w, false);
    ImGui::ClearActiveID();
    Search_View &view = *w->search_view;
    set_field(view.inputs.query, sizeof view.inputs.query, "draw_string");
    view.inputs.changed = true;
    since = platform::monotonic_ns();
    script_waiting("the results of \"draw_string\"");
    return;
  }
  if (!w->search_view || frame < 90 || step < 0)
    return;
  if (script_timed_out("search", since, SEARCH_TIMEOUT_NS, step)) {
    step = -1;
    return;
  }
  Search_View &view = *w->search_view;
  // Waits until the search of the query in the field has finished.
  auto finished = [&] {
    return view.starts > 0 && view.done && !view.inputs.changed && !view.restart_pending && !view.waiting_for_walk;
  };
  const int64_t after = frame - at;
  if (step == 0) {
    if (!finished())
      return;
    script_capture("results");
    script_printf("search: %d hits in %d files, done %s", int(view.hit_count), int(view.files.size()),
                  script_bool(view.done));
    if (!rows_agree(view, "draw_string")) {
      step = -1;
      return;
    }
    at = frame;
    step = 1;
    since = platform::monotonic_ns();
    script_waiting("the replace field and the details");
  } else if (step == 1 && after == 10) {
    view.inputs.replace_open = true;
    set_field(view.inputs.replace, sizeof view.inputs.replace, "text_at");
  } else if (step == 1 && after == 50) {
    script_capture("replace");
    view.inputs.replace_open = false;
    view.inputs.details_open = true;
  } else if (step == 1 && after == 70) {
    script_capture("details");
    view.inputs.details_open = false;
    script_search_max = 0;
  } else if (step == 1 && after >= 80 && after <= 140 && (after - 80) % 12 == 0) {
    w->sidebar_view = Sidebar_View::Search;
    w->focus = Focus::Sidebar;
    ui::search_panel_focus(view.inputs, TYPED.substr(0, size_t((after - 80) / 12 + 1)), false);
    since = platform::monotonic_ns();
    script_waiting("the results of \"return\"");
  } else if (step == 1 && after >= 310) {
    if (!finished())
      return;
    script_printf("typed \"%.*s\": %d hits in %d files (limit %s), slowest search_update %.2f ms", int(TYPED.size()),
                  TYPED.data(), int(view.hit_count), int(view.files.size()), script_bool(view.limit_reached),
                  script_ms(script_search_max));
    step = -1;
    if (rows_agree(view, TYPED) &&
        script_expect("search", "the limit reached", "false", script_bool(view.limit_reached)))
      script_quit();
  }
}

}
