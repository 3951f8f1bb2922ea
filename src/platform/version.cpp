/*
 * Joins a release version and build number into one display text, and hands out the compile-time
 * build number and channel unchanged.
 */
#include "platform/version.h"

#ifndef ORVEX_RELEASE_VERSION
#define ORVEX_RELEASE_VERSION ""
#endif
#ifndef ORVEX_BUILD_NUMBER
#define ORVEX_BUILD_NUMBER ""
#endif
#ifndef ORVEX_UPDATE_CHANNEL
#define ORVEX_UPDATE_CHANNEL ""
#endif

namespace platform {

std::string bundle_version(std::string_view release, std::string_view build) {
  // Checked before any joining, so a build number without a release is dropped: "" and "57" give
  // "dev", not " (57)".
  if (release.empty())
    return "dev";
  std::string out(release);
  out += " (";
  out += build;
  out += ")";
  return out;
}

std::string bundle_version() { return bundle_version(ORVEX_RELEASE_VERSION, ORVEX_BUILD_NUMBER); }

std::string_view build_number() { return ORVEX_BUILD_NUMBER; }

std::string_view build_channel() { return ORVEX_UPDATE_CHANNEL; }

}
