// Right-to-left and complex-script text on the editor's grid. Each right-to-left run of a screen
// row becomes a box that occupies exactly the cells its characters take in the logical layout,
// shaped as a whole and fitted into those cells, with every cluster's place inside the box kept
// for carets, selections and mouse hits. A cluster of several code points is drawn on its own,
// centred in its cells. Boxes are cached per view (until an edit, a font or density change) and
// process-wide by line text, so identical lines share them.
#pragma once
#include "fonts/fonts.h"
#include "fonts/shaping.h"
#include "ui/shaped.h"
#include "ui/view.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ImDrawList;

namespace ui {

// One cluster of a box: its bytes, its offset in the box's display text and its extent in points
// from the box's left edge.
struct Rtl_Item {
  int64_t start = 0, end = 0;
  int64_t at = 0;
  float x0 = 0, x1 = 0;
  bool rtl = false;
};

// Offsets are absolute in lists handed to callers, row-relative inside the process-wide cache.
struct Rtl_Box {
  int64_t start = 0, end = 0;
  int64_t cells = 0;
  std::string text;                                 // the display text given to the shaper
  std::vector<std::pair<int64_t, int64_t>> labels;  // byte ranges of `text` that are labels
  std::vector<Rtl_Item> items;                      // one per cluster, in logical order
};

enum class Cluster_Kind : uint8_t { None = 0, Tab = 1, Label = 2, Text = 3, Shaped = 4 };
struct Cluster_Paint {
  int64_t size = 0;   // bytes
  int64_t cells = 0;  // width in cells
  Cluster_Kind kind = Cluster_Kind::None;
};

struct Span_X {
  float x0 = 0, x1 = 0;
};

// The row's boxes; empty for most rows. Valid until the view's cache is reset (an edit, a font,
// size or density change): use them within the frame.
const std::vector<Rtl_Box> &rtl_boxes_of(View &view, const View_Row &row);

// The display text of a text for the shaper (labels for invisible characters, a dotted circle
// under a lone combining mark) into `display`; with `clusters`, {source offset, display offset}
// per cluster. Returns the label ranges of the display text.
std::vector<std::pair<int64_t, int64_t>> shaped_text(std::string_view text,
                                                     std::vector<std::pair<int64_t, int64_t>> *clusters,
                                                     std::string &display);

float box_left(View &view, const View_Row &row, const Rtl_Box &box);
// Screen spans covering [start, end) on a row, sorted and merged.
std::vector<Span_X> range_x(View &view, const View_Row &row, int64_t start, int64_t end);
// Sorts spans by x0 and merges those that touch (within half a point).
void merge_spans(std::vector<Span_X> &spans);

struct Hit {
  int64_t offset = 0;
  int64_t line = 0;
  int64_t column = 0;  // the offset's visual column
};
// The text position under a screen point; sets the view's `trailing_hit`.
Hit hit_test(View &view, float x, float y);

// Style spans over a box's display text from one colour per item.
std::vector<Style_Span> box_styles(const Rtl_Box &box, std::span<const uint32_t> colours);

// How the cluster at an offset of a line's text is drawn.
Cluster_Paint cluster_paint(std::string_view line_text, int64_t offset);
// Draws one cluster on its own at its column (x, y the top-left).
void draw_cluster(View &view, ImDrawList *draw_list, std::string_view bytes, const Cluster_Paint &paint,
                  uint32_t colour, uint32_t label_colour, fonts::Font_Style style, float x, float y);

// The shaper's fit of a box's display text into its cells; tests install their own.
using Rtl_Fit = fonts::Fitted (*)(const View &view, std::string_view text, int64_t cells, float density);
extern Rtl_Fit rtl_fit;

// Whether a text holds a right-to-left character.
bool has_rtl(std::string_view text);
// The text given to the shaper for a line of interface text: a left-to-right mark before it, so
// that its paragraph runs left to right as the editor's rows do, whatever its first letter.
std::string ltr_paragraph(std::string_view text);
// Draws a line of interface text holding right-to-left characters in `font` through the shaper:
// right-to-left runs in their order, Arabic joined, placed over [x, x + width) (the width the
// atlas font measures) with its top at y, within the clip range [clip_x0, clip_x1).
void draw_ltr_paragraph(ImDrawList *draw_list, ImFont *font, float size, uint32_t colour, std::string_view text,
                        float x, float y, float width, float clip_x0, float clip_x1);

// Rows held by the process-wide box cache (for tests).
int64_t rtl_kept_rows();

}
