// The Git tab of the bottom panel: one expandable row per git run of the window, newest last.
// The window keeps its own copies of the log's entries in batches (one per frame that brought new
// ones), so drawing needs no lock.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "git/log.h"

namespace ui {

struct Git_Log_View {
  std::deque<std::vector<git::Log_Entry>> batches;  // oldest batch first
  int64_t total = 0;                                // entries in all batches
  int64_t last_id = 0;                              // the newest copied entry
  bool scroll = false;                              // entries came since the tab last drew
  std::unordered_map<int64_t, bool> expanded;       // by entry id; missing: collapsed
};

// The row's label: arrow, the start's time of day in UTC and the command line.
std::string log_entry_label(const git::Log_Entry &entry, bool expanded);
// The right-aligned outcome: "CODE  N ms" or "cancelled  N ms".
std::string log_entry_outcome(const git::Log_Entry &entry);

// Draws the tab's body into the current window (a child region "##git-log" of the given size).
void draw_git_log(Git_Log_View &view, float width, float height);
// One entry's row and, when expanded, its folder, output and error.
void draw_log_entry(Git_Log_View &view, const git::Log_Entry &entry);

}
