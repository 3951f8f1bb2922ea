// Extracting from an archive tab: the request the user made (all, a selection, or one entry to
// open), the job that writes it on a worker, and the note that tells what came of it. The job
// hands over like the listing's: state 0 running, 1 done, 2 abandoned; whoever's swap fails frees.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/extract.h"

namespace app {

struct App_Window;
struct Archive_View;

struct Arc_Request {
  std::string target;              // the folder to extract into
  std::vector<std::string> paths;  // the selected entry paths; empty means the whole archive
  std::string open_after;          // the extracted file to open when the job succeeds
  archive::Conflict_Answer answer = archive::Conflict_Answer::Skip;
  bool answered = false;     // the user answered the conflict sheet
  bool made_target = false;  // the target was made for this request: removed when it is refused
};

enum class Arc_Sheet : uint8_t { None = 0, Password = 1, Conflicts = 2 };

struct Arc_Extract_Job {
  archive::Extraction x;  // the archive, password, target, selection, answer, progress and result
  int64_t total_bytes = 0;
  int64_t total_files = 0;
  bool check_password = false;
  std::vector<std::string> candidates;  // destinations to check for conflicts
  bool password_failed = false;
  std::vector<std::string> conflicts;  // the candidates that exist
  std::atomic<int64_t> state{0};       // 0 running, 1 done, 2 abandoned
};

constexpr int64_t NOTE_NS = 6'000'000'000;

// Plans the view's request from the tree and starts the job, or asks for a password first, or
// refuses encrypted entries outside a ZIP.
void arc_request_start(Archive_View &view);
// A new request for the paths into the folder; nothing while a job runs or a sheet is shown.
void arc_extract_to(Archive_View &view, std::string_view target, const std::vector<std::string> &paths);
void arc_request_clear(Arc_Request &request);
// Clears a request that wrote nothing (refused, or its sheet cancelled): a target folder made for
// it is removed when it is still empty.
void arc_request_drop(Arc_Request &request);
// The paths of the selected nodes: visible rows first in row order, then the others by path;
// with top_only, nodes below another selected node are left out.
std::vector<std::string> arc_selected_paths(const Archive_View &view, bool top_only);
// Whether a folder above the node (below the root) is selected.
bool arc_under_selected(const Archive_View &view, int32_t node);
// Replaces the note, shown for six seconds.
void arc_note(Archive_View &view, std::string_view text, std::string_view folder, bool is_error);
// Adopts a finished job: a password or conflict sheet, or the note of what was done.
void arc_job_poll(App_Window *w, Archive_View &view);
// Extracts one file into the view's private folder and opens it.
void arc_open_entry(App_Window *w, Archive_View &view, int32_t node);
// Lets go of a running job without waiting for it.
void arc_extract_abandon(Archive_View &view);
void arc_extract_free(Arc_Extract_Job *job);
// The last component of a path, trailing slashes left out.
std::string arc_last_component(std::string_view path);
// The note's text for a finished extraction.
std::string arc_done_text(const archive::Extract_Result &r, std::string_view target);

}
