// The Git tab of a real window under Xvfb: its placeholder, rows of real git runs in their
// colours, expanding a row, following new entries only from the end, and no password of a
// remote URL anywhere in what it shows.
#include "gui_fixture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/commands.h"
#include "app/git/git_log.h"
#include "app/shell/panel.h"
#include "app/shell/window.h"
#include "git/git_fixture.h"
#include "git/job.h"
#include "platform/window.h"
#include "ui/git_log.h"
#include "ui/widgets.h"

namespace {

void run_args(git::Job *job) {
  if (git::job_run(job, job->params.args, job->params.input, false).ok)
    job->state = git::Job_State::Ok;
}

struct Git_Tab : ::testing::Test {
  git_fixture::Home home;
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;
  std::string repo;

  void SetUp() override {
    fixture::start();
    repo = home.repo("repo");
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1000, 700);
    ASSERT_TRUE(fixture::focus(p));
    app::register_commands();
    app::run_command(w, "git.showOutput");
    ASSERT_TRUE(w->panel.visible);
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
  }
  void frames(int n = 2) {
    uint64_t seen = p->frames;
    fixture::wait_until("frames", [&] {
      platform::stamp_activity(p);
      return p->frames > seen + uint64_t(n);
    });
  }
  void run(std::vector<std::string> args) {
    git::Job_Params params;
    params.args = std::move(args);
    git::Job *job = git::job_start(w->git_runner, repo, repo + "/.git", run_args, params, nullptr, nullptr);
    ASSERT_TRUE(fixture::wait_until("the job", [&] { return job->done.load(); }));
    git::job_destroy(job);
  }
  ImGuiWindow *log_region() {
    ImGui::SetCurrentContext(w->gui);
    for (ImGuiWindow *win : GImGui->Windows)
      if (std::string_view(win->Name).find("##git-log") != std::string_view::npos && win->Active)
        return win;
    return nullptr;
  }
  // How many vertices of the region's last frame are drawn in a palette colour.
  int vertices_in(uint32_t rgb) {
    ImGuiWindow *r = log_region();
    if (!r)
      return 0;
    uint32_t c = ui::gui_color(rgb);
    int n = 0;
    for (const ImDrawVert &v : r->DrawList->VtxBuffer) n += v.col == c;
    return n;
  }
  // Clicks the row of the entry at `index` (0 the first) of the region.
  void click_row(int index) {
    ImGuiWindow *r = log_region();
    ASSERT_NE(r, nullptr);
    float row = ImGui::GetTextLineHeight() + GImGui->Style.ItemSpacing.y;
    float y = r->Pos.y + 6 + row * float(index) + row / 2 - r->Scroll.y;
    ASSERT_TRUE(fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " " +
                             std::to_string(int(r->Pos.x + 100)) + " " + std::to_string(int(y)) + " click 1"));
    frames();
  }
};

TEST_F(Git_Tab, PlaceholderRowsAndColours) {
  frames();
  const theme::Palette &pal = ui::look().palette;
  ASSERT_NE(log_region(), nullptr) << "the Git tab is shown";
  EXPECT_GT(vertices_in(pal.overlay1), 0) << "No git commands have run yet.";
  EXPECT_EQ(vertices_in(pal.green), 0);

  run({"rev-parse", "HEAD"});
  run({"frobnicate"});
  frames();
  EXPECT_EQ(w->git_log.total, 2);
  EXPECT_GT(vertices_in(pal.green), 0) << "exit code 0";
  EXPECT_GT(vertices_in(pal.red), 0) << "exit code 1";
  EXPECT_EQ(vertices_in(pal.peach), 0) << "collapsed rows show no error";

  // The failed run expanded: its folder, and git's message in the error colour; twice: collapsed.
  int64_t id = w->git_log.batches.back().back().id;
  click_row(1);
  EXPECT_TRUE(w->git_log.expanded[id]);
  EXPECT_GT(vertices_in(pal.peach), 0);
  click_row(1);
  EXPECT_FALSE(w->git_log.expanded[id]);
  EXPECT_EQ(vertices_in(pal.peach), 0);
  click_row(0);
  EXPECT_GT(vertices_in(pal.subtext0), 0) << "the output of rev-parse";
}

TEST_F(Git_Tab, ACancelledRunInOverlay) {
  std::string ssh = home.dir.write("ssh", "#!/bin/sh\nexec sleep 30\n");
  chmod(ssh.c_str(), 0755);
  git::Job_Params params;
  params.args = {"-c", "core.sshCommand=" + ssh, "fetch", "ssh://example.invalid/r.git"};
  git::Job *job = git::job_start(w->git_runner, repo, "", run_args, params, nullptr, nullptr);
  ASSERT_TRUE(fixture::wait_until("git runs", [&] {
    std::lock_guard lock(job->control.mutex);
    return job->control.child != 0;
  }));
  git::job_destroy(job);
  frames();
  ASSERT_EQ(w->git_log.total, 1);
  EXPECT_TRUE(w->git_log.batches[0][0].cancelled);
  EXPECT_NE(ui::log_entry_outcome(w->git_log.batches[0][0]).find("cancelled  "), std::string::npos);
  const theme::Palette &pal = ui::look().palette;
  EXPECT_GT(vertices_in(pal.overlay1), 0);
  EXPECT_EQ(vertices_in(pal.red), 0);
  EXPECT_EQ(vertices_in(pal.green), 0);
}

TEST_F(Git_Tab, FollowsNewEntriesOnlyFromTheEnd) {
  for (int i = 0; i < 40; i++) run({"rev-parse", "--verify", "HEAD"});
  frames(4);
  ImGuiWindow *r = log_region();
  ASSERT_NE(r, nullptr);
  ASSERT_GT(r->ScrollMax.y, 0);
  EXPECT_GE(r->Scroll.y, r->ScrollMax.y - 4) << "it followed the new entries";
  // Scrolled up: a new entry leaves the view where it is.
  ImGui::SetScrollY(r, 0);
  frames();
  run({"status"});
  frames(4);
  EXPECT_EQ(log_region()->Scroll.y, 0);
  // Back within 4 pixels of the end: it follows again.
  ImGui::SetScrollY(log_region(), log_region()->ScrollMax.y - 3);
  frames();
  run({"status"});
  frames(4);
  EXPECT_GE(log_region()->Scroll.y, log_region()->ScrollMax.y - 0.5f);
}

TEST_F(Git_Tab, NoPasswordInWhatItShows) {
  const std::string url = "https://user:s3cr3t@example.invalid/r.git";
  git_fixture::Home::sh(repo, "git remote add origin '" + url + "'");
  run({"config", "--get", "remote.origin.url"});
  run({"remote", "-v"});
  run({"ls-remote", url});
  frames();
  ASSERT_EQ(w->git_log.total, 3);
  for (auto &batch : w->git_log.batches)
    for (git::Log_Entry &e : batch) {
      w->git_log.expanded[e.id] = true;
      std::string shown = ui::log_entry_label(e, true) + "in " + e.folder + e.output + e.error;
      EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << shown;
    }
  frames();
}

}
