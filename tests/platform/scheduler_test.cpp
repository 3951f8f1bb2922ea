// The frame scheduler's rules on a fake clock: the loop's wait, wake-ups, deadlines, the pause
// after a second of idleness, at most 120 frames a second, no nested frames, and the temporary
// allocator kept while a dialog runs.
#include "platform/clock.h"
#include "platform/scheduler.h"
#include "platform/temp.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Nanoseconds, moved only by the tests, so no result depends on the machine's speed.
int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

constexpr int64_t MS = 1'000'000;

struct Scheduler : ::testing::Test {
  // Owns the windows. platform::windows holds bare pointers to them, which TearDown clears before
  // the fixture frees the windows.
  std::vector<std::unique_ptr<platform::Platform_Window>> owned;
  // Static because the frame procedures are static functions that get only the window. They
  // outlive a single test, so SetUp resets them.
  static inline int frames_a = 0, frames_b = 0;
  static inline bool ask_again = false;

  void SetUp() override {
    platform::clock = fake_clock;
    // Starts well above zero, so that times 5000 ms in the past stay positive and a real deadline
    // is never 0, the value for none.
    fake_now = 1'000'000 * MS;
    frames_a = frames_b = 0;
    ask_again = false;
    platform::windows.clear();
    platform::wake_everything = false;
    platform::frame_running = false;
    platform::modal_depth = 0;
  }
  void TearDown() override {
    platform::windows.clear();
    platform::current = nullptr;
    platform::clock = platform::monotonic_ns;
  }

  static void frame_a(platform::Platform_Window *w) {
    frames_a++;
    if (ask_again)
      w->wants_frame = true;
  }
  static void frame_b(platform::Platform_Window *) { frames_b++; }

  platform::Platform_Window *window(platform::Frame_Proc frame) {
    owned.push_back(std::make_unique<platform::Platform_Window>());
    platform::Platform_Window *w = owned.back().get();
    w->frame = frame;
    // The window counts as active at its creation, so its second before the pause starts here.
    w->last_activity = fake_now;
    w->shown = true;  // no native window to show
    platform::windows.push_back(w);
    return w;
  }

  // Runs the loop for a span of fake time, one turn per millisecond, drawing what is due.
  void run(int64_t span) {
    // Wakes are taken before frames, so a window resumed in a turn can draw in that same turn. The
    // end of the span gets no turn: run(9 * MS) from 0 has turns at 0 to 8 ms and leaves the clock
    // at 9.
    for (int64_t end = fake_now + span; fake_now < end; fake_now += MS) {
      platform::take_wakes(fake_now);
      platform::run_due_frames(fake_now);
    }
  }
};

TEST_F(Scheduler, WaitIsCutToTheNearestDeadlineAndNeverLongerThanHalfASecond) {
  EXPECT_EQ(platform::wait_timeout_ns(fake_now), 500 * MS) << "no windows";
  platform::Platform_Window *a = window(frame_a);
  a->paused = true;
  EXPECT_EQ(platform::wait_timeout_ns(fake_now), 500 * MS) << "a paused window without a deadline";
  struct Case {
    int64_t deadline_from_now;
    int64_t wait;
  };
  // A near deadline is the wait itself, 2000 ms is cut to 500, and a deadline passed or due now
  // gives 0, not a negative wait.
  for (Case c : {Case{80 * MS, 80 * MS}, Case{2000 * MS, 500 * MS}, Case{-5 * MS, 0}, Case{0, 0}}) {
    a->deadline = fake_now + c.deadline_from_now;
    EXPECT_EQ(platform::wait_timeout_ns(fake_now), c.wait) << "deadline " << c.deadline_from_now / MS << " ms ahead";
  }
  a->deadline = 0;
  a->paused = false;
  a->next_frame = fake_now + 3 * MS;
  EXPECT_EQ(platform::wait_timeout_ns(fake_now), 3 * MS) << "a running window's next frame";
}

TEST_F(Scheduler, WakeFlagsStampAndResumeExactlyTheirWindow) {
  platform::Platform_Window *a = window(frame_a), *b = window(frame_b);
  a->paused = b->paused = true;
  // Far beyond the second of idleness, so a stamp is told apart from a mere resume.
  int64_t old = fake_now - 5000 * MS;
  a->last_activity = b->last_activity = old;
  b->wake = true;
  platform::take_wakes(fake_now);
  EXPECT_TRUE(a->paused);
  EXPECT_EQ(a->last_activity, old);
  EXPECT_FALSE(b->paused);
  EXPECT_EQ(b->last_activity, fake_now);
  EXPECT_FALSE(b->wake);

  b->paused = true;
  platform::wake_everything = true;
  platform::take_wakes(fake_now);
  EXPECT_FALSE(a->paused);
  EXPECT_FALSE(b->paused);
  EXPECT_FALSE(platform::wake_everything);
}

TEST_F(Scheduler, AnExpiredDeadlineResumesWithoutStampingAndIsCleared) {
  platform::Platform_Window *a = window(frame_a);
  a->paused = true;
  int64_t old = fake_now - 5000 * MS;
  a->last_activity = old;
  a->deadline = fake_now + 10 * MS;
  platform::take_wakes(fake_now);
  EXPECT_TRUE(a->paused) << "the deadline lies ahead";
  run(9 * MS);
  EXPECT_EQ(frames_a, 0);
  // The turns of this run fall at 9 and 10 ms; the second one meets the deadline. The activity is
  // still 5 s old, so the window pauses again after that single frame.
  run(2 * MS);
  EXPECT_EQ(frames_a, 1) << "one frame at the deadline";
  EXPECT_EQ(a->deadline, 0);
  EXPECT_EQ(a->last_activity, old);
  EXPECT_TRUE(a->paused) << "idle for long: the frame pauses again";
}

TEST_F(Scheduler, PausesOneSecondAfterTheLastActivityUnlessAFrameAsks) {
  platform::Platform_Window *a = window(frame_a), *b = window(frame_b);
  run(900 * MS);
  EXPECT_FALSE(a->paused);
  EXPECT_FALSE(b->paused);
  run(200 * MS);
  EXPECT_TRUE(a->paused) << "1.1 s after creation without input";
  EXPECT_TRUE(b->paused);
  int a_frames = frames_a, b_frames = frames_b;
  run(3000 * MS);
  EXPECT_EQ(frames_a, a_frames) << "a paused window draws nothing";
  EXPECT_EQ(frames_b, b_frames);

  // Input reaches a through its callbacks, which stamp and resume it.
  platform::stamp_activity(a);
  // 500 ms lies within the second that follows the stamp, so a is still running when the next part
  // begins.
  run(500 * MS);
  EXPECT_GT(frames_a, a_frames);
  EXPECT_EQ(frames_b, b_frames) << "b is not resumed by a's input";

  ask_again = true;
  run(5000 * MS);
  EXPECT_FALSE(a->paused) << "a frame that asks for another keeps the window drawing";
  ask_again = false;
  // The last stamp is now 5.5 s old, so the first frame that does not ask for another lets the
  // window pause; 100 ms leaves room for several frames.
  run(100 * MS);
  EXPECT_TRUE(a->paused);
}

TEST_F(Scheduler, NeverMoreThan120FramesASecond) {
  platform::Platform_Window *a = window(frame_a);
  ask_again = true;
  std::vector<int64_t> starts;
  // Static so that the lambda below can use it without a capture and still convert to a plain
  // function pointer.
  static std::vector<int64_t> *record;
  record = &starts;
  a->frame = [](platform::Platform_Window *w) {
    record->push_back(platform::now_ns());
    w->wants_frame = true;
  };
  // Steps of 0.1 ms, because 120 frames a second means about 8.33 ms between frames. Turns a whole
  // millisecond apart would space them at least 9 ms and hide an interval slightly too short.
  for (int64_t end = fake_now + 3000 * MS; fake_now < end; fake_now += 100'000) platform::run_due_frames(fake_now);
  // Over 3 s this asks for more than 100 frames a second, so the checks below cannot pass just
  // because little was drawn.
  ASSERT_GT(starts.size(), 300u);
  for (size_t i = 1; i < starts.size(); i++)
    ASSERT_GE(starts[i] - starts[i - 1], platform::FRAME_INTERVAL_NS) << "frame " << i;
  // Frames i and i + 120 enclose 120 intervals, which together must exceed one second.
  for (size_t i = 0; i + 120 < starts.size(); i++)
    ASSERT_GT(starts[i + 120] - starts[i], 1000 * MS) << "121 frames within one second from frame " << i;
}

TEST_F(Scheduler, FramesDoNotNestAndTemporaryMemorySurvivesADialog) {
  platform::Platform_Window *a = window(frame_a);
  // Set by hand, as if a frame were on the stack. Both ways into a frame, display_link and
  // run_due_frames, must then refuse.
  platform::frame_running = true;
  platform::display_link(a);
  EXPECT_EQ(frames_a, 0) << "a frame is already running";
  platform::run_due_frames(fake_now);
  EXPECT_EQ(frames_a, 0);
  platform::frame_running = false;

  uint64_t generation = platform::temp_generation();
  // A dialog's own loop runs inside the call that opened it, and that caller may still hold
  // temporary memory. Frames go on being drawn, but neither they nor free_temp may reset the
  // allocator.
  platform::modal_depth = 1;
  platform::display_link(a);
  EXPECT_EQ(frames_a, 1);
  EXPECT_EQ(platform::temp_generation(), generation) << "not reset while a dialog runs";
  platform::free_temp();
  EXPECT_EQ(platform::temp_generation(), generation);
  platform::modal_depth = 0;
  // Longer than the interval between frames, so the rate limit leaves room for the next one.
  fake_now += 10 * MS;
  platform::display_link(a);
  EXPECT_EQ(platform::temp_generation(), generation + 1);
}

TEST_F(Scheduler, AWindowWithADialogIsDrawnByTheDialogNotTheScheduler) {
  platform::Platform_Window *a = window(frame_a);
  window(frame_b);
  // Not a real session: the scheduler needs only to see that it is not null and must not read
  // through it.
  a->dialog = reinterpret_cast<platform::Dialog_Session *>(1);
  run(50 * MS);
  EXPECT_EQ(frames_a, 0);
  // Shows that the loop did draw, so a's zero frames come from its dialog.
  EXPECT_GT(frames_b, 0);
  a->dialog = nullptr;
}

TEST(Temp, AllocationsAreAlignedAndLargeOnesFit) {
  void *small = platform::temp_alloc(3, 1);
  // Follows a 3-byte block, so the allocator has to pad to reach the 64-byte boundary.
  void *aligned = platform::temp_alloc(24, 64);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
  char *big = static_cast<char *>(platform::temp_alloc(1 << 20));
  // Writes the last byte of the 1 MiB block, to show that its full length is usable.
  big[(1 << 20) - 1] = 1;
  EXPECT_STREQ(platform::temp_string("title"), "title");
  platform::free_temp();
  EXPECT_EQ(platform::temp_bytes_in_use(), 0u);
}

}
