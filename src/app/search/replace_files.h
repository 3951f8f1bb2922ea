// Replacing the Search view's hits in their files: one hit, a file's hits, a folder's or every
// file's. A file at a time, the query's matches are found again in the file's current text (an
// open document's buffer with its unsaved edits, or the file loaded with its encoding), the
// chosen hits that still match as the search saw them are replaced as one edit, and the text is
// written: a closed file through the atomic save (encoding, byte-order mark, line endings, mode
// and links kept), an open document through its save job, which asks before overwriting a file
// another program changed.
#pragma once
#include <cstdint>
#include <string>

#include "app/search/search_view.h"
#include "text/file_info.h"

namespace app {

struct Replace_Outcome {
  int64_t replaced = 0;
  // Chosen hits whose text no longer matches as the search saw it: kept in the view.
  int64_t not_replaced = 0;
  bool load_failed = false;  // nothing was replaced, the hits stay
  bool save_failed = false;
  text::File_Error error = text::File_Error::None;
};

// Replaces hit `hit` of file `file` of the view (every hit of the file when `hit` < 0) and
// removes the replaced hits from the view. Failures are told in an alert.
Replace_Outcome replace_hits(Workspace *workspace, Search_View &view, int64_t file, int64_t hit);
// Every hit of every file, last file first, once the user said yes to "Replace N occurrences across
// M files with 'TEXT'?"; then a new search is asked for. Open documents are
// changed at once; closed files are rewritten on a thread of their own (the same rules and
// alerts), and the new search starts once it is done.
void replace_all(Workspace *workspace, Search_View &view);
// Every hit of the files inside a folder of the tree, last file first, the same way.
void replace_folder(Workspace *workspace, Search_View &view, std::string_view folder);

// The closed files of a Replace All being rewritten: files done and files in all.
struct Replace_Progress {
  bool running = false;
  int64_t done = 0, total = 0;
};
Replace_Progress replace_progress(const Search_View &view);
// The frame's part: a finished rewrite's alerts, and the new search it asks for.
void replace_job_update(Search_View &view);
// Stops the rewrite after the file it is on and waits for it.
void replace_job_destroy(Search_View &view);

}
