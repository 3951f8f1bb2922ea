// The update toast in real windows under Xvfb: shown only by its host (the focused window, then
// the last focused one), following the focus, and its buttons answering the offer.
#include "gui_fixture.h"

#include "app/shell/window.h"
#include "app/updates/update_toast.h"
#include "platform/updates.h"
#include "platform/window.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

namespace {

// Opens two real windows that share one global update state, announces offers with
// platform::on_found and looks into each window's own ImGui context for the toast. The updater is
// a fake that only counts the checks a user asks for, so nothing is downloaded. What a window
// shows is known only from its last drawn frame, so the tests wait for new frames or for a
// condition before they look.
struct Installing_Updater : platform::Updater {
  int user_checks = 0;
  bool start(std::string &) override { return true; }
  bool can_check_now() override { return true; }
  void check_in_background() override {}
  void check_by_user() override { user_checks++; }
  std::string user_agent() override { return "x"; }
  void set_user_agent(std::string_view) override {}
};

struct Update_Toast_Windows : ::testing::Test {
  app::App_Window *a = nullptr, *b = nullptr;
  Installing_Updater fake;

  void SetUp() override {
    fixture::start();
    // The state outlives a test, so it is cleared before the windows open and could draw an
    // earlier offer.
    platform::update_state = {};
    platform::update_state.updater = &fake;
    a = app::window_open();
    b = app::window_open();
    ASSERT_TRUE(a && b);
    glfwSetWindowPos(a->platform->handle, 0, 0);
    glfwSetWindowSize(a->platform->handle, 900, 600);
    glfwSetWindowPos(b->platform->handle, 300, 150);
    // At 300 wide this window gets a toast below the 340 cap, while the other, at 900, gets the
    // full width.
    glfwSetWindowSize(b->platform->handle, 300, 400);
    ASSERT_TRUE(fixture::shown(a->platform) && fixture::shown(b->platform));
  }
  void TearDown() override {
    // The state points at this fixture's fake, so the pointer goes before the fixture does.
    platform::update_state = {};
    // TearDown also runs after a failed ASSERT in SetUp, when either window may be null.
    if (b)
      app::window_close(b);
    if (a)
      app::window_close(a);
  }
  // The toast's region of the window's last frame, or none.
  static ImGuiWindow *toast(app::App_Window *w) {
    // FindWindowByName searches the current context only, so the context has to be this window's.
    ImGui::SetCurrentContext(w->gui);
    ImGuiWindow *t = ImGui::FindWindowByName("##update-toast");
    // ImGui keeps a window after it stops being submitted; only one active in the latest frame is
    // still on screen.
    return t && t->LastFrameActive == ImGui::GetFrameCount() ? t : nullptr;
  }
  static bool fresh_frames(app::App_Window *w) {
    uint64_t seen = w->platform->frames;
    return fixture::wait_until("frames", [&] {
      platform::stamp_activity(w->platform);
      // With 10 frames seen this waits for the 13th, so a frame already under way at the call is
      // not enough.
      return w->platform->frames > seen + 2;
    });
  }
  bool toast_only_in(app::App_Window *host, app::App_Window *other) {
    return fixture::wait_until("the toast in its host only", [&] {
      platform::stamp_activity(host->platform);
      platform::stamp_activity(other->platform);
      // Both halves must hold in the same poll, so a moment with the toast in both windows or in
      // neither doesn't pass.
      return toast(host) && !toast(other);
    });
  }
};

TEST_F(Update_Toast_Windows, OnlyTheHostShowsItAndItFollowsTheFocus) {
  ASSERT_TRUE(fixture::focus(b->platform));
  ASSERT_TRUE(fresh_frames(a) && fresh_frames(b));
  EXPECT_FALSE(toast(a) || toast(b)) << "no offer, no toast";

  platform::on_found("0.2.0");
  ASSERT_TRUE(toast_only_in(b, a));
  EXPECT_EQ(toast(b)->Size.x, 284) << "a 300-point window";
  ASSERT_TRUE(fixture::focus(a->platform));
  ASSERT_TRUE(toast_only_in(a, b));
  EXPECT_EQ(toast(a)->Size.x, 340);
}

TEST_F(Update_Toast_Windows, LaterRemovesTheOfferAndInstallNowStartsTheInstallingCheck) {
  ASSERT_TRUE(fixture::focus(a->platform));
  platform::on_found("0.2.0");
  ASSERT_TRUE(toast_only_in(a, b));
  auto click = [&](const char *label, bool primary) {
    ImGuiWindow *t = toast(a);
    ASSERT_NE(t, nullptr);
    ImGui::SetCurrentContext(a->gui);
    // The buttons are located from the toast's right edge, 12 in. With labels 70 and 30 wide and
    // that edge at 880, Install Now starts at 880 - 88 = 792 and Later at 792 - 46 = 746; the
    // clicks land at 802 and 754.
    float right = t->Pos.x + t->Size.x - 12;
    float x1 = right - (ui::text_width("Install Now") + 18);
    float x2 = x1 - (ui::text_width("Later") + 12 + 4);
    float x = primary ? x1 + 10 : x2 + 8, y = t->Pos.y + 12 + 10;
    ASSERT_TRUE(fixture::xdo("mousemove --window " + std::to_string(a->platform->x11_window) + " " +
                             std::to_string(int(x)) + " " + std::to_string(int(y)) + " click 1"))
        << label;
  };
  click("Later", false);
  ASSERT_TRUE(fixture::wait_until("the offer dropped", [] { return platform::update_state.version.empty(); }));
  EXPECT_FALSE(platform::update_state.install);
  ASSERT_TRUE(fresh_frames(a));
  EXPECT_EQ(toast(a), nullptr);

  platform::on_found("0.2.0");
  ASSERT_TRUE(toast_only_in(a, b));
  click("Install Now", true);
  ASSERT_TRUE(fixture::wait_until("the installing check", [&] { return fake.user_checks == 1; }));
  EXPECT_TRUE(platform::update_state.install);
  ASSERT_TRUE(fresh_frames(a));
  EXPECT_NE(toast(a), nullptr) << "the toast stays, showing progress";
  platform::on_dismiss();
  ASSERT_TRUE(fresh_frames(a));
  EXPECT_EQ(toast(a), nullptr);
}

}
