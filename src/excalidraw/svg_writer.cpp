/*
 * Appends one element at a time to the SVG text in the shared Svg_Writer. write_element picks the
 * markup by type; shapes go through element_shapes, write_drawable and write_ops, while texts and
 * images have their own writers. Several helpers leave markup open on purpose: group_open a group,
 * fmt_clip_open a clipPath, write_tag a start tag, and their callers must close it. The writer
 * also carries state across elements: clip_count numbers the clip paths, and `failed` stays set
 * once a drawable was not ok.
 */
#include "excalidraw/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/utf8.h"
#include "excalidraw/dark_color.h"
#include "excalidraw/freehand.h"
#include "excalidraw/point_math.h"
#include "excalidraw/shapes.h"

namespace excalidraw {

namespace {

// Characters an XML document may hold (XML 1.0, "Char").
bool xml_char(char32_t c) {
  if (c < 0x20)
    return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

// One character outside the ranges is enough to fail the whole line; an empty line passes.
bool covered_by_excalifont(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const base::Utf8_Char d = base::decode_utf8(line, i);
    i += size_t(d.len);
    bool in = false;
    for (const Code_Range &r : EXCALIFONT_RANGES)
      if (d.c >= r.first && d.c <= r.last) {
        in = true;
        break;
      }
    if (!in)
      return false;
  }
  return true;
}

// The returned views point into `storage`, which the caller must keep alive and unchanged while
// using them. "a\r\n\r\nb" gives "a", "" and "b"; a final newline adds no empty line.
std::vector<std::string_view> text_lines(std::string_view text, std::string &storage) {
  storage.clear();
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    storage += text[i];
  }
  std::vector<std::string_view> lines;
  std::string_view rest = storage;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    // Needed before the step below: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would not end.
    if (nl == std::string_view::npos)
      break;
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

}

void write_num(Svg_Writer &w, double x) {
  // NaN and infinity have no spelling in SVG numbers.
  if (!std::isfinite(x)) {
    w.out += '0';
    return;
  }
  const double y = std::round(x * 100) / 100;
  // Fixed notation of any finite double fits: 309 integer digits, a sign, a point and two decimals.
  char buf[400];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::fixed, 2);
  std::string_view s(buf, size_t(r.ptr - buf));
  if (!s.empty() && s[0] == '+')
    s.remove_prefix(1);
  // Zeros go only after a decimal point, or 100 would shrink to 1. So 12.50 becomes 12.5 and 3.00
  // becomes 3.
  if (s.find('.') != std::string_view::npos) {
    while (!s.empty() && s.back() == '0') s.remove_suffix(1);
    if (!s.empty() && s.back() == '.')
      s.remove_suffix(1);
  }
  // A tiny negative such as -0.001 rounds to negative zero and is trimmed to "-0", which is
  // written as 0.
  if (s.empty() || s == "-0")
    w.out += '0';
  else
    w.out += s;
}

// Puts spaces between the values only, so a path letter or bracket can stand directly before and
// after.
void write_nums(Svg_Writer &w, std::initializer_list<double> values) {
  bool first = true;
  for (double v : values) {
    if (!first)
      w.out += ' ';
    first = false;
    write_num(w, v);
  }
}

void write_num_attr(Svg_Writer &w, std::string_view name, double x) {
  w.out += ' ';
  w.out += name;
  w.out += "=\"";
  write_num(w, x);
  w.out += '"';
}

// Only the value is escaped; the name goes out as given and must already be a valid attribute
// name.
void write_attr(Svg_Writer &w, std::string_view name, std::string_view value) {
  w.out += ' ';
  w.out += name;
  w.out += "=\"";
  write_escaped(w, value);
  w.out += '"';
}

// Serves both element content and attribute values. The single quote passes through unescaped, so
// attributes have to be written in double quotes, as write_attr does.
void write_escaped(Svg_Writer &w, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const base::Utf8_Char d = base::decode_utf8(text, i);
    switch (d.c) {
    case '"': w.out += "&quot;"; break;
    case '&': w.out += "&amp;"; break;
    case '<': w.out += "&lt;"; break;
    case '>': w.out += "&gt;"; break;
    default:
      // A renderer refuses the whole document over one character XML forbids.
      if (!d.well_formed || !xml_char(d.c))
        base::append_utf8(w.out, base::REPLACEMENT_CHARACTER);
      else
        w.out.append(text.substr(i, size_t(d.len)));
    }
    i += size_t(d.len);
  }
}

// Leaves the tag open so that further attributes can follow. With an empty name it only adds
// attributes to a tag already begun, which write_image uses.
void write_tag(Svg_Writer &w, std::string_view name, std::initializer_list<std::pair<std::string_view, double>> pairs) {
  if (!name.empty()) {
    w.out += '<';
    w.out += name;
  }
  for (const auto &[attr, value] : pairs) write_num_attr(w, attr, value);
}

// `n` must be unique in the document. Callers increment clip_count for it and then refer to the
// same number in url(#clip-n).
void fmt_clip_open(Svg_Writer &w, int64_t n) {
  w.out += "<clipPath id=\"clip-";
  w.out += std::to_string(n);
  w.out += "\">";
}

void group_open(Svg_Writer &w, const Element &e, bool stroked, double opacity) {
  w.out += "<g transform=\"translate(";
  write_nums(w, {e.x, e.y});
  w.out += ')';
  if (e.angle != 0) {
    // The angle is in radians and SVG wants degrees. An unrotated 200 by 100 rectangle turned by
    // PI / 2 gets rotate(90 100 50), the pivot being in local coordinates because the translation
    // comes first.
    const Box b = local_box(e);
    w.out += " rotate(";
    write_nums(w, {e.angle * 180 / PI, (b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2});
    w.out += ')';
  }
  w.out += '"';
  // Stroke and fill opacity act on each path separately, so overlapping strokes show through one
  // another; plain `opacity` fades the finished group as a whole.
  if (stroked) {
    write_attr(w, "stroke-linecap", "round");
    if (opacity < 1) {
      write_num_attr(w, "stroke-opacity", opacity);
      write_num_attr(w, "fill-opacity", opacity);
    }
  } else if (opacity < 1) {
    write_num_attr(w, "opacity", opacity);
  }
  w.out += ">\n";
}

// The letters are upper case, so all coordinates are absolute within the element's group.
void write_ops(Svg_Writer &w, const std::vector<Op> &ops) {
  for (size_t i = 0; i < ops.size(); i++) {
    if (i)
      w.out += ' ';
    const Op &op = ops[i];
    switch (op.kind) {
    case OP_MOVE:
      w.out += 'M';
      write_nums(w, {op.d[0], op.d[1]});
      break;
    case OP_LINE:
      w.out += 'L';
      write_nums(w, {op.d[0], op.d[1]});
      break;
    case OP_CUBIC:
      w.out += 'C';
      write_nums(w, {op.d[0], op.d[1], op.d[2], op.d[3], op.d[4], op.d[5]});
      break;
    default: break;
    }
  }
}

void write_drawable(Svg_Writer &w, const Drawable &d) {
  // The paths are still written; the flag is only ever set here, so one bad drawable marks the
  // whole output.
  if (!d.ok)
    w.failed = true;
  const Rough_Options &o = d.options;
  for (const Op_Set &set : d.sets) {
    w.out += "<path d=\"";
    write_ops(w, set.ops);
    w.out += '"';
    if (set.kind == SET_STROKE) {
      write_attr(w, "stroke", o.stroke);
      write_num_attr(w, "stroke-width", o.stroke_width);
      write_attr(w, "fill", "none");
      if (o.dash[0] != 0 || o.dash[1] != 0) {
        w.out += " stroke-dasharray=\"";
        write_nums(w, {o.dash[0], o.dash[1]});
        w.out += '"';
      }
    } else if (set.kind == SET_FILL) {
      write_attr(w, "stroke", "none");
      write_attr(w, "fill", o.fill);
      if (d.shape != 0)
        write_attr(w, "fill-rule", "evenodd");
    } else {
      write_attr(w, "stroke", o.fill);
      // rough_options sets the weight to half the element's stroke width; a negative weight falls
      // back to half the stroke width in the options.
      write_num_attr(w, "stroke-width", o.fill_weight < 0 ? o.stroke_width / 2 : o.fill_weight);
      write_attr(w, "fill", "none");
    }
    w.out += "/>\n";
  }
}

// Requires at least one point. The points act as control points and the curve passes through the
// midpoints between them, which smooths the outline. A square (0, 0), (10, 0), (10, 10), (0, 10)
// starts M0 0 Q0 0 5 0 Q10 0 10 5; the modulo makes the last curve head back towards the first
// point.
void write_stroke_path(Svg_Writer &w, const std::vector<Point> &p) {
  const size_t n = p.size();
  w.out += 'M';
  write_nums(w, {p[0].x, p[0].y});
  for (size_t i = 0; i < n; i++) {
    const Point next = p[(i + 1) % n];
    w.out += " Q";
    write_nums(w, {p[i].x, p[i].y, (p[i].x + next.x) / 2, (p[i].y + next.y) / 2});
  }
  w.out += " L";
  write_nums(w, {p[0].x, p[0].y});
  w.out += " Z";
}

void write_text(Svg_Writer &w, const Element &e, double opacity) {
  group_open(w, e, false, opacity);
  std::string_view anchor = "start";
  double x = 0;
  // The anchor and x change together: x is the edge or middle of the box that the text hangs from.
  // Any other alignment starts at the left edge.
  if (e.textAlign == "right")
    anchor = "end", x = e.width;
  else if (e.textAlign == "center")
    anchor = "middle", x = e.width * 0.5;
  std::string storage;
  const std::vector<std::string_view> lines = text_lines(e.text, storage);
  // Keeps the index inside FONT_METRICS even for an element that did not come through
  // parse_element.
  const int64_t family = std::clamp<int64_t>(e.fontFamily, 0, FONT_COUNT - 1);
  const Font_Metrics &m = FONT_METRICS[family];
  const double s = e.fontSize / m.units_per_em, h = e.fontSize * e.lineHeight;
  // Centres the glyph height in the line, leaving half the spare space above. Taking ascender 800,
  // descender -200, 1000 units per em, size 20 and line height 1.25: h is 25, and the baseline is
  // 16 + (-4 + 9) / 2 = 18.5.
  const double y0 = m.ascender * s + (m.descender * s + (h - m.ascender * s)) * 0.5;
  for (size_t i = 0; i < lines.size(); i++) {
    write_tag(w, "text", {{"x", x}, {"y", y0 + h * double(i)}, {"font-size", e.fontSize}});
    // Decided line by line, so only lines with a character outside the ranges switch to font 1,
    // and only if that font has a name.
    const bool fallback = family == 5 && !w.fonts[1].empty() && !covered_by_excalifont(lines[i]);
    write_attr(w, "font-family", w.fonts[fallback ? 1 : size_t(family)]);
    write_attr(w, "fill", e.strokeColor);
    write_attr(w, "text-anchor", anchor);
    // Without this a renderer would collapse runs of spaces.
    write_attr(w, "style", "white-space: pre;");
    w.out += '>';
    write_escaped(w, lines[i]);
    w.out += "</text>\n";
  }
  w.out += "</g>\n";
}

void write_image(Svg_Writer &w, const Element &e, double opacity) {
  auto file = w.files.find(e.fileId);
  // Only an embedded picture: any other reference would make the renderer read a file or the network.
  if (file == w.files.end() || !std::string_view(file->second).starts_with("data:image/"))
    return;
  const double width = std::round(e.width), height = std::round(e.height);
  group_open(w, e, false, opacity);
  const double r = e.roundness ? corner_radius(std::min(width, height), *e.roundness) : 0;
  // A crop needs the clip even with square corners, because the whole picture is scaled up below
  // and reaches beyond the element's box.
  const bool clipped = e.crop || r > 0;
  if (clipped) {
    fmt_clip_open(w, ++w.clip_count);
    write_tag(w, "rect", {{"width", width}, {"height", height}, {"rx", r}, {"ry", r}});
    w.out += "/></clipPath><g clip-path=\"url(#clip-" + std::to_string(w.clip_count) + ")\">";
  }
  // Scaling by -1 mirrors the picture to the other side of the origin, and the translation brings
  // it back: at width 200, translate(200 0) scale(-1 1) maps 0 to 200 and 200 to 0.
  w.out += "<image transform=\"translate(";
  write_nums(w, {e.scale.x < 0 ? width : 0, e.scale.y < 0 ? height : 0});
  w.out += ") scale(";
  write_nums(w, {e.scale.x < 0 ? -1.0 : 1.0, e.scale.y < 0 ? -1.0 : 1.0});
  w.out += ")\"";
  // Sizes the whole picture so that the cropped part exactly fills the box. With width 200, crop x
  // 50, crop width 100 and natural width 400 the factor is 2, giving x = -100 and width 800. A
  // crop without a positive size would divide by zero, so it falls through to the whole picture.
  if (e.crop && e.crop->width > 0 && e.crop->height > 0) {
    const Crop &c = *e.crop;
    write_tag(w, "",
              {{"x", -(c.x * (width / c.width))},
               {"y", -(c.y * (height / c.height))},
               {"width", c.naturalWidth * (width / c.width)},
               {"height", c.naturalHeight * (height / c.height)}});
  } else {
    write_tag(w, "", {{"width", width}, {"height", height}});
  }
  // The picture is stretched to the given size; the SVG default would keep its proportions and
  // leave gaps.
  write_attr(w, "preserveAspectRatio", "none");
  write_attr(w, "href", file->second);
  w.out += "/>";
  if (clipped)
    w.out += "</g>";
  w.out += "</g>\n";
}

void write_element(Svg_Writer &w, const Element &e, const std::map<std::string_view, const Element *> &labels) {
  const double opacity = std::clamp(e.opacity, 0.0, 100.0) / 100;
  // Leaves the group open, so a pen stroke can add its outline under the same transform and
  // opacity.
  auto shapes = [&] {
    group_open(w, e, true, opacity);
    for (const Drawable &d : element_shapes(e, w.background)) write_drawable(w, d);
  };
  const std::string_view type = e.type;
  if (type == "rectangle" || type == "diamond" || type == "ellipse" || type == "iframe" || type == "embeddable") {
    shapes();
    w.out += "</g>\n";
  } else if (type == "line" || type == "arrow") {
    auto label = labels.find(e.id);
    const bool cut = label != labels.end();
    // Cuts a hole for the label out of the line. The outer rectangle runs right, down, left and
    // the label's runs down, right, up; the opposite directions cancel under the default nonzero
    // rule, so reordering these commands could fill the hole. The coordinates are those of the
    // document, which is why this clip group encloses the translated one, and anything outside the
    // writer's bounds is clipped too.
    if (cut) {
      const Element &l = *label->second;
      fmt_clip_open(w, ++w.clip_count);
      w.out += "<path d=\"M";
      write_nums(w, {w.min_x, w.min_y});
      w.out += " H";
      write_num(w, w.max_x);
      w.out += " V";
      write_num(w, w.max_y);
      w.out += " H";
      write_num(w, w.min_x);
      w.out += " Z M";
      write_nums(w, {l.x, l.y});
      w.out += " V";
      write_num(w, l.y + l.height);
      w.out += " H";
      write_num(w, l.x + l.width);
      w.out += " V";
      write_num(w, l.y);
      w.out += " Z\"/></clipPath>\n<g clip-path=\"url(#clip-" + std::to_string(w.clip_count) + ")\">";
    }
    shapes();
    w.out += "</g>\n";
    if (cut)
      w.out += "</g>\n";
  } else if (type == "freedraw") {
    shapes();
    const std::vector<Point> outline = freedraw_outline(e);
    // write_stroke_path reads the first point unchecked, so an empty outline must not reach it.
    if (!outline.empty()) {
      w.out += "<path";
      write_attr(w, "fill", e.strokeColor);
      w.out += " d=\"";
      write_stroke_path(w, outline);
      w.out += "\"/>\n";
    }
    w.out += "</g>\n";
  } else if (type == "text") {
    write_text(w, e, opacity);
  } else if (type == "image") {
    write_image(w, e, opacity);
  } else if (type == "frame" || type == "magicframe") {
    // Frames are drawn at full opacity whatever the element's own value says.
    group_open(w, e, false, 1);
    write_tag(w, "rect", {{"width", e.width}, {"height", e.height}, {"rx", 8}, {"ry", 8}});
    write_attr(w, "fill", "none");
    write_attr(w, "stroke", w.dark ? dark_color("#bbb") : "#bbb");
    write_attr(w, "stroke-width", "2");
    w.out += "/>";
    write_tag(w, "text", {{"x", 0}, {"y", -6}, {"font-size", 14}});
    write_attr(w, "font-family", w.fonts[2]);
    write_attr(w, "fill", w.dark ? dark_color("#999") : "#999");
    write_attr(w, "style", "white-space: pre;");
    w.out += '>';
    // An empty name is replaced by a label that depends on the type.
    write_escaped(w, !e.name.empty() ? std::string_view(e.name) : type == "frame" ? "Frame" : "AI Frame");
    w.out += "</text></g>\n";
  }
}

}
