// "windows": two new windows before and after their first frames, the Window menu, opened paths
// routed to the window that owns their folder or to the front window, one window closed, the
// saved windows list, and the ordinary quit through the File menu's Quit (every window asked, the
// list saved). What it prints is checked as it goes: the count of windows after each step, a new
// window hidden until its first frame and shown after it, the front window, the Window menu's
// rows, where each path went and the saved list naming both folders.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/menus/menus.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/quit.h"
#include "app/shell/routing.h"
#include "app/shell/title_bar.h"
#include "app/shell/window.h"
#include "platform/window.h"
#include "session/windows_file.h"
#include "theme/theme.h"

namespace app {

namespace {

// "LABEL: N windows [TITLE TITLE ...]" in windows-list order; false, the script ended, when there
// are not `expected` windows.
bool report(const char *label, size_t expected) {
  std::string titles = "[";
  for (size_t i = 0; i < shared.windows.size(); i++) titles += (i ? " " : "") + window_title(shared.windows[i]);
  script_print(std::string(label) + ": " + std::to_string(shared.windows.size()) + " windows " + titles + "]");
  return script_expect("windows", std::string("windows ") + label, std::to_string(expected),
                       std::to_string(shared.windows.size()));
}

// A new window stays hidden until its first frame has shown it: `shown` tells which is expected.
bool report_new_windows(const char *when, bool shown) {
  for (size_t i = 1; i < shared.windows.size(); i++) {
    const platform::Platform_Window *p = shared.windows[i]->platform;
    const bool visible = p && p->shown && !p->closed, drawn = p && p->frames > 0;
    script_printf("new window %s: visible %s, drawn %s", when, script_bool(visible), script_bool(drawn));
    if (!script_expect("windows", std::string("a new window ") + when,
                       std::string("visible ") + script_bool(shown) + ", drawn " + script_bool(shown),
                       std::string("visible ") + script_bool(visible) + ", drawn " + script_bool(drawn)))
      return false;
  }
  return true;
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// The menu named "# TITLE" in the dump, up to the next menu.
std::string dumped_menu(const std::string &dump, const std::string &title, const std::string &next) {
  const size_t from = dump.find("# " + title + "\n");
  if (from == std::string::npos)
    return {};
  const size_t to = dump.find("# " + next + "\n", from);
  return dump.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}

void windows_script_step(App_Window *w, int64_t frame) {
  static std::string other;
  switch (frame) {
  case 20:
    if (!report("start", 1))
      return;
    run_command(w, "workbench.action.newWindow");
    run_command(w, "workbench.action.newWindow");
    if (report("after New Window twice", 3))
      report_new_windows("before its first frame", false);
    break;
  case 30: {
    if (!report_new_windows("after frames", true))
      return;
    const App_Window *front = main_window();
    const bool last = front && front == shared.windows.back();
    script_printf("front is the last new window: %s", script_bool(last));
    script_expect("windows", "the front window is the last new one", "true", script_bool(last));
    break;
  }
  case 40: {
    std::string menu = dumped_menu(menu_bar_dump(), MENU_TITLES[6], MENU_TITLES[7]);
    if (!menu.empty() && menu.back() == '\n')
      menu.pop_back();
    script_print(menu);
    const bool minimize = menu.find("\n  Minimize\n") != std::string::npos || menu.ends_with("\n  Minimize");
    script_expect("windows", "the Window menu", "\"# Window\" with a Minimize row",
                  theme::quote(menu.substr(0, menu.find('\n'))) +
                      (minimize ? " with a Minimize row" : " without a Minimize row"));
    break;
  }
  case 60: {
    const std::string own = w->folder;
    open_routed({own}, false);
    if (!report("same folder", 3))
      return;
    const char *tmp = std::getenv("TMPDIR");
    other = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-windows-other";
    std::error_code ec;
    std::filesystem::create_directories(other, ec);
    open_routed({other}, false);
    if (!report("another folder", 4) || !script_expect("windows", "the window of the other folder", base_name(other),
                                                       window_title(shared.windows.back())))
      return;
    App_Window *front = main_window();
    const std::string readme = own + "/README.md";
    open_routed({readme}, false);
    bool went = false;
    for (App_Window *open : shared.windows)
      if (open == front) {
        const Tab *tab = active_tab(front);
        went = tab && tab->document && tab->document->path == readme;
      }
    script_printf("file alone went to the front window: %s", script_bool(went));
    script_expect("windows", "README.md in the front window", "true", script_bool(went));
    break;
  }
  case 80:
    for (App_Window *open : shared.windows) {
      if (!open->folder.empty())
        continue;
      if (ask_close(open, false)) {
        open->forget_session = true;
        platform::set_close_asked(open->platform, true);
        platform::post_empty_event();
      }
      break;
    }
    break;
  case 100: {
    if (!report("after closing one", 3))
      return;
    const std::string list = file_text(shared.session_base + "/" + std::string(session::WINDOWS_FILE));
    script_print("windows.json: " + list);
    for (const std::string &folder : {w->folder, other})
      if (!script_expect("windows", "windows.json naming " + folder, "true",
                         script_bool(list.find(theme::quote(folder)) != std::string::npos)))
        return;
    if (!report("quitting", 3))
      return;
    // Quit has no application menu of its own on Linux: it ends the File menu.
    menu_perform(0, "Quit");
    break;
  }
  }
}

}
