#include "app/git/commit_card.h"

#include <imgui.h>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace app {

void glyph_tip(App_Window *w, std::string_view text, std::string_view command, float x, float y, float width,
               float height) {
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows))
    return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  if (m.x < x || m.x >= x + width || m.y < y || m.y >= y + height)
    return;
  // One resting place for the whole program: the same button hovered in consecutive frames
  // continues the rest, anything else starts it again.
  static struct {
    float x = -1, y = -1;
    double since = 0;
    int frame = -2;
  } rest;
  const int frame = ImGui::GetFrameCount();
  if (rest.x != x || rest.y != y || (rest.frame != frame - 1 && rest.frame != frame)) {
    rest.x = x;
    rest.y = y;
    rest.since = ImGui::GetTime();
  }
  rest.frame = frame;
  if (w->platform)
    w->platform->wants_frame = true;
  if (ImGui::GetTime() - rest.since < double(ImGui::GetStyle().HoverDelayNormal))
    return;
  ui::tooltip(command.empty() ? text : command_tip(w, text, command), x, y, x + width, y + height);
}

}
