/*
 * Draws shaped lines through ui::draw_shaped and checks the cache behind it by its counters and by
 * the vertices it adds. Textures are replaced by a table in memory and the clock by a number the
 * tests advance, so eviction needs no real waiting. Each Frame object is one GUI frame: its start
 * collects finished work and drops old images, and its end closes the frame. The cache outlives a
 * single test, so most checks compare counters with a value read just before.
 */
#include "ui/shaped.h"

#include "../fonts/font_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

// Textures in memory: enough to see what was made, updated and released.
std::map<uint64_t, std::pair<int, int>> textures;
uint64_t next_texture = 100;
// In nanoseconds; it moves only when a test adds to it.
int64_t fake_now = 1000000000000;
// Atomic because the glyph callback may run on a worker thread while the test polls the count.
std::atomic<int> wakes{0};

void install() {
  // The hooks are global, so the static initialiser sets them once per process however many frames
  // are made.
  static bool done = [] {
    ui::set_shaped_textures({[](int w, int h, const unsigned char *) {
                               textures[++next_texture] = {w, h};
                               return next_texture;
                             },
                             [](uint64_t, int, int, int, int, const unsigned char *) {},
                             [](uint64_t t) { textures.erase(t); }});
    ui::shaped_clock = [] { return fake_now; };
    // Counts the call and still passes it on, so the font fixture's own waiting keeps working.
    fonts::on_glyphs_ready = [] {
      wakes++;
      fixture::glyphs_ready();
    };
    return true;
  }();
  (void)done;
}

// Frames must not overlap: the tests put one in its own block whenever another follows.
struct Frame {
  fixture::Fonts &f = fixture::Fonts::get();
  ImDrawList *dl = nullptr;
  Frame() {
    install();
    f.begin();
    ui::shaped_begin_frame();
    dl = ImGui::GetWindowDrawList();
  }
  ~Frame() { f.end(); }
  // The huge default width makes the whole line count as visible; the tiling test passes a narrow
  // one.
  ui::Shaped_Place place(float text_w = 1e9f) const {
    return {f.mono, 14, fonts::cell_width(*fonts::source_of(f.mono), 14, 1), 0, text_w};
  }
  // The tints of the images drawn since `from` commands.
  std::vector<uint32_t> tints(int vtx_from) const {
    std::vector<uint32_t> out;
    // An image is a quad of four vertices in one colour, so reading every fourth vertex gives one
    // tint per image.
    for (int i = vtx_from; i + 3 < dl->VtxBuffer.Size; i += 4) out.push_back(dl->VtxBuffer[i].col);
    return out;
  }
};

// Style ranges are byte offsets into the UTF-8 text, not letters or cells.
ui::Shaped_Request request(std::string_view text, std::vector<ui::Style_Span> styles, int64_t cells = 12) {
  ui::Shaped_Request r;
  r.text = text;
  r.cells = cells;
  r.rtl = true;
  r.styles = std::move(styles);
  return r;
}

TEST(Shaped_Text, RecolouringReusesTheImage) {
  // Each Hebrew letter takes two bytes: the first word is bytes 0 to 8, and the space with the
  // second word is 8 to 17.
  const std::string text = "שלום עולם";
  {
    Frame frame;
    ui::draw_shaped(frame.place(), frame.dl, request(text, {{0, 8, 0xFF0000FF}, {8, 17, 0xFF00FF00}}), 0xFF888888,
                    fonts::Font_Style::Regular, 10, 10);
  }
  const int64_t shaped = ui::shaped_stats().shaped_here;
  Frame frame;
  const int from = frame.dl->VtxBuffer.Size;
  ui::draw_shaped(frame.place(), frame.dl, request(text, {{0, 8, 0xFFFF0000}, {8, 17, 0xFF00FFFF}}), 0xFF888888,
                  fonts::Font_Style::Regular, 10, 10);
  EXPECT_EQ(ui::shaped_stats().shaped_here, shaped) << "same boundaries: drawn from the cache";
  auto tints = frame.tints(from);
  ASSERT_EQ(tints.size(), 2u) << "two style layers with ink; labels and colour layers empty";
  EXPECT_EQ(tints[0], 0xFFFF0000u);
  EXPECT_EQ(tints[1], 0xFF00FFFFu);
}

TEST(Shaped_Text, OverBudgetGoesToTheWorker) {
  const std::string text = "مرحبا بالعالم الواسع";
  const int before = wakes.load();
  {
    Frame frame;
    // Spend the frame's budget on other lines first.
    for (int i = 0; ui::shaped_stats().shaped_away == 0 && i < 100000; i++) {
      // The number makes each line new to the cache, so each one costs shaping time.
      std::string filler = "אבג " + std::to_string(i);
      ui::draw_shaped(frame.place(), frame.dl, request(filler, {{0, int64_t(filler.size()), 0xFFFFFFFF}}), 0,
                      fonts::Font_Style::Regular, 0, 0);
    }
    // Taken after the filler lines, so only the tested line could add vertices.
    const int from = frame.dl->VtxBuffer.Size;
    const int64_t away = ui::shaped_stats().shaped_away;
    ui::draw_shaped(frame.place(), frame.dl, request(text, {{0, int64_t(text.size()), 0xFFFFFFFF}}), 0,
                    fonts::Font_Style::Regular, 0, 0);
    EXPECT_EQ(ui::shaped_stats().shaped_away, away + 1);
    EXPECT_EQ(frame.dl->VtxBuffer.Size, from) << "nothing drawn while pending";
  }
  // No frame is open here, so the finished line stays pending even after the worker's wake.
  ASSERT_TRUE(fixture::wait_for([&] { return wakes.load() > before && ui::shaped_stats().pending > 0; }));
  // Every poll opens a new frame because results are collected only at a frame's start.
  ASSERT_TRUE(fixture::wait_for([&] {
    Frame frame;  // collects what the worker finished
    return ui::shaped_stats().pending == 0;
  }));
  Frame frame;
  const int from = frame.dl->VtxBuffer.Size;
  ui::draw_shaped(frame.place(), frame.dl, request(text, {{0, int64_t(text.size()), 0xFFFFFFFF}}), 0,
                  fonts::Font_Style::Regular, 0, 0);
  EXPECT_GT(frame.dl->VtxBuffer.Size, from) << "drawn once ready";
}

TEST(Shaped_Text, LongLinesAreTiledAndOnlyVisibleTilesShaped) {
  std::string text;
  for (int i = 0; i < 60; i++) text += "שלום עולם ";
  Frame frame;
  // Adds both counters because a tile may be shaped in the frame or by the worker, depending on
  // the budget left.
  const int64_t shaped = ui::shaped_stats().shaped_here + ui::shaped_stats().shaped_away;
  // The byte count, 60 × 18 = 1,080, stands in for the cells just to make the line wide enough.
  const int64_t cells = int64_t(text.size());  // far wider than 2048 pixels
  ui::draw_shaped(frame.place(1000), frame.dl, request(text, {{0, int64_t(text.size()), 0xFFFFFFFF}}, cells), 0,
                  fonts::Font_Style::Regular, 0, 0);
  const double width = cells * frame.place().cell_width;
  ASSERT_GT(width, 2 * 2048);
  EXPECT_EQ(ui::shaped_stats().shaped_here + ui::shaped_stats().shaped_away - shaped, 1)
      << "a text area of 1000 points sees the first tile only";
  // Scrolled so that the text area shows the second tile.
  ui::draw_shaped(frame.place(1000), frame.dl, request(text, {{0, int64_t(text.size()), 0xFFFFFFFF}}, cells), 0,
                  fonts::Font_Style::Regular, -2048 - 500, 0);
  // At x = −2548 the 1,000-point area shows the line from 2548 to 3548, which lies inside the
  // second tile, 2048 to 4096. Only that tile is added.
  EXPECT_EQ(ui::shaped_stats().shaped_here + ui::shaped_stats().shaped_away - shaped, 2);
}

TEST(Shaped_Text, ImagesNotDrawnForTwoSecondsAreEvicted) {
  fake_now += 10000000000;  // what earlier cases drew goes first
  { Frame frame; }
  ASSERT_EQ(ui::shaped_stats().entries, 0);
  {
    Frame frame;
    ui::draw_shaped(frame.place(), frame.dl, request("אחד", {{0, 6, 0xFFFFFFFF}}), 0, fonts::Font_Style::Regular, 0, 0);
    ui::draw_shaped(frame.place(), frame.dl, request("שתיים", {{0, 10, 0xFFFFFFFF}}), 0, fonts::Font_Style::Regular, 0,
                    0);
  }
  fake_now += 1500000000;
  {
    Frame frame;  // only the second is drawn again
    ui::draw_shaped(frame.place(), frame.dl, request("שתיים", {{0, 10, 0xFFFFFFFF}}), 0, fonts::Font_Style::Regular, 0,
                    0);
  }
  const int64_t entries = ui::shaped_stats().entries;
  // The first image is now 3 s old and past the limit; the second was drawn 1.5 s ago.
  fake_now += 1500000000;
  { Frame frame; }
  EXPECT_EQ(ui::shaped_stats().entries, entries - 1) << "the first went after 2 s, the second stays";
  // Now the second is 4 s old and goes too, and its textures must be released with it.
  fake_now += 2500000000;
  { Frame frame; }
  EXPECT_EQ(ui::shaped_stats().entries, 0);
  EXPECT_EQ(ui::shaped_stats().own_textures, 0);
}

TEST(Shaped_Text, LabelsWithoutStylesAndUntintedEmoji) {
  Frame frame;
  ui::Shaped_Request r;
  r.text = "<LRM>😀";
  r.cells = 8;
  // The label covers the five bytes of "<LRM>"; the emoji after it has no style.
  r.labels = {{0, 5}};
  const int from = frame.dl->VtxBuffer.Size;
  ui::draw_shaped(frame.place(), frame.dl, r, 0xFF123456, fonts::Font_Style::Regular, 0, 0);
  auto tints = frame.tints(from);
  ASSERT_EQ(tints.size(), 2u);
  EXPECT_EQ(tints[0], 0xFF123456u) << "the label in the label colour";
  // White as a tint leaves the image's own colours unchanged.
  EXPECT_EQ(tints[1], 0xFFFFFFFFu) << "the emoji untinted";
}

}
