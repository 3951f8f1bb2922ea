// The commit graph in a real window under Xvfb on a repository with a merge, a tag and a branch,
// driven by real clicks: its rows, a click opening the commit as a preview and a double click
// keeping it, the ref chooser listing Auto, All and the branches once its listing ends, a chosen
// branch reloading the graph, and a click on the header folding it.
#include "scm_window_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/git/commit_card.h"
#include "app/git/commit_tab.h"
#include "app/git/graph_view.h"
#include "git/job.h"
#include "git/ops.h"

namespace {

using git_fixture::Home;

struct Graph_Window : scm_window::Repo_Window {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        open_repo("git checkout -q -b side && echo s > s.txt && git add s.txt && git commit -q -m 'side work' && "
                  "git checkout -q main && echo m > m.txt && git add m.txt && git commit -q -m 'main work' && "
                  "git merge -q --no-ff -m 'Merge side' side && git tag v1 HEAD~1",
                  "the repository's status", [&] { return w->git.repo && w->git.status; }));
    app::run_command(w, "workbench.view.scm");
    ASSERT_TRUE(wait("the graph's rows", [&] { return w->graph && w->graph->rows.size() == 4; }));
  }
  std::string seen() override {
    std::string s = Repo_Window::seen();
    if (w->graph)
      s += ", rows " + std::to_string(w->graph->rows.size()) + ", mode " + std::to_string(int(w->graph->mode)) +
           ", area " + std::to_string(w->graph->area[1]) + "+" + std::to_string(w->graph->area[3]) +
           (w->graph->branches && w->graph->branches->done.load()
                ? ", branches " +
                      std::to_string(w->graph->branches->branches ? w->graph->branches->branches->size() : 99) +
                      " state " + std::to_string(int(w->graph->branches->state)) + " " + w->graph->branches->error
                : std::string());
    return s;
  }
  std::string at_row(int index) {
    const app::Graph_View &g = *w->graph;
    return move_to(g.area[0] + 80, g.area[1] + app::GRAPH_ROW * float(index) + 11 - g.scroll);
  }
  std::string hash(const std::string &rev) { return git_fixture::chomp(Home::out(root, "git rev-parse " + rev)); }
};

TEST_F(Graph_Window, RowsClicksChooserAndFolding) {
  const app::Graph_View &g = *w->graph;
  EXPECT_EQ(g.rows[0].subject, "Merge side");
  EXPECT_EQ(app::graph_verify(g.layout, g.rows), std::vector<std::string>{"reaches every parent"});
  ASSERT_GT(g.area[3], 4 * app::GRAPH_ROW);

  // A click on the second row opens its commit as a preview; a double click keeps it.
  const std::string second(g.rows[1].hash);
  xdo(at_row(1) + " click 1");
  ASSERT_TRUE(wait("the commit tab as a preview", [&] {
    app::Tab *t = app::active_tab(w);
    return t && t->commit && t->commit->revision == second && t->preview && w->focus == app::Focus::Editor;
  }));
  {
    fixture::Long_Double_Click slow(w->platform);
    xdo(at_row(1) + " click --repeat 2 --delay 50 1");
    ASSERT_TRUE(wait("the commit tab kept", [&] {
      app::Tab *t = app::active_tab(w);
      return t && t->commit && t->commit->revision == second && !t->preview;
    }));
  }

  // The chooser, left of the five buttons: Auto, All and the branches once listed.
  const float header_y = g.area[1] - 22;
  xdo(move_to(g.area[0] + g.area[2] - 118 - 10, header_y + 11) + " click 1");
  ASSERT_TRUE(wait("the listed branches", [&] {
    ImGui::SetCurrentContext(w->gui);
    return ImGui::IsPopupOpen("##graph-refs", ImGuiPopupFlags_AnyPopupId) && g.branches && g.branches->done.load();
  }));
  // Items: Auto, All, a separator, main, side: the last one ends at the content's bottom.
  ImGuiWindow *popup = nullptr;
  EXPECT_TRUE(wait("the popup with both branches", [&] {
    ImGui::SetCurrentContext(w->gui);
    popup = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    return popup && popup->ContentSize.y > 4 * ImGui::GetFontSize();
  }));
  ASSERT_TRUE(popup);
  const float side_y = popup->Pos.y + popup->WindowPadding.y + popup->ContentSize.y - 5;
  xdo(move_to(popup->Pos.x + 30, side_y) + " click 1");
  ASSERT_TRUE(wait("the graph of side alone", [&] {
    return g.mode == app::Graph_Mode::Chosen && g.chosen.size() == 1 && g.complete && !g.rows.empty();
  }));
  EXPECT_EQ(g.chosen[0], "side");
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_EQ(g.rows[0].subject, "side work");

  // A click on the title folds the section.
  xdo(move_to(g.area[0] + 40, header_y + 11) + " click 1");
  ASSERT_TRUE(wait("the folded graph", [&] { return g.collapsed && g.area[3] == 0; }));
}

}

namespace {

TEST_F(Graph_Window, AHoveredRowShowsTheCommitCard) {
  const app::Graph_View &g = *w->graph;
  xdo(at_row(1));
  ASSERT_TRUE(wait("the card drawn right of the row",
                   [&] { return w->card && !w->card->hash.empty() && w->card->rect[2] > w->card->rect[0]; }));
  const app::Commit_Card &c = *w->card;
  EXPECT_EQ(c.hash, std::string(g.rows[1].hash));
  EXPECT_EQ(c.author, "Fixture User");
  EXPECT_EQ(c.side, 1);
  EXPECT_EQ(c.rect[0], g.area[0] + g.area[2]);  // reaching back across the gap
  EXPECT_EQ(c.files, 1);
  EXPECT_EQ(c.insertions, 1);
  EXPECT_LE(c.rect[3], 800 - 4);
  // Across the gap onto the card: it stays; elsewhere: it goes.
  const float cy = (c.rect[1] + c.rect[3]) / 2;
  xdo(move_to(c.rect[0] + 5, cy));
  xdo(move_to(c.rect[0] + 30, cy));
  EXPECT_FALSE(c.key.empty());
  EXPECT_FALSE(c.hash.empty());
  xdo(move_to(c.rect[2] + 200, c.rect[3] + 100));
  ASSERT_TRUE(wait("the card gone", [&] { return c.key.empty(); }));

  // A commit tab's title in the tab bar: the card below it.
  app::open_commit_in(w->workspace, w->workspace.active, std::string(g.rows[0].hash), false);
  ASSERT_TRUE(wait("the tab's title", [&] { return w->content[3] > 0; }));
  xdo(move_to(w->content[0] + 60, w->content[1] - 17));
  ASSERT_TRUE(wait("the card below the tab", [&] {
    return w->card && w->card->key.starts_with("tab ") && !w->card->hash.empty() && w->card->rect[2] > 0;
  }));
  EXPECT_EQ(w->card->side, 0);
  EXPECT_EQ(w->card->hash, std::string(g.rows[0].hash));
}

}
