// Frame pacing with two real windows and real input: idle windows stop drawing a second after
// their last activity, and exactly the window an event belongs to draws again. The timing checks
// are bounds with wide margins, so that a loaded machine cannot make them fail; everything else
// waits for the frame it checks.
#include "gui_fixture.h"

#include "platform/clock.h"
#include "platform/scheduler.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using fixture::Test_Window;

constexpr int64_t MS = 1'000'000;

struct Pacing : ::testing::Test {
  Test_Window *a = nullptr, *b = nullptr;
  void SetUp() override {
    fixture::start();
    // The pointer rests outside both windows, so that moving it enters exactly one of them.
    ASSERT_TRUE(fixture::xdo("mousemove 1200 760"));
    a = fixture::open(0, 0, 500, 400);
    b = fixture::open(520, 0, 500, 400);
    ASSERT_TRUE(fixture::shown(a));
    ASSERT_TRUE(fixture::shown(b));
    ASSERT_TRUE(fixture::focus(a));
  }
  void TearDown() override {
    fixture::close(a);
    fixture::close(b);
  }
  bool both_paused() {
    return fixture::wait_until("both windows to pause", [&] { return a->p->paused && b->p->paused; });
  }
  // A frame of the window after the events so far.
  static bool draws(Test_Window *t, int frames_before) {
    return fixture::wait_until("a frame of window " + fixture::id(t), [&] { return t->frames > frames_before; });
  }
};

TEST_F(Pacing, IdleWindowsPauseAndExactlyTheEventResumesThem) {
  ASSERT_TRUE(both_paused());
  for (Test_Window *t : {a, b})
    EXPECT_GE(platform::now_ns() - t->p->last_activity, platform::IDLE_PAUSE_NS) << "a second after its last activity";
  int fa = a->frames, fb = b->frames;
  fixture::observe_for(600);
  EXPECT_EQ(a->frames, fa) << "paused windows draw nothing";
  EXPECT_EQ(b->frames, fb);

  // A key goes to the focused window a.
  ASSERT_TRUE(fixture::xdo("key a"));
  draws(a, fa);
  EXPECT_GT(a->frames, fa);
  EXPECT_EQ(b->frames, fb) << "b takes no part in a's key";
  EXPECT_TRUE(b->p->paused);

  // A worker's wake flag, while a still draws.
  std::thread([p = b->p] { platform::wake(p); }).join();
  draws(b, fb);
  EXPECT_GT(b->frames, fb);
  ASSERT_TRUE(both_paused());

  // The pointer moves into b.
  fa = a->frames;
  fb = b->frames;
  ASSERT_TRUE(fixture::xdo("mousemove --window " + fixture::id(b) + " 200 200"));
  draws(b, fb);
  EXPECT_GT(b->frames, fb);
  EXPECT_EQ(a->frames, fa);
  EXPECT_TRUE(a->p->paused);

  // An expired deadline, on the still paused a: a frame at the deadline, none before it.
  fa = a->frames;
  int64_t deadline = platform::now_ns() + 400 * MS;
  int64_t first_frame = 0;
  a->in_frame = [&](Test_Window &) {
    if (!first_frame)
      first_frame = platform::now_ns();
  };
  platform::set_deadline(a->p, deadline);
  ASSERT_TRUE(draws(a, fa));
  EXPECT_GE(first_frame, deadline) << "nothing before the deadline";
  EXPECT_EQ(a->p->deadline, 0);
  a->in_frame = nullptr;

  // The global wake flag resumes both.
  ASSERT_TRUE(both_paused());
  fa = a->frames;
  fb = b->frames;
  std::thread([] { platform::wake_all(); }).join();
  draws(a, fa);
  draws(b, fb);
  EXPECT_GT(a->frames, fa);
  EXPECT_GT(b->frames, fb);
}

TEST_F(Pacing, AFrameThatAsksForAnotherKeepsDrawingAtMost120ASecond) {
  a->keep_drawing = true;
  b->keep_drawing = true;
  platform::wake_all();
  draws(a, a->frames);
  draws(b, b->frames);
  int fa = a->frames, fb = b->frames;
  int64_t start = platform::now_ns();
  // Long past the idle pause, and until a has drawn its frames however slowly the machine runs.
  fixture::wait_until("a to keep drawing past the idle pause",
                      [&] { return platform::now_ns() - start >= 1200 * MS && a->frames - fa > 10; });
  double seconds = double(platform::now_ns() - start) / 1e9;
  EXPECT_LE(a->frames - fa, int(120 * seconds) + 1);
  EXPECT_LE(b->frames - fb, int(120 * seconds) + 1);
  EXPECT_GT(a->frames - fa, 10) << "it does keep drawing";
  EXPECT_FALSE(a->p->paused) << "no pause while frames ask for more, long after the last input";
  a->keep_drawing = false;
  b->keep_drawing = false;
  EXPECT_TRUE(both_paused());
}

TEST_F(Pacing, TheWaitIsCutToTheNearestDeadlineAndNeverPastHalfASecond) {
  ASSERT_TRUE(both_paused());
  int64_t start = platform::now_ns();
  platform::set_deadline(b->p, start + 120 * MS);
  platform::wait_events(start);
  EXPECT_LT(platform::now_ns() - start, 420 * MS) << "the deadline cuts the wait";
  platform::take_wakes(platform::now_ns());
  ASSERT_TRUE(both_paused());

  // With no deadline the wait ends by itself within half a second (or earlier on an event).
  start = platform::now_ns();
  platform::wait_events(start);
  EXPECT_LT(platform::now_ns() - start, 800 * MS);
}

}
