// The Add Database dialog: the window-modal form through which a saved connection of any kind is
// added. What was typed is checked and turned into a record and a password, the database is
// attached once as a test while the button reads "Adding…", and only when the engine accepted it
// is the password stored in the keyring, the connection saved and its row shown in the Database
// view. Drawn by the window's frame every frame after its polling; main thread only (the attach
// runs on a job of its own).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/database_store.h"

struct ImDrawList;

namespace app {

struct App_Window;

enum class Db_Location : uint8_t { Local, Url, Memory, Postgres, Mysql, Sqlite, Bigquery, Snowflake };
constexpr int LOCATION_COUNT = 8;

struct Location_Row {
  const char *title;
  const char *description;
  const char *label;        // empty for Memory
  const char *placeholder;  // empty for Memory
};
extern const Location_Row LOCATIONS[LOCATION_COUNT];

// The dialog's elements, in the order focus moves through them.
enum Add_Element : int {
  Alias_Field,
  Location_Field,
  Path_Field,
  Browse_Button,
  Read_Only_Box,
  Cancel_Button,
  Add_Button
};
extern const std::vector<int> LOCAL_FIELDS, MEMORY_FIELDS, OTHER_FIELDS;
const std::vector<int> &focus_order(Db_Location kind);

constexpr size_t ALIAS_CAPACITY = 128;
constexpr size_t PATH_CAPACITY = 2048;

struct Drawn_Box {
  float x = 0, y = 0, w = 0, h = 0;
};

struct Add_Database_Form {
  bool popup_opened = false;  // the modal popup was opened for this showing
  int focus = Alias_Field;
  int highlight = 0;  // the highlighted row of the open location list
  bool focus_request = false;
  bool reveal_focus = false;  // Tab moved the focus: the element is scrolled into view
  bool reveal_error = false;  // an error not shown before: scrolled into view
  bool list_open = false;     // the location list is shown
  bool list_fresh = false;    // opened this frame: the key that opened it is not the list's
  Db_Location kind = Db_Location::Local;
  char alias[ALIAS_CAPACITY] = {};
  char path[PATH_CAPACITY] = {};  // path, URL, connection string or project id: zeroed whole on every reset
  bool read_only = false;
  std::string error;
  db::Session *session = nullptr;  // the dialog's attach runs on it; made on first use
  db::Job *job = nullptr;
  Db_Saved pending;              // the record being attached
  std::string pending_password;  // zeroed before it is let go
  bool has_pending = false;
  // Where the last frame drew the elements (the close button last) and the open list's rows, in
  // window coordinates, and how many frames drew the dialog: for tests and scripts.
  Drawn_Box drawn[8];  // zero for elements the frame did not draw
  std::string hint;    // the alias field's hint
  std::vector<Drawn_Box> drawn_rows;
  int64_t frames = 0;
  float height = 0;  // the dialog's height as the last frame laid it out (0 before its first)
  // Where the last frame showed the error, and how far its lines are scrolled in that area (its
  // end: 0 when they all show).
  Drawn_Box drawn_error;
  float error_scroll = 0, error_scroll_max = 0;
  std::string error_drawn;  // the error the last frame showed
  // The fields and the error as the last frame laid them out: their whole height, where they
  // were shown, and how far they are scrolled there (its end: 0 when they all show).
  float body_height = 0;
  Drawn_Box drawn_body;
  float body_scroll = 0, body_scroll_max = 0;
};

// What the dialog's fields make: an error sentence, or the record and its password (zeroed when
// this dies). The error is empty on success; on an error the record and password are empty.
struct New_Database {
  std::string error;
  Db_Saved record;
  std::string password;
  New_Database() = default;
  New_Database(const New_Database &) = delete;
  New_Database &operator=(const New_Database &) = delete;
  New_Database(New_Database &&other) noexcept;  // the moved-from password is zeroed
  ~New_Database();
};
// Checks the fields of a kind and builds its record; pure but for one test of whether a file
// exists. `taken` are the names in use (`taken_names`).
New_Database new_database(Db_Location kind, std::string_view name, std::string_view field, bool read_only,
                          const std::vector<std::string> &taken);

// The Add Database command: clears every input and shows the dialog.
void add_database_show(App_Window *window);
// Closes the dialog: stops a running attach, lets the pending record and password go (the
// password and the path buffer zeroed).
void add_database_reset(App_Window *window);
// At window close: the reset, then the dialog's session and form are freed.
void add_database_destroy(App_Window *window);
void add_database_submit(App_Window *window);
// Adopts a finished attach; run every frame before the dialog is drawn.
void add_database_poll(App_Window *window);
// The frame's step: polls, then draws the dialog while it is shown.
void add_database_frame(App_Window *window);

// Greedy wrapping at blanks: slices of `text`, a new line at each line break, a word wider than
// `width` broken between its characters.
std::vector<std::string_view> wrapped(std::string_view text, float width, float (*measure)(std::string_view));

}  // namespace app
