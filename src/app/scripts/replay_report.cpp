// The replay's report, apart from the replay itself: the benchmark's bare window prints its own
// frames with it too.
#include <algorithm>
#include <cstdio>

#include "app/scripts/replay.h"

namespace app {

double replay_percentile(const std::vector<double> &sorted, int p) {
  // Without this, size() - 1 would wrap around and the index would fall outside the empty list.
  if (sorted.empty())
    return 0;
  // Multiplying before dividing keeps the whole-number index exact enough: 960 samples at p 99
  // give 95040 / 100 = 950, and at p 50 give 480. The min matters for p = 100, where the index
  // would be one past the end.
  return sorted[std::min(sorted.size() - 1, sorted.size() * size_t(p) / 100)];
}

std::string replay_report(Replay &r, int64_t lines, bool has_syntax) {
  // Sorted in place, so the order of the frames is gone afterwards. The percentiles and max, which
  // takes the last value, both need it.
  std::sort(r.intervals.begin(), r.intervals.end());
  std::sort(r.cpu.begin(), r.cpu.end());
  // A frame of exactly 12.5 ms is not slow.
  int64_t slow = std::count_if(r.intervals.begin(), r.intervals.end(), [](double ms) { return ms > REPLAY_SLOW_MS; });
  auto max = [](const std::vector<double> &v) { return v.empty() ? 0.0 : v.back(); };
  char line[256];
  std::string out;
  std::snprintf(line, sizeof line, "replay: %d frames over %d lines\n", int(r.intervals.size()), int(lines));
  out += line;
  std::snprintf(line, sizeof line, "  interval ms: p50 %.2f p99 %.2f max %.2f, frames > 12.5 ms: %d\n",
                replay_percentile(r.intervals, 50), replay_percentile(r.intervals, 99), max(r.intervals), int(slow));
  out += line;
  std::snprintf(line, sizeof line, "  main-thread cpu ms/frame: p50 %.3f p99 %.3f max %.3f\n",
                replay_percentile(r.cpu, 50), replay_percentile(r.cpu, 99), max(r.cpu));
  out += line;
  if (has_syntax) {
    std::snprintf(
        line, sizeof line,
        "  frames with unhighlighted visible text: %d (longest run %d), after the first edit: %d (longest run %d)\n",
        int(r.unhighlighted), int(r.longest), int(r.edited_unhighlighted), int(r.edited_longest));
    out += line;
  }
  return out;
}

}
