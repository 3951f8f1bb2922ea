// The text of a search-result tab's document, built from a search's results and their preview
// lines: a summary line, then for each file a blank line, its path and its lines ("  N: text" for
// a line with hits, "  N  text" for a context line, a blank line between runs that do not touch),
// with the colours drawn over the text and where each document line leads.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/search/result_lines.h"
#include "ui/view.h"

namespace app {

struct Search_File;
struct Search_View;

// Where a document line leads: a file, its zero-based line and the match to select (−1 when
// none); an empty path leads nowhere.
struct Line_Target {
  std::string_view path;  // borrowed from the lines map's keys
  int64_t line = 0;
  int64_t start = -1, end = -1;
  bool raw = false;  // the offsets count the file's bytes (it was searched on disk)
};

// The preview lines of each file of the held search, by absolute path.
using Result_Lines = std::unordered_map<std::string, std::vector<Result_Line>>;

// GUI colours of the document's parts.
struct Results_Colours {
  uint32_t path = 0, colon = 0, number = 0, match_fill = 0, match_outline = 0;
  // The style of a syntax capture (ui::capture_style's form); null: lines are not coloured.
  uint64_t (*capture_style)(uint16_t capture) = nullptr;
};

struct Results_Document {
  std::string text;
  std::vector<ui::Style_Override> styles;  // in text order
  std::vector<ui::Range_Mark> match_fills, match_outlines;
  std::vector<Line_Target> targets;  // one per document line
};

// The summary line: the search's error, "Open a folder to search its files." without a folder,
// nothing for an empty query, "Searching...", "No results found.", or "N results - M files"
// (singular for one; " (limit reached)" when the limit cut results off; the files that could not
// be read counted after it).
std::string results_summary(const Search_View &view, bool has_folder);

// Builds the document from the files (in any order: they are shown in the Search view's path
// order) and their lines.
void results_text(Results_Document &doc, std::string_view summary, std::span<const Search_File> files,
                  const Result_Lines &lines, const Results_Colours &colours);

}
