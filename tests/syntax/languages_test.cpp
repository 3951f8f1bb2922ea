// The language table, file detection, and the compiling of every embedded query text.
#include "syntax/extend.h"
#include "syntax/languages.h"
#include "syntax/query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using syntax::Language;

// A null result becomes "-", so the tables below can state "no language" as an ordinary expected
// string instead of handling a null pointer.
std::string detected(std::string_view path, std::string_view first_line = "") {
  Language *l = syntax::detect_language(path, first_line);
  return l ? std::string(l->id) : std::string("-");
}

TEST(Languages, TableRowsAndLists) {
  // The counts and the two ends of the table are pinned, so adding, removing or reordering rows
  // means updating them here. The numbers fit together: 123 rows less the 7 hidden ones listed
  // below give the 116 visible ones.
  auto all = syntax::all_languages();
  ASSERT_EQ(all.size(), 123u);
  EXPECT_EQ(all.front()->id, "odin");
  EXPECT_EQ(all.back()->id, "javadoc");
  EXPECT_EQ(syntax::visible_languages().size(), 116u);
  std::set<std::string_view> hidden;
  for (Language *l : all)
    if (l->hidden)
      hidden.insert(l->id);
  EXPECT_EQ(hidden, (std::set<std::string_view>{"markdown_inline", "jinja_inline", "regex", "printf", "luap", "luadoc",
                                                "javadoc"}));
  for (Language *l : all) EXPECT_EQ(l->fresh_parse, l->id == "markdown_inline") << l->id;

  // No selector belongs to two rows (extensions compared without regard to case).
  std::set<std::string> seen;
  // One set collects the selectors of all rows, and a failed insert means a duplicate. File names,
  // globs and interpreters share one namespace and keep their case. Extensions are lowercased and
  // get the prefix "extension ", so "R" and "r" would collide while an extension may equal a file
  // name or an interpreter.
  for (Language *l : all) {
    for (auto list : {&l->file_names, &l->globs, &l->interpreters})
      for (std::string_view s : *list) EXPECT_TRUE(seen.insert(std::string(s)).second) << s;
    for (std::string_view e : l->extensions) {
      std::string lower(e);
      for (char &c : lower) c = char(tolower(c));
      EXPECT_TRUE(seen.insert("extension " + lower).second) << e;
    }
  }

  // An empty string means the language has no such token: python has no block comment, html no
  // line comment, and csv neither.
  struct Comments {
    const char *id, *line, *start, *end;
  };
  for (auto c :
       {Comments{"rust", "//", "/*", "*/"}, Comments{"python", "#", "", ""}, Comments{"vim", "\"", "", ""},
        Comments{"html", "", "<!--", "-->"}, Comments{"helm", "", "{{/*", "*/}}"}, Comments{"lua", "--", "--[[", "]]"},
        Comments{"pascal", "//", "{", "}"}, Comments{"csv", "", "", ""}, Comments{"mermaid", "%%", "", ""}}) {
    Language *l = syntax::language_by_id(c.id);
    ASSERT_NE(l, nullptr) << c.id;
    EXPECT_EQ(l->line_comment, c.line) << c.id;
    EXPECT_EQ(l->block_comment_start, c.start) << c.id;
    EXPECT_EQ(l->block_comment_end, c.end) << c.id;
  }

  // Rows that share another row's grammar, and rows without one here.
  EXPECT_EQ(syntax::language_by_id("metal")->grammar, syntax::language_by_id("cpp")->grammar);
  EXPECT_EQ(syntax::language_by_id("dotenv")->grammar, syntax::language_by_id("bash")->grammar);
  EXPECT_NE(syntax::language_by_id("c")->grammar, nullptr);
  // A row may lack a grammar and still carry a name and comment tokens, so callers have to test
  // the grammar for null before calling it.
  EXPECT_EQ(syntax::language_by_id("ini")->grammar, nullptr);
  EXPECT_EQ(syntax::language_by_id("ini")->name, "INI");
}

TEST(Languages, Detection) {
  struct Case {
    const char *path, *first_line, *id;
  };
  // Whole file names are case-sensitive ("MAKEFILE" finds nothing) but extensions are not ("x.MK"
  // is make). Directories are ignored, and a more specific selector wins: "app.component.html" is
  // angular although "index.html" is html. "10-local.rules" is udev because it starts with two
  // digits, which "a-local.rules" does not.
  const Case cases[] = {
      {"Makefile", "", "make"},
      {"src/makefile", "", "make"},
      {"MAKEFILE", "", "-"},
      {"x.MK", "", "make"},
      {"app.component.html", "", "angular"},
      {"/srv/site/index.html", "", "html"},
      {".env", "", "dotenv"},
      {".env.local", "", "dotenv"},
      {"prod.env", "", "dotenv"},
      {"/home/u/.bashrc", "", "bash"},
      {"requirements-dev.txt", "", "requirements"},
      {"notes.txt", "", "-"},
      {"CMakeLists.txt", "", "cmake"},
      {"Dockerfile.dev", "", "dockerfile"},
      {"10-local.rules", "", "udev"},
      {"a-local.rules", "", "-"},
      {"run", "#!/usr/bin/env python3", "python"},
      {"run", "#!/usr/bin/python3.11", "python"},
      {"run", "#!/bin/zsh", "zsh"},
      {"run", "#!/usr/bin/env node", "-"},
      {"run", "#! /bin/sh -e", "bash"},
      {"", "", "-"},
      {"Cargo.lock", "", "toml"},
      {"main.RS", "", "rust"},
      {"lib.h", "", "c"},
      {"x.hpp", "", "cpp"},
      {"kitty.conf", "", "kitty"},
      {"hyprland.conf", "", "hyprlang"},
      {"x.app.src", "", "erlang"},
      {"trailing.", "", "-"},
      {"script", "#!/usr/bin/env -S perl -w", "perl"},
      {"COMMIT_EDITMSG", "", "gitcommit"},
  };
  for (const Case &c : cases) EXPECT_EQ(detected(c.path, c.first_line), c.id) << c.path << " | " << c.first_line;
  // Hidden rows have no selectors of their own, so detection never picks them.
  for (Language *l : syntax::all_languages())
    if (l->hidden) {
      EXPECT_TRUE(l->extensions.empty() && l->file_names.empty() && l->globs.empty()) << l->id;
    }
}

TEST(Languages, ShebangProgram) {
  struct Case {
    const char *line, *program;
  };
  // The result is the last path component without a version after a dot, so "python3.12" gives
  // "python3". A leading dot is not such a cut, or ".hidden" would become empty. After "env" the
  // options are skipped, and an empty result stands for no program at all.
  const Case cases[] = {
      {"#!/usr/bin/env -S python3 -u", "python3"},
      {"#! /bin/sh -e", "sh"},
      {"#!/usr/bin/env", ""},
      {"#!", ""},
      {"#", ""},
      {"#!/usr/bin/python3.12", "python3"},
      {"#!/opt/.hidden", ".hidden"},
      {"#!\xC2\xA0/bin/bash\xC2\x85", "bash"},  // NO-BREAK SPACE and NEXT LINE are white space
      {"no shebang", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(syntax::shebang_program(c.line), c.program) << c.line;
}

TEST(Languages, LookupByNameIgnoresCaseAndCountsHiddenRows) {
  EXPECT_EQ(syntax::language_by_name("PY")->id, "python");
  EXPECT_EQ(syntax::language_by_name("c++")->id, "cpp");
  EXPECT_EQ(syntax::language_by_name("markdown_inline")->id, "markdown_inline");
  EXPECT_EQ(syntax::language_by_name("js")->id, "javascript");
  // Unknown names give null rather than a fallback row. The injection test in query_test.cpp
  // relies on "comment" being unknown.
  EXPECT_EQ(syntax::language_by_name("babel"), nullptr);
  EXPECT_EQ(syntax::language_by_name("comment"), nullptr);
}

TEST(Languages, ContributionsComeFirstAndReset) {
  Language *python = syntax::language_by_id("python");
  std::string_view exts[] = {"rs"};
  std::string_view names[] = {"Dockerfile.special"};
  // The contributed "rs" competes with the extension the rust row already has, and the
  // contribution must win in any letter case. These calls change the process-wide table, so the
  // reset further down is needed to keep later tests on the built-in rows.
  syntax::associate(python, names, {}, exts);
  EXPECT_EQ(detected("main.rs"), "python");
  EXPECT_EQ(detected("MAIN.RS"), "python");
  EXPECT_EQ(detected("Dockerfile.special"), "python");  // beats the built-in glob
  EXPECT_EQ(detected("Dockerfile.other"), "dockerfile");

  Language *ini = syntax::language_by_id("ini");
  syntax::set_comment_tokens(ini, "#", "", "");
  EXPECT_EQ(ini->line_comment, "#");
  // One reset undoes both kinds of change: the associations given to python and the comment tokens
  // set on ini, whose ";" comes back.
  syntax::reset_extensions();
  EXPECT_EQ(ini->line_comment, ";");
  EXPECT_EQ(detected("main.rs"), "rust");
  EXPECT_EQ(detected("Dockerfile.special"), "dockerfile");
}

TEST(Languages, GlobSyntax) {
  struct Case {
    const char *pattern, *name;
    bool match;
  };
  // A pattern has to cover the whole name, so "a*" does not match "ba". A star may match nothing,
  // as in "hypr*.conf" on "hypr.conf", and a backslash makes the next character literal.
  const Case cases[] = {
      {"[0-9][0-9]-*.rules", "99-x.rules", true},
      {"[^a]x", "bx", true},
      {"[^a]x", "ax", false},
      {"\\*x", "*x", true},
      {"\\*x", "ax", false},
      {"?.c", "a.c", true},
      {"*.component.html", "x.component.html", true},
      {"hypr*.conf", "hypr.conf", true},
      {"a*", "ba", false},
  };
  for (const Case &c : cases) EXPECT_EQ(syntax::glob_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

struct Log_Capture {
  // The sink is called through a plain function pointer and can carry no state of its own, hence
  // the static list. Messages are copied because a view need not outlive the call.
  static inline std::vector<std::string> lines;
  static void sink(syntax::Log_Level, std::string_view m) { lines.emplace_back(m); }
};

// Every row's texts compile, or the failure is reported with its message; every row with a grammar
// and a highlights text ends up with a compiled highlights query.
TEST(Queries, EveryEmbeddedTextCompiles) {
  auto *old = syntax::log_sink;
  syntax::log_sink = Log_Capture::sink;
  int texts = 0, failed = 0;
  for (syntax::Language *row : syntax::all_languages()) {
    // The list keeps growing over the whole loop, so this index marks where the current row's
    // messages begin.
    size_t before = Log_Capture::lines.size();
    syntax::ensure_queries(row);
    // The call above compiles what a parse needs and leaves the other kinds for their first use,
    // so each kind is requested here as well.
    for (int k = 0; k < syntax::QUERY_KINDS; k++) syntax::ensure_query(row, syntax::Query_Kind(k));
    for (int k = 0; k < syntax::QUERY_KINDS; k++) {
      if (row->queries[k].empty() || !row->grammar)
        continue;
      texts++;
      if (!row->compiled[k])
        failed++;
    }
    // A text that fails to compile is logged with " query: " in its message. Other messages, such
    // as those about rejected predicates, are printed below but do not fail the test.
    for (size_t i = before; i < Log_Capture::lines.size(); i++)
      if (Log_Capture::lines[i].find(" query: ") != std::string::npos)
        ADD_FAILURE() << Log_Capture::lines[i];
  }
  syntax::log_sink = old;
  std::printf("query texts compiled: %d, failed: %d\n", texts - failed, failed);
  for (const std::string &l : Log_Capture::lines) std::printf("  %s\n", l.c_str());
  EXPECT_EQ(failed, 0);
  // Without this lower bound the test would also pass if the texts were missing, since nothing
  // tried means nothing failed.
  EXPECT_GT(texts, 100);
}

}
