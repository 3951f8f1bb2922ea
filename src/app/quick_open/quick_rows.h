// The rows of quick open's own modes, picked by the first byte of the typed text: files (none),
// commands (">"), a line of the active document (":"), its symbols ("@") and the workspace's
// symbols ("#"). Each builder appends rows and, in step, what each row opens.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "app/commands/command_titles.h"
#include "lsp/edits.h"
#include "ui/quick_open.h"

namespace text {
struct Buffer;
}

namespace app {

struct App_Window;

enum class Quick_Mode : uint8_t { Files = 0, Commands = 1, Line = 2, Symbols = 3, Workspace_Symbols = 4 };

// The mode of a typed text and its query: the rest after the mode's byte, trimmed of white space.
// Only the very first byte counts (" :12" is a file query).
struct Quick_Query {
  Quick_Mode mode = Quick_Mode::Files;
  std::string_view query;
};
Quick_Query quick_query(std::string_view text);

// What a row opens.
struct Quick_Target {
  enum class Kind : uint8_t { None, Path, Command, Offset, Location } kind = Kind::None;
  std::string path;
  Command_Title command;
  int64_t offset = 0;
  lsp::Position position;  // a Location's, in `encoding`
  lsp::Encoding encoding = lsp::Encoding::UTF16;
};

// The rows of one frame, their texts and positions owned here.
struct Quick_Rows {
  std::vector<ui::Quick_Row> rows;
  std::vector<Quick_Target> targets;
  std::deque<std::string> texts;  // labels, details and key labels the rows borrow (stable)
  std::deque<std::vector<int64_t>> positions;
  std::string empty_text;  // shown in place of an empty list
};

// A number as the go-to-line field reads it: an optional sign, an optional base prefix ("0b",
// "0o", "0d", "0z", "0x" for 2, 8, 10, 12, 16, taken only when something follows it), digits of
// that base with "_" ignored; nothing when the text is not such a number or leaves 64 bits.
std::optional<int64_t> parse_line_number(std::string_view text);

// The go-to-line row of a document for a query such as "25", "25:3" or "25,3": the line counted
// from the end when not positive and kept within the document, the column in bytes (below 1 it
// counts as 1, past the line's end it stops there). Without a line number, no row and the help
// text with the caret's place.
struct Line_Row {
  bool found = false;
  std::string label;
  int64_t offset = 0;
  std::string help;
};
Line_Row line_row(const text::Buffer *buffer, int64_t caret, std::string_view query);

// The rows quick open's own modes show for the text it holds now, as its frame builds them.
void quick_open_rows(App_Window *window, Quick_Rows &out);

// Records a command run from the popup: most recent first, at most 10, no repeats.
void remember_command(ui::Quick_Open_State &state, std::string_view id);

// The command palette: the remembered commands first ("recently used", only without a query),
// then every other title in byte order ("other commands"); with a query ranked, a remembered one
// 16 points ahead of an equal match. Each row shows its binding as the editor would see it.
void command_rows(App_Window *window, std::string_view query, Quick_Rows &out);
void line_rows(App_Window *window, std::string_view query, Quick_Rows &out);
// The active document's symbols from the syntax engine's job (one per tab and change counter, off
// the main thread), ranked by the query; the first row counts all of them. While there are none
// the empty text says why ("Parsing...", "Loading symbols...", "No symbols found.", ...).
void symbol_rows(App_Window *window, std::string_view query, Quick_Rows &out);
// Ends the symbols job, if any.
void end_symbols_job(ui::Quick_Open_State &state);
// The workspace's symbols from a language server (lsp_features_symbols.cpp).
void workspace_symbol_rows(App_Window *window, std::string_view query, Quick_Rows &out);
// The rows of a language server's document symbols.
std::string_view keep_row_text(Quick_Rows &out, std::string text);

}
