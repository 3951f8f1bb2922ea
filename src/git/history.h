// Read-only listings of commits, each one `git log` run on a job and parsed on its thread: pages
// of the commit history with parents and ref decorations (for the commit graph), and the history
// of one file across renames (for the timeline). Every string is a slice of the job's output and
// lives as long as the job.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "git/job.h"
#include "git/repo.h"

namespace git {

enum class Ref_Kind : uint8_t {
  Head = 0,         // HEAD alone: a detached HEAD
  Head_Branch = 1,  // the branch HEAD points to
  Branch = 2,
  Remote = 3,
  Tag = 4,
};

struct Ref {
  std::string_view name;  // "HEAD", or the ref without refs/heads/, refs/remotes/ or refs/tags/
  Ref_Kind kind = Ref_Kind::Head;
};

struct History_Row {
  std::string_view hash;
  std::vector<std::string_view> parents;  // first parent first; none for a root commit
  std::string_view author;
  int64_t time = 0;  // author time, seconds since the epoch
  std::string_view subject;
  std::vector<Ref> refs;  // in git's order
};

struct File_Version {
  std::string_view hash;
  std::string_view parent;  // the first parent; empty for a root commit
  std::string_view author;
  int64_t time = 0;
  std::string_view subject;
  std::string_view path;      // the file's path in this commit
  std::string_view old_path;  // its path in the parent; differs from path only for a rename or copy
};

inline constexpr int64_t HISTORY_PAGE = 50;
inline constexpr int64_t FILE_HISTORY_MAX = 100;

// The job results of the two bodies.
struct History_Page {
  std::vector<History_Row> rows;
  int64_t records = 0;  // commits git printed, also those whose record did not parse
};
struct File_History {
  std::vector<File_Version> versions;
};

// The arguments of a history page: "--all-refs" adds every branch, remote branch and tag;
// `revisions` are names given as they are (after "--end-of-options", so that a branch named like
// an option stays a branch).
std::vector<std::string> history_args(bool all_refs, const std::vector<std::string> &revisions, int64_t skip);
Job *history_start(Repo *repo, bool all_refs, const std::vector<std::string> &revisions, int64_t skip,
                   Done_Callback done_callback, void *done_data);
void history_body(Job *job);
// True once no further page is wanted after this one: it held fewer than a page of commits, or
// its run did not end Ok.
bool history_complete(const Job &job);

std::vector<std::string> file_history_args(std::string_view path);
Job *file_history_start(Repo *repo, std::string_view path, Done_Callback done_callback, void *done_data);
void file_history_body(Job *job);

// The parsers, for the bodies and for tests. `current_path` is the file's path now.
History_Page parse_history(std::string_view output);
std::vector<Ref> parse_decorations(std::string_view field);
File_History parse_file_history(std::string_view output, std::string_view current_path);

}
