// The update driver against a fake framework: what it records of a found update, the answers it
// gives the framework, the alerts and standard-error lines of each outcome, and its two timers on
// a fake clock. This build has no framework at all: without one every path stays off.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/updates.h"
#include "platform/version.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Nanoseconds, moved by the tests alone, so that a wait of minutes takes no real time.
int64_t update_now = 0;
int64_t update_clock() { return update_now; }
constexpr int64_t SECOND = 1'000'000'000;

// Stands in for the framework: it logs the calls that start something, in order, and lets a test
// refuse the start or a check through `starts` and `can_check`.
struct Fake_Updater : platform::Updater {
  std::vector<std::string> calls;
  bool can_check = true;
  bool starts = true;
  std::string agent = "Updater/2.6 Framework";
  bool start(std::string &error) override {
    calls.push_back("start");
    if (!starts)
      error = "no appcast";
    return starts;
  }
  bool can_check_now() override { return can_check; }
  void check_in_background() override { calls.push_back("background"); }
  void check_by_user() override { calls.push_back("user"); }
  std::string user_agent() override { return agent; }
  void set_user_agent(std::string_view a) override { agent = std::string(a); }
};

std::vector<platform::Alert> update_alerts;
// Answers at once with 0 and keeps a copy, so the tests can compare the wording without a dialog
// being shown.
int update_answer_alert(const platform::Alert &a) {
  update_alerts.push_back(a);
  return 0;
}
int update_changes = 0;
void count_update_change() { update_changes++; }

// The driver keeps its state, hooks and clock in globals, so they are set before each test and put
// back after it.
struct Updates : ::testing::Test {
  Fake_Updater fake;
  void SetUp() override {
    platform::update_state = {};
    platform::on_update_changed = count_update_change;
    platform::clock = update_clock;
    platform::alert_answerer = update_answer_alert;
    // update_deadline returns 0 when no timer is set, so the clock starts well above 0 to keep
    // real deadlines apart from that.
    update_now = 1000 * SECOND;
    update_changes = 0;
    update_alerts.clear();
  }
  void TearDown() override {
    // The state may still point at `fake`, which dies with the fixture, so it is cleared here.
    platform::update_state = {};
    platform::on_update_changed = nullptr;
    platform::clock = platform::monotonic_ns;
    platform::alert_answerer = nullptr;
    unsetenv("ORVEX_UPDATE_FEED");
  }
  // Starting logs "start" and "background"; both are cleared so that a test sees just the calls it
  // causes.
  void install_fake() {
    platform::update_start_with(&fake, "312", "nightly");
    fake.calls.clear();
  }
};

TEST_F(Updates, WithoutAFrameworkNothingTurnsOnEvenWithAFeedNamed) {
  setenv("ORVEX_UPDATE_FEED", "https://example.invalid/feed.xml", 1);
  platform::update_start();
  EXPECT_EQ(platform::update_state.updater, nullptr);
  EXPECT_FALSE(platform::update_check_by_user());
  EXPECT_FALSE(platform::update_state.user_check);
  EXPECT_EQ(platform::update_deadline(), 0);
  // The feed variable only names the feed a framework would read.
  EXPECT_EQ(platform::on_feed_url(), "https://example.invalid/feed.xml");
  setenv("ORVEX_UPDATE_FEED", "", 1);
  EXPECT_EQ(platform::on_feed_url(), "");
}

TEST_F(Updates, StartingSetsTheUserAgentAndChecksInTheBackground) {
  platform::update_start_with(&fake, "312", "nightly");
  EXPECT_EQ(fake.agent, "Updater/2.6 (312; nightly) Framework");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"start", "background"}));
  EXPECT_EQ(platform::update_state.updater, &fake);

  // The bracketed part goes in at the first space, and the rest follows unchanged, later spaces
  // included. An agent without a space gets it at the end, with a trailing space.
  struct Case {
    const char *agent, *want;
  } cases[] = {
      {"Updater/2.6 Framework extra", "Updater/2.6 (7; ) Framework extra"},
      {"Updater/2.6", "Updater/2.6 (7; ) "},
      {"", " (7; ) "},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::update_user_agent(c.agent, "7", ""), c.want) << c.agent;
}

TEST_F(Updates, AFrameworkThatCannotStartTurnsUpdatesOff) {
  fake.starts = false;
  testing::internal::CaptureStderr();
  platform::update_start_with(&fake, "1", "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvex: updates are off: no appcast\n");
  EXPECT_EQ(platform::update_state.updater, nullptr);
  // A failed start must not be followed by the background check.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"start"}));
}

TEST_F(Updates, AFoundVersionIsOfferedOnceAndLaterDropsTheOffer) {
  install_fake();
  // The framework is told Dismiss although the version is kept: the offer lives in the program's
  // own state, and installing later needs a new check.
  EXPECT_EQ(platform::on_found("0.2.0"), platform::Update_Reply::Dismiss);
  EXPECT_EQ(platform::update_state.version, "0.2.0");
  EXPECT_EQ(update_changes, 1);
  // The same version again announces nothing.
  EXPECT_EQ(platform::on_found("0.2.0"), platform::Update_Reply::Dismiss);
  EXPECT_EQ(update_changes, 1);

  // True means later: the offer is dropped and no check is started.
  platform::update_answer(true);
  EXPECT_EQ(platform::update_state.version, "");
  EXPECT_FALSE(platform::update_state.install);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(update_changes, 2);
  // A later check that finds it offers it again.
  platform::on_found("0.2.0");
  EXPECT_EQ(platform::update_state.version, "0.2.0");
  // An answer without an offer does nothing.
  platform::update_state.version.clear();
  platform::update_answer(false);
  EXPECT_FALSE(platform::update_state.install);
}

TEST_F(Updates, InstallNowRunsAUserCheckThatInstallsAndReportsProgress) {
  install_fake();
  platform::on_found("0.2.0");
  // Left over from an earlier download; starting the installation must set both back to 0, or the
  // bar would begin at 3 of 5.
  platform::update_state.expected = 5;
  platform::update_state.received = 3;
  platform::update_answer(false);
  // A reference, so the checks below see the state as each call changes it.
  const platform::Update_State &s = platform::update_state;
  EXPECT_TRUE(s.install);
  EXPECT_TRUE(s.busy);
  EXPECT_TRUE(s.user_check);
  EXPECT_EQ(s.expected, 0u);
  EXPECT_EQ(s.received, 0u);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"user"}));
  // The same call was answered Dismiss above. With `install` set, finding the version now lets the
  // framework go on.
  EXPECT_EQ(platform::on_found("0.2.0"), platform::Update_Reply::Install);
  EXPECT_EQ(platform::on_ready(), platform::Update_Reply::Install);

  int before = update_changes;
  platform::on_download_length(1'000'000);
  platform::on_download_data(1);
  platform::on_download_data(499'999);
  EXPECT_EQ(s.expected, 1'000'000u);
  EXPECT_EQ(s.received, 500'000u);
  platform::on_download_done();
  // 1 + 499,999 gives 500,000 of 1,000,000, yet the end of the download fills the bar. The four
  // changes are the length, two pieces of data and the end.
  EXPECT_EQ(s.expected, 1'000'000u);
  EXPECT_EQ(s.received, 1'000'000u);
  EXPECT_EQ(update_changes, before + 4);

  // The framework's dismissal ends the installation.
  platform::on_dismiss();
  EXPECT_FALSE(s.install);
  EXPECT_FALSE(s.busy);
  EXPECT_FALSE(s.user_check);
  // With the installation over, an update that is ready is no longer let through.
  EXPECT_EQ(platform::on_ready(), platform::Update_Reply::Dismiss);
}

TEST_F(Updates, ADownloadOfUnknownLengthEndsWithAFullBar) {
  install_fake();
  platform::on_download_done();
  // No length and no data came, so both become 1: the fraction is 1 instead of 0 divided by 0.
  EXPECT_EQ(platform::update_state.expected, 1u);
  EXPECT_EQ(platform::update_state.received, 1u);
}

TEST_F(Updates, AnInstallingCheckThatCannotStartIsTriedAgainEverySecond) {
  install_fake();
  platform::on_found("0.2.0");
  fake.can_check = false;
  platform::update_answer(false);
  EXPECT_TRUE(fake.calls.empty());
  // The clock stands at 1000 s, so the first try is due at 1001 s. One nanosecond earlier nothing
  // may happen.
  EXPECT_EQ(platform::update_deadline(), update_now + SECOND);
  platform::update_timers(update_now + SECOND - 1);
  EXPECT_TRUE(fake.calls.empty());
  update_now += SECOND;
  platform::update_timers(update_now);
  EXPECT_TRUE(fake.calls.empty());
  // The try at 1001 s is refused as well, and the next is set one second from then, at 1002 s.
  // That one succeeds and clears the timer.
  EXPECT_EQ(platform::update_deadline(), update_now + SECOND);
  fake.can_check = true;
  update_now += SECOND;
  platform::update_timers(update_now);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"user"}));
  EXPECT_EQ(platform::update_deadline(), 0);
  // The framework's own start-install call does nothing once the installation is over.
  platform::on_dismiss();
  platform::on_start_install();
  EXPECT_EQ(fake.calls.size(), 1u);
}

TEST_F(Updates, AUserCheckSaysWhatItFoundABackgroundCheckOnlyItsErrors) {
  install_fake();
  ASSERT_TRUE(platform::update_check_by_user());
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"user"}));
  platform::on_not_found();
  ASSERT_EQ(update_alerts.size(), 1u);
  EXPECT_EQ(update_alerts[0].message, "Orvex is up to date");
  EXPECT_EQ(update_alerts[0].informative, "You have " + platform::bundle_version() + ", the newest version.");
  // The user's check ends with its answer, so the next check has to be started anew to count as
  // the user's.
  EXPECT_FALSE(platform::update_state.user_check);

  platform::update_check_by_user();
  platform::on_error({"The feed is malformed.", false});
  ASSERT_EQ(update_alerts.size(), 2u);
  EXPECT_EQ(update_alerts[1].message, "Orvex couldn't update");
  EXPECT_EQ(update_alerts[1].informative, "The feed is malformed.");

  // Background checks: nothing found says nothing, an error goes to standard error.
  testing::internal::CaptureStderr();
  // No user check is running now, so the same two calls take the quiet path and the alert count
  // stays at 2.
  platform::on_not_found();
  platform::on_error({"The feed is malformed.", false});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvex: update check failed: The feed is malformed.\n");
  EXPECT_EQ(update_alerts.size(), 2u);
}

TEST_F(Updates, OnlyANetworkErrorOfABackgroundCheckIsRetriedOnce) {
  install_fake();
  platform::Update_Error network{"The network is down.", true};
  platform::Update_Error other{"The feed is malformed.", false};
  testing::internal::CaptureStderr();
  // None of these three sets a timer: a user's check is not retried, the second error is not a
  // network one, and the third cycle has no error.
  platform::on_cycle_finished(platform::Check_Kind::User, &network);
  platform::on_cycle_finished(platform::Check_Kind::Background, &other);
  platform::on_cycle_finished(platform::Check_Kind::Background, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(platform::update_deadline(), 0);

  testing::internal::CaptureStderr();
  int64_t first = update_now;
  platform::on_cycle_finished(platform::Check_Kind::Background, &network);
  // The first failure, at 1000 s, sets the retry for 1600 s. The second, at 1100 s, moves it to
  // 1700 s instead of adding another.
  update_now += 100 * SECOND;
  platform::on_cycle_finished(platform::Check_Kind::Background, &network);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orvex: update check failed, trying again in 10 minutes: The network is down.\n"
            "orvex: update check failed, trying again in 10 minutes: The network is down.\n");
  // One retry, 600 s after the later failure.
  platform::update_timers(first + 600 * SECOND);
  EXPECT_TRUE(fake.calls.empty());
  platform::update_timers(update_now + 600 * SECOND);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"background"}));
  // The timer was used up by the retry, so 2300 s brings no second one.
  platform::update_timers(update_now + 1200 * SECOND);
  EXPECT_EQ(fake.calls.size(), 1u);
  // A retry that comes while a check runs starts none.
  fake.can_check = false;
  platform::on_retry();
  EXPECT_EQ(fake.calls.size(), 1u);
}

TEST_F(Updates, TheFrameworkIsToldWhatItMaySendAndAsksNobody) {
  platform::Update_Permission p = platform::on_permission();
  EXPECT_TRUE(p.automatic_checks);
  EXPECT_FALSE(p.send_profile);
  // The whole list is compared in order, so a key added to what may be sent fails here.
  EXPECT_EQ(platform::on_allowed_profile_keys(),
            (std::vector<std::string>{"appVersion", "osVersion", "cputype", "lang"}));
}

}
