// The delayed tooltip of the views' icon buttons. Main thread only.
#pragma once
#include <string_view>

namespace app {

struct App_Window;

// The tooltip of an icon button's rectangle, once the pointer has rested on it for the normal
// hover delay (with the command's key binding when a command id is given).
void glyph_tip(App_Window *w, std::string_view text, std::string_view command, float x, float y, float width,
               float height);

}
