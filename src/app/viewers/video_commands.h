// The commands of the video view, by id, acting on the active tab of the window's active group:
// nothing when that tab is not a video tab or its media is not ready.
#pragma once

namespace app {

struct App_Window;

void video_toggle_playback(App_Window *window);
void video_seek_forward(App_Window *window);    // a precise seek 5 s on
void video_seek_backward(App_Window *window);   // a precise seek 5 s back, not below 0
void video_next_frame(App_Window *window);      // pauses, then one frame on
void video_previous_frame(App_Window *window);  // pauses, then one frame back
void video_toggle_mute(App_Window *window);
void video_toggle_loop(App_Window *window);
void video_change_speed(App_Window *window);  // 1 → 1.5 → 2 → 0.5 → 1, applied at once while playing
void video_zoom_in(App_Window *window);
void video_zoom_out(App_Window *window);
void video_zoom_to_fit(App_Window *window);
void video_actual_size(App_Window *window);

}
