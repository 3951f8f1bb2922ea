// A screenshot program for tools/capture (not a test): the completion popup over a Lua file, its
// items from the fake language server of the client's tests.
//   ORVEX_BIN=build/release/tests/app_completion_capture tools/capture OUTDIR
// It prints "capture: completion-docs-right" (matched letters in bold, the selected row, a
// deprecated item struck through, the documentation right of the list), "capture:
// completion-docs-left" (the word near the right edge: the box left of the list) and "capture:
// completion-docs-below" (a narrow window: the box under the list).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/completion.h"
#include "app/lsp/lsp_state.h"
#include "app/settings/apply_settings.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "config/layers.h"
#include "editor/editor.h"
#include "icons/icons.h"
#include "lsp/server_fixture.h"
#include "platform/window.h"
#include "text/piece_tree.h"

namespace {

namespace fs = std::filesystem;

const char *ITEMS =
    R"j([{"label":"format","kind":3,"preselect":true,"detail":"string.format(fmt, ...)","documentation":{"kind":"markdown","value":"Returns a formatted version of its arguments following the description given in its first argument.\n\n```lua\nstring.format(\"%d\", 3)\n```"}},)j"
    R"j({"label":"find","kind":3,"detail":"string.find(s, pattern)"},)j"
    R"j({"label":"foldable","kind":10,"deprecated":true,"detail":"boolean"},)j"
    R"j({"label":"for","kind":14},)j"
    R"j({"label":"fmod","kind":3,"detail":"math.fmod(x, y)"},)j"
    R"j({"label":"Foo","kind":7,"detail":"class Foo"},)j"
    R"j({"label":"FOO_MAX","kind":21,"detail":"= 64"}])j";

void step(app::App_Window *w, const std::function<bool()> &done) {
  fixture::wait_until("the popup", [&] {
    platform::stamp_activity(w->platform);
    w->platform->wants_frame = true;
    return done();
  });
}

void type(app::App_Window *w, std::string_view text) {
  for (char c : text) {
    app::type_char(w, uint32_t(uint8_t(c)));
    step(w, [] { return true; });
  }
}

}

int main() {
  fixture::start();
  icons::init();
  app::register_commands();
  char tmp[] = "/tmp/orvex-completion-capture-XXXXXX";
  if (!mkdtemp(tmp))
    return 1;
  const std::string root = fs::canonical(tmp).string(), file = root + "/main.lua";
  const std::string scenario = root + "/scenario.json";
  std::ofstream(file) << "local s = \"x\"\n\n" << std::string(60, 'x') << "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
  std::ofstream(scenario)
      << R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":{"openClose":true,"change":2},"completionProvider":{"triggerCharacters":["."]}}}}},{"serve":{"textDocument/completion":[{"isIncomplete":false,"items":)"
      << ITEMS << "}]}}]";
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  w->conf.user_layer =
      config::load(R"({"lsp":{"fake":{"command":"/usr/bin/python3","args":[")" + std::string(lsp_test::FAKE_SERVER) +
                   R"(",")" + scenario + R"("],"languages":["lua"]}}})");
  w->workspace.layers[0] = &w->conf.user_layer;
  app::apply_settings(w, false);
  w->folder = root;
  app::open_path(w, file, false, {});
  app::Tab *tab = app::active_tab(w);
  step(w, [&] {
    return tab && tab->document->lsp.client && tab->document->lsp.client->state == lsp::Client_State::Running;
  });
  app::Completion_State &cs = app::lsp_state(w).completion;
  auto at = [&](int64_t offset) {
    editor::set_single(tab->editor, offset, offset);
    tab->editor.version++;
  };

  // The empty second line, near the left edge: "fo" typed, the first row (format, with documentation) selected.
  at(14);
  type(w, "fo");
  step(w, [&] { return w->completion_count > 0 && cs.documentation.size[0] > 0; });
  capture_steps::capture(w, "completion-docs-right");

  // At the end of the long line, near the right edge: the box goes left of the list.
  app::completion_close(w);
  at(75);
  type(w, " fo");
  step(w, [&] { return w->completion_count > 0 && cs.documentation.size[0] > 0; });
  capture_steps::capture(w, "completion-docs-left");

  // A window too narrow for either side: under the list.
  app::completion_close(w);
  glfwSetWindowSize(w->platform->handle, 640, 700);
  at(text::line_start(tab->editor.buffer->root, 4));
  type(w, "fo");
  step(w, [&] { return w->completion_count > 0 && cs.documentation.size[0] > 0; });
  capture_steps::capture(w, "completion-docs-below");

  app::window_close(w);
  app::free_commands();
  fs::remove_all(root);
  return 0;
}
