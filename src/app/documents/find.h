// Find in the active tab of a window: the search results of the find bar and the job that fills
// them from a snapshot of the text, stepping from match to match with wrap-around, and replacing
// one match or all of them. Everything but the job runs on the main thread.
//
// The job hands its results over under `lock`; the main thread takes them into `matches` in the
// frame step (`find_frame`), so that the list the editor views highlight changes only on the main
// thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "search/find.h"
#include "search/query.h"
#include "ui/view.h"

namespace app {

struct App_Window;
struct Tab;

// A search lists at most this many matches; Replace All lists them all, up to its own bound.
constexpr int64_t FIND_MATCH_LIMIT = 200000;
// Replace All gives up above this many matches (an expression that matches everywhere) rather than
// exhaust memory; nothing is replaced then.
constexpr int64_t REPLACE_ALL_MAX = 10000000;
// Replace All hands the main thread at most this many edits: past it, one batch would hold the
// window for seconds (an expression that matches between every two characters, say), so the
// closest matches are joined, with the text between them, into one edit each.
constexpr int64_t REPLACE_ALL_EDITS = 100000;
// The frame step searches again this long after the first change of the text since the last search.
constexpr int64_t FIND_DEBOUNCE_NS = 150000000;
constexpr size_t FIND_LABEL_MAX = 64;

struct Find_Job;

// A finished Replace All, waiting for the main thread: one replacement text per edit, in order.
// An edit is one match, or a run of close matches with the text between them.
struct Replace_Result {
  std::vector<search::Match_Range> matches;
  std::string texts;             // the replacement texts one after another
  std::vector<size_t> ends;      // end of each text in `texts`
  uint64_t version = 0;          // the buffer version the job searched
  const void *buffer = nullptr;  // the buffer it searched
  bool too_many = false;         // stopped at REPLACE_ALL_MAX: replace nothing
};

struct Find_State {
  std::mutex lock;  // guards the fields up to `incoming_replace` between the jobs and the main thread
  int64_t generation = 0;
  std::atomic<bool> *cancel = nullptr;          // the running search's cancel flag
  std::atomic<bool> *replace_cancel = nullptr;  // the running Replace All's
  bool busy = false;                            // a search runs
  bool replacing = false;                       // a Replace All runs
  bool incoming_ready = false;                  // a search finished: its matches wait in `incoming`
  std::vector<ui::Byte_Range> incoming;
  bool incoming_complete = false;
  bool replace_ready = false;
  Replace_Result incoming_replace;

  // Main thread only.
  std::vector<ui::Byte_Range> matches;     // of the last finished search, sorted by start; the view shows them
  bool complete = false;                   // the last search reached the end of its range
  int64_t range_start = 0, range_end = 0;  // the byte range searched
  search::Query_Ptr query;                 // compiled on the main thread, for stepping and replacing
  std::string error;                       // the last compile error
  Tab *target = nullptr;                   // the tab the last search ran on
  std::atomic<const void *> target_preview{nullptr};
  std::atomic<int64_t> jobs_running{0};  // jobs that have not ended; closing the window waits for 0
  int64_t select_from = 0;
  bool pending_select = false;
  int64_t replace_all_edits = REPLACE_ALL_EDITS;  // the most edits a Replace All hands over (tests lower it)
  uint64_t last_version = 0;                      // the buffer version of the last search
  int64_t change_time = 0;                        // monotonic ns of the first unsearched change, 0 for none
  float bar_x = 0, bar_y = 0, bar_width = 0;      // where the active pane asks the bar to be drawn
};

// Whether the tab is one the find bar can search (a text tab).
bool find_searchable(const Tab *tab);
// Whether the tab shows a Markdown preview, whose plain text the find bar searches.
bool find_preview(const Tab *tab);
// Whether the tab is an image tab whose PDF text is ready to be searched.
bool find_pdf(const Tab *tab);
// Hands the matches and the current one's position (-1 for none) to the views that highlight them:
// the editor's, a Markdown preview's, a PDF's. The views borrow the list until the next call.
void find_publish(Tab *tab, const std::vector<ui::Byte_Range> &matches, int64_t current);
// What the bar's search depends on: the text's version, or the preview's layout.
int64_t find_text_version(const Tab *tab);

// Opens the bar on the active tab, seeded from its selection ("actions.find" without replace,
// "editor.action.startFindReplaceAction" with).
void find_show(App_Window *w, bool replace);
// Closes the bar, gives the keyboard back to the editor and stops the search, so its highlights go
// ("closeFindWidget").
void find_close(App_Window *w);
// Starts a new search of the active tab.
void find_refresh(App_Window *w);
// Stops the running search and forgets its results; the views' highlights go.
void find_cancel(App_Window *w);
// The worker of one search, on its own thread; it frees the job.
void run_find_job(Find_Job *job);
// Selects the next or previous match of the live text, wrapping around ("editor.action.
// nextMatchFindAction", "editor.action.previousMatchFindAction").
void find_step(App_Window *w, bool forward);
// The tab's current selection as (min, max) byte offsets.
std::pair<int64_t, int64_t> find_selection(const Tab *tab);
void find_select(App_Window *w, Tab *tab, int64_t start, int64_t end);
// Replaces the selected match, then moves to the next ("editor.action.replaceOne").
void find_replace_one(App_Window *w);
// Starts replacing every match in the searched range: the matches and their replacements are made
// on a worker from a snapshot, and applied as one undo step by the frame step when the text did not
// change meanwhile ("editor.action.replaceAll").
void find_replace_all(App_Window *w);
// The replacement of one match of `query` in the snapshot: the bar's template expanded, recased
// when preserve case is on.
std::string expand_find_replacement(App_Window *w, const search::Search_Query *query, const text::Node *root,
                                    int64_t start, int64_t end);
// The option commands ("toggleFindCaseSensitive", "toggleFindWholeWord", "toggleFindRegex",
// "toggleFindInSelection"): flip the flag and search again.
enum class Find_Option : uint8_t { Case_Sensitive, Whole_Word, Regex, In_Selection };
void find_toggle(App_Window *w, Find_Option option);

// The find bar's step of the window frame: draws the bar, searches again when the query or the
// text changed, carries out the pressed buttons, takes finished results and keeps the counter.
void find_frame(App_Window *w);
// Takes the results of finished jobs (a search's matches, a Replace All's edit) on the main thread;
// the frame step calls it, tests call it while they wait.
void find_take_results(App_Window *w);
// The counter text for a match count, the selected index (-1 none) and whether the search was
// complete.
std::string find_counter(int64_t count, int64_t current, bool complete);
// Stops the window's jobs and waits (1 ms sleeps) until none is left: before the window goes.
void find_shutdown(App_Window *w);

}
