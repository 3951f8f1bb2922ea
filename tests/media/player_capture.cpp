// A WebM clip played by the built-in player, its pictures drawn from the player's frame textures at
// twice their size, with its clock; then a precise seek. Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/media_player_capture tools/capture OUTDIR
// It prints "capture: builtin_player" once the clip has played a second and "capture:
// builtin_player_seek" once the picture at 4 s is drawn.
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "gui_fixture.h"
#include "media/player.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "run_tool.h"
#include "support/temp_dir.h"

namespace {

// Draws a generated test clip through the player in a captured window, with main() setting the
// steps and frame() doing the drawing. The two share the globals here: main() opens the player and
// changes its rate and position, while frame() presents the due picture and copies its time into
// `shown`, which main() waits on. A null player means a window without a picture.
media::Player *player = nullptr;
// Time in seconds of the picture last presented, not the clock; -1 until frame() has copied one.
double shown = -1;

void frame(platform::Platform_Window *p) {
  unsigned texture = 0;
  double now = 0;
  int width = 0, height = 0;
  bool playing = false;
  if (player) {
    // One hold covers the present and the reads, so texture, clock and size belong together;
    // drawing happens after it is released.
    std::lock_guard hold(player->lock);
    texture = media::present(player);
    now = media::clock(player);
    shown = player->shown;
    width = int(player->width);
    height = int(player->height);
    playing = player->playing;
  }
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ImDrawList *dl = ImGui::GetBackgroundDrawList();
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(1280, 800), IM_COL32(30, 30, 36, 255));
  char label[200];
  std::snprintf(label, sizeof label,
                "VP9 + Opus through the built-in player: %d x %d, picture at %.3f s, clock %.3f s, %s", width, height,
                shown, now, playing ? "playing" : "paused");
  dl->AddText(ImVec2(20, 20), IM_COL32(230, 230, 230, 255), label);
  // The texture stays 0 while there is no player. At 320 x 240 the image spans (20, 44) to (660,
  // 524).
  if (texture)
    dl->AddImage(ImTextureRef(ImTextureID(texture)), ImVec2(20, 44), ImVec2(20 + width * 2.0f, 44 + height * 2.0f));
  const float clear[3] = {0, 0, 0};
  platform::gui_render(p, clear);
  platform::present(p);
  // Asks for another frame each time, since `shown` moves on only when frame() runs.
  p->wants_frame = true;
}

}  // namespace

int main() {
  test_support::Temp_Dir dir;
  std::string clip = dir / "clip.webm";
  // Six seconds long, so the seek to 4 s lands inside it.
  bench::run_tool("ffmpeg", {"-v",        "error",      "-nostdin",  "-y",
                             "-f",        "lavfi",      "-i",        "testsrc2=size=320x240:rate=25:duration=6",
                             "-f",        "lavfi",      "-i",        "sine=frequency=440:duration=6",
                             "-c:v",      "libvpx-vp9", "-deadline", "realtime",
                             "-cpu-used", "8",          "-c:a",      "libopus"},
                  clip);
  platform::Platform_Window *p = fixture::capture_window(frame);
  if (!p || !fixture::shown(p) || !std::filesystem::exists(clip))
    return 1;
  player = media::open(clip);
  auto ready = [] {
    std::lock_guard hold(player->lock);
    return player->state == platform::Video_State::Ready && !player->seeking;
  };
  if (!fixture::wait_until("the clip is ready", ready))
    return 1;
  media::set_rate(player, 1);
  if (!fixture::wait_until("a second played", [] { return shown >= 1.0; }))
    return 1;
  media::set_rate(player, 0);
  double paused = shown;
  fixture::wait_until("the paused picture drawn", [&] { return shown == paused; });
  fixture::announce_capture("builtin_player");
  media::seek(player, 4.0, false);
  // 0.02 s is half a frame at 25 pictures a second, so a picture from 3.98 s on counts.
  if (!fixture::wait_until("the picture at 4 s drawn", [] { return shown >= 4.0 - 0.02; }))
    return 1;
  fixture::announce_capture("builtin_player_seek");
  // The global keeps its old value, so frame() must not run after this.
  media::close(player);
  return 0;
}
