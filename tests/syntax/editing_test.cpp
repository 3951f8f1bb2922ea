// The editing commands with the syntax engine's indentation: Enter and re-indenting take the
// indents query's answer, and keep the editor's own indentation where it declines.
#include "editing.h"

#include "editor/indent.h"

namespace {

using namespace syntax_test;

TEST(Syntax_Editing, EnterTakesTheIndentsAnswer) {
  struct Case {
    const char *what;
    const char *lang;
    std::string before;  // "|" marks the cursor
    std::string after;
  };
  const Case cases[] = {
      {"between braces", "c", "int f() {|}\n", "int f() {\n    |\n}\n"},
      {"after an if without braces", "c", "void f() {\n    if (a)|\n}\n", "void f() {\n    if (a)\n        |\n}\n"},
      {"after a return in Python", "python", "def f(x):\n    if x:\n        return x|\n",
       "def f(x):\n    if x:\n        return x\n    |\n"},
      {"inside an argument list", "javascript", "f(a,|);\n", "f(a,\n  |);\n"},
      // Inside a block comment the query declines: the editor keeps the line's own indentation.
      {"in a block comment", "c", "/*\n * a|\n */\n", "/*\n * a\n |\n */\n"},
  };
  for (const Case &c : cases) {
    size_t at = c.before.find('|');
    std::string text = c.before.substr(0, at) + c.before.substr(at + 1);
    Editing e(c.lang, text);
    editor::set_single(e.ed, int64_t(at), int64_t(at));
    editor::newline(e.ed);
    std::string got = e.text();
    got.insert(size_t(e.ed.selections[0].head), "|");
    EXPECT_EQ(got, c.after) << c.what;
  }
}

// Every answer is taken before the first line changes, as for the "=" operator over a range.
TEST(Syntax_Editing, ReindentLines) {
  Editing e("c", "int f() {\nif (a)\nb(1,\n2);\n  /* c\n  */\n        }\n");
  int64_t lines[] = {0, 1, 2, 3, 4, 5, 6};
  text::transaction_begin(e.doc.buffer, text::Edit_Kind::Other);
  editor::reindent_lines(e.ed, lines, false);
  text::transaction_end(e.doc.buffer);
  EXPECT_EQ(e.text(), "int f() {\n    if (a)\n        b(1,\n  2);\n    /* c\n  */\n}\n");
}

}
