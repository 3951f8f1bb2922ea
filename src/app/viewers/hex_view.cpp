/*
 * Reads the head of a file into a Hex_View, draws it as rows of offset, byte pairs and decoded
 * characters, and turns the mouse into a byte selection. hex_load sets the bytes and lengths; each
 * frame draw_hex builds one Hex_Layout, and the scroll clamp, the row placement and the hit test
 * all work from it, so a click meets the byte drawn there. The selection is two byte indices in
 * either order, with an anchor of -1 meaning none. Settings are read again each frame, so the
 * setting commands just write the user's file and reload the other windows that share it.
 */
#include "app/viewers/hex_view.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory_resource>

#include <fmt/format.h>

#include "app/menus/context_menus.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "app/settings/apply_settings.h"
#include "app/settings/config_files.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/viewers/viewer_format.h"
#include "app/viewers/viewer_table.h"
#include "base/read_file.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr int SLOT_HEX = 11;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

constexpr Menu_Item HEX_WIDTHS[] = {
    {"orvex.hexEditor.bytesPerRow8", "8"},
    {"orvex.hexEditor.bytesPerRow16", "16"},
    {"orvex.hexEditor.bytesPerRow32", "32"},
};
constexpr Menu_Item HEX_MENU[] = {
    {"", "Bytes per Row", nullptr, "", HEX_WIDTHS, Menu_Item_Kind::Submenu},
    {"orvex.hexEditor.toggleDecodedText", "Show Decoded Text"},
};

struct Hex_Settings {
  int64_t per_row = 16;
  bool decoded = true;
};
// Only a number and a flag are copied out, so the result does not depend on the memory resource,
// which ends with this call. A width below 1 becomes 1 because the layout divides by it.
Hex_Settings hex_settings(App_Window *w) {
  std::pmr::monotonic_buffer_resource mem;
  config::Settings s = workspace_settings(w->workspace, mem);
  return {std::max<int64_t>(s.hexeditor_column_width, 1), s.hexeditor_show_decoded_text};
}

// Writes one setting into the user's settings file; every window that reads that file takes it at
// once (the writing window already has).
void write_hex_setting(App_Window *w, std::string_view key, std::string_view value) {
  // A failed write ends here, with no window reloaded.
  if (!set_user_setting(w, key, value))
    return;
  for (App_Window *other : shared.windows) {
    if (other == w || other->conf.config_dir != w->conf.config_dir)
      continue;
    look_activate(other);
    config_reload(other, config_bit(Config_File::User_Settings));
    if (other->platform)
      platform::stamp_activity(other->platform);
  }
  // The loop leaves the look of the last reloaded window active, so the writer's is put back
  // before its own work goes on.
  look_activate(w);
}

// Writes the high digit first, so 0x3F gives "3F". No terminator is added: callers pass the end
// pointer or write inside a longer string.
void hex_pair(char out[2], uint8_t b) {
  out[0] = HEX_DIGITS[b >> 4];
  out[1] = HEX_DIGITS[b & 15];
}

void text_in(ImDrawList *dl, ImFont *font, float size, uint32_t rgb, const char *begin, const char *end, double x,
             double y) {
  // Positions stay in double until here, after the scroll has been taken off, so the narrowing to
  // float only meets small on-screen values.
  const float d = ui::density();
  dl->AddText(font, size, ImVec2(ui::snap(float(x), d), ui::snap(float(y), d)), ui::gui_color(rgb), begin, end);
}

}

void hex_load(Hex_View &v) {
  // The old content goes first, so a read that brings nothing leaves length 0. draw_hex then shows
  // its message and hex_has_selection is false, even though the anchor is kept for a later
  // successful reload.
  v.bytes.reset();
  v.length = 0;
  v.size = 0;
  base::File_Head head = base::read_file_head(v.path, size_t(HEX_LIMIT));
  if (!head.bytes) {
    // Nothing was opened: the selection stays as it was.
    v.error = viewer_error_name(head.error);
    return;
  }
  v.size = head.size;
  v.length = int64_t(head.length);
  v.bytes = std::move(head.bytes);
  // Bytes and an error can arrive together. Both are kept, but draw_hex shows the message in place
  // of the grid while the error is set.
  v.error = head.error ? viewer_error_name(head.error) : std::string();
  // A file that ended before its size without an error is as long as what arrived: the note
  // about a cut file is for the bound only.
  if (!head.error && v.length < std::min(v.size, HEX_LIMIT))
    v.size = v.length;
  // An anchor of 900 in a file that shrank to 100 bytes becomes 99. At length 0 both ends become
  // -1, which for the anchor means no selection.
  v.anchor = std::min(v.anchor, v.length - 1);
  v.cursor = std::min(v.cursor, v.length - 1);
}

std::string hex_selection_text(const Hex_View &v) {
  if (!hex_has_selection(v))
    return {};
  const int64_t lo = std::clamp<int64_t>(std::min(v.anchor, v.cursor), 0, v.length - 1);
  const int64_t hi = std::clamp<int64_t>(std::max(v.anchor, v.cursor), 0, v.length - 1);
  // Three characters per byte less the last blank: bytes 3 to 5 need 3 × 3 - 1 = 8. The string
  // starts as all blanks and the pairs overwrite every first and second character, which leaves
  // the separators in place.
  std::string out(size_t(hi - lo + 1) * 3 - 1, ' ');
  for (int64_t i = lo; i <= hi; i++) hex_pair(&out[size_t(i - lo) * 3], v.bytes[size_t(i)]);
  return out;
}

Hex_Layout hex_layout(const Hex_View &v, float left, float top, float right, float bottom, float font_size, float cell,
                      int64_t per_row, bool decoded) {
  Hex_Layout l;
  l.left = left, l.top = top, l.right = right, l.bottom = bottom;
  l.row_height = std::round(font_size * 1.5f);
  l.cell = cell;
  l.per_row = std::max<int64_t>(per_row, 1);
  l.decoded = decoded;
  l.grid_top = top + 6 + l.row_height;
  l.offset_x = left + 8;
  // Ten cells hold the eight offset digits and a gap of two. Each byte then takes three cells, two
  // digits and a blank, so at 16 per row the decoded column starts 49 cells after the first pair.
  l.hex_x = left + 8 + 10 * cell;
  l.decoded_x = l.hex_x + float(3 * l.per_row + 1) * cell;
  // Rounds up, so 17 bytes at 16 per row make 2 rows and an empty file makes none.
  l.rows = (v.length + l.per_row - 1) / l.per_row;
  l.cut = v.length < v.size;
  // A cut file gets two more rows, one blank and one for the note, which draw_hex places at row
  // index rows + 1.
  l.content = double(l.row_height) * double(l.rows + (l.cut ? 2 : 0)) + 6;
  l.visible = double(bottom) - double(l.grid_top);
  return l;
}

double hex_clamp_scroll(const Hex_Layout &l, double scroll) {
  return std::clamp(scroll, 0.0, std::max(l.content - l.visible, 0.0));
}

double hex_row_top(const Hex_Layout &l, double scroll, int64_t row) {
  const double h = l.row_height;
  // Only the part of the scroll inside the first row shifts the rows. With rows of 21 and a scroll
  // of 50, first is 2 and the remainder 8, so row 2 starts 8 above grid_top and row 3 starts 13
  // below it.
  const double first = std::floor(scroll / h);
  return double(l.grid_top) - (scroll - first * h) + double(row - int64_t(first)) * h;
}

int64_t hex_byte_at(const Hex_View &v, const Hex_Layout &l, float x, float y) {
  if (v.length <= 0 || l.row_height <= 0 || l.cell <= 0)
    return -1;
  // Counted from the top of the content, not of the pane, so a point above grid_top can still meet
  // a row that is scrolled out.
  const double row = std::floor((double(y) - l.grid_top + v.scroll) / l.row_height);
  const double w = l.cell;
  double column;
  if (l.decoded && x >= l.decoded_x - w / 2)
    column = std::floor((x - l.decoded_x + w / 2) / (2 * w));
  else if (x >= l.hex_x - w / 2)
    column = std::floor((x - l.hex_x + w / 2) / (3 * w));
  else
    return -1;
  if (row < 0 || column < 0)
    return -1;
  // The column is held to the row and the index to the file, so a point below the last row gives
  // the last byte. Clamping in double before the cast keeps a far-off point from overflowing the
  // integer.
  const double index = std::min(column, double(l.per_row - 1)) + row * double(l.per_row);
  return int64_t(std::clamp(index, 0.0, double(v.length - 1)));
}

std::string hex_cut_note(const Hex_View &v) {
  return fmt::format("Showing the first {} MiB of {} bytes.", HEX_LIMIT >> 20, thousands(v.size));
}

Hex_Input draw_hex(App_Window *w, Tab *tab, float x, float y, float width, float height) {
  Hex_Input input;
  Hex_View &v = *tab->hex;
  const theme::Palette &p = ui::look().palette;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImGuiIO &io = ImGui::GetIO();
  const ImVec2 m = io.MousePos;
  const bool hovered =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows) &&
      m.x >= x && m.x < x + width && m.y >= y && m.y < y + height;
  const Hex_Settings settings = hex_settings(w);
  ImFont *font = tab->view.font ? tab->view.font : platform::gui_shared.mono;
  ImFont *bold = tab->view.fonts[2] ? tab->view.fonts[2] : font;
  const float size = tab->view.size > 0 ? tab->view.size : 14.0f;
  const float cell = font ? font->CalcTextSizeA(size, FLT_MAX, 0, "0").x : size * 0.6f;
  Hex_Layout l = hex_layout(v, x, y, x + width, y + height, size, cell, settings.per_row, settings.decoded);
  const float h = l.row_height;
  v.layout = l;

  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(p.base));
  // The settings button, drawn in every state, in the interface font that carries the icons.
  if (ui::glyph_button(dl, "\uEB51", l.offset_x, y + 6 + (h - 20) / 2)) {
    input.menu = Hex_Menu::Settings;
    input.activate = true;
  }
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    input.activate = true;
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    input.activate = true;
    input.menu = Hex_Menu::Text;
  }

  ImGui::PushFont(font, size);
  const float text_dy = ui::text_top(0, h);
  // This path returns early, so it has to pop the font itself. It also ends a drag, because the
  // release is handled further down.
  if (!v.error.empty() || v.length == 0) {
    std::string message =
        v.error.empty() ? std::string("The file is empty.") : fmt::format("Could not read {}: {}", v.path, v.error);
    text_in(dl, font, size, p.overlay1, message.data(), message.data() + message.size(), x + 16, y + h + 12 + text_dy);
    v.dragging = false;
    ImGui::PopFont();
    return input;
  }

  // The wheel, then the clamp, then the left button on the scrolled grid.
  if (hovered && io.MouseWheel != 0)
    v.scroll -= double(io.MouseWheel) * 3 * h;
  // Clamped even without a wheel move, since the pane, the bytes per row or the file may have
  // changed since the last frame.
  v.scroll = hex_clamp_scroll(l, v.scroll);
  const float bar_x = l.right - HEX_SCROLLBAR_WIDTH;
  // The header and the scrollbar strip are left out, so clicks there do not touch the selection.
  if (hovered && m.y >= l.grid_top && m.x < bar_x && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    const int64_t at = hex_byte_at(v, l, m.x, m.y);
    if (at < 0) {
      v.anchor = -1;
    } else {
      // Shift keeps the old anchor and moves only the cursor; without an anchor it acts as a plain
      // click.
      const bool extend = io.KeyShift && v.anchor >= 0;
      v.cursor = at;
      if (!extend)
        v.anchor = at;
    }
    v.dragging = true;
  }
  // A drag does not need the pointer to be over the pane: it goes on outside until the button is
  // up, and a point that meets no byte leaves the cursor where it was.
  if (v.dragging) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      const int64_t at = hex_byte_at(v, l, m.x, m.y);
      if (at >= 0)
        v.cursor = at;
    } else {
      v.dragging = false;
    }
  }

  // The header: byte numbers and "Decoded Text" in the bold face.
  const float header_y = y + 6 + text_dy;
  char pair[2];
  for (int64_t i = 0; i < l.per_row; i++) {
    // The number is cut to one byte, so in rows wider than 256 the column labels start again at
    // 00.
    hex_pair(pair, uint8_t(i));
    text_in(dl, bold, size, p.mauve, pair, pair + 2, l.hex_x + 3 * cell * float(i), header_y);
  }
  if (l.decoded) {
    static constexpr std::string_view DECODED = "Decoded Text";
    text_in(dl, bold, size, p.mauve, DECODED.data(), DECODED.data() + DECODED.size(), l.decoded_x, header_y);
  }

  // The rows in view, placed from the first visible one.
  dl->PushClipRect(ImVec2(x, l.grid_top), ImVec2(x + width, y + height), true);
  const double dev = ui::density();
  // Rounds to whole device pixels, so the selection fills of neighbouring rows meet at one edge:
  // at density 1.5, 10.3 becomes 15 / 1.5 = 10.
  const auto px = [&](double value) { return float(std::round(value * dev) / dev); };
  const int64_t lo = v.anchor >= 0 ? std::min(v.anchor, v.cursor) : -1;
  // With no anchor, hi stays below lo and below every row's start, so no row passes the s0 <= s1
  // test.
  const int64_t hi = v.anchor >= 0 ? std::max(v.anchor, v.cursor) : -2;
  // Starts at the first visible row and stops below the pane, so the work follows the pane's
  // height and not the file's.
  for (int64_t r = std::max<int64_t>(int64_t(std::floor(v.scroll / h)), 0); r < l.rows; r++) {
    const double top = hex_row_top(l, v.scroll, r);
    if (top > l.bottom)
      break;
    const int64_t start = r * l.per_row, end = std::min(start + l.per_row, v.length);
    // The part of the selection in this row: for bytes 20 to 40 at 16 per row, row 1 fills 20 to
    // 31 and row 2 fills 32 to 40.
    const int64_t s0 = std::max(lo, start), s1 = std::min(hi, end - 1);
    if (s0 <= s1) {
      const double i0 = double(s0 - start), i1 = double(s1 - start);
      const uint32_t fill = ui::gui_color(p.surface1);
      // The fill reaches half a cell past the digits on both sides, the same zones hex_byte_at
      // uses.
      dl->AddRectFilled(ImVec2(px(l.hex_x + 3 * cell * i0 - cell / 2), px(top)),
                        ImVec2(px(l.hex_x + 3 * cell * i1 + 2.5 * cell), px(top + h)), fill);
      if (l.decoded)
        dl->AddRectFilled(ImVec2(px(l.decoded_x + 2 * cell * i0 - cell / 2), px(top)),
                          ImVec2(px(l.decoded_x + 2 * cell * i1 + 1.5 * cell), px(top + h)), fill);
    }
    // Room for the 16 digits of the widest 64-bit value and the terminator.
    char offset[17];
    const int n = std::snprintf(offset, sizeof offset, "%08llX", static_cast<unsigned long long>(start));
    text_in(dl, font, size, p.overlay1, offset, offset + n, l.offset_x, top + text_dy);
    for (int64_t i = start; i < end; i++) {
      const uint8_t b = v.bytes[size_t(i)];
      const float column = float(i - start);
      hex_pair(pair, b);
      text_in(dl, font, size, p.text, pair, pair + 2, l.hex_x + 3 * cell * column, top + text_dy);
      if (!l.decoded || b == 0x20)
        continue;
      // 0x21 to 0x7E show as themselves. Other bytes show a dot in a dimmer colour, which sets
      // them apart from a real 0x2E.
      const bool printable = b > 0x20 && b < 0x7F;
      const char c = printable ? char(b) : '.';
      text_in(dl, font, size, printable ? p.text : p.surface2, &c, &c + 1, l.decoded_x + 2 * cell * column,
              top + text_dy);
    }
  }
  if (l.cut) {
    const std::string note = hex_cut_note(v);
    text_in(dl, font, size, p.overlay1, note.data(), note.data() + note.size(), l.offset_x,
            hex_row_top(l, v.scroll, l.rows + 1) + text_dy);
  }
  dl->PopClipRect();
  ImGui::PopFont();

  // Drawn after the rows, so a move of the bar shows from the next frame. The scroll is
  // overwritten only on a change, which keeps the bar's float from rounding the double each frame.
  const ui::Scrollbar_Result bar =
      ui::draw_scrollbar(v.scrollbar, dl, nullptr, 0, 0, bar_x, l.grid_top, HEX_SCROLLBAR_WIDTH,
                         std::max(l.bottom - l.grid_top, 0.0f), float(v.scroll), float(l.visible), float(l.content));
  if (bar.changed)
    v.scroll = hex_clamp_scroll(l, bar.position);
  return input;
}

std::vector<platform::Menu_Row> build_hex_menu(App_Window *w) {
  Menu_State &state = menu_state_of(w);
  menu_actions_clear(state, SLOT_HEX);
  std::vector<platform::Menu_Row> rows;
  add_menu_items(w, SLOT_HEX, HEX_MENU, key_context(w), rows);
  return rows;
}

void show_hex_menu(App_Window *w, Tab *tab, Hex_Menu menu) {
  if (menu == Hex_Menu::Settings)
    popup_menu(w, build_hex_menu(w));
  else if (menu == Hex_Menu::Text)
    show_text_menu(w, 1, tab->hex && hex_has_selection(*tab->hex));
}

void hex_attach(Tab *tab) {
  // A second attach keeps the loaded view with its scroll and selection.
  if (tab->hex)
    return;
  tab->hex.reset(new Hex_View);
  tab->hex->path = tab->viewer_path;
  hex_load(*tab->hex);
}

void hex_detach(Tab *tab) { tab->hex.reset(); }

void Tab_Free::operator()(Hex_View *view) const { delete view; }

// The hex view has the keyboard as the text does: its copy is the editor's command.
const Viewer_Ops hex_viewer = {
    .held = [](const Tab *tab) { return tab->hex != nullptr; },
    .attach = hex_attach,
    .detach = hex_detach,
    .reload = [](Tab *tab) { hex_load(*tab->hex); },
    .hidden = nullptr,
    .draw =
        [](App_Window *w, Tab *tab, bool focused, float x, float y, float width, float height) {
          tab->view_focused = focused;
          // The menu choice passes through the viewer table as a plain number, and the menu entry
          // below casts it back to Hex_Menu.
          const Hex_Input input = draw_hex(w, tab, x, y, width, height);
          return Viewer_Input{input.activate, uint8_t(input.menu)};
        },
    .menu = [](App_Window *w, Tab *tab, uint8_t menu) { show_hex_menu(w, tab, Hex_Menu(menu)); },
};

void hex_set_bytes_per_row(App_Window *w, int64_t bytes) {
  write_hex_setting(w, "hexeditor.columnWidth", std::to_string(bytes));
}

void hex_toggle_decoded_text(App_Window *w) {
  write_hex_setting(w, "hexeditor.showDecodedText", hex_settings(w).decoded ? "false" : "true");
}

}
