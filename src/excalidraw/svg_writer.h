// Writing a drawing as SVG text: a transform group per element, one path per operation set of its
// hand-drawn shapes, text lines in the drawing fonts, embedded images, frame borders with titles,
// and the clip paths frames, labelled lines and rounded or cropped images need. Every number goes
// through one format (at most two decimals, no exponent), so the output is compact and stable.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "excalidraw/element.h"
#include "excalidraw/fonts.h"
#include "excalidraw/rough.h"

namespace excalidraw {

struct Svg_Writer {
  std::string out;
  int64_t clip_count = 0;                             // number of the last clip path written
  std::array<std::string, FONT_COUNT> fonts;          // family names by font id
  std::map<std::string, std::string> files;           // file id → data URL
  std::string background;                             // after the dark transform when dark
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // the view rectangle, margin included
  bool dark = false;
  bool failed = false;  // a shape ran past the generator's bounds: the drawing cannot be written
  std::string failure;  // when failed: which shape passed which limit ("the rectangle "a" passes ...")
};

void write_num(Svg_Writer &w, double x);
void write_nums(Svg_Writer &w, std::initializer_list<double> values);
void write_num_attr(Svg_Writer &w, std::string_view name, double x);
void write_attr(Svg_Writer &w, std::string_view name, std::string_view value);
// The text with XML's escapes; ill-formed bytes and the characters XML forbids become U+FFFD.
void write_escaped(Svg_Writer &w, std::string_view text);
// "<name" (when the name is not empty) and one number attribute per pair; the tag stays open.
void write_tag(Svg_Writer &w, std::string_view name, std::initializer_list<std::pair<std::string_view, double>> pairs);
void fmt_clip_open(Svg_Writer &w, int64_t n);
void group_open(Svg_Writer &w, const Element &e, bool stroked, double opacity);
void write_drawable(Svg_Writer &w, const Drawable &d);
void write_ops(Svg_Writer &w, const std::vector<Op> &ops);
void write_stroke_path(Svg_Writer &w, const std::vector<Point> &outline);
void write_text(Svg_Writer &w, const Element &e, double opacity);
void write_image(Svg_Writer &w, const Element &e, double opacity);
// `labels` maps a container's id to its label, which a line or an arrow is cut around.
void write_element(Svg_Writer &w, const Element &e, const std::map<std::string_view, const Element *> &labels);

}
