// Matroska and WebM through libwebm's callback parser. Opening parses the headers and indexes the
// clusters (each one's position and time, its contents skipped) and the cues; reading then runs the
// parser from a cluster and pauses it at every frame, so that frames come out one per call; a seek
// restarts the parser at the start of a cluster.
#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "media/decode.h"

namespace media {

// A reader over a file that knows its size and can be moved to any byte.
class Mkv_Reader : public webm::Reader {
 public:
  FILE *file = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;

  webm::Status Read(std::size_t count, std::uint8_t *buffer, std::uint64_t *done) override {
    *done = 0;
    if (count == 0)
      return webm::Status(webm::Status::kOkCompleted);
    size_t n = std::fread(buffer, 1, count, file);
    position += n;
    *done = n;
    if (n == 0)
      return webm::Status(webm::Status::kEndOfFile);
    return webm::Status(n == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
  }

  webm::Status Skip(std::uint64_t count, std::uint64_t *done) override {
    *done = 0;
    if (count == 0)
      return webm::Status(webm::Status::kOkCompleted);
    uint64_t left = position < size ? size - position : 0;
    uint64_t n = std::min(count, left);
    if (n == 0)
      return webm::Status(webm::Status::kEndOfFile);
    if (fseeko(file, off_t(n), SEEK_CUR) != 0)
      return webm::Status(webm::Status::kEndOfFile);
    position += n;
    *done = n;
    return webm::Status(n == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
  }

  std::uint64_t Position() const override { return position; }

  bool seek(uint64_t to) {
    if (fseeko(file, off_t(to), SEEK_SET) != 0)
      return false;
    position = to;
    return true;
  }

  uint64_t left() const { return position < size ? size - position : 0; }
};

struct Mkv_Track {
  Track_Info info;
  std::string codec_id;
  std::vector<uint8_t> codec_private;
};

struct Mkv_Cluster {
  uint64_t position = 0;  // of the Cluster element in the file
  int64_t time_ns = 0;
};

struct Mkv_Cue {
  int64_t time_ns = 0;
  std::vector<std::pair<uint64_t, uint64_t>> positions;  // (track number, cluster position in the segment)
};

// One frame waiting to be handed out.
struct Mkv_Frame {
  std::vector<uint8_t> bytes;
  size_t size = 0;
};

// Sizes a frame buffer, growing it to at least twice its capacity when it must grow.
static void fit(std::vector<uint8_t> &buffer, size_t size) {
  if (size > buffer.capacity())
    buffer.reserve(std::max(size, 2 * buffer.capacity()));
  buffer.resize(size);
}

static webm::Status status(webm::Status::Code code) { return webm::Status(code); }

// A time in timecode-scale units in nanoseconds; times a file cannot mean (past about 292 years)
// stop at the ends of the range.
static int64_t nanoseconds(int64_t units, uint64_t scale) {
  int64_t ns;
  if (scale > uint64_t(INT64_MAX) || __builtin_mul_overflow(units, int64_t(scale), &ns))
    return units < 0 ? INT64_MIN : INT64_MAX;
  return ns;
}

struct Mkv_File : webm::Callback {
  Mkv_Reader reader;
  std::unique_ptr<webm::WebmParser> parser;

  // What opening found.
  bool indexing = true;
  bool saw_ebml = false;
  bool saw_segment = false;
  bool saw_cluster = false;
  uint64_t segment_start = 0;  // the first byte of the segment's body
  uint64_t timecode_scale = 1000000;
  double duration = 0;  // in timecode-scale units
  std::vector<Mkv_Track> tracks;
  std::vector<Mkv_Cluster> clusters;
  std::vector<Mkv_Cue> cues;

  // The frame being read.
  uint64_t cluster_timecode = 0;
  int block_track = 0;
  int64_t block_time = 0;
  int block_key = 0;
  bool in_group = false;
  bool paused = false;           // the parser stopped at a frame that was handed out
  bool at_end = false;           // no cluster to read from
  Mkv_Frame frame;               // the frame of a simple block
  std::vector<Mkv_Frame> group;  // the frames of a block group, handed out at its end
  size_t group_count = 0;
  size_t group_next = 0;
  const uint8_t *out_data = nullptr;
  size_t out_size = 0;

  webm::Status OnElementBegin(const webm::ElementMetadata &m, webm::Action *action) override {
    *action = webm::Action::kRead;
    if (!indexing) {
      // Reading wants clusters only.
      switch (m.id) {
      case webm::Id::kCues:
      case webm::Id::kTags:
      case webm::Id::kChapters:
      case webm::Id::kSeekHead:
      case webm::Id::kInfo:
      case webm::Id::kTracks:
        if (m.size != webm::kUnknownElementSize)
          *action = webm::Action::kSkip;
        break;
      default: break;
      }
    }
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnEbml(const webm::ElementMetadata &, const webm::Ebml &ebml) override {
    saw_ebml = true;
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnSegmentBegin(const webm::ElementMetadata &m, webm::Action *action) override {
    *action = webm::Action::kRead;
    if (indexing) {
      if (saw_segment)
        return status(webm::Status::kOkPartial);  // only the first segment is read: stop here
      saw_segment = true;
      segment_start = m.position + m.header_size;
    }
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnInfo(const webm::ElementMetadata &, const webm::Info &info) override {
    if (indexing) {
      if (info.timecode_scale.value() > 0)
        timecode_scale = info.timecode_scale.value();
      duration = info.duration.is_present() ? info.duration.value() : 0;
    }
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnTrackEntry(const webm::ElementMetadata &, const webm::TrackEntry &entry) override {
    if (!indexing || !saw_segment)
      return status(webm::Status::kOkCompleted);
    Mkv_Track t;
    t.info.number = int32_t(entry.track_number.value());
    int type = int(entry.track_type.value());
    t.info.type = type;
    t.codec_id = entry.codec_id.value();
    t.codec_private = entry.codec_private.value();
    if (type == 1 && entry.video.is_present()) {
      t.info.width = int32_t(entry.video.value().pixel_width.value());
      t.info.height = int32_t(entry.video.value().pixel_height.value());
    }
    if (type == 2 && entry.audio.is_present()) {
      t.info.sample_rate = entry.audio.value().sampling_frequency.value();
      t.info.channels = int32_t(entry.audio.value().channels.value());
    }
    t.info.default_duration = entry.default_duration.value();
    tracks.push_back(std::move(t));
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnCuePoint(const webm::ElementMetadata &, const webm::CuePoint &point) override {
    if (!indexing)
      return status(webm::Status::kOkCompleted);
    Mkv_Cue c;
    c.time_ns = nanoseconds(int64_t(std::min<uint64_t>(point.time.value(), INT64_MAX)), timecode_scale);
    for (const auto &p : point.cue_track_positions)
      c.positions.push_back({p.value().track.value(), p.value().cluster_position.value()});
    cues.push_back(std::move(c));
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnClusterBegin(const webm::ElementMetadata &m, const webm::Cluster &cluster,
                              webm::Action *action) override {
    *action = webm::Action::kRead;
    if (indexing) {
      saw_cluster = true;
      clusters.push_back(
          {m.position, nanoseconds(int64_t(std::min<uint64_t>(cluster.timecode.value(), INT64_MAX)), timecode_scale)});
      // A cluster of unknown size cannot be stepped over; its frames are skipped one by one.
      if (m.size != webm::kUnknownElementSize)
        *action = webm::Action::kSkip;
    } else {
      cluster_timecode = cluster.timecode.value();
    }
    return status(webm::Status::kOkCompleted);
  }

  void start_block(const webm::Block &block, bool key) {
    block_track = int(block.track_number);
    block_time =
        nanoseconds(int64_t(std::min<uint64_t>(cluster_timecode, INT64_MAX - 32768)) + block.timecode, timecode_scale);
    block_key = key ? 1 : 0;
  }

  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata &, const webm::SimpleBlock &block,
                                  webm::Action *action) override {
    *action = indexing ? webm::Action::kSkip : webm::Action::kRead;
    if (!indexing) {
      in_group = false;
      start_block(block, block.is_key_frame);
    }
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnBlockGroupBegin(const webm::ElementMetadata &, webm::Action *action) override {
    *action = indexing ? webm::Action::kSkip : webm::Action::kRead;
    in_group = true;
    group_count = 0;
    group_next = 0;
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnBlockBegin(const webm::ElementMetadata &, const webm::Block &block, webm::Action *action) override {
    *action = webm::Action::kRead;
    start_block(block, false);
    return status(webm::Status::kOkCompleted);
  }

  webm::Status OnFrame(const webm::FrameMetadata &m, webm::Reader *r, std::uint64_t *remaining) override {
    if (indexing)
      return Callback::OnFrame(m, r, remaining);
    if (paused) {
      paused = false;
      return status(webm::Status::kOkCompleted);
    }
    // A length past the end of the file is refused before any buffer grows.
    if (*remaining > reader.left())
      return status(webm::Status::kInvalidElementSize);
    Mkv_Frame *into = &frame;
    if (in_group) {
      if (group_count == group.size())
        group.emplace_back();
      into = &group[group_count];
    }
    fit(into->bytes, size_t(*remaining));
    into->size = size_t(*remaining);
    uint64_t done = 0;
    while (done < into->size) {
      uint64_t n = 0;
      webm::Status s = r->Read(size_t(into->size - done), into->bytes.data() + done, &n);
      done += n;
      if (!s.completed_ok() && s.code != webm::Status::kOkPartial)
        return s;
      if (n == 0 && done < into->size)
        return status(webm::Status::kEndOfFile);
    }
    *remaining = 0;
    if (in_group) {
      group_count++;
      return status(webm::Status::kOkCompleted);
    }
    out_data = into->bytes.data();
    out_size = into->size;
    paused = true;
    return status(webm::Status::kWouldBlock);
  }

  webm::Status OnBlockGroupEnd(const webm::ElementMetadata &, const webm::BlockGroup &block_group) override {
    if (indexing)
      return status(webm::Status::kOkCompleted);
    // A block without references is a key frame.
    block_key = block_group.references.empty() ? 1 : 0;
    if (group_next < group_count) {
      const Mkv_Frame &f = group[group_next++];
      out_data = f.bytes.data();
      out_size = f.size;
      return status(webm::Status::kWouldBlock);
    }
    in_group = false;
    group_count = 0;
    group_next = 0;
    return status(webm::Status::kOkCompleted);
  }

  // Starts reading at a cluster of the index, or at the end when there is none.
  void start_at(const Mkv_Cluster *c) {
    paused = false;
    in_group = false;
    group_count = group_next = 0;
    at_end = !c || !reader.seek(c->position);
    parser = std::make_unique<webm::WebmParser>();
    parser->DidSeek();
  }
};

Mkv_File *orvex_mkv_open(const char *path) {
  FILE *file = std::fopen(path, "rb");
  if (!file)
    return nullptr;
  auto f = std::make_unique<Mkv_File>();
  f->reader.file = file;
  if (fseeko(file, 0, SEEK_END) != 0 || ftello(file) < 0 || fseeko(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  fseeko(file, 0, SEEK_END);
  f->reader.size = uint64_t(ftello(file));
  fseeko(file, 0, SEEK_SET);
  f->parser = std::make_unique<webm::WebmParser>();
  webm::Status s = f->parser->Feed(f.get(), &f->reader);
  // Damage after the first cluster only shortens the index; before it, the file is refused.
  bool usable =
      f->saw_ebml && f->saw_segment &&
      (s.completed_ok() || s.code == webm::Status::kOkPartial || s.code == webm::Status::kEndOfFile || f->saw_cluster);
  if (!usable) {
    std::fclose(file);
    return nullptr;
  }
  std::sort(f->clusters.begin(), f->clusters.end(),
            [](const Mkv_Cluster &a, const Mkv_Cluster &b) { return a.position < b.position; });
  std::stable_sort(f->cues.begin(), f->cues.end(),
                   [](const Mkv_Cue &a, const Mkv_Cue &b) { return a.time_ns < b.time_ns; });
  for (Mkv_Track &t : f->tracks) {
    t.info.codec_id = t.codec_id.c_str();
    t.info.codec_private = t.codec_private.empty() ? nullptr : t.codec_private.data();
    t.info.codec_private_size = t.codec_private.size();
  }
  f->indexing = false;
  f->start_at(f->clusters.empty() ? nullptr : &f->clusters.front());
  return f.release();
}

double orvex_mkv_duration(const Mkv_File *f) {
  double ns = f->duration * double(f->timecode_scale);
  return ns > 0 ? ns / 1e9 : 0;
}

int orvex_mkv_tracks(const Mkv_File *f) { return int(f->tracks.size()); }

int orvex_mkv_track_info(const Mkv_File *f, int index, Track_Info *out) {
  if (index < 0 || size_t(index) >= f->tracks.size())
    return -1;
  *out = f->tracks[size_t(index)].info;
  return 0;
}

int orvex_mkv_read(Mkv_File *f, int *track, int64_t *time_ns, int *key, const uint8_t **data, size_t *size) {
  if (f->at_end)
    return 0;
  webm::Status s = f->parser->Feed(f, &f->reader);
  if (s.code == webm::Status::kWouldBlock) {
    *track = f->block_track;
    *time_ns = f->block_time;
    *key = f->block_key;
    *data = f->out_data;
    *size = f->out_size;
    return 1;
  }
  f->at_end = true;
  return s.completed_ok() || s.code == webm::Status::kEndOfFile ? 0 : -1;
}

int orvex_mkv_seek(Mkv_File *f, int64_t time_ns) {
  const Mkv_Cluster *found = nullptr;
  if (!f->cues.empty() && time_ns >= 0) {
    // The last cue point at or before the time (the first when the time comes before it).
    auto after = std::upper_bound(f->cues.begin(), f->cues.end(), time_ns,
                                  [](int64_t t, const Mkv_Cue &c) { return t < c.time_ns; });
    const Mkv_Cue &point = after == f->cues.begin() ? f->cues.front() : *(after - 1);
    for (const Mkv_Track &t : f->tracks) {
      if (t.info.type != 1)
        continue;
      auto p = std::find_if(point.positions.begin(), point.positions.end(),
                            [&](const auto &pos) { return pos.first == uint64_t(t.info.number); });
      if (p == point.positions.end())
        continue;
      uint64_t at = f->segment_start + p->second;
      auto c = std::lower_bound(f->clusters.begin(), f->clusters.end(), at,
                                [](const Mkv_Cluster &e, uint64_t pos) { return e.position < pos; });
      if (c != f->clusters.end() && c->position == at)
        found = &*c;
      break;
    }
  }
  if (!found && !f->clusters.empty()) {
    // The last cluster that begins at or before the time, else the first.
    found = &f->clusters.front();
    for (const Mkv_Cluster &c : f->clusters)
      if (c.time_ns <= time_ns)
        found = &c;
  }
  f->start_at(found);
  return 0;
}

void orvex_mkv_close(Mkv_File *f) {
  if (!f)
    return;
  f->parser.reset();
  std::fclose(f->reader.file);
  delete f;
}

}  // namespace media
