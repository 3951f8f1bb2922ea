// Agreement with cmark, run for real, on the projection of markdown/projection.h: documents made of
// constructs where the parser follows CommonMark, and departures whose results must differ.
#include <gtest/gtest.h>

#include "markdown/projection.h"

namespace {

using markdown_projection::show_orvex;
using markdown_projection::show_reference;

const char *AGREEING[] = {
    "# Title #\n\n## b ##\n###### six",
    "Foo\n===\n\nBar\n---",
    "Foo\n- - -\n\n***\n___",
    "```sh {.numberLines}\necho a\n  b\n```",
    "~~~\ncode\n~~~~\n\n    indented\n\n    more",
    "> a\nb\n\n> # h\n> > c",
    "- a\n- b\n\n- c",
    "1. a\n1. b\n1. c",
    "3) a\n7) b",
    "- a\n* b\n+ c",
    "text\n2. item",
    "text\n1. item",
    "- a\n  - b\n    - c\n- d",
    "1. x\n\n   para\n\n2. y",
    "- - a",
    "**a** ***b*** *c **d** e*",
    "*a** **a* foo_bar_baz foo*bar*baz",
    "*foo**bar**baz* **foo*bar*baz**",
    "`` a`b `` `  ` `a\nb` *a `*` b*",
    "a  \nb\\\nc\nd",
    "\\*a* \\a &copy; &#169; &#xA9; &#xD800; &bogus;",
    "<abc:def> <me@host.org>",
    "[a](b) [a](<b c>) [a](b \"t\") [**a**](b)",
    "[a][x] [x][] [x] [X]\n\n[x]: /x",
    "![p](q)",
    "  ```\n    a\n b\n  ```",
    "- a\n\n  b\n- c",
};

// Where the parser departs from CommonMark on purpose, each with the rule that explains it; the
// results must differ, so that a row cannot hide a case that agrees.
struct Departure {
  const char *source;
  const char *rule;
};
const Departure DEPARTURES[] = {
    {"&COPY; &eacute;", "only 14 named references are known"},
    {"<div>\n*a*\n</div>", "no HTML blocks: the tags are dropped and the lines are a paragraph"},
    {"> ```\n> x\ny", "a lazy line continues any content of a quote, a code block too"},
    {"[a]:\n/u\n\n[a]", "a definition fits on one line"},
    {"[a [b](c) d](e)", "links nest inside link text and the outer destination wins"},
};

TEST(Markdown_Cmark, DepartsOnlyWhereTheRulesSay) {
  for (const Departure &d : DEPARTURES) {
    ASSERT_NE(markdown_projection::reference_xml(d.source), "") << "cmark did not run";
    std::string reference = show_reference(d.source);
    EXPECT_NE(show_orvex(d.source), reference) << d.rule;
  }
}

TEST(Markdown_Cmark, AgreesOnTheProjection) {
  for (const char *source : AGREEING) {
    ASSERT_NE(markdown_projection::reference_xml(source), "") << "cmark did not run";
    std::string reference = show_reference(source);
    EXPECT_EQ(show_orvex(source), reference) << "source:\n" << source;
  }
}

}
