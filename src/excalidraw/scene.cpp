/*
 * Turns a parsed JSON5 tree into the element list, files, bound texts and background of a Scene,
 * then decides which texts are labels. parse_scene filters the items of "elements" and hands the
 * rest to parse_element, which starts from a default Element and overwrites a field only when the
 * key holds a usable value. attach_labels runs afterwards on the finished list, because it
 * resolves ids that may point forward or backward in the file. The small readers at the top carry
 * the shared rule that a missing key or a wrong kind leaves the default alone.
 */
#include "excalidraw/scene.h"

#include <cmath>
#include <unordered_map>

#include "excalidraw/fonts.h"
#include "excalidraw/point_math.h"
#include "excalidraw/shapes.h"

namespace excalidraw {

namespace {

using json5::Json5_Kind;
using json5::Json5_Value;

// The pointer refers into `object`, so it lives no longer than the parsed tree. A key holding JSON
// null still gives a pointer, which lets callers tell null from absent.
const Json5_Value *member(const Json5_Value &object, std::string_view key) {
  const json5::Json5_Member *m = json5::find_member(object, key);
  return m ? &m->value : nullptr;
}

// A finite number, or nothing: NaN and the infinities read as missing.
std::optional<double> number(const Json5_Value *v) {
  if (!v || v->kind != Json5_Kind::Number || !std::isfinite(v->number()))
    return {};
  return v->number();
}

// `into` is left alone when the key is missing or unusable, so whatever it held before acts as the
// default.
void read_number(const Json5_Value &object, std::string_view key, double &into) {
  if (std::optional<double> n = number(member(object, key)))
    into = *n;
}

// Truncated toward zero, and held inside the range of the integer.
int64_t truncated(double d) {
  constexpr double LIMIT = 9.2233720368547748e18;  // 2^63, the first double past the range
  // Converting a double outside the int64_t range is undefined behaviour, so both ends are caught
  // before the cast. In between, 7.9 gives 7 and -3.7 gives -3.
  if (d >= LIMIT)
    return INT64_MAX;
  if (d <= -LIMIT)
    return INT64_MIN;
  return int64_t(std::trunc(d));
}

// A string; when `null_empties`, a JSON null reads as the empty string.
void read_string(const Json5_Value &object, std::string_view key, std::string &into, bool null_empties = false) {
  const Json5_Value *v = member(object, key);
  if (!v)
    return;
  if (v->kind == Json5_Kind::String)
    into = std::string(v->string());
  else if (null_empties && v->kind == Json5_Kind::Null)
    into.clear();
}

void read_bool(const Json5_Value &object, std::string_view key, bool &into) {
  const Json5_Value *v = member(object, key);
  if (v && v->kind == Json5_Kind::Bool)
    into = v->boolean();
}

// (item 0, item 1) of an array of at least two items, a non-number item reading as 0.
std::optional<Point> pair(const Json5_Value &v) {
  // [5] gives nothing, while ["a", 7] gives (0, 7); items after the second are ignored.
  if (v.kind != Json5_Kind::Array || v.elements().size() < 2)
    return {};
  return Point{number(&v.elements()[0]).value_or(0), number(&v.elements()[1]).value_or(0)};
}

}

// Two reads depend on earlier ones: the default end arrowhead needs `type`, and the default line
// height needs the final font family.
Element parse_element(const Json5_Value &o) {
  Element e;
  read_string(o, "id", e.id);
  read_string(o, "type", e.type);
  read_number(o, "x", e.x);
  read_number(o, "y", e.y);
  read_number(o, "width", e.width);
  read_number(o, "height", e.height);
  read_number(o, "angle", e.angle);
  read_string(o, "strokeColor", e.strokeColor, true);
  read_string(o, "backgroundColor", e.backgroundColor, true);
  read_string(o, "fillStyle", e.fillStyle, true);
  read_string(o, "strokeStyle", e.strokeStyle, true);
  read_number(o, "strokeWidth", e.strokeWidth);
  read_number(o, "roughness", e.roughness);
  read_number(o, "opacity", e.opacity);
  if (const Json5_Value *r = member(o, "roundness"); r && r->kind == Json5_Kind::Object) {
    Roundness roundness;
    if (std::optional<double> type = number(member(*r, "type")))
      roundness.type = truncated(*type);
    // A missing or null value leaves roundness.value untouched, and corner_radius takes 32 when it
    // is unset. A value of another kind, such as a string, becomes an explicit 0 instead.
    if (const Json5_Value *value = member(*r, "value"); value && value->kind != Json5_Kind::Null) {
      if (value->kind != Json5_Kind::Number)
        roundness.value = 0;
      else if (std::optional<double> n = number(value))
        roundness.value = *n;
    }
    e.roundness = roundness;
  }
  if (std::optional<double> seed = number(member(o, "seed")))
    e.seed = truncated(*seed);
  read_string(o, "frameId", e.frameId);
  read_string(o, "containerId", e.containerId);
  // A malformed item becomes a default Point instead of being dropped, so the list keeps its
  // length and order.
  if (const Json5_Value *points = member(o, "points"); points && points->kind == Json5_Kind::Array)
    for (const Json5_Value &p : points->elements()) e.points.push_back(pair(p).value_or(Point{}));
  if (const Json5_Value *pressures = member(o, "pressures"); pressures && pressures->kind == Json5_Kind::Array)
    for (const Json5_Value &p : pressures->elements()) e.pressures.push_back(number(&p).value_or(0));
  read_bool(o, "simulatePressure", e.simulatePressure);
  // Only whether the value is an array is kept, not its coordinates.
  if (const Json5_Value *last = member(o, "lastCommittedPoint"))
    e.lastCommittedPoint = last->kind == Json5_Kind::Array;
  read_bool(o, "elbowed", e.elbowed);
  read_string(o, "startArrowhead", e.startArrowhead);
  // Has to come before the read below: a missing key then keeps "arrow", while an explicit null
  // clears it and linear_shapes draws no head at that end.
  if (e.type == "arrow")
    e.endArrowhead = "arrow";
  read_string(o, "endArrowhead", e.endArrowhead, true);
  read_string(o, "text", e.text);
  read_string(o, "textAlign", e.textAlign, true);
  read_number(o, "fontSize", e.fontSize);
  if (std::optional<double> family = number(member(o, "fontFamily")))
    e.fontFamily = truncated(*family);
  // Keeps the family usable as an index into LINE_HEIGHTS: 0, 4 and 12 all become 5. The default
  // is checked as well, since this runs whether or not the key was present.
  if (e.fontFamily < 1 || e.fontFamily > 10 || e.fontFamily == 4)
    e.fontFamily = 5;
  // The family's own line height goes in first, so that a finite "lineHeight" in the file
  // overrides it.
  e.lineHeight = LINE_HEIGHTS[e.fontFamily];
  read_number(o, "lineHeight", e.lineHeight);
  read_string(o, "fileId", e.fileId);
  if (const Json5_Value *scale = member(o, "scale"))
    if (std::optional<Point> s = pair(*scale))
      e.scale = *s;
  // Any object counts as a crop, even one without sizes; write_image checks that width and height
  // are positive before dividing by them.
  if (const Json5_Value *c = member(o, "crop"); c && c->kind == Json5_Kind::Object) {
    Crop crop;
    read_number(*c, "x", crop.x);
    read_number(*c, "y", crop.y);
    read_number(*c, "width", crop.width);
    read_number(*c, "height", crop.height);
    read_number(*c, "naturalWidth", crop.naturalWidth);
    read_number(*c, "naturalHeight", crop.naturalHeight);
    e.crop = crop;
  }
  read_string(o, "name", e.name);
  return e;
}

std::optional<Scene> parse_scene(const Json5_Value &root) {
  const Json5_Value *elements = member(root, "elements");
  if (!elements || elements->kind != Json5_Kind::Array)
    return {};
  Scene scene;
  if (const Json5_Value *app = member(root, "appState"); app && app->kind == Json5_Kind::Object) {
    // Null gives an empty background, whereas a number or other kind keeps the default colour.
    if (const Json5_Value *bg = member(*app, "viewBackgroundColor")) {
      if (bg->kind == Json5_Kind::String)
        scene.background = std::string(bg->string());
      else if (bg->kind == Json5_Kind::Null)
        scene.background.clear();
    }
  }
  // An entry without a string "dataURL" is stored with an empty URL, which write_image later
  // rejects just like an unknown file id.
  if (const Json5_Value *files = member(root, "files"); files && files->kind == Json5_Kind::Object)
    for (const json5::Json5_Member &m : files->members())
      if (m.value.kind == Json5_Kind::Object) {
        std::string url;
        read_string(m.value, "dataURL", url);
        scene.files[std::string(m.key)] = std::move(url);
      }
  for (const Json5_Value &v : elements->elements()) {
    if (v.kind != Json5_Kind::Object)
      continue;
    // Only the boolean true deletes an element; 1 or "true" does not.
    if (const Json5_Value *deleted = member(v, "isDeleted");
        deleted && deleted->kind == Json5_Kind::Bool && deleted->boolean())
      continue;
    Element e = parse_element(v);
    if (e.type.empty() || e.type == "selection")
      continue;
    if (const Json5_Value *bound = member(v, "boundElements"); bound && bound->kind == Json5_Kind::Array) {
      std::vector<std::string> texts;
      for (const Json5_Value &b : bound->elements()) {
        if (b.kind != Json5_Kind::Object)
          continue;
        const Json5_Value *type = member(b, "type");
        if (!type || type->string() != "text" || type->kind != Json5_Kind::String)
          continue;
        std::string id;
        read_string(b, "id", id);
        texts.push_back(std::move(id));
      }
      // The lists are keyed by element id, so one without an id is not recorded. If an id repeats,
      // the later element's list replaces the earlier one.
      if (!e.id.empty())
        scene.bound_texts[e.id] = std::move(texts);
    }
    scene.elements.push_back(std::move(e));
  }
  return scene;
}

// Works in two passes: the first settles one label per container, the second copies the elements
// in their original order, dropping texts that lost and moving the labels of lines and arrows.
std::vector<Element> attach_labels(const std::vector<Element> &elements,
                                   const std::map<std::string, std::vector<std::string>> &bound_texts) {
  // The keys are views into the ids of `elements`, so that vector must outlive the map unchanged.
  // For a repeated id the last position wins.
  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = 0; i < elements.size(); i++) index[elements[i].id] = i;
  auto find = [&](std::string_view id) -> const Element * {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &elements[it->second];
  };
  // Container id → position of its label.
  std::unordered_map<std::string_view, size_t> labels;
  for (const Element &e : elements) {
    auto bound = bound_texts.find(e.id);
    if (bound == bound_texts.end())
      continue;
    // The first id that leads to a text element wins. With ["a", "t"], where "a" is unknown or is
    // an arrow, the label is "t".
    for (const std::string &id : bound->second) {
      auto it = index.find(id);
      if (it != index.end() && elements[it->second].type == "text") {
        labels[e.id] = it->second;
        break;
      }
    }
  }
  // Covers containers whose own list named no usable text. try_emplace never replaces a label
  // chosen above, and among several candidates the first in file order stays.
  for (size_t i = 0; i < elements.size(); i++)
    if (elements[i].type == "text" && find(elements[i].containerId))
      labels.try_emplace(elements[i].containerId, i);

  std::vector<Element> out;
  for (size_t i = 0; i < elements.size(); i++) {
    const Element &e = elements[i];
    const Element *container = e.type == "text" ? find(e.containerId) : nullptr;
    if (!container) {
      out.push_back(e);
      continue;
    }
    auto label = labels.find(e.containerId);
    if (label == labels.end() || label->second != i)
      continue;
    Element placed = e;
    // Labels of other containers, such as rectangles, keep their stored position.
    if ((container->type == "arrow" || container->type == "line") && !container->points.empty()) {
      const std::vector<Point> &p = container->points;
      const size_t n = p.size();
      // An odd count has a middle point; an even count takes the mean of the middle two, so (0, 0)
      // and (100, 0) give (50, 0).
      const Point m = n % 2 ? p[n / 2] : mul(add(p[n / 2 - 1], p[n / 2]), 0.5);
      const Box box = local_box(*container);
      const Point c{(box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2};
      // The points are stored unrotated, so the midpoint is turned about the centre of the local
      // box, the same pivot group_open uses. For a container at (10, 20) with angle 0 and those
      // two points, a 40 by 20 label lands at x = 10 + 50 - 20 = 40 and y = 20 + 0 - 10 = 10.
      const Point d = rotated(sub(m, c), container->angle);
      placed.x = container->x + c.x + d.x - e.width / 2;
      placed.y = container->y + c.y + d.y - e.height / 2;
    }
    out.push_back(std::move(placed));
  }
  return out;
}

}
