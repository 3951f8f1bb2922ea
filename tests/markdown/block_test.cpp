/*
 * Checks how Markdown source is split into blocks, mostly by comparing a short text form of the
 * result with an expected string. A table of small documents goes through markdown_test::parse,
 * which also reports on broken invariants. The remaining tests call the parser's own functions for
 * what that text form does not show: columns and offsets of list items, where code lines point,
 * whose memory is used, and how link labels are folded. Each test sets up its own input and
 * memory; the one process-wide setting touched, the default memory resource, is put back before
 * the results are checked.
 */
#include <gtest/gtest.h>

#include "markdown/describe.h"

namespace {

struct Case {
  const char *source;
  // One line per block. H with a level, P, C, R and T are heading, paragraph, code, rule and
  // table; q and l give the depth of quotes and lists; * or #n marks the first block of an item, [
  // ] or [x] a task, and ^ a blank line before. Code puts its info word in parentheses and a |
  // before each line; tables list one letter per column for alignment, N where none is set, then
  // each row in braces.
  const char *blocks;
  const char *what;
};

// Rows often come in pairs, one on each side of a rule, so a change to the parser should be
// checked against the neighbours too. "3) a" followed by "7) b" expects #3 and #4: the first
// number starts the count and later ones are not used. "- a\n\n  b" expects no * on the second
// line, because the marker belongs to the item's first block alone.
const Case BLOCK_CASES[] = {
    {"", "", "an empty document has no blocks"},
    {"\n  \n\t\n", "", "blank lines alone have no blocks"},
    {"# Title #", "H1 \"Title\"", "a closing run of # goes"},
    {"#Title", "P \"#Title\"", "# needs a space after it"},
    {"####### x", "P \"####### x\"", "seven # are no heading"},
    {"###", "H3 \"\"", "an empty heading"},
    {"# foo#", "H1 \"foo#\"", "a closing run not after a space stays"},
    {"Foo\n---", "H2 \"Foo\"", "setext level 2"},
    {"Foo\nBar\n===", "H1 \"Foo Bar\"", "setext over two lines"},
    {"Foo\n- - -", "P \"Foo\"\nR", "a spaced rule does not underline"},
    {"Foo\n-", "H2 \"Foo\"", "an empty item cannot interrupt a paragraph, so - underlines"},
    {"Foo\n- ", "H2 \"Foo\"", "the same with a trailing space"},
    {"---\ntitle: x\n---\nBody", "C (yaml) |title: x\nP \"Body\"", "front matter"},
    {"---\na\n...\n", "C (yaml) |a", "front matter closed by ..."},
    {"---\nBody", "R\nP \"Body\"", "a first --- with no closing line is a rule"},
    {" ---\na\n---", "R\nH2 \"a\"", "front matter only without leading space"},
    {"```sh {.numberLines}\nx\n```", "C (sh) |x", "the info string is cut at a space"},
    {"```{sh}\nx\n```", "C () |x", "the info string is cut at {"},
    {"``` a`b\nx", "P \"``` a`b x\"", "a backtick fence whose info holds a backtick is no fence"},
    {"```\nx\n`````\ny", "C () |x\nP \"y\"", "a longer closing run closes"},
    {"~~~\nx\n```\n~~~", "C () |x |```", "only the opening character closes"},
    {"  ```\n    a\n b\nc\n  ```", "C () |  a |b |c", "code lines lose up to the fence's indent"},
    {"> ```\n> x\n\ny", "C q1 () |x\nP ^ \"y\"", "an unclosed fence ends with its quote"},
    {"> ```\n> x\ny", "C q1 () |x |y", "a lazy line continues a code block inside a quote"},
    {"> a\nb", "P q1 \"a b\"", "a lazy quote line"},
    {"> a\n\nb", "P q1 \"a\"\nP ^ \"b\"", "a blank line ends the quote"},
    {"> a\n> > b", "P q1 \"a\"\nP q2 \"b\"", "nested quote"},
    {">     code", "C q1 () |code", "indented code inside a quote"},
    {"- a\n- b", "P l1 * \"a\"\nP l1 * \"b\"", "two items"},
    {"- a\n\n- b", "P l1 * \"a\"\nP l1 * ^ \"b\"", "a blank line between items"},
    {"1. a\n1. b\n1. c", "P l1 #1 \"a\"\nP l1 #2 \"b\"\nP l1 #3 \"c\"", "numbers count from the first"},
    {"3) a\n7) b", "P l1 #3 \"a\"\nP l1 #4 \"b\"", "later numbers are ignored"},
    {"- a\n* b", "P l1 * \"a\"\nP l1 * \"b\"", "a new bullet starts a new list (both bullets)"},
    {"1. a\n2) b", "P l1 #1 \"a\"\nP l1 #2 \"b\"", "a new delimiter starts a new list numbered from its own"},
    {"text\n2. item", "P \"text 2. item\"", "an item numbered 2 does not interrupt a paragraph"},
    {"text\n1. item", "P \"text\"\nP l1 #1 \"item\"", "an item numbered 1 does"},
    {"- [ ] milk", "P l1 * [ ] \"milk\"", "an open task"},
    {"- [x]", "P l1 * [x] \"\"", "a done task with no text"},
    {"- [X] done", "P l1 * [x] \"done\"", "a capital X"},
    {"- [x]done", "P l1 * \"[x]done\"", "no space after ] is no task"},
    {"- - a", "P l2 * \"a\"", "the outer marker wins on the shared first block"},
    {"1. - a\n   - b", "P l2 #1 \"a\"\nP l2 * \"b\"", "a nested list inside an ordered item"},
    {"-\n\n  foo", "P l1 * \"foo\"", "blank lines after an empty marker line"},
    {"-\nfoo", "P l1 * \"\"\nP \"foo\"", "an empty item followed by text"},
    {"- a\nb", "P l1 * \"a b\"", "a lazy item line"},
    {"- a\n\n  b", "P l1 * \"a\"\nP l1 ^ \"b\"", "a second paragraph inside the item"},
    {"- a\n\nb", "P l1 * \"a\"\nP ^ \"b\"", "an item ended blank sets blank_before after the list"},
    {"-     code", "C l1 * () |code", "five spaces after the marker: code inside the item"},
    {"| a | b |\n|:--|--:|\n| 1 | 2 | 3 |", "T [LR] {a|b} {1|2}", "aligns and a dropped cell"},
    {"a|b|c\n:-:|-|-\n1", "T [CNN] {a|b|c} {1||}", "missing cells are empty"},
    {"| a | b | c |\n|--|--|\nx", "P \"| a | b | c | |--|--| x\"", "a header wider than its delimiter row"},
    {"| `a|b` | c |\n|-|-|", "T [NN] {a|b|c}", "| in a code span does not split"},
    {"| a \\| b |\n|-|", "T [N] {a | b}", "an escaped | stays in the cell"},
    {"| `` a | b `` | c |\n|-|-|", "T [NN] {a | b|c}", "a code span of two backticks holds a |"},
    {"| ` a | b `` | c |\n|-|-|-|", "T [NNN] {` a|b ``|c}",
     "runs of other lengths open nothing, and unclosed ones split"},
    {"| `a\\|b` \\\\| c |\n|-|-|", "T [NN] {a|b \\|c}",
     "an escaped | reads | in a code span too; an escaped backslash splits"},
    {"x\n| a |\n|---|\n| 1 |\n\ny", "P \"x\"\nT [N] {a} {1}\nP ^ \"y\"", "a table interrupts a paragraph"},
    {"| a |\n|---|\n# h", "T [N] {a}\nH1 \"h\"", "a heading ends a table"},
    {"| a |\n| b |", "P \"| a | | b |\"", "no delimiter row, no table"},
    {"<!-- note\nmore -->\nz", "P \"z\"", "a comment over two lines"},
    {"a\n<!-- c -->\nb", "P \"a\"\nP \"b\"", "a comment line ends a paragraph"},
    {"<!-- open\nz", "", "an unclosed comment runs to the end"},
    {"[a]: /url\n\n[A]", "P \"A\"", "a definition alone yields no block"},
    {"- [a]: /url\n\n[a]", "P l1 * \"\"\nP ^ \"[a]\"", "a definition on a marker line defines nothing"},
    {"a\n[b]: /c", "P \"a b: /c\"", "a definition cannot interrupt a paragraph, though it still defines b"},
    {"a\n    b", "P \"a b\"", "a paragraph absorbs indented lines"},
    {"\tcode", "C () |code", "a tab is four columns"},
    {"    a\n\n    b\n\n", "C () |a | |b", "blank lines inside indented code stay, trailing ones go"},
    {"  \tx", "C () |x", "a tab crossing column 4 goes whole"},
    {"***\n---\n___", "R\nR\nR", "rules of each character"},
    {"* * *", "R", "a spaced rule is no list"},
    {"- a\n- - -\n- b", "P l1 * \"a\"\nR\nP l1 * \"b\"", "a spaced rule of - ends a list instead of starting an item"},
    {"> a\n***", "P q1 \"a\"\nR", "a rule is no lazy line of a quote"},
    {"a\r\nb\r\r\n", "P \"a b\"", "carriage returns go"},
    {"<div>\n*a*\n</div>", "P \" a \"", "no HTML blocks: the tags are dropped"},
};

TEST(Markdown_Blocks, EdgeCases) {
  for (const Case &c : BLOCK_CASES) {
    markdown_test::Parsed p = markdown_test::parse(c.source);
    // The source is added to the message because the reason text alone does not say which input
    // failed.
    EXPECT_EQ(p.text, c.blocks) << c.what << "\nsource: " << c.source;
    // Checked for every row apart from the text, since a result can print as expected and still
    // break a rule about its structure.
    EXPECT_EQ(p.broken, "") << c.what;
  }
}

TEST(Markdown_Blocks, ListItemMeasuresItsContentColumn) {
  struct Row {
    const char *line;
    bool ok;
    // The bullet character, or for an ordered item the delimiter after the digits.
    char marker;
    // number is 0 for bullets. column counts screen columns with tabs running to the next multiple
    // of four, and offset counts bytes. In "1)\ta" the marker fills columns 0 and 1 and the tab
    // reaches column 4, so column is 4 while offset is 3.
    int64_t number, column, offset;
    // True when nothing follows the marker. For "-" the content column is still 2, as if one blank
    // followed, but the offset is 1, the end of the line.
    bool empty;
  };
  // The refused rows mark the limits: nine digits are accepted and ten are not, four leading
  // spaces are too many, a marker needs white space or the end of the line after it, and a spaced
  // rule is no item.
  const Row rows[] = {
      {"- a", true, '-', 0, 2, 2, false},
      {"  10. a", true, '.', 10, 6, 6, false},
      {"1)\ta", true, ')', 1, 4, 3, false},
      {"-      a", true, '-', 0, 2, 2, false},  // 6 columns of white space: code in the item
      {"-", true, '-', 0, 2, 1, true},
      {"123456789. a", true, '.', 123456789, 11, 11, false},
      {"1234567890. a", false, 0, 0, 0, 0, false},
      {"    - a", false, 0, 0, 0, 0, false},
      {"-a", false, 0, 0, 0, 0, false},
      {"- - -", false, 0, 0, 0, 0, false},
  };
  for (const Row &r : rows) {
    markdown::List_Item item;
    bool ok = markdown::list_item(r.line, item);
    EXPECT_EQ(ok, r.ok) << r.line;
    // For a refused line the remaining columns of the row are fillers, so the fields are compared
    // only when a match was both expected and found.
    if (!ok || !r.ok)
      continue;
    EXPECT_EQ(item.marker, r.marker) << r.line;
    EXPECT_EQ(item.number, r.number) << r.line;
    EXPECT_EQ(item.content_column, r.column) << r.line;
    EXPECT_EQ(item.content_offset, r.offset) << r.line;
    EXPECT_EQ(item.empty, r.empty) << r.line;
  }
}

TEST(Markdown_Blocks, CodeLinesAreSourceSlicesAtTheirOffsets) {
  // Three lines here are code: "  a" and "b" in the quoted fence, and "y", whose six spaces are
  // the item's content column of 2 plus the four of indented code. The "---" pair near the end is
  // not front matter, as that opens on the first line of a document, so "k: v" adds no code line.
  const std::string source = "> ```\n>   a\n> b\n\n- x\n\n      y\n---\nk: v\n---\n";
  std::pmr::monotonic_buffer_resource arena;
  // The blocks take their memory from arena, which is declared first and so is destroyed after
  // them.
  auto blocks = markdown::parse(source, {}, &arena);
  size_t code_lines = 0;
  for (const markdown::Block &b : blocks) {
    for (const markdown::Line &l : b.lines) {
      // Compares addresses and not characters: a code line must point into the source itself, so a
      // copy with the same text fails. It follows that the source has to outlive the blocks. The "
      // a" line starts at offset 8, after the six bytes of the fence line and the two of its quote
      // marker.
      EXPECT_EQ(l.text.data(), source.data() + l.offset);
      code_lines++;
    }
  }
  // Without this count the loop would pass on a parse that found no code lines.
  EXPECT_EQ(code_lines, 3u);
  EXPECT_EQ(markdown_invariants::check_blocks(source, blocks), "");
}

TEST(Markdown_Blocks, EverythingComesFromTheCallersMemory) {
  // With the default resource refusing every request, only the caller's arena can serve.
  std::pmr::memory_resource *old = std::pmr::set_default_resource(std::pmr::null_memory_resource());
  // The document mixes many constructs so that many allocating paths run: quote, task, emphasis, a
  // reference link defined on the last line, an entity, a table with a code span, and a fence. A
  // request to the default resource throws std::bad_alloc.
  markdown_test::Parsed p = markdown_test::parse(
      "# T\n\n> - [x] *a* [l][r] &copy;\n\n| a | b |\n|---|:-:|\n| `c` | d |\n\n```x\ny\n```\n[r]: /u\n");
  // The default resource is shared by the whole process, so it is restored before the expectations
  // below.
  std::pmr::set_default_resource(old);
  EXPECT_EQ(p.text, "H1 \"T\"\nP q1 l1 * [x] ^ \"a l \u00a9\"\nT ^ [NC] {a|b} {c|d}\nC ^ (x) |y");
  // Rules out a pass in which no memory was requested at all.
  EXPECT_GT(p.allocations, 0u);
}

}

namespace {

// Two labels name the same definition when their keys are equal, so the rows fix what the key
// ignores and what it keeps. Full case folding can change the length: capital sharp s, small sharp
// s and "SS" share the key "ss", which lowering letter by letter would not give.
TEST(Markdown_Blocks, LabelsCompareTrimmedAndCaseFolded) {
  struct Row {
    const char *label, *key, *what;
  };
  // The literals with \xff are split in two because a hex escape takes in as many hex digits as
  // follow, and B and b are hex digits.
  const Row rows[] = {
      {"  Foo\t", "foo", "ASCII white space trimmed, letters lowered"},
      {"\u00a0a\u2003", "a", "Unicode white space trimmed"},
      {"a  B", "a  b", "inner white space stays"},
      {"\u0391\u0393\u03a9", "\u03b1\u03b3\u03c9", "Greek capitals"},
      {"\u1e9e", "ss", "capital sharp s folds in full"},
      {"SS", "ss", "and so matches SS"},
      {"\u00df", "ss", "and the small sharp s"},
      {"a\xff"
       "B",
       "a\xff"
       "b",
       "an ill-formed byte stays"},
      {"", "", "empty"},
  };
  for (const Row &r : rows) {
    // A fresh arena for each row, declared before the call so that it is still alive while the key
    // is compared.
    std::pmr::monotonic_buffer_resource arena;
    EXPECT_EQ(markdown::normalise_label(&arena, r.label), r.key) << r.what;
  }
}

}
