// The command line: ranges and addresses, the built-in commands, what goes to the host, and ":s"
// with its flags, repeats and replacement expansion. Each case starts with the cursor on the
// given line (0-based) and runs one line as typed after ":".
#include "vim/ex.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "vim/register.h"
#include "vim_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One document with its own editor state for a series of command lines. The context holds the
// addresses of the sibling members, so an instance must stay where it was built: a copy's context
// would still point into the first one.
struct Ex_Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};
  // Puts the cursor on the first byte of the given 0-based line. The newline argument sets the
  // editor's line break apart from the text, so a CRLF test passes "\r\n" here and also writes it
  // in its text.
  explicit Ex_Doc(const std::string &text, int64_t line = 0, std::string_view newline = "\n") : doc(text) {
    doc.ed.newline = newline;
    editor::attach(doc.ed);
    int64_t at = editor::line_start(doc.ed, line);
    editor::set_single(doc.ed, at, at);
  }
  // The body runs before the members are destroyed, so the editor still exists when it is
  // detached.
  ~Ex_Doc() { editor::detach(doc.ed); }
  std::string text() const { return editor::read_text(doc.ed, 0, editor::text_length(doc.ed)); }
  int64_t head() const { return doc.ed.selections[size_t(doc.ed.primary)].head; }
  // Clears what a previous line left in the message, the failure flag and the output, so that
  // assertions see this line alone. Text, registers, last pattern, history and undo stay, which
  // the repeat and undo tests build on.
  void run(std::string_view line) {
    state.message.clear();
    state.failed = false;
    state.out = {};
    vim::run_ex(ctx, line);
  }
};

// One row is one fresh document and one command. Positions are byte offsets into the text after
// the command, not columns.
struct Ex_Case {
  const char *what;
  const char *text;
  int64_t line;
  const char *command;
  const char *after;
  int64_t head;         // -1: not checked
  const char *message;  // the key's message; nullptr: not checked
};

// A new document for each row keeps patterns and registers from leaking into the next one. The
// EXPECT macros let the remaining rows run after a failure, so each check prints the row's
// description.
void check(const std::vector<Ex_Case> &cases) {
  for (const Ex_Case &c : cases) {
    Ex_Doc d(c.text, c.line);
    d.run(c.command);
    EXPECT_EQ(d.text(), c.after) << c.what;
    if (c.head >= 0) {
      EXPECT_EQ(d.head(), c.head) << c.what;
    }
    // An empty string is a real expectation, that the command stays silent; nullptr alone skips
    // the check.
    if (c.message) {
      EXPECT_EQ(std::string(d.state.message), c.message) << c.what;
    }
  }
}

const char *const FIVE = "a\n  b\nc\nd\ne\n";

TEST(Ex, RangesAndAddresses) {
  check({
      {"a line number goes to its first non-blank", FIVE, 0, "2", FIVE, 4, ""},
      {"0 and 1 both go to the first line", FIVE, 3, "0", FIVE, 0, ""},
      {"1", FIVE, 3, "1", FIVE, 0, ""},
      {"past the end goes to the last line", FIVE, 0, "999", FIVE, 10, ""},
      {"a backwards range is swapped", FIVE, 0, "3,1d", "d\ne\n", 0, "3 fewer lines"},
      {"to the end", FIVE, 2, ".,$d", "a\n  b\n", 4, "3 fewer lines"},
      {"a count after delete", FIVE, 1, "d 3", "a\ne\n", 2, "3 fewer lines"},
      {"a semicolon moves the base", FIVE, 0, "2;+1d", "a\nd\ne\n", 2, ""},
      {"a 0 address with a command", FIVE, 0, "0d", FIVE, -1, "E16: Invalid range"},
      {"an unset mark", FIVE, 0, "'qd", FIVE, -1, "E20: Mark not set"},
      {"offsets add up", FIVE, 0, ".+1+1d", "a\n  b\nd\ne\n", -1, ""},
      {"a separator without a first address starts at the cursor", FIVE, 1, ",3d", "a\nd\ne\n", 2, nullptr},
      {"moving an empty line below another", "\n\na\n", 0, ",1m2", "\n\na\n", 1, ""},
      {"a search address wraps", "foo\nx\ny\n", 1, "/foo/d", "x\ny\n", -1, "search hit BOTTOM, continuing at TOP"},
      {"a backward search", "x\nfoo\ny\n", 2, "?foo?d", "x\ny\n", -1, ""},
      {"a search without a match", FIVE, 0, "/zzz/d", FIVE, -1, "E486: Pattern not found: zzz"},
  });
  // An address with no command only moves the cursor, but it still counts as a search: it sets the
  // shared pattern, turns highlighting on and records a jump.
  Ex_Doc d("a\nfoo\nb\n", 0);
  d.run("/foo/");
  EXPECT_EQ(d.head(), 2) << "the cursor on the line found";
  EXPECT_EQ(std::string(d.shared.last_pattern), "foo");
  EXPECT_TRUE(d.shared.hlsearch);
  EXPECT_EQ(d.state.jumps.size(), 1u) << "a jump was recorded";
}

TEST(Ex, YankIntoARegisterAndVisualMarks) {
  Ex_Doc d(FIVE, 0);
  d.run("%y a");
  EXPECT_EQ(std::string(d.shared.registers[size_t(vim::register_slot('a'))].text), FIVE);
  ASSERT_TRUE(vim::set_mark(d.state, '<', 2));
  ASSERT_TRUE(vim::set_mark(d.state, '>', 7));
  d.run("'<,'>d");
  EXPECT_EQ(d.text(), "a\nd\ne\n");
}

TEST(Ex, MoveCopyShiftJoin) {
  // A move leaves the cursor on the last moved line's first non-blank: "1,2m4" gives "c", "d",
  // "a", "  b", "e", where that "b" is at offset 8. In "a\nb\nc" the moved line gains no final
  // break, so the text still ends without one. Three shift levels of four blanks make the 12.
  check({
      {"m0 moves the line to the top", FIVE, 2, "m0", "c\na\n  b\nd\ne\n", 0, ""},
      {"m$ to the bottom", FIVE, 0, "m$", "  b\nc\nd\ne\na\n", 10, ""},
      {"into itself", FIVE, 0, "1,3m2", FIVE, -1, "E134: Cannot move a range of lines into itself"},
      {"onto its own last line: nothing", FIVE, 0, "1,3m3", FIVE, -1, ""},
      {"t. duplicates below, the cursor on the copy", FIVE, 0, "t.", "a\na\n  b\nc\nd\ne\n", 2, ""},
      {"co alike", FIVE, 4, "co0", "e\na\n  b\nc\nd\ne\n", 0, ""},
      {"m without a destination", FIVE, 0, "m", FIVE, -1, "E14: Invalid address"},
      {"a move downwards lands on the destination", FIVE, 0, "1,2m4", "c\nd\na\n  b\ne\n", 8, ""},
      {"a last line without a break", "a\nb\nc", 0, "m$", "b\nc\na", 4, ""},
      {">>> shifts three levels", "x\n", 0, ">>>", "            x\n", 12, ""},
      {"> 3 shifts one", "x\ny\n", 0, "> 3", "    x\ny\n", 4, ""},
      {"join", "a\nb\nc\n", 0, "j", "a b\nc\n", 0, ""},
      {"join!", "a\n  b\n", 0, "j!", "a  b\n", 0, ""},
      {"join past the last line fails silently", "a\nb\n", 1, "j", "a\nb\n", -1, ""},
  });
  Ex_Doc crlf("a\r\nb\r\n", 0, "\r\n");
  crlf.run("t$");
  EXPECT_EQ(crlf.text(), "a\r\nb\r\na\r\n") << "copies take the document's line break";
}

TEST(Ex, HostCommandsAndOptions) {
  Ex_Doc d(FIVE, 0);
  // These come close to built-in names without being taken here: "no" is not "noh", "re" is not
  // "red", "nor" is not "norm". Two options in one "set" also go to the host, while a single "ic"
  // or "scs" is handled here.
  for (const char *host : {"no", "re", "w!", "set ic scs", "2,3w out.txt", "nor x"}) {
    d.run(host);
    EXPECT_EQ(d.state.out.request_kind, 1) << host;
  }
  // Run again because each run clears the output, so the loop leaves only its last request.
  d.run("w!");
  EXPECT_EQ(d.state.out.request.name, "w");
  EXPECT_TRUE(d.state.out.request.bang);
  d.run("2,3w out.txt");
  EXPECT_EQ(d.state.out.request.argument, "out.txt");
  EXPECT_TRUE(d.state.out.request.has_range);
  // The request's lines are 0-based and the last one is included, so "2,3" arrives as 1 and 2.
  EXPECT_EQ(d.state.out.request.first_line, 1);
  EXPECT_EQ(d.state.out.request.last_line, 2);
  EXPECT_EQ(d.state.out.request.text, "2,3w out.txt");
  // Switched on first so that "noh" has something to turn off.
  d.shared.hlsearch = true;
  for (const char *here : {"noh", "se ic", "set scs"}) {
    d.run(here);
    EXPECT_EQ(d.state.out.request_kind, 0) << here;
  }
  EXPECT_FALSE(d.shared.hlsearch);
  EXPECT_TRUE(d.shared.ignorecase);
  EXPECT_TRUE(d.shared.smartcase);
  d.run("set noic");
  EXPECT_FALSE(d.shared.ignorecase);
  // Twelve lines were run, but "w!" and "2,3w out.txt" came twice and are kept once each, even
  // though other lines ran between the repeats.
  EXPECT_EQ(d.shared.command_history.size(), 10u);
  EXPECT_EQ(d.state.out.request_kind, 0);
  EXPECT_EQ(std::string(d.shared.last_command), "set noic");
}

TEST(Ex, Substitute) {
  // In "baac", "a*" matches empty before "b", then "aa", then empty at the end: three
  // substitutions. No empty match is taken right after "aa", which would put a second "-" before
  // "c". Counts are reported from three substitutions on, except with the n flag, which reports
  // even one.
  check({
      {"the first match of the line", "aXa\n", 0, "s/a/b/", "bXa\n", -1, ""},
      {"every match of every line", "aa\nba\n", 0, "%s/a/b/g", "bb\nbb\n", -1, "3 substitutions on 2 lines"},
      {"n counts the matches it would take", "x x\n", 0, "s/x/y/n", "x x\n", -1, "1 match on 1 line"},
      {"n with g counts every match", "x x\n", 0, "s/x/y/gn", "x x\n", -1, "2 matches on 1 line"},
      {"e is silent", "abc\n", 0, "s/zzz/y/e", "abc\n", -1, ""},
      {"no match", "abc\n", 0, "s/zzz/y/", "abc\n", -1, "E486: Pattern not found: zzz"},
      {"empty matches beside a replaced one", "baac\n", 0, "s/a*/-/g", "-b-c-\n", -1, "3 substitutions on 1 line"},
      {"an empty match after the last one too", "abc\n", 0, "s/x*/-/g", "-a-b-c-\n", -1, nullptr},
      {"a line break joins", "a\nb\n", 0, "s/\\n//", "ab\n", -1, ""},
      {"groups swap words", "one two\n", 0, "s/\\(\\w\\+\\) \\(\\w\\+\\)/\\2 \\1/", "two one\n", -1, ""},
      {"\\u capitalises each", "ab cd\n", 0, "s/\\w\\+/\\u&/g", "Ab Cd\n", -1, ""},
      {"\\U up to \\E", "ab\n", 0, "s/.*/\\U&\\E!/", "AB!\n", -1, ""},
      {"a one-shot over a mode", "x\n", 0, "s/x/\\L\\uABC/", "Abc\n", -1, ""},
      {"\\r splits", "xay\n", 0, "s/a/\\r/", "x\ny\n", -1, ""},
      {"\\n splits too", "xay\n", 0, "s/a/\\n/", "x\ny\n", -1, ""},
      {"# as delimiter", "a/b\n", 0, "s#a/b#c#", "c\n", -1, ""},
      {"an escaped delimiter", "a#b\n", 0, "s#a\\#b#c#", "c\n", -1, ""},
      {"! as delimiter", "x\n", 0, "s!x!y!", "y\n", -1, ""},
      {"no closing delimiter", "xx\n", 0, "s/x/y", "yx\n", -1, ""},
      {"i matches either case", "X\n", 0, "s/x/y/i", "y\n", -1, ""},
      {"I matches case", "X\n", 0, "s/x/y/Ie", "X\n", -1, ""},
      {"three or more report", "aaaa\n", 0, "s/a/b/g", "bbbb\n", -1, "4 substitutions on 1 line"},
      {"two are silent", "aa\n", 0, "s/a/b/g", "bb\n", -1, ""},
      {"~ is a plain character", "a\n", 0, "s/a/~/", "~\n", -1, ""},
      {"the cursor on the last replacement's line", "x\n  x\n", 0, "%s/x/y/", "y\n  y\n", 4, ""},
      {"no previous pattern", "a\n", 0, "s//b/", "a\n", -1, "E35: No previous regular expression"},
      {"& before any substitute", "a\n", 0, "&&", "a\n", -1, "E35: No previous regular expression"},
  });
  Ex_Doc crlf("xay\r\n", 0, "\r\n");
  crlf.run("s/a/\\r/");
  EXPECT_EQ(crlf.text(), "x\r\ny\r\n") << "the document's own line break";
}

TEST(Ex, SubstituteRepeatsAndUndo) {
  // The steps share one document, and each depends on the pattern, flags and cursor line left by
  // those before it.
  Ex_Doc d("a a\na a\na a\na a\n", 0);
  d.run("s/a/b/g");
  EXPECT_EQ(d.text(), "b b\na a\na a\na a\n");
  d.run("2&&");
  EXPECT_EQ(d.text(), "b b\nb b\na a\na a\n") << "&& keeps the flags";
  d.run("3&");
  EXPECT_EQ(d.text(), "b b\nb b\nb a\na a\n") << "& drops them";
  d.run("4~");
  EXPECT_EQ(d.text(), "b b\nb b\nb a\nb a\n");
  d.run("4s");
  EXPECT_EQ(d.text(), "b b\nb b\nb a\nb b\n") << "a bare :s repeats";
  vim::repeat_substitute(d.ctx);
  EXPECT_EQ(d.text(), "b b\nb b\nb a\nb b\n") << "normal & on a line with no a left";
  EXPECT_EQ(std::string(d.state.message), "E486: Pattern not found: a");
  d.run("%s//c/g");
  EXPECT_EQ(d.text(), "b b\nb b\nb c\nb b\n") << "an empty pattern is the last search";
  d.run("u");
  EXPECT_EQ(d.text(), "b b\nb b\nb a\nb b\n") << "one undo step";
  d.run("red");
  EXPECT_EQ(d.text(), "b b\nb b\nb c\nb b\n");

  // The i flag does not change how the search is then made.
  Ex_Doc i("X x\n", 0);
  // Without g only the capital "X" is replaced, which shows that the flag applied to this command.
  i.run("s/x/y/i");
  EXPECT_EQ(i.text(), "y x\n");
  EXPECT_EQ(std::string(i.shared.last_pattern), "x");
  EXPECT_FALSE(i.shared.ignorecase);
}

TEST(Ex, Normal) {
  // Lines of the range are followed as the text changes. In "1,2norm dd" the second line moves up
  // after the first delete and is still the next one taken, leaving "cc"; fixed line numbers would
  // delete "aa" and "cc" and leave "bb". Closing Insert mode steps back one character, so "ixy"
  // ends at offset 1.
  check({
      {"keys over a range, on every line as lines grow", "a\nb\nc\n", 0, "%normal Ahello", "ahello\nbhello\nchello\n",
       -1, nullptr},
      {"without a range at the cursor", "abc\n", 0, "norm x", "bc\n", -1, nullptr},
      {"Insert mode left open is closed", "abc\n", 0, "normal ixy", "xyabc\n", 1, nullptr},
      {"lines that shrink", "aa\nbb\ncc\n", 0, "1,2norm dd", "cc\n", -1, nullptr},
      {"trailing blanks are keys too", "a\nb\n", 0, "%normal I# ", "# a\n# b\n", -1, nullptr},
  });
  Ex_Doc d("abc\n", 0);
  d.run("normal v");
  EXPECT_EQ(int(d.state.mode), int(vim::Mode::Normal)) << "Visual mode left open is closed";
  // ":normal" replaying itself through "@:" stops at the replays' depth instead of recursing on.
  d.run("normal @:");
  EXPECT_EQ(std::string(d.state.message), "E132: Function call depth is higher than 'maxfuncdepth'");
  // The depth must be back at zero after the error, or later replays would start part of the way
  // to the limit.
  EXPECT_EQ(d.state.macro_depth, 0);
}

}
