// The frame of a window: its GUI context, the title band with the window buttons, the host
// window of the workspace, rendering and presenting.
#include "app/run.h"
#include "app/config_files.h"
#include "app/history.h"
#include "app/window.h"
#include "app/workspace.h"
#include "platform/gui.h"
#include "platform/temp.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "ui/shaped.h"

#include <imgui.h>

namespace app {

// State is brought up to date first, then gui_new_frame opens the GUI frame that the drawing below
// needs, and rendering and presenting close it. A platform window without an App_Window is left
// before any of this.
void on_frame(platform::Platform_Window *p) {
  App_Window *w = window_of(p);
  if (!w)
    return;
  look_activate(w);
  loads_poll(w);
  update_config_diagnostics(w);
  history_frame(w);
  platform::gui_new_frame(p);
  // Shaped text finished by the worker is collected, and images not drawn lately let go.
  ui::shaped_begin_frame();

  ImGuiIO &io = ImGui::GetIO();
  // A band of 0 in full screen also skips the fill, the window buttons and the title below.
  float band = platform::is_full_screen(p) ? 0.0f : platform::TITLEBAR_HEIGHT;
  p->titlebar_height = band;
  p->titlebar_hot = false;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  bool visible = ImGui::Begin("workspace", nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                  ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                  ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus);
  if (visible) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (band > 0) {
      dl->AddRectFilled(ImVec2(0, 0), ImVec2(io.DisplaySize.x, band), IM_COL32(0x11, 0x11, 0x1B, 0xFF));
      platform::draw_window_buttons(p, dl);
      const char *title = "Orvex";
      ImVec2 size = ImGui::CalcTextSize(title);
      // The casts to int drop the fraction so the title starts on a whole pixel: a display 1001
      // wide and a title 100 wide give 450.5, drawn at 450.
      dl->AddText(ImVec2(float(int((io.DisplaySize.x - size.x) * 0.5f)), float(int((band - size.y) * 0.5f))),
                  IM_COL32(0xCD, 0xD6, 0xF4, 0xFF), title);
    }
  }
  // ImGui wants End even when Begin returned false, so it stands outside the branch; the pop takes
  // back both style variables pushed above.
  ImGui::End();
  ImGui::PopStyleVar(2);

  frame_hook(w);
  platform::gui_render(p, w->clear);
  platform::present(p);
  platform::set_title(p, platform::temp_string("Orvex"));
}

}
