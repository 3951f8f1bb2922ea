// How a result grid shows and copies a result without touching it: the rows it shows, filtered and
// sorted, as a list of data-row indexes, and selected cells as tab-separated text.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/result.h"

namespace db {

// Sort directions a grid keeps.
constexpr uint8_t SORT_NONE = 0, SORT_ASCENDING = 1, SORT_DESCENDING = 2;

// The data rows shown, in display order. A row is kept when `filter` is empty or one of its
// non-NULL cells contains the filter (Unicode lower-cased) with the cell's ASCII letters compared
// in lower case. With a valid `sort_column` and a direction, the kept rows are stable-sorted by that
// column in its own type, NULL cells last either way: integers and decimals exactly, whatever their
// length; floating-point and untyped Number columns as doubles; intervals by their length in the
// engine's own normal form (months of 30 days, days of 24 hours); the rest bytewise.
std::vector<int64_t> row_order(const Result &result, int64_t sort_column, uint8_t direction, std::string_view filter);

// Appends one value: tabs, line feeds and carriage returns become spaces.
void field(std::string &out, std::string_view text);

// The display rows first_row..last_row and columns first_column..last_column (inclusive) as lines of
// tab-separated values, after a line of column names when `header`; no line feed after the last.
std::string to_tsv(const Result &result, std::span<const int64_t> order, int64_t first_row, int64_t last_row,
                   int64_t first_column, int64_t last_column, bool header);

// A Number cell's sort value: its text as a double when the whole text is one, else 0.
double sort_number(std::string_view text);

}  // namespace db
