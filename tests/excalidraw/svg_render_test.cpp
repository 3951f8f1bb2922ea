// The documents' pixels: the test corpus and the mixed scene, light and dark, rendered by
// rsvg-convert at a fixed width under a private font configuration (nothing of the machine's own:
// the fonts of drawings as the program writes them out for its renderer, and the Liberation fonts),
// equal committed PNG goldens pixel for pixel. ORVEX_WRITE_GOLDENS=1 writes the goldens anew, to be
// looked at before they are committed.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fonts/drawing_fonts.h"
#include "project/run_program.h"
#include "scene_corpus.h"
#include "scene_support.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, which decode turns into a picture of width
// 0; compare relies on this to report an absent golden.
std::string read(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A width of 0 means that nothing was decoded.
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

Pixels decode(const std::string &png) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  Pixels p;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size()))
    return p;
  // The format must be set after the header is read, which fills in the file's own, and before
  // PNG_IMAGE_SIZE, which depends on it. Asking for RGBA gives four bytes a pixel for any PNG, so
  // 2 by 3 pixels take 24 bytes.
  img.format = PNG_FORMAT_RGBA;
  p.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, p.rgba.data(), 0, nullptr))
    return {};
  // Set only once the pixels have been read, so a failed read never shows a size.
  p.w = int(img.width), p.h = int(img.height);
  return p;
}

struct Renderer {
  test_support::Temp_Dir dir;
  std::vector<std::string> env;
  Renderer() {
    const fonts::Drawing_Fonts drawing = fonts::write_drawing_fonts(dir.path / "fonts");
    EXPECT_TRUE(drawing.ok);
    // The stream closes when the constructor ends, so the configuration is complete on disk before
    // png can start the renderer.
    std::ofstream conf(dir.path / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
         << "  <dir>" << (dir.path / "fonts").string() << "</dir>\n"
         << "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
         << drawing.aliases << "  <cachedir>" << (dir.path / "cache").string() << "</cachedir>\n</fontconfig>\n";
    env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=" + dir.path.string(), "XDG_CACHE_HOME=" + dir.path.string(),
           "FONTCONFIG_FILE=" + (dir.path / "fonts.conf").string()};
  }
  std::string png(const std::string &svg, int width) {
    const fs::path file = dir.path / "drawing.svg";
    // The temporary stream is closed at the end of this statement, before the program opens the
    // file. Each call overwrites the same file, so calls on one Renderer must not overlap.
    std::ofstream(file, std::ios::binary) << svg;
    return project_test::run_program({"rsvg-convert", "-w", std::to_string(width), file.string()}, "/", env).out;
  }
};

void compare(Renderer &r, const std::string &svg, int width, const fs::path &golden) {
  const std::string png = r.png(svg, width);
  ASSERT_FALSE(png.empty()) << golden;
  // When writing, the golden is read back just below and compared with the picture it came from.
  if (std::getenv("ORVEX_WRITE_GOLDENS")) {
    fs::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary) << png;
  }
  const Pixels got = decode(png), want = decode(read(golden));
  ASSERT_GT(want.w, 0) << "no golden " << golden;
  EXPECT_EQ(got.w, want.w) << golden;
  EXPECT_EQ(got.h, want.h) << golden;
  size_t differ = 0;
  // Stops at the shorter buffer, since pictures of different sizes are already reported above.
  // Differing pixels are counted to give one failure instead of one for each pixel.
  for (size_t i = 0; i + 3 < std::min(got.rgba.size(), want.rgba.size()); i += 4)
    differ += std::memcmp(&got.rgba[i], &want.rgba[i], 4) != 0;
  EXPECT_EQ(differ, 0u) << "pixels differing from " << golden;
}

TEST(SvgRender, MixedSceneMatchesItsGoldens) {
  Renderer r;
  const fs::path data = ORVEX_TEST_DATA;
  const std::string scene = read(data / "mixed.excalidraw");
  for (bool dark : {false, true}) {
    const std::string svg(scene_test::convert(scene, dark).svg);
    compare(r, svg, 600, data / "render" / (dark ? "mixed-dark.png" : "mixed.png"));
  }
}

TEST(SvgRender, CorpusMatchesItsGoldens) {
  Renderer r;
  const fs::path data = ORVEX_TEST_DATA;
  const std::vector<std::string> scenes = scene_corpus::corpus();
  for (size_t i = 0; i < scenes.size(); i++)
    for (bool dark : {false, true}) {
      // Goldens are named by position, so the corpus and TYPES must keep the same order.
      const std::string name = std::string(scene_corpus::TYPES[i]) + (dark ? "-dark.png" : ".png");
      compare(r, std::string(scene_test::convert(scenes[i], dark).svg), 300, data / "render" / name);
    }
}

}
