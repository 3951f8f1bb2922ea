// Quoting checked against the engine: the keywords quote_ident quotes are the ones the engine will
// not take as bare names, and no quoted name or value changes the statement it is put into.
#include "db/quote.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/engine.h"

namespace {

std::vector<std::string> column(db_test::Engine &e, const std::string &sql) {
  std::vector<std::string> out;
  duckdb_result r;
  EXPECT_EQ(duckdb_query(e.connection, sql.c_str(), &r), DuckDBSuccess) << sql << ": " << duckdb_result_error(&r);
  for (idx_t i = 0; i < duckdb_row_count(&r); i++) {
    char *v = duckdb_value_varchar(&r, 0, i);
    out.push_back(v ? v : "");
    duckdb_free(v);
  }
  duckdb_destroy_result(&r);
  return out;
}

size_t statement_count(db_test::Engine &e, const std::string &sql) {
  duckdb_extracted_statements extracted = nullptr;
  idx_t n = duckdb_extract_statements(e.connection, sql.c_str(), &extracted);
  duckdb_destroy_extracted(&extracted);
  return size_t(n);
}

TEST(QuoteEngine, KeywordsAreTheEnginesReservedAndTypeFunctionWords) {
  db_test::Engine e;
  ASSERT_EQ(e.error, "");
  auto words =
      column(e, "SELECT keyword_name FROM duckdb_keywords() WHERE keyword_category IN ('reserved', 'type_function')");
  ASSERT_GT(words.size(), 100u);
  for (const std::string &w : words)
    EXPECT_TRUE(db::keyword_needs_quotes(w)) << w << " is a keyword the engine does not take bare";
  // Every other keyword stays readable (but "grant", quoted since the first list of reserved words):
  // none of them needs quotes in a table or column position.
  for (const std::string &w : column(
           e,
           "SELECT keyword_name FROM duckdb_keywords() WHERE keyword_category NOT IN ('reserved', 'type_function')")) {
    EXPECT_EQ(db::keyword_needs_quotes(w), w == "grant") << w;
    std::string t = "memory.main." + std::string(db::quote_ident(w));
    EXPECT_EQ(e.run("CREATE TABLE " + t + " (" + std::string(db::quote_ident(w)) + " VARCHAR)"), "") << w;
    EXPECT_EQ(e.run("SELECT * FROM " + t), "") << w;
    EXPECT_EQ(e.run("DROP TABLE " + t), "") << w;
  }
}

// A random name or value made of the bytes that could end an identifier, a literal or a statement.
std::string random_text(std::mt19937 &rng, bool allow_empty) {
  const char *bits[] = {"\"", "'", "\\",   ";", "--", "/*", "*/", "$$", "\n", "\r\n",
                        " ",  "é", "日本", "a", "B",  "_",  "9",  "$1", "E'"};
  std::string s;
  do {
    for (int n = int(rng() % 7); n > 0; n--) s += bits[rng() % (sizeof bits / sizeof *bits)];
  } while (!allow_empty && s.empty());
  return s;
}

TEST(QuoteEngine, QuotedNamesAndValuesNeverChangeAStatement) {
  db_test::Engine e;
  ASSERT_EQ(e.error, "");
  std::vector<std::string> names = column(e, "SELECT keyword_name FROM duckdb_keywords()");
  std::mt19937 rng(1219);
  for (int i = 0; i < 300; i++) names.push_back(random_text(rng, false));
  names.push_back("Orders");
  names.push_back("memory");
  for (size_t i = 0; i < names.size(); i++) {
    const std::string &name = names[i];
    // Names differ from the engine's view only in letter case, which it compares case-blind: one
    // table at a time.
    std::string value = random_text(rng, true);
    std::string ident(db::quote_ident(name)), literal(db::quote_literal(value));
    std::string create = "CREATE TABLE memory.main." + ident + " (" + ident + " VARCHAR)";
    std::string insert = "INSERT INTO memory.main." + ident + " VALUES (" + literal + ")";
    std::string select = "SELECT " + literal + " AS " + ident;
    for (const std::string *sql : {&create, &insert, &select}) ASSERT_EQ(statement_count(e, *sql), 1u) << *sql;
    ASSERT_EQ(e.run(create), "") << create;
    ASSERT_EQ(e.run(insert), "") << insert;
    EXPECT_EQ(column(e, "SELECT table_name FROM duckdb_tables() WHERE database_name = 'memory'"),
              std::vector<std::string>{name});
    EXPECT_EQ(column(e, "SELECT column_name FROM duckdb_columns() WHERE database_name = 'memory'"),
              std::vector<std::string>{name});
    EXPECT_EQ(column(e, "SELECT * FROM memory.main." + ident), std::vector<std::string>{value}) << name;
    duckdb_result r;
    ASSERT_EQ(duckdb_query(e.connection, select.c_str(), &r), DuckDBSuccess) << select;
    EXPECT_EQ(std::string(duckdb_column_name(&r, 0)), name);
    char *v = duckdb_value_varchar(&r, 0, 0);
    EXPECT_EQ(std::string(v ? v : ""), value);
    duckdb_free(v);
    duckdb_destroy_result(&r);
    ASSERT_EQ(e.run("DROP TABLE memory.main." + ident), "");
  }
}

}  // namespace
