// Reading a drawing scene: its elements with the defaults of every missing key, its embedded
// files, the texts bound to containers, and the canvas colour; then the choice of each container's
// label. Numbers that are not finite read as missing, so the drawing code only sees finite values.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json5/json5.h"
#include "excalidraw/element.h"

namespace excalidraw {

struct Scene {
  std::vector<Element> elements;                                // in file order, deleted ones skipped
  std::map<std::string, std::string> files;                     // file id → data URL
  std::map<std::string, std::vector<std::string>> bound_texts;  // element id → ids of its bound texts
  std::string background = "#ffffff";
};

// Fails (nothing) when "elements" is not an array.
std::optional<Scene> parse_scene(const json5::Json5_Value &root);
Element parse_element(const json5::Json5_Value &object);

// The list to draw: a text bound to a known container is kept only when it is that container's
// label, and labels of lines and arrows move to the middle of their path.
std::vector<Element> attach_labels(const std::vector<Element> &elements,
                                   const std::map<std::string, std::vector<std::string>> &bound_texts);

}
