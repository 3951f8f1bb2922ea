// The default sequence, run for any name the runner does not know: the find bar and multi-cursor
// commands, word wrap and a column selection, then the editor-font picker and a font chosen in it.
#include <string>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/setting_pickers.h"
#include "app/shell/window.h"
#include "editor/selection.h"

namespace app {

namespace {

// The monospaced family the script chooses: one every Debian desktop has (fonts-dejavu-core).
constexpr const char *CHOSEN_FAMILY = "DejaVu Sans Mono";

}

void default_script_step(App_Window *w, int64_t frame) {
  if (frame == 20) {
    script_find(w, "source");
  } else if (frame == 40) {
    run_command(w, "editor.action.nextMatchFindAction");
  } else if (frame == 60) {
    run_command(w, "closeFindWidget");
    for (int i = 0; i < 3; i++) run_command(w, "editor.action.addSelectionToNextFindMatch");
  } else if (frame == 80) {
    script_find(w, "storage");
  } else if (frame == 100) {
    script_capture("multi");
  } else if (frame == 160) {
    run_command(w, "closeFindWidget");
    run_command(w, "editor.action.toggleWordWrap");
    if (Tab *tab = active_tab(w); tab && tab->editor.buffer)
      editor::column_select(tab->editor, base::Line(17), base::Visual_Column(4), base::Line(21), base::Visual_Column(12));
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
  } else if (frame == 360) {
    script_capture("font");
  } else if (frame == 900) {
    script_quit();
  }
}

}
