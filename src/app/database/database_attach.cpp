#include "app/database/database_attach.h"

#include <time.h>

#include <cctype>
#include <filesystem>

#include "app/database/database_store.h"
#include "base/ascii.h"
#include "db/catalog.h"
#include "db/db.h"
#include "db/quote.h"
#include "platform/dialogs.h"
#include "platform/keyring.h"
#include "platform/window.h"

namespace app {

void db_wake(void *) {
  platform::wake_everything = true;
  platform::post_empty_event();
}

Db_Engine_State db_engine;
void (*tabs_leave)(std::string_view old_name, std::string_view new_name) = nullptr;

namespace {

const char *const TYPES[] = {"duckdb", "sqlite", "postgres", "mysql", "bigquery", "snowflake"};

std::string q_ident(std::string_view s) { return std::string(db::quote_ident(s)); }
std::string q_literal(std::string_view s) { return std::string(db::quote_literal(s)); }

std::string joined(const std::vector<std::string> &parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) out += (i ? ", " : "") + parts[i];
  return out;
}

void sleep_1ms() {
  timespec left{0, 1000000};
  while (nanosleep(&left, &left) != 0) {}
}

std::string job_error(const db::Job *job) { return redact_secrets(db::short_error(job->error)); }

void db_load_credential(Db_Credential *c) {
  c->error.clear();
  db_shared.db_generation++;
  Credential_Values values = credential_values(c->name);
  if (!values.error.empty()) {
    c->error = values.error;
    return;
  }
  if (!c->session)
    c->session = db::session_make(db_instance());
  c->job = db::exec(c->session, {credential_sql(c->name, c->type, c->scope, values.keys)}, db_wake);
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out;
  size_t i = 0;
  const size_t n = text.size();
  auto key_at = [&](size_t at, std::string_view key) {
    return at + key.size() <= n && base::equal_ascii_ignoring_case(text.substr(at, key.size()), key) &&
           (at == 0 || !(std::isalnum((unsigned char)text[at - 1]) || text[at - 1] == '_'));
  };
  while (i < n) {
    size_t key = key_at(i, "password=") ? 9 : key_at(i, "passwd=") ? 7 : 0;
    if (key) {
      out.append(text.substr(i, key));
      i += key;
      if (i < n && (text[i] == '\'' || text[i] == '"')) {
        char quote = text[i++];
        while (i < n && text[i] != quote) i += text[i] == '\\' && i + 1 < n ? 2 : 1;
        if (i < n)
          i++;
      } else {
        while (i < n && text[i] != ' ' && text[i] != '&' && text[i] != ';' && text[i] != '\'' && text[i] != '"' &&
               text[i] != ')' && text[i] != '\n')
          i++;
      }
      out += "***";
      continue;
    }
    if (text.compare(i, 3, "://") == 0) {
      out += "://";
      i += 3;
      size_t j = i;
      while (j < n && text[j] != '@' && text[j] != '/' && text[j] != ' ' && text[j] != '?' && text[j] != '\'' &&
             text[j] != '"' && text[j] != '\n')
        j++;
      if (j < n && text[j] == '@') {
        out += "***@";
        i = j + 1;
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

db::Database *db_instance() {
  db_store();
  if (db_engine.database)
    return db_engine.database;
  std::error_code ec;
  std::filesystem::create_directories(database_folder(), ec);
  db_engine.database =
      db::database_make((std::filesystem::path(database_folder()) / "orvex.duckdb").string(), false, true);
  db_engine.instance = db::session_make(db_engine.database);
  return db_engine.database;
}

std::vector<std::string> attach_sql(const Db_Saved &r, std::string_view password, std::string *error) {
  bool known = false;
  for (const char *t : TYPES) known |= r.type == t;
  if (!known) {
    if (error)
      *error = "Unknown database type '" + r.type + "': it is not attached.";
    return {};
  }
  std::vector<std::string> out;
  const std::string alias = q_ident(r.name);
  if (r.type == "snowflake" || r.type == "bigquery") {
    out.push_back("INSTALL " + r.type + " FROM community");
    out.push_back("LOAD " + r.type);
  }
  std::vector<std::string> options;
  std::string target = r.path.empty() ? ":memory:" : r.path;
  if (is_remote(r.type)) {
    std::vector<std::string> params = {"TYPE " + r.type};
    auto add = [&](const char *key, const std::string &value) {
      if (!value.empty())
        params.push_back(std::string(key) + " " + q_literal(value));
    };
    add("ACCOUNT", r.account);
    add("HOST", r.host);
    if (r.port > 0)
      params.push_back("PORT " + std::to_string(r.port));
    add("DATABASE", r.database);
    add("USER", r.user);
    add("PASSWORD", std::string(password));
    add("WAREHOUSE", r.warehouse);
    add("ROLE", r.role);
    std::string secret = q_ident("orvex_" + r.name);
    out.push_back("CREATE OR REPLACE TEMPORARY SECRET " + secret + " (" + joined(params) + ")");
    options = {"TYPE " + r.type, "SECRET " + secret};
    target.clear();
  } else if (r.type != "duckdb") {
    options.push_back("TYPE " + r.type);
  }
  if (r.read_only)
    options.push_back("READ_ONLY");
  std::string attach = "ATTACH IF NOT EXISTS " + q_literal(target) + " AS " + alias;
  if (!options.empty())
    attach += " (" + joined(options) + ")";
  out.push_back(attach);
  return out;
}

std::string credential_sql(std::string_view name, std::string_view type, std::string_view scope,
                           const std::map<std::string, std::string> &keys) {
  std::vector<std::string> params = {"TYPE " + std::string(type)};
  for (const Credential_Kind &kind : CREDENTIAL_KINDS)
    if (type == kind.id)
      for (const Credential_Key &k : kind.keys) {
        auto it = keys.find(k.parameter);
        if (it != keys.end() && !it->second.empty())
          params.push_back(std::string(k.parameter) + " " + q_literal(it->second));
      }
  if (!scope.empty())
    params.push_back("SCOPE " + q_literal(scope));
  return "CREATE OR REPLACE TEMPORARY SECRET " + q_ident(name) + " (" + joined(params) + ")";
}

void db_attach(Db_Connection *c, bool fresh) {
  if (c->job)
    return;
  db_store();
  if (!fresh && is_connected(*c))
    return;
  c->error.clear();
  db_shared.db_generation++;
  std::string password;
  if (is_remote(c->saved.type)) {
    platform::Keyring_Secret item = platform::keychain_get(platform::DATABASE_SERVICE, c->saved.name);
    if (!item.error.empty()) {
      c->error = "Could not read its password from the keyring: " + item.error;
      return;
    }
    password = item.bytes;
  }
  Db_Saved target = c->saved;
  target.path = attach_path(c->saved);
  std::string refused;
  std::vector<std::string> statements = attach_sql(target, password, &refused);
  platform::zero_secret(password);
  platform::zero_secret(target.path);
  if (statements.empty()) {
    c->error = refused;
    return;
  }
  if (!c->session)
    c->session = db::session_make(db_instance());
  c->job = db::exec(c->session, std::move(statements), db_wake);
}

void db_open() {
  db_store();
  if (db_engine.opened)
    return;
  db_engine.opened = true;
  db_instance();
  for (Db_Credential *c : db_shared.credentials)
    if (!c->job)
      db_load_credential(c);
  for (Db_Connection *c : db_shared.connections) db_attach(c);
  db_load_catalog();
}

void db_wait(db::Job *job) {
  while (!job->done.load(std::memory_order_acquire)) sleep_1ms();
}

std::string exec_now(const std::vector<std::string> &statements) {
  db::Session *session = db::session_make(db_instance());
  db::Job *job = db::exec(session, statements, nullptr);
  db_wait(job);
  std::string error = job_error(job);
  db::job_destroy(job);
  db::session_destroy(session);
  return error;
}

std::string detach_now(std::string_view name) {
  std::string error = exec_now({"DETACH DATABASE IF EXISTS " + q_ident(name)});
  db_load_catalog();
  return error;
}

std::string db_detach(std::string_view name) {
  if (tabs_leave)
    tabs_leave(name, "memory");
  std::string error = detach_now(name);
  if (!error.empty())
    platform::alert("Could not detach '" + std::string(name) + "'", error);
  return error;
}

void db_load_catalog() {
  db_store();
  if (db_engine.catalog_job) {
    db_engine.catalog_again = true;
    return;
  }
  db_instance();
  db_engine.catalog_job = db::job_new(db_engine.instance, db::catalog_body, db_wake, nullptr);
  db::job_start(db_engine.catalog_job);
  db_shared.db_generation++;
}

void db_abandon(db::Job *job, db::Session *session, std::string_view name) {
  if (!job) {
    db::session_destroy(session);
    return;
  }
  db::job_cancel(job);
  db_engine.abandoned.push_back({job, session, std::string(name)});
}

namespace {

void tick_abandoned() {
  auto &list = db_engine.abandoned;
  for (size_t i = 0; i < list.size();) {
    Db_Engine_State::Abandoned &a = list[i];
    if (!a.job->done.load(std::memory_order_acquire)) {
      i++;
      continue;
    }
    const bool attached = a.job->error.empty();
    db::job_destroy(a.job);
    a.job = nullptr;
    bool saved = false;
    for (const Db_Connection *c : db_shared.connections)
      saved |= base::equal_ascii_ignoring_case(c->saved.name, a.name);
    if (attached && !a.name.empty() && !saved) {
      // Attached after all: nobody asked to keep it.
      a.job = db::exec(a.session, {"DETACH DATABASE IF EXISTS " + q_ident(a.name)}, db_wake);
      a.name.clear();
      i++;
      continue;
    }
    db::session_destroy(a.session);
    list.erase(list.begin() + ptrdiff_t(i));
    db_load_catalog();
  }
}

}  // namespace

void db_tick() {
  tick_abandoned();
  for (Db_Connection *c : db_shared.connections)
    if (c->job && c->job->done.load(std::memory_order_acquire)) {
      c->error = job_error(c->job);
      db::job_destroy(c->job);
      c->job = nullptr;
      db_load_catalog();
    }
  for (Db_Credential *c : db_shared.credentials)
    if (c->job && c->job->done.load(std::memory_order_acquire)) {
      c->error = job_error(c->job);
      db::job_destroy(c->job);
      c->job = nullptr;
      db_shared.db_generation++;
    }
  db::Job *job = db_engine.catalog_job;
  if (job && job->done.load(std::memory_order_acquire)) {
    db_engine.catalog_error = redact_secrets(job->error);
    if (db_engine.catalog_error.empty()) {
      db::catalog_destroy(db_shared.catalog);
      db_shared.catalog = job->catalog;
      job->catalog = nullptr;
    }
    db::job_destroy(job);
    db_engine.catalog_job = nullptr;
    db_shared.db_generation++;
    if (db_engine.catalog_again) {
      db_engine.catalog_again = false;
      db_load_catalog();
    }
  }
}

void db_engine_destroy() {
  db::job_destroy(db_engine.catalog_job);
  // An abandoned attach gets a second to end; one still blocked is left to the process's exit,
  // with its session and the database it runs in (neither can be closed under it).
  bool stuck = false;
  const int64_t until = db::raw_now_ns() + 1'000'000'000;
  for (Db_Engine_State::Abandoned &a : db_engine.abandoned) {
    while (!a.job->done.load(std::memory_order_acquire) && db::raw_now_ns() < until) sleep_1ms();
    if (a.job->done.load(std::memory_order_acquire)) {
      db::job_destroy(a.job);
      db::session_destroy(a.session);
    } else {
      a.job->thread.detach();
      stuck = true;
    }
  }
  db::session_destroy(db_engine.instance);
  db::catalog_destroy(db_shared.catalog);
  db_shared.catalog = nullptr;
  if (!stuck)
    db::database_destroy(db_engine.database);
  db_engine = Db_Engine_State();
}

}  // namespace app
