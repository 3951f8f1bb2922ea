/*
 * Decodes the two embedded logo pictures on first use and draws the one that suits the display.
 * logo_size starts the decoding and draw_logo goes through it, so neither needs a set-up call.
 */
#include "app/shell/logo.h"

#include <imgui.h>

#include <cstddef>
#include <span>

namespace app {

extern const unsigned char LOGO_1X_PNG[], LOGO_2X_PNG[];
extern const size_t LOGO_1X_PNG_SIZE, LOGO_2X_PNG_SIZE;

Logo logo;

namespace {

void decode() {
  if (logo.decoded)
    return;
  // Set before decoding, so a failed attempt is not repeated in each frame.
  logo.decoded = true;
  for (std::span<const uint8_t> png : {std::span<const uint8_t>(LOGO_1X_PNG, LOGO_1X_PNG_SIZE),
                                       std::span<const uint8_t>(LOGO_2X_PNG, LOGO_2X_PNG_SIZE)}) {
    icons::Decoded d = icons::decode_png(png);
    // Only four 8-bit channels with straight alpha are taken; anything else leaves no logo.
    if (!d.ok || !d.rgba8) {
      // Drops a 1x picture already decoded too, so logo_size sees fewer than two and reports no
      // size.
      logo.images.clear();
      return;
    }
    logo.images.push_back(std::move(d.image));
  }
  logo.textures.assign(logo.images.size(), 0);
}

}

Logo_Size logo_size() {
  decode();
  if (logo.images.size() < 2)
    return {};
  return {float(logo.images[0].width), float(logo.images[0].height)};
}

void draw_logo(ImDrawList *list, float x, float y, float density) {
  Logo_Size size = logo_size();
  if (!list || size.width <= 0)
    return;
  // Both pictures are drawn at the 1x size; the second only adds detail.
  size_t i = density > 1 ? 1 : 0;
  if (!logo.textures[i])
    logo.textures[i] = icons::upload_texture(logo.images[i]);
  if (!logo.textures[i])
    return;  // tried again next time
  list->AddImage(ImTextureRef(ImTextureID(logo.textures[i])), ImVec2(x, y), ImVec2(x + size.width, y + size.height));
}

}
