// The per-user session store: one folder per window session, found by hashing the window's root
// or, for a window without one, a numbered slot; each folder guarded by an advisory lock whose
// file holds the owner's process id, so that two windows or two running instances never write the
// same session and another instance can ask who owns a root.
//
// Every failure is silent: a lock that cannot be created or taken is (-1, false) and the caller goes
// on without a session. A lock held by a process that ended, however it ended, is free: the system
// drops it with the process, and the next claim overwrites the stale id.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace session {

// Where sessions, the application lock and the list of windows live: ORVEX_CONFIG_DIR when it is
// set and not empty, else $XDG_DATA_HOME/orvex (when absolute), else ~/.local/share/orvex with the
// home folder from HOME or the user database; empty when there is no home folder at all, and then
// nothing is stored.
std::string base_folder();

constexpr std::string_view NO_PROJECT = "no-project";
constexpr int SLOT_MAX = 99;

// base/sessions/<XXH3-64 of the root cleaned by base::lexical_clean, 16 hex digits>, or base/sessions/no-project for "".
std::string session_dir(std::string_view base, std::string_view root);
std::string lock_path(std::string_view path);

struct Claim {
  int fd = -1;
  bool ok = false;
};

// Takes the exclusive lock of path's lock file (created 0600 with its parent folders) on a
// close-on-exec descriptor that holds it until `release`, and writes this process's id into it.
Claim claim(std::string_view path);
void release(int fd);

// The id of another process holding the lock file (as `lock_path` names it); 0 when the lock is
// free, missing or held by this process.
int32_t lock_owner(std::string_view lock_file);
// The id of another process holding the session lock of `root`, as `lock_owner` tells it.
int32_t owner(std::string_view base, std::string_view root);

// Whether a slot name read back from the list of windows names a rootless session slot:
// "no-project" or "no-project-N" with N from 2 to 99.
bool valid_slot(std::string_view slot);

// The chosen session folder of a window and its lock; fd -1 and an empty folder when none.
struct Session_Dir {
  int fd = -1;
  std::string folder;
};

// Chooses and claims a window's session folder: the root's own folder (nothing when it is held);
// without a root the reopened window's `slot` when it can be claimed, else the first free of
// no-project, no-project-2 ... no-project-99.
Session_Dir claim_dir(std::string_view base, std::string_view root, std::string_view slot);

}
