// Merge-conflict blocks in a text, as a merge, rebase or cherry-pick leaves them: a "<<<<<<<" line,
// the current side, an optional "|||||||" line with the base, a "=======" line, the incoming side
// and a ">>>>>>>" line. A pure function of the text; never fails.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace git {

// Where the scan stands: outside a block, in its current side, its base or its incoming side.
enum class State : int64_t { Outside = 0, Ours = 1, Base = 2, Theirs = 3 };

// A byte range of the text, end exclusive; {-1, -1} when absent.
struct Text_Range {
  int64_t start = -1, end = -1;
  bool operator==(const Text_Range &) const = default;
};

// One block. Marker lines include their line feed (the last line of the text runs to its end).
struct Conflict {
  Text_Range whole;            // the "<<<<<<<" line to the end of the ">>>>>>>" line
  Text_Range current_marker;   // the "<<<<<<<" line
  Text_Range current;          // the side merged into
  Text_Range base_marker;      // the "|||||||" line, or absent
  Text_Range base;             // the common ancestor's lines, or absent
  Text_Range separator;        // the "=======" line
  Text_Range incoming;         // the side merged in
  Text_Range incoming_marker;  // the ">>>>>>>" line
  bool operator==(const Conflict &) const = default;
};

// How a block is resolved: its current side, its incoming side, or both in that order.
enum class Resolution : uint8_t { Current = 0, Incoming = 1, Both = 2 };

// The blocks of `text` in order. A marker line is seven equal marker characters alone on the
// line, or followed by a blank and a label ("=======" takes no label); trailing carriage returns
// are ignored. Markers out of place are text; a block still open at a new "<<<<<<<" or at the end
// is dropped.
std::vector<Conflict> parse_conflicts(std::string_view text);

// What replaces the block's whole range: the chosen side(s); the base never takes part.
std::string resolve_conflict(std::string_view text, const Conflict &conflict, Resolution kind);

}
