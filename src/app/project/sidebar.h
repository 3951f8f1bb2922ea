// The side bar, the left column of a window: the view switcher's four icons at the top, then the
// current view. The explorer is this room's: the no-folder section without a folder, else the
// header with the folder's name and four buttons, the tree, and the timeline section under it. The
// Search, Source Control and Database views are hosted here and drawn by their features
// (sidebar_views.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "app/shell/window.h"

namespace app {

// The header buttons, in order.
struct Explorer_Action {
  uint16_t icon;
  std::string_view tooltip;
  std::string_view command;
};
inline constexpr Explorer_Action EXPLORER_ACTIONS[] = {
    {0x283, "New File...", "explorer.newFile"},
    {0x284, "New Folder...", "explorer.newFolder"},
    {0x285, "Refresh Explorer", "workbench.files.action.refreshFilesExplorer"},
    {0x286, "Collapse Folders in Explorer", "workbench.files.action.collapseExplorerFolders"},
};

// The switcher's icons, in Sidebar_View order.
inline constexpr uint16_t VIEW_ICONS[] = {0x275, 0x276, 0x277, 0x2a3};

constexpr float SWITCHER_HEIGHT = 35;  // the views start this far below the side bar's top
constexpr float SECTION_HEADER = 22;   // the explorer's, the no-folder section's and the timeline's
constexpr float TIMELINE_MIN = 66;     // the expanded timeline is never lower
constexpr float TREE_KEEP = 132;       // what the timeline leaves to the tree while room allows
constexpr float TIMELINE_DIVIDER = 6;

// Draws the side bar into its rectangle (the window's frame calls it when it is visible).
void draw_sidebar(App_Window *window, bool focused, float x, float y, float width, float height);
// The no-folder section at (x, y), the top of the view.
void draw_no_folder(App_Window *window, float x, float y, float width);
// Selects a view as a click on its icon does (the current one included).
void select_view(App_Window *window, Sidebar_View view);

// The timeline section's height below the tree: the header alone when collapsed, else the stored
// height (40 % of `avail` when not yet set) kept at least TIMELINE_MIN and leaving TREE_KEEP for
// the tree while there is room, plus the divider.
float timeline_height(Sidebar &sidebar, float avail);

// The measured open (ORVEX_PERF_OPEN): the tree's first rows and the index's completion are printed
// once each, then the program quits.
void perf_open_report(App_Window *window);

}
