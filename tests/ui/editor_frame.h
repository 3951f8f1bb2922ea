// One GUI frame of a window that shows an editor view over its whole area, in the current look:
// the frame of the view window tests, the screenshot program and the frame benchmark, so that
// what is measured is what is tested.
#pragma once
#include <imgui.h>

#include <functional>

#include "platform/gui.h"
#include "platform/window.h"
#include "ui/paint.h"
#include "ui/shaped.h"
#include "ui/view.h"
#include "ui/widgets.h"

namespace editor_frame {

// Begins the window's GUI frame, runs `before` inside it, draws the view (none: an empty frame)
// and renders over the look's background; the caller presents.
inline void draw(platform::Platform_Window *p, ui::View *view, const std::function<void()> &before = {}) {
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ui::shaped_begin_frame();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("editor", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
  if (before)
    before();
  if (view)
    ui::draw_editor(*view, p, 0, 0, size.x, size.y);
  ImGui::End();
  ImGui::PopStyleVar();
  const uint32_t base = ui::look().palette.base;
  const float clear[3] = {float((base >> 16) & 0xff) / 255, float((base >> 8) & 0xff) / 255, float(base & 0xff) / 255};
  platform::gui_render(p, clear);
}

}
