// Everything shown about one commit, loaded by one job in two steps: first the header (hash,
// first parent, author, e-mail, time, message), the remote's URL and the changed files with their
// line counts, published by `ready`; then, when the job has a blob reader, each file's old and new
// text with the hunks between them, published file by file by `loaded`. The header, file list and
// URL cost five git runs whatever the commit's size; the texts come through the blob reader.
//
// The main thread reads the header and file list only once `ready` reads true, and the texts and
// hunks of file k only once `loaded` reads more than k. Nothing else is written after those stores.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "git/diff.h"
#include "git/job.h"
#include "git/repo.h"
#include "git/status.h"

namespace git {

struct Blob_Reader;

struct Commit_File {
  Change status = Change::Modified;  // Modified, Type_Changed, Added, Deleted, Renamed or Copied
  std::string_view path;             // in the commit
  std::string_view old_path;         // in the parent; differs from path only for renames and copies
  int64_t added = 0;
  int64_t deleted = 0;
  bool binary = false;
  std::pmr::string old_text;  // empty for binary and added files
  std::pmr::string new_text;  // empty for binary and deleted files
  std::pmr::vector<Hunk> hunks;

  explicit Commit_File(std::pmr::memory_resource *a) : old_text(a), new_text(a), hunks(a) {}
};

// Header strings, paths and the URL are slices of the job's outputs and live as long as the job.
struct Commit {
  std::string_view hash;
  std::string_view parent;  // the first parent's full name; empty for a root commit
  std::string_view author;
  std::string_view email;
  int64_t time = 0;                // author time, seconds since the epoch
  std::string_view message;        // without trailing line feeds
  std::string_view url;            // the chosen remote's URL, trimmed; empty when there is none
  std::vector<Commit_File> files;  // in diff order
  std::atomic<bool> ready{false};
  std::atomic<int64_t> loaded{0};
  std::pmr::memory_resource *allocator = std::pmr::get_default_resource();  // of the texts and hunks
};

// The arguments of the header run; the revision follows "--end-of-options", so that one that
// begins with "-" is read as a revision (and refused by git) rather than as an option.
std::vector<std::string> commit_log_args(std::string_view revision);

// Starts the load of `revision`; without a blob reader only the header, URL and file list are
// loaded. The callback runs on the job's thread when `ready` is set, after each file and at the end.
Job *commit_start(Repo *repo, std::string_view revision, Blob_Reader *reader, Done_Callback done_callback,
                  void *done_data, std::pmr::memory_resource *allocator = std::pmr::get_default_resource());
void commit_body(Job *job);
// Frees the commit with its texts and hunks; null is ignored. Part of destroying its job.
void commit_destroy(Commit *commit);

// The strings of `list` followed by those of `more`.
std::vector<std::string> concat(const std::vector<std::string> &list, const std::vector<std::string> &more);

// The parsers, for the body and for tests. Header: false when it has fewer than six fields.
bool parse_commit_header(std::string_view output, Commit &commit);
// NUL-separated `--name-status -z` output: the files with status and paths, counts zero.
void parse_name_status(std::string_view output, Commit &commit);
// NUL-separated `--numstat -z` output matched to the files by position.
void parse_numstat(std::string_view output, Commit &commit);

}
