// The rows a grid shows (filter and sort) and the tab-separated text it copies, on results made by
// hand, and the order checked against a plain reference over random results.
#include "db/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "db/result_builder.h"
#include "suggest/suggest.h"

namespace {

using db::Value_Kind;
using db_test::make_result;
using db_test::Value;
constexpr auto NUL = std::nullopt;

TEST(Row_Order, FilterKeepsRowsWithAMatchingCellInDataOrder) {
  auto r = make_result({{"a"}, {"b"}}, {{"xAbY", "1"},        // 0
                                        {"plain", "AB"},      // 1: the second cell matches
                                        {NUL, "zz"},          // 2
                                        {"É", "null"},        // 3
                                        {"é", NUL},           // 4
                                        {"", "tab\there"}});  // 5
  struct Case {
    const char *filter;
    std::vector<int64_t> kept;
  };
  const Case cases[] = {
      {"", {0, 1, 2, 3, 4, 5}},
      {"ab", {0, 1, 5}},
      {"AB", {0, 1, 5}},  // the filter is lower-cased first
      {"aBy", {0}},
      {"é", {4}},     // only ASCII letters of a cell fold: É in a cell is not é
      {"É", {4}},     // the filter's É lower-cases to é (full Unicode), which matches é only
      {"null", {3}},  // a NULL cell never matches, its text "null" does
      {"zz", {2}},
      {"\th", {5}},
      {"nothing", {}},
      {"xabyz", {}},  // longer than the cell it starts in
  };
  for (const Case &c : cases) EXPECT_EQ(db::row_order(*r, -1, db::SORT_NONE, c.filter), c.kept) << c.filter;
}

TEST(Row_Order, SortsNumbersNumericallyTextsBytewiseNullsLast) {
  auto numbers = make_result({{"n", Value_Kind::Number}}, {{"10"}, {"9"}, {"x"}, {NUL}});
  auto texts = make_result({{"t"}}, {{"b"}, {"a"}, {"ab"}, {NUL}, {"B"}, {"é"}});
  auto mixed = make_result({{"n", Value_Kind::Number}},
                           {{NUL}, {"12 kg"}, {"-1.5"}, {""}, {"1e3"}, {"0"}, {"inf"}, {"nan"}, {"-inf"}, {"2"}});
  struct Case {
    const db::Result *result;
    int64_t column;
    uint8_t direction;
    std::vector<int64_t> order;
  };
  const Case cases[] = {
      {numbers.get(), 0, db::SORT_ASCENDING, {2, 1, 0, 3}},      // x (0), 9, 10, NULL
      {numbers.get(), 0, db::SORT_DESCENDING, {0, 1, 2, 3}},     // 10, 9, x, NULL
      {texts.get(), 0, db::SORT_ASCENDING, {4, 1, 2, 0, 5, 3}},  // B, a, ab, b, é (bytes), NULL
      {texts.get(), 0, db::SORT_DESCENDING, {5, 0, 2, 1, 4, 3}},
      {texts.get(), -1, db::SORT_ASCENDING, {0, 1, 2, 3, 4, 5}},
      {texts.get(), 0, db::SORT_NONE, {0, 1, 2, 3, 4, 5}},
      {texts.get(), 1, db::SORT_ASCENDING, {0, 1, 2, 3, 4, 5}},  // no such column
      // "12 kg", "" and "0" are all 0 and keep their data order; nan after every number.
      {mixed.get(), 0, db::SORT_ASCENDING, {8, 2, 1, 3, 5, 9, 4, 6, 7, 0}},
      {mixed.get(), 0, db::SORT_DESCENDING, {7, 6, 4, 9, 1, 3, 5, 2, 8, 0}},
  };
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(db::row_order(*cases[i].result, cases[i].column, cases[i].direction, ""), cases[i].order) << "case " << i;
}

TEST(Row_Order, SortsOnlyTheFilteredRows) {
  auto r = make_result({{"name"}, {"n", Value_Kind::Number}},
                       {{"keep", "3"}, {"drop", "1"}, {"Keep", "2"}, {"KEEP", NUL}, {"keep", "2"}});
  EXPECT_EQ(db::row_order(*r, 1, db::SORT_ASCENDING, "kee"), (std::vector<int64_t>{2, 4, 0, 3}));
  EXPECT_EQ(db::row_order(*r, 1, db::SORT_DESCENDING, "kee"), (std::vector<int64_t>{0, 2, 4, 3}));
}

TEST(To_Tsv, ValuesHeadersAndRanges) {
  auto r = make_result({{"id"}, {"na\tme"}, {"v"}}, {{"1", "a\tb\nc", NUL}, {"2", "x\r\ny", "z"}, {"3", "", "w"}});
  const std::vector<int64_t> order = {2, 0, 1};
  struct Case {
    int64_t r0, r1, c0, c1;
    bool header;
    std::string text;
  };
  const Case cases[] = {
      {1, 1, 2, 2, false, ""},                         // one NULL cell
      {1, 1, 1, 1, false, "a b c"},                    // tab and line feed become spaces
      {0, 1, 0, 1, true, "id\tna me\n3\t\n1\ta b c"},  // two by two with headers, no final line feed
      {2, 2, 1, 2, false, "x  y\tz"},
      {0, 2, 0, 2, false, "3\t\tw\n1\ta b c\t\n2\tx  y\tz"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(db::to_tsv(*r, order, c.r0, c.r1, c.c0, c.c1, c.header), c.text) << c.r0 << c.r1 << c.c0 << c.c1;
}

// The plain reference: copies of the rows, filtered by lower-casing both sides' ASCII and
// searching, sorted with std::stable_sort on parsed numbers or texts, NULLs appended.
std::vector<int64_t> reference_order(const std::vector<std::vector<Value>> &rows, const std::vector<Value_Kind> &kinds,
                                     int64_t column, uint8_t direction, const std::string &filter) {
  std::string needle = suggest::lower_case(filter);
  auto fold = [](std::string s) {
    for (char &ch : s)
      if (ch >= 'A' && ch <= 'Z')
        ch = char(ch - 'A' + 'a');
    return s;
  };
  std::vector<int64_t> kept;
  for (size_t i = 0; i < rows.size(); i++) {
    bool match = filter.empty();
    for (const Value &v : rows[i]) match = match || (v && fold(*v).find(needle) != std::string::npos);
    if (match)
      kept.push_back(int64_t(i));
  }
  if (direction == 0 || column < 0)
    return kept;
  std::vector<int64_t> values, nulls;
  for (int64_t i : kept) (rows[size_t(i)][size_t(column)] ? values : nulls).push_back(i);
  auto number = [](const std::string &s) {
    try {
      size_t used = 0;
      double d = std::stod(s, &used);
      return used == s.size() && !std::isspace(uint8_t(s[0])) && s[0] != '+' ? d : 0.0;
    } catch (...) {
      return 0.0;
    }
  };
  std::stable_sort(values.begin(), values.end(), [&](int64_t a, int64_t b) {
    const std::string &x = *rows[size_t(a)][size_t(column)], &y = *rows[size_t(b)][size_t(column)];
    if (kinds[size_t(column)] == Value_Kind::Number)
      return direction == 1 ? number(x) < number(y) : number(y) < number(x);
    return direction == 1 ? x < y : y < x;
  });
  values.insert(values.end(), nulls.begin(), nulls.end());
  return values;
}

TEST(Row_Order, AgreesWithAPlainReferenceOnRandomResults) {
  std::mt19937 rng(118);
  const char *pieces[] = {"a", "B", "ab", "Ab", "é", "É", "Ж", "ж", "12", "-3.5", " kg", "0", "x", "\t", "1e2", "7"};
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  for (int round = 0; round < 300; round++) {
    const int columns = 1 + pick(4), count = pick(60);
    std::vector<db_test::Built_Column> cols;
    std::vector<Value_Kind> kinds;
    for (int c = 0; c < columns; c++) {
      kinds.push_back(pick(2) ? Value_Kind::Number : Value_Kind::Text);
      cols.push_back({"c" + std::to_string(c), kinds.back()});
    }
    std::vector<std::vector<Value>> rows(static_cast<size_t>(count));
    for (auto &row : rows)
      for (int c = 0; c < columns; c++) {
        if (pick(6) == 0) {
          row.push_back(NUL);
          continue;
        }
        std::string s;
        for (int k = pick(3); k >= 0; k--) s += pieces[pick(int(std::size(pieces)))];
        row.push_back(pick(8) == 0 ? "" : s);
      }
    auto r = make_result(cols, rows);
    std::string filter = pick(3) == 0 ? "" : pieces[pick(int(std::size(pieces)))];
    if (pick(2))
      filter = suggest::upper_case(filter);
    const int64_t column = pick(columns + 1) - 1;
    const uint8_t direction = uint8_t(pick(3));
    ASSERT_EQ(db::row_order(*r, column, direction, filter), reference_order(rows, kinds, column, direction, filter))
        << "round " << round << " filter '" << filter << "' column " << column << " direction " << int(direction);
  }
}

}  // namespace
