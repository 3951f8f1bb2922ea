// One element of a drawing scene as it was read, with the defaults of a missing key already in
// place. The field names are the scene file's own keys, so a reader of the file format finds them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "excalidraw/rough.h"

namespace excalidraw {

// Types 1 and 2 round a corner in proportion to the shorter side; type 3 adapts (see corner_radius).
struct Roundness {
  int64_t type = 2;
  std::optional<double> value;
};

struct Crop {
  double x = 0, y = 0, width = 0, height = 0, naturalWidth = 0, naturalHeight = 0;
};

struct Element {
  std::string id;
  std::string type;
  double x = 0, y = 0;
  double width = 0, height = 0;
  double angle = 0;  // radians, clockwise on screen, about the centre of the local box
  std::string strokeColor = "#1e1e1e";
  std::string backgroundColor = "transparent";
  std::string fillStyle = "solid";
  std::string strokeStyle = "solid";
  double strokeWidth = 2;
  double roughness = 1;
  double opacity = 100;
  std::optional<Roundness> roundness;
  int64_t seed = 1;
  std::string frameId;
  std::string containerId;
  std::vector<Point> points;  // relative to (x, y)
  std::vector<double> pressures;
  bool simulatePressure = false;
  bool lastCommittedPoint = false;  // the stroke is complete
  bool elbowed = false;
  std::string startArrowhead;
  std::string endArrowhead;
  std::string text;
  std::string textAlign = "left";
  double fontSize = 20;
  double lineHeight = 0;
  int64_t fontFamily = 5;
  std::string fileId;
  Point scale{1, 1};
  std::optional<Crop> crop;
  std::string name;
};

}
