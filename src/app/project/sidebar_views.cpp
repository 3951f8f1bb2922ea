// Stand-ins for the hosted views whose features are not in the program yet: each draws nothing.
// A feature that brings its view deletes its stand-in here and defines the function in its room.
#include "app/project/sidebar_views.h"

namespace app {

void draw_database_view(App_Window *, bool, float, float, float, float) {}

}
