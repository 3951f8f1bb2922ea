/*
 * Puts the embedded files marked for drawing on disk and makes them known to fontconfig within
 * this process. use_drawing_fonts picks a cache folder, and write_drawing_fonts brings the files
 * there up to date and gathers alias rules for families whose own name differs from the embedded
 * one. Files and rules are then added to the current configuration under fontconfig_lock. This
 * runs once per process, and later calls get the stored result, a failure included.
 */
#include "fonts/drawing_fonts.h"

#include "fonts/embedded_files.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

namespace fonts {

namespace {

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

bool same_bytes(const std::filesystem::path &path, const Embedded_File &file) {
  std::error_code ec;
  // Comparing sizes first spares reading a file that cannot match; a missing file ends here too.
  if (std::filesystem::file_size(path, ec) != file.size || ec)
    return false;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return bytes.size() == file.size && std::memcmp(bytes.data(), file.data, file.size) == 0;
}

// Written beside the target under a name of this process, then renamed over it.
bool write_whole(const std::filesystem::path &path, const Embedded_File &file) {
  const std::filesystem::path part = path.string() + "." + std::to_string(getpid()) + ".part";
  {
    // The inner block closes the stream before the rename. The flush is checked first, so a short
    // write, on a full disk for instance, removes the part file and leaves the target as it was.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(file.data), std::streamsize(file.size));
    if (!out.flush()) {
      std::error_code ec;
      std::filesystem::remove(part, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(part, path, ec);
  if (ec)
    std::filesystem::remove(part, ec);
  return !ec;
}

// The first family name the file gives itself, as fontconfig reads it.
std::string own_family(const std::filesystem::path &path) {
  int count = 0;
  FcPattern *p = FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(path.c_str()), 0, nullptr, &count);
  std::string family;
  FcChar8 *name = nullptr;
  // The string belongs to the pattern, so it is copied before the pattern is destroyed. A file
  // fontconfig cannot read gives an empty name.
  if (p && FcPatternGetString(p, FC_FAMILY, 0, &name) == FcResultMatch)
    family = reinterpret_cast<const char *>(name);
  if (p)
    FcPatternDestroy(p);
  return family;
}

}

Drawing_Fonts write_drawing_fonts(const std::filesystem::path &folder) {
  Drawing_Fonts out;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return out;
  out.ok = true;
  std::set<std::string> aliased;
  for (size_t i = 0; i < EMBEDDED_FILE_COUNT; i++) {
    const Embedded_File &file = EMBEDDED_FILES[i];
    if (!file.drawing)
      continue;
    std::string stem = file.name;
    for (char &c : stem)
      if (c == ' ')
        c = '-';
    // The index keeps files with the same name apart: "Some Font" at index 3 becomes
    // "Some-Font-3.ttf".
    const std::filesystem::path path = folder / (stem + "-" + std::to_string(i) + ".ttf");
    // A file that already matches is not rewritten. One that fails clears ok, but the others are
    // still written and listed.
    if (!same_bytes(path, file) && !write_whole(path, file)) {
      out.ok = false;
      continue;
    }
    out.files.push_back(path);
    const std::string own = own_family(path);
    // The insert comes last in the condition, so a name is marked only when a rule is written for
    // it, and several files of one family give a single rule.
    if (!own.empty() && own != file.name && aliased.insert(file.name).second)
      out.aliases += "<alias binding=\"same\"><family>" + xml_escaped(file.name) + "</family><prefer><family>" +
                     xml_escaped(own) + "</family></prefer></alias>\n";
  }
  return out;
}

bool use_drawing_fonts() {
  static std::once_flag once;
  static bool done = false;
  std::call_once(once, [] {
    std::filesystem::path cache;
    // A value that is not an absolute path counts as unset, so the cache never depends on the
    // working directory.
    if (const char *c = std::getenv("XDG_CACHE_HOME"); c && *c == '/')
      cache = c;
    else if (const char *home = std::getenv("HOME"); home && *home == '/')
      cache = std::filesystem::path(home) / ".cache";
    else
      return;
    const Drawing_Fonts fonts = write_drawing_fonts(cache / "orvex" / "drawing-fonts");
    // The configuration changes while no lookup of this program runs: the window's font lookups
    // take the same lock, and the renderers ask fontconfig only once this has returned.
    std::lock_guard lock(fontconfig_lock());
    if (!FcInit())
      return;
    FcConfig *config = FcConfigGetCurrent();
    bool added = !fonts.files.empty();
    for (const std::filesystem::path &f : fonts.files)
      added = FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8 *>(f.c_str())) && added;
    if (!fonts.aliases.empty()) {
      const std::string doc = "<?xml version=\"1.0\"?>\n<fontconfig>\n" + fonts.aliases + "</fontconfig>\n";
      added = FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(doc.c_str()), FcFalse) && added;
    }
    done = fonts.ok && added;
  });
  return done;
}

}
