// Sound output: interleaved 32-bit float sound queued in order and played through ALSA's default
// device by a thread of the output's own, its tempo changed without changing its pitch
// (SoundTouch). A player node in all but name: it starts stopped, plays what was queued when told
// to play, pauses keeping its queue, and a stop drops the queue and sets its played time back to 0.
//
// There is no output when the device cannot be opened (no sound card, a broken configuration):
// `audio_out_create` answers none and the caller plays without sound. A device that fails while
// playing is not reported either: the output then goes on taking its queue at the pace of the
// clock, silently, so that a player's clock keeps running.
//
// Every call may come from any thread; the output's own thread is the only one that touches the
// device. Some devices (ALSA's "null" and "file" plugins) take sound as fast as it is written: the
// output paces itself to the clock so that they play in real time as a sound card does.
#pragma once
#include <cstdint>

namespace platform {

struct Audio_Out;

// How far ahead of what is heard the output writes to the device.
constexpr int AUDIO_OUT_LATENCY_US = 80000;

// An output of `rate` samples a second with 1 channel when fewer than 2 are asked for, else 2;
// none when the default device cannot be opened at that rate and channel count.
Audio_Out *audio_out_create(double rate, int channels);
// Stops at once and frees the output; none is ignored.
void audio_out_close(Audio_Out *out);

double audio_out_rate(const Audio_Out *out);
int audio_out_channels(const Audio_Out *out);

// Queues `frames` frames of `channels` interleaved samples after what is already queued. A
// 2-channel output takes source channels 0 and 1 (a 1-channel source goes to both); a 1-channel
// output takes the mean of all source channels.
void audio_out_queue(Audio_Out *out, const float *samples, int channels, std::int64_t frames);
// The mixing of `audio_out_queue`: `frames` frames of `channels` interleaved source samples into
// `frames` × `out_channels` interleaved samples for an output of 1 or 2 channels.
void audio_mix(const float *samples, int channels, std::int64_t frames, int out_channels, float *out);

void audio_out_play(Audio_Out *out);
void audio_out_pause(Audio_Out *out);
// Drops what is queued and what the device still holds; the played time becomes 0 and the output
// stays stopped until it is told to play.
void audio_out_stop(Audio_Out *out);
// Plays at `rate` times the normal speed (0.25 to 4) with the pitch kept.
void audio_out_set_rate(Audio_Out *out, float rate);
// Multiplies every sample by `volume` (0 mutes; 1 plays the sound as queued).
void audio_out_set_volume(Audio_Out *out, float volume);
// Seconds of queued sound heard since the output was made or last stopped, in the time of the
// sound itself (at rate 2 it grows by two seconds a second). It never goes back between stops.
double audio_out_played(Audio_Out *out);
// Everything queued has been heard: nothing waits in the queue, the time stretcher or the device.
bool audio_out_drained(Audio_Out *out);

}
