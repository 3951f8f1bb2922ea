// A screenshot program for tools/capture (not a test): the Add Database dialog for each kind, its
// location list open, and a refusal shown under the fields.
//   ORVEX_BIN=build/release/tests/app_add_database_capture tools/capture OUTDIR
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/database/add_database.h"
#include "app/database/database_store.h"
#include "support/temp_dir.h"

int main() {
  test_support::Temp_Dir dir;
  app::db_shared.folder = dir / "database";
  setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(), 1);
  app::App_Window *w = capture_steps::open_window(900, 640);
  if (!w)
    return 1;
  app::run_command(w, "database.addDatabase");
  const char *names[] = {"local", "url", "memory", "postgres", "mysql", "sqlite", "bigquery", "snowflake"};
  for (int k = 0; k < app::LOCATION_COUNT; k++) {
    w->add_database->kind = app::Db_Location(k);
    capture_steps::capture(w, (std::string("add-database-") + names[k]).c_str());
  }
  // The list, opened from the keyboard on the location field.
  app::Add_Database_Form &f = *w->add_database;
  f.kind = app::Db_Location::Local;
  fixture::focus(w->platform);
  capture_steps::settle(w);
  fixture::xdo("key Tab");
  capture_steps::settle(w);
  fixture::xdo("key space");
  capture_steps::capture(w, "add-database-list");
  fixture::xdo("key Escape");
  // A refusal: read-only with no file there.
  const std::string missing = dir / "nowhere/sales.duckdb";
  std::memcpy(f.path, missing.data(), missing.size());
  f.read_only = true;
  app::add_database_submit(w);
  capture_steps::capture(w, "add-database-error");
  app::add_database_reset(w);
  app::window_close(w);
  app::db_store_destroy();
  return 0;
}
