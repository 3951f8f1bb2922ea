// Every example of the CommonMark reference text (npm commonmark-spec, pinned in package.json)
// against cmark, and the table, task list and strikethrough examples of the GitHub Flavored Markdown text
// that Debian's cmark-gfm ships against cmark-gfm, on one projection of both results. Where the
// parser departs on purpose, the example sits in a table with the rule that explains it and the
// results must differ; every other example must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "markdown/projection.h"
#include "markdown/spec_examples.h"

namespace {

using markdown_projection::show_orvex;

// ORVEX_SOURCE_DIR has to expand to a string, since the path is joined from it at program start.
const std::string COMMONMARK_SPEC = std::string(ORVEX_SOURCE_DIR) + "/node_modules/commonmark-spec/spec.txt";

// One example that must differ from the reference. The number is Example::number, counted from 1,
// so it is valid for one fixed text of the specification. The rule is shown when the row proves
// wrong; nothing checks that it is the true cause of the difference.
struct Spec_Departure {
  int example;
  const char *rule;
};

// The rules of the parser that explain a departure.
namespace rule {
// CommonMark lets a tab count as spaces up to the next multiple of four columns, so a marker can
// use up part of it and leave the rest as indentation.
constexpr const char *TAB = "a tab that a marker or an indentation limit takes part of is removed whole";
constexpr const char *AS_WRITTEN =
    "destinations and info strings are kept as written: escapes and references in them are not decoded";
constexpr const char *NAMED = "only 14 named references are known";
// CommonMark turns &#0; into the replacement character U+FFFD; here its four characters remain.
constexpr const char *NUMBER = "a numeric reference must be 1 to 10FFFF, so &#0; stays as written";
constexpr const char *HTML_BLOCK =
    "no HTML blocks: their lines are paragraph text and the inline parser drops the tags";
constexpr const char *COMMENT_LINE = "no HTML blocks: a line that starts with <!-- is removed through -->";
constexpr const char *TAGS = "raw HTML is dropped from inline text";
constexpr const char *TRAILING =
    "white space at the end of the last line of a paragraph or heading stays in its last run";
// In CommonMark a line without its > or indentation joins a quote or item only when it continues a
// paragraph that is still open there.
constexpr const char *LAZY = "lazy lines continue any content of a quote or item, not only a paragraph";
// CommonMark reads such a first line as a thematic break.
constexpr const char *FRONT = "a first line --- opens front matter, closed by the next --- or ...";
constexpr const char *ONE_LINE = "a definition fits on one line";
// For [a]: /url "title" the destination /url is kept and the title is lost.
constexpr const char *DEST_ONLY =
    "a definition keeps only its destination: whatever follows the first space or tab is dropped unread";
constexpr const char *DEST_RUN =
    "a definition's destination runs to the first space or tab; < and > go only when they enclose all of it";
constexpr const char *EMPTY_DEST = "an empty destination is no definition";
// In CommonMark a line inside a code block is literal, and a definition cannot interrupt a
// paragraph.
constexpr const char *EVERY_LINE =
    "definitions are collected from every line before block parsing, in code and paragraphs too";
// CommonMark closes such an item as empty when a blank line follows its marker line.
constexpr const char *EMPTY_ITEM = "an item whose marker line is empty may have blank lines before its content";
// In UTF-8 a no-break space is the two bytes C2 A0, both outside ASCII, while CommonMark counts it
// as white space when deciding whether a * can open emphasis.
constexpr const char *ASCII = "character classes work on ASCII bytes, so a no-break space counts as a letter";
constexpr const char *EMPTY_LINK =
    "a link whose text yields no piece disappears, and a paragraph without runs is no block";
constexpr const char *ANGLE = "a destination in < > is the text up to the next >, whatever it holds";
constexpr const char *TITLE = "a title ends at the next quote of its kind; escapes in it are not read";
// CommonMark forbids a link within a link: the inner one is kept and the outer brackets stay text.
constexpr const char *NESTED = "links nest inside link text and the outer destination wins";
// In CommonMark code spans, autolinks and raw HTML bind tighter than the brackets of link text, so
// a ] inside one of them closes nothing.
constexpr const char *BRACKETS =
    "brackets match before tags and autolinks are read: only escapes and code spans hide a ]";
constexpr const char *LABEL =
    "a label may hold brackets: a definition's runs to the first ]:, a reference's to the next ]";
constexpr const char *IMAGE = "an image whose description yields no piece shows as \"image\"";
constexpr const char *MAIL = "an address autolink needs only an @ inside and no /";
}

// Each number may occur once. The test loads the rows into a map, so their order does not matter,
// but a second row for the same example would replace the first and make the final count fall
// short. When the parser or the specification text changes, rows have to be added, removed or
// renumbered to match.
const Spec_Departure COMMONMARK_DEPARTURES[] = {
    {5, rule::TAB},
    {6, rule::TAB},
    {7, rule::TAB},
    {9, rule::TAB},
    {21, rule::HTML_BLOCK},
    {22, rule::AS_WRITTEN},
    {23, rule::AS_WRITTEN},
    {24, rule::AS_WRITTEN},
    {25, rule::NAMED},
    {26, rule::NUMBER},
    {31, rule::HTML_BLOCK},
    {32, rule::AS_WRITTEN},
    {33, rule::AS_WRITTEN},
    {34, rule::AS_WRITTEN},
    {82, rule::TRAILING},
    {89, rule::TRAILING},
    {93, rule::LAZY},
    {96, rule::FRONT},
    {98, rule::FRONT},
    {148, rule::HTML_BLOCK},
    {149, rule::HTML_BLOCK},
    {150, rule::HTML_BLOCK},
    {151, rule::HTML_BLOCK},
    {152, rule::HTML_BLOCK},
    {153, rule::HTML_BLOCK},
    {154, rule::HTML_BLOCK},
    {155, rule::HTML_BLOCK},
    {156, rule::HTML_BLOCK},
    {157, rule::HTML_BLOCK},
    {158, rule::HTML_BLOCK},
    {159, rule::HTML_BLOCK},
    {160, rule::HTML_BLOCK},
    {161, rule::HTML_BLOCK},
    {162, rule::HTML_BLOCK},
    {163, rule::HTML_BLOCK},
    {164, rule::HTML_BLOCK},
    {165, rule::HTML_BLOCK},
    {166, rule::HTML_BLOCK},
    {167, rule::HTML_BLOCK},
    {168, rule::HTML_BLOCK},
    {169, rule::HTML_BLOCK},
    {170, rule::HTML_BLOCK},
    {171, rule::HTML_BLOCK},
    {172, rule::HTML_BLOCK},
    {173, rule::HTML_BLOCK},
    {174, rule::HTML_BLOCK},
    {175, rule::HTML_BLOCK},
    {176, rule::HTML_BLOCK},
    {177, rule::HTML_BLOCK},
    {178, rule::HTML_BLOCK},
    {179, rule::HTML_BLOCK},
    {180, rule::HTML_BLOCK},
    {181, rule::HTML_BLOCK},
    {182, rule::HTML_BLOCK},
    {183, rule::HTML_BLOCK},
    {184, rule::HTML_BLOCK},
    {185, rule::HTML_BLOCK},
    {186, rule::HTML_BLOCK},
    {187, rule::HTML_BLOCK},
    {188, rule::HTML_BLOCK},
    {189, rule::HTML_BLOCK},
    {190, rule::HTML_BLOCK},
    {191, rule::HTML_BLOCK},
    {193, rule::ONE_LINE},
    {195, rule::ONE_LINE},
    {196, rule::DEST_ONLY},
    {197, rule::DEST_ONLY},
    {198, rule::ONE_LINE},
    {200, rule::EMPTY_DEST},
    {201, rule::DEST_RUN},
    {202, rule::AS_WRITTEN},
    {208, rule::ONE_LINE},
    {209, rule::DEST_ONLY},
    {211, rule::EVERY_LINE},
    {212, rule::EVERY_LINE},
    {213, rule::EVERY_LINE},
    {217, rule::ONE_LINE},
    {226, rule::TRAILING},
    {236, rule::LAZY},
    {237, rule::LAZY},
    {280, rule::EMPTY_ITEM},
    {308, rule::COMMENT_LINE},
    {309, rule::COMMENT_LINE},
    {344, rule::TAGS},
    {353, rule::ASCII},
    {475, rule::TAGS},
    {476, rule::TAGS},
    {477, rule::TAGS},
    {484, rule::EMPTY_LINK},
    {487, rule::EMPTY_LINK},
    {491, rule::ANGLE},
    {493, rule::ANGLE},
    {494, rule::TAGS},
    {495, rule::AS_WRITTEN},
    {498, rule::AS_WRITTEN},
    {500, rule::AS_WRITTEN},
    {503, rule::AS_WRITTEN},
    {506, rule::TITLE},
    {517, rule::NESTED},
    {518, rule::NESTED},
    {519, rule::NESTED},
    {520, rule::NESTED},
    {524, rule::BRACKETS},
    {526, rule::BRACKETS},
    {531, rule::NESTED},
    {532, rule::NESTED},
    {533, rule::NESTED},
    {536, rule::BRACKETS},
    {538, rule::BRACKETS},
    {541, rule::ONE_LINE},
    {546, rule::LABEL},
    {547, rule::LABEL},
    {548, rule::LABEL},
    {574, rule::NESTED},
    {575, rule::NESTED},
    {581, rule::IMAGE},
    {590, rule::LABEL},
    {606, rule::MAIL},
    {613, rule::TAGS},
    {614, rule::TAGS},
    {615, rule::TAGS},
    {616, rule::TAGS},
    {617, rule::TAGS},
    {619, rule::TAGS},
    {620, rule::TAGS},
    {621, rule::TAGS},
    {622, rule::TAGS},
    {623, rule::TAGS},
    {624, rule::TAGS},
    {625, rule::TAGS},
    {626, rule::TAGS},
    {630, rule::TAGS},
    {631, rule::TAGS},
    {632, rule::TAGS},
    {642, rule::TAGS},
    {643, rule::TAGS},
    {645, rule::TRAILING},
};

// Runs each example through cmark and through the parser, brings both results to the same printed
// form and compares the strings. The table decides whether equality or inequality is the passing
// result.
TEST(Markdown_Spec, CommonMarkExamples) {
  // The text comes from an installed package, so a checkout without it skips the test instead of
  // failing it.
  if (!std::filesystem::exists(COMMONMARK_SPEC))
    GTEST_SKIP() << COMMONMARK_SPEC << " is missing: run tools/bootstrap";
  auto examples = markdown_spec::examples(markdown_spec::read_file(COMMONMARK_SPEC));
  // The table refers to examples by position. If the text gained or lost one, the numbers after it
  // would point at the wrong examples, so the test stops here before it reports misleading
  // differences.
  ASSERT_EQ(examples.size(), 652u);
  std::map<int, const char *> departures;
  for (const Spec_Departure &d : COMMONMARK_DEPARTURES) departures[d.example] = d.rule;
  int agreeing = 0, departing = 0;
  for (const markdown_spec::Example &e : examples) {
    std::string xml = markdown_projection::reference_xml(e.markdown);
    // An empty string stands for a failed run of cmark. Stopping at the first one avoids the same
    // failure for each remaining example.
    ASSERT_NE(xml, "") << "cmark did not run";
    std::string reference = markdown_projection::show(markdown_projection::project_cmark(xml));
    std::string ours = show_orvex(e.markdown);
    auto d = departures.find(e.number);
    if (d == departures.end()) {
      // EXPECT lets the loop go on, so one run lists all the examples that disagree.
      EXPECT_EQ(ours, reference) << "example " << e.number << " (" << e.section << "):\n" << e.markdown;
      agreeing += ours == reference;
    } else {
      // A listed example that has come to agree is a failure too, which forces its row out of the
      // table when the parser changes.
      EXPECT_NE(ours, reference) << "example " << e.number << " agrees, yet the table says: " << d->second;
      departing += ours != reference;
    }
  }
  // Catches rows the loop could not: one numbered 0 or 700 matches no example, and a duplicate
  // vanishes in the map. Either way fewer examples depart than the table has rows.
  EXPECT_EQ(departing, int(std::size(COMMONMARK_DEPARTURES)));
  std::printf("%d examples agree, %d depart on purpose\n", agreeing, departing);
}

// Unlike the CommonMark text, a missing file here fails the test rather than skipping it.
const std::string GFM_SPEC = "/usr/share/doc/cmark-gfm/spec.txt.gz";

// The examples of the table, task list and strikethrough extensions (the task list ones are marked
// "disabled", since the reference's HTML test runner does not render them).
std::vector<markdown_spec::Example> gfm_extension_examples() {
  // The options -dc make gzip write the unpacked text to standard output and leave the archive as
  // it is.
  project_test::Program_Run unpacked =
      project_test::run_program({"gzip", "-dc", GFM_SPEC}, "/", {"PATH=/usr/bin:/bin"});
  // EXPECT, because the ASSERT macros return without a value and cannot be used in a function that
  // returns one. After a failure, whatever was unpacked is still parsed, and the caller's count
  // catches a short result.
  EXPECT_EQ(unpacked.status, 0) << "gzip could not read " << GFM_SPEC;
  std::vector<markdown_spec::Example> out;
  // The loop keeps the returned vector alive until it ends, so its elements can be moved out. Each
  // keeps the number it has in the whole text, which is the one a failure message shows.
  for (markdown_spec::Example &e : markdown_spec::examples(unpacked.out)) {
    if (e.kind == "table" || e.kind == "strikethrough" || e.section == "Task list items (extension)")
      out.push_back(std::move(e));
  }
  return out;
}

TEST(Markdown_Spec, GfmExtensionExamples) {
  auto examples = gfm_extension_examples();
  // Without this count, a changed section title or kind would leave fewer examples, or none, and
  // the loop below would pass without having compared them.
  ASSERT_EQ(examples.size(), 12u);
  // The parser departs from none of them.
  for (const markdown_spec::Example &e : examples) {
    // The second argument asks for cmark-gfm, which knows the extensions, in place of cmark.
    std::string xml = markdown_projection::reference_xml(e.markdown, true);
    ASSERT_NE(xml, "") << "cmark-gfm did not run";
    std::string reference = markdown_projection::show(markdown_projection::project_cmark(xml));
    EXPECT_EQ(show_orvex(e.markdown), reference) << "example " << e.number << " (" << e.section << "):\n" << e.markdown;
  }
}

}
