// Counts wake calls from worker threads, so a waiter needs no sleeps.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support {

struct Waker {
  std::mutex mutex;
  std::condition_variable changed;
  int wakes = 0;
  static void wake(void *data) {
    auto *w = static_cast<Waker *>(data);
    std::lock_guard lock(w->mutex);
    ++w->wakes;
    w->changed.notify_all();
  }
  // Waits (generously) until more than `seen` calls were made; false on time-out.
  bool wait_past(int seen) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return wakes > seen; });
  }
  int count() {
    std::lock_guard lock(mutex);
    return wakes;
  }
};

}
