// The video view: an audio or video file in a tab, its picture scaled into the pane with zoom and
// pan, a transport bar over the picture (play and pause, time, scrub bar, speed, loop, zoom,
// mute) and a message screen when the file cannot be played. The file's format picks the engine
// (viewer_choice.h); every control goes through the media operations (media_ops.h).
//
// A background check opens the file once per load to learn whether it can be read and its size;
// the player is opened by the first frame that draws the view. Frames are asked for only while
// something changes: playback, scrubbing, loading and the bar's time-out.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewers/media_ops.h"
#include "platform/gui.h"

namespace app {

struct App_Window;
struct Tab;

// The background check of one load. The thread swaps `state` 0 → 1 when it is done, the view
// 0 → 2 when it lets go; whichever side's swap fails frees the job.
struct Video_File_Job {
  std::string path;
  std::atomic<int64_t> state{0};  // 0 running, 1 done, 2 abandoned
  int64_t size = 0;
  bool ok = false;  // the file could be opened for reading
};

struct Video_View {
  std::string path;
  int64_t size = 0;  // from the last finished check
  Video_File_Job *job = nullptr;
  Media media;
  int64_t opened = 0;  // monotonic ns when the media was opened
  std::string error;   // non-empty: the error screen is shown
  float speed = 1;
  bool loop = false;
  double scrub_time = 0;
  bool scrubbing = false;
  bool resume = false;  // playback ran when scrubbing began
  int64_t last_move = 0;
  float mouse[2] = {0, 0};
  bool fit = true;
  float user_zoom = 0;
  float centre[2] = {0, 0};  // the picture's point (in its pixels) at the centre of the area
  float zoom = 0;            // in effect in the last frame
  float press[2] = {0, 0};
  float press_centre[2] = {0, 0};
  bool pressed = false;
  bool dragged = false;
  // The system player's pictures, the ring of the picture on screen (this one or the built-in
  // player's own; none before the first) and its time (-1 before the first).
  platform::Frame_Textures textures;
  const platform::Frame_Textures *ring = nullptr;
  double shown = -1;
  // Frames the view drew, and the bar's state of the last one (read by tests and benchmarks).
  uint64_t frames = 0;
  bool bar_shown = false;
  float scrub[3] = {0, 0, 0};  // the scrub bar's left, width and vertical centre
};

// Said in the status bar, once in the process, when a clip's sound finds no output device.
constexpr std::string_view VIDEO_NO_SOUND_DEVICE = "No sound output device: clips play without sound.";
// Whether it was said (tests may set it back).
extern bool video_no_device_said;

// The player of the path's format (the built-in one for WebM, Matroska, Ogg and Opus files).
Media video_open_media(std::string_view path);

// (Re)starts the view for its path: closes the media, abandons a running check, starts a new one
// (or shows the error screen of an unsupported format).
void video_load(Video_View &view);
// Abandons the check, closes the media and frees the view.
void video_destroy(Video_View *view);
// A video tab's view: made and loaded when the tab opens; freed with it.
void video_attach(Tab *tab);
void video_detach(Tab *tab);

// Draws the view in the pane and takes its input for one frame; true when the left button was
// clicked inside the pane.
bool draw_video(App_Window *window, Tab *tab, float x, float y, float width, float height);
// Plays or pauses at the view's speed; play at the end starts again from 0.
void video_toggle(Video_View &view);
// Pauses a playing view (its tab is no longer shown).
void video_pause(Video_View &view);

// "%d:%02d" of minutes and seconds below an hour, else "%d:%02d:%02d"; fractions dropped,
// negative times read 0:00.
std::string video_time_label(double seconds);
// The speed after `speed`: 1 → 1.5 → 2 → 0.5 → 1, anything else → 1.
float video_next_speed(float speed);

// The error screen's text for a player's failure: its own reason, unless it gave none or only
// GStreamer's generic words (an internal stream error, a missing plug-in).
std::string video_failure_text(const std::string &reason);

// The status bar's items of the view, in order.
std::vector<std::string> video_status(const Video_View &view);
// The tab's context menu (the right button over the view).
void show_video_menu(App_Window *window);

// The video view of the window's active tab, or none.
Video_View *active_video(App_Window *window);

}
