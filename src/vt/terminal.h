// The emulator of one terminal: libvterm's state under a screen (screen.h) and a layer of ours that
// give what the view, the input code and the panel read. libvterm parses the shell's bytes and keeps
// the cursor, modes and pen, the screen keeps the cells; the layer takes every OSC, DCS and string whole however the reads split them, answers the queries
// libvterm answers with other texts, keeps the modes libvterm keeps to itself, the scrollback (with
// a soft-wrap flag per row and OSC 8 links per cell), a viewport over it and the event queue.
// Every call is made with the session's terminal lock held.
#pragma once
#include "vt/point.h"
#include "vt/scrollback.h"
#include "vt/search.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

enum class Clipboard : uint8_t { Standard = 0, Selection = 1, Primary = 2 };

enum class Event_Kind : uint8_t {
  None = 0,
  Title_Changed = 1,
  Pwd_Changed = 2,
  Bell = 3,
  Clipboard_Write = 4,
  Clipboard_Read = 5,
  Exited = 6
};

struct Event {
  Event_Kind kind = Event_Kind::None;
  std::string text;  // title, path or clipboard text
  Clipboard clipboard = Clipboard::Standard;
  int64_t code = 0;  // Exited
};

enum class Cursor_Shape : uint8_t { Block, Bar, Underline };

enum class Mouse_Mode : uint16_t { None, X10 = 9, Click = 1000, Drag = 1002, Motion = 1003 };
enum class Mouse_Format : uint8_t { Default, Utf8, Sgr, Urxvt };

// The modes libvterm keeps to itself, as the programs set them.
struct Modes {
  bool bracketed_paste = false;   // 2004
  bool focus_events = false;      // 1004
  bool alternate_scroll = false;  // 1007
  bool synchronized = false;      // 2026
  bool cursor_keys = false;       // 1 (DECCKM)
  bool alt_screen = false;
  Mouse_Mode mouse = Mouse_Mode::None;
  Mouse_Format mouse_format = Mouse_Format::Default;
};

struct Cursor {
  int row = 0, col = 0;  // on the screen (not the viewport)
  bool visible = true;
  bool blink = true;
  Cursor_Shape shape = Cursor_Shape::Block;
};

// The scroll bar: all rows (scrollback and screen), the first row the viewport shows, its height.
struct Scrollbar {
  uint64_t total = 0, offset = 0, len = 0;
};

// A selection from where it was begun to where it ends (which may lie before its start); a block
// selection takes the same columns of every row.
struct Selection {
  Point start, end;
  bool rectangle = false;
  bool operator==(const Selection &) const = default;
};

enum class Autoscroll : int8_t { Up = -1, None = 0, Down = 1 };

// The selection gesture: clicks within REPEAT_INTERVAL_NS and one cell's width of the last one
// count as a double (words) and a triple click (lines).
struct Gesture {
  int clicks = 0;
  int64_t last_press_ns = 0;
  double last_x = 0, last_y = 0;
  Point anchor;                     // the pressed cell
  Point anchor_first, anchor_last;  // the word or line it selected
  bool down = false;
  Autoscroll autoscroll = Autoscroll::None;
};

using Write_Pty = void (*)(void *data, std::string_view bytes);

struct Terminal_Impl;

struct Terminal {
  std::unique_ptr<Terminal_Impl> impl;

  Write_Pty write_pty = nullptr;  // answers go here once set; before, they wait in `pending`
  void *write_pty_data = nullptr;
  std::string pending;
  std::vector<Event> events;  // oldest first, taken by the UI thread

  uint16_t cols = 80, rows = 24;
  uint32_t cell_width = 8, cell_height = 16;
  bool dark = true;  // the colour scheme reported to programs
  Cursor_Shape default_cursor_shape = Cursor_Shape::Block;
  bool default_cursor_blink = true;

  Modes modes;
  bool render_held = false;  // a synchronized update is in progress (2026)
  int64_t held_since = 0;    // monotonic ns
  std::string title;         // the last title set
  std::optional<Selection> selection;
  Gesture gesture;
  Search search;
  bool search_active = false;  // the find bar has a needle for this terminal

  Terminal();
  ~Terminal();
};

// Bounds on what programs send: a longer OSC, DCS or other string is dropped whole; a title
// longer than its bound is cut on a character boundary; a longer working-directory path is empty.
inline constexpr size_t MAX_STRING = 1 << 20;
inline constexpr size_t MAX_TITLE = 1024;
inline constexpr size_t MAX_PATH_TEXT = 4096;
// `terminal.integrated.scrollback` 0 takes the setting's default.
inline constexpr size_t DEFAULT_SCROLLBACK = 10000;

// Makes an 80 × 24 terminal with 8 × 16-pixel cells; null when libvterm cannot be made.
std::unique_ptr<Terminal> create(size_t scrollback_lines = DEFAULT_SCROLLBACK);
void destroy(std::unique_ptr<Terminal> &t);

// Feeds shell output. Events go to `events`, answers through `emit`.
void write(Terminal &t, std::string_view bytes);
// Sends an answer or encoded input to the shell (through `write_pty`, else into `pending`).
void emit(Terminal &t, std::string_view bytes);
// Sets where answers go and sends what waited in `pending`.
void set_write_pty(Terminal &t, Write_Pty fn, void *data);
void push_event(Terminal &t, Event event);
void event_destroy(Event &event);

void resize(Terminal &t, uint16_t cols, uint16_t rows, uint32_t cell_width, uint32_t cell_height);
// 0 takes DEFAULT_SCROLLBACK; a smaller bound drops the oldest lines.
void set_scrollback_limit(Terminal &t, size_t lines);
void set_default_cursor(Terminal &t, Cursor_Shape shape, bool blink);

Cursor cursor(const Terminal &t);

// The viewport: `offset` rows scrolled back from the active screen (0: the screen itself).
size_t scrollback_size(const Terminal &t);
// Bytes the scrollback's lines take (their blocks and the ring), without the allocator's own.
size_t scrollback_bytes(const Terminal &t);
void scroll_viewport(Terminal &t, int64_t delta);  // negative: back into the scrollback
void scroll_viewport_to_bottom(Terminal &t);
void scroll_viewport_to_top(Terminal &t);
size_t viewport_offset(const Terminal &t);
bool viewport_active(const Terminal &t);
Scrollbar scrollbar(const Terminal &t);

// The cells of one viewport row (`cols` of them), its soft-wrap flag and its text.
void row_cells(const Terminal &t, int viewport_row, std::vector<Cell> &out);
bool row_wrapped(const Terminal &t, int viewport_row);
std::string row_text(const Terminal &t, int viewport_row);
// Rows by their place in the whole history, the lines dropped off the scrollback's top counted,
// so that a row keeps its number while output scrolls it up.
int64_t first_history_row(const Terminal &t);  // the oldest row kept
int64_t history_rows(const Terminal &t);       // one past the screen's last row
int64_t history_row_of(const Terminal &t, int viewport_row);
int viewport_row_of(const Terminal &t, int64_t row);  // may lie outside the viewport
// False (and blank cells) for a row no longer kept.
bool history_row_cells(const Terminal &t, int64_t row, std::vector<Cell> &out);
bool history_row_wrapped(const Terminal &t, int64_t row);

// The URI of an OSC 8 link id of a cell ("" for 0 or an unknown id).
std::string_view link_uri(const Terminal &t, uint32_t link);

// Rows of the viewport changed since the last take (all of them after a scroll or resize).
std::vector<uint8_t> take_dirty_rows(Terminal &t);

// The path of an OSC 7 report: file:// and kitty-shell-cwd:// URIs lose their host and are
// percent-decoded; other text is kept. A decoded path holding a NUL byte is empty.
std::string decode_file_uri(std::string_view text);

}
