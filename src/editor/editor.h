// The editing state of one text tab: the buffer it edits, its normalised selections, the
// document's settings and the small histories the commands share. Every edit is one change list
// of replacements with one landing target per selection, committed as one transaction and hence
// one undo step whose markers are the selections before and after.
#pragma once
#include "base/units.h"
#include "editor/doc_settings.h"
#include "editor/line_cache.h"

#include <cstdint>
#include <functional>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/buffer.h"

namespace editor {

// The goal column of a selection that has none.
constexpr base::Visual_Column NO_GOAL(-1);

struct Selection {
  int64_t anchor;
  int64_t head;
  base::Visual_Column goal_column = NO_GOAL;  // the visual column vertical motions keep

  int64_t start() const { return anchor < head ? anchor : head; }
  int64_t end() const { return anchor < head ? head : anchor; }
  bool empty() const { return anchor == head; }
  bool backward() const { return head < anchor; }
  friend bool operator==(const Selection &, const Selection &) = default;
};

struct Cursor_State {
  std::pmr::vector<Selection> selections;
  int64_t primary = 0;
};

// Where one selection lands after an edit.
struct Target {
  static constexpr int64_t MAP = -1;    // anchor and head are offsets before the edit, mapped through it
  static constexpr int64_t AFTER = -2;  // anchor and head are offsets in the text after the edit
  int64_t change;                       // index into the change list, or MAP or AFTER
  int64_t anchor;                       // with a change index: distances from where that change's new text begins
  int64_t head;
};

// The language's indentation for a zero-based line, in visual columns, when it has an answer.
struct Indent_Answer {
  int64_t columns = 0;
  bool ok = false;
};
using Indent_Proc = Indent_Answer (*)(void *data, int64_t line);

// A run of whole lines (zero-based, inclusive) covered by one or more selections.
struct Line_Block {
  int64_t first;
  int64_t last;
  friend bool operator==(const Line_Block &, const Line_Block &) = default;
};

constexpr size_t CURSOR_HISTORY_MAX = 64;

struct Editor {
  text::Buffer *buffer = nullptr;  // not owned
  std::pmr::vector<Selection> selections;
  int64_t primary = 0;
  Doc_Settings settings;
  std::string_view newline = "\n";                // "\n" or "\r\n": what the editing commands insert
  std::pmr::vector<Cursor_State> cursor_history;  // oldest first, at most CURSOR_HISTORY_MAX
  std::pmr::vector<int64_t> auto_closed;          // ascending offsets of auto-inserted closers
  bool whole_word = false;
  std::pmr::string copied_line;
  uint64_t version = 0;  // grows with every selection change, commit and followed batch
  bool read_only = false;
  bool making_edit = false;  // this editor's own command is changing the buffer (see `attach`)
  Indent_Proc indent_for_line = nullptr;
  void *indent_data = nullptr;
  Marks_Cache marks;
  Wrap_Cache wraps;
  std::pmr::memory_resource *allocator;

  explicit Editor(std::pmr::memory_resource *allocator = std::pmr::get_default_resource())
      : selections(allocator),
        cursor_history(allocator),
        auto_closed(allocator),
        copied_line(allocator),
        marks(allocator),
        wraps(allocator),
        allocator(allocator) {}
  Editor(const Editor &) = delete;
  Editor &operator=(const Editor &) = delete;
};

// What the document gives a new editor.
struct Editor_Source {
  text::Buffer *buffer;
  Doc_Settings settings;
  bool read_only = false;
  bool making_edit = false;               // this editor's own command is changing the buffer (see `attach`)
  Indent_Proc indent_for_line = nullptr;  // the syntax engine's answer, when the document has a syntax state
  void *indent_data = nullptr;
};

void editor_init(Editor &ed, const Editor_Source &doc);
void editor_destroy(Editor &ed);

// Makes the editor a listener of its buffer, as every editor showing a buffer is: each batch brings
// its line caches along, and a batch it did not make itself moves its selections
// (`follow_changes`). Paired like init and destroy: detach before destroying the editor or the
// buffer.
void attach(Editor &ed);
void detach(Editor &ed);
// Replaces text in the buffer as this editor: its own listener leaves its selections to the
// caller, which maps them with `land_offset` or places them itself. Every edit an editor makes
// goes through here.
void apply_batch(Editor &ed, std::span<const text::Replacement> changes);

void set_single(Editor &ed, int64_t anchor, int64_t head);
Cursor_State cursor_begin(const Editor &ed);
void cursor_end(Editor &ed, Cursor_State before);
void clear_cursor_history(Editor &ed);
void normalize(Editor &ed);

// A change list: replacements in the text before the edit, ascending and non-overlapping. The
// texts are borrowed: the command that builds the list keeps them alive until it commits.
using Change_List = std::vector<text::Replacement>;
// Queues a replacement; one that overlaps the last (neighbouring cursors deleting into each
// other) or repeats it is merged into it. Returns the index of the entry that holds it.
int64_t add_change(Change_List &changes, text::Replacement c);

// The selections as anchor and head pairs, stored with a history step.
std::vector<text::Marker> markers(const Editor &ed);

// Where the editing editor puts one of its offsets through its own edit: `text::map_offset` with
// the bias, and an offset strictly inside a replaced range at the end of the new text.
int64_t land_offset(const text::Offset_Map &map, int64_t offset, text::Bias bias);

void edit_apply(Editor &ed, const Change_List &changes, const std::vector<Target> *targets, text::Edit_Kind kind);
void commit(Editor &ed, const Change_List &changes, const std::vector<Target> *targets, text::Edit_Kind kind);
// What `commit` does after `edit_apply` and `normalize`: ends the transaction the edit opened with
// the final selections, or counts a change of the selections alone. Commands that add their own
// replacements to the open transaction (reindenting) call the three steps themselves.
void close_step(Editor &ed, const Change_List &changes, const std::vector<Selection> &before);
void replace_ranges(Editor &ed, const Change_List &changes, const std::vector<Selection> *selections, int64_t primary);

bool undo(Editor &ed);
bool redo(Editor &ed);
bool restore_after_history(Editor &ed, std::span<const text::Edit> edits, std::span<const text::Marker> markers);

std::pair<int64_t, int64_t> selection_lines(const Editor &ed, const Selection &s);
std::vector<int64_t> line_blocks(const Editor &ed, std::vector<Line_Block> &blocks);

struct Line_Text {
  int64_t start;
  std::string text;  // without the line ending
};
Line_Text line_text(const Editor &ed, int64_t line);
// Lines first..last (clamped to the text) as line_text gives them, read in one pass instead of a
// descent per line; stops when `f` returns false.
void each_line_text(const Editor &ed, int64_t first, int64_t last,
                    const std::function<bool(int64_t start, std::string_view text)> &f);

void follow_changes(Editor &ed, std::span<const text::Change> changes);

// Buffer queries the editor package uses everywhere.
int64_t text_length(const Editor &ed);
int64_t line_count(const Editor &ed);  // line feeds + 1
int64_t line_start(const Editor &ed, int64_t line);
int64_t line_of(const Editor &ed, int64_t offset);
std::string read_text(const Editor &ed, int64_t start, int64_t end);

}
