// The start after a crash offers the newest report once, "acknowledged" written before the alert
// shows, and not at all while a UI script or a replay drives the program; Return opens the report
// in the program.
#include "app/shell/crash_offer.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "support/temp_dir.h"

namespace {

struct Shown {
  platform::Alert alert;
  std::string acknowledged_then;
};
std::vector<Shown> shown_alerts;
std::string offer_logs;

int answer_ok(const platform::Alert &a) {
  shown_alerts.push_back({a, test_support::read_all(offer_logs + "/acknowledged")});
  return 1;
}

TEST(CrashOffer, TheNewestReportIsOfferedOnceAfterItIsAcknowledged) {
  test_support::Temp_Dir logs;
  offer_logs = logs.path.string();
  logs.write("crash-20261201-101010-11.log", "older");
  logs.write("crash-20261217-230000-42.log", "newer");
  logs.write("acknowledged", "crash-20261201-101010-11.log");
  shown_alerts.clear();
  platform::alert_answerer = answer_ok;
  std::vector<std::string> opened;
  auto open = [&](const std::string &path) { opened.push_back(path); };
  app::offer_crash_report(offer_logs, open);
  app::offer_crash_report(offer_logs, open);
  platform::alert_answerer = nullptr;
  ASSERT_EQ(shown_alerts.size(), 1u) << "once";
  const platform::Alert &a = shown_alerts[0].alert;
  EXPECT_EQ(a.message, "Orvex quit unexpectedly");
  EXPECT_EQ(a.informative, "Its crash report, crash-20261217-230000-42.log, is in the logs folder.");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"Open Report", "Show in File Manager", "OK"}));
  EXPECT_EQ(a.escape_button, 2);
  EXPECT_EQ(shown_alerts[0].acknowledged_then, "crash-20261217-230000-42.log") << "written before the alert";
  EXPECT_TRUE(opened.empty()) << "OK opens nothing";
}

// Return, the first button, opens the report itself in the program: the file manager, through
// xdg-open, fails without a word where the desktop has no handler for folders.
TEST(CrashOffer, ReturnOpensTheReportInTheProgram) {
  test_support::Temp_Dir logs;
  logs.write("crash-20261217-230000-42.log", "report");
  platform::alert_answerer = [](const platform::Alert &) { return platform::FIRST_BUTTON; };
  std::vector<std::string> opened;
  app::offer_crash_report(logs.path.string(), [&](const std::string &path) { opened.push_back(path); });
  platform::alert_answerer = nullptr;
  EXPECT_EQ(opened, (std::vector<std::string>{logs.path.string() + "/crash-20261217-230000-42.log"}));
}

TEST(CrashOffer, NotWhileAScriptOrAReplayRuns) {
  struct Case {
    const char *script, *replay;
    bool wanted;
  } cases[] = {
      {nullptr, nullptr, true}, {"", "", true}, {"script.json", nullptr, false}, {nullptr, "replay.bin", false}};
  for (const Case &c : cases) {
    c.script ? setenv("ORVEX_UI_SCRIPT", c.script, 1) : unsetenv("ORVEX_UI_SCRIPT");
    c.replay ? setenv("ORVEX_PERF_REPLAY", c.replay, 1) : unsetenv("ORVEX_PERF_REPLAY");
    EXPECT_EQ(app::crash_offer_wanted(), c.wanted) << (c.script ? c.script : "-") << " " << (c.replay ? c.replay : "-");
  }
  unsetenv("ORVEX_UI_SCRIPT");
  unsetenv("ORVEX_PERF_REPLAY");
}

}  // namespace
