// The live tree of one open folder: an array of nodes addressed by id, one record per known folder
// holding its sorted children, and the flat index of the files quick open and project search work
// on. Four scanner threads list folders (scanner.h); only the main thread changes nodes, folder
// records and the index, during its per-frame upkeep (maintenance.h, apply.h).
#pragma once
#include "project/chunked_array.h"
#include "project/rules.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace project {

using Node_Id = int32_t;  // index into `Project::nodes`; the root is 0, -1 is none

enum class Node_Kind : uint8_t { File = 0, Dir = 1 };

// A link takes the kind of what it points to (a dangling link is a File) and carries `link`.
struct Node {
  std::string name;  // the root's name is never used in paths
  Node_Id parent = -1;
  Node_Kind kind = Node_Kind::File;
  bool link = false;
  bool ignored = false;     // excluded by the rules, or inside an ignored folder
  bool listed = false;      // folders: the children are known
  bool unreadable = false;  // folders: the last listing was refused, for want of the right to read it
  int32_t slot = -1;        // folders: index in `dirs`; files: position in `index`, or -1
};

enum class Relist_Mode : uint8_t { None = 0, List = 1, Crawl = 2 };

struct Dir {
  Node_Id node = -1;
  std::vector<Node_Id> children;  // in node_cmp order
  int64_t stamp = 0;              // seq of the newest listing applied or local change made; older results are stale
  uint16_t pending = 0;           // listings of this folder queued or running
  Relist_Mode requested = Relist_Mode::None;
  // Came after its parent was listed (made, or moved in, since): its first listing reports its
  // files as created, since events for them may have come before the folder was watched.
  bool appeared = false;
  // Events were lost (the kernel's queue overflowed): the next listing reports as changed every
  // file whose status changed at or after this wall-clock time in nanoseconds; 0 when none were.
  int64_t changed_since = 0;
};

// A change notice of a folder's child, carried through its next listing for the merge.
struct Touch {
  std::string name;
  uint32_t flags = 0;
};

enum class Change_Kind : uint32_t { Created = 0, Changed = 1, Removed = 2 };

// In `changes`, `change_backlog` and `deferred` the path is relative to the root and `flags` holds
// EVENT_ bits; in `emitted` the path is absolute and `flags` holds a Change_Kind.
struct Change {
  std::string path;
  uint32_t flags = 0;
};

// What an event says about its path (watcher.h makes them from inotify's events).
constexpr uint32_t EVENT_SCAN_SUBDIRS = 0x1;   // a folder appeared where the tree may know one: relist it whole
constexpr uint32_t EVENT_LOST = 0x4;           // the kernel's queue overflowed: rescan everything
constexpr uint32_t EVENT_ROOT_CHANGED = 0x20;  // the root or a folder above it was moved or deleted
constexpr uint32_t EVENT_REMOVED = 0x200;
constexpr uint32_t EVENT_IS_DIR = 0x20000;

enum class Job_Kind : uint8_t { List = 0, Check_Root = 1 };

constexpr int CHAIN_MAX = 16;

struct Job {
  Job_Kind kind = Job_Kind::List;
  std::string path;          // relative to the root, no leading or trailing '/'; empty for the root
  int32_t chain[CHAIN_MAX];  // crawl sub-jobs: each component's position among its parent's entries
  uint8_t depth = 0;         // valid elements of `chain`
  bool crawl = false;
  bool ignored = false;
  bool counted = false;  // counted in `in_flight`
  bool load_base = false;
  bool watch = false;
  // A folder the tree does not list but the watcher watches (an open document's): the listing only
  // reports its files changed since `changed_since`.
  bool unlisted = false;
  int64_t changed_since = 0;  // Dir::changed_since, carried down a crawl
  std::vector<Touch> touches;
};

struct Entry {
  std::string name;
  Node_Kind kind = Node_Kind::File;
  bool link = false;
  bool ignored = false;
  bool recent = false;  // a file whose status changed at or after the job's changed_since
};

enum class Root_State : uint8_t { Ok = 0, Gone = 1, Moved = 2 };

struct Result {
  Job job;
  bool opened = false;
  int error = 0;  // errno of the folder's opening when it failed
  int64_t seq = 0;
  std::vector<Entry> entries;  // sorted by entry_less
  int64_t consumed = 0;        // entries before this one were taken into the tree
  Root_State root_state = Root_State::Ok;
  std::string moved_to;
};

using Wake_Proc = void (*)(void *data);

struct Watcher;  // watcher.h

struct Project {
  Wake_Proc wake = nullptr;  // called by the scanner threads after each job and by the watcher; any thread
  void *wake_data = nullptr;
  std::string root;  // absolute real path, no trailing '/' except for the file-system root itself
  int root_fd = -1;  // the root opened for event-only access, kept to find it again after a move
  std::string home, xdg_config_home, xdg_data_home;

  Rules rules;
  Main_Chain main_chain;  // main thread: the rules asked about the program's own new files

  // Main thread only.
  Chunked_Array<Node> nodes;
  std::vector<Node_Id> free_ids;
  std::vector<Dir> dirs;
  std::vector<Node_Id> index;
  int64_t index_gen = 0;
  std::vector<Result> result_backlog;
  size_t result_next = 0;
  std::vector<Change> change_backlog;
  size_t change_next = 0;
  std::vector<Change> deferred;
  std::unordered_map<Node_Id, std::vector<Touch>> touches;
  std::vector<Job> pending_jobs;
  std::vector<Change> emitted;
  std::vector<Change> drained;
  Root_State root_state = Root_State::Ok;
  std::string moved_to;
  bool root_check_queued = false;
  // A check was asked for while one was already on a thread: what it finds may be from before the
  // change that asked, so another follows it.
  bool root_check_again = false;
  bool base_rules_stale = false;
  bool watch_limit_reported = false;

  // Shared with the scanner threads.
  std::mutex results_lock;
  std::vector<Result> results;
  std::vector<Change> changes;
  std::mutex job_lock;
  std::condition_variable job_cond;
  bool stopping = false;
  std::deque<Job> queue;
  std::atomic<int64_t> in_flight{0};
  std::atomic<int64_t> seq{0};

  std::vector<std::thread> workers;
  // Made by the first listing job, before any other job can run; stopped by `close`.
  std::atomic<Watcher *> watcher{nullptr};
};

// The sibling order: folders first, then names with ASCII case folded and digit runs compared by
// value; ties broken bytewise, so "A" < "a" and "007" < "7".
int node_cmp(Node_Kind kind_a, std::string_view name_a, Node_Kind kind_b, std::string_view name_b);
bool entry_less(const Entry &a, const Entry &b);

// Whether `id` names a live node (the root, or a node with a parent).
bool valid(const Project &p, Node_Id id);
Dir &dir_of(Project &p, Node_Id folder);

Node_Id find_child(const Project &p, Node_Id folder, std::string_view name);  // -1 when absent
void link_child(Project &p, Node_Id folder, Node_Id node);
void unlink_child(Project &p, Node_Id folder, Node_Id node);
void index_file(Project &p, Node_Id node);
void unindex_file(Project &p, Node_Id node);
bool in_link(const Project &p, Node_Id node);

// Root-relative ("a/b") or absolute path; empty for an invalid node.
std::string build_path(const Project &p, Node_Id node, bool absolute);
// An absolute path under the root or a root-relative one; -1 when not found.
Node_Id find(const Project &p, std::string_view path);
Node_Id find_rel(const Project &p, std::string_view rel);

enum class Open_Error : uint8_t { None = 0, Not_Found = 1, Not_Dir = 2, Permission = 3, Other = 4 };

struct Open_Root {
  int fd = -1;
  std::string path;  // the real path
  Open_Error error = Open_Error::None;
};

// Opens the folder for event-only access and asks the system for its real path.
Open_Root open_root(std::string_view path);
// The current path of a descriptor; empty when the system cannot tell. `deleted` is set when the
// folder was removed (the link then ends in " (deleted)").
std::string descriptor_path(int fd, bool *deleted = nullptr);

struct Project_Inputs {
  Open_Root opened;                                  // from open_root; the project takes the descriptor
  std::string home, xdg_config_home, xdg_data_home;  // XDG_DATA_HOME locates the user's trash
  Wake_Proc wake = nullptr;
  void *wake_data = nullptr;
};

// A project with only its root, a crawl of the root queued and the four scanner threads running.
Project *create(Project_Inputs inputs);
// Stops the threads and frees everything.
void close(Project *p);

}
