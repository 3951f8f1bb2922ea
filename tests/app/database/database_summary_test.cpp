// The Summary pane's model on the real engine: column kinds over real columns, figures equal to the
// engine's own queries run directly, the details one at a time, failures kept to their column,
// another table interrupting a long SUMMARIZE; and the number formats as tables.
#include "app/database/database_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/database/database_tree.h"
#include "app/shell/window.h"
#include "db/db.h"
#include "db/result.h"
#include "workbench.h"

namespace {

using app::Column_Kind;

TEST(Summary_Formats, Tables) {
  // INT64_MIN is included because its magnitude does not fit in int64_t, so simply negating it
  // before grouping would overflow.
  struct Digits {
    int64_t n;
    const char *want;
  } digits[] = {{0, "0"},
                {999, "999"},
                {1000, "1,000"},
                {1234567, "1,234,567"},
                {-1234567, "-1,234,567"},
                {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const Digits &d : digits) EXPECT_EQ(app::group_digits(d.n), d.want) << d.n;
  // The cases show three decimals with trailing zeros cut, so 2.0004 becomes 2 and 12345.678 stays
  // whole. A value too small for that keeps three significant digits: 0.0001234 becomes 0.000123.
  struct Stat {
    double v;
    const char *want;
  } stats[] = {{0.25, "0.25"},
               {3.0, "3"},
               {-3.0, "-3"},
               {0.0001234, "0.000123"},
               {1.5, "1.5"},
               {2.0004, "2"},
               {12345.678, "12345.678"},
               {1e15, "1000000000000000"},
               {std::nan(""), "NaN"},
               {std::numeric_limits<double>::infinity(), "+Inf"},
               {-std::numeric_limits<double>::infinity(), "-Inf"}};
  for (const Stat &s : stats) EXPECT_EQ(app::format_stat(s.v), s.want) << s.v;
  // The input is the percentage as text. Trailing zeros after the point go, but those of 10 and
  // 100 stay, and an empty text counts as 0%.
  struct Null {
    const char *text, *want;
  } nulls[] = {{"12.50", "12.5%"}, {"0.00", "0%"}, {"100", "100%"}, {"", "0%"}, {"33.3", "33.3%"}, {"10", "10%"}};
  for (const Null &n : nulls) EXPECT_EQ(app::null_percent(n.text), n.want) << n.text;
  // Ticks are multiples of a round step that lie within the range: from -7 to 7 the step is 5,
  // giving -5, 0 and 5. A range whose end is not above its start gives the start alone.
  struct Ticks {
    const char *what;
    double lo, hi;
    std::vector<double> want;
  } ticks[] = {{"hi at lo", 4, 4, {4}},        {"hi below lo", 5, 1, {5}},
               {"0 to 10", 0, 10, {0, 5, 10}}, {"across zero", -7, 7, {-5, 0, 5}},
               {"0 to 1", 0, 1, {0, 0.5, 1}},  {"tiny span", 0, 6e-9, {0, 2e-9, 4e-9, 6e-9}}};
  for (const Ticks &t : ticks) {
    const std::vector<double> got = app::nice_ticks(t.lo, t.hi);
    // The loop below indexes both lists, so a difference in length has to stop the test here.
    ASSERT_EQ(got.size(), t.want.size()) << t.what;
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], t.want[i], 1e-12) << t.what << " tick " << i;
  }
  // A share that would round to zero is shown as <1%, unless the count itself is zero. So 4 of
  // 1000 (0.4%) gives <1%, 5 of 1000 (0.5%) rounds up to 1%, and 1 of 8 (12.5%) to 13%. With no
  // rows there is nothing to divide by, and a dash stands in.
  struct Share {
    int64_t n, rows;
    const char *want;
  } shares[] = {{5, 0, "–"},   {1, 1000, "<1%"}, {4, 1000, "<1%"},   {5, 1000, "1%"},
                {0, 10, "0%"}, {1, 8, "13%"},    {333, 1000, "33%"}, {10, 10, "100%"}};
  for (const Share &sh : shares) EXPECT_EQ(app::value_share(sh.n, sh.rows), sh.want) << sh.n << " of " << sh.rows;
  app::Summary_Column number, when;
  number.kind = Column_Kind::Number;
  when.kind = Column_Kind::Temporal;
  app::Summary_Detail d;
  // A bin holds its upper edge and its count. The lower edge is the upper edge of the bin before,
  // or lo for the first, so these two read 0 – 10 and 10 – 20.
  d.bins = {{10, 1}, {20, 7}};
  d.lo = 0;
  d.hi = 20;
  EXPECT_EQ(app::bin_tip(number, d, 0), "0 – 10\n1 row");
  EXPECT_EQ(app::bin_tip(number, d, 1), "10 – 20\n7 rows");
  app::Summary_Detail one;
  // When lo and hi are equal the tip names the single value instead of a range.
  one.bins = {{5, 1234}};
  one.lo = one.hi = 5;
  EXPECT_EQ(app::bin_tip(number, one, 0), "5\n1,234 rows");
  app::Summary_Detail days;
  // Temporal edges are seconds since 1970-01-01, so two days of 86400 seconds end on 1970-01-03.
  days.bins = {{86400 * 2, 3}};
  days.lo = 0;
  days.hi = 86400 * 2;
  EXPECT_EQ(app::bin_tip(when, days, 0), "1970-01-01 – 1970-01-03\n3 rows");
  // The second argument decides how much is shown: 3600 seconds gives date and time, 172800 the
  // date alone. The moment is 365 days, 5 hours and 61 seconds after the epoch, or 05:01:01, of
  // which the seconds are dropped.
  EXPECT_EQ(app::temporal_label(86400 * 365.0 + 3600 * 5 + 61, 3600), "1971-01-01 05:01");
  EXPECT_EQ(app::temporal_label(86400 * 365.0 + 3600 * 5 + 61, 172800), "1971-01-01");
}

struct Summary_Fixture : ::testing::Test {
  db_fixture::Workbench bench;
  app::App_Window window;

  void SetUp() override {
    app::db_open();
    ASSERT_TRUE(bench.settle());
  }
  // Runs before the members are destroyed, so the view goes while the workbench still exists.
  void TearDown() override { app::db_view_destroy(&window); }
  // Asks for the summary anew at each call, so tests can go on using it after db_summary_destroy.
  app::Db_Summary &summary() { return app::db_summary(&window); }
  app::Db_Row table(const char *database, const char *schema, const char *name) {
    app::Db_Row r;
    r.kind = app::Db_Row_Kind::Table;
    r.database = database;
    r.schema = schema;
    r.table = name;
    return r;
  }
  // Shows a table as a click does, and runs the pane's jobs until none is left.
  bool show(const app::Db_Row &row) {
    app::db_summary_show(&window, row);
    // Showing a table only marks the summary to start; this call launches the job, so the test
    // does not depend on the pane being drawn.
    app::summary_begin(&window, summary());
    return settle();
  }
  // Each poll takes in a finished job and may start the next one, so an empty job means that no
  // open column is still waiting. True says the work has ended, not that it succeeded: check error
  // or the detail's state afterwards.
  bool settle() {
    return test_support::eventually([&] {
      app::db_summary_poll(&window);
      return !summary().job;
    });
  }
  // Gives -1 for an unknown name. Most callers cast the result straight to an index, so they must
  // ask for columns that exist.
  int column(const std::string &name) {
    for (size_t i = 0; i < summary().columns.size(); i++)
      if (summary().columns[i].name == name)
        return int(i);
    return -1;
  }
  // Opens one column's detail and waits for its query. False means an unknown column or a timeout;
  // a query that failed still gives true, with state 3 in the detail. The other states seen here
  // are 0 for not started, 1 for running and 2 for done.
  bool open(const std::string &name) {
    const int c = column(name);
    if (c < 0)
      return false;
    summary().details[size_t(c)].open = true;
    app::summary_next(&window, summary());
    return settle();
  }
  // Runs the SQL in a session of its own, apart from the pane's, to get figures for comparison. A
  // failed query gives no rows, so callers that read [0][0] need a statement that works.
  std::vector<std::vector<std::string>> query(const std::string &sql) {
    db::Session *s = db::session_make(app::db_instance());
    // One span over the whole text, so it runs as a single statement.
    const std::vector<db::Span> spans = {{0, int64_t(sql.size())}};
    db::Job *job = db::run(s, sql, spans, nullptr, nullptr, "");
    std::vector<std::vector<std::string>> rows;
    if (test_support::eventually([&] { return job->done.load(); }) && !job->results.empty() && job->results[0].result) {
      const db::Result &r = *job->results[0].result;
      for (int64_t i = 0; i < r.row_count; i++) {
        rows.emplace_back();
        // NULL becomes the word NULL, the same spelling the frequent-value check uses for the
        // pane's side. The cell texts are copied into strings before the job is destroyed.
        for (size_t c = 0; c < r.columns.size(); c++)
          rows.back().push_back(r.cell(i, int64_t(c)).null ? "NULL" : std::string(r.cell(i, int64_t(c)).text));
      }
    }
    db::job_destroy(job);
    db::session_destroy(s);
    return rows;
  }
};

TEST_F(Summary_Fixture, ColumnKindsOfRealColumns) {
  // The enum type has to exist before the table that uses it. An empty string from exec_now means
  // success.
  ASSERT_EQ(app::exec_now({"CREATE TYPE mood AS ENUM ('sad', 'ok')",
                           "CREATE TABLE memory.main.kinds (d DECIMAL(10,2), l INTEGER[], tz TIMESTAMP WITH TIME ZONE, "
                           "ns TIMESTAMP_NS, dt DATE, t TIME, iv INTERVAL, u UUID, e mood, j JSON, s STRUCT(a INT), "
                           "b BLOB, flag BOOLEAN, v VARCHAR, big HUGEINT, f FLOAT, m MAP(VARCHAR, INT), bits BIT)"}),
            "");
  ASSERT_TRUE(show(table("memory", "main", "kinds")));
  ASSERT_EQ(summary().error, "");
  // Less obvious cases: TIME, INTERVAL, UUID and enums count as Text, JSON as Nested and BIT as
  // Binary.
  struct Row {
    const char *column;
    Column_Kind kind;
  } rows[] = {{"d", Column_Kind::Number},     {"l", Column_Kind::Nested},    {"tz", Column_Kind::Temporal},
              {"ns", Column_Kind::Temporal},  {"dt", Column_Kind::Temporal}, {"t", Column_Kind::Text},
              {"iv", Column_Kind::Text},      {"u", Column_Kind::Text},      {"e", Column_Kind::Text},
              {"j", Column_Kind::Nested},     {"s", Column_Kind::Nested},    {"b", Column_Kind::Binary},
              {"flag", Column_Kind::Boolean}, {"v", Column_Kind::Text},      {"big", Column_Kind::Number},
              {"f", Column_Kind::Number},     {"m", Column_Kind::Nested},    {"bits", Column_Kind::Binary}};
  for (const Row &r : rows) {
    const int c = column(r.column);
    ASSERT_GE(c, 0) << r.column;
    EXPECT_EQ(summary().columns[size_t(c)].kind, r.kind) << r.column << " " << summary().columns[size_t(c)].type;
  }
  // The table has no rows, so the kinds above cannot have come from values.
  EXPECT_EQ(summary().row_count, 0);
}

TEST_F(Summary_Fixture, FiguresAreTheEnginesOwn) {
  // The column names are chosen to break careless quoting: a reserved word, a name with quotes
  // inside it, and a statement keyword. NULLs fall on every seventh row of "left", so its non-null
  // count differs from the row count.
  ASSERT_EQ(app::exec_now({"CREATE TABLE memory.main.\"Order Lines\" AS SELECT range AS id, "
                           "CASE WHEN range % 7 = 0 THEN NULL ELSE (range * 37) % 1000 END AS \"left\", "
                           "CASE WHEN range % 3 = 0 THEN 'a' WHEN range % 5 = 0 THEN NULL ELSE 'b' || (range % 13) END "
                           "AS \"say \"\"hi\"\"\", "
                           "range % 4 = 0 AS summarize, TIMESTAMP '2024-01-01' + INTERVAL (range) MINUTE AS at "
                           "FROM range(5000)"}),
            "");
  const app::Db_Row row = table("memory", "main", "Order Lines");
  ASSERT_TRUE(show(row));
  ASSERT_EQ(summary().error, "");
  // Only the part that needs quotes gets them.
  EXPECT_EQ(summary().name, "memory.main.\"Order Lines\"");
  EXPECT_EQ(summary().row_count, std::stoll(query("SELECT count(*) FROM memory.main.\"Order Lines\"")[0][0]));
  // The numeric histogram equals the engine's, and its bins add up to the non-null count.
  ASSERT_TRUE(open("left"));
  const app::Summary_Detail &left = summary().details[size_t(column("left"))];
  ASSERT_EQ(left.state, 2) << left.error;
  // Builds the same histogram by hand, asking for 30 bins with rounded edges between the column's
  // minimum and maximum. The number of bins that come back can differ from 30, so the sizes are
  // compared first.
  const auto bins = query(
      "SELECT unnest(map_keys(h))::DOUBLE, unnest(map_values(h)) FROM (SELECT histogram(\"left\", (SELECT "
      "equi_width_bins(min(\"left\"), max(\"left\"), 30, true) FROM memory.main.\"Order Lines\")) AS h FROM "
      "memory.main.\"Order Lines\")");
  ASSERT_EQ(left.bins.size(), bins.size());
  int64_t total = 0;
  for (size_t i = 0; i < bins.size(); i++) {
    EXPECT_DOUBLE_EQ(left.bins[i].upper, std::stod(bins[i][0])) << i;
    EXPECT_EQ(left.bins[i].n, std::stoll(bins[i][1])) << i;
    total += left.bins[i].n;
  }
  EXPECT_EQ(total, std::stoll(query("SELECT count(\"left\") FROM memory.main.\"Order Lines\"")[0][0]));
  EXPECT_TRUE(left.quantiles_ok);
  EXPECT_LE(left.lo, left.bins[0].upper);
  // Frequent values: the GROUP BY run directly, at most ten, NULL last among equals.
  ASSERT_TRUE(open("say \"hi\""));
  const app::Summary_Detail &say = summary().details[size_t(column("say \"hi\""))];
  ASSERT_EQ(say.state, 2) << say.error;
  // There are 15 distinct values: 'a', NULL and 'b0' to 'b12'. The limit of ten therefore cuts
  // some off, and the second sort key is needed to make the choice among equal counts repeatable.
  const auto top = query(
      "SELECT \"say \"\"hi\"\"\"::VARCHAR AS value, count(*) AS n FROM memory.main.\"Order Lines\" GROUP BY value "
      "ORDER BY n DESC, value NULLS LAST LIMIT 10");
  ASSERT_EQ(say.top.size(), top.size());
  for (size_t i = 0; i < top.size(); i++) {
    EXPECT_EQ(say.top[i].is_null ? "NULL" : std::string(say.top[i].value), top[i][0]) << i;
    EXPECT_EQ(say.top[i].n, std::stoll(top[i][1])) << i;
  }
  // A boolean: true, false and NULL at most; a keyword as a column name.
  ASSERT_TRUE(open("summarize"));
  const app::Summary_Detail &flag = summary().details[size_t(column("summarize"))];
  ASSERT_EQ(flag.state, 2) << flag.error;
  EXPECT_LE(flag.top.size(), 3u);
  // A temporal column's histogram over 5000 minutes.
  ASSERT_TRUE(open("at"));
  const app::Summary_Detail &at = summary().details[size_t(column("at"))];
  ASSERT_EQ(at.state, 2) << at.error;
  ASSERT_FALSE(at.bins.empty());
  // Quantiles are offered for the number column above but not for a temporal one.
  EXPECT_FALSE(at.quantiles_ok);
  // The values span 4999 minutes, or 299940 seconds. Rounded bin edges can move the ends, so a
  // difference of about one thirtieth of the span, 9999 seconds, is accepted.
  EXPECT_NEAR(at.hi - at.lo, 4999 * 60, 4999 * 60 / 30.0 + 1);
  // Statistic rows from SUMMARIZE's texts.
  const app::Summary_Column &lc = summary().columns[size_t(column("left"))];
  std::vector<std::string> labels;
  for (const app::Stat_Row &r : app::stat_rows(lc, left)) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"max", "min", "5th %", "25th %", "50th % (median)", "75th %", "95th %",
                                              "mean", "standard deviation", "distinct values", "null"}));
  // The same table again does nothing.
  app::db_summary_show(&window, row);
  // The summary is already there and has no error, so no new start is requested. After a failure
  // the same call does request one.
  EXPECT_FALSE(summary().start);
}

TEST_F(Summary_Fixture, EdgeColumnsAndFailuresStayInTheirColumn) {
  // One column holds only NULLs, one has an infinite timestamp that a histogram cannot span, and
  // one is ordinary, to show that a failure does not spread.
  ASSERT_EQ(app::exec_now({"CREATE TABLE memory.main.edge AS SELECT NULL::INTEGER AS nothing, "
                           "CASE WHEN range = 0 THEN 'infinity'::TIMESTAMP ELSE TIMESTAMP '2024-01-01' + INTERVAL "
                           "(range) DAY END AS inf, range AS fine "
                           "FROM range(3)",
                           "CREATE TABLE memory.main.one AS SELECT 1 AS x"}),
            "");
  ASSERT_TRUE(show(table("memory", "main", "edge")));
  ASSERT_EQ(summary().error, "");
  ASSERT_EQ(summary().columns.size(), 3u);
  // Two opened at once: one query at a time, the lowest column first.
  summary().details[size_t(column("fine"))].open = true;
  summary().details[size_t(column("inf"))].open = true;
  app::summary_next(&window, summary());
  // "inf" stands before "fine" in the table and so goes first, although "fine" was opened first.
  EXPECT_EQ(summary().current, column("inf"));
  EXPECT_EQ(summary().details[size_t(column("fine"))].state, 0);
  ASSERT_TRUE(settle());
  const app::Summary_Detail &inf = summary().details[size_t(column("inf"))];
  EXPECT_EQ(inf.state, 3);
  EXPECT_NE(inf.error.find("infinite"), std::string::npos) << inf.error;
  EXPECT_EQ(summary().details[size_t(column("fine"))].state, 2);
  // Reopening a failed column runs it again (and fails again, alone).
  app::Summary_Detail &again = summary().details[size_t(column("inf"))];
  // A fresh detail clears the failed state and its error, which makes the column eligible for
  // summary_next again.
  again = app::Summary_Detail();
  again.open = true;
  app::summary_next(&window, summary());
  EXPECT_EQ(again.state, 1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(summary().details[size_t(column("inf"))].state, 3);
  // A column of only NULLs: no bin holds a value ("Every value is null."), the statistics stay.
  ASSERT_TRUE(open("nothing"));
  const app::Summary_Detail &nothing = summary().details[size_t(column("nothing"))];
  ASSERT_EQ(nothing.state, 2) << nothing.error;
  // Holds whether the engine returns no bins or only empty ones.
  for (const app::Summary_Bin &b : nothing.bins) EXPECT_EQ(b.n, 0);
  EXPECT_FALSE(app::stat_rows(summary().columns[size_t(column("nothing"))], nothing).empty());
  // A one-row table.
  ASSERT_TRUE(show(table("memory", "main", "one")));
  EXPECT_EQ(summary().row_count, 1);
  // A dropped table: the SUMMARIZE error; showing it again retries.
  ASSERT_EQ(app::exec_now({"DROP TABLE memory.main.one"}), "");
  // The summary of this table succeeded earlier, so showing it again would do nothing. Dropping
  // the pane's state forces a new SUMMARIZE, which now meets the missing table.
  app::db_summary_destroy(&window);
  ASSERT_TRUE(show(table("memory", "main", "one")));
  EXPECT_NE(summary().error.find("one"), std::string::npos) << summary().error;
  app::db_summary_show(&window, table("memory", "main", "one"));
  EXPECT_TRUE(summary().start);
}

TEST_F(Summary_Fixture, AnotherTableInterruptsALongSummarize) {
  // Ten million rows keep SUMMARIZE busy long enough to be interrupted.
  ASSERT_EQ(
      app::exec_now({"CREATE TABLE memory.main.big AS SELECT range AS a, range::VARCHAR AS b FROM range(10_000_000)",
                     "CREATE TABLE memory.main.small AS SELECT 1 AS x"}),
      "");
  app::db_summary_show(&window, table("memory", "main", "big"));
  app::summary_begin(&window, summary());
  ASSERT_TRUE(summary().job);
  // Waits until the job reports its first statement as current, so that the switch interrupts a
  // query in progress and not one still waiting to start.
  ASSERT_TRUE(test_support::eventually([&] { return summary().job->current.load() == 0; }));
  ASSERT_TRUE(show(table("memory", "main", "small")));
  EXPECT_EQ(summary().object_name, "small");
  // The interrupted query's error must not appear under the table that replaced it.
  EXPECT_EQ(summary().error, "");
  EXPECT_EQ(summary().row_count, 1);
  // Closing the window's view cancels a running job and frees the session.
  app::db_summary_show(&window, table("memory", "main", "big"));
  app::summary_begin(&window, summary());
  ASSERT_TRUE(summary().job);
  app::db_summary_destroy(&window);
  // Looks at the field itself, since asking through summary() would bring a summary back.
  EXPECT_FALSE(window.db_tree->summary);
}

}  // namespace
