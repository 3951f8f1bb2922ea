// The viewer choice: the name tests over their tables, and the content tests on real files.
#include "app/viewers/viewer_choice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

using test_support::Temp_Dir;

TEST(Viewer_Choice, Tables) {
  EXPECT_EQ(app::VIDEO_FORMATS.size(), 26u);
  EXPECT_EQ(app::IMAGE_FORMATS.size(), 19u);
  for (const app::Video_Format &f : app::VIDEO_FORMATS) EXPECT_EQ(app::path_extension("x" + std::string(f.ext)), f.ext);
  for (const app::Image_Format &f : app::IMAGE_FORMATS) EXPECT_EQ(app::path_extension("x" + std::string(f.ext)), f.ext);
}

TEST(Viewer_Choice, NameTests) {
  struct Case {
    const char *path, *extension, *video, *image;
    bool archive, certificate, icon;
  } cases[] = {
      {"Clip.MP4", ".mp4", "MP4", "", false, false, false},
      {"/v/clip.mp4", ".mp4", "MP4", "", false, false, false},
      {"clip.mp4.part", ".part", "", "", false, false, false},
      {"movie.flv", ".flv", "Flash Video", "", false, false, false},
      {"a.MKV", ".mkv", "Matroska", "", false, false, false},
      {"song.opus", ".opus", "Opus", "", false, false, false},
      {"x.m2ts", ".m2ts", "MPEG-2 TS", "", false, false, false},
      {".mp4", ".mp4", "MP4", "", false, false, false},
      {"x.", ".", "", "", false, false, false},
      {"a.b/c", "", "", "", false, false, false},
      {"a.png/b", "", "", "", false, false, false},
      {"", "", "", "", false, false, false},
      {"icon.ICO", ".ico", "", "ICO", false, false, true},
      {"icon.icns", ".icns", "", "ICNS", false, false, true},
      {"icon.png", ".png", "", "PNG", false, false, false},
      {"p.JPEG", ".jpeg", "", "JPEG", false, false, false},
      {"d.svgz", ".svgz", "", "SVG", false, false, false},
      {"art.ai", ".ai", "", "Illustrator", false, false, false},
      {"data.tar.gz", ".gz", "", "", true, false, false},
      {"DATA.TGZ", ".tgz", "", "", true, false, false},
      {"backup.TAR.GZ", ".gz", "", "", true, false, false},
      {"x.7z", ".7z", "", "", true, false, false},
      {".zip", ".zip", "", "", true, false, false},
      {"x.tar.zst", ".zst", "", "", true, false, false},
      {"x.gz", ".gz", "", "", false, false, false},
      {"x.zip/", "", "", "", false, false, false},
      {"site.CRT", ".crt", "", "", false, true, false},
      {"k.pem", ".pem", "", "", false, true, false},
      {"k.der", ".der", "", "", false, true, false},
      {"k.cer", ".cer", "", "", false, true, false},
      {"k.p12", ".p12", "", "", false, false, false},
      // The Kelvin sign lower-cases to "k": the extension is lower-cased as Unicode text.
      {"a.m\xE2\x84\xAAv", ".mkv", "Matroska", "", false, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(app::path_extension(c.path), c.extension) << c.path;
    EXPECT_EQ(app::video_format(c.path), c.video) << c.path;
    EXPECT_EQ(app::image_format(c.path), c.image) << c.path;
    EXPECT_EQ(app::is_archive_path(c.path), c.archive) << c.path;
    EXPECT_EQ(app::is_certificate_path(c.path), c.certificate) << c.path;
    EXPECT_EQ(app::is_icon_path(c.path), c.icon) << c.path;
  }
  EXPECT_EQ(app::video_engine("movie.flv"), app::Video_Engine::Unsupported);
  EXPECT_TRUE(app::is_video_path("movie.flv"));
  EXPECT_EQ(app::video_engine("a.webm"), app::Video_Engine::Builtin);
  EXPECT_EQ(app::video_engine("a.mov"), app::Video_Engine::System);
  EXPECT_EQ(app::video_engine("a.txt"), app::Video_Engine::Unsupported);
  EXPECT_TRUE(app::is_video_path("/no/such/x.m2ts")) << "by name alone";
}

// Three 188-byte packets' sync bytes, and TypeScript under the same extension.
TEST(Viewer_Choice, TransportStreamSniff) {
  Temp_Dir dir;
  auto stream = [](size_t size) {
    std::string s(size, '\x01');
    for (size_t at : {size_t(0), size_t(188), size_t(376)})
      if (at < size)
        s[at] = 0x47;
    return s;
  };
  std::string one_wrong = stream(564);
  one_wrong[376] = 0x48;
  const std::string fifo = dir / "pipe.ts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool video;
  } cases[] = {
      {dir.write("clip.ts", stream(564)), true},
      {dir.write("long.MTS", stream(100000)), true},
      {dir.write("short.ts", stream(563)), false},
      {dir.write("notes.ts", "export const x: number = 1;\n" + std::string(600, ' ')), false},
      {dir.write("wrong.ts", one_wrong), false},
      {dir.write("empty.ts", ""), false},
      {dir / "missing.ts", false},
      {fifo, false},
      {dir.path.string() + "/dir.ts", false},
  };
  std::filesystem::create_directory(dir.path / "dir.ts");
  for (const Case &c : cases) EXPECT_EQ(app::is_video_path(c.path), c.video) << c.path;
}

TEST(Viewer_Choice, ContentTest) {
  Temp_Dir dir;
  auto zero_at = [](size_t at, size_t size) {
    std::string s(size, 'a');
    s[at] = '\0';
    return s;
  };
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string key =
      "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIBvh+5uWx2Vx6kDW0UQm/YWFR81w2iDrHGmVFT6Qb8fO\n"
      "-----END PRIVATE KEY-----\n";
  std::string big_crt(2 * 1048576, 'a');
  std::string bad_der = std::string("\x30\x82\x01\x00", 4) + std::string(40, '\x02');
  struct Case {
    std::string path;
    app::Editor_Kind kind;
  } cases[] = {
      {dir.write("at8191", zero_at(8191, 9000)), app::Editor_Kind::Hex},
      {dir.write("at8192", zero_at(8192, 9000)), app::Editor_Kind::Text},
      {dir.write("at0", zero_at(0, 1)), app::Editor_Kind::Hex},
      {dir.write("empty", ""), app::Editor_Kind::Text},
      {dir.write("plain.txt", "hello\n"), app::Editor_Kind::Text},
      {dir.write("utf16le.txt", std::string("\xFF\xFEh\0i\0", 6)), app::Editor_Kind::Text},
      {dir.write("utf16be.txt", std::string("\xFE\xFF\0h\0i", 6)), app::Editor_Kind::Text},
      {dir.write("no-bom.txt", std::string("h\0i\0", 4)), app::Editor_Kind::Hex},
      {dir.write("key.pem", key), app::Editor_Kind::Text},
      {dir.write("big.crt", big_crt), app::Editor_Kind::Text},
      {dir.write("bad.der", bad_der), app::Editor_Kind::Certificate},  // a certificate that ends early
      {dir.write("junk.der", std::string("\x30\x03\x02\x01\x00", 5)), app::Editor_Kind::Hex},
      {dir / "missing", app::Editor_Kind::Text},
      {fifo, app::Editor_Kind::Text},
      {dir.path.string(), app::Editor_Kind::Text},
  };
  for (const Case &c : cases) EXPECT_EQ(app::content_editor(c.path), c.kind) << c.path;
  EXPECT_FALSE(app::is_certificate_file(dir / "key.pem"));
  EXPECT_FALSE(app::is_certificate_file(dir / "big.crt"));
  EXPECT_TRUE(app::is_certificate_file(dir / "bad.der"));
  EXPECT_FALSE(app::is_certificate_file(dir / "junk.der")) << "whole, and no certificate";
}

TEST(Viewer_Choice, ImageFormatOfBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string head;
    const char *format;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "PNG"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "JPEG"},
      {"GIF89a\x01\0"s, "GIF"},
      {"GIF87a"s, "GIF"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "WebP"},
      {"RIFF\x24\0\0\0WAVEfmt "s, ""},
      {"II*\0\x08\0\0\0"s, "TIFF"},
      {"MM\0*\0\0\0\x08"s, "TIFF"},
      {"%PDF-1.7\n"s, "PDF"},
      {"\xFF\x0A\xFA"s, "JPEG XL"},
      {"\0\0\0\x0CJXL \r\n\x87\n"s, "JPEG XL"},
      {"\0\0\0\x1C"
       "ftypavif\0\0\0\0"s,
       "AVIF"},
      {"\0\0\0\x18"
       "ftypheic\0\0\0\0"s,
       "HEIC"},
      {"\0\0\0\x18"
       "ftypmif1\0\0\0\0"s,
       "HEIF"},
      {"\0\0\0\x18"
       "ftypisom\0\0\0\0"s,
       ""},
      {"icns\0\0\x10\0"s, "ICNS"},
      {"BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s, "BMP"},
      {"BMW is a car, not a bitmap"s, ""},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, ""},
      {""s, ""},
      {"\x89PN"s, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(app::image_format_of_bytes(c.head), c.format) << c.head;
}

TEST(Viewer_Choice, ImageFileFormatGoesByContentWhereTheNameDisagrees) {
  Temp_Dir dir;
  const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  const std::string jpeg = "\xFF\xD8\xFF\xE0\0\x10JFIF\0";
  struct Case {
    std::string path;
    const char *format;
  } cases[] = {
      {dir.write("doc.png", pdf), "PDF"},
      {dir.write("photo.png", jpeg), "JPEG"},
      {dir.write("photo.jpeg", jpeg), "JPEG"},
      {dir.write("logo.ai", pdf), "Illustrator"},
      {dir.write("picture.heif", std::string("\0\0\0\x18"
                                             "ftypheic\0\0\0\0",
                                             16)),
       "HEIF"},
      {dir.write("picture.heic", std::string("\0\0\0\x1C"
                                             "ftypavif\0\0\0\0",
                                             16)),
       "AVIF"},
      {dir.write("drawing.svg", "<svg/>"), "SVG"},
      {dir.write("targa.tga", std::string("\0\0\x02\0", 4)), "TGA"},
      {dir.write("empty.png", ""), "PNG"},
      {dir / "missing.png", "PNG"},
  };
  for (const Case &c : cases) EXPECT_EQ(app::image_file_format(c.path), c.format) << c.path;
}

}
