// "quickopen": quick open in each of its modes, one query every 50 frames.
#include <cstdio>
#include <string>

#include "app/documents/open.h"
#include "app/quick_open/quick_open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"

namespace app {

void quickopen_script_step(App_Window *w, int64_t frame) {
  static const char *const QUERIES[7][2] = {{"", "recent"},       {"sbar", "files"}, {">split", "commands"}, {">", "palette"},
                                            {"@", "symbols"},     {"@draw", "symbolquery"}, {":120", "line"}};
  if (frame == 30)
    open_path(w, fixture_path(w, "src/app/app.c"), false, {});
  for (int k = 0; k < 7; k++) {
    if (frame == 40 + 50 * k)
      show_quick(w, QUERIES[k][0]);
    if (frame == 70 + 50 * k)
      script_capture(QUERIES[k][1]);
  }
  if (frame >= 390 && frame <= 439)
    script_quit();
}

}
