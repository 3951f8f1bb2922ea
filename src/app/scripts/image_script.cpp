// "image": the image view over pictures of each format the fixture holds: a translucent PNG on
// the checkerboard and zoomed, a small one zoomed far in, an animation, WebP on black, an icon
// family, TIFF pages, HEIF, a broken PNG, an SVG's preview with its source and an edit that breaks
// it (its preview then shows the error), a PDF's two pages and a compressed SVG. Each row's line is
// checked against what the row must show: its frames, page and fit where they are known, and an
// error only for the broken PNG and the broken SVG source, which say what is wrong.
#include <initializer_list>
#include <string>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/scripts/viewer_walk.h"
#include "app/shell/window.h"
#include "app/viewers/image_view.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "text/buffer.h"
#include "theme/theme.h"

namespace app {

// In a namespace of its own: the scripts are compiled in batches, and their tables share names.
namespace image_script {

// What a row's line must say: -1 leaves a field unchecked; `error` is the error it must show
// ("" for none).
struct Image_Expected {
  int frames = -1, showing = -1, fit = -1;
  const char *error = "";
};

struct Image_Row {
  const char *fixture;
  std::initializer_list<const char *> commands;
  int zoom_ins;  // "imagePreview.zoomIn" this many times after the commands
  const char *capture;
  Image_Expected expected = {};
};

constexpr const char *DAMAGED = "The file is damaged, or in a form Orvex can't decode.",
                     *SVG_ERRORS = "The SVG has errors.";

constexpr const char *ACTUAL = "orvex.imagePreview.actualSize", *ZOOM_IN = "imagePreview.zoomIn",
                     *SOURCE = "orvex.svg.showSource", *PREVIEW = "orvex.svg.showPreview",
                     *NEXT = "orvex.imagePreview.nextFrame";

const Image_Row ROWS[] = {
    {"glow.png", {}, 0, "glow-checkerboard", {.frames = 1}},
    {nullptr, {ACTUAL}, 1, "glow-zoomed", {.frames = 1, .fit = 0}},
    {"heart.png", {}, 0, "heart-fit", {.frames = 1, .fit = 1}},
    {nullptr, {}, 12, "heart-zoomed", {.frames = 1, .fit = 0}},
    {"spinner.gif", {}, 0, "spinner"},
    {"workspace.webp", {}, 0, "webp-fit", {.frames = 1, .fit = 1}},
    {nullptr, {}, 0, "webp-black", {.frames = 1}},
    {"Orvex.icns", {}, 0, "icns"},
    {"logo.tiff", {}, 0, "tiff-pages"},
    {"desktop.heic", {}, 0, "heic", {.frames = 1}},
    {"broken.png", {}, 0, "broken", {.frames = 0, .error = DAMAGED}},
    {"shapes.svg", {}, 0, "svg-preview", {.frames = 1}},
    {nullptr, {}, 3, "svg-zoomed", {.frames = 1, .fit = 0}},
    {nullptr, {SOURCE}, 0, "svg-source"},
    {nullptr, {PREVIEW}, 0, "svg-preview-again", {.frames = 1}},
    {nullptr, {}, 0, "svg-broken", {.frames = 0, .error = SVG_ERRORS}},  // types "x" before the source's first tag
    {"pages.pdf", {}, 0, "pdf", {.frames = 2, .showing = 0}},
    {nullptr, {NEXT}, 0, "pdf-page-2", {.frames = 2, .showing = 1}},
    {"shapes.svgz", {}, 0, "svgz", {.frames = 1}},
};
constexpr size_t BLACK_ROW = 6, TYPING_ROW = 15;

constexpr int64_t IMAGE_TIMEOUT_NS = 180'000'000'000;

// The picture the tab shows: an image tab's view or a text tab's SVG preview.
Image_View *shown_image(Tab *tab) {
  if (!tab)
    return nullptr;
  if (tab->image)
    return tab->image.get();
  return tab->svg_preview ? tab->svg.get() : nullptr;
}

// Ready: the view's job has finished or failed; a source shown without its preview is ready as
// it stands; a tab whose viewer is still being chosen is not.
bool image_ready(const Tab *tab) {
  if (!tab)
    return false;
  if (tab->image)
    return !tab->image->job;
  if (tab->svg_preview)
    return tab->svg && !tab->svg->job;
  return tab->viewer == Viewer::Text;
}

void step(App_Window *w, int64_t frame) {
  static Viewer_Walk walk{"image", IMAGE_TIMEOUT_NS};
  if (!walk_row(walk, w, frame, std::size(ROWS), walk_fixture(walk, ROWS)))
    return;
  const size_t at = size_t(walk.step);
  const Image_Row &row = ROWS[at];
  Tab *tab = active_tab(w);
  if (!tab || (walk.acted < 0 && !image_ready(tab)))
    return;
  if (walk.acted < 0) {
    for (const char *id : row.commands) run_command(w, id);
    for (int i = 0; i < row.zoom_ins; i++) run_command(w, ZOOM_IN);
    image_background = at == BLACK_ROW ? Image_Background::Black : Image_Background::Checkerboard;
    if (at == TYPING_ROW && tab->document) {
      // The source stops being a valid SVG: typed into where it is shown, then previewed again,
      // which shows the error instead of a picture.
      run_command(w, SOURCE);
      editor::select_range(tab->editor, 0, 0);
      editor::type_text(tab->editor, "x");
      run_command(w, PREVIEW);
    }
    walk.acted = frame;
  }
  if (!walk_settled(walk, frame))
    return;
  // The broken text's preview has been drawn, or has failed.
  if (at == TYPING_ROW && tab->document &&
      (!tab->svg || tab->svg->job || tab->svg->rendered_version != int64_t(tab->document->buffer->version)))
    return;
  const Image_View *v = shown_image(tab);
  const Image_View none;
  if (!v)
    v = &none;
  script_printf("%s: %d frame(s), showing %lld, scale %.2f, fit %s, playing %s, err %s, warning %s", row.capture,
                int(v->frames.size()), (long long)v->index, double(v->scale), script_bool(v->fit),
                script_bool(v->playing), theme::quote(v->error).c_str(), theme::quote(v->notice).c_str());
  const Image_Expected &e = row.expected;
  const std::string what = std::string("the ") + row.capture + " row's ";
  if ((e.frames >= 0 &&
       !script_expect("image", what + "frames", std::to_string(e.frames), std::to_string(v->frames.size()))) ||
      (e.showing >= 0 &&
       !script_expect("image", what + "frame shown", std::to_string(e.showing), std::to_string(v->index))) ||
      (e.fit >= 0 && !script_expect("image", what + "fit", script_bool(e.fit == 1), script_bool(v->fit))) ||
      !script_expect("image", what + "error", theme::quote(e.error), theme::quote(v->error))) {
    walk.step = -1;
    return;
  }
  walk_captured(walk, row.capture);
}

}

void image_script_step(App_Window *w, int64_t frame) { image_script::step(w, frame); }

}
