/*
 * Paints a window's start page and turns clicks on it into commands. Nothing is kept between
 * frames: welcome_layout works out the main positions from the pane, font and logo sizes, and
 * draw_welcome then draws and hit-tests each item in one pass. Clicks are only noted while
 * drawing; the command, the removal from the recent list or the folder open follows once the clip
 * rectangle is popped, so the list does not change under the rows being drawn.
 */
#include "app/shell/welcome.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <imgui.h>

#include "app/commands/commands.h"
#include "app/workspace/history.h"
#include "app/shell/logo.h"
#include "app/shell/routing.h"
#include "app/workspace/workspace.h"
#include "platform/version.h"
#include "ui/widgets.h"

namespace app {

const std::array<Welcome_Tile, 4> welcome_tiles = {{
    {"\uEAF7", "Open Folder", "workbench.action.files.openFolder"},
    {"\uEA7F", "New File", "workbench.action.files.newUntitledFile"},
    {"\uEA85", "New Terminal", "workbench.action.terminal.new"},
    {"\uEA65", "Keyboard Shortcuts", "workbench.action.openGlobalKeybindings"},
}};

namespace {

const theme::Palette &pal() { return ui::look().palette; }

// Channel by channel, rounded to the nearest integer.
uint32_t mix(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
    // Each channel blends alone: 0x20 and 0x60 at t = 0.5 give 0x40. With t from 0 to 1 a channel
    // stays within its 8 bits and cannot spill into the next.
    out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

using ui::text_at;

// Inside the rectangle and the page's clip: what a short pane cuts off takes no pointer.
bool hovered(float x0, float y0, float x1, float y1) {
  ImVec2 m = ImGui::GetIO().MousePos;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 c0 = dl->GetClipRectMin(), c1 = dl->GetClipRectMax();
  x0 = std::max(x0, c0.x), y0 = std::max(y0, c0.y), x1 = std::min(x1, c1.x), y1 = std::min(y1, c1.y);
  // Right and bottom edges are excluded, so a point on the border of two adjoining rows belongs to
  // the lower one alone.
  return ImGui::IsWindowHovered() && m.x >= x0 && m.x < x1 && m.y >= y0 && m.y < y1;
}

// The parent of a folder with "~" for the home folder, shortened from the left to `max` points.
std::string parent_text(std::string_view path, float max) {
  size_t slash = path.rfind('/');
  std::string_view parent = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  // For "/srv" the part before the slash is empty, yet the parent is the root.
  if (slash == 0)
    parent = "/";
  const char *home = std::getenv("HOME");
  std::string t = tilde_path(parent, home ? home : "");
  if (ui::text_width(t) <= max)
    return t;
  // Drop whole characters from the left until "…" and the rest fit.
  size_t at = 0;
  // Each round drops one character; the inner loop steps over UTF-8 continuation bytes (10xxxxxx)
  // so that no cut splits one. "~/src/app" is tried as "…/src/app", then "…src/app", and in the
  // end as "…" alone, which is returned even if too wide.
  while (at < t.size()) {
    at++;
    while (at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) at++;
    std::string cut = "\u2026" + t.substr(at);
    if (ui::text_width(cut) <= max)
      return cut;
  }
  return "\u2026";
}

}

uint32_t link_colour(uint32_t rgb, bool hovered) { return hovered ? mix(rgb, pal().text, 0.4f) : rgb; }

bool link(ImDrawList *dl, std::string_view s, uint32_t rgb, float x, float y) {
  // An empty text gets zero width, so hovered fails and the link cannot be clicked.
  ImVec2 size = s.empty() ? ImVec2(0, ImGui::GetFontSize()) : ImGui::CalcTextSize(s.data(), s.data() + s.size());
  bool over = hovered(x, y, x + size.x, y + size.y);
  uint32_t c = link_colour(rgb, over);
  if (!s.empty())
    text_at(dl, x, y, c, s);
  if (!over)
    return false;
  dl->AddLine(ImVec2(x, y + size.y), ImVec2(x + size.x, y + size.y), ui::gui_color(c), 1);
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

Welcome_Layout welcome_layout(float x, float y, float w, float h, float f, float logo_height, size_t recent_count) {
  Welcome_Layout l;
  // Leaves 24 points a side, within 240 to 560: a width of 1000 gives 560 with 220 on each side,
  // while 200 gives 240, which overhangs the pane and is clipped by draw_welcome.
  l.column = std::clamp(w - 48, 240.0f, 560.0f);
  l.left = std::ceil(x + (w - l.column) / 2);
  l.rows = std::min(recent_count, WELCOME_RECENT_MAX);
  l.row = f + 10;
  // 116 + 12 is two rows of 58-point tiles and the gap between them, as draw_welcome draws them.
  l.height = f + (logo_height - 4) + 30 + 116 + 12;
  if (recent_count > 0)
    l.height += f + 28 + 10 + float(l.rows) * l.row;
  // 40 % of the spare height goes above: a page of 400 in a pane of 800 starts 160 down. With
  // little or no room to spare it starts 24 down.
  l.top = std::ceil(y + std::max((h - l.height) * 0.4f, 24.0f));
  l.version_y = l.top + (logo_height - 4) + 10;
  l.tiles_y = l.version_y + f + 24;
  l.heading_y = l.tiles_y + 156;
  l.first_row_y = l.heading_y + f + 10;
  return l;
}

std::string welcome_version(std::string_view version) {
  if (version == "dev")
    return std::string(version);
  return fmt::format("v{}", version);
}

void draw_welcome(App_Window *w, float x, float y, float width_, float height) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float f = ImGui::GetFontSize();
  std::vector<std::string_view> recent = other_recent(shared.recent_folders, w->folder);
  const float logo_height = logo_size().height;
  Welcome_Layout l = welcome_layout(x, y, width_, height, f, logo_height, recent.size());
  float L = l.left, c = l.column;
  const char *run = nullptr;
  // A pane shorter than the page (a tall bottom panel under it) cuts it off at its own edge.
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + width_, y + height), true);

  draw_logo(dl, L - 2, l.top - 2, ui::density());

  // Version line and the settings link.
  float vy = l.version_y;
  float vx = L + 86;
  std::string version = welcome_version(platform::bundle_version());
  text_at(dl, vx, vy, pal().subtext0, version);
  vx += ui::text_width(version);
  text_at(dl, vx, vy, pal().overlay0, " \u00B7 ");
  vx += ui::text_width(" \u00B7 ");
  if (link(dl, "Settings", pal().lavender, vx, vy))
    run = "workbench.action.openSettings";

  // Tiles: two columns, rows 70 points apart.
  float tiles_y = l.tiles_y;
  float tile_w = (c - 12) / 2;
  for (size_t i = 0; i < welcome_tiles.size(); i++) {
    const Welcome_Tile &t = welcome_tiles[i];
    float tx = L + float(i % 2) * (tile_w + 12), ty = tiles_y + float(i / 2) * 70;
    bool over = hovered(tx, ty, tx + tile_w, ty + 58);
    uint32_t fill, glyph, title;
    if (i == 0) {
      fill = over ? mix(pal().lavender, pal().text, 0.3f) : pal().lavender;
      glyph = title = pal().crust;
    } else if (over) {
      fill = pal().surface0, glyph = pal().text, title = pal().subtext1;
    } else {
      fill = mix(pal().base, pal().surface0, 0.55f), glyph = pal().subtext1, title = pal().overlay2;
    }
    dl->AddRectFilled(ImVec2(tx, ty), ImVec2(tx + tile_w, ty + 58), ui::gui_color(fill), 6);
    text_at(dl, tx + 14, ty + 11, glyph, t.glyph);
    text_at(dl, tx + 14, ty + 58 - 12 - f, title, t.title);
    if (over) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // `run` is read after the loop as a C string, which works because the commands are literals
      // in a static table.
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        run = t.command.data();
    }
  }

  // Recent folders.
  std::string open_path, drop_path;
  if (!recent.empty()) {
    float hy = l.heading_y;
    text_at(dl, L, hy, pal().overlay1, "Recent projects");
    if (recent.size() > WELCOME_RECENT_MAX) {
      std::string all = fmt::format("View all ({})", recent.size());
      if (link(dl, all, pal().overlay1, L + c - ui::text_width(all), hy))
        run = "workbench.action.openRecent";
    }
    float ry = l.first_row_y;
    for (size_t i = 0; i < l.rows; i++, ry += l.row) {
      std::string_view path = recent[i];
      bool over = hovered(L - 8, ry, L + c + 8, ry + l.row);
      float cross_w = ui::text_width("\u00D7");
      float cross_x = L + c - cross_w;
      // The cross's target spans the row's full height, from 4 points left of the glyph to the
      // row's right end.
      bool on_cross = over && hovered(cross_x - 4, ry, L + c + 8, ry + l.row);
      if (over) {
        dl->AddRectFilled(ImVec2(L - 8, ry), ImVec2(L + c + 8, ry + l.row), ui::gui_color(pal().surface0, 0.5f), 4);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      }
      float ty = ui::text_top(ry, l.row);
      std::string name = element_or_dot(path);
      text_at(dl, L, ty, over ? pal().text : pal().subtext1, name);
      float px = L + ui::text_width(name) + 12;
      // Under the pointer the path ends 12 points before the cross, so it may shorten on hover. If
      // a long name makes the room negative, parent_text returns "…".
      float room = (over ? cross_x - 12 : L + c) - px;
      text_at(dl, px, ty, pal().overlay1, parent_text(path, room));
      if (over) {
        text_at(dl, cross_x, ty, on_cross ? pal().text : pal().overlay1, "\u00D7");
        // `recent` holds views, so the path is copied before the list can change. A click sets one
        // of the two paths, not both.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
          (on_cross ? drop_path : open_path) = std::string(path);
      }
    }
  }
  dl->PopClipRect();

  if (run)
    run_command(w, run);
  // The list is shared by all windows, so the entry is removed by its path and the list is saved
  // straight away.
  if (!drop_path.empty()) {
    recent_drop(shared.recent_folders, drop_path);
    recent_save(shared.recent_folders, shared.session_base, "recent");
  }
  if (!open_path.empty())
    open_folder(w, open_path, {});
}

}
