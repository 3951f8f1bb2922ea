#include "db/row_order.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "config/suggest.h"

namespace db {

namespace {

inline uint8_t fold_ascii(uint8_t b) { return uint8_t(b - 'A') < 26 ? uint8_t(b | 0x20) : b; }

// Whether `cell` contains `needle` (already lower case), the cell's ASCII letters folded.
bool contains_folded(std::string_view cell, std::string_view needle) {
  if (needle.size() > cell.size())
    return false;
  const auto *c = reinterpret_cast<const uint8_t *>(cell.data());
  const auto *n = reinterpret_cast<const uint8_t *>(needle.data());
  const size_t last = cell.size() - needle.size();
  const uint8_t first = n[0];
  for (size_t i = 0; i <= last; i++) {
    if (fold_ascii(c[i]) != first)
      continue;
    size_t k = 1;
    while (k < needle.size() && fold_ascii(c[i + k]) == n[k])
      k++;
    if (k == needle.size())
      return true;
  }
  return false;
}

// Numbers in ascending order; a NaN (the engine renders it "nan") after every other number, as the
// engine orders it, so that the order stays a strict weak one.
inline bool number_before(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return !std::isnan(a) && std::isnan(b);
  return a < b;
}

} // namespace

double sort_number(std::string_view text) {
  double value = 0;
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end)
    return 0;
  return value;
}

std::vector<int64_t> row_order(const Result &r, int64_t sort_column, uint8_t direction, std::string_view filter) {
  const int64_t columns = int64_t(r.columns.size());
  std::vector<int64_t> kept;
  kept.reserve(size_t(r.row_count));
  if (filter.empty()) {
    for (int64_t row = 0; row < r.row_count; row++)
      kept.push_back(row);
  } else {
    const std::string needle = config::lower_case(filter);
    for (int64_t row = 0; row < r.row_count; row++) {
      const Cell *cells = &r.cells[size_t(row * columns)];
      for (int64_t c = 0; c < columns; c++)
        if (!cells[c].null && contains_folded(cells[c].text, needle)) {
          kept.push_back(row);
          break;
        }
    }
  }
  if (direction == SORT_NONE || sort_column < 0 || sort_column >= columns)
    return kept;

  const bool number = r.columns[size_t(sort_column)].kind == Value_Kind::Number;
  std::vector<Sort_Key> keys;
  std::vector<int64_t> nulls;
  keys.reserve(kept.size());
  for (int64_t row : kept) {
    const Cell &cell = r.cell(row, sort_column);
    if (cell.null)
      nulls.push_back(row);
    else
      keys.push_back({row, number ? sort_number(cell.text) : 0, cell.text});
  }
  const bool up = direction == SORT_ASCENDING;
  if (keys.size() >= 2) {
    if (number)
      std::stable_sort(keys.begin(), keys.end(), [up](const Sort_Key &a, const Sort_Key &b) {
        return up ? number_before(a.number, b.number) : number_before(b.number, a.number);
      });
    else
      std::stable_sort(keys.begin(), keys.end(), [up](const Sort_Key &a, const Sort_Key &b) {
        return up ? a.text < b.text : b.text < a.text;
      });
  }
  std::vector<int64_t> order;
  order.reserve(kept.size());
  for (const Sort_Key &k : keys)
    order.push_back(k.row);
  order.insert(order.end(), nulls.begin(), nulls.end());
  return order;
}

void field(std::string &out, std::string_view text) {
  for (char ch : text)
    out.push_back(ch == '\t' || ch == '\n' || ch == '\r' ? ' ' : ch);
}

std::string to_tsv(const Result &r, std::span<const int64_t> order, int64_t first_row, int64_t last_row,
                   int64_t first_column, int64_t last_column, bool header) {
  std::string out;
  if (header) {
    for (int64_t c = first_column; c <= last_column; c++) {
      if (c > first_column)
        out.push_back('\t');
      field(out, r.columns[size_t(c)].name);
    }
    out.push_back('\n');
  }
  for (int64_t row = first_row; row <= last_row; row++) {
    if (row > first_row)
      out.push_back('\n');
    const int64_t data_row = order[size_t(row)];
    for (int64_t c = first_column; c <= last_column; c++) {
      if (c > first_column)
        out.push_back('\t');
      const Cell &cell = r.cell(data_row, c);
      if (!cell.null)
        field(out, cell.text);
    }
  }
  return out;
}

} // namespace db
