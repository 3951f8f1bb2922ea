/*
 * Runs single motions on small texts and checks the position, success, range type, goal column and
 * jump flag they return. A fixture owns the document and the state and starts the motion from a
 * collapsed selection; a motion's result is not applied to anything, so a test that chains motions
 * passes the returned position and goal back in itself. Cases that need one call go into a table,
 * while finds, searches, marks and screen lines have tests of their own because they depend on
 * state set before or kept between calls. The last tests call the line cursor and the bracket
 * scans directly. Positions are byte offsets into the whole text, line breaks included.
 */
#include "vim/motion.h"

#include "vim/register.h"
#include "vim_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vim::Motion;
using vim::Motion_Type;
using vim::Operator;

// Everything a motion reads or stores lives in this object, so two fixtures share no find state,
// marks or patterns. The context points at the members above it, which means a fixture must not be
// copied or moved once built.
struct Motion_Fixture {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  // Not connected at first: the context starts with a null host, and a test that needs a view must
  // set ctx.host to this member.
  vim::Host host;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};

  // The expected display columns rest on the tab width of 4: in "\tabc" the a stands at column 4
  // and the b at column 5.
  explicit Motion_Fixture(std::string_view text, int64_t tab_size = 4) : doc(text, tab_size) {}

  // Both ends of the selection are `from`. A goal of -1 means there is none yet, and a vertical
  // motion then takes the column of the start: Down from offset 10 of a first line without tabs
  // returns goal 10.
  vim::Motion_Result go(Motion m, int64_t from, int64_t count = 0, uint32_t ch = 0, Operator op = Operator::None,
                        bool visual = false, int64_t goal = -1) {
    editor::Selection sel{from, from, base::Visual_Column(goal)};
    return vim::motion(ctx, m, sel, count, ch, op, visual);
  }
};

// One call of go() and what it must return. `pos` is checked for failing motions too, since they
// need not stay at the start: "e" on the last character of "foo" starts at 2, fails and still
// reports 3. `type` is compared only when `ok` is true, so in failing rows its value has no
// effect.
struct Motion_Case {
  const char *what;
  const char *text;
  int64_t from;
  Motion motion;
  // 0 means that no count was typed, which is not the same as 1 for some motions: Document_End
  // goes to the last line without a count, and Match_Pair looks for a bracket without one but
  // takes a count as a percentage.
  int64_t count;
  uint32_t ch;
  // The operator can change the target itself: Right on the last character of "abc" fails at 2
  // when bare, and with Delete succeeds at 3, the content end, so that the character can be taken.
  Operator op;
  bool visual;
  int64_t pos;
  bool ok;
  Motion_Type type;
};

constexpr Operator NO = Operator::None;
constexpr Operator DEL = Operator::Delete;
constexpr Operator CHG = Operator::Change;
// With Exclusive the character at the resulting position is outside an operator's range, with
// Inclusive it is inside, and Linewise takes whole lines. So "cw" on "foo" ends at 2 as Inclusive,
// while on a blank it ends at 5, the next word's start, as Exclusive.
constexpr Motion_Type EXC = Motion_Type::Exclusive;
constexpr Motion_Type INC = Motion_Type::Inclusive;
constexpr Motion_Type LIN = Motion_Type::Linewise;

const Motion_Case MOTION_CASES[] = {
    {"h at column 0 fails and stays", "abc\n", 0, Motion::Left, 0, 0, NO, false, 0, false, EXC},
    {"3h stops at the line start", "abc\n", 1, Motion::Left, 3, 0, NO, false, 0, true, EXC},
    {"l on the last character fails", "abc\n", 2, Motion::Right, 0, 0, NO, false, 2, false, EXC},
    {"dl on the last character reaches the content end", "abc\n", 2, Motion::Right, 0, 0, DEL, false, 3, true, EXC},
    {"5l stops before the content end", "abcdef\n", 1, Motion::Right, 5, 0, NO, false, 5, true, EXC},
    {"l on an empty line fails even with an operator", "\nx\n", 0, Motion::Right, 0, 0, DEL, false, 0, false, EXC},
    {"l steps over a cluster", "e\xCC\x81x\n", 0, Motion::Right, 0, 0, NO, false, 3, true, EXC},
    {"backspace from a line start goes to the previous last character", "ab\ncd\n", 3, Motion::Back_Char, 0, 0, NO,
     false, 1, true, EXC},
    {"backspace at the buffer start fails", "ab\n", 0, Motion::Back_Char, 0, 0, NO, false, 0, false, EXC},
    {"3 backspaces stopped by the start still succeed", "ab\n", 1, Motion::Back_Char, 3, 0, NO, false, 0, true, EXC},
    {"space at the line's end goes to the next line", "ab\ncd\n", 1, Motion::Forward_Char, 0, 0, NO, false, 3, true,
     EXC},
    {"space on the last character of the text fails", "ab\n", 1, Motion::Forward_Char, 0, 0, NO, false, 1, false, EXC},
    {"d space on the last character takes it", "ab\n", 1, Motion::Forward_Char, 0, 0, DEL, false, 2, true, EXC},
    {"2j on the second-to-last line lands on the last", "a\nbb\nccc\n", 2, Motion::Down, 2, 0, NO, false, 5, true, LIN},
    {"j on the last line fails", "a\nbb\n", 2, Motion::Down, 0, 0, NO, false, 2, false, EXC},
    {"k on the first line fails", "a\nbb\n", 0, Motion::Up, 0, 0, NO, false, 0, false, EXC},
    {"w on the last word goes to its last character", "foo bar\n", 4, Motion::Word_Forward, 0, 0, NO, false, 6, true,
     INC},
    {"w on the last character of the text fails", "foo bar\n", 6, Motion::Word_Forward, 0, 0, NO, false, 6, false, INC},
    {"dw on the last word of a line stops at its end", "foo bar\nbaz\n", 4, Motion::Word_Forward, 0, 0, DEL, false, 6,
     true, INC},
    {"w stops at column 0 of an empty line", "foo\n\nbar\n", 0, Motion::Word_Forward, 0, 0, NO, false, 4, true, EXC},
    {"w goes from punctuation to a word", "a.b\n", 1, Motion::Word_Forward, 0, 0, NO, false, 2, true, EXC},
    {"W passes punctuation", "a.b c\n", 0, Motion::Bigword_Forward, 0, 0, NO, false, 4, true, EXC},
    {"cw on a word changes to its end", "foo bar\n", 0, Motion::Word_Forward, 0, 0, CHG, false, 2, true, INC},
    {"cw on a blank acts as dw", "foo  bar\n", 3, Motion::Word_Forward, 0, 0, CHG, false, 5, true, EXC},
    {"e passes over an empty line", "foo\n\nbar\n", 2, Motion::Word_End, 0, 0, NO, false, 7, true, INC},
    {"e on the last character fails at the content end", "foo\n", 2, Motion::Word_End, 0, 0, NO, false, 3, false, INC},
    {"b stops at column 0 of an empty line", "foo\n\nbar\n", 5, Motion::Word_Back, 0, 0, NO, false, 4, true, EXC},
    {"b at the buffer start fails", "foo\n", 0, Motion::Word_Back, 0, 0, NO, false, 0, false, EXC},
    {"2b", "one two three\n", 8, Motion::Word_Back, 2, 0, NO, false, 0, true, EXC},
    {"ge goes to the end of the previous word", "one two\n", 5, Motion::Word_End_Back, 0, 0, NO, false, 2, true, INC},
    {"0", "  ab\n", 3, Motion::Line_Start, 0, 0, NO, false, 0, true, EXC},
    {"^", "  ab\n", 0, Motion::First_Nonblank, 0, 0, NO, false, 2, true, EXC},
    {"^ on a line of blanks is its content end", "   \n", 0, Motion::First_Nonblank, 0, 0, NO, false, 3, true, EXC},
    {"$ in Normal mode is the last character", "abc\n", 0, Motion::Line_End, 0, 0, NO, false, 2, true, INC},
    {"$ in Visual mode is the content end", "abc\n", 0, Motion::Line_End, 0, 0, NO, true, 3, true, INC},
    {"2$ is the next line's last character", "abc\nde\n", 0, Motion::Line_End, 2, 0, NO, false, 5, true, INC},
    {"3$ past the last line fails", "abc\nde\n", 0, Motion::Line_End, 3, 0, NO, false, 0, false, EXC},
    {"g_ is the last non-blank", "ab  \n", 0, Motion::Last_Nonblank, 0, 0, NO, false, 1, true, INC},
    {"g_ on a line of blanks is its start", "x\n   \n", 0, Motion::Last_Nonblank, 2, 0, NO, false, 2, true, INC},
    {"3| lands on display column 2, inside a tab", "\tabc\n", 3, Motion::Column, 3, 0, NO, false, 0, true, EXC},
    {"6| counts the tab whole", "\tabc\n", 0, Motion::Column, 6, 0, NO, false, 2, true, EXC},
    {"99| stops on the last character", "\tabc\n", 0, Motion::Column, 99, 0, NO, false, 3, true, EXC},
    {"gg without a count is the first line's first non-blank", "a\n  b\nc\n", 4, Motion::Document_Start, 0, 0, NO,
     false, 0, true, LIN},
    {"2gg", "a\n  b\nc\n", 0, Motion::Document_Start, 2, 0, NO, false, 4, true, LIN},
    {"G without a count is the last line", "a\n  b\n c\n", 0, Motion::Document_End, 0, 0, NO, false, 7, true, LIN},
    {"999G is the last line", "a\n  b\n c\n", 0, Motion::Document_End, 999, 0, NO, false, 7, true, LIN},
    {"% on a(b[c]d)e from the a goes to the closing parenthesis", "a(b[c]d)e\n", 0, Motion::Match_Pair, 0, 0, NO, false,
     7, true, INC},
    {"% from a closing bracket goes back", "a(b[c]d)e\n", 5, Motion::Match_Pair, 0, 0, NO, false, 3, true, INC},
    {"% counts brackets inside strings", "f(\")\")\n", 0, Motion::Match_Pair, 0, 0, NO, false, 3, true, INC},
    {"% across lines", "{\n  x\n}\n", 0, Motion::Match_Pair, 0, 0, NO, false, 6, true, INC},
    {"% without a bracket fails", "abc\n", 0, Motion::Match_Pair, 0, 0, NO, false, 0, false, EXC},
    {"% without a partner fails", "(abc\n", 0, Motion::Match_Pair, 0, 0, NO, false, 0, false, EXC},
    {"50% of 3 lines is line 2", "a\nb\nc\n", 0, Motion::Match_Pair, 50, 0, NO, false, 2, true, LIN},
    {"100% is the last line", "a\nb\nc\n", 0, Motion::Match_Pair, 100, 0, NO, false, 4, true, LIN},
    {"101% fails", "a\nb\nc\n", 0, Motion::Match_Pair, 101, 0, NO, false, 0, false, EXC},
    {"} goes to the next empty line", "a\nb\n\nc\n", 0, Motion::Paragraph_Forward, 0, 0, NO, false, 4, true, EXC},
    {"} in the last paragraph reaches the last character", "a\n\nb\nc\n", 3, Motion::Paragraph_Forward, 0, 0, NO, false,
     5, true, INC},
    {"2} with one paragraph left fails", "a\n\nb\nc\n", 3, Motion::Paragraph_Forward, 2, 0, NO, false, 3, false, EXC},
    {"{ from the first paragraph is the text's start", "a\nb\n\nc\n", 2, Motion::Paragraph_Back, 0, 0, NO, false, 0,
     true, EXC},
    {"} in a CRLF text", "a\r\n\r\nb\r\nc", 0, Motion::Paragraph_Forward, 0, 0, NO, false, 3, true, EXC},
    {"{ in a CRLF text", "a\r\n\r\nb\r\nc", 9, Motion::Paragraph_Back, 0, 0, NO, false, 3, true, EXC},
    {"} to an empty last line", "a\n\n", 0, Motion::Paragraph_Forward, 2, 0, NO, false, 2, true, EXC},
    {"{ on a text opening with empty lines", "\n\nb\n", 3, Motion::Paragraph_Back, 0, 0, NO, false, 1, true, EXC},
    {"2{ passes one empty line", "a\n\nb\n\nc\n", 6, Motion::Paragraph_Back, 2, 0, NO, false, 2, true, EXC},
    {") at the end of the text is its last character", "Hello there.\n", 0, Motion::Sentence_Forward, 0, 0, NO, false,
     11, true, INC},
    {") to the next sentence", "One. Two.\n", 0, Motion::Sentence_Forward, 0, 0, NO, false, 5, true, EXC},
    {"( at the very start succeeds without moving", "One. Two.\n", 0, Motion::Sentence_Back, 0, 0, NO, false, 0, true,
     EXC},
    {"( goes to the sentence's start", "One. Two.\n", 7, Motion::Sentence_Back, 0, 0, NO, false, 5, true, EXC},
    {"fx with x absent fails", "abc\n", 0, Motion::Find_Char, 0, 'x', NO, false, 0, false, EXC},
    {"f lands on the target", "abxcx\n", 0, Motion::Find_Char, 2, 'x', NO, false, 4, true, INC},
    {"tx with x next to the cursor stays", "axbx\n", 0, Motion::Till_Char, 0, 'x', NO, false, 0, true, INC},
    {"F lands on the target", "xbxc\n", 3, Motion::Find_Char_Back, 0, 'x', NO, false, 2, true, EXC},
    {"T lands after the target", "xbxc\n", 3, Motion::Till_Char_Back, 0, 'x', NO, false, 3, true, EXC},
    {"f never leaves the line", "ab\nx\n", 0, Motion::Find_Char, 0, 'x', NO, false, 0, false, EXC},
    {"+ is the next line's first non-blank", "a\n  b\n", 0, Motion::Next_Line_Start, 0, 0, NO, false, 4, true, LIN},
    {"+ on the last line fails", "a\n  b\n", 4, Motion::Next_Line_Start, 0, 0, NO, false, 4, false, EXC},
    {"- on the first line fails", "a\n  b\n", 0, Motion::Prev_Line_Start, 0, 0, NO, false, 0, false, EXC},
    {"3- clamps to the first line", "  a\nb\nc\n", 6, Motion::Prev_Line_Start, 3, 0, NO, false, 2, true, LIN},
    {"_ with a count of 2 on the last line fails", "a\nb\n", 2, Motion::Line_Down_Start, 2, 0, DEL, false, 2, false,
     EXC},
    {"3_ is two lines down", "a\nb\n c\n", 0, Motion::Line_Down_Start, 3, 0, DEL, false, 5, true, LIN},
    {"[( finds the enclosing parenthesis", "(a (b) c)\n", 7, Motion::Unmatched_Paren_Back, 0, 0, NO, false, 0, true,
     EXC},
    {"2[( from inside two", "((a))\n", 2, Motion::Unmatched_Paren_Back, 2, 0, NO, false, 0, true, EXC},
    {"]} passes a pair, across lines", "{\n {x}\n y\n}\n", 2, Motion::Unmatched_Brace_Forward, 0, 0, NO, false, 10,
     true, INC},
    {"]} from inside", "{\n x\n}\n", 3, Motion::Unmatched_Brace_Forward, 0, 0, NO, false, 5, true, INC},
    {"]) without one fails", "(a) b\n", 4, Motion::Unmatched_Paren_Forward, 0, 0, NO, false, 4, false, EXC},
    {"None fails", "abc\n", 1, Motion::None, 0, 0, NO, false, 1, false, EXC},
    {"the start is clamped to the content end", "ab\ncd\n", 99, Motion::Line_Start, 0, 0, NO, false, 3, true, EXC},
};

TEST(Motion, TableOfCases) {
  for (const Motion_Case &c : MOTION_CASES) {
    // A new fixture for each row keeps the rows independent of their order, since a find in one
    // row stores its character in the state.
    Motion_Fixture f(c.text);
    vim::Motion_Result r = f.go(c.motion, c.from, c.count, c.ch, c.op, c.visual);
    EXPECT_EQ(r.pos, c.pos) << c.what;
    EXPECT_EQ(r.ok, c.ok) << c.what;
    // A failed motion has no range, so its type is not compared.
    if (c.ok) {
      EXPECT_EQ(r.type, c.type) << c.what;
    }
  }
}

// A value without a motion of its own is expected to succeed and stay at 1, unlike Motion::None,
// which fails in the table.
TEST(Motion, ValuesPastTheTableSucceedInPlace) {
  Motion_Fixture f("abc\n");
  vim::Motion_Result r = f.go(Motion(200), 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pos, 1);
}

// The lines start at 0, 14 and 18. Column 10 does not exist on "xyz", so the move lands on 16, but
// the goal stays 10 and the next move reaches 18 + 10 = 28.
TEST(Motion, VerticalMovesKeepTheirGoal) {
  Motion_Fixture f("0123456789abc\nxyz\n0123456789abcdef\n");
  vim::Motion_Result r = f.go(Motion::Down, 10);
  EXPECT_EQ(r.pos, 16) << "the last character of the short line";
  EXPECT_EQ(r.goal, 10);
  // The goal must be handed back here: without it the column of offset 16, which is 2, would
  // become the new goal and the move would land on 20.
  r = f.go(Motion::Down, r.pos, 0, 0, NO, false, r.goal);
  EXPECT_EQ(r.pos, 28) << "back to column 10";

  // After "$" every line's last character (its content end in Visual mode).
  vim::Motion_Result end = f.go(Motion::Line_End, 0);
  // The goal is a marker for the line's end and not the column reached. With column 12 as goal the
  // third line would give 30 instead of its last character, 33.
  EXPECT_EQ(end.goal, vim::GOAL_LINE_END);
  r = f.go(Motion::Down, end.pos, 0, 0, NO, false, end.goal);
  EXPECT_EQ(r.pos, 16);
  r = f.go(Motion::Down, r.pos, 0, 0, NO, false, end.goal);
  EXPECT_EQ(r.pos, 33);
  // The same goal in Visual mode stops one further, at 17 instead of 16, because the head may
  // stand on the content end there.
  r = f.go(Motion::Down, 12, 0, 0, NO, true, end.goal);
  EXPECT_EQ(r.pos, 17) << "Visual: the content end";
}

// The lines start at 0, 7 and 10. Each wide character takes three bytes and two display columns,
// so the y is 6 bytes into its line but at display column 4, as are the e of the first line and
// the x after the tab.
TEST(Motion, VerticalMovesCountTabsAndWideCharacters) {
  // Display column 4: after a tab of width 4, and after two wide characters.
  Motion_Fixture f("abcdef\n\tx\n\xE4\xB8\x80\xE4\xB8\x80yz\n");
  vim::Motion_Result r = f.go(Motion::Down, 4);
  EXPECT_EQ(r.pos, 8) << "the x after the tab";
  r = f.go(Motion::Down, 8, 0, 0, NO, false, 4);
  EXPECT_EQ(r.pos, 10 + 6) << "the y after two wide characters";
  // No goal is passed, so column 4 has to be worked out from the wide characters before the y. A
  // count of bytes would give 6.
  r = f.go(Motion::Up, 10 + 6);
  EXPECT_EQ(r.pos, 8);
  EXPECT_EQ(r.goal, 4);
}

// Column 3 is display column 2 counted from 0, which lies inside the tab. The goal keeps the
// column asked for, although the cursor itself can only stand on the tab at offset 0.
TEST(Motion, ColumnSetsItsGoal) {
  Motion_Fixture f("\tabc\n");
  vim::Motion_Result r = f.go(Motion::Column, 3, 3);
  EXPECT_EQ(r.goal, 2);
}

TEST(Motion, DocumentLinesAndPercentAreJumps) {
  Motion_Fixture f("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n");
  vim::Motion_Result r = f.go(Motion::Document_End, 0, 5);
  EXPECT_EQ(r.pos, 8) << "5G: line 5";
  EXPECT_TRUE(r.jump);
  EXPECT_TRUE(f.go(Motion::Match_Pair, 0, 101).jump) << "a failed % is still a jump";
  EXPECT_FALSE(f.go(Motion::Down, 0).jump);
}

// The x stands at 1, 3 and 5. The calls share one fixture on purpose: the first find fills the
// state and the repeats read it.
TEST(Motion, FindStateAndRepeats) {
  Motion_Fixture f("axbxcx\n");
  // The x at 1 is next to the cursor, so the till succeeds without moving, and its kind and
  // character are stored all the same.
  vim::Motion_Result r = f.go(Motion::Till_Char, 0, 0, 'x');
  EXPECT_EQ(r.pos, 0);
  EXPECT_EQ(f.state.find_kind, uint32_t('t'));
  EXPECT_EQ(f.state.find_char, uint32_t('x'));
  // Repeated plainly from 0, the till would find the x at 1 again and stay put. Without a count
  // the repeat skips it and stops before the x at 3.
  r = f.go(Motion::Repeat_Find, 0);
  EXPECT_EQ(r.pos, 2) << "; moves on to before the next x";
  // Here the x at 3 is the first match and the x at 5 the second, hence 4.
  r = f.go(Motion::Repeat_Find, 2, 2);
  EXPECT_EQ(r.pos, 4) << "with a count the x next to the cursor counts";
  // Going back from 4, the x at 3 is next to the cursor and is skipped; the one at 1 is found, and
  // the position after it is 2. The stored kind stays 't', so a later Repeat_Find still goes
  // forward.
  r = f.go(Motion::Repeat_Find_Reverse, 4);
  EXPECT_EQ(r.pos, 2) << ", as T: after the x before the one next to the cursor";
  EXPECT_EQ(r.type, EXC);
  EXPECT_EQ(f.state.find_kind, uint32_t('t')) << ", leaves the state";

  f.go(Motion::Find_Char, 0, 0, 'q');
  EXPECT_EQ(f.state.find_kind, uint32_t('f')) << "stored also when nothing is found";
  EXPECT_EQ(f.state.find_char, uint32_t('q'));

  // A second fixture is needed because the finds above have filled the first one's state.
  Motion_Fixture g("abc\n");
  EXPECT_FALSE(g.go(Motion::Repeat_Find, 0).ok) << "no find state yet";
}

// These motions take their word from the cursor's line, turn it into a pattern, store that as the
// last pattern and in the history, and then search. A word at or after the cursor is preferred to
// punctuation under it: from the dot at 3 in "foo.bar x bar" the word is bar at 4, and the search
// goes on past that occurrence to 10. Only a line without such a word falls back to the
// punctuation, which is escaped and gets no word bounds.
TEST(Motion, WordUnderTheCursor) {
  struct Case {
    const char *what;
    const char *text;
    int64_t from;
    Motion motion;
    const char *pattern;
    int64_t pos;
  };
  const Case cases[] = {
      {"* on a full stop takes the word after it", "foo.bar x bar\n", 3, Motion::Star, "\\<bar\\>", 10},
      {"g* without word bounds", "foo.bar x bar\n", 3, Motion::Star_Partial, "bar", 10},
      {"# searches backward", "bar x bar\n", 7, Motion::Hash, "\\<bar\\>", 0},
      {"* from the middle of a word takes all of it", "foo x foo\n", 1, Motion::Star, "\\<foo\\>", 6},
      {"* takes the next word after the cursor", "a *.[ b x b\n", 2, Motion::Star, "\\<b\\>", 10},
      {"* on punctuation alone takes the run and escapes it", "*.[ *.[\n", 1, Motion::Star, "\\*\\.\\[", 4},
      {"* wraps around", "foo x foo\n", 6, Motion::Star, "\\<foo\\>", 0},
  };
  for (const Case &c : cases) {
    Motion_Fixture f(c.text);
    vim::Motion_Result r = f.go(c.motion, c.from);
    EXPECT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.pos, c.pos) << c.what;
    EXPECT_EQ(f.shared.last_pattern, c.pattern) << c.what;
    // This one is an ASSERT because back() on an empty history is undefined.
    ASSERT_FALSE(f.shared.search_history.empty()) << c.what;
    EXPECT_EQ(f.shared.search_history.back(), c.pattern) << c.what;
  }

  // Neither the empty line nor the line of blanks offers a word, and the abc on the next line must
  // not be taken instead.
  for (const char *text : {"\nabc\n", "   \nabc\n"}) {
    Motion_Fixture f(text);
    vim::Motion_Result r = f.go(Motion::Star, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(f.state.message, "E348: No string under cursor") << text;
    EXPECT_TRUE(f.state.out.message_error);
    EXPECT_TRUE(f.state.failed);
  }
}

// The word two stands at 4 and 12. The order of the calls matters: the first needs shared state
// without a pattern, and Search_Next later relies on the pattern that Search_Forward stored.
TEST(Motion, SearchMotions) {
  Motion_Fixture f("one two one two\n");
  vim::Motion_Result r = f.go(Motion::Search_Next, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(f.state.message, "E35: No previous regular expression");

  // Search_Forward takes its pattern from search_text in the state, not from an argument.
  f.state.search_text = "two";
  r = f.go(Motion::Search_Forward, 0);
  EXPECT_EQ(r.pos, 4);
  EXPECT_TRUE(r.jump);
  EXPECT_EQ(f.shared.last_pattern, "two");
  r = f.go(Motion::Search_Next, 4);
  EXPECT_EQ(r.pos, 12);
  r = f.go(Motion::Search_Prev, 12);
  EXPECT_EQ(r.pos, 4) << "N goes the other way";

  // A last pattern whose query is not compiled yet (a new window).
  f.shared.search_query.reset();
  // Cleared so that the check below proves that Search_Next turns the highlighting on again. With
  // a count of 2 from 0 it passes the match at 4 and lands on 12.
  f.shared.hlsearch = false;
  r = f.go(Motion::Search_Next, 0, 2);
  EXPECT_EQ(r.pos, 12);
  EXPECT_TRUE(f.shared.hlsearch);

  // The group is left open, so the pattern cannot compile. The motion fails but still reports a
  // jump.
  f.state.search_text = "\\(";
  r = f.go(Motion::Search_Backward, 0);
  EXPECT_FALSE(r.ok) << "a pattern that does not compile";
  EXPECT_TRUE(r.jump);
}

TEST(Motion, Marks) {
  Motion_Fixture f("ab\n  cd\n");
  vim::Motion_Result r = f.go(Motion::Mark_Line, 0, 0, 'a');
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(f.state.message, "E20: Mark not set");
  EXPECT_FALSE(f.go(Motion::Mark_Exact, 0, 0, '!').ok) << "no such mark";

  // Offset 6 is the d of the second line, which starts at 3 with two blanks. Mark_Exact returns 6
  // itself, Mark_Line the first non-blank, 5. Only 'a' is set, so the loop also shows that 'A'
  // finds the same mark.
  vim::set_mark(f.state, 'a', 6);
  for (uint32_t name : {uint32_t('a'), uint32_t('A')}) {
    r = f.go(Motion::Mark_Exact, 0, 0, name);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pos, 6);
    EXPECT_EQ(r.type, EXC);
    EXPECT_TRUE(r.jump);
    r = f.go(Motion::Mark_Line, 0, 0, name);
    EXPECT_EQ(r.pos, 5);
    EXPECT_EQ(r.type, LIN);
  }
  // set_mark gets the state but not the document, so it cannot check the offset; the motion brings
  // it down to the text's length, 8, when it reads the mark.
  vim::set_mark(f.state, 'b', 999);
  EXPECT_EQ(f.go(Motion::Mark_Exact, 0, 0, 'b').pos, 8) << "clamped to the text";
}

// Lines are counted from 0 and the view shows 100 to 139. A count of 3 at the bottom is the third
// line from below, 139 - 2 = 137, and the middle is 100 + 39 / 2 = 119.
TEST(Motion, ScreenLines) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line\n";
  Motion_Fixture f(text);
  f.host.top_line = 100;
  f.host.visible_rows = 40;
  f.ctx.host = &f.host;
  // A line takes 5 bytes with its break, so dividing an offset by 5 gives its line.
  auto line_of = [&](vim::Motion_Result r) { return r.pos / 5; };
  EXPECT_EQ(line_of(f.go(Motion::Screen_Top, 0)), 100);
  EXPECT_EQ(line_of(f.go(Motion::Screen_Bottom, 0, 3)), 137);
  EXPECT_EQ(line_of(f.go(Motion::Screen_Middle, 0)), 119);
  EXPECT_EQ(line_of(f.go(Motion::Screen_Top, 0, 99)), 139) << "not below the view";

  f.ctx.host = nullptr;
  EXPECT_EQ(line_of(f.go(Motion::Screen_Bottom, 0)), 19) << "without a host: 20 lines from the top";
  f.host.top_line = 190;
  f.ctx.host = &f.host;
  EXPECT_EQ(line_of(f.go(Motion::Screen_Bottom, 0)), 199) << "not past the last line";
}

// The characters stand at 0 and 1, the empty line at 3, and c and d at 4 and 5. A step returns 0
// when it lands on a character of the same line, 1 when incl passes to the next line, and -1 when
// the text has no further place.
TEST(Motion, LineCursorSteps) {
  Vim_Doc doc("ab\n\ncd\n");
  vim::Line_Cursor cur = vim::cur_make(doc.ed, 1);
  EXPECT_EQ(vim::incl(cur), 1) << "past the line end of a non-empty line";
  EXPECT_EQ(cur.line, 1);
  EXPECT_EQ(vim::incl(cur), 1) << "an empty line has no end to pass";
  EXPECT_EQ(cur.line, 2);
  EXPECT_EQ(vim::incl(cur), 0);
  EXPECT_EQ(vim::incl(cur), -1) << "no next line";
  // `pos` is relative to the line. The failed step has still moved the cursor past the d, so a
  // caller that needs the old place must keep a copy.
  EXPECT_EQ(cur.pos, 2) << "left at the line end";

  cur = vim::cur_make(doc.ed, 4);
  EXPECT_EQ(vim::decl(cur), 1) << "onto the empty line";
  // A return of 0 from decl does not mean the same line: this step goes from the empty line back
  // to the b of the first. It returns 1 for the step onto the empty line.
  EXPECT_EQ(vim::decl(cur), 0) << "onto the last character before";
  EXPECT_EQ(cur.line_start + cur.pos, 1);
  EXPECT_EQ(vim::decl(cur), 0);
  EXPECT_EQ(vim::decl(cur), -1);
}

// The offsets are ( at 1, [ at 4, ) at 6, ] at 8 and ) at 10. A scan counts just the pair it is
// given, so the [ between the parentheses does not disturb the first scan.
TEST(Motion, BracketScans) {
  Vim_Doc doc("x(a\n[b)c]\n)");
  EXPECT_EQ(vim::scan_balanced(doc.ed, 1, '(', ')', true).pos, 6) << "across a line";
  EXPECT_EQ(vim::scan_balanced(doc.ed, 4, '[', ']', true).pos, 8);
  // Going back from 10, the ) at 6 uses up the ( at 1, which leaves the last parenthesis without a
  // partner.
  EXPECT_FALSE(vim::scan_balanced(doc.ed, 10, '(', ')', false).found);
  EXPECT_EQ(vim::scan_balanced(doc.ed, 8, '[', ']', false).pos, 4);
  // Unlike scan_balanced, this starts from a place that need not be a bracket. From the b at 5 the
  // unmatched closing ones are at 6 and 10, so a count of 2 gives 10 and a count of 3 finds
  // nothing.
  vim::Found f = vim::find_unmatched(doc.ed, 5, '(', ')', true, 2);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.pos, 10) << "the second unmatched closing parenthesis";
  EXPECT_FALSE(vim::find_unmatched(doc.ed, 5, '(', ')', true, 3).found);
}

}
