// "Help: About": a dialog over the current window with the logo, the version and the legal notice.
// Return or Escape closes it; chosen again, it shows again over the window current then.
#pragma once
#include <string>
#include <string_view>

namespace app {

// "Version %s" with the build's version, and " nightly" after it for a build of that channel.
std::string about_version(std::string_view version, std::string_view channel);
std::string about_version();

// The dialog's rows, from the top: each with its size and the gap above it, in points.
struct About_Row {
  float width = 0, height = 0, gap = 0;
};
constexpr float ABOUT_WIDTH = 356;
constexpr float ABOUT_BOTTOM = 24;
// The top of each row and the dialog's height (24 + every row's height and gap).
float about_height(const About_Row *rows, int count, float *tops);

void show_about();

}
