// Statements run into text results on the real engine: the row cap, columns' names and kinds,
// changed rows and catalogue kinds, statements that run unwrapped, and every cell's text the
// engine's own VARCHAR rendering of the value.
#include "db/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine.h"

namespace {

// Reads one column down the rows held. A NULL cell's text is empty, so a NULL and an empty string
// look alike here; tests that care check the cell's null flag.
std::vector<std::string> texts(const db::Result &r, int64_t column) {
  std::vector<std::string> out;
  for (int64_t row = 0; row < r.row_count; row++) out.emplace_back(r.cell(row, column).text);
  return out;
}

// What the engine itself renders for `expression::VARCHAR`.
std::string engine_text(db_test::Engine &e, const std::string &expression) {
  // This goes through the engine's C API and not through run_statement, so the expected text does
  // not come from the code under test. The string and the result are each released here, after the
  // text has been copied into out.
  duckdb_result r;
  // The parentheses let a caller pass a whole query as well as a plain expression: "SELECT l FROM
  // n LIMIT 1" becomes a scalar subquery, whose single value is then cast.
  std::string sql = "SELECT (" + expression + ")::VARCHAR";
  EXPECT_EQ(duckdb_query(e.connection, sql.c_str(), &r), DuckDBSuccess) << sql << ": " << duckdb_result_error(&r);
  char *v = duckdb_value_varchar(&r, 0, 0);
  // A NULL gets a marker of its own, so it cannot pass for a cell whose text is empty.
  std::string out = v ? v : "<null>";
  duckdb_free(v);
  duckdb_destroy_result(&r);
  return out;
}

TEST(Results, RowCap) {
  db_test::Engine e;
  struct Row {
    int64_t rows, kept;
    bool truncated;
  };
  // The edge lies between the second and third rows: 10000 rows are kept whole and not marked
  // truncated, while one more row sets the mark and leaves the count at 10000. row_count is
  // therefore the number of rows held, not the number the statement produced.
  for (const Row &r : {Row{0, 0, false}, Row{10000, 10000, false}, Row{10001, 10000, true}, Row{250000, 10000, true}}) {
    db::Statement_Result s =
        db::run_statement(e.connection, "SELECT range AS n FROM range(" + std::to_string(r.rows) + ")");
    ASSERT_EQ(s.error, "");
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->row_count, r.kept) << r.rows;
    EXPECT_EQ(s.result->truncated, r.truncated) << r.rows;
    EXPECT_TRUE(s.is_select);
    // -1 means that the statement has no count of changed rows, which keeps it apart from a
    // statement that changed 0 rows.
    EXPECT_EQ(s.rows_changed, -1);
  }
}

TEST(Results, ColumnsKeepTheirTypesThroughTheTextWrapper) {
  db_test::Engine e;
  // Cells arrive as text, yet the columns must report the types of the statement as written: the
  // literal 1 stays INTEGER and a Number, and the JSON cast stays JSON, where a look at the
  // converted columns alone would give VARCHAR for both.
  db::Statement_Result s =
      db::run_statement(e.connection, "SELECT 1 AS a, 'x' AS b, NULL AS c, '' AS d, '{\"k\": 1}'::JSON AS j");
  ASSERT_EQ(s.error, "");
  ASSERT_TRUE(s.result);
  const auto &cols = s.result->columns;
  ASSERT_EQ(cols.size(), 5u);
  EXPECT_EQ(cols[0].name, "a");
  EXPECT_EQ(cols[0].type_name, "INTEGER");
  EXPECT_EQ(cols[0].kind, db::Value_Kind::Number);
  EXPECT_EQ(cols[1].name, "b");
  EXPECT_EQ(cols[1].type_name, "VARCHAR");
  EXPECT_EQ(cols[1].kind, db::Value_Kind::Text);
  EXPECT_EQ(cols[4].type_name, "JSON");
  // NULL and '' both have empty text; the null flag alone tells them apart, so both cells are
  // checked for flag and text.
  EXPECT_TRUE(s.result->cell(0, 2).null);
  EXPECT_EQ(s.result->cell(0, 2).text, "");
  EXPECT_FALSE(s.result->cell(0, 3).null);
  EXPECT_EQ(s.result->cell(0, 3).text, "");
  EXPECT_EQ(s.result->cell(0, 1).text, "x");
}

TEST(Results, StatementKinds) {
  db_test::Engine e;
  struct Row {
    const char *sql;
    // has_rows stands for a result being present, not for rows in it: the last SELECT reads an
    // emptied table and still expects one.
    bool has_rows, catalog_changed, is_select;
    int64_t rows_changed;
  };
  // The order matters, as each statement works on what the earlier ones left in the same database.
  // DELETE counts 3: two rows from the first INSERT, which UPDATE changed in place, and one from
  // the INSERT with RETURNING. That second INSERT expects -1 although it adds a row, because it
  // hands back a result in place of a count.
  const Row rows[] = {
      {"CREATE TABLE t (a INT)", false, true, false, -1},
      {"INSERT INTO t VALUES (1), (2)", false, false, false, 2},
      {"UPDATE t SET a = a + 1", false, false, false, 2},
      {"INSERT INTO t VALUES (7) RETURNING a", true, false, false, -1},
      {"ATTACH ':memory:' AS other", false, true, false, -1},
      {"DETACH other", false, true, false, -1},
      // The engine rewrites these three into SELECTs of its own: they are classed, and run, as such.
      {"PRAGMA table_info('t')", true, false, true, -1},
      {"SHOW TABLES", true, false, true, -1},
      {"DESCRIBE t", true, false, true, -1},
      {"PRAGMA version", true, false, true, -1},
      {"CALL duckdb_settings()", true, false, false, -1},
      {"EXPLAIN SELECT * FROM t", true, false, false, -1},
      {"CREATE VIEW v AS SELECT * FROM t", false, true, false, -1},
      {"DROP VIEW v", false, true, false, -1},
      {"DELETE FROM t", false, false, false, 3},
      {"SELECT * FROM t", true, false, true, -1},
  };
  for (const Row &r : rows) {
    db::Statement_Result s = db::run_statement(e.connection, r.sql);
    EXPECT_EQ(s.error, "") << r.sql;
    EXPECT_EQ(bool(s.result), r.has_rows) << r.sql;
    EXPECT_EQ(s.catalog_changed, r.catalog_changed) << r.sql;
    EXPECT_EQ(s.is_select, r.is_select) << r.sql;
    EXPECT_EQ(s.rows_changed, r.rows_changed) << r.sql;
    EXPECT_GT(s.elapsed, 0) << r.sql;
  }
  db::Statement_Result shown = db::run_statement(e.connection, "PRAGMA table_info('t')");
  ASSERT_TRUE(shown.result);
  EXPECT_EQ(shown.result->columns[1].name, "name");
  EXPECT_EQ(texts(*shown.result, 1), std::vector<std::string>{"a"});
}

TEST(Results, AStatementThatFailsToPrepareKeepsItsErrorAndTiming) {
  db_test::Engine e;
  db::Statement_Result s = db::run_statement(e.connection, "SELEC 1");
  // Only a part of the message is matched, so the test does not hang on the engine's full wording.
  EXPECT_NE(s.error.find("syntax error"), std::string::npos) << s.error;
  EXPECT_FALSE(s.result);
  EXPECT_EQ(s.rows_changed, -1);
  EXPECT_FALSE(s.is_select || s.catalog_changed || s.interrupted);
  // The time is expected even though nothing ran: the failed attempt to prepare is measured too.
  EXPECT_GT(s.elapsed, 0);
}

// Every type of the table, from a cast and from a stored column: its name, its kind and each
// cell's text as the engine renders the value as VARCHAR.
// An engine error's "LINE n" names the line of the script, whichever statement of it failed and
// whether it failed while preparing (parser, binder) or running (a cast, through the text
// wrapper); the caret under it stays under the same character as the number gains digits.
TEST(Results, ErrorsNameTheLineOfTheScript) {
  Workbench wb;
  db::Session *s = wb.session();
  struct Case {
    const char *script;
    const char *context;  // the error's text from its "LINE"
  };
  const Case cases[] = {
      {"select 1;\n\nselect 1,\n2\nfrom range(1)\nwher x = 1;", "LINE 6: wher x = 1\n             ^"},
      {"select\n  nosuch\nfrom range(3);", "LINE 2:   nosuch\n          ^"},
      {"\n\n\n\n\n\n\nselect 1;\nselect\n  nosuch\nfrom range(3);", "LINE 10:   nosuch\n           ^"},
      {"select 2;\n\n\n\n\n\n\n\n\nselect 1 as a,\n 2 as b,\n 3 as c,\n 4 as d,\n 5 as e,\n 6 as f,\n 7 as g,\n"
       " 8 as h,\n 9 as i,\n 10 as j,\n 11 as k\nwher x;",
       "LINE 21: wher x\n         ^"},
      {"select 1;\nselect\n s::int from (values ('x')) t(s);", "LINE 3:  s::int from (values ('x')) t(s)\n          ^"},
      {"-- one\n-- two\nselect 1,\n  s::int + 1 from (values ('x')) t(s) where s::int > 0;",
       "LINE 4:   s::int + 1 from (values ('x')) t(s) where s::int > 0\n                                               "
       "      ^"},
  };
  for (const Case &c : cases) {
    db::Job *job = wb.script(s, c.script);
    // The faulty statement is the last one in each script, so its error is looked for in the last
    // result.
    ASSERT_FALSE(job->results.empty()) << c.script;
    // This refers to a string inside the job, so the job may be destroyed only after the
    // comparisons below.
    const std::string &error = job->results.back().error;
    const size_t at = error.find("LINE ");
    ASSERT_NE(at, std::string::npos) << error;
    // The comparison runs to the end of the message, so the quoted line, the caret's column and
    // the absence of anything after it are all checked.
    EXPECT_EQ(error.substr(at), c.context) << c.script;
    db::job_destroy(job);
  }
}

TEST(Results, ShiftErrorLines) {
  struct Case {
    const char *message;
    int64_t delta;
    const char *shifted;
  };
  // The caret moves by the change in the number of digits, not by the delta: 9 + 3 = 12 adds one
  // space, 12 - 3 = 9 takes one away, and 4 + 2 = 6 leaves it alone. Without the lower bound, 1 -
  // 5 would give -4. A "LINE" with no number after it, even at the very end of the message, stays
  // as it is, and a message with several such lines has each one shifted.
  const Case cases[] = {
      {"Parser Error: x\n\nLINE 4: wher\n        ^", 2, "Parser Error: x\n\nLINE 6: wher\n        ^"},
      {"E\n\nLINE 9: ab\n         ^", 3, "E\n\nLINE 12: ab\n          ^"},
      {"E\n\nLINE 12: ab\n          ^", -3, "E\n\nLINE 9: ab\n         ^"},
      {"E\n\nLINE 1: ab\n ^", -5, "E\n\nLINE 1: ab\n ^"},  // never below line 1
      {"E\n\nLINE 4: ab", 1, "E\n\nLINE 5: ab"},           // no caret line
      {"E\n\nLINE 4: ab\nnot a caret", 1, "E\n\nLINE 5: ab\nnot a caret"},
      {"say LINE 4: here\nLINE x: y", 5, "say LINE 4: here\nLINE x: y"},  // only at a line's start
      {"E\nLINE 2: a\n   ^\nLINE 3: b\n   ^", 10, "E\nLINE 12: a\n    ^\nLINE 13: b\n    ^"},
      {"E\n\nLINE 4: ab\n  ^", 0, "E\n\nLINE 4: ab\n  ^"},
      {"", 3, ""},
      {"LINE ", 3, "LINE "},
  };
  for (const Case &c : cases) EXPECT_EQ(db::shift_error_lines(c.message, c.delta), c.shifted) << c.message;
}

TEST(Results, EveryTypeByNameKindAndText) {
  db_test::Engine e;
  struct Row {
    // name is the type name the result must report, which can be shorter or other than the type
    // written in SQL: DECIMAL(18,3) gives DECIMAL, TIMESTAMP_NS gives TIMESTAMP, and the enum mood
    // gives ENUM.
    std::string type, value, name;
    db::Value_Kind kind;
  };
  using K = db::Value_Kind;
  // The enum has to exist before the loop, which casts to mood and makes a table with a column of
  // it.
  ASSERT_EQ(e.run("CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')"), "");
  // Several values would show a detour through a double: 9007199254740993 is 2^53 + 1, which a
  // double rounds to ...992, and a FLOAT 0.1 widened to a double prints as 0.10000000149011612.
  // The largest UBIGINT, HUGEINT and UHUGEINT stand at the top of their ranges.
  const Row rows[] = {
      {"BOOLEAN", "true", "BOOLEAN", K::Boolean},
      {"TINYINT", "-7", "TINYINT", K::Number},
      {"SMALLINT", "1234", "SMALLINT", K::Number},
      {"INTEGER", "-123456", "INTEGER", K::Number},
      {"BIGINT", "9007199254740993", "BIGINT", K::Number},
      {"UTINYINT", "250", "UTINYINT", K::Number},
      {"USMALLINT", "65000", "USMALLINT", K::Number},
      {"UINTEGER", "4000000000", "UINTEGER", K::Number},
      {"UBIGINT", "18446744073709551615", "UBIGINT", K::Number},
      {"FLOAT", "0.1", "FLOAT", K::Number},
      {"DOUBLE", "0.1", "DOUBLE", K::Number},
      {"TIMESTAMP", "'2024-02-29 12:34:56.789'", "TIMESTAMP", K::Temporal},
      {"DATE", "'2024-02-29'", "DATE", K::Temporal},
      {"TIME", "'23:59:59.5'", "TIME", K::Temporal},
      {"INTERVAL", "INTERVAL 3 DAY + INTERVAL 4 HOUR", "INTERVAL", K::Text},
      {"HUGEINT", "170141183460469231731687303715884105727", "HUGEINT", K::Number},
      {"VARCHAR", "'caf\xc3\xa9 \"q\"'", "VARCHAR", K::Text},
      {"BLOB", "'\\xAA\\x00b'::BLOB", "BLOB", K::Text},
      {"DECIMAL(18,3)", "12345.678", "DECIMAL", K::Number},
      {"TIMESTAMP_S", "'2024-01-01 00:00:01'", "TIMESTAMP", K::Temporal},
      {"TIMESTAMP_MS", "'2024-01-01 00:00:01.5'", "TIMESTAMP", K::Temporal},
      {"TIMESTAMP_NS", "'2024-01-01 00:00:01.123456789'", "TIMESTAMP", K::Temporal},
      {"mood", "'happy'", "ENUM", K::Text},
      {"INTEGER[]", "[1, 2, NULL]", "LIST", K::Text},
      {"STRUCT(a INTEGER, b VARCHAR)", "{'a': 1, 'b': 'x y'}", "STRUCT", K::Text},
      {"MAP(VARCHAR, INTEGER)", "MAP {'k': 1, 'j': 2}", "MAP", K::Text},
      {"UUID", "'123e4567-e89b-12d3-a456-426614174000'", "UUID", K::Text},
      {"UNION(num INTEGER, str VARCHAR)", "'text'::UNION(num INTEGER, str VARCHAR)", "UNION", K::Text},
      {"BIT", "'10101'::BIT", "BIT", K::Text},
      {"TIMETZ", "'12:00:00+02'", "TIME WITH TIME ZONE", K::Temporal},
      {"TIMESTAMPTZ", "'2024-01-01 00:00:00+00'", "TIMESTAMP WITH TIME ZONE", K::Temporal},
      {"UHUGEINT", "340282366920938463463374607431768211455", "UHUGEINT", K::Number},
      {"INTEGER[3]", "[1, 2, 3]", "ARRAY", K::Text},
      {"VARINT", "123456789012345678901234567890", "BIGNUM", K::Number},
  };
  // The text of a TIMESTAMPTZ depends on the session's time zone, so it is fixed here and the run
  // does not vary with the machine's setting.
  ASSERT_EQ(e.run("SET TimeZone = 'UTC'"), "");
  for (const Row &r : rows) {
    std::string expression = "CAST(" + r.value + " AS " + r.type + ")";
    // One expected text serves three routes to the same value: a cast in a SELECT, a column read
    // back from a table, and a RETURNING clause.
    std::string want = engine_text(e, expression);
    db::Statement_Result cast = db::run_statement(e.connection, "SELECT " + expression + " AS v");
    ASSERT_EQ(cast.error, "") << r.type;
    ASSERT_TRUE(cast.result) << r.type;
    EXPECT_EQ(cast.result->columns[0].type_name, r.name) << r.type;
    EXPECT_EQ(cast.result->columns[0].kind, r.kind) << r.type;
    EXPECT_EQ(cast.result->cell(0, 0).text, want) << r.type;
    // The table is replaced for each type, so the SELECT below finds a single row; the RETURNING
    // insert adds a second one only after that.
    ASSERT_EQ(e.run("CREATE OR REPLACE TABLE stored (v " + r.type + ")"), "") << r.type;
    ASSERT_EQ(e.run("INSERT INTO stored VALUES (" + expression + ")"), "") << r.type;
    db::Statement_Result stored = db::run_statement(e.connection, "SELECT v FROM stored");
    ASSERT_TRUE(stored.result) << r.type;
    EXPECT_EQ(stored.result->columns[0].type_name, r.name) << r.type;
    EXPECT_EQ(stored.result->cell(0, 0).text, want) << r.type;
    // The same values returned by a statement the text wrapper cannot take.
    db::Statement_Result returned =
        db::run_statement(e.connection, "INSERT INTO stored VALUES (" + expression + ") RETURNING v");
    ASSERT_EQ(returned.error, "") << r.type;
    ASSERT_TRUE(returned.result) << r.type;
    EXPECT_EQ(returned.result->columns[0].type_name, r.name) << r.type;
    EXPECT_EQ(returned.result->cell(0, 0).text, want) << r.type << " (unwrapped)";
  }
  db::Statement_Result null_value = db::run_statement(e.connection, "SELECT NULL AS n");
  ASSERT_TRUE(null_value.result);
  EXPECT_TRUE(null_value.result->cell(0, 0).null);
}

// Nested values in results the wrapper did not convert get the engine's VARCHAR text, not a crash.
TEST(Results, NestedValuesOfUnwrappedResultsHaveText) {
  db_test::Engine e;
  ASSERT_EQ(e.run("CREATE TYPE feel AS ENUM ('a', 'b')"), "");
  ASSERT_EQ(
      e.run("CREATE TABLE n (l INTEGER[], s STRUCT(x INT, y VARCHAR), m MAP(VARCHAR, INT), u UNION(i INT, t VARCHAR), "
            "f feel, a VARCHAR[2], plain INT)"),
      "");
  std::string values =
      "([1, NULL, 3], {'x': 1, 'y': 'it''s'}, MAP {'k': 2}, 'w'::UNION(i INT, t VARCHAR), 'b', ['p', 'q'], 5)";
  // Two rows go in at once: one with a value in each column and one all NULL, so each type is
  // tried both ways in a single result.
  db::Statement_Result r = db::run_statement(
      e.connection, "INSERT INTO n VALUES " + values + ", (NULL, NULL, NULL, NULL, NULL, NULL, NULL) RETURNING *");
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.result);
  ASSERT_EQ(r.result->row_count, 2);
  const char *names[] = {"l", "s", "m", "u", "f", "a", "plain"};
  for (int c = 0; c < 7; c++) {
    // The table holds two rows by now, and LIMIT 1 brings the subquery down to the first one, the
    // row with values. Were the NULL row picked, engine_text would return its marker and the
    // comparison would fail.
    EXPECT_EQ(r.result->cell(0, c).text, engine_text(e, std::string("SELECT ") + names[c] + " FROM n LIMIT 1"))
        << names[c];
    EXPECT_TRUE(r.result->cell(1, c).null) << names[c];
  }
  // A literal expectation, which holds without any help from engine_text.
  EXPECT_EQ(r.result->cell(0, 6).text, "5");
  // No temporary table is left behind.
  db::Statement_Result temps = db::run_statement(e.connection, "SELECT count(*) FROM duckdb_tables() WHERE temporary");
  // Asked on the same connection and after the conversions above, because a temporary table is
  // visible only to the connection that made it.
  ASSERT_TRUE(temps.result);
  EXPECT_EQ(temps.result->cell(0, 0).text, "0");
  // A settings listing with a list column (its aliases).
  db::Statement_Result settings = db::run_statement(e.connection, "CALL duckdb_settings()");
  ASSERT_EQ(settings.error, "");
  ASSERT_TRUE(settings.result);
  // The column is found by name, so its position in the listing does not matter; if it is absent,
  // the -1 stops the test before it is used as an index.
  int64_t aliases = -1;
  for (size_t c = 0; c < settings.result->columns.size(); c++)
    if (settings.result->columns[c].name == "aliases")
      aliases = int64_t(c);
  ASSERT_GE(aliases, 0);
  // An empty list is written "[]", which is 2 characters, and a NULL has none, so a longer text
  // means that at least one list was rendered with its contents.
  bool some = false;
  for (int64_t row = 0; row < settings.result->row_count; row++)
    some |= settings.result->cell(row, aliases).text.size() > 2;
  EXPECT_TRUE(some);
}

}  // namespace
