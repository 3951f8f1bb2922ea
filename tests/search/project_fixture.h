// Fixtures for project search tests: one file searched on the calling thread, and whole searches run on a pool.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "search/search_pool.h"
#include "support/temp_dir.h"
#include "support/waker.h"

namespace search_test {

using Temp_Folder = test_support::Temp_Dir;

inline search::Query_Ptr query_of(std::string_view pattern, search::Search_Options options) {
  search::Compiled c = search::compile(pattern, options);
  EXPECT_TRUE(c.query) << c.error.message;
  return std::move(c.query);
}

// What a search gave: its results sorted by path, and what poll reported at the end.
struct Outcome {
  std::vector<search::File_Result> results;
  search::Poll_Result poll;
  int64_t matches() const {
    int64_t n = 0;
    for (const search::File_Result &r : results) n += int64_t(r.matches.size());
    return n;
  }
  const search::File_Result *of(std::string_view path) const {
    for (const search::File_Result &r : results)
      if (r.path == path)
        return &r;
    return nullptr;
  }
};

inline void sort_by_path(std::vector<search::File_Result> &results) {
  std::sort(results.begin(), results.end(),
            [](const search::File_Result &a, const search::File_Result &b) { return a.path < b.path; });
}

using Wake_Counter = test_support::Waker;

// Runs a search to completion on the pool, polling after every wake.
inline Outcome run_search(search::Search_Pool *pool, search::Search_Start start, Wake_Counter *counter = nullptr) {
  Wake_Counter own;
  Wake_Counter &wake = counter ? *counter : own;
  start.wake = Wake_Counter::wake;
  start.wake_data = &wake;
  search::Project_Search *s = search::project_search_start(pool, std::move(start));
  Outcome out;
  for (int seen = 0;;) {
    out.poll = search::project_search_poll(s, out.results);
    if (out.poll.done)
      break;
    if (!wake.wait_past(seen)) {
      ADD_FAILURE() << "the search did not finish";
      search::project_search_stop(s);
      return out;
    }
    seen = wake.count();
  }
  search::search_release(s);
  sort_by_path(out.results);
  return out;
}

// One file searched on the calling thread, with no pool and no limit.
struct One_File {
  search::Project_Search *search = nullptr;
  search::Worker worker;

  explicit One_File(search::Query_Ptr query, int64_t limit = 0) {
    search::Search_Start start;
    start.query = std::move(query);
    start.limit = limit;
    search = search::project_search_make(nullptr, std::move(start));
    worker.scanner = search::scanner_make(search->query.get(), nullptr, &search->stop);
  }
  ~One_File() {
    search::worker_destroy(worker);
    search::search_release(search);
  }
  std::vector<search::File_Result> take() {
    std::vector<search::File_Result> out;
    search::project_search_poll(search, out);
    return out;
  }
  // The file's result; none when nothing was delivered.
  std::vector<search::File_Result> file(const std::string &path) {
    worker.path = path;
    search::search_file(worker, *search);
    return take();
  }
  std::vector<search::File_Result> bytes(std::string_view data) {
    search::search_whole(worker, *search, "mem", data);
    return take();
  }
};

}
