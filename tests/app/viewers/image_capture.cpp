// A screenshot program for tools/capture (not a test): image tabs and an SVG preview.
//   ORVEX_BIN=build/release/tests/app_image_capture tools/capture OUTDIR
// It prints "capture: image-png" (a half-transparent PNG at 100 % on the checkerboard, the mouse
// over it for the status bar's colour), "image-zoomed" (the same at 800 %, pixels crisp),
// "image-gif" (an animated GIF paused on frame 4 of 12), "image-ico" (an icon of three sizes
// showing its largest, 48 × 32, at 800 %, the toolbar's "48×32" pressed), "image-ico-16" (its
// 16 × 16 image, two-coloured: green, not black), "image-tooltip" (the PNG again, fitted, the mouse
// held over the toolbar's "Zoom In" until its tooltip with the chord shows),
// "image-tiff-black" (page 2 of a 3-page TIFF on black), "image-error" (a file that is gone),
// "svg-preview" (an SVG text tab's preview with its switch, on the theme's background) and
// "svg-notice" (the same after its markup broke).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/viewers/image_bar.h"
#include "app/viewers/image_commands.h"
#include "app/viewers/image_draw.h"
#include "app/viewers/image_zoom.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace {

app::Tab *open_image(app::App_Window *w, const std::string &path) {
  app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Image, path, false);
  fixture::wait_until("the picture", [&] {
    platform::stamp_activity(w->platform);
    return tab->image && ((tab->image->texture.id && !tab->image->job) || !tab->image->error.empty());
  });
  return tab;
}

void mouse_to(app::App_Window *w, float x, float y) {
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " + std::to_string(int(x)) + " " +
               std::to_string(int(y)));
}

}

int main() {
  test_support::Temp_Dir dir;
  dir.write("config/settings.json", "{}\n");
  setenv("ORVEX_CONFIG_DIR", (dir / "config").c_str(), 1);
  app::shared.conf.config_dir = dir / "config";
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  const std::string d = dir.path.string();
  if (fixture::sh("cd '" + d +
                  "' && convert -size 240x160 xc:none -fill '#e64553' -draw 'circle 80,80 80,10' -fill '#1e66f5c0' "
                  "-draw 'rectangle 120,30 230,150' PNG32:shapes.png"
                  " && convert -delay 8 -size 200x200 xc:red xc:orange xc:yellow xc:green xc:cyan xc:blue xc:navy "
                  "xc:purple xc:pink xc:white xc:gray xc:black -loop 0 anim.gif"
                  " && convert -size 48x32 gradient:red-blue r.png && convert -size 16x16 xc:green g.png"
                  " && convert -size 32x32 xc:orange o.png && convert g.png o.png r.png icon.ico"
                  " && convert -size 300x200 xc:'#e64553' xc:'#40a02b' xc:'#1e66f5' pages.tiff") != 0)
    return 1;

  app::Tab *png = open_image(w, d + "/shapes.png");
  const float cx = w->content[0] + w->content[2] / 2, cy = w->content[1] + (w->content[3] - app::TOOLBAR_BAND) / 2;
  mouse_to(w, cx + 20, cy);
  capture_steps::capture(w, "image-png");
  png->image->fit = false;
  png->image->zoom = 8;
  png->image->centre[0] = 120, png->image->centre[1] = 40;
  capture_steps::capture(w, "image-zoomed");

  app::Tab *gif = open_image(w, d + "/anim.gif");
  gif->image->playing = false;
  gif->image->index = 3;
  mouse_to(w, 5, w->content[1] + 5);
  capture_steps::capture(w, "image-gif");

  app::Tab *ico = open_image(w, d + "/icon.ico");
  ico->image->fit = false;
  ico->image->zoom = 8;
  capture_steps::capture(w, "image-ico");
  ico->image->index = 0;
  capture_steps::capture(w, "image-ico-16");

  app::Tab *tiff = open_image(w, d + "/pages.tiff");
  app::run_command(w, "orvex.imagePreview.nextFrame");
  app::image_background = app::Image_Background::Black;
  (void)tiff;
  capture_steps::capture(w, "image-tiff-black");
  app::image_background = app::Image_Background::Theme;

  // The PNG's tab again, the mouse still over "Zoom In" until the window's own frames show its tooltip.
  std::vector<app::Tab *> &tabs = w->workspace.active->group->tabs;
  w->workspace.active->group->active_tab = std::find(tabs.begin(), tabs.end(), png) - tabs.begin();
  png->image->fit = true;
  capture_steps::settle(w);
  ImGui::SetCurrentContext(w->gui);
  const std::vector<app::Bar_Item> items = app::bar_items(app::bar_input(*png->image), ui::text_width("0000%"));
  const app::Bar_Layout bar = app::bar_layout(
      items, [](std::string_view s) { return ui::text_width(s); }, w->content[0], w->content[1], w->content[2],
      w->content[3], ui::density());
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].tip == "Zoom In")
      mouse_to(w, bar.item_x[i] + bar.item_width[i] / 2, bar.y0 + 4 + app::BAR_ITEM / 2);
  fixture::wait_until("the tooltip", [&] {
    ImGui::SetCurrentContext(w->gui);
    return ui::tooltip_drawn() == "Zoom In (Ctrl+=)" && !w->platform->wants_frame;
  });
  capture_steps::capture(w, "image-tooltip");

  open_image(w, d + "/gone.png");
  capture_steps::capture(w, "image-error");

  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48' viewBox='0 0 64 48'>"
      "<rect x='2' y='2' width='60' height='44' rx='8' fill='#fe640b'/>"
      "<circle cx='32' cy='24' r='14' fill='#eff1f5'/></svg>\n";
  dir.write("badge.svg", svg);
  app::open_path(w, d + "/badge.svg", false, {});
  app::Tab *tab = nullptr;
  fixture::wait_until("the preview", [&] {
    platform::stamp_activity(w->platform);
    tab = app::active_tab(w);
    return tab && tab->svg && tab->svg->texture.id && !tab->svg->job;
  });
  capture_steps::capture(w, "svg-preview");
  text::Buffer *b = tab->document->buffer;
  text::transaction_begin(b, text::Edit_Kind::Other);
  text::replace(b, 0, 4, "<svx");
  text::transaction_end(b);
  fixture::wait_until("the notice", [&] {
    platform::stamp_activity(w->platform);
    return !tab->svg->notice.empty();
  });
  capture_steps::capture(w, "svg-notice");
  app::window_close(w);
  return 0;
}
