// "search": the Search view's results for a query, its replace field and details shown and hidden,
// then a query typed one letter every 12 frames, with the slowest per-frame update of the results.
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
#include "ui/search_widgets.h"

namespace app {

namespace {

void set_field(char *field, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

}

void search_script_step(App_Window *w, int64_t frame) {
  constexpr std::string_view TYPED = "return";
  if (frame == 30) {
    show_search(w, false);
    ImGui::ClearActiveID();
    Search_View &view = *w->search_view;
    set_field(view.inputs.query, sizeof view.inputs.query, "draw_string");
    view.inputs.changed = true;
    return;
  }
  if (!w->search_view)
    return;
  Search_View &view = *w->search_view;
  if (frame == 90) {
    script_capture("results");
    script_printf("search: %d hits in %d files, done %s", int(view.hit_count), int(view.files.size()),
                  script_bool(view.done));
  } else if (frame == 100) {
    view.inputs.replace_open = true;
    set_field(view.inputs.replace, sizeof view.inputs.replace, "text_at");
  } else if (frame == 140) {
    script_capture("replace");
    view.inputs.replace_open = false;
    view.inputs.details_open = true;
  } else if (frame == 160) {
    script_capture("details");
    view.inputs.details_open = false;
    script_search_max = 0;
  } else if (frame >= 170 && frame <= 230 && (frame - 170) % 12 == 0) {
    w->sidebar_view = Sidebar_View::Search;
    w->focus = Focus::Sidebar;
    ui::search_panel_focus(view.inputs, TYPED.substr(0, size_t((frame - 170) / 12 + 1)), false);
  } else if (frame == 400) {
    script_printf("typed \"%.*s\": %d hits in %d files (limit %s), slowest search_update %.2f ms", int(TYPED.size()),
                  TYPED.data(), int(view.hit_count), int(view.files.size()), script_bool(view.limit_reached),
                  script_ms(script_search_max));
    script_quit();
  }
}

}
