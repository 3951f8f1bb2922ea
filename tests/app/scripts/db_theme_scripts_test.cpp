// The database and themes UI scripts of the real program: what "database" prints of its run, its
// grid, its copy and its summary is what the engine itself answers, through its C API here, for the
// same statements; "themes" goes through every theme and leaves none of the sample extensions.
#include <duckdb.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "script_run.h"
#include "support/temp_dir.h"

namespace {

using namespace script_test;
namespace fs = std::filesystem;

// What the script writes into its file, and the statements in it.
const std::string SCRIPT_SQL =
    "-- Phase 15 check\n"
    "CREATE TABLE orders AS\n"
    "SELECT range AS id,\n"
    "       'customer ' || (range % 7) AS customer,\n"
    "       (range * 37 % 1000)::DECIMAL(9, 2) AS total,\n"
    "       DATE '2026-01-01' + (range % 300)::INT AS placed,\n"
    "       CASE WHEN range % 11 = 0 THEN NULL ELSE range % 3 = 0 END AS priority\n"
    "FROM range(25000);\n"
    "CREATE VIEW big_spenders AS SELECT customer, sum(total) AS spent FROM orders GROUP BY ALL;\n"
    "SELECT * FROM orders ORDER BY id;\n"
    "SELECT customer, spent FROM big_spenders ORDER BY spent DESC;\n";
const std::vector<std::string> STATEMENTS = {
    "CREATE TABLE orders AS\n"
    "SELECT range AS id,\n"
    "       'customer ' || (range % 7) AS customer,\n"
    "       (range * 37 % 1000)::DECIMAL(9, 2) AS total,\n"
    "       DATE '2026-01-01' + (range % 300)::INT AS placed,\n"
    "       CASE WHEN range % 11 = 0 THEN NULL ELSE range % 3 = 0 END AS priority\n"
    "FROM range(25000)",
    "CREATE VIEW big_spenders AS SELECT customer, sum(total) AS spent FROM orders GROUP BY ALL",
    "SELECT * FROM orders ORDER BY id",
    "SELECT customer, spent FROM big_spenders ORDER BY spent DESC",
};
const char *const CANCELLED = "SELECT count(*) FROM range(10_000_000_000)";
constexpr size_t GRID_ROWS = 10000;  // what the workbench keeps of a result

// A text in double quotes with the escapes the scripts print.
std::string in_quotes(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out + "\"";
}

// The engine on a database of the test's own, offline.
struct Engine {
  duckdb_database db = nullptr;
  duckdb_connection c = nullptr;
  Engine() {
    duckdb_config config;
    duckdb_create_config(&config);
    duckdb_set_config(config, "autoinstall_known_extensions", "false");
    duckdb_set_config(config, "autoload_known_extensions", "false");
    char *error = nullptr;
    EXPECT_EQ(duckdb_open_ext(nullptr, &db, config, &error), DuckDBSuccess) << (error ? error : "");
    duckdb_destroy_config(&config);
    EXPECT_EQ(duckdb_connect(db, &c), DuckDBSuccess);
  }
  ~Engine() {
    duckdb_disconnect(&c);
    duckdb_close(&db);
  }
};

using Row = std::vector<std::optional<std::string>>;  // cells as text, none for NULL

struct Answer {
  std::string error;
  duckdb_statement_type type = DUCKDB_STATEMENT_TYPE_INVALID;
  duckdb_result_type kind = DUCKDB_RESULT_TYPE_INVALID;
  int64_t rows = 0, changed = -1;
  std::vector<std::string> names;
  std::vector<Row> cells;  // at most `keep` rows
};

Answer ask(Engine &e, const std::string &sql, size_t keep = 0) {
  Answer a;
  duckdb_prepared_statement p = nullptr;
  if (duckdb_prepare(e.c, sql.c_str(), &p) != DuckDBSuccess) {
    a.error = duckdb_prepare_error(p);
    duckdb_destroy_prepare(&p);
    return a;
  }
  a.type = duckdb_prepared_statement_type(p);
  duckdb_result r;
  if (duckdb_execute_prepared(p, &r) != DuckDBSuccess) {
    a.error = duckdb_result_error(&r);
  } else {
    a.kind = duckdb_result_return_type(r);
    if (a.kind == DUCKDB_RESULT_TYPE_QUERY_RESULT) {
      a.rows = int64_t(duckdb_row_count(&r));
      for (idx_t c = 0; c < duckdb_column_count(&r); c++) a.names.push_back(duckdb_column_name(&r, c));
      for (idx_t row = 0; row < std::min<idx_t>(keep, duckdb_row_count(&r)); row++) {
        Row cells;
        for (idx_t c = 0; c < duckdb_column_count(&r); c++) {
          if (duckdb_value_is_null(&r, c, row)) {
            cells.push_back(std::nullopt);
            continue;
          }
          char *text = duckdb_value_varchar(&r, c, row);
          cells.push_back(std::string(text));
          duckdb_free(text);
        }
        a.cells.push_back(std::move(cells));
      }
    } else if (a.kind == DUCKDB_RESULT_TYPE_CHANGED_ROWS) {
      a.changed = int64_t(duckdb_rows_changed(&r));
    }
  }
  duckdb_destroy_result(&r);
  duckdb_destroy_prepare(&p);
  return a;
}

std::string lower(std::string s) {
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The grid's rule: a row stays when one of its non-NULL cells contains the filter, letters compared
// in lower case; kept rows are sorted by a number column, stable, NULLs last.
std::vector<Row> filtered_sorted(const std::vector<Row> &rows, const std::string &filter, size_t column) {
  std::vector<Row> kept;
  for (const Row &r : rows)
    if (std::any_of(r.begin(), r.end(),
                    [&](const auto &c) { return c && lower(*c).find(lower(filter)) != std::string::npos; }))
      kept.push_back(r);
  std::stable_sort(kept.begin(), kept.end(), [&](const Row &a, const Row &b) {
    if (!a[column] || !b[column])
      return a[column].has_value() && !b[column].has_value();
    return std::stod(*a[column]) > std::stod(*b[column]);
  });
  return kept;
}

std::string tsv(const std::vector<std::string> &names, const std::vector<Row> &rows) {
  std::string out;
  for (size_t c = 0; c < names.size(); c++) out += (c ? "\t" : "") + names[c];
  for (const Row &r : rows) {
    out += "\n";
    for (size_t c = 0; c < r.size(); c++) out += (c ? "\t" : "") + r[c].value_or("");
  }
  return out;
}

// The engine's null share of a column as the summary shows it: trailing zeros of its decimals gone.
std::string share(std::string text) {
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.')
      text.pop_back();
  }
  return text + "%";
}

// The column kinds the summary names for the types of the orders table.
const std::vector<std::pair<std::string, std::string>> KINDS = {{"BIGINT", "Number"},
                                                                {"VARCHAR", "Text"},
                                                                {"DECIMAL(9,2)", "Number"},
                                                                {"DATE", "Temporal"},
                                                                {"BOOLEAN", "Boolean"}};
std::string kind_of(const std::string &type) {
  for (const auto &[t, k] : KINDS)
    if (t == type)
      return k;
  return "?";
}

// A run's output with each line cut to its first 200 bytes, for failure messages (the copied grid
// is one line of some 60 kB).
std::string brief(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) out += l.substr(0, 200) + "\n";
  return out;
}

// Everything below a folder, as paths relative to it.
std::vector<std::string> listing(const fs::path &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(fs::relative(it->path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The environment of a database run: the engine offline with a private extension folder, HOME and
// the base folders in a folder of their own that must stay empty of database state.
std::string offline_env(const Fixture &f) {
  return "ORVEX_DATABASE_OPTIONS='autoinstall_known_extensions=false;extension_directory=" + f.dir / "extensions" +
         "' HOME='" + f.dir / "home" + "' XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_STATE_HOME=";
}

std::string connection_name(const std::string &connections_json, int index) {
  std::regex name(R"re("name": "([^"]*)")re");
  int i = 0;
  for (std::sregex_iterator it(connections_json.begin(), connections_json.end(), name), end; it != end; ++it, i++)
    if (i == index)
      return (*it)[1].str();
  return "";
}

TEST(Database_Script, PrintsWhatTheEngineAnswersForTheSameStatementsAndASecondRunMakesAnotherScript) {
  Fixture f("database");
  fs::create_directories(f.dir / "home");
  Script_Run r = capture(f, "database", offline_env(f));
  ASSERT_EQ(r.status, 0) << brief(r.lines);
  expect_saved(r, {"unused", "mocha", "latte", "closed"});
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 12u) << brief(r.lines);

  // The saved connection and its script, in the settings folder only.
  const std::string database = f.config + "/database";
  const std::string name = connection_name(test_support::read_all(database + "/connections.json"), 0);
  ASSERT_FALSE(name.empty()) << test_support::read_all(database + "/connections.json");
  EXPECT_EQ(connection_name(test_support::read_all(database + "/connections.json"), 1), "");
  EXPECT_EQ(test_support::read_all(database + "/queries/" + name + "/script.sql"), SCRIPT_SQL);
  EXPECT_EQ(listing(f.dir / "home"), std::vector<std::string>{}) << "nothing outside ORVEX_CONFIG_DIR";
  EXPECT_EQ(lines[0], "script script.sql bound to " + name);
  std::string joined = "-- Phase 15 check\n";
  for (const std::string &s : STATEMENTS) joined += s + ";\n";
  ASSERT_EQ(joined, SCRIPT_SQL);

  // One line per statement, as the engine answers each.
  Engine e;
  Answer grid;
  for (size_t i = 0; i < STATEMENTS.size(); i++) {
    Answer a = ask(e, STATEMENTS[i], GRID_ROWS);
    ASSERT_EQ(a.error, "") << STATEMENTS[i];
    const bool ddl = a.type == DUCKDB_STATEMENT_TYPE_CREATE;
    EXPECT_EQ(lines[1 + i], "ran " + in_quotes(STATEMENTS[i]) + ": error \"\", rows " +
                                std::to_string(std::min<int64_t>(a.rows, GRID_ROWS)) + ", changed " +
                                std::to_string(a.changed) + ", ddl " + (ddl ? "true" : "false"));
    if (i == 2)
      grid = a;
  }

  // The tree: the scratch database, the connection, its schema and what the script made in it.
  std::string tree = "tree: memory " + name + "   main";
  Answer relations =
      ask(e, "SELECT table_name FROM information_schema.tables WHERE table_schema = 'main' ORDER BY lower(table_name)",
          100);
  for (const Row &row : relations.cells) tree += "     " + *row[0];
  EXPECT_EQ(lines[5], tree);

  // The first result: the first 10,000 of its 25,000 rows; filtered, sorted and copied whole.
  ASSERT_EQ(grid.rows, 25000);
  EXPECT_EQ(lines[6], "result 1: 10000 rows, truncated true, " + std::to_string(grid.names.size()) + " columns");
  std::vector<Row> shown = filtered_sorted(grid.cells, "customer 3", 2);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(lines[7], "filtered and sorted: " + std::to_string(shown.size()) + " rows, first id " + *shown[0][0] +
                          " total " + *shown[0][2]);
  EXPECT_EQ(lines[8], "copied: " + in_quotes(tsv(grid.names, shown)));

  // The summary: the engine's SUMMARIZE; priority is NULL on every eleventh row.
  Answer summary = ask(e, "SELECT column_name, column_type, null_percentage::VARCHAR FROM (SUMMARIZE orders)", 100);
  ASSERT_EQ(summary.error, "");
  const int64_t count = std::stoll(*ask(e, "SELECT count(*) FROM orders", 1).cells[0][0]);
  std::string expected = "summary of orders (" + std::to_string(count) + " rows, error \"\"):";
  for (const Row &row : summary.cells)
    expected += " " + *row[0] + " " + *row[1] + " " + kind_of(*row[1]) + " nulls " + share(*row[2]) + ";";
  EXPECT_EQ(lines[9], expected);
  EXPECT_NE(lines[9].find(" priority BOOLEAN Boolean nulls 9.09%;"), std::string::npos) << "2,273 of 25,000 rows";

  // Hiding and showing the panel, then closing the first result leaves the second.
  EXPECT_EQ(lines[10], "results: hidden true, reopened true, left RESULT 2, view 1 of 2");

  // The cancelled count ends as the engine ends it when interrupted through its C API.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      lines[11], m, std::regex(R"(cancel: cancelled true after (\d+) ms \((".*"), error (".*"), 0 row\(s\)\))")))
      << lines[11];
  EXPECT_EQ(m[2].str(), in_quotes(CANCELLED));
  Answer interrupted;
  {
    // An interrupt that comes before the statement executes is dropped: it is sent until the
    // statement has ended.
    std::atomic<bool> ended{false};
    duckdb_connection c = e.c;
    std::thread stop([&ended, c] {
      while (!ended.load()) {
        duckdb_interrupt(c);
        std::this_thread::yield();
      }
    });
    interrupted = ask(e, CANCELLED);
    ended = true;
    stop.join();
  }
  EXPECT_EQ(m[3].str(), in_quotes(interrupted.error));
  EXPECT_EQ(interrupted.error, "INTERRUPT Error: Interrupted!");

  // A second run: the script's connection is still the first, whose "script.sql" is taken; the new
  // connection takes a name no other has.
  Script_Run again = capture(f, "database", offline_env(f));
  ASSERT_EQ(again.status, 0) << brief(again.lines);
  std::vector<std::string> second = told(again);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0], "script script_1.sql bound to " + name);
  const std::string connections = test_support::read_all(database + "/connections.json");
  EXPECT_EQ(connection_name(connections, 0), name);
  const std::string other = connection_name(connections, 1);
  EXPECT_FALSE(other.empty());
  EXPECT_NE(lower(other), lower(name));
  EXPECT_EQ(connection_name(connections, 2), "");
  EXPECT_EQ(test_support::read_all(database + "/queries/" + name + "/script_1.sql"), SCRIPT_SQL);
  EXPECT_EQ(test_support::read_all(database + "/queries/" + name + "/script.sql"), SCRIPT_SQL)
      << "the first run's file is kept";
}

// A click on another tab while the script waits shows in every frame until the script's tab is
// clicked again; the script then goes on to its end. The program runs on this test's own screen,
// the fixture's README.md open as the first tab.
TEST(Database_Script, TellsInEveryFrameThatAnotherTabIsActive) {
  Fixture f("database");
  fs::create_directories(f.dir / "home");
  const std::string command = "cd '" + f.dir.path.string() + "' && ORVEX_CONFIG_DIR='" + f.config +
                              "' ORVEX_UI_SCRIPT=database " + offline_env(f) + " timeout -s KILL 600 '" +
                              std::string(ORVEX_BINARY) + "' '" + f.project + "' '" + f.project +
                              "/README.md' 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // Where the two tabs are, in the program's window, which fills this screen: README.md first,
  // then the script, in the strip right of the side bar.
  auto click = [](int x, int y) {
    return std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str());
  };
  const std::regex other(R"(frame (\d+): the active tab is "README.md" \(sql false\), not the script)");
  std::vector<std::string> lines;
  std::vector<long> frames;
  bool clicked_away = false, clicked_back = false;
  char *buf = nullptr;
  size_t capacity = 0;
  for (ssize_t n; (n = getline(&buf, &capacity, p)) >= 0;) {
    std::string line(buf, size_t(n));
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    lines.push_back(line);
    std::smatch m;
    if (std::regex_match(line, m, other))
      frames.push_back(std::stol(m[1]));
    // Once the summary is pictured the script waits hundreds of frames: the clicks come then.
    if (line == "capture: mocha" && !clicked_away) {
      clicked_away = true;
      EXPECT_EQ(click(370, 57), 0);
    }
    if (frames.size() == 10 && !clicked_back) {
      clicked_back = true;
      EXPECT_EQ(click(500, 57), 0);
    }
  }
  free(buf);
  const int status = pclose(p);
  const std::string out = brief(lines);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << out;
  ASSERT_GE(frames.size(), 10u) << out;
  for (size_t i = 1; i < frames.size(); i++)
    EXPECT_EQ(frames[i], frames[i - 1] + 1) << "a frame without its line\n" << out;
  // Every other line is the script's own, and the later phases ran on the script's tab again.
  size_t told_lines = 0;
  for (const std::string &l : lines) told_lines += !std::regex_match(l, other) && l.rfind("capture: ", 0) != 0;
  EXPECT_EQ(told_lines, 12u) << out;
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(cancel: cancelled true after \d+ ms .*)"))) << out;
}

// Without ORVEX_CONFIG_DIR the script never starts: no connection and no script anywhere.
TEST(Database_Script, RefusesToRunWithoutASettingsFolderOfItsOwn) {
  Fixture f("database");
  fs::create_directories(f.dir / "home");
  const std::string command = "cd '" + f.dir.path.string() + "' && ORVEX_CONFIG_DIR= ORVEX_UI_SCRIPT=database " +
                              offline_env(f) + " timeout -s KILL 300 '" + std::string(ORVEX_SOURCE_DIR) +
                              "/tools/run-xvfb' '" + std::string(ORVEX_BINARY) + "' '" + f.project + "' 2>&1";
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << out;
  EXPECT_EQ(out, "orvex: UI scripts need ORVEX_CONFIG_DIR\n");
  for (const std::string &path : listing(f.dir / "home")) EXPECT_EQ(path.find("database"), std::string::npos) << path;
  EXPECT_EQ(listing(f.config), std::vector<std::string>{});
}

// How many pixels of an exact colour a picture has (ImageMagick's histogram).
long pixels_of(const fs::path &picture, const std::string &hex) {
  std::string command = "convert '" + picture.string() + "' -format %c histogram:info:- 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  long n = 0;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    long count = 0;
    char colour[16] = {};
    if (std::sscanf(line, " %ld: %*[^#]#%6s", &count, colour) == 2 && std::string(colour) == hex)
      n += count;
  }
  pclose(p);
  return n;
}

TEST(Themes_Script, AppliesEveryThemeInTheListsOrderAndUnloadsTheSampleExtensions) {
  Fixture f("themes");
  Script_Run r = capture(f, "themes");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> themes = {"Catppuccin Latte", "Catppuccin Frapp\xc3\xa9", "Catppuccin Macchiato",
                                           "Catppuccin Mocha", "Sample Dusk"};
  expect_saved(r, themes);
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), themes.size() + 2) << r.out;
  EXPECT_EQ(lines[0], "extension: " + f.project +
                          "/assets/extensions/broken-sample/extension.json: contributes.snippets: unknown key");
  for (size_t k = 0; k < themes.size(); k++)
    EXPECT_TRUE(matches(lines[1 + k], ("theme " + in_quotes(themes[k]) + R"( applied in \d+\.\d µs)").c_str()))
        << lines[1 + k];
  EXPECT_EQ(lines.back(),
            "unloaded 2 extensions: themes \"Catppuccin Latte\", \"Catppuccin Frapp\xc3\xa9\", \"Catppuccin "
            "Macchiato\", \"Catppuccin Mocha\"; icon themes \"Catppuccin Mocha\"");
  // The sample theme's base colour fills its picture, with the sample icons' folder and C-file
  // colours in the explorer; the built-in icons have none of them.
  const fs::path dusk = r.pictures / "Sample Dusk.png", mocha = r.pictures / "Catppuccin Mocha.png";
  EXPECT_GT(pixels_of(dusk, "2A241F"), 100000);
  EXPECT_GT(pixels_of(dusk, "E09040"), 0) << "a closed folder of the sample icons";
  EXPECT_GT(pixels_of(dusk, "5090E0"), 0) << "a C file of the sample icons";
  EXPECT_EQ(pixels_of(mocha, "E09040"), 0);
  EXPECT_EQ(pixels_of(mocha, "5090E0"), 0);
  EXPECT_EQ(pixels_of(mocha, "2A241F"), 0);
}

// A fixture without the sample extensions: the script expected the broken one among them and says
// so, exiting 1 before any theme is applied.
TEST(Themes_Script, FailsSayingWhatItExpectedWithoutTheSampleExtensions) {
  Fixture f;
  Script_Run r = capture(f, "themes");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(told(r), std::vector<std::string>{"themes script: extensions that did not load: expected 1, saw 0"})
      << r.out;
  EXPECT_TRUE(captures(r).empty()) << r.out;
}

}
