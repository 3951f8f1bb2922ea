#include "db/result.h"

#include <algorithm>
#include <cstring>

#include "db/db.h"
#include "db/quote.h"

namespace db {

namespace {

struct Type_Row {
  const char *name;
  Value_Kind kind;
};

constexpr Value_Kind N = Value_Kind::Number, T = Value_Kind::Temporal, B = Value_Kind::Boolean, X = Value_Kind::Text;

// By the engine's type id; ids 40 to 42 are newer than the header this program is built with, so
// they are known by number only.
constexpr Type_Row TYPES[43] = {
    {"UNKNOWN", X},
    {"BOOLEAN", B},
    {"TINYINT", N},
    {"SMALLINT", N},
    {"INTEGER", N},
    {"BIGINT", N},
    {"UTINYINT", N},
    {"USMALLINT", N},
    {"UINTEGER", N},
    {"UBIGINT", N},
    {"FLOAT", N},
    {"DOUBLE", N},
    {"TIMESTAMP", T},
    {"DATE", T},
    {"TIME", T},
    {"INTERVAL", X},
    {"HUGEINT", N},
    {"VARCHAR", X},
    {"BLOB", X},
    {"DECIMAL", N},
    {"TIMESTAMP", T},
    {"TIMESTAMP", T},
    {"TIMESTAMP", T},
    {"ENUM", X},
    {"LIST", X},
    {"STRUCT", X},
    {"MAP", X},
    {"UUID", X},
    {"UNION", X},
    {"BIT", X},
    {"TIME WITH TIME ZONE", T},
    {"TIMESTAMP WITH TIME ZONE", T},
    {"UHUGEINT", N},
    {"ARRAY", X},
    {"UNKNOWN", X},
    {"BIGNUM", N},
    {"NULL", X},
    {"UNKNOWN", X},
    {"UNKNOWN", X},
    {"TIME", T},
    {"GEOMETRY", X},
    {"VARIANT", X},
    {"TIMESTAMP WITH TIME ZONE", T},
};

// Statement kinds that can change the catalogue: CREATE, ALTER, CREATE FUNCTION, DROP, LOAD,
// ATTACH, DETACH, COPY DATABASE.
constexpr uint32_t CATALOG_KINDS = 0x1620c280;

bool changes_catalog(duckdb_statement_type type) {
  return int(type) >= 0 && int(type) <= 28 && (CATALOG_KINDS >> int(type)) & 1;
}

std::string_view keep(Result &r, const char *text, size_t length) {
  if (length == 0)
    return {};
  char *p = static_cast<char *>(r.arena.allocate(length, 1));
  std::memcpy(p, text, length);
  return {p, length};
}

std::string_view keep(Result &r, std::string_view text) { return keep(r, text.data(), text.size()); }

// The text of a VARCHAR vector's entry.
std::string_view varchar_at(duckdb_vector vector, idx_t row) {
  auto *strings = static_cast<duckdb_string_t *>(duckdb_vector_get_data(vector));
  return {duckdb_string_t_data(&strings[row]), duckdb_string_t_length(strings[row])};
}

// Copies the kept rows of a result whose columns are all VARCHAR, chunk by chunk.
void read_text_chunks(duckdb_result &res, Result &r, int64_t rows, bool texts) {
  const size_t columns = r.columns.size();
  int64_t row = 0;
  for (idx_t chunk_index = 0; row < rows; chunk_index++) {
    duckdb_data_chunk chunk = duckdb_result_get_chunk(res, chunk_index);
    if (!chunk)
      break;
    const idx_t size = duckdb_data_chunk_get_size(chunk);
    for (size_t c = 0; c < columns; c++) {
      duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
      uint64_t *validity = duckdb_vector_get_validity(vector);
      for (idx_t i = 0; i < size && row + int64_t(i) < rows; i++) {
        Cell &cell = r.cells[size_t(row + int64_t(i)) * columns + c];
        cell.null = validity && !duckdb_validity_row_is_valid(validity, i);
        if (!cell.null && texts)
          cell.text = keep(r, varchar_at(vector, i));
      }
    }
    row += int64_t(size);
    duckdb_destroy_data_chunk(&chunk);
  }
}

// Reads an unwrapped result (INSERT ... RETURNING, CALL, PRAGMA, SHOW, or a query the text wrapper
// could not take) through the engine's own VARCHAR cast: its rows are appended, with their types,
// to a query that casts them into a temporary table of text columns, which is then read. The
// engine's value-as-text call gives no text for most types other than numbers and strings (lists,
// structs, maps, unions, arrays, enums, UUIDs, bit strings, zoned times, ...). When the engine
// refuses the cast, only the nulls are kept.
void read_cast_rows(duckdb_connection connection, duckdb_result &source, Result &r, int64_t rows) {
  static std::atomic<int64_t> serial{0};
  const idx_t columns = duckdb_column_count(&source);
  const std::string table = "orvex_text_" + std::to_string(serial++);
  std::string create = "CREATE TEMPORARY TABLE " + table + " (";
  std::string insert = "INSERT INTO temp." + table + " SELECT ";
  std::vector<duckdb_logical_type> types(columns);
  for (idx_t c = 0; c < columns; c++) {
    types[c] = duckdb_column_logical_type(&source, c);
    create += (c ? ", c" : "c") + std::to_string(c) + " VARCHAR";
    insert += (c ? ", col" : "col") + std::to_string(c + 1) + "::VARCHAR";
  }
  create += ")";
  insert += " FROM appended_data";
  bool ok = query(connection, create).empty();
  duckdb_appender appender = nullptr;
  if (ok)
    ok = duckdb_appender_create_query(connection, insert.c_str(), columns, types.data(), nullptr, nullptr, &appender) ==
         DuckDBSuccess;
  int64_t appended = 0;
  for (idx_t chunk_index = 0; ok && appended < rows; chunk_index++) {
    duckdb_data_chunk chunk = duckdb_result_get_chunk(source, chunk_index);
    if (!chunk)
      break;
    appended += int64_t(duckdb_data_chunk_get_size(chunk));
    ok = duckdb_append_data_chunk(appender, chunk) == DuckDBSuccess;
    duckdb_destroy_data_chunk(&chunk);
  }
  if (appender) {
    ok = duckdb_appender_close(appender) == DuckDBSuccess && ok;
    duckdb_appender_destroy(&appender);
  }
  for (duckdb_logical_type &t : types) duckdb_destroy_logical_type(&t);
  bool read = false;
  if (ok) {
    duckdb_result text;
    if (duckdb_query(connection, ("SELECT * FROM temp." + table).c_str(), &text) == DuckDBSuccess) {
      read_text_chunks(text, r, rows, true);
      read = true;
    }
    duckdb_destroy_result(&text);
  }
  query(connection, "DROP TABLE IF EXISTS temp." + table);
  if (!read)
    read_text_chunks(source, r, rows, false);
}

// Copies the kept rows of a query result. `known` are the columns found when preparing, taken
// for the wrapper's text columns.
std::unique_ptr<Result> read_rows(duckdb_connection connection, duckdb_result &res, const std::vector<Type_Name> &known,
                                  const std::vector<std::string> &known_names, bool wrapped) {
  auto r = std::make_unique<Result>();
  const idx_t columns = duckdb_column_count(&res);
  for (idx_t c = 0; c < columns; c++) {
    Column col;
    if (wrapped && c < known.size()) {
      col.name = keep(*r, known_names[c]);
      col.type_name = keep(*r, known[c].name);
      col.kind = known[c].kind;
    } else {
      const char *name = duckdb_column_name(&res, c);
      col.name = keep(*r, name ? name : "", name ? std::strlen(name) : 0);
      duckdb_logical_type type = duckdb_column_logical_type(&res, c);
      Type_Name t = type_name(type);
      duckdb_destroy_logical_type(&type);
      col.type_name = keep(*r, t.name);
      col.kind = t.kind;
    }
    r->columns.push_back(col);
  }
  const int64_t engine_rows = int64_t(duckdb_row_count(&res));
  r->row_count = std::min(engine_rows, ROW_LIMIT);
  r->truncated = engine_rows > ROW_LIMIT;
  r->cells.resize(size_t(r->row_count) * columns);
  if (wrapped)
    read_text_chunks(res, *r, r->row_count, true);
  else
    read_cast_rows(connection, res, *r, r->row_count);
  return r;
}

}  // namespace

std::string shift_error_lines(std::string_view message, int64_t delta) {
  std::string out;
  size_t i = 0;
  while (i < message.size()) {
    const size_t at = message.find("LINE ", i);
    if (at == std::string_view::npos || delta == 0) {
      out.append(message.substr(i));
      break;
    }
    size_t digits_end = at + 5;
    while (digits_end < message.size() && message[digits_end] >= '0' && message[digits_end] <= '9') digits_end++;
    const bool line_start = at == 0 || message[at - 1] == '\n';
    if (!line_start || digits_end == at + 5 || digits_end >= message.size() || message[digits_end] != ':' ||
        digits_end - at - 5 > 18) {
      out.append(message.substr(i, at + 5 - i));
      i = at + 5;
      continue;
    }
    out.append(message.substr(i, at - i));
    const int64_t line = std::stoll(std::string(message.substr(at + 5, digits_end - at - 5)));
    const std::string old_number = std::to_string(line), number = std::to_string(std::max<int64_t>(1, line + delta));
    out += "LINE " + number;
    // The caret line under it counts the columns of "LINE n: ": as many more or fewer spaces as
    // the number has digits.
    const size_t line_end = message.find('\n', digits_end);
    out.append(message.substr(digits_end,
                              line_end == std::string_view::npos ? std::string_view::npos : line_end - digits_end));
    i = line_end == std::string_view::npos ? message.size() : line_end;
    if (line_end == std::string_view::npos)
      break;
    const size_t caret_end = std::min(message.find('\n', line_end + 1), message.size());
    const std::string_view caret = message.substr(line_end + 1, caret_end - line_end - 1);
    const size_t spaces = caret.find_first_not_of(' ');
    if (spaces != std::string_view::npos && caret.substr(spaces) == "^") {
      const int64_t shift = int64_t(number.size()) - int64_t(old_number.size());
      out += '\n';
      out.append(size_t(std::max<int64_t>(0, int64_t(spaces) + shift)), ' ');
      out += '^';
      i = caret_end;
    }
  }
  return out;
}

Type_Name type_name(duckdb_logical_type type) {
  int id = int(duckdb_get_type_id(type));
  const Type_Row &row = id >= 0 && id <= 42 ? TYPES[id] : TYPES[0];
  Type_Name t{row.name, row.kind};
  if (char *alias = duckdb_logical_type_get_alias(type)) {
    t.name = alias;
    duckdb_free(alias);
  }
  return t;
}

void result_destroy(Result *result) { delete result; }

// Whether the engine's parser takes the statement as the query of a COPY (parsed only: nothing is
// bound or written).
bool parses_inside_copy(duckdb_connection connection, const std::string &text) {
  const std::string copy = "COPY (\n" + text + "\n) TO 'orvex-export-check.csv' (FORMAT csv)";
  duckdb_extracted_statements extracted = nullptr;
  const idx_t count = duckdb_extract_statements(connection, copy.c_str(), &extracted);
  const bool ok = count == 1 && !duckdb_extract_statements_error(extracted);
  duckdb_destroy_extracted(&extracted);
  return ok;
}

Statement_Result run_statement(duckdb_connection connection, std::string_view statement,
                               const std::atomic<bool> *cancel) {
  Statement_Result out;
  const int64_t start = raw_now_ns();
  std::string text(statement);
  duckdb_prepared_statement prepared = nullptr, wrapper = nullptr;
  if (duckdb_prepare(connection, text.c_str(), &prepared) != DuckDBSuccess) {
    const char *e = duckdb_prepare_error(prepared);
    out.error = e && *e ? e : "the statement could not be prepared";
    // An interrupt can land while the statement is prepared (its job already counts it as running).
    out.interrupted = out.error.find("INTERRUPT") != std::string::npos || (cancel && cancel->load());
    duckdb_destroy_prepare(&prepared);
    out.elapsed = raw_now_ns() - start;
    return out;
  }
  duckdb_statement_type kind = duckdb_prepared_statement_type(prepared);
  out.is_select = kind == DUCKDB_STATEMENT_TYPE_SELECT;
  out.catalog_changed = changes_catalog(kind);
  std::vector<Type_Name> known;
  std::vector<std::string> known_names;
  if (out.is_select && !out.catalog_changed) {
    const idx_t columns = duckdb_prepared_statement_column_count(prepared);
    for (idx_t c = 0; c < columns; c++) {
      const char *name = duckdb_prepared_statement_column_name(prepared, c);
      known_names.emplace_back(name ? name : "");
      duckdb_free((void *)name);
      duckdb_logical_type type = duckdb_prepared_statement_column_logical_type(prepared, c);
      known.push_back(type_name(type));
      duckdb_destroy_logical_type(&type);
    }
    std::string wrapped = "SELECT COLUMNS(*)::VARCHAR FROM (\n" + text + "\n) LIMIT " + std::to_string(ROW_LIMIT + 1);
    if (duckdb_prepare(connection, wrapped.c_str(), &wrapper) != DuckDBSuccess ||
        duckdb_prepared_statement_column_count(wrapper) != columns)
      duckdb_destroy_prepare(&wrapper);
    out.copyable = parses_inside_copy(connection, text);
  }
  if (cancel && cancel->load()) {
    out.error = "INTERRUPT Error: Interrupted!";
    out.interrupted = true;
    duckdb_destroy_prepare(&wrapper);
    duckdb_destroy_prepare(&prepared);
    out.elapsed = raw_now_ns() - start;
    return out;
  }
  duckdb_result res;
  if (duckdb_execute_prepared(wrapper ? wrapper : prepared, &res) != DuckDBSuccess) {
    const char *e = duckdb_result_error(&res);
    out.error = e && *e ? e : "the statement failed";
    // The wrapper's lines are the statement's after its own first one.
    if (wrapper)
      out.error = shift_error_lines(out.error, -1);
    // A statement that fails once a cancel was asked for was cancelled, whatever words the engine
    // ends it with.
    out.interrupted = out.error.find("INTERRUPT") != std::string::npos || (cancel && cancel->load());
  } else {
    switch (duckdb_result_return_type(res)) {
    case DUCKDB_RESULT_TYPE_QUERY_RESULT:
      out.result = read_rows(connection, res, known, known_names, wrapper != nullptr);
      break;
    case DUCKDB_RESULT_TYPE_CHANGED_ROWS: out.rows_changed = int64_t(duckdb_rows_changed(&res)); break;
    default: break;
    }
  }
  duckdb_destroy_result(&res);
  duckdb_destroy_prepare(&wrapper);
  duckdb_destroy_prepare(&prepared);
  out.elapsed = raw_now_ns() - start;
  return out;
}

void run_body(Job &job) {
  duckdb_connection connection = job.session->connection;
  if (!job.use_database.empty()) {
    std::string error = query(connection, "USE " + std::string(quote_ident(job.use_database)));
    if (!error.empty()) {
      job.error = error;
      return;
    }
  }
  for (size_t i = 0; i < job.spans.size(); i++) {
    if (job.cancel.load())
      break;
    job.current.store(int64_t(i));
    const Span &span = job.spans[i];
    Statement_Result r = run_statement(
        connection, std::string_view(job.script).substr(size_t(span.start), size_t(span.end - span.start)),
        &job.cancel);
    r.start = span.start;
    r.end = span.end;
    // The engine counts the lines of the statement; the messages name those of the script.
    if (!r.error.empty())
      r.error =
          shift_error_lines(r.error, int64_t(std::count(job.script.begin(), job.script.begin() + span.start, '\n')));
    r.text = job.script.substr(size_t(span.start), size_t(span.end - span.start));
    bool failed = !r.error.empty();
    job.results.push_back(std::move(r));
    if (failed)
      break;
    if (job.callback)
      job.callback(job.callback_data);
  }
  duckdb_result res;
  if (duckdb_query(connection, "SELECT current_database()", &res) == DuckDBSuccess) {
    char *v = duckdb_value_varchar(&res, 0, 0);
    job.database = v ? v : "";
    duckdb_free(v);
  }
  duckdb_destroy_result(&res);
}

}  // namespace db
