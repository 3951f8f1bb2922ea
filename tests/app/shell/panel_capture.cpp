// A screenshot program for tools/capture (not a test): the bottom panel's tabs.
//   ORVEX_BIN=build/release/tests/app_panel_capture tools/capture OUTDIR
// It prints "capture: panel-problems" (clangd's problems of two files under their headers, the
// pointer on a message of several lines showing its tooltip), "capture: panel-output" (the
// servers' log with times of day), "capture: panel-terminal" (the Terminal tab without
// terminals) and "capture: panel-empty" (Problems with nothing to show, the panel dragged low).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/problems.h"
#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/window.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}

int main() {
  fixture::start();
  icons::init();
  char tmp[] = "/tmp/orvex-panel-capture-XXXXXX";
  if (!mkdtemp(tmp))
    return 1;
  const fs::path root = fs::canonical(tmp);
  const std::string a = (root / "src/shapes.cpp").string(), b = (root / "src/geometry/area.cpp").string();
  write_file(
      a,
      "void scale(int by);\n\nstruct Shape {\n  double area() const { return w * h }\n  double w = 1, h = 2;\n};\n\n"
      "int main() {\n  scale(\"twice\", 2);\n  return missing;\n}\n");
  write_file(b,
             "#include <vector>\n\nint unused_total() {\n  int unused = 0;\n  std::vector<int> v;\n  return v.size() + "
             "count;\n}\n");
  std::string commands = "[";
  for (const std::string &f : {a, b})
    commands += std::string(commands.size() > 1 ? "," : "") + R"({"directory":")" + root.string() + R"(","file":")" +
                f + R"(","arguments":["c++","-std=c++20","-Wall","-c",")" + f + R"("]})";
  write_file(root / "compile_commands.json", commands + "]");

  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  w->folder = root.string();
  w->panel.visible = true;
  w->panel.tab = app::Panel_Tab::Problems;
  w->panel.height = 60;
  capture_steps::capture(w, "panel-empty");

  w->panel.height = 330;
  app::open_path(w, b, false, {});
  app::open_path(w, a, false, {});
  fixture::wait_until("clangd's diagnostics of both files", [&] {
    platform::stamp_activity(w->platform);
    w->platform->wants_frame = true;
    return w->problems.groups.size() == 2 && w->problems.problems.size() >= 5;
  });
  // The pointer on the first row whose message has several lines.
  ImGui::SetCurrentContext(w->gui);
  ImGuiWindow *body = ImGui::FindWindowByName("##problems");
  for (ImGuiWindow *win : GImGui->Windows)
    if (std::string_view(win->Name).find("##problems") != std::string_view::npos && win->Active)
      body = win;
  const app::Problems_State &s = w->problems;
  const float L = ImGui::GetTextLineHeightWithSpacing(), R = L + GImGui->Style.ItemSpacing.y;
  for (size_t i = 0, g = 0; body && i < s.problems.size(); i++) {
    while (g + 1 < s.groups.size() && s.groups[g + 1] <= int64_t(i)) g++;
    if (s.problems[i].message.find('\n') == std::string_view::npos)
      continue;
    float y = body->Pos.y + 6 + L * float(g + 1) + R * float(i) + L / 2;
    fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " +
                 std::to_string(int(body->Pos.x + 240)) + " " + std::to_string(int(y)));
    break;
  }
  capture_steps::capture(w, "panel-problems");
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " 900 100");
  w->panel.tab = app::Panel_Tab::Output;
  capture_steps::capture(w, "panel-output");
  w->panel.tab = app::Panel_Tab::Terminal;
  capture_steps::capture(w, "panel-terminal");
  app::window_close(w);
  fs::remove_all(root);
  return 0;
}
