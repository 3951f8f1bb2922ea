// A screenshot program for tools/capture (not a test): clangd 19 on a C++ file.
//   ORVEX_BIN=build/release/tests/app_code_capture tools/capture OUTDIR
// It prints "capture: code-lightbulb" (the light bulb on the line of the missing ";" diagnostic,
// and the parameter-name hints of a call in their boxes) and "capture: code-actions" (the picker
// "Choose a code action" with the quick fix first).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_code.h"
#include "app/lsp/lsp_state.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "config/layers.h"
#include "editor/editor.h"
#include "icons/icons.h"
#include "lsp/dispatch.h"
#include "platform/window.h"
#include "text/piece_tree.h"

namespace {

namespace fs = std::filesystem;

void step(app::App_Window *w, const char *what, const std::function<bool()> &done) {
  fixture::wait_until(what, [&] {
    platform::stamp_activity(w->platform);
    w->platform->wants_frame = true;
    return done();
  });
}

}

int main() {
  fixture::start();
  icons::init();
  app::register_commands();
  char tmp[] = "/tmp/orvex-code-capture-XXXXXX";
  if (!mkdtemp(tmp))
    return 1;
  const std::string root = fs::canonical(tmp).string(), file = root + "/main.cpp";
  std::ofstream(file) << "struct Point { int x; int y; };\n\nint add(int a, int b) { return a + b; }\n\nint main() {\n"
                         "  Point p{1, 2};\n  int sum = add(p.x, p.y)\n  return sum;\n}\n";
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 900, 420);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  w->conf.user_layer = config::load(R"({"lsp":{"clangd":{"command":"/usr/bin/clangd-19"}}})");
  w->workspace.layers[0] = &w->conf.user_layer;
  app::apply_settings(w, false);
  w->folder = root;
  app::open_path(w, file, false, {});
  app::Tab *tab = app::active_tab(w);
  step(w, "the diagnostics", [&] {
    auto it = app::lsp_state(w).diagnostics.find(file);
    return it != app::lsp_state(w).diagnostics.end() && it->second.published &&
           !it->second.published->diagnostics.empty() && !tab->view.inlays.empty();
  });
  const int64_t line = app::lsp_state(w).diagnostics[file].published->diagnostics[0].range.start.line;
  const int64_t at = text::line_start(tab->document->buffer->root, line) + 2;
  editor::set_single(tab->editor, at, at);
  tab->editor.version++;
  step(w, "the light bulb", [&] { return tab->view.lightbulb_line == line; });
  capture_steps::capture(w, "code-lightbulb");

  app::run_command(w, "editor.action.quickFix");
  step(w, "the picker", [&] { return w->quick.open && w->quick.kind == ui::Picker_Kind::Code_Action; });
  capture_steps::capture(w, "code-actions");

  app::window_close(w);
  fs::remove_all(root);
  return 0;
}
