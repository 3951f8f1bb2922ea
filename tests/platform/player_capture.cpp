// A clip played by the system player, its pictures drawn from the frame-texture ring at twice
// their size, with its time. Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/platform_player_capture tools/capture OUTDIR
// It prints "capture: player" once the clip has played a second.
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gui_fixture.h"
#include "platform/gui.h"
#include "platform/player.h"
#include "platform/window.h"
#include "run_tool.h"
#include "support/temp_dir.h"

namespace {

// Plays a generated clip and keeps its newest picture on screen until the capture is announced.
// The window's callback, frame, moves pictures from the player into the ring, while main opens the
// clip, sets its rate and waits on what frame has recorded. They share these globals: player is
// null until main opens the clip, and shown is the time of the last picture wrapped, −1 before the
// first.
platform::Video_Player *player = nullptr;
platform::Frame_Textures ring;
int width = 0, height = 0;
double shown = -1;

void frame(platform::Platform_Window *p) {
  if (player) {
    // At most one picture is taken per window frame; when none is waiting, the ring's last one is
    // drawn again, which keeps the image up while paused.
    if (platform::Pixel_Buffer *b = platform::video_take_frame(player)) {
      // Size and time change only when the wrap succeeds, so the label describes the picture in
      // the ring. The buffer is released either way.
      if (platform::frame_textures_wrap(ring, b)) {
        width = b->width;
        height = b->height;
        shown = b->pts;
      }
      platform::pixel_buffer_release(b);
    }
  }
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ImDrawList *dl = ImGui::GetBackgroundDrawList();
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(1280, 800), IM_COL32(30, 30, 36, 255));
  char label[160];
  std::snprintf(label, sizeof label,
                "H.264 clip through the system player: %d x %d, picture at %.2f s of %.2f s, rate %g", width, height,
                shown, player ? platform::video_duration(player) : 0.0, player ? platform::video_rate(player) : 0.0f);
  dl->AddText(ImVec2(20, 20), IM_COL32(230, 230, 230, 255), label);
  // There is no texture until a first picture has been wrapped.
  if (ring.texture)
    dl->AddImage(ImTextureRef(ImTextureID(ring.texture)), ImVec2(20, 44),
                 ImVec2(20 + width * 2.0f, 44 + height * 2.0f));
  const float clear[3] = {0, 0, 0};
  platform::gui_render(p, clear);
  platform::present(p);
  p->wants_frame = true;
}

}  // namespace

int main() {
  test_support::Temp_Dir dir;
  std::string clip = dir / "clip.mp4";
  bench::run_tool(
      "ffmpeg",
      {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi",
       "-i", "sine=frequency=440:duration=6", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac"},
      clip);
  platform::Platform_Window *p = fixture::capture_window(frame);
  // A failed ffmpeg run shows up here as a missing clip.
  if (!p || !fixture::shown(p) || !std::filesystem::exists(clip))
    return 1;
  player = platform::video_open(clip);
  if (!fixture::wait_until("the clip is ready",
                           [] { return platform::video_state(player) == platform::Video_State::Ready; }))
    return 1;
  platform::video_set_rate(player, 1);
  // Waits for a picture that was drawn, not for the player's clock: at 25 frames a second the one
  // at 1.00 s is the first to pass.
  if (!fixture::wait_until("a second played", [] { return shown >= 1.0; }))
    return 1;
  platform::video_set_rate(player, 0);
  double paused = shown;
  fixture::wait_until("the paused picture drawn", [&] { return shown == paused; });
  fixture::announce_capture("player");
  platform::frame_textures_release(ring);
  platform::video_close(player);
  return 0;
}
