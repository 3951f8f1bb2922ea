// The engine side of the saved database store: the one shared engine database of the process and
// its instance session, the first opening of the workbench (credentials become secrets,
// connections are attached, the catalogue is loaded), the SQL text that attaches each kind of
// connection and creates each secret, detaching, synchronous execution for edits, coalesced
// catalogue reloads, and the main loop's adoption of finished jobs. Main thread only; the jobs run
// on their own threads.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/database_store.h"

namespace db {
struct Database;
}

namespace app {

struct Db_Engine_State {
  db::Database *database = nullptr;  // made once by db_instance
  db::Session *instance = nullptr;   // the catalogue jobs run on it
  db::Job *catalog_job = nullptr;
  bool catalog_again = false;  // a reload was asked for while one ran
  std::string catalog_error;
  bool opened = false;
  // Attaches whose owner stopped waiting for them (a cancelled dialog), each with the session it
  // runs on and the name it attaches: a blocking open (a file on a dead mount) ends when it ends,
  // and is then cleaned up by db_tick, never joined while it runs.
  struct Abandoned {
    db::Job *job = nullptr;
    db::Session *session = nullptr;
    std::string name;  // detached once the attach is done, unless a saved connection took it
  };
  std::vector<Abandoned> abandoned;
};
extern Db_Engine_State db_engine;

// A database job's completion callback: every window wakes (it runs on the job's thread).
void db_wake(void *data);
db::Database *db_instance();
void db_open();
// Starts the connection's attach unless it runs or the last catalogue lists it; `fresh` skips the
// catalogue (it may still list the database a rename just detached under its old name).
void db_attach(Db_Connection *connection, bool fresh = false);
// The statements that attach a saved connection; an empty list and `error` set when its type is
// none of the six the workbench knows (a hand-edited file must not put SQL into a statement).
std::vector<std::string> attach_sql(const Db_Saved &record, std::string_view password, std::string *error = nullptr);
std::string credential_sql(std::string_view name, std::string_view type, std::string_view scope,
                           const std::map<std::string, std::string> &keys);
std::string exec_now(const std::vector<std::string> &statements);
// Blocks until the job is done, polling every millisecond (its statement is expected to end soon:
// it ran briefly or was interrupted).
void db_wait(db::Job *job);
std::string detach_now(std::string_view name);
// Rebinds SQL tabs from one connection name to another (stopping their running statements); set by
// the SQL tab.
extern void (*tabs_leave)(std::string_view old_name, std::string_view new_name);
std::string db_detach(std::string_view name);
void db_load_catalog();
// Interrupts an attach job and hands it, with its session, to the main loop, which frees both
// once the job is done (whatever blocks it) and detaches `name` if it was attached meanwhile.
void db_abandon(db::Job *job, db::Session *session, std::string_view name);
void db_tick();
// Frees the engine-side state (after the connections and credentials).
void db_engine_destroy();

// An engine message or a database path with the secrets it may quote taken out: the values of
// password= and passwd= and the user information of URLs. Every such text the program keeps,
// shows or logs goes through it.
std::string redact_secrets(std::string_view text);

}  // namespace app
