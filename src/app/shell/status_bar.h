// The status bar: the 24-point strip at the bottom of a window. Left, the git branch, the problem
// counts, the modal-editing state, the running job and the cursor position or a picked colour;
// right, the active tab's indentation, encoding, line ending and language (or a viewer's items).
#pragma once
#include <string>
#include <string_view>

#include "app/documents/editor_status.h"

namespace app {

constexpr float STATUS_BAR_HEIGHT = 24;
constexpr int64_t STATUS_MESSAGE_NS = 8'000'000'000;  // how long a transient message is shown

// The record of one frame: the active tab's viewer fields, then the frame's own.
Status_Info status_record(App_Window *window, int64_t now);

// The texts of the left side.
std::string branch_text(std::string_view branch, int64_t behind, int64_t ahead);
std::string position_text(const Status_Info &s);
// "#RRGGBB", with the alpha as a percentage after it when the colour is not opaque.
std::string colour_text(uint32_t rgba);

// Shows a transient message in the window's status bar.
void status_message(App_Window *window, std::string_view text);

// Draws the bar at the bottom of the host window and runs its clicks.
void draw_status_bar(App_Window *window, const Status_Info &s);

}
