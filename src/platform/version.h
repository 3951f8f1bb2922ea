// The program's version as the welcome page, the about panel and the crash reports show it. There is
// no application bundle to read it from: the release version and the build number are fixed when
// the build is configured (CMake's project version and the count of commits).
#pragma once
#include <string>
#include <string_view>

namespace platform {

// "%s (%s)": the release version, a blank and the build number in parentheses (empty parentheses
// without a build number); "dev" without a release version.
std::string bundle_version(std::string_view release, std::string_view build);
// This build's.
std::string bundle_version();
// This build's number (empty outside a git checkout) and release channel (empty unless the build
// was configured with one, e.g. "nightly").
std::string_view build_number();
std::string_view build_channel();

}
