// The documents as a whole: a corpus of scenes covering every element type, fill style, stroke
// style, arrowhead and roundness, light and dark, is well-formed XML for xmllint and renders with
// rsvg-convert without a word on standard error (both run for real); the output is repeatable
// across runs, threads and builds (a committed document), and one element's seed touches only its
// own markup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fuzz/svg_invariants.h"
#include "project/run_program.h"
#include "scene_corpus.h"
#include "scene_support.h"

using scene_test::convert;
using namespace scene_corpus;

namespace {

struct Check {
  bool ok;
  std::string said;
};

// xmllint reads the document and rsvg-convert renders it; either's status or any word it says fails.
Check validate(const std::string &svg) {
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  project_test::Program_Run xml = project_test::run_program({"sh", "-c", "xmllint --noout - 2>&1"}, "/", env, svg);
  if (xml.status != 0 || !xml.out.empty())
    return {false, "xmllint: " + xml.out};
  project_test::Program_Run png =
      project_test::run_program({"sh", "-c", "rsvg-convert -w 400 2>&1 >/dev/null"}, "/", env, svg);
  if (png.status != 0 || !png.out.empty())
    return {false, "rsvg-convert (" + std::to_string(png.status) + "): " + png.out};
  return {true, ""};
}

TEST(SvgOutput, CorpusIsValidAndRenders) {
  int checked = 0;
  for (const std::string &s : corpus())
    for (bool dark : {false, true}) {
      const excalidraw::Svg_Result r = convert(s, dark);
      ASSERT_TRUE(r.ok) << s.substr(0, 200);
      const Check c = validate(std::string(r.svg));
      EXPECT_TRUE(c.ok) << c.said << "\n" << s.substr(0, 300);
      // The fuzzer's own check agrees.
      EXPECT_EQ(svg_invariants::check(s, dark), "") << s.substr(0, 300);
      checked++;
    }
  EXPECT_EQ(checked, 24);
}

TEST(SvgOutput, HostileValuesStillGiveValidDocuments) {
  const char *const scenes[] = {
      R"({"elements":[{"type":"text","text":"\u0000\u0001\u001f\ufffe\uffff\ud800 end","strokeColor":"\u0007"}]})",
      R"({"elements":[{"type":"rectangle","x":NaN,"y":-Infinity,"width":Infinity,"height":5,"strokeColor":"\"><script>"}]})",
      R"({"elements":[{"type":"frame","name":"]]><!--","width":5,"height":5},{"type":"image","fileId":"f","width":9,"height":9}],
          "files":{"f":{"dataURL":"data:image/png;base64,\"/><x"}}})",
      R"({"elements":[{"type":"arrow","points":[[0,0],[0,0]],"startArrowhead":"dot","endArrowhead":"triangle"}]})",
      R"({"elements":[{"type":"freedraw","points":[[0,0]],"pressures":[NaN]},{"type":"line","points":[]}]})",
  };
  for (const char *s : scenes) {
    const excalidraw::Svg_Result r = convert(s);
    ASSERT_TRUE(r.ok) << s;
    const Check c = validate(std::string(r.svg));
    EXPECT_TRUE(c.ok) << c.said << "\n" << s;
    EXPECT_EQ(svg_invariants::check(s, false), "") << s;
  }
}

// The fuzzer's check finds what xmllint finds in broken documents.
TEST(SvgOutput, TheInvariantCheckRejectsBrokenDocuments) {
  const char *const broken[] = {
      "<svg a=\"1\">\n<g>\n</svg>\n",
      "<svg a=\"1\"><path d=\"<\"/></svg>\n",
      "<svg a=\"1\">a & b</svg>\n",
      "<svg a=\"1\" a=\"2\"></svg>\n",
      "<svg a=\"1\"><g></h></svg>\n",
      "<svg a=\"1\">\x01</svg>\n",
      "<svg a=\"1\"></svg><svg a=\"1\"></svg>\n",
      "<svg a=1></svg>\n",
      "<svg a=\"1\">\xC3</svg>\n",
  };
  for (const char *doc : broken) {
    EXPECT_NE(svg_invariants::check_xml(doc), "") << doc;
    EXPECT_FALSE(validate(doc).ok) << doc;
  }
  EXPECT_EQ(svg_invariants::check_xml("<svg a=\"&amp;\">x &lt; y<g b=\"\"/></svg>\n"), "");
}

std::string read(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The committed documents were written by one build; every build (release and sanitizer) must write
// them byte for byte.
TEST(SvgOutput, SameBytesInEveryBuild) {
  const std::filesystem::path data = ORVEX_TEST_DATA;
  const std::string s = read(data / "mixed.excalidraw");
  ASSERT_FALSE(s.empty());
  for (bool dark : {false, true}) {
    const std::filesystem::path golden = data / (dark ? "mixed-dark.svg" : "mixed.svg");
    const std::string svg(convert(s, dark).svg);
    if (std::getenv("ORVEX_WRITE_GOLDENS"))
      std::ofstream(golden, std::ios::binary) << svg;
    EXPECT_EQ(svg, read(golden)) << golden;
  }
}

TEST(SvgOutput, SameBytesAcrossRunsAndThreads) {
  const std::vector<std::string> scenes = corpus();
  const std::string &s = scenes[4];  // the arrows, with every head
  const std::string first(convert(s).svg);
  EXPECT_EQ(first, std::string(convert(s).svg));
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); i++)
    threads.emplace_back([&, i] { results[i] = std::string(convert(s, i % 2).svg); });
  for (std::thread &t : threads) t.join();
  const std::string dark(convert(s, true).svg);
  for (size_t i = 0; i < results.size(); i++) EXPECT_EQ(results[i], i % 2 ? dark : first) << i;
}

// The document split at each element's outermost group.
std::vector<std::string> chunks(const std::string &svg) {
  std::vector<std::string> out;
  std::istringstream in(svg);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.starts_with("<g transform") && !current.empty()) {
      out.push_back(current);
      current.clear();
    }
    current += line + "\n";
  }
  out.push_back(current);
  return out;
}

TEST(SvgOutput, OneSeedChangesOnlyItsElement) {
  std::vector<std::string> elements;
  for (int i = 0; i < 6; i++) elements.push_back(element(TYPES[i % 6], i, 0, FILLS[i % 4], "solid", i % 2, 100 + i));
  const std::string before(convert(scene(elements)).svg);
  std::string changed = elements[2];
  changed.replace(changed.find("\"seed\":"), std::string("\"seed\":").size(), "\"seed\":1");
  elements[2] = changed;
  const std::string after(convert(scene(elements)).svg);
  const std::vector<std::string> a = chunks(before), b = chunks(after);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 7u);  // the header and six elements
  for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(a[i] == b[i], i != 3) << i;
}

}
