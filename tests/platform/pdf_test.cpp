#include "platform/pdf.h"

#include "picture_fixture.h"
#include "support/temp_dir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

using picture_fixture::compare;
using picture_fixture::quote;
using picture_fixture::sh;
using platform::Picture;

namespace {

// The page turned as `rotate` says (written as given, -270 included), through qpdf's editable form.
void rotate_pages(const std::string &path, const std::vector<std::pair<int, int>> &page_rotations) {
  const std::string qdf = path + ".qdf";
  ASSERT_EQ(sh("qpdf --qdf --object-streams=disable " + quote(path) + " " + quote(qdf)).status, 0);
  std::string text = test_support::read_all(qdf);
  // The page objects in order: each "/Type /Page\n" gets its /Rotate.
  size_t at = 0;
  int page = 0;
  for (;;) {
    at = text.find("/Type /Page\n", at);
    if (at == std::string::npos)
      break;
    page++;
    for (auto [p, r] : page_rotations)
      if (p == page)
        text.insert(at, "/Rotate " + std::to_string(r) + "\n  ");
    at = text.find("/Type /Page\n", at) + 12;
  }
  std::ofstream(qdf, std::ios::binary) << text;
  // qpdf mends the cross-reference table the insertions moved.
  sh("qpdf " + quote(qdf) + " " + quote(path));
}

std::string squeeze(const std::string &s) {
  std::string out;
  for (char c : s) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
    if (space) {
      if (!out.empty() && out.back() != ' ')
        out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
// The box of the dark pixels inside the region (pixels).
Ink ink_in(const Picture &p, int rx0, int ry0, int rx1, int ry1) {
  Ink k;
  for (int y = std::max(0, ry0); y < std::min(p.height, ry1); y++)
    for (int x = std::max(0, rx0); x < std::min(p.width, rx1); x++)
      if (p.pixels[(size_t(y) * p.width + x) * 4] < 100) {
        k.x0 = std::min(k.x0, x);
        k.y0 = std::min(k.y0, y);
        k.x1 = std::max(k.x1, x + 1);
        k.y1 = std::max(k.y1, y + 1);
      }
  return k;
}

class Pdf : public ::testing::Test {
 protected:
  test_support::Temp_Dir dir;
  std::string path;
  void SetUp() override {
    path = dir / "doc.pdf";
    picture_fixture::make_pdf(path, {{595.3, 841.9, {"Hello page one", "second line here"}},
                                     {595.3, 841.9, {"Turned a quarter"}},
                                     {595.3, 841.9, {"Turned back"}},
                                     {595.3, 841.9, {"Upside down"}},
                                     {612, 792, {"Letter page"}}});
    rotate_pages(path, {{2, 90}, {3, -270}, {4, 180}});
  }
};

}  // namespace

TEST_F(Pdf, Pages_List_The_Crop_Box_Turned_By_The_Rotation) {
  ASSERT_TRUE(platform::load_pdfkit());
  platform::Pdf_Document *d = platform::pdf_open_file(path);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(platform::pdf_page_count(d), 5);
  const std::vector<platform::Image_Frame> frames = platform::pdf_pages(d);
  const int want[5][2] = {{596, 842}, {842, 596}, {842, 596}, {596, 842}, {612, 792}};
  ASSERT_EQ(frames.size(), 5u);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(frames[i].width, want[i][0]) << "page " << i;
    EXPECT_EQ(frames[i].height, want[i][1]) << "page " << i;
    EXPECT_EQ(frames[i].delay, 0.0f);
  }
  EXPECT_FALSE(platform::pdf_render_page(d, 5, 1).ok) << "page 5 of 5";
  EXPECT_FALSE(platform::pdf_render_page(d, -1, 1).ok);
  EXPECT_TRUE(platform::pdf_render_page(d, 4, 1).ok);
  EXPECT_EQ(platform::pdf_page_text(d, 5), "");
  platform::pdf_close(d);
}

// Every page at 2× beside pdftoppm at 144 dots an inch (poppler's other renderer: the edges of
// glyphs are smoothed a little differently), and its text beside pdftotext.
TEST_F(Pdf, Pages_Agree_With_Pdftoppm_And_Pdftotext) {
  platform::Pdf_Document *d = platform::pdf_open_file(path);
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 5; i++) {
    const platform::Pdf_Render r = platform::pdf_render_page(d, i, 2);
    ASSERT_TRUE(r.ok) << i;
    EXPECT_EQ(r.scale, 2);
    const picture_fixture::Run ppm =
        sh("pdftoppm -r 144 -f " + std::to_string(i + 1) + " -l " + std::to_string(i + 1) + " " + quote(path));
    const std::optional<Picture> theirs = picture_fixture::read_netpbm(ppm.out);
    ASSERT_TRUE(theirs) << i;
    ASSERT_EQ(r.picture.width, theirs->width) << "page " << i;
    ASSERT_EQ(r.picture.height, theirs->height) << "page " << i;
    const picture_fixture::Difference diff = compare(r.picture, *theirs);
    EXPECT_LT(diff.mean, 0.5) << "page " << i;
    EXPECT_LT(double(diff.differing) / (double(theirs->width) * theirs->height), 0.01) << "page " << i;
    // Opaque white where nothing is drawn.
    EXPECT_EQ(r.picture.pixels[3], 255);
    const std::string text =
        sh("pdftotext -f " + std::to_string(i + 1) + " -l " + std::to_string(i + 1) + " " + quote(path) + " -").out;
    EXPECT_EQ(squeeze(platform::pdf_page_text(d, i)), squeeze(text)) << "page " << i;
  }
  platform::pdf_close(d);
}

// A range's rectangles cover the ink of its characters on the displayed page, one per line.
TEST_F(Pdf, Text_Rects_Cover_The_Ink_Of_The_Range) {
  platform::Pdf_Document *d = platform::pdf_open_file(path);
  ASSERT_NE(d, nullptr);
  struct Case {
    int page;
    int64_t start, length;
    size_t lines;
  };
  const Case cases[] = {{0, 0, 5, 1}, {0, 6, 4, 1}, {0, 0, 30, 2}, {1, 0, 6, 1}, {2, 7, 4, 1}, {3, 0, 6, 1}};
  for (const Case &c : cases) {
    const platform::Pdf_Rects rects = platform::pdf_text_rects(d, c.page, c.start, c.length);
    ASSERT_TRUE(rects.ok);
    ASSERT_EQ(rects.rects.size(), c.lines) << "page " << c.page << " start " << c.start;
    const platform::Pdf_Render r = platform::pdf_render_page(d, c.page, 1);
    for (const platform::Pdf_Rect &b : rects.rects) {
      // The ink inside the rectangle (grown by two points) must lie within it (grown by two, for
      // the smoothed edges of glyphs), and fill a good part of it.
      const Ink k = ink_in(r.picture, int(b.x) - 2, int(b.y) - 2, int(b.x + b.width) + 2, int(b.y + b.height) + 2);
      ASSERT_GE(k.x1, 0) << "no ink under the rectangle on page " << c.page;
      EXPECT_GE(k.x0, b.x - 2) << c.page;
      EXPECT_GE(k.y0, b.y - 2) << c.page;
      EXPECT_LE(k.x1, b.x + b.width + 2) << c.page;
      EXPECT_LE(k.y1, b.y + b.height + 2) << c.page;
      // A turned page's lines run down it.
      const bool across = b.width >= b.height;
      EXPECT_GT(across ? k.y1 - k.y0 : k.x1 - k.x0, std::min(b.width, b.height) * 0.4) << c.page;
      EXPECT_GT(across ? k.x1 - k.x0 : k.y1 - k.y0, std::max(b.width, b.height) * 0.6) << c.page;
    }
  }
  EXPECT_TRUE(platform::pdf_text_rects(d, 9, 0, 3).ok);
  EXPECT_TRUE(platform::pdf_text_rects(d, 9, 0, 3).rects.empty());
  EXPECT_TRUE(platform::pdf_text_rects(nullptr, 0, 0, 3).ok);
  platform::pdf_close(d);
}

// Ranges count UTF-16 units: a character outside the Basic Multilingual Plane takes two.
TEST(Pdf_Text, Ranges_Count_Utf16_Units) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "astral.pdf";
  // U+1D400 MATHEMATICAL BOLD CAPITAL A, then "bc".
  picture_fixture::make_pdf(path, {{300,
                                    200,
                                    {"a\xF0\x9D\x90\x80"
                                     "bc"}}});
  platform::Pdf_Document *d = platform::pdf_open_file(path);
  ASSERT_NE(d, nullptr);
  const std::string text = platform::pdf_page_text(d, 0);
  ASSERT_NE(text.find("\xF0\x9D\x90\x80"), std::string::npos) << text;
  // "b" is unit 3 (a = 0, the bold A = 1 and 2).
  const platform::Pdf_Rects b = platform::pdf_text_rects(d, 0, 3, 1);
  const platform::Pdf_Rects bc = platform::pdf_text_rects(d, 0, 3, 2);
  const platform::Pdf_Rects a = platform::pdf_text_rects(d, 0, 0, 1);
  ASSERT_EQ(b.rects.size(), 1u);
  ASSERT_EQ(bc.rects.size(), 1u);
  ASSERT_EQ(a.rects.size(), 1u);
  EXPECT_FLOAT_EQ(b.rects[0].x, bc.rects[0].x);
  EXPECT_GT(bc.rects[0].width, b.rects[0].width * 1.5);
  EXPECT_GT(b.rects[0].x, a.rects[0].x + a.rects[0].width + 4) << "the bold A lies between a and b";
  platform::pdf_close(d);
}

TEST(Pdf_Open, Not_A_Document) {
  test_support::Temp_Dir dir;
  EXPECT_EQ(platform::pdf_open_file(dir.path.string()), nullptr);
  EXPECT_EQ(platform::pdf_open_file(dir / "missing.pdf"), nullptr);
  EXPECT_EQ(platform::pdf_open_file(dir.write("a.pdf", "%PDF-1.4\nnot really\n")), nullptr);
  EXPECT_EQ(platform::pdf_open_file(dir.write("b.pdf", "plain text")), nullptr);
  platform::pdf_close(nullptr);
}

TEST(Pdf_Open, Holders_Share_One_Record) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "doc.pdf";
  picture_fixture::make_pdf(path, {{200, 100, {"shared"}}});
  platform::Pdf_Document *d = platform::pdf_open_file(path);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->refs.load(), 1);
  platform::pdf_retain(d);
  std::thread other([d] {
    EXPECT_EQ(squeeze(platform::pdf_page_text(d, 0)), "shared");
    platform::pdf_close(d);
  });
  other.join();
  EXPECT_EQ(platform::pdf_page_count(d), 1);
  platform::pdf_close(d);
}

// The view's rectangle query never waits: while another thread holds the document it answers not
// ok at once.
TEST(Pdf_Lock, Text_Rects_Never_Wait) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "doc.pdf";
  picture_fixture::make_pdf(path, {{200, 100, {"busy"}}});
  platform::Pdf_Document *d = platform::pdf_open_file(path);
  ASSERT_NE(d, nullptr);
  {
    std::lock_guard<std::mutex> held(d->lock);
    bool ok = true;
    std::thread view([&] { ok = platform::pdf_text_rects(d, 0, 0, 4).ok; });
    view.join();
    EXPECT_FALSE(ok);
  }
  EXPECT_TRUE(platform::pdf_text_rects(d, 0, 0, 4).ok);
  EXPECT_EQ(platform::pdf_text_rects(d, 0, 0, 4).rects.size(), 1u);
  platform::pdf_close(d);
}

// A renderer beside the text extractor on a document of 200 pages: the extractor takes the document
// once a page and steps aside while a renderer waits, so that no render waits behind more than the
// page being read when it asked (a slack of one more for a renderer descheduled between reading
// the count and asking).
TEST(Pdf_Lock, Renderers_Wait_At_Most_One_Page_Of_Extraction) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "long.pdf";
  std::vector<picture_fixture::Page_Spec> pages;
  for (int p = 0; p < 200; p++) {
    picture_fixture::Page_Spec s{400, 1000, {}};
    for (int l = 0; l < 45; l++)
      s.lines.push_back("page " + std::to_string(p) + " line " + std::to_string(l) + " of words and more words here");
    pages.push_back(s);
  }
  picture_fixture::make_pdf(path, pages);
  platform::Pdf_Document *d = platform::pdf_open_file(path);
  ASSERT_NE(d, nullptr);
  platform::pdf_retain(d);
  std::atomic<int> extracted{0};
  std::atomic<bool> stop{false};
  std::thread extractor([&] {
    for (int round = 0; !stop.load(); round++)
      for (int p = 0; p < 200 && !stop.load(); p++) {
        platform::pdf_page_text(d, p);
        extracted.fetch_add(1);
      }
    platform::pdf_close(d);
  });
  // Wait for the extractor to be under way.
  while (extracted.load() < 2) std::this_thread::yield();
  int worst = 0;
  for (int i = 0; i < 40; i++) {
    // Each render asks while the extractor is at work (renderers come first, so without this gap
    // back-to-back renders would keep it out).
    const int gap = extracted.load();
    while (extracted.load() < gap + 2) std::this_thread::yield();
    // Counted from the moment a renderer has announced itself, as the render call does first: a
    // render thread the scheduler holds back before it announces would otherwise count pages the
    // extractor was free to read. The page in progress may end; no other may begin.
    d->waiting.fetch_add(1);
    const int before = extracted.load();
    const platform::Pdf_Render r = platform::pdf_render_page(d, i * 5, 0.25);
    const int after = extracted.load();
    d->waiting.fetch_sub(1);
    d->cond.notify_all();
    ASSERT_TRUE(r.ok);
    worst = std::max(worst, after - before);
  }
  stop = true;
  extractor.join();
  EXPECT_LE(worst, 1) << "pages extracted while one page was rendered";
  EXPECT_GE(extracted.load(), 80);
  platform::pdf_close(d);
}
