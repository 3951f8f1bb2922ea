// The video view's labels and steps: time labels, speeds, failure texts, codec names and the
// status of a tab whose clip is not open.
#include "app/viewers/video_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/viewers/media_ops.h"

namespace {

// Packs the characters with the first in the top byte, so "avc1" becomes 0x61766331. The parameter
// takes an array of exactly five chars, so a literal that isn't four characters long doesn't
// compile. The casts through uint8_t keep a char above 0x7f from spreading its sign over the other
// bytes.
constexpr std::uint32_t code(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Seconds are cut, not rounded: 59.9 stays "0:59" and 3599.99 stays "59:59" instead of tipping
// over into the hour form. Negative times read as 0.
TEST(Video_Time_Label, MinutesBelowAnHourElseHours) {
  struct Case {
    double t;
    const char *label;
  } cases[] = {
      {0, "0:00"},        {59.9, "0:59"},          {60, "1:00"},      {61.999, "1:01"},         {599, "9:59"},
      {3599.99, "59:59"}, {3600, "1:00:00"},       {3725, "1:02:05"}, {36000 + 61, "10:01:01"}, {-3, "0:00"},
      {-0.5, "0:00"},     {1e300 * 1e300, "0:00"},  // an infinite length is unknown
  };
  for (const Case &c : cases) EXPECT_EQ(app::video_time_label(c.t), c.label) << c.t;
}

// The cycle is 1, 1.5, 2, 0.5 and back to 1; a speed outside it, such as 0.75 or 0, goes to 1. All
// four values are exact in binary, so comparing floats for equality works.
TEST(Video_Speed, CyclesThroughFourSpeeds) {
  struct Case {
    float from, next;
  } cases[] = {{1, 1.5f}, {1.5f, 2}, {2, 0.5f}, {0.5f, 1}, {0.75f, 1}, {3, 1}, {0, 1}};
  for (const Case &c : cases) EXPECT_EQ(app::video_next_speed(c.from), c.next) << c.from;
}

TEST(Media_Codec_Names, DisplayNamesByCode) {
  struct Case {
    std::uint32_t code;
    const char *name;
  } cases[] = {
      {code("hvc1"), "HEVC"},
      {code("hev1"), "HEVC"},
      {code("av01"), "AV1"},
      {code("avc1"), "H.264"},
      {code("avc3"), "H.264"},
      {code("apch"), "ProRes"},
      {code("apcn"), "ProRes"},
      {code("apcs"), "ProRes"},
      {code("apco"), "ProRes"},
      {code("ap4h"), "ProRes"},
      {code("ap4x"), "ProRes"},
      {code("vp09"), "VP9"},
      {code("mp4v"), "MPEG-4"},
      {code("jpeg"), "Motion JPEG"},
      {code("mjpa"), "Motion JPEG"},
      {code("mjpb"), "Motion JPEG"},
      {code("abcd"), "abcd"},
      {code("xvid"), "xvid"},
      {0, ""},
  };
  // A code without a display name comes back as its own four characters, and 0 gives an empty
  // name.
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
  platform::Frame_Textures ring;
  // A value no picture has, to prove that mp_present leaves the time alone when it returns null.
  double shown = -1;
  EXPECT_EQ(app::mp_present(none, ring, shown), nullptr);
  EXPECT_EQ(shown, -1);
  app::mp_seek(none, true, 3);
  app::mp_step(none, -1);
  app::mp_set_rate(none, 2);
  app::mp_close(none);
  EXPECT_EQ(none.tag, app::Media::Tag::None);
}

// The format item comes from the extension in either case and stays in the list, empty, when the
// path has none. Sizes count in thousands, so 2500000 bytes are "2.5 MB".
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
