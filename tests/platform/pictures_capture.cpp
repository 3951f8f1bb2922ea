// Pictures as the platform layer makes them, drawn as textures in one window: a decoded PNG with
// transparency over a checkerboard, a JPEG turned by its EXIF orientation, a PDF page with the
// rectangles of a text range over it and a turned page, an SVG at 2×, a small picture enlarged
// through the nearest and the linear sampler, and a BGRA video frame through the frame ring. Run
// it with tools/capture:
//   ORVEX_BIN=build/release/tests/platform_pictures_capture tools/capture OUTDIR
// It prints "capture: pictures".
#include <imgui.h>

#include <string>

#include "gui_fixture.h"
#include "picture_fixture.h"
#include "platform/gui.h"
#include "platform/image.h"
#include "platform/pdf.h"
#include "platform/vector.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

using picture_fixture::quote;
using picture_fixture::sh;

// Generates sample files and pixel data, turns them into textures and draws them all in every
// window frame so that they can be captured together. The window comes first, with frame as its
// drawing callback; make then fills the globals below, and main waits for three more frames before
// it announces the capture. Frames drawn before make has run find empty entries, whose zero sizes
// give images without area. Shown keeps the pixel size beside the texture because the drawing code
// scales from it.
struct Shown {
  platform::Texture texture;
  int width = 0, height = 0;
};
Shown png, oriented, page, turned, svg, small;
platform::Frame_Textures ring;
std::vector<platform::Pdf_Rect> hello;
int frames = 0;

Shown upload(const platform::Picture &p) {
  return {platform::texture_create(p.width, p.height, p.pixels.data(), p.pixels.size(), false), p.width, p.height};
}

platform::Picture decode(const std::string &path) {
  platform::Opened_Image o = platform::image_open(path);
  // The source is used only after a successful open; a failed open and a failed decode both end as
  // an empty Picture, which upload turns into a 0 × 0 entry.
  std::optional<platform::Picture> p = o.ok ? platform::image_decode(o.source.get(), 0) : std::nullopt;
  return p ? *p : platform::Picture{};
}

void make(const test_support::Temp_Dir &dir) {
  const std::string a = dir / "a.png", j = dir / "j.jpg", pdf = dir / "p.pdf";
  // The gradient fades from opaque red to blue at 0.15 alpha and the green rectangle is half
  // transparent, so the checkerboard shows through by different amounts.
  sh("convert -size 96x64 gradient:'rgba(255,0,0,1)'-'rgba(0,0,255,0.15)' -fill '#00ff0080' -draw 'rectangle 14,14 "
     "60,44' "
     "-fill yellow -draw 'circle 74,40 86,52' -depth 8 " +
     quote(a));
  png = upload(decode(a));
  // Orientation 6 asks for a quarter turn clockwise: the stored 96 × 48 picture is shown as 48 ×
  // 96, and the white box in its top left corner moves to the top right.
  sh("convert -size 96x48 gradient:orange-purple -fill white -draw 'rectangle 0,0 23,11' -fill black "
     "-draw 'polygon 60,4 92,4 76,20' -quality 92 " +
     quote(j) + "; exiftool -q -n -overwrite_original -Orientation=6 " + quote(j));
  oriented = upload(decode(j));
  picture_fixture::make_pdf(pdf, {{300, 200, {"Hello PDF page", "with a second line"}}, {300, 200, {"Turned page"}}});
  const std::string qdf = pdf + ".qdf";
  // qpdf counts pages from 1, so its page 2 is index 1 below. It writes to a second file, which
  // then replaces the one it was reading.
  sh("qpdf --rotate=+90:2 " + quote(pdf) + " " + quote(qdf) + " && mv " + quote(qdf) + " " + quote(pdf));
  platform::Pdf_Document *d = platform::pdf_open_file(pdf);
  if (d) {
    page = upload(platform::pdf_render_page(d, 0, 1).picture);
    turned = upload(platform::pdf_render_page(d, 1, 1).picture);
    // "Hello PDF page" has 14 characters, so a range up to 25 runs on into the second line.
    hello = platform::pdf_text_rects(d, 0, 0, 25).rects;
    platform::pdf_close(d);
  }
  const char *drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" viewBox="0 0 60 40">
    <rect x="3" y="3" width="24" height="16" rx="3" fill="#3060c0"/>
    <circle cx="40" cy="22" r="13" fill="lime" fill-opacity="0.6" stroke="black"/>
    <path d="M3 36 C 20 20, 30 44, 57 30" stroke="red" stroke-width="2" fill="none"/></svg>)";
  // The drawing is 120 × 80, so at scale 2 the picture is 240 × 160 and frame draws it at scale 1.
  svg = upload(platform::vector_render(drawing, 2).picture);
  platform::Picture checker;
  checker.width = checker.height = 8;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      const bool on = (x + y) % 2;
      checker.pixels.insert(checker.pixels.end(),
                            {uint8_t(on ? 240 : 30), uint8_t(on ? 200 : 30), uint8_t(on ? 40 : 90), 255});
    }
  small = upload(checker);
  std::vector<uint8_t> bgra(160 * 90 * 4);
  for (int y = 0; y < 90; y++)
    for (int x = 0; x < 160; x++) {
      uint8_t *q = bgra.data() + (size_t(y) * 160 + size_t(x)) * 4;
      // Blue falls from 255 to 77 down the picture while red rises from 0 to 178, and green grows
      // to the right; swapped red and blue would turn the blue top edge red.
      q[0] = uint8_t(255 - y * 2), q[1] = uint8_t(x), q[2] = uint8_t(y * 2), q[3] = 255;
    }
  platform::frame_textures_wrap(ring, bgra.data(), 160, 90, 160 * 4);
}

void image(ImDrawList *dl, const Shown &s, float x, float y, float scale, const char *label) {
  dl->AddText(ImVec2(x, y), IM_COL32(230, 230, 230, 255), label);
  // The picture starts 18 below its label, so a label at y 20 puts it at 38, the offset the
  // checkerboard and the PDF rectangles use.
  y += 18;
  dl->AddImage(ImTextureRef(ImTextureID(s.texture.id)), ImVec2(x, y),
               ImVec2(x + s.width * scale, y + s.height * scale));
}

void checkerboard(ImDrawList *dl, float x, float y, float w, float h) {
  for (float cy = y; cy < y + h; cy += 8)
    for (float cx = x; cx < x + w; cx += 8)
      dl->AddRectFilled(ImVec2(cx, cy), ImVec2(std::min(cx + 8, x + w), std::min(cy + 8, y + h)),
                        (int(cx / 8) + int(cy / 8)) % 2 ? IM_COL32(200, 200, 200, 255) : IM_COL32(120, 120, 120, 255));
}

void frame(platform::Platform_Window *p) {
  frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ImDrawList *dl = ImGui::GetBackgroundDrawList();
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(1280, 800), IM_COL32(40, 42, 54, 255));
  checkerboard(dl, 20, 38, png.width * 3.0f, png.height * 3.0f);
  image(dl, png, 20, 20, 3, "PNG with alpha, 3x (linear)");
  image(dl, oriented, 340, 20, 3, "JPEG, EXIF orientation 6");
  image(dl, page, 520, 20, 1, "PDF page 1 at 1x, rects of 0..25");
  // The page is drawn at 1x, so the rectangles need only the page's origin added, no scaling.
  for (const platform::Pdf_Rect &r : hello)
    dl->AddRectFilled(ImVec2(520 + r.x, 38 + r.y), ImVec2(520 + r.x + r.width, 38 + r.y + r.height),
                      IM_COL32(255, 220, 0, 90));
  image(dl, turned, 880, 20, 1, "PDF page 2 (/Rotate 90)");
  image(dl, svg, 20, 350, 1, "SVG at 2x");
  dl->AddText(ImVec2(340, 350), IM_COL32(230, 230, 230, 255), "8x8 enlarged 20x: nearest | linear");
  // Callbacks run in draw-list order at render time: the nearest sampler holds for the first
  // image, and the linear one set after it for whatever follows.
  dl->AddCallback(platform::sampler_nearest_callback(), nullptr);
  dl->AddImage(ImTextureRef(ImTextureID(small.texture.id)), ImVec2(340, 368), ImVec2(500, 528));
  dl->AddCallback(platform::sampler_linear_callback(), nullptr);
  dl->AddImage(ImTextureRef(ImTextureID(small.texture.id)), ImVec2(520, 368), ImVec2(680, 528));
  dl->AddText(ImVec2(720, 360), IM_COL32(230, 230, 230, 255), "BGRA frame through the ring, 2x");
  dl->AddImage(ImTextureRef(ImTextureID(ring.texture)), ImVec2(720, 378), ImVec2(1040, 558));
  const float clear[3] = {0, 0, 0};
  platform::gui_render(p, clear);
  platform::present(p);
  p->wants_frame = true;
}

}  // namespace

int main() {
  test_support::Temp_Dir dir;
  platform::Platform_Window *p = fixture::capture_window(frame);
  if (!p || !fixture::shown(p))
    return 1;
  make(dir);
  const int start = frames;
  fixture::wait_until("frames with the pictures", [&] { return frames >= start + 3; });
  fixture::announce_capture("pictures");
  return 0;
}
