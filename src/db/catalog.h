// A snapshot of what the engine has attached: databases, their schemas, tables and views, and the
// columns of each, read by a catalogue job with four queries of the engine's metadata functions.
// Everything lives in the snapshot's arena.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <string_view>

namespace db {

struct Job;

template <class T> struct Catalog_List {
  T *items = nullptr;
  int64_t count = 0;
  T *begin() const { return items; }
  T *end() const { return items + count; }
  int64_t size() const { return count; }
  T &operator[](int64_t i) const { return items[i]; }
};

struct Catalog_Column {
  std::string_view name;
  std::string_view type;  // the engine's type text, such as DECIMAL(18,3)
  bool nullable = false;
};

struct Catalog_Relation {
  std::string_view name;
  Catalog_List<Catalog_Column> columns;  // in column order
};

struct Catalog_Schema {
  std::string_view name;
  Catalog_List<Catalog_Relation> tables;  // by name
  Catalog_List<Catalog_Relation> views;   // by name
};

struct Catalog_Database {
  std::string_view name;
  std::string_view type;  // "duckdb", or the type of an attached foreign database
  std::string_view path;  // empty when the database has none
  bool read_only = false;
  Catalog_List<Catalog_Schema> schemas;  // by name
};

struct Catalog {
  std::pmr::monotonic_buffer_resource arena;
  Catalog_List<Catalog_Database> databases;  // by name
};

// The body of catalogue jobs: fills job.catalog, or job.error when a query failed.
void catalog_body(Job &job);
void catalog_destroy(Catalog *catalog);  // null-safe

}  // namespace db
