// The image view's jobs on files the tests make, with ImageMagick, exiftool, qpdf, poppler's and
// librsvg's programs run for real as the reference answers.
#include "app/viewers/image_draw.h"
#include "app/viewers/image_view.h"
#include "fonts/fonts.h"

#include "platform/bitmap.h"
#include "platform/picture_fixture.h"
#include "project/run_program.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/font_layer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

using platform::Picture;
using project_test::run_program;

namespace {

// The font layer handed to the renderers, as the program hands it over at start (for every file of
// this test program).
struct Font_Layer_Handed_Over : testing::Environment {
  void SetUp() override { ui::use_font_layer(); }
};
const auto *environment = testing::AddGlobalTestEnvironment(new Font_Layer_Handed_Over);

using Clock = std::chrono::steady_clock;

// An outside program in the test's folder; its standard output.
project_test::Program_Run run(const std::vector<std::string> &args, const std::string &cwd) {
  static const project_test::Private_Home home("orvex-imgjobs");
  return run_program(args, cwd, home.env());
}

// Waits for the view's job to end and takes it (the caller frees it); null after ten minutes. The
// deadline only stops a job that never ends: the largest drawings took over a minute under
// AddressSanitizer on two loaded cores, and a job given up on goes on and fails the tests after it.
app::Image_Job *take(app::Image_View &view) {
  const auto deadline = Clock::now() + std::chrono::seconds(600);
  while (view.job && view.job->state.load() != 1) {
    if (Clock::now() > deadline)
      return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::exchange(view.job, nullptr);
}

// What the view keeps of a finished job, as the image view does when it takes one.
void adopt(app::Image_View &view, app::Image_Job *job) {
  if (job->fresh || !job->pdf) {
    if (!job->frames.empty())
      view.frames = job->frames;
  }
  if (job->pdf && job->fresh && job->document) {
    app::pdf_forget(view);
    view.document = std::exchange(job->document, nullptr);
  }
  if (job->vector)
    view.svg_text = job->text;
  view.index = job->index;
  view.shown = job->index;
  if (job->scale_used > 0)
    view.raster_scale = job->scale_used;
  app::image_job_free(job);
}

// Waits until every job made since `before` was counted has been freed; false after two minutes.
bool jobs_freed(int64_t before) {
  return test_support::eventually([&] { return app::image_jobs_alive() <= before; }, 120);
}

struct Loaded {
  app::Image_Job *job = nullptr;
  ~Loaded() { app::image_job_free(job); }
  app::Image_Job *operator->() const { return job; }
};

Loaded load(const std::string &path) {
  app::Image_View view;
  view.path = path;
  app::image_load(view);
  return {take(view)};
}

// ImageMagick's straight RGBA of a file's frame, coalesced.
std::optional<Picture> convert_frame(const std::string &dir, const std::string &spec, int w, int h) {
  project_test::Program_Run r = run({"convert", spec, "-coalesce", "-depth", "8", "rgba:-"}, dir);
  if (r.status != 0 || r.out.size() != size_t(w) * size_t(h) * 4)
    return std::nullopt;
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(r.out.begin(), r.out.end());
  return p;
}

// The PNG an outside program wrote, through ImageMagick.
std::optional<Picture> read_png(const std::string &dir, const std::string &png) {
  project_test::Program_Run size = run({"identify", "-format", "%w %h", png}, dir);
  int w = 0, h = 0;
  if (size.status != 0 || std::sscanf(size.out.c_str(), "%d %d", &w, &h) != 2)
    return std::nullopt;
  return convert_frame(dir, png, w, h);
}

std::string gzip_member(std::string_view text, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const char *DRAWING = R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40" viewBox="0 0 30 20">
  <rect x="2" y="2" width="12" height="8" fill="#3060c0"/>
  <circle cx="20" cy="12" r="6" fill="lime" fill-opacity="0.5" stroke="black" stroke-width="0.5"/>
  <path d="M2 18 L28 14" stroke="red" stroke-width="1.5"/>
</svg>)";

}  // namespace

TEST(Image_Jobs, Gif_Lists_Every_Frame_With_Identifys_Delay_And_Decodes_Frame_0) {
  test_support::Temp_Dir dir;
  // The third frame has no delay at all; the second is drawn at an offset on the first.
  ASSERT_EQ(
      run({"convert", "-size",   "20x10",  "-delay", "7",     "xc:red", "-delay", "125",   "-page",   "+5+2", "-size",
           "6x4",     "xc:blue", "-delay", "0",      "-page", "+0+0",   "-size",  "20x10", "xc:lime", "a.gif"},
          dir.path.string())
          .status,
      0);
  project_test::Program_Run delays = run({"identify", "-format", "%T ", "a.gif"}, dir.path.string());
  ASSERT_EQ(delays.status, 0);
  Loaded l = load(dir / "a.gif");
  ASSERT_TRUE(l.job);
  ASSERT_TRUE(l->ok);
  ASSERT_EQ(l->frames.size(), 3u);
  std::istringstream in(delays.out);
  for (const app::Image_Frame &f : l->frames) {
    int centiseconds = -1;
    in >> centiseconds;
    EXPECT_FLOAT_EQ(f.delay, float(centiseconds) / 100.0f);
  }
  EXPECT_EQ(l->index, 0);
  EXPECT_TRUE(l->source);
  const std::optional<Picture> theirs = convert_frame(dir.path.string(), "a.gif[0]", 20, 10);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(picture_fixture::compare(l->picture, *theirs).max, 0);
}

TEST(Image_Jobs, Jpeg_Of_Orientation_6_Lists_Its_Size_Turned) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  ASSERT_EQ(run({"convert", "-size", "40x20", "gradient:red-blue", "j.jpg"}, cwd).status, 0);
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", "j.jpg"}, cwd).status, 0);
  Loaded l = load(dir / "j.jpg");
  ASSERT_TRUE(l.job && l->ok);
  ASSERT_EQ(l->frames.size(), 1u);
  EXPECT_EQ(l->frames[0].width, 20);
  EXPECT_EQ(l->frames[0].height, 40);
  EXPECT_EQ(l->picture.width, 20);
  EXPECT_EQ(l->picture.height, 40);
  // ImageMagick turns it only when asked.
  const project_test::Program_Run turned = run({"convert", "j.jpg", "-auto-orient", "-depth", "8", "rgba:-"}, cwd);
  ASSERT_EQ(turned.out.size(), size_t(20 * 40 * 4));
  Picture t{20, 40, std::vector<uint8_t>(turned.out.begin(), turned.out.end())};
  EXPECT_EQ(picture_fixture::compare(l->picture, t).max, 0);
}

// A file whose name says another format is shown as what it holds, and its format is named so.
TEST(Image_Jobs, Content_Decides_Where_The_Name_Disagrees) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  picture_fixture::make_pdf(dir / "doc.pdf", {{300, 200, {"First page"}}, {400, 250, {"Second page"}}});
  std::filesystem::rename(dir / "doc.pdf", dir / "doc.png");
  app::Image_View pdf;
  pdf.path = dir / "doc.png";
  app::image_load(pdf);
  EXPECT_EQ(app::image_format_name(pdf), "PDF");
  app::Image_Job *job = take(pdf);
  ASSERT_TRUE(job && job->ok) << "the PDF's first page";
  EXPECT_TRUE(job->pdf);
  EXPECT_EQ(job->frames.size(), 2u);
  EXPECT_EQ(job->picture.width, 600);
  app::image_job_free(job);
  app::pdf_forget(pdf);

  ASSERT_EQ(run({"convert", "-size", "40x20", "gradient:red-blue", "photo.jpg"}, cwd).status, 0);
  std::filesystem::rename(dir / "photo.jpg", dir / "photo.png");
  app::Image_View jpeg;
  jpeg.path = dir / "photo.png";
  app::image_load(jpeg);
  EXPECT_EQ(app::image_format_name(jpeg), "JPEG");
  job = take(jpeg);
  ASSERT_TRUE(job && job->ok);
  EXPECT_EQ(job->picture.width, 40);
  app::image_job_free(job);
}

// A JPEG cut in half shows what djpeg shows of it (the rest grey), and a PNG cut short its rows
// that came, the rest transparent; both with a notice. Whole files are no partial pictures.
TEST(Image_Jobs, Truncated_Jpeg_And_Png_Show_What_Decodes) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  ASSERT_EQ(run({"convert", "-size", "96x80", "plasma:fractal", "-seed", "1", "whole.jpg"}, cwd).status, 0);
  ASSERT_EQ(run({"convert", "-size", "96x80", "plasma:fractal", "-seed", "1", "-define", "png:compression-level=0",
                 "PNG32:whole.png"},
                cwd)
                .status,
            0);
  for (const char *name : {"whole.jpg", "whole.png"}) {
    Loaded l = load(dir / name);
    ASSERT_TRUE(l.job && l->ok) << name;
    EXPECT_FALSE(l->partial) << name;
  }
  const std::string jpeg = test_support::read_all(dir / "whole.jpg");
  dir.write("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  Loaded j = load(dir / "cut.jpg");
  ASSERT_TRUE(j.job && j->ok) << "the cut JPEG";
  EXPECT_TRUE(j->partial);
  const project_test::Program_Run djpeg = run({"djpeg", "-pnm", "cut.jpg"}, cwd);
  const std::string header = "P6\n96 80\n255\n";
  ASSERT_EQ(djpeg.out.substr(0, header.size()), header);
  ASSERT_EQ(djpeg.out.size(), header.size() + 96 * 80 * 3);
  Picture theirs{96, 80, {}};
  for (size_t i = header.size(); i < djpeg.out.size(); i += 3) {
    for (size_t c = 0; c < 3; c++) theirs.pixels.push_back(uint8_t(djpeg.out[i + c]));
    theirs.pixels.push_back(255);
  }
  ASSERT_EQ(j->picture.width, 96);
  EXPECT_EQ(picture_fixture::compare(j->picture, theirs).max, 0);

  const std::optional<Picture> whole = read_png(cwd, "whole.png");
  ASSERT_TRUE(whole);
  const std::string png = test_support::read_all(dir / "whole.png");
  dir.write("cut.png", png.substr(0, png.size() * 6 / 10));
  Loaded p = load(dir / "cut.png");
  ASSERT_TRUE(p.job && p->ok) << "the cut PNG";
  EXPECT_TRUE(p->partial);
  ASSERT_EQ(p->picture.width, 96);
  ASSERT_EQ(p->picture.height, 80);
  // Whole rows of the picture, then transparent ones.
  const size_t row = 96 * 4;
  int came = 0;
  while (came < 80 && std::equal(p->picture.pixels.begin() + came * row, p->picture.pixels.begin() + (came + 1) * row,
                                 whole->pixels.begin() + came * row))
    came++;
  EXPECT_GT(came, 30);
  EXPECT_LT(came, 60);
  for (size_t i = came * row; i < p->picture.pixels.size(); i++) ASSERT_EQ(p->picture.pixels[i], 0) << "byte " << i;
  // Cut inside its header, nothing shows.
  dir.write("header.png", png.substr(0, 40));
  Loaded h = load(dir / "header.png");
  ASSERT_TRUE(h.job);
  EXPECT_FALSE(h->ok);
}

// Every way a file can fail, with the message the view shows for it.
TEST(Image_Jobs, Failures_Say_Unreadable_Or_Damaged) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  ASSERT_EQ(run({"convert", "-size", "8x8", "xc:red", "good.png"}, cwd).status, 0);
  std::string png = test_support::read_all(dir / "good.png");
  std::string broken = png;
  broken[1] = 'Q';  // the signature
  dir.write("broken.png", broken);
  std::string header = png;
  header[16] = '\x7f';  // IHDR's width, its CRC now wrong
  dir.write("header.png", header);
  dir.write("plain.svgz", DRAWING);
  dir.write("zero.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="40"/>)");
  dir.write("text.pdf", "not a document at all\n");
  dir.write("nothing.gif", "");
  ASSERT_EQ(run({"qpdf", "--empty", "empty.pdf"}, cwd).status, 0);
  std::filesystem::create_directory(dir / "folder.png");
  struct Case {
    std::string file;
    std::string_view message;
  } cases[] = {
      {"missing.png", app::IMAGE_UNREADABLE}, {"missing.pdf", app::IMAGE_UNREADABLE},
      {"missing.svg", app::IMAGE_UNREADABLE}, {"broken.png", app::IMAGE_DAMAGED},
      {"header.png", app::IMAGE_DAMAGED},     {"plain.svgz", app::IMAGE_DAMAGED},
      {"zero.svg", app::IMAGE_DAMAGED},       {"text.pdf", app::IMAGE_DAMAGED},
      {"empty.pdf", app::IMAGE_DAMAGED},      {"nothing.gif", app::IMAGE_DAMAGED},
      {"folder.png", app::IMAGE_UNREADABLE},
  };
  for (const Case &c : cases) {
    Loaded l = load(dir / c.file);
    ASSERT_TRUE(l.job) << c.file;
    EXPECT_FALSE(l->ok) << c.file;
    EXPECT_EQ(app::image_job_error(*l.job), c.message) << c.file;
    EXPECT_TRUE(l->picture.pixels.empty()) << c.file;
  }
}

// ImageMagick's pixels for every raster format it writes and the view reads.
TEST(Image_Jobs, Raster_Pixels_Equal_Convert) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  struct Case {
    std::string file;
    std::vector<std::string> make;  // after the picture, before the file
    int frame;
    int tolerance;
  } cases[] = {
      {"p8.png", {"-depth", "8"}, 0, 0},
      {"pa.png", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel", "-depth", "8"}, 0, 0},
      {"p16.png", {"-depth", "16"}, 0, 1},
      {"q.jpg", {"-quality", "85"}, 0, 0},
      {"g.gif", {}, 0, 0},
      {"t.tif", {"-compress", "lzw", "-depth", "8"}, 0, 0},
      {"t16.tif", {"-depth", "16"}, 0, 1},
      {"b.bmp", {"-depth", "8"}, 0, 0},
      {"ba.bmp", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "70%", "+channel", "-depth", "8"}, 0, 0},
      {"b3.bmp", {"-depth", "8", "-type", "Palette", "-define", "bmp:format=bmp3"}, 0, 0},
      {"i.ico", {"-depth", "8"}, 0, 0},
      {"ia.ico", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "-depth", "8"}, 0, 0},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"convert", "-seed", "3", "-size", "23x17", "plasma:fractal"};
    args.insert(args.end(), c.make.begin(), c.make.end());
    args.push_back(c.file);
    ASSERT_EQ(run(args, cwd).status, 0) << c.file;
    Loaded l = load(dir / c.file);
    ASSERT_TRUE(l.job && l->ok) << c.file;
    const std::optional<Picture> theirs = convert_frame(cwd, c.file + "[0]", 23, 17);
    ASSERT_TRUE(theirs) << c.file;
    const picture_fixture::Difference d = picture_fixture::compare(l->picture, *theirs);
    EXPECT_LE(d.max, c.tolerance) << c.file << ": " << d.differing << " pixels differ";
  }
}

// TGA: ImageMagick 6.9 writes its rows top first into files whose header says they are stored
// from the bottom, and reads such files the same way, against the format and every other reader
// (ffmpeg, gdk-pixbuf). So files stored from the top (ffmpeg's) are compared with convert, and
// ImageMagick's own with ffmpeg's reading of them.
TEST(Image_Jobs, Tga_Pixels_Equal_Convert_And_Ffmpeg) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  ASSERT_EQ(run({"convert", "-seed", "3", "-size", "23x17", "plasma:fractal", "-depth", "8", "src.png"}, cwd).status,
            0);
  ASSERT_EQ(run({"convert", "src.png", "-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel",
                 "-depth", "8", "PNG32:srca.png"},
                cwd)
                .status,
            0);
  struct Case {
    std::vector<std::string> make;
    std::string file;
    bool from_top;  // compared with convert; else with ffmpeg
  } cases[] = {
      {{"ffmpeg", "-v", "error", "-i", "src.png", "-pix_fmt", "bgr24", "f24.tga"}, "f24.tga", true},
      {{"ffmpeg", "-v", "error", "-i", "srca.png", "-pix_fmt", "bgra", "f32.tga"}, "f32.tga", true},
      {{"ffmpeg", "-v", "error", "-i", "src.png", "-pix_fmt", "gray", "fg.tga"}, "fg.tga", true},
      {{"ffmpeg", "-v", "error", "-i", "src.png", "-pix_fmt", "rgb555le", "f15.tga"}, "f15.tga", true},
      {{"convert", "src.png", "-depth", "8", "i24.tga"}, "i24.tga", false},
      {{"convert", "src.png", "-depth", "8", "-compress", "RLE", "ir.tga"}, "ir.tga", false},
      {{"convert", "srca.png", "-depth", "8", "ia.tga"}, "ia.tga", false},
      {{"convert", "src.png", "-depth", "8", "-type", "Palette", "im.tga"}, "im.tga", false},
      {{"convert", "src.png", "-colorspace", "Gray", "-depth", "8", "ig.tga"}, "ig.tga", false},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(c.make, cwd).status, 0) << c.file;
    Loaded l = load(dir / c.file);
    ASSERT_TRUE(l.job && l->ok) << c.file;
    std::optional<Picture> theirs;
    if (c.from_top) {
      theirs = convert_frame(cwd, c.file, 23, 17);
    } else {
      const project_test::Program_Run r =
          run({"ffmpeg", "-v", "error", "-i", c.file, "-f", "rawvideo", "-pix_fmt", "rgba", "-"}, cwd);
      if (r.status == 0 && r.out.size() == size_t(23 * 17 * 4))
        theirs = Picture{23, 17, std::vector<uint8_t>(r.out.begin(), r.out.end())};
    }
    ASSERT_TRUE(theirs) << c.file;
    const picture_fixture::Difference d = picture_fixture::compare(l->picture, *theirs);
    EXPECT_EQ(d.max, 0) << c.file << ": " << d.differing << " pixels differ";
  }
}

// Icon files list every image and show the largest; ImageMagick reads ICO, icns2png (icnsutils)
// reads ICNS, whose large images png2icns stores as JPEG 2000.
TEST(Image_Jobs, Icons_Show_Their_Largest_Image) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  const int sides[] = {16, 32, 128, 256, 512, 1024};
  std::vector<std::string> pngs;
  for (int side : sides) {
    const std::string name = "i" + std::to_string(side) + ".png";
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    ASSERT_EQ(run({"convert", "-size", size, "radial-gradient:orange-navy", "-alpha", "set", "-channel", "A", "-fx",
                   "i/w", "+channel", "-depth", "8", "PNG32:" + name},
                  cwd)
                  .status,
              0);
    pngs.push_back(name);
  }
  std::vector<std::string> make = {"png2icns", "t.icns"};
  make.insert(make.end(), pngs.begin(), pngs.end());
  ASSERT_EQ(run(make, cwd).status, 0);
  std::filesystem::create_directory(dir / "out");
  ASSERT_EQ(run({"icns2png", "-x", "-o", "out", "t.icns"}, cwd).status, 0);
  // ImageMagick stores the small ones as bitmaps and the 256 one as PNG.
  ASSERT_EQ(run({"convert", "i16.png", "i32.png", "i256.png", "i128.png", "-depth", "8", "t.ico"}, cwd).status, 0);

  struct Case {
    std::string file;
    std::vector<int> listed;
    int64_t shown;
  } cases[] = {{"t.icns", {16, 32, 128, 256, 512, 1024}, 5}, {"t.ico", {16, 32, 256, 128}, 2}};
  for (const Case &c : cases) {
    Loaded l = load(dir / c.file);
    ASSERT_TRUE(l.job && l->ok) << c.file;
    ASSERT_EQ(l->frames.size(), c.listed.size()) << c.file;
    for (size_t i = 0; i < c.listed.size(); i++) {
      EXPECT_EQ(l->frames[i].width, c.listed[i]) << c.file << " " << i;
      EXPECT_EQ(l->frames[i].delay, 0.0f);
    }
    EXPECT_EQ(l->index, c.shown) << c.file;
    for (size_t i = 0; i < c.listed.size(); i++) {
      const int side = c.listed[i];
      std::optional<Picture> ours = platform::image_decode(l->source.get(), int(i));
      ASSERT_TRUE(ours) << c.file << " " << i;
      std::optional<Picture> theirs;
      if (c.file == "t.ico") {
        theirs = convert_frame(cwd, "t.ico[" + std::to_string(i) + "]", side, side);
      } else {
        const std::string s = std::to_string(side);
        theirs = read_png(cwd, "out/t_" + s + "x" + s + "x32.png");
      }
      ASSERT_TRUE(theirs) << c.file << " " << i;
      const picture_fixture::Difference d = picture_fixture::compare(*ours, *theirs);
      EXPECT_EQ(d.max, 0) << c.file << " image " << i << ": " << d.differing << " pixels differ";
    }
    EXPECT_EQ(picture_fixture::compare(l->picture, *platform::image_decode(l->source.get(), int(c.shown))).max, 0);
  }
}

TEST(Image_Jobs, Tiff_Pages_Are_Frames_Equal_To_Convert) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  ASSERT_EQ(
      run({"convert", "-size", "9x7", "xc:red", "-size", "12x5", "gradient:white-black", "-depth", "8", "pages.tif"},
          cwd)
          .status,
      0);
  app::Image_View view;
  view.path = dir / "pages.tif";
  app::image_load(view);
  app::Image_Job *job = take(view);
  ASSERT_TRUE(job && job->ok);
  ASSERT_EQ(job->frames.size(), 2u);
  EXPECT_EQ(job->frames[1].width, 12);
  // The view decodes further frames from the source it keeps.
  std::optional<Picture> second = platform::image_decode(job->source.get(), 1);
  ASSERT_TRUE(second);
  const std::optional<Picture> theirs = convert_frame(cwd, "pages.tif[1]", 12, 5);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(picture_fixture::compare(*second, *theirs).max, 0);
  app::image_job_free(job);
}

TEST(Image_Jobs, Pdf_Pages_Rotation_And_Pixels_Like_Pdftocairo) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  picture_fixture::make_pdf(dir / "flat.pdf",
                            {{300, 200, {"First page"}}, {400, 250, {"Second page"}}, {300, 200, {"Third page"}}});
  ASSERT_EQ(run({"qpdf", "flat.pdf", "--rotate=+90:2", "doc.pdf"}, cwd).status, 0);
  app::Image_View view;
  view.path = dir / "doc.pdf";
  view.index = 1;
  app::image_load(view);
  app::Image_Job *job = take(view);
  ASSERT_TRUE(job && job->ok);
  ASSERT_EQ(job->frames.size(), 3u);
  EXPECT_EQ(job->frames[0].width, 300);
  EXPECT_EQ(job->frames[1].width, 250);
  EXPECT_EQ(job->frames[1].height, 400);
  EXPECT_EQ(job->index, 1);
  EXPECT_FLOAT_EQ(job->scale_used, 2.0f);
  ASSERT_EQ(job->picture.width, 500);
  ASSERT_EQ(job->picture.height, 800);
  ASSERT_EQ(run({"pdftocairo", "-png", "-r", "144", "-f", "2", "-l", "2", "-singlefile", "doc.pdf", "p2"}, cwd).status,
            0);
  const std::optional<Picture> theirs = read_png(cwd, "p2.png");
  ASSERT_TRUE(theirs);
  const picture_fixture::Difference d = picture_fixture::compare(job->picture, *theirs);
  EXPECT_LE(d.mean, 0.5);
  EXPECT_LT(double(d.differing), 0.02 * 500 * 800);
  adopt(view, job);
  ASSERT_TRUE(view.document);

  // Page 3 of a file that has since lost it: the reload shows page 1.
  view.index = 2;
  picture_fixture::make_pdf(dir / "doc.pdf", {{300, 200, {"One"}}, {300, 200, {"Two"}}});
  app::image_load(view);
  job = take(view);
  ASSERT_TRUE(job && job->ok);
  EXPECT_EQ(job->frames.size(), 2u);
  EXPECT_EQ(job->index, 0);
  adopt(view, job);

  // A page of the open document at another scale reuses it.
  view.index = 1;
  app::pdf_request(view, false, 1.0f);
  job = take(view);
  ASSERT_TRUE(job && job->ok);
  EXPECT_FALSE(job->fresh);
  EXPECT_EQ(job->document, view.document);
  EXPECT_EQ(job->picture.width, 300);
  EXPECT_EQ(job->index, 1);
  app::image_job_free(job);
  app::pdf_forget(view);
}

TEST(Image_Jobs, Svg_Equals_Rsvg_Convert_And_Svgz_Members_Join) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  const std::string svg = DRAWING;
  dir.write("d.svg", svg);
  const size_t half = svg.size() / 2;
  dir.write("two.svgz", gzip_member(svg.substr(0, half)) + gzip_member(svg.substr(half), 9));
  ASSERT_EQ(run({"rsvg-convert", "-z", "2", "-o", "d.png", "d.svg"}, cwd).status, 0);
  const std::optional<Picture> theirs = read_png(cwd, "d.png");
  ASSERT_TRUE(theirs);
  for (const char *file : {"d.svg", "two.svgz"}) {
    Loaded l = load(dir / file);
    ASSERT_TRUE(l.job && l->ok) << file;
    EXPECT_EQ(l->text, svg) << file;
    ASSERT_EQ(l->frames.size(), 1u);
    EXPECT_EQ(l->frames[0].width, 60);
    EXPECT_EQ(l->frames[0].height, 40);
    EXPECT_FLOAT_EQ(l->scale_used, 2.0f);
    EXPECT_EQ(picture_fixture::compare(l->picture, *theirs).max, 0) << file;
  }
}

TEST(Image_Jobs, Svg_Past_The_Longest_Side_Renders_At_The_Largest_Scale_That_Fits) {
  test_support::Temp_Dir dir;
  dir.write("wide.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="50">)"
                        R"(<rect width="20000" height="50" fill="navy"/></svg>)");
  Loaded l = load(dir / "wide.svg");
  ASSERT_TRUE(l.job && l->ok);
  EXPECT_EQ(l->frames[0].width, 20000);
  EXPECT_EQ(l->picture.width, 16384);
  EXPECT_FLOAT_EQ(l->scale_used, 16384.0f / 20000.0f);
}

// The gzip reader against gzip itself, and every way a member can be damaged.
TEST(Gunzip, Members_Checks_And_The_Limit) {
  test_support::Temp_Dir dir;
  const std::string a = "first member's text ", b = std::string(70000, 'x') + " second";
  const std::string two = gzip_member(a) + gzip_member(b);
  std::string bad_crc = gzip_member(a);
  bad_crc[bad_crc.size() - 6] ^= 1;
  std::string bad_length = gzip_member(a);
  bad_length[bad_length.size() - 2] ^= 1;
  struct Case {
    const char *what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"one member", gzip_member(a), true},
      {"two members", two, true},
      {"empty member", gzip_member(""), true},
      {"cut in the second member", two.substr(0, two.size() - 9), false},
      {"cut in its trailer", gzip_member(a).substr(0, gzip_member(a).size() - 3), false},
      {"CRC-32 wrong", bad_crc, false},
      {"length wrong", bad_length, false},
      {"garbage after a member", gzip_member(a) + "garbage", false},
      {"not gzip", "plain text", false},
      {"nothing", "", false},
  };
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(app::gunzip(c.bytes, out), c.ok) << c.what;
    const std::string path = dir.write("case.gz", c.bytes);
    const project_test::Program_Run theirs = run({"gzip", "-dc", path}, dir.path.string());
    // gzip reads what it can and answers 2 (a warning) for trailing garbage: only 0 is a good file.
    EXPECT_EQ(theirs.status == 0, c.ok) << c.what;
    if (c.ok)
      EXPECT_EQ(out, theirs.out) << c.what;
    else
      EXPECT_TRUE(out.empty()) << c.what;
  }
  std::string out;
  EXPECT_TRUE(app::gunzip(gzip_member(b), out, int64_t(b.size())));
  EXPECT_FALSE(app::gunzip(gzip_member(b), out, int64_t(b.size()) - 1));
  EXPECT_TRUE(out.empty());
}

// A few kilobytes that inflate past the limit fail as damaged, and the job's memory stays near it.
TEST(Image_Jobs, Svgz_Bomb_Fails_As_Damaged) {
  test_support::Temp_Dir dir;
  std::string body = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><!-- )";
  body += std::string(size_t(app::SVGZ_LIMIT), ' ');
  body += "--></svg>";
  const std::string bomb = gzip_member(body, 9);
  body.clear();
  body.shrink_to_fit();
  ASSERT_LT(bomb.size(), size_t(1) << 20);
  dir.write("bomb.svgz", bomb);
  Loaded l = load(dir / "bomb.svgz");
  ASSERT_TRUE(l.job);
  EXPECT_FALSE(l->ok);
  EXPECT_EQ(app::image_job_error(*l.job), app::IMAGE_DAMAGED);
  EXPECT_TRUE(l->text.empty());
}

TEST(Image_Jobs, Drawing_Scene_Converts_Then_Renders) {
  const std::string scene = R"({"type":"excalidraw","version":2,"elements":[
    {"type":"rectangle","id":"r","x":10,"y":10,"width":80,"height":40,"strokeColor":"#1e1e1e",
     "backgroundColor":"transparent","fillStyle":"solid","strokeWidth":2,"roughness":0,"opacity":100,"seed":7}
  ],"appState":{"viewBackgroundColor":"#ffffff"}})";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {{scene, true}, {"{elements: 3}", false}, {"not json5 {", false}};
  for (const Case &c : cases) {
    app::Image_View view;
    view.path = "/nowhere/scene.excalidraw";
    view.vector = view.preview = view.excalidraw = true;
    std::string text = c.text;
    app::vector_request(view, &text, false, true, 1.0f);
    app::Image_Job *job = take(view);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_NE(job->text.find("<svg"), std::string::npos);
      EXPECT_GT(job->picture.width, 0);
    } else {
      EXPECT_TRUE(job->text.empty());
    }
    EXPECT_FALSE(job->size_tried);  // a given text reads no file
    app::image_job_free(job);
  }
}

namespace {

// A pen stroke of `points` points zigzagging 200 units up and down, 3 apart: each adds about 370
// bytes to the one path of its outline.
std::string zigzag_stroke(int points) {
  std::string p;
  for (int i = 0; i < points; i++)
    p += (i ? ",[" : "[") + std::to_string(i * 3) + "," + std::to_string(i * 37 % 200) + "]";
  return R"({"type":"excalidraw","elements":[{"id":"pen","type":"freedraw","x":0,"y":0,"strokeColor":"#1e1e1e",)"
         R"("strokeWidth":2,"roughness":1,"opacity":100,"seed":1,"simulatePressure":true,"points":[)" +
         p + "]}]}";
}

std::string hachured_square(int side) {
  return R"({"type":"excalidraw","elements":[{"id":"big","type":"rectangle","x":0,"y":0,"width":)" +
         std::to_string(side) + R"(,"height":)" + std::to_string(side) +
         R"(,"strokeColor":"#1e1e1e","backgroundColor":"#ffc9c9","fillStyle":"hachure","strokeWidth":1,)"
         R"("roughness":1,"opacity":100,"seed":7}]})";
}

}  // namespace

// Large valid drawings draw, also once the path of one stroke passes the 10 MB the SVG reader
// allows a document from outside, and again at another scale from the converted text; a shape past
// the generator's bound makes the view say which shape passed which limit.
TEST(Image_Jobs, Large_Drawings_Draw_Or_Name_The_Limit_They_Pass) {
  struct Row {
    const char *what;
    std::string scene;
    float scale;  // 0: the size only (a square of 300,000 units of hachure draws for minutes)
    bool ok;
  } rows[] = {
      {"a stroke whose path is over 10 MB", zigzag_stroke(30000), 0.01f, true},
      {"hachure just under the bound", hachured_square(312000), 0, true},
      {"hachure just over the bound", hachured_square(318000), 0.01f, false},
  };
  for (Row &row : rows) {
    app::Image_View view;
    view.path = "/nowhere/large.excalidraw";
    view.vector = view.preview = view.excalidraw = true;
    app::vector_request(view, &row.scene, false, true, row.scale);
    app::Image_Job *job = take(view);
    ASSERT_TRUE(job) << row.what;
    EXPECT_EQ(job->ok, row.ok) << row.what;
    EXPECT_EQ(job->scene_limit, !row.ok) << row.what;
    if (row.ok && row.scale > 0) {
      EXPECT_GT(job->picture.width, 0) << row.what;
      EXPECT_GT(job->text.size(), size_t(7'000'000)) << row.what;
    }
    view.job = job;
    app::image_take(view, 0);  // frees the job
    if (!row.ok) {
      EXPECT_EQ(view.error,
                "The drawing is past a limit (the rectangle \"big\" passes the limit of 1,000,000 "
                "points and lines one shape may have).");
      continue;
    }
    EXPECT_EQ(view.error, "") << row.what;
    if (row.scale == 0)
      continue;
    // Read again for another scale, from the converted text the view keeps (its size only: the
    // drawing was drawn above).
    ASSERT_FALSE(view.svg_text.empty()) << row.what;
    app::vector_request(view, nullptr, false, false, 0);
    app::Image_Job *again = take(view);
    ASSERT_TRUE(again) << row.what;
    EXPECT_TRUE(again->ok) << row.what;
    app::image_job_free(again);
  }
}

// Requests fired while jobs render: each abandons the one before; all of them are freed in the end.
TEST(Image_Jobs, A_Thousand_Requests_Leave_Nothing_Behind) {
  test_support::Temp_Dir dir;
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600">)";
  for (int i = 0; i < 400; i++)
    svg += "<circle cx=\"" + std::to_string(i * 2) + "\" cy=\"300\" r=\"" + std::to_string(50 + i % 200) +
           "\" fill=\"none\" stroke=\"teal\"/>";
  svg += "</svg>";
  dir.write("busy.svg", svg);
  picture_fixture::make_pdf(dir / "doc.pdf", {{300, 200, {"One"}}, {300, 200, {"Two"}}});
  ASSERT_EQ(run({"convert", "-size", "64x64", "xc:red", "r.png"}, dir.path.string()).status, 0);
  const int64_t before = app::image_jobs_alive();
  app::Image_View svg_view, pdf_view, raster_view;
  svg_view.path = dir / "busy.svg";
  pdf_view.path = dir / "doc.pdf";
  raster_view.path = dir / "r.png";
  for (int i = 0; i < 1000; i++) {
    switch (i % 4) {
    case 0: app::vector_request(svg_view, nullptr, i % 8 == 0, false, 1.0f + float(i % 5)); break;
    case 1: app::image_load(pdf_view); break;
    case 2: app::image_load(raster_view); break;
    default:
      if (pdf_view.job && pdf_view.job->state.load() == 1) {
        adopt(pdf_view, std::exchange(pdf_view.job, nullptr));
        app::pdf_text_start(pdf_view);
      }
      app::pdf_request(pdf_view, false, 0.5f + float(i % 3));
    }
  }
  for (app::Image_View *v : {&svg_view, &pdf_view, &raster_view}) {
    app::image_abandon(*v);
    app::pdf_forget(*v);
  }
  EXPECT_TRUE(jobs_freed(before));
}

// A program that ends waits for the jobs its views let go of: they end on their own threads,
// inside the decoders' libraries, whose state the end of the process destroys.
TEST(Image_Jobs, TheEndOfTheProgramWaitsForTheJobsLetGoOf) {
  test_support::Temp_Dir dir;
  picture_fixture::make_pdf(dir / "doc.pdf", {{300, 200, {"One"}}, {300, 200, {"Two"}}});
  std::vector<app::Image_View> views(8);
  for (app::Image_View &v : views) {
    v.path = dir / "doc.pdf";
    app::pdf_request(v, true, 2.0f);
  }
  ASSERT_GT(app::image_jobs_alive(), 0);
  for (app::Image_View &v : views) app::image_abandon(v);
  EXPECT_TRUE(app::image_jobs_wait_freed(120000)) << app::image_jobs_alive() << " still running";
  EXPECT_EQ(app::image_jobs_alive(), 0);
  // Nothing left: it answers at once.
  EXPECT_TRUE(app::image_jobs_wait_freed(0));
}

namespace {

// Samples on a thread of its own the most pictures alive at once: the bitmaps being drawn and the
// one the test holds as waiting for the texture (`pending`).
struct Bitmap_Watch {
  std::atomic<bool> done{false};
  std::atomic<int64_t> pending{0}, most{0};
  std::thread thread{[this] {
    while (!done.load()) {
      most.store(std::max(most.load(), platform::bitmap_contexts_alive() + pending.load()));
      std::this_thread::yield();
    }
  }};
  int64_t stop() {
    done.store(true);
    if (thread.joinable())
      thread.join();
    return most.load();
  }
  ~Bitmap_Watch() { stop(); }
};

}  // namespace

// Zooming a large picture back and forth as the view asks for it (a new scale once no job runs):
// the picture waiting for the texture and the one being drawn, never more.
TEST(Image_Jobs, Zooming_Keeps_At_Most_Two_Bitmaps) {
  test_support::Temp_Dir dir;
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="750">)";
  for (int i = 0; i < 100; i++)
    svg += "<circle cx=\"" + std::to_string(i * 10) + "\" cy=\"375\" r=\"" + std::to_string(25 + i * 3) +
           "\" fill=\"rgba(0,128,128,0.2)\" stroke=\"navy\" stroke-width=\"3\"/>";
  svg += "</svg>";
  dir.write("large.svg", svg);
  const int64_t before = app::image_jobs_alive();
  app::Image_View view;
  view.path = dir / "large.svg";
  app::image_load(view);
  Bitmap_Watch watch;
  // Ten seconds of it, and at least a few dozen pictures however slow the build.
  const auto end = Clock::now() + std::chrono::seconds(10), deadline = Clock::now() + std::chrono::seconds(300);
  int requests = 0;
  const float scales[] = {0.5f, 1.0f, 2.0f, 1.5f, 0.75f};
  while ((Clock::now() < end || requests < 25) && Clock::now() < deadline) {
    if (view.job && view.job->state.load() == 1) {
      app::Image_Job *job = std::exchange(view.job, nullptr);
      watch.pending.store(job->picture.pixels.empty() ? 0 : 1);
      view.pending = std::move(job->picture);  // waits for the texture until the next picture
      adopt(view, job);
    }
    if (!view.job)
      app::vector_request(view, nullptr, false, false, scales[requests++ % 5]);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  app::image_abandon(view);
  EXPECT_TRUE(jobs_freed(before));
  EXPECT_GE(requests, 25);
  EXPECT_LE(watch.stop(), 2);
  RecordProperty("requests", requests);
}

// Requests faster than the pictures draw (a preview followed while typing, a zoom dragged): each
// drops the job before it, which may be drawing. The pictures alive, waiting for the texture or
// being drawn, are never more than two, and the last request's picture comes.
TEST(Image_Jobs, Dropped_Jobs_Keep_At_Most_Two_Bitmaps) {
  test_support::Temp_Dir dir;
  // Short to read, long to draw: blurred shapes.
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="750">)"
                    R"(<filter id="b"><feGaussianBlur stdDeviation="30"/></filter>)";
  for (int i = 0; i < 8; i++)
    svg +=
        "<circle filter=\"url(#b)\" cx=\"" + std::to_string(100 + i * 100) + "\" cy=\"375\" r=\"300\" fill=\"teal\"/>";
  svg += "</svg>";
  dir.write("blurred.svg", svg);
  const int64_t before = app::image_jobs_alive();
  app::Image_View view;
  view.path = dir / "blurred.svg";
  Bitmap_Watch watch;
  const float scales[] = {0.5f, 1.0f, 0.75f, 1.25f};
  for (int i = 0; i < 100; i++) {
    if (view.job && view.job->state.load() == 1) {
      app::Image_Job *job = std::exchange(view.job, nullptr);
      watch.pending.store(job->picture.pixels.empty() ? 0 : 1);
      view.pending = std::move(job->picture);  // waits for the texture until the next picture
      adopt(view, job);
    }
    app::vector_request(view, nullptr, i == 0, false, scales[i % 4]);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  app::Image_Job *last = take(view);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->ok);
  EXPECT_GT(last->picture.width, 0) << "the last request is drawn";
  app::image_job_free(last);
  EXPECT_TRUE(jobs_freed(before));
  EXPECT_LE(watch.stop(), 2);
  EXPECT_EQ(platform::bitmap_contexts_alive(), 0);
}

// A job let go of before it draws makes no bitmap: it looks before it allocates and before it
// draws, and ends there.
TEST(Image_Jobs, Abandoned_Jobs_Draw_Nothing) {
  test_support::Temp_Dir dir;
  picture_fixture::make_pdf(dir / "doc.pdf", {{300, 200, {"One"}}});
  const std::string svg = dir.write("d.svg", DRAWING);
  for (bool abandoned : {false, true}) {
    auto *job = new app::Image_Job;
    job->path = svg;
    job->vector = job->fresh = true;
    job->scale = 2;
    job->state.store(abandoned ? 2 : 0);
    app::vector_draw(*job);
    EXPECT_TRUE(job->ok) << "the picture's size is known all the same";
    EXPECT_EQ(job->picture.pixels.empty(), abandoned);
    EXPECT_EQ(job->scale_used > 0, !abandoned);
    EXPECT_EQ(platform::bitmap_contexts_alive(), 0);
    app::image_job_free(job);
  }
  // Through the job's own thread: an abandoned one frees itself, having drawn nothing.
  const int64_t before = app::image_jobs_alive();
  for (int i = 0; i < 50; i++) {
    app::Image_View view;
    view.path = dir / "doc.pdf";
    app::image_load(view);
    app::image_abandon(view);
  }
  EXPECT_TRUE(jobs_freed(before));
}

namespace {

int64_t status_kib(const char *field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0)
      return std::atoll(line.c_str() + std::strlen(field));
  return -1;
}

struct Child_Result {
  int64_t grown = -1;  // bytes of peak resident memory above the child's start
  int width = 0, height = 0;
};

// A job run in a child, on the child's own thread: what it made and the memory it took.
Child_Result job_in_child(const std::string &path) {
  int fds[2];
  if (pipe(fds) != 0)
    return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int64_t start = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    Child_Result r;
    app::Image_View view;
    view.path = path;
    app::image_load(view);
    app::Image_Job *mine = take(view);
    if (mine && mine->ok) {
      r.width = mine->picture.width;
      r.height = mine->picture.height;
      r.grown = (status_kib("VmHWM:") - start) * 1024;
    }
    app::image_job_free(mine);
    (void)!write(fds[1], &r, sizeof r);
    _exit(0);
  }
  close(fds[1]);
  Child_Result r;
  if (pid < 0 || read(fds[0], &r, sizeof r) != sizeof r)
    r = {};
  close(fds[0]);
  int status = 0;
  if (pid > 0)
    waitpid(pid, &status, 0);
  return r;
}

#if defined(__SANITIZE_ADDRESS__)
// The resident memory one byte the program allocates and writes costs under AddressSanitizer (its
// shadow and the red zones around the block besides the byte), measured in a child over 256 MiB.
double resident_per_byte_in_child() {
  int fds[2];
  if (pipe(fds) != 0)
    return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    constexpr size_t SIZE = size_t(256) << 20;
    const int64_t start = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    std::vector<uint8_t> block(SIZE, 1);
    double per_byte = double((status_kib("VmHWM:") - start) * 1024) / double(SIZE);
    per_byte += block[SIZE / 2] - 1;  // the block is used
    (void)!write(fds[1], &per_byte, sizeof per_byte);
    _exit(0);
  }
  close(fds[1]);
  double per_byte = 0;
  if (pid < 0 || read(fds[0], &per_byte, sizeof per_byte) != sizeof per_byte)
    per_byte = 0;
  close(fds[0]);
  int status = 0;
  if (pid > 0)
    waitpid(pid, &status, 0);
  return per_byte;
}
#endif

}  // namespace

// Pictures past the budget decode within it, taking the picture's memory and a bounded working
// set besides the file's own bytes. Under AddressSanitizer a byte costs what the sanitizer adds to
// it, measured first (about 1.003 resident bytes a byte here), and the bound is that many times the
// same sum.
TEST(Image_Jobs, Huge_Files_Decode_Within_The_Budget_In_A_Child) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the peak is measured in a child forked from this process, which has threads by then (the "
                  "renderers'); ThreadSanitizer ends such a child when it starts the job's thread";
#endif
#if defined(__SANITIZE_ADDRESS__)
  const double per_byte = resident_per_byte_in_child();
  ASSERT_GE(per_byte, 1.0) << "what AddressSanitizer adds to each byte";
  RecordProperty("resident_per_byte", std::to_string(per_byte));
#else
  const double per_byte = 1;
#endif
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  {
    // Written row by row: ImageMagick would hold the whole 400-megapixel picture.
    FILE *f = fopen((dir / "big.png").c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, 20000, 20000, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Byte x of row y is (x / 3 + y) / 64: runs of one value, each set at once (byte by byte, the
    // sanitizer builds' unoptimised test code took longer to make the picture than to decode it).
    std::vector<uint8_t> row(60000);
    for (int y = 0; y < 20000; y++) {
      for (size_t x = 0; x < row.size();) {
        const size_t value = (x / 3 + size_t(y)) >> 6, end = std::min(row.size(), (((value + 1) << 6) - size_t(y)) * 3);
        std::memset(row.data() + x, int(uint8_t(value)), end - x);
        x = end;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
  }
  picture_fixture::write_jpeg(dir / "big.jpg", 30000, 20000);
  constexpr int64_t WORKING_SET = int64_t(64) << 20;
  struct Case {
    std::string file;
    int width, height;
  } cases[] = {{"big.png", 7071, 7071}, {"big.jpg", 8660, 5773}};
  for (const Case &c : cases) {
    const Child_Result r = job_in_child(dir / c.file);
    ASSERT_GE(r.grown, 0) << c.file;
    EXPECT_LE(int64_t(r.width) * r.height, platform::PIXEL_BUDGET) << c.file;
    EXPECT_NEAR(r.width, c.width, 1) << c.file;
    EXPECT_NEAR(r.height, c.height, 1) << c.file;
    const int64_t picture = int64_t(r.width) * r.height * 4;
    const int64_t file = int64_t(std::filesystem::file_size(dir / c.file));
    EXPECT_LE(r.grown, int64_t(per_byte * double(picture + file + WORKING_SET)))
        << c.file << ": " << r.grown << " bytes for a picture of " << picture << " and a file of " << file << " at "
        << per_byte << " resident bytes per byte";
    RecordProperty(c.file + "_peak_bytes", std::to_string(r.grown));
  }
}

// A drawing font none of whose families is installed takes the family fontconfig chooses for them
// or for their class, as fc-match names it: an empty family would draw in the renderer's serif.
TEST(Image_Jobs, Drawing_Fonts_Fall_Back_By_Class_Through_Fontconfig) {
  const std::array<std::string, excalidraw::FONT_COUNT> &fonts = app::excalidraw_fonts();
  for (int id = 0; id < excalidraw::FONT_COUNT; id++) {
    const std::string_view candidates = excalidraw::FONT_CANDIDATES[id];
    if (candidates.empty()) {
      EXPECT_TRUE(fonts[size_t(id)].empty()) << id;
      continue;
    }
    ASSERT_FALSE(fonts[size_t(id)].empty()) << id << ": " << candidates;
    if (!fonts::first_installed_family(candidates).empty())
      continue;
    std::string pattern = std::string(candidates) + "," + std::string(excalidraw::FONT_CLASSES[id]);
    for (size_t at; (at = pattern.find(", ")) != std::string::npos;) pattern.erase(at + 1, 1);
    const project_test::Program_Run fc = run({"fc-match", "-f", "%{family[0]}", pattern}, "/");
    EXPECT_EQ(fonts[size_t(id)], fc.out) << id << ": " << candidates;
  }
}

// The levels a large picture's tiles are given: each pixel the rounded mean of
// the 2 × 2 above it, an odd last column or row left out as a GPU's level sizes leave it, a side
// of 1 taking its one pixel twice, and rows asked for in pieces equal to the whole level.
TEST(Image_Slices, Reduced_Rows_Are_The_Means_Of_Their_Squares) {
  struct Case {
    int width, height;
    std::vector<int> red;       // the level above's red channel, row by row (other channels 0 or 255)
    std::vector<int> expected;  // the level's
  } cases[] = {
      {2, 2, {0, 1, 1, 1}, {1}},  // 3/4 rounds to 1
      {2, 2, {0, 0, 1, 1}, {1}},  // 2/4 rounds up
      {2, 2, {0, 0, 0, 1}, {0}},  // 1/4 rounds down
      {3, 3, {10, 20, 99, 30, 40, 99, 99, 99, 99}, {25}},
      {1, 4, {8, 4, 100, 0}, {6, 50}},  // one column: each pixel twice
      {4, 1, {8, 4, 100, 0}, {6, 50}},  // one row
      {4, 4, {0, 4, 8, 12, 4, 8, 12, 16, 255, 255, 0, 0, 255, 251, 0, 2}, {4, 12, 254, 1}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> above(size_t(c.width) * c.height * 4);
    for (size_t i = 0; i < c.red.size(); i++) {
      above[i * 4] = uint8_t(c.red[i]);
      above[i * 4 + 1] = 0;
      above[i * 4 + 2] = 255;
      above[i * 4 + 3] = uint8_t(255 - c.red[i]);
    }
    const int w = std::max(1, c.width / 2), h = std::max(1, c.height / 2);
    ASSERT_EQ(size_t(w) * h, c.expected.size()) << c.width << "x" << c.height;
    std::vector<uint8_t> whole(size_t(w) * h * 4, 7), pieces(whole.size(), 7);
    app::reduce_rows(above.data(), c.width, c.height, 0, h, whole.data());
    for (int y = 0; y < h; y++)
      app::reduce_rows(above.data(), c.width, c.height, y, 1, pieces.data() + size_t(y) * w * 4);
    EXPECT_EQ(pieces, whole) << c.width << "x" << c.height;
    for (size_t i = 0; i < c.expected.size(); i++) {
      EXPECT_EQ(whole[i * 4], c.expected[i]) << c.width << "x" << c.height << " pixel " << i;
      EXPECT_EQ(whole[i * 4 + 1], 0);
      EXPECT_EQ(whole[i * 4 + 2], 255);
    }
  }
}

// A view with nothing to show says it is loading once its job has run for the set time, and stops
// once the job is taken; the wait starts again with the next job.
TEST(Image_Slices, A_Long_Decode_Says_It_Is_Loading) {
  test_support::Temp_Dir dir;
  picture_fixture::write_jpeg(dir / "a.jpg", 64, 64);
  app::Image_View view;
  view.path = dir / "a.jpg";
  EXPECT_FALSE(app::image_loading_shown(view, 1'000'000'000)) << "no job";
  app::image_load(view);
  ASSERT_TRUE(view.job);
  const int64_t t = 5'000'000'000;
  EXPECT_FALSE(app::image_loading_shown(view, t));
  EXPECT_FALSE(app::image_loading_shown(view, t + app::IMAGE_LOADING_SHOWN_AFTER - 1));
  EXPECT_TRUE(app::image_loading_shown(view, t + app::IMAGE_LOADING_SHOWN_AFTER));
  app::Image_Job *job = take(view);
  ASSERT_TRUE(job);
  EXPECT_FALSE(app::image_loading_shown(view, t + 10 * app::IMAGE_LOADING_SHOWN_AFTER)) << "the job was taken";
  app::image_job_free(job);
  app::image_load(view);
  EXPECT_FALSE(app::image_loading_shown(view, t + 11 * app::IMAGE_LOADING_SHOWN_AFTER)) << "a new wait";
  app::image_abandon(view);
}

namespace {

// Waits for the view's region job to end and takes it.
bool region_taken(app::Image_View &view) {
  if (!test_support::eventually([&] { return !view.region.job || view.region.job->state.load() == 1; }))
    return false;
  app::region_take(view);
  return true;
}

}  // namespace

// A region job decodes the part of a picture past the budget at its own pixels on its thread, with
// the view's source, which it hands back; one stopped midway makes nothing and is asked again; one
// let go of frees itself; a file that does not decode by region is not asked again.
TEST(Region_Jobs, Actual_Pixels_Off_The_Main_Thread) {
  test_support::Temp_Dir dir;
  constexpr int W = 8192, H = 6400;
  const std::string png = dir / "checks.png";
  ASSERT_TRUE(picture_fixture::write_bilevel_png(png, W, H, [](int y) { return uint8_t(y % 2 ? 0x55 : 0xAA); }));
  const int64_t alive = app::image_jobs_alive();
  app::Image_View view;
  view.path = png;
  platform::Opened_Image image = platform::image_open(png);
  ASSERT_TRUE(image.ok);
  view.source = std::move(image.source);
  view.frames = image.frames;
  const platform::Image_Source *source = view.source.get();

  app::region_request(view, {W - 300, H - 200, 300, 200}, 300, 200);
  ASSERT_TRUE(view.region.job);
  EXPECT_FALSE(view.source) << "lent to the job";
  ASSERT_TRUE(region_taken(view));
  EXPECT_EQ(view.source.get(), source) << "handed back";
  EXPECT_FALSE(view.region.unsupported);
  const app::Image_Tiles &t = view.region.tiles;
  ASSERT_EQ(t.width, 300);
  ASSERT_EQ(t.height, 200);
  EXPECT_FLOAT_EQ(view.region.scale, 1);
  int wrong = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 300; x++)
      wrong += t.picture.pixels[(size_t(y) * 300 + size_t(x)) * 4] != ((W - 300 + x + H - 200 + y) % 2 ? 0 : 255);
  EXPECT_EQ(wrong, 0);

  // Half the zoom's pixels: each the mean of two white and two black.
  app::region_request(view, {100, 100, 64, 64}, 32, 32);
  ASSERT_TRUE(region_taken(view));
  ASSERT_EQ(view.region.tiles.width, 32);
  EXPECT_FLOAT_EQ(view.region.scale, 0.5f);
  EXPECT_NEAR(view.region.tiles.picture.pixels[0], 128, 1);

  // Stopped: nothing made, and nothing said against the file.
  app::tiles_release(view.region.tiles);
  app::region_request(view, {0, H - 10, 10, 10}, 10, 10);
  ASSERT_TRUE(view.region.job);
  view.region.job->cancel.store(true);
  ASSERT_TRUE(region_taken(view));
  EXPECT_TRUE(view.region.tiles.tiles.empty());
  EXPECT_FALSE(view.region.unsupported);
  EXPECT_EQ(view.source.get(), source);

  // Let go of while it runs: it ends on its own, with the source it had.
  app::region_request(view, {0, H - 10, 10, 10}, 10, 10);
  app::region_forget(view);
  EXPECT_FALSE(view.region.job);
  EXPECT_TRUE(jobs_freed(alive));
  EXPECT_EQ(app::image_jobs_alive(), alive);

  // Opened by the job itself when the view has no source; a GIF is not decoded by region.
  const std::string gif = dir / "a.gif";
  ASSERT_EQ(picture_fixture::sh("convert -size 64x48 gradient:red-blue " + picture_fixture::quote(gif)).status, 0);
  app::Image_View other;
  other.path = gif;
  app::region_request(other, {0, 0, 8, 8}, 8, 8);
  ASSERT_TRUE(region_taken(other));
  EXPECT_TRUE(other.region.unsupported);
  EXPECT_TRUE(other.source) << "the job's own source is kept";
}
