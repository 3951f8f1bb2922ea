/*
 * Draws an audio or video tab frame by frame and turns mouse input into playback, seeking, zoom
 * and pan. video_load drops the previous media and starts a file check on a detached thread;
 * draw_video collects its result, opens the media when there is none, and returns early while
 * there is an error, a failure or loading. Once the media is ready it handles looping first, then
 * the picture's zoom and pan, and the transport bar last. State between frames lives in the view.
 * The job is shared with the check's thread, and its atomic state decides which side frees it.
 */
#include "app/viewers/video_view.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/commands/commands.h"
#include "app/menus/context_menus.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "app/shell/input.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/viewers/image_zoom.h"
#include "app/viewers/viewer_choice.h"
#include "app/viewers/viewer_format.h"
#include "app/viewers/viewer_table.h"
#include "platform/clock.h"
#include "platform/launch.h"
#include "platform/pixel_buffer.h"
#include "platform/reveal.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr int SLOT_VIEWER_MENU = 14;
constexpr int64_t MS = 1000000;
// Times are in nanoseconds, the unit of platform::now_ns.
constexpr int64_t LOADING_SHOWN_AFTER = 300 * MS;
constexpr int64_t BAR_HIDES_AFTER = 2500 * MS;
constexpr float BAR_HEIGHT = 32, BAR_ABOVE_BOTTOM = TOOLBAR_BAND, BUTTON = 24;
constexpr double END_MARGIN = 0.05;

// The glyphs of the icon font.
constexpr const char *GLYPH_NO_PICTURE = "\uEC1B", *GLYPH_FAILED = "\uEAEA", *GLYPH_PAUSE = "\uEAD1",
                     *GLYPH_REPLAY = "\uEB37", *GLYPH_PLAY = "\uEB2C", *GLYPH_LOOP = "\uEA77", *GLYPH_FIT = "\uEB4C",
                     *GLYPH_ZOOM_IN = "\uEB81", *GLYPH_ZOOM_OUT = "\uEB82", *GLYPH_MUTED = "\uEB24",
                     *GLYPH_SOUND = "\uEB75";

// The theme's colours of the view.
struct Colours {
  uint32_t background, dim, secondary, strong, button, highlight, accent;
};
Colours colours() {
  const theme::Palette &p = ui::look().palette;
  return {p.base, p.overlay1, p.subtext0, p.text, p.surface0, p.surface1, p.blue};
}

}  // namespace

bool video_no_device_said = false;

namespace {

void free_job(Video_File_Job *job) { delete job; }

// The check's thread: opens the file for reading, takes its size and hands the job back.
void run_check(Video_File_Job *job) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  int fd = ::open(job->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st;
    // ok speaks only for the open: when fstat fails the size stays 0 and video_status leaves it
    // out.
    if (::fstat(fd, &st) == 0)
      job->size = int64_t(st.st_size);
    job->ok = true;
    ::close(fd);
  }
  int64_t running = 0;
  // The results are written before this swap, so the view sees them once it reads 1. After a
  // successful swap the job belongs to the view, which may free it at once, so the thread must not
  // touch it again.
  if (job->state.compare_exchange_strong(running, 1)) {
    // Wakes the event loop, so that a frame can take the result even when no input arrives.
    platform::wake_everything = true;
    platform::post_empty_event();
  } else {
    free_job(job);
  }
}

// Lets go without waiting for the thread. If the swap from 0 to 2 succeeds, the thread finds 2 and
// frees the job; if it fails, the thread has already finished and the job is freed here.
void abandon_check(Video_View &v) {
  if (!v.job)
    return;
  int64_t running = 0;
  if (!v.job->state.compare_exchange_strong(running, 2))
    free_job(v.job);
  v.job = nullptr;
}

// Takes a finished check: its size, and the error screen when the file could not be read.
void take_check(Video_View &v) {
  if (!v.job || v.job->state.load() != 1)
    return;
  v.size = v.job->size;
  // An error that is already set is kept.
  if (!v.job->ok && v.error.empty()) {
    v.error = "The file could not be read.";
    mp_close(v.media);
    // The ring can belong to the built-in player, so the pointer must not outlive the closed
    // media.
    v.ring = nullptr;
  }
  free_job(v.job);
  v.job = nullptr;
}

// The right and bottom edges are outside, so rectangles that touch never both contain the pointer.
bool in_rect(ImVec2 m, float x0, float y0, float x1, float y1) {
  return m.x >= x0 && m.x < x1 && m.y >= y0 && m.y < y1;
}

// Text centred on x at the top y in the current font.
void centred_text(ImDrawList *dl, float cx, float top, uint32_t rgb, std::string_view text) {
  const float w = ui::text_width(text);
  dl->AddText(ImVec2(ui::snap(cx - w / 2), ui::snap(top)), ui::gui_color(rgb), text.data(), text.data() + text.size());
}

// A glyph of the icon font at `size`, its ink centred on (cx, cy) or, with `top`, its top at cy.
void big_glyph(ImDrawList *dl, const char *glyph, float size, float cx, float cy, uint32_t rgb, bool top) {
  ImGui::PushFont(nullptr, size);
  // Measured while the larger size is pushed, so the ink box matches the glyph as drawn.
  const ui::Point at = ui::ink_centre(glyph, cx - size / 2, top ? cy : cy - size / 2, size, size);
  dl->AddText(ImVec2(ui::snap(at.x), ui::snap(at.y)), ui::gui_color(rgb), glyph);
  ImGui::PopFont();
}

// A button of the error screen: its label 12 pixels from the left edge; true when clicked.
bool screen_button(ImDrawList *dl, const char *id, std::string_view label, float bx, float by, float bw) {
  const Colours c = colours();
  // ImGui supplies only the hit test; the fill is drawn afterwards because its colour depends on
  // the hover state.
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(bw, 26));
  const bool hovered = ImGui::IsItemHovered();
  dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + bw, by + 26), ui::gui_color(hovered ? c.highlight : c.button), 6);
  dl->AddText(ImVec2(ui::snap(bx + 12), ui::snap(ui::text_top(by, 26))), ui::gui_color(c.strong), label.data(),
              label.data() + label.size());
  return clicked;
}

// The rows are stacked from the pane's centre: with cy at 200 the glyph starts at 144, the title
// at 204, the reason at 226 and the buttons at 258.
void draw_error_screen(ImDrawList *dl, const Video_View &v, float x, float y, float width, float height) {
  const Colours c = colours();
  const float cx = x + width / 2, cy = y + height / 2;
  const float glyph_top = cy - 56;
  big_glyph(dl, GLYPH_FAILED, 48, cx, glyph_top, c.dim, true);
  const float title = glyph_top + 48 + 12;
  centred_text(dl, cx, title, c.strong, "Orvex can't play this file");
  const float reason = title + 22;
  centred_text(dl, cx, reason, c.secondary, v.error);
  const std::string_view open = "Open in Default App", reveal = "Reveal in File Manager";
  // The 24 is 12 pixels of padding on each side, matching the label offset in screen_button.
  const float w1 = ui::text_width(open) + 24, w2 = ui::text_width(reveal) + 24;
  const float left = ui::snap(cx - (w1 + 8 + w2) / 2), top = ui::snap(reason + 32);
  if (screen_button(dl, "##video-open", open, left, top, w1))
    platform::open_with_system(v.path);
  if (screen_button(dl, "##video-reveal", reveal, left + w1 + 8, top, w2))
    platform::reveal_item(v.path);
}

}  // namespace

std::string video_failure_text(const std::string &reason) {
  // The first phrases count only at the start of the reason, the plug-in words anywhere in it.
  const bool generic = reason.empty() || reason.starts_with("The operation could not be completed") ||
                       reason.starts_with("Internal data stream error") ||
                       reason.starts_with("Your GStreamer installation is missing a plug-in") ||
                       reason.find("missing a plug-in") != std::string::npos;
  return generic ? "The file may be damaged, or use a codec this system doesn't have." : reason;
}

namespace {

struct Bar_Button {
  bool clicked = false;
  bool hovered = false;
};

// One button of the transport bar; a click runs the command by id.
Bar_Button bar_button(App_Window *w, ImDrawList *dl, std::string_view label, std::string_view tip, const char *command,
                      float bx, float by, float width, bool active) {
  const Colours c = colours();
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  // All the bar's buttons use the same label, so the ID comes from the x position in quarter
  // pixels; buttons in the row must not share an x.
  ImGui::PushID(int(std::lround(bx * 4)));
  Bar_Button b;
  b.clicked = ImGui::InvisibleButton("##video-bar", ImVec2(width, BUTTON));
  b.hovered = ImGui::IsItemHovered();
  const bool tip_due = ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal);
  ImGui::PopID();
  if (b.hovered || active)
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + width, by + BUTTON), ui::gui_color(active ? c.highlight : c.button),
                      6);
  const uint32_t ink = ui::gui_color(b.hovered || active ? c.strong : c.dim);
  // Three bytes with a lead byte of 0xE0 to 0xEF are one UTF-8 character, such as an icon, and are
  // centred by their ink. The speed label "1×" is also three bytes long, but starts with 0x31 and
  // is laid out as text.
  if (label.size() == 3 && width == BUTTON && (uint8_t(label[0]) & 0xF0) == 0xE0) {
    const ui::Point at = ui::ink_centre(label, bx, by, width, BUTTON);
    dl->AddText(ImVec2(at.x, at.y), ink, label.data(), label.data() + label.size());
  } else {
    const float tw = ui::text_width(label);
    dl->AddText(ImVec2(ui::snap(bx + (width - tw) / 2), ui::snap(ui::text_top(by, BUTTON))), ink, label.data(),
                label.data() + label.size());
  }
  if (b.hovered) {
    // The tooltip's delay runs out without input: frames go on until it shows.
    if (!tip_due || ui::tooltip(command_tip(w, tip, command), bx, by, bx + width, by + BUTTON))
      w->platform->wants_frame = true;
  }
  if (b.clicked)
    run_command(w, command);
  return b;
}

// Lays the row out from both ends: play sits at the left, the others go from the right edge
// inwards with `at` as the running position, and the scrub bar gets what remains. For a bar from 0
// to 640 with a speed label 20 wide, the speed button is 32 wide at 600, loop is at 572 and fit at
// 544. A step of 28 is a button and a gap of 4.
void draw_bar(App_Window *w, ImDrawList *dl, Video_View &v, bool playing, bool picture, double position,
              double duration, float bx, float by, float bw) {
  const Colours c = colours();
  const float br = bx + bw;
  const float cy = by + BAR_HEIGHT / 2;
  const float top = ui::snap(cy - BUTTON / 2);
  draw_pill(dl, bx, by, br, by + BAR_HEIGHT);
  // An unknown duration of 0 is never at the end. This only picks the glyph; video_toggle repeats
  // the test and does the rewind.
  const bool at_end = duration > 0 && position >= duration - END_MARGIN;
  bar_button(w, dl,
             playing  ? GLYPH_PAUSE
             : at_end ? GLYPH_REPLAY
                      : GLYPH_PLAY,
             playing ? "Pause" : "Play", "orvex.videoPreview.togglePlayback", bx + 8, top, BUTTON, false);

  const std::string speed = fmt::format("{:g}\u00d7", v.speed);
  const float speed_w = std::max(ui::text_width(speed) + 12, BUTTON);
  const float speed_x = br - 8 - speed_w;
  bar_button(w, dl, speed, "Playback Speed", "orvex.videoPreview.changeSpeed", speed_x, top, speed_w, false);
  float at = speed_x - 28;
  bar_button(w, dl, GLYPH_LOOP, "Loop", "orvex.videoPreview.toggleLoop", at, top, BUTTON, v.loop);
  if (picture) {
    at -= 28;
    bar_button(w, dl, GLYPH_FIT, "Zoom to Fit", "orvex.videoPreview.zoomToFit", at, top, BUTTON, v.fit);
    at -= 28;
    bar_button(w, dl, GLYPH_ZOOM_IN, "Zoom In", "orvex.videoPreview.zoomIn", at, top, BUTTON, false);
    // The label is empty until a picture has been drawn, as v.zoom is 0 before that.
    const std::string zoom = v.zoom > 0 ? fmt::format("{}%", int(std::lround(v.zoom * 100))) : std::string();
    // Room for four digits is kept, so the neighbours don't shift when the zoom goes from 99% to
    // 100%.
    const float zoom_w = std::max(ui::text_width(zoom), ui::text_width("0000%")) + 12;
    at -= 4 + zoom_w;
    bar_button(w, dl, zoom, "Fit / Actual Size",
               v.fit ? "orvex.videoPreview.actualSize" : "orvex.videoPreview.zoomToFit", at, top, zoom_w, false);
    at -= 28;
    bar_button(w, dl, GLYPH_ZOOM_OUT, "Zoom Out", "orvex.videoPreview.zoomOut", at, top, BUTTON, false);
  }
  at -= 28;
  const bool muted = mp_muted(v.media);
  bar_button(w, dl, muted ? GLYPH_MUTED : GLYPH_SOUND, muted ? "Unmute" : "Mute", "orvex.videoPreview.toggleMute", at,
             top, BUTTON, false);

  // The times and the scrub bar between the play and the mute button.
  const std::string shown = video_time_label(v.scrubbing ? v.scrub_time : position);
  const std::string total = video_time_label(duration);
  const float pos_x = bx + 40, pos_w = ui::text_width(shown);
  const float dur_w = ui::text_width(total), dur_x = at - 8 - dur_w;
  const float text_y = ui::snap(ui::text_top(by, BAR_HEIGHT));
  dl->AddText(ImVec2(ui::snap(pos_x), text_y), ui::gui_color(c.secondary), shown.c_str());
  dl->AddText(ImVec2(ui::snap(dur_x), text_y), ui::gui_color(c.secondary), total.c_str());
  const float scrub_x = pos_x + pos_w + 10, scrub_w = std::max(dur_x - 10 - scrub_x, 0.0f);
  v.scrub[0] = scrub_x, v.scrub[1] = scrub_w, v.scrub[2] = cy;
  bool held = false, hovered = false;
  // ImGui does not accept an item of zero width, so a pane too narrow for the scrub bar gets none.
  if (scrub_w > 0) {
    ImGui::SetCursorScreenPos(ImVec2(scrub_x, top));
    ImGui::InvisibleButton("##video-scrub", ImVec2(scrub_w, BUTTON));
    held = ImGui::IsItemActive();
    hovered = ImGui::IsItemHovered();
  }
  if (held && duration > 0 && scrub_w > 0) {
    // The first frame of a drag notes whether the clip was playing, then pauses it. A scrub_time
    // of -1 differs from every reachable time, so the first comparison below always leads to a
    // seek.
    if (!v.scrubbing) {
      v.resume = playing;
      mp_set_rate(v.media, 0);
      v.scrubbing = true;
      v.scrub_time = -1;
    }
    // The pointer may leave the bar while the button is held, hence the clamp. With the bar at
    // 100, 400 wide, and a 60 s clip, x = 200 gives 0.25 and 15 s, while x = 600 gives 60 s.
    const float f = std::clamp((ImGui::GetIO().MousePos.x - scrub_x) / scrub_w, 0.0f, 1.0f);
    const double t = duration * f;
    // A seek only when the time under the pointer changed: each one flushes the pipeline.
    if (t != v.scrub_time) {
      v.scrub_time = t;
      mp_seek(v.media, true, t);
    }
  } else if (v.scrubbing) {
    // The drag is over: one precise seek to the last time replaces the quicker ones made on the
    // way. It comes before scrub_time is cleared and before the rate is set, so playback goes on
    // from the chosen place.
    mp_seek(v.media, false, v.scrub_time);
    v.scrub_time = 0;
    v.scrubbing = false;
    if (v.resume)
      mp_set_rate(v.media, v.speed);
    v.resume = false;
  }
  // While dragging, the knob follows the pointer and not the player. On the release frame
  // scrubbing is already false, but draw_video took `position` from scrub_time before the call, so
  // the knob doesn't jump back.
  const double fraction = v.scrubbing && duration > 0 ? v.scrub_time / duration
                          : duration > 0              ? std::clamp(position / duration, 0.0, 1.0)
                                                      : 0.0;
  const float track_y = ui::snap(cy - 2);
  dl->AddRectFilled(ImVec2(scrub_x, track_y), ImVec2(scrub_x + scrub_w, track_y + 4), ui::gui_color(c.highlight), 2);
  const float played = scrub_x + float(fraction) * scrub_w;
  if (played > scrub_x)
    dl->AddRectFilled(ImVec2(scrub_x, track_y), ImVec2(played, track_y + 4), ui::gui_color(c.accent), 2);
  if (hovered || v.scrubbing)
    dl->AddCircleFilled(ImVec2(played, cy), 6, ui::gui_color(c.strong));
}

}  // namespace

Media video_open_media(std::string_view path) {
  return video_engine(path) == Video_Engine::Builtin ? mp_open_builtin(path) : mp_open_system(path);
}

// Serves the first load and reloads alike. Speed, loop, zoom and pan are left alone and so survive
// a reload; the error, the scrubbing and the shown picture start afresh.
void video_load(Video_View &v) {
  mp_close(v.media);
  v.error.clear();
  // Without this the result of the earlier load could be taken for the new one.
  abandon_check(v);
  v.scrubbing = false;
  v.shown = -1;
  v.ring = nullptr;
  if (video_engine(v.path) == Video_Engine::Unsupported) {
    v.error = fmt::format("Orvex can't play {} files yet.", video_format(v.path));
    return;
  }
  auto *job = new Video_File_Job;
  job->path = v.path;
  v.job = job;
  // The thread gets only the job, never the view, so the view may be destroyed while the check
  // still runs.
  std::thread(run_check, job).detach();
}

void video_destroy(Video_View *v) {
  if (!v)
    return;
  abandon_check(*v);
  mp_close(v->media);
  platform::frame_textures_release(v->textures);
  delete v;
}

void video_attach(Tab *tab) {
  // A second call must not reload, as that would close a clip that is already open.
  if (tab->video)
    return;
  tab->video.reset(new Video_View);
  tab->video->path = tab->viewer_path;
  video_load(*tab->video);
}

void video_detach(Tab *tab) { tab->video.reset(); }

// The deleter behind tab->video.reset(), so dropping the pointer also ends the check and closes
// the media.
void Tab_Free::operator()(Video_View *view) const { video_destroy(view); }

// Only shown clips play.
const Viewer_Ops video_viewer = {
    .held = [](const Tab *tab) { return tab->video != nullptr; },
    .attach = video_attach,
    .detach = video_detach,
    .reload = [](Tab *tab) { video_load(*tab->video); },
    .hidden = [](Tab *tab) { video_pause(*tab->video); },
    .draw = [](App_Window *w, Tab *tab, bool, float x, float y, float width,
               float height) { return Viewer_Input{draw_video(w, tab, x, y, width, height)}; },
    .menu = [](App_Window *w, Tab *, uint8_t) { show_video_menu(w); },
    .right_click_menu = true,
};

Video_View *active_video(App_Window *w) {
  Tab *tab = active_tab(w);
  return tab && tab->viewer == Viewer::Video ? tab->video.get() : nullptr;
}

// Play within END_MARGIN of the end rewinds first: at 9.97 s of 10 s it seeks to 0 and then sets
// the rate. Using v.speed here also applies a speed chosen while paused.
void video_toggle(Video_View &v) {
  if (mp_playing(v.media)) {
    mp_set_rate(v.media, 0);
    return;
  }
  const double duration = mp_duration(v.media);
  if (duration > 0 && mp_time(v.media) >= duration - END_MARGIN)
    mp_seek(v.media, false, 0);
  mp_set_rate(v.media, v.speed);
}

void video_pause(Video_View &v) {
  if (mp_playing(v.media))
    mp_set_rate(v.media, 0);
}

std::string video_time_label(double t) {
  // NaN, infinite and negative times become 0, and the cap keeps the value inside int64_t, since
  // converting a larger double is undefined. 3725.9 becomes 3725 and reads 1:02:05.
  const int64_t s = std::isfinite(t) && t > 0 ? int64_t(std::floor(std::min(t, 9.2e18))) : 0;
  if (s < 3600)
    return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// Exact comparison works because 0.5, 1, 1.5 and 2 are all exact in a float.
float video_next_speed(float speed) {
  if (speed == 1)
    return 1.5f;
  if (speed == 1.5f)
    return 2;
  if (speed == 2)
    return 0.5f;
  return 1;
}

// The steps depend on their order: the check's result before the error test, the media's state
// before anything that needs it ready, and the picture before the bar, which shows the zoom just
// worked out.
bool draw_video(App_Window *w, Tab *tab, float x, float y, float width, float height) {
  Video_View *vp = tab ? tab->video.get() : nullptr;
  if (!vp)
    return false;
  Video_View &v = *vp;
  v.frames++;
  const Colours c = colours();
  platform::Platform_Window *pw = w->platform;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImGuiIO &io = ImGui::GetIO();
  const int64_t now = platform::now_ns();
  const ImVec2 m = io.MousePos;
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(c.background));
  // The flags keep the pane hovered while an item such as the scrub bar is held, and when the
  // pointer is over a child window.
  const bool window_hovered =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows);
  const bool in_pane = window_hovered && in_rect(m, x, y, x + width, y + height);
  const bool clicked = in_pane && ImGui::IsMouseClicked(ImGuiMouseButton_Left);

  take_check(v);
  v.bar_shown = false;
  if (!v.error.empty()) {
    draw_error_screen(dl, v, x, y, width, height);
    return clicked;
  }
  if (v.media.tag == Media::Tag::None) {
    v.media = video_open_media(v.path);
    v.opened = now;
  }
  // A Matroska file of H.264 (or another codec the built-in player lacks) plays in the system's.
  if (mp_for_system_player(v.media)) {
    // v.opened keeps the time of the first opening, so the delay before the loading text covers
    // both players.
    mp_close(v.media);
    v.media = mp_open_system(v.path);
  }
  std::string reason;
  const platform::Video_State state = mp_state(v.media, &reason);
  // A failure waits for the file's check: a file that cannot be read says so, whichever of the
  // two finds out first.
  if (state == platform::Video_State::Failed && !v.job) {
    v.error = video_failure_text(reason);
    // This frame has drawn only the background; the error screen needs another one.
    pw->wants_frame = true;
    return clicked;
  }
  // The check is still running, so frames go on until take_check clears the job and one of the
  // error paths above decides the message.
  if (state == platform::Video_State::Failed) {
    pw->wants_frame = true;
    return clicked;
  }
  if (state == platform::Video_State::Loading) {
    pw->wants_frame = true;
    // A clip that opens within 300 ms shows no text, which would only flash.
    if (now - v.opened > LOADING_SHOWN_AFTER)
      centred_text(dl, x + width / 2, ui::text_top(y, height), c.dim, "Loading\u2026");
    return clicked;
  }

  if (!video_no_device_said && mp_without_sound_device(v.media)) {
    video_no_device_said = true;
    status_message(w, VIDEO_NO_SOUND_DEVICE);
  }

  bool playing = mp_playing(v.media);
  const double duration = mp_duration(v.media);
  double position = mp_time(v.media);
  // Looping is done here, by noticing that the clip stopped near its end. A drag is left out
  // because it also pauses the clip and may rest at the end.
  if (v.loop && !playing && duration > 0 && position >= duration - END_MARGIN && !v.scrubbing) {
    mp_seek(v.media, false, 0);
    mp_set_rate(v.media, v.speed);
    pw->wants_frame = true;
  } else if (playing || v.scrubbing) {
    pw->wants_frame = true;
  }

  // Frames also come without any motion, so the positions are compared. The new one is stored even
  // outside the pane, but only motion inside it restarts the bar's time-out.
  if (m.x != v.mouse[0] || m.y != v.mouse[1]) {
    v.mouse[0] = m.x, v.mouse[1] = m.y;
    if (in_pane)
      v.last_move = now;
  }

  // The transport bar's place, and whether it shows.
  const float bw = std::min(width - 48, 640.0f);
  const float bx = ui::snap(x + (width - bw) / 2), by = ui::snap(y + height - BAR_ABOVE_BOTTOM);
  const bool on_bar = in_pane && in_rect(m, bx, by, bx + bw, by + BAR_HEIGHT);
  const bool bar = !playing || on_bar || v.scrubbing || now - v.last_move < BAR_HIDES_AFTER;
  // Asks for a frame 10 ms past the limit, when the time-out test above is sure to fail and the
  // bar can go.
  if (bar && playing)
    platform::set_deadline(pw, v.last_move + BAR_HIDES_AFTER + 10 * MS);
  if (!bar && in_pane)
    ImGui::SetMouseCursor(ImGuiMouseCursor_None);

  // The newest picture becomes the texture shown.
  v.ring = mp_present(v.media, v.textures, v.shown);
  const Media_Info info = mp_info(v.media);
  // The picture's area ends where the bar's band begins, so centring, fitting and clipping all use
  // this height and not the pane's.
  const float area_h = height - BAR_ABOVE_BOTTOM;
  const float acx = x + width / 2, acy = y + area_h / 2;
  if (!info.has_video) {
    // Sound alone has nothing to drag, so the click toggles playback at once instead of waiting
    // for the release.
    big_glyph(dl, GLYPH_NO_PICTURE, 64, acx, acy, c.dim, false);
    if (clicked && !on_bar)
      video_toggle(v);
  } else if (v.ring) {
    const float pw_ = float(info.width), ph = float(info.height);
    // The zoom and pan arithmetic the image view uses, on the view's fields.
    Zoom_State z;
    z.fit = v.fit;
    z.zoom = v.user_zoom;
    // With fit on, the scale and centre come from the pane and not from the stored fields, so a
    // first pinch or wheel step starts from what is on screen.
    z.scale = v.fit ? fit_zoom(width, area_h, pw_, ph, false) : v.user_zoom;
    z.centre[0] = v.fit ? pw_ / 2 : v.centre[0];
    z.centre[1] = v.fit ? ph / 2 : v.centre[1];
    if (in_pane && !on_bar) {
      // Offsets from the area's centre, the point that z.centre describes.
      const float sx = m.x - acx, sy = m.y - acy;
      // The pinch is a relative change: 0.1 at scale 2 gives 2.2. It goes before the wheel when
      // both arrive in one frame.
      if (pw->magnify != 0)
        zoom_at(z, sx, sy, clamp_zoom((pw->magnify + 1) * z.scale));
      else
        wheel_zoom_pan(z, io.MouseWheelH, io.MouseWheel, io.KeyCtrl, sx, sy);
      // Tested first because ImGui reports the second press of a double click as a click too. The
      // first click's release has already toggled playback, so toggling again restores it and the
      // double click changes only the zoom. Clearing `pressed` stops the second release from
      // toggling a third time.
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        video_toggle(v);
        double_click(z, sx, sy);
        v.pressed = false;
      } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        v.press[0] = m.x, v.press[1] = m.y;
        // A drag is measured from the centre at the press, so rounding and clamping don't add up
        // from frame to frame.
        v.press_centre[0] = z.centre[0], v.press_centre[1] = z.centre[1];
        v.pressed = true;
        v.dragged = false;
      }
    }
    // Cleared even when the pointer was elsewhere, so a gesture step is not applied in a later
    // frame.
    pw->magnify = 0;
    // The input above may have switched fit on, which makes the scale and centre taken earlier out
    // of date.
    if (z.fit) {
      z.scale = fit_zoom(width, area_h, pw_, ph, false);
      z.centre[0] = pw_ / 2, z.centre[1] = ph / 2;
    }
    const float zoom = z.scale;
    // A press that began on the picture is followed until the release, even outside the pane.
    if (v.pressed) {
      if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const float dx = m.x - v.press[0], dy = m.y - v.press[1];
        // Up to 3 pixels of travel, both axes added, still count as a click: 2 across and 1 down
        // do, 2 and 2 don't. Once set, the flag stays until the next press, so moving back doesn't
        // turn a drag into a click.
        if (std::abs(dx) + std::abs(dy) > 3)
          v.dragged = true;
        if (v.dragged && !z.fit) {
          // Pane pixels are divided by the zoom to get picture pixels, and the centre moves
          // against the pointer: at zoom 2, dragging 50 to the right takes a centre of 300 to 275.
          z.centre[0] = v.press_centre[0] - dx / zoom;
          z.centre[1] = v.press_centre[1] - dy / zoom;
        }
      } else {
        // Only the release can tell a click from a drag. With fit on a drag moves nothing, but it
        // still cancels the click.
        if (!v.dragged)
          video_toggle(v);
        v.pressed = false;
      }
    }
    // The centre stays where the picture covers the area; a smaller picture is centred.
    v.fit = z.fit;
    v.user_zoom = z.zoom;
    v.centre[0] = clamp_centre(z.centre[0], pw_, width, zoom);
    v.centre[1] = clamp_centre(z.centre[1], ph, area_h, zoom);
    // GLFW 3.3 has no move cursor: the hand serves while dragging too.
    if (in_pane && !on_bar && (pw_ * zoom > width || ph * zoom > area_h))
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // With acx at 400, a centre of 320 and zoom 2 the left edge is at -240; the clip rectangle
    // cuts off what lies outside the area.
    const float left = ui::snap(acx - v.centre[0] * zoom), top = ui::snap(acy - v.centre[1] * zoom);
    dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + area_h), true);
    const bool nearest = nearest_sampling(ui::density() * zoom, false);
    platform::Draw_Callback to_nearest = platform::sampler_nearest_callback(),
                            to_linear = platform::sampler_linear_callback();
    if (nearest && to_nearest)
      dl->AddCallback(to_nearest, nullptr);
    dl->AddImage(ImTextureRef(ImTextureID(v.ring->texture)), ImVec2(left, top),
                 ImVec2(left + pw_ * zoom, top + ph * zoom));
    // The sampler would stay in force for later draws in the list, so linear is put back before
    // the bar is drawn.
    if (nearest && to_nearest && to_linear)
      dl->AddCallback(to_linear, nullptr);
    dl->PopClipRect();
    // Kept for the zoom commands, the bar's percentage and the status bar.
    v.zoom = zoom;
  }
  // A command or the bar may have changed the state above.
  playing = mp_playing(v.media);
  position = v.scrubbing ? v.scrub_time : mp_time(v.media);
  if (bar) {
    draw_bar(w, dl, v, playing, info.has_video, position, duration, bx, by, bw);
    v.bar_shown = true;
  }
  return clicked;
}

std::vector<std::string> video_status(const Video_View &v) {
  std::vector<std::string> items;
  if (mp_state(v.media) == platform::Video_State::Ready) {
    const Media_Info info = mp_info(v.media);
    if (info.has_video) {
      items.push_back(fmt::format("{} \u00d7 {}", info.width, info.height));
      if (!info.codec.empty())
        items.push_back(info.codec);
      if (info.fps > 0) {
        char fps[32];
        // Four significant digits: 29.97003 reads 29.97 and 30 reads 30.
        std::snprintf(fps, sizeof fps, "%.4g fps", double(info.fps));
        items.push_back(fps);
      }
      if (v.zoom > 0)
        items.push_back(fmt::format("{}%", int(std::lround(v.zoom * 100))));
    } else {
      items.push_back("Audio");
    }
    items.push_back(video_time_label(mp_duration(v.media)));
  }
  // During a reload the size still comes from the earlier check, so it is held back until the new
  // one has been taken.
  if (!v.job && v.size > 0)
    items.push_back(file_size_label(v.size));
  items.push_back(std::string(video_format(v.path)));
  return items;
}

void show_video_menu(App_Window *w) {
  Menu_State &state = menu_state_of(w);
  // The slot is emptied before the rows below are built into it, so nothing from an earlier menu
  // remains there.
  menu_actions_clear(state, SLOT_VIEWER_MENU);
  const keymap::Context context = key_context(w);
  std::vector<platform::Menu_Row> rows;
  rows.push_back(
      command_item(w, SLOT_VIEWER_MENU, {"workbench.action.files.copyPathOfActiveFile", "Copy Path"}, context));
  rows.push_back(command_item(w, SLOT_VIEWER_MENU,
                              {"workbench.action.files.revealActiveFileInWindows", "Reveal in File Manager"}, context));
  rows.push_back(
      command_item(w, SLOT_VIEWER_MENU, {"orvex.videoPreview.openInQuickTime", "Open in Media Player"}, context));
  platform::Menu_Row separator;
  separator.kind = platform::Menu_Row_Kind::Separator;
  rows.push_back(separator);
  rows.push_back(command_item(w, SLOT_VIEWER_MENU, {"workbench.action.reopenWithEditor", "Open With\u2026"}, context));
  popup_menu(w, rows);
}

}
