/*
 * Turns the text cells of a result into an order of row indexes, filtered and sorted, and writes a
 * rectangle of that order as tab-separated text. The result itself is never changed or moved;
 * row_order hands back indexes into it, and to_tsv takes such a list to find the row behind each
 * position. Because cells hold only rendered text, sorting first picks a way to compare from the
 * column's kind and type name, then parses every non-null cell once into a key. Some keys are
 * views into the result's arena, so the result must outlive the sort.
 */
#include "db/row_order.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "suggest/suggest.h"

namespace db {

namespace {

// The unsigned subtraction wraps bytes below 'A' to large values, so one comparison tests both
// ends of the range. 'Q' (0x51) becomes 'q' (0x71); bytes of multi-byte UTF-8 characters stay as
// they are.
inline uint8_t fold_ascii(uint8_t b) { return uint8_t(b - 'A') < 26 ? uint8_t(b | 0x20) : b; }

// Whether `cell` contains `needle` (already lower case), the cell's ASCII letters folded.
bool contains_folded(std::string_view cell, std::string_view needle) {
  // Keeps the subtraction for `last` from wrapping. The needle must not be empty, as n[0] is read
  // below; row_order searches only when there is a filter.
  if (needle.size() > cell.size())
    return false;
  const auto *c = reinterpret_cast<const uint8_t *>(cell.data());
  const auto *n = reinterpret_cast<const uint8_t *>(needle.data());
  const size_t last = cell.size() - needle.size();
  const uint8_t first = n[0];
  for (size_t i = 0; i <= last; i++) {
    if (fold_ascii(c[i]) != first)
      continue;
    // The first byte has already matched, and i <= last keeps i + k inside the cell.
    size_t k = 1;
    while (k < needle.size() && fold_ascii(c[i + k]) == n[k]) k++;
    if (k == needle.size())
      return true;
  }
  return false;
}

// Numbers in ascending order; a NaN (the engine renders it "nan") after every other number, as the
// engine orders it, so that the order stays a strict weak one.
inline bool number_before(double a, double b) {
  // True only when b alone is NaN, so two NaNs tie. In a descending sort the arguments are swapped
  // and NaNs come first.
  if (std::isnan(a) || std::isnan(b))
    return !std::isnan(a) && std::isnan(b);
  return a < b;
}

// A decimal numeral compared exactly, whatever its length: an integer or DECIMAL column's text
// ("-0012.3400" and "-12.34" are equal). A text that is not one counts as 0, as for doubles.
struct Exact_Number {
  int sign = 0;               // -1, 0 or 1
  // Both views point into the cell's text; nothing is copied.
  std::string_view whole;     // the integer digits without leading zeros
  std::string_view fraction;  // the fraction digits without trailing zeros
};

// True for an empty text, which lets exact_number take ".5" and "5."; it rejects a text with no
// digits on either side itself.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// "-0012.3400" gives sign -1, whole "12" and fraction "34". Every early return leaves sign 0 and
// empty views, which is zero.
Exact_Number exact_number(std::string_view text) {
  Exact_Number n;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot),
                   fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction))
    return n;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // A zero keeps sign 0 even when written "-0.00", so it equals "0".
  if (whole.empty() && fraction.empty())
    return n;
  n.sign = negative ? -1 : 1;
  n.whole = whole;
  n.fraction = fraction;
  return n;
}

// -1, 0 or 1 as a is below, equal to or above b.
int compare_exact(const Exact_Number &a, const Exact_Number &b) {
  if (a.sign != b.sign)
    return a.sign < b.sign ? -1 : 1;
  // Without leading zeros, more integer digits mean a larger number, and equally long ones compare
  // as text. Fractions compare from the left: "5" is above "45" (0.5 > 0.45), and "3" is below
  // "34".
  int magnitude = 0;
  if (a.whole.size() != b.whole.size())
    magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
  else if (int c = a.whole.compare(b.whole))
    magnitude = c < 0 ? -1 : 1;
  else if (int f = a.fraction.compare(b.fraction))
    magnitude = f < 0 ? -1 : 1;
  // Below zero the larger magnitude is the smaller number: -12 against -3 has magnitude 1, so the
  // answer is -1.
  return a.sign < 0 ? -magnitude : magnitude;
}

// An INTERVAL's text as the engine writes it ("1 year 2 months -3 days 04:05:06.5") in the
// engine's own normal form, whose order is its ORDER BY: days carried into months of 30 days and
// microseconds into days and months, each carry truncated towards zero, then compared as
// (months, days, microseconds). A text that is not one counts as the zero interval.
struct Interval_Length {
  // The defaulted comparison goes through the fields in declaration order, so months must stay
  // first and micros last.
  __int128 months = 0, days = 0, micros = 0;
  auto operator<=>(const Interval_Length &) const = default;
};

// Reads an optional sign and at most 30 digits, which fit in 128 bits. The text is advanced only
// on success.
bool read_integer(std::string_view &s, __int128 &out) {
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+'))
    negative = s[i++] == '-';
  const size_t first = i;
  __int128 v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - first < 30) v = v * 10 + (s[i++] - '0');
  if (i == first)
    return false;
  out = negative ? -v : v;
  s.remove_prefix(i);
  return true;
}

// Each pass reads a number, then either the rest of a clock time or a unit word. "1 year 2 months
// -3 days 04:05:06.5" gives 14 months, -3 days and 14706500000 microseconds.
Interval_Length interval_length(std::string_view text) {
  constexpr __int128 MICROS_PER_DAY = __int128(86400) * 1000000, DAYS_PER_MONTH = 30,
                     MICROS_PER_MONTH = MICROS_PER_DAY * DAYS_PER_MONTH;
  __int128 months = 0, days = 0, micros = 0;
  std::string_view s = text;
  while (!s.empty()) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.empty())
      break;
    std::string_view rest = s;
    __int128 value = 0;
    if (!read_integer(rest, value))
      return {};
    if (!rest.empty() && rest.front() == ':') {
      // [-]hours:minutes:seconds[.fraction]
      const bool negative = s.front() == '-';
      // The sign comes from the text because "-00:00:01" reads as 0 hours and would lose it; it is
      // applied to the whole time below.
      __int128 hours = value < 0 ? -value : value, minutes = 0, seconds = 0, fraction = 0;
      rest.remove_prefix(1);
      if (!read_integer(rest, minutes) || rest.empty() || rest.front() != ':')
        return {};
      rest.remove_prefix(1);
      if (!read_integer(rest, seconds))
        return {};
      if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        int digits = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
          // Digits past the sixth are dropped but still counted and consumed.
          if (digits++ < 6)
            fraction = fraction * 10 + (rest.front() - '0');
          rest.remove_prefix(1);
        }
        // Pads to microseconds: ".5" becomes 500000.
        for (; digits < 6; digits++) fraction *= 10;
      }
      const __int128 total = ((hours * 60 + minutes) * 60 + seconds) * 1000000 + fraction;
      micros += negative ? -total : total;
      s = rest;
      continue;
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    size_t word = 0;
    while (word < rest.size() && rest[word] >= 'a' && rest[word] <= 'z') word++;
    const std::string_view unit = rest.substr(0, word);
    // Prefixes cover singular, plural and short forms, such as "mon", "mons" and "months".
    if (unit.starts_with("year"))
      months += value * 12;
    else if (unit.starts_with("mon"))
      months += value;
    else if (unit.starts_with("day"))
      days += value;
    else
      return {};
    s = rest.substr(word);
  }
  // 45 days become 1 month and 15 days, -45 days become -1 month and -15 days, and 25:00:00
  // becomes 1 day and one hour.
  const __int128 months_from_days = days / DAYS_PER_MONTH, months_from_micros = micros / MICROS_PER_MONTH;
  days -= months_from_days * DAYS_PER_MONTH;
  micros -= months_from_micros * MICROS_PER_MONTH;
  const __int128 days_from_micros = micros / MICROS_PER_DAY;
  micros -= days_from_micros * MICROS_PER_DAY;
  return {months + months_from_days + months_from_micros, days + days_from_micros, micros};
}

// How a column's cells compare.
enum class Sort_Kind { Text, Double, Exact, Interval };

Sort_Kind sort_kind(const Column &column) {
  if (column.kind == Value_Kind::Number) {
    // These types can hold more digits than a double keeps: 9007199254740992 and 9007199254740993
    // would tie. A numeric type under an alias does not match by name and is compared as a double.
    static constexpr std::string_view EXACT[] = {"TINYINT",  "SMALLINT", "INTEGER", "BIGINT",   "UTINYINT", "USMALLINT",
                                                 "UINTEGER", "UBIGINT",  "HUGEINT", "UHUGEINT", "DECIMAL",  "BIGNUM"};
    for (std::string_view name : EXACT)
      if (column.type_name == name)
        return Sort_Kind::Exact;
    return Sort_Kind::Double;
  }
  // INTERVAL has the Text kind, so it is recognised by name.
  return column.type_name == "INTERVAL" ? Sort_Kind::Interval : Sort_Kind::Text;
}

// Stable-sorts the keys made from the rows' cells by `before`, in either direction.
template <typename Key, typename Make, typename Before>
void sort_rows(std::vector<int64_t> &rows, Make make, Before before, bool up) {
  std::vector<std::pair<Key, int64_t>> keys;
  keys.reserve(rows.size());
  for (int64_t row : rows) keys.emplace_back(make(row), row);
  // Descending swaps the arguments instead of reversing the sorted list, so ties keep their
  // earlier order in both directions.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
    return up ? before(a.first, b.first) : before(b.first, a.first);
  });
  for (size_t i = 0; i < keys.size(); i++) rows[i] = keys[i].second;
}

}  // namespace

// The whole text must parse: "12abc", an empty text or a value out of a double's range counts as
// 0.
double sort_number(std::string_view text) {
  double value = 0;
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end)
    return 0;
  return value;
}

// A row passes the filter when any non-null cell contains it. Without a direction or a valid sort
// column, the rows stay in result order.
std::vector<int64_t> row_order(const Result &r, int64_t sort_column, uint8_t direction, std::string_view filter) {
  const int64_t columns = int64_t(r.columns.size());
  std::vector<int64_t> kept;
  kept.reserve(size_t(r.row_count));
  if (filter.empty()) {
    for (int64_t row = 0; row < r.row_count; row++) kept.push_back(row);
  } else {
    // Lowered once here, since contains_folded folds only the cell's side.
    const std::string needle = suggest::lower_case(filter);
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

  const Sort_Kind kind = sort_kind(r.columns[size_t(sort_column)]);
  std::vector<int64_t> values, nulls;
  values.reserve(kept.size());
  // Nulls are set apart because their empty text would otherwise sort as an empty string or zero.
  for (int64_t row : kept) (r.cell(row, sort_column).null ? nulls : values).push_back(row);
  const bool up = direction == SORT_ASCENDING;
  auto text_of = [&](int64_t row) { return r.cell(row, sort_column).text; };
  if (values.size() >= 2) {
    switch (kind) {
    case Sort_Kind::Double:
      sort_rows<double>(
          values, [&](int64_t row) { return sort_number(text_of(row)); }, number_before, up);
      break;
    case Sort_Kind::Exact:
      sort_rows<Exact_Number>(
          values, [&](int64_t row) { return exact_number(text_of(row)); },
          [](const Exact_Number &a, const Exact_Number &b) { return compare_exact(a, b) < 0; }, up);
      break;
    case Sort_Kind::Interval:
      sort_rows<Interval_Length>(
          values, [&](int64_t row) { return interval_length(text_of(row)); },
          [](const Interval_Length &a, const Interval_Length &b) { return a < b; }, up);
      break;
    case Sort_Kind::Text:
      // Compares bytes, so "Z" comes before "a".
      sort_rows<std::string_view>(
          values, text_of, [](std::string_view a, std::string_view b) { return a < b; }, up);
      break;
    }
  }
  // Nulls end up last in both directions, in their original order.
  values.insert(values.end(), nulls.begin(), nulls.end());
  return values;
}

// Tabs and line breaks become spaces, one for one, so a cell cannot spill into another column or
// row.
void field(std::string &out, std::string_view text) {
  for (char ch : text) out.push_back(ch == '\t' || ch == '\n' || ch == '\r' ? ' ' : ch);
}

// Both ranges are inclusive, and rows are positions in `order`, not row numbers of the result. No
// line break follows the last row.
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
      // A null leaves its field empty, like an empty string; its tab is already written, so the
      // columns stay aligned.
      if (!cell.null)
        field(out, cell.text);
    }
  }
  return out;
}

}  // namespace db
