#include "platform/player.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "platform/window.h"

namespace platform {

struct Video_Player {
  GstElement *pipeline = nullptr;  // the playbin; none when GStreamer or its playbin is missing
  GstElement *video_sink = nullptr;
  GstElement *audio_sink = nullptr;

  // Main thread only.
  bool info_read = false;
  Video_Info info;
  double duration = 0;
  float rate = 0;            // 0 while paused
  double segment_rate = 1;   // the rate of the pipeline's segment, kept while paused (written locked)
  bool ended = false;        // paused at the end by itself: the time is the duration
  double pending_seek = -1;  // asked before the clip was ready
  bool pending_fast = false;
  float pending_rate = 0;
  std::chrono::steady_clock::time_point stall_since{};  // when the loading pipeline was seen stopped

  std::mutex lock;
  // Locked: what GStreamer's threads publish.
  Video_State state = Video_State::Loading;
  std::string reason;
  bool prerolled = false;  // the first preroll finished
  bool eos = false;
  Pixel_Buffer *newest = nullptr;
  double newest_pts = -1;  // of the last picture handed over, taken or not
  // Locked: the buffer of the last preroll (compared, never used).
  GstBuffer *preroll_buffer = nullptr;
  GstClockTime preroll_pts = GST_CLOCK_TIME_NONE;
  // Locked: the sound output, made by the sound's streaming thread from the first sound's format
  // (none without a device), and whether it should play.
  Audio_Out *out = nullptr;
  double out_rate = 0;
  int out_channels = 0;
  bool sound_on = false;
  bool muted = false;      // written by the main thread, read by the sound's thread
  bool no_device = false;  // locked: the sound found no output device and plays silently
  bool closing = false;    // locked: closed by its owner; the streaming threads hand nothing more over
};

namespace {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

bool gst_ready(std::string *error) {
  static std::once_flag once;
  static bool ok = false;
  static std::string message;
  std::call_once(once, [] {
    GError *err = nullptr;
    ok = gst_init_check(nullptr, nullptr, &err);
    if (!ok)
      message = err && err->message ? err->message : "GStreamer could not start.";
    if (err)
      g_error_free(err);
  });
  if (!ok && error)
    *error = message;
  return ok;
}

void fail(Video_Player *p, std::string reason) {
  std::lock_guard l(p->lock);
  if (p->state != Video_State::Failed) {
    p->state = Video_State::Failed;
    p->reason = std::move(reason);
  }
}

// Runs on the thread that posts each message: the state is published at once and nothing waits in
// the bus for a main loop to read it.
GstBusSyncReply on_message(GstBus *, GstMessage *m, gpointer data) {
  auto *p = static_cast<Video_Player *>(data);
  bool changed = false;
  switch (GST_MESSAGE_TYPE(m)) {
  case GST_MESSAGE_ERROR: {
    GError *err = nullptr;
    gst_message_parse_error(m, &err, nullptr);
    fail(p, err && err->message ? err->message : "");
    if (err)
      g_error_free(err);
    changed = true;
    break;
  }
  case GST_MESSAGE_ASYNC_DONE:
    if (GST_MESSAGE_SRC(m) == GST_OBJECT(p->pipeline)) {
      std::lock_guard l(p->lock);
      changed = !p->prerolled;
      p->prerolled = true;
    }
    break;
  case GST_MESSAGE_EOS: {
    std::lock_guard l(p->lock);
    p->eos = true;
    changed = true;
    break;
  }
  default: break;
  }
  if (changed)
    wake_all();
  return GST_BUS_DROP;
}

struct Mapped_Frame {
  GstSample *sample;
  GstVideoFrame frame;
};

void free_mapped_frame(Pixel_Buffer *b) {
  auto *m = static_cast<Mapped_Frame *>(b->storage);
  gst_video_frame_unmap(&m->frame);
  gst_sample_unref(m->sample);
  delete m;
  delete b;
}

// The sample's picture as a pixel buffer that keeps the sample (and so its memory) alive.
Pixel_Buffer *wrap_sample(GstSample *sample) {
  GstVideoInfo vi;
  GstCaps *caps = gst_sample_get_caps(sample);
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer || !gst_video_info_from_caps(&vi, caps) || GST_VIDEO_INFO_FORMAT(&vi) != GST_VIDEO_FORMAT_BGRA)
    return nullptr;
  auto *m = new Mapped_Frame{sample, {}};
  if (!gst_video_frame_map(&m->frame, &vi, buffer, GST_MAP_READ)) {
    delete m;
    return nullptr;
  }
  auto *b = new Pixel_Buffer;
  b->width = GST_VIDEO_FRAME_WIDTH(&m->frame);
  b->height = GST_VIDEO_FRAME_HEIGHT(&m->frame);
  b->stride = GST_VIDEO_FRAME_PLANE_STRIDE(&m->frame, 0);
  b->pixels = static_cast<std::uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&m->frame, 0));
  const GstSegment *segment = gst_sample_get_segment(sample);
  GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (GST_CLOCK_TIME_IS_VALID(pts) && segment) {
    guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    if (GST_CLOCK_TIME_IS_VALID(stream))
      b->pts = double(stream) / GST_SECOND;
  }
  b->storage = m;
  b->free_storage = free_mapped_frame;
  return b;
}

bool closing(Video_Player *p) {
  std::lock_guard l(p->lock);
  return p->closing;
}

GstFlowReturn take_picture(GstAppSink *sink, Video_Player *p, bool preroll) {
  if (closing(p))
    return GST_FLOW_FLUSHING;
  GstSample *sample = preroll ? gst_app_sink_pull_preroll(sink) : gst_app_sink_pull_sample(sink);
  if (!sample)
    return GST_FLOW_OK;
  // The picture a paused player prerolled with is rendered again once it plays: not a new one.
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  bool again;
  {
    std::lock_guard l(p->lock);
    again = !preroll && buffer == p->preroll_buffer && GST_BUFFER_PTS(buffer) == p->preroll_pts;
    p->preroll_buffer = preroll ? buffer : nullptr;
    p->preroll_pts = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
  }
  if (again) {
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  Pixel_Buffer *b = wrap_sample(sample);
  if (!b) {
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  Pixel_Buffer *old;
  {
    std::lock_guard l(p->lock);
    old = p->newest;
    p->newest = b;
    p->newest_pts = b->pts;
  }
  pixel_buffer_release(old);
  // A playing view draws every frame anyway; a paused one waits for this picture.
  if (preroll)
    wake_all();
  return GST_FLOW_OK;
}

GstFlowReturn on_picture_preroll(GstAppSink *sink, gpointer data) {
  return take_picture(sink, static_cast<Video_Player *>(data), true);
}
GstFlowReturn on_picture(GstAppSink *sink, gpointer data) {
  return take_picture(sink, static_cast<Video_Player *>(data), false);
}

// The sound's streaming thread: the output is made for the first sound's format (and made again
// when the format changes), then every sample is queued on it.
GstFlowReturn on_sound(GstAppSink *sink, gpointer data) {
  auto *p = static_cast<Video_Player *>(data);
  if (closing(p))
    return GST_FLOW_FLUSHING;
  GstSample *sample = gst_app_sink_pull_sample(sink);
  if (!sample)
    return GST_FLOW_OK;
  GstAudioInfo ai;
  GstCaps *caps = gst_sample_get_caps(sample);
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer || !gst_audio_info_from_caps(&ai, caps) || ai.channels < 1) {
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  Audio_Out *out;
  bool same_format;
  {
    std::lock_guard l(p->lock);
    out = p->out;
    same_format = p->out_rate == ai.rate && p->out_channels == ai.channels;
  }
  if (!same_format) {
    Audio_Out *made = audio_out_create(ai.rate, ai.channels);
    Audio_Out *old;
    {
      std::lock_guard l(p->lock);
      old = p->out;
      p->out = made;
      p->out_rate = ai.rate;
      p->out_channels = ai.channels;
      p->no_device = !made;
      if (made) {
        audio_out_set_rate(made, float(p->segment_rate));
        audio_out_set_volume(made, p->muted ? 0 : 1);
        if (p->sound_on)
          audio_out_play(made);
      }
    }
    audio_out_close(old);
    // The sound is heard this long after it is written: hand it over that much earlier.
    g_object_set(sink, "ts-offset", gint64(made ? -gint64(AUDIO_OUT_LATENCY_US) * 1000 : 0), nullptr);
    out = made;
  }
  GstMapInfo map;
  if (out && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    std::int64_t frames = std::int64_t(map.size / (sizeof(float) * std::size_t(ai.channels)));
    audio_out_queue(out, reinterpret_cast<const float *>(map.data), ai.channels, frames);
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// A flushing seek: what the output still holds is sound from before it.
GstPadProbeReturn on_sound_flush(GstPad *, GstPadProbeInfo *info, gpointer data) {
  auto *p = static_cast<Video_Player *>(data);
  GstEvent *e = GST_PAD_PROBE_INFO_EVENT(info);
  if (e && GST_EVENT_TYPE(e) == GST_EVENT_FLUSH_STOP) {
    std::lock_guard l(p->lock);
    if (p->out) {
      audio_out_stop(p->out);
      if (p->sound_on)
        audio_out_play(p->out);
    }
  }
  return GST_PAD_PROBE_OK;
}

GstElement *make_sink(const char *caps_text) {
  GstElement *sink = gst_element_factory_make("appsink", nullptr);
  if (!sink)
    return nullptr;
  GstCaps *caps = gst_caps_from_string(caps_text);
  g_object_set(sink, "caps", caps, "sync", TRUE, "enable-last-sample", FALSE, nullptr);
  gst_caps_unref(caps);
  return sink;
}

double seconds(gint64 t) { return t < 0 ? 0 : double(t) / GST_SECOND; }

GstCaps *sink_caps(GstElement *sink) {
  GstPad *pad = gst_element_get_static_pad(sink, "sink");
  GstCaps *caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
  if (pad)
    gst_object_unref(pad);
  return caps;
}

std::uint32_t codec_of_structure(const GstStructure *s) {
  std::string_view name = gst_structure_get_name(s);
  auto field = [&](const char *f) -> std::string_view {
    const char *v = gst_structure_get_string(s, f);
    return v ? v : "";
  };
  if (name == "video/x-h264")
    return field("stream-format") == "avc3" ? fourcc("avc3") : fourcc("avc1");
  if (name == "video/x-h265")
    return field("stream-format") == "hev1" ? fourcc("hev1") : fourcc("hvc1");
  if (name == "video/x-av1")
    return fourcc("av01");
  if (name == "video/x-vp9")
    return fourcc("vp09");
  if (name == "video/x-vp8")
    return fourcc("vp08");
  if (name == "video/x-theora")
    return fourcc("theo");
  if (name == "image/jpeg")
    return fourcc("jpeg");
  if (name == "video/x-prores") {
    std::string_view v = field("variant");
    if (v == "hq")
      return fourcc("apch");
    if (v == "lt")
      return fourcc("apcs");
    if (v == "proxy")
      return fourcc("apco");
    if (v == "4444")
      return fourcc("ap4h");
    if (v == "4444xq")
      return fourcc("ap4x");
    return fourcc("apcn");
  }
  if (name == "video/mpeg") {
    int version = 0;
    gst_structure_get_int(s, "mpegversion", &version);
    if (version == 4)
      return fourcc("mp4v");
  }
  // Codecs GStreamer has no name for keep their container's code.
  constexpr std::string_view unknown = "video/x-gst-fourcc-";
  if (name.starts_with(unknown) && name.size() == unknown.size() + 4) {
    std::uint32_t code = 0;
    for (char c : name.substr(unknown.size())) code = code << 8 | std::uint8_t(c);
    return code;
  }
  return 0;
}

// The code of the stream going into the video decoder, once the pipeline has prerolled.
std::uint32_t decoder_codec(GstElement *pipeline) {
  std::uint32_t code = 0;
  GstIterator *it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done) {
    switch (gst_iterator_next(it, &item)) {
    case GST_ITERATOR_OK: {
      auto *e = GST_ELEMENT(g_value_get_object(&item));
      GstElementFactory *f = gst_element_get_factory(e);
      const char *klass = f ? gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS) : nullptr;
      if (klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video")) {
        if (GstCaps *caps = sink_caps(e)) {
          if (gst_caps_get_size(caps) > 0)
            code = codec_of_structure(gst_caps_get_structure(caps, 0));
          gst_caps_unref(caps);
          done = true;
        }
      }
      g_value_reset(&item);
      break;
    }
    case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
    default: done = true; break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return code;
}

void read_info(Video_Player *p) {
  gint n_video = 0;
  g_object_get(p->pipeline, "n-video", &n_video, nullptr);
  p->info.has_video = n_video > 0;
  if (GstCaps *caps = sink_caps(p->video_sink)) {
    GstVideoInfo vi;
    if (gst_video_info_from_caps(&vi, caps)) {
      p->info.has_video = true;
      if (vi.fps_n > 0 && vi.fps_d > 0)
        p->info.fps = float(double(vi.fps_n) / vi.fps_d);
      int par_n = vi.par_n > 0 ? vi.par_n : 1, par_d = vi.par_d > 0 ? vi.par_d : 1;
      p->info.width = int(std::lround(double(vi.width) * par_n / par_d));
      p->info.height = vi.height;
    }
    gst_caps_unref(caps);
  }
  if (p->info.has_video)
    p->info.codec = decoder_codec(p->pipeline);
  gint64 d = 0;
  if (gst_element_query_duration(p->pipeline, GST_FORMAT_TIME, &d))
    p->duration = seconds(d);
  p->info_read = true;
}

void set_sound(Video_Player *p, bool on) {
  std::lock_guard l(p->lock);
  p->sound_on = on;
  if (on)
    audio_out_play(p->out);
  else
    audio_out_pause(p->out);
}

void pause_pipeline(Video_Player *p) {
  gst_element_set_state(p->pipeline, GST_STATE_PAUSED);
  set_sound(p, false);
  p->rate = 0;
}

void seek_to(Video_Player *p, double time, bool fast) {
  double d = p->duration;
  time = std::max(time, 0.0);
  if (d > 0)
    time = std::min(time, d);
  int flags =
      GST_SEEK_FLAG_FLUSH | (fast ? GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE : GST_SEEK_FLAG_ACCURATE);
  gst_element_seek(p->pipeline, p->segment_rate, GST_FORMAT_TIME, GstSeekFlags(flags), GST_SEEK_TYPE_SET,
                   gint64(time * GST_SECOND), GST_SEEK_TYPE_NONE, 0);
  p->ended = false;
  std::lock_guard l(p->lock);
  p->eos = false;
}

void play_at(Video_Player *p, float rate) {
  if (rate != p->segment_rate) {
    // A rate change keeps the position: at once where the demuxer allows it, else by a flushing
    // seek to where the player is.
    bool instant = gst_element_seek(p->pipeline, rate, GST_FORMAT_TIME, GST_SEEK_FLAG_INSTANT_RATE_CHANGE,
                                    GST_SEEK_TYPE_NONE, 0, GST_SEEK_TYPE_NONE, 0);
    if (!instant) {
      gint64 at = 0;
      if (!gst_element_query_position(p->pipeline, GST_FORMAT_TIME, &at))
        at = 0;
      gst_element_seek(p->pipeline, rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                       GST_SEEK_TYPE_SET, at, GST_SEEK_TYPE_NONE, 0);
    }
    std::lock_guard l(p->lock);
    p->segment_rate = rate;
    audio_out_set_rate(p->out, rate);
  }
  gst_element_set_state(p->pipeline, GST_STATE_PLAYING);
  set_sound(p, true);
  p->rate = rate;
}

// A pipeline that stopped before it could preroll: every streaming task has paused and none
// runs, for a quarter of a second. The decoding bin drops the error of an element that fails while
// the bin is still setting it up (a demuxer that finds no streams in a truncated file), and then
// nothing else would ever be posted.
bool stalled(Video_Player *p) {
  int paused = 0, running = 0;
  GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(p->pipeline));
  GValue e = G_VALUE_INIT;
  for (bool more = true; more;) {
    switch (gst_iterator_next(elements, &e)) {
    case GST_ITERATOR_OK: {
      GstIterator *pads = gst_element_iterate_pads(GST_ELEMENT(g_value_get_object(&e)));
      GValue pad = G_VALUE_INIT;
      while (gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
        GstTaskState t = gst_pad_get_task_state(GST_PAD(g_value_get_object(&pad)));
        paused += t == GST_TASK_PAUSED;
        running += t == GST_TASK_STARTED;
        g_value_reset(&pad);
      }
      g_value_unset(&pad);
      gst_iterator_free(pads);
      g_value_reset(&e);
      break;
    }
    case GST_ITERATOR_RESYNC:
      gst_iterator_resync(elements);
      paused = running = 0;
      break;
    default: more = false; break;
    }
  }
  g_value_unset(&e);
  gst_iterator_free(elements);
  auto now = std::chrono::steady_clock::now();
  if (paused == 0 || running > 0) {
    p->stall_since = {};
    return false;
  }
  if (p->stall_since == std::chrono::steady_clock::time_point{})
    p->stall_since = now;
  return now - p->stall_since >= std::chrono::milliseconds(250);
}

// Nothing played is still waiting in the sound output (or none plays).
bool sound_heard(Video_Player *p) {
  std::lock_guard l(p->lock);
  return !p->sound_on || audio_out_drained(p->out);
}

// Brings the main thread's view up to date: the first readiness (with the clip's facts and what
// was asked meanwhile) and the end of the file.
Video_State poll(Video_Player *p, std::string *reason) {
  Video_State state;
  bool prerolled, eos;
  {
    std::lock_guard l(p->lock);
    state = p->state;
    prerolled = p->prerolled;
    eos = p->eos;
    if (state == Video_State::Failed && reason)
      *reason = p->reason;
  }
  if (state == Video_State::Failed)
    return state;
  if (!prerolled) {
    if (stalled(p)) {
      fail(p, "");
      if (reason)
        *reason = "";
      return Video_State::Failed;
    }
    return Video_State::Loading;
  }
  if (!p->info_read) {
    read_info(p);
    {
      std::lock_guard l(p->lock);
      p->state = Video_State::Ready;
    }
    if (p->pending_seek >= 0)
      seek_to(p, p->pending_seek, p->pending_fast);
    if (p->pending_rate != 0)
      play_at(p, p->pending_rate);
    p->pending_seek = -1;
    p->pending_rate = 0;
  }
  // The pipeline's end is not yet the sound's: the output still plays what it holds (more on a
  // loaded machine), and pausing it now would cut that off. It ends once the output is drained;
  // until then the rate stays, so that a playing view keeps asking.
  if (eos && !p->ended && sound_heard(p)) {
    pause_pipeline(p);
    p->ended = true;
  }
  return Video_State::Ready;
}

bool ready(Video_Player *p) { return p && p->pipeline && poll(p, nullptr) == Video_State::Ready; }

}  // namespace

std::uint32_t video_codec_of_caps(std::string_view text) {
  if (!gst_ready(nullptr))
    return 0;
  GstCaps *caps = gst_caps_from_string(std::string(text).c_str());
  std::uint32_t code = caps && gst_caps_get_size(caps) > 0 ? codec_of_structure(gst_caps_get_structure(caps, 0)) : 0;
  if (caps)
    gst_caps_unref(caps);
  return code;
}

Video_Player *video_open(std::string_view path) {
  auto *p = new Video_Player;
  std::string error;
  if (!gst_ready(&error)) {
    fail(p, error);
    return p;
  }
  GError *err = nullptr;
  gchar *uri = gst_filename_to_uri(std::string(path).c_str(), &err);
  if (!uri) {
    fail(p, err && err->message ? err->message : "");
    if (err)
      g_error_free(err);
    return p;
  }
  p->pipeline = gst_element_factory_make("playbin", nullptr);
  p->video_sink = make_sink("video/x-raw,format=BGRA");
  p->audio_sink = make_sink("audio/x-raw,format=F32LE,layout=interleaved,channels=[1,2]");
  if (!p->pipeline || !p->video_sink || !p->audio_sink) {
    for (GstElement *e : {p->pipeline, p->video_sink, p->audio_sink})
      if (e)
        gst_object_unref(gst_object_ref_sink(e));
    p->pipeline = p->video_sink = p->audio_sink = nullptr;
    g_free(uri);
    fail(p, "GStreamer's playback plug-ins are missing.");
    return p;
  }
  // Late pictures are dropped as a video sink drops them, so that a slow decoder keeps time.
  g_object_set(p->video_sink, "qos", TRUE, "max-lateness", gint64(20 * GST_MSECOND), nullptr);
  GstAppSinkCallbacks picture{};
  picture.new_preroll = on_picture_preroll;
  picture.new_sample = on_picture;
  gst_app_sink_set_callbacks(GST_APP_SINK(p->video_sink), &picture, p, nullptr);
  GstAppSinkCallbacks sound{};
  sound.new_sample = on_sound;
  gst_app_sink_set_callbacks(GST_APP_SINK(p->audio_sink), &sound, p, nullptr);
  if (GstPad *pad = gst_element_get_static_pad(p->audio_sink, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, on_sound_flush, p, nullptr);
    gst_object_unref(pad);
  }
  // Subtitles are not drawn over the picture.
  guint flags = 0;
  g_object_get(p->pipeline, "flags", &flags, nullptr);
  flags &= ~guint(1 << 2);
  g_object_set(p->pipeline, "uri", uri, "video-sink", p->video_sink, "audio-sink", p->audio_sink, "flags", flags,
               nullptr);
  g_free(uri);
  GstBus *bus = gst_element_get_bus(p->pipeline);
  gst_bus_set_sync_handler(bus, on_message, p, nullptr);
  gst_object_unref(bus);
  // GStreamer's threads take the player's lock before they read it; taking it once here orders
  // everything set up above before them also where they come from GLib's pool, whose hand-over the
  // thread sanitizer does not see.
  { std::lock_guard l(p->lock); }
  if (gst_element_set_state(p->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
    fail(p, "");
  return p;
}

namespace {

// Players handed to their teardown threads and not yet freed.
struct Teardowns {
  std::mutex lock;
  std::condition_variable done;
  int64_t running = 0;
};
Teardowns &teardowns() {
  static Teardowns *t = new Teardowns;  // never destroyed: a stuck teardown may outlive main
  return *t;
}

void tear_down(Video_Player *p) {
  if (p->pipeline) {
    gst_element_set_state(p->pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(p->pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(p->pipeline);
  }
  pixel_buffer_release(p->newest);
  audio_out_close(p->out);
  delete p;
}

}  // namespace

void video_close(Video_Player *p) {
  if (!p)
    return;
  {
    std::lock_guard l(p->lock);
    p->closing = true;
  }
  // Stopping a pipeline waits for its streaming threads, which a decoder, a sound device or a step
  // still flowing can hold for good: the teardown has a thread of its own, and the caller waits
  // for it only a moment.
  Teardowns &t = teardowns();
  std::unique_lock l(t.lock);
  t.running++;
  auto finished = std::make_shared<bool>(false);
  try {
    std::thread([p, finished] {
      tear_down(p);
      Teardowns &t = teardowns();
      {
        std::lock_guard l(t.lock);
        *finished = true;
        t.running--;
      }
      t.done.notify_all();
    }).detach();
  } catch (...) {
    t.running--;
    l.unlock();
    tear_down(p);
    return;
  }
  t.done.wait_for(l, std::chrono::milliseconds(VIDEO_CLOSE_WAIT_MS), [&] { return *finished; });
}

int64_t video_closing() {
  Teardowns &t = teardowns();
  std::lock_guard l(t.lock);
  return t.running;
}

bool video_wait_closed(double seconds) {
  Teardowns &t = teardowns();
  std::unique_lock l(t.lock);
  return t.done.wait_for(l, std::chrono::duration<double>(std::max(seconds, 0.0)), [&] { return t.running == 0; });
}

Video_State video_state(Video_Player *p, std::string *reason) {
  if (!p)
    return Video_State::Loading;
  if (!p->pipeline) {
    std::lock_guard l(p->lock);
    if (reason)
      *reason = p->reason;
    return p->state;
  }
  return poll(p, reason);
}

Video_Info video_info(Video_Player *p) {
  if (!ready(p))
    return {};
  return p->info;
}

double video_time(Video_Player *p) {
  if (!ready(p))
    return 0;
  if (p->ended)
    return p->duration;
  gint64 t = 0;
  if (!gst_element_query_position(p->pipeline, GST_FORMAT_TIME, &t))
    return 0;
  return seconds(t);
}

double video_duration(Video_Player *p) {
  if (!ready(p))
    return 0;
  if (p->duration <= 0) {
    gint64 d = 0;
    if (gst_element_query_duration(p->pipeline, GST_FORMAT_TIME, &d))
      p->duration = seconds(d);
  }
  return p->duration;
}

void video_set_rate(Video_Player *p, float rate) {
  if (!p || !p->pipeline || !std::isfinite(rate) || rate < 0)
    return;
  if (!ready(p)) {
    p->pending_rate = rate;
    return;
  }
  if (rate == 0) {
    if (p->rate != 0)
      pause_pipeline(p);
    return;
  }
  play_at(p, rate);
}

float video_rate(Video_Player *p) {
  if (!ready(p))
    return 0;
  return p->rate;
}

void video_seek(Video_Player *p, double time, bool fast) {
  if (!p || !p->pipeline || !std::isfinite(time))
    return;
  if (!ready(p)) {
    p->pending_seek = std::max(time, 0.0);
    p->pending_fast = fast;
    return;
  }
  seek_to(p, time, fast);
}

void video_step(Video_Player *p, std::int64_t frames) {
  if (!ready(p) || frames == 0)
    return;
  if (p->rate != 0)
    pause_pipeline(p);
  if (frames > 0) {
    gst_element_send_event(p->pipeline, gst_event_new_step(GST_FORMAT_BUFFERS, guint64(frames), 1.0, TRUE, FALSE));
    return;
  }
  // Back: a precise seek to a quarter of a frame past the picture that many frames earlier.
  double frame = 1.0 / (p->info.fps > 0 ? p->info.fps : 30.0);
  double shown = -1;
  {
    std::lock_guard l(p->lock);
    shown = p->newest_pts;
  }
  if (shown < 0)
    shown = video_time(p);
  seek_to(p, shown + double(frames) * frame + 0.25 * frame, false);
}

bool video_without_sound_device(Video_Player *p) {
  if (!p)
    return false;
  std::lock_guard l(p->lock);
  return p->no_device;
}

bool video_muted(Video_Player *p) {
  if (!p)
    return false;
  std::lock_guard l(p->lock);
  return p->muted;
}

void video_set_muted(Video_Player *p, bool muted) {
  if (!p || !p->pipeline)
    return;
  // On the output itself, so that sound already on its way is muted too.
  std::lock_guard l(p->lock);
  p->muted = muted;
  audio_out_set_volume(p->out, muted ? 0 : 1);
}

Pixel_Buffer *video_take_frame(Video_Player *p) {
  if (!p)
    return nullptr;
  std::lock_guard l(p->lock);
  Pixel_Buffer *b = p->newest;
  p->newest = nullptr;
  return b;
}

}
