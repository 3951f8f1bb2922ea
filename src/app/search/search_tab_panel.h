// A search-result tab in its window: opening one from the side bar's Search view, its search
// updated with the window's frame, its inputs and document drawn in its pane, a released click
// on a line opening the place the line leads to, and its state freed with the tab.
#pragma once
#include "app/search/search_tab.h"

namespace app {

struct App_Window;
struct Split_Node;
struct Tab;

// Opens a tab "Search: QUERY" in the active group with the view's inputs (search_tab_seed),
// the focus on the editors.
Tab *open_search_tab(App_Window *window, const Search_View &from);
// The frame's search step for the window's search-result tabs.
void search_tabs_frame(App_Window *window);
// Draws the tab and handles its input; `keyboard` is false while a window overlay holds the keys.
void draw_search_tab(App_Window *window, Split_Node *leaf, Tab *tab, bool active_pane, bool keyboard, float x, float y,
                     float width, float height);
// Ends the searches of the window's search-result tabs: before the folder and documents go.
void search_tabs_stop(App_Window *window);
// Frees a tab's search state; called when the tab is freed.
void search_tab_free(Tab *tab);
// Opens the places that released clicks on the tabs' lines asked for: after the panes are drawn.
void search_tabs_follow(App_Window *window);

// Where the tab's caret line leads while its primary selection is empty.
Line_Link line_link(const Tab *tab);

}
