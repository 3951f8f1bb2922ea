// A PDF's text for the find bar: the extraction job beside pdftotext, the rectangles of byte ranges
// on their pages, the highlights of the shown page, and the extraction's life beside the renderers.
#include "app/viewers/image_view.h"

#include "platform/picture_fixture.h"
#include "project/run_program.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using platform::Picture;

namespace {

project_test::Program_Run run_ref(const std::vector<std::string> &args, const std::string &cwd) {
  static const project_test::Private_Home home("orvex-pdftext");
  return project_test::run_program(args, cwd, home.env());
}

// Opens the document into the view as the image view does once its first job is in.
bool open_pdf(app::Image_View &view, const std::string &path) {
  view.path = path;
  app::image_load(view);
  if (!test_support::eventually([&] { return view.job->state.load() == 1; }, 60))
    return false;
  app::Image_Job *job = std::exchange(view.job, nullptr);
  const bool ok = job->ok && job->document;
  if (ok) {
    app::pdf_forget(view);
    view.document = std::exchange(job->document, nullptr);
    view.frames = job->frames;
    view.index = view.shown = job->index;
  }
  app::image_job_free(job);
  return ok;
}

// Waits for the extraction and takes it as the view's frame does.
bool read_text(app::Image_View &view) {
  return test_support::eventually(
      [&] {
        app::pdf_text_poll(view);
        return !view.text_job;
      },
      120);
}

std::string whole(const app::Image_View &view) { return view.text ? text::to_string(view.text->root) : std::string(); }

// The x advance of a text in the pages' font (DejaVu Sans, 14 points).
double advance(const std::string &s) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return e.x_advance;
}

// Is the pixel dark (text), on a page rendered at 1×?
bool dark(const Picture &p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height)
    return false;
  return p.pixels[(size_t(y) * p.width + x) * 4] < 100;
}

}  // namespace

TEST(Pdf_Text, Pages_Join_With_Blank_Lines_And_Starts) {
  test_support::Temp_Dir dir;
  picture_fixture::make_pdf(dir / "abc.pdf", {{300, 200, {"A"}}, {300, 200, {}}, {300, 200, {"C"}}});
  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "abc.pdf"));
  EXPECT_EQ(app::pdf_text_of(view), app::Pdf_Text::None);
  app::pdf_text_start(view);
  EXPECT_EQ(view.text_state, 1);
  EXPECT_EQ(app::pdf_text_of(view), app::Pdf_Text::Reading);
  EXPECT_TRUE(app::pdf_text_poll(view)) << "the find bar hears of the extraction's start";
  ASSERT_TRUE(read_text(view));
  EXPECT_EQ(view.text_state, 2);
  EXPECT_EQ(app::pdf_text_of(view), app::Pdf_Text::Ready);
  EXPECT_EQ(whole(view), "A\n\n\n\nC");
  EXPECT_EQ(view.page_starts, (std::vector<int64_t>{0, 3, 5}));
  EXPECT_FALSE(app::pdf_text_poll(view)) << "the text came once";
  struct Case {
    int64_t offset, page;
  } pages[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {99, 2}, {-1, 0}};
  for (const Case &c : pages) EXPECT_EQ(app::pdf_page_of(view, c.offset), c.page) << c.offset;
  app::pdf_forget(view);
  EXPECT_EQ(view.text_state, 0);
  EXPECT_EQ(view.text, nullptr);
  EXPECT_TRUE(app::pdf_text_poll(view)) << "and of its going";
}

// Each page's text is pdftotext's for that page (line ends aside).
TEST(Pdf_Text, Page_Text_Equals_Pdftotext) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  picture_fixture::make_pdf(dir / "flat.pdf", {{400, 300, {"Line one of the page", "and its second line"}},
                                               {300, 400, {"Turned: caf\xC3\xA9 na\xC3\xAFve", "x \xF0\x9D\x90\x80 y"}},
                                               {300, 200, {"Last"}}});
  ASSERT_EQ(run_ref({"qpdf", "flat.pdf", "--rotate=+90:2", "doc.pdf"}, cwd).status, 0);
  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "doc.pdf"));
  app::pdf_text_start(view);
  ASSERT_TRUE(read_text(view));
  const std::string all = whole(view);
  ASSERT_EQ(view.page_starts.size(), 3u);
  auto normal = [](std::string s) {
    std::string out;
    for (char c : s)
      if (c != '\f' && c != '\r')
        out += c;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  for (size_t page = 0; page < 3; page++) {
    const int64_t from = view.page_starts[page];
    const int64_t to = page + 1 < 3 ? view.page_starts[page + 1] - 2 : int64_t(all.size());
    const project_test::Program_Run theirs =
        run_ref({"pdftotext", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1), "doc.pdf", "-"}, cwd);
    ASSERT_EQ(theirs.status, 0);
    EXPECT_EQ(normal(all.substr(size_t(from), size_t(to - from))), normal(theirs.out)) << "page " << page + 1;
  }
  app::pdf_forget(view);
}

// A line that runs past the page's right edge: its glyphs on the page, and every line after it,
// are found as pdftotext finds them, and a found word's rectangle lies on its line.
TEST(Pdf_Text, Lines_Past_The_Edge_Are_Read_As_Pdftotext_Reads_Them) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  const std::string wide = "third line runs a little past the page edge";
  ASSERT_GT(40 + advance(wide), 300) << "the fixture's line must overflow";
  ASSERT_LT(40 + advance(wide.substr(0, wide.size() - 5)), 300);
  std::vector<picture_fixture::Page_Spec> pages;
  for (int i = 0; i < 6; i++)
    pages.push_back({300, 200, {"first line", "second line", i % 2 ? wide : "third line", "needle here"}});
  picture_fixture::make_pdf(dir / "wide.pdf", pages);
  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "wide.pdf"));
  app::pdf_text_start(view);
  ASSERT_TRUE(read_text(view));
  const std::string all = whole(view);
  auto count = [](const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  };
  const project_test::Program_Run theirs = run_ref({"pdftotext", "wide.pdf", "-"}, cwd);
  ASSERT_EQ(theirs.status, 0);
  EXPECT_EQ(count(theirs.out, "needle"), 6);
  EXPECT_EQ(count(all, "needle"), count(theirs.out, "needle")) << all;
  EXPECT_EQ(count(all, "past the"), count(theirs.out, "past the")) << all;
  ASSERT_EQ(view.page_starts.size(), 6u);
  for (int page = 0; page < 6; page++) {
    const int64_t at = int64_t(all.find("needle", size_t(view.page_starts[size_t(page)])));
    ASSERT_GE(at, 0) << page;
    const app::Pdf_Match_Rects r = app::pdf_match_rects(view, page, at, at + 6);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.rects.size(), 1u) << page;
    EXPECT_NEAR(r.rects[0].x, 40, 2.5) << page;
    EXPECT_NEAR(r.rects[0].width, advance("needle"), 2.5) << page;
    EXPECT_GT(r.rects[0].y, 60 + 40) << "the fourth line, below the wide one";
    EXPECT_LT(r.rects[0].y, 60 + 60) << page;
  }
  app::pdf_forget(view);
}

TEST(Pdf_Text, Scanned_Pages_Have_No_Text) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  // A "scan": ImageMagick's picture of a page, placed on the PDF page as an image.
  ASSERT_EQ(run_ref({"convert", "-size", "300x200", "xc:white", "-fill", "black", "-draw", "rectangle 20 20 200 40",
                     "scan.png"},
                    cwd)
                .status,
            0);
  cairo_surface_t *image = cairo_image_surface_create_from_png((dir / "scan.png").c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  cairo_surface_t *pdf = cairo_pdf_surface_create((dir / "scan.pdf").c_str(), 300, 200);
  cairo_t *cr = cairo_create(pdf);
  for (int page = 0; page < 2; page++) {
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(pdf);
  cairo_surface_destroy(image);
  EXPECT_EQ(run_ref({"pdftotext", "scan.pdf", "-"}, cwd).out.find_first_not_of("\f\n "), std::string::npos);

  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "scan.pdf"));
  app::pdf_text_start(view);
  ASSERT_TRUE(read_text(view));
  EXPECT_EQ(view.text_state, 3);
  EXPECT_EQ(view.text, nullptr);
  EXPECT_EQ(app::pdf_text_of(view), app::Pdf_Text::None) << "no find bar";
  app::pdf_forget(view);
}

TEST(Utf16_Length, Counts_Units_And_Stray_Bytes) {
  struct Case {
    std::string bytes;
    int64_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"caf\xC3\xA9", 4},
      {"\xE2\x82\xAC", 1},
      {"\xF0\x9D\x90\x80", 2},
      {"a\xF0\x9F\x98\x80z", 4},
      {"\x80", 1},
      {"\xC3", 1},
      {"\xE2\x82", 2},
      {"\xF0\x9D\x90", 3},
      {"\xC0\xAF", 2},
      {"\xED\xA0\x80", 3},
  };
  for (const Case &c : cases) EXPECT_EQ(app::utf16_length(c.bytes), c.units) << testing::PrintToString(c.bytes);
}

// Matches after "é" and after a character outside the Basic Multilingual Plane land on their own
// characters; one over two lines gives two rectangles; on a turned page they lie on the ink.
TEST(Pdf_Text, Match_Rects_Lie_On_Their_Characters) {
  test_support::Temp_Dir dir;
  const std::string cwd = dir.path.string();
  const std::string e_line = "caf\xC3\xA9 target", astral_line = "\xF0\x9D\x90\x80\xF0\x9D\x90\x80 aim here";
  picture_fixture::make_pdf(dir / "flat.pdf",
                            {{400, 300, {e_line, astral_line, "across the", "lines here"}}, {400, 300, {e_line}}});
  ASSERT_EQ(run_ref({"qpdf", "flat.pdf", "--rotate=+90:2", "doc.pdf"}, cwd).status, 0);
  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "doc.pdf"));
  app::pdf_text_start(view);
  ASSERT_TRUE(read_text(view));
  const std::string all = whole(view);
  auto find = [&](const std::string &what, int64_t from = 0) { return int64_t(all.find(what, size_t(from))); };

  // The page's first line starts at (40, 60) in 14-point type.
  struct Case {
    std::string prefix, word;
  } cases[] = {{"caf\xC3\xA9 ", "target"}, {"\xF0\x9D\x90\x80\xF0\x9D\x90\x80 ", "aim"}};
  for (const Case &c : cases) {
    const int64_t at = find(c.prefix + c.word) + int64_t(c.prefix.size());
    ASSERT_GT(at, int64_t(c.prefix.size()) - 1) << c.word;
    const app::Pdf_Match_Rects r = app::pdf_match_rects(view, 0, at, at + int64_t(c.word.size()));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.rects.size(), 1u) << c.word;
    // Within less than a space: a unit miscounted moves it by a character or more.
    EXPECT_NEAR(r.rects[0].x, 40 + advance(c.prefix), 2.5) << c.word;
    EXPECT_NEAR(r.rects[0].width, advance(c.word), 1.5) << c.word;
  }
  const int64_t across = find("the\nlines");
  ASSERT_GE(across, 0) << all;
  const app::Pdf_Match_Rects two = app::pdf_match_rects(view, 0, across, across + 9);
  ASSERT_TRUE(two.ok);
  ASSERT_EQ(two.rects.size(), 2u);
  EXPECT_GT(two.rects[1].y, two.rects[0].y + 10);

  // The turned page: the rectangle covers the word's ink, which now runs down the page.
  const int64_t on_two = find("target", view.page_starts[1]);
  const app::Pdf_Match_Rects turned = app::pdf_match_rects(view, 1, on_two, on_two + 6);
  ASSERT_TRUE(turned.ok);
  ASSERT_EQ(turned.rects.size(), 1u);
  const app::Match_Rect t = turned.rects[0];
  EXPECT_GT(t.height, t.width) << "the line runs down the turned page";
  const platform::Pdf_Render page = platform::pdf_render_page(view.document, 1, 1);
  ASSERT_TRUE(page.ok);
  int inside = 0, around = 0;
  for (int y = int(t.y) - 3; y < int(t.y + t.height) + 3; y++)
    for (int x = int(t.x) - 3; x < int(t.x + t.width) + 3; x++) {
      // Within a point and a half: the smoothed edges of glyphs.
      const bool in = x >= t.x - 1.5 && x < t.x + t.width + 1.5 && y >= t.y - 1.5 && y < t.y + t.height + 1.5;
      if (dark(page.picture, x, y))
        (in ? inside : around)++;
    }
  EXPECT_GT(inside, 40);
  EXPECT_EQ(around, 0) << "ink of the word outside its rectangle";

  // Out of range and text-less views.
  EXPECT_TRUE(app::pdf_match_rects(view, 7, 0, 3).ok);
  EXPECT_TRUE(app::pdf_match_rects(view, 7, 0, 3).rects.empty());
  app::pdf_forget(view);
  EXPECT_TRUE(app::pdf_match_rects(view, 0, 0, 3).ok);
}

// The shown page's highlights: only its matches, the selected one marked, kept while nothing
// changes, rebuilt when the page, the list or the selected match does, and left as they were
// while the document is busy.
TEST(Pdf_Text, Highlights_Of_The_Shown_Page) {
  test_support::Temp_Dir dir;
  picture_fixture::make_pdf(dir / "d.pdf", {{400, 300, {"word and word", "word"}}, {400, 300, {"no match", "word"}}});
  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "d.pdf"));
  app::pdf_text_start(view);
  ASSERT_TRUE(read_text(view));
  const std::string all = whole(view);
  std::vector<ui::Byte_Range> matches;
  for (size_t at = all.find("word"); at != std::string::npos; at = all.find("word", at + 1))
    matches.push_back({int64_t(at), int64_t(at + 4)});
  ASSERT_EQ(matches.size(), 4u);
  view.matches = matches.data();
  view.match_count = int64_t(matches.size());
  view.current_match = 1;
  view.shown = view.index = 0;
  ASSERT_TRUE(app::pdf_rects_update(view));
  ASSERT_EQ(view.rects.size(), 3u);
  EXPECT_FALSE(view.rects[0].current);
  EXPECT_TRUE(view.rects[1].current);
  EXPECT_FALSE(view.rects[2].current);
  EXPECT_GT(view.rects[1].x, view.rects[0].x + 40);

  view.shown = view.index = 1;
  ASSERT_TRUE(app::pdf_rects_update(view));
  ASSERT_EQ(view.rects.size(), 1u);
  EXPECT_FALSE(view.rects[0].current);
  view.current_match = 3;
  ASSERT_TRUE(app::pdf_rects_update(view));
  EXPECT_TRUE(view.rects[0].current);

  // Busy: a renderer holds the document; the old rectangles stay and the rebuild runs again.
  view.shown = view.index = 0;
  {
    std::lock_guard<std::mutex> hold(view.document->lock);
    EXPECT_FALSE(app::pdf_rects_update(view));
    EXPECT_EQ(view.rects.size(), 1u);
  }
  ASSERT_TRUE(app::pdf_rects_update(view));
  EXPECT_EQ(view.rects.size(), 3u);

  // Revealing a match on the other page switches to it and stops an animation; in zoom mode the
  // centre moves onto a match outside the visible part.
  view.selection_start = matches[3].start;
  view.selection_end = matches[3].end;
  view.reveal = true;
  view.playing = true;
  view.fit = false;
  view.scale = 4;
  view.centre[0] = 350;
  view.centre[1] = 250;
  {
    std::lock_guard<std::mutex> hold(view.document->lock);
    app::pdf_reveal(view, 200, 100);
    EXPECT_TRUE(view.reveal) << "tried again next frame";
  }
  app::pdf_reveal(view, 200, 100);
  EXPECT_FALSE(view.reveal);
  EXPECT_EQ(view.index, 1);
  EXPECT_FALSE(view.playing);
  EXPECT_NEAR(view.centre[1], 80 - 5, 8) << "the second line of the page";
  EXPECT_LT(view.centre[0], 100);
  const float kept[2] = {view.centre[0], view.centre[1]};
  view.reveal = true;
  app::pdf_reveal(view, 200, 100);
  EXPECT_EQ(view.centre[0], kept[0]) << "already in view";
  view.fit = true;
  view.centre[0] = 350;
  view.reveal = true;
  app::pdf_reveal(view, 200, 100);
  EXPECT_EQ(view.centre[0], 350) << "fit mode does not scroll";
  app::pdf_forget(view);
  EXPECT_TRUE(view.rects.empty());
  EXPECT_EQ(view.selection_start, -1);
}

// The visible part of the page is given in page points: a match already inside it keeps the view
// where it is at any zoom, one outside it is centred.
TEST(Pdf_Text, Reveal_Measures_The_Visible_Part_In_Page_Points) {
  test_support::Temp_Dir dir;
  picture_fixture::make_pdf(dir / "d.pdf", {{400, 300, {"word"}}});
  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "d.pdf"));
  app::pdf_text_start(view);
  ASSERT_TRUE(read_text(view));
  const app::Pdf_Match_Rects at = app::pdf_match_rects(view, 0, 0, 4);
  ASSERT_TRUE(at.ok);
  ASSERT_EQ(at.rects.size(), 1u);
  const app::Match_Rect word = at.rects[0];  // about (40, 48) to (78, 62)
  struct Case {
    float scale, visible_w, visible_h, cx, cy;
    bool moves;
  } cases[] = {
      // 800 × 400 screen points at 400 %: x 20 to 220 and y 30 to 130 are visible.
      {4, 200, 100, 120, 80, false},
      {4, 200, 100, 200, 80, true},
      // 150 × 100 screen points at 50 %: x 150 to 450 and y 120 to 320, then x 20 to 320 and y 40 to 240.
      {0.5f, 300, 200, 300, 220, true},
      {0.5f, 300, 200, 170, 140, false},
      {1, 80, 40, 60, 55, false},
      {1, 80, 40, 60, 100, true},
  };
  for (const Case &c : cases) {
    view.fit = false;
    view.scale = c.scale;
    view.centre[0] = c.cx, view.centre[1] = c.cy;
    view.selection_start = 0, view.selection_end = 4;
    view.reveal = true;
    app::pdf_reveal(view, c.visible_w, c.visible_h);
    const bool moved = view.centre[0] != c.cx || view.centre[1] != c.cy;
    EXPECT_EQ(moved, c.moves) << "scale " << c.scale << " centre " << c.cx << "," << c.cy;
    if (c.moves) {
      EXPECT_FLOAT_EQ(view.centre[0], word.x + word.width / 2);
      EXPECT_FLOAT_EQ(view.centre[1], word.y + word.height / 2);
    }
  }
  app::pdf_forget(view);
}

// A reload while the text is read cancels the extraction; the new document's starts afresh.
TEST(Pdf_Text, Reload_Cancels_And_Restarts_The_Extraction) {
  test_support::Temp_Dir dir;
  std::vector<picture_fixture::Page_Spec> pages;
  for (int i = 0; i < 400; i++) pages.push_back({300, 200, {"page " + std::to_string(i)}});
  picture_fixture::make_pdf(dir / "long.pdf", pages);
  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "long.pdf"));
  app::pdf_text_start(view);
  app::Pdf_Text_Job *first = view.text_job;
  app::image_load(view);
  EXPECT_TRUE(first->cancel.load()) << "the reload stops it";
  // The reloaded document is adopted: the old text is forgotten and read again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (view.job->state.load() != 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  app::Image_Job *job = std::exchange(view.job, nullptr);
  ASSERT_TRUE(job->ok && job->fresh && job->document);
  app::pdf_forget(view);
  view.document = std::exchange(job->document, nullptr);
  app::image_job_free(job);
  app::pdf_text_start(view);
  EXPECT_NE(view.text_job, nullptr);
  ASSERT_TRUE(read_text(view));
  EXPECT_EQ(view.text_state, 2);
  EXPECT_EQ(view.page_starts.size(), 400u);
  app::pdf_forget(view);
}

// While a long document's text is read and its pages render, the main thread's work for the view
// (taking results, the highlights, the reveal, new requests) goes on; and while another thread holds
// the document for as long as it likes, that work still never waits for it.
TEST(Pdf_Text, Main_Thread_Never_Waits_For_Extraction_Or_Rendering) {
  test_support::Temp_Dir dir;
  std::vector<picture_fixture::Page_Spec> pages;
  for (int i = 0; i < 500; i++)
    pages.push_back({400, 300, {"page " + std::to_string(i) + " word", "another line with a word"}});
  picture_fixture::make_pdf(dir / "500.pdf", pages);
  app::Image_View view;
  ASSERT_TRUE(open_pdf(view, dir / "500.pdf"));
  app::pdf_text_start(view);
  std::vector<ui::Byte_Range> matches;
  int64_t renders = 0, turn = 0;
  // One frame's work of the view.
  auto frame = [&] {
    app::pdf_text_poll(view);
    if (view.job && view.job->state.load() == 1) {
      app::Image_Job *job = std::exchange(view.job, nullptr);
      view.shown = job->index;
      renders += job->ok;
      app::image_job_free(job);
    }
    if (!view.job) {
      view.index = (view.index + 37) % 500;
      app::pdf_request(view, false, 1.5f);
    }
    if (view.text) {
      const std::string all = text::slice_string(view.text->root, 0, std::min<int64_t>(text::length(view.text), 4000));
      matches.clear();
      for (size_t at = all.find("word"); at != std::string::npos; at = all.find("word", at + 1))
        matches.push_back({int64_t(at), int64_t(at + 4)});
      view.matches = matches.data();
      view.match_count = int64_t(matches.size());
      view.current_match = turn % 3;
      view.shown = view.index = 0;
      app::pdf_rects_update(view);
      view.selection_start = matches[size_t(turn) % matches.size()].start;
      view.selection_end = view.selection_start + 4;
      view.reveal = true;
      view.fit = turn % 2;
      view.scale = 2;
      app::pdf_reveal(view, 300, 200);
    }
    turn++;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((view.text_job || renders < 20) && std::chrono::steady_clock::now() < deadline) {
    frame();
    std::this_thread::yield();
  }
  ASSERT_EQ(view.text_job, nullptr);
  EXPECT_EQ(view.text_state, 2);
  EXPECT_GE(renders, 20);

  // A renderer that takes its time: the frames go on all the while (a frame that waited for the
  // document would hold the count where it is until the holder's deadline).
  std::atomic<int64_t> while_held{0};
  std::atomic<bool> held{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> hold(view.document->lock);
    held.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (while_held.load() < 50 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    held.store(false);
  });
  while (!held.load()) std::this_thread::yield();
  for (int i = 0; i < 50; i++) {
    frame();
    if (held.load())
      while_held.fetch_add(1);
  }
  holder.join();
  EXPECT_EQ(while_held.load(), 50) << "frames that went on while the document was held";
  app::image_abandon(view);
  app::pdf_forget(view);
  const auto freed = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app::image_jobs_alive() > 0 && std::chrono::steady_clock::now() < freed) std::this_thread::yield();
  EXPECT_EQ(app::image_jobs_alive(), 0);
}
