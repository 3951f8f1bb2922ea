// The sidebar's place in the window: the explorer, search, source control and database views draw
// into it; until they do, it shows the window's folder.
#pragma once
#include "app/shell/window.h"

namespace app {

void draw_sidebar(App_Window *window, bool focused, float x, float y, float width, float height);

}
