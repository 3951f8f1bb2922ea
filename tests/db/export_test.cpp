// Exports of results through the engine's COPY on real files: the format a file name chooses, every
// row written (not only the grid's), and what the engine reads back equal to the source, typed for
// Parquet and JSON, as text for CSV.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "db/db.h"
#include "db/db_fixture.h"
#include "db/engine.h"
#include "db/quote.h"

namespace {

using db::Export_Format;

TEST(Export, TheFileNameChoosesTheFormat) {
  struct Case {
    const char *path;
    Export_Format format;
  };
  const Case cases[] = {
      {"/tmp/Data.JSON", Export_Format::Json},
      {"rows.ndjson", Export_Format::Json_Lines},
      {"rows.jsonl", Export_Format::Json_Lines},
      {"/a/x.parquet", Export_Format::Parquet},
      {"x.PARQUET", Export_Format::Parquet},
      {"x.csv", Export_Format::Csv},
      {"x.txt", Export_Format::Csv},
      {"/tmp/noextension", Export_Format::Csv},
      {"/tmp/v1.json/rows", Export_Format::Csv},  // the folder's dot is not the file's extension
      {"archive.json.gz", Export_Format::Csv},
      {"/tmp/x.tar.parquet", Export_Format::Parquet},
      {"trailing.", Export_Format::Csv},
  };
  for (const Case &c : cases) EXPECT_EQ(int(db::export_format(c.path)), int(c.format)) << c.path;
}

// Source rows with the values files get wrong: NULLs and empty strings, quotes, commas, line
// breaks, non-ASCII, decimals, timestamps, lists, structs and blobs.
const char *SOURCE_TABLE =
    "CREATE TABLE src AS SELECT * FROM (VALUES "
    "(1, 'plain', 1.25::DECIMAL(10,2), TIMESTAMP '2024-02-29 12:34:56.789', [1, 2], {'k': 'v', 'n': 1}, 'ab'::BLOB), "
    "(2, '', NULL, NULL, [], {'k': NULL, 'n': NULL}, ''::BLOB), "
    "(3, NULL, -0.5, TIMESTAMP '1970-01-01 00:00:00', NULL, NULL, NULL), "
    "(4, 'say \"hi\", ''you''', 123456.78, TIMESTAMP '2026-12-19 23:59:59', [NULL, 3], {'k': 'a,b', 'n': -2}, "
    "'\\x00\\xFF'::BLOB), "
    "(5, E'two\\nlines\\r\\nand\\ttab', 0, TIMESTAMP '2000-01-01 00:00:00.000001', [4], {'k': 'é ж 字', 'n': 0}, "
    "'\\x0A'::BLOB), "
    "(6, 'ünïcödé 🦆', 99.99, TIMESTAMP '1999-12-31 23:59:59', [5, 6, 7], {'k': '', 'n': 9}, 'x,y\"z'::BLOB)"
    ") AS v(id, s, d, ts, l, st, b)";

struct Exports : ::testing::Test {
  db_test::Workbench bench{false, ""};
  db::Session *session = nullptr;
  void SetUp() override {
    session = bench.session();
    db::Job *made = bench.script(session, SOURCE_TABLE);
    ASSERT_EQ(made->error, "");
    for (const auto &r : made->results) ASSERT_EQ(r.error, "") << r.text;
    db::job_destroy(made);
  }
  // Runs the export job to its end; its error.
  std::string export_to(const std::string &statement, const std::string &path) {
    db::Job *job = db::export_results(session, statement, path, db::export_format(path), nullptr, nullptr);
    EXPECT_TRUE(db_test::finished(job));
    std::string error = job->error;
    db::job_destroy(job);
    return error;
  }
  std::vector<std::string> values(const std::string &sql) { return bench.column(session, sql); }
  std::string one(const std::string &sql) {
    auto v = values(sql);
    return v.empty() ? "<none>" : v[0];
  }
};

TEST_F(Exports, EachFormatReadsBackEqualToTheSource) {
  const std::string statement = "SELECT * FROM src";
  struct Case {
    const char *name;
    std::string reader;  // the engine's reader of the file, typed as the source where it must be told
    std::string source;  // what it must equal
  };
  // The engine's JSON writer writes a blob as its escaped text ("\\x00\\xFF"), which its reader
  // takes back as text: the JSON files are compared with the source's blob as that text.
  const std::string json_columns =
      "columns={id: 'INTEGER', s: 'VARCHAR', d: 'DECIMAL(10,2)', ts: 'TIMESTAMP', l: 'INTEGER[]', "
      "st: 'STRUCT(k VARCHAR, n INTEGER)', b: 'VARCHAR'}";
  const Case cases[] = {
      {"x.parquet", "read_parquet(%)", "src"},
      {"Data.JSON", "read_json(%, format='array', " + json_columns + ")", "json_src"},
      {"rows.ndjson", "read_json(%, format='newline_delimited', " + json_columns + ")", "json_src"},
      {"rows.jsonl", "read_json(%, format='newline_delimited', " + json_columns + ")", "json_src"},
  };
  db::job_destroy(bench.script(session, "CREATE VIEW json_src AS SELECT * REPLACE (b::VARCHAR AS b) FROM src"));
  for (const Case &c : cases) {
    const std::string path = bench.dir / c.name;
    ASSERT_EQ(export_to(statement, path), "") << c.name;
    std::string reader = c.reader;
    reader.replace(reader.find('%'), 1, std::string(db::quote_literal(path)));
    EXPECT_EQ(one("SELECT count(*) FROM " + reader), "6") << c.name;
    EXPECT_EQ(one("SELECT count(*) FROM (SELECT * FROM " + c.source + " EXCEPT ALL SELECT * FROM " + reader + ")"), "0")
        << c.name;
    EXPECT_EQ(one("SELECT count(*) FROM (SELECT * FROM " + reader + " EXCEPT ALL SELECT * FROM " + c.source + ")"), "0")
        << c.name;
  }
  // The JSON array file is one array; the line formats one object per line.
  EXPECT_EQ(one("SELECT left(content, 1) || right(trim(content, E'\\n'), 1) FROM read_text(" +
                std::string(db::quote_literal(bench.dir / "Data.JSON")) + ")"),
            "[]");
  EXPECT_EQ(one("SELECT len(string_split(trim(content, E'\\n'), E'\\n')) FROM read_text(" +
                std::string(db::quote_literal(bench.dir / "rows.jsonl")) + ")"),
            "6");
  EXPECT_EQ(
      one("SELECT left(content, 1) FROM read_text(" + std::string(db::quote_literal(bench.dir / "rows.ndjson")) + ")"),
      "{");
}

TEST_F(Exports, CsvReadsBackAsTheSourcesText) {
  for (const char *name : {"x.csv", "x.txt", "no_extension"}) {
    const std::string path = bench.dir / name;
    ASSERT_EQ(export_to("SELECT * FROM src", path), "") << name;
    const std::string csv = "read_csv(" + std::string(db::quote_literal(path)) +
                            ", all_varchar=true, allow_quoted_nulls=false, header=true)";
    const std::string text = "(SELECT COLUMNS(*)::VARCHAR FROM (SELECT * FROM src))";
    EXPECT_EQ(one("SELECT count(*) FROM " + csv), "6") << name;
    EXPECT_EQ(one("SELECT count(*) FROM (SELECT * FROM " + text + " EXCEPT ALL SELECT * FROM " + csv + ")"), "0")
        << name;
    EXPECT_EQ(one("SELECT count(*) FROM (SELECT * FROM " + csv + " EXCEPT ALL SELECT * FROM " + text + ")"), "0")
        << name;
    // With a header row.
    EXPECT_EQ(one("SELECT column0 FROM read_csv(" + std::string(db::quote_literal(path)) +
                  ", header=false, all_varchar=true) LIMIT 1"),
              "id")
        << name;
  }
}

TEST_F(Exports, QuotesInThePathLineCommentsAndEveryRow) {
  const std::string quoted = bench.dir / "it's \"here\".parquet";
  ASSERT_EQ(export_to("SELECT * FROM range(25000) t(n) -- more than the grid keeps", quoted), "");
  EXPECT_EQ(one("SELECT count(*) || ' ' || sum(n) FROM read_parquet(" + std::string(db::quote_literal(quoted)) + ")"),
            "25000 312487500");
  struct stat st;
  EXPECT_EQ(stat(quoted.c_str(), &st), 0);
}

TEST_F(Exports, OnlySelectsTheEngineReadsInsideCopyCanBeExported) {
  struct Case {
    const char *statement;
    bool select, copyable;
  };
  const Case cases[] = {
      {"SELECT * FROM src", true, true},
      {"FROM src WHERE id > 2", true, true},
      {"VALUES (1), (2)", true, true},
      {"SELECT 1 -- a line comment", true, true},
      {"PRAGMA table_info('src')", true, false},
      {"DESCRIBE src", true, false},
      {"SHOW TABLES", true, false},
      {"CALL duckdb_settings()", false, false},
      {"EXPLAIN SELECT 1", false, false},
  };
  for (const Case &c : cases) {
    db::Job *job = bench.script(session, c.statement);
    ASSERT_EQ(job->results.size(), 1u) << c.statement;
    const db::Statement_Result &r = job->results[0];
    EXPECT_EQ(r.error, "") << c.statement;
    EXPECT_EQ(r.is_select, c.select) << c.statement;
    EXPECT_EQ(r.copyable, c.copyable) << c.statement;
    // What the export of each would meet.
    const std::string error = export_to(c.statement, bench.dir / "x.csv");
    EXPECT_EQ(error.empty(), c.copyable) << c.statement << ": " << error;
    db::job_destroy(job);
  }
}

TEST_F(Exports, FailuresKeepTheEnginesWords) {
  // A folder that does not exist.
  const std::string missing = export_to("SELECT 1", bench.dir / "no/such/folder/x.csv");
  EXPECT_NE(missing.find("no/such/folder"), std::string::npos) << missing;
  // A statement COPY cannot take.
  EXPECT_NE(export_to("CREATE TABLE other (a INT)", bench.dir / "x.csv"), "");
  // Remote paths need an extension that is not there offline.
  for (const char *remote : {"s3://bucket/x.parquet", "https://example.com/x.csv"}) {
    const std::string error = export_to("SELECT 1", remote);
    EXPECT_NE(error.find("httpfs"), std::string::npos) << remote << ": " << error;
  }
}

}  // namespace
