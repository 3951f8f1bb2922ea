// The image views' commands, context menu, status items and copy, and the rendered preview that a
// text tab holding an SVG file or a drawing scene switches on and off.
#pragma once
#include <string_view>

#include "app/viewers/image_status.h"
#include "app/viewers/image_view.h"

namespace app {

struct App_Window;
struct Tab;

// The view the image commands act on: the active tab's image view, else its preview.
Image_View *image_target(App_Window *window);
const Image_View *image_view_of(const Tab *tab);

void image_zoom_in(App_Window *window);
void image_zoom_out(App_Window *window);
void image_zoom_to_fit(App_Window *window);
void image_actual_size(App_Window *window);
void image_toggle_playback(App_Window *window);
void image_next_frame(App_Window *window);
void image_previous_frame(App_Window *window);
void image_copy_command(App_Window *window);
// Whether the image commands that need frames apply to the active tab's view.
bool image_animated(const Tab *tab);
bool image_has_frames(const Tab *tab);

// Puts the shown picture on the clipboard as a PNG: a preview's (and a drawing's) from the text on
// screen, a file's frame or page from the file. False when there was nothing to put there.
bool image_copy(const Image_View &view);
// The PNG bytes image_copy puts there; empty when there is no picture.
std::string image_png(const Image_View &view);

// The context menu of the active image view.
void show_image_menu(App_Window *window);

Image_Status image_status(const Image_View &view);

// A text tab's preview on or off (only when that changes). On: a view for the document's path,
// the editor read-only; off: the view freed and the document's own read-only flag back.
void set_svg_preview(Tab *tab, bool on);
void svg_show_preview(App_Window *window);
void excalidraw_show_preview(App_Window *window);
void svg_show_source(App_Window *window);
// A text tab of an SVG document that has just been read, or restored, shows its preview.
void svg_preview_on_open(Tab *tab);
// The preview goes when the tab no longer holds such a file (a rename) or its kind changed.
void svg_preview_check(Tab *tab);
bool is_svg(const Tab *tab);

// An image tab's view, made when the tab opens (and read), freed with it; read again when its
// file changes on disk.
void image_attach(Tab *tab);
void image_detach(Tab *tab);
void image_reload(Tab *tab);

}
