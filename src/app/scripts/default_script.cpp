// The default sequence, run for any name the runner does not know: the find bar and multi-cursor
// commands, word wrap and a column selection, then the editor-font picker and a font chosen in it.
// What each picture claims is checked: every occurrence of the word searched for selected (up to
// four), word wrap toggled with a caret on each line of the column, the family in the list and in
// use; a claim that does not hold exits 1 with what was expected against what was seen. Without a
// file open only the font is checked.
#include <algorithm>
#include <string>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/setting_pickers.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "editor/editor.h"
#include "editor/selection.h"
#include "theme/theme.h"

namespace app {

namespace {

// The monospaced family the script chooses: one every Debian desktop has (fonts-dejavu-core).
constexpr const char *CHOSEN_FAMILY = "DejaVu Sans Mono";
// The word the selections are added for, and how many the three additions make at most.
constexpr const char *SELECTED_WORD = "source";
constexpr int SELECTED_MOST = 4;
// The column selection: its lines (0-based, both included) and columns.
constexpr int64_t COLUMN_FIRST = 17, COLUMN_LAST = 21, COLUMN_FROM = 4, COLUMN_TO = 12;

// The text tab in front, or null.
Tab *text_tab(App_Window *w) {
  Tab *tab = active_tab(w);
  return tab && tab->editor.buffer ? tab : nullptr;
}

// "N selections of WORD" when every selection holds the word (any case), else the texts.
std::string selections_text(const Tab *tab) {
  const editor::Editor &ed = tab->editor;
  std::string texts;
  bool all = true;
  for (const editor::Selection &sel : ed.selections) {
    const std::string text = editor::read_text(ed, sel.start(), sel.end());
    all = all && base::ascii_lower(text) == SELECTED_WORD;
    texts += (texts.empty() ? "" : " ") + theme::quote(text);
  }
  return std::to_string(ed.selections.size()) + " selections of " + (all ? theme::quote(SELECTED_WORD) : texts);
}
}

void default_script_step(App_Window *w, int64_t frame) {
  static bool failed = false;
  if (failed)
    return;
  auto expect = [](std::string_view what, std::string_view expected, std::string_view seen) {
    failed = !script_expect("default", what, expected, seen);
    return !failed;
  };
  if (frame == 20) {
    script_find(w, SELECTED_WORD);
  } else if (frame == 40) {
    run_command(w, "editor.action.nextMatchFindAction");
  } else if (frame == 60) {
    run_command(w, "closeFindWidget");
    for (int i = 0; i < 3; i++) run_command(w, "editor.action.addSelectionToNextFindMatch");
  } else if (frame == 80) {
    if (const Tab *tab = text_tab(w)) {
      const int found = script_count(base::ascii_lower(script_tab_text(tab)), SELECTED_WORD);
      if (!expect("the selections added for the next match",
                  std::to_string(std::min(found, SELECTED_MOST)) + " selections of " + theme::quote(SELECTED_WORD),
                  selections_text(tab)))
        return;
    }
    script_find(w, "storage");
  } else if (frame == 100) {
    script_capture("multi");
  } else if (frame == 160) {
    run_command(w, "closeFindWidget");
    const bool before = text_tab(w) && text_tab(w)->editor.settings.word_wrap;
    run_command(w, "editor.action.toggleWordWrap");
    if (Tab *tab = text_tab(w)) {
      const bool wrap = tab->editor.settings.word_wrap;
      editor::column_select(tab->editor, base::Line(COLUMN_FIRST), base::Visual_Column(COLUMN_FROM),
                            base::Line(COLUMN_LAST), base::Visual_Column(COLUMN_TO));
      const int64_t lines =
          std::min<int64_t>(COLUMN_LAST, editor::line_of(tab->editor, editor::text_length(tab->editor))) -
          COLUMN_FIRST + 1;
      if (!expect("word wrap and the column selection",
                  std::string("wrap ") + script_bool(!before) + ", " + std::to_string(std::max<int64_t>(lines, 0)) +
                      " selections",
                  std::string("wrap ") + script_bool(wrap) + ", " + std::to_string(tab->editor.selections.size()) +
                      " selections"))
        return;
    }
  } else if (frame == 180) {
    script_capture("wrap");
  } else if (frame == 220) {
    run_command(w, "orvex.selectEditorFont");
  } else if (frame == 260) {
    script_capture("picker");
  } else if (frame == 300) {
    Picker_Rows rows;
    font_picker_rows(w, "", rows);
    ui::Quick_Choice choice;
    for (size_t k = 0; k < rows.values.size(); k++)
      if (rows.values[k] == CHOSEN_FAMILY)
        choice.chosen = int64_t(k);
    if (choice.chosen < 0)
      choice.cancelled = true;
    font_picker_act(w, rows, choice);
    w->quick.open = false;
    if (!expect(std::string("the font list's row ") + theme::quote(CHOSEN_FAMILY), "shown",
                choice.chosen < 0 ? "missing" : "shown"))
      return;
    expect("the editor's font after the choice", CHOSEN_FAMILY, w->conf.font_family);
  } else if (frame == 360) {
    script_capture("font");
  } else if (frame == 900) {
    script_quit();
  }
}

}
