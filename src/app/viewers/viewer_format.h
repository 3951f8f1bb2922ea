// What the viewers' status texts and toolbars share: sizes in decimal units, integers with
// thousands separators, and the shadowed pill drawn behind a floating toolbar.
#pragma once
#include <cstdint>
#include <string>

struct ImDrawList;

namespace app {

// "999 B", "1 KB" (rounded to whole kilobytes), "1.5 MB", "5.4 GB": powers of 1000.
std::string file_size_label(int64_t bytes);
// "1,234,567".
std::string thousands(int64_t n);
// A rounded pill (its ends half circles) with a soft shadow below it, in the active theme's
// colours, read anew at each call.
void draw_pill(ImDrawList *list, float left, float top, float right, float bottom);
// The name a viewer tells a read failure by ("Not_Exist", "Permission_Denied", "Not_Regular"...),
// for a system error number or base::NOT_REGULAR_FILE.
std::string viewer_error_name(int error);

}
