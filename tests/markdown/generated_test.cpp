// Seeded documents made only of constructs on which the parser follows CommonMark (and, with the
// extensions, GitHub's tables, task items and strikethrough) agree with cmark (cmark-gfm) on the
// projection of markdown/projection.h, seed after seed. A failure names the seed and the document.
#include <gtest/gtest.h>

#include <string>

#include "markdown/generator.h"
#include "markdown/projection.h"

namespace {

void agree_over_seeds(bool gfm, uint32_t seeds) {
  int failures = 0;
  for (uint32_t seed = 1; seed <= seeds && failures < 5; seed++) {
    std::string source = markdown_generator::Generator(seed, gfm).document();
    std::string xml = markdown_projection::reference_xml(source, gfm);
    ASSERT_NE(xml, "") << "the reference did not run";
    std::string ours = markdown_projection::show_orvex(source);
    std::string reference = markdown_projection::show(markdown_projection::project_cmark(xml));
    EXPECT_EQ(ours, reference) << "seed " << seed << ":\n" << source;
    failures += ours != reference;
  }
}

TEST(Markdown_Generated, AgreesWithCmark) { agree_over_seeds(false, 1000); }

TEST(Markdown_Generated, AgreesWithCmarkGfmOnTablesTasksAndStrikethrough) { agree_over_seeds(true, 1000); }

}
