// An export into a folder the user may not write, run by a child that gave up root: the engine's
// own words come back. It lives outside the threaded program: ThreadSanitizer, which runs that
// program, reports the engine's allocator locks as locked twice in a forked child.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "db/db.h"
#include "db/engine.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using db::Export_Format;

TEST(Export, AFolderTheUserMayNotWriteFails) {
  test_support::Temp_Dir dir;
  const std::string locked = dir / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  // The temporary folder must be reachable by the child that gave up root.
  chmod(dir.path.c_str(), 0755);
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    db_test::Engine e;
    if (!e.error.empty())
      return e.error;
    db::Statement_Result r =
        db::run_statement(e.connection, db::export_sql("SELECT 1 AS a", locked + "/x.csv", Export_Format::Csv));
    if (r.error.empty())
      return "the export into a folder of root's succeeded";
    if (r.error.find("ermission") == std::string::npos)
      return "unexpected error: " + r.error;
    return "";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
