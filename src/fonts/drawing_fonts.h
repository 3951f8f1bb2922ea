// The fonts of drawings for the SVG renderer, which finds fonts through fontconfig only: the
// embedded files are written out as TrueType files and made known under the family names scenes
// use (a file whose own family name differs, such as "Nunito ExtraLight", gets an alias).
#pragma once
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace fonts {

struct Drawing_Fonts {
  std::vector<std::filesystem::path> files;  // every embedded font of drawings, written into the folder
  std::string aliases;                       // fontconfig <alias> elements, one per renamed family
  bool ok = false;                           // false when the folder or a file could not be written
};

// Writes the fonts into `folder` (made when missing); a file already there with the same bytes is
// left alone, so two programs sharing the folder never see half a file.
Drawing_Fonts write_drawing_fonts(const std::filesystem::path &folder);

// The lock every fontconfig call of the font layer is made under, its lookups and the one change it
// makes to the configuration (the drawing fonts): fontconfig's configuration is shared by the
// whole process and must not change while another thread reads it.
std::mutex &fontconfig_lock();

// Once per process, before the first SVG or PDF page is rendered (every renderer calls it before
// its library may ask fontconfig): the fonts written into $XDG_CACHE_HOME/orvex/drawing-fonts
// (~/.cache when unset) and added to the current fontconfig configuration with their aliases,
// under fontconfig_lock. False when that could not be done; drawings then use what fontconfig
// substitutes.
bool use_drawing_fonts();

}
