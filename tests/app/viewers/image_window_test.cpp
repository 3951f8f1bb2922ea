// Image tabs and SVG previews in real windows under Xvfb, driven by xdotool: a picture opened at
// 100 % or fitted, a double click to actual size and back, the wheel's pan and Ctrl+wheel's zoom,
// the colour under the mouse, the error states, frames and pages stepped and played, Copy Image
// read back from the X11 clipboard with xclip, an SVG text tab's preview following its text, the
// toolbar's tooltips, Ctrl+Shift+V, the context menu opened by a right click, and previews brought
// back by a session restore.
#include "../app_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/project/folder_open.h"
#include "app/session/app_session.h"
#include "app/settings/config_files.h"
#include "app/shell/features.h"
#include "app/shell/window.h"
#include "app/viewers/image_commands.h"
#include "app/viewers/image_draw.h"
#include "app/viewers/image_zoom.h"
#include "app/viewers/viewer_format.h"
#include "app/workspace/workspace.h"
#include "platform/clock.h"
#include "platform/image.h"
#include "platform/menu.h"
#include "platform/vector.h"
#include "platform/window.h"
#include "project/run_program.h"
#include "support/resident.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "theme/theme.h"
#include "ui/widgets.h"

// Last: X11's headers define macros such as True and None.
#include "xclip.h"
#include "../frame_compare.h"
#include "platform/picture_fixture.h"

// Which thread gives back the one block of memory a test watches, and how many of its whole pages
// are still resident as it does: operator delete is replaced in this program to see it (each block
// still goes to free).
namespace freed_block {
enum By { Not_Yet, Its_Watcher, Another };
std::atomic<const void *> watched{nullptr};
std::atomic<size_t> watched_size{0};
std::atomic<int> seen{Not_Yet};
std::atomic<int64_t> resident{-1};
std::thread::id watcher;
void watch(const void *block, size_t size = 0) {
  watcher = std::this_thread::get_id();
  seen = Not_Yet;
  resident = -1;
  watched_size = size;
  watched = block;
}
By by() { return By(seen.load()); }
// The first free of the block only: its address may be handed out again.
void note(void *block) {
  const void *expected = block;
  if (block && watched.load(std::memory_order_relaxed) == block && watched.compare_exchange_strong(expected, nullptr)) {
    resident = test_support::resident_pages(block, watched_size.load());
    seen = std::this_thread::get_id() == watcher ? Its_Watcher : Another;
  }
}
}  // namespace freed_block

void operator delete(void *block) noexcept {
  freed_block::note(block);
  std::free(block);
}
void operator delete(void *block, std::size_t) noexcept {
  freed_block::note(block);
  std::free(block);
}

namespace {

struct Image_Window : app_window::Window_Test {
  void SetUp() override {
    start("{}\n");
    app::image_background = app::Image_Background::Checkerboard;
    open_main(1000, 700);
  }
  void TearDown() override {
    Window_Test::TearDown();
    app::shared.session_base.clear();
  }
  bool drawn() {
    const uint64_t start = w->platform->frames;
    return wait("two frames drawn", [&] { return w->platform->frames > start + 1; });
  }
  bool move(float x, float y) {
    return fixture::xdo("mousemove --window " + window_id() + " " + std::to_string(int(std::lround(x))) + " " +
                        std::to_string(int(std::lround(y)))) &&
           drawn();
  }
  bool press(const std::string &what) { return fixture::xdo(what) && drawn(); }
  // Runs a program the test needs for its files; true when it succeeded.
  bool make(const std::vector<std::string> &args) {
    project_test::Program_Run run = project_test::run_program(args, dir.path, {});
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.out;
    return run.status == 0;
  }
  app::Tab *open_image(const std::string &path) {
    app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Image, path, false);
    EXPECT_TRUE(tab && tab->image);
    return tab;
  }
  bool shown(app::Image_View &v) {
    return wait("the picture shown", [&] { return v.texture.id != 0 && v.shown == v.index && !v.job; });
  }
  // The view's picture area as the pane lays it out (the pane's content less the toolbar band).
  struct Area {
    float cx, cy;
  };
  Area area() { return {w->content[0] + w->content[2] / 2, w->content[1] + (w->content[3] - app::TOOLBAR_BAND) / 2}; }
  // Where image point (ix, iy) is on the screen.
  std::pair<float, float> at(const app::Image_View &v, float ix, float iy) {
    Area a = area();
    return {a.cx + (ix - v.centre[0]) * v.scale, a.cy + (iy - v.centre[1]) * v.scale};
  }
  std::pair<float, float> under_mouse(const app::Image_View &v) {
    double mx, my;
    glfwGetCursorPos(w->platform->handle, &mx, &my);
    Area a = area();
    return {v.centre[0] + (float(mx) - a.cx) / v.scale, v.centre[1] + (float(my) - a.cy) / v.scale};
  }
  std::vector<std::string> segments(const app::Image_View &v) { return app::image_status(v).segments; }
};

TEST_F(Image_Window, ASmallPngAtActualSizeItsStatusAndTheColourUnderTheMouse) {
  // Left half opaque red, right half transparent.
  ASSERT_TRUE(make({"convert", "-size", "200x120", "xc:none", "-fill", "#FF0000", "-draw", "rectangle 0,0 99,119",
                    "PNG32:" + (dir / "half.png")}));
  app::Tab *tab = open_image(dir / "half.png");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(shown(v));
  EXPECT_TRUE(v.fit);
  EXPECT_EQ(v.scale, 1) << "a picture smaller than the view is not enlarged";
  std::vector<std::string> s = segments(v);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], "200 \u00D7 120");
  EXPECT_EQ(s[2], "PNG");
  EXPECT_EQ(s[3], "100%");

  auto [tx, ty] = at(v, 150, 60);
  ASSERT_TRUE(move(tx, ty));
  ASSERT_TRUE(wait("the probe over the transparent half", [&] { return v.probe_valid && v.probe[0] == 150; }))
      << v.probe_valid << " " << v.probe[0] << "," << v.probe[1] << " mouse at " << tx << "," << ty << " scale "
      << v.scale << " centre " << v.centre[0] << "," << v.centre[1] << " content " << w->content[0] << ","
      << w->content[1] << " " << w->content[2] << "x" << w->content[3];
  EXPECT_EQ(v.probe[1], 60);
  app::Image_Status st = app::image_status(v);
  EXPECT_TRUE(st.has_probe);
  EXPECT_EQ(st.probe_label, "150, 60");
  EXPECT_EQ(st.probe_rgba & 0xFF, 0u) << "alpha 0 over a transparent pixel";
  auto [rx, ry] = at(v, 20, 10);
  ASSERT_TRUE(move(rx, ry));
  ASSERT_TRUE(wait("the probe over the red half", [&] { return v.probe_valid && v.probe[0] == 20; }));
  EXPECT_EQ(app::image_status(v).probe_rgba, 0xFF0000FFu);
  // Off the picture, no probe.
  ASSERT_TRUE(move(w->content[0] + 5, w->content[1] + 5));
  EXPECT_FALSE(v.probe_valid);
}

TEST_F(Image_Window, DoubleClickWheelAndCtrlWheel) {
  ASSERT_TRUE(make({"convert", "-size", "3000x2000", "gradient:blue-yellow", (dir / "big.png")}));
  app::Tab *tab = open_image(dir / "big.png");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(shown(v));
  ASSERT_TRUE(v.fit);
  const float fitted = v.scale;
  EXPECT_LT(fitted, 1);
  EXPECT_NEAR(fitted, std::min((w->content[2] - 48) / 3000, (w->content[3] - app::TOOLBAR_BAND - 48) / 2000), 1e-4f);

  Area a = area();
  ASSERT_TRUE(move(a.cx + 120, a.cy - 70));
  auto before = under_mouse(v);
  {
    fixture::Long_Double_Click slow(w->platform);
    ASSERT_TRUE(press("click --repeat 2 --delay 40 1"));
    ASSERT_TRUE(wait("actual size", [&] { return !v.fit && v.scale == 1; }));
  }
  auto after = under_mouse(v);
  EXPECT_NEAR(after.first, before.first, 1.0f) << "the point under the mouse stays";
  EXPECT_NEAR(after.second, before.second, 1.0f);

  // One wheel step down pans 40 screen points; Ctrl+wheel up zooms 15 % around the mouse.
  const float y0 = v.centre[1];
  ASSERT_TRUE(press("click 5"));
  ASSERT_TRUE(wait("the pan", [&] { return v.centre[1] != y0; }));
  EXPECT_NEAR((v.centre[1] - y0) * v.scale, 40, 0.01f);
  auto pinned = under_mouse(v);
  ASSERT_TRUE(press("keydown ctrl click 4 keyup ctrl"));
  ASSERT_TRUE(wait("the zoom", [&] { return v.scale != 1; }));
  EXPECT_NEAR(v.scale, 1.15f, 1e-4f);
  auto kept = under_mouse(v);
  EXPECT_NEAR(kept.first, pinned.first, 1.0f);
  EXPECT_NEAR(kept.second, pinned.second, 1.0f);

  // Back at 100 %, a double click returns to fit.
  app::run_command(w, "orvex.imagePreview.actualSize");
  ASSERT_TRUE(drawn());
  {
    fixture::Long_Double_Click slow(w->platform);
    ASSERT_TRUE(press("click --repeat 2 --delay 40 1"));
    ASSERT_TRUE(wait("fit again", [&] { return v.fit && std::fabs(v.scale - fitted) < 1e-5f; }));
  }

  // The commands: from fit in gives the next step and leaves fit.
  app::run_command(w, "imagePreview.zoomIn");
  EXPECT_FALSE(v.fit);
  EXPECT_FLOAT_EQ(v.scale, app::zoom_step_in(fitted));
  app::run_command(w, "orvex.imagePreview.zoomToFit");
  ASSERT_TRUE(drawn());
  EXPECT_TRUE(v.fit);
}

TEST_F(Image_Window, FilesThatCannotBeShown) {
  app::Tab *missing = open_image(dir / "gone.png");
  ASSERT_TRUE(wait("the error", [&] { return !missing->image->error.empty(); }));
  EXPECT_EQ(missing->image->error, app::IMAGE_UNREADABLE);
  // A PNG whose header is damaged.
  ASSERT_TRUE(make({"convert", "-size", "20x20", "xc:red", (dir / "ok.png")}));
  std::ifstream in(dir / "ok.png", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 16u);
  bytes[12] = 'X';  // the IHDR chunk's name
  dir.write("damaged.png", bytes);
  app::Tab *damaged = open_image(dir / "damaged.png");
  ASSERT_TRUE(wait("the error", [&] { return !damaged->image->error.empty(); }));
  EXPECT_EQ(damaged->image->error, app::IMAGE_DAMAGED);
  EXPECT_TRUE(damaged->image->frames.empty());
}

TEST_F(Image_Window, AnimationsPlayAtTheirDelaysAndStepOnRequest) {
  // Twelve frames of 0.01 s, which play at 10 frames a second.
  std::vector<std::string> args = {"convert", "-delay", "1", "-size", "16x16"};
  const char *colours[] = {"red",  "orange", "yellow", "green", "cyan", "blue",
                           "navy", "purple", "pink",   "white", "gray", "black"};
  for (const char *c : colours) args.push_back(std::string("xc:") + c);
  args.insert(args.end(), {"-loop", "0", (dir / "anim.gif")});
  ASSERT_TRUE(make(args));
  app::Tab *tab = open_image(dir / "anim.gif");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(shown(v));
  ASSERT_EQ(v.frames.size(), 12u);
  EXPECT_TRUE(v.playing);
  EXPECT_TRUE(app::command_enabled(w, "orvex.imagePreview.togglePlayback"));
  ASSERT_TRUE(wait("three frames on", [&] { return v.index >= 3; }));
  // The window sleeps until the frame's time is up, plus 10 ms.
  EXPECT_TRUE(wait("the frame's deadline", [&] { return w->platform->deadline == v.frame_started + 110'000'000; }));
  EXPECT_EQ(segments(v)[0].substr(0, 6), "Frame ");

  app::run_command(w, "orvex.imagePreview.nextFrame");
  EXPECT_FALSE(v.playing) << "stepping stops the animation";
  const int64_t stepped = v.index;
  ASSERT_TRUE(shown(v));
  EXPECT_EQ(v.index, stepped);
  app::run_command(w, "orvex.imagePreview.togglePlayback");
  EXPECT_TRUE(v.playing);
  ASSERT_TRUE(wait("playing on", [&] { return v.index != stepped; }));

  // A GIF whose frames all last 0 s is stepped, not played.
  ASSERT_TRUE(make({"convert", "-delay", "0", "-size", "8x8", "xc:red", "xc:blue", (dir / "still.gif")}));
  app::Tab *still = open_image(dir / "still.gif");
  ASSERT_TRUE(shown(*still->image));
  EXPECT_FALSE(still->image->playing);
  EXPECT_FALSE(app::command_enabled(w, "orvex.imagePreview.togglePlayback"));
  EXPECT_TRUE(app::command_enabled(w, "orvex.imagePreview.nextFrame"));
  app::run_command(w, "orvex.imagePreview.previousFrame");
  EXPECT_EQ(still->image->index, 1) << "back from the first is the last";
  ASSERT_TRUE(shown(*still->image));
  EXPECT_EQ(segments(*still->image)[0], "Page 2 of 2");
}

TEST_F(Image_Window, PagesOfATiff) {
  ASSERT_TRUE(make({"convert", "-size", "30x20", "xc:red", "xc:green", "xc:blue", (dir / "pages.tiff")}));
  app::Tab *tab = open_image(dir / "pages.tiff");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(shown(v));
  ASSERT_EQ(v.frames.size(), 3u);
  EXPECT_FALSE(app::command_enabled(w, "orvex.imagePreview.togglePlayback"));
  app::run_command(w, "orvex.imagePreview.togglePlayback");
  EXPECT_FALSE(v.playing);
  app::run_command(w, "orvex.imagePreview.nextFrame");
  ASSERT_TRUE(shown(v));
  EXPECT_EQ(segments(v)[0], "Page 2 of 3");
  uint8_t rgba[4];
  ASSERT_TRUE(platform::texture_read_texel(v.texture, 5, 5, rgba));
  EXPECT_EQ(rgba[1], 128) << "the green page (ImageMagick's green is 0, 128, 0)";
  app::run_command(w, "orvex.imagePreview.nextFrame");
  app::run_command(w, "orvex.imagePreview.nextFrame");
  EXPECT_EQ(v.index, 0) << "next from the last is the first";
}

// The clipboard's PNG decoded, against the file's own picture.
void expect_clipboard_picture(const platform::Picture &want) {
  std::string png = fixture::xclip_output({"-selection", "clipboard", "-t", "image/png", "-o"});
  ASSERT_FALSE(png.empty());
  platform::Opened_Image opened = platform::image_open_bytes(png);
  ASSERT_TRUE(opened.ok);
  std::optional<platform::Picture> got = platform::image_decode(opened.source.get(), 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width, want.width);
  EXPECT_EQ(got->height, want.height);
  EXPECT_TRUE(got->pixels == want.pixels);
}

TEST_F(Image_Window, CopyImageOffersThePictureAsPng) {
  ASSERT_TRUE(make({"convert", "-size", "64x48", "plasma:", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%",
                    "+channel", "PNG32:" + (dir / "plasma.png")}));
  app::Tab *tab = open_image(dir / "plasma.png");
  ASSERT_TRUE(shown(*tab->image));
  app::run_command(w, "editor.action.clipboardCopyAction");
  platform::Opened_Image file = platform::image_open(dir / "plasma.png");
  ASSERT_TRUE(file.ok);
  std::optional<platform::Picture> want = platform::image_decode(file.source.get(), 0);
  ASSERT_TRUE(want);
  expect_clipboard_picture(*want);
}

// An SVG opened as text shows its preview; the preview follows edits once they pause, keeps its
// last picture when the text breaks, and copies what is on screen.
TEST_F(Image_Window, SvgPreviewFollowsItsText) {
  const std::string red =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
      "<rect width='16' height='16' fill='#ff0000'/></svg>\n";
  dir.write("LOGO.SVG", red);
  ASSERT_TRUE(app::open_path(w, (dir / "LOGO.SVG"), false, {}));
  app::Tab *tab = nullptr;
  ASSERT_TRUE(wait("the preview", [&] {
    tab = app::active_tab(w);
    return tab && tab->svg && tab->svg->texture.id && !tab->svg->job;
  }));
  app::Image_View &v = *tab->svg;
  EXPECT_TRUE(tab->editor.read_only);
  EXPECT_TRUE(v.fit);
  EXPECT_GT(v.scale, 1) << "a 16-point drawing is enlarged to fit";
  EXPECT_LE(v.scale, 64);
  EXPECT_EQ(segments(v), (std::vector<std::string>{"16 \u00D7 16 pt", app::file_size_label(int64_t(red.size())), "SVG",
                                                   app::percent_label(v.scale)}));

  // An edit made on screen: the copy is of the text, not of the file on disk.
  text::Buffer *b = tab->document->buffer;
  const size_t fill = red.find("#ff0000");
  text::transaction_begin(b, text::Edit_Kind::Other);
  text::replace(b, int64_t(fill), int64_t(fill + 7), "#0000ff");
  text::transaction_end(b);
  const int64_t version = int64_t(b->version);
  ASSERT_TRUE(wait("the blue picture", [&] { return v.rendered_version == version && !v.job && v.shown == 0; }));
  EXPECT_GE(v.seen_at + app::PREVIEW_QUIET_NS, v.seen_at);
  app::run_command(w, "orvex.imagePreview.copyImage");
  platform::Vector_Render blue = platform::vector_render(v.svg_text, 1);
  ASSERT_TRUE(blue.ok);
  EXPECT_NE(v.svg_text.find("#0000ff"), std::string::npos);
  expect_clipboard_picture(blue.picture);

  // Broken markup keeps the last picture under a notice; mended, the notice goes.
  text::transaction_begin(b, text::Edit_Kind::Other);
  text::replace(b, 0, 4, "<svx");
  text::transaction_end(b);
  ASSERT_TRUE(wait("the notice", [&] { return !v.notice.empty(); }));
  EXPECT_EQ(v.notice, "The SVG has errors; this is how it last drew.");
  EXPECT_TRUE(v.error.empty());
  EXPECT_TRUE(v.texture.id);
  text::transaction_begin(b, text::Edit_Kind::Other);
  text::replace(b, 0, 4, "<svg");
  text::transaction_end(b);
  ASSERT_TRUE(wait("the notice gone", [&] { return v.notice.empty() && !v.job; }));

  // Source again: a writable editor.
  app::run_command(w, "orvex.svg.showSource");
  EXPECT_FALSE(tab->svg);
  EXPECT_FALSE(tab->editor.read_only);
  EXPECT_FALSE(app::command_enabled(w, "orvex.imagePreview.copyImage"));
  app::run_command(w, "orvex.svg.showPreview");
  EXPECT_TRUE(tab->svg);
}

TEST_F(Image_Window, ABrokenSvgFirstShownOffersItsSource) {
  dir.write("broken.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10'");
  ASSERT_TRUE(app::open_path(w, (dir / "broken.svg"), false, {}));
  app::Tab *tab = nullptr;
  ASSERT_TRUE(wait("the error", [&] {
    tab = app::active_tab(w);
    return tab && tab->svg && !tab->svg->error.empty();
  }));
  EXPECT_EQ(tab->svg->error, "The SVG has errors.");
  EXPECT_TRUE(app::is_svg(tab));
  // The .svgz sibling is no SVG text.
  EXPECT_FALSE(app::is_svg_path("logo.svgz"));
  EXPECT_TRUE(app::is_svg_path("LOGO.SVG"));
}

// A three-page Letter PDF: its status, the pages stepped round, and a zoom from 100 % to 300 %
// drawn blurred at first and sharp once it has settled.
TEST_F(Image_Window, PdfPagesAndASharpZoom) {
  dir.write("p.ps",
            "%!PS\n/Helvetica findfont 40 scalefont setfont\n"
            "72 700 moveto (Page one) show showpage\n72 700 moveto (Page two) show showpage\n"
            "72 700 moveto (Page three) show showpage\n");
  ASSERT_TRUE(make({"gs", "-q", "-sDEVICE=pdfwrite", "-sPAPERSIZE=letter", "-o", dir / "letter.pdf", dir / "p.ps"}));
  app::Tab *tab = open_image(dir / "letter.pdf");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(shown(v));
  ASSERT_EQ(v.frames.size(), 3u);
  app::run_command(w, "orvex.imagePreview.nextFrame");
  app::run_command(w, "orvex.imagePreview.actualSize");
  app::run_command(w, "imagePreview.zoomIn");
  ASSERT_TRUE(shown(v));
  std::vector<std::string> s = segments(v);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], "Page 2 of 3");
  EXPECT_EQ(s[1], "612 \u00D7 792 pt");
  EXPECT_EQ(s[2], app::file_size_label(int64_t(std::filesystem::file_size(dir / "letter.pdf"))));
  EXPECT_EQ(s[3], "PDF");
  EXPECT_EQ(s[4], "150%");

  // 100 % to 300 %: the old picture stays until the zoom has been still for 120 ms.
  ASSERT_TRUE(wait("sharp at 150 %", [&] { return !v.job && std::fabs(v.raster_scale - 1.5f) < 0.01f; }));
  app::run_command(w, "orvex.imagePreview.actualSize");
  ASSERT_TRUE(wait("sharp at 100 %", [&] { return !v.job && std::fabs(v.raster_scale - 1) < 0.01f; }));
  const int64_t zoomed = platform::monotonic_ns();
  v.fit = false;
  v.zoom = 3;
  ASSERT_TRUE(drawn());
  if (platform::monotonic_ns() - zoomed < app::SETTLE_NS) {
    EXPECT_FLOAT_EQ(v.raster_scale, 1) << "blurred first";
  }
  ASSERT_TRUE(wait("sharp at 300 %", [&] { return std::fabs(v.raster_scale - 3) < 0.01f; }));
  EXPECT_GE(platform::monotonic_ns() - zoomed, app::SETTLE_NS);
  // A page of more than a slice reaches the texture over a few frames.
  EXPECT_TRUE(wait("the 300 % page shown", [&] { return !app::image_uploading(v); }));
  EXPECT_EQ(v.texture.width, 612 * 3);
  // A change of 5 % or less renders nothing new.
  v.zoom = 3.1f;
  for (int i = 0; i < 3; i++) ASSERT_TRUE(drawn());
  EXPECT_FALSE(v.job);
  EXPECT_FLOAT_EQ(v.raster_scale, 3);

  app::run_command(w, "orvex.imagePreview.nextFrame");
  EXPECT_EQ(v.index, 2);
  app::run_command(w, "orvex.imagePreview.nextFrame");
  EXPECT_EQ(v.index, 0) << "next on the last page shows the first";
  app::run_command(w, "orvex.imagePreview.previousFrame");
  EXPECT_EQ(v.index, 2) << "previous on the first shows the last";
}

// A picture of 48 MB beside a text tab that is typed into: the frame that takes the decoded picture
// shows it (its preview), then its tiles come a few a frame, no frame uploading more than a slice;
// keys are taken meanwhile, and the tiles hold the picture's pixels.
TEST_F(Image_Window, AHugePictureIsOnScreenAtOnceAndItsTilesComeWhileTypingGoesOn) {
  constexpr int W = 4000, H = 3000;
  picture_fixture::write_jpeg(dir / "big.jpg", W, H, 90);
  const std::string notes = dir.write("notes.txt", "");
  ASSERT_TRUE(app::open_text(w, notes, false, {}, true));
  app::Tab *text = app::active_tab(w);
  ASSERT_TRUE(text && text->document);
  app::split(w->workspace, w->workspace.active, app::Axis::Columns, false);
  const std::vector<app::Split_Node *> groups = app::leaves(w->workspace);
  ASSERT_EQ(groups.size(), 2u);
  app::Tab *tab = open_image(dir / "big.jpg");
  app::Image_View &v = *tab->image;
  app::run_command(w, "workbench.action.focusFirstEditorGroup");
  ASSERT_EQ(w->workspace.active, groups[0]);
  // A turn of the loop draws a frame at most: the frame that took the job and the one that first
  // showed something of the picture.
  uint64_t taken = 0, on_screen = 0;
  int64_t made_when_shown = -1;
  ASSERT_TRUE(wait("the picture shown", [&] {
    if (!taken && v.job == nullptr)
      taken = w->platform->frames;
    if (!on_screen && v.shown == v.index && v.texture.id) {
      on_screen = w->platform->frames;
      made_when_shown = v.tiles.made;
    }
    return on_screen != 0;
  }));
  EXPECT_LE(on_screen, taken + 1) << "frames from the decoded picture to the screen";
  EXPECT_EQ(made_when_shown, 0) << "the frame that gave the preview to the GPU made tiles too";
  EXPECT_TRUE(app::image_uploading(v)) << "a picture of " << W * H * 4 << " bytes went to the GPU in one frame";
  ASSERT_TRUE(type("abcdefghijkl"));
  size_t most = 0;
  int64_t typed_while_uploading = 0;
  auto typed = [&] { return text::length(text->document->buffer); };
  ASSERT_TRUE(wait("every tile made and the keys typed", [&] {
    most = std::max(most, v.tiles.written);
    if (app::image_uploading(v))
      typed_while_uploading = typed();
    return !app::image_uploading(v) && typed() == 12;
  }));
  EXPECT_GT(typed_while_uploading, 0) << "no key was taken while the picture was on its way";
  EXPECT_LE(most, app::UPLOAD_SLICE_BYTES);
  EXPECT_GE(v.tiles.frames, int64_t(size_t(W) * H * 4 / app::UPLOAD_SLICE_BYTES));
  EXPECT_TRUE(app::tiles_complete(v.tiles));
  EXPECT_EQ(v.tiles.width, W);
  EXPECT_EQ(v.tiles.height, H);
  EXPECT_EQ(text::to_string(text->document->buffer->root), "abcdefghijkl");
  // The fixture's colours change every 64 pixels: red by column, green by row; on both sides of
  // tile edges too.
  for (auto [x, y] : {std::pair{32, 32}, std::pair{1023, 1024}, std::pair{1024, 1023}, std::pair{3990, 40},
                      std::pair{2000, 2990}, std::pair{3999, 2999}}) {
    uint8_t rgba[4];
    ASSERT_TRUE(app::tiles_texel(v.tiles, x, y, rgba)) << x << "," << y;
    EXPECT_NEAR(rgba[0], x >> 6, 4) << x << "," << y;
    EXPECT_NEAR(rgba[1], y >> 6, 4) << x << "," << y;
    EXPECT_NEAR(rgba[2], 128, 4) << x << "," << y;
  }
}

// Tiles in view are made first, within the frame's budget: of a 3000 × 3000 picture in tiles of
// 1024, the four around its centre come in the first two frames, two a frame, then the others in
// order.
TEST_F(Image_Window, TilesInViewComeFirstWithinTheBudget) {
  platform::Picture p;
  p.width = p.height = 3000;
  p.pixels.assign(size_t(3000) * 3000 * 4, 0x80);
  app::Image_Tiles t;
  app::tiles_begin(t, std::move(p));
  ASSERT_EQ(t.tiles.size(), 9u);
  auto made = [&] {
    std::vector<int> m;
    for (size_t i = 0; i < t.tiles.size(); i++)
      if (t.tiles[i].id)
        m.push_back(int(i));
    return m;
  };
  const app::Pixel_Box centre{1500, 1500, 2500, 2500};  // tiles 4, 5, 7 and 8
  size_t budget = app::UPLOAD_SLICE_BYTES;
  app::tiles_step(t, centre, budget);
  EXPECT_EQ(made(), (std::vector<int>{4, 5}));
  EXPECT_EQ(t.written, size_t(1024 + 952) * 1024 * 4);
  budget = app::UPLOAD_SLICE_BYTES;
  app::tiles_step(t, centre, budget);
  EXPECT_EQ(made(), (std::vector<int>{4, 5, 7, 8}));
  // The rest row by row; a budget already spent makes nothing.
  budget = app::UPLOAD_SLICE_BYTES / 4;
  app::tiles_step(t, centre, budget);
  EXPECT_EQ(made(), (std::vector<int>{4, 5, 7, 8})) << "a tile of 4 MiB past the 2 MiB left";
  for (int i = 0; i < 5 && !app::tiles_complete(t); i++) {
    budget = app::UPLOAD_SLICE_BYTES;
    app::tiles_step(t, centre, budget);
  }
  EXPECT_TRUE(app::tiles_complete(t));
  EXPECT_TRUE(t.picture.pixels.empty()) << "the pixels are let go once every tile is made";
  app::tiles_release(t);
}

// A large picture's pixels are given back on another thread than the one that makes its tiles,
// both once every tile is made and when the tiles are let go of on their way (a new picture, a
// closed tab): the block watched is the picture's, seen as operator delete takes it. Its pages are
// given back before, a slice at a time, so that the free unmaps none: unmapping them all in one
// call made the main thread wait for it as soon as it mapped memory.
TEST_F(Image_Window, APicturesPixelsAreGivenBackOffTheThreadThatMakesItsTiles) {
  struct Case {
    const char *when;
    bool complete;
  } cases[] = {{"every tile made", true}, {"let go of on their way", false}};
  for (const Case &c : cases) {
    platform::Picture p;
    p.width = p.height = 3000;
    p.pixels.assign(size_t(3000) * 3000 * 4, 0x80);
    app::Image_Tiles t;
    freed_block::watch(p.pixels.data(), p.pixels.size());
    app::tiles_begin(t, std::move(p));
    size_t budget = app::UPLOAD_SLICE_BYTES;
    app::tiles_step(t, app::Pixel_Box{0, 0, 3000, 3000}, budget);
    for (int i = 0; c.complete && i < 20 && !app::tiles_complete(t); i++) {
      budget = app::UPLOAD_SLICE_BYTES;
      app::tiles_step(t, app::Pixel_Box{0, 0, 3000, 3000}, budget);
    }
    EXPECT_EQ(app::tiles_complete(t), c.complete) << c.when;
    if (!c.complete)
      app::tiles_release(t);
    EXPECT_TRUE(t.picture.pixels.empty()) << c.when;
    EXPECT_TRUE(wait("the picture's pixels given back", [] { return freed_block::by() != freed_block::Not_Yet; }))
        << c.when;
    EXPECT_EQ(freed_block::by(), freed_block::Another) << c.when;
    EXPECT_EQ(freed_block::resident.load(), 0) << c.when;
    app::tiles_release(t);
  }
  freed_block::watch(nullptr);
}

// Past a frame's first tile, a tile is made only when the time the last one took says it ends
// within the frame's time. The clock moves `step` at each reading, so that each tile takes `step`;
// the tiles around the centre of a 3000 × 3000 picture, in tiles of 1024, are 4, 5, 7 and 8.
int64_t fake_now = 0, fake_step = 0;
int64_t ticking_clock() { return fake_now += fake_step; }

TEST_F(Image_Window, TilesPastTheFirstComeOnlyWithinTheFramesTime) {
  constexpr int64_t ms = 1'000'000;
  struct Case {
    int64_t step;      // each tile's time
    int64_t deadline;  // the frame's time ends
    size_t budget;
    std::vector<int> made;
  } cases[] = {
      {1 * ms, 4 * ms, app::UPLOAD_SLICE_BYTES, {4, 5}},   // two fit; the bytes stop the third
      {3 * ms, 4 * ms, app::UPLOAD_SLICE_BYTES, {4}},      // the second would end past the time
      {9 * ms, 4 * ms, app::UPLOAD_SLICE_BYTES, {4}},      // the first comes however long it takes
      {1 * ms, 0, app::UPLOAD_SLICE_BYTES, {4}},           // so it does past the frame's time
      {1 * ms, 0, app::UPLOAD_SLICE_BYTES / 2, {}},        // not a frame's first: the time is spent
      {1 * ms, 9 * ms, app::UPLOAD_SLICE_BYTES / 2, {4}},  // within the time and the bytes
  };
  const platform::Clock_Proc saved = platform::clock;
  for (const Case &c : cases) {
    platform::Picture p;
    p.width = p.height = 3000;
    p.pixels.assign(size_t(3000) * 3000 * 4, 0x80);
    app::Image_Tiles t;
    app::tiles_begin(t, std::move(p));
    fake_now = 0, fake_step = c.step;
    platform::clock = ticking_clock;
    size_t budget = c.budget;
    app::tiles_step(t, app::Pixel_Box{1500, 1500, 2500, 2500}, budget, c.deadline);
    platform::clock = saved;
    std::vector<int> made;
    for (size_t i = 0; i < t.tiles.size(); i++)
      if (t.tiles[i].id)
        made.push_back(int(i));
    EXPECT_EQ(made, c.made) << "tiles of " << c.step / ms << " ms, the frame's time ending at " << c.deadline / ms
                            << " ms, " << c.budget << " bytes";
    app::tiles_release(t);
  }
}

// Each tile's levels, whether the worker reduced them ahead or the main thread did, are the tile's
// own pixels reduced level by level: a picture of random pixels in tiles of 1024 and less at its
// edges, each level of each tile read back from the GPU.
TEST_F(Image_Window, EachTilesLevelsAreItsPixelsReduced) {
  constexpr int W = 2100, H = 1100;
  platform::Picture p;
  p.width = W, p.height = H;
  p.pixels.resize(size_t(W) * H * 4);
  uint32_t seed = 12345;
  for (uint8_t &b : p.pixels) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  const platform::Picture copy = p;
  app::Image_Tiles t;
  app::tiles_begin(t, std::move(p));
  ASSERT_EQ(t.tiles.size(), 6u);
  for (int frame = 0; frame < 10 && !app::tiles_complete(t); frame++) {
    size_t budget = app::UPLOAD_SLICE_BYTES;
    app::tiles_step(t, app::Pixel_Box{0, 0, W, H}, budget);
  }
  ASSERT_TRUE(app::tiles_complete(t));
  glfwMakeContextCurrent(w->platform->handle);
  for (size_t i = 0; i < t.tiles.size(); i++) {
    const platform::Texture &tile = t.tiles[i];
    ASSERT_NE(tile.id, 0u) << "tile " << i;
    const int x0 = int(i % 3) * 1024, y0 = int(i / 3) * 1024;
    const int tw = std::min(W - x0, 1024), th = std::min(H - y0, 1024);
    ASSERT_EQ(tile.width, tw);
    ASSERT_EQ(tile.height, th);
    std::vector<uint8_t> level(size_t(tw) * th * 4);
    for (int y = 0; y < th; y++)
      std::memcpy(level.data() + size_t(y) * tw * 4, copy.pixels.data() + (size_t(y0 + y) * W + size_t(x0)) * 4,
                  size_t(tw) * 4);
    int lw = tw, lh = th;
    for (int l = 0; l < tile.levels; l++) {
      if (l > 0) {
        std::vector<uint8_t> below(size_t(std::max(1, lw / 2)) * size_t(std::max(1, lh / 2)) * 4);
        app::reduce_rows(level.data(), lw, lh, 0, std::max(1, lh / 2), below.data());
        level = std::move(below);
        lw = std::max(1, lw / 2), lh = std::max(1, lh / 2);
      }
      std::vector<uint8_t> got(level.size());
      GLint pack = 0;
      glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
      glBindTexture(GL_TEXTURE_2D, tile.id);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, l, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
      glPixelStorei(GL_PACK_ALIGNMENT, pack);
      glBindTexture(GL_TEXTURE_2D, 0);
      ASSERT_TRUE(got == level) << "tile " << i << ", level " << l << " (" << lw << " x " << lh << ")";
    }
  }
  app::tiles_release(t);
}

// A translucent picture looks the same while its tiles come as once they have all come: the
// preview shows only where a tile is missing, not through the tiles already made.
TEST_F(Image_Window, ATranslucentPictureLooksTheSameWhileItsTilesCome) {
  ASSERT_TRUE(make({"convert", "-size", "4000x3000", "xc:rgba(255,0,0,0.5)", "PNG32:" + (dir / "glass.png")}));
  app::Tab *tab = open_image(dir / "glass.png");
  app::Image_View &v = *tab->image;
  int fw = 0, fh = 0;
  glfwGetWindowSize(w->platform->handle, &fw, &fh);
  // The middle of a tile made while others are still to come, and the screen then.
  float cx = 0, cy = 0;
  std::vector<uint32_t> during;
  ASSERT_TRUE(wait("a tile made while others are not", [&] {
    if (!app::image_uploading(v) && !v.tiles.tiles.empty())
      return true;  // too late; the comparison below fails
    for (size_t i = 0; i < v.tiles.tiles.size() && during.empty(); i++) {
      if (!v.tiles.tiles[i].id)
        continue;
      const float ix = float(int(i) % v.tiles.columns) * app::TILE_SIDE + app::TILE_SIDE / 2.0f;
      const float iy = float(int(i) / v.tiles.columns) * app::TILE_SIDE + app::TILE_SIDE / 2.0f;
      std::tie(cx, cy) = at(v, std::min(ix, 3990.0f), std::min(iy, 2990.0f));
      during = frame_compare::screen(w->platform, fw, fh);
    }
    return !during.empty();
  }));
  ASSERT_FALSE(during.empty()) << "every tile was made in the frame that took the picture";
  ASSERT_TRUE(wait("every tile made", [&] { return !app::image_uploading(v); }));
  platform::release_picture(w->platform);
  ASSERT_TRUE(drawn());
  ASSERT_TRUE(drawn());
  const std::vector<uint32_t> after = frame_compare::screen(w->platform, fw, fh);
  ASSERT_EQ(after.size(), during.size());
  for (int dy = -8; dy <= 8; dy += 4)
    for (int dx = -8; dx <= 8; dx += 4) {
      const int x = int(cx) + dx, y = int(cy) + dy;
      ASSERT_TRUE(x >= 0 && y >= 0 && x < fw && y < fh) << x << "," << y;
      const uint32_t a = during[size_t(y) * size_t(fw) + size_t(x)], b = after[size_t(y) * size_t(fw) + size_t(x)];
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((a >> shift) & 0xff), int((b >> shift) & 0xff), 3)
            << x << "," << y << ": " << std::hex << a << " while the tiles came, " << b << " after";
    }
}

// At 100 % a picture past the pixel budget shows its own pixels in view: one-pixel checks, which
// the reduced copy can only show grey, come at 1:1 over it once the view is still, the status bar
// no longer says that a reduced copy is shown, the colour under the mouse is the file's, and the
// actual pixels follow the view to the picture's far corner.
TEST_F(Image_Window, ActualPixelsAt100PercentOfAPicturePastTheBudget) {
  constexpr int W = 8192, H = 6400;
  ASSERT_TRUE(
      picture_fixture::write_bilevel_png(dir / "checks.png", W, H, [](int y) { return uint8_t(y % 2 ? 0x55 : 0xAA); }));
  app::Tab *tab = open_image(dir / "checks.png");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(shown(v));
  ASSERT_TRUE(wait("every tile made", [&] { return !app::image_uploading(v); }));
  ASSERT_LT(v.texture_width, W) << "not a reduced copy";
  auto reduced_copy_said = [&] {
    for (const std::string &segment : segments(v))
      if (segment.rfind("Reduced copy", 0) == 0)
        return true;
    return false;
  };
  // The file's pixel at image point (x, y), read from what is drawn there.
  auto check = [&](int x, int y) {
    const platform::Image_Rect r = v.region.rect;
    uint8_t rgba[4] = {};
    EXPECT_TRUE(x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) << x << "," << y << " not held";
    EXPECT_TRUE(app::tiles_texel(v.region.tiles, x - r.x, y - r.y, rgba)) << x << "," << y;
    const int want = (x + y) % 2 == 0 ? 255 : 0;
    EXPECT_EQ(rgba[0], want) << x << "," << y;
    EXPECT_EQ(rgba[3], 255) << x << "," << y;
  };
  app::run_command(w, "orvex.imagePreview.actualSize");
  ASSERT_TRUE(wait("the actual pixels in view", [&] { return v.region.covers; }));
  EXPECT_FLOAT_EQ(v.scale, 1);
  EXPECT_FLOAT_EQ(v.region.scale, 1);
  EXPECT_FALSE(reduced_copy_said());
  const int cx = int(v.centre[0]), cy = int(v.centre[1]);
  for (auto [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-200, 150}})
    check(cx + dx, cy + dy);
  auto [mx, my] = at(v, float(cx) + 0.5f, float(cy) + 0.5f);
  ASSERT_TRUE(move(mx, my));
  ASSERT_TRUE(wait("the probe", [&] { return v.probe_valid; }));
  const bool white = (v.probe[0] + v.probe[1]) % 2 == 0;
  EXPECT_EQ(app::image_status(v).probe_rgba, white ? 0xFFFFFFFFu : 0x000000FFu) << v.probe[0] << "," << v.probe[1];
  // To the far corner: the reduced copy first, then the actual pixels there.
  v.centre[0] = W;
  v.centre[1] = H;
  ASSERT_TRUE(wait("the actual pixels of the far corner", [&] {
    return v.region.covers && v.region.rect.x + v.region.rect.width == W && v.region.rect.y + v.region.rect.height == H;
  }));
  check(W - 1, H - 1);
  check(W - 2, H - 1);
  EXPECT_FALSE(reduced_copy_said());
  // Back to fit, the copy's own pixels are enough: the actual ones go.
  app::run_command(w, "orvex.imagePreview.zoomToFit");
  ASSERT_TRUE(wait("the actual pixels let go", [&] { return v.region.tiles.tiles.empty() && !v.region.job; }));
  EXPECT_FALSE(reduced_copy_said());
}

// The zoom label of the toolbar switches between fit and actual size.
TEST_F(Image_Window, TheZoomLabelSwitchesFitAndActualSize) {
  ASSERT_TRUE(make({"convert", "-size", "2400x1600", "gradient:red-blue", dir / "wide.png"}));
  app::Tab *tab = open_image(dir / "wide.png");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(shown(v));
  ASSERT_TRUE(v.fit);
  app::Bar_Rect bar = app::image_bar(w, v, false, w->content[0], w->content[1], w->content[2], w->content[3]);
  // The label is the first item, 8 points in from the bar's left edge.
  const float lx = bar.x0 + 8 + 10, ly = (bar.y0 + bar.y1) / 2;
  ASSERT_TRUE(move(lx, ly));
  ASSERT_TRUE(press("click 1"));
  ASSERT_TRUE(wait("actual size", [&] { return !v.fit && v.scale == 1; }));
  ASSERT_TRUE(press("click 1"));
  ASSERT_TRUE(wait("fit", [&] { return v.fit && v.scale < 1; }));
  // A swatch chooses the background for every view.
  const std::vector<app::Bar_Item> items = app::bar_items(app::bar_input(v), 0);
  ASSERT_TRUE(items.back().swatch);
  app::Bar_Rect r = app::image_bar(w, v, false, w->content[0], w->content[1], w->content[2], w->content[3]);
  ASSERT_TRUE(move(r.x1 - 4 - 12, ly));
  ASSERT_TRUE(press("click 1"));
  EXPECT_EQ(app::image_background, app::Image_Background::White);
}

// A drawing scene's preview: the converted drawing, dark on black, copied as drawn, and no
// system viewer for it.
TEST_F(Image_Window, ADrawingPreview) {
  dir.write("sketch.excalidraw",
            R"({"type":"excalidraw","version":2,"elements":[{"id":"a","type":"rectangle","x":0,"y":0,)"
            R"("width":120,"height":80,"strokeColor":"#1e1e1e","backgroundColor":"#ffc9c9","fillStyle":"solid",)"
            R"("strokeWidth":2,"roughness":1,"opacity":100,"seed":7}],"appState":{"viewBackgroundColor":"#ffffff"}})");
  ASSERT_TRUE(app::open_path(w, dir / "sketch.excalidraw", false, {}));
  app::Tab *tab = nullptr;
  ASSERT_TRUE(wait("the text tab", [&] {
    tab = app::active_tab(w);
    return tab && tab->viewer == app::Viewer::Text && tab->document && !tab->loading;
  }));
  EXPECT_FALSE(tab->svg) << "a drawing opens as its text";
  EXPECT_TRUE(app::command_enabled(w, "orvex.excalidraw.showPreview"));
  EXPECT_FALSE(app::command_enabled(w, "orvex.svg.showPreview"));
  app::run_command(w, "orvex.excalidraw.showPreview");
  ASSERT_TRUE(tab->svg);
  app::Image_View &v = *tab->svg;
  ASSERT_TRUE(wait("the drawing", [&] { return v.texture.id && !v.job; }));
  EXPECT_TRUE(v.excalidraw);
  EXPECT_FALSE(v.dark_used);
  EXPECT_EQ(segments(v)[2], "Excalidraw");
  EXPECT_FALSE(app::command_enabled(w, "orvex.imagePreview.openInPreview"));
  EXPECT_NE(v.svg_text.find("<svg"), std::string::npos);

  app::run_command(w, "orvex.imagePreview.copyImage");
  platform::Vector_Render drawn_picture = platform::vector_render(v.svg_text, 1);
  ASSERT_TRUE(drawn_picture.ok);
  expect_clipboard_picture(drawn_picture.picture);

  const std::string light = v.svg_text;
  app::image_background = app::Image_Background::Black;
  ASSERT_TRUE(wait("the dark drawing", [&] { return v.dark_used && !v.job && v.svg_text != light; }));
  app::image_background = app::Image_Background::Checkerboard;

  // Source again keeps a read-only document read-only.
  tab->document->read_only = true;
  app::run_command(w, "orvex.excalidraw.showSource");
  EXPECT_FALSE(tab->svg);
  EXPECT_TRUE(tab->editor.read_only);
}

// A drawing whose text is not JSON says where it breaks.
TEST_F(Image_Window, ABrokenDrawingNamesWhereItBreaks) {
  dir.write("broken.excalidraw", "{\"type\": \"excalidraw\",\n  \"elements\": [\n    {\"type\": }\n]}");
  ASSERT_TRUE(app::open_path(w, dir / "broken.excalidraw", false, {}));
  app::Tab *tab = nullptr;
  ASSERT_TRUE(wait("the text tab", [&] {
    tab = app::active_tab(w);
    return tab && tab->viewer == app::Viewer::Text && tab->document && !tab->loading;
  }));
  app::run_command(w, "orvex.excalidraw.showPreview");
  ASSERT_TRUE(tab->svg);
  app::Image_View &v = *tab->svg;
  ASSERT_TRUE(wait("the error", [&] { return !v.error.empty() && !v.job; }));
  EXPECT_EQ(v.error, "The drawing has errors (line 3, column 14: unexpected '}').");
}

// The toolbar's tooltips in the window's own frames: the mouse held still over a button shows its
// name with its chord after the hover delay, with no other input; the counter and the swatches
// have none.
TEST_F(Image_Window, ToolbarTooltipsCarryTheirChords) {
  ASSERT_TRUE(make({"convert", "-size", "90x60", "xc:red", "xc:green", "xc:blue", (dir / "pages.tiff")}));
  app::Tab *tab = open_image(dir / "pages.tiff");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(shown(v));
  ImGui::SetCurrentContext(w->gui);
  const std::vector<app::Bar_Item> items = app::bar_items(app::bar_input(v), ui::text_width("0000%"));
  const app::Bar_Layout l = app::bar_layout(
      items, [](std::string_view s) { return ui::text_width(s); }, w->content[0], w->content[1], w->content[2],
      w->content[3], ui::density());
  auto centre_of = [&](auto is) -> std::pair<float, float> {
    for (size_t i = 0; i < items.size(); i++)
      if (is(items[i]))
        return {l.item_x[i] + l.item_width[i] / 2, l.y0 + 4 + app::BAR_ITEM / 2};
    ADD_FAILURE() << "no such item on the bar";
    return {0, 0};
  };
  auto tip_drawn = [&] {
    ImGui::SetCurrentContext(w->gui);
    return std::string(ui::tooltip_drawn());
  };
  struct Case {
    const char *tip;
    const char *shown;
  } cases[] = {
      {"Zoom In", "Zoom In (Ctrl+=)"},
      {"Zoom Out", "Zoom Out (Ctrl+-)"},
      {"Next Page", "Next Page (Right)"},
      {"Fit / Actual Size", "Fit / Actual Size"},  // the zoom label runs no command of its own
  };
  for (const Case &c : cases) {
    auto [x, y] = centre_of([&](const app::Bar_Item &i) { return i.tip == c.tip; });
    ASSERT_TRUE(fixture::xdo("mousemove --window " + window_id() + " " + std::to_string(int(x)) + " " +
                             std::to_string(int(y))));
    // No activity stamped here: the window's own frames carry the delay to its end.
    EXPECT_TRUE(fixture::wait_until(
        std::string("the tooltip of ") + c.tip, [&] { return tip_drawn() == c.shown; }, [&] { return tip_drawn(); }));
  }
  // Over the counter and a swatch, through the hover delay and past it: no tooltip.
  for (const char *what : {"counter", "swatch"}) {
    auto [x, y] = centre_of(
        [&](const app::Bar_Item &i) { return std::string_view(what) == "swatch" ? i.swatch : i.label == "1 / 3"; });
    ASSERT_TRUE(move(x, y));
    const double from = ImGui::GetTime();
    ASSERT_TRUE(wait("past the hover delay", [&] {
      ImGui::SetCurrentContext(w->gui);
      return ImGui::GetTime() > from + 2 * ImGui::GetStyle().HoverDelayNormal + ImGui::GetStyle().HoverStationaryDelay;
    }));
    EXPECT_EQ(tip_drawn(), "") << what;
  }
}

// Ctrl+Shift+V pressed for real: on an SVG text tab it switches between the preview and the
// source; an image tab, an SVG shown as a picture among them, has no binding for it.
TEST_F(Image_Window, CtrlShiftVSwitchesAnSvgBetweenPreviewAndSource) {
  dir.write("dot.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
            "<circle cx='10' cy='10' r='8' fill='#40a02b'/></svg>\n");
  ASSERT_TRUE(app::open_path(w, dir / "dot.svg", false, {}));
  app::Tab *tab = nullptr;
  ASSERT_TRUE(wait("the preview", [&] {
    tab = app::active_tab(w);
    return tab && tab->svg && tab->svg->texture.id && !tab->svg->job;
  }));
  ASSERT_TRUE(press("key --clearmodifiers ctrl+shift+v"));
  ASSERT_TRUE(wait("the source", [&] { return !tab->svg; }));
  EXPECT_FALSE(tab->editor.read_only);
  ASSERT_TRUE(press("key --clearmodifiers ctrl+shift+v"));
  ASSERT_TRUE(wait("the preview again", [&] { return tab->svg && tab->svg->texture.id && !tab->svg->job; }));
  EXPECT_TRUE(tab->editor.read_only);

  app::Tab *picture = open_image(dir / "dot.svg");
  ASSERT_TRUE(shown(*picture->image));
  ASSERT_EQ(app::active_tab(w), picture);
  const size_t tabs = w->workspace.active->group->tabs.size();
  ASSERT_TRUE(press("key --clearmodifiers ctrl+shift+v"));
  ASSERT_TRUE(drawn());
  EXPECT_EQ(app::active_tab(w), picture);
  EXPECT_EQ(picture->viewer, app::Viewer::Image);
  EXPECT_FALSE(picture->svg);
  EXPECT_TRUE(picture->image);
  EXPECT_EQ(w->workspace.active->group->tabs.size(), tabs);
}

// A right click in the view opens its menu: the six rows in order, each enabled as its command
// is; a drawing's preview has no system viewer.
TEST_F(Image_Window, TheContextMenuOfARightClick) {
  pump = fixture::open(1100, 0, 200, 200);
  ASSERT_TRUE(fixture::shown(pump));
  ASSERT_TRUE(make({"convert", "-size", "80x60", "xc:orange", (dir / "o.png")}));
  dir.write("d.excalidraw",
            R"({"type":"excalidraw","version":2,"elements":[{"id":"a","type":"ellipse","x":0,"y":0,)"
            R"("width":60,"height":40,"strokeColor":"#1e1e1e","backgroundColor":"transparent","fillStyle":"solid",)"
            R"("strokeWidth":2,"roughness":0,"opacity":100,"seed":3}],"appState":{"viewBackgroundColor":"#ffffff"}})");
  // The menu's text.
  auto menu_of = [&](app::Image_View &v) {
    std::string dump;
    auto [x, y] = at(v, 10, 10);
    std::vector<fixture::Step> steps;
    steps.push_back({"the view drawn", [] { return true; },
                     "mousemove --window " + window_id() + " " + std::to_string(int(x)) + " " + std::to_string(int(y)) +
                         " click 3"});
    steps.push_back({"the menu open",
                     [&] {
                       if (!platform::tracked.rows || !fixture::dialog_ready(w->platform))
                         return false;
                       platform::menu_dump(dump, "menu", *platform::tracked.rows);
                       return true;
                     },
                     "key Escape"});
    fixture::Driver d = fixture::drive(pump, std::move(steps));
    fixture::finish(d);
    EXPECT_TRUE(wait("the menu closed", [] { return !platform::tracked.rows; }));
    return dump;
  };
  app::Tab *png = open_image(dir / "o.png");
  ASSERT_TRUE(shown(*png->image));
  EXPECT_EQ(menu_of(*png->image),
            "# menu\n"
            "  Copy Image  [Ctrl+C]\n"
            "  Copy Path\n"
            "  Reveal in File Manager\n"
            "  Open in Image Viewer\n"
            "  ----\n"
            "  Open With\u2026\n");

  ASSERT_TRUE(app::open_path(w, dir / "d.excalidraw", false, {}));
  app::Tab *drawing = nullptr;
  ASSERT_TRUE(wait("the text tab", [&] {
    drawing = app::active_tab(w);
    return drawing && drawing->viewer == app::Viewer::Text && drawing->document && !drawing->loading;
  }));
  app::run_command(w, "orvex.excalidraw.showPreview");
  ASSERT_TRUE(drawing->svg);
  ASSERT_TRUE(wait("the drawing", [&] { return drawing->svg->texture.id && !drawing->svg->job; }));
  EXPECT_EQ(menu_of(*drawing->svg),
            "# menu\n"
            "  Copy Image  [Ctrl+C]\n"
            "  Copy Path\n"
            "  Reveal in File Manager\n"
            "  Open in Image Viewer  (disabled)\n"
            "  ----\n"
            "  Open With\u2026\n");
}

// Quit and open the folder again: SVG text tabs come back with their previews, drawn from the
// restored text (unsaved edits included), the tab in front and the one behind it alike.
TEST_F(Image_Window, SvgPreviewsComeBackWithTheSession) {
  app::shared.session_base = dir / "base";
  std::filesystem::create_directories(dir.path / "project");
  const std::string project = std::filesystem::canonical(dir.path / "project").string();
  auto square = [](const char *fill) {
    return std::string(
               "<svg xmlns='http://www.w3.org/2000/svg' width='12' height='12'><rect width='12' "
               "height='12' fill='") +
           fill + "'/></svg>\n";
  };
  const std::string front = dir.write("project/front.svg", square("#ff0000"));
  const std::string behind = dir.write("project/behind.svg", square("#00ff00"));
  app::window_close(w);
  w = app::window_open();
  ASSERT_TRUE(w);
  w->session.restore_wait = INT64_MAX;
  ASSERT_TRUE(app::open_folder(w, project, {behind, front}));
  for (app::Tab *t : std::vector<app::Tab *>(w->workspace.active->group->tabs)) app::tab_settle(w, t);
  app::Tab *edited = app::active_tab(w);
  ASSERT_TRUE(edited && edited->svg);
  // Blue on screen, red on disk.
  text::Buffer *b = edited->document->buffer;
  const std::string red = square("#ff0000");
  const size_t fill = red.find("#ff0000");
  text::transaction_begin(b, text::Edit_Kind::Other);
  text::replace(b, int64_t(fill), int64_t(fill + 7), "#0000ff");
  text::transaction_end(b);
  app::session_shutdown(w);
  app::shared.quitting = true;
  app::window_close(w);
  app::shared.quitting = false;

  w = app::window_open();
  ASSERT_TRUE(w);
  w->session.restore_wait = INT64_MAX;
  ASSERT_TRUE(app::open_folder(w, project, {}));
  ASSERT_TRUE(fixture::shown(w->platform));
  app::Editor_Group &g = *w->workspace.active->group;
  ASSERT_TRUE(wait("both tabs back", [&] {
    return g.tabs.size() == 2 &&
           std::none_of(g.tabs.begin(), g.tabs.end(), [](const app::Tab *t) { return t->loading; });
  }));
  struct Case {
    const std::string &path;
    uint8_t rgb[3];
  } cases[] = {{front, {0, 0, 255}}, {behind, {0, 255, 0}}};
  for (const Case &c : cases) {
    app::Tab *t = nullptr;
    for (app::Tab *u : g.tabs)
      if (app::tab_path(u) == c.path)
        t = u;
    ASSERT_TRUE(t) << c.path;
    g.active_tab = std::find(g.tabs.begin(), g.tabs.end(), t) - g.tabs.begin();
    ASSERT_TRUE(t->svg) << c.path << ": the preview is on";
    EXPECT_TRUE(t->editor.read_only) << c.path;
    ASSERT_TRUE(wait("the restored preview of " + c.path, [&] { return t->svg->texture.id && !t->svg->job; }));
    uint8_t rgba[4];
    ASSERT_TRUE(platform::texture_read_texel(t->svg->texture, 2, 2, rgba));
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 3), std::vector<uint8_t>(c.rgb, c.rgb + 3)) << c.path;
  }
}

}

namespace {

// The window as the screen shows it (ImageMagick's import of the X window), straight RGBA.
std::optional<platform::Picture> grab_window(const std::string &id) {
  FILE *p = popen(("import -window " + id + " png:- 2>/dev/null").c_str(), "r");
  if (!p)
    return std::nullopt;
  std::string png;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) png.append(buf, n);
  pclose(p);
  platform::Opened_Image image = platform::image_open_bytes(std::move(png));
  if (!image.ok)
    return std::nullopt;
  return platform::image_decode(image.source.get(), 0);
}

uint32_t rgb_at(const platform::Picture &p, int x, int y) {
  const uint8_t *px = p.pixels.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 4;
  return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

// The ink of a line of text drawn over `background` in the box: the pixel that stands out from it
// most (a stem's core, where the glyph covers the whole pixel).
uint32_t ink_in(const platform::Picture &p, uint32_t background, int left, int top, int right, int bottom) {
  uint32_t ink = background;
  for (int y = std::max(top, 0); y < std::min(bottom, p.height); y++)
    for (int x = std::max(left, 0); x < std::min(right, p.width); x++)
      if (theme::contrast(rgb_at(p, x, y), background) > theme::contrast(ink, background))
        ink = rgb_at(p, x, y);
  return ink;
}

}  // namespace

// The error state's heading and message, and the notice over a picture, stand out from what they
// are drawn on by 4.5:1 in every built-in theme and on every background, as measured on the
// screen: a light theme's grey on black, or a dark theme's on white, does not.
TEST_F(Image_Window, ErrorTextsStandOutInEveryThemeAndBackground) {
  dir.write("broken.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10'");
  dir.write("good.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
            "<rect width='16' height='16' fill='#ff0000'/></svg>\n");
  const std::vector<std::string> names = theme::names();
  ASSERT_GE(names.size(), size_t(theme::BUILTIN_COUNT));
  auto show = [&](const char *file) -> app::Tab * {
    app::Tab *tab = nullptr;
    EXPECT_TRUE(app::open_path(w, dir / file, false, {}));
    EXPECT_TRUE(wait(std::string("the preview of ") + file, [&] {
      tab = app::active_tab(w);
      return tab && tab->svg && !tab->svg->job && (!tab->svg->error.empty() || tab->svg->texture.id);
    }));
    return tab;
  };
  // The good picture broken after it drew: the notice over the last picture.
  app::Tab *noticed = show("good.svg");
  ASSERT_TRUE(noticed);
  text::Buffer *b = noticed->document->buffer;
  text::transaction_begin(b, text::Edit_Kind::Other);
  text::replace(b, 0, 4, "<svx");
  text::transaction_end(b);
  ASSERT_TRUE(wait("the notice", [&] { return !noticed->svg->notice.empty() && !noticed->svg->job; }));

  for (int t = 0; t < theme::BUILTIN_COUNT; t++) {
    const std::string &name = names[size_t(t)];
    app::set_user_setting(w, "workbench.colorTheme", "\"" + name + "\"");
    ASSERT_TRUE(wait("the theme " + name, [&] { return w->conf.active_theme == name; }));
    const theme::Palette &pal = theme::find(name)->palette;

    app::Tab *tab = show("broken.svg");
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->svg->error, "The SVG has errors.");
    const struct {
      app::Image_Background background;
      uint32_t fill;
      const char *name;
    } backgrounds[] = {{app::Image_Background::Theme, pal.base, "the theme's background"},
                       {app::Image_Background::Black, 0x000000, "black"},
                       {app::Image_Background::White, 0xFFFFFF, "white"}};
    for (const auto &bg : backgrounds) {
      app::image_background = bg.background;
      ASSERT_TRUE(drawn());
      ASSERT_TRUE(drawn());
      const std::optional<platform::Picture> screen = grab_window(window_id());
      ASSERT_TRUE(screen) << "import of the window";
      const int mid = int(w->content[0] + w->content[2] / 2);
      const app::Image_Error_Rows rows = app::image_error_rows(w->content[1], w->content[3]);
      const uint32_t fill = rgb_at(*screen, int(w->content[0]) + 8, int(rows.message_top) + 8);
      EXPECT_EQ(fill, bg.fill) << name << ": the view's fill";
      const std::string where = name + " on " + bg.name + ": ";
      for (const auto &[what, top] : {std::pair{"heading", rows.heading_top}, std::pair{"message", rows.message_top}}) {
        const uint32_t ink = ink_in(*screen, fill, mid - 40, int(top), mid + 40, int(top) + 16);
        EXPECT_GE(theme::contrast(ink, fill), theme::TEXT_CONTRAST) << where << what << " ink " << std::hex << ink;
      }
    }
    app::image_background = app::Image_Background::Checkerboard;

    ASSERT_TRUE(app::open_path(w, dir / "good.svg", false, {}));
    ASSERT_TRUE(wait("the noticed tab", [&] { return app::active_tab(w) == noticed; }));
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(drawn());
    const std::optional<platform::Picture> screen = grab_window(window_id());
    ASSERT_TRUE(screen) << "import of the window";
    const int mid = int(w->content[0] + w->content[2] / 2), top = int(ui::snap(w->content[1] + 12));
    const uint32_t pill = rgb_at(*screen, mid, top + 3);
    const uint32_t ink = ink_in(*screen, pill, mid - 60, top + 5, mid + 60, top + 21);
    EXPECT_GE(theme::contrast(ink, pill), theme::TEXT_CONTRAST)
        << name << ": the notice, ink " << std::hex << ink << " on " << pill;
  }
}
