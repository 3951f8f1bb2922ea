#include "app/terminal/terminal_panel.h"

#include <imgui.h>

#include "app/commands/commands.h"
#include "app/shell/window.h"

namespace app {

void draw_terminal_panel(App_Window *w, float x, float top, float width, float height) {
  (void)width;
  (void)height;
  if (w->terminals.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(x + 16, top + 12));
    if (ImGui::Button("New Terminal"))
      run_command(w, "workbench.action.terminal.new");
    return;
  }
}

}
