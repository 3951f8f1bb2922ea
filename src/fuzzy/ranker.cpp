/*
 * Ranks candidates on worker threads, one job per query. ranker_query makes a job current, workers
 * claim chunks of it without the lock, and each merges its own matches and best results under the
 * lock. The last one out publishes the job and calls wake, and ranker_take then moves it from
 * published to shown. A job lives while one of the three pointers or a worker inside holds it;
 * whoever ends the last hold deletes it.
 */
#include "fuzzy/ranker.h"

#include <algorithm>

#include "base/processors.h"
#include "fuzzy/score.h"

namespace fuzzy {

std::atomic<Job_Hook> ranker_job_hook{nullptr};

namespace {

// Candidates a worker claims with one atomic addition; the cancel flag is read between chunks.
constexpr int64_t CHUNK = 2048;

bool may_free(const Ranker *r, const Job *job) {
  return job->inside == 0 && job != r->current && job != r->published && job != r->shown;
}

// The three pointers cleared, each job they held freed once. Only while no worker is busy.
void drop_jobs(Ranker *r) {
  // A finished job can be current and also published or shown, so a pointer seen earlier in the
  // array is skipped.
  Job *jobs[3] = {r->current, r->published, r->shown};
  r->current = r->published = r->shown = nullptr;
  for (int k = 0; k < 3; ++k)
    if (jobs[k] && std::find(jobs, jobs + k, jobs[k]) == jobs + k)
      delete jobs[k];
}

void finish(Ranker *r, Job *job) {
  Top merged{job->limit, r->candidates, {}};
  for (const Top &top : job->tops)
    for (const Result &result : top.heap) top_push(merged, result);
  job->results = top_sorted(merged);
  // A result the consumer has not taken yet gives way to the newer one.
  Job *previous = r->published;
  r->published = job;
  if (previous && previous != job && may_free(r, previous))
    delete previous;
  if (r->wake)
    r->wake(r->wake_data);
}

void worker(Ranker *r) {
  // Below the threads that draw the window: quick open's list is drawn while typing, and eight
  // workers at the renderer's priority took its processors from it.
  base::lower_worker_priority();
  uint64_t last_seen = 0;
  std::unique_lock lock(r->mutex);
  for (;;) {
    r->work.wait(lock, [&] { return r->stop || (r->current && r->current->id != last_seen); });
    if (r->stop)
      return;
    Job *job = r->current;
    // Copied because the job may be deleted below before last_seen is set.
    const uint64_t id = job->id;
    if (job->done) {
      last_seen = id;
      continue;
    }
    // While the lock is released, `inside` keeps the job alive and `busy` keeps
    // ranker_set_candidates from replacing the spans.
    ++job->inside, ++r->busy;
    const std::span<const std::string_view> candidates = r->candidates;
    const bool path_mode = r->path_mode;
    const std::span<const int32_t> values = r->values;
    lock.unlock();
    if (const Job_Hook hook = ranker_job_hook.load())
      hook(job->query);

    Top top{job->limit, candidates, {}};
    std::vector<int32_t> matched;
    const int64_t total = job->has_subset ? int64_t(job->subset.size()) : int64_t(candidates.size());
    while (!job->cancelled.load(std::memory_order_relaxed)) {
      // With 5000 candidates the claims start at 0, 2048 and 4096, the last ending at 5000; the
      // next claim gets 6144 and stops.
      const int64_t start = job->next.fetch_add(CHUNK);
      if (start >= total)
        break;
      const int64_t end = std::min(start + CHUNK, total);
      for (int64_t i = start; i < end; ++i) {
        const int32_t index = job->has_subset ? job->subset[size_t(i)] : int32_t(i);
        const Score s = score(job->pattern, candidates[size_t(index)], path_mode);
        if (!s.ok)
          continue;
        const int32_t value = values.empty() ? 0 : values[size_t(index)];
        matched.push_back(index);
        top_push(top, {index, int32_t(uint32_t(s.score) + uint32_t(value))});
      }
    }

    lock.lock();
    job->matched.insert(job->matched.end(), matched.begin(), matched.end());
    job->tops.push_back(std::move(top));
    --job->inside, --r->busy;
    // A claimed chunk is scored to its end, so a cursor past the total with no worker inside means
    // everything has been merged. A cancelled job is closed without publishing.
    if (job->inside == 0 && !job->done && job->next.load() >= total) {
      if (!job->cancelled.load())
        finish(r, job);
      job->done = true;
    }
    if (job->inside == 0 && may_free(r, job))
      delete job;
    if (r->busy == 0)
      r->idle.notify_all();
    last_seen = id;
  }
}

}

int worker_count(int logical_processors) {
  if (logical_processors <= 0)
    return 1;
  // 16 processors give 7 workers, 4 give 1, and 32 give 15, cut to 8.
  return std::clamp((logical_processors - 2) / 2, 1, 8);
}

Ranker *ranker_create(Wake_Proc wake, void *wake_data) {
  auto *r = new Ranker;
  r->wake = wake, r->wake_data = wake_data;
  const int n = worker_count(base::logical_processors());
  for (int k = 0; k < n; ++k) r->threads.emplace_back(worker, r);
  return r;
}

void ranker_set_candidates(Ranker *r, std::span<const std::string_view> candidates, bool path_mode,
                           std::span<const int32_t> values) {
  std::unique_lock lock(r->mutex);
  // Cancelling first lets workers leave after their current chunk. The wait must come before the
  // jobs and spans are replaced, as workers read both without the lock.
  if (r->current)
    r->current->cancelled.store(true);
  r->idle.wait(lock, [&] { return r->busy == 0; });
  drop_jobs(r);
  r->candidates = candidates, r->path_mode = path_mode, r->values = values;
}

void ranker_query(Ranker *r, std::string_view query, int64_t limit) {
  auto *job = new Job;
  job->query = std::string(query);
  job->pattern = pattern_make(query);
  job->limit = limit;
  std::lock_guard lock(r->mutex);
  // `matched` also holds the matches that fell outside the limit, so narrowing "fo" to "foo" loses
  // none. An empty shown query is not used as a base.
  if (r->shown && !r->shown->query.empty() && query.starts_with(r->shown->query)) {
    job->has_subset = true;
    job->subset = r->shown->matched;
  }
  job->id = ++r->counter;
  Job *previous = r->current;
  r->current = job;
  // If workers are still inside the previous job, the last of them deletes it.
  if (previous) {
    previous->cancelled.store(true);
    if (may_free(r, previous))
      delete previous;
  }
  r->work.notify_all();
}

Taken ranker_take(Ranker *r) {
  std::lock_guard lock(r->mutex);
  if (!r->published)
    return {};
  Job *job = r->published;
  r->published = nullptr;
  Job *previous = r->shown;
  r->shown = job;
  if (previous && previous != job && may_free(r, previous))
    delete previous;
  // Both views point into the job, which stays alive as `shown` until a later take, new candidates
  // or destruction.
  return {job->results, job->query, true};
}

void ranker_destroy(Ranker *r) {
  {
    std::lock_guard lock(r->mutex);
    r->stop = true;
    if (r->current)
      r->current->cancelled.store(true);
    r->work.notify_all();
  }
  // Joined with the lock released, since workers need it to merge and to see `stop`.
  for (std::thread &t : r->threads) t.join();
  drop_jobs(r);
  delete r;
}

}
