#include "platform/audio.h"

#include <alsa/asoundlib.h>
#include <SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

struct Audio_Out {
  double rate = 0;
  int channels = 0;
  snd_pcm_t *pcm = nullptr;
  snd_pcm_uframes_t period = 0;  // frames written to the device at a time
  double ahead = 0;              // seconds the device may hold: its buffer, at least the latency asked for

  std::mutex lock;
  std::condition_variable wake;
  // Locked: the queue (interleaved at `channels`), its first chunk's frames already taken, and the
  // requests of the callers.
  std::deque<std::vector<float>> queue;
  std::size_t head = 0;
  std::int64_t queued = 0;  // frames waiting in `queue`
  bool playing = false;
  bool quit = false;
  bool drop = false;        // a stop: the device's sound and the stretcher's are to be thrown away
  std::uint64_t stops = 0;  // counts stops, so that a chunk taken before one is not counted after it
  float tempo = 1;
  float volume = 1;
  // Locked: the clock. `taken` source frames have left the queue since the last stop; of them,
  // `held_back` were still in the writer's hands or in the stretcher at `measured`, heard only once
  // they go to the device, and `in_flight` were in the device, heard from then on at `tempo` source
  // frames per output frame while `sounding`.
  std::int64_t taken = 0;
  double held_back = 0;
  double in_flight = 0;
  Clock::time_point measured{};
  bool sounding = false;
  double played = 0;  // the last answer of audio_out_played, in frames

  std::thread thread;
};

namespace {

// How long the queue may stay empty before the stretcher gives up the sound it holds back: longer
// than the gaps between a player's buffers at half speed.
constexpr auto STRETCH_IDLE = std::chrono::milliseconds(250);

void quiet_alsa(const char *, int, const char *, int, const char *, ...) {}

// ALSA prints its configuration's complaints (an unknown default device, a missing card) on
// standard error; a missing device is an ordinary case here, answered with no output.
void silence_alsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa); });
}

bool open_device(Audio_Out *o) {
  if (snd_pcm_open(&o->pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    o->pcm = nullptr;
    return false;
  }
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_sw_params_t *sw = nullptr;
  bool ok = snd_pcm_nonblock(o->pcm, 0) == 0 &&
            snd_pcm_set_params(o->pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(o->channels),
                               unsigned(std::lround(o->rate)), 1, AUDIO_OUT_LATENCY_US) == 0 &&
            snd_pcm_get_params(o->pcm, &buffer, &period) == 0 && period > 0 && snd_pcm_sw_params_malloc(&sw) == 0;
  // Start as soon as one period is written (ALSA's default waits for a full buffer, which the end
  // of a short sound never fills).
  ok = ok && snd_pcm_sw_params_current(o->pcm, sw) == 0 &&
       snd_pcm_sw_params_set_start_threshold(o->pcm, sw, period) == 0 &&
       snd_pcm_sw_params_set_avail_min(o->pcm, sw, period) == 0 && snd_pcm_sw_params(o->pcm, sw) == 0;
  if (sw)
    snd_pcm_sw_params_free(sw);
  if (!ok) {
    snd_pcm_close(o->pcm);
    o->pcm = nullptr;
    return false;
  }
  o->period = period;
  o->ahead = std::max(double(buffer) / o->rate, AUDIO_OUT_LATENCY_US / 1e6);
  return true;
}

// The writer's own state: the stretcher, its buffers, the device's condition and the pace.
struct Writer {
  Audio_Out *o;
  soundtouch::SoundTouch stretch;
  std::vector<float> in, out;
  bool started = false;  // the device holds sound written since it was last prepared
  bool paused = false;   // the device was paused with its sound kept (snd_pcm_pause)
  bool broken = false;   // the device failed: the queue is taken silently at the clock's pace
  Clock::time_point pace_start{};
  std::int64_t paced = 0;  // output frames written since `pace_start`
  double paused_held = 0;  // what the pace had still to play when the device was paused

  double stretch_held() { return double(stretch.numUnprocessedSamples()) + double(stretch.numSamples()) * o->tempo; }

  // Output frames the device still holds: what it says, or, for a device that takes sound at once,
  // how far the writing is ahead of the clock.
  double device_held(Clock::time_point now) {
    snd_pcm_sframes_t delay = 0;
    if (broken || snd_pcm_delay(o->pcm, &delay) < 0)
      delay = 0;
    return std::max({double(delay), pace_ahead(now), 0.0});
  }

  void restart_pace() {
    pace_start = Clock::now();
    paced = 0;
  }

  double pace_ahead(Clock::time_point now) const {
    return double(paced) - std::chrono::duration<double>(now - pace_start).count() * o->rate;
  }

  void write(const float *p, std::int64_t frames) {
    // Behind the clock (the queue ran dry, or the device was paused): count from now.
    if (double(paced) / o->rate < std::chrono::duration<double>(Clock::now() - pace_start).count())
      restart_pace();
    paced += frames;
    while (frames > 0 && !broken) {
      snd_pcm_sframes_t w = snd_pcm_writei(o->pcm, p, snd_pcm_uframes_t(frames));
      if (w == -EAGAIN) {
        snd_pcm_wait(o->pcm, 100);
        continue;
      }
      if (w < 0) {
        if (snd_pcm_recover(o->pcm, int(w), 1) < 0)
          broken = true;
        continue;
      }
      p += w * o->channels;
      frames -= w;
    }
    started = true;
  }

  // Everything the stretcher has ready goes to the device.
  void write_stretched(float volume) {
    for (;;) {
      unsigned n = stretch.receiveSamples(out.data(), unsigned(out.size() / o->channels));
      if (n == 0)
        return;
      for (std::size_t i = 0; i < std::size_t(n) * o->channels; i++) out[i] *= volume;
      write(out.data(), n);
    }
  }

  void drop_device() {
    if (!broken) {
      snd_pcm_drop(o->pcm);
      snd_pcm_prepare(o->pcm);
    }
    started = paused = false;
    restart_pace();
  }
};

void run(Audio_Out *o) {
  Writer w{o};
  w.stretch.setSampleRate(unsigned(std::lround(o->rate)));
  w.stretch.setChannels(unsigned(o->channels));
  w.in.resize(o->period * o->channels);
  w.out.resize(o->period * 8 * o->channels);
  std::unique_lock l(o->lock);
  auto measure = [&] {
    Clock::time_point now = Clock::now();
    o->held_back = w.stretch_held();
    o->in_flight = w.device_held(now) * o->tempo;
    o->measured = now;
  };
  while (!o->quit) {
    if (o->drop) {
      o->drop = false;
      l.unlock();
      w.drop_device();
      w.stretch.clear();
      l.lock();
      o->held_back = 0;
      o->in_flight = 0;
      o->measured = Clock::now();
      o->sounding = false;
      continue;
    }
    if (!o->playing) {
      if (w.started && !w.paused) {
        // Paused: keep the device's sound when it can pause, else throw it away (counted as heard,
        // so that the clock stays with the sound that follows).
        l.unlock();
        w.paused_held = std::max(w.pace_ahead(Clock::now()), 0.0);
        if (!w.broken && snd_pcm_pause(o->pcm, 1) == 0)
          w.paused = true;
        else
          w.drop_device();
        l.lock();
        o->sounding = false;
        measure();
        continue;
      }
      o->wake.wait(l);
      continue;
    }
    if (w.paused) {
      l.unlock();
      if (snd_pcm_pause(o->pcm, 0) != 0)
        w.drop_device();
      w.paused = false;
      // What the device held at the pause is still to be played, also for one that takes sound at
      // once and is held to the pace (else the clock jumped on by it at every resume).
      w.restart_pace();
      if (w.started)
        w.paced = std::int64_t(std::llround(w.paused_held));
      l.lock();
      measure();
    }
    if (o->queued == 0) {
      bool held = w.stretch.numUnprocessedSamples() + w.stretch.numSamples() > 0;
      if (!held) {
        o->wake.wait(l);
        continue;
      }
      // The stretcher keeps the last few tens of milliseconds until more sound comes; when none
      // comes for a while the sound has ended (or stalled): let its end be heard.
      if (o->wake.wait_for(l, STRETCH_IDLE, [&] { return o->quit || o->drop || !o->playing || o->queued > 0; }))
        continue;
      float volume = o->volume;
      std::uint64_t stops = o->stops;
      l.unlock();
      w.stretch.flush();
      w.write_stretched(volume);
      w.stretch.clear();
      l.lock();
      if (stops == o->stops)
        measure();
      continue;
    }
    // Take one period of the queue.
    std::int64_t n = 0;
    std::int64_t want = std::int64_t(o->period);
    while (n < want && !o->queue.empty()) {
      std::vector<float> &chunk = o->queue.front();
      std::int64_t chunk_frames = std::int64_t(chunk.size() / o->channels);
      std::int64_t k = std::min(want - n, chunk_frames - std::int64_t(o->head));
      std::copy_n(chunk.data() + o->head * o->channels, k * o->channels, w.in.data() + n * o->channels);
      n += k;
      o->head += std::size_t(k);
      if (std::int64_t(o->head) == chunk_frames) {
        o->queue.pop_front();
        o->head = 0;
      }
    }
    o->queued -= n;
    o->taken += n;
    // Not heard before the device has it: held back by the writer until measured after the write
    // (which waits while the device is full).
    o->held_back += double(n);
    float tempo = o->tempo, volume = o->volume;
    std::uint64_t stops = o->stops;
    l.unlock();

    bool stretched = w.stretch.numUnprocessedSamples() + w.stretch.numSamples() > 0;
    if (tempo == 1 && !stretched) {
      for (std::int64_t i = 0; i < n * o->channels; i++) w.in[i] *= volume;
      w.write(w.in.data(), n);
    } else {
      w.stretch.setTempo(tempo);
      w.stretch.putSamples(w.in.data(), unsigned(n));
      // A return to the plain tempo pushes out what the stretcher holds.
      if (tempo == 1)
        w.stretch.flush();
      w.write_stretched(volume);
      if (tempo == 1)
        w.stretch.clear();
    }

    l.lock();
    if (stops != o->stops)
      continue;  // stopped meanwhile: the chunk is gone with the rest
    measure();
    o->sounding = true;
    // Keep the device at most `ahead` seconds ahead of the clock.
    auto due = w.pace_start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(double(w.paced) / o->rate - o->ahead));
    o->wake.wait_until(l, due, [&] { return o->quit || o->drop || !o->playing; });
  }
  l.unlock();
  if (!w.broken)
    snd_pcm_drop(o->pcm);
}

}  // namespace

Audio_Out *audio_out_create(double rate, int channels) {
  if (!(rate >= 1000 && rate <= 768000))
    return nullptr;
  silence_alsa();
  auto *o = new Audio_Out;
  o->rate = rate;
  o->channels = channels < 2 ? 1 : 2;
  if (!open_device(o)) {
    delete o;
    return nullptr;
  }
  o->measured = Clock::now();
  o->thread = std::thread(run, o);
  return o;
}

void audio_out_close(Audio_Out *o) {
  if (!o)
    return;
  {
    std::lock_guard l(o->lock);
    o->quit = true;
  }
  o->wake.notify_all();
  o->thread.join();
  snd_pcm_close(o->pcm);
  delete o;
}

double audio_out_rate(const Audio_Out *o) { return o->rate; }
int audio_out_channels(const Audio_Out *o) { return o->channels; }

void audio_mix(const float *src, int channels, std::int64_t frames, int out_channels, float *out) {
  if (out_channels == 2) {
    int right = channels > 1 ? 1 : 0;
    for (std::int64_t f = 0; f < frames; f++) {
      out[2 * f] = src[f * channels];
      out[2 * f + 1] = src[f * channels + right];
    }
    return;
  }
  for (std::int64_t f = 0; f < frames; f++) {
    float sum = 0;
    for (int c = 0; c < channels; c++) sum += src[f * channels + c];
    out[f] = sum / float(channels);
  }
}

void audio_out_queue(Audio_Out *o, const float *samples, int channels, std::int64_t frames) {
  if (!o || !samples || channels < 1 || frames <= 0)
    return;
  std::vector<float> chunk(std::size_t(frames) * o->channels);
  audio_mix(samples, channels, frames, o->channels, chunk.data());
  {
    std::lock_guard l(o->lock);
    o->queue.push_back(std::move(chunk));
    o->queued += frames;
  }
  o->wake.notify_all();
}

void audio_out_play(Audio_Out *o) {
  if (!o)
    return;
  {
    std::lock_guard l(o->lock);
    o->playing = true;
  }
  o->wake.notify_all();
}

void audio_out_pause(Audio_Out *o) {
  if (!o)
    return;
  {
    std::lock_guard l(o->lock);
    o->playing = false;
  }
  o->wake.notify_all();
}

void audio_out_stop(Audio_Out *o) {
  if (!o)
    return;
  {
    std::lock_guard l(o->lock);
    o->playing = false;
    o->queue.clear();
    o->head = 0;
    o->queued = 0;
    o->taken = 0;
    o->held_back = 0;
    o->in_flight = 0;
    o->played = 0;
    o->sounding = false;
    o->drop = true;
    o->stops++;
  }
  o->wake.notify_all();
}

void audio_out_set_rate(Audio_Out *o, float rate) {
  if (!o || !(rate > 0))
    return;
  std::lock_guard l(o->lock);
  o->tempo = std::clamp(rate, 0.25f, 4.0f);
}

void audio_out_set_volume(Audio_Out *o, float volume) {
  if (!o)
    return;
  std::lock_guard l(o->lock);
  o->volume = std::clamp(volume, 0.0f, 1.0f);
}

double audio_out_played(Audio_Out *o) {
  if (!o)
    return 0;
  std::lock_guard l(o->lock);
  double heard = double(o->taken) - o->held_back - o->in_flight;
  if (o->sounding && o->playing) {
    double since = std::chrono::duration<double>(Clock::now() - o->measured).count();
    heard += std::min(o->in_flight, since * o->rate * o->tempo);
  }
  o->played = std::max(o->played, heard);
  return o->played / o->rate;
}

bool audio_out_drained(Audio_Out *o) {
  if (!o)
    return true;
  double heard = audio_out_played(o) * o->rate;
  std::lock_guard l(o->lock);
  return o->queued == 0 && heard >= double(o->taken) - 0.5;
}

}
