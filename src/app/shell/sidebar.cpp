/*
 * Paints the sidebar's background and one line of text on it, the name of the window's folder or a
 * notice that none is opened.
 */
#include "app/shell/sidebar.h"

#include <imgui.h>

#include "app/workspace/workspace.h"
#include "ui/chrome.h"
#include "ui/widgets.h"

namespace app {

void draw_sidebar(App_Window *w, bool, float x, float y, float width, float height) {
  const ui::Chrome_Colours colours = ui::chrome_colours(ui::look().palette);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(colours.sidebar));
  std::string name = w->folder.empty() ? std::string("No folder opened") : element_or_dot(w->folder);
  // The 24 is a margin of 12 on both sides: a sidebar 200 wide leaves 176 for the name.
  std::string shown = ui::ellipsize(name, width - 24);
  dl->AddText(ImVec2(x + 12, ui::text_top(y, 30)), ui::gui_color(colours.sidebar_ink), shown.c_str());
}

}
