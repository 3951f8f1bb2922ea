// The References list of the bottom panel: the places of a references answer, of a go-to answer
// with several targets, or the changes of a rename waiting for review (each with its check box and
// its new text). Sorted by path (bytewise, a prefix first), then line, then character; each entry
// shows the first line of its range, trimmed, with the range highlighted. Main thread only.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/edits.h"
#include "text/file_info.h"

namespace lsp {
struct Client;
}
namespace text {
struct Node;
}

namespace app {

struct App_Window;

struct Reference_Item {
  std::string path;
  int64_t line = 0, character = 0;                 // the range's start as the server sent it (the list's encoding)
  std::string preview;                             // the start line, white space trimmed at both ends
  int64_t highlight_start = 0, highlight_end = 0;  // bytes of `preview`
  bool keep = true;                                // a rename preview's check box
  std::string new_text;                            // a rename preview's replacement
  int64_t end_line = 0, end_character = 0;
};

// What a file's entries were computed against: an open document at a buffer version, or the file
// on disk with its stamp (not existing when it could not be read).
struct Reference_Source {
  std::string path;
  bool open = false;
  uint64_t version = 0;
  text::File_Stamp stamp;
};

struct Reference_List {
  std::string title;
  std::vector<Reference_Item> items;  // sorted
  lsp::Encoding encoding = lsp::Encoding::UTF16;
  std::vector<int64_t> groups;            // the index of each file's first item
  std::vector<Reference_Source> sources;  // one per file, in list order
  lsp::Client *client = nullptr;          // the server whose answer this is
};

// A file read for previews stops after this many bytes.
constexpr int64_t PREVIEW_FILE_LIMIT = 16 << 20;

// One place of an answer, before it is previewed.
struct Reference_Hit {
  std::string path;
  lsp::Range range;
  std::string new_text;
};

bool reference_before(const Reference_Item &a, const Reference_Item &b);
// Empties the list: no title, no items, UTF-16.
void references_clear(Reference_List &list);

struct Line_Preview {
  std::string text;
  int64_t highlight_start = 0, highlight_end = 0;
};
// The range's start line trimmed, and the range's bytes in it (to the line's end when the range
// goes on past it). Empty for a line past the text's last.
Line_Preview line_preview(const text::Node *root, lsp::Range range, lsp::Encoding encoding);

// The start of a file, enough for previews of lines 0 .. `last_line`: read only when it is a regular
// file (a pipe or a device named by a server is never opened), to the end of that line or
// PREVIEW_FILE_LIMIT bytes, whichever comes first.
struct Preview_File {
  bool ok = false;
  std::string text;
  text::File_Stamp stamp;
  bool whole = false;  // read to the file's end
};
Preview_File read_preview_file(const std::string &path, int64_t last_line);

// Replaces the list's entries with the hits, sorted and grouped by file. Each file is read once:
// an open document's current text, else the start of the file on disk; an unreadable file gives
// empty previews. With `changes` the hits are an edit's changes: one that spans lines or brings
// line feeds (a whole file replaced, as some servers send a rename) becomes one entry per changed
// range of lines (split_by_lines), and one that changes nothing none.
void references_fill(App_Window *window, Reference_List &list, std::vector<Reference_Hit> hits, lsp::Encoding encoding,
                     bool changes = false);
// A change as the smallest changes of whole lines that have its effect, by the line diff of the
// text it replaces and its new text (the first and last may start and end where the change does):
// a changed range of lines, or each of its lines when it keeps their number; in order, none when
// it changes nothing. Positions in `encoding`.
std::vector<Reference_Hit> split_by_lines(const text::Node *root, const Reference_Hit &change, lsp::Encoding encoding);

// A rename row's new text on one line: its first line, then "  (+N lines)" for the lines after it.
std::string new_text_line(std::string_view text);

// The References tab's body at the cursor (a region "##references" of the given size).
void draw_references(App_Window *window, float width, float height);

}
