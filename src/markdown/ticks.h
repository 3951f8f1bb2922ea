// The backtick runs of a text, found in one pass and kept by length, so that the search for the run
// that closes a code span (the next run of exactly the opener's length) is a look-up, whether or not
// such a run exists. Shared by the inline scanner and the table row splitter.
#pragma once
#include <algorithm>
#include <cstddef>
#include <memory_resource>
#include <string_view>
#include <utility>
#include <vector>

namespace markdown {

class Tick_Runs {
 public:
  static constexpr size_t NONE = std::string_view::npos;

  explicit Tick_Runs(std::pmr::memory_resource *memory) : runs_(memory) {}

  // The start of the first run of exactly `length` backticks that starts at or after `from` and
  // ends at or before `end`. Runs are counted whole in the text, so a closing run is never part of
  // a longer one.
  size_t closing(std::string_view text, size_t from, size_t end, size_t length) {
    if (!ready_)
      index(text);
    auto at = std::lower_bound(runs_.begin(), runs_.end(), std::pair{length, from});
    if (at == runs_.end() || at->first != length || at->second + length > end)
      return NONE;
    return at->second;
  }

 private:
  void index(std::string_view text) {
    ready_ = true;
    for (size_t i = text.find('`'); i != std::string_view::npos; i = text.find('`', i)) {
      size_t n = 0;
      while (i + n < text.size() && text[i + n] == '`') n++;
      runs_.emplace_back(n, i);
      i += n;
    }
    std::sort(runs_.begin(), runs_.end());
  }

  std::pmr::vector<std::pair<size_t, size_t>> runs_;  // (length, start), sorted
  bool ready_ = false;
};

}
