// A project-wide search on a pool of worker threads. One Project_Search lists the items (open
// documents first, then paths on disk), owns the compiled query and is shared by its owner on the
// main thread, the pool's queue and the workers that took it. Workers claim items one at a time
// and append finished File_Results to the search's delivered list, which the owner takes whole on
// every frame; the owner is woken only when that list turns non-empty and at completion.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <semaphore>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "search/file_search.h"
#include "search/query.h"
#include "text/piece_tree.h"

namespace search {

constexpr int64_t DEFAULT_MATCH_LIMIT = 20000;
constexpr int OPEN_CALLS_MAX = 4;

struct Project_Search;

struct Search_Pool {
  std::pmr::memory_resource *allocator = nullptr;
  std::vector<std::thread> threads;
  std::mutex mutex;  // guards queue, quit and every search's `queued`
  std::condition_variable condition;
  std::vector<Project_Search *> queue;  // offered and not yet withdrawn, each holding a reference
  bool quit = false;
  std::counting_semaphore<OPEN_CALLS_MAX> open_units{OPEN_CALLS_MAX};
  // Threads inside open() now, and the most there ever were at once.
  std::atomic<int> opening{0};
  std::atomic<int> opening_peak{0};
};

// One thread per logical processor, or `threads` when above 0.
Search_Pool *pool_create(std::pmr::memory_resource *allocator = nullptr, int threads = 0);
// Waits until every search has left the queue, then ends the threads.
void pool_destroy(Search_Pool *pool);

// An open document searched from memory: the owned path copy and a retained snapshot.
struct Open_Document {
  std::pmr::string path;
  const text::Node *root = nullptr;
  text::Storage *storage = nullptr;
  int64_t length = 0;
};

// A snapshot the caller lends for the duration of project_search_start, which retains it.
struct Document_Snapshot {
  std::string_view path;
  const text::Node *root = nullptr;
  text::Storage *storage = nullptr;
  int64_t length = 0;
};

using Skip_Procedure = bool (*)(std::string_view path, void *data);
using Wake_Procedure = void (*)(void *data);

struct Search_Start {
  Query_Ptr query;                     // owned by the search from now on
  std::span<const std::string> paths;  // borrowed until the owner stops the search or sees done
  Skip_Procedure skip = nullptr;       // true leaves a path out
  void *skip_data = nullptr;
  std::span<const Document_Snapshot> documents;
  Wake_Procedure wake = nullptr;  // on a worker thread; never after the search is stopped
  void *wake_data = nullptr;
  int64_t limit = DEFAULT_MATCH_LIMIT;  // 0: no limit
  std::pmr::memory_resource *allocator = nullptr;
};

struct Chunk_Task {
  Chunk_Job *job;
  int64_t k;
};

struct Project_Search {
  Search_Pool *pool = nullptr;
  Query_Ptr query;
  std::span<const std::string> paths;
  Skip_Procedure skip = nullptr;
  void *skip_data = nullptr;
  std::pmr::vector<Open_Document> documents;
  std::pmr::unordered_map<std::string_view, int64_t> document_index;  // keys are documents' paths
  int64_t limit = DEFAULT_MATCH_LIMIT;
  bool chunkable = false;  // literal plans: large files are split into chunks
  Wake_Procedure wake = nullptr;
  void *wake_data = nullptr;
  std::pmr::memory_resource *allocator = nullptr;
  int64_t total = 0;  // documents + paths

  std::atomic<int32_t> refs{1};
  std::atomic<bool> stop{false};       // nothing more is started; running scans end early
  std::atomic<bool> abandoned{false};  // the owner has gone: results are dropped, no wake
  std::atomic<bool> limit_reached{false};
  std::atomic<int32_t> inside{0};       // workers in a claim or wake section
  std::atomic<int64_t> next{0};         // next unclaimed item
  std::atomic<int64_t> active{0};       // workers processing an item
  std::atomic<int64_t> reserved{0};     // matches reserved against the limit
  std::atomic<int64_t> found{0};        // every match, kept or only counted past the limit
  std::atomic<int64_t> files_found{0};  // the files and documents with at least one match
  // Files that could not be read, or only in part (binary and non-regular files are not counted).
  std::atomic<int64_t> failed{0};
  bool queued = false;  // guarded by the pool's mutex

  std::mutex mutex;  // guards chunk_jobs, chunk_files, delivered and done
  std::pmr::vector<Chunk_Task> chunk_jobs;
  std::pmr::vector<Chunk_Job *> chunk_files;
  std::pmr::vector<File_Result> delivered;
  bool done = false;

  explicit Project_Search(std::pmr::memory_resource *a)
      : documents(a), document_index(a), allocator(a), chunk_jobs(a), chunk_files(a), delivered(a) {}
};

// The search record with the owner's one reference, its documents retained; not yet offered.
Project_Search *project_search_make(Search_Pool *pool, Search_Start start);
// project_search_make, then offered to the pool; a search with no item or an empty pattern is
// done at once and never queued.
Project_Search *project_search_start(Search_Pool *pool, Search_Start start);

void pool_offer(Search_Pool *pool, Project_Search *search);
void pool_withdraw(Search_Pool *pool, Project_Search *search);
void deliver(Project_Search &search, File_Result result);

struct Poll_Result {
  bool done = false;
  bool limit_reached = false;  // read only once done
  int64_t failed = 0;          // files not (wholly) read; read only once done
  int64_t found = 0;           // every match, delivered or not; read only once done
  int64_t files_found = 0;     // the files with matches, delivered or not; read only once done
};
// Moves every delivered result to the end of `out`. Once it reports done, no wake is running or
// will run, so the owner may free its wake data (the wake procedure must not wait for the thread
// that polls).
Poll_Result project_search_poll(Project_Search *search, std::vector<File_Result> &out);

// The owner's side of stopping: once it returns no worker reads the borrowed paths or skip data
// and no wake follows. Drops the owner's reference.
void project_search_stop(Project_Search *search);

void search_retain(Project_Search *search);
void search_release(Project_Search *search);

}
