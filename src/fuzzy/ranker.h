// Ranking a long candidate list (quick open's project paths) on a pool of worker threads. Each
// typed query is a job; a newer query cancels the older one; the last worker out of a finished job
// publishes its results and calls the wake procedure, and the consumer takes them on its next
// frame. A query that extends the query whose results are shown scores only the candidates those
// results matched. Every call comes from one consumer thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzzy/pattern.h"
#include "fuzzy/rank.h"

namespace fuzzy {

// One submitted query; owned by the ranker.
struct Job {
  uint64_t id = 0;  // from 1 upward
  std::string query;
  Pattern pattern;
  int64_t limit = 0;
  bool has_subset = false;
  std::vector<int32_t> subset;   // candidate indices to score instead of all candidates
  std::atomic<int64_t> next{0};  // start of the next chunk to claim
  std::atomic<bool> cancelled{false};
  // Guarded by the ranker's mutex:
  int64_t inside = 0;            // workers working on the job
  bool done = false;             // finished or abandoned
  std::vector<int32_t> matched;  // every candidate that matched, in no particular order
  std::vector<Top> tops;         // the partial best-N of each worker that took part
  std::vector<Result> results;   // best first
};

using Wake_Proc = void (*)(void *data);

struct Ranker {
  std::vector<std::thread> threads;
  std::mutex mutex;  // guards everything below and the jobs' fields but next and cancelled
  std::condition_variable work;
  std::condition_variable idle;
  bool stop = false;
  Wake_Proc wake = nullptr;  // called with the lock held; must not call back into the ranker
  void *wake_data = nullptr;
  uint64_t counter = 0;
  Job *current = nullptr;
  Job *published = nullptr;
  Job *shown = nullptr;
  int64_t busy = 0;
  std::span<const std::string_view> candidates;
  bool path_mode = false;
  std::span<const int32_t> values;  // per-candidate extra score; empty for none
};

// The pool size for a machine: half of the logical processors less two, at least 1 and at most 8;
// 1 when the count is unknown (0). The rest stay with the window: a software renderer draws each
// frame on a thread per processor and waits for all of them, and with workers on all but two
// processors every frame drawn while a query ranked waited for the processors they held.
int worker_count(int logical_processors);

Ranker *ranker_create(Wake_Proc wake, void *wake_data);
// Tests only: called by a worker, without the lock, each time it takes part in a job, before it
// scores anything; a test slows the ranker down with it. Null in the program.
using Job_Hook = void (*)(std::string_view query);
extern std::atomic<Job_Hook> ranker_job_hook;
// Replaces what is ranked and drops every job. The caller keeps the texts and values alive until
// they are replaced or the ranker is destroyed.
void ranker_set_candidates(Ranker *ranker, std::span<const std::string_view> candidates, bool path_mode,
                           std::span<const int32_t> values = {});
void ranker_query(Ranker *ranker, std::string_view query, int64_t limit);

struct Taken {
  std::span<const Result> results;  // valid while the job stays shown
  std::string_view query;           // the query those results answer
  bool ok = false;                  // false: nothing new was published
};
Taken ranker_take(Ranker *ranker);
void ranker_destroy(Ranker *ranker);

}
