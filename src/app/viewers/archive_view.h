// The state of an archive tab and the job that lists its archive. The listing runs on a thread of
// its own and streams into the view, which takes the new entries every frame; the view keeps the
// job while it shows the archive, because the tree's texts live in the listing.
//
// Hand-over without waiting: the job's state word is 0 while the worker runs, 1 once it is done
// (the main thread owns everything), 2 once the view has let go. Each side swaps it from 0, and the
// side whose swap fails frees the job.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/viewers/archive_extract.h"
#include "app/viewers/archive_tree.h"
#include "archive/archive.h"

namespace app {

struct Arc_List_Job {
  std::string path;
  archive::Listing listing;
  std::atomic<int64_t> state{0};  // 0 running, 1 done, 2 abandoned
};

struct Archive_View {
  // Source.
  std::string path;
  int64_t disk_size = 0;  // the file's size when the listing started; 0 when unknown
  Arc_List_Job *list_job = nullptr;
  int64_t taken = 0;  // entries already taken from the listing
  archive::Format format = archive::Format::Other;
  archive::Filter compression = archive::Filter::None;
  bool listing_done = false;
  std::string error;  // why the listing stopped early
  bool stopped = false;  // the user stopped the listing

  // Tree and rows.
  Arc_Tree tree;
  bool auto_expanded = false;
  std::unordered_map<int32_t, bool> expanded;  // a folder is open when its value is true
  uint8_t sort_key = 0;                       // 0 name, 1 size, 2 modified
  bool descending = false;
  bool flat = false;
  char filter_buf[256] = {};
  std::vector<Arc_Row> rows;
  bool rows_dirty = true;
  int64_t rows_built = 0;  // monotonic nanoseconds of the last rebuild

  // Selection and navigation.
  std::unordered_map<int32_t, bool> selection;
  int32_t cursor = -1;
  int32_t anchor = -1;
  int32_t pressed = -1;
  float scroll = 0;

  // Extraction.
  Arc_Extract_Job *extract_job = nullptr;
  Arc_Request request;
  Arc_Sheet sheet = Arc_Sheet::None;
  std::string password;  // the password last entered; wiped whenever it is dropped
  char password_buf[128] = {};
  bool wrong_password = false;  // the sheet says the last password failed
  std::vector<std::string> conflicts;
  std::string note, note_folder;
  bool note_error = false;
  int64_t note_until = 0;  // monotonic nanoseconds
  std::string temp_dir;    // the private folder entries are opened from; made on the first open
};

// (Re)starts the listing of the view's archive: lets go of the old job, resets the tree, the rows
// and the selection, and starts a new worker.
void archive_load(Archive_View &view);
// Lets go of the view's listing job, if any, without waiting for its worker.
void arc_list_abandon(Archive_View &view);
// Frees a job that nobody else holds.
void arc_list_free(Arc_List_Job *job);
// Releases everything of the view with its tab: both jobs let go without waiting, the password
// and its field wiped, the tree freed.
void archive_destroy(Archive_View &view);
// The user's "Stop": the worker ends after the entry in hand and the listing keeps what it read.
void arc_list_stop(Archive_View &view);

}
