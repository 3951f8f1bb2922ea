/*
 * Runs a SUMMARIZE query on a chosen table or view and draws its columns with expandable details:
 * a histogram plus statistics for numbers and dates, or the most frequent values for other kinds.
 * db_summary_show records the choice, draw_summary starts the query when it next draws, and
 * db_summary_poll collects the finished job and starts the next waiting detail. One job runs at a
 * time, and current tells whether it is the summary (-1) or the detail at that index. columns and
 * details run in parallel by index. The height functions repeat the pixel sums of the drawing
 * code, so both must change together.
 */
#include "app/database/database_summary.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/database/database_attach.h"
#include "app/database/database_tree.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "db/db.h"
#include "db/quote.h"
#include "db/result.h"
#include "db/split.h"
#include "icons/icons.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/scrollbar.h"
#include "ui/widgets.h"

namespace app {

// Defaulted out of line, after db/result.h is included, so the code that destroys an owned result
// is generated where its type is complete.
Summary_Detail::Summary_Detail() = default;
Summary_Detail::~Summary_Detail() = default;
Summary_Detail::Summary_Detail(Summary_Detail &&) noexcept = default;
Summary_Detail &Summary_Detail::operator=(Summary_Detail &&) noexcept = default;
Db_Summary::Db_Summary() = default;
Db_Summary::~Db_Summary() = default;

namespace {

constexpr int BINS = 30;
constexpr int TOP_VALUES = 10;
constexpr uint16_t ICON_TABLE = 690, ICON_VIEW = 691, ICON_ERROR = 647;

// A number read from the whole text; false when any of it is not part of the number.
bool parse_number(std::string_view text, double &out) {
  if (text.empty())
    return false;
  // strtod needs a terminating NUL, which a string_view does not promise, hence the copy. On
  // "12abc" out is still set to 12 although the answer is false, so callers must not use out after
  // a failure.
  const std::string s(text);
  char *end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

// The number at the start of a text (0 when there is none).
double parse_prefix(std::string_view text) {
  const std::string s(text);
  return std::strtod(s.c_str(), nullptr);
}

// Reads leading digits and stops at the first other character, so "1.5" gives 1. Empty,
// non-numeric or overflowing text gives 0, because from_chars leaves v untouched on failure.
int64_t parse_int(std::string_view text) {
  int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::string summary_first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// The error of a finished job: its own, the first statement's, or "Cancelled" when no statement ran.
std::string summary_error(const db::Job &job) {
  if (!job.error.empty())
    return job.error;
  for (const db::Statement_Result &r : job.results)
    if (!r.error.empty())
      return r.error;
  // No results counts as an error, so a caller that gets an empty string back may rely on at least
  // one result being there.
  return job.results.empty() ? "Cancelled" : "";
}

// Reads the two statements of detail_sql in order: first the quantiles and minimum, then one row
// per bin with its upper edge and count. The caller must have checked that there are two results.
// With no bin rows, d.bins stays empty and the drawing shows the all-null message.
void histogram_from(Summary_Detail &d, db::Job &job) {
  const db::Result *first = job.results[0].result.get();
  double minimum = INFINITY;
  if (first && first->row_count > 0 && first->columns.size() >= 3) {
    const bool a = parse_number(first->cell(0, 0).text, d.q05), b = parse_number(first->cell(0, 1).text, d.q95);
    d.quantiles_ok = a && b;
    // A failed parse may have written a partial number, so the minimum goes back to infinity,
    // which loses against the bin edge in the std::min below.
    if (!parse_number(first->cell(0, 2).text, minimum))
      minimum = INFINITY;
  }
  const db::Result *bins = job.results[1].result.get();
  if (!bins || bins->row_count == 0 || bins->columns.size() < 2)
    return;
  for (int64_t r = 0; r < bins->row_count; r++)
    d.bins.push_back({parse_prefix(bins->cell(r, 0).text), parse_int(bins->cell(r, 1).text)});
  // Bins carry upper edges alone, so the width comes from the first two. Edges 10, 20, 30 with
  // minimum 3 give width 10, lo = min(3, 0) = 0 and hi = 30. A single bin at 7 with minimum 7 gets
  // width 1 and lo = 6, so the range does not collapse to nothing.
  d.width = d.bins.size() > 1 ? d.bins[1].upper - d.bins[0].upper : 1;
  d.lo = std::min(minimum, d.bins[0].upper - d.width);
  d.hi = d.bins.back().upper;
}

void top_values_from(Summary_Detail &d, db::Job &job) {
  // The detail takes over the result from the job, which is destroyed right after this, so the
  // cell texts read below stay alive with the detail.
  d.result = std::move(job.results[0].result);
  const db::Result *r = d.result.get();
  if (!r || r->columns.size() < 2)
    return;
  for (int64_t i = 0; i < r->row_count; i++)
    d.top.push_back({r->cell(i, 0).text, r->cell(i, 0).null, parse_int(r->cell(i, 1).text)});
}

// Turns the SUMMARIZE result into one Summary_Column per row. Result columns are found by name
// rather than position; one that is absent keeps index -1 and reads as empty text, which stat_rows
// then leaves out. null_percentage is a view into the cell text, so s.result must live as long as
// s.columns.
void build_columns(Db_Summary &s) {
  const db::Result *r = s.result.get();
  if (!r)
    return;
  static constexpr const char *NAMES[] = {"column_name",   "column_type", "min", "max", "avg",
                                          "std",           "q25",         "q50", "q75", "null_percentage",
                                          "approx_unique", "count"};
  int index[12];
  for (int k = 0; k < 12; k++) {
    index[k] = -1;
    for (size_t c = 0; c < r->columns.size(); c++)
      if (r->columns[c].name == NAMES[k]) {
        index[k] = int(c);
        break;
      }
  }
  auto text = [&](int64_t row, int k) { return index[k] < 0 ? std::string_view() : r->cell(row, index[k]).text; };
  for (int64_t row = 0; row < r->row_count; row++) {
    Summary_Column c;
    c.name = text(row, 0);
    c.type = text(row, 1);
    c.min = text(row, 2);
    c.max = text(row, 3);
    c.avg = text(row, 4);
    c.std = text(row, 5);
    c.q25 = text(row, 6);
    c.q50 = text(row, 7);
    c.q75 = text(row, 8);
    c.null_percentage = text(row, 9);
    if (c.null_percentage.ends_with('%'))
      c.null_percentage.remove_suffix(1);
    c.approx_unique = parse_int(text(row, 10));
    c.kind = column_kind(c.type);
    s.columns.push_back(c);
  }
  // The count is the same table-wide figure on each row, so the first row is enough. It is later
  // the denominator for the shares of the top values.
  s.row_count = r->row_count > 0 ? parse_int(text(0, 11)) : 0;
  // Gives each column its own detail at the same index; summary_next and the drawing code index
  // both vectors with one number.
  s.details.resize(s.columns.size());
}

void detail_free(Summary_Detail &d) { d = Summary_Detail(); }

}  // namespace

// Creates the summary on first use. The tree holds it through a raw pointer, and
// db_summary_destroy has to release it.
Db_Summary &db_summary(App_Window *w) {
  Db_Tree &tree = db_tree(w);
  if (!tree.summary)
    tree.summary = new Db_Summary;
  return *tree.summary;
}

void db_summary_destroy(App_Window *w) {
  if (!w->db_tree || !w->db_tree->summary)
    return;
  Db_Summary *s = w->db_tree->summary;
  // The job goes before the session it was started on, and the pointer in the tree is cleared last
  // so that db_summary_poll finds nothing to work on afterwards.
  db::job_destroy(s->job);
  s->job = nullptr;
  db::session_destroy(s->session);
  s->session = nullptr;
  summary_clear(*s);
  delete s;
  w->db_tree->summary = nullptr;
}

// Drops what belongs to the current table but leaves job, session, start and current alone;
// callers deal with those themselves.
void summary_clear(Db_Summary &s) {
  s.result.reset();
  for (Summary_Detail &d : s.details) detail_free(d);
  s.details.clear();
  s.columns.clear();
  s.name.clear();
  s.object_name.clear();
  s.title.clear();
  s.error.clear();
}

void db_summary_show(App_Window *w, const Db_Row &row) {
  Db_Tree &tree = db_tree(w);
  Db_Summary &s = db_summary(w);
  // Done before the early return below, so choosing the table already shown still opens a
  // collapsed pane.
  tree.collapsed[int(Db_Pane::Summary)] = false;
  const std::string name = qualified_name(row);
  // The same table keeps its loaded columns and details, unless the summary failed, in which case
  // choosing it again retries.
  if (name == s.name && s.error.empty())
    return;
  // The old job has to go before the state is reset; otherwise db_summary_poll would file its
  // result under the new table.
  db::job_destroy(s.job);
  s.job = nullptr;
  summary_clear(s);
  s.name = name;
  s.object_name = std::string(row.table);
  s.title = std::string(row.database) + "." + std::string(row.schema) + "." + std::string(row.table);
  s.is_view = row.is_view;
  // Nothing is queried here. The flag is picked up by summary_begin when the pane is drawn, which
  // is why a frame is requested at the end.
  s.start = true;
  s.current = -1;
  s.expanded = true;
  s.row_count = 0;
  s.scroll = 0;
  s.scrollbar = {};
  if (w->platform)
    w->platform->wants_frame = true;
}

// Starts sql on the summary's own session, which is created once and reused. s.job is overwritten
// without being released, so it must be null on entry: db_summary_show destroys it before setting
// start, and summary_next returns while one exists.
void summary_run(App_Window *, Db_Summary &s, std::string_view sql) {
  if (!s.session)
    s.session = db::session_make(db_instance());
  // The text is split into statements, and job.results follows them; db_summary_poll tells a
  // histogram from top values by their number.
  const std::pmr::vector<db::Span> spans = db::split(sql);
  const std::vector<db::Span> list(spans.begin(), spans.end());
  s.job = db::run(s.session, sql, list, db_wake, nullptr, "");
}

void summary_begin(App_Window *w, Db_Summary &s) {
  if (!s.start)
    return;
  s.start = false;
  // s.name is placed in the SQL as it stands, so it must already be a properly quoted, qualified
  // name.
  summary_run(w, s, "SUMMARIZE " + s.name + ";");
}

// Starts the first open detail that has not been loaded, going by column order and not by click
// order. While a job runs this does nothing; the poll calls it again once that job is done. A
// detail closed before its turn is skipped until it is reopened. The states are 0 waiting, 1
// running, 2 loaded and 3 failed.
void summary_next(App_Window *w, Db_Summary &s) {
  if (s.job)
    return;
  for (size_t i = 0; i < s.details.size(); i++) {
    Summary_Detail &d = s.details[i];
    if (d.open && d.state == 0) {
      d.state = 1;
      s.current = int64_t(i);
      summary_run(w, s, detail_sql(s.columns[i].name, s.columns[i].kind, s.name));
      return;
    }
  }
}

void db_summary_poll(App_Window *w) {
  if (!w->db_tree || !w->db_tree->summary)
    return;
  Db_Summary &s = *w->db_tree->summary;
  // The job's results and error may be read only after done is seen as true, so this check stays
  // ahead of them.
  if (!s.job || !s.job->done.load(std::memory_order_acquire))
    return;
  db::Job &job = *s.job;
  const std::string error = summary_error(job);
  if (s.current >= 0) {
    Summary_Detail &d = s.details[size_t(s.current)];
    // Cleared before summary_next runs at the end, since that call may set it to another detail.
    s.current = -1;
    if (!error.empty()) {
      d.state = 3;
      d.error = error;
    } else {
      d.state = 2;
      // detail_sql writes two statements for numbers and dates and one for other kinds, so the
      // count of results identifies the query.
      if (job.results.size() == 2)
        histogram_from(d, job);
      else if (job.results.size() == 1)
        top_values_from(d, job);
    }
  } else if (!error.empty()) {
    s.error = error;
  } else {
    // results cannot be empty here, because summary_error reports that case as "Cancelled".
    s.result = std::move(job.results.back().result);
    build_columns(s);
  }
  // Results have been moved out by now, and the job must be released and nulled before
  // summary_next, which refuses to start anything while s.job is set. The job reference above is
  // dead from here on.
  db::job_destroy(s.job);
  s.job = nullptr;
  summary_next(w, s);
}

// Sorts a type name into the kind that decides its icon, its detail query and its drawing.
// Surrounding blanks and letter case are ignored, and names that match no list, such as VARCHAR or
// ENUM, count as text.
Column_Kind column_kind(std::string_view type) {
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t' || type.front() == '\n')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t' || type.back() == '\n')) type.remove_suffix(1);
  std::string t(type);
  for (char &c : t)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  // Tested before the parameters are cut off, so that INTEGER[] or DECIMAL(18,3)[] is a list and
  // not a number.
  if (!t.empty() && t.back() == ']')
    return Column_Kind::Nested;
  // Drops parameters: DECIMAL(18,3) becomes DECIMAL and STRUCT(a INTEGER) becomes STRUCT.
  const std::string base = t.substr(0, t.find('('));
  auto is = [&](std::initializer_list<const char *> names) {
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return base == n; });
  };
  if (is({"STRUCT", "JSON", "UNION", "VARIANT", "MAP"}))
    return Column_Kind::Nested;
  if (is({"BLOB", "BIT"}))
    return Column_Kind::Binary;
  // The prefix test also takes in longer names such as TIMESTAMP WITH TIME ZONE and TIMESTAMP_NS.
  // A plain TIME does not match and ends up as text.
  if (base == "DATE" || (base.size() >= 9 && base.starts_with("TIMESTAMP")))
    return Column_Kind::Temporal;
  if (base == "BOOLEAN")
    return Column_Kind::Boolean;
  if (is({"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT", "UTINYINT", "USMALLINT", "UINTEGER", "UBIGINT",
          "UHUGEINT", "FLOAT", "DOUBLE", "DECIMAL", "BIGNUM"}))
    return Column_Kind::Number;
  return Column_Kind::Text;
}

// Builds the detail query for one column. The column name is quoted here, with inner quotes
// doubled, so a"b becomes "a""b"; table is inserted unchanged and must come already quoted.
std::string detail_sql(std::string_view column, Column_Kind kind, std::string_view table) {
  std::string c = "\"";
  for (char ch : column) {
    c += ch;
    if (ch == '"')
      c += '"';
  }
  c += '"';
  const std::string t(table);
  if (kind == Column_Kind::Number || kind == Column_Kind::Temporal) {
    const bool number = kind == Column_Kind::Number;
    // Dates are cast to TIMESTAMP so that epoch can turn the minimum and the bin edges into
    // seconds, the unit temporal_label expects.
    const std::string v = number ? c : c + "::TIMESTAMP";
    const std::string d = c + "::DOUBLE";
    // Dates have no quantiles here, but two NULLs hold their places so the minimum stays in the
    // third column, where histogram_from reads it.
    const std::string quantiles =
        number ? "approx_quantile(" + d + ", 0.05), approx_quantile(" + d + ", 0.95)" : std::string("NULL, NULL");
    const std::string minimum = number ? "min(" + d + ")" : "epoch(min(" + v + "))";
    const char *keys = number ? "unnest(map_keys(h))::DOUBLE" : "epoch(unnest(map_keys(h)))";
    // The inner query yields a map h from upper bin edge to count, and the two unnest calls spread
    // it into rows of edge and count. The bin edges come from the column's own minimum and
    // maximum.
    std::string out = "SELECT " + quantiles + ", " + minimum + " FROM " + t + ";\nSELECT " + keys +
                      " AS upper, unnest(map_values(h)) AS n FROM (\n\tSELECT histogram(" + v +
                      ", (SELECT equi_width_bins(min(" + v + "), max(" + v + "), " + std::to_string(BINS) +
                      ", true) FROM " + t + ")) AS h FROM " + t + "\n);";
    return out;
  }
  // NULL forms a group of its own and is counted like a value. Ordering by value after the count
  // makes ties come out in the same order on each run.
  return "SELECT " + c + "::VARCHAR AS value, count(*) AS n FROM " + t +
         " GROUP BY value ORDER BY n DESC, value NULLS LAST LIMIT " + std::to_string(TOP_VALUES) + ";";
}

// Lists the statistics from top to bottom as drawn, leaving out empty ones. detail_height
// multiplies the number of rows by their height, so whatever is added here also makes the block
// taller.
std::vector<Stat_Row> stat_rows(const Summary_Column &c, const Summary_Detail &d) {
  std::vector<Stat_Row> out;
  auto add = [&](const char *label, std::string value) {
    if (!value.empty())
      out.push_back({label, std::move(value)});
  };
  const bool number = c.kind == Column_Kind::Number;
  double parsed = 0;
  add("max", std::string(c.max));
  add("min", std::string(c.min));
  if (number && d.quantiles_ok)
    add("5th %", format_stat(d.q05));
  add("25th %", std::string(c.q25));
  add("50th % (median)", std::string(c.q50));
  add("75th %", std::string(c.q75));
  if (number && d.quantiles_ok)
    add("95th %", format_stat(d.q95));
  if (number && parse_number(c.avg, parsed))
    add("mean", format_stat(parsed));
  if (number && parse_number(c.std, parsed))
    add("standard deviation", format_stat(parsed));
  add("distinct values", group_digits(c.approx_unique));
  add("null", null_percent(c.null_percentage));
  return out;
}

// Puts a comma wherever the digits left are a multiple of three: for 1234567 that is before the
// second digit (6 left) and the fifth (3 left), giving 1,234,567. The magnitude is taken in
// unsigned arithmetic because the smallest int64_t has no positive counterpart.
std::string group_digits(int64_t n) {
  const uint64_t magnitude = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i && (digits.size() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string format_stat(double v) {
  if (std::isnan(v))
    return "NaN";
  if (std::isinf(v))
    return v > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  // Whole numbers print without decimals; the limit keeps the cast to long long well inside its
  // range.
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%lld", (long long)v);
    return buffer;
  }
  // Three decimals with trailing zeros removed: 2.5 goes through "2.500" to "2.5", and 12.3456
  // becomes "12.346". Smaller values would lose their digits that way, so they get three
  // significant digits below, as in 0.00012345 to "0.000123".
  if (std::fabs(v) >= 0.001) {
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.')
      s.pop_back();
    return s;
  }
  std::snprintf(buffer, sizeof buffer, "%.3g", v);
  return buffer;
}

std::string null_percent(std::string_view text) {
  std::string s(text);
  // Zeros are stripped only after a decimal point, so "12.50" becomes "12.5%" and "0.00" becomes
  // "0%" while "100" keeps its zeros. Empty text reads as "0%".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.')
      s.pop_back();
  }
  if (s.empty())
    s = "0";
  return s + "%";
}

std::vector<double> nice_ticks(double lo, double hi) {
  // Written as a negation so that a NaN bound is caught too. The result then holds the single
  // value lo, so callers can still use back().
  if (!(hi > lo))
    return {lo};
  // Aims at about three steps, rounding a third of the range up to 1, 2 or 5 times a power of ten.
  // For 3 to 47 that is 14.67, so p is 10, the step is 20 and the ticks are 20 and 40. Rounding up
  // adds a factor of 2.5 at most, which keeps the step shorter than the range, so at least one
  // tick falls inside.
  const double raw = (hi - lo) / 3;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * p;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) {
      step = m * p;
      break;
    }
  std::vector<double> out;
  const double first = std::ceil(lo / step);
  for (double k = first;; k += 1) {
    // Multiplying afresh avoids the error that repeated adding would build up. The small slack
    // keeps a last tick that rounding pushed just past hi, and the size cap ends the loop whatever
    // the bounds are.
    double tick = step * k;
    if (tick > hi + step * 1e-9 || out.size() > 1000)
      break;
    // Rounding noise around zero would otherwise show up in the label.
    if (std::fabs(tick) < step * 1e-9)
      tick = 0;
    out.push_back(tick);
  }
  return out;
}

std::string temporal_label(double seconds, double span) {
  // Rounds down before the cast, which would cut towards zero: -0.5 seconds must fall in
  // 1969-12-31 23:59, not in 1970.
  const time_t t = time_t(std::floor(seconds));
  struct tm utc {};
  gmtime_r(&t, &utc);
  char buffer[64];
  // From two days (172800 seconds) of axis range upwards the date alone is shown; below that
  // neighbouring labels could share a date, so the UTC time is added.
  if (span >= 172800)
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min);
  return buffer;
}

}  // namespace app

namespace app {

std::string value_share(int64_t n, int64_t row_count) {
  if (row_count < 1)
    return "–";
  const double pct = double(n) * 100 / double(row_count);
  // A value that does occur should not read as 0%: 3 of 1000 rows is 0.3 and shows "<1%", while 5
  // of 1000 is 0.5 and rounds to "1%".
  if (n >= 1 && pct < 0.5)
    return "<1%";
  return std::to_string(int64_t(std::round(pct))) + "%";
}

std::string axis_text(const Summary_Column &c, const Summary_Detail &d, double v) {
  return c.kind == Column_Kind::Temporal ? temporal_label(v, d.hi - d.lo) : format_stat(v);
}

std::string bin_tip(const Summary_Column &c, const Summary_Detail &d, size_t i) {
  // A bin starts where the one before it ended, and the first starts at d.lo. If the whole range
  // is a single point, the tooltip names that point instead of a range.
  const double lower = i ? d.bins[i - 1].upper : d.lo;
  const std::string range = d.hi > d.lo ? axis_text(c, d, lower) + " – " + axis_text(c, d, d.bins[i].upper)
                                        : axis_text(c, d, d.bins[i].upper);
  return range + "\n" + group_digits(d.bins[i].n) + (d.bins[i].n == 1 ? " row" : " rows");
}

}  // namespace app

// ---- Drawing -------------------------------------------------------------------------------------

namespace app {

namespace {

constexpr float ROW = 22;

// Bundles the draw list, palette and base text size so the helpers share one way to draw and
// measure text. A null font falls back to ImGui's current one in both methods, which keeps
// measured widths in line with what is drawn.
struct Pen {
  ImDrawList *dl;
  const theme::Palette &p;
  float size;  // the interface size
  void text(ImFont *font, float px, uint32_t rgb, std::string_view t, float x, float y, float alpha = 1) const {
    ui::add_text_px(dl, font ? font : ImGui::GetFont(), ui::gui_color(rgb, alpha), t, px, x, y);
  }
  float width(ImFont *font, float px, std::string_view t) const {
    ImFont *f = font ? font : ImGui::GetFont();
    return f->CalcTextSizeA(px, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
  }
};

ImFont *regular() { return platform::gui_shared.font; }
ImFont *italic() { return platform::gui_shared.ui_italic ? platform::gui_shared.ui_italic : regular(); }
ImFont *bold() { return platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : regular(); }

// Height below a column's row, which must equal what draw_summary uses. The first statistic sits
// at 10 + 126 + 12 + 20 = 168 with a plot and at 10 + 24 + 12 + 20 = 66 without; 172 and 70 add 4
// pixels to each. Top values take 8 + 24 per row + 18 for the footer, which leaves 14 of the 40 as
// a margin.
float detail_height(const Db_Summary &s, size_t i) {
  const Summary_Detail &d = s.details[i];
  if (!d.open)
    return 0;
  if (d.state != 2)
    return 32;
  const Column_Kind k = s.columns[i].kind;
  if (k == Column_Kind::Number || k == Column_Kind::Temporal) {
    const bool any = std::any_of(d.bins.begin(), d.bins.end(), [](const Summary_Bin &b) { return b.n > 0; });
    return (any ? 172 : 70) + 20 * float(stat_rows(s.columns[i], d).size()) + 10;
  }
  return 24 * float(d.top.size()) + 40;
}

// Total height for scrolling, tested in the same order as the branches in draw_summary. The table
// row takes 22 pixels plus a gap of 8, and a progress or error line adds another 22 to make 52.
float content_height(const Db_Summary &s) {
  if (!s.expanded)
    return 30;
  if (s.job && s.current < 0)
    return 52;
  if (!s.error.empty())
    return 52;
  float h = 30;
  for (size_t i = 0; i < s.columns.size(); i++) h += ROW + detail_height(s, i);
  return h;
}

bool hovered_rect(float x0, float y0, float x1, float y1) {
  // The last argument turns off clipping to the current clip rectangle, so the corners are tested
  // as given.
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
         ImGui::IsMouseHoveringRect(ImVec2(x0, y0), ImVec2(x1, y1), false);
}

// Draws a clock for dates, a switch for booleans and a short text for the rest. A kind must either
// draw and return inside the switch or set label, which is measured after it.
void kind_icon(const Pen &pen, Column_Kind k, float cx, float cy) {
  const uint32_t ink = ui::gui_color(pen.p.overlay2);
  const char *label = nullptr;
  float scale = 0.78f;
  switch (k) {
  case Column_Kind::Text:
    label = "T";
    scale = 1;
    break;
  case Column_Kind::Number: label = "123"; break;
  case Column_Kind::Nested: label = "{}"; break;
  case Column_Kind::Binary: label = "01"; break;
  case Column_Kind::Temporal:
    pen.dl->AddCircle(ImVec2(cx, cy), 6, ink, 0, 1.2f);
    pen.dl->AddLine(ImVec2(cx, cy), ImVec2(cx, cy - 3.5f), ink, 1.2f);
    pen.dl->AddLine(ImVec2(cx, cy), ImVec2(cx + 2.5f, cy + 1.5f), ink, 1.2f);
    return;
  case Column_Kind::Boolean:
    pen.dl->AddRect(ImVec2(cx - 7, cy - 4), ImVec2(cx + 7, cy + 4), ink, 4, 0, 1.2f);
    pen.dl->AddCircleFilled(ImVec2(cx + 3, cy), 2.2f, ink);
    return;
  }
  const float px = pen.size * scale;
  const float w = pen.width(regular(), px, label);
  pen.text(regular(), px, pen.p.overlay2, label, cx - w / 2, cy - px / 2 - 1);
}

// A histogram block at (x, top): 126 px of plot and axes; the bin under the pointer gets a tooltip.
void draw_histogram(App_Window *w, const Pen &pen, const Summary_Column &c, const Summary_Detail &d, float x, float top,
                    float right) {
  const float tick_px = pen.size * 0.85f;
  std::vector<double> density(d.bins.size());
  double Y = 1;
  for (size_t i = 0; i < d.bins.size(); i++) {
    const double lower = i ? d.bins[i - 1].upper : d.lo;
    const double span = d.bins[i].upper - lower;
    // Bar height is count per standard width, so a bin of another width is not over- or
    // understated: 30 rows in a span of 5 with d.width 10 count as 60. A bin without span uses its
    // plain count.
    density[i] = span > 0 ? double(d.bins[i].n) * d.width / span : double(d.bins[i].n);
    Y = std::max(Y, density[i]);
  }
  const std::vector<double> yticks = nice_ticks(0, Y);
  // Y starts at 1, so this is never zero as a divisor, and the last tick may lie a rounding error
  // above Y.
  const double scale_top = std::max(Y, yticks.back());
  float label_w = 0;
  for (double t : yticks) label_w = std::max(label_w, pen.width(regular(), tick_px, group_digits(int64_t(t))));
  // The plot's left edge moves right with the widest tick label, which is why the labels are
  // measured before anything is drawn.
  const float px0 = x + 52 + label_w + 8, px1 = right, py0 = top + 4, py1 = top + 96, ph = 92;
  for (double t : yticks) {
    const float yy = py1 - float(t / scale_top) * ph;
    pen.dl->AddRectFilled(ImVec2(px0, yy), ImVec2(px1, yy + 1), ui::gui_color(pen.p.surface0));
    const std::string label = group_digits(int64_t(t));
    pen.text(regular(), tick_px, pen.p.overlay1, label, px0 - 6 - pen.width(regular(), tick_px, label),
             yy - tick_px / 2);
  }
  auto at = [&](double v) { return d.hi > d.lo ? px0 + float((v - d.lo) / (d.hi - d.lo)) * (px1 - px0) : px0; };
  const uint32_t mauve = pen.p.mauve;
  ImVec2 last(px0, py1);
  for (size_t i = 0; i < d.bins.size(); i++) {
    const double lower = i ? d.bins[i - 1].upper : d.lo;
    // If all values are equal, at() has no range to scale by, so the bar spans the whole plot.
    const float bx0 = d.hi > d.lo ? at(lower) : px0, bx1 = d.hi > d.lo ? at(d.bins[i].upper) : px1;
    const float bh = float(density[i] / scale_top) * ph, by = py1 - bh;
    if (d.bins[i].n > 0) {
      // The top gets more opaque with height, from 24 of 255 for a flat bar to 88 + 24 = 112 for
      // one of the full 92 pixels; a half-height bar gets 68.
      const float top_alpha = (bh / 92 * 88 + 24) / 255, base_alpha = 24.0f / 255;
      pen.dl->AddRectFilledMultiColor(ImVec2(bx0, by), ImVec2(bx1, py1), ui::gui_color(mauve, top_alpha),
                                      ui::gui_color(mauve, top_alpha), ui::gui_color(mauve, base_alpha),
                                      ui::gui_color(mauve, base_alpha));
      const float cx = (bx0 + bx1) / 2;
      // A mark below the axis shows that the bin holds rows even when its bar is too low to see.
      pen.dl->AddLine(ImVec2(cx, py1 + 3), ImVec2(cx, py1 + 8), ui::gui_color(mauve, 176.0f / 255));
    }
    // The outline: up or down at the bin's left edge, then across its top.
    pen.dl->AddLine(last, ImVec2(bx0, by), ui::gui_color(mauve), 1.5f);
    pen.dl->AddLine(ImVec2(bx0, by), ImVec2(bx1, by), ui::gui_color(mauve), 1.5f);
    last = ImVec2(bx1, by);
    // The full plot height reacts to the pointer, so low and empty bins can be inspected too.
    if (hovered_rect(bx0, py0, bx1, py1)) {
      pen.dl->AddRectFilled(ImVec2(bx0, py0), ImVec2(bx1, py1), ui::gui_color(pen.p.surface0, 128.0f / 255));
      const std::string tip = bin_tip(c, d, i);
      if (ui::tooltip(tip, bx0, py0, bx1, py1) && w->platform)
        w->platform->wants_frame = true;
    }
  }
  // Closes the outline from the top of the last bin down to the axis.
  pen.dl->AddLine(last, ImVec2(last.x, py1), ui::gui_color(mauve), 1.5f);
  pen.dl->AddRectFilled(ImVec2(px0, py1), ImVec2(px1, py1 + 1), ui::gui_color(pen.p.overlay0));
  // X axis labels.
  const float ly = py1 + 12;
  if (c.kind == Column_Kind::Number && d.hi > d.lo) {
    for (double t : nice_ticks(d.lo, d.hi)) {
      const std::string label = format_stat(t);
      const float lw = pen.width(regular(), tick_px, label);
      float lx = at(t) - lw / 2;
      // Keeps labels at the ends inside the plot. The inner max keeps the upper bound from
      // dropping below the lower one, which std::clamp does not allow, when a label is wider than
      // the plot.
      lx = std::clamp(lx, px0, std::max(px0, px1 - lw));
      pen.text(regular(), tick_px, pen.p.overlay1, label, lx, ly);
    }
  } else {
    // Dates get just the two ends of the range, as nice_ticks picks round decimal numbers and
    // these would not be round times. A range of one point gets one centred label.
    const std::string hi = axis_text(c, d, d.hi);
    const float hw = pen.width(regular(), tick_px, hi);
    if (d.hi > d.lo) {
      pen.text(regular(), tick_px, pen.p.overlay1, hi, px1 - hw, ly);
      pen.text(regular(), tick_px, pen.p.overlay1, axis_text(c, d, d.lo), px0, ly);
    } else {
      pen.text(regular(), tick_px, pen.p.overlay1, hi, (px0 + px1 - hw) / 2, ly);
    }
  }
}

}  // namespace

void draw_summary(App_Window *w, bool, float x, float y, float width, float height) {
  Db_Summary &s = db_summary(w);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const Pen pen{dl, ui::look().palette, ImGui::GetFontSize()};
  const theme::Palette &p = pen.p;
  // Must run before the state is drawn, so that a newly chosen table shows as loading in this very
  // frame.
  summary_begin(w, s);
  if (s.name.empty()) {
    pen.text(regular(), pen.size, p.overlay1, "Click a table or view to summarize it.", x + 22, ui::text_top(y, ROW));
    return;
  }
  const float content = content_height(s);
  // One wheel step moves three rows of 22 pixels. The clamp after it also pulls the offset back
  // when the content has shrunk, for instance after a detail was closed.
  if (hovered_rect(x, y, x + width, y + height))
    s.scroll -= ImGui::GetIO().MouseWheel * 66;
  s.scroll = std::clamp(s.scroll, 0.0f, std::max(content - height, 0.0f));
  const bool bar = content > height;
  // The wider margin makes room for the 14-pixel scrollbar.
  const float right = x + width - (bar ? 20 : 12);
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
  float top = y - s.scroll;
  const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);

  // The table row.
  if (hovered_rect(x, top, x + width, top + ROW)) {
    dl->AddRectFilled(ImVec2(x, top), ImVec2(x + width, top + ROW), ui::gui_color(p.surface0, 96.0f / 255));
    if (ui::tooltip(s.title, x, top, x + width, top + ROW) && w->platform)
      w->platform->wants_frame = true;
    if (clicked)
      s.expanded = !s.expanded;
  }
  ui::draw_chevron(dl, s.expanded, ui::gui_color(p.overlay2), x + 25, top + 11, 16);
  icons::draw(dl, s.is_view ? ICON_VIEW : ICON_TABLE, ui::gui_color(p.subtext0), x + 36, top + 3, 16, ui::density());
  float name_end = right;
  // Columns exist only once the summary has arrived, so until then no row count is shown and the
  // name may use the full width.
  if (!s.columns.empty()) {
    const std::string count = group_digits(s.row_count) + (s.row_count == 1 ? " row" : " rows");
    const float cw = pen.width(italic(), pen.size, count);
    pen.text(italic(), pen.size, p.overlay1, count, right - cw, ui::text_top(top, ROW));
    name_end = right - cw - 12;
  }
  pen.text(regular(), pen.size, p.text, ui::ellipsize(s.object_name, std::max(0.0f, name_end - (x + 58))), x + 58,
           ui::text_top(top, ROW));
  top += ROW;

  if (s.expanded && s.job && s.current < 0) {
    pen.text(regular(), pen.size, p.overlay1, "Summarizing…", x + 44, ui::text_top(top, ROW));
  } else if (s.expanded && !s.error.empty()) {
    icons::draw(dl, ICON_ERROR, ui::gui_color(p.red), x + 44, top + 3, 16, ui::density());
    pen.text(regular(), pen.size, p.red, ui::ellipsize(summary_first_line(s.error), std::max(0.0f, right - (x + 66))),
             x + 66, ui::text_top(top, ROW));
    if (hovered_rect(x, top, x + width, top + ROW) && ui::tooltip(s.error, x, top, x + width, top + ROW) && w->platform)
      w->platform->wants_frame = true;
  } else if (s.expanded) {
    top += 8;  // the 30-pixel table block
    for (size_t i = 0; i < s.columns.size(); i++) {
      const Summary_Column &c = s.columns[i];
      Summary_Detail &d = s.details[i];
      const float block = ROW + detail_height(s, i);
      // Rows past the bottom edge end the loop. Those above the top edge are not drawn but still
      // advance top by their height, so the rest stay in place.
      if (top > y + height)
        break;
      if (top + block >= y) {
        dl->AddRectFilled(ImVec2(x + 22, top), ImVec2(x + 23, top + block), ui::gui_color(p.surface1));
        if (hovered_rect(x, top, x + width, top + ROW)) {
          dl->AddRectFilled(ImVec2(x, top), ImVec2(x + width, top + ROW), ui::gui_color(p.surface0, 96.0f / 255));
          if (clicked) {
            d.open = !d.open;
            // Reopening a failed detail resets it, which drops the error and lets summary_next
            // query again. The reset closes it as well, hence the second assignment.
            if (d.open && d.state == 3) {
              d = Summary_Detail();
              d.open = true;
            }
            summary_next(w, s);
          }
        }
        ui::draw_chevron(dl, d.open, ui::gui_color(p.overlay2), x + 33, top + 11, 16);
        kind_icon(pen, c.kind, x + 52, top + 11);
        // The type may take up to 40% of the width, and the name is shortened to fit what remains.
        const std::string type = ui::ellipsize(c.type, width * 0.4f);
        const float tw = pen.width(regular(), pen.size, type);
        pen.text(regular(), pen.size, p.overlay1, type, right - tw, ui::text_top(top, ROW));
        pen.text(regular(), pen.size, p.text, ui::ellipsize(c.name, std::max(0.0f, right - tw - 12 - (x + 66))), x + 66,
                 ui::text_top(top, ROW));
        if (d.open) {
          const float dt = top + ROW;
          dl->AddRectFilled(ImVec2(x + 30, dt), ImVec2(x + 31, top + block), ui::gui_color(p.surface1));
          // A detail still waiting behind another job looks the same as one being loaded.
          if (d.state == 0 || d.state == 1) {
            pen.text(regular(), pen.size, p.overlay1, "Loading…", x + 52, ui::text_top(dt, ROW));
          } else if (d.state == 3) {
            pen.text(regular(), pen.size, p.red,
                     ui::ellipsize(summary_first_line(d.error), std::max(0.0f, right - (x + 52))), x + 52,
                     ui::text_top(dt, ROW));
            if (hovered_rect(x, dt, x + width, dt + ROW) && ui::tooltip(d.error, x, dt, x + width, dt + ROW) &&
                w->platform)
              w->platform->wants_frame = true;
          } else if (c.kind == Column_Kind::Number || c.kind == Column_Kind::Temporal) {
            const float ht = dt + 10;
            // Bins without a single row are treated like no bins. detail_height makes the same
            // test, and the two must agree or the rows below would shift.
            const bool any = std::any_of(d.bins.begin(), d.bins.end(), [](const Summary_Bin &b) { return b.n > 0; });
            float below = ht + 24;
            if (!any) {
              pen.text(regular(), pen.size, p.overlay1, "Every value is null.", x + 52, ui::text_top(ht, ROW));
            } else {
              draw_histogram(w, pen, c, d, x, ht, right);
              below = ht + 126;
            }
            below += 12;
            pen.text(bold(), pen.size, p.overlay1, "Approx. statistics", x + 52, below);
            float sy = below + 20;
            for (const Stat_Row &r : stat_rows(c, d)) {
              const float lw = pen.width(regular(), pen.size, r.label);
              const std::string value = ui::ellipsize(r.value, std::max(0.0f, right - (x + 52) - lw - 16));
              pen.text(regular(), pen.size, p.text, r.label, x + 52, sy);
              pen.text(regular(), pen.size, p.text, value, right - pen.width(regular(), pen.size, value), sy);
              sy += 20;
            }
          } else {
            // Starting at 1 avoids dividing by zero when the counts are all 0.
            int64_t most = 1;
            for (const Summary_Value &v : d.top) most = std::max(most, v.n);
            // The longest bar leaves room on the right for a count of up to seven digits and 44
            // pixels for the share. With W at 200 and a top count of 100, a value seen 25 times
            // gets 50 pixels; very rare ones still get 6.
            const float W = right - pen.width(regular(), pen.size, "0,000,000") - 44 - (x + 52);
            float vy = dt + 8;
            for (const Summary_Value &v : d.top) {
              const float bw = std::max(W * float(v.n) / float(most), 6.0f);
              dl->AddRectFilled(ImVec2(x + 52, vy), ImVec2(x + 52 + bw, vy + 18), ui::gui_color(p.blue, 64.0f / 255),
                                4);
              if (v.is_null)
                pen.text(italic(), pen.size, p.overlay1, "NULL", x + 60, ui::text_top(vy, 18));
              else
                pen.text(regular(), pen.size, p.text, ui::ellipsize(v.value, std::max(0.0f, W - 16)), x + 60,
                         ui::text_top(vy, 18));
              const std::string n = group_digits(v.n);
              pen.text(regular(), pen.size, p.text, n, right - 44 - pen.width(regular(), pen.size, n),
                       ui::text_top(vy, 18));
              const std::string share = value_share(v.n, s.row_count);
              pen.text(regular(), pen.size, p.overlay1, share, right - pen.width(regular(), pen.size, share),
                       ui::text_top(vy, 18));
              vy += 24;
            }
            const std::string foot =
                "~" + group_digits(c.approx_unique) + " distinct · " + null_percent(c.null_percentage) + " null";
            pen.text(regular(), pen.size, p.overlay1, foot, x + 52, ui::text_top(vy, 18));
          }
        }
      }
      top += block;
    }
  }
  dl->PopClipRect();
  if (bar) {
    // Drawn after the clip rectangle is popped. A drag changes s.scroll for the next frame, where
    // it is clamped again.
    const ui::Scrollbar_Result r =
        ui::draw_scrollbar(s.scrollbar, dl, nullptr, 0, 0, x + width - 14, y, 14, height, s.scroll, height, content);
    if (r.changed)
      s.scroll = r.position;
  }
}

}  // namespace app
