// A screenshot program for tools/capture (not a test): clangd's answers over a C++ file.
//   ORVEX_BIN=build/release/tests/app_features_capture tools/capture OUTDIR
// It prints "capture: features-hover" (the hover box over `add`), "capture: features-signature"
// (the box above "add(" with "int a" in the accent colour) and "capture: features-breadcrumb" (the
// caret in Point::sum: geo > Point > sum above the text).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "icons/icons.h"
#include "platform/window.h"
#include "text/piece_tree.h"

namespace {

namespace fs = std::filesystem;

// Takes one window through three editor states in a fixed order and pictures each. The file and
// window are set up first, and clangd's diagnostics are the sign that its answers can be asked
// for. Every wait goes through step, which marks the window as active and asks for a frame at each
// poll, so that answers and layout move on without real input. Each popup is closed before the
// next state is set up.
bool step(app::App_Window *w, const std::function<bool()> &done) {
  return fixture::wait_until("the next picture", [&] {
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
  char tmp[] = "/tmp/orvex-features-capture-XXXXXX";
  if (!mkdtemp(tmp))
    return 1;
  // Diagnostics are looked up by this exact string below, so links in the temporary path are
  // resolved first.
  const std::string root = fs::canonical(tmp).string(), file = root + "/main.cpp";
  const std::string text =
      "namespace geo {\nstruct Point {\n  int x, y;\n  int sum() const {\n    return x + y;\n  }\n};\n}\n\n"
      "// Adds two numbers.\nint add(int a, int b) { return a + b; }\n\nint main() {\n  \n}\n";
  std::ofstream(file) << text;
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  w->folder = root;
  app::open_path(w, file, false, {});
  app::Tab *tab = app::active_tab(w);
  // Waits for the file's entry, not for an error in it: the text is valid C++.
  if (!step(w, [&] { return app::lsp_state(w).diagnostics.count(file) > 0; }))
    return 1;
  auto at = [&](int64_t offset) {
    editor::set_single(tab->editor, offset, offset);
    tab->editor.version++;
  };
  app::Lsp_Features &f = app::lsp_state(w).features;

  // One past the "a", so the caret is inside the word.
  const int64_t add = int64_t(text.find("add(int")) + 1;
  at(add);
  app::hover_request(w, tab, add, true);
  // A reply alone is not enough: the box gets its size only when it is laid out.
  step(w, [&] { return f.hover.reply && f.hover.box.size[0] > 0; });
  capture_steps::capture(w, "features-hover");
  app::hover_close(w);

  at(int64_t(text.find("  \n}")) + 2);
  for (char c : std::string("add(")) {
    app::type_char(w, uint32_t(uint8_t(c)));
    // Met at once: this comes between two characters and waits for no answer.
    step(w, [] { return true; });
  }
  step(w, [&] { return f.signature.response && f.signature.info_box.size[0] > 0; });
  capture_steps::capture(w, "features-signature");
  app::signature_close(w);

  // The offset is taken from the text as first written. It still holds because "add(" was typed
  // further down.
  at(int64_t(text.find("x + y")));
  step(w, [&] { return app::caret_symbols(w, tab).size() == 3; });
  capture_steps::capture(w, "features-breadcrumb");

  app::window_close(w);
  app::free_commands();
  fs::remove_all(root);
  return 0;
}
