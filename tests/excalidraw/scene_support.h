// Shared helpers of the scene conversion's tests.
#pragma once
#include <array>
#include <memory_resource>
#include <string>
#include <string_view>

#include "json5/json5.h"
#include "excalidraw/excalidraw.h"
#include "excalidraw/scene.h"

namespace scene_test {

// The family names the tests give: the first candidate of each row.
inline std::array<std::string, excalidraw::FONT_COUNT> first_candidates() { return excalidraw::first_font_families(); }

// A scene is drawn light and with the default families unless a test asks otherwise; memory comes
// from the plain new/delete resource.
inline excalidraw::Svg_Result convert(
    std::string_view scene, bool dark = false,
    const std::array<std::string, excalidraw::FONT_COUNT> &fonts = first_candidates()) {
  return excalidraw::to_svg(scene, fonts, *std::pmr::new_delete_resource(), dark);
}

// Matches do not overlap, as each search resumes just past the last hit. The needle must not be
// empty, or the search would stay in place.
inline int count(std::string_view haystack, std::string_view needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size()))
    n++;
  return n;
}

// Takes the JSON of one element, not of a whole scene.
inline excalidraw::Element element_of(std::string_view json) {
  const json5::Json5_Document doc = json5::parse(json);
  return excalidraw::parse_element(doc.root);
}

}
