// The explorer's upkeep, once a frame for a window with a project, before the window is drawn: the
// tree takes the file-system changes and scanner results that arrived, within one time budget,
// new jobs go to the scanner, and the file changes the tree reported become the application's
// reactions (settings reloads, document reloads, deleted-on-disk marks). Last, the explorer's
// selection follows the active tab's document.
#pragma once
#include <string_view>

#include "app/shell/window.h"
#include "text/file_info.h"

namespace app {

void sidebar_update(App_Window *window);
// One changed file: a clean document is reloaded in the background (after its running save), one
// with unsaved edits is marked changed on disk; without a document, tabs still loading the path
// read it again.
void changed_on_disk(App_Window *window, std::string_view path, Document *document);
// Reads the document's file again now: the text is replaced as one edit when it differs, and the
// document counts as saved. A file that cannot be read leaves the document as it was.
text::File_Error reload_document(Document *document);

// Tests: called at each step of the upkeep, in order (1 budget start, 2 changes, 3 results,
// 4 deferred, 5 jobs, 6 rows, 7 emitted, 8 changed, 9 removed, 10 follow).
extern void (*upkeep_trace)(App_Window *window, int step);

}
