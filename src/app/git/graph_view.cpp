/*
 * Loads the commit graph page by page as the user scrolls and keeps it matched to the repository.
 * graph_load compares a key of everything the history depends on, starts over when it differs,
 * adopts a finished page and asks for the next when few rows are left below the view. The row
 * strings live in the view's arena and the layout borrows them, so both are always emptied
 * together. Choosing branches only changes the mode and the list; the new key makes the next
 * graph_load reload.
 */
#include "app/git/graph_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "app/shell/window.h"
#include "git/job.h"
#include "git/status.h"

namespace app {

namespace {

// The copy has no terminating zero and is freed only with the whole arena.
std::string_view arena_copy(std::pmr::monotonic_buffer_resource &arena, std::string_view s) {
  if (s.empty())
    return {};
  char *p = static_cast<char *>(arena.allocate(s.size(), 1));
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

// Empty without a status or when the upstream is gone. The view is borrowed from the status.
std::string_view upstream_of(const git::Status *status) {
  return status && !status->upstream_gone ? status->upstream : std::string_view();
}

}

Graph_View &graph_of(App_Window *w) {
  if (!w->graph)
    w->graph = new Graph_View;
  return *w->graph;
}

void graph_reset(Graph_View &g) {
  git::job_destroy(g.history);
  git::job_destroy(g.card_job);
  g.history = g.card_job = nullptr;
  g.hovered = -1;
  // The layout and rows point into the arena, so they are emptied before it is released. The mode,
  // the chosen branches and the scroll position survive a reset.
  graph_lanes_clear(g.layout);
  g.rows.clear();
  g.complete = false;
  g.arena.release();
  g.key.clear();
}

void graph_destroy(App_Window *w) {
  if (!w->graph)
    return;
  graph_reset(*w->graph);
  git::job_destroy(w->graph->branches);
  delete w->graph;
  w->graph = nullptr;
}

// A status that changes only files gives the same key, so the graph stays. The zero byte after
// each name keeps the choices "a", "bc" and "ab", "c" apart.
std::string graph_key(const Graph_View &g, const git::Status *status) {
  std::string chosen;
  for (const std::string &c : g.chosen) {
    chosen += c;
    chosen += '\0';
  }
  if (!status)
    return fmt::format("{} {}    0 0 0", int(g.mode), chosen);
  return fmt::format("{} {} {} {} {} {} {} {}", int(g.mode), chosen, status->head, status->oid, status->upstream,
                     int(status->upstream_gone), status->ahead, status->behind);
}

Graph_Revs graph_revs(const Graph_View &g, const git::Status *status) {
  Graph_Revs r;
  switch (g.mode) {
  case Graph_Mode::Auto:
    r.revisions.push_back("HEAD");
    // A name that is not empty proves that `status` is not null, so it can be read in the next
    // line.
    if (!upstream_of(status).empty())
      r.revisions.emplace_back(status->upstream);
    break;
  case Graph_Mode::All:
    r.all_refs = true;
    r.revisions.push_back("HEAD");
    break;
  case Graph_Mode::Chosen: r.revisions = g.chosen; break;
  }
  return r;
}

void graph_adopt(Graph_View &g, const git::Job &job, std::string_view upstream) {
  if (!job.history)
    return;
  // The strings are copied because graph_load destroys the job, and its page with it, after this
  // call.
  for (const git::History_Row &page_row : job.history->rows) {
    git::History_Row row;
    row.hash = arena_copy(g.arena, page_row.hash);
    row.author = arena_copy(g.arena, page_row.author);
    row.subject = arena_copy(g.arena, page_row.subject);
    row.time = page_row.time;
    row.parents.reserve(page_row.parents.size());
    for (std::string_view p : page_row.parents) row.parents.push_back(arena_copy(g.arena, p));
    row.refs.reserve(page_row.refs.size());
    for (const git::Ref &r : page_row.refs) row.refs.push_back({arena_copy(g.arena, r.name), r.kind});
    graph_mark(g.layout, row, upstream);
    graph_add(g.layout, row);
    g.rows.push_back(std::move(row));
  }
}

void graph_load(App_Window *w, float area_height) {
  Graph_View &g = graph_of(w);
  const git::Status *status = w->git.status;
  std::string key = graph_key(g, status);
  // Checked before a page is adopted, so a page asked for under the old key is dropped with its
  // job and does not mix into the new graph.
  if (key != g.key) {
    graph_reset(g);
    g.key = std::move(key);
  }
  if (g.history && g.history->done.load(std::memory_order_acquire)) {
    graph_adopt(g, *g.history, upstream_of(status));
    g.complete = git::history_complete(*g.history);
    git::job_destroy(g.history);
    g.history = nullptr;
  }
  // The first status is still running: nothing is known yet, so the graph stays loading.
  if (!status && w->git.repo)
    return;
  // There is no commit to list in these cases, and `complete` keeps further calls from starting a
  // job.
  if (!status || status->failed_state != git::Job_State::Ok || status->initial || status->oid.empty() || !w->git.repo) {
    g.complete = true;
    return;
  }
  // One page at a time: a second job would be given the same row count as the one still running.
  if (g.complete || g.history)
    return;
  // Rows loaded below the view's bottom edge: with 100 loaded, 10 scrolled past and an area 20
  // rows high, 70 are left.
  const int64_t below = int64_t(g.rows.size()) - int64_t(std::floor((area_height + g.scroll) / GRAPH_ROW));
  if (below > GRAPH_LOOK_AHEAD)
    return;
  Graph_Revs revs = graph_revs(g, status);
  g.history = git::history_start(w->git.repo, revs.all_refs, revs.revisions, int64_t(g.rows.size()), w->workspace.wake,
                                 w->workspace.wake_data);
}

std::string_view graph_empty_text(const Graph_View &g, const git::Status *status) {
  if (status && status->failed_state != git::Job_State::Ok)
    return {};
  return status && g.complete ? "No commits yet." : "Loading\u2026";
}

void graph_choose(Graph_View &g, Graph_Mode mode) {
  g.mode = mode;
  g.chosen.clear();
}

void graph_toggle(Graph_View &g, std::string_view name) {
  auto at = std::find(g.chosen.begin(), g.chosen.end(), name);
  if (at != g.chosen.end())
    g.chosen.erase(at);
  else
    g.chosen.emplace_back(name);
  // Without a name left, Chosen would ask for no revisions, so the mode falls back to Auto. A name
  // switched off and on moves to the end, which changes the key too.
  g.mode = g.chosen.empty() ? Graph_Mode::Auto : Graph_Mode::Chosen;
}

bool graph_head_scroll(const Graph_View &g, float &scroll) {
  for (size_t r = 0; r < g.rows.size(); r++)
    for (const git::Ref &ref : g.rows[r].refs)
      if (ref.kind == git::Ref_Kind::Head || ref.kind == git::Ref_Kind::Head_Branch) {
        // Leaves three rows above HEAD: row 10 gives 7 rows. Rows 0 to 2 give a negative value,
        // which is not clamped here. While HEAD is not among the loaded rows, `scroll` stays as it
        // was.
        scroll = float(r) * GRAPH_ROW - 3 * GRAPH_ROW;
        return true;
      }
  return false;
}

}
