// A screenshot program for tools/capture (not a test): a Markdown document's tab showing its
// rendered preview, with the pane's "Markdown" switch on, a selection made by select-all's
// neighbour (a drag's worth set directly) and the find bar's matches of a word.
//   ORVEX_BIN=build/release/tests/app_markdown_tab_capture tools/capture OUTDIR
// It prints "capture: markdown-tab" (Catppuccin Mocha).
#include "../capture_steps.h"

#include "app/commands/commands.h"
#include "app/documents/find.h"
#include "app/documents/open.h"
#include "app/markdown/markdown_view.h"
#include "app/shell/window.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main() {
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  const std::string dir = "/tmp/orvex-md-capture-" + std::to_string(getpid());
  std::system(("mkdir -p " + dir).c_str());
  std::ofstream(dir + "/README.md") << R"(# Orvex notes

The preview renders **Markdown** with *styles*, `code`, and [links](https://example.org/docs).
Find matches of the word preview show in every item they touch: preview, *preview*.

- a list item
- [x] a task done

```python
def preview(text):
    return text.upper()  # preview
```
)";
  app::open_text(w, dir + "/README.md", false, {});
  capture_steps::settle(w);
  app::run_command(w, "markdown.showPreview");
  capture_steps::settle(w);
  app::Tab *tab = app::active_tab(w);
  if (!tab || !tab->markdown_preview)
    return 1;
  // A selection over the second paragraph's start.
  ui::Markdown_Preview &p = *tab->markdown_preview;
  for (size_t i = 0; i < p.items.size(); i++)
    if (p.items[i].text.find("Find matches") != std::string_view::npos) {
      p.anchor = {int64_t(i), 0};
      p.head = {int64_t(i), 12};
    }
  app::find_show(w, false);
  std::strcpy(w->find_bar.query, "preview");
  w->find_bar.refresh = true;
  capture_steps::settle(w);
  app::find_step(w, true);
  capture_steps::settle(w);
  capture_steps::capture(w, "markdown-tab");
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
