// Quick open's files mode: an empty text lists the paths worked on lately (the tabs' files, most
// recently used first, then the navigation history from its newest entry); any other text is a
// fuzzy query over every indexed file of the window's folder, ranked on the ranker's workers and
// shown as the last results that answer exactly that text. Main thread only.
#pragma once
#include <span>
#include <string_view>

#include "app/quick_open/quick_rows.h"

namespace app {

struct App_Window;

// Appends the files mode's rows, each with the full path as its target.
void file_rows(App_Window *window, std::string_view query, Quick_Rows &out);
// A row for a path: the name after the last "/" as the label, the folder before it as the detail,
// the highlighted offsets of the whole path split between them; the file's icon. The texts stay
// the caller's; the positions are kept in `out`.
ui::Quick_Row path_row(std::string_view path, std::span<const int64_t> positions, Quick_Rows &out);
// Frees the ranker, the held paths and the last results; the window is closing.
void quick_files_destroy(ui::Quick_Open_State &state);

}
