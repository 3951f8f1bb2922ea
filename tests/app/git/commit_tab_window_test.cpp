// The commit tab in a real window under Xvfb on a real repository: its title, the runs of its
// sections, clicks on a folded row, on a header and on the open-file button (none on a deleted
// file), only the sections in view made, and what it shows without a repository or for a revision
// git refuses (one that looks like an option writes nothing).
#include "gui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "app/commands/commands.h"
#include "app/git/commit_tab.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/commit.h"
#include "git/git_fixture.h"
#include "git/job.h"
#include "platform/window.h"

namespace {

using git_fixture::Home;

// gap.txt: two changes with 8 unchanged rows between; gone.txt deleted; img.bin binary; long.txt
// changed on its first line of 20; keep.txt renamed to moved.txt with a change. Then a commit of
// 40 new files.
constexpr const char *HISTORY =
    "seq 1 30 > gap.txt && echo gone > gone.txt && printf 'a\\0b' > img.bin && seq 1 20 > long.txt && "
    "seq 101 120 > keep.txt && git add -A && git commit -qm root && "
    "sed -i 's/^6$/six/; s/^15$/fifteen/' gap.txt && git rm -q gone.txt && printf 'a\\0c' > img.bin && "
    "sed -i 's/^1$/one/' long.txt && git mv keep.txt moved.txt && sed -i 's/^105$/five/' moved.txt && "
    "git add -A && git commit -qm second && "
    "for i in $(seq 10 49); do printf 'x\\ny\\nz\\n' > many$i.txt; done && git add -A && git commit -qm many";

struct Commit_Window : ::testing::Test {
  Home home;
  app::App_Window *w = nullptr;
  std::string root;

  void SetUp() override {
    fixture::start();
    app::register_commands();
    root = std::filesystem::canonical(home.repo("demo")).string();
    ASSERT_EQ(Home::sh(root, HISTORY), 0);
    w = app::window_open();
    ASSERT_TRUE(w);
    platform::resume(w->platform);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::free_commands();
  }
  void open_repository() {
    w->open_wait = 60'000'000'000;
    ASSERT_TRUE(app::open_folder(w, root, {}));
    ASSERT_TRUE(wait("the repository", [&] { return w->git.repo && w->git.blob_reader; }));
  }
  bool wait(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return condition();
    });
  }
  void click(float x, float y) {
    uint64_t seen = w->platform->frames;
    ASSERT_TRUE(fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " +
                             std::to_string(int(x)) + " " + std::to_string(int(y)) + " click 1"));
    wait("a frame after the click", [&] { return w->platform->frames > seen + 1; });
  }
  app::Tab *open_commit(const std::string &revision) {
    app::Tab *tab = app::open_commit_in(w->workspace, w->workspace.active, revision, false);
    EXPECT_TRUE(tab && tab->commit);
    return tab;
  }
  static const git::Commit &commit_of(const app::Tab *tab) { return *tab->commit->job->params.commit; }
  // Screen top of section k from the tab's last layout.
  float section_top(const app::Tab *tab, size_t k) const {
    const app::Commit_Tab &ct = *tab->commit;
    const git::Commit &c = commit_of(tab);
    float top = w->content[1] - ct.scroll;
    for (size_t j = 0; j < k; j++)
      top += app::commit_section_height(ct.sections[j], int64_t(j) < c.loaded.load(), c.files[j].binary,
                                        tab->view.row_height);
    return top;
  }
  size_t index_of(const app::Tab *tab, std::string_view path) {
    const git::Commit &c = commit_of(tab);
    for (size_t k = 0; k < c.files.size(); k++)
      if (c.files[k].path == path)
        return k;
    ADD_FAILURE() << path;
    return 0;
  }
};

TEST_F(Commit_Window, SectionsRunsAndClicks) {
  open_repository();
  app::Tab *tab = open_commit("HEAD~1");
  ASSERT_TRUE(wait("every section in view drawn", [&] { return tab->commit->loaded_after != 0; }));
  const std::string hash = git_fixture::chomp(Home::out(root, "git rev-parse --short=7 HEAD~1"));
  EXPECT_EQ(app::tab_name(tab), hash + " - second (5 files)");
  const app::Commit_Tab &ct = *tab->commit;
  ASSERT_EQ(ct.sections.size(), 5u);

  using R = app::Diff_Run;
  const size_t gap = index_of(tab, "gap.txt"), longer = index_of(tab, "long.txt");
  const size_t moved = index_of(tab, "moved.txt"), gone = index_of(tab, "gone.txt"), img = index_of(tab, "img.bin");
  EXPECT_EQ(ct.sections[gap].runs,
            (std::vector<R>{{0, 2, true}, {2, 7, false}, {9, 2, true}, {11, 7, false}, {18, 12, true}}));
  EXPECT_EQ(ct.sections[longer].runs, (std::vector<R>{{0, 4, false}, {4, 16, true}}));
  EXPECT_FALSE(ct.sections[img].left) << "a binary file has no inner views";
  ASSERT_TRUE(ct.sections[gap].left && ct.sections[gap].right);
  EXPECT_EQ(ct.sections[gap].right->document->path, "gap.txt");

  // A click on the folded row between the changes opens that stretch only.
  const float rh = tab->view.row_height;
  const float fold_y = section_top(tab, gap) + app::COMMIT_HEADER_HEIGHT + rh * (1 + 7) + rh / 2;
  click(w->content[0] + 100, fold_y);
  ASSERT_TRUE(wait("the stretch opened", [&] { return ct.sections[gap].expanded == std::vector<int64_t>{9}; }));
  EXPECT_EQ(ct.sections[gap].runs,
            (std::vector<R>{{0, 2, true}, {2, 7, false}, {9, 2, false}, {11, 7, false}, {18, 12, true}}));

  // A click on a header folds its section; the later ones move up by its body.
  const float moved_before = section_top(tab, moved);
  const float body = app::commit_section_height(ct.sections[gap], true, false, rh) - app::COMMIT_HEADER_HEIGHT;
  click(w->content[0] + 200, section_top(tab, gap) + 14);
  ASSERT_TRUE(wait("the section folded", [&] { return ct.sections[gap].collapsed; }));
  EXPECT_EQ(section_top(tab, moved), moved_before - body);

  // The open-file button of the renamed file opens it; at the same place a deleted file's header
  // has none, so the click folds it.
  ImGui::SetCurrentContext(w->gui);
  const float right = w->content[0] + w->content[2];
  click(app::commit_open_button_x(commit_of(tab).files[moved], right) + 10, section_top(tab, moved) + 14);
  ASSERT_TRUE(wait("moved.txt opened", [&] {
    app::Tab *t = app::active_tab(w);
    return t && app::tab_path(t) == root + "/moved.txt";
  }));
  ASSERT_FALSE(ct.sections[moved].collapsed);
  app::focus_step(w->workspace, w->workspace.active, 0);
  // The pane's content rectangle is the commit tab's once a frame has drawn it.
  const uint64_t seen = w->platform->frames;
  ASSERT_TRUE(wait("the commit tab drawn again", [&] { return w->platform->frames > seen + 1; }));
  ASSERT_EQ(app::active_tab(w), tab);
  ImGui::SetCurrentContext(w->gui);
  click(app::commit_open_button_x(commit_of(tab).files[gone], right) + 10, section_top(tab, gone) + 14);
  ASSERT_TRUE(wait("gone.txt folded", [&] { return ct.sections[gone].collapsed; }));
  EXPECT_EQ(app::active_tab(w), tab);
}

TEST_F(Commit_Window, OnlySectionsInViewAreMade) {
  open_repository();
  app::Tab *tab = open_commit("HEAD");
  ASSERT_TRUE(wait("every section in view drawn", [&] { return tab->commit->loaded_after != 0; }));
  const app::Commit_Tab &ct = *tab->commit;
  ASSERT_EQ(ct.sections.size(), 40u);
  size_t made = 0;
  while (made < ct.sections.size() && ct.sections[made].left) made++;
  EXPECT_GT(made, 0u);
  EXPECT_LT(made, ct.sections.size());
  for (size_t k = made; k < ct.sections.size(); k++) EXPECT_FALSE(ct.sections[k].left) << k;
  EXPECT_LT(section_top(tab, made - 1), w->content[1] + w->content[3]);
  EXPECT_GE(section_top(tab, made), w->content[1] + w->content[3]);
}

TEST_F(Commit_Window, WithoutRepositoryAndRevisionsGitRefuses) {
  app::Tab *none = open_commit("HEAD");
  ASSERT_TRUE(wait("a frame", [&] { return w->platform->frames > 2; }));
  EXPECT_EQ(app::commit_tab_status(*none->commit), "No git repository.");

  open_repository();
  const std::string written = home.dir / "written";
  const std::pair<std::string, std::string> cases[] = {
      {"nosuchrevision", "Could not read nosuchrevision: fatal: bad revision 'nosuchrevision'"},
      {"--output=" + written,
       "Could not read --output=" + written + ": fatal: bad revision '--output=" + written + "'"},
  };
  for (const auto &[revision, shown] : cases) {
    app::Tab *tab = open_commit(revision);
    ASSERT_TRUE(wait("the load's end", [&] { return tab->commit->job && tab->commit->job->done.load(); }));
    EXPECT_EQ(app::commit_tab_status(*tab->commit), shown);
    EXPECT_FALSE(std::filesystem::exists(written));
  }
}

}
