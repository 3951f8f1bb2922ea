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

const char *PIECES[] = {"a", "B", "ab", "AB", "é", "É", "ж", "Ж", "z", "Z", " ", "_", "%", "1", "10", "-", "'", "ü", "字", "~"};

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
      for (int k = pick(4); k > 0; k--)
        s += PIECES[pick(int(std::size(PIECES)))];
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
        const std::string sql = "SELECT rowid FROM t ORDER BY " + key + (direction == db::SORT_DESCENDING ? " DESC" : "") +
                                " NULLS LAST, rowid";
        ASSERT_EQ(db::row_order(*all.result, c, direction, ""), engine_rows(e, sql)) << sql << " round " << round;
      }
    }
    // A filter made of one or two pieces, sometimes upper-cased by the engine.
    std::string filter = std::string(PIECES[pick(int(std::size(PIECES)))]) + (pick(2) ? PIECES[pick(int(std::size(PIECES)))] : "");
    std::string where;
    for (const char *column : columns)
      where += std::string(where.empty() ? "" : " OR ") + "contains(translate(" + column + "::VARCHAR, '" + upper + "', '" +
               lower + "'), lower(" + std::string(db::quote_literal(filter)) + "))";
    const std::string sql = "SELECT rowid FROM t WHERE " + where + " ORDER BY rowid";
    ASSERT_EQ(db::row_order(*all.result, -1, db::SORT_NONE, filter), engine_rows(e, sql)) << sql;
    const std::string sorted = "SELECT rowid FROM t WHERE " + where + " ORDER BY s DESC NULLS LAST, rowid";
    ASSERT_EQ(db::row_order(*all.result, 0, db::SORT_DESCENDING, filter), engine_rows(e, sorted)) << sorted;
  }
}

} // namespace
