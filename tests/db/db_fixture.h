// A workbench database for tests: offline engine options (no extension download, a private
// extension folder), in a temporary folder, with sessions and job waits.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace db_test {

inline void offline(db::Database *db, const test_support::Temp_Dir &dir) {
  db->options = {{"autoinstall_known_extensions", "false"}, {"extension_directory", dir / "extensions"}};
}

// Waits for the job to finish (generously: the machine may be loaded); false on time-out.
inline bool finished(db::Job *job, int seconds = 120) {
  return test_support::eventually([&] { return job->done.load(std::memory_order_acquire); }, seconds);
}

// Starts a script job without waiting for it.
inline db::Job *start(db::Session *s, const std::string &sql) {
  auto spans = db::split(sql);
  return db::run(s, sql, std::span<const db::Span>(spans.data(), spans.size()), nullptr, nullptr, "");
}

struct Workbench {
  test_support::Temp_Dir dir;
  db::Database *database = nullptr;
  std::vector<db::Session *> sessions;

  explicit Workbench(bool shared = true, std::string file = "orvex.duckdb") {
    database = db::database_make(file.empty() ? "" : dir / file, false, shared);
    offline(database, dir);
  }
  ~Workbench() {
    for (db::Session *s : sessions) db::session_destroy(s);
    db::database_destroy(database);
  }
  db::Session *session() {
    sessions.push_back(db::session_make(database));
    return sessions.back();
  }
  // Runs a script to its end and returns the finished job (the caller destroys it).
  db::Job *script(db::Session *s, const std::string &sql, const std::string &use = "") {
    auto spans = db::split(sql);
    db::Job *job = db::run(s, sql, std::span<const db::Span>(spans.data(), spans.size()), nullptr, nullptr, use);
    EXPECT_TRUE(finished(job)) << sql;
    return job;
  }
  // The first column of a query's rows as text.
  std::vector<std::string> column(db::Session *s, const std::string &sql) {
    db::Job *job = script(s, sql);
    std::vector<std::string> out;
    EXPECT_EQ(job->error, "");
    if (!job->results.empty() && job->results.back().result) {
      EXPECT_EQ(job->results.back().error, "") << sql;
      const db::Result &r = *job->results.back().result;
      for (int64_t row = 0; row < r.row_count; row++) out.emplace_back(r.cell(row, 0).text);
    } else {
      ADD_FAILURE() << sql << ": no rows" << (job->results.empty() ? "" : ": " + job->results.back().error);
    }
    db::job_destroy(job);
    return out;
  }
};

}  // namespace db_test
