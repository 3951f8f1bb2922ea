// The video tab in real windows under Xvfb, on clips ffmpeg makes, its sound going to ALSA's file
// device in a temporary HOME: which files play and which show the error screen, the status items,
// the commands and their keys, stepping, the end of a clip and its loop, scrubbing with the mouse,
// the bar hiding during playback, zoom, the context menu, and the picture shown after a precise
// seek against the frame ffmpeg decodes at that time.
#include "../app_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/viewers/viewer_format.h"
#include "platform/clock.h"
#include "app/viewers/image_zoom.h"
#include "app/viewers/video_view.h"
#include "platform/gui.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "project/run_program.h"
#include "sound_fixture.h"
#include "support/temp_dir.h"

namespace {

using app::Video_View;
using platform::Video_State;

// The helpers build on each other: wait polls, drawn waits for frames, xdo_in and move send input
// and then wait for drawing, and ready, shown and seek_paused bring a clip into a known state
// before a test acts on it.
struct Video_Window : app_window::Window_Test {
  // Constructed with the fixture, so it is in place before SetUp opens a window or a test creates
  // a player.
  sound_fixture::Sound_Home sound;

  void SetUp() override {
    start("{}\n");
    // A fatal failure in a called function only leaves that function; the macro makes SetUp stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(open_pump(1100));
    open_main(1000, 720);
  }
  // Each poll stamps activity on all the app's windows before it asks the condition. Conditions
  // run many times, so they must bear being repeated.
  bool wait(const std::string &what, const std::function<bool()> &done) {
    return fixture::wait_until(what, [&] {
      for (app::App_Window *o : app::shared.windows) platform::stamp_activity(o->platform);
      return done();
    });
  }
  // With the count at 10 this passes at 12, so what the first frame changes has a second frame to
  // show in.
  bool drawn() {
    const uint64_t start = w->platform->frames;
    return wait("two frames drawn", [&] { return w->platform->frames > start + 1; });
  }
  // Values read after this come from frames drawn since the input was sent. If sending fails, the
  // wait is skipped.
  bool xdo_in(const std::string &what) { return fixture::xdo(what) && drawn(); }
  // The position is relative to the window and cut to whole pixels, so checks on positions need a
  // pixel of tolerance.
  bool move(float x, float y) {
    return xdo_in("mousemove --window " + window_id() + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
  }

  // A clip of `seconds` of test pictures (a key frame every second) with a tone, by ffmpeg.
  std::string make(const std::string &name, const std::vector<std::string> &codecs, double seconds = 4,
                   const std::string &size = "320x240", bool picture = true, bool sound = true) {
    // ffmpeg applies options to the file named after them, which fixes the order here: the inputs,
    // then the encoder options, then the output path at the very end.
    const std::string path = dir / name;
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    const std::string d = std::to_string(seconds);
    if (picture)
      args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + d});
    // This is the parameter, which hides the fixture's member of the same name.
    if (sound)
      args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d});
    // At 25 pictures a second, a group of exactly 25 with scene cuts off puts key frames at 0, 1,
    // 2 s and so on. A precise seek to 1.52 s therefore has to decode on from the one at 1 s.
    if (picture)
      for (const char *a : {"-pix_fmt", "yuv420p", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0"})
        args.push_back(a);
    args.insert(args.end(), codecs.begin(), codecs.end());
    // One thread an encoder: libvpx's VP8 encoder spins while it waits for its threads.
    args.insert(args.end(), {"-threads", "1", path});
    project_test::Program_Run run = project_test::run_program(args, dir.path.string(), {"PATH=/usr/bin:/bin"});
    // gtest's ASSERT macros work only in functions returning void, so a failed encode marks the
    // test as failed and the path is returned all the same.
    EXPECT_EQ(run.status, 0) << name << ": " << run.out;
    return path;
  }
  std::string mp4(double seconds = 4, const std::string &size = "320x240", const std::string &name = "clip.mp4") {
    return make(name, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, seconds, size);
  }

  // The result is borrowed from the tab and is null when no tab opened.
  Video_View *open(const std::string &path) {
    app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Video, path, false);
    EXPECT_TRUE(tab && tab->video);
    return tab ? tab->video.get() : nullptr;
  }
  // Either outcome ends the wait, so a clip that fails is reported at once with its error instead
  // of running into the timeout.
  bool ready(Video_View *v) {
    return wait("the clip ready or failed",
                [&] { return !v->error.empty() || app::mp_state(v->media) == Video_State::Ready; }) &&
           v->error.empty();
  }
  // Ready, its first picture shown.
  bool shown(Video_View *v) {
    return ready(v) && wait("a picture shown", [&] { return v->ring != nullptr; });
  }
  std::vector<std::string> status_items() {
    app::Status_Info s = app::status_record(w, platform::now_ns());
    return std::vector<std::string>(s.items.begin(), s.items.end());
  }
  // Pauses before seeking so that the clock stays at the target. The clock alone isn't enough: the
  // old picture may still be on screen when it already reads t, so the time of the shown picture
  // is checked too, to within little more than one 0.04 s frame.
  bool seek_paused(Video_View *v, double t) {
    app::mp_set_rate(v->media, 0);
    app::mp_seek(v->media, false, t);
    return wait("paused at " + std::to_string(t), [&] {
      return !app::mp_playing(v->media) && std::abs(app::mp_time(v->media) - t) < 0.03 && std::abs(v->shown - t) < 0.05;
    });
  }
};

TEST_F(Video_Window, FormatsPlayOrShowTheirErrorScreen) {
  using Tag = app::Media::Tag;
  struct Case {
    std::string name;
    std::vector<std::string> codecs;
    bool picture;
    const char *format;
    Tag engine;
  } cases[] = {
      {"clip.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, true, "MP4", Tag::System},
      {"clip.mov", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, true, "QuickTime", Tag::System},
      {"tone.mp3", {"-c:a", "libmp3lame"}, false, "MP3", Tag::System},
      {"tone.wav", {"-c:a", "pcm_s16le"}, false, "WAV", Tag::System},
      {"tone.flac", {"-c:a", "flac"}, false, "FLAC", Tag::System},
      {"clip.webm",
       {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"},
       true,
       "WebM",
       Tag::Builtin},
      {"clip.mkv", {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libvorbis"}, true, "Matroska", Tag::Builtin},
      {"clip.ogg", {"-c:v", "libtheora", "-c:a", "libvorbis"}, true, "Ogg", Tag::Builtin},
  };
  for (const Case &c : cases) {
    // Without a picture the video input is left out, and the codecs then name only a sound
    // encoder. Two seconds give the "0:02" looked for below.
    const std::string path = make(c.name, c.codecs, 2, "320x240", c.picture);
    Video_View *v = open(path);
    ASSERT_TRUE(v);
    ASSERT_TRUE(ready(v)) << c.name << ": " << v->error;
    EXPECT_EQ(v->media.tag, c.engine) << c.name;
    EXPECT_EQ(app::mp_info(v->media).has_video, c.picture) << c.name;
    // The file size joins the status only once the check is done, so the job has to end and a
    // frame be drawn before the items are read.
    ASSERT_TRUE(wait("the check done", [&] { return v->job == nullptr && drawn(); }));
    // Items are taken from the end, where length, size and format have fixed places; the number of
    // items before them differs between sound and picture files.
    std::vector<std::string> items = status_items();
    ASSERT_FALSE(items.empty()) << c.name;
    EXPECT_EQ(items.back(), c.format);
    EXPECT_EQ(items[items.size() - 2], app::file_size_label(int64_t(std::filesystem::file_size(path)))) << c.name;
    if (!c.picture) {
      EXPECT_EQ(items.front(), "Audio") << c.name;
    }
    EXPECT_EQ(items[items.size() - 3], "0:02") << c.name;
  }

  // Unsupported, unreadable and damaged files.
  struct Failing {
    std::string name, bytes;
    // Deletes the file after writing it, so that the tab is opened on a path with nothing behind
    // it.
    bool remove;
    const char *error;
  } failing[] = {
      {"movie.flv", "FLV", false, "Orvex can't play Flash Video files yet."},
      {"gone.mp4", "", true, "The file could not be read."},
      // GStreamer's own words for bytes it cannot place.
      {"broken.mp4", std::string(4096, '\x5a'), false, "This appears to be a text file"},
  };
  for (const Failing &f : failing) {
    const std::string path = dir.write(f.name, f.bytes);
    if (f.remove)
      std::filesystem::remove(path);
    Video_View *v = open(path);
    ASSERT_TRUE(v);
    EXPECT_TRUE(wait("the error screen of " + f.name, [&] { return !v->error.empty(); }));
    EXPECT_EQ(v->error, f.error);
    // The broken file gets its error from a player that tried it, so its tag is left unchecked;
    // the other two must end up without any player.
    if (f.name != "broken.mp4") {
      EXPECT_EQ(v->media.tag, app::Media::Tag::None) << f.name;
    }
  }
}

TEST_F(Video_Window, StatusOfAPausedFullHdWebM) {
  const std::string path = make("hd.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-an"}, 2,
                                "1920x1080", true, false);
  Video_View *v = open(path);
  ASSERT_TRUE(shown(v));
  // The zoom is 0 until the picture has been fitted, and the size is missing from the status until
  // the job has ended.
  ASSERT_TRUE(wait("fitted and checked", [&] { return v->zoom > 0 && !v->job && drawn(); }));
  // Fitted: the picture with a margin of 48 in the pane above the bar, never enlarged.
  EXPECT_FLOAT_EQ(v->zoom, app::fit_zoom(w->content[2], w->content[3] - 44, 1920, 1080, false));
  // The window is 1000 wide, so a picture 1920 wide fits only at about half its size.
  EXPECT_LT(v->zoom, 1);
  // 50 %: five steps out from actual size.
  app::run_command(w, "orvex.videoPreview.actualSize");
  for (int i = 0; i < 5; i++) app::run_command(w, "orvex.videoPreview.zoomOut");
  ASSERT_TRUE(drawn());
  EXPECT_EQ(status_items(),
            (std::vector<std::string>{"1920 \u00d7 1080", "VP9", "25 fps", "50%", "0:02",
                                      app::file_size_label(int64_t(std::filesystem::file_size(path))), "WebM"}));
  EXPECT_EQ(v->media.tag, app::Media::Tag::Builtin);
  // H.264 by name through the system player.
  Video_View *h = open(mp4(2, "320x240", "h264.mp4"));
  ASSERT_TRUE(ready(h));
  EXPECT_EQ(app::mp_info(h->media).codec, "H.264");
  // And in Matroska, which the built-in player takes by name, through the system player too.
  Video_View *m = open(make("h264.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libvorbis"}, 2));
  ASSERT_TRUE(shown(m)) << m->error;
  EXPECT_EQ(m->media.tag, app::Media::Tag::System);
  EXPECT_EQ(app::mp_info(m->media).codec, "H.264");
}

TEST_F(Video_Window, KeysSeekStepAndChangeSpeed) {
  // Ten seconds leave room for the jump from 2 s to 7 s with the clip still playing afterwards.
  Video_View *v = open(mp4(10));
  ASSERT_TRUE(shown(v));
  // "right" at 2 s plays on from 7 s.
  ASSERT_TRUE(seek_paused(v, 2));
  app::mp_set_rate(v->media, 1);
  ASSERT_TRUE(wait("playing", [&] { return app::mp_playing(v->media); }));
  ASSERT_TRUE(fixture::xdo("key Right"));
  // The clip goes on playing while this polls, so the time is checked against a range.
  ASSERT_TRUE(wait("on from 7 s", [&] { return app::mp_time(v->media) >= 7 && app::mp_time(v->media) < 9; }));
  EXPECT_TRUE(app::mp_playing(v->media));
  // "left" at 3 s goes to 0.
  ASSERT_TRUE(seek_paused(v, 3));
  ASSERT_TRUE(fixture::xdo("key Left"));
  EXPECT_TRUE(wait("back at 0", [&] { return app::mp_time(v->media) < 0.02 && v->shown >= 0 && v->shown < 0.02; }));

  // "." on a playing clip pauses it and shows the next frame; "," the previous one.
  app::mp_set_rate(v->media, 1);
  ASSERT_TRUE(wait("playing", [&] { return app::mp_playing(v->media); }));
  ASSERT_TRUE(fixture::xdo("key period"));
  ASSERT_TRUE(wait("paused", [&] { return !app::mp_playing(v->media); }));
  double first = -1;
  // The pause can arrive before the last picture does. The picture counts as settled when its time
  // is the same before and after at least four frames, and only then is that time stored in first;
  // a time of 0 is refused.
  ASSERT_TRUE(wait("the picture settled", [&] {
    const double before = v->shown;
    return drawn() && drawn() && v->shown == before && (first = before) > 0;
  }));
  ASSERT_TRUE(fixture::xdo("key period"));
  // A picture's time is where it starts showing: a precise seek into it starts it there.
  EXPECT_TRUE(wait("the next frame", [&] { return std::abs(v->shown - (first + 0.04)) < 0.02; })) << v->shown;
  ASSERT_TRUE(fixture::xdo("key comma"));
  EXPECT_TRUE(wait("the previous frame", [&] { return std::abs(v->shown - first) < 0.02; })) << v->shown;
  EXPECT_FALSE(app::mp_playing(v->media));
  // Stepping back at 0 stays at 0.
  ASSERT_TRUE(seek_paused(v, 0));
  ASSERT_TRUE(fixture::xdo("key comma"));
  // The condition below already holds from the seek, so the key needs these frames to take effect
  // before it is asked.
  ASSERT_TRUE(drawn() && drawn());
  EXPECT_TRUE(wait("still at 0", [&] { return app::mp_time(v->media) < 0.02 && v->shown < 0.02; }));

  // Four presses of the speed: 1.5, 2, 0.5 and 1, applied at once while playing.
  app::mp_set_rate(v->media, 1);
  std::vector<float> speeds;
  for (int i = 0; i < 4; i++) {
    app::run_command(w, "orvex.videoPreview.changeSpeed");
    speeds.push_back(v->speed);
    // Asked of the system player itself, so this holds only for a clip on that engine. There is no
    // wait in between: the command has to set the rate before it returns.
    EXPECT_EQ(platform::video_rate(v->media.system), v->speed);
  }
  EXPECT_EQ(speeds, (std::vector<float>{1.5f, 2, 0.5f, 1}));
  // Compares the time across at least two drawn frames, since mp_playing alone wouldn't show that
  // the clock moves.
  EXPECT_TRUE(wait("playing on at 1×", [&] {
    const double t = app::mp_time(v->media);
    return drawn() && app::mp_time(v->media) > t;
  }));
}

// The built-in player steps from the picture on screen, a quarter of a frame into the next one.
TEST_F(Video_Window, TheBuiltInPlayerStepsByFrames) {
  Video_View *v = open(make("clip.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-an"}, 4,
                            "320x240", true, false));
  ASSERT_TRUE(shown(v));
  ASSERT_EQ(v->media.tag, app::Media::Tag::Builtin);
  struct Move {
    const char *what;
    // A negative value goes on from the previous row, so the order of the rows matters: 1 s, then
    // 1.04, 1.08 and back to 1.04.
    double seek;  // ≥ 0: a precise seek there first
    const char *key;
    double shown;
  } moves[] = {
      {"one on from 1 s", 1, "period", 1.04},
      {"one more", -1, "period", 1.08},
      {"one back", -1, "comma", 1.04},
      {"back at 0 stays", 0, "comma", 0},
  };
  for (const Move &m : moves) {
    if (m.seek >= 0) {
      ASSERT_TRUE(seek_paused(v, m.seek)) << m.what;
    }
    ASSERT_TRUE(fixture::xdo(std::string("key ") + m.key));
    // Much tighter than the 0.04 s between frames, because the time of a shown picture is the
    // start of its frame.
    EXPECT_TRUE(wait(m.what, [&] { return std::abs(v->shown - m.shown) < 0.005 && !app::mp_playing(v->media); }))
        << m.what << ": " << v->shown;
  }
}

TEST_F(Video_Window, TheEndLoopAndInactiveTabs) {
  Video_View *v = open(mp4(2));
  ASSERT_TRUE(shown(v));
  // The times below are taken from the length the player reports, not from the 2 s asked of
  // ffmpeg. The assertion after it stops the test if the length is still unknown, when d - 0.3
  // would be negative.
  const double d = app::mp_duration(v->media);
  ASSERT_GT(d, 1.9);
  // Played to the end it pauses there; play starts again from 0.
  app::mp_seek(v->media, false, d - 0.3);
  app::mp_set_rate(v->media, 1);
  ASSERT_TRUE(wait("at the end", [&] { return !app::mp_playing(v->media) && app::mp_time(v->media) >= d - 0.05; }));
  app::run_command(w, "orvex.videoPreview.togglePlayback");
  EXPECT_TRUE(wait("from the start", [&] { return app::mp_playing(v->media) && app::mp_time(v->media) < 1; }));
  // In the middle, play resumes where it was.
  ASSERT_TRUE(seek_paused(v, 1));
  app::run_command(w, "orvex.videoPreview.togglePlayback");
  EXPECT_TRUE(wait("on from 1 s", [&] { return app::mp_playing(v->media) && app::mp_time(v->media) >= 1; }));
  // With loop on it starts again by itself.
  app::run_command(w, "orvex.videoPreview.toggleLoop");
  EXPECT_TRUE(v->loop);
  // Latched once the time has been in the last half second. Only after that does a time below 1 s
  // count as a new round, so a clip that merely stands early in the file can't pass.
  bool passed_end = false;
  EXPECT_TRUE(wait("round again", [&] {
    passed_end = passed_end || app::mp_time(v->media) > d - 0.5;
    return passed_end && app::mp_playing(v->media) && app::mp_time(v->media) < 1;
  }));
  // Another tab in front pauses it.
  app::Tab *other =
      app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Video, mp4(2, "320x240", "other.mp4"), false);
  ASSERT_TRUE(other);
  // Loop is still on, so the first clip would never stop by itself; only the change of tab can
  // account for the pause.
  EXPECT_TRUE(wait("paused behind", [&] { return !app::mp_playing(v->media); }));
}

TEST_F(Video_Window, ScrubbingPausesFollowsAndResumes) {
  Video_View *v = open(mp4(8));
  ASSERT_TRUE(shown(v));
  // The bar's geometry has to be drawn before it can be aimed at. On a track more than 100 wide
  // one pixel is under 1 % of the length, well within the 2 % allowed below.
  ASSERT_TRUE(wait("the bar", [&] { return v->bar_shown && v->scrub[1] > 100; }));
  const double d = app::mp_duration(v->media);
  app::mp_set_rate(v->media, 1);
  ASSERT_TRUE(wait("playing", [&] { return app::mp_playing(v->media); }));
  const float y = v->scrub[2];
  // Maps a fraction of the length to a pointer position: with the track starting at 200 and 400
  // wide, 0.25 gives 300.
  auto at = [&](float f) { return v->scrub[0] + f * v->scrub[1]; };
  ASSERT_TRUE(move(at(0.25f), y));
  ASSERT_TRUE(xdo_in("mousedown 1"));
  EXPECT_TRUE(wait("scrubbing, paused", [&] { return v->scrubbing && !app::mp_playing(v->media); }));
  EXPECT_NEAR(v->scrub_time, 0.25 * d, 0.02 * d);
  ASSERT_TRUE(move(at(0.75f), y));
  EXPECT_TRUE(wait("following the pointer", [&] { return std::abs(v->scrub_time - 0.75 * d) < 0.02 * d; }));
  EXPECT_FALSE(app::mp_playing(v->media));
  // Read before the button is released, as the time that playback must continue from.
  const double chosen = v->scrub_time;
  ASSERT_TRUE(xdo_in("mouseup 1"));
  EXPECT_TRUE(wait("playing on from the chosen time", [&] {
    return !v->scrubbing && app::mp_playing(v->media) && app::mp_time(v->media) >= chosen - 0.05;
  }));
  // The wait sets only a lower bound; this one rules out a jump far beyond the chosen time.
  EXPECT_LT(app::mp_time(v->media), chosen + 1.5);
}

TEST_F(Video_Window, TheBarHidesDuringPlaybackAndComesBackWithThePointer) {
  Video_View *v = open(mp4(10));
  ASSERT_TRUE(shown(v));
  // A third of the way down the pane, well above the bar at its bottom, so the pointer doesn't
  // rest on the bar.
  const float cx = w->content[0] + w->content[2] / 2, cy = w->content[1] + w->content[3] / 3;
  ASSERT_TRUE(move(cx, cy));
  ASSERT_TRUE(wait("the bar while paused", [&] { return v->bar_shown; }));
  app::mp_set_rate(v->media, 1);
  const int64_t moved = v->last_move;
  EXPECT_TRUE(wait("the bar hidden", [&] { return !v->bar_shown; }));
  // The bar must stay for at least 2.5 s after the last movement. The cast matters: 2500 × 1000000
  // is 2.5 billion, more than a 32-bit int holds.
  EXPECT_GE(platform::now_ns() - moved, int64_t(2500) * 1000000);
  // The bar also shows while paused, so it must have gone with the clip still playing.
  EXPECT_TRUE(app::mp_playing(v->media));
  ASSERT_TRUE(move(cx + 20, cy + 10));
  EXPECT_TRUE(wait("the bar back", [&] { return v->bar_shown; }));
}

TEST_F(Video_Window, ZoomStepsFitAndPanning) {
  // Larger than the pane, so that fitting has to shrink it and the fitted zoom differs from 100 %.
  Video_View *v = open(mp4(2, "1600x1200"));
  ASSERT_TRUE(shown(v));
  ASSERT_TRUE(wait("fitted", [&] { return v->zoom > 0 && drawn(); }));
  const float fitted = v->zoom;
  EXPECT_LT(fitted, 1);
  app::run_command(w, "orvex.videoPreview.actualSize");
  std::vector<float> zooms;
  for (int i = 0; i < 3; i++) {
    app::run_command(w, "orvex.videoPreview.zoomIn");
    ASSERT_TRUE(drawn());
    zooms.push_back(v->zoom);
  }
  EXPECT_EQ(zooms, (std::vector<float>{1.5f, 2, 3}));
  EXPECT_FALSE(v->fit);
  // In the status of a picture the zoom comes fourth, after the dimensions, the codec and the
  // frame rate.
  EXPECT_EQ(status_items()[3], "300%");
  app::run_command(w, "orvex.videoPreview.zoomToFit");
  ASSERT_TRUE(drawn());
  EXPECT_TRUE(v->fit);
  EXPECT_FLOAT_EQ(v->zoom, fitted);

  // At 100 % a drag pans by the pointer's movement and does not toggle playback.
  app::run_command(w, "orvex.videoPreview.actualSize");
  ASSERT_TRUE(drawn());
  // The middle of the picture's area, which leaves out the 44 of the bar at the bottom. The
  // formulas below measure the pointer from this point.
  const float cx = w->content[0] + w->content[2] / 2, cy = w->content[1] + (w->content[3] - 44) / 2;
  const float before[2] = {v->centre[0], v->centre[1]};
  ASSERT_TRUE(move(cx, cy));
  ASSERT_TRUE(xdo_in("mousedown 1"));
  ASSERT_TRUE(move(cx - 60, cy - 40));
  ASSERT_TRUE(xdo_in("mouseup 1"));
  // Dragging to the left brings parts further right into view, so the centre moves against the
  // pointer. At 100 % a pixel of movement is a pixel of the picture: -60 gives +60.
  EXPECT_NEAR(v->centre[0], before[0] + 60, 1);
  EXPECT_NEAR(v->centre[1], before[1] + 40, 1);
  EXPECT_FALSE(app::mp_playing(v->media));
  // Ctrl and the wheel zoom at the pointer: the picture's point under it stays.
  const float px = cx + 100, py = cy + 50;
  ASSERT_TRUE(move(px, py));
  const float z0 = v->zoom;
  // The distance from the middle, divided by the zoom, plus the centre. At 100 % the point lies
  // 100 right of the centre; at 150 % that distance is 66.7, so the centre has to move 33.3 to the
  // right to keep it under the pointer.
  const float under[2] = {(px - cx) / z0 + v->centre[0], (py - cy) / z0 + v->centre[1]};
  // Button 4 is the wheel turned up in X11. One xdotool call holds ctrl down around the click.
  ASSERT_TRUE(xdo_in("keydown ctrl click 4 keyup ctrl"));
  ASSERT_TRUE(wait("zoomed by the wheel", [&] { return v->zoom > z0 * 1.1f; }));
  EXPECT_NEAR((px - cx) / v->zoom + v->centre[0], under[0], 1);
  EXPECT_NEAR((py - cy) / v->zoom + v->centre[1], under[1], 1);
}

TEST_F(Video_Window, MuteSilencesTheOutputWithoutPausing) {
  // On both engines: WAV on the system player, Ogg Vorbis on the built-in one.
  const std::string wav = make("tone.wav", {"-c:a", "pcm_s16le"}, 3, "", false);
  const std::string ogg = make("tone.ogg", {"-c:a", "libvorbis"}, 3, "", false);
  struct Case {
    const char *name;
    // A reference to one of the two strings above, which live as long as the cases do.
    const std::string &from;
    bool muted;
    bool silent;
  } cases[] = {{"loud.wav", wav, false, false},
               {"muted.wav", wav, true, true},
               {"loud.ogg", ogg, false, false},
               {"muted.ogg", ogg, true, true}};
  for (const Case &c : cases) {
    {
      // A fresh one for each case, made before the player opens, so the recording holds this
      // clip's sound and none of the earlier ones.
      sound_fixture::Sound_Home home;
      std::filesystem::copy_file(c.from, dir / c.name);
      Video_View *v = open(dir / c.name);
      ASSERT_TRUE(ready(v));
      if (c.muted)
        app::run_command(w, "orvex.videoPreview.toggleMute");
      EXPECT_EQ(app::mp_muted(v->media), c.muted);
      app::run_command(w, "orvex.videoPreview.togglePlayback");
      EXPECT_TRUE(wait("a second played", [&] { return app::mp_time(v->media) > 1.2; }));
      EXPECT_TRUE(app::mp_playing(v->media));
      app::mp_close(v->media);
      // Closing goes on after mp_close returns, so the recording is read only when no player is
      // still closing.
      ASSERT_TRUE(wait("the player closed", [] { return app::mp_closing() == 0; }));
      sound_fixture::Recording r = home.recorded();
      // Half a second at the tone's 48000 samples a second, well below the 1.2 s played. It also
      // keeps a muted case from passing on an empty recording: the silence must really have been
      // written.
      ASSERT_GT(r.frames(), 24000) << c.name;
      float peak = 0;
      for (float s : r.samples) peak = std::max(peak, std::abs(s));
      if (c.silent)
        EXPECT_LT(peak, 0.001f) << c.name;
      else
        EXPECT_GT(peak, 0.1f) << c.name;  // ffmpeg's tone has an amplitude of 1/8
      v->error = "closed";                // no new player on the next frame
    }
  }
}

// Without a sound device a clip plays silently, and the status bar says so once: on both engines,
// for the first clip whose sound finds no device, never again for the next.
TEST_F(Video_Window, NoSoundDeviceIsSaidOnce) {
  const std::string wav = make("tone.wav", {"-c:a", "pcm_s16le"}, 2, "", false);
  const std::string ogg = make("tone.ogg", {"-c:a", "libvorbis"}, 2, "", false);
  {
    // First with the fixture's own device, where the message must not appear. The tab is closed
    // before the device is taken away below.
    Video_View *v = open(wav);
    ASSERT_TRUE(ready(v));
    app::run_command(w, "orvex.videoPreview.togglePlayback");
    EXPECT_TRUE(wait("half a second played", [&] { return app::mp_time(v->media) > 0.5; }));
    EXPECT_NE(w->status_message, app::VIDEO_NO_SOUND_DEVICE) << "a device plays it";
    EXPECT_FALSE(app::video_no_device_said);
    app::run_command(w, "workbench.action.closeActiveEditor");
  }
  // From here to the end of the test new players find no device.
  sound_fixture::Sound_Home none(false);
  for (const std::string &from : {wav, ogg}) {
    // The flag is shared by both engines, so it is reset to give each its own first clip. It is
    // left alone between the two clips, which is what the second pass tests.
    app::video_no_device_said = false;
    for (int i = 0; i < 2; i++) {
      const std::string path = dir / ("silent" + std::to_string(i) + std::filesystem::path(from).extension().string());
      std::filesystem::copy_file(from, path, std::filesystem::copy_options::overwrite_existing);
      // Emptied so that the first clip's message can't be taken for one said again.
      w->status_message.clear();
      Video_View *v = open(path);
      ASSERT_TRUE(ready(v)) << path;
      app::run_command(w, "orvex.videoPreview.togglePlayback");
      // The drawn frames give the window time to notice the missing device and put up its message.
      EXPECT_TRUE(wait("half a second played", [&] { return app::mp_time(v->media) > 0.5 && drawn(); })) << path;
      EXPECT_TRUE(app::mp_without_sound_device(v->media)) << path;
      if (i == 0)
        EXPECT_EQ(w->status_message, app::VIDEO_NO_SOUND_DEVICE) << path;
      else
        EXPECT_EQ(w->status_message, "") << "said again for " << path;
      app::run_command(w, "workbench.action.closeActiveEditor");
    }
  }
}

TEST_F(Video_Window, TheContextMenuRows) {
  Video_View *v = open(mp4(2));
  ASSERT_TRUE(shown(v));
  std::string dump;
  std::vector<fixture::Step> steps;
  steps.push_back({"the menu open",
                   [&] {
                     if (!platform::tracked.rows || !fixture::dialog_ready(w->platform))
                       return false;
                     // The condition may be polled more than once, and each dump has to start
                     // empty.
                     dump.clear();
                     platform::menu_dump(dump, "menu", *platform::tracked.rows);
                     return true;
                   },
                   "key Escape", nullptr});
  // The step is handed over before the menu opens, so that the rows are read and Escape is sent
  // while show_video_menu runs. It captures dump by reference, so dump has to outlive the driver.
  fixture::Driver d = fixture::drive(pump, std::move(steps));
  platform::current = w->platform;
  app::show_video_menu(w);
  fixture::finish(d);
  EXPECT_NE(dump.find("Copy Path"), std::string::npos) << dump;
  const size_t reveal = dump.find("Reveal in File Manager"), media = dump.find("Open in Media Player"),
               with = dump.find("Open With\u2026");
  // Checked before the order, because npos is the largest size_t: a missing last row would still
  // satisfy media < with.
  EXPECT_TRUE(reveal != std::string::npos && media != std::string::npos && with != std::string::npos) << dump;
  EXPECT_TRUE(dump.find("Copy Path") < reveal && reveal < media && media < with) << dump;
}

// Closing a tab stops its player on another thread: the window goes on drawing even when a step,
// play and rate changes are still flowing through the pipeline (where stopping it can take long).
TEST_F(Video_Window, ClosingATabNeverHoldsTheWindow) {
  // Encoded once and copied under a new name for each round, which keeps twelve rounds quick.
  const std::string clip = mp4(6);
  for (int i = 0; i < 12; i++) {
    const std::string path = dir / ("c" + std::to_string(i) + ".mp4");
    std::filesystem::copy_file(clip, path);
    Video_View *v = open(path);
    ASSERT_TRUE(shown(v));
    app::mp_set_rate(v->media, 1);
    ASSERT_TRUE(wait("playing", [&] { return app::mp_playing(v->media); }));
    // Every other round adds a step, which pauses, and a start right after it, so players are
    // closed in different states.
    if (i % 2 == 0) {
      app::run_command(w, "orvex.videoPreview.nextFrame");
      app::run_command(w, "orvex.videoPreview.togglePlayback");
    }
    // Four presses go once round the speeds and end where they began, but send four rate changes
    // just before the tab closes.
    for (int k = 0; k < 4; k++) app::run_command(w, "orvex.videoPreview.changeSpeed");
    app::run_command(w, "workbench.action.closeActiveEditor");
    // If closing held up the window, no frames would come and this would time out.
    ASSERT_TRUE(drawn()) << "after closing tab " << i;
    EXPECT_EQ(app::active_tab(w), nullptr);
  }
}

// The texture shown after a precise seek is the frame ffmpeg decodes at that time.
TEST_F(Video_Window, ThePictureAfterAPreciseSeekIsFfmpegsFrame) {
  struct Case {
    std::string name;
    std::vector<std::string> codecs;
  } cases[] = {
      {"clip.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-an"}},
      {"clip.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-an"}},
  };
  for (const Case &c : cases) {
    const std::string path = make(c.name, c.codecs, 4, "320x240", true, false);
    Video_View *v = open(path);
    ASSERT_TRUE(shown(v)) << c.name;
    // Frames 38 and 74 at 25 a second. Neither is a key frame, so the player has to decode 13 and
    // 24 frames past the ones at 1 s and 2 s.
    for (double t : {1.52, 2.96}) {
      ASSERT_TRUE(seek_paused(v, t)) << c.name;
      ASSERT_TRUE(drawn());
      project_test::Program_Run ref =
          project_test::run_program({"ffmpeg", "-v", "error", "-nostdin", "-ss", std::to_string(t), "-i", path,
                                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                                    dir.path.string(), {"PATH=/usr/bin:/bin"});
      // One BGRA picture of 307200 bytes. A failed or empty decode stops here, before its bytes
      // are indexed.
      ASSERT_EQ(ref.out.size(), size_t(320 * 240 * 4)) << c.name;
      // The slot filled last is the one before next in a ring of three; adding 2 instead of taking
      // away 1 keeps the index from going negative, so next 0 gives slot 2. The line below checks
      // that it is the texture on screen.
      const platform::Texture &tex = v->ring->kept[(v->ring->next + 2) % 3];
      ASSERT_EQ(tex.id, v->ring->texture);
      // Reading texels needs this window's GL context to be current on the calling thread.
      glfwMakeContextCurrent(w->platform->handle);
      double sum = 0;
      int n = 0;
      // A grid of 15 rows and 20 columns, 300 points with three channels each, so n ends at 900.
      for (int y = 3; y < 240; y += 16)
        for (int x = 5; x < 320; x += 16) {
          std::uint8_t rgba[4] = {};
          ASSERT_TRUE(platform::texture_read_texel(tex, x, y, rgba));
          // ffmpeg writes blue first and the texture is read red first, so index 0 is compared
          // with q[2]. The bytes come as char and are cast so that values above 127 don't turn
          // negative.
          const char *q = ref.out.data() + (y * 320 + x) * 4;
          sum += std::abs(int(rgba[0]) - int(std::uint8_t(q[2]))) + std::abs(int(rgba[1]) - int(std::uint8_t(q[1]))) +
                 std::abs(int(rgba[2]) - int(std::uint8_t(q[0])));
          n += 3;
        }
      // The mean difference for a channel, out of 255. It leaves room for the two decoders' paths
      // to round colours differently.
      EXPECT_LT(sum / n, 3.0) << c.name << " at " << t;
    }
  }
}

}
