// Colours of a drawing shown on a dark canvas: one fixed transform for every colour of the scene
// (an inversion to 93 % followed by a half turn of hue), so that a drawing made on white reads well
// on dark while its hues stay recognisable. Transparency is kept.
#pragma once
#include <string>
#include <string_view>

namespace excalidraw {

// "#rrggbb" in lowercase, followed by the input's alpha digits when it had any; the input itself
// when it is not a hex colour of 3, 4, 6 or 8 digits (names such as "transparent" pass unchanged).
std::string dark_color(std::string_view color);

}
