/*
 * Turns numbers and error codes into the short texts viewers show, and paints the backdrop of a
 * floating toolbar. The text functions depend on their argument alone, while the pill takes its
 * colours from the current look and adds its shapes to the caller's draw list.
 */
#include "app/viewers/viewer_format.h"

#include <imgui.h>

#include <fmt/format.h>

#include "base/read_file.h"
#include "text/file_info.h"
#include "ui/widgets.h"

namespace app {

// The limits are compared with the raw byte count. Kilobytes round half up by adding 500 before
// the division: 1499 gives "1 KB" and 1500 gives "2 KB".
std::string file_size_label(int64_t bytes) {
  if (bytes < 1000)
    return fmt::format("{} B", bytes);
  if (bytes < 1000000)
    return fmt::format("{} KB", (bytes + 500) / 1000);
  if (bytes < 1000000000)
    return fmt::format("{:.1f} MB", double(bytes) / 1e6);
  return fmt::format("{:.1f} GB", double(bytes) / 1e9);
}

std::string thousands(int64_t n) {
  const std::string digits = std::to_string(n);
  if (digits.size() <= 3)
    return digits;
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  // A sign is no digit: groups are counted over the digits alone.
  const size_t first = digits[0] == '-' ? 1 : 0;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes in where the characters left are a multiple of three, but not before the first
    // digit: "-123456" becomes "-123,456", not "-,123,456".
    if (i > first && (digits.size() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return out;
}

void draw_pill(ImDrawList *list, float left, float top, float right, float bottom) {
  const ui::Look &look = ui::look();
  const float r = (bottom - top) / 2;
  const uint32_t shadow = ui::gui_rgba(look.editor.shadow);
  // Four translucent layers, each 1.5 pixels wider than the last and fainter, overlap into a soft
  // edge. They are drawn before the pill, which covers their middle.
  for (int k = 1; k <= 4; k++) {
    const float s = 1.5f * float(k);
    list->AddRectFilled(ImVec2(left - s, top - s + 2), ImVec2(right + s, bottom + s + 2),
                        ui::scale_alpha(shadow, 0.22f / float(k)), r + s);
  }
  list->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), ui::gui_color(look.palette.mantle, 240.0f / 255), r);
  list->AddRect(ImVec2(left, top), ImVec2(right, bottom), ui::gui_color(look.palette.overlay0, 128.0f / 255), r, 0, 1);
}

std::string viewer_error_name(int error) {
  const text::File_Error e =
      error == base::NOT_REGULAR_FILE ? text::File_Error::Not_Regular : text::file_error_from_errno(error);
  // Three errors get names of the viewers' own; the rest keep the text layer's.
  switch (e) {
  case text::File_Error::Not_Found: return "Not_Exist";
  case text::File_Error::Permission: return "Permission_Denied";
  case text::File_Error::Too_Large: return "Invalid_File";
  default: return text::file_error_name(e);
  }
}

}
