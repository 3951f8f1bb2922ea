/*
 * Converts scene text to SVG in one pass: parse, build the elements, attach labels, recolour for
 * dark, then write. The writer carries the output, the clip counter and the failure flag between
 * the steps. Colours have to be changed before writing starts, because the writing step takes the
 * elements and background as they are. The result's text is filled in only after everything
 * succeeded.
 */
#include "excalidraw/excalidraw.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.h"
#include "json5/json5.h"
#include "excalidraw/dark_color.h"
#include "excalidraw/point_math.h"
#include "excalidraw/scene.h"
#include "excalidraw/shapes.h"

namespace excalidraw {

// The bounds come first because the header needs them, then the clip paths, then the shapes. On
// failure it returns with the document unclosed, so the caller must check w.failed before using
// w.out.
void write_svg(Svg_Writer &w, const std::vector<Element> &elements) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  double min_x = INF, min_y = INF, max_x = -INF, max_y = -INF;
  for (const Element &e : elements) {
    Box b = local_box(e);
    if (e.type == "frame" || e.type == "magicframe")
      b.min_y -= 21.5;  // the title above the frame
    const Point c{(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2};
    // All four corners are turned about the box's centre, since a rotated element can reach
    // further than its plain box.
    for (const Point corner : {Point{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}}) {
      const Point p = add(rotated_about(corner, c, e.angle), {e.x, e.y});
      if (!std::isnan(p.x))
        min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      if (!std::isnan(p.y))
        min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
  }
  // With no usable corner the limits are still infinite and crossed; they collapse to 0, and the
  // margin leaves a canvas of 20 by 20.
  if (min_x > max_x)
    min_x = max_x = 0;
  if (min_y > max_y)
    min_y = max_y = 0;
  w.min_x = min_x - 10, w.min_y = min_y - 10, w.max_x = max_x + 10, w.max_y = max_y + 10;
  const double width = w.max_x - w.min_x, height = w.max_y - w.min_y;

  w.out += "<svg";
  write_attr(w, "xmlns", "http://www.w3.org/2000/svg");
  write_num_attr(w, "width", width);
  write_num_attr(w, "height", height);
  w.out += " viewBox=\"";
  write_nums(w, {w.min_x, w.min_y, width, height});
  w.out += "\">\n";
  write_tag(w, "rect", {{"x", w.min_x}, {"y", w.min_y}, {"width", width}, {"height", height}});
  write_attr(w, "fill", w.background);
  w.out += "/>\n";

  // Collected before any shape is written, so an element finds its frame wherever that stands in
  // the list. The keys are views into the elements' ids, and a repeated id keeps the last frame.
  std::map<std::string_view, int64_t> frames;
  for (const Element &e : elements) {
    if (e.type != "frame" && e.type != "magicframe")
      continue;
    frames[e.id] = ++w.clip_count;
    fmt_clip_open(w, w.clip_count);
    write_tag(w, "rect", {{"x", e.x}, {"y", e.y}, {"width", e.width}, {"height", e.height}, {"rx", 8}});
    w.out += "/></clipPath>\n";
  }
  // If two texts name the same container, the later one wins.
  std::map<std::string_view, const Element *> labels;
  for (const Element &e : elements)
    if (e.type == "text" && !e.containerId.empty())
      labels[e.containerId] = &e;
  for (const Element &e : elements) {
    // A frameId that matches no frame leaves the element unclipped.
    auto frame = e.frameId.empty() ? frames.end() : frames.find(e.frameId);
    if (frame != frames.end()) {
      w.out += "<g clip-path=\"url(#clip-" + std::to_string(frame->second) + ")\">\n";
      write_element(w, e, labels);
      w.out += "</g>\n";
    } else {
      write_element(w, e, labels);
    }
    if (w.failed) {
      w.failure = (e.id.empty() ? "a " + e.type : "the " + e.type + " \"" + e.id + "\"") + " passes the limit of " +
                  std::string(MAX_WORK_TEXT) + " one shape may have";
      return;
    }
  }
  w.out += "</svg>\n";
}

namespace {

// "line L, column C: message" of the reader's first error.
std::string json_error(std::string_view text, const json5::Json5_Document &doc) {
  for (const json5::Config_Diagnostic &d : doc.diagnostics) {
    if (d.severity != json5::Severity::Error)
      continue;
    // Clamped so that the scan below cannot run past the text.
    const size_t at = size_t(std::clamp<int64_t>(d.start, 0, int64_t(text.size())));
    int64_t line = 1, column = 1;
    for (size_t i = 0; i < at; i++) {
      if (text[i] == '\n') {
        line++;
        // Continuation bytes are not counted: a two-byte "é" moves the column by one.
        column = 1;
      } else if (!base::is_utf8_continuation(static_cast<unsigned char>(text[i]))) {
        column++;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + std::string(d.message);
  }
  return {};
}

}  // namespace

Svg_Result to_svg(std::string_view text, const std::array<std::string, FONT_COUNT> &fonts,
                  std::pmr::memory_resource &allocator, bool dark) {
  Svg_Result result{std::pmr::string(&allocator), false};
  // The reader reads on after an error; half a scene is not the drawing, so any error fails.
  const json5::Json5_Document doc = json5::parse(text);
  if (doc.has_errors()) {
    result.error = json_error(text, doc);
    return result;
  }
  // This failure and the next leave the error empty, as the text itself was valid JSON5.
  if (doc.root.kind != json5::Json5_Kind::Object)
    return result;
  std::optional<Scene> scene = parse_scene(doc.root);
  if (!scene)
    return result;
  std::vector<Element> elements = attach_labels(scene->elements, scene->bound_texts);
  Svg_Writer w;
  w.fonts = fonts;
  w.files = std::move(scene->files);
  w.dark = dark;
  w.background = dark ? dark_color(scene->background) : scene->background;
  if (dark)
    for (Element &e : elements) {
      e.strokeColor = dark_color(e.strokeColor);
      e.backgroundColor = dark_color(e.backgroundColor);
    }
  write_svg(w, elements);
  if (w.failed) {
    result.error = std::move(w.failure);
    // Lets the caller tell a drawing that is too heavy from one that could not be read.
    result.limit = true;
    return result;
  }
  result.svg.assign(w.out);
  result.ok = true;
  return result;
}

}
