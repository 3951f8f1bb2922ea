// The lanes of the commit graph, laid out one commit at a time as history pages arrive (newest
// first, in topological order). Each commit gets a node lane and the line pieces its row draws:
// lanes coming down into its node, lanes passing by, and lanes leaving the node towards its
// parents. A lane waits for one commit; HEAD's and the upstream's first-parent chains keep their
// own colours. Strings are borrowed: the caller keeps every hash alive as long as the layout.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/history.h"

namespace app {

// What marks a commit: it carries HEAD, or the upstream branch (or lies on their first-parent chain).
inline constexpr uint8_t GRAPH_MARK_HEAD = 1;
inline constexpr uint8_t GRAPH_MARK_UPSTREAM = 2;

// Colour indices: 0 the upstream's, 1 HEAD's, 2…6 the rotating ones.
inline constexpr uint8_t GRAPH_UPSTREAM_COLOUR = 0;
inline constexpr uint8_t GRAPH_HEAD_COLOUR = 1;
inline constexpr uint8_t GRAPH_ROTATING = 5;
// Lanes 0…11 are drawn; the layout itself has no limit.
inline constexpr int GRAPH_DRAWN_LANES = 12;

struct Lane {
  std::string_view waiting;  // the commit this lane goes down to; empty: the lane is free
  uint8_t colour = 0;
};

// One line piece inside one row: from a lane at the row's top edge (or -1, the row's node) to a
// lane at its bottom edge (or -1, the node).
struct Segment {
  int16_t from = 0;
  int16_t to = 0;
  uint8_t colour = 0;
};

struct Row_Layout {
  int16_t node = 0;
  uint8_t colour = 0;
  int32_t first = 0;  // index of the row's first segment
  int32_t count = 0;
};

struct Graph_Lanes {
  std::vector<Lane> lanes;
  std::vector<Row_Layout> layouts;
  std::vector<Segment> segments;
  std::unordered_map<std::string_view, uint8_t> marks;
  uint8_t next_colour = 0;
};

// Merges the marks of a commit's decorations: HEAD (detached or a branch) and the upstream's
// remote branch.
void graph_mark(Graph_Lanes &g, const git::History_Row &row, std::string_view upstream);
// Lays out the next commit.
void graph_add(Graph_Lanes &g, const git::History_Row &row);
// The lowest free lane, or a new one at the end.
int16_t graph_free_lane(Graph_Lanes &g);
// Empties the layout.
void graph_lanes_clear(Graph_Lanes &g);

// The largest lane a row uses (node and segments) plus one.
int graph_row_width(const Graph_Lanes &g, size_t row);
// The lanes left of a row's subject: its width, at most the lanes drawn.
int graph_text_lanes(const Graph_Lanes &g, size_t row);

// Checks the layout of `rows` against the lanes' rules: every lane entering a row from the top
// left the row above, every lane leaving a row enters the next one exactly once, and following
// the lanes every commit reaches each of its loaded parents once and nothing else. The problems
// found, or {"reaches every parent"}. Parents that are not among the rows are reached by lanes
// still open at the end. `edges`, when given, receives every (row, row it reaches) followed.
std::vector<std::string> graph_verify(const Graph_Lanes &g, const std::vector<git::History_Row> &rows,
                                      std::vector<std::pair<size_t, size_t>> *edges = nullptr);

}
