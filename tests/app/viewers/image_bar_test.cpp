// The image toolbar's items for each kind of file, its layout, the status bar's segments, and the
// error state's heading.
#include "app/viewers/image_bar.h"
#include "app/viewers/image_draw.h"
#include "app/viewers/image_status.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace app;
using platform::Image_Frame;

// The swatches in their order on the bar.
constexpr Image_Background CHECKERBOARD = Image_Background(0), BLACK = Image_Background(2), WHITE = Image_Background(3);

// What a reader sees on the bar: labels, icons as names, separators as "|", swatches as "#".
std::vector<std::string> shown(const std::vector<Bar_Item> &items) {
  std::vector<std::string> out;
  for (const Bar_Item &i : items) {
    // A separator is told apart by its frame value alone, so it is tested before the flags;
    // otherwise it would fall through to the last branch and print its label.
    if (i.frame == BAR_SEPARATOR)
      out.push_back("|");
    else if (i.swatch)
      out.push_back(i.selected ? "#*" : "#");
    else if (i.icon)
      out.push_back(std::string(i.tip) + (i.selected ? "*" : ""));
    else
      out.push_back(i.label + (i.selected ? "*" : ""));
  }
  return out;
}

// Every frame gets the same delay. Left at 0 the frames count as pages or icon images to step
// through; above 0 they count as an animation with a play button.
std::vector<Image_Frame> sizes(std::vector<std::pair<int, int>> s, float delay = 0) {
  std::vector<Image_Frame> f;
  for (auto [w, h] : s) f.push_back({w, h, delay});
  return f;
}

TEST(ImageBar, ItemsForEachKindOfFile) {
  const std::vector<std::string> zoom = {"100%", "Zoom Out", "Zoom In", "|", "Zoom to Fit"};
  // The star stands on the first swatch because the cases leave the background at its default; a
  // test that sets another one has to move it.
  const std::vector<std::string> swatches = {"|", "#*", "#", "#", "#"};
  auto with = [&](std::vector<std::string> middle) {
    std::vector<std::string> all = zoom;
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), swatches.begin(), swatches.end());
    return all;
  };
  auto png = sizes({{640, 480}});
  auto tiff = sizes({{100, 100}, {200, 100}, {100, 100}});
  // Seven distinct sizes still get a button each, while the nine of the next list fall back to the
  // two step buttons and a counter, so the limit lies between these two cases.
  auto icns7 = sizes({{16, 16}, {32, 32}, {64, 64}, {128, 128}, {256, 256}, {512, 512}, {1024, 1024}});
  auto icns9 =
      sizes({{16, 16}, {18, 18}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}, {512, 512}, {1024, 1024}});
  // The third frame repeats the first one's size, so there are two buttons for three frames, and
  // showing index 2 presses the "16" button that stands for index 0.
  auto ico = sizes({{16, 16}, {48, 32}, {16, 16}});
  auto gif = sizes(std::vector<std::pair<int, int>>(12, {10, 10}), 0.1f);
  auto still_gif = sizes({{10, 10}, {10, 10}});  // every delay 0: stepped, not played
  struct Case {
    const char *name;
    const std::vector<Image_Frame> &frames;
    // Counted from 0, while the bar counts from 1: index 3 of the 12 GIF frames reads "4 / 12".
    int64_t index;
    bool icon, playing;
    std::vector<std::string> want;
  } cases[] = {
      {"still PNG", png, 0, false, false, with({})},
      {"3-page TIFF", tiff, 0, false, false, with({"|", "Previous Page", "1 / 3", "Next Page"})},
      {"icns of seven sizes", icns7, 6, true, false, with({"|", "16", "32", "64", "128", "256", "512", "1024*"})},
      {"icns of nine sizes", icns9, 0, true, false, with({"|", "Previous Image", "1 / 9", "Next Image"})},
      {"ico with 48×32", ico, 1, true, false, with({"|", "16", "48\u00D732*"})},
      {"ico, a repeated size shown", ico, 2, true, false, with({"|", "16*", "48\u00D732"})},
      {"animated GIF playing", gif, 3, false, true, with({"|", "Pause", "4 / 12"})},
      {"animated GIF stopped", gif, 3, false, false, with({"|", "Play", "4 / 12"})},
      {"GIF of zero delays", still_gif, 1, false, false, with({"|", "Previous Page", "2 / 2", "Next Page"})},
  };
  for (const Case &c : cases) {
    Bar_Input in;
    in.frames = c.frames;
    in.index = c.index;
    in.scale = 1;
    in.icon_file = c.icon;
    in.playing = c.playing;
    // The 30 is the least width of the zoom label's text. It has no effect here, since only
    // labels, tips and selection are compared.
    EXPECT_EQ(shown(bar_items(in, 30)), c.want) << c.name;
  }
}

TEST(ImageBar, SizeButtonsShowTheirFrameAndTipsOnlyWhereTheyBelong) {
  auto ico = sizes({{16, 16}, {48, 32}, {16, 16}, {32, 32}});
  Bar_Input in;
  in.frames = ico;
  in.icon_file = true;
  in.scale = 0.5f;
  in.fit = true;
  in.background = BLACK;
  std::vector<Bar_Item> items = bar_items(in, 30);
  ASSERT_EQ(shown(items), (std::vector<std::string>{"50%", "Zoom Out", "Zoom In", "|", "Zoom to Fit*", "|", "16*",
                                                    "48\u00D732", "32", "|", "#", "#", "#*", "#"}));
  EXPECT_EQ(items[6].frame, 0);
  EXPECT_EQ(items[7].frame, 1);
  // Buttons and frames drift apart after a repeated size: items 6, 7 and 8 stand for frames 0, 1
  // and 3, because frame 2 is a second 16 × 16 and gets no button.
  EXPECT_EQ(items[8].frame, 3) << "the first frame of that size";
  EXPECT_EQ(items[2].tip, "Zoom In");
  EXPECT_EQ(items[2].command, "imagePreview.zoomIn");
  EXPECT_EQ(items[1].command, "imagePreview.zoomOut");
  EXPECT_EQ(items[4].command, "orvex.imagePreview.zoomToFit");
  // The zoom label has a tip but no command, unlike the buttons beside it, so its tip cannot come
  // from a command's title.
  EXPECT_EQ(items[0].tip, "Fit / Actual Size");
  EXPECT_TRUE(items[0].command.empty());
  // From item 6 on come the size buttons, the separator at 9 and the four swatches, none of which
  // has a tip or a command.
  for (size_t i = 6; i < items.size(); i++) {
    EXPECT_TRUE(items[i].tip.empty()) << i;
    EXPECT_TRUE(items[i].command.empty()) << i;
  }
  EXPECT_EQ(items[10].background, CHECKERBOARD);
  EXPECT_EQ(items[13].background, WHITE);

  // The counter has no tip either.
  auto gif = sizes({{1, 1}, {1, 1}}, 0.5f);
  Bar_Input g;
  g.frames = gif;
  std::vector<Bar_Item> anim = bar_items(g, 30);
  // Items 0 to 4 are the zoom group and 5 is a separator, which puts the play button at 6 and the
  // counter at 7.
  EXPECT_EQ(anim[6].command, "orvex.imagePreview.togglePlayback");
  EXPECT_TRUE(anim[7].tip.empty());
  EXPECT_EQ(anim[7].label, "1 / 2");
}

TEST(ImageBar, LayoutAndAZoomLabelThatNeverNarrows) {
  auto png = sizes({{640, 480}});
  auto width_of = [](std::string_view s) { return 7.0f * float(s.size()); };
  const float zero = width_of("0000%");
  float widths[4];
  // The labels run from "2%" to "6400%", two to five characters. None is wider than "0000%" at 35
  // pixels, so all four bars must come out equally wide.
  float zooms[4] = {0.02f, 0.99f, 1.0f, 64.0f};
  for (int k = 0; k < 4; k++) {
    Bar_Input in;
    in.frames = png;
    in.scale = zooms[k];
    std::vector<Bar_Item> items = bar_items(in, zero);
    Bar_Layout l = bar_layout(items, width_of, 100, 50, 800, 600, 1);
    widths[k] = l.x1 - l.x0;
    // The label (35 + 12), 3 buttons and 4 swatches of 24, each with a gap of 4, and two
    // separators of 13; 12 of padding.
    EXPECT_FLOAT_EQ(widths[k], 12 + (47 + 4) + 7 * (24 + 4) + 2 * 13);
    // The bar's top is 44 above the pane's bottom and the bar is 32 high, which leaves 12 below
    // it: 606 to 638 in a pane that ends at 650.
    EXPECT_FLOAT_EQ(l.y0, 50 + 600 - 44);
    EXPECT_FLOAT_EQ(l.y1 - l.y0, 32);
    // Centred in the pane, then rounded: the width is 285, so 100 + 257.5 = 357.5 becomes 358.
    EXPECT_FLOAT_EQ(l.x0, std::round(100 + (800 - widths[k]) / 2));
    // Of the 12 pixels of padding 8 lie on the left. The other 4 and the last item's own gap of 4
    // make up 8 on the right.
    EXPECT_FLOAT_EQ(l.item_x[0], l.x0 + 8);
    EXPECT_FLOAT_EQ(l.item_x[1], l.x0 + 8 + 47 + 4);
    EXPECT_FLOAT_EQ(l.item_x[4], l.x0 + 8 + 47 + 4 + 2 * 28 + 13);
  }
  // A label wider than "0000%" widens its item.
  Bar_Item wide;
  wide.label = "1024\u00D71024";
  wide.measured = true;
  Bar_Layout l = bar_layout(std::span<const Bar_Item>(&wide, 1), width_of, 0, 0, 800, 600, 2);
  // The label is 10 bytes, so 70 + 12 = 82.
  EXPECT_FLOAT_EQ(l.item_width[0], width_of(wide.label) + 12);
  Bar_Item narrow;
  narrow.label = "1";
  narrow.measured = true;
  l = bar_layout(std::span<const Bar_Item>(&narrow, 1), width_of, 0, 0, 801, 600, 2);
  // The text alone would give 7 + 12 = 19, which is raised to 24.
  EXPECT_FLOAT_EQ(l.item_width[0], 24) << "never narrower than a button";
  // The bar is 12 + 24 + 4 = 40 wide, so its left edge is at 380.5. At density 2 that is device
  // pixel 761 and stays; at density 1 it would round to 381.
  EXPECT_FLOAT_EQ(l.x0, std::round((801 - 40) / 2.0f * 2) / 2) << "on device pixels";
}

TEST(ImageStatus, SegmentsAndTheProbe) {
  auto pdf = sizes({{612, 792}, {612, 792}, {612, 792}});
  Image_Status_Input in;
  in.frames = pdf;
  in.index = 1;
  in.vector = true;
  in.file_size = 123456;
  in.format = "PDF";
  in.scale = 1.5f;
  Image_Status s = image_status_of(in);
  // The vector flag gives the size in points, and file sizes are in thousands: 123456 bytes are
  // 123 KB, where units of 1024 would give 121.
  EXPECT_EQ(s.segments, (std::vector<std::string>{"Page 2 of 3", "612 \u00D7 792 pt", "123 KB", "PDF", "150%"}));
  EXPECT_FALSE(s.has_probe);

  auto gif = sizes({{40, 30}, {40, 30}}, 0.1f);
  Image_Status_Input g;
  g.frames = gif;
  g.file_size = 999;
  g.format = "GIF";
  g.scale = 0.333f;
  g.probe_valid = true;
  g.probe[0] = 3, g.probe[1] = 17;
  g.probe_color = 0x00332211;  // R 0x11, G 0x22, B 0x33, A 0 in memory
  s = image_status_of(g);
  EXPECT_EQ(s.segments, (std::vector<std::string>{"Frame 1 of 2", "40 \u00D7 30", "999 B", "GIF", "33%"}));
  EXPECT_TRUE(s.has_probe);
  EXPECT_EQ(s.probe_label, "3, 17");
  // The probe's bytes are turned round: red is the lowest byte of the colour read from memory and
  // the highest of the one shown.
  EXPECT_EQ(s.probe_rgba, 0x11223300u) << "alpha 0 over a transparent pixel";

  auto ico = sizes({{16, 16}, {32, 32}});
  Image_Status_Input i;
  i.frames = ico;
  i.index = 1;
  i.icon_file = true;
  i.format = "ICO";
  i.scale = 1;
  // The icon flag chooses the word "Image"; the same frames without it have no delay and would not
  // be called frames of an animation.
  EXPECT_EQ(image_status_of(i).segments[0], "Image 2 of 2");

  auto png = sizes({{8, 8}});
  Image_Status_Input p;
  p.frames = png;
  p.format = "PNG";
  p.scale = 1;
  EXPECT_EQ(image_status_of(p).segments.size(), 4u) << "one frame: no counter";
  p.index = 1;
  // A bad index empties the whole status rather than dropping only the counter, so no size is read
  // past the frames.
  EXPECT_TRUE(image_status_of(p).segments.empty()) << "an index past the frames";

  // A picture past the pixel budget is drawn from a reduced copy: zoomed past the copy's own
  // pixels (100 % of the image is 141 % of the copy), the status bar says so.
  auto huge = sizes({{20000, 20000}});
  struct Case {
    float scale;
    // The side of the copy being drawn, used for both width and height. The notice depends on it:
    // at 25% the image covers 5000 screen pixels, fewer than 7071, so nothing is lost.
    int64_t shown;
    bool vector;
    std::vector<std::string> segments;
  } cases[] = {
      {1, 7071, false, {"20000 \u00D7 20000", "0 B", "PNG", "100%", "Reduced copy: 7071 \u00D7 7071"}},
      {4, 7071, false, {"20000 \u00D7 20000", "0 B", "PNG", "400%", "Reduced copy: 7071 \u00D7 7071"}},
      {0.25f, 7071, false, {"20000 \u00D7 20000", "0 B", "PNG", "25%"}},  // fewer screen pixels than the copy's
      {1, 20000, false, {"20000 \u00D7 20000", "0 B", "PNG", "100%"}},    // the image itself
      {1, 0, false, {"20000 \u00D7 20000", "0 B", "PNG", "100%"}},        // nothing drawn yet
      {1, 7071, true, {"20000 \u00D7 20000 pt", "0 B", "PNG", "100%"}},   // pages render at the zoom
  };
  for (const Case &c : cases) {
    Image_Status_Input h;
    h.frames = huge;
    h.format = "PNG";
    h.scale = c.scale;
    h.vector = c.vector;
    h.shown_width = h.shown_height = c.shown;
    EXPECT_EQ(image_status_of(h).segments, c.segments) << c.scale << " " << c.shown;
  }
}

}

namespace {

TEST(ImageError, HeadingSaysDocumentForAPdf) {
  struct Case {
    const char *path, *want;
  } cases[] = {
      {"/tmp/report.pdf", "Orvex can't display this document"},
      {"/tmp/REPORT.PDF", "Orvex can't display this document"},
      {"/tmp/logo.ai", "Orvex can't display this document"},
      {"/tmp/photo.png", "Orvex can't display this image"},
      {"/tmp/drawing.svg", "Orvex can't display this image"},
  };
  for (const Case &c : cases) {
    // Only the path is filled in and nothing is loaded, so the heading has to follow from the
    // extension, in either case of letters. An SVG is still an image, though it is vector too.
    app::Image_View view;
    view.path = c.path;
    EXPECT_EQ(app::image_error_heading(view), c.want) << c.path;
  }
}

}
