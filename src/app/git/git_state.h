// The git state of a window: the repository of its folder with the blob reader, status refresh
// and watchers made for it, the latest status and the explorer marks built from it, and the one
// git operation the window may run at a time. Only the main thread touches it; a marks build on
// a thread writes only into its own record, which the main thread reads once `done` is set.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "git/repo.h"

namespace git {
struct Blob_Reader;
struct Entry;
struct Job;
struct Refresh;
struct Status;
}

namespace app {

struct App_Window;
struct Document;

// Explorer decoration of a path, ordered by priority: a folder carries the highest mark below it.
enum class Git_Mark : uint8_t {
  None = 0,
  Untracked = 1,
  Added = 2,
  Renamed = 3,
  Modified = 4,
  Deleted = 5,
  Conflict = 6
};
// The letter drawn at the right end of a file's row, by mark.
inline constexpr std::string_view MARK_LETTERS[] = {"", "U", "A", "R", "M", "D", "!"};

// Hashes a path given as any string type, so that lookups need no string of their own.
struct Path_Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Absolute path (files and folders) to its mark.
using Git_Marks = std::unordered_map<std::string, Git_Mark, Path_Hash, std::equal_to<>>;

// The mark of an absolute path; None when it has none.
Git_Mark mark_of(const Git_Marks &marks, std::string_view path);

// Marks of a status up to this many entries are built inside the frame, bigger ones on a thread.
inline constexpr size_t MARKS_INLINE_MAX = 4096;

// The marks being built from one status, adopted by the window once `done` reads true.
struct Marks_Build {
  git::Status *status = nullptr;  // owned until adopted
  std::string root;
  Git_Marks marks;
  std::atomic<bool> done{false};
  void (*wake)(void *data) = nullptr;
  void *wake_data = nullptr;
  std::thread thread;  // not joinable when built inline
};

// The window's git operation, an index into OP_NAMES and OP_BUSY_LABELS.
enum class Git_Op : uint8_t {
  None = 0,
  Stage = 1,
  Unstage = 2,
  Discard = 3,
  Commit = 4,
  Undo_Commit = 5,
  Abort_Rebase = 6,
  Checkout = 7,
  Create_Branch = 8,
  Delete_Branch = 9,
  Fetch = 10,
  Pull = 11,
  Push = 12,
  Sync = 13,
};
inline constexpr std::string_view OP_NAMES[] = {"",
                                                "stage",
                                                "unstage",
                                                "discard",
                                                "commit",
                                                "undo last commit",
                                                "abort rebase",
                                                "checkout",
                                                "create branch",
                                                "delete branch",
                                                "fetch",
                                                "pull",
                                                "push",
                                                "sync"};

// The commit message box of the source-control view: this many bytes and a terminating zero.
inline constexpr size_t COMMIT_MESSAGE_MAX = 8192;

struct Git_State {
  git::Repo *repo = nullptr;  // null: the window's folder is in no repository
  git::Blob_Reader *blob_reader = nullptr;
  git::Refresh *refresh = nullptr;
  git::Repo_Watchers watchers;
  git::Status *status = nullptr;  // the status shown; null until the first one is adopted
  int64_t status_generation = 0;  // raised with each adopted status: lists built from it compare it
  Git_Marks marks;
  Marks_Build *marks_build = nullptr;    // adopted next
  git::Status *queued_status = nullptr;  // arrived while a build ran; a newer one replaces it
  git::Job *operation = nullptr;         // the running operation, null when none
  git::Job *clone = nullptr;             // the clone into a new folder, null when none (git_clone.h)
  git::Job *branch_listing = nullptr;    // the branch picker's listing (branch_picker.h)
  Git_Op operation_kind = Git_Op::None;
  // The branch (checkout, delete branch), the message committed (commit) or the discarded
  // tracked paths joined by NUL bytes (discard); empty otherwise.
  std::string operation_argument;
  bool operation_track = false;  // a checkout's --track, kept for the forced retry
  // Buffer versions of the open documents at the discarded paths, when the discard started.
  std::unordered_map<Document *, uint64_t> discard_versions;
  char message[COMMIT_MESSAGE_MAX + 1] = {};
  bool message_replaced = false;       // the box's text was changed from outside: its field reloads it
  bool merge_message_offered = false;  // the merge in progress had its prepared message offered
  std::string rebasing;                // the branch a rebase under way rewrites, read at each new status
};

// A new status from the refresh: built into marks at once when small, on a thread when big, or
// queued behind the build in progress (a newer one replacing the queued one). `root` is the
// repository's work tree; `wake` wakes the window when a thread's build is done.
void status_arrived(Git_State &git, git::Status *status, std::string_view root, void (*wake)(void *data),
                    void *wake_data);
// Fills `marks` from the status: each entry's mark on its absolute path and, up to (not
// including) the root, on every folder above it that holds a lower one.
void build_marks(Git_Marks &marks, const git::Status &status, std::string_view root);
// The mark of one entry.
Git_Mark entry_mark(const git::Entry &entry);
// Joins the build's thread and frees it with its status; null is ignored.
void marks_build_destroy(Marks_Build *build);
// Adopts every finished build (a small queued status is built and adopted in the same call);
// after an adoption every document of the window recomputes its change marks. Whether one was.
bool marks_adopt(App_Window *w);

// The repository of the window's newly opened folder, with its watchers: the old git state is
// closed, then the blob reader and the status refresh are made and the first status is asked for.
// The window owns both from here on. A null repository only closes the old state.
void git_open(App_Window *w, git::Repo *repo, git::Repo_Watchers watchers);
// Ends the whole git state: jobs joined, watchers and blob reader stopped, status and repository
// freed. Every field is empty after it; the window can open another repository.
void git_close(App_Window *w);
// `git_close`, then what the window's git state holds beyond it.
void git_destroy(App_Window *w);
// The frame's git step: the refresh collected (a watcher's change asks for a new status), the
// marks adopted, the documents' diffs and change marks kept up, and the finished operation
// reported.
void git_frame(App_Window *w);
// The same at `now` (raw monotonic ns), the clock the documents' diffs wait by.
void git_frame_at(App_Window *w, int64_t now);
// A document goes: it leaves every window's discard versions.
void git_forget_document(Document *doc);

}
