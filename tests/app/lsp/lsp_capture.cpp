// A screenshot program for tools/capture (not a test): clangd's diagnostics in a window.
//   ORVEX_BIN=build/release/tests/app_lsp_capture tools/capture OUTDIR
// It prints "capture: lsp-diagnostics" (a C++ file with two errors underlined and counted in the
// status bar), then "capture: lsp-output" (the bottom panel's Output tab with clangd's log).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>

#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/window.h"

int main() {
  namespace fs = std::filesystem;
  fixture::start();
  icons::init();
  char tmp[] = "/tmp/orvex-lsp-capture-XXXXXX";
  if (!mkdtemp(tmp))
    return 1;
  const std::string root = fs::canonical(tmp).string(), file = root + "/shapes.cpp";
  std::ofstream(file)
      << "#include <vector>\n\nstruct Shape {\n  double area() const { return w * h }\n  double w = 1, h = 2;\n};\n\n"
         "int main() {\n  std::vector<Shape> shapes(3);\n  return shapes.size() + missing;\n}\n";
  std::ofstream(root + "/compile_commands.json")
      << R"([{"directory":")" << root
      << R"(","file":"shapes.cpp","arguments":["c++","-std=c++20","-c","shapes.cpp"]}])";
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  w->folder = root;
  app::open_path(w, file, false, {});
  fixture::wait_until("clangd's diagnostics", [&] {
    platform::stamp_activity(w->platform);
    w->platform->wants_frame = true;
    for (app::Document *d : w->workspace.documents)
      if (d->lsp.marks.size() >= 2)
        return true;
    return false;
  });
  capture_steps::capture(w, "lsp-diagnostics");
  w->panel.visible = true;
  w->panel.height = 300;
  w->panel.tab = app::Panel_Tab::Output;
  capture_steps::capture(w, "lsp-output");
  app::window_close(w);
  fs::remove_all(root);
  return 0;
}
