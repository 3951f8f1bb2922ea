// The find bar over a PDF in an image tab, in a real window under Xvfb: Ctrl+F and a typed query
// search the PDF's extracted text, the counts under each option equal grep's over pdftotext's text,
// stepping reveals a match on another page (the page changed, the zoomed view moved onto it), the
// bar searches by itself once text that was still being read arrives, and a PDF without text
// offers no bar. Run under tools/capture it also saves the bar over a page with its highlights:
//   ORVEX_BIN=build/release/tests/app_pdf_find_window_test tools/capture OUTDIR
#include "../app_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/commands/commands.h"
#include "app/documents/find.h"
#include "app/documents/open.h"
#include "app/shell/features.h"
#include "app/shell/window.h"
#include "app/viewers/image_draw.h"
#include "app/viewers/image_view.h"
#include "app/viewers/image_zoom.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "project/run_program.h"
#include "support/temp_dir.h"

namespace {

// Two Letter pages. The first has "orange" in three cases and inside "oranges"; the second has
// "orange" near its bottom, far from what a zoomed view of its top shows.
constexpr const char *TWO_PAGES =
    "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
    "72 700 moveto (orange pear Orange) show\n72 660 moveto (ORANGE oranges and orangeade) show\n"
    "72 620 moveto (an orange_peel) show showpage\n"
    "72 700 moveto (the second page) show\n72 90 moveto (plum orange) show showpage\n";

struct Pdf_Find_Window : app_window::Window_Test {
  void SetUp() override {
    start("{}\n");
    open_main(1000, 700);
  }
  bool wait(const std::string &what, const std::function<bool()> &done) {
    return Window_Test::wait(what, done, [&] {
      return "label \"" + w->find_bar.label + "\", " + std::to_string(w->find.matches.size()) + " matches, bar " +
             (w->find_bar.open ? "open" : "closed");
    });
  }
  // The font goes into the file: a PDF that only names Helvetica is drawn here in a wider stand-in
  // than the widths the text's boxes come from, and the highlights would fall short of the ink.
  bool make_pdf(const std::string &postscript, const std::string &name) {
    dir.write("p.ps", postscript);
    project_test::Program_Run run =
        project_test::run_program({"gs", "-q", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/prepress", "-sPAPERSIZE=letter",
                                   "-o", dir / name, dir / "p.ps"},
                                  dir.path, {});
    EXPECT_EQ(run.status, 0) << run.out;
    return run.status == 0;
  }
  // How many times grep, with `flags`, finds `pattern` in pdftotext's text of the file.
  int64_t grep_count(const std::string &file, const std::string &flags, const std::string &pattern) {
    project_test::Program_Run run = project_test::run_program(
        {"bash", "-c", "pdftotext " + file + " - | grep " + flags + " '" + pattern + "' | wc -l"}, dir.path, {});
    EXPECT_EQ(run.status, 0) << run.out;
    return std::atoll(run.out.c_str());
  }
  app::Tab *open_pdf(const std::string &path) {
    app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Image, path, false);
    EXPECT_TRUE(tab && tab->image);
    return tab;
  }
  bool text_ready(app::Tab *tab) {
    return wait("the page shown and its text read", [&] {
      const app::Image_View &v = *tab->image;
      return v.texture.id && v.shown == v.index && tab->pdf_text == app::Pdf_Text::Ready;
    });
  }
  // Ctrl+F, then the query typed into the bar's field.
  bool find(const std::string &query) {
    return key("ctrl+f") && wait("the query field to take the keyboard", [&] { return w->find_bar.input_focused; }) &&
           type(query);
  }
  // The bar's counter once the search of the whole query is in: "k of count".
  bool counted(int64_t count) {
    const std::string tail = " of " + std::to_string(count);
    return wait("the counter to end in \"" + tail + "\"", [&] {
      const std::string &l = w->find_bar.label;
      return int64_t(w->find.matches.size()) == count && l.size() > tail.size() &&
             l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
    });
  }
  // The view's picture area on the screen, as the pane lays it out.
  struct Area {
    float x0, y0, x1, y1;
  };
  Area area() {
    return {w->content[0], w->content[1], w->content[0] + w->content[2],
            w->content[1] + w->content[3] - app::TOOLBAR_BAND};
  }
  // The selected match's highlight on the screen, when the shown page has one.
  bool current_on_screen(const app::Image_View &v, Area &out) {
    const Area a = area();
    const float cx = (a.x0 + a.x1) / 2, cy = (a.y0 + a.y1) / 2;
    for (const app::Match_Rect &r : v.rects)
      if (r.current) {
        out.x0 = cx + (r.x - v.centre[0]) * v.scale, out.y0 = cy + (r.y - v.centre[1]) * v.scale;
        out.x1 = out.x0 + r.width * v.scale, out.y1 = out.y0 + r.height * v.scale;
        return true;
      }
    return false;
  }
};

TEST_F(Pdf_Find_Window, CountsUnderEachOptionEqualGrepOverPdftotext) {
  ASSERT_TRUE(make_pdf(TWO_PAGES, "fruit.pdf"));
  app::Tab *tab = open_pdf(dir / "fruit.pdf");
  ASSERT_TRUE(text_ready(tab));
  EXPECT_TRUE(app::command_enabled(w, "actions.find"));
  ASSERT_TRUE(find("orange"));
  ASSERT_TRUE(counted(grep_count("fruit.pdf", "-oi", "orange")));
  EXPECT_EQ(w->find.matches.size(), 7u) << "the fixture's own count";
  EXPECT_TRUE(w->find_bar.preview) << "no replace row, no find in selection";
  if (std::getenv("ORVEX_CAPTURE_DIR")) {
    app::Image_View &v = *tab->image;
    ASSERT_TRUE(wait("the first page's highlights", [&] { return v.shown == 0 && v.rects.size() == 6; }));
    fixture::announce_capture("pdf-find-matches");
  }

  // Each option as the bar's chord turns it on or off, beside grep's flag for it.
  struct Case {
    std::string chord, flags;
  } cases[] = {
      {"ctrl+alt+c", "-o"},    // Match Case on
      {"ctrl+alt+w", "-ow"},   // and Whole Word
      {"ctrl+alt+c", "-oiw"},  // Match Case off again
      {"ctrl+alt+w", "-oi"},   // both off
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(key(c.chord));
    ASSERT_TRUE(counted(grep_count("fruit.pdf", c.flags, "orange"))) << c.chord;
  }
  // A regular expression, typed over the query.
  ASSERT_TRUE(key("ctrl+alt+r"));
  ASSERT_TRUE(key("BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace") && type("or[a-z]nge[a-z]+"));
  ASSERT_TRUE(counted(grep_count("fruit.pdf", "-oiE", "or[a-z]nge[a-z]+")));
  EXPECT_EQ(w->find.matches.size(), 2u) << "oranges, orangeade";

  // Nothing replaces in a PDF.
  const int64_t before = int64_t(w->find.matches.size());
  app::find_replace_all(w);
  app::find_replace_one(w);
  ASSERT_TRUE(counted(before));
}

// Stepping past the first page's matches shows the second page, and in a zoomed view moves it onto
// the match; stepping on from the last match wraps round to the first page, and back from the
// first to the last.
TEST_F(Pdf_Find_Window, SteppingRevealsTheSecondPagesMatch) {
  ASSERT_TRUE(make_pdf(TWO_PAGES, "fruit.pdf"));
  app::Tab *tab = open_pdf(dir / "fruit.pdf");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(text_ready(tab));
  app::run_command(w, "orvex.imagePreview.actualSize");
  for (int i = 0; i < 3; i++) app::run_command(w, "imagePreview.zoomIn");
  ASSERT_FLOAT_EQ(v.zoom, 3);
  const float top[2] = {v.centre[0], v.centre[1]};
  ASSERT_TRUE(find("orange"));
  ASSERT_TRUE(counted(7));
  // Match Case: four on page 1, one on page 2.
  ASSERT_TRUE(key("ctrl+alt+c"));
  const int64_t count = grep_count("fruit.pdf", "-o", "orange");
  ASSERT_TRUE(counted(count));
  ASSERT_TRUE(
      wait("the first match selected on page 1", [&] { return w->find_bar.label == "1 of " + std::to_string(count); }));
  EXPECT_EQ(v.index, 0);
  for (int64_t k = 2; k <= count; k++) {
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(wait("match " + std::to_string(k),
                     [&] { return w->find_bar.label == std::to_string(k) + " of " + std::to_string(count); }));
  }
  // The last match is page 2's, near its bottom: the page changes and the view moves onto it.
  Area hl{}, a = area();
  ASSERT_TRUE(wait("page 2 drawn with the selected match in view",
                   [&] { return v.index == 1 && v.shown == 1 && current_on_screen(v, hl); }));
  EXPECT_GE(hl.x0, a.x0);
  EXPECT_LE(hl.x1, a.x1);
  EXPECT_GE(hl.y0, a.y0);
  EXPECT_LE(hl.y1, a.y1);
  EXPECT_GT(v.centre[1], top[1] + 200) << "moved from the page's middle down to the match";
  EXPECT_FALSE(v.fit);
  if (std::getenv("ORVEX_CAPTURE_DIR"))
    fixture::announce_capture("pdf-find");

  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(wait("round to the first match, on page 1",
                   [&] { return w->find_bar.label == "1 of " + std::to_string(count) && v.index == 0; }));
  // And back: before the first match is the last, on page 2.
  app::run_command(w, "editor.action.previousMatchFindAction");
  ASSERT_TRUE(wait("back round to the last match, on page 2", [&] {
    return w->find_bar.label == std::to_string(count) + " of " + std::to_string(count) && v.index == 1;
  }));
}

// The bar opened while the text is still being read says so, counts nothing and steps nowhere;
// when the text comes in it searches by itself.
TEST_F(Pdf_Find_Window, TextArrivingLateIsSearchedByItself) {
  ASSERT_TRUE(make_pdf(TWO_PAGES, "fruit.pdf"));
  app::Tab *tab = open_pdf(dir / "fruit.pdf");
  app::Image_View &v = *tab->image;
  // The document is held from before the view takes it, so the extraction, which starts then,
  // waits for it. No loop turn runs until the lock is held: a turn would take the job.
  const int64_t give_up = platform::now_ns() + fixture::wait_timeout_ms() * 1000000;
  while ((!v.job || v.job->state.load() != 1) && platform::now_ns() < give_up) std::this_thread::yield();
  ASSERT_TRUE(v.job && v.job->state.load() == 1 && v.job->document) << "the first page's job";
  std::unique_lock<std::mutex> hold(v.job->document->lock);
  ASSERT_TRUE(wait("the text being read", [&] { return tab->pdf_text == app::Pdf_Text::Reading; }));
  ASSERT_TRUE(find("orange"));
  ASSERT_TRUE(wait("the bar to say the text is being read",
                   [&] { return w->find_bar.open && w->find_bar.label == "Reading PDF\xe2\x80\xa6"; }));
  ASSERT_TRUE(key("Return"));
  EXPECT_EQ(w->find_bar.label, "Reading PDF\xe2\x80\xa6") << "no counter";
  EXPECT_TRUE(w->find.matches.empty());
  EXPECT_EQ(v.selection_start, -1) << "stepping does nothing";

  hold.unlock();
  ASSERT_TRUE(counted(grep_count("fruit.pdf", "-oi", "orange")));
  EXPECT_EQ(w->find_bar.label, "1 of 7") << "the first match selected";
  EXPECT_EQ(v.current_match, 0);
}

// A PDF of shapes only has no text: Ctrl+F opens nothing.
TEST_F(Pdf_Find_Window, APdfWithoutTextOffersNoBar) {
  ASSERT_TRUE(make_pdf("%!PS\n72 600 moveto 300 0 rlineto 0 40 rlineto -300 0 rlineto closepath fill showpage\n",
                       "shapes.pdf"));
  EXPECT_EQ(grep_count("shapes.pdf", "-o", "[^[:space:]]"), 0) << "pdftotext finds no text either";
  app::Tab *tab = open_pdf(dir / "shapes.pdf");
  app::Image_View &v = *tab->image;
  ASSERT_TRUE(wait("the text read and found empty", [&] { return v.texture.id && v.text_state == 3; }));
  EXPECT_EQ(tab->pdf_text, app::Pdf_Text::None);
  EXPECT_FALSE(app::command_enabled(w, "actions.find"));
  const uint64_t frames = w->platform->frames;
  ASSERT_TRUE(key("ctrl+f"));
  ASSERT_TRUE(wait("two frames drawn", [&] { return w->platform->frames > frames + 1; }));
  EXPECT_FALSE(w->find_bar.open);
}

}  // namespace
