// The preview lines of one file of a search-result tab: each hit's line with the context lines
// around it, read from the file (or the open document) near the hits' own offsets, so that one
// hit near the end of a log of gigabytes reads a few kilobytes, never the whole file.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/syntax.h"

namespace text {
struct Node;
}

namespace app {

struct Search_Hit;

constexpr int64_t RESULT_LINE_BYTES = 1000;  // a preview line is cut to this
constexpr int64_t CONTEXT_MAX = 100;         // context lines on each side of a hit

// One preview line of one file.
struct Result_Line {
  int64_t line = 0;  // one-based
  std::string text;  // without its line break and trailing carriage returns, cut to RESULT_LINE_BYTES
  struct Range {
    int64_t start = 0, end = 0;
  };
  std::vector<Range> ranges;                  // the hits within `text`; empty on a context line
  std::vector<syntax::Highlight_Span> spans;  // syntax colours within `text`; empty until coloured
};

// Where a file's bytes come from: a text in memory, an open document's tree, or a file read in
// windows. Reads stay near the offsets asked for.
struct Line_Source {
  std::string_view memory;
  const text::Node *root = nullptr;
  int fd = -1;
  int64_t size = 0;
  // The bytes read last (tree and file sources).
  std::string window;
  int64_t window_start = 0;
  int64_t bytes_read = 0;  // from the file, in all
  int64_t base = 0;        // where the text starts in the file: after a UTF-8 byte-order mark
};

Line_Source memory_source(std::string_view text);
Line_Source tree_source(const text::Node *root);
// The file opened for reading, its text starting after a UTF-8 byte-order mark (where the search's
// offsets start); `ok` false when it cannot be (the source is then empty text).
struct Opened_Source {
  Line_Source source;
  bool ok = false;
};
Opened_Source file_source(const std::string &path);
// The bytes [start, end) of the source, clipped to its size; valid until the next read.
std::string_view source_bytes(Line_Source &source, int64_t start, int64_t end);
void source_close(Line_Source &source);

// Looking for a line's end or start gives up after this many bytes: the line before a hit in a
// file of one line of gigabytes is not scanned to its start on the main thread.
constexpr int64_t LINE_SCAN_LIMIT = 1048576;

// The context count of a context field: a decimal number (or one with a base prefix, 0x.. or
// 0..), negative values 0, values above CONTEXT_MAX that; text that is no number gives 0.
int64_t context_count(std::string_view text);

// The preview lines of a file's hits (in file order, each with its zero-based line and the
// offset of that line's start) with `context` lines before and after each: in line order, each
// line once, the hits' ranges on their lines. A final line feed makes no empty last line. A context line before a hit whose start lies more
// than LINE_SCAN_LIMIT bytes back is left out with the lines before it; after a line whose end
// lies further than that, the run ends.
std::vector<Result_Line> context_lines(Line_Source &source, std::span<const Search_Hit> hits, int64_t context);

}
