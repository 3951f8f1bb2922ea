/*
 * Checks inline parsing alone, without the block pass. A table pairs each source with the runs it
 * must give, written in the compact form of describe, and one test parses every row with a fresh
 * arena and parser, compares the text and then runs the shared invariant check. A second test
 * looks at addresses instead of content: for text that needs no rewriting, the runs must point
 * into the source string.
 */
#include <gtest/gtest.h>

#include "markdown/describe.h"

namespace {

struct Inline_Case {
  const char *source;
  // Expected runs in describe's form, separated by spaces: style letters, the text between
  // backticks, then an arrow and the target. Strong link text "[**a**](b)" is thus bl`a`->b.
  // Backticks inside the text are not escaped, so the source "`a" shows as ``a`.
  const char *runs;
  const char *what;
  // Rows that leave this out run with the default options, under which www addresses stay text and
  // a soft break becomes a space.
  markdown::Options options = {};
};

// The fields are positional: breaks first, then linkify. Both constants stand above the table
// because its rows copy them while it is initialized.
markdown::Options LINKIFY{false, true};
markdown::Options BREAKS{true, false};

// For the multiple-of-3 rows: in "*foo**bar*" the inner ** could open or close, and 1+2=3 keeps it
// from pairing with either single star, so the outer stars pair around it. In "*foo**bar**baz*"
// the two inner runs add up to 4 and pair with each other.
const Inline_Case INLINE_CASES[] = {
    {"**a**", "b`a`", "strong"},
    {"***a***", "bi`a`", "strong and emphasis"},
    {"*a**", "i`a` `*`", "a closer longer than its opener"},
    {"**a*", "`*` i`a`", "an opener longer than its closer"},
    {"*a **b** c*", "i`a ` bi`b` i` c`", "strong inside emphasis"},
    {"foo_bar_baz", "`foo_bar_baz`", "_ inside a word"},
    {"foo*bar*baz", "`foo` i`bar` `baz`", "* inside a word"},
    {"*foo**bar**baz*", "i`foo` bi`bar` i`baz`", "the multiple-of-3 rule does not block 1+2 at word edges"},
    {"*foo**bar*", "i`foo**bar`", "the multiple-of-3 rule: ** can neither close 1 nor pair"},
    {"a * b", "`a * b`", "a lone star with spaces"},
    {"~~a~~", "s`a`", "double strike"},
    {"~a~", "s`a`", "single strike"},
    {"~~~a~~~", "`~~~a~~~`", "three tildes stay"},
    {"~~a~", "`~~a~`", "unequal tilde runs stay"},
    {"`` a`b ``", "c`a`b`", "a backtick inside a two-tick span"},
    {"`  `", "c`  `", "a span of two spaces keeps both"},
    {"`a", "``a`", "an unmatched backtick"},
    {"*a `*` b*", "i`a ` ic`*` i` b`", "a star in a code span never pairs"},
    {"`a\nb`", "c`a b`", "a line break in a code span is a space"},
    {"a  ", "`a  `", "trailing spaces at the end stay"},
    {"a\nb", "`a b`", "a soft break"},
    {"a  \nb", "`a\nb`", "two spaces make a hard break"},
    {"a\\\nb", "`a\nb`", "a backslash makes a hard break"},
    {"a\n   b", "`a b`", "the next line's indentation goes"},
    {"a\nb", "`a\nb`", "breaks turns soft breaks hard", BREAKS},
    {"\\*a*", "`*a*`", "an escaped star never pairs"},
    {"\\a", "`\\a`", "a backslash before a letter stays"},
    {"&copy; &#169; &#xA9;", "`\u00a9 \u00a9 \u00a9`", "named, decimal and hexadecimal references"},
    {"&COPY; &#0; &bogus;", "`&COPY; &#0; &bogus;`", "rejected references stay as written"},
    {"&#xD800;", "`\ufffd`", "a surrogate becomes U+FFFD"},
    {"&lt;&gt;&amp;&quot;&apos;&nbsp;&reg;&trade;&hellip;&mdash;&ndash;&larr;&rarr;",
     "`<>&\"'\u00a0\u00ae\u2122\u2026\u2014\u2013\u2190\u2192`", "the other named references"},
    {"<abc:def>", "l`abc:def`->abc:def", "an autolink"},
    {"<me@host.org>", "l`me@host.org`->mailto:me@host.org", "an e-mail autolink"},
    {"x<a b>y", "`xy`", "a tag is dropped"},
    {"<1>", "`<1>`", "no tag starts with a digit"},
    {"a<br>b<BR/>c</br>d", "`a\nb\nc\nd`", "line-break tags"},
    {"<span>a</span>", "`a`", "tags around text"},
    {"a <!-- c --> b", "`a  b`", "an inline comment"},
    {"a < b", "`a < b`", "a lone <"},
    {"see www.example.com.", "`see ` l`www.example.com`->http://www.example.com `.`", "linkify a www address", LINKIFY},
    {"(http://a.b/c)", "`(` l`http://a.b/c`->http://a.b/c `)`", "a closing parenthesis is trimmed", LINKIFY},
    {"http://a.b/(c)", "l`http://a.b/(c)`->http://a.b/(c)", "a balanced one is kept", LINKIFY},
    {"xhttp://a.b HTTP://a.b", "`xhttp://a.b HTTP://a.b`", "no link inside a word or in capitals", LINKIFY},
    {"www.example.com", "`www.example.com`", "linkify is off by default"},
    {"[a](b)", "l`a`->b", "an inline link"},
    {"[a](<b c>)", "l`a`->b c", "a pointed destination"},
    {"[a](b \"t\")", "l`a`->b", "a title is dropped"},
    {"[**a**](b)", "bl`a`->b", "strong link text"},
    {"[a][x] [x][] [x] [X]", "l`a`->/x ` ` l`x`->/x ` ` l`x`->/x ` ` l`X`->/x", "reference forms"},
    {"[a][nope]", "`[a][nope]`", "an undefined label stays text"},
    {"![p](q)", "l`p`->q", "an image becomes a link"},
    {"![](q)", "l`image`->q", "an image with no description"},
    {"a[](q)b", "`ab`", "a link with no text disappears"},
    {"*[a*](b)", "`*` l`a*`->b", "emphasis inside a link closes inside it"},
    {"[a [b](c) d](e)", "l`a b d`->e", "the outer destination wins"},
    {"[a](b", "`[a](b`", "an unclosed destination"},
    {"[a]", "`[a]`", "brackets without a definition"},
};

TEST(Markdown_Inlines, EdgeCases) {
  for (const Inline_Case &c : INLINE_CASES) {
    std::pmr::monotonic_buffer_resource arena;
    markdown::Parser parser(&arena, c.options);
    // Block parsing is skipped, so the one definition is entered by hand. "[x]" and "[X]" both
    // resolve to it, while rows such as "[a]" and "[a][nope]" rely on no other label being
    // defined.
    parser.definitions.emplace("x", "/x");
    markdown::Inlines runs = markdown::parse_inlines(parser, c.source);
    EXPECT_EQ(markdown_test::describe(runs), c.runs) << c.what << "\nsource: " << c.source;
    EXPECT_EQ(markdown_invariants::check_runs(runs), "") << c.what;
  }
}

TEST(Markdown_Inlines, RunsAreSlicesOfTheirTextUnlessBuilt) {
  std::pmr::monotonic_buffer_resource arena;
  markdown::Parser parser(&arena, {});
  const std::string text = "plain *it* `co de`";
  markdown::Inlines runs = markdown::parse_inlines(parser, text);
  // The four runs are "plain ", "it", the space between, and "co de". Stopping here on another
  // count keeps the loop from passing on an empty list.
  ASSERT_EQ(runs.size(), 4u);
  for (const markdown::Inline &r : runs) {
    // Both ends of a run must lie within the source. A run with replaced text, such as a decoded
    // "&copy;", could not meet this, so the sample has none.
    EXPECT_GE(r.text.data(), text.data());
    EXPECT_LE(r.text.data() + r.text.size(), text.data() + text.size());
  }
}

}
