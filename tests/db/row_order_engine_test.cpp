// The grid's order and filter agree with the engine: over random tables, the text order is the
// engine's ORDER BY (bytewise) with NULLs last and data order among equals, the number order the
// same over the column as DOUBLE, and the filter a WHERE on the ASCII-folded text containing the
// lower-cased filter.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db/engine.h"
#include "db/quote.h"
#include "db/result.h"
#include "db/row_order.h"

namespace {

std::vector<int64_t> engine_rows(db_test::Engine &e, const std::string &sql) {
  db::Statement_Result s = db::run_statement(e.connection, sql);
  EXPECT_EQ(s.error, "") << sql;
  std::vector<int64_t> out;
  if (s.result)
    for (int64_t row = 0; row < s.result->row_count; row++)
      out.push_back(std::stoll(std::string(s.result->cell(row, 0).text)));
  return out;
}

const char *PIECES[] = {"a", "B", "ab", "AB", "é",  "É", "ж", "Ж", "z",  "Z",
                        " ", "_", "%",  "1",  "10", "-", "'", "ü", "字", "~"};

TEST(Row_Order_Engine, AgreesWithTheEnginesOrderAndFilter) {
  db_test::Engine e;
  ASSERT_EQ(e.error, "");
  std::mt19937 rng(4029);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower = "abcdefghijklmnopqrstuvwxyz";
  for (int round = 0; round < 40; round++) {
    ASSERT_EQ(e.run("DROP TABLE IF EXISTS t"), "");
    ASSERT_EQ(e.run("CREATE TABLE t (s VARCHAR, d DOUBLE, m DECIMAL(12,3), i BIGINT)"), "");
    const int rows = 1 + pick(300);
    std::string insert = "INSERT INTO t VALUES ";
    for (int r = 0; r < rows; r++) {
      std::string s;
      for (int k = pick(4); k > 0; k--) s += PIECES[pick(int(std::size(PIECES)))];
      auto maybe = [&](const std::string &v) { return pick(7) == 0 ? std::string("NULL") : v; };
      insert += (r ? ", (" : "(") + maybe(std::string(db::quote_literal(s))) + ", " +
                maybe(std::to_string((int(rng() % 2001) - 1000) / double(1 + pick(64)))) + ", " +
                maybe(std::to_string(int(rng() % 20001) - 10000) + "." + std::to_string(pick(1000))) + ", " +
                maybe(std::to_string(int64_t(rng()) - int64_t(1u << 31))) + ")";
    }
    ASSERT_EQ(e.run(insert), "");
    db::Statement_Result all = db::run_statement(e.connection, "SELECT s, d, m, i FROM t ORDER BY rowid");
    ASSERT_EQ(all.error, "");
    ASSERT_TRUE(all.result);
    ASSERT_EQ(all.result->row_count, rows);
    const char *columns[] = {"s", "d", "m", "i"};
    for (int64_t c = 0; c < 4; c++) {
      const std::string key = c == 0 ? "s" : std::string(columns[c]) + "::DOUBLE";
      for (uint8_t direction : {db::SORT_ASCENDING, db::SORT_DESCENDING}) {
        const std::string sql = "SELECT rowid FROM t ORDER BY " + key +
                                (direction == db::SORT_DESCENDING ? " DESC" : "") + " NULLS LAST, rowid";
        ASSERT_EQ(db::row_order(*all.result, c, direction, ""), engine_rows(e, sql)) << sql << " round " << round;
      }
    }
    // A filter made of one or two pieces, sometimes upper-cased by the engine.
    std::string filter =
        std::string(PIECES[pick(int(std::size(PIECES)))]) + (pick(2) ? PIECES[pick(int(std::size(PIECES)))] : "");
    std::string where;
    for (const char *column : columns)
      where += std::string(where.empty() ? "" : " OR ") + "contains(translate(" + column + "::VARCHAR, '" + upper +
               "', '" + lower + "'), lower(" + std::string(db::quote_literal(filter)) + "))";
    const std::string sql = "SELECT rowid FROM t WHERE " + where + " ORDER BY rowid";
    ASSERT_EQ(db::row_order(*all.result, -1, db::SORT_NONE, filter), engine_rows(e, sql)) << sql;
    const std::string sorted = "SELECT rowid FROM t WHERE " + where + " ORDER BY s DESC NULLS LAST, rowid";
    ASSERT_EQ(db::row_order(*all.result, 0, db::SORT_DESCENDING, filter), engine_rows(e, sorted)) << sorted;
  }
}

// Each typed column sorts as the engine's ORDER BY over the same values: integers past 2^53 and
// 38-digit decimals exactly (as doubles 9007199254740993 equals ...992, and 10^31 + 1 equals 10^31),
// intervals by length (1 month after 10 days, 30 days with 1 month, the carries of each part).
TEST(Row_Order_Engine, TypedColumnsSortAsTheEngineOrdersThem) {
  db_test::Engine e;
  ASSERT_EQ(e.error, "");
  struct Column_Case {
    const char *type;
    std::vector<const char *> values;
  };
  const Column_Case cases[] = {
      {"BIGINT",
       {"9007199254740993", "9007199254740991", "9007199254740995", "9007199254740992", "-9007199254740993",
        "9007199254740994", "-9007199254740992", "0", "9223372036854775807", "-9223372036854775808", "NULL"}},
      {"UBIGINT", {"18446744073709551615", "18446744073709551614", "9007199254740993", "9007199254740992", "0"}},
      {"HUGEINT",
       {"170141183460469231731687303715884105727", "170141183460469231731687303715884105726", "-5",
        "-170141183460469231731687303715884105727", "10000000000000000000000000000001"}},
      {"DECIMAL(38,0)",
       {"10000000000000000000000000000001", "10000000000000000000000000000000", "9999999999999999999999999999999",
        "-10000000000000000000000000000001", "-10000000000000000000000000000000", "NULL", "0"}},
      {"DECIMAL(38,10)",
       {"1234567890123456789012345678.0000000001", "1234567890123456789012345678", "-0.0000000001", "0.0000000001",
        "-1234567890123456789012345678.0000000001", "0.5", "0.05", "-0.5"}},
      {"DECIMAL(4,1)", {"-0.1", "0.0", "0.1", "-100.0", "100.0", "99.9", "-99.9", "10.0", "9.0"}},
      {"INTEGER", {"10", "9", "-1", "100", "-10", "2147483647", "-2147483648"}},
      {"INTERVAL",
       {"'10 days'",
        "'1 month'",
        "'30 days'",
        "'31 days'",
        "'29 days 23:59:59'",
        "'1 year'",
        "'11 months 30 days'",
        "'-1 day'",
        "'-1 month'",
        "'00:00:01'",
        "'-00:00:01'",
        "'24 hours'",
        "'1 day'",
        "'0 seconds'",
        "'1 month -1 day'",
        "'1 month -29 days'",
        "'2 days'",
        "'47 hours'",
        "'00:00:00.000001'",
        "'-2 years 3 months'",
        "'1 day -25 hours'",
        "'720 hours'",
        "'721 hours'",
        "'719 hours 59 minutes'",
        "'-45 days'",
        "'1 year 2 months 3 days 04:05:06.789'",
        "NULL"}},
  };
  for (const Column_Case &c : cases) {
    ASSERT_EQ(e.run("DROP TABLE IF EXISTS t"), "");
    ASSERT_EQ(e.run(std::string("CREATE TABLE t (v ") + c.type + ")"), "") << c.type;
    std::string insert = "INSERT INTO t VALUES ";
    for (size_t i = 0; i < c.values.size(); i++) insert += std::string(i ? ", (" : "(") + c.values[i] + ")";
    ASSERT_EQ(e.run(insert), "") << insert;
    db::Statement_Result all = db::run_statement(e.connection, "SELECT v FROM t ORDER BY rowid");
    ASSERT_EQ(all.error, "");
    ASSERT_TRUE(all.result);
    for (uint8_t direction : {db::SORT_ASCENDING, db::SORT_DESCENDING}) {
      // Rows the engine holds equal (30 days and 1 month) may come in either order from it: the
      // grid's order is compared by the engine's own ranks, with the rowid breaking ties.
      const std::string sql = std::string("SELECT rowid FROM t ORDER BY v") +
                              (direction == db::SORT_DESCENDING ? " DESC" : "") + " NULLS LAST, rowid";
      EXPECT_EQ(db::row_order(*all.result, 0, direction, ""), engine_rows(e, sql)) << c.type << " " << int(direction);
    }
  }
}

// Above the 10,000-row cap the grid sorts and filters only the rows it holds: its order is the
// engine's ORDER BY and WHERE over those rows, not over the whole statement's (which the strip
// says, Sql_Grid tests); below the cap the two are the same.
TEST(Row_Order_Engine, SortsAndFiltersTheRowsHeldAboveAndBelowTheCap) {
  db_test::Engine e;
  ASSERT_EQ(e.error, "");
  ASSERT_EQ(e.run("CREATE TABLE sales AS SELECT i AS id, ((i * 7919) % 100000) / 100 + 0.01 * (i % 7) AS amount, "
                  "'r' || (i % 13) AS region FROM range(25000) r(i)"),
            "");
  for (int64_t rows : {int64_t(4000), int64_t(25000)}) {
    const std::string statement =
        "SELECT id, amount, region FROM sales WHERE id < " + std::to_string(rows) + " ORDER BY id";
    db::Statement_Result s = db::run_statement(e.connection, statement);
    ASSERT_EQ(s.error, "");
    ASSERT_TRUE(s.result);
    const int64_t held = std::min<int64_t>(rows, db::ROW_LIMIT);
    EXPECT_EQ(s.result->row_count, held);
    EXPECT_EQ(s.result->truncated, rows > db::ROW_LIMIT);
    const std::string held_rows = "FROM sales WHERE id < " + std::to_string(held);
    // Data rows are ids here (the statement orders by id from 0).
    EXPECT_EQ(db::row_order(*s.result, 1, db::SORT_DESCENDING, ""),
              engine_rows(e, "SELECT id " + held_rows + " ORDER BY amount DESC, id"))
        << rows;
    EXPECT_EQ(db::row_order(*s.result, 2, db::SORT_NONE, "R12"),
              engine_rows(e, "SELECT id " + held_rows + " AND region = 'r12' ORDER BY id"))
        << rows;
    EXPECT_EQ(db::row_order(*s.result, 1, db::SORT_ASCENDING, "r3"),
              engine_rows(e, "SELECT id " + held_rows +
                                 " AND (region = 'r3' OR contains(amount::VARCHAR, 'r3')) "
                                 "ORDER BY amount, id"))
        << rows;
    // The top of the whole statement is not among the rows held once it is cut.
    const std::vector<int64_t> top =
        engine_rows(e, "SELECT id FROM sales WHERE id < " + std::to_string(rows) + " ORDER BY amount DESC, id LIMIT 1");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0] < held, rows <= db::ROW_LIMIT) << rows;
  }
}

}  // namespace
