// "quickopen": quick open in each of its modes, one query after another: each waits until the
// popup's rows are there and the same in two frames running, prints them (a count and the first
// rows, label and detail) and takes their picture. A mode whose rows never come times out naming
// it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/documents/open.h"
#include "app/quick_open/quick_open.h"
#include "app/quick_open/quick_rows.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "platform/clock.h"

namespace app {

namespace {

constexpr int64_t QUICKOPEN_TIMEOUT_NS = 60'000'000'000;
// The rows printed of each mode; the count is of all of them.
constexpr size_t ROWS_TOLD = 12;

struct Query {
  const char *text, *name;
};
constexpr Query QUERIES[] = {{"", "recent"},   {"hist", "files"},        {">split", "commands"}, {">", "palette"},
                             {"@", "symbols"}, {"@draw", "symbolquery"}, {":120", "line"}};

// The rows as one line each: "LABEL (DETAIL)", or the empty list's text.
std::vector<std::string> row_texts(const Quick_Rows &rows) {
  std::vector<std::string> out;
  for (const ui::Quick_Row &r : rows.rows)
    out.push_back(std::string(r.label) + (r.detail.empty() ? "" : " (" + std::string(r.detail) + ")"));
  return out;
}

struct Quickopen_Script {
  int64_t step = 0, since = 0;
  std::vector<std::string> last;  // the rows of the previous frame
  int64_t same = 0;               // frames running with the same rows
};

}

void quickopen_script_step(App_Window *w, int64_t frame) {
  static Quickopen_Script s;
  if (frame == 0)
    s.since = platform::monotonic_ns();
  if (s.step >= 0 && script_timed_out("quickopen", s.since, QUICKOPEN_TIMEOUT_NS, s.step)) {
    s.step = -1;
    return;
  }
  if (s.step < 0)
    return;
  constexpr int64_t QUERY_COUNT = int64_t(std::size(QUERIES));
  if (s.step == 0) {
    script_waiting("the first frames");
    if (frame < 30)
      return;
    open_path(w, fixture_path(w, "src/app/app.c"), false, {});
    script_waiting("src/app/app.c loaded");
    s.step++;
    return;
  }
  if (s.step == 1) {
    const Tab *tab = active_tab(w);
    if (!tab || !tab->document || !tab->document->buffer)
      return;
    s.step++;
  }
  const int64_t k = (s.step - 2) / 2;
  if (k >= QUERY_COUNT) {
    if (++s.same > 20)
      script_quit();
    return;
  }
  const Query &q = QUERIES[k];
  if ((s.step - 2) % 2 == 0) {
    show_quick(w, q.text);
    s.last.clear();
    s.same = 0;
    script_waiting(std::string("the rows of quick open \"") + q.text + "\"");
    s.step++;
    return;
  }
  // The rows this frame draws: the same twice running, so that the picture (the frame before)
  // shows them too.
  Quick_Rows rows;
  quick_open_rows(w, rows);
  std::vector<std::string> texts = row_texts(rows);
  if (texts.empty() || texts != s.last) {
    s.last = std::move(texts);
    s.same = 0;
    return;
  }
  if (++s.same < 2)
    return;
  std::string line = std::string(q.name) + " \"" + q.text + "\": " + std::to_string(texts.size()) + " rows";
  for (size_t i = 0; i < texts.size() && i < ROWS_TOLD; i++) line += (i ? " | " : ": ") + texts[i];
  script_print(line);
  // What the script knows of its own: the file it opened is the one recent file, and a line
  // number is one row.
  if ((k == 0 && !script_expect("quickopen", "the recent files", "app.c (src/app)", texts.front())) ||
      (k == QUERY_COUNT - 1 && !script_expect("quickopen", "the go-to-line rows", "1", std::to_string(texts.size())))) {
    s.step = -1;
    return;
  }
  script_capture(q.name);
  s.same = 0;
  s.step++;
}

}
