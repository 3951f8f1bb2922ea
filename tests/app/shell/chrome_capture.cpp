// A screenshot program for tools/capture (not a test): one application window with its chrome.
//   ORVEX_BIN=build/release/tests/app_chrome_capture tools/capture OUTDIR
// It prints "capture: welcome" (the welcome page with twelve recent folders), "capture: tabs" (a
// folder with two editor groups, a pinned, a modified and a preview tab, a selection in the
// status bar), "capture: tooltip" (the pointer resting on the sidebar button), then
// "capture: mixed-latte" and "capture: mixed-mocha" (a file of mixed-direction and mixed-script
// lines in the light and the dark theme).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include "app/documents/open.h"
#include "app/settings/config_files.h"
#include "app/shell/run.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/selection.h"
#include "fonts/fonts.h"
#include "icons/icons.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "text/buffer.h"

#include <imgui.h>
#include <imgui_internal.h>  // the hover timer the tooltip waits for

#include <GLFW/glfw3.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using capture_steps::capture;
using capture_steps::settle;

void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

}

int main() {
  fixture::start();
  icons::init();
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1280, 800);
  fixture::shown(w->platform);
  fixture::wait_until("the icons decoded", [] { return icons::decoded(); });

  const char *home = std::getenv("HOME");
  std::string h = home ? home : "/root";
  const char *names[12] = {"orvex",  "website",   "notes",          "dotfiles", "kernel-patches", "photos-2026",
                           "budget", "rustlings", "garden-planner", "thesis",   "scratch",        "tree-sitter-zig"};
  for (int i = 0; i < 12; i++)
    app::shared.recent_folders.push_back(i % 3 == 2 ? "/srv/projects/" + std::string(names[i])
                                                    : h + "/src/" + std::string(names[i]));
  capture(w, "welcome");

  std::string dir = "/tmp/orvex-capture-" + std::to_string(getpid());
  std::string src = dir + "/src";
  std::system(("mkdir -p " + src).c_str());
  write(src + "/main.cpp", "#include <cstdio>\n\nint main() {\n  std::puts(\"hello, world\");\n  return 0;\n}\n");
  write(src + "/frame.cpp", "// The frame of a window.\n#include \"frame.h\"\n\nvoid on_frame() {\n  draw();\n}\n");
  write(dir + "/README.md", "# Demo\n\nA small project to show the window's chrome.\n");
  write(dir + "/notes.txt", "one\ntwo\nthree\n");
  w->folder = dir;
  app::open_text(w, dir + "/README.md", false, {});
  app::open_text(w, src + "/main.cpp", false, {});
  app::open_text(w, dir + "/notes.txt", true, {});
  app::Workspace &ws = w->workspace;
  app::set_pinned(ws.active, 0, true);
  app::Tab *main_tab = app::active_tab(w);
  for (app::Tab *t : ws.active->group->tabs)
    if (app::tab_name(t) == "main.cpp")
      main_tab = t;
  text::replace(main_tab->document->buffer, 0, 0, "// edited\n");
  app::split(ws, ws.active, app::Axis::Columns, false);
  app::open_text(w, src + "/frame.cpp", false, {});
  app::Tab *frame_tab = app::active_tab(w);
  editor::select_range(frame_tab->editor, 27, 45);
  capture(w, "tabs");

  fixture::focus(w->platform);
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " 20 19");
  fixture::wait_until("the tooltip shown", [&] {
    platform::stamp_activity(w->platform);
    // The library's hover delay (0.4 s) and the bubble's fade-in (0.12 s) have passed.
    return w->platform->titlebar_hot && w->gui->HoverItemDelayTimer > 0.7f;
  });
  capture(w, "tooltip");

  write(dir + "/mixed.txt",
        "Hebrew: מספרים 123 ומילים (בסוגריים)\n"
        "מספרים 123 ומילים\n"
        "Arabic: مرحبا بالعالم 2026 (نص) [قوسين]\n"
        "Mixed: שלום world 42 مرحبا abc 7.5\n"
        "CJK: 漢字かなカナ 한국어\n"
        "Emoji: 😀 👍🏽 🇮🇱\n"
        "Devanagari: नमस्ते दुनिया\n");
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " 640 500");
  app::open_text(w, dir + "/mixed.txt", false, {});
  for (const char *theme : {"Latte", "Mocha"}) {
    const std::string settings = std::string(R"({ "workbench.colorTheme": "Catppuccin )") + theme + "\" }";
    app::config_set_project(w, dir, &settings);
    fixture::wait_until("the theme applied", [&] {
      platform::stamp_activity(w->platform);
      return w->conf.active_theme == std::string("Catppuccin ") + theme;
    });
    capture(w, (std::string("mixed-") + (theme[0] == 'L' ? "latte" : "mocha")).c_str());
  }
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
