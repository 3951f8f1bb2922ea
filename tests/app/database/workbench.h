// The database workbench on the real engine, offline, with a database folder of the test's own,
// and the main loop's adoption of its finished jobs.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "db/catalog.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace db_fixture {

struct Workbench {
  test_support::Temp_Dir dir;
  Workbench() {
    app::db_store_destroy();
    app::db_shared.folder = dir / "database";
    setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(),
           1);
  }
  ~Workbench() {
    app::db_store_destroy();
    app::db_shared.folder.clear();
  }
  // Runs the main loop's adoption until no job of the workbench runs.
  bool settle() {
    return test_support::eventually([] {
      app::db_tick();
      bool busy = app::db_engine.catalog_job != nullptr;
      for (app::Db_Connection *c : app::db_shared.connections) busy |= c->job != nullptr;
      for (app::Db_Credential *c : app::db_shared.credentials) busy |= c->job != nullptr;
      return !busy;
    });
  }
  std::vector<std::string> databases() {
    std::vector<std::string> out;
    if (app::db_shared.catalog)
      for (const auto &d : app::db_shared.catalog->databases) out.emplace_back(d.name);
    return out;
  }
  app::Db_Connection *connection(const std::string &name) {
    for (app::Db_Connection *c : app::db_shared.connections)
      if (c->saved.name == name)
        return c;
    return nullptr;
  }
};

}  // namespace db_fixture
