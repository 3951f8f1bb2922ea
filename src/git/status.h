// The status of a repository: one run of `git status --porcelain=v2 -z` parsed into the branch,
// its upstream with ahead and behind counts, and one entry per changed, untracked, ignored or
// conflicted path. Entries do not own their strings: relative paths point into the run's output
// and absolute paths into one buffer, both owned by the status, so that a status of a hundred
// thousand paths is three allocations and a list.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "git/job.h"

namespace git {

// One letter of the XY field.
enum class Change : uint8_t {
  None = 0,  // ".", or a letter not listed
  Modified = 1,
  Type_Changed = 2,
  Added = 3,
  Deleted = 4,
  Renamed = 5,
  Copied = 6,
  Untracked = 7,  // "?" entries, work-tree side
  Ignored = 8,    // "!" entries, work-tree side
  Unmerged = 9,   // "U", and both sides of every unmerged entry
};

// The XY field of an unmerged entry.
enum class Conflict_Kind : uint8_t {
  None = 0,
  Both_Deleted = 1,     // DD
  Added_By_Us = 2,      // AU
  Deleted_By_Them = 3,  // UD
  Added_By_Them = 4,    // UA
  Deleted_By_Us = 5,    // DU
  Both_Added = 6,       // AA
  Both_Modified = 7,    // UU, and any other pair
};

struct Entry {
  std::string_view path;            // relative to the root, raw bytes as git printed them
  std::string_view absolute_path;   // root + "/" + path, in the status's paths buffer
  std::string_view old_path;        // where a rename or copy came from; empty otherwise
  Change index = Change::None;      // HEAD against the index
  Change work_tree = Change::None;  // the index against the work tree
  Conflict_Kind conflict = Conflict_Kind::None;
  bool submodule = false;
};

struct Status {
  std::string_view head;  // the branch; empty when detached
  std::string_view oid;   // empty on an unborn branch
  bool detached = false;
  bool initial = false;  // no commit yet
  std::string_view upstream;
  bool upstream_gone = false;  // an upstream is named but git could not compare with it
  int64_t ahead = 0;
  int64_t behind = 0;
  std::vector<Entry> entries;              // in git's order
  bool merging = false;                    // the git folder holds MERGE_HEAD
  Job_State failed_state = Job_State::Ok;  // of the run, when it failed
  std::string error;                       // of the run, when it failed
  std::string output;                      // the run's whole output: head, oid, upstream and paths point into it
  std::string paths;                       // every absolute path, one after another

  Status() = default;
  Status(const Status &) = delete;  // the views point into this record's own strings
  Status &operator=(const Status &) = delete;
};

inline constexpr std::string_view STATUS_ARGS[] = {"status", "--porcelain=v2", "-z", "--branch",
                                                   "--untracked-files=all"};

// Parses `output` (NUL-terminated records of porcelain v2) into a new status whose absolute paths
// lie below `root`. Malformed records are skipped.
Status *status_parse(std::string output, std::string_view root);
// Frees the status; null is ignored.
void status_destroy(Status *status);

// The job body: runs the status and leaves a status in the job's `status`, also when the run
// failed (then without entries, with the job's state and error text).
void status_body(Job *job);

}
