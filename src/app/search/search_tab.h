// A search-result tab: a project search of its own shown as a read-only document, its preview
// lines coloured with each file's own syntax, and the document rebuilt as results arrive. The
// state, its document build and the colouring; the drawing is in search_tab_panel.h. Main thread.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/search/results_text.h"
#include "app/search/search_view.h"

namespace syntax {
struct Syntax;
}
namespace text {
struct Buffer;
}

namespace app {

struct Document;
struct Tab;

constexpr int64_t RESULTS_REBUILD_NS = 150000000;  // at most one build this often while hits arrive
constexpr int64_t COLOUR_JOBS_MAX = 4;
constexpr int64_t COLOUR_BYTES_MAX = 1048576;  // larger files are shown plain
constexpr size_t CONTEXT_TEXT_BYTES = 8;

// Where a document line leads, taken when a click on it was released.
struct Line_Link {
  bool ok = false;
  std::string path;
  int64_t line = 0, start = -1, end = -1;
  bool raw = false;
};

// A file being parsed to colour its preview lines.
struct Colour_Job {
  std::string path;
  text::Buffer *buffer = nullptr;
  syntax::Syntax *syntax = nullptr;
};

struct Search_Tab {
  Search_View view;
  char context[CONTEXT_TEXT_BYTES] = "1";  // the context-lines field
  Results_Document document;
  // What the document was last built from.
  int64_t built_files = -1, built_hits = -1;
  bool built_done = false;
  int64_t built_generation = -1;
  int64_t built_time = 0;  // monotonic ns
  std::string built_summary;
  Result_Lines lines;  // the preview lines of the held search
  std::deque<std::string> colour_queue;
  std::vector<Colour_Job> colour_jobs;
  bool colours_changed = false;
  bool pressed = false;  // the left button went down in the document's text
  Line_Link follow;      // to open after the panes are drawn
};

// What a build reads besides the tab: the open documents (their current text is shown) and
// whether the window has a folder.
struct Results_Host {
  const Workspace *workspace = nullptr;
  bool has_folder = false;
  void (*wake)(void *data) = nullptr;  // the colour jobs' parse states wake the window
  void *wake_data = nullptr;
};

// The tab's state seeded from the side bar's view: query, include, exclude and their toggles
// (not the replacement or Preserve Case), the details shown when a filter is set, context "1"
// shown, the query field focused and the search asked for.
void search_tab_seed(Search_Tab &tab, const Search_View &from);

// Frees the preview lines, the colour queue and jobs.
void lines_clear(Search_Tab &tab);
// Everything the tab holds: lines, jobs and the search.
void search_tab_destroy(Search_Tab &tab);

// The bytes of a file as a colour job parses them: an open document's current text, else the
// file's bytes when they are at most COLOUR_BYTES_MAX (else nothing: `ok` false), without a
// leading UTF-8 byte-order mark.
struct File_Text {
  std::string bytes;
  bool ok = false;
};
File_Text file_text(const Workspace *workspace, std::string_view path);

// One frame of the tab's document, after its search was updated: the lines of a new search
// replace the old ones, finished colour jobs colour their lines and new ones start, and the
// document is rebuilt when something changed (at most every RESULTS_REBUILD_NS while the search
// runs). True when the document was rebuilt; `again` is set when another frame is wanted.
bool search_tab_update(Search_Tab &tab, const Results_Host &host, int64_t now, bool &again);

// The colours of the document from the current look.
Results_Colours results_colours();

}
