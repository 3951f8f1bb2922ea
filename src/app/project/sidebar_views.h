// The views the side bar hosts for other features: each feature defines its own in its room and
// removes the stand-in of sidebar_views.cpp. The rectangle is the content area below the switcher.
#pragma once
#include "app/shell/window.h"

namespace app {

// The Search view (its query field, results tree and buttons).
void draw_search_view(App_Window *window, float x, float y, float width, float height);
// A click on the Search icon: the view's query field asks for the keyboard.
void search_view_focus_query(App_Window *window);
// The source-control view.
void draw_scm_view(App_Window *window, float x, float y, float width, float height);
// A click on the Source Control icon raises the flag its show command raises too.
void scm_view_request(App_Window *window);
// The database view; `focused` is handed on from the window's frame.
void draw_database_view(App_Window *window, bool focused, float x, float y, float width, float height);

}
