// Text objects: each case puts the cursor on the text's "|" (removed first), finds the object
// and deletes it as "d" would, then compares the text left.
#include "vim/textobj.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "syntax/languages.h"
#include "syntax/syntax.h"
#include "syntax/support.h"
#include "text/buffer.h"
#include "vim/ops.h"
#include "vim_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A document with the engine state one lookup needs. `ctx` keeps the addresses of the members
// declared above it, so it is only good while this object stays in place; `Vim_Doc` deletes its
// copy operations, which keeps this struct from being copied too.
struct Obj_Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Host host;
  vim::Ctx ctx{&state, &shared, &doc.ed, &host};
  syntax::Syntax *syn = nullptr;
  explicit Obj_Doc(const std::string &text, const char *language = nullptr) : doc(text) {
    editor::attach(doc.ed);
    if (language) {
      // Syntax is opt-in: without a language `host.syntax` is not set here. The wait comes before
      // any lookup, so a case never runs against a syntax state whose result is not yet adopted.
      syn = syntax::create(syntax::language_by_id(language), doc.buffer, nullptr, nullptr);
      EXPECT_TRUE(syntax_test::wait_adopted(syn));
      host.syntax = syn;
    }
  }
  // The body runs before the members are destroyed, so the syntax state goes while the buffer it
  // was created on still exists, and the editor is detached before `Vim_Doc` destroys it.
  ~Obj_Doc() {
    if (syn)
      syntax::destroy(syn);
    editor::detach(doc.ed);
  }
  std::string text() const { return editor::read_text(doc.ed, 0, editor::text_length(doc.ed)); }
};

struct Case {
  const char *what;
  const char *text;   // "|" marks the cursor
  const char *keys;   // "i" or "a" and the object character, with a count before them
  const char *after;  // nullptr: nothing is found
};

// "d" over the object at the cursor; the text after, or "(none)" when nothing was found.
std::string delete_object(const Case &c, const char *language = nullptr) {
  // Only the first bar is taken out, and its index then names the character that followed it: "one
  // t|wo" gives 5, the "w". A text must have a bar, since `erase` throws when `find` returns npos.
  std::string text = c.text;
  size_t bar = text.find('|');
  text.erase(bar, 1);
  Obj_Doc d(text, language);
  std::string keys = c.keys;
  int64_t count = 0;
  // Digits are eaten from the front until the "i" or "a" is first: "2i(" gives count 2 and leaves
  // "i(". Without digits the count stays 0, which is how the engine is told that none was typed.
  while (!keys.empty() && keys[0] >= '0' && keys[0] <= '9') {
    count = count * 10 + (keys[0] - '0');
    keys.erase(0, 1);
  }
  int64_t at = int64_t(bar);
  // Both selection ends are the cursor and the last argument is false, the plain operator-pending
  // lookup. The Visual mode test below passes true with a real selection instead.
  vim::Object_Result r = vim::text_object(d.ctx, uint32_t(keys[1]), keys[0] == 'i', at, at, count, false);
  if (!r.ok)
    return "(none)";
  // The object's own motion type goes into the conversion along with the operator, so whether
  // whole lines are deleted follows from what the lookup returned and not from this helper.
  std::vector<vim::Range> ranges = {vim::to_range(d.doc.ed, r.start, r.end, r.type, vim::Operator::Delete)};
  vim::op_delete(d.ctx, ranges, 0);
  return d.text();
}

// Each case gets a fresh document, so nothing carries over. A null `after` is compared as
// "(none)", which keeps "nothing found" apart from an object that is found but empty, where the
// text comes back unchanged.
void check(const std::vector<Case> &cases, const char *language = nullptr) {
  for (const Case &c : cases) EXPECT_EQ(delete_object(c, language), c.after ? c.after : "(none)") << c.what;
}

// Quotes pair up from the line start. In `"a" "b"` the pairs are offsets 0-2 and 4-6, so a cursor
// on 6 belongs to the second string; in `"a" "` the quote at 4 has no partner and nothing is
// found.
TEST(Text_Objects, Quotes) {
  check({
      {"the first string after the cursor on the line", "|ab \"cd\" ef\n", "i\"", "ab \"\" ef\n"},
      {"inside the string", "ab \"c|d\" ef\n", "i\"", "ab \"\" ef\n"},
      {"an escaped quote does not end it", "x \"a\\\"|b\" y\n", "i\"", "x \"\" y\n"},
      {"around takes the blanks after", "ab \"c|d\" ef\n", "a\"", "ab ef\n"},
      {"or at a line end the blanks before", "ab \"c|d\"\n", "a\"", "ab\n"},
      {"on the closing quote, paired from the line start", "\"a\" \"b|\"\n", "i\"", "\"a\" \"\"\n"},
      {"on a quote between two strings: the pair it closes", "\"a|\" \"b\"\n", "a\"", "\"b\"\n"},
      {"on a lone last quote nothing", "\"a\" |\"\n", "i\"", nullptr},
      {"no quote on the line", "a|bc\n\"x\"\n", "i\"", nullptr},
      {"apostrophes alike", "say 'h|i' now\n", "i'", "say '' now\n"},
  });
}

// Empty braces expect the text unchanged, not nullptr: the block is found and its inside has no
// length. With braces on lines of their own the inner object is the lines between, so the line
// break after "{" and the closing brace's indentation both survive.
TEST(Text_Objects, Blocks) {
  check({
      {"the innermost block", "f(a, (|b), c)\n", "i(", "f(a, (), c)\n"},
      {"a count takes the enclosing one", "f(a, (|b), c)\n", "2i(", "f()\n"},
      {"before the first ( of the line: that block", "|x = f(a, b) + g(c)\n", "i(", "x = f() + g(c)\n"},
      {"on the opening bracket", "f|(a)\n", "a(", "f\n"},
      {"on the closing bracket", "f(a|)\n", "ib", "f()\n"},
      {"braces on their own lines: the lines between", "{\n  a;\n  |b;\n}\n", "i{", "{\n}\n"},
      {"indented closing brace keeps its indentation", "  {\n    |a;\n  }\n", "iB", "  {\n  }\n"},
      {"{} holds nothing", "x{|}\n", "i{", "x{}\n"},
      {"around a brace block", "a {b|} c\n", "a{", "a  c\n"},
      {"no block", "a|b\n", "i[", nullptr},
      {"angle brackets", "vector<in|t> v;\n", "i<", "vector<> v;\n"},
  });
}

// For "iw" a run of blanks counts as a word: "3iw" on "a b c d" takes "a", the blank and "b",
// leaving " c d". "aw" falls back to the blanks before when none follow, but not when those blanks
// are the line's indentation.
TEST(Text_Objects, Words) {
  check({
      {"inner word", "one t|wo three\n", "iw", "one  three\n"},
      {"around a word takes the blanks after", "one t|wo three\n", "aw", "one three\n"},
      {"diw on blanks deletes the blanks", "one |   two\n", "iw", "onetwo\n"},
      {"daw on the last word takes the blanks before", "one tw|o\n", "aw", "one\n"},
      {"daw never takes the indentation", "    |one\n", "aw", "    \n"},
      {"a count of words", "|a b c d\n", "3iw", " c d\n"},
      {"WORD", "x a-|b.c y\n", "iW", "x  y\n"},
      {"punctuation is a word of its own", "a-|-b\n", "iw", "ab\n"},
      {"a one-character word that ends the text", "ab |c", "iw", "ab "},
      {"the same at the end of the last line", "x\nab |}\n", "iw", "x\nab \n"},
  });
}

// "is" on "Two." removes offsets 5 to 8 and leaves the blanks at 4 and 9, hence the double space
// expected. "2ap" counts a paragraph together with its blank lines, so two of them reach up to
// "c".
TEST(Text_Objects, SentencesAndParagraphs) {
  check({
      {"inner sentence leaves the blanks on both sides", "One. T|wo. Three.\n", "is", "One.  Three.\n"},
      {"around a sentence takes the blanks after", "One. T|wo. Three.\n", "as", "One. Three.\n"},
      {"dis at the end of the text", "One. Tw|o.", "is", "One. "},
      {"das at the end of the text takes the blanks before", "One. Tw|o.", "as", "One."},
      {"dip takes the paragraph's lines", "a\n|b\n\nc\n", "ip", "\nc\n"},
      {"dap takes the blank lines after", "a\n|b\n\nc\n", "ap", "c\n"},
      {"dap on the last paragraph takes the blank lines above", "a\n\n|b\nc\n", "ap", "a\n"},
      {"dip on a blank run takes just it", "a\n\n|\nb\n", "ip", "a\nb\n"},
      {"a count of paragraphs", "|a\n\nb\n\nc\n", "2ap", "c\n"},
  });
}

// Only matched pairs count. The unclosed `<br>` is plain content of `<a>`, so "it" removes it with
// the text, and a `<b>` inside a comment opens nothing.
TEST(Text_Objects, Tags) {
  check({
      {"inner tag", "<a><b>x|y</b></a>\n", "it", "<a><b></b></a>\n"},
      {"around tag removes the element", "<a><b>x|y</b></a>\n", "at", "<a></a>\n"},
      {"touching tags hold nothing", "<p><b>|</b></p>\n", "it", "<p><b></b></p>\n"},
      {"a count takes the enclosing one", "<a><b>x|y</b></a>\n", "2it", "<a></a>\n"},
      {"an unclosed opening tag is skipped", "<a><br>x|y</a>\n", "it", "<a></a>\n"},
      {"tags in a comment are ignored", "<a><!-- <b> -->x|y</a>\n", "it", "<a></a>\n"},
      {"self-closing tags are not pairs", "<a>x<img/>|y</a>\n", "at", "\n"},
      {"outside every tag nothing", "x|y <a>z</a>\n", "it", nullptr},
  });
}

// The cases are grouped by language because each document is created with a single one. Ranges
// follow the syntax node: the C struct specifier ends at its brace, so the ";" stays, while a
// function or class filling whole lines takes its line breaks along.
TEST(Text_Objects, SyntaxObjects) {
  check(
      {
          {"daf on whole-line functions deletes the lines", "int a;\nint f(void) {\n  return |1;\n}\nint b;\n", "af",
           "int a;\nint b;\n"},
          {"dif on braces of their own deletes the body lines", "int f(void)\n{\n  int x = 1;\n  return |x;\n}\n", "if",
           "int f(void)\n{\n}\n"},
          {"dif on a one-line body", "int f(void) { return |1; }\n", "if", "int f(void) {  }\n"},
          {"daa on a middle argument takes the comma after", "int x = f(x, |y, z);\n", "aa", "int x = f(x, z);\n"},
          {"daa on the last argument takes the comma before", "int x = f(x, y, |z);\n", "aa", "int x = f(x, y);\n"},
          {"dia takes the argument alone", "int x = f(x, |y, z);\n", "ia", "int x = f(x, , z);\n"},
          {"dac on a struct: the specifier, not the declaration's ;", "struct s {\n  int |a;\n};\nint b;\n", "ac",
           ";\nint b;\n"},
          {"no function around", "int |a;\n", "af", nullptr},
      },
      "c");
  // In the "2af" case the first function outward is the arrow function and the second is `f`,
  // which is the whole text, so an empty string is expected.
  check(
      {{"a JavaScript arrow function inside a call counts once", "g(() => {\n  |x();\n});\n", "if", "g(() => {\n});\n"},
       {"dac on a whole-line class takes its lines", "let a;\nclass K {\n  m() {\n    |x();\n  }\n}\nlet b;\n", "ac",
        "let a;\nlet b;\n"},
       {"a count of functions goes outward", "function f() {\n  const g = () => {\n    |x();\n  };\n}\n", "2af", ""}},
      "javascript");
  check({{"a Rust function item", "fn f() {\n    |1\n}\nfn g() {}\n", "af", "fn g() {}\n"}}, "rust");
  // Without a syntax state the syntax objects find nothing.
  Obj_Doc plain("int f(void) { return 1; }\n");
  // Offset 15 is inside "return", well within the function body, so the position cannot be the
  // reason for the failure.
  EXPECT_FALSE(vim::text_object(plain.ctx, 'f', false, 15, 15, 0, false).ok);
}

// Offsets in the first text: outer brackets at 1 and 11, inner ones at 5 and 7, "b" at 6. Ends are
// inclusive, and the last argument is true throughout.
TEST(Text_Objects, VisualRepeatsSelectTheNextEnclosingBlockOrTag) {
  Obj_Doc d("f(a, (b), c)\n");
  // "i(" on the selection that already is the inner block: the next one out.
  vim::Object_Result r = vim::text_object(d.ctx, '(', true, 6, 6, 0, true);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.start, 6);
  EXPECT_EQ(r.end, 6);
  r = vim::text_object(d.ctx, '(', false, 5, 7, 0, true);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.start, 1) << "a( on (b) selected: the outer block";
  EXPECT_EQ(r.end, 11);
  Obj_Doc t("<a><b>xy</b></a>\n");
  r = vim::text_object(t.ctx, 't', true, 6, 7, 0, true);
  ASSERT_TRUE(r.ok);
  // The result 3 to 11 is the whole `<b>xy</b>` element: the selection 6 to 7 already filled the
  // inner tag, so the search moved one level out.
  EXPECT_EQ(r.start, 3) << "it on the inner tag's text: the outer tag's inside";
  EXPECT_EQ(r.end, 11);
  Obj_Doc q("x \"ab\" y\n");
  r = vim::text_object(q.ctx, '"', true, 3, 4, 0, true);
  ASSERT_TRUE(r.ok);
  // The quotes are at 2 and 5; the blanks around them stay out.
  EXPECT_EQ(r.start, 2) << "i\" on the string's inside takes the quotes";
  EXPECT_EQ(r.end, 5);
  EXPECT_EQ(int(r.type), int(vim::Motion_Type::Inclusive));
}

// The range's end is exclusive. From 2 to 7 only blanks lie before "ab" and after "cd", so it
// becomes linewise, with the end at 5, the second line's start. From 0 to 3 the "b" at 3 is left
// over, so it stays charwise.
TEST(Text_Objects, LinesOfRangeAndPrevCharAny) {
  Vim_Doc d("  ab\ncd  \nx ef\n");
  vim::Object_Result r = vim::lines_of_range(d.ed, 2, 7);
  EXPECT_EQ(int(r.type), int(vim::Motion_Type::Linewise));
  EXPECT_EQ(r.end, 5);
  r = vim::lines_of_range(d.ed, 12, 14);
  EXPECT_EQ(int(r.type), int(vim::Motion_Type::Exclusive)) << "text before the start";
  r = vim::lines_of_range(d.ed, 0, 3);
  EXPECT_EQ(int(r.type), int(vim::Motion_Type::Exclusive)) << "text after the end";
  EXPECT_EQ(vim::prev_char_any(d.ed, 3), 2);
  EXPECT_EQ(vim::prev_char_any(d.ed, 5), 4) << "column 0: the previous line's content end";
  // At the start of the text there is nothing before, and the offset stays 0.
  EXPECT_EQ(vim::prev_char_any(d.ed, 0), 0);
}

}
