// A screenshot program for tools/capture (not a test): clangd on a small C++ project.
//   ORVEX_BIN=build/release/tests/app_navigation_capture tools/capture OUTDIR
// It prints "capture: nav-references" (the References tab after Shift+F12 on Point),
// "capture: rename-box" (the box under `total` after F2) and "capture: rename-preview" (the
// preview of renaming `add` with one row unticked: check boxes, the old name struck through in
// red and the new one in green).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "icons/icons.h"
#include "platform/window.h"
#include "text/piece_tree.h"

namespace {

namespace fs = std::filesystem;

// Polls through wait_until, asking for a new frame on each check so the window keeps drawing while
// the server works. The done callback may also act as well as test: two callers below send
// requests from it, so it has to tolerate being called many times.
void step(app::App_Window *w, const char *what, const std::function<bool()> &done) {
  fixture::wait_until(what, [&] {
    platform::stamp_activity(w->platform);
    w->platform->wants_frame = true;
    return done();
  });
}

void put(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

}

int main() {
  fixture::start();
  icons::init();
  app::register_commands();
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char tmp[] = "/tmp/orvex-nav-capture-XXXXXX";
  if (!mkdtemp(tmp))
    return 1;
  // Symlinks are resolved because root becomes part of the key looked up in diagnostics, which is
  // matched as text.
  const std::string root = fs::canonical(tmp).string();
  put(root + "/a.h", "#pragma once\nstruct Point { int x, y; };\ninline int add(int a, int b) { return a + b; }\n");
  put(root + "/a.cpp", "#include \"a.h\"\nint twice(int v) { return add(v, v); }\nPoint origin() { return {0, 0}; }\n");
  const std::string main_text =
      "#include \"a.h\"\n\nint main() {\n  Point p{1, 2};\n  int total = 0;\n"
      "  total += add(p.x, p.y);\n  return total;\n}\n";
  put(root + "/main.cpp", main_text);
  put(root + "/compile_commands.json", "[{\"directory\":\"" + root + "\",\"file\":\"" + root +
                                           "/a.cpp\",\"arguments\":[\"clang++\",\"-c\",\"a.cpp\"]},{\"directory\":\"" +
                                           root + "\",\"file\":\"" + root +
                                           "/main.cpp\",\"arguments\":[\"clang++\",\"-c\",\"main.cpp\"]}]");
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1000, 560);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  w->folder = root;
  app::open_path(w, root + "/main.cpp", false, {});
  app::Tab *tab = app::active_tab(w);
  app::Lsp_State &l = app::lsp_state(w);
  // Tests that an entry exists, not that it holds anything: a file without errors still gets one.
  step(w, "clangd", [&] { return l.diagnostics.count(root + "/main.cpp") > 0; });
  auto caret = [&](std::string_view word) {
    // The offset comes from main_text, so it holds only while the document is unedited. One past
    // the start lies inside the word: "Point" begins at byte 31, giving 32.
    const int64_t at = int64_t(main_text.find(word)) + 1;
    editor::set_single(tab->editor, at, at);
    tab->editor.version++;
  };

  caret("Point");
  // An answer given before the index knows the other files can cover main.cpp alone, so the
  // request is repeated whenever none is pending.
  step(w, "references in two files", [&] {
    if (l.references.groups.size() >= 2)
      return true;
    if (l.nav.request == 0)
      app::run_command(w, "editor.action.goToReferences");
    return false;
  });
  capture_steps::capture(w, "nav-references");

  caret("total");
  app::run_command(w, "editor.action.rename");
  step(w, "the box", [&] { return l.rename.box_open; });
  capture_steps::capture(w, "rename-box");
  // The last step starts a rename only when rename.tab is null, so this one must be ended first.
  app::rename_reset(w);

  caret("add(");
  // Each poll advances the rename by one stage: open the box, submit "plus" for a preview, then
  // check it. A preview with fewer than three files (a.h, a.cpp, main.cpp) is discarded and the
  // cycle starts over.
  step(w, "three files in the preview", [&] {
    if (l.rename.preview_shown && l.references.groups.size() == 3)
      return true;
    if (l.rename.preview_shown)
      app::rename_discard_preview(w);
    if (!l.rename.tab && !l.rename.preview_shown)
      app::run_command(w, "editor.action.rename");
    else if (l.rename.box_open && l.rename.rename_request == 0)
      app::rename_submit(w, "plus", true);
    return false;
  });
  // Only the tick changes; the preview is never applied, so the files keep `add`.
  l.references.items[0].keep = false;
  capture_steps::capture(w, "rename-preview");

  app::window_close(w);
  fs::remove_all(root);
  return 0;
}
