// The Matroska reader on files made with ffmpeg and mkvmerge, beside ffprobe's packets of the same
// files: tracks, every frame of every track with its time and key flag, laced blocks, seeking.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media_clips.h"

namespace {

using media_test::make_clip;
using media_test::run;

// Compares the Matroska reader with ffprobe, and the pictures decoded after a seek with ffmpeg's.
// The tests make small clips in a temporary folder; read_frames drains our reader and
// probe_packets parses ffprobe's text into the same Frame form, so that expect_same_frames can
// pair the two lists. The track field holds the file's track number in our frames but the stream
// index in ffprobe's. A file handle has one reading position, which reads and seeks both move, so
// the order of calls on it matters.
struct Frame {
  int track;
  double time;
  int key;
  size_t size;
  std::string md5;
};

// Reads from the handle's current position, so a full list needs a freshly opened file. Frames are
// hashed as they are read, and no data pointer is kept past the next read.
std::vector<Frame> read_frames(media::Mkv_File *f) {
  std::vector<Frame> frames;
  int track, key;
  int64_t time;
  const uint8_t *data;
  size_t size;
  int r;
  // The result is kept after the loop to tell the end of the file (0) from an error.
  while ((r = media::orvex_mkv_read(f, &track, &time, &key, &data, &size)) == 1)
    frames.push_back({track, double(time) / 1e9, key, size,
                      media_test::md5_hex(std::string(reinterpret_cast<const char *>(data), size))});
  EXPECT_EQ(r, 0) << "the reading ends at the end of the segment";
  EXPECT_EQ(media::orvex_mkv_read(f, &track, &time, &key, &data, &size), 0) << "and stays there";
  return frames;
}

// ffprobe's packets, by stream index.
std::map<int, std::vector<Frame>> probe_packets(const test_support::Temp_Dir &dir, const std::string &path) {
  // The parsing below relies on the order of these fields. A line such as
  // "0,0.500000,1234,K__,MD5:ab" becomes track 0, 0.5 s, 1234 bytes, key 1 and hash "ab".
  auto probe = run(dir, {"ffprobe", "-v", "error", "-show_packets", "-show_data_hash", "md5", "-show_entries",
                         "packet=stream_index,pts_time,size,flags,data_hash", "-of", "csv=p=0", path});
  std::map<int, std::vector<Frame>> packets;
  std::istringstream in(probe.out);
  // Points into one of the vectors in the map. A push_back may move that vector's elements, so the
  // pointer is set again after every push.
  Frame *last = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> field;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) field.push_back(x);
    // A packet's side data ends its line; its hash then follows on a line of its own.
    if (field.size() == 2 && field[0].empty() && field[1].rfind("MD5:", 0) == 0 && last) {
      // The line ",MD5:ab" splits into an empty field and the hash; the first four characters are
      // the prefix.
      last->md5 = field[1].substr(4);
      continue;
    }
    // A packet line has at least the index, time, size and flags; anything shorter would make the
    // indexing below run past the end.
    if (field.size() < 4)
      continue;
    Frame f;
    f.track = std::stoi(field[0]);
    f.time = std::strtod(field[1].c_str(), nullptr);
    f.size = std::stoul(field[2]);
    f.key = field[3].find('K') != std::string::npos;
    // The hash is found by its prefix, not its place. A packet with side data may have none here,
    // and its md5 then stays empty until the hash line fills it in.
    for (const std::string &x : field)
      if (x.rfind("MD5:", 0) == 0)
        f.md5 = x.substr(4);
    packets[f.track].push_back(f);
    last = &packets[f.track].back();
  }
  return packets;
}

// Matches our frames of each track with ffprobe's packets of the stream at the same index; laced
// frames share their block's time, the time ffmpeg gives the block's first frame. The number of
// frames that came out of laced blocks.
size_t expect_same_frames(media::Mkv_File *f, const std::vector<Frame> &ours,
                          const std::map<int, std::vector<Frame>> &theirs) {
  size_t laced = 0;
  // The index i is also ffprobe's stream index, while info.number is what the reader puts on each
  // frame. The two need not be equal, so both are needed to pair the lists.
  for (int i = 0; i < media::orvex_mkv_tracks(f); i++) {
    media::Track_Info info;
    media::orvex_mkv_track_info(f, i, &info);
    std::vector<Frame> mine;
    for (const Frame &fr : ours)
      if (fr.track == info.number)
        mine.push_back(fr);
    // Throws when ffprobe listed no packets for this stream, which fails the test.
    const std::vector<Frame> &want = theirs.at(i);
    // ffmpeg moves Opus frames earlier by the stream's pre-skip (the track's codec delay).
    double delay = 0;
    // The pre-skip is a little-endian 16-bit number at bytes 10 and 11 of the Opus header: 0x38
    // and 0x01 give 56 + 256 = 312 frames, or 6.5 ms. The size check comes first because shorter
    // private data isn't a whole header.
    if (std::string(info.codec_id) == "A_OPUS" && info.codec_private_size >= 19)
      delay = (info.codec_private[10] | (info.codec_private[11] << 8)) / 48000.0;
    EXPECT_EQ(mine.size(), want.size()) << "track " << info.number;
    // With different counts the loop below could read past the end of want, so the track is left
    // after the failure above.
    if (mine.size() != want.size())
      continue;
    // Index of the first frame in the current run of equal times. Times of 0, 0, 0, 0.06 give
    // groups 0, 0, 0, 3 and add 2 to laced: a block's first frame isn't counted.
    size_t group = 0;
    for (size_t k = 0; k < mine.size(); k++) {
      if (k == 0 || mine[k].time != mine[k - 1].time)
        group = k;
      else
        laced++;
      EXPECT_EQ(mine[k].size, want[k].size) << "track " << info.number << " frame " << k;
      EXPECT_EQ(mine[k].md5, want[k].md5) << "track " << info.number << " frame " << k;
      EXPECT_EQ(mine[k].key, want[k].key) << "track " << info.number << " frame " << k;
      EXPECT_EQ(mine[k].key, mine[group].key) << "laced frames share the key flag";
      // The time wanted is that of the block's first frame, since our laced frames all carry it.
      // The tolerance leaves room for times rounded to whole milliseconds.
      EXPECT_NEAR(mine[k].time, want[group].time + delay, 0.0015) << "track " << info.number << " frame " << k;
    }
  }
  return laced;
}

// Muxes the same three streams in three ways: laced blocks, one frame a block, and block groups.
// The track facts must be the same for all of them; only the number of laced frames differs.
TEST(Mkv, MultiTrackAndLacedFilesFromMkvmerge) {
  test_support::Temp_Dir dir;
  ASSERT_FALSE(make_clip(dir, "v.webm",
                         {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=1.5", "-c:v", "libvpx-vp9",
                          "-deadline", "realtime", "-g", "5"})
                   .empty());
  ASSERT_FALSE(
      make_clip(dir, "a.ogg",
                {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=44100:duration=1.5", "-c:a", "libvorbis"})
          .empty());
  ASSERT_FALSE(
      make_clip(dir, "b.opus", {"-f", "lavfi", "-i", "sine=frequency=300:duration=1.5", "-ac", "2", "-c:a", "libopus"})
          .empty());
  // mkvmerge laces sound frames into blocks unless told not to.
  std::string laced = dir / "laced.mkv";
  // The order of the inputs gives the order of the tracks, on which the indexes 0, 1 and 2 below
  // depend.
  ASSERT_EQ(run(dir, {"mkvmerge", "-q", "-o", laced, dir / "v.webm", dir / "a.ogg", dir / "b.opus"}).status, 0);
  std::string path = dir / "multi.mkv";
  ASSERT_EQ(run(dir, {"mkvmerge", "-q", "-o", path, "--disable-lacing", dir / "v.webm", dir / "a.ogg", dir / "b.opus"})
                .status,
            0);
  // Block groups throughout, the frames that depend on others with references.
  std::string groups = dir / "groups.mkv";
  ASSERT_EQ(run(dir, {"mkvmerge", "-q", "--engage", "no_simpleblocks", "-o", groups, "--disable-lacing", dir / "v.webm",
                      dir / "a.ogg", dir / "b.opus"})
                .status,
            0);
  for (const std::string &file : {path, laced, groups}) {
    media::Mkv_File *f = media::orvex_mkv_open(file.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(media::orvex_mkv_tracks(f), 3);
    media::Track_Info v, a, b;
    // Only the return value counts for the two indexes out of range, one past the last and one
    // before the first.
    media::Track_Info none;
    EXPECT_EQ(media::orvex_mkv_track_info(f, 0, &v), 0);
    EXPECT_EQ(media::orvex_mkv_track_info(f, 1, &a), 0);
    EXPECT_EQ(media::orvex_mkv_track_info(f, 2, &b), 0);
    EXPECT_EQ(media::orvex_mkv_track_info(f, 3, &none), -1);
    EXPECT_EQ(media::orvex_mkv_track_info(f, -1, &none), -1);
    EXPECT_EQ(v.type, 1);
    EXPECT_STREQ(v.codec_id, "V_VP9");
    EXPECT_EQ(v.width, 96);
    EXPECT_EQ(v.height, 64);
    // Fields that don't apply to a track's type read as zero, here and for the width of the sound
    // track below.
    EXPECT_EQ(v.sample_rate, 0);
    // Nanoseconds: 10 frames a second make 100 ms a frame.
    EXPECT_EQ(v.default_duration, 100000000u);
    EXPECT_EQ(a.type, 2);
    EXPECT_STREQ(a.codec_id, "A_VORBIS");
    EXPECT_EQ(a.sample_rate, 44100);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.width, 0);
    const uint8_t *packets[3];
    size_t sizes[3];
    // The private data of a Vorbis track holds its three header packets joined together, and they
    // must split again.
    EXPECT_EQ(media::orvex_xiph_headers(a.codec_private, a.codec_private_size, packets, sizes), 0);
    EXPECT_STREQ(b.codec_id, "A_OPUS");
    EXPECT_EQ(b.channels, 2);
    // Stops the test here if the header is short, because the next line reads eight bytes of it.
    ASSERT_GE(b.codec_private_size, 19u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.codec_private), 8), "OpusHead");
    EXPECT_NEAR(media::orvex_mkv_duration(f), 1.5, 0.05);

    std::vector<Frame> ours = read_frames(f);
    size_t laced_frames = expect_same_frames(f, ours, probe_packets(dir, file));
    // Frames count as laced when they repeat the time before them, so the zero for the other two
    // files also shows that their frames have distinct times.
    if (file == laced)
      EXPECT_GT(laced_frames, 20u) << "the laced file hands out laced frames";
    else
      EXPECT_EQ(laced_frames, 0u);
    if (file == groups) {
      // A block group has no key flag; a frame is a key frame when its group has no reference. The
      // clip has 15 frames with a key at 0, 5 and 10, so a reader that ignored the references
      // would count 15 instead of 3.
      size_t keys = 0, video = 0;
      for (const Frame &fr : ours)
        if (fr.track == v.number) {
          video++;
          keys += size_t(fr.key);
        }
      EXPECT_EQ(keys, 3u) << "a key frame every five of " << video;
    }
    media::orvex_mkv_close(f);
  }
}

// ffmpeg's muxer puts one frame in a block, hence the expected count of 0 laced frames.
TEST(Mkv, FfmpegFilesFrameByFrame) {
  test_support::Temp_Dir dir;
  std::string path = make_clip(dir, "av.webm",
                               {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=1", "-f", "lavfi", "-i",
                                "sine=duration=1", "-c:v", "libvpx", "-c:a", "libopus"});
  ASSERT_FALSE(path.empty());
  media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
  ASSERT_NE(f, nullptr);
  // The handle passed first serves only for track information, which must still be there after the
  // frames have been read to the end.
  EXPECT_EQ(expect_same_frames(f, read_frames(f), probe_packets(dir, path)), 0u);
  media::orvex_mkv_close(f);
  // Closing null must do nothing. A missing file and one of another format must both open as null,
  // so callers have a single failure to test for.
  media::orvex_mkv_close(nullptr);
  EXPECT_EQ(media::orvex_mkv_open((dir / "missing.webm").c_str()), nullptr);
  EXPECT_EQ(media::orvex_mkv_open(dir.write("text.webm", "this is not a Matroska file at all").c_str()), nullptr);
}

// The first video frame after a seek.
Frame after_seek(media::Mkv_File *f, double t, int video_track) {
  // Seconds become nanoseconds. Times before the start or past the end are passed on as they are,
  // and the seek must still succeed.
  EXPECT_EQ(media::orvex_mkv_seek(f, int64_t(t * 1e9)), 0);
  int track, key;
  int64_t time;
  const uint8_t *data;
  size_t size;
  // A negative video_track accepts a frame of any track.
  while (media::orvex_mkv_read(f, &track, &time, &key, &data, &size) == 1)
    if (track == video_track || video_track < 0)
      return {track, double(time) / 1e9, key, size, {}};
  // No frame was left: the time of -1 lies outside the ranges the callers accept.
  return {-1, -1, 0, 0, {}};
}

// Seeks in a file with cues, then in the same streams without them, where only the cluster times
// can guide the seek and the expected times are looser.
TEST(Mkv, SeekThroughCuesToAVideoCluster) {
  test_support::Temp_Dir dir;
  // Key frames every half second, clusters every 100 ms, cues for the key frames.
  std::vector<std::string> args = {"-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=96x64:rate=10:duration=3",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=duration=3",
                                   "-c:v",
                                   "libvpx",
                                   "-g",
                                   "5",
                                   "-keyint_min",
                                   "5",
                                   "-c:a",
                                   "libopus",
                                   "-cluster_time_limit",
                                   "100"};
  std::string path = make_clip(dir, "cues.webm", args);
  ASSERT_FALSE(path.empty());
  media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
  ASSERT_NE(f, nullptr);
  // ffmpeg starts the video after the sound's codec delay.
  double start = after_seek(f, 0, 1).time;
  // The bounds prove that the offset exists and is small, since every row below adds it to its
  // time.
  ASSERT_GT(start, 0.001);
  ASSERT_LT(start, 0.02);
  // Key frames lie at 0, 0.5, 1.0 and so on up to 2.5, each later by start. That is why a seek to
  // exactly 1.0 gives 0.5: the next key frame is a few milliseconds after 1.0. Times before the
  // file give the first key frame, times after it the last.
  struct Row {
    double seek, frame;
  } cued[] = {{0.73, 0.5}, {1.0, 0.5}, {1.2, 1.0}, {2.99, 2.5}, {0.0, 0.0}, {-1.0, 0.0}, {9.0, 2.5}};
  for (const Row &r : cued) {
    Frame fr = after_seek(f, r.seek, 1);
    EXPECT_NEAR(fr.time, r.frame + start, 0.0015) << "seek to " << r.seek << ": the last key frame's cue before it";
    EXPECT_EQ(fr.key, 1) << "seek to " << r.seek;
  }
  media::orvex_mkv_close(f);

  // The same stream written to a pipe has no cues: the cluster for the time is used, which begins
  // at most 100 ms before it, else the first.
  std::vector<std::string> piped = {"ffmpeg", "-nostdin", "-v", "error"};
  // The same options as before, so only the missing cues set this file apart.
  piped.insert(piped.end(), args.begin(), args.end());
  piped.insert(piped.end(), {"-f", "webm", "pipe:1"});
  auto out = run(dir, piped);
  ASSERT_EQ(out.status, 0);
  std::string uncued = dir.write("uncued.webm", out.out);
  f = media::orvex_mkv_open(uncued.c_str());
  ASSERT_NE(f, nullptr);
  for (double t : {0.73, 1.0, 1.5, 2.25}) {
    // The cluster begins at or before t, but its first video frame can come later, and it need not
    // be a key frame, so key isn't checked. For t = 1.5 anything from 1.3 to 1.6015 passes.
    double got = after_seek(f, t, 1).time;
    EXPECT_LE(got, t + 0.1 + 0.0015) << "seek to " << t;
    EXPECT_GE(got, t - 0.2) << "seek to " << t;
  }
  EXPECT_NEAR(after_seek(f, -1, 1).time, start, 0.0015);
  // Any track will do, as the last cluster may hold sound alone.
  EXPECT_GE(after_seek(f, 9, -1).time, 2.7) << "the last cluster";
  media::orvex_mkv_close(f);
}

// After a seek the decoders start again at the cluster's key frame (one cluster a frame here): each
// picture from there is the one ffmpeg decodes at the same place of the stream.
TEST(Mkv, DecodingAfterASeekMatchesFfmpeg) {
  test_support::Temp_Dir dir;
  for (const char *codec : {"libaom-av1", "libvpx-vp9"}) {
    std::string path = make_clip(dir, std::string(codec) + ".webm",
                                 {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=2", "-cluster_size_limit",
                                  "1", "-c:v", codec, "-g", "5", "-keyint_min", "5", "-cpu-used", "8"});
    ASSERT_FALSE(path.empty());
    std::vector<std::string> md5 = {"ffmpeg", "-nostdin", "-v", "error"};
    // Before -i the option chooses the decoder for the input, not an encoder.
    if (std::string(codec) == "libaom-av1")
      md5.insert(md5.end(), {"-c:v", "libdav1d"});
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so there is
    // one hash for each decoded picture.
    md5.insert(md5.end(), {"-i", path, "-fps_mode", "passthrough", "-f", "framemd5", "-"});
    std::vector<std::string> want = media_test::framemd5_hashes(run(dir, md5).out);
    // Two seconds at 10 frames a second. The test must stop on another count, because the tail of
    // this list is taken by index below.
    ASSERT_EQ(want.size(), 20u);

    media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
    ASSERT_NE(f, nullptr);
    bool av1 = std::string(codec) == "libaom-av1";
    media::Dav1d_Decoder *d = av1 ? media::orvex_dav1d_open(4) : nullptr;
    media::Vpx_Decoder *v = av1 ? nullptr : media::orvex_vpx_open(1, 4);
    int track, key;
    int64_t time;
    const uint8_t *data;
    size_t size;
    media::Picture p;
    // Play the first seven frames, then go back to 0.5 s and play on to the end.
    for (int i = 0; i < 7 && media::orvex_mkv_read(f, &track, &time, &key, &data, &size) == 1; i++) {
      // These pictures are thrown away, but they leave the decoder with the state of frames 0 to
      // 6, which must not show in anything decoded after the seek.
      if (d && media::orvex_dav1d_decode(d, data, size) == 0)
        while (media::orvex_dav1d_picture(d, &p) == 1) {}
      if (v && media::orvex_vpx_decode(v, data, size) == 0)
        while (media::orvex_vpx_picture(v, &p) == 1) {}
    }
    media::orvex_mkv_seek(f, 500000000);
    // dav1d may still hold data and pictures from before the seek, and the flush drops them. The
    // VP9 decoder goes on without one, since a key frame doesn't refer to earlier frames.
    if (d)
      media::orvex_dav1d_flush(d);
    std::vector<std::string> got;
    size_t first = 0;
    while (media::orvex_mkv_read(f, &track, &time, &key, &data, &size) == 1) {
      // The list stays empty until a picture comes out, so this runs for each frame read up to
      // then. The test counts on the key frame giving its picture at once.
      if (got.empty()) {
        EXPECT_EQ(key, 1) << codec;
        // One frame lasts 1e8 ns, so 500000000 ns gives index 5; rounding absorbs small
        // differences in the time.
        first = size_t(std::llround(double(time) / 1e8));
      }
      if (d && media::orvex_dav1d_decode(d, data, size) == 0)
        while (media::orvex_dav1d_picture(d, &p) == 1) got.push_back(media_test::md5_hex(media_test::packed_planes(p)));
      if (v && media::orvex_vpx_decode(v, data, size) == 0)
        while (media::orvex_vpx_picture(v, &p) == 1) got.push_back(media_test::md5_hex(media_test::packed_planes(p)));
    }
    EXPECT_EQ(first, 5u) << codec << ": the key frame at 0.5 s";
    // Entries 5 to 19 of ffmpeg's list: 15 pictures, none missing, repeated or left from before
    // the seek.
    EXPECT_EQ(got, std::vector<std::string>(want.begin() + ptrdiff_t(first), want.end())) << codec;
    // One of the two decoders is null here, and its close has to accept that.
    media::orvex_dav1d_close(d);
    media::orvex_vpx_close(v);
    media::orvex_mkv_close(f);
  }
}

}  // namespace
