/*
 * Keeps one process-wide copy of the font layer's functions, set once and read without a lock.
 */
#include "platform/font_layer.h"

#include <atomic>

namespace platform {

namespace {

Font_Layer given;
const Font_Layer none;
std::atomic<const Font_Layer *> installed{nullptr};
std::once_flag given_once;

}

void use_font_layer(const Font_Layer &layer) {
  std::call_once(given_once, [&] {
    given = layer;
    // Stored after the copy, so no reader sees `given` half-written.
    installed.store(&given, std::memory_order_release);
  });
}

const Font_Layer &font_layer() {
  const Font_Layer *layer = installed.load(std::memory_order_acquire);
  return layer ? *layer : none;
}

}
