// The video view's labels and steps: time labels, zoom levels, speeds, the fitted zoom, when
// pictures are sampled nearest, codec names and the status of a tab whose clip is not open.
#include "app/viewers/video_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/viewers/media_ops.h"

namespace {

constexpr std::uint32_t code(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

TEST(Video_Time_Label, MinutesBelowAnHourElseHours) {
  struct Case {
    double t;
    const char *label;
  } cases[] = {
      {0, "0:00"},        {59.9, "0:59"},      {60, "1:00"},         {61.999, "1:01"},    {599, "9:59"},
      {3599.99, "59:59"}, {3600, "1:00:00"},   {3725, "1:02:05"},    {36000 + 61, "10:01:01"},
      {-3, "0:00"},       {-0.5, "0:00"},      {1e300 * 1e300, "0:00"},  // an infinite length is unknown
  };
  for (const Case &c : cases) EXPECT_EQ(app::video_time_label(c.t), c.label) << c.t;
}

TEST(Video_Zoom_Steps, LevelsUpAndDownWithTheirEnds) {
  struct Case {
    float from, in, out;
  } cases[] = {
      {1, 1.5f, 0.9f},      {1.5f, 2, 1},       {2, 3, 1.5f},    {3, 5, 2},        {0.37f, 0.4f, 0.3f},
      {0.1f, 0.2f, 0.1f},   {20, 20, 15},       {0.05f, 0.1f, 0.1f}, {30, 20, 20}, {0.1001f, 0.2f, 0.1f},
      {0.9995f, 1.5f, 0.9f}, {0, 0.1f, 0.1f},
  };
  for (const Case &c : cases) {
    EXPECT_FLOAT_EQ(app::video_zoom_in_step(c.from), c.in) << c.from;
    EXPECT_FLOAT_EQ(app::video_zoom_out_step(c.from), c.out) << c.from;
  }
  // Three steps in from 100 %.
  float z = 1;
  std::vector<float> seen;
  for (int i = 0; i < 3; i++) seen.push_back(z = app::video_zoom_in_step(z));
  EXPECT_EQ(seen, (std::vector<float>{1.5f, 2, 3}));
}

TEST(Video_Speed, CyclesThroughFourSpeeds) {
  struct Case {
    float from, next;
  } cases[] = {{1, 1.5f}, {1.5f, 2}, {2, 0.5f}, {0.5f, 1}, {0.75f, 1}, {3, 1}, {0, 1}};
  for (const Case &c : cases) EXPECT_EQ(app::video_next_speed(c.from), c.next) << c.from;
}

TEST(Video_Fit, NeverEnlargesAndKeepsAMargin) {
  struct Case {
    float w, h, pane, area, zoom;
  } cases[] = {
      {1920, 1080, 1008, 588, 0.5f},    // 960 ÷ 1920 and 540 ÷ 1080
      {320, 240, 1000, 700, 1},         // a small picture stays at 100 %
      {1000, 100, 548, 1000, 0.5f},     // the width decides
      {100, 2000, 1000, 248, 0.1f},     // the height decides
      {100000, 100, 1000, 700, 0.02f},  // not below 2 %
      {0, 100, 1000, 700, 1},           {100, -1, 1000, 700, 1},
  };
  for (const Case &c : cases) EXPECT_FLOAT_EQ(app::video_fit_zoom(c.w, c.h, c.pane, c.area), c.zoom) << c.w << "x" << c.h;
}

TEST(Video_Sampling, NearestAtThreeAndAtWholeScales) {
  struct Case {
    float scale;
    bool nearest;
  } cases[] = {{1, true},    {1.005f, true}, {0.995f, true}, {2, true},   {2.5f, false}, {3, true},
               {3.3f, true}, {0.5f, false},  {1.5f, false},  {1.02f, false}, {0.37f, false}, {64, true}};
  for (const Case &c : cases) EXPECT_EQ(app::video_nearest(c.scale), c.nearest) << c.scale;
}

TEST(Media_Codec_Names, DisplayNamesByCode) {
  struct Case {
    std::uint32_t code;
    const char *name;
  } cases[] = {
      {code("hvc1"), "HEVC"},   {code("hev1"), "HEVC"},   {code("av01"), "AV1"},    {code("avc1"), "H.264"},
      {code("avc3"), "H.264"},  {code("apch"), "ProRes"}, {code("apcn"), "ProRes"}, {code("apcs"), "ProRes"},
      {code("apco"), "ProRes"}, {code("ap4h"), "ProRes"}, {code("ap4x"), "ProRes"}, {code("vp09"), "VP9"},
      {code("mp4v"), "MPEG-4"}, {code("jpeg"), "Motion JPEG"}, {code("mjpa"), "Motion JPEG"},
      {code("mjpb"), "Motion JPEG"}, {code("abcd"), "abcd"}, {code("xvid"), "xvid"}, {0, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(app::codec_display_name(c.code), c.name) << c.name;
}

TEST(Video_Failure_Text, GenericReasonsGetTheViewsOwnWords) {
  const std::string generic = "The file may be damaged, or use a codec this system doesn't have.";
  struct Case {
    const char *reason;
    std::string shown;
  } cases[] = {
      {"", generic},
      {"Internal data stream error.", generic},
      {"Your GStreamer installation is missing a plug-in.", generic},
      {"The operation could not be completed.", generic},
      {"This appears to be a text file", "This appears to be a text file"},
      {"Could not determine type of stream.", "Could not determine type of stream."},
  };
  for (const Case &c : cases) EXPECT_EQ(app::video_failure_text(c.reason), c.shown) << c.reason;
}

TEST(Media_Without_Player, AnswersNeutralValues) {
  app::Media none;
  std::string reason = "kept";
  EXPECT_EQ(app::mp_state(none, &reason), platform::Video_State::Loading);
  EXPECT_EQ(app::mp_time(none), 0);
  EXPECT_EQ(app::mp_duration(none), 0);
  EXPECT_FALSE(app::mp_playing(none));
  const app::Media_Info info = app::mp_info(none);
  EXPECT_FALSE(info.has_video);
  EXPECT_EQ(info.codec, "");
  EXPECT_EQ(info.fps, 0);
  EXPECT_EQ(app::mp_take_picture(none), nullptr);
  app::mp_seek(none, true, 3);
  app::mp_step(none, -1);
  app::mp_set_rate(none, 2);
  app::mp_close(none);
  EXPECT_EQ(none.tag, app::Media::Tag::None);
}

TEST(Video_Status, WithoutMediaTheSizeOnceCheckedAndTheFormat) {
  struct Case {
    const char *path;
    int64_t size;
    std::vector<std::string> items;
  } cases[] = {
      {"/clips/a.webm", 2500000, {"2.5 MB", "WebM"}},
      {"/clips/a.MP4", 0, {"MP4"}},
      {"/clips/noext", 10, {"10 B", ""}},
  };
  for (const Case &c : cases) {
    app::Video_View v;
    v.path = c.path;
    v.size = c.size;
    EXPECT_EQ(app::video_status(v), c.items) << c.path;
  }
}

}
