// The viewers' toolbar pill as the program draws it, over the editor's background, in a light and
// a dark theme, with status texts of the viewers' formatters on it. Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/app_pill_capture tools/capture OUTDIR
// It prints "capture: pill-light" (Catppuccin Latte) and "capture: pill-dark" (Catppuccin Mocha).
#include <imgui.h>

#include <string>

#include "../../platform/gui_fixture.h"
#include "app/viewers/viewer_format.h"
#include "fonts/fonts.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "theme/theme.h"
#include "ui/widgets.h"

namespace {

int frames = 0;
int64_t deferred = 0;

void pill_with_text(ImDrawList *dl, float x, float y, const std::string &text) {
  const float w = ui::text_width(text) + 32, h = 32;
  app::draw_pill(dl, x, y, x + w, y + h);
  ui::text_at(dl, x + 16, ui::text_top(y, h), ui::look().palette.text, text);
}

void frame(platform::Platform_Window *p) {
  frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui_color(ui::look().palette.base));
  ImGui::Begin("pill", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ui::text_at(dl, 24, 24, ui::look().palette.subtext0, "draw_pill over the editor background:");
  pill_with_text(dl, 24, 60, app::thousands(1234567) + " entries  \xC2\xB7  " + app::file_size_label(5368709120));
  pill_with_text(dl, 24, 120, app::file_size_label(1500) + "  \xC2\xB7  " + app::file_size_label(999));
  app::draw_pill(dl, 24, 180, 64, 196);   // a small one: its ends half circles
  app::draw_pill(dl, 24, 230, 424, 294);  // a tall one
  ImGui::End();
  ImGui::PopStyleColor();
  deferred = fonts::frame_stats().deferred;
  const float clear[3] = {0, 0, 0};
  platform::gui_render(p, clear);
  platform::present(p);
  p->wants_frame = true;
}

void capture(const char *theme_name, const char *name) {
  ui::set_look(*theme::find(theme_name));
  ui::apply_style(ui::look().light);
  const int start = frames;
  fixture::wait_until("frames in the theme, their glyphs drawn", [&] { return frames >= start + 3 && deferred == 0; });
  fixture::announce_capture(name);
}

}

int main() {
  platform::Platform_Window *p = fixture::capture_window(frame);
  if (!p || !fixture::shown(p))
    return 1;
  capture("Catppuccin Latte", "pill-light");
  capture("Catppuccin Mocha", "pill-dark");
  return 0;
}
