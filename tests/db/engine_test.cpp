// The shared database, sessions and jobs on the real engine, files made by the engine in a
// temporary folder.
#include "db/db.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "db/db_fixture.h"
#include "db/engine.h"
#include "db/lock_holder.h"

namespace {

using db_test::finished;
using db_test::Workbench;

// Whether the job's first statement has run for `ms` milliseconds (a long one, that is: it is
// then executing in the engine).
bool running_for(db::Job *job, int64_t ms) {
  // The start of the run is kept between calls, so this must be polled. With ms = 200 the first
  // poll that finds statement 0 sets the clock and returns false; a poll 201 ms later returns
  // true. The clock belongs to the thread, not to the job.
  static thread_local int64_t since = 0;
  // A poll that finds no first statement under way clears the clock, so waiting time before it
  // does not count.
  if (job->current.load() != 0)
    return since = 0, false;
  if (!since)
    since = db::raw_now_ns();
  return db::raw_now_ns() - since > ms * 1'000'000;
}

// Two sessions of one database race to open it; the attempt counter shows that only one of them
// did.
TEST(Engine, TwoJobsStartedTogetherOpenTheDatabaseOnce) {
  Workbench w;
  db::Session *a = w.session(), *b = w.session();
  db::Job *first = db::exec(a, {"CREATE TABLE memory.main.one (a INT)"}, nullptr);
  db::Job *second = db::exec(b, {"CREATE TABLE memory.main.two (a INT)"}, nullptr);
  ASSERT_TRUE(finished(first) && finished(second));
  EXPECT_EQ(first->error, "");
  EXPECT_EQ(second->error, "");
  EXPECT_EQ(w.database->open_attempts, 1);
  EXPECT_EQ(db::extension_checks(), 1);
  EXPECT_EQ(db::database_open_error(*w.database), "");
  db::job_destroy(first);
  db::job_destroy(second);
  // A third session sees both tables, so the sessions share one database. ORDER BY fixes the
  // order, which the race does not.
  EXPECT_EQ(w.column(w.session(), "SELECT table_name FROM duckdb_tables() ORDER BY 1"),
            (std::vector<std::string>{"one", "two"}));
}

// A database file the engine cannot open: the first job still succeeds, on memory.
void expect_memory_fallback(Workbench &w, const std::string &why) {
  // The caller must have spoilt the database file before this, as the first job started here meets
  // it. The failure to open is kept with the database and not in the job's error, so both are
  // checked.
  db::Session *s = w.session();
  db::Job *job = db::exec(s, {"CREATE TABLE memory.main.t (a INT)", "INSERT INTO memory.main.t VALUES (1)"}, nullptr);
  ASSERT_TRUE(finished(job));
  EXPECT_EQ(job->error, "") << why;
  db::job_destroy(job);
  std::string open_error = db::database_open_error(*w.database);
  EXPECT_NE(open_error, "") << why;
  EXPECT_EQ(w.column(s, "SELECT database_name FROM duckdb_databases() WHERE database_name = 'memory'"),
            std::vector<std::string>{"memory"});
  // A new session reads the row that the first one wrote: the fallback is one shared memory
  // database, not one for each session.
  EXPECT_EQ(w.column(w.session(), "SELECT a::VARCHAR FROM memory.main.t"), std::vector<std::string>{"1"});
}

TEST(Engine, AFileHeldByAnotherProcessFallsBackToMemory) {
  Workbench w;
  std::string path = w.dir / "orvex.duckdb";
  // The other process must hold the file before the first job, and keeps it until the holder goes
  // out of scope at the end of the test.
  db_test::Lock_Holder holder(path);
  ASSERT_TRUE(holder.holding);
  expect_memory_fallback(w, "locked");
  EXPECT_NE(db::database_open_error(*w.database).find("lock"), std::string::npos)
      << db::database_open_error(*w.database);
}

TEST(Engine, AFileOfRandomBytesFallsBackToMemory) {
  Workbench w;
  // A fixed seed gives the same 8192 bytes on each run, so the engine meets the same file each
  // time.
  std::mt19937 rng(3);
  std::string bytes(8192, '\0');
  for (char &b : bytes) b = char(rng());
  w.dir.write("orvex.duckdb", bytes);
  expect_memory_fallback(w, "random bytes");
}

TEST(Engine, ASessionOfAClosedDatabaseFails) {
  Workbench w;
  db::Session *s = w.session();
  // The session was made before the close. Its job must still finish, with an error, or whoever
  // waits for it would hang.
  db::database_close(w.database);
  db::Job *job = db::exec(s, {"SELECT 1"}, nullptr);
  ASSERT_TRUE(finished(job));
  EXPECT_EQ(job->error, "the database was closed");
  db::job_destroy(job);
}

TEST(Engine, AStatementListStopsAtItsFirstError) {
  Workbench w;
  db::Session *s = w.session();
  db::Job *job = db::exec(s,
                          {"CREATE TABLE memory.main.kept (a INT)", "INSERT INTO nowhere VALUES (1)",
                           "CREATE TABLE memory.main.never (a INT)"},
                          nullptr);
  ASSERT_TRUE(finished(job));
  EXPECT_NE(job->error, "");
  EXPECT_EQ(job->error.find("LINE"), std::string::npos) << job->error;
  // Shortening the error again changes nothing, which shows that the job's error has already been
  // cut.
  EXPECT_EQ(job->error, db::short_error(job->error));
  EXPECT_NE(job->error.find("nowhere"), std::string::npos) << job->error;
  db::job_destroy(job);
  // The table made before the error stays, so the list is not rolled back as a whole, and the
  // statement after the error did not run.
  EXPECT_EQ(w.column(s, "SELECT table_name FROM duckdb_tables()"), std::vector<std::string>{"kept"});
}

// Surrounding white space goes too: the first input starts with two spaces and both end in a line
// break.
TEST(Engine, ShortErrorCutsTheLineContext) {
  EXPECT_EQ(db::short_error("  Parser Error: syntax error at or near \"SELEC\"\nLINE 1: SELEC 1\n        ^\n"),
            "Parser Error: syntax error at or near \"SELEC\"");
  EXPECT_EQ(db::short_error("Catalog Error: Table with name x does not exist!\n"),
            "Catalog Error: Table with name x does not exist!");
}

TEST(Engine, UseInAScriptIsTheJobsDatabaseAfterwardsAlsoAfterAFailure) {
  Workbench w;
  db::Session *s = w.session();
  db::Job *job = w.script(s, "ATTACH ':memory:' AS other; USE other; SELECT 1");
  EXPECT_EQ(job->database, "other");
  db::job_destroy(job);
  // Two USE statements succeed before the failure, and the later one counts.
  job = w.script(s, "USE memory; USE other; SELECT * FROM nowhere");
  EXPECT_NE(job->results.back().error, "");
  EXPECT_EQ(job->database, "other");
  db::job_destroy(job);
  // A database to USE first.
  job = w.script(s, "SELECT current_database()", "memory");
  EXPECT_EQ(job->database, "memory");
  db::job_destroy(job);
  // When the database to use first does not exist the job itself fails, and the empty results show
  // that no statement of the script was run.
  job = w.script(s, "SELECT 1", "no such database");
  EXPECT_NE(job->error, "");
  EXPECT_TRUE(job->results.empty());
  db::job_destroy(job);
}

TEST(Engine, CancelInterruptsTheRunningStatementAndNothingAfterIt) {
  Workbench w;
  db::Session *s = w.session();
  // Ten billion rows keep the first statement busy long enough to be cancelled; the second is
  // there to show that it does not run.
  std::string sql = "SELECT count(*) FROM range(10_000_000_000); SELECT 2";
  db::Job *job = db_test::start(s, sql);
  // 300 ms into the run, once the statement runs in the engine (progress is -1 until then).
  ASSERT_TRUE(
      test_support::eventually([&] { return db::raw_now_ns() - job->started > 300'000'000 && running_for(job, 1); }));
  db::job_cancel(job);
  ASSERT_TRUE(finished(job));
  // One result for two statements: the script ended with the interrupted one.
  ASSERT_EQ(job->results.size(), 1u);
  EXPECT_TRUE(job->results[0].interrupted);
  EXPECT_NE(job->results[0].error.find("INTERRUPT"), std::string::npos) << job->results[0].error;
  db::job_destroy(job);
  // The session is usable again, so the interrupt does not carry over to its next statement.
  EXPECT_EQ(w.column(s, "SELECT 42"), std::vector<std::string>{"42"});
}

// A cancel that arrives before the statement executes (while it is prepared, say) is not lost.
TEST(Engine, ACancelBeforeTheStatementRunsStopsIt) {
  db_test::Engine e;
  // The flag is set before the call, so the outcome does not depend on timing.
  std::atomic<bool> cancel{true};
  db::Statement_Result r = db::run_statement(e.connection, "SELECT count(*) FROM range(10_000_000_000)", &cancel);
  EXPECT_TRUE(r.interrupted);
  EXPECT_NE(r.error.find("INTERRUPT"), std::string::npos);
  EXPECT_FALSE(r.result);
}

// A cancel whose interrupt lands while the statement is prepared fails the prepare: that is a
// cancellation too, not a failed statement.
TEST(Engine, APrepareThatFailsOnceACancelWasAskedForWasCancelled) {
  db_test::Engine e;
  std::atomic<bool> cancel{true};
  db::Statement_Result r = db::run_statement(e.connection, "SELECT * FROM no_such_table", &cancel);
  EXPECT_TRUE(r.interrupted) << r.error;
  // The same statement with the flag cleared is an ordinary failure. Only the flag makes the
  // difference, as the table is missing both times.
  cancel = false;
  EXPECT_FALSE(db::run_statement(e.connection, "SELECT * FROM no_such_table", &cancel).interrupted);
}

TEST(Engine, DestroyingARunningJobReturnsOnceItsStatementEnded) {
  Workbench w;
  db::Session *s = w.session();
  std::string sql = "SELECT count(*) FROM range(10_000_000_000)";
  db::Job *job = db_test::start(s, sql);
  // The outcome of the wait is not checked, because the destruction below has to work whatever
  // state the job has reached.
  test_support::eventually([&] { return db::raw_now_ns() - job->started > 100'000'000; });
  db::job_destroy(job);  // interrupts and waits: it does not run for minutes
  EXPECT_EQ(w.column(s, "SELECT 42"), std::vector<std::string>{"42"});
}

// Destroying a finished job must not interrupt the job its session runs now.
TEST(Engine, DestroyingAFinishedJobLeavesTheSessionsRunningJobAlone) {
  Workbench w;
  db::Session *s = w.session();
  // This job has finished but is not yet destroyed, so it still belongs to the session when the
  // next one starts.
  db::Job *old = w.script(s, "SELECT 1");
  std::string sql = "SELECT count(*) FROM range(3_000_000_000)";
  db::Job *running = db_test::start(s, sql);
  ASSERT_TRUE(test_support::eventually([&] { return running_for(running, 200); }));
  // The long job must still be running here, or destroying the old one could not disturb it and
  // the test would prove nothing.
  ASSERT_FALSE(running->done.load());
  db::job_destroy(old);
  // Nothing cancels this statement, so it has to count its three billion rows to the end; hence
  // the longer limit.
  ASSERT_TRUE(finished(running, 600));
  ASSERT_EQ(running->results.size(), 1u);
  EXPECT_FALSE(running->results[0].interrupted) << running->results[0].error;
  EXPECT_EQ(running->results[0].error, "");
  db::job_destroy(running);
}

TEST(Engine, TheCallbackRunsAfterEveryStatementAndOnceDone) {
  Workbench w;
  db::Session *s = w.session();
  // Atomic, as the callback may run on another thread than the one that reads the count.
  std::atomic<int> calls{0};
  std::string sql = "SELECT 1; SELECT 2; SELECT 3";
  auto spans = db::split(sql);
  db::Job *job = db::run(
      s, sql, std::span<const db::Span>(spans.data(), spans.size()),
      [](void *data) { ++*static_cast<std::atomic<int> *>(data); }, &calls, "");
  ASSERT_TRUE(finished(job));
  // Three statements and the end of the job make four calls. The count is awaited because the job
  // may be seen as done before its last call has come.
  EXPECT_TRUE(test_support::eventually([&] { return calls.load() == 4; }));
  db::job_destroy(job);
}

// Many jobs on many sessions, cancelled and destroyed at random moments: no race, no deadlock.
TEST(Engine, JobsCancelledAndDestroyedAtRandomMoments) {
  Workbench w;
  std::vector<db::Session *> sessions;
  for (int i = 0; i < 6; i++) sessions.push_back(w.session());
  // The seed fixes which scripts, cancels and destructions are chosen; how they fall against the
  // running jobs still varies.
  std::mt19937 rng(115);
  const char *scripts[] = {"SELECT 42", "SELECT count(*) FROM range(50_000_000)",
                           "CREATE TABLE IF NOT EXISTS memory.main.t (a INT); INSERT INTO memory.main.t VALUES (1)",
                           "SELECT * FROM memory.main.t", "SELECT sum(range) FROM range(20_000_000); SELECT 1"};
  std::vector<db::Job *> jobs(sessions.size(), nullptr);
  for (int round = 0; round < 120; round++) {
    // Each session has one slot, and its old job is destroyed before a new one starts, so a
    // session never has two jobs at once here.
    size_t k = rng() % sessions.size();
    if (jobs[k]) {
      // About half of the jobs are cancelled first and the others destroyed directly, which takes
      // both ways out of a job that may still be running.
      if (rng() % 2)
        db::job_cancel(jobs[k]);
      db::job_destroy(jobs[k]);
    }
    std::string sql = scripts[rng() % 5];
    jobs[k] = db_test::start(sessions[k], sql);
    // About one job in three is cancelled right after its start, possibly before its first
    // statement runs.
    if (rng() % 3 == 0)
      db::job_cancel(jobs[k]);
  }
  // The jobs have to go before the Workbench, whose destructor destroys their sessions.
  for (db::Job *job : jobs) db::job_destroy(job);
  // After all the interrupts the session still answers, so none of them was left pending.
  EXPECT_EQ(w.column(sessions[0], "SELECT 42"), std::vector<std::string>{"42"});
}

}  // namespace
