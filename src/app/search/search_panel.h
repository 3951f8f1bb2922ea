// The Search view drawn in the side bar: the header with its five buttons, the query field with
// its toggles, the replace field, the include and exclude fields, the status line and the results
// below it. Actions of the header run after every input of the frame is drawn.
#pragma once
#include "app/search/search_view.h"

namespace app {

// Opens a search-result tab for the view's search; null while that tab is not in the program (its
// button and link then do nothing).
extern void (*open_search_editor)(App_Window *window, Search_View &view);

// Draws the view into the rectangle and handles its input.
void draw_search_panel(App_Window *window, Search_View &view, float x, float y, float width, float height);

}
