// The editor area of a window: the layout tree divided along its splits, the dividers the user
// drags, and each group's pane with its tab bar, split button and the active tab's content. The
// splitter primitives here serve every divider of the window (layout, sidebar, bottom panel).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/window.h"

namespace app {

constexpr float TAB_BAR_HEIGHT = 35;
constexpr float TAB_PADDING = 68;  // 10, the icon 16, 6, the name, 10, the button 16, 10
constexpr float PANE_BUTTON = 32;  // the split and search-again squares at the bar's right end
constexpr float TAB_WHEEL_STEP = 30;
constexpr float BREADCRUMB_HEIGHT = 30;
constexpr int64_t LOADING_TEXT_NS = 299'999'999;  // a load shows "Loading…" only after this long

struct Divider_State {
  bool dragging = false;
  bool hot = false;
};
// Hit-tests a divider line (horizontal from (x, y), else vertical) and runs its drag.
Divider_State divider_drag(Divider_Drag &drag, bool horizontal, float x, float y, float length);
void divider_line(bool horizontal, bool hot, float x, float y, float length);

void draw_layout(App_Window *window, Split_Node *node, bool keyboard, float x, float y, float width, float height);
void draw_pane(App_Window *window, Split_Node *leaf, bool keyboard, float x, float y, float width, float height);

// The width of a tab for its name (and git mark letter, 0 without one), rounded up.
float tab_width(float name_width, float mark_width);
// The tab bar's scroll after the active tab [tab_x0, tab_x1) is brought into view (when asked)
// and the wheel moved it, clamped to [0, total - bar] and never negative.
float tab_scroll(float offset, bool reveal, float tab_x0, float tab_x1, float bar_width, float total_width,
                 float wheel);
// The breadcrumb bar's segments: the path relative to the window's folder when inside it, else
// the file name; "Untitled" without a path.
std::vector<std::string> breadcrumbs(const App_Window *window, const Tab *tab);

}
