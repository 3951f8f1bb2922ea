// The SVG writers: the number format, escaping, transform groups and opacity, text lines and their
// fonts, images, labelled lines, frames and the path data of drawables and pen outlines; where
// the text of a scene that is not JSON breaks, and which limit a scene too large to draw passes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "excalidraw/svg_writer.h"
#include "project/run_program.h"
#include "scene_support.h"
#include "support/temp_dir.h"

using namespace excalidraw;
using scene_test::convert;
using scene_test::count;

namespace {

// Holds the SVG output to exact text at three depths: single writers called on their own
// Svg_Writer, one element written alone through write_element, and whole scenes sent through
// convert. A Svg_Writer gathers everything in its `out` string, so num and markup build a new one
// per call and no text carries over between rows. The last two tests also run outside programs:
// python3 supplies the expected place of a JSON error, and scene2svg must report the same limit as
// the library call. Those two need python3, sh and the built tool on the machine.
std::string num(double x) {
  Svg_Writer w;
  write_num(w, x);
  return w.out;
}

// The markup of one element written alone.
std::string markup(std::string_view json,
                   const std::array<std::string, FONT_COUNT> &fonts = scene_test::first_candidates()) {
  // The file table holds one picture that may be written, "img", and three entries that must be
  // refused: a web address, a local file and an empty string. An image test picks among them by
  // fileId. The fonts come from the caller so that a test can blank one of them.
  Svg_Writer w;
  w.fonts = fonts;
  w.files["img"] = "data:image/png;base64,AAAA";
  w.files["site"] = "https://example.com/x.png";
  w.files["local"] = "file:///etc/passwd";
  w.files["empty"] = "";
  write_element(w, scene_test::element_of(json), {});
  return w.out;
}

bool has(const std::string &s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(SvgNumbers, Format) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Row {
    double x;
    const char *out;
  };
  // Two decimals at most, trailing zeros dropped, and anything that is not finite becomes 0,
  // because NaN and infinity are no SVG numbers. 0.125 is exact in binary, so it is a true tie and
  // must go away from zero to 0.13, where printf would commonly give 0.12. 1.005 is stored
  // slightly below its decimal value and so ends as 1. Small negatives must lose their sign too:
  // -0.004 is "0", not "-0".
  const Row rows[] = {
      {0, "0"},
      {-0.004, "0"},
      {12.3456, "12.35"},
      {-7.5, "-7.5"},
      {100, "100"},
      {nan, "0"},
      {inf, "0"},
      {-inf, "0"},
      {99.995, "100"},
      {1.005, "1"},
      {10, "10"},
      {2.5, "2.5"},
      {1.0 / 3, "0.33"},
      {-0.001, "0"},
      {0.125, "0.13"},
      {-0.125, "-0.13"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {1e15, "1000000000000000"},
      {-1e-300, "0"},
      {123456.789, "123456.79"},
      {-2, "-2"},
  };
  for (const Row &row : rows) EXPECT_EQ(num(row.x), row.out) << row.x;
  Svg_Writer w;
  write_nums(w, {1, -2.5, 0.333});
  EXPECT_EQ(w.out, "1 -2.5 0.33");
  // 1e300 has 301 digits before the point, so a short fixed buffer for the digits would not do.
  EXPECT_EQ(num(1e300).size(), 301u);  // no exponent, however large
}

TEST(SvgEscapes, XmlSpecialsAndForbiddenCharacters) {
  // The input is a string_view with an explicit length because one row holds a NUL byte, where a
  // plain C string would end.
  struct Row {
    std::string_view in;
    const char *out;
  };
  // Bytes that are not UTF-8, and characters XML 1.0 forbids, each turn into U+FFFD, the bytes EF
  // BF BD; tab, line feed and carriage return are allowed and stay. The apostrophe needs no
  // escape, since the attributes are written in double quotes.
  const Row rows[] = {
      {"a&b\"c<d>e'f", "a&amp;b&quot;c&lt;d&gt;e'f"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xE9!", "bad\xEF\xBF\xBD!"},
      {std::string_view("nul\0!", 5), "nul\xEF\xBF\xBD!"},
      {"\x01\x1F\t\n\r", "\xEF\xBF\xBD\xEF\xBF\xBD\t\n\r"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE, U+FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Row &row : rows) {
    Svg_Writer w;
    write_escaped(w, row.in);
    EXPECT_EQ(w.out, row.out);
  }
  // In a document: a control character in a text and in a colour.
  const Svg_Result r = convert(R"({"elements":[{"type":"text","text":"a\u0001b","strokeColor":"#000\u0002"}]})");
  ASSERT_TRUE(r.ok);
  // The expected literal is split before the b because a hex escape takes every hex digit that
  // follows: "\xBDb" would be read as one escape too large for a char.
  EXPECT_TRUE(has(std::string(r.svg),
                  ">a\xEF\xBF\xBD"
                  "b</text>"));
  EXPECT_TRUE(has(std::string(r.svg), "fill=\"#000\xEF\xBF\xBD\""));
}

TEST(SvgGroups, TransformAndOpacity) {
  // The angle is in radians and SVG wants degrees, so half of pi becomes 90. The turn is about the
  // middle of the box in the group's own coordinates, (40/2, 20/2) = (20, 10), because the
  // translate has already moved the origin to the element's corner.
  EXPECT_TRUE(has(markup(R"({"type":"rectangle","x":10,"y":20,"width":40,"height":20,"angle":1.5707963267948966})"),
                  "<g transform=\"translate(10 20) rotate(90 20 10)\" stroke-linecap=\"round\">\n"));
  struct Row {
    const char *json, *expected;
  };
  // Opacity runs from 0 to 100 and takes a different form by type: shapes and lines get separate
  // stroke and fill opacities, text and images one group opacity, and a frame ignores it. Values
  // are clamped first, so 150 counts as 100 and writes no attribute, while -5 counts as 0 and
  // still writes one.
  const Row rows[] = {
      {R"({"type":"rectangle","width":9,"height":9,"opacity":50})",
       "<g transform=\"translate(0 0)\" stroke-linecap=\"round\" stroke-opacity=\"0.5\" fill-opacity=\"0.5\">\n"},
      {R"({"type":"line","points":[[0,0],[9,9]],"opacity":50})",
       "<g transform=\"translate(0 0)\" stroke-linecap=\"round\" stroke-opacity=\"0.5\" fill-opacity=\"0.5\">\n"},
      {R"({"type":"text","text":"x","opacity":50})", "<g transform=\"translate(0 0)\" opacity=\"0.5\">\n"},
      {R"({"type":"image","fileId":"img","opacity":50})", "<g transform=\"translate(0 0)\" opacity=\"0.5\">\n"},
      {R"({"type":"frame","opacity":50})", "<g transform=\"translate(0 0)\">\n"},
      {R"({"type":"rectangle","width":9,"height":9,"opacity":150})",
       "<g transform=\"translate(0 0)\" stroke-linecap=\"round\">\n"},
      {R"({"type":"text","text":"x","opacity":-5})", "<g transform=\"translate(0 0)\" opacity=\"0\">\n"},
  };
  for (const Row &row : rows) EXPECT_TRUE(has(markup(row.json), row.expected)) << row.json << "\n" << markup(row.json);
}

TEST(SvgText, LinesAndMetrics) {
  // Each line is its own text element, one line height further down: 20 * 1.25 = 25, so the second
  // baseline is 17.62 + 25 = 42.62. The Helvetica text below gives no lineHeight and its baselines
  // lie 23 apart, which is 20 * 1.15.
  EXPECT_EQ(markup(R"({"type":"text","text":"a\nb","fontFamily":1,"fontSize":20,"lineHeight":1.25})"),
            "<g transform=\"translate(0 0)\">\n"
            "<text x=\"0\" y=\"17.62\" font-size=\"20\" font-family=\"Virgil\" fill=\"#1e1e1e\" text-anchor=\"start\" "
            "style=\"white-space: pre;\">a</text>\n"
            "<text x=\"0\" y=\"42.62\" font-size=\"20\" font-family=\"Virgil\" fill=\"#1e1e1e\" text-anchor=\"start\" "
            "style=\"white-space: pre;\">b</text>\n"
            "</g>\n");
  const std::string helvetica = markup(R"({"type":"text","text":"a\nb","fontFamily":2,"fontSize":20})");
  EXPECT_TRUE(has(helvetica, "y=\"16.9\""));
  EXPECT_TRUE(has(helvetica, "y=\"39.9\""));
  EXPECT_TRUE(has(helvetica, "font-family=\"Helvetica\""));
  struct Row {
    const char *text;
    int lines;
  };
  // A line break ends a line and does not open another, so "x\n" is one line and a lone "\n" is
  // one empty line. Blank lines in the middle still get an element: "x\n\ny\n" counts three.
  const Row rows[] = {{"", 0}, {"x", 1}, {"x\n", 1}, {"x\r\ny", 2}, {"x\r\n\r\ny", 3}, {"x\n\ny\n", 3}, {"\n", 1}};
  for (const Row &row : rows) {
    std::string json = R"({"type":"text","text":")";
    // Line breaks go into the scene as JSON escapes, since a raw control character inside a JSON
    // string is an error and the scene would not parse.
    for (const char *c = row.text; *c; c++) json += *c == '\n' ? "\\n" : *c == '\r' ? "\\r" : std::string(1, *c);
    const std::string m = markup(json + "\"}");
    EXPECT_EQ(count(m, "<text"), row.lines) << json;
    // The carriage return of a CR LF pair belongs to the break and must not reach the markup.
    EXPECT_EQ(count(m, "\r"), 0) << json;
    EXPECT_TRUE(m.ends_with("</g>\n")) << json;
  }
  // Alignment needs both the anchor and the x it refers to: the full width of 80 with "end", half
  // of it with "middle". Changing one without the other would shift the text out of its box.
  EXPECT_TRUE(has(markup(R"({"type":"text","text":"x","textAlign":"right","width":80})"), "x=\"80\""));
  EXPECT_TRUE(has(markup(R"({"type":"text","text":"x","textAlign":"right","width":80})"), "text-anchor=\"end\""));
  EXPECT_TRUE(has(markup(R"({"type":"text","text":"x","textAlign":"center","width":80})"), "x=\"40\""));
  EXPECT_TRUE(has(markup(R"({"type":"text","text":"x","textAlign":"center","width":80})"), "text-anchor=\"middle\""));
}

// The choice is made per line, not per character. Of the three lines only the one with U+0100
// moves to fonts[1], here Virgil, and it moves whole, " wide" included; the plain line and the
// euro sign stay in Excalifont, which gives the count of 2.
TEST(SvgText, LinesOutsideTheDefaultFontTakeTheFirstOne) {
  const char *json = R"({"type":"text","text":"plain\n\u0100 wide\n\u20ac","fontFamily":5})";
  const std::string with_virgil = markup(json);
  EXPECT_EQ(count(with_virgil, "font-family=\"Excalifont\""), 2);
  EXPECT_TRUE(has(with_virgil,
                  "font-family=\"Virgil\" fill=\"#1e1e1e\" text-anchor=\"start\" style=\"white-space: pre;\">"
                  "\xC4\x80 wide<"));
  std::array<std::string, FONT_COUNT> fonts = scene_test::first_candidates();
  // With no name in that slot there is nothing to fall back to, so all three lines keep
  // Excalifont.
  fonts[1].clear();
  EXPECT_EQ(count(markup(json, fonts), "font-family=\"Excalifont\""), 3);
  // Other fonts never fall back.
  EXPECT_EQ(count(markup(R"({"type":"text","text":"\u0100","fontFamily":2})"), "Helvetica"), 1);
}

// A refused picture yields an empty string, not an empty group. In the crop case a 50x25 cut fills
// a 100x50 box, a scale of 2, so the 200x100 picture becomes 400x200 and its corner moves to (-10
// * 2, -20 * 2) = (-20, -40).
TEST(SvgImages, OnlyEmbeddedPicturesAreWritten) {
  for (const char *id : {"nope", "site", "local", "empty"})
    EXPECT_EQ(markup(std::string(R"({"type":"image","width":10,"height":10,"fileId":")") + id + "\"}"), "") << id;
  // A mirrored picture is flipped about its own origin and would land left of the box, so it is
  // first moved right by its width: x = 0 goes to 100 and x = 100 to 0. The size is rounded to
  // whole units, 50.5 to 51.
  EXPECT_EQ(markup(R"({"type":"image","width":100,"height":50.5,"fileId":"img","scale":[-1,1]})"),
            "<g transform=\"translate(0 0)\">\n<image transform=\"translate(100 0) scale(-1 1)\" width=\"100\" "
            "height=\"51\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,AAAA\"/></g>\n");
  // Only the sign of a scale counts, and zero counts as positive: [0, -2] leaves x alone and flips
  // y, with the move of 40 that a flip needs.
  EXPECT_TRUE(has(markup(R"({"type":"image","width":100,"height":40,"fileId":"img","scale":[0,-2]})"),
                  "translate(0 40) scale(1 -1)"));
  // Rounded: clipped to the rounded box.
  EXPECT_TRUE(has(markup(R"({"type":"image","width":100,"height":40,"fileId":"img","roundness":{"type":3}})"),
                  "<clipPath id=\"clip-1\"><rect width=\"100\" height=\"40\" rx=\"10\" ry=\"10\"/></clipPath>"
                  "<g clip-path=\"url(#clip-1)\"><image"));
  // Cropped: the natural picture moved and scaled so the crop fills the box.
  EXPECT_TRUE(has(markup(R"({"type":"image","width":100,"height":50,"fileId":"img",
                            "crop":{"x":10,"y":20,"width":50,"height":25,"naturalWidth":200,"naturalHeight":100}})"),
                  "x=\"-20\" y=\"-40\" width=\"400\" height=\"200\" preserveAspectRatio"));
}

// The label is centred on the middle of the line, so its 20x10 box covers 40 to 60 and -5 to 5.
// The outer clip box is line and label together with 10 added on each side. The inner box is
// traced the opposite way round, which makes it a hole under SVG's default nonzero rule; traced
// the same way, it would cut nothing out.
TEST(SvgLines, LabelIsCutOutOfTheLine) {
  const Svg_Result r = convert(R"({"elements":[
      {"id":"l","type":"line","x":0,"y":0,"width":100,"height":0,"points":[[0,0],[100,0]]},
      {"id":"t","type":"text","containerId":"l","text":"hi","width":20,"height":10}]})");
  ASSERT_TRUE(r.ok);
  const std::string svg(r.svg);
  EXPECT_TRUE(has(svg,
                  "<clipPath id=\"clip-1\"><path d=\"M-10 -15 H110 V15 H-10 Z M40 -5 V5 H60 V-5 Z\"/></clipPath>\n"
                  "<g clip-path=\"url(#clip-1)\"><g transform=\"translate(0 0)\" stroke-linecap=\"round\">\n"));
  // The label comes after both groups have closed, otherwise the clip made for the line would hide
  // the label as well. Its position is computed from the line, as the scene gives the text no x or
  // y.
  EXPECT_TRUE(has(svg, "</g>\n</g>\n<g transform=\"translate(40 -5)\""));
}

TEST(SvgFrames, TitlesAndGreys) {
  // The title sits above the frame, at a negative y in the frame's own group. A frame without a
  // name is titled by its type, and a given name is escaped like other text.
  EXPECT_EQ(markup(R"({"type":"frame","x":5,"y":6,"width":50,"height":40})"),
            "<g transform=\"translate(5 6)\">\n<rect width=\"50\" height=\"40\" rx=\"8\" ry=\"8\" fill=\"none\" "
            "stroke=\"#bbb\" stroke-width=\"2\"/><text x=\"0\" y=\"-6\" font-size=\"14\" font-family=\"Helvetica\" "
            "fill=\"#999\" style=\"white-space: pre;\">Frame</text></g>\n");
  EXPECT_TRUE(has(markup(R"({"type":"magicframe"})"), ">AI Frame</text>"));
  EXPECT_TRUE(has(markup(R"({"type":"frame","name":"A & B"})"), ">A &amp; B</text>"));
  const std::string dark(convert(R"({"elements":[{"type":"magicframe","width":9,"height":9}]})", true).svg);
  EXPECT_TRUE(has(dark, "stroke=\"#4c4c4c\""));
  EXPECT_TRUE(has(dark, "fill=\"#6a6a6a\""));
}

TEST(SvgPaths, DrawablesAndPenOutlines) {
  Drawable d;
  d.shape = 2;
  d.options.stroke = "#123";
  d.options.stroke_width = 2.5;
  d.options.fill = "#abc";
  // A negative fill weight means half the stroke width, so 2.5 gives the 1.25 expected for the
  // sketched fill. The second round sets 0.75, which is used as it is.
  d.options.fill_weight = -1;
  d.options.dash[0] = 8, d.options.dash[1] = 10;
  Op move, line, cubic, odd;
  move.kind = OP_MOVE, move.d[0] = 1, move.d[1] = 2;
  line.kind = OP_LINE, line.d[0] = 3, line.d[1] = 4;
  cubic.kind = OP_CUBIC;
  for (int k = 0; k < 6; k++) cubic.d[k] = k + 0.5;
  // An operation kind the writer does not know adds no command, but its separator stays: hence the
  // two spaces before L3 4 in the expected path.
  odd.kind = 9;
  d.sets = {{SET_FILL, {move, line}}, {SET_FILL_SKETCH, {move, line}}, {SET_STROKE, {move, cubic, odd, line}}};
  Svg_Writer w;
  write_drawable(w, d);
  EXPECT_EQ(w.out,
            "<path d=\"M1 2 L3 4\" stroke=\"none\" fill=\"#abc\" fill-rule=\"evenodd\"/>\n"
            "<path d=\"M1 2 L3 4\" stroke=\"#abc\" stroke-width=\"1.25\" fill=\"none\"/>\n"
            "<path d=\"M1 2 C0.5 1.5 2.5 3.5 4.5 5.5  L3 4\" stroke=\"#123\" stroke-width=\"2.5\" fill=\"none\" "
            "stroke-dasharray=\"8 10\"/>\n");
  w.out.clear();
  // Shape 2 gave the solid fill an evenodd rule; shape 0 must leave the attribute out. The resize
  // drops the stroke set, so only the two kinds of fill are written.
  d.shape = 0;
  d.options.fill_weight = 0.75;
  d.sets.resize(2);
  write_drawable(w, d);
  EXPECT_EQ(w.out,
            "<path d=\"M1 2 L3 4\" stroke=\"none\" fill=\"#abc\"/>\n"
            "<path d=\"M1 2 L3 4\" stroke=\"#abc\" stroke-width=\"0.75\" fill=\"none\"/>\n");
  w.out.clear();
  // Each outline point is the control point of a curve that ends halfway to the next point,
  // wrapping round at the end: (10,0) is followed by the midpoint (5,5), and (0,10) by the
  // midpoint back to the start, (0,5). A single point is its own neighbour and gives a path of no
  // extent.
  write_stroke_path(w, {{0, 0}, {10, 0}, {0, 10}});
  EXPECT_EQ(w.out, "M0 0 Q0 0 5 0 Q10 0 5 5 Q0 10 0 5 L0 0 Z");
  w.out.clear();
  write_stroke_path(w, {{3, 4}});
  EXPECT_EQ(w.out, "M3 4 Q3 4 3 4 L3 4 Z");
  // A pen stroke is its filled outline in the stroke colour.
  const std::string pen = markup(R"({"type":"freedraw","strokeColor":"#c00","points":[[0,0],[10,10],[30,5]]})");
  EXPECT_TRUE(has(pen, "<path fill=\"#c00\" d=\"M"));
  EXPECT_TRUE(has(pen, " Z\"/>\n</g>\n"));
  EXPECT_EQ(count(markup(R"({"type":"freedraw","strokeWidth":0,"points":[[0,0],[10,10]]})"), "<path"), 0);
}

TEST(SvgClips, NumberedInDocumentOrder) {
  const Svg_Result r = convert(R"({"elements":[
      {"id":"f","type":"frame","width":100,"height":100},
      {"id":"l","type":"arrow","points":[[0,0],[100,0]]},
      {"id":"t","type":"text","containerId":"l","text":"x","width":10,"height":10},
      {"id":"g","type":"frame","x":200,"width":100,"height":100},
      {"type":"image","fileId":"p","width":10,"height":10,"roundness":{"type":1}}],
      "files":{"p":{"dataURL":"data:image/png;base64,AA"},"q":5,"r":{"dataURL":7}}})");
  ASSERT_TRUE(r.ok);
  const std::string svg(r.svg);
  // Four clips are expected: two frames, the gap for the arrow's label, and the rounded image.
  // Both frames are numbered before the label, although the second one comes later in the scene.
  // The file entries "q" and "r" are malformed and must not stop the conversion.
  for (int n = 1; n <= 4; n++) EXPECT_EQ(count(svg, "<clipPath id=\"clip-" + std::to_string(n) + "\""), 1) << n;
  EXPECT_LT(svg.find("clip-2\"><rect x=\"200\""), svg.find("clip-3\"><path"));
}

}

namespace {

// Where Python's json module, run for real, puts the first error of `text`: "line L, column C: ".
std::string python_json_error(std::string_view text) {
  // Static, so the rows share one home folder instead of making one per call.
  static const project_test::Private_Home home("orvex-scene-json");
  // The bytes are decoded before parsing, so Python counts columns in characters. The output ends
  // without a newline because it is compared as a prefix, and it is empty if the text parses.
  const project_test::Program_Run run = project_test::run_program(
      {"python3", "-c",
       "import json,sys\n"
       "try: json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
       "except json.JSONDecodeError as e: print('line %d, column %d: ' % (e.lineno, e.colno), end='')"},
      "/", home.env(), std::string(text));
  return run.out;
}

// A scene that is not JSON says where it breaks: line and column (characters, from 1) of the
// reader's first error, the place Python's json module names.
TEST(Svg, BrokenJsonNamesItsLineAndColumn) {
  struct Row {
    const char *what;
    std::string_view text;
  } rows[] = {
      {"a missing comma between members", "{\n  \"type\": \"excalidraw\"\n  \"elements\": []\n}"},
      {"a missing value", "{\"elements\": [\n  {\"type\": }\n]}"},
      {"characters before the error count once", "{\"caf\xC3\xA9\": \xC3\xA9}"},
      {"an unclosed array", "{\"elements\": [1, 2,\n\n  3 4]}"},
  };
  for (const Row &row : rows) {
    const std::string want = python_json_error(row.text);
    // An empty answer, from text that parses or a run that failed, would match any error as a
    // prefix, so it must be ruled out first.
    ASSERT_EQ(want.rfind("line ", 0), 0u) << row.what << ": python3 says " << want;
    const excalidraw::Svg_Result r = convert(row.text);
    EXPECT_FALSE(r.ok) << row.what;
    EXPECT_EQ(r.error.substr(0, want.size()), want) << row.what << ": " << r.error;
  }
  EXPECT_EQ(convert(R"({"elements": 3})").error, "") << "JSON that is not a drawing";
}

}  // namespace

namespace {

// One rectangle of `side` units, filled in `style` (whose scan lines grow with its size).
std::string filled_square(int side, std::string_view style) {
  // The seed is fixed so that the rough drawing comes out the same on every run; the sizes tested
  // lie close to the limit.
  return R"({"type":"excalidraw","elements":[{"id":"big","type":"rectangle","x":0,"y":0,"width":)" +
         std::to_string(side) + R"(,"height":)" + std::to_string(side) +
         R"(,"strokeColor":"#1e1e1e","backgroundColor":"#ffc9c9","fillStyle":")" + std::string(style) +
         R"(","strokeWidth":1,"roughness":1,"opacity":100,"seed":7}]})";
}

}  // namespace

// A valid scene converts unless a shape passes the generator's bound, and then the error names the
// shape and the bound, in the conversion and in scene2svg (run for real): each fill style a little
// under its largest square and a little over.
TEST(Svg, LargeScenesConvertOrNameTheLimitTheyPass) {
  const std::string limit = R"(the rectangle "big" passes the limit of 1,000,000 points and lines one shape may have)";
  // The two sizes of a style are about two percent apart. Cross-hatch draws its lines in two
  // directions, so it reaches the bound at half the side hachure does: 156000 against 312000. A
  // change in how many points a fill makes will move these numbers.
  struct Row {
    std::string_view style;
    int side;
    bool converts;
  } rows[] = {
      {"hachure", 312000, true},      {"hachure", 318000, false}, {"cross-hatch", 156000, true},
      {"cross-hatch", 159000, false}, {"zigzag", 216000, true},   {"zigzag", 220000, false},
  };
  test_support::Temp_Dir dir;
  for (const Row &row : rows) {
    const std::string what = std::string(row.style) + " " + std::to_string(row.side);
    const std::string scene = filled_square(row.side, row.style);
    const excalidraw::Svg_Result r = convert(scene);
    EXPECT_EQ(r.ok, row.converts) << what;
    EXPECT_EQ(r.limit, !row.converts) << what;
    EXPECT_EQ(r.error, row.converts ? "" : limit) << what;
    EXPECT_EQ(r.svg.empty(), !row.converts) << what;

    const std::string file = dir.write("square.excalidraw", scene);
    // The order of redirections matters: stderr first goes to the captured output, then stdout
    // alone is discarded, so `out` holds just the messages. The path is passed as $0 and so needs
    // no quoting inside the command.
    const project_test::Program_Run tool = project_test::run_program(
        {"sh", "-c", "'" + std::string(SCENE2SVG) + "' \"$0\" 2>&1 >/dev/null", file}, "/", {});
    EXPECT_EQ(tool.status, row.converts ? 0 : 1) << what;
    EXPECT_EQ(tool.out, row.converts ? "" : "scene2svg: " + file + ": " + limit + "\n") << what;
  }
  // An unnamed shape is named by its type.
  std::string unnamed = filled_square(318000, "hachure");
  // The removed member, with its quotes and comma, is 11 characters long.
  unnamed.replace(unnamed.find(R"("id":"big",)"), 11, "");
  EXPECT_EQ(convert(unnamed).error, "a rectangle passes the limit of 1,000,000 points and lines one shape may have");
}
