// The one embedded engine database of the process, the connections that reach it and the
// background jobs that run on them. The main thread makes, cancels, polls and destroys jobs; each
// job runs on a thread of its own, which opens the database on first use, connects its session on
// first use and runs the job's body. The main thread never calls the engine except to interrupt a
// running statement and to close connections and the database at the end.
#pragma once
#include <duckdb.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "db/result.h"
#include "db/split.h"

namespace db {

struct Catalog;

struct Database {
  std::string path;        // the database file; empty for an in-memory database
  bool read_only = false;  // opened with access mode READ_ONLY instead of AUTOMATIC
  // The workbench's own database: opened with the storage compatibility setting, falling back to
  // memory when the file cannot be opened, with an attached in-memory database "memory" that every
  // new connection USEs.
  bool shared = false;
  // Engine options set after the built-in ones (tests turn off extension downloads this way); the
  // variable ORVEX_DATABASE_OPTIONS ("name=value;name=value") adds more for whole-program runs.
  std::vector<std::pair<std::string, std::string>> options;

  std::mutex mutex;        // guards everything below and the opening sequence
  std::string open_error;  // why the file could not be opened, when the database fell back to memory
  duckdb_database handle = nullptr;
  bool closed = false;        // closed at exit: never opened again
  int64_t open_attempts = 0;  // engine opens tried (the fallback counts too)
};

// One engine connection. A session is used by at most one running job at a time.
struct Session {
  Database *database = nullptr;
  std::mutex mutex;  // guards `connection`
  duckdb_connection connection = nullptr;
};

struct Job;
using Body = void (*)(Job &job);
using Callback = void (*)(void *data);

struct Job {
  std::string error;  // the job-level failure (start-up, connection, USE, first failing statement of a list, catalogue)
  std::vector<Statement_Result> results;  // one per statement a script job ran
  std::string database;                   // the connection's current database after a script job
  Catalog *catalog = nullptr;             // the snapshot a catalogue job built (owned until taken)
  int64_t started = 0;                    // raw monotonic nanoseconds when the job was made
  std::atomic<int64_t> current{-1};       // the span a script job is running (-1 before its first)
  Session *session = nullptr;             // not owned
  std::string script;
  std::vector<Span> spans;
  std::string use_database;
  std::vector<std::string> statements;  // zeroed before they are freed (they may hold secrets)
  std::string export_path;
  uint8_t export_format = 0;
  Body body = nullptr;
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};  // stored last by the worker (release); read first by the owner (acquire)
  std::thread thread;
  Callback callback = nullptr;  // called on the worker: must only set a wake flag
  void *callback_data = nullptr;
};

Database *database_make(std::string_view path, bool read_only, bool shared);
// Closes the engine database; a job started afterwards fails with "the database was closed".
void database_close(Database *db);
// Closes and frees; called once at exit after every session and job is gone.
void database_destroy(Database *db);
// Why the file could not be opened when the database fell back to memory (empty otherwise).
std::string database_open_error(Database &db);

Session *session_make(Database *db);
void session_destroy(Session *session);  // null-safe; disconnects

Job *job_new(Session *session, Body body, Callback callback, void *callback_data);
void job_start(Job *job);

// A script job: runs `spans` of `script` one after another (after "USE use_database" when given).
Job *run(Session *session, std::string_view script, std::span<const Span> spans, Callback callback, void *callback_data,
         std::string_view use_database);
// A statement-list job: runs each statement until the first error.
Job *exec(Session *session, std::vector<std::string> statements, Callback callback);

// Main thread. Sets `cancel` and interrupts the session's running statement; does not wait.
void job_cancel(Job *job);
// Main thread, null-safe. Cancels a job that is still running, waits for its worker and frees it.
void job_destroy(Job *job);

// Runs one statement text; the engine's error, or empty on success. The zero-terminated copy is
// overwritten with zero bytes afterwards.
std::string query(duckdb_connection connection, std::string_view text);

// The engine's error text without its "\nLINE ..." context, trimmed.
std::string short_error(std::string_view message);

void exec_body(Job &job);

// Export formats, chosen by a file name's extension.
enum class Export_Format : uint8_t { Csv = 0, Parquet = 1, Json = 2, Json_Lines = 3 };

// The format for a path: its last element's extension (from its last '.', lower-cased): ".parquet",
// ".json", ".jsonl" or ".ndjson"; CSV for any other extension or none.
Export_Format export_format(std::string_view path);
// The COPY statement that writes every row of `statement` to `path` (quoted as a literal). The
// statement stands on lines of its own, so a line comment at its end cannot swallow the rest.
std::string export_sql(std::string_view statement, std::string_view path, Export_Format format);
// A job that runs the export on the session (so it sees the session's current database).
Job *export_results(Session *session, std::string_view statement, std::string_view path, Export_Format format,
                    Callback callback, void *callback_data);
void export_body(Job &job);

// Test hook: how many times the process checked the engine's built-in extensions (once at most).
int64_t extension_checks();

int64_t raw_now_ns();

}  // namespace db
