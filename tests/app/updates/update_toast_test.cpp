// The update toast's measures and the update command, with and without an update framework.
#include "app/updates/update_toast.h"

#include "platform/dialogs.h"
#include "platform/updates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the toast's two measures against tables of cases, then runs the update command against
// the global platform::update_state, first with no updater and then with a fake that counts the
// checks. Alerts go through platform::alert_answerer into toast_alerts, so no dialog has to be
// answered. The command test clears both globals when it finishes, because the state would
// otherwise keep pointing at a fake that lived on its stack.
TEST(Update_Toast, WidthFollowsTheWindowUpTo340Points) {
  // The width is the window's less 16, capped at 340: 355 gives 339 and 356 is the first to reach
  // the cap.
  struct Case {
    float display, width;
  } cases[] = {{300, 284}, {355, 339}, {356, 340}, {1280, 340}};
  for (const Case &c : cases) EXPECT_EQ(app::update_toast_width(c.display), c.width) << c.display;
}

TEST(Update_Toast, TheProgressBarIsEmptyUntilBytesArriveThenAtLeast8Points) {
  // On a bar of 200, half the bytes fill 100; one byte in a million would come to 0.0002, so the
  // floor of 8 applies.
  struct Case {
    uint64_t received, expected;
    float fill;
  } cases[] = {
      {0, 0, 0},                  // length unknown
      {5, 0, 0},                  // still unknown
      {0, 1'000'000, 0},          // nothing yet
      {1, 1'000'000, 8},          // a sliver is 8 points
      {500'000, 1'000'000, 100},  // half
      {1'000'000, 1'000'000, 200},
      {2'000'000, 1'000'000, 200},  // never past the bar
  };
  for (const Case &c : cases)
    EXPECT_EQ(app::update_progress_fill(c.received, c.expected, 200), c.fill) << c.received << " of " << c.expected;
}

std::vector<platform::Alert> toast_alerts;
int take_toast_alert(const platform::Alert &a) {
  toast_alerts.push_back(a);
  return 0;
}

struct Checking_Updater : platform::Updater {
  int user_checks = 0;
  bool start(std::string &) override { return true; }
  bool can_check_now() override { return true; }
  void check_in_background() override {}
  void check_by_user() override { user_checks++; }
  std::string user_agent() override { return "x"; }
  void set_user_agent(std::string_view) override {}
};

TEST(Update_Command, WithoutAFrameworkItSaysUpdatesAreOffElseItChecks) {
  platform::update_state = {};
  platform::alert_answerer = take_toast_alert;
  toast_alerts.clear();
  app::check_for_updates(nullptr);
  ASSERT_EQ(toast_alerts.size(), 1u);
  EXPECT_EQ(toast_alerts[0].message, "Updates are off in this build");
  EXPECT_EQ(toast_alerts[0].informative, "Only signed releases of Orvex can update themselves.");
  EXPECT_FALSE(platform::update_state.user_check);

  Checking_Updater fake;
  platform::update_state.updater = &fake;
  app::check_for_updates(nullptr);
  // Still the one alert from the first call: with an updater set the command checks instead of
  // explaining.
  EXPECT_EQ(toast_alerts.size(), 1u);
  EXPECT_EQ(fake.user_checks, 1);
  EXPECT_TRUE(platform::update_state.user_check);
  platform::update_state = {};
  platform::alert_answerer = nullptr;
}

}
