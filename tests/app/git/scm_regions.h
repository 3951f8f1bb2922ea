// The Source Control view's list as the window's GUI library keeps it, for the window test, the
// screenshot program and the benchmark: its position, size and scroll.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "app/shell/window.h"

namespace scm_regions {

// The list's child region drawn in the window's last frame; null when the list is not shown.
inline ImGuiWindow *list_region(app::App_Window *w) {
  ImGui::SetCurrentContext(w->gui);
  for (ImGuiWindow *win : GImGui->Windows)
    if (std::string_view(win->Name).find("##scm-list") != std::string_view::npos && win->Active)
      return win;
  return nullptr;
}

}
