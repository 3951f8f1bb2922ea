// A screenshot program for tools/capture (not a test): the Source Control view.
//   ORVEX_BIN=build/release/tests/app_scm_capture tools/capture OUTDIR
// It prints "capture: scm-changes" (a repository during a merge with a conflict, a file staged
// and modified again, a deletion, an untracked file and a typed message; the pointer on a row),
// "capture: scm-more" (the more-actions menu with its Commit submenu open), then
// "capture: scm-sync" (a clean branch 2 behind and 1 ahead of its upstream, an empty box) and
// "capture: scm-no-repo" (a folder outside any repository), then, when run as root,
// "capture: scm-dubious" (a repository of another user, which git refuses).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <unistd.h>
#include "scm_regions.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/commands/commands.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "git/git_fixture.h"
#include "git/refresh.h"
#include "git/status.h"
#include "icons/icons.h"
#include "platform/window.h"

namespace {

using capture_steps::capture;
using git_fixture::Home;

void wait_for(app::App_Window *w, const char *what, const std::function<bool()> &condition) {
  fixture::wait_until(what, [&] {
    platform::stamp_activity(w->platform);
    platform::wake(w->platform);
    return condition();
  });
}

void pointer(app::App_Window *w, float x, float y) {
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " + std::to_string(int(x)) + " " +
               std::to_string(int(y)));
}

}

int main() {
  fixture::start();
  icons::init();
  Home home;
  std::string repo = std::filesystem::canonical(home.repo("demo")).string();
  Home::sh(repo,
           "mkdir -p src/app docs && echo a > src/app/main.cpp && echo b > docs/guide.md && echo c > old.txt && "
           "echo d > conflict.txt && git add -A && git commit -qm files && git switch -qc side && "
           "echo side > conflict.txt && git commit -qam side && git switch -q main && echo main > conflict.txt && "
           "git commit -qam main && (git merge -q side >/dev/null 2>&1; true) && echo staged >> src/app/main.cpp && "
           "git add src/app/main.cpp && echo again >> src/app/main.cpp && git mv old.txt renamed.txt && "
           "rm docs/guide.md && echo n > notes.md");
  app::register_commands();
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  w->open_wait = 60'000'000'000;
  app::open_folder(w, repo, {});
  wait_for(w, "the status", [&] { return w->git.status && !w->git.status->entries.empty(); });
  app::run_command(w, "workbench.view.scm");
  std::strcpy(w->git.message, "Merge side\n\nKeep both lines");
  w->git.message_replaced = true;
  wait_for(w, "the list", [&] { return scm_regions::list_region(w) != nullptr; });
  ImGuiWindow *r = scm_regions::list_region(w);
  pointer(w, r->Pos.x + 100, r->Pos.y + 22 * 3 + 11);
  capture(w, "scm-changes");

  // The more-actions button sits at the header's right end: 74 pixels left of the view's edge.
  const float button_h = GImGui->FontSize + 2 * GImGui->Style.FramePadding.y + 2;
  const float lh = GImGui->FontSize;
  const float header_y = r->Pos.y - (26 + 2 * lh + 26 + 8 + button_h + 6) + 11;
  const float view_right = r->Pos.x + r->Size.x;
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " +
               std::to_string(int(view_right - 30 + 10)) + " " + std::to_string(int(header_y)) + " click 1");
  wait_for(w, "the menu", [&] {
    ImGui::SetCurrentContext(w->gui);
    return ImGui::IsPopupOpen("##scm-more", ImGuiPopupFlags_AnyPopupId);
  });
  // Onto the Commit submenu: the first row below the separator after the four top rows.
  ImGuiWindow *menu = nullptr;
  for (ImGuiWindow *win : GImGui->Windows)
    if (win->Active && (win->Flags & ImGuiWindowFlags_Popup) && win->Pos.y > 0)
      menu = win;
  if (menu) {
    const float row = GImGui->FontSize + GImGui->Style.ItemSpacing.y;
    pointer(w, menu->Pos.x + 40, menu->Pos.y + 6 + row * 4 + GImGui->Style.ItemSpacing.y * 2 + row / 2);
  }
  capture(w, "scm-more");
  fixture::xdo("key Escape");
  fixture::xdo("key Escape");

  // A clean branch behind and ahead of its upstream.
  std::string clean = std::filesystem::canonical(home.repo("clean")).string();
  std::string up = home.bare_remote(clean, "up.git");
  Home::sh(home.dir.path.string(),
           "git clone -q " + up +
               " other && cd other && echo o > o.txt && git add o.txt && "
               "git commit -qm o && echo p > p.txt && git add p.txt && git commit -qm p && git push -q");
  Home::sh(clean, "git remote add origin " + up +
                      " && git fetch -q origin && git branch -q -u origin/main && "
                      "echo 2 > file.txt && git commit -qam mine");
  app::open_folder(w, clean, {});
  wait_for(w, "the clean status",
           [&] { return w->git.status && w->git.status->behind == 2 && w->git.status->ahead == 1; });
  std::memset(w->git.message, 0, sizeof w->git.message);
  w->git.message_replaced = true;
  pointer(w, 900, 400);
  capture(w, "scm-sync");

  std::string plain = home.dir / "plain";
  std::filesystem::create_directories(plain);
  app::open_folder(w, plain, {});
  wait_for(w, "no repository", [&] { return !w->git.repo && w->sidebar.project; });
  capture(w, "scm-no-repo");

  // A repository of another user, which git refuses (only where the program may give it away).
  std::string theirs = std::filesystem::canonical(home.repo("theirs")).string();
  if (geteuid() == 0 && Home::sh(theirs, "chown -R 65534:65534 .") == 0) {
    app::open_folder(w, theirs, {});
    wait_for(w, "the refused status",
             [&] { return w->git.status && w->git.status->failed_state != git::Job_State::Ok; });
    capture(w, "scm-dubious");
  }
  app::window_close(w);
  return 0;
}
