// An in-memory engine for tests that compare with the engine itself: offline (no extension is
// installed or loaded on demand, and the extension folder is a private temporary one), closed with
// the fixture.
#pragma once
#include <duckdb.h>

#include <string>

#include "support/temp_dir.h"

namespace db_test {

struct Engine {
  test_support::Temp_Dir extensions;
  duckdb_database database = nullptr;
  duckdb_connection connection = nullptr;
  std::string error;

  Engine() {
    duckdb_config config = nullptr;
    duckdb_create_config(&config);
    duckdb_set_config(config, "autoinstall_known_extensions", "false");
    duckdb_set_config(config, "autoload_known_extensions", "false");
    duckdb_set_config(config, "extension_directory", extensions.path.c_str());
    char *message = nullptr;
    if (duckdb_open_ext(nullptr, &database, config, &message) != DuckDBSuccess) {
      error = message ? message : "could not open the engine";
      duckdb_free(message);
    } else if (duckdb_connect(database, &connection) != DuckDBSuccess) {
      error = "could not connect";
    }
    duckdb_destroy_config(&config);
  }
  ~Engine() {
    if (connection)
      duckdb_disconnect(&connection);
    if (database)
      duckdb_close(&database);
  }
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  // Runs one query; the engine's error text, or empty when it succeeded.
  std::string run(const std::string &sql) {
    duckdb_result result;
    std::string failure;
    if (duckdb_query(connection, sql.c_str(), &result) != DuckDBSuccess) {
      const char *e = duckdb_result_error(&result);
      failure = e && *e ? e : "failed";
    }
    duckdb_destroy_result(&result);
    return failure;
  }
};

}  // namespace db_test
