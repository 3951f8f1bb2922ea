// The blob reader: one long-lived `git cat-file --batch` child per window that hands out the
// contents of files as git stores them, the version in HEAD ("HEAD:" + path), in the index
// (":" + path) or in a commit (id + ":" + path), one request at a time from any thread. Starting
// one git process per file would be slow; this costs one write and usually one read a request.
//
// The child reads the index only once, so a request for an index version restarts it when the
// index file changed since it started. A broken pipe or a garbled reply costs one restart; names
// git does not know are ordinary answers and never stop the child. Each child appears in the
// runner's log once, when it stops, with its whole life as duration.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>

#include "git/repo.h"
#include "git/runner.h"

namespace git {

// The index file's modification time (ns), size and inode; all 0 when it cannot be stat'ed.
struct Index_Stamp {
  int64_t mtime = 0;
  int64_t size = 0;
  int64_t inode = 0;
  bool operator==(const Index_Stamp &) const = default;
};

// The stamp of the repository's git folder + "/index".
Index_Stamp index_stamp(const Repo &repo);

enum class Blob_Result : int64_t {
  Found = 0,    // the bytes are returned
  Missing = 1,  // no such blob: unknown path or revision, an ambiguous name, not a blob, or a spec
                // that cannot be sent (a line feed or a NUL in it)
  Failed = 2,   // git could not be started, or the exchange broke twice
};

struct Blob_Reader {
  Repo *repo = nullptr;      // borrowed: its runner starts the child in its root; outlives the reader
  std::mutex mutex;          // held for the whole of each request
  pid_t pid = 0;             // 0 while no child runs
  int input = -1;            // the child's standard input
  int output = -1;           // its standard output; its standard error is /dev/null
  int64_t started = 0;       // raw monotonic ns at the child's start
  int64_t started_wall = 0;  // wall clock ns, for the log
  Index_Stamp stamp;         // of the index when the child started
  std::string buffer;        // read from the child, not yet consumed
};

struct Blob {
  Blob_Result result = Blob_Result::Failed;
  std::pmr::string bytes;  // empty unless Found
};

// A reader with no child yet; the first request starts one.
Blob_Reader *blob_reader_create(Repo *repo);
// Stops the child and frees the reader; null is ignored. No request may be running.
void blob_reader_destroy(Blob_Reader *reader);

// The object `spec` names, its bytes allocated with `allocator`. Any thread.
Blob blob_read(Blob_Reader *reader, std::string_view spec,
               std::pmr::memory_resource *allocator = std::pmr::get_default_resource());

// Ends the child, if one runs, and logs its life.
void stop(Blob_Reader *reader);

}
