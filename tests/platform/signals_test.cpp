// The signals that ask the program to end: each is recorded once for the loop to take, and one
// that arrives while the loop waits for the window system ends the wait.
#include "gui_fixture.h"

#include "platform/clock.h"
#include "platform/signals.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

TEST(QuitSignals, TermHangUpAndInterruptAreEachTakenOnce) {
  platform::install_quit_signals();
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    raise(sig);
    EXPECT_TRUE(platform::quit_signal_pending()) << sig;
    EXPECT_EQ(platform::take_quit_signal(), sig);
    EXPECT_FALSE(platform::quit_signal_pending()) << sig;
    EXPECT_EQ(platform::take_quit_signal(), 0) << "taken once: " << sig;
  }
  platform::install_quit_signals();
  raise(SIGTERM);
  EXPECT_EQ(platform::take_quit_signal(), SIGTERM) << "installing again keeps the handlers working";
}

TEST(QuitSignals, ASignalIgnoredFromTheStartStaysIgnored) {
  // As `nohup orvex` and `orvex &` in a script start it.
  std::signal(SIGHUP, SIG_IGN);
  platform::install_quit_signals();
  raise(SIGHUP);
  EXPECT_EQ(platform::take_quit_signal(), 0);
  raise(SIGTERM);
  EXPECT_EQ(platform::take_quit_signal(), SIGTERM) << "the others are still taken";
  std::signal(SIGHUP, SIG_DFL);
  platform::install_quit_signals();
}

TEST(QuitSignals, ASignalEndsTheWaitForTheWindowSystem) {
  fixture::start();
  platform::install_quit_signals();
  // Sent from another thread, as a signal from outside arrives: before or during the wait, the
  // wait ends, while without the wake it would last the whole minute.
  std::thread sender([] { kill(getpid(), SIGTERM); });
  int64_t start = platform::now_ns();
  int sig = 0;
  while (sig == 0 && platform::now_ns() - start < 60'000'000'000) {
    glfwWaitEventsTimeout(60);
    sig = platform::take_quit_signal();
  }
  sender.join();
  EXPECT_EQ(sig, SIGTERM);
  EXPECT_LT(platform::now_ns() - start, 60'000'000'000);
}

}
