// Drawing an image tab, and the rendered preview of an SVG or drawing text tab, inside its pane
// once a frame: taking finished jobs, uploading pictures, animation, zoom and pan, sharp vector
// pictures, the preview kept in step with its text, the error state, the background, the search
// highlights, the colour probe and the floating toolbar.
#pragma once
#include <string_view>

#include "app/viewers/image_bar.h"
#include "app/viewers/image_view.h"

namespace app {

struct App_Window;
struct Tab;

struct Image_Input {
  bool activate = false;  // the left or right button went down inside the view
  bool menu = false;      // a right click asks for the context menu
};
// One frame of the view in the rectangle. `focused`: the pane has the keyboard.
Image_Input draw_image(App_Window *window, Tab *tab, Image_View &view, bool focused, float x, float y, float width,
                       float height);
// Takes a finished decoding job (inside draw_image; tests call it too).
void image_take(Image_View &view, int64_t now);
// Moves the decoded picture, or frame `index` decoded now, into the texture; a picture of more
// than UPLOAD_SLICE_BYTES a slice a call (the texture shown until then stays).
void image_upload(Image_View &view);
// A picture is on its way to the texture.
bool image_uploading(const Image_View &view);
// Shown over a view with nothing to show yet, once a picture has been decoding or uploading for
// IMAGE_LOADING_SHOWN_AFTER ns.
constexpr std::string_view IMAGE_LOADING = "Loading\u2026";
constexpr int64_t IMAGE_LOADING_SHOWN_AFTER = 300'000'000;
// Whether a view with nothing to show says IMAGE_LOADING at `now` (monotonic ns): it notes when its
// wait began, and forgets it when no job runs and nothing uploads.
bool image_loading_shown(Image_View &view, int64_t now);
// Frees the view: its job is let go of, its texture released.
void image_destroy(Image_View *view);

// The bar's rectangle for the view's rectangle; with `draw`, draws it and handles its clicks.
struct Bar_Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Bar_Rect image_bar(App_Window *window, Image_View &view, bool draw, float x, float y, float width, float height);

// The inputs of the toolbar and the status bar taken from a view.
Bar_Input bar_input(const Image_View &view);
// The view's format name: "Excalidraw" for a drawing, else the one its content showed when it
// was loaded, else the format table's for its name.
std::string_view image_format_name(const Image_View &view);
// The rows of the error state in a view whose top is `y`: the icon, the heading, the message and
// the button (their tops), centred on the view's middle.
struct Image_Error_Rows {
  float icon_top = 0, heading_top = 0, message_top = 0, button_top = 0;
};
Image_Error_Rows image_error_rows(float y, float height);
// The heading of the error state: a PDF (or Illustrator file) is a document, anything else an
// image.
std::string_view image_error_heading(const Image_View &view);

}
