/*
 * Runs project searches on a set of worker threads and hands results back to a polling owner.
 * project_search_start builds a reference-counted Project_Search and queues it in the pool;
 * workers process its waiting chunks or claim items through an atomic counter, and deliver appends
 * to the list that project_search_poll empties. A search stays queued until no chunk waits and its
 * items are all claimed or it is stopped. Where both mutexes are held, the pool's is taken before
 * the search's. The owner's reference is dropped by project_search_stop.
 */
#include "search/search_pool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/processors.h"

namespace search {

namespace {

std::pmr::memory_resource *or_default(std::pmr::memory_resource *a) { return a ? a : std::pmr::get_default_resource(); }

// Eases the short spins that wait for the inside count to reach zero; without a pause instruction
// the thread yields instead.
void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// nanosleep writes the time still left back into t, so a sleep cut short by a signal resumes with
// the remainder.
void nap_100us() {
  timespec t{0, 100000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

// Runs the owner's wake procedure unless the owner has stopped the search. The inside count is
// raised before the flag is read, so a stopping owner that saw it zero never races a call.
void wake_owner(Project_Search &search) {
  if (!search.wake)
    return;
  search.inside.fetch_add(1);
  if (!search.abandoned.load())
    search.wake(search.wake_data);
  search.inside.fetch_sub(1);
}

enum class Claim : uint8_t { Document, File, Finished };

struct Claimed {
  Claim what = Claim::Finished;
  int64_t index = 0;
};

// The next item that is not left out. The borrowed paths and skip data are read only inside the
// inside section; a file's path is copied into the worker before it is left.
Claimed take(Worker &w, Project_Search &search) {
  const int64_t documents = int64_t(search.documents.size());
  for (;;) {
    search.inside.fetch_add(1);
    if (search.abandoned.load()) {
      search.inside.fetch_sub(1);
      return {};
    }
    // The counter keeps growing past total, by one for each worker that finds nothing left, so it
    // is compared with >= and not with ==.
    const int64_t i = search.next.fetch_add(1);
    if (i >= search.total) {
      search.inside.fetch_sub(1);
      return {};
    }
    if (i < documents) {
      // A document needs no borrowed data: its path and snapshot belong to the search, so the
      // section can end here.
      search.inside.fetch_sub(1);
      return {Claim::Document, i};
    }
    // Paths are numbered after the documents: with 2 documents, item 5 is paths[3]. A path that is
    // also open as a document is passed over, so the text in memory is searched and not the file
    // on disk.
    const std::string &path = search.paths[size_t(i - documents)];
    if ((documents > 0 && search.document_index.count(path)) || (search.skip && search.skip(path, search.skip_data))) {
      search.inside.fetch_sub(1);
      // Checked here so that a long run of left-out paths does not delay a stop.
      if (search.stop.load())
        return {};
      continue;
    }
    w.path.assign(path);
    search.inside.fetch_sub(1);
    return {Claim::File, i};
  }
}

// Processes items and chunks of one search until no work is left for this worker.
void work_on(Worker &w, Project_Search &search) {
  for (;;) {
    bool finished = false;
    // Raised before the chunk list is looked at, so a worker that has popped a chunk is already
    // counted and no other can declare the search done meanwhile.
    search.active.fetch_add(1);
    std::unique_lock lock(search.mutex);
    if (!search.chunk_jobs.empty()) {
      const Chunk_Task task = search.chunk_jobs.back();
      search.chunk_jobs.pop_back();
      lock.unlock();
      if (!search.stop.load())
        search_chunk_from(w, search, *task.job, task.k, task.k * CHUNK_BYTES);
      // Called for a popped chunk even when the stop flag kept it from being searched.
      chunk_done(w, search, *task.job);
    } else {
      lock.unlock();
      if (search.stop.load()) {
        finished = true;
      } else {
        const Claimed c = take(w, search);
        if (c.what == Claim::Document)
          search_snapshot(w, search, c.index);
        else if (c.what == Claim::File)
          search_file(w, search);
        else
          finished = true;
      }
    }
    // Only the worker that lowers the count to zero looks for completion. Another may raise it
    // again before the lock is taken; the check of active below then fails, and that worker
    // repeats the test when it leaves. If both find zero, the done flag lets just one of them
    // complete the search.
    if (search.active.fetch_sub(1) == 1) {
      bool completed = false;
      {
        std::lock_guard done_lock(search.mutex);
        if (!search.done && search.chunk_jobs.empty() && (search.next.load() >= search.total || search.stop.load()) &&
            search.active.load() == 0) {
          // Inside before done can be seen: an owner that polls done waits for this wake to end.
          search.inside.fetch_add(1);
          search.done = true;
          completed = true;
        }
      }
      if (completed) {
        // The owner is called without the mutex held, since polling takes that mutex. The inside
        // count raised above still holds back a stopping owner.
        if (search.wake && !search.abandoned.load())
          search.wake(search.wake_data);
        search.inside.fetch_sub(1);
      }
    }
    if (finished)
      return;
  }
}

void worker_main(Search_Pool *pool) {
  // Below the threads that draw the window, so that typing is drawn while a search runs.
  base::lower_worker_priority();
  Worker w;
  std::unique_lock lock(pool->mutex);
  for (;;) {
    if (pool->queue.empty()) {
      if (pool->quit)
        break;
      if (w.buffer.bytes) {
        // An idle worker keeps no file data.
        lock.unlock();
        w.buffer = {};
        lock.lock();
        // The mutex was free for a moment, so the queue is looked at again before waiting; an
        // offer made in between would otherwise be missed.
        continue;
      }
      pool->condition.wait(lock);
      continue;
    }
    if (pool->quit)
      break;
    // The newest search is served first. The reference is taken under the pool's mutex, while the
    // queue's own reference still keeps the record alive.
    Project_Search *search = pool->queue.back();
    search_retain(search);
    lock.unlock();
    w.scanner = scanner_make(search->query.get(), nullptr, &search->stop);
    work_on(w, *search);
    // The scanner borrows the query and the stop flag from the search, so it goes before the
    // reference that keeps them alive.
    scanner_destroy(w.scanner);
    // Leaves the search queued if chunks have appeared since this worker ran out of work; the loop
    // then picks it up again.
    pool_withdraw(pool, search);
    search_release(search);
    lock.lock();
  }
  lock.unlock();
  worker_destroy(w);
}

}

Search_Pool *pool_create(std::pmr::memory_resource *allocator, int threads) {
  auto *pool = new Search_Pool;
  pool->allocator = or_default(allocator);
  int n = threads > 0 ? threads : base::logical_processors();
  n = std::max(n, 1);
  pool->threads.reserve(size_t(n));
  for (int i = 0; i < n; ++i) pool->threads.emplace_back(worker_main, pool);
  return pool;
}

void pool_destroy(Search_Pool *pool) {
  if (!pool)
    return;
  std::unique_lock lock(pool->mutex);
  // Relies on the workers to withdraw the searches, so quit is set only once the queue is empty.
  // The mutex is released during each nap because withdrawing needs it.
  while (!pool->queue.empty()) {
    lock.unlock();
    nap_100us();
    lock.lock();
  }
  pool->quit = true;
  pool->condition.notify_all();
  lock.unlock();
  for (std::thread &t : pool->threads) t.join();
  delete pool;
}

Project_Search *project_search_make(Search_Pool *pool, Search_Start start) {
  std::pmr::memory_resource *a = or_default(start.allocator);
  auto *search = new Project_Search(a);
  search->pool = pool;
  search->query = std::move(start.query);
  search->paths = start.paths;
  search->skip = start.skip, search->skip_data = start.skip_data;
  search->wake = start.wake, search->wake_data = start.wake_data;
  search->limit = std::max<int64_t>(start.limit, 0);
  const Search_Plan plan = search->query ? search->query->plan : Search_Plan::Empty;
  search->chunkable = plan == Search_Plan::One_Literal || plan == Search_Plan::Literal_Set;
  // Reserved up front: the index keys point at the documents' own path copies.
  search->documents.reserve(start.documents.size());
  for (const Document_Snapshot &d : start.documents) {
    // The caller's snapshot is only lent, so the search takes its own references; search_release
    // gives them back.
    text::retain(d.root);
    if (d.storage)
      text::storage_retain(d.storage);
    search->documents.push_back({std::pmr::string(d.path, a), d.root, d.storage, d.length});
    // If two documents share a path, emplace keeps the first index.
    search->document_index.emplace(search->documents.back().path, int64_t(search->documents.size() - 1));
  }
  search->total = int64_t(search->documents.size() + search->paths.size());
  return search;
}

Project_Search *project_search_start(Search_Pool *pool, Search_Start start) {
  Project_Search *search = project_search_make(pool, std::move(start));
  if (search->query && search->query->plan != Search_Plan::Empty && search->total > 0 && pool) {
    pool_offer(pool, search);
  } else {
    // Nothing will run, so the search is marked done without a wake; the owner learns of it by
    // polling.
    std::lock_guard lock(search->mutex);
    search->done = true;
  }
  return search;
}

void pool_offer(Search_Pool *pool, Project_Search *search) {
  std::lock_guard lock(pool->mutex);
  // Offering again adds neither a second entry nor a second reference, but it still wakes idle
  // workers.
  if (!search->queued) {
    search->queued = true;
    search_retain(search);
    pool->queue.push_back(search);
  }
  pool->condition.notify_all();
}

void pool_withdraw(Search_Pool *pool, Project_Search *search) {
  if (!pool)
    return;
  std::unique_lock lock(pool->mutex);
  // Several workers and the owner may try to withdraw the same search; the first to succeed clears
  // the flag and the others return here.
  if (!search->queued)
    return;
  {
    std::lock_guard search_lock(search->mutex);
    if (!search->chunk_jobs.empty() || !(search->stop.load() || search->next.load() >= search->total))
      return;
  }
  search->queued = false;
  pool->queue.erase(std::find(pool->queue.begin(), pool->queue.end(), search));
  lock.unlock();
  // Drops the queue's reference. The caller must hold one of its own, because the search is used
  // up to this point.
  search_release(search);
}

void deliver(Project_Search &search, File_Result result) {
  size_t now;
  {
    std::lock_guard lock(search.mutex);
    search.delivered.push_back(std::move(result));
    now = search.delivered.size();
  }
  // Only the step from empty to one result wakes the owner: three results delivered between two
  // polls cause one wake.
  if (now == 1)
    wake_owner(search);
}

Poll_Result project_search_poll(Project_Search *search, std::vector<File_Result> &out) {
  Poll_Result r;
  {
    std::lock_guard lock(search->mutex);
    for (File_Result &f : search->delivered) out.push_back(std::move(f));
    search->delivered.clear();
    // Read under the same lock that empties the list, so a poll that reports done has also taken
    // the results delivered before it.
    r.done = search->done;
  }
  if (r.done) {
    r.limit_reached = search->limit_reached.load();
    r.failed = search->failed.load();
    r.found = search->found.load();
    r.files_found = search->files_found.load();
    while (search->inside.load() != 0) cpu_relax();
  }
  return r;
}

void project_search_stop(Project_Search *search) {
  // Set before the wait below: a worker that enters a section later sees the flag and leaves the
  // borrowed data alone, and one already inside is waited for.
  search->abandoned.store(true);
  search->stop.store(true);
  while (search->inside.load() != 0) cpu_relax();
  // With stop set, unclaimed items no longer keep the search queued, but waiting chunks do until
  // workers have popped them.
  pool_withdraw(search->pool, search);
  search_release(search);
}

void search_retain(Project_Search *search) { search->refs.fetch_add(1); }

void search_release(Project_Search *search) {
  if (search->refs.fetch_sub(1) != 1)
    return;
  search->delivered.clear();
  // Jobs are returned to the search's allocator, so they must have been created from it.
  for (Chunk_Job *job : search->chunk_files) std::pmr::polymorphic_allocator<>(search->allocator).delete_object(job);
  search->chunk_files.clear();
  for (Open_Document &d : search->documents) {
    text::release(d.root);
    if (d.storage)
      text::storage_release(d.storage);
  }
  delete search;
}

}
