/*
 * Reads the engine's databases, schemas, relations and columns as sorted text rows and turns them
 * into one tree. `catalog_body` runs its queries first, stopping at the first error, then groups
 * the child rows by parent key and walks down from databases to columns, looking up each parent's
 * run of rows. Lists and strings are copied into the arena of the new `Catalog`, because the rows
 * die when the function returns. The finished tree is handed over through `job.catalog`.
 */
#include "db/catalog.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/db.h"

namespace db {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// One query's rows as text (NULL as empty); the engine's message on failure.
std::string rows_of(duckdb_connection connection, const char *sql, Rows &rows) {
  duckdb_result r;
  std::string error;
  if (duckdb_query(connection, sql, &r) != DuckDBSuccess) {
    const char *e = duckdb_result_error(&r);
    error = e && *e ? e : "the catalogue could not be read";
  } else {
    const idx_t columns = duckdb_column_count(&r), count = duckdb_row_count(&r);
    rows.resize(count);
    for (idx_t i = 0; i < count; i++) {
      rows[i].resize(columns);
      for (idx_t c = 0; c < columns; c++) {
        // The engine allocates this text, so it is freed after the copy; a NULL value comes as a
        // null pointer and leaves the cell empty.
        char *v = duckdb_value_varchar(&r, c, i);
        if (v)
          rows[i][c] = v;
        duckdb_free(v);
      }
    }
  }
  // A failed query leaves a result to destroy too; its message lives in there, which is why
  // `error` took a copy first.
  duckdb_destroy_result(&r);
  return error;
}

struct Range {
  size_t first = 0, past = 0;
};

// Key columns joined with a zero byte (names may hold dots), to the contiguous run of rows with
// that key: every query is sorted by its key columns.
std::string key_of(const std::vector<std::string> &row, size_t columns) {
  std::string key;
  for (size_t c = 0; c < columns; c++) {
    // Without a separator the names "ab", "c" and "a", "bc" would both give "abc".
    if (c)
      key += '\0';
    key += row[c];
  }
  return key;
}

// Relies on rows with equal keys being adjacent: the first one fixes `first`, later ones only move
// `past`. Keys x, x, y give x the range 0 to 2 and y the range 2 to 3, `past` excluded.
std::unordered_map<std::string, Range> group(const Rows &rows, size_t columns) {
  std::unordered_map<std::string, Range> index;
  for (size_t i = 0; i < rows.size(); i++) {
    Range &r = index.try_emplace(key_of(rows[i], columns), Range{i, i}).first->second;
    r.past = i + 1;
  }
  return index;
}

// An unknown key yields 0 to 0, so callers make an empty list and their loops do not run.
Range find(const std::unordered_map<std::string, Range> &index, const std::string &key) {
  auto it = index.find(key);
  return it == index.end() ? Range{} : it->second;
}

// The items' destructors never run, since the arena only releases memory; `T` must therefore own
// nothing outside it.
template <class T> Catalog_List<T> make_list(Catalog &c, size_t count) {
  Catalog_List<T> list;
  if (count == 0)
    return list;
  list.items = static_cast<T *>(c.arena.allocate(sizeof(T) * count, alignof(T)));
  for (size_t i = 0; i < count; i++) new (&list.items[i]) T();
  list.count = int64_t(count);
  return list;
}

std::string_view keep(Catalog &c, const std::string &s) {
  if (s.empty())
    return {};
  char *p = static_cast<char *>(c.arena.allocate(s.size(), 1));
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

}  // namespace

void catalog_body(Job &job) {
  duckdb_connection connection = job.session->connection;
  Rows databases, schemas, relations, columns;
  std::string error =
      rows_of(connection,
              "SELECT database_name, type, coalesce(path, ''), readonly::VARCHAR FROM duckdb_databases() "
              "WHERE NOT internal ORDER BY database_name",
              databases);
  if (error.empty())
    error =
        rows_of(connection,
                "SELECT database_name, schema_name FROM duckdb_schemas() WHERE database_name NOT IN ('system', 'temp') "
                "AND schema_name NOT IN ('information_schema', 'pg_catalog') ORDER BY 1, 2",
                schemas);
  if (error.empty())
    error = rows_of(
        connection,
        "SELECT database_name, schema_name, table_name, 'table' FROM duckdb_tables() WHERE NOT internal AND NOT "
        "temporary UNION ALL SELECT database_name, schema_name, view_name, 'view' FROM duckdb_views() WHERE NOT "
        "internal AND NOT temporary ORDER BY 1, 2, 3",
        relations);
  if (error.empty())
    error =
        rows_of(connection,
                "SELECT database_name, schema_name, table_name, column_name, data_type, is_nullable::VARCHAR FROM "
                "duckdb_columns() WHERE NOT internal AND database_name <> 'temp' ORDER BY database_name, schema_name, "
                "table_name, column_index",
                columns);
  if (!error.empty()) {
    job.error = error;
    return;
  }
  auto schemas_of = group(schemas, 1), relations_of = group(relations, 2), columns_of = group(columns, 3);
  // Allocated only after the last query, so the error return above has nothing to free.
  Catalog *catalog = new Catalog;
  catalog->databases = make_list<Catalog_Database>(*catalog, databases.size());
  for (size_t d = 0; d < databases.size(); d++) {
    const auto &row = databases[d];
    Catalog_Database &db = catalog->databases[int64_t(d)];
    db.name = keep(*catalog, row[0]);
    db.type = keep(*catalog, row[1]);
    db.path = keep(*catalog, row[2]);
    db.read_only = row[3] == "true";
    Range sr = find(schemas_of, row[0]);
    db.schemas = make_list<Catalog_Schema>(*catalog, sr.past - sr.first);
    for (size_t s = sr.first; s < sr.past; s++) {
      Catalog_Schema &schema = db.schemas[int64_t(s - sr.first)];
      schema.name = keep(*catalog, schemas[s][1]);
      Range rr = find(relations_of, key_of(schemas[s], 2));
      // Tables and views arrive mixed in name order and an arena list cannot grow, so the tables
      // are counted first and the rest are views. Both lists keep the name order.
      size_t tables = 0;
      for (size_t r = rr.first; r < rr.past; r++) tables += relations[r][3] == "table";
      schema.tables = make_list<Catalog_Relation>(*catalog, tables);
      schema.views = make_list<Catalog_Relation>(*catalog, (rr.past - rr.first) - tables);
      int64_t t = 0, v = 0;
      for (size_t r = rr.first; r < rr.past; r++) {
        Catalog_Relation &rel = relations[r][3] == "table" ? schema.tables[t++] : schema.views[v++];
        rel.name = keep(*catalog, relations[r][2]);
        Range cr = find(columns_of, key_of(relations[r], 3));
        rel.columns = make_list<Catalog_Column>(*catalog, cr.past - cr.first);
        for (size_t c = cr.first; c < cr.past; c++) {
          Catalog_Column &col = rel.columns[int64_t(c - cr.first)];
          col.name = keep(*catalog, columns[c][3]);
          col.type = keep(*catalog, columns[c][4]);
          col.nullable = columns[c][5] == "true";
        }
      }
    }
  }
  job.catalog = catalog;
}

// The arena goes with it, so names and lists still held from the snapshot dangle afterwards.
void catalog_destroy(Catalog *catalog) { delete catalog; }

}  // namespace db
