// libFuzzer harness for the terminal's emulator: any bytes, fed in pieces split where the input
// says and with a resize now and then, must never crash, and what the layer keeps stays bounded.
// Built only by `make fuzz` (clang).
#include <cstdlib>
#include <string_view>

#include "vt/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  auto t = vt::create(200);
  // the first byte seeds the split lengths
  uint32_t seed = data[0] * 2654435761u + 1;
  std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  while (!rest.empty()) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(rest.size(), 1 + (seed >> 16) % 64);
    vt::write(*t, rest.substr(0, n));
    rest.remove_prefix(n);
    if ((seed >> 8) % 97 == 0)
      vt::resize(*t, uint16_t(1 + (seed >> 4) % 120), uint16_t(1 + (seed >> 12) % 50), 8, 16);
  }
  std::vector<vt::Cell> cells;
  for (int r = 0; r < t->rows; r++) {
    vt::row_cells(*t, r, cells);
    vt::row_wrapped(*t, r);
  }
  vt::scroll_viewport_to_top(*t);
  for (int r = 0; r < t->rows; r++) (void)vt::row_text(*t, r);
  if (vt::scrollback_size(*t) > 200 || t->title.size() > vt::MAX_TITLE)
    std::abort();
  for (const vt::Event &e : t->events)
    if (e.text.size() > vt::MAX_STRING)
      std::abort();
  vt::destroy(t);
  return 0;
}
