// The Search view in its window: the side bar's view record, its per-frame update, the commands
// that show it and its clean-up when the window closes.
#pragma once
#include "app/search/search_view.h"

namespace app {

// The side bar's Search view of the window, made on first use.
Search_View &sidebar_search(App_Window *window);
// Shows the side bar on the Search view with its query field focused, seeded from the active
// editor's one-line selection; `replace` opens the replace field too.
void show_search(App_Window *window, bool replace);
// The frame's search step: the side bar's view is updated before anything is drawn.
void search_frame(App_Window *window);
// Stops the search, joins the walk and ends the pool: run before the window's documents go.
void search_window_close(App_Window *window);

}
