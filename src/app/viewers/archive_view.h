// The state of an archive tab and the job that lists its archive. The listing runs on a thread of
// its own and streams into the view, which takes the new entries every frame; the view keeps the
// job while it shows the archive, because the tree's texts live in the listing.
//
// Hand-over without waiting: the job's state word is 0 while the worker runs, 1 once it is done
// (the main thread owns everything), 2 once the view has let go. Each side swaps it from 0, and the
// side whose swap fails frees the job.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/viewers/archive_extract.h"
#include "app/viewers/archive_tree.h"
#include "archive/archive.h"
#include "ui/view.h"

namespace app {

struct App_Window;
struct Tab;

struct Arc_List_Job {
  std::string path;
  archive::Listing listing;
  std::atomic<int64_t> state{0};  // 0 running, 1 done, 2 abandoned
};

struct Archive_View {
  // Names the view within the process (the payload of a drag out of it); never reused.
  uint64_t id = 0;
  // Source.
  std::string path;
  int64_t disk_size = 0;  // the file's size when the listing started; 0 when unknown
  Arc_List_Job *list_job = nullptr;
  int64_t taken = 0;  // entries already taken from the listing
  archive::Format format = archive::Format::Other;
  archive::Filter compression = archive::Filter::None;
  bool listing_done = false;
  std::string error;     // why the listing stopped early
  bool stopped = false;  // the user stopped the listing

  // Tree and rows.
  Arc_Tree tree;
  bool auto_expanded = false;
  std::unordered_map<int32_t, bool> expanded;  // a folder is open when its value is true
  uint8_t sort_key = 0;                        // 0 name, 1 size, 2 modified
  bool descending = false;
  bool flat = false;
  char filter_buf[256] = {};
  std::vector<Arc_Row> rows;
  bool rows_dirty = true;
  // Frames until the menu the right button asked for opens (0: none asked for): it opens once the
  // window shows the row the click selected (drawn by the frame after the click's).
  int menu_in = 0;
  int64_t rows_built = 0;  // monotonic nanoseconds of the last rebuild

  // Selection and navigation.
  std::unordered_map<int32_t, bool> selection;
  int32_t cursor = -1;
  int32_t anchor = -1;
  int32_t pressed = -1;        // the row pressed with the left button: a click's or a drag's candidate
  bool pressed_plain = false;  // that press was a single click without Shift or Ctrl
  float scroll = 0;
  ui::Scrollbar_State scrollbar;
  bool reveal_cursor = false;         // scroll the cursor into view on the next frame
  bool focus_filter = false;          // the filter field takes the keyboard on the next frame
  bool filter_active = false;         // the filter field was being edited in the last frame
  float list_left = 0, list_top = 0;  // the pane's left and the first row's top (scroll included), last frame
  // The toolbar's controls, the floating pill's and the sheet's buttons as the last frame placed
  // them: each one's label (an icon's action; a toolbar control's full name) and rectangle.
  struct Placed_Button {
    std::string label;
    float x = 0, y = 0, w = 0, h = 0;
  };
  std::vector<Placed_Button> buttons;
  // The texts of the view's header, of the list's column headers and of its visible rows as the
  // last frame drew them: each one's part (the list's columns 0 Name, 1 Size, 2 Modified, a column
  // header's sort mark counted with its label; in the view's header 3 the title and the line under
  // it, 4 a figure, 5 an entry of the legend) and rectangle.
  struct Placed_Text {
    int column = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  std::vector<Placed_Text> texts;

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

// No extraction runs and no sheet is shown.
inline bool arc_idle(const Archive_View &view) { return !view.extract_job && view.sheet == Arc_Sheet::None; }

extern const std::array<std::string_view, 5> ARC_FORMAT_NAMES;
extern const std::array<std::string_view, 6> ARC_FILTER_NAMES;

// "Tar archive, gzip-compressed": the format's label with the compression's, when there is one.
std::string arc_format_label(const Archive_View &view);
// The line under the title: the listing's progress, where it was stopped, or the counts.
std::string arc_header_line(const Archive_View &view);
// The "Saved" figure in percent, or -1 when none is shown (nothing saved, a stopped or partial
// listing).
int64_t arc_saved_percent(const Archive_View &view);
// What a drag of the selection shows under the pointer: the one node's name, else "%d items".
std::string arc_drag_label(const Archive_View &view);
// The tab's status-bar items, left to right: the format, "%s items" and the size on disk.
std::vector<std::string> archive_status(const Archive_View &view);
// A folder toggles in tree mode (nothing in flat mode); a file is opened.
void arc_activate(App_Window *w, Archive_View &view, int32_t node);
// When both nodes are rows, the selection becomes exactly the rows between them, both included.
void arc_select_range(Archive_View &view, int32_t from, int32_t to);
// Moves the cursor by delta rows (clamped; the first row without a cursor); with extend and an
// anchor the selection is the range from the anchor, otherwise just the cursor.
void arc_move(Archive_View &view, int delta, bool extend);
// The row of a node, or -1 when it is not a visible row.
int64_t arc_row_of(const Archive_View &view, int32_t node);
// The screen top of row `row` for a list whose rows start at `rows_top` scrolled by `scroll`,
// placed from the first visible row so that rows stay exactly a row apart at any scroll.
double arc_row_top(float rows_top, float scroll, int64_t row);
constexpr float ARC_ROW = 24;
// Draws the view in the pane for one frame and takes its input; true when the left button was
// clicked inside (the pane's group becomes the active one).
bool draw_archive(App_Window *w, Tab *tab, bool focused, float left, float top, float width, float height);
// A tab's archive view: made for an archive tab with its listing started; freed with it.
void archive_attach(Tab *tab);
void archive_detach(Tab *tab);
// The archive view of a window's tabs with this id, or null.
Archive_View *archive_view_by_id(App_Window *w, uint64_t id);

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
