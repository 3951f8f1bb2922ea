// Indentation as a user types: each row's keys are typed into an editor whose indentation provider
// is the syntax state, at full speed (no key waits for the parse worker) and with a pause after
// every key (each key's parse adopted first); both give the row's text. The same keys typed into
// vim ("vim -u NONE -N" with "filetype indent on", shiftwidth 4, spaces) give the same text, except
// in the rows that name the rule where Orvex's indentation differs from vim's.
#include "editing.h"

#include "syntax/languages.h"

#include "editor/indent.h"
#include "editor/typing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace syntax_test;

struct Typing_Row {
  const char *lang;
  const char *vim_filetype;
  std::string keys;      // "\n" is Enter, every other byte is typed as it is
  std::string expected;  // the text after typing
  const char *differs;   // null when vim gives the same text; else the rule Orvex follows there
};

// vim has no indent plugin for this file type: with "-u NONE" it does not even keep the
// indentation of the line above, so every line starts at column 0.
constexpr const char *NO_VIM_PLUGIN =
    "vim has no indent plugin for this language: its lines stay at column 0; Orvex indents from the "
    "indents query";
constexpr const char *HANGING = "an unclosed bracket at a line's end indents the next line one level (vim: two levels)";
constexpr const char *HANGING_CLOSER_AT_OPENER =
    "an unclosed bracket at a line's end indents the next line one level (vim: two levels), and "
    "the closing bracket's line takes the indentation of the opener's line (vim: the items')";

const Typing_Row ROWS[] = {
    {"c", "c", "int f() {\nreturn 0;\n}", "int f() {\n    return 0;\n}", nullptr},
    {"c", "c", "void f() {\nif (a) {\nb();\n} else {\nc();\n}\n}",
     "void f() {\n    if (a) {\n        b();\n    } else {\n        c();\n    }\n}", nullptr},
    {"c", "c", "int f() {\nswitch (x) {\ncase 1:\ng();\nbreak;\ndefault:\nh();\n}\n}",
     "int f() {\n    switch (x) {\n        case 1:\n            g();\n            break;\n        default:\n           "
     " h();\n    }\n}",
     nullptr},
    {"c", "c", "int x = f(\na,\nb);", "int x = f(\n    a,\n    b);", HANGING},
    {"c", "c", "struct s {\nint a;\nint b;\n};", "struct s {\n    int a;\n    int b;\n};", nullptr},
    {"cpp", "cpp", "namespace n {\nint f() {\nreturn 0;\n}\n}",
     "namespace n {\n    int f() {\n        return 0;\n    }\n}", nullptr},
    {"cpp", "cpp", "class A {\nint x;\nint f() {\nreturn x;\n}\n};",
     "class A {\n    int x;\n    int f() {\n        return x;\n    }\n};", nullptr},
    {"cuda", "cuda", "__global__ void k() {\nint i = 0;\n}", "__global__ void k() {\n    int i = 0;\n}", nullptr},
    {"objc", "objc", "int f() {\nreturn 0;\n}", "int f() {\n    return 0;\n}", nullptr},
    {"glsl", "glsl", "void main() {\ngl_Position = v;\n}", "void main() {\n    gl_Position = v;\n}", NO_VIM_PLUGIN},
    {"metal", "cpp", "kernel void k() {\nint i = 0;\n}", "kernel void k() {\n    int i = 0;\n}", nullptr},
    {"d", "d", "void f() {\nif (a) {\nb();\n}\n}", "void f() {\n    if (a) {\n        b();\n    }\n}", nullptr},
    {"python", "python", "def f(x):\nif x:\nreturn 1\nelse:\nreturn 2",
     "def f(x):\n    if x:\n        return 1\n    else:\n        return 2", nullptr},
    {"python", "python", "if a:\nb()\nelif c:\nd()\nelse:\ne()", "if a:\n    b()\nelif c:\n    d()\nelse:\n    e()",
     nullptr},
    {"python", "python", "try:\nf()\nexcept E:\ng()\nfinally:\nh()",
     "try:\n    f()\nexcept E:\n    g()\nfinally:\n    h()", nullptr},
    {"python", "python", "x = [\ny\n]", "x = [\n    y\n]", HANGING_CLOSER_AT_OPENER},
    {"python", "python", "def f():\nd = {\n\"a\": 1,\n\"b\": 2,\n}\nreturn d",
     "def f():\n    d = {\n        \"a\": 1,\n        \"b\": 2,\n    }\n    return d", HANGING_CLOSER_AT_OPENER},
    {"python", "python", "f(\na,\nb)", "f(\n    a,\n    b)", HANGING},
    {"python", "python", "for i in x:\nwhile y:\npass\nz = 1", "for i in x:\n    while y:\n        pass\n    z = 1",
     nullptr},
    {"starlark", "bzl", "def f(x):\nif x:\nreturn 1\nreturn 2", "def f(x):\n    if x:\n        return 1\n    return 2",
     nullptr},
    {"javascript", "javascript", "function f() {\nif (a) {\nb();\n}\n}",
     "function f() {\n    if (a) {\n        b();\n    }\n}", nullptr},
    {"javascript", "javascript", "const x = [\n1,\n2\n];", "const x = [\n    1,\n    2\n];", nullptr},
    {"javascript", "javascript", "const o = {\na: 1,\nb: 2\n};", "const o = {\n    a: 1,\n    b: 2\n};", nullptr},
    {"javascript", "javascript", "switch (x) {\ncase 1:\nf();\nbreak;\n}",
     "switch (x) {\n    case 1:\n        f();\n        break;\n}", nullptr},
    {"typescript", "typescript", "interface A {\nx: number;\n}", "interface A {\n    x: number;\n}", nullptr},
    {"typescript", "typescript", "function f(): void {\nif (a) {\nb();\n}\n}",
     "function f(): void {\n    if (a) {\n        b();\n    }\n}", nullptr},
    {"svelte", "svelte", "<div>\n<p>a</p>\n</div>", "<div>\n<p>a</p>\n</div>", nullptr},
    {"go", "go", "func f() {\nif a {\nb()\n}\n}", "func f() {\n    if a {\n        b()\n    }\n}", nullptr},
    {"go", "go", "func f() {\nswitch x {\ncase 1:\ng()\ndefault:\nh()\n}\n}",
     "func f() {\n    switch x {\n    case 1:\n        g()\n    default:\n        h()\n    }\n}", nullptr},
    {"go", "go", "var x = []int{\n1,\n2,\n}", "var x = []int{\n    1,\n    2,\n}", nullptr},
    {"rust", "rust", "fn f() {\nif a {\nb();\n}\n}", "fn f() {\n    if a {\n        b();\n    }\n}", nullptr},
    {"rust", "rust", "fn f() {\nmatch x {\n1 => a,\n_ => b,\n}\n}",
     "fn f() {\n    match x {\n        1 => a,\n        _ => b,\n    }\n}", nullptr},
    {"rust", "rust", "struct S {\na: i32,\n}", "struct S {\n    a: i32,\n}", nullptr},
    {"zig", "zig", "fn f() void {\nif (a) {\nb();\n}\n}", "fn f() void {\n    if (a) {\n        b();\n    }\n}",
     nullptr},
    {"zig", "zig", "const S = struct {\na: i32,\n};", "const S = struct {\n    a: i32,\n};", nullptr},
    {"odin", "odin", "f :: proc() {\nif a {\nb()\n}\n}", "f :: proc() {\n    if a {\n        b()\n    }\n}",
     NO_VIM_PLUGIN},
    {"swift", "swift", "func f() {\nif a {\nb()\n}\n}", "func f() {\n    if a {\n        b()\n    }\n}", NO_VIM_PLUGIN},
    {"scala", "scala", "object A {\ndef f(): Int = {\n1\n}\n}", "object A {\n    def f(): Int = {\n        1\n    }\n}",
     nullptr},
    {"fsharp", "fsharp", "let f x =\nx + 1", "let f x =\nx + 1", nullptr},
    {"fsharp", "fsharp", "let xs = [\n1\n]", "let xs = [\n    1\n]", NO_VIM_PLUGIN},
    {"sql", "sql", "SELECT *\nFROM t\nWHERE (\nx = 1\n);", "SELECT *\nFROM t\nWHERE (\n    x = 1\n);", nullptr},
    {"sql", "sql", "INSERT INTO t VALUES (\n1,\n2\n);", "INSERT INTO t VALUES (\n    1,\n    2\n);", nullptr},
    {"cue", "cue", "a: {\nb: 1\n}", "a: {\n    b: 1\n}", NO_VIM_PLUGIN},
    {"kconfig", "kconfig", "config A\nbool \"a\"\nhelp\nx", "config A\n    bool \"a\"\n    help\n        x",
     NO_VIM_PLUGIN},
};

editor::Doc_Settings typing_settings() {
  editor::Doc_Settings s;
  s.tab_size = 4;
  s.insert_spaces = true;
  s.auto_close = false;  // the keys are vim's: every closer is typed
  s.auto_indent = true;
  return s;
}

// Types the keys, each after the parse of the text before it when `pause` is set.
void type_keys(Editing &e, std::string_view keys, bool pause) {
  for (char c : keys) {
    if (c == '\n')
      editor::newline(e.ed);
    else
      editor::type_text(e.ed, std::string(1, c));
    if (pause) {
      EXPECT_TRUE(wait_adopted(e.doc.syntax));
    }
  }
}

// Types the keys into an empty document of the row's language.
std::string type_in_orvex(const Typing_Row &row, bool pause) {
  Editing e(row.lang, "", typing_settings());
  type_keys(e, row.keys, pause);
  return e.text();
}

// vim leaves no indentation on a line nothing was typed after; Orvex keeps the blanks it put there.
std::string without_trailing_blanks(const std::string &text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(" \t") + 1);
    out += line + "\n";
  }
  if (!text.empty() && text.back() != '\n' && !out.empty())
    out.pop_back();
  return out;
}

std::string type_in_vim(const Typing_Row &row) {
  char dir[] = "/tmp/orvex-vim-XXXXXX";
  if (!mkdtemp(dir))
    return "(no temporary folder)";
  std::string keys = std::string(dir) + "/keys", out = std::string(dir) + "/out";
  std::ofstream(keys, std::ios::binary) << row.keys;
  // The keys go through ":normal! i", Enter as a carriage return, as if typed in insert mode.
  std::string command = std::string("vim -u NONE -N -i NONE -n -es --cmd 'filetype indent on' -c 'set ft=") +
                        row.vim_filetype + " sw=4 sts=4 ts=4 et' -c 'exe \"normal! i\" . substitute(join(readfile(\"" +
                        keys + "\", \"b\"), \"\\n\"), \"\\n\", \"\\r\", \"g\")' -c 'w! " + out +
                        "' -c 'qa!' </dev/null >/dev/null 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(out, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::system(("rm -rf " + std::string(dir)).c_str());
  if (status != 0)
    return "(vim failed)";
  // vim ends the file with a line break the keys did not type.
  if (!text.empty() && text.back() == '\n' && (row.keys.empty() || row.keys.back() != '\n'))
    text.pop_back();
  return text;
}

std::string show(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

}

TEST(Typing_Indentation, FullSpeed) {
  for (const Typing_Row &row : ROWS)
    EXPECT_EQ(type_in_orvex(row, false), row.expected) << row.lang << ": " << show(row.keys);
}

TEST(Typing_Indentation, WithPauses) {
  for (const Typing_Row &row : ROWS)
    EXPECT_EQ(type_in_orvex(row, true), row.expected) << row.lang << ": " << show(row.keys);
}

TEST(Typing_Indentation, ComparedWithVim) {
  for (const Typing_Row &row : ROWS) {
    std::string vim = without_trailing_blanks(type_in_vim(row));
    std::string orvex = without_trailing_blanks(row.expected);
    if (row.differs)
      EXPECT_NE(vim, orvex) << row.lang << ": " << show(row.keys) << " is marked as differing from vim, but vim agrees";
    else
      EXPECT_EQ(vim, orvex) << row.lang << ": " << show(row.keys);
  }
}

// With auto-closing on (vim has none to compare with), Enter between a bracket and the closer typed
// for it puts the inner line one level in and the closer at the opener's line indentation.
TEST(Typing_Indentation, EnterBetweenAutoClosedBrackets) {
  struct Case {
    const char *lang;
    std::string keys;
    std::string expected;
  };
  const Case cases[] = {
      {"python", "x = [\ny", "x = [\n    y\n]"},
      {"python", "def f():\nd = {\n\"a\": 1,", "def f():\n    d = {\n        \"a\": 1,\n    }"},
      {"python", "f(\na", "f(\n    a\n)"},
      {"c", "int f() {\nreturn 0;", "int f() {\n    return 0;\n}"},
      {"c", "void f() {\nif (a) {\nb();", "void f() {\n    if (a) {\n        b();\n    }\n}"},
      {"javascript", "const x = [\n1,", "const x = [\n    1,\n]"},
      {"rust", "fn f() {\nlet v = (\n1,", "fn f() {\n    let v = (\n        1,\n    )\n}"},
      {"go", "func f() {\nx := []int{\n1,", "func f() {\n    x := []int{\n        1,\n    }\n}"},
  };
  for (bool pause : {false, true}) {
    for (const Case &c : cases) {
      editor::Doc_Settings settings = typing_settings();
      settings.auto_close = true;
      Editing e(c.lang, "", settings);
      type_keys(e, c.keys, pause);
      EXPECT_EQ(e.text(), c.expected) << c.lang << ": " << show(c.keys) << (pause ? " with pauses" : " at full speed");
    }
  }
}

// Every language whose indents query compiles has rows in the table.
TEST(Typing_Indentation, EveryLanguageWithAnIndentsQueryHasRows) {
  std::set<std::string> in_table;
  for (const Typing_Row &row : ROWS) in_table.insert(row.lang);
  for (syntax::Language *lang : syntax::all_languages()) {
    if (!lang->grammar)
      continue;
    syntax::ensure_query(lang, syntax::Query_Kind::Indents);
    const syntax::Compiled_Query *q = syntax::compiled(lang, syntax::Query_Kind::Indents);
    if (q && q->enabled) {
      EXPECT_TRUE(in_table.count(std::string(lang->id))) << lang->id;
    }
  }
}
