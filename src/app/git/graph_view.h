// The commit graph below the Source Control view's changes: the repository's history one row per
// commit, newest first in topological order, loaded in pages of 50 by history jobs as the rows
// come near the view, laid out lane by lane as each page arrives. What it follows (HEAD and its
// upstream, every ref, or chosen refs) and the window's status make its key: a new key empties
// it and loading starts again from the first page. Main thread only; the jobs own their outputs
// until a page is copied into the graph's arena.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/graph_layout.h"
#include "git/history.h"

struct ImDrawList;

namespace git {
struct Job;
struct Status;
}

namespace app {

struct App_Window;

enum class Graph_Mode : uint8_t {
  Auto = 0,    // HEAD and its upstream
  All = 1,     // every branch, remote branch and tag
  Chosen = 2,  // the chosen refs
};
inline constexpr std::string_view GRAPH_MODE_NAMES[] = {"Auto", "All", "Chosen"};

inline constexpr float GRAPH_ROW = 22;
// Rows loaded below the view before another page is asked for.
inline constexpr int64_t GRAPH_LOOK_AHEAD = 100;
// A row hovered this long loads its commit for the card.
inline constexpr int64_t GRAPH_CARD_LOAD_NS = 200'000'000;

struct Graph_View {
  std::pmr::monotonic_buffer_resource arena;  // every string of `rows`
  std::vector<git::History_Row> rows;
  Graph_Lanes layout;
  git::Job *history = nullptr;  // the page being loaded
  bool complete = false;        // no further page is asked for
  std::string key;
  float scroll = 0;
  bool collapsed = false;
  float height = 0;  // the section's height as last dragged; 0 until laid out
  bool divider_drag = false;
  Graph_Mode mode = Graph_Mode::Auto;
  std::vector<std::string> chosen;  // short ref names, in the order chosen
  git::Job *branches = nullptr;     // the ref chooser's listing
  int64_t hovered = -1;             // the row under the pointer
  int64_t hover_start = 0;          // monotonic ns
  git::Job *card_job = nullptr;     // the hovered row's commit
  float area[4] = {};               // the rows' area as last drawn: x, y, width, height
};

// The window's graph, made on first use.
Graph_View &graph_of(App_Window *w);
// Ends the page and card jobs and empties rows, layout and key; mode, chosen refs, scroll,
// folding and height stay.
void graph_reset(Graph_View &g);
// The reset, then everything else (the window closes).
void graph_destroy(App_Window *w);

// "mode chosen branch head upstream gone ahead behind" of the graph's choices and the status.
std::string graph_key(const Graph_View &g, const git::Status *status);
// What a page follows: every ref (`all_refs`) and the revisions named.
struct Graph_Revs {
  bool all_refs = false;
  std::vector<std::string> revisions;
};
Graph_Revs graph_revs(const Graph_View &g, const git::Status *status);
// Each frame: a new key resets the graph; a finished page is copied in and laid out; another is
// asked for while no more than 100 loaded rows lie below an area of this height.
void graph_load(App_Window *w, float area_height);
// The line an empty graph shows: "Loading…" until the window's first status and the first page are
// in, nothing when the status failed (the view shows its error), else "No commits yet.".
std::string_view graph_empty_text(const Graph_View &g, const git::Status *status);
// Copies a finished page job's rows into the graph and lays them out (the job stays the caller's).
void graph_adopt(Graph_View &g, const git::Job &job, std::string_view upstream);

// The ref chooser's items: Auto and All empty the chosen refs; a ref is chosen or unchosen, and
// the mode is Chosen while any is chosen, else Auto.
void graph_choose(Graph_View &g, Graph_Mode mode);
void graph_toggle(Graph_View &g, std::string_view name);

// The scroll that puts the first row carrying HEAD three rows below the top; none when no loaded
// row carries it.
bool graph_head_scroll(const Graph_View &g, float &scroll);

// A row's decorations as badges laid out leftwards from `right` (HEAD's first, wide with its name,
// the others square with the name as a tip); the left edge of the leftmost.
float draw_ref_badges(App_Window *w, ImDrawList *list, const git::History_Row &row, uint8_t node_colour, float right,
                      float top);
// The section: header, and below it while expanded the rows. `hovered`: the pointer is in the
// view or the side bar has the keyboard (the header shows its buttons).
void draw_graph(App_Window *w, ImDrawList *list, bool hovered, float x, float y, float width, float height);

}
