// "windows": two new windows before and after their first frames, the Window menu, opened paths
// routed to the window that owns their folder or to the front window, one window closed, the
// saved windows list, and the ordinary quit through the File menu's Quit (every window asked, the
// list saved).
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

namespace app {

namespace {

// "LABEL: N windows [TITLE TITLE ...]" in windows-list order.
void report(const char *label) {
  std::string titles = "[";
  for (size_t i = 0; i < shared.windows.size(); i++) titles += (i ? " " : "") + window_title(shared.windows[i]);
  script_print(std::string(label) + ": " + std::to_string(shared.windows.size()) + " windows " + titles + "]");
}

// A new window stays hidden until its first frame has shown it.
void report_new_windows(const char *when) {
  for (size_t i = 1; i < shared.windows.size(); i++) {
    const platform::Platform_Window *p = shared.windows[i]->platform;
    const bool visible = p && p->shown && !p->closed;
    script_printf("new window %s: visible %s, drawn %s", when, script_bool(visible), script_bool(p && p->frames > 0));
  }
}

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
  switch (frame) {
  case 20:
    report("start");
    run_command(w, "workbench.action.newWindow");
    run_command(w, "workbench.action.newWindow");
    report("after New Window twice");
    report_new_windows("before its first frame");
    break;
  case 30: {
    report_new_windows("after frames");
    const App_Window *front = main_window();
    script_printf("front is the last new window: %s", script_bool(front && front == shared.windows.back()));
    break;
  }
  case 40: {
    std::string menu = dumped_menu(menu_bar_dump(), MENU_TITLES[6], MENU_TITLES[7]);
    if (!menu.empty() && menu.back() == '\n')
      menu.pop_back();
    script_print(menu);
    break;
  }
  case 60: {
    const std::string own = w->folder;
    open_routed({own}, false);
    report("same folder");
    const char *tmp = std::getenv("TMPDIR");
    const std::string other = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-windows-other";
    std::error_code ec;
    std::filesystem::create_directories(other, ec);
    open_routed({other}, false);
    report("another folder");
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
  case 100:
    report("after closing one");
    script_print("windows.json: " + file_text(shared.session_base + "/" + std::string(session::WINDOWS_FILE)));
    report("quitting");
    // Quit has no application menu of its own on Linux: it ends the File menu.
    menu_perform(0, "Quit");
    break;
  }
}

}
