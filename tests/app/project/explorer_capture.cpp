// A screenshot program for tools/capture (not a test): the side bar's explorer.
//   ORVEX_BIN=build/release/tests/app_explorer_capture tools/capture OUTDIR
// It prints "capture: no-folder" (the no-folder section), "capture: tree" (a repository's folder with
// two expanded folders, a file two levels deep selected, an ignored file, a link and, run as an
// ordinary user, a folder the user may not read), "capture:
// tooltip" (the pointer resting on the New File button), "capture: create" (the name field of a new
// file in src/parser, after that folder's sub-folders), "capture: rename" (README.md's row as a
// name field with the name selected), "capture: cut" (util.h cut, drawn dimmed), "capture: menu" (the
// context menu of a file) and "capture: timeline" (the timeline section expanded under the tree).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/project/explorer_clipboard.h"
#include "app/project/explorer_edit.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "app/project/explorer_tree.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/window.h"

#include <imgui.h>
#include <imgui_internal.h>  // the hover timer the tooltip waits for

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using capture_steps::capture;

void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

project::Node_Id node(app::App_Window *w, const std::string &rel) { return project::find(*w->sidebar.project, rel); }

// The menu runs a loop of its own: it is announced from that loop's turns and closed with Escape
// once the tool has had its time.
int64_t menu_shown_at = 0;
bool menu_closed = false;
void menu_turn() {
  if (!platform::tracked.rows || platform::tracked.places.empty() || menu_closed)
    return;
  if (menu_shown_at == 0) {
    menu_shown_at = platform::monotonic_ns();
    std::printf("capture: menu\n");
    std::fflush(stdout);
  } else if (platform::monotonic_ns() - menu_shown_at > 1'500'000'000) {
    menu_closed = true;
    fixture::sh("xdotool key Escape");
  }
}

}

int main() {
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  w->sidebar_visible = true;
  capture(w, "no-folder");

  std::string dir = "/tmp/orvex-explorer-" + std::to_string(getpid());
  std::system(("mkdir -p " + dir + "/src/parser " + dir + "/docs " + dir + "/build && cd " + dir +
               " && git init -q . && ln -s src/main.cpp main-link.cpp && mkdir private && touch private/key && chmod "
               "000 private")
                  .c_str());
  write(dir + "/.gitignore", "build/\n*.log\n");
  write(dir + "/src/main.cpp", "int main() {}\n");
  write(dir + "/src/parser/lexer.cpp", "\n");
  write(dir + "/src/parser/grammar.y", "\n");
  write(dir + "/src/util.h", "\n");
  write(dir + "/docs/guide.md", "\n");
  write(dir + "/README.md", "# Demo\n");
  write(dir + "/debug.log", "\n");
  write(dir + "/package.json", "{}\n");
  w->open_wait = 10'000'000'000;
  app::open_folder(w, dir, {});
  fixture::wait_until("the tree crawled", [&] {
    platform::stamp_activity(w->platform);
    return w->sidebar.project && w->sidebar.project->in_flight.load() == 0 && node(w, "src/parser/lexer.cpp") >= 0;
  });
  app::toggle_dir(w->sidebar, node(w, "src"));
  app::toggle_dir(w->sidebar, node(w, "src/parser"));
  w->sidebar.selected = node(w, "src/parser/lexer.cpp");
  w->focus = app::Focus::Sidebar;
  capture(w, "tree");

  fixture::focus(w->platform);
  float bx = float(w->sidebar_width) - 96 + 10;
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " + std::to_string(int(bx)) + " " +
               std::to_string(int(38 + 35 + 11)));
  fixture::wait_until("the tooltip shown", [&] {
    platform::stamp_activity(w->platform);
    return w->gui->HoverItemDelayTimer > 0.9f;
  });
  capture(w, "tooltip");

  const std::string win = std::to_string(w->platform->x11_window);
  fixture::xdo("mousemove --window " + win + " 640 500");
  w->sidebar.selected = node(w, "src/parser/lexer.cpp");
  app::begin_create(w, false);
  std::strcpy(w->sidebar.edit.name, "new-file.cpp");
  capture(w, "create");
  app::finish_edit(w, false);

  w->sidebar.selected = node(w, "README.md");
  app::begin_rename(w);
  capture(w, "rename");
  app::finish_edit(w, false);

  // Committed, so that no git colour stands in for the cut item's dimmed one.
  std::system(
      ("cd " + dir + " && git add -A && git -c user.name=Demo -c user.email=demo@example.org commit -qm demo").c_str());
  fixture::wait_until("the git marks gone", [&] {
    platform::stamp_activity(w->platform);
    return w->git.marks.empty();
  });
  w->sidebar.selected = node(w, "src/util.h");
  app::explorer_copy(w, true);
  w->sidebar.selected = node(w, "src/main.cpp");
  capture(w, "cut");

  void (*kept_turn)() = platform::on_modal_turn;
  platform::on_modal_turn = menu_turn;
  fixture::xdo("mousemove --window " + win + " 150 " +
               std::to_string(int(w->platform->titlebar_height + 35 + 22 + 22 * 6 + 11)));
  w->sidebar.menu_requested = true;
  fixture::wait_until("the menu shown and closed", [&] {
    platform::stamp_activity(w->platform);
    return menu_closed && !platform::tracked.rows;
  });
  platform::on_modal_turn = kept_turn;

  fixture::xdo("mousemove --window " + win + " 640 500");
  w->sidebar.timeline_open = true;
  capture(w, "timeline");
  std::system(("chmod 755 " + dir + "/private && rm -rf " + dir).c_str());
  return 0;
}
