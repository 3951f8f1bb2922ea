// scene2svg FILE [--dark]: prints the SVG of a drawing scene, for developers and for checks from
// outside. Each font id is written as the first family of its row of candidates.
#include <cstdio>
#include <array>
#include <cstring>
#include <memory_resource>
#include <string>

#include "base/read_file.h"
#include "excalidraw/excalidraw.h"

int main(int argc, char **argv) {
  const char *path = nullptr;
  bool dark = false, usage = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--dark") == 0)
      dark = true;
    else if (!path)
      path = argv[i];
    else
      usage = true;
  }
  if (!path || usage) {
    std::fprintf(stderr, "usage: scene2svg FILE [--dark]\n");
    return 2;
  }
  std::string text;
  if (int error = base::read_file(path, text)) {
    std::fprintf(stderr, "scene2svg: %s: %s\n", path, base::read_error_text(error).c_str());
    return 1;
  }
  const excalidraw::Svg_Result result =
      excalidraw::to_svg(text, excalidraw::first_font_families(), *std::pmr::new_delete_resource(), dark);
  if (!result.ok) {
    if (!result.error.empty())
      std::fprintf(stderr, "scene2svg: %s: %s\n", path, result.error.c_str());
    else
      std::fprintf(stderr, "scene2svg: %s: not a drawing this program can read\n", path);
    return 1;
  }
  std::fwrite(result.svg.data(), 1, result.svg.size(), stdout);
  return 0;
}
