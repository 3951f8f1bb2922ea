/*
 * Runs engine work on one thread per job. A maker such as `run` or `exec` fills a `Job` and starts
 * `worker`, which opens the database and connects the session if needed, calls the job's body and
 * sets `done`; failures on the way end up as text in `job->error`. The database's mutex guards the
 * handle and the session's mutex the connection; where both are held, the session's is taken
 * first. `job_cancel` reaches into a running job, and `job_destroy` joins the thread before it
 * frees anything.
 */
#include "db/db.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "db/catalog.h"
#include "db/quote.h"

namespace db {

namespace {

std::once_flag extensions_once;
std::atomic<int64_t> extension_check_count{0};
std::string extension_problem;  // written once under extensions_once

// The engine this program is linked with carries its extensions built in (there is nothing to
// register): the first open checks once that the ones the workbench relies on are loaded.
void check_extensions(duckdb_connection connection) {
  // A problem found here lasts for the process: later opens skip the query but still read
  // `extension_problem`, which `call_once` makes visible to their threads.
  std::call_once(extensions_once, [&] {
    extension_check_count++;
    duckdb_result r;
    if (duckdb_query(connection,
                     "SELECT count(*) FROM duckdb_extensions() WHERE loaded AND extension_name IN ('json', 'parquet')",
                     &r) != DuckDBSuccess ||
        duckdb_value_int64(&r, 0, 0) != 2)
      extension_problem = "the engine lacks its built-in json and parquet extensions";
    duckdb_destroy_result(&r);
  });
}

void set_option(duckdb_config config, const std::string &name, const std::string &value) {
  duckdb_set_config(config, name.c_str(), value.c_str());
}

// Options from ORVEX_DATABASE_OPTIONS, "name=value" pairs separated by ';'.
std::vector<std::pair<std::string, std::string>> environment_options() {
  std::vector<std::pair<std::string, std::string>> out;
  const char *text = std::getenv("ORVEX_DATABASE_OPTIONS");
  std::string_view rest = text ? text : "";
  // The text "a=1;b=x=y;=z;c" yields a with "1" and b with "x=y", as only the first '=' splits;
  // pairs with no name or no '=' are dropped, and "a=" gives an empty value.
  while (!rest.empty()) {
    size_t semicolon = rest.find(';');
    std::string_view pair = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    size_t equals = pair.find('=');
    if (equals != std::string_view::npos && equals > 0)
      out.emplace_back(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
  }
  return out;
}

// Opens `path` (":memory:" when empty) into db.handle; the engine's message on failure.
std::string open(Database &db, const std::string &path, duckdb_config config) {
  db.open_attempts++;
  char *message = nullptr;
  if (duckdb_open_ext(path.empty() ? ":memory:" : path.c_str(), &db.handle, config, &message) == DuckDBSuccess) {
    duckdb_free(message);
    return "";
  }
  std::string error = message ? message : "could not open the database";
  duckdb_free(message);
  db.handle = nullptr;
  return error;
}

// Opens the database on first use (under its mutex); the job's error text, or empty.
std::string database_ensure(Database &db) {
  std::lock_guard lock(db.mutex);
  // A closed database passes here without an error; a session not yet connected then finds no
  // handle in `session_connect` and reports it there.
  if (db.handle || db.closed)
    return "";
  duckdb_config config = nullptr;
  if (duckdb_create_config(&config) != DuckDBSuccess)
    return "could not create the configuration";
  set_option(config, "access_mode", db.read_only ? "READ_ONLY" : "AUTOMATIC");
  set_option(config, "autoinstall_known_extensions", "true");
  set_option(config, "autoload_known_extensions", "true");
  if (db.shared)
    set_option(config, "storage_compatibility_version", "v1.5.0");
  // Later settings replace earlier ones of the same name, so the environment wins over
  // `db.options`, and both win over the built-in values.
  for (const auto &[name, value] : db.options) set_option(config, name, value);
  for (const auto &[name, value] : environment_options()) set_option(config, name, value);
  std::string error = open(db, db.path, config);
  // Other databases are done here: no fallback to memory, no extension check and no attached
  // "memory".
  if (!db.shared) {
    duckdb_destroy_config(&config);
    return error;
  }
  db.open_error.clear();
  if (!error.empty()) {
    // Falling back is not a job failure: the reason is kept for `database_open_error`, and from
    // here `error` tells only whether the in-memory open worked.
    db.open_error = error;
    error = open(db, "", config);
    if (!error.empty()) {
      duckdb_destroy_config(&config);
      return error;
    }
  }
  duckdb_connection connection = nullptr;
  if (duckdb_connect(db.handle, &connection) != DuckDBSuccess) {
    duckdb_destroy_config(&config);
    return "could not connect";
  }
  check_extensions(connection);
  duckdb_result r;
  // After a fallback the main database is itself in memory and already named "memory", so IF NOT
  // EXISTS makes this do nothing.
  if (duckdb_query(connection, "ATTACH IF NOT EXISTS ':memory:' AS memory", &r) != DuckDBSuccess) {
    const char *e = duckdb_result_error(&r);
    error = e && *e ? e : "could not attach the memory database";
  }
  duckdb_destroy_result(&r);
  duckdb_disconnect(&connection);
  duckdb_destroy_config(&config);
  if (error.empty() && !extension_problem.empty())
    error = extension_problem;
  return error;
}

// Connects the session on first use (session, then database: the one lock order).
std::string session_connect(Session &session) {
  std::lock_guard session_lock(session.mutex);
  if (session.connection)
    return "";
  Database &db = *session.database;
  std::lock_guard db_lock(db.mutex);
  // `database_ensure` has let go of the mutex, so the database may have been closed since; holding
  // it through the connect keeps the handle open meanwhile.
  if (!db.handle)
    return "the database was closed";
  if (duckdb_connect(db.handle, &session.connection) != DuckDBSuccess) {
    session.connection = nullptr;
    return "could not connect";
  }
  if (db.shared) {
    duckdb_result r;
    duckdb_query(session.connection, "USE memory", &r);
    duckdb_destroy_result(&r);
  }
  return "";
}

void worker(Job *job) {
  std::string error = database_ensure(*job->session->database);
  if (error.empty())
    error = session_connect(*job->session);
  if (error.empty())
    job->body(*job);
  else
    job->error = error;
  // Must follow the last write to the results: an owner that loads `done` with acquire and sees
  // true also sees `error` and whatever the body stored.
  job->done.store(true, std::memory_order_release);
  // The owner may read the job from here on, but frees it only after joining this thread.
  if (job->callback)
    job->callback(job->callback_data);
}

void zero(std::string &s) {
  if (!s.empty())
    std::memset(s.data(), 0, s.size());
}

}  // namespace

int64_t raw_now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t extension_checks() { return extension_check_count.load(); }

Database *database_make(std::string_view path, bool read_only, bool shared) {
  Database *db = new Database;
  db->path = std::string(path);
  db->read_only = read_only;
  db->shared = shared;
  return db;
}

void database_close(Database *db) {
  // The opening sequence holds this mutex throughout, so closing waits for an open in progress,
  // and `closed` stops later ones.
  std::lock_guard lock(db->mutex);
  if (db->handle)
    duckdb_close(&db->handle);
  db->handle = nullptr;
  db->closed = true;
}

void database_destroy(Database *db) {
  if (!db)
    return;
  database_close(db);
  delete db;
}

std::string database_open_error(Database &db) {
  std::lock_guard lock(db.mutex);
  return db.open_error;
}

Session *session_make(Database *db) {
  Session *s = new Session;
  s->database = db;
  return s;
}

void session_destroy(Session *session) {
  if (!session)
    return;
  {
    // The inner block releases the lock before the delete, because the mutex is part of the
    // session.
    std::lock_guard lock(session->mutex);
    if (session->connection)
      duckdb_disconnect(&session->connection);
  }
  delete session;
}

// Starts nothing, so that callers can fill in the script or other inputs before `job_start`.
// `started` therefore counts opening and connecting as part of the job's time.
Job *job_new(Session *session, Body body, Callback callback, void *callback_data) {
  Job *job = new Job;
  job->started = raw_now_ns();
  job->session = session;
  job->body = body;
  job->callback = callback;
  job->callback_data = callback_data;
  return job;
}

// Every input must be set by now, as the worker may be running before this assignment ends; the
// worker does not touch `job->thread` itself.
void job_start(Job *job) { job->thread = std::thread(worker, job); }

Job *run(Session *session, std::string_view script, std::span<const Span> spans, Callback callback, void *callback_data,
         std::string_view use_database) {
  Job *job = job_new(session, run_body, callback, callback_data);
  job->script = std::string(script);
  job->spans.assign(spans.begin(), spans.end());
  job->use_database = std::string(use_database);
  job_start(job);
  return job;
}

Job *exec(Session *session, std::vector<std::string> statements, Callback callback) {
  Job *job = job_new(session, exec_body, callback, nullptr);
  job->statements = std::move(statements);
  job_start(job);
  return job;
}

void job_cancel(Job *job) {
  // The flag goes first, since a job with no connection yet cannot be interrupted; `exec_body`
  // looks at it before each statement. The mutex then keeps the connection from being set or
  // dropped while it is tested and interrupted.
  job->cancel.store(true);
  std::lock_guard lock(job->session->mutex);
  // A finished job's session may already run the owner's next job, which an interrupt would
  // cancel: only a job still running is interrupted (no next job starts on the session before the
  // main thread, which is here, has seen this one done).
  if (!job->done.load(std::memory_order_acquire) && job->session->connection)
    duckdb_interrupt(job->session->connection);
}

void job_destroy(Job *job) {
  if (!job)
    return;
  // The cancel locks the session's mutex, so a job must be destroyed before its session. For a
  // finished job this only sets the flag.
  job_cancel(job);
  if (job->thread.joinable())
    job->thread.join();
  catalog_destroy(job->catalog);
  for (std::string &s : job->statements) zero(s);
  zero(job->script);
  delete job;
}

std::string query(duckdb_connection connection, std::string_view text) {
  std::string copy(text);  // zero-terminated
  duckdb_result r;
  std::string error;
  if (duckdb_query(connection, copy.c_str(), &r) != DuckDBSuccess) {
    const char *e = duckdb_result_error(&r);
    error = e && *e ? e : "the statement failed";
  }
  duckdb_destroy_result(&r);
  zero(copy);
  return error;
}

std::string short_error(std::string_view message) {
  // Without a LINE part, find gives npos and the whole text stays; "Parser Error: x\nLINE 1: y"
  // becomes "Parser Error: x".
  message = message.substr(0, message.find("\nLINE "));
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!message.empty() && blank(message.front())) message.remove_prefix(1);
  while (!message.empty() && blank(message.back())) message.remove_suffix(1);
  return std::string(message);
}

void exec_body(Job &job) {
  for (const std::string &statement : job.statements) {
    // A cancel seen here ends the job with an empty error, so an empty error alone does not prove
    // that all statements ran.
    if (job.cancel.load())
      return;
    std::string error = query(job.session->connection, statement);
    if (!error.empty()) {
      job.error = short_error(error);
      return;
    }
  }
}

Export_Format export_format(std::string_view path) {
  // Cuts at the last '/' first, so that a dot in a folder name does not count: "/a.b/out" has no
  // extension and becomes CSV, while "x.tar.JSON" becomes JSON.
  std::string_view name =
      path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos)
    return Export_Format::Csv;
  std::string extension;
  for (char c : name.substr(dot)) extension.push_back(c >= 'A' && c <= 'Z' ? char(c | 0x20) : c);
  if (extension == ".parquet")
    return Export_Format::Parquet;
  if (extension == ".json")
    return Export_Format::Json;
  if (extension == ".jsonl" || extension == ".ndjson")
    return Export_Format::Json_Lines;
  return Export_Format::Csv;
}

std::string export_sql(std::string_view statement, std::string_view path, Export_Format format) {
  // The order must follow `Export_Format`, whose value is the index; values above 3 use the last
  // entry. ARRAY true writes one JSON array, plain FORMAT json one object per line.
  static constexpr const char *OPTIONS[] = {"FORMAT csv, HEADER", "FORMAT parquet", "FORMAT json, ARRAY true",
                                            "FORMAT json"};
  // The statement sits inside parentheses, so it must be a single query with no closing semicolon.
  std::string sql = "COPY (\n";
  sql += statement;
  sql += "\n) TO ";
  sql += quote_literal(path);
  sql += " (";
  sql += OPTIONS[std::min<size_t>(size_t(format), 3)];
  sql += ")";
  return sql;
}

Job *export_results(Session *session, std::string_view statement, std::string_view path, Export_Format format,
                    Callback callback, void *callback_data) {
  Job *job = job_new(session, export_body, callback, callback_data);
  job->script = std::string(statement);
  job->export_path = std::string(path);
  job->export_format = uint8_t(format);
  job_start(job);
  return job;
}

void export_body(Job &job) {
  // The COPY text is put together only now, on the worker, with the enum restored from the byte
  // that `export_results` stored.
  Statement_Result r = run_statement(
      job.session->connection, export_sql(job.script, job.export_path, Export_Format(job.export_format)), &job.cancel);
  if (!r.error.empty())
    job.error = r.error;
}

}  // namespace db
