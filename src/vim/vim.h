// The modal editing engine's records: one editor's modal state, the state a window's editors
// share, what the application lends the engine for one key (`Host`), and what one key asks of
// the application (`Outcome`). The engine knows nothing of windows, tabs or views; everything
// runs on the main thread.
#pragma once
#include "editor/editor.h"
#include "search/query.h"
#include "vim/keys.h"

#include <array>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

namespace syntax {
struct Syntax;
}

namespace vim {

enum class Mode : uint8_t { Normal, Insert, Replace, Visual, Visual_Line, Visual_Block, Command_Line, Search };

enum class Insert_Kind : uint8_t {
  Plain,
  Open_Below,  // o
  Open_Above,  // O
  Block,       // a block change or a Visual block insert
};

enum class Range_Kind : uint8_t { Charwise, Linewise, Blockwise };

// An ex command the engine leaves to the application.
struct Ex_Request {
  std::string name;
  bool bang = false;
  std::string argument;
  bool has_range = false;
  int64_t first_line = 0;
  int64_t last_line = 0;
  std::string text;  // the whole command as typed
};

// What one key asks of the application.
struct Outcome {
  bool handled = false;  // false: the key alone formed no command, or Insert or Replace mode left it
  bool mode_changed = false;
  std::string prompt;  // the prompt row's text; empty: no row
  Ex_Request request;
  int64_t request_kind = 0;  // 1: `request` is set
  uint8_t scroll = 0;        // 1 by `scroll_lines`; the cursor line to the top 2, middle 3, bottom 4
  int64_t scroll_lines = 0;  // negative upwards
  std::string message;
  bool message_error = false;
  std::string unmapped;  // key names of a sequence that matched no command
};

struct Host;
// The system's selections by register name: '+' the clipboard, '*' the primary selection.
using Get_Clipboard = std::pmr::string (*)(const Host *host, uint32_t name, std::pmr::memory_resource *mem);
using Set_Clipboard = void (*)(const Host *host, uint32_t name, std::string_view text);

// Lent by the application for one key.
struct Host {
  void *window = nullptr;                 // the application's window; null: no clipboard
  Get_Clipboard get_clipboard = nullptr;  // the selection's text, empty when it holds none
  Set_Clipboard set_clipboard = nullptr;
  int64_t top_line = 0;  // the first line the view shows
  int64_t visible_rows = 0;
  int64_t text_width = 80;           // the line width of the format operators
  syntax::Syntax *syntax = nullptr;  // the document's syntax state, null when none
};

struct Last_Visual {
  Mode mode = Mode::Normal;
  editor::Selection selection{0, 0, base::Visual_Column(0)};
  bool to_end = false;
};

constexpr size_t MARK_COUNT = 33;

// One editor's modal state. Arrays and texts are made with `allocator`, the creating call's.
struct State {
  Mode mode = Mode::Normal;
  Keys pending;  // keys typed since the last complete command
  // The change recorded for "." and the last complete one.
  Keys change_keys;
  int64_t change_count = 0;
  bool change_no_count = false;  // the record carries its own extent: replay adds no count
  bool change_open = false;      // an insert started by a recorded command still appends to it
  Keys last_change_keys;
  int64_t last_change_count = 0;
  bool last_change_no_count = false;
  bool replaying = false;  // a "." replay runs: nothing is recorded
  int64_t command_undo_index = 0;
  // The insert under way.
  Insert_Kind insert_kind = Insert_Kind::Plain;
  int64_t insert_count = 0;
  int64_t insert_undo_index = 0;
  int64_t insert_start = 0;
  Keys insert_keys;
  std::pmr::vector<std::pmr::string> insert_texts;  // Replace mode: what each typed character overwrote
  bool one_command = false;                         // one Normal-mode command typed from Insert mode
  bool insert_flag = false;                         // Ctrl-R typed in Insert mode: the next key names a register
  int64_t insert_column = -1;
  // Visual mode.
  Mode visual_mode = Mode::Visual;
  std::pmr::vector<editor::Selection> visual_selections;
  bool block_to_end = false;
  Last_Visual last_visual;
  // The last f, t, F or T: its letter and the character it looked for.
  uint32_t find_kind = 0;
  uint32_t find_char = 0;
  std::array<int64_t, MARK_COUNT> marks;  // byte offsets, -1 unset
  std::pmr::vector<int64_t> jumps;
  int64_t jump_index = 0;
  uint32_t recording = 0;  // the register `q` records into, 0 when none
  Keys macro_keys;
  // The command-line or search prompt.
  std::pmr::string prompt_text;
  uint32_t prompt_char = 0;  // ':', '/' or '?'
  Mode prompt_return_mode = Mode::Normal;
  int64_t history_index = 0;
  Keys prompt_keys;
  bool insert_register = false;  // <C-r> typed at the prompt: the next key names a register
  std::pmr::string search_text;
  bool search_accepted = false;
  std::pmr::string message;
  std::pmr::string prompt_display;
  std::pmr::string ex_request_text;
  std::pmr::string unmapped_text;
  Outcome out;
  Mode mode_before = Mode::Normal;
  text::Buffer *buffer = nullptr;  // the buffer the state listens to
  uint64_t selection_version = 0;  // the editor's selection version last seen
  int64_t macro_depth = 0;
  int64_t replay_keys = 0;  // keys the running replay has fed, counted from its outermost level
  bool failed = false;      // the last command failed; aborts a running macro
  std::pmr::memory_resource *allocator;

  explicit State(std::pmr::memory_resource *mem = std::pmr::get_default_resource());
};

// Ends one editor's modal editing: its listener leaves the buffer and everything it holds is
// freed; the state is a fresh one in Normal mode afterwards.
void destroy(State &state);

// One register slot: slot 0 the unnamed register, 1 to 10 "0" to "9", 11 to 36 "a" to "z", 37 "-".
struct Register {
  std::pmr::string text;
  Range_Kind kind = Range_Kind::Charwise;
  std::pmr::vector<std::pmr::string> pieces;  // one text per cursor or block line, when two or more

  explicit Register(std::pmr::memory_resource *mem = std::pmr::get_default_resource()) : text(mem), pieces(mem) {}
};

constexpr size_t REGISTER_COUNT = 38;

// Registers, search and command-line state shared by the editors of one window.
struct Shared {
  std::array<Register, REGISTER_COUNT> registers;
  std::pmr::string last_pattern;  // as typed
  bool search_forward = true;
  search::Query_Ptr search_query;  // the compiled last pattern
  int64_t search_generation = 0;   // grows each time `search_query` is replaced
  bool search_multiline = false;
  bool hlsearch = false;
  std::pmr::string last_command;
  std::pmr::string last_insert;
  std::pmr::string last_sub_pattern, last_replacement, last_sub_flags;
  uint32_t last_macro = 0;
  std::pmr::vector<std::pmr::string> command_history;
  std::pmr::vector<std::pmr::string> search_history;
  bool ignorecase = false, smartcase = false;
  std::pmr::memory_resource *allocator;

  explicit Shared(std::pmr::memory_resource *mem = std::pmr::get_default_resource());
};

// Made when the window opens, with the window's allocator, and freed when it closes.
void shared_init(Shared &shared, std::pmr::memory_resource *mem = std::pmr::get_default_resource());
void shared_destroy(Shared &shared);

// What every engine procedure takes first.
struct Ctx {
  State *state;
  Shared *shared;
  editor::Editor *editor;
  Host *host;  // null when the caller lends none
};

// The engine's one way to report: the key's message, and with `error` the key (and a running
// macro) failed.
void set_message(Ctx &ctx, std::string_view text, bool error);

}
