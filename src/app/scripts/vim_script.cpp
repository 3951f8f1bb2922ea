// "vim": modal editing on the history source: a count with G, a Visual line selection, a search
// prompt and its highlights, then "ciw" and "n." changing two matches; the status, caret shape,
// prompt and counts printed beside a picture of each, each checked: the mode's status and caret,
// the prompt as typed, the two matches it changes highlighted, two more uses of "items" after.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/documents/open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "base/utf8.h"
#include "editor/editor.h"
#include "theme/theme.h"
#include "vim/keys.h"

namespace app {

namespace {

// Plain characters, one scalar at a time, as typed.
void type_keys(App_Window *w, Tab *tab, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const base::Utf8_Char c = base::decode_utf8(text, i);
    vim_on_char(w, tab, uint32_t(c.c));
    i += size_t(c.len);
  }
}

// Key notation ("<Esc>", "<CR>"), each key fed to the engine.
void feed_keys(App_Window *w, Tab *tab, std::string_view notation) {
  for (vim::Key key : vim::parse_keys(notation)) vim_feed_key(w, tab, key);
}

const char *shape_name(ui::Cursor_Shape shape) {
  switch (shape) {
  case ui::Cursor_Shape::Bar: return "Bar";
  case ui::Cursor_Shape::Block: return "Block";
  case ui::Cursor_Shape::Underline: return "Underline";
  }
  return "Bar";
}

}

void vim_script_step(App_Window *w, int64_t frame) {
  static Tab *tab = nullptr;
  static int items_before = 0;
  if (frame == 20) {
    open_path(w, fixture_path(w, "src/app/history.c"), false, {});
    tab = active_tab(w);
    if (tab)
      type_keys(w, tab, "12G");
    return;
  }
  if (frame == 190) {
    script_quit();
    return;
  }
  // The tab went (or never opened): nothing to drive until the quit.
  if (!tab || frame < 40 || active_tab(w) != tab)
    return;
  if (frame == 40) {
    items_before = script_count(script_tab_text(tab), "items");
    const std::string status = theme::quote(vim_status(w));
    script_printf("normal: %s, cursor shape %s", status.c_str(), shape_name(tab->view.cursor_shape));
    if (!script_expect("vim", "Normal mode's status and caret", "\"-- NORMAL --\" Block",
                       status + " " + shape_name(tab->view.cursor_shape)))
      return;
    script_capture("normal");
    type_keys(w, tab, "Vj");
  } else if (frame == 70) {
    const std::string status = theme::quote(vim_status(w));
    script_printf("visual: %s", status.c_str());
    if (!script_expect("vim", "Visual line mode's status", "\"-- VISUAL LINE --\"", status))
      return;
    script_capture("visual");
    feed_keys(w, tab, "<Esc>");
    type_keys(w, tab, "/entries");
  } else if (frame == 100) {
    const std::string prompt = theme::quote(w->vim_prompt);
    script_printf("prompt: %s", prompt.c_str());
    if (!script_expect("vim", "the search prompt", "\"/entries\"", prompt))
      return;
    script_capture("prompt");
    feed_keys(w, tab, "<CR>");
  } else if (frame == 130) {
    const int highlights = int(tab->view.find_matches.size());
    script_printf("search highlights: %d", highlights);
    // At least the two matches that "ciw" and "n." change.
    if (highlights < 2 && !script_expect("vim", "search highlights", "at least 2", std::to_string(highlights)))
      return;
    script_capture("search");
    type_keys(w, tab, "ciwitems");
    feed_keys(w, tab, "<Esc>");
    type_keys(w, tab, "n.");
  } else if (frame == 160) {
    const int items = script_count(script_tab_text(tab), "items");
    script_printf("after ciw and n.: %d uses of items", items);
    if (!script_expect("vim", "uses of items after ciw and n.", std::to_string(items_before + 2),
                       std::to_string(items)))
      return;
    script_capture("changed");
  }
}

}
