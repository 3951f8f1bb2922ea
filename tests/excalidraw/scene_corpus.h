// A corpus of drawing scenes: one per element type, each with every fill style x stroke style x
// roundness (arrows also with every head at each end), a label and a frame member; shared by the
// tests of whole documents and of their rendering.
#pragma once
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace scene_corpus {

inline const char *const TYPES[] = {"rectangle", "diamond", "ellipse", "line",       "arrow",  "freedraw",
                                    "text",      "image",   "frame",   "magicframe", "iframe", "embeddable"};
inline const char *const FILLS[] = {"hachure", "cross-hatch", "zigzag", "solid"};
inline const char *const STROKES[] = {"solid", "dashed", "dotted"};
inline const char *const HEADS[] = {"arrow",
                                    "bar",
                                    "dot",
                                    "circle",
                                    "circle_outline",
                                    "triangle",
                                    "triangle_outline",
                                    "diamond",
                                    "diamond_outline",
                                    "crowfoot_one",
                                    "crowfoot_many",
                                    "crowfoot_one_or_many",
                                    "nonsense"};

// One element of `type` in the grid cell (col, row), with the given style.
inline std::string element(const char *type, int col, int row, const char *fill, const char *stroke, bool rounded,
                           int seed, const char *start = "", const char *end = "arrow") {
  std::ostringstream s;
  const double x = col * 140, y = row * 120;
  s << "{\"id\":\"e" << col << "_" << row << "_" << seed << "\",\"type\":\"" << type << "\",\"x\":" << x
    << ",\"y\":" << y << ",\"width\":110,\"height\":90,\"angle\":" << (seed % 5 == 0 ? 0.3 : 0)
    << ",\"strokeColor\":\"#1971c2\""
    << ",\"backgroundColor\":\"" << (seed % 7 == 0 ? "transparent" : "#ffc9c980") << "\",\"fillStyle\":\"" << fill
    << "\",\"strokeStyle\":\"" << stroke << "\",\"strokeWidth\":" << 1 + seed % 4 << ",\"roughness\":" << seed % 3
    << ",\"opacity\":" << (seed % 4 ? 100 : 60) << ",\"seed\":" << seed * 7919;
  if (rounded)
    s << ",\"roundness\":{\"type\":" << (seed % 2 ? 3 : 2) << "}";
  const std::string_view t = type;
  if (t == "line" || t == "arrow" || t == "freedraw") {
    s << ",\"points\":[[0,0],[40,70],[80,10],[110,90]" << (t != "arrow" && seed % 2 ? ",[3,4]" : "") << "]";
    if (t == "arrow")
      s << ",\"startArrowhead\":\"" << start << "\",\"endArrowhead\":\"" << end
        << "\",\"elbowed\":" << (seed % 3 == 0 ? "true" : "false");
    if (t == "freedraw")
      s << ",\"pressures\":[0.2,0.5,0.9,0.4],\"simulatePressure\":" << (seed % 2 ? "true" : "false");
  }
  if (t == "text")
    s << ",\"text\":\"Hand & <drawn>\\n\\u0100 \\\"quoted\\\" \\u0001\",\"fontFamily\":" << 1 + seed % 10
      << ",\"textAlign\":\"" << (seed % 3 ? "center" : "left") << "\"";
  if (t == "image")
    s << ",\"fileId\":\"pic\",\"scale\":[" << (seed % 2 ? -1 : 1) << ",1]"
      << (seed % 3 == 0 ? ",\"crop\":{\"x\":1,\"y\":1,\"width\":2,\"height\":2,\"naturalWidth\":4,\"naturalHeight\":4}"
                        : "");
  if (t == "frame" || t == "magicframe")
    s << ",\"name\":" << (seed % 2 ? "\"Room <1>\"" : "null");
  s << "}";
  return s.str();
}

// A 4 x 4 red PNG, embedded as the scenes' one picture.
inline constexpr const char *PICTURE =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4z8AARwzEcQCukw/"
    "x0F8jngAAAABJRU5ErkJggg==";

inline std::string scene(const std::vector<std::string> &elements, std::string_view extra = "") {
  std::string s = "{\"type\":\"excalidraw\",\"elements\":[";
  for (size_t i = 0; i < elements.size(); i++) s += (i ? ",\n" : "\n") + elements[i];
  s += "],\"appState\":{\"viewBackgroundColor\":\"#ffffff\"},\"files\":{\"pic\":{\"dataURL\":\"";
  s += PICTURE;
  s += "\"}}";
  s += extra;
  s += "}";
  return s;
}

// One scene per element type: every fill style x stroke style x roundness; arrows also with every
// head at each end.
inline std::vector<std::string> corpus() {
  std::vector<std::string> scenes;
  int seed = 1;
  for (const char *type : TYPES) {
    std::vector<std::string> elements;
    int col = 0;
    for (const char *fill : FILLS)
      for (const char *stroke : STROKES)
        for (bool rounded : {false, true}) {
          elements.push_back(element(type, col % 6, col / 6, fill, stroke, rounded, seed++));
          col++;
        }
    if (std::string_view(type) == "arrow")
      for (const char *start : HEADS)
        for (const char *end : HEADS) {
          elements.push_back(element(type, col % 6, col / 6, "solid", STROKES[col % 3], col % 2, seed++, start, end));
          col++;
        }
    // A label on the first container and a member in a frame.
    elements.push_back(R"({"id":"label","type":"text","containerId":"e0_0_)" + std::to_string(seed - col) +
                       R"(","text":"label","width":40,"height":20,"frameId":"e1_0_)" + std::to_string(seed - col + 1) +
                       R"("})");
    scenes.push_back(scene(elements));
  }
  return scenes;
}

}
