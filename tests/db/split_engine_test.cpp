// The engine's own statement splitter (duckdb_extract_statements) defines the right answer for
// db::split: the same number of statements, and each of ours, prepared once the ones before it have
// run, is the same statement as the engine's of that index (its type and its columns), each side on a
// database of its own.
#include "db/split.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "db/engine.h"

namespace {

struct Shape {
  bool prepared = false;
  std::string error;
  int type = 0;
  std::vector<std::string> columns;
  bool ran = false;
};

Shape shape_of(duckdb_prepared_statement p, bool ok) {
  Shape s;
  s.prepared = ok;
  if (!ok) {
    const char *e = duckdb_prepare_error(p);
    s.error = e ? e : "";
    return s;
  }
  s.type = int(duckdb_prepared_statement_type(p));
  for (idx_t c = 0; c < duckdb_prepared_statement_column_count(p); c++) {
    const char *name = duckdb_prepared_statement_column_name(p, c);  // the caller's, freed by duckdb_free
    s.columns.push_back(name ? name : "");
    duckdb_free((void *)name);
  }
  if (duckdb_nparams(p) == 0) {
    duckdb_result r;
    s.ran = duckdb_execute_prepared(p, &r) == DuckDBSuccess;
    duckdb_destroy_result(&r);
  }
  return s;
}

// Compares one script; false (and nothing checked) when the engine rejects the text.
// The two databases see the same statements run in the same order, so they stay twins.
bool compare_with_engine(db_test::Engine &ours, db_test::Engine &theirs, const std::string &script) {
  duckdb_extracted_statements extracted = nullptr;
  idx_t count = duckdb_extract_statements(theirs.connection, script.c_str(), &extracted);
  const char *error = duckdb_extract_statements_error(extracted);
  if (error && *error) {
    duckdb_destroy_extracted(&extracted);
    return false;
  }
  auto spans = db::split(script);
  EXPECT_EQ(spans.size(), size_t(count)) << script;
  for (size_t k = 0; k < spans.size() && k < size_t(count); k++) {
    std::string text = script.substr(size_t(spans[k].start), size_t(spans[k].end - spans[k].start));
    duckdb_prepared_statement mine = nullptr, engine = nullptr;
    bool mine_ok = duckdb_prepare(ours.connection, text.c_str(), &mine) == DuckDBSuccess;
    bool engine_ok =
        duckdb_prepare_extracted_statement(theirs.connection, extracted, idx_t(k), &engine) == DuckDBSuccess;
    Shape a = shape_of(mine, mine_ok), b = shape_of(engine, engine_ok);
    EXPECT_EQ(a.prepared, b.prepared) << "statement " << k << " of\n"
                                      << script << "\nours: " << a.error << "\nengine: " << b.error;
    EXPECT_EQ(a.type, b.type) << "statement " << k << " of\n" << script;
    EXPECT_EQ(a.columns, b.columns) << "statement " << k << " of\n" << script;
    EXPECT_EQ(a.ran, b.ran) << "statement " << k << " of\n" << script;
    duckdb_destroy_prepare(&mine);
    duckdb_destroy_prepare(&engine);
  }
  duckdb_destroy_extracted(&extracted);
  return true;
}

TEST(SplitEngine, HandWrittenScripts) {
  const char *scripts[] = {
      "select 1; select 2",
      ";;  ; -- note\n",
      "select 1 -- a; comment\n",
      "select '; ' || 'it''s'; select 2",
      "select E'\\'; ' ; select 2",
      "select e'a\\'b'; select 2",
      "SELECT 'a' LIKE'a\\'; SELECT 2",
      "create macro f() as (select $body$ select 1; $body$); select 2",
      "select $$a;b$$ as \"x;y\"; select 2",
      "prepare p as select $1; select 2",
      "/* a /* b */ ; */ select 1",
      "select 'abc; select 2",
      "select 1 /* ; select 2",
      "select a$b$ from (select 1 as a$b$); select 2",
      "select $\xc3\xa9t$;$\xc3\xa9t$ as c; select 2",
      "create table t (a varchar); insert into t values ('x;y'), (E'\\';'); select * from t;",
      "select 1;\r\n-- c;\r\nselect 2 as \"two\";\r\n",
      "select \"a;\"\"b\" from (select 1 as \"a;\"\"b\"); select 2",
  };
  db_test::Engine ours, theirs;
  ASSERT_EQ(ours.error + theirs.error, "");
  int compared = 0;
  for (const char *s : scripts) compared += compare_with_engine(ours, theirs, s);
  EXPECT_GE(compared, 15);
}

// Random scripts of statements whose strings, identifiers, comments and dollar bodies hold the
// bytes that end statements, and statements that change what later ones see.
std::string random_script(std::mt19937 &rng, int table) {
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  const char *bits[] = {";", "--", "/*", "*/", "''", "$$", "$t$", "\\", "é", "日本", " ", "x", "\n"};
  auto content = [&](bool no_quote) {
    std::string s;
    for (int i = pick(6); i > 0; i--) {
      std::string b = bits[pick(13)];
      if (no_quote && b == "''")
        b = "q";
      s += b;
    }
    return s;
  };
  const char *eol = pick(2) ? "\n" : "\r\n";
  auto gap = [&] {
    switch (pick(6)) {
    case 0: return std::string(" -- c; /* x ") + eol;
    case 1: return std::string(" /* a /* b; */ c; */ ");
    case 2: return std::string(eol);
    default: return std::string(" ");
    }
  };
  auto value = [&]() -> std::string {
    switch (pick(8)) {
    case 0: return "'" + content(false) + "'";
    case 7: return "'a' like'" + content(false) + "\\'";  // the e of like opens no escape string
    case 1: {
      std::string s = content(true);
      std::string escaped;
      for (char c : s) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      return "E'" + escaped + "\\';'";
    }
    case 2: {
      std::string body = content(true);
      if (body.find("$$") != std::string::npos)
        body = "plain;";
      return "$$" + body + "$$";
    }
    case 3: {
      const char *tags[] = {"tag", "_t1", "\xc3\xa9t", "\xe6\x97\xa5"};
      std::string tag = tags[pick(4)];
      std::string body = content(true);
      if (body.find("$" + tag + "$") != std::string::npos)
        body = ";";
      return "$" + tag + "$" + body + "$" + tag + "$";
    }
    case 4: return std::to_string(pick(1000));
    case 5: return "$1";
    default: return "'a' || 'b;c'";
    }
  };
  auto ident = [&]() -> std::string {
    switch (pick(4)) {
    case 0: return "c" + std::to_string(pick(9));
    case 3: return "c$t$" + std::to_string(pick(9));  // dollars inside a word open no dollar quote
    case 1: return "\"a;\"\"" + content(true) + "\"";
    default: return "\"" + std::string("x -- y /* z") + "\"";
    }
  };
  std::string t = "t" + std::to_string(table);
  std::string script;
  for (int n = 1 + pick(6); n > 0; n--) {
    switch (pick(5)) {
    case 0: script += "create table if not exists " + t + " (v varchar)"; break;
    case 1: script += "insert into " + t + " select" + gap() + "'" + content(false) + "'"; break;
    case 2: script += "select *" + gap() + "from " + t; break;
    default: script += "select" + gap() + value() + gap() + "as" + gap() + ident(); break;
    }
    script += gap();
    script += pick(5) == 0 ? ";;" : ";";
    script += gap();
  }
  return script;
}

TEST(SplitEngine, RandomScriptsSplitAsTheEngineSplitsThem) {
  std::mt19937 rng(20261219);
  db_test::Engine ours, theirs;
  ASSERT_EQ(ours.error + theirs.error, "");
  int compared = 0;
  for (int i = 0; i < 400; i++) compared += compare_with_engine(ours, theirs, random_script(rng, i % 3));
  std::printf("%d of 400 scripts compared\n", compared);
  // Texts the engine rejects are left out; most must be compared.
  EXPECT_GE(compared, 300);
}

}  // namespace
