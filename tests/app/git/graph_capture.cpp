// A screenshot program for tools/capture (not a test): the commit graph.
//   ORVEX_BIN=build/release/tests/app_graph_capture tools/capture OUTDIR
// It prints "capture: graph" (a history of three branches with merges, an octopus merge, tags and
// a remote branch, HEAD two commits ahead of its upstream, the graph in All mode with the header's
// buttons shown), "capture: graph-card" (the pointer resting on the octopus merge, its card open to
// the right with the web link of a github.com remote), "capture: graph-refs" (the ref chooser listing Auto, All and the branches) and
// "capture: graph-tab-card" (the card below a commit tab's title).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "app/commands/commands.h"
#include "app/git/commit_card.h"
#include "app/git/commit_tab.h"
#include "app/git/graph_view.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/git_fixture.h"
#include "git/job.h"
#include "git/status.h"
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
  Home home;
  const std::string repo = std::filesystem::canonical(home.repo("demo")).string();
  const std::string remote = home.bare_remote(repo, "remote.git");
  auto commit = [](const std::string &file, const std::string &subject) {
    return "echo '" + subject + "' >> " + file + " && git add " + file + " && git commit -qm '" + subject + "' && ";
  };
  Home::sh(repo, "git remote add origin " + remote + " && git fetch -q origin && git branch -q -u origin/main && " +
                     commit("a.txt", "Add the parser's first rules") + "git switch -qc feature && " +
                     commit("f.txt", "Feature: read the settings file") +
                     commit("f.txt", "Feature: watch for changes") + "git switch -q main && " +
                     commit("a.txt", "Fix the tokenizer on empty input") + "git switch -qc docs && " +
                     commit("d.txt", "Docs: describe the settings") +
                     "git switch -q main && git merge -q --no-ff -m 'Merge branch feature' feature && git push -q && " +
                     "git tag v1.0 && git switch -qc fix main~1 && " + commit("x.txt", "Guard against a missing file") +
                     "git switch -q main && git merge -q --no-ff -m 'Merge branches fix and docs' fix docs && " +
                     commit("a.txt", "Tidy the parser's error messages") + "git tag v1.1 && true");
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  fixture::focus(w->platform);
  w->open_wait = 60'000'000'000;
  app::graph_of(w).height = 560;
  app::graph_of(w).mode = app::Graph_Mode::All;
  app::open_folder(w, repo, {});
  wait_for(w, "the status", [&] { return w->git.status != nullptr; });
  app::run_command(w, "workbench.view.scm");
  const app::Graph_View &g = app::graph_of(w);
  wait_for(w, "the graph", [&] { return g.complete && g.rows.size() >= 9; });
  const float header_y = g.area[1] - 11;
  pointer(w, g.area[0] + 60, header_y);
  capture(w, "graph");

  // The pointer on the octopus merge: its card to the right, with the web link of a remote on
  // the code host (nothing is fetched from it).
  Home::sh(repo, "git config remote.origin.url git@github.com:orvex-editor/demo.git");
  size_t merge = 0;
  while (merge < g.rows.size() && g.rows[merge].parents.size() < 3) merge++;
  pointer(w, g.area[0] + 120, g.area[1] + app::GRAPH_ROW * float(merge) + 11);
  wait_for(w, "the card", [&] { return w->card && !w->card->hash.empty() && w->card->rect[2] > 0; });
  capture(w, "graph-card");

  // The chooser, left of the five buttons.
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " +
               std::to_string(int(g.area[0] + g.area[2] - 118 - 10)) + " " + std::to_string(int(header_y)) +
               " click 1");
  wait_for(w, "the listed branches", [&] { return g.branches && g.branches->done.load(); });
  capture(w, "graph-refs");
  fixture::xdo("key Escape");

  app::open_commit_in(w->workspace, w->workspace.active, std::string(g.rows[0].hash), false);
  wait_for(w, "the commit tab", [&] { return w->content[3] > 0; });
  pointer(w, w->content[0] + 60, w->content[1] - 17);
  wait_for(w, "the tab's card", [&] { return w->card && w->card->key.starts_with("tab ") && w->card->rect[2] > 0; });
  capture(w, "graph-tab-card");
  app::window_close(w);
  return 0;
}
