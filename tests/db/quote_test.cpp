/*
 * Tables of inputs with the exact text quote_ident and quote_literal must give, compared as
 * strings with no engine running.
 */
#include "db/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Quote, Identifiers) {
  struct Row {
    std::string name, want;
  };
  const Row rows[] = {
      {"orders", "orders"},
      {"Orders", "\"Orders\""},
      {"order", "\"order\""},
      {"2024_sales", "\"2024_sales\""},
      {"my-db", "\"my-db\""},
      {"", "\"\""},
      {"a\"b", "\"a\"\"b\""},
      {"memory", "memory"},
      {"_x9", "_x9"},
      {"left", "\"left\""},
      {"qualify", "\"qualify\""},
      {"summarize", "\"summarize\""},
      {"grant", "\"grant\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"a.b", "\"a.b\""},
  };
  for (const Row &r : rows) EXPECT_EQ(std::string(db::quote_ident(r.name)), r.want) << r.name;
  // The two outer quotes, the two letters and the inner quote written twice make 2 + 2 + 2 = 6.
  EXPECT_EQ(db::quote_ident("a\"b").size(), 6u);
}

TEST(Quote, Literals) {
  struct Row {
    std::string value, want;
  };
  // The value with a zero byte is built with its length, 4 (6 once quoted), because a plain C
  // string would end at that byte.
  const Row rows[] = {
      {"it's", "'it''s'"}, {"", "''"}, {"a\\b", "'a\\b'"}, {std::string("x\0y\n", 4), std::string("'x\0y\n'", 6)},
      {"''", "''''''"},
  };
  for (const Row &r : rows) EXPECT_EQ(std::string(db::quote_literal(r.value)), r.want) << r.value;
}

}  // namespace
