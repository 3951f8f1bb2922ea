/*
 * Turns a stream of commits into rows of line pieces by keeping, for each lane, the hash it is
 * waiting for. A commit ends the lanes that wait for it, lets the others pass, and then sets lanes
 * waiting for its parents. The caller runs graph_mark before graph_add for the same row, because
 * graph_add reads the marks to pick the colour and hands them on to the first parent. graph_verify
 * replays the finished pieces and checks them against the real parents.
 */
#include "app/git/graph_layout.h"

#include <algorithm>
#include <cstdio>

namespace app {

void graph_mark(Graph_Lanes &g, const git::History_Row &row, std::string_view upstream) {
  uint8_t flags = 0;
  for (const git::Ref &r : row.refs) {
    if (r.kind == git::Ref_Kind::Head || r.kind == git::Ref_Kind::Head_Branch)
      flags |= GRAPH_MARK_HEAD;
    else if (r.kind == git::Ref_Kind::Remote && !upstream.empty() && r.name == upstream)
      flags |= GRAPH_MARK_UPSTREAM;
  }
  // Adds to flags the commit may already have from a child on a marked chain. Unmarked commits get
  // no entry.
  if (flags)
    g.marks[row.hash] |= flags;
}

// The lane is only found, not reserved: it stays free until the caller sets `waiting`. Adding one
// can move the vector, so no reference to a lane may be held across this call.
int16_t graph_free_lane(Graph_Lanes &g) {
  for (size_t i = 0; i < g.lanes.size(); i++)
    if (g.lanes[i].waiting.empty())
      return int16_t(i);
  g.lanes.push_back({});
  return int16_t(g.lanes.size() - 1);
}

namespace {

uint8_t take_rotating(Graph_Lanes &g) {
  // next_colour runs 0 to 4, giving colours 2 to 6 and then 2 again, so the two fixed colours are
  // never handed out here.
  const uint8_t c = uint8_t(g.next_colour + 2);
  g.next_colour = uint8_t((g.next_colour + 1) % GRAPH_ROTATING);
  return c;
}

}

// A merge of A and B on an empty layout gets node lane 0 and colour 2. Lane 0 then waits for A in
// colour 2 and lane 1 for B in colour 3, but both pieces leaving the node in this row have the
// commit's colour 2.
void graph_add(Graph_Lanes &g, const git::History_Row &row) {
  Row_Layout layout;
  layout.first = int32_t(g.segments.size());
  // Lanes coming down into the node: every lane that waited for this commit ends here.
  int16_t node = -1;
  uint8_t inherited = 0;
  // Several lanes can wait for one commit, as each child keeps its own lane for its first parent.
  // The lowest becomes the node's lane and gives the colour, and all of them are freed.
  for (size_t i = 0; i < g.lanes.size(); i++) {
    Lane &l = g.lanes[i];
    if (l.waiting != row.hash)
      continue;
    g.segments.push_back({int16_t(i), -1, l.colour});
    if (node < 0) {
      node = int16_t(i);
      inherited = l.colour;
    }
    l.waiting = {};
  }
  auto found = g.marks.find(row.hash);
  const uint8_t flags = found == g.marks.end() ? 0 : found->second;
  // Nothing waited for this commit, so it starts a line of its own. A marked one has a fixed
  // colour and uses up no rotating one.
  if (node < 0) {
    node = graph_free_lane(g);
    if (!flags)
      inherited = take_rotating(g);
  }
  // Has to come before the parents take their lanes: the node's lane is still free here and is
  // skipped, so only lines to other commits pass by.
  for (size_t i = 0; i < g.lanes.size(); i++)
    if (!g.lanes[i].waiting.empty())
      g.segments.push_back({int16_t(i), int16_t(i), g.lanes[i].colour});
  const uint8_t colour = (flags & GRAPH_MARK_HEAD)       ? GRAPH_HEAD_COLOUR
                         : (flags & GRAPH_MARK_UPSTREAM) ? GRAPH_UPSTREAM_COLOUR
                                                         : inherited;
  for (size_t k = 0; k < row.parents.size(); k++) {
    const std::string_view parent = row.parents[k];
    int16_t lane = -1;
    // The first parent goes straight down in the node's lane and inherits the marks, which is how
    // a whole first-parent chain keeps its colour. Without parents the lane stays free for a later
    // commit.
    if (k == 0) {
      if (flags)
        g.marks[parent] |= flags;
      lane = node;
      g.lanes[size_t(lane)] = {parent, colour};
    } else {
      // A further parent joins a lane already waiting for it, whose colour is kept. A new lane is
      // opened only when there is none.
      for (size_t i = 0; i < g.lanes.size() && lane < 0; i++)
        if (g.lanes[i].waiting == parent)
          lane = int16_t(i);
      if (lane < 0) {
        lane = graph_free_lane(g);
        g.lanes[size_t(lane)] = {parent, take_rotating(g)};
      }
    }
    g.segments.push_back({-1, lane, colour});
  }
  layout.node = node;
  layout.colour = colour;
  layout.count = int32_t(g.segments.size()) - layout.first;
  g.layouts.push_back(layout);
}

// The lanes and marks hold borrowed hashes, so this has to run before their memory is released.
// Restarting the colours gives the same rows the same colours again.
void graph_lanes_clear(Graph_Lanes &g) {
  g.lanes.clear();
  g.layouts.clear();
  g.segments.clear();
  g.marks.clear();
  g.next_colour = 0;
}

int graph_row_width(const Graph_Lanes &g, size_t row) {
  const Row_Layout &l = g.layouts[row];
  // A -1 in a segment stands for the node and cannot win, as the node's lane is at least 0. For
  // the merge above the widest lane is 1, so the width is 2.
  int widest = l.node;
  for (int32_t i = 0; i < l.count; i++) {
    const Segment &s = g.segments[size_t(l.first + i)];
    widest = std::max({widest, int(s.from), int(s.to)});
  }
  return widest + 1;
}

int graph_text_lanes(const Graph_Lanes &g, size_t row) { return std::min(GRAPH_DRAWN_LANES, graph_row_width(g, row)); }

std::vector<std::string> graph_verify(const Graph_Lanes &g, const std::vector<git::History_Row> &rows,
                                      std::vector<std::pair<size_t, size_t>> *edges) {
  std::vector<std::string> problems;
  auto say = [&](const char *format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    problems.emplace_back(text);
  };
  if (g.layouts.size() != rows.size()) {
    say("%zu rows but %zu layouts", rows.size(), g.layouts.size());
    return problems;
  }
  std::unordered_map<std::string_view, size_t> index;
  for (size_t r = 0; r < rows.size(); r++) index.emplace(rows[r].hash, r);
  // The lanes at the bottom edge of the row above, each with the commits whose lines it carries.
  std::vector<std::vector<size_t>> above, below;
  // reached[r]: the rows row r's lines arrived at, one entry per arrival.
  std::vector<std::vector<size_t>> reached(rows.size());
  for (size_t r = 0; r < rows.size(); r++) {
    const Row_Layout &l = g.layouts[r];
    const Segment *segs = g.segments.data() + l.first;
    // Each row reads `above` and fills `below`. A lane holds a list because children whose lines
    // have joined share it.
    below.assign(above.size(), {});
    std::vector<int> entered(above.size(), 0);
    auto bottom = [&](int16_t lane) -> std::vector<size_t> & {
      if (size_t(lane) >= below.size())
        below.resize(size_t(lane) + 1);
      return below[size_t(lane)];
    };
    for (int32_t i = 0; i < l.count; i++) {
      const Segment &s = segs[i];
      std::vector<size_t> carried;
      if (s.from >= 0) {
        if (size_t(s.from) >= above.size() || above[size_t(s.from)].empty()) {
          say("row %zu: lane %d enters from nowhere", r, int(s.from));
        } else {
          entered[size_t(s.from)]++;
          carried = above[size_t(s.from)];
        }
      } else {
        carried.push_back(r);
      }
      // A piece ending in a lane carries its commits on to the next row. One ending at the node
      // means that each of them has reached row r.
      if (s.to >= 0) {
        std::vector<size_t> &b = bottom(s.to);
        b.insert(b.end(), carried.begin(), carried.end());
      } else if (s.from >= 0) {
        for (size_t from : carried) reached[from].push_back(r);
      }
    }
    // A count of 0 is a line that breaks off, and 2 is a line drawn twice.
    if (r > 0)
      for (size_t lane = 0; lane < above.size(); lane++)
        if (!above[lane].empty() && entered[lane] != 1)
          say("row %zu: lane %zu enters the next row %d times", r - 1, lane, entered[lane]);
    above.swap(below);
  }
  // Lines still open at the end go to parents below the last loaded row.
  std::vector<size_t> open(rows.size(), 0);
  for (const std::vector<size_t> &lane : above)
    for (size_t from : lane) open[from]++;
  // A merge with one parent loaded and one not must reach the first exactly once and leave exactly
  // one line open.
  for (size_t r = 0; r < rows.size(); r++) {
    const git::History_Row &row = rows[r];
    size_t unloaded = 0;
    for (std::string_view p : row.parents) {
      auto at = index.find(p);
      if (at == index.end()) {
        unloaded++;
        continue;
      }
      const size_t times = size_t(std::count(reached[r].begin(), reached[r].end(), at->second));
      if (times != 1)
        say("%.*s reaches its parent %.*s %zu times", int(row.hash.size()), row.hash.data(), int(p.size()), p.data(),
            times);
    }
    for (size_t to : reached[r]) {
      if (edges)
        edges->emplace_back(r, to);
      if (std::find(row.parents.begin(), row.parents.end(), rows[to].hash) == row.parents.end())
        say("%.*s reaches %.*s, not a parent", int(row.hash.size()), row.hash.data(), int(rows[to].hash.size()),
            rows[to].hash.data());
    }
    if (open[r] != unloaded)
      say("%.*s leaves %zu lines open for %zu parents not loaded", int(row.hash.size()), row.hash.data(), open[r],
          unloaded);
  }
  // The result is never empty, so a caller has to look at the text to tell success from problems.
  if (problems.empty())
    problems.emplace_back("reaches every parent");
  return problems;
}

}
