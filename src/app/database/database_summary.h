// The Database view's Summary pane: a table's SUMMARIZE (its row count and one row per column with
// kind, name and type), and per opened column a 30-bin histogram with approximate statistics
// (numbers and times) or its ten most frequent values (everything else). Every figure is the
// engine's, from one job at a time on the pane's own session. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/view.h"

namespace db {
struct Session;
struct Job;
struct Result;
}

namespace app {

struct App_Window;
struct Db_Row;

enum class Column_Kind : uint8_t { Text = 0, Number = 1, Temporal = 2, Boolean = 3, Nested = 4, Binary = 5 };

struct Summary_Column {
  std::string_view name, type, min, max, avg, std, q25, q50, q75, null_percentage;
  int64_t approx_unique = 0;
  Column_Kind kind = Column_Kind::Text;
};

struct Summary_Bin {
  double upper = 0;
  int64_t n = 0;
};
struct Summary_Value {
  std::string_view value;
  bool is_null = false;
  int64_t n = 0;
};

struct Summary_Detail {
  bool open = false;
  uint8_t state = 0;  // 0 idle, 1 running, 2 ready, 3 failed
  std::string error;
  std::vector<Summary_Bin> bins;
  double lo = 0, hi = 0, width = 0;
  double q05 = 0, q95 = 0;
  bool quantiles_ok = false;
  std::vector<Summary_Value> top;
  std::unique_ptr<db::Result> result;  // owns the values' texts
  Summary_Detail();
  ~Summary_Detail();
  Summary_Detail(Summary_Detail &&) noexcept;
  Summary_Detail &operator=(Summary_Detail &&) noexcept;
};

struct Db_Summary {
  std::string name;         // quoted and qualified, as SQL uses it
  std::string object_name;  // shown
  std::string title;        // database.schema.name, unquoted
  bool is_view = false;
  bool start = false;
  db::Session *session = nullptr;
  db::Job *job = nullptr;
  int64_t current = -1;
  std::unique_ptr<db::Result> result;
  std::vector<Summary_Column> columns;
  std::vector<Summary_Detail> details;
  bool expanded = false;
  int64_t row_count = 0;
  std::string error;
  float scroll = 0;
  ui::Scrollbar_State scrollbar;
  Db_Summary();
  ~Db_Summary();
};

Db_Summary &db_summary(App_Window *window);
// The window closes: the job is cancelled and the session freed.
void db_summary_destroy(App_Window *window);

// A table or view row was clicked.
void db_summary_show(App_Window *window, const Db_Row &row);
void summary_run(App_Window *window, Db_Summary &summary, std::string_view sql);
// The pane's draw starts a shown table's SUMMARIZE (once `start` is set).
void summary_begin(App_Window *window, Db_Summary &summary);
void summary_next(App_Window *window, Db_Summary &summary);
// Each frame before the pane is drawn: adopts a finished job and starts the next detail.
void db_summary_poll(App_Window *window);
void summary_clear(Db_Summary &summary);

Column_Kind column_kind(std::string_view type);
// The detail query of a column of `table` (qualified name).
std::string detail_sql(std::string_view column, Column_Kind kind, std::string_view table);

struct Stat_Row {
  std::string label, value;
};
std::vector<Stat_Row> stat_rows(const Summary_Column &column, const Summary_Detail &detail);

std::string group_digits(int64_t n);
std::string format_stat(double v);
std::string null_percent(std::string_view text);
std::vector<double> nice_ticks(double lo, double hi);
// An epoch-seconds axis label: the date, with hours and minutes when the span is under two days.
std::string temporal_label(double seconds, double span);

// A frequent value's share of the table: "–" without rows, "<1%", else the rounded percentage.
std::string value_share(int64_t n, int64_t row_count);
// An axis value's text: the date (and time) of a temporal column, else `format_stat`.
std::string axis_text(const Summary_Column &column, const Summary_Detail &detail, double value);
// The tooltip of histogram bin i: its range (or upper label), count and "row" or "rows".
std::string bin_tip(const Summary_Column &column, const Summary_Detail &detail, size_t i);

void draw_summary(App_Window *window, bool focused, float x, float y, float width, float height);

}  // namespace app
