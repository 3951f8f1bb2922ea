// Reading scenes: defaults of missing and mistyped keys, skipped elements, labels, bounds, frames,
// the dark canvas and the failures, through the whole conversion.
#include <gtest/gtest.h>

#include <string>

#include "excalidraw/excalidraw.h"
#include "excalidraw/scene.h"
#include "scene_support.h"

using namespace excalidraw;
using scene_test::convert;
using scene_test::count;
using scene_test::element_of;

namespace {

// With nothing to bound, the box is the single point (0, 0). A margin of 10 on each side makes it
// start at -10 and measure 20 x 20. The text is compared whole, so a change in attribute order or
// line breaks fails here too.
TEST(Scene, EmptySceneIsTheCanvasAlone) {
  const Svg_Result r = convert(R"({"elements": []})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::string(r.svg),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"-10 -10 "
            "20 20\">\n<rect x=\"-10\" y=\"-10\" width=\"20\" height=\"20\" fill=\"#ffffff\"/>\n</svg>\n");
}

// Three kinds of failure: a root that is not an object, "elements" missing or not an array, and
// broken syntax. The two long cases break only after a well-formed "elements" list, so what was
// read before the error must not be drawn.
TEST(Scene, UnreadableInputFails) {
  for (const char *text : {"[]", "not json", R"({"elements": {}})", R"({"elements": 5})", "{}", "",
                           R"({"elements": [], } })", R"({"elements": [{"type": "rectangle",}], "x": })", "5"}) {
    const Svg_Result r = convert(text);
    EXPECT_FALSE(r.ok) << text;
    // A failed conversion leaves no partial document behind.
    EXPECT_TRUE(r.svg.empty()) << text;
  }
}

// The JSON5 text uses comments, bare keys, single quotes, trailing commas, a hexadecimal height
// (0x3C is 60) and a signed seed (+3 is 3). Comparing the whole output also proves that the seed
// was read alike, since it steers the hand-drawn strokes.
TEST(Scene, Json5ConvertsLikeJson) {
  const Svg_Result plain = convert(R"({"elements": [{"type": "rectangle", "width": 50, "height": 60, "seed": 3}],
                                       "appState": {"viewBackgroundColor": "#fafafa"}})");
  const Svg_Result five = convert(R"({
    // one rectangle
    elements: [{type: 'rectangle', width: 50, height: 0x3C, seed: +3,},],
    /* the canvas */ appState: {viewBackgroundColor: "#fafafa"},
  })");
  ASSERT_TRUE(plain.ok);
  ASSERT_TRUE(five.ok);
  EXPECT_EQ(plain.svg, five.svg);
}

// Each skipped entry lies at (1000, 1000), far from the origin. Had it counted, the view box would
// start at 1000 - 10 = 990 and measure 10 + 2 x 10 = 30, as it does for the unknown type further
// down. Entries that are not objects, or have no type or an empty one, are skipped without failing
// the scene.
TEST(Scene, SkippedElementsNeitherDrawNorWidenTheBounds) {
  const std::string far = R"("x": 1000, "y": 1000, "width": 10, "height": 10)";
  for (const std::string &skipped :
       {R"({"type": "rectangle", "isDeleted": true, )" + far + "}", R"({"type": "selection", )" + far + "}",
        "{" + far + "}", R"({"type": "", )" + far + "}", std::string("5"), std::string("[1, 2]")}) {
    const Svg_Result r = convert(R"({"elements": [)" + skipped + "]}");
    ASSERT_TRUE(r.ok) << skipped;
    EXPECT_NE(std::string(r.svg).find("viewBox=\"-10 -10 20 20\""), std::string::npos) << skipped;
  }
  // An unknown type draws nothing but counts toward the bounds.
  const Svg_Result r = convert(R"({"elements": [{"type": "blob", )" + far + "}]}");
  ASSERT_TRUE(r.ok);
  EXPECT_NE(std::string(r.svg).find("viewBox=\"990 990 30 30\""), std::string::npos);
  // No group at all is written for the unknown type, although it has widened the view box.
  EXPECT_EQ(count(r.svg, "<g"), 0);
  // "isDeleted" counts only as the boolean true.
  const Svg_Result kept = convert(R"({"elements": [{"type": "rectangle", "isDeleted": "yes", )" + far + "}]}");
  EXPECT_EQ(count(kept.svg, "<g"), 1);
}

// The rows pin one rule for string keys: a missing key or a value of the wrong type gives the
// default, while an explicit null gives the empty string. NaN and the infinities count as missing
// for numbers. Font families outside the known range, and family 4, become 5, and the line height
// follows the resulting family unless the element brings its own.
TEST(Scene, DefaultsOfMissingAndMistypedKeys) {
  struct Row {
    const char *json;
    const char *what;
    std::function<bool(const Element &)> holds;
  };
  // Fractions are cut toward zero, not rounded: family 2.9 is 2 and seed -12.7 is -12. A seed too
  // large for the integer is held at its maximum instead of overflowing.
  const Row rows[] = {
      {R"({"type":"rectangle"})", "stroke default", [](const Element &e) { return e.strokeColor == "#1e1e1e"; }},
      {R"({"type":"rectangle","strokeColor":null})", "null stroke",
       [](const Element &e) { return e.strokeColor.empty(); }},
      {R"({"type":"rectangle","strokeColor":5})", "numeric stroke",
       [](const Element &e) { return e.strokeColor == "#1e1e1e"; }},
      {R"({"type":"rectangle","backgroundColor":null})", "null fill",
       [](const Element &e) { return e.backgroundColor.empty(); }},
      {R"({"type":"text","fontFamily":4})", "family 4",
       [](const Element &e) { return e.fontFamily == 5 && e.lineHeight == 1.25; }},
      {R"({"type":"text","fontFamily":0})", "family 0", [](const Element &e) { return e.fontFamily == 5; }},
      {R"({"type":"text","fontFamily":11})", "family 11", [](const Element &e) { return e.fontFamily == 5; }},
      {R"({"type":"text","fontFamily":2.9})", "family 2.9",
       [](const Element &e) { return e.fontFamily == 2 && e.lineHeight == 1.15; }},
      {R"({"type":"text","fontFamily":3,"lineHeight":2})", "own line height",
       [](const Element &e) { return e.lineHeight == 2; }},
      {R"({"type":"text","fontFamily":1e300})", "huge family", [](const Element &e) { return e.fontFamily == 5; }},
      {R"({"type":"arrow"})", "arrow end", [](const Element &e) { return e.endArrowhead == "arrow"; }},
      {R"({"type":"arrow","endArrowhead":null})", "null end", [](const Element &e) { return e.endArrowhead.empty(); }},
      {R"({"type":"arrow","endArrowhead":3})", "numeric end",
       [](const Element &e) { return e.endArrowhead == "arrow"; }},
      {R"({"type":"line"})", "line end", [](const Element &e) { return e.endArrowhead.empty(); }},
      {R"({"type":"line","seed":-12.7})", "seed truncated", [](const Element &e) { return e.seed == -12; }},
      {R"({"type":"line","seed":1e300})", "huge seed held", [](const Element &e) { return e.seed == INT64_MAX; }},
      {R"({"type":"line","seed":"7"})", "string seed", [](const Element &e) { return e.seed == 1; }},
      {R"({"type":"line","x":NaN,"y":Infinity,"width":-Infinity})", "non-finite as absent",
       [](const Element &e) { return e.x == 0 && e.y == 0 && e.width == 0; }},
      {R"({"type":"line","strokeWidth":NaN,"opacity":Infinity})", "non-finite style",
       [](const Element &e) { return e.strokeWidth == 2 && e.opacity == 100; }},
      {R"({"type":"line","points":[[1,2],[3],"x",[NaN,4],[5,"6",7]]})", "points",
       [](const Element &e) {
         // A bad entry becomes zeros instead of being dropped, so five entries stay five points.
         // [3] is too short and gives (0, 0) as a whole, while a pair with one bad half loses only
         // that half: [NaN,4] is (0, 4) and [5,"6",7] is (5, 0).
         return e.points == std::vector<Point>{{1, 2}, {0, 0}, {0, 0}, {0, 4}, {5, 0}};
       }},
      {R"({"type":"freedraw","pressures":[0.5,"x",NaN],"lastCommittedPoint":[1,2]})", "pressures",
       [](const Element &e) {
         // Bad pressures also turn into 0 and keep their place, so later entries do not shift to
         // other points. Of the last committed point only its presence is checked.
         return e.pressures == std::vector<double>{0.5, 0, 0} && e.lastCommittedPoint;
       }},
      {R"({"type":"freedraw","lastCommittedPoint":null})", "no last point",
       [](const Element &e) { return !e.lastCommittedPoint; }},
      {R"({"type":"rectangle","roundness":{}})", "roundness type 2",
       [](const Element &e) { return e.roundness && e.roundness->type == 2 && !e.roundness->value; }},
      {R"({"type":"rectangle","roundness":{"type":3.7,"value":"x"}})", "roundness",
       [](const Element &e) { return e.roundness && e.roundness->type == 3 && e.roundness->value == 0.0; }},
      {R"({"type":"rectangle","roundness":{"type":3,"value":null}})", "null value",
       [](const Element &e) { return e.roundness && !e.roundness->value; }},
      {R"({"type":"rectangle","roundness":null})", "null roundness", [](const Element &e) { return !e.roundness; }},
      {R"({"type":"image","scale":[-1,"a"],"crop":{"width":5}})", "scale and crop",
       [](const Element &e) {
         // A crop with some keys missing still counts as a crop, and the absent numbers read as 0.
         return e.scale == Point{-1, 0} && e.crop && e.crop->width == 5 && e.crop->naturalWidth == 0;
       }},
      {R"({"type":"text","textAlign":null,"fillStyle":null})", "null align",
       [](const Element &e) { return e.textAlign.empty() && e.fillStyle.empty(); }},
  };
  for (const Row &row : rows) {
    const json5::Json5_Document doc = json5::parse(row.json);
    // NaN and Infinity are legal in JSON5, so every row must parse cleanly. Without this check a
    // typing error in a row would look like a wrong default.
    ASSERT_FALSE(doc.has_errors()) << row.json;
    EXPECT_TRUE(row.holds(parse_element(doc.root))) << row.what << ": " << row.json;
  }
}

// Only one text becomes the label of a container, and the losing one is not drawn at all. The
// first bound entry must be passed over because its type is "arrow", although its id names a real
// text. The second has an id that no element carries. The third gives t2, and the later entry for
// t1 no longer matters.
TEST(Scene, LabelChoice) {
  // Two texts name the rectangle; its bound list names t2 first.
  const char *texts = R"({"id":"t1","type":"text","containerId":"r","text":"one","width":10,"height":10},
                         {"id":"t2","type":"text","containerId":"r","text":"two","width":10,"height":10},
                         {"id":"t3","type":"text","containerId":"nobody","text":"three","width":10,"height":10})";
  const Svg_Result bound = convert(std::string(R"({"elements":[{"id":"r","type":"rectangle","width":50,"height":50,
      "boundElements":[{"type":"arrow","id":"t1"},{"type":"text","id":"zz"},{"type":"text","id":"t2"},{"type":"text","id":"t1"}]},)") +
                                   texts + "]}");
  ASSERT_TRUE(bound.ok);
  EXPECT_EQ(count(bound.svg, ">one<"), 0);
  EXPECT_EQ(count(bound.svg, ">two<"), 1);
  EXPECT_EQ(count(bound.svg, ">three<"), 1);  // its container is unknown: drawn where it stands
  // Without a bound list the choice falls to element order, so t1 wins here where t2 won above.
  const Svg_Result unbound =
      convert(std::string(R"({"elements":[{"id":"r","type":"rectangle","width":50,"height":50},)") + texts + "]}");
  EXPECT_EQ(count(unbound.svg, ">one<"), 1);
  EXPECT_EQ(count(unbound.svg, ">two<"), 0);
  EXPECT_EQ(count(unbound.svg, ">three<"), 1);
}

// The label is placed by its centre, so half its size is taken off. For the first line the target
// is (100, 50) and the label measures 20 x 10, which puts its corner at (90, 45). The tolerance is
// needed because the turn goes through sine and cosine.
TEST(Scene, LabelOfALineSitsOnItsMiddleTurnedWithIt) {
  // A two-point line from (0, 0) to (100, 0) at (50, 50), turned by a quarter: its middle is the
  // centre of its box, so the label is centred on (100, 50).
  const std::vector<Element> placed =
      attach_labels({element_of(R"({"id":"l","type":"line","x":50,"y":50,"angle":1.5707963267948966,
                                    "points":[[0,0],[100,0]]})"),
                     element_of(R"({"id":"t","type":"text","containerId":"l","x":0,"y":0,"width":20,"height":10})")},
                    {});
  // The label stays in the list after its container, which is why index 1 is the text in each of
  // these cases.
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_NEAR(placed[1].x, 100 - 10, 1e-9);
  EXPECT_NEAR(placed[1].y, 50 - 5, 1e-9);
  // Three points: the middle one; turned, it swings about the box centre (50, 10).
  const std::vector<Element> three =
      attach_labels({element_of(R"({"id":"l","type":"arrow","x":0,"y":0,"angle":3.141592653589793,
                                    "points":[[0,0],[50,20],[100,0]]})"),
                     element_of(R"({"id":"t","type":"text","containerId":"l","width":20,"height":10})")},
                    {});
  // The middle point (50, 20) lies 10 below the box centre (50, 10), so a half turn carries it to
  // (50, 0). The label's corner is then (40, -5). Ignoring the angle would give a y of 15 instead.
  EXPECT_NEAR(three[1].x, 50 - 10, 1e-9);
  EXPECT_NEAR(three[1].y, 0 - 5, 1e-9);
  // Other containers keep the label where it was stored.
  const std::vector<Element> boxed =
      attach_labels({element_of(R"({"id":"r","type":"rectangle","width":100,"height":100})"),
                     element_of(R"({"id":"t","type":"text","containerId":"r","x":7,"y":9,"width":20,"height":10})")},
                    {});
  // Exact comparison is right here, as the stored position must come through with no arithmetic on
  // it.
  EXPECT_EQ(boxed[1].x, 7);
  EXPECT_EQ(boxed[1].y, 9);
}

// The member "a" stands before its frame in the list, so the frame has to be found by id and not
// by order. The title reaches 21.5 above the frame: the top is -21.5 - 10 = -31.5 and the height
// 80 + 21.5 + 20 = 121.5. The width is just 100 + 20.
TEST(Scene, FrameClipsItsMembersAndItsTitleWidensTheBounds) {
  const Svg_Result r = convert(R"({"elements":[
      {"id":"a","type":"rectangle","x":10,"y":10,"width":30,"height":30,"frameId":"f"},
      {"id":"f","type":"frame","x":0,"y":0,"width":100,"height":80},
      {"id":"b","type":"ellipse","x":20,"y":20,"width":30,"height":30,"frameId":"nowhere"}]})");
  ASSERT_TRUE(r.ok);
  const std::string svg(r.svg);
  EXPECT_NE(svg.find("viewBox=\"-10 -31.5 120 121.5\""), std::string::npos);
  const size_t clip =
      svg.find("<clipPath id=\"clip-1\"><rect x=\"0\" y=\"0\" width=\"100\" height=\"80\" rx=\"8\"/></clipPath>");
  // This must stop the test, since the next line compares positions and a missing clip would make
  // that comparison meaningless.
  ASSERT_NE(clip, std::string::npos);
  EXPECT_LT(clip, svg.find("<g"));
  // The clip sits on an outer group and the element's own transform on the inner one. The clip
  // rectangle is given in scene coordinates, so it must not be moved along with the element.
  EXPECT_NE(svg.find("<g clip-path=\"url(#clip-1)\">\n<g transform=\"translate(10 10)\""), std::string::npos);
  EXPECT_EQ(count(svg, "clip-path="), 1);  // the unknown frame id clips nothing
  // A frame without a name gets the title "Frame".
  EXPECT_NE(svg.find(">Frame</text>"), std::string::npos);
}

// The same scene is converted twice, and the dark result is checked for the new colours and for
// the absence of the old ones. The stroke turns from #000000 to #ededed, the fill from #ffc9c9 to
// #5b2d2d and the canvas from #ffffff to #121212.
TEST(Scene, DarkTurnsEveryColourButTransparent) {
  const char *scene = R"({"elements":[{"type":"rectangle","width":60,"height":60,"strokeColor":"#000000",
      "backgroundColor":"#ffc9c9","fillStyle":"solid"},
      {"type":"ellipse","x":80,"width":60,"height":60,"backgroundColor":"transparent"},
      {"type":"frame","x":0,"y":100,"width":50,"height":50}]})";
  const std::string light(convert(scene).svg), dark(convert(scene, true).svg);
  EXPECT_NE(light.find("fill=\"#ffffff\""), std::string::npos);
  // The shapes span 140 x 150, and the margins make it 160 x 170. The frame's title falls inside
  // that span here, so it does not widen the box.
  EXPECT_NE(dark.find("<rect x=\"-10\" y=\"-10\" width=\"160\" height=\"170\" fill=\"#121212\"/>"), std::string::npos);
  EXPECT_NE(dark.find("stroke=\"#ededed\""), std::string::npos);
  EXPECT_NE(dark.find("fill=\"#5b2d2d\""), std::string::npos);
  // Searching for the old colours catches an attribute that skipped the conversion, which the
  // searches for new colours alone would miss.
  EXPECT_EQ(dark.find("#000000"), std::string::npos);
  EXPECT_EQ(dark.find("#ffc9c9"), std::string::npos);
  EXPECT_NE(dark.find("stroke=\"#4c4c4c\""), std::string::npos);  // the frame's border
  EXPECT_NE(dark.find("fill=\"#6a6a6a\""), std::string::npos);    // and its title
  EXPECT_NE(light.find("stroke=\"#bbb\""), std::string::npos);
  // Comparing the two counts holds however often the word is written; it only demands that the
  // dark pass leaves it alone.
  EXPECT_EQ(count(dark, "transparent"), count(light, "transparent"));
}

// The canvas follows the same rule as the strings of an element: null gives an empty colour, a
// number gives the default white, and a string is taken as it stands.
TEST(Scene, CanvasColourFromTheAppState) {
  EXPECT_NE(std::string(convert(R"({"elements":[],"appState":{"viewBackgroundColor":null}})").svg).find("fill=\"\""),
            std::string::npos);
  EXPECT_NE(
      std::string(convert(R"({"elements":[],"appState":{"viewBackgroundColor":3}})").svg).find("fill=\"#ffffff\""),
      std::string::npos);
  EXPECT_NE(std::string(convert(R"({"elements":[],"appState":{"viewBackgroundColor":"#abcdef"}})").svg)
                .find("fill=\"#abcdef\""),
            std::string::npos);
}

// Sizes the generator cannot draw within its bounds fail the conversion instead of holding the job.
TEST(Scene, HugeShapesFail) {
  // One case for each of the three line-filled styles. They range from 1e300 down to 2e6, so the
  // limit has to hold for sizes that are still ordinary numbers, not only for those near the end
  // of the double's range.
  for (
      const char *scene :
      {R"({"elements":[{"type":"rectangle","width":1e300,"height":1e300,"backgroundColor":"#f00","fillStyle":"hachure"}]})",
       R"({"elements":[{"type":"ellipse","width":1e9,"height":1e9,"backgroundColor":"#f00","fillStyle":"zigzag"}]})",
       R"({"elements":[{"type":"rectangle","width":2e6,"height":2e6,"backgroundColor":"#f00","fillStyle":"cross-hatch"}]})"}) {
    const Svg_Result r = convert(scene);
    EXPECT_FALSE(r.ok) << scene;
    // The document must come back empty, not cut off at the shape that failed.
    EXPECT_TRUE(r.svg.empty()) << scene;
  }
  // A huge solid shape needs no scan: it is written, however long its numbers.
  EXPECT_TRUE(
      convert(R"({"elements":[{"type":"rectangle","width":1e300,"height":1e300,"backgroundColor":"#f00"}]})").ok);
}

}
