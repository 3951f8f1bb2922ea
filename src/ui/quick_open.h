// The quick-open popup every window has: a text field at the top centre with up to 16 rows below
// it. Every quick pick of the program (windows, themes, branches, ...) is drawn and driven by the
// same procedure; only the rows and what a choice does differ, and those are the host's.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace syntax {
struct Symbols_Job;
}
namespace fuzzy {
struct Ranker;
}
namespace app {
struct Project_Paths;
}

namespace ui {

// What the popup shows.
enum class Picker_Kind : uint8_t {
  Quick_Open = 0,
  Color_Theme = 1,
  Icon_Theme = 2,
  Checkout = 3,
  Create_Branch = 4,
  Delete_Branch = 5,
  Code_Action = 6,
  Recent_Folder = 7,
  Open_With = 8,
  Default_Editor = 9,
  Switch_Window = 10,
  Language_Mode = 11,
  Associate_Language = 12,
  Font = 13,
  Clone = 14,
};

constexpr size_t QUICK_TEXT_BYTES = 512;  // the field's buffer, NUL included
constexpr int64_t QUICK_VISIBLE_ROWS = 16;
constexpr float QUICK_ROW_HEIGHT = 24;

struct Quick_Open_State {
  bool open = false;
  char text[QUICK_TEXT_BYTES] = {};
  bool focus_pending = false;  // give the field the keyboard and put its cursor at the end
  int64_t selected = 0;
  int64_t scroll = 0;      // the first visible row
  int64_t followed = -1;   // the selection the scroll last followed
  int32_t generation = 0;  // the field's identity scope: each opening starts a fresh field
  float caret_wake = 0;    // seconds until the field's caret blink next changes
  // The files mode's ranking: the pool (made on first use), the paths snapshot its candidates
  // come from (one reference held), each path's extra score, the last query handed to it and the
  // candidate indices of the last results taken for exactly that query. They outlive the popup.
  fuzzy::Ranker *ranker = nullptr;
  app::Project_Paths *paths = nullptr;
  std::vector<int32_t> values;
  std::string query;
  bool query_sent = false;
  std::vector<int32_t> results;
  std::vector<std::string_view> recent_commands;  // ids of commands run from the popup, newest first
  // The symbols mode's extraction, for one tab and change counter of its document.
  syntax::Symbols_Job *symbols_job = nullptr;
  const void *symbols_tab = nullptr;
  uint64_t symbols_version = 0;
  // The job's symbols ranked for one query: the order and each name's highlighted bytes, kept
  // while the job and the query stay the same.
  bool symbols_ranked = false;
  std::string symbols_query;
  std::vector<int64_t> symbols_order;
  std::vector<std::vector<int64_t>> symbols_positions;
  Picker_Kind kind = Picker_Kind::Quick_Open;
  // The setting pickers' own: highlight the value in force on the next frame, and the theme
  // previewed last.
  bool select_current = false;
  std::string previewed;
  // The viewer picker's file, the viewers it offers (a bit per kind) and the one opening it now.
  std::string open_with_path;
  uint32_t offered_editors = 0;
  uint8_t default_editor = 0;
};

// One row; texts and positions are borrowed for the frame.
struct Quick_Row {
  std::string_view label;
  std::span<const int64_t> label_positions;  // byte offsets drawn highlighted
  std::string_view detail;
  std::span<const int64_t> detail_positions;
  uint16_t icon = 0;
  uint16_t has_icon = 0;
  uint32_t icon_tint = 0;
  std::string_view keys;  // key label, strokes separated by one blank, drawn as caps
  std::string_view note;  // right-aligned group label
};

struct Quick_Choice {
  bool edited = false;
  int64_t chosen = -1;
  bool to_side = false;  // chosen with Ctrl+Enter: open it beside the active group
  bool cancelled = false;
};

// Opens the popup afresh in a kind with an initial text (cut to the buffer): selection and scroll
// at the top, a new field identity.
void quick_open_reset(Quick_Open_State &state, Picker_Kind kind, std::string_view text);
// A selection key: ±1 wraps around the rows, a page (±15) stops at the ends. Nothing without rows.
void quick_step(Quick_Open_State &state, int64_t count, int64_t step);
// Keeps the selection within the rows and visible, and the scroll within the list; the wheel's
// rows (positive up) move the view only.
void quick_clamp(Quick_Open_State &state, int64_t count, int64_t wheel_rows = 0);
// The popup's width in a window of this width.
float quick_width(float window_width);

// Draws the popup with its top edge at `top` and runs its interaction for one frame. The popup
// closes itself when a row is chosen or it is dismissed.
Quick_Choice draw_quick_open(Quick_Open_State &state, std::span<const Quick_Row> rows, const char *placeholder,
                             std::string_view empty_text, float top);
void draw_quick_row(ImDrawList *list, const Quick_Row &row, bool separator_allowed, float left, float top, float width);
// Draws the text with the bytes at `positions` in the accent colour and bold; the x after it.
float draw_highlighted(ImDrawList *list, std::string_view text, std::span<const int64_t> positions, uint32_t color,
                       float x, float y);

}
