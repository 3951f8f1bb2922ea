/*
 * Finds the image view a tab holds, either its own picture or a text tab's rendered preview, and
 * runs the user's commands on it. Zoom, playback and frame commands change fields of that view and
 * draw nothing: draw_image reads the fields in its next frame and does the fitting, decoding and
 * uploading. Copying takes a separate path that renders or decodes the picture afresh, without
 * touching the view. Switching a preview on or off goes through set_svg_preview, which keeps the
 * tab's view, flag and editor read-only state in step. The table image_viewer ties the attach,
 * reload, draw and menu functions to image tabs.
 */
#include "app/viewers/image_commands.h"

#include <algorithm>
#include <optional>

#include "app/commands/commands.h"
#include "app/menus/context_menus.h"
#include "app/menus/menu_state.h"
#include "app/menus/menu_tables.h"
#include "app/menus/menus.h"
#include "app/shell/features.h"
#include "app/shell/input.h"
#include "app/viewers/image_draw.h"
#include "app/viewers/image_zoom.h"
#include "app/viewers/viewer_choice.h"
#include "app/viewers/viewer_table.h"
#include "app/workspace/workspace.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/pdf.h"
#include "platform/vector.h"

namespace app {

namespace {

// The archive, image and video views share the viewers' menu slot.
constexpr int SLOT_IMAGE_MENU = 14;

constexpr Menu_Item IMAGE_MENU[] = {
    {"editor.action.clipboardCopyAction", "Copy Image"},
    {"workbench.action.files.copyPathOfActiveFile", "Copy Path"},
    {"workbench.action.files.revealActiveFileInWindows", "Reveal in File Manager"},
    {"orvex.imagePreview.openInPreview", "Open in Image Viewer"},
    {"", "", nullptr, "", {}, Menu_Item_Kind::Separator},
    {"workbench.action.reopenWithEditor", "Open With\u2026"},
};

// Clears `fit` because draw_image would otherwise overwrite the scale with the fitted one. Sets
// `scale` as well as `zoom`, so a second zoom command before the next frame steps on from the new
// value.
void set_zoom(Image_View &v, float z) {
  v.fit = false;
  v.zoom = v.scale = clamp_zoom(z);
}

}

const Image_View *image_view_of(const Tab *tab) {
  if (!tab)
    return nullptr;
  return tab->image ? tab->image.get() : tab->svg.get();
}

Image_View *image_target(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab)
    return nullptr;
  return tab->image ? tab->image.get() : tab->svg.get();
}

bool image_animated(const Tab *tab) {
  const Image_View *v = image_view_of(tab);
  return v && is_animated(v->frames);
}

bool image_has_frames(const Tab *tab) {
  const Image_View *v = image_view_of(tab);
  return v && v->frames.size() >= 2;
}

// Steps from `scale`, the size on screen, because `zoom` can be out of date while the view is
// fitted.
void image_zoom_in(App_Window *w) {
  if (Image_View *v = image_target(w))
    set_zoom(*v, zoom_step_in(v->scale));
}

void image_zoom_out(App_Window *w) {
  if (Image_View *v = image_target(w))
    set_zoom(*v, zoom_step_out(v->scale));
}

// Sets the flag alone: the fitted scale depends on the view's area, which draw_image knows, and it
// centres the picture too.
void image_zoom_to_fit(App_Window *w) {
  if (Image_View *v = image_target(w))
    v->fit = true;
}

void image_actual_size(App_Window *w) {
  if (Image_View *v = image_target(w)) {
    v->fit = false;
    v->zoom = v->scale = 1;
  }
}

void image_toggle_playback(App_Window *w) {
  Image_View *v = image_target(w);
  if (!v || !is_animated(v->frames))
    return;
  v->playing = !v->playing;
  // The current frame's time starts afresh, so that a pause is not counted as time the frame was
  // shown.
  v->frame_started = platform::now_ns();
}

void image_next_frame(App_Window *w) {
  Image_View *v = image_target(w);
  if (!v || v->frames.size() < 2)
    return;
  const int64_t n = int64_t(v->frames.size());
  // Playback stops first, or draw_image's animation step could move the index on again.
  v->playing = false;
  v->index = (v->index + 1) % n;
}

void image_previous_frame(App_Window *w) {
  Image_View *v = image_target(w);
  if (!v || v->frames.size() < 2)
    return;
  const int64_t n = int64_t(v->frames.size());
  v->playing = false;
  // Adding n keeps the dividend from going negative, as % keeps its sign in C++: from frame 0 of
  // 3, (0 - 1 + 3) % 3 gives 2, the last frame.
  v->index = (v->index - 1 + n) % n;
}

std::string image_png(const Image_View &view) {
  // A preview copies what is on screen: the text as last rendered (for a drawing, the converted
  // SVG), not the file, which may be older than the edits.
  if (view.preview || view.excalidraw || (view.vector && !view.document)) {
    if (view.svg_text.empty())
      return {};
    platform::Vector_Render r = platform::vector_render(view.svg_text, 1);
    return r.ok ? platform::png_encode(r.picture) : std::string();
  }
  if (view.vector) {
    // A PDF page from a document of its own, so that the copy never waits on the view's renderers.
    platform::Pdf_Document *doc = platform::pdf_open_file(view.path);
    if (!doc)
      return {};
    platform::Pdf_Render r = platform::pdf_render_page(doc, int(view.index), 1);
    // The document can close before the encoding because the rendered picture holds its own
    // pixels.
    platform::pdf_close(doc);
    return r.ok ? platform::png_encode(r.picture) : std::string();
  }
  platform::Opened_Image opened = platform::image_open(view.path);
  if (!opened.ok)
    return {};
  // The file is opened anew and may hold fewer frames than the view knew; an index outside it
  // falls back to the first frame.
  int64_t index = view.index >= 0 && view.index < int64_t(opened.frames.size()) ? view.index : 0;
  std::optional<platform::Picture> p = platform::image_decode(opened.source.get(), int(index));
  // A partial decode takes no index, so it stands in for the first frame alone; a later frame that
  // fails gives no picture.
  if (!p && index == 0)
    p = platform::image_decode_partial(opened.source.get());
  return p ? platform::png_encode(*p) : std::string();
}

// With no picture the clipboard keeps what it had.
bool image_copy(const Image_View &view) {
  std::string png = image_png(view);
  if (png.empty())
    return false;
  platform::clipboard_set_png(std::move(png));
  return true;
}

void image_copy_command(App_Window *w) {
  if (Image_View *v = image_target(w))
    image_copy(*v);
}

void show_image_menu(App_Window *w) {
  Menu_State &state = menu_state_of(w);
  menu_actions_clear(state, SLOT_IMAGE_MENU);
  std::vector<platform::Menu_Row> rows;
  add_menu_items(w, SLOT_IMAGE_MENU, IMAGE_MENU, key_context(w), rows);
  popup_menu(w, rows);
}

Image_Status image_status(const Image_View &view) {
  Image_Status_Input in;
  in.frames = view.frames;
  in.index = view.index;
  in.vector = view.vector;
  in.icon_file = is_icon_path(view.path);
  in.file_size = view.file_size;
  in.format = image_format_name(view);
  in.scale = view.scale;
  // The shown size is filled in when the texture or tiles belong to the current frame; while a
  // newly chosen frame is still to be uploaded, they hold another one's.
  if ((view.texture.id || !view.tiles.tiles.empty()) && view.shown == view.index) {
    in.shown_width = view.texture_width;
    in.shown_height = view.texture_height;
  }
  // The actual pixels in view over a reduced copy.
  if (view.region.covers && view.index >= 0 && view.index < int64_t(view.frames.size())) {
    in.shown_width = view.frames[size_t(view.index)].width;
    in.shown_height = view.frames[size_t(view.index)].height;
  }
  in.probe_valid = view.probe_valid;
  in.probe[0] = view.probe[0], in.probe[1] = view.probe[1];
  in.probe_color = view.probe_color;
  return image_status_of(in);
}

bool is_svg(const Tab *tab) {
  return tab && tab->viewer == Viewer::Text && tab->document && tab->document->has_path &&
         is_svg_path(tab->document->path);
}

void set_svg_preview(Tab *tab, bool on) {
  // Asking for the state the tab is already in changes nothing, so a second "on" does not replace
  // a live view.
  if (!tab || (tab->svg != nullptr) == on)
    return;
  if (on) {
    if (!tab->document)
      return;
    auto *v = new Image_View;
    v->path = tab->document->path;
    v->excalidraw = is_excalidraw(tab);
    v->vector = v->preview = true;
    // No frame has index -1, and -1 as the rendered version is also how draw_image asks for a new
    // render.
    v->shown = v->rendered_version = -1;
    tab->svg.reset(v);
    tab->editor.read_only = true;
  } else {
    tab->svg.reset();
    tab->editor.read_only = tab->document && tab->document->read_only;
  }
  tab->svg_preview = on;
}

void svg_show_preview(App_Window *w) {
  Tab *tab = active_tab(w);
  if (is_svg(tab))
    set_svg_preview(tab, true);
}

void excalidraw_show_preview(App_Window *w) {
  Tab *tab = active_tab(w);
  if (is_excalidraw(tab))
    set_svg_preview(tab, true);
}

// Serves both kinds of preview without checking which, since set_svg_preview ignores a null tab or
// one without a preview.
void svg_show_source(App_Window *w) { set_svg_preview(active_tab(w), false); }

void svg_preview_on_open(Tab *tab) {
  if (is_svg(tab))
    set_svg_preview(tab, true);
}

void svg_preview_check(Tab *tab) {
  if (!tab || !tab->svg)
    return;
  bool drawing = is_excalidraw(tab);
  // The view's kind is fixed when it is made, so a tab that turns from SVG to drawing, or back,
  // loses its preview instead of reusing it.
  if ((!is_svg(tab) && !drawing) || tab->svg->excalidraw != drawing)
    set_svg_preview(tab, false);
}

void image_attach(Tab *tab) {
  if (tab->image)
    return;
  tab->image.reset(new Image_View);
  tab->image->path = tab->viewer_path;
  image_load(*tab->image);
}

void image_detach(Tab *tab) {
  tab->image.reset();
  tab->svg.reset();
  tab->svg_preview = false;
}

// Resetting a tab's view ends here, so its job is abandoned and its textures released before the
// memory goes.
void Tab_Free::operator()(Image_View *view) const { image_destroy(view); }

const Viewer_Ops image_viewer = {
    .held = [](const Tab *tab) { return tab->image != nullptr; },
    .attach = image_attach,
    .detach = image_detach,
    .reload = image_reload,
    .hidden = nullptr,
    .draw =
        [](App_Window *w, Tab *tab, bool focused, float x, float y, float width, float height) {
          // Dereferences the tab's image, so it must be called while `held` is true.
          const Image_Input input = draw_image(w, tab, *tab->image, focused, x, y, width, height);
          return Viewer_Input{input.activate, uint8_t(input.menu)};
        },
    .menu = [](App_Window *w, Tab *, uint8_t) { show_image_menu(w); },
};

// Loads into the existing view; when that still has frames, image_take leaves its zoom alone and
// moves its index only if it is past the new end.
void image_reload(Tab *tab) {
  if (tab->image)
    image_load(*tab->image);
}

}
