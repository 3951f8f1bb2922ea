// One statement run into text: prepared, classified, run, and at most 10,000 rows of its result
// copied as the engine's text rendering into an arena of their own.
#pragma once
#include <duckdb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace db {

struct Job;

// How the grid treats a column: numbers sort numerically and are right-aligned.
enum class Value_Kind : uint8_t { Text = 0, Number = 1, Boolean = 2, Temporal = 3 };

struct Column {
  std::string_view name;
  std::string_view type_name;
  Value_Kind kind = Value_Kind::Text;
};

struct Cell {
  std::string_view text;  // the engine's VARCHAR rendering; empty when null
  bool null = false;
};

constexpr int64_t ROW_LIMIT = 10000;

// A result set; every string lives in its arena.
struct Result {
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::vector<Column> columns{&arena};
  std::pmr::vector<Cell> cells{&arena};  // row-major: row r, column c at r * columns.size() + c
  int64_t row_count = 0;                 // rows kept, at most ROW_LIMIT
  bool truncated = false;                // the statement produced more rows than were kept

  const Cell &cell(int64_t row, int64_t column) const { return cells[size_t(row) * columns.size() + size_t(column)]; }
};

struct Statement_Result {
  int64_t start = 0, end = 0;  // the statement's span in the script
  std::string text;            // the statement as run
  std::string error;           // the engine's message; empty on success
  bool interrupted = false;    // the error came from a cancellation
  bool is_select = false;
  bool copyable = false;  // a SELECT the engine reads inside COPY ( … ) (its PRAGMA, SHOW and
                          // DESCRIBE, which it classes as SELECTs, it does not)
  bool catalog_changed = false;
  int64_t rows_changed = -1;       // rows inserted, updated or deleted; -1 when the statement reports none
  std::unique_ptr<Result> result;  // the rows, when the statement returned a result set
  int64_t elapsed = 0;             // nanoseconds from before preparing to after the result was read
};

struct Type_Name {
  std::string name;
  Value_Kind kind = Value_Kind::Text;
};

// The column type's name (its alias when it has one, such as JSON) and kind.
Type_Name type_name(duckdb_logical_type type);

// Runs one statement. `cancel`, when given, is tested between preparing and running: the engine
// drops an interrupt that arrives while no statement executes, so a cancel that came during the
// prepare would otherwise be lost and the statement run to its end.
Statement_Result run_statement(duckdb_connection connection, std::string_view statement,
                               const std::atomic<bool> *cancel = nullptr);

void result_destroy(Result *result);  // null-safe

// An engine message with the number of each "LINE n:" context line moved by `delta` (at least 1),
// and the caret line under it moved by as many columns as the number gained or lost digits.
std::string shift_error_lines(std::string_view message, int64_t delta);

// The body of script jobs.
void run_body(Job &job);

}  // namespace db
