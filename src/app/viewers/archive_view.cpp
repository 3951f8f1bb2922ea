// The archive browser drawn in its pane: the header with the archive's figures and its bar of bytes
// by kind, the toolbar, the sortable list with its selection and drag source, the floating pill and
// the password and conflict sheets.
#include "app/viewers/archive_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/menus/context_menus.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/viewers/viewer_format.h"
#include "app/viewers/viewer_table.h"
#include "app/workspace/workspace.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/reveal.h"
#include "platform/window.h"
#include "ui/format.h"
#include "ui/scrollbar.h"
#include "ui/widgets.h"

namespace app {

// On each frame draw_archive first brings the Archive_View up to date, taking in listed entries,
// polling the extraction and rebuilding the rows, and then draws it from top to bottom. The header
// answers the y where the toolbar or the empty state starts, and the toolbar's height places the
// list. The pill and then a sheet are drawn over them, so the order of drawing decides what lies
// on top. Every part reads and changes the same view: a click that affects the rows marks them
// dirty for the next frame's rebuild, and larger actions go out as commands.
const std::array<std::string_view, 5> ARC_FORMAT_NAMES = {"Archive", "ZIP archive", "Tar archive", "7-Zip archive",
                                                          "RAR archive"};
// Both name tables are indexed by an enum's numeric value, so their order has to follow the enums.
// arc_format_label clamps the index, which means a value beyond a table shows that table's last
// name instead of reading past its end.
const std::array<std::string_view, 6> ARC_FILTER_NAMES = {"", "gzip", "bzip2", "xz", "lzma", "zstd"};

namespace {

using archive::Entry_Kind;

// The slot of the window's menu state that holds this menu's actions. show_archive_menu empties it
// before each use and fills it again.
constexpr int SLOT_ARCHIVE = 14;
constexpr float FS = 13;  // the interface font's size
constexpr float MARGIN = 24, HEADER_ROW = 24, SCROLLBAR = 14;

// Glyphs of the icon font.
constexpr uint32_t GLYPH_LOCK = 0xEA75, GLYPH_WARNING = 0xEA6C, GLYPH_ERROR = 0xEA87, GLYPH_SEARCH = 0xEA6D,
                   GLYPH_TREE = 0xEB86, GLYPH_FLAT = 0xEB84, GLYPH_COLLAPSE = 0xEAC5, GLYPH_EXTRACT = 0xEAC2,
                   GLYPH_STOP = 0xEAD7, GLYPH_CLOSE = 0xEA76, GLYPH_COPY = 0xEBCC, GLYPH_UP = 0xEAA1,
                   GLYPH_DOWN = 0xEA9A;

// Counts up and is never reset, so an id is not used twice in a run. A drag payload naming a view
// that has since closed therefore finds nothing instead of a newer view, and 0 is never given out.
uint64_t next_view_id = 1;

const theme::Palette &pal() { return ui::look().palette; }
uint32_t col(uint32_t rgb, int alpha = 255) { return ui::gui_color(rgb, float(alpha) / 255.0f); }

// Falls back to ImGui's current font while the shared one is absent. The bold font falls back
// through this function, so a missing bold face gives regular titles.
ImFont *regular_font() { return platform::gui_shared.font ? platform::gui_shared.font : ImGui::GetFont(); }
ImFont *title_font() { return platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : regular_font(); }

float width_of(ImFont *font, float size, std::string_view t) {
  return font ? font->CalcTextSizeA(size, FLT_MAX, 0, t.data(), t.data() + t.size()).x : 0.0f;
}

// Text with its top at y.
void text(ImDrawList *dl, ImFont *font, float size, uint32_t colour, std::string_view t, float x, float y) {
  if (!t.empty())
    ui::add_text_px(dl, font, colour, t, size, x, y);
}

// Text cut with an ellipsis to a width, in a font and size.
std::string cut(ImFont *font, float size, std::string_view t, float max_width) {
  // ui::ellipsize is given no font, so the font and size to measure with are pushed around the
  // call. Callers pass differences of edges that go negative in a narrow pane, which is why the
  // width is held at 0 or more.
  ImGui::PushFont(font, size);
  std::string out = ui::ellipsize(t, std::max(max_width, 0.0f));
  ImGui::PopFont();
  return out;
}

void glyph(ImDrawList *dl, uint32_t code, uint32_t colour, float x, float y, float size) {
  icons::draw_code_point(dl, code, colour, x, y, size);
}

// The result points into filter_buf and changes with it, so copy it if it must outlast an edit.
// The length is bounded by the buffer's size, even if no terminator is found.
std::string_view filter_text(const Archive_View &v) {
  return {v.filter_buf, strnlen(v.filter_buf, sizeof v.filter_buf)};
}

// The frame's view of the mouse: nothing is hovered or clicked while a sheet is shown.
struct Mouse {
  ImVec2 pos;
  bool in_pane = false;
  bool blocked = false;
};

}

// Puts the container before the outer compression, as in "Tar archive, gzip-compressed". Without
// an outer filter the container's name stands alone.
std::string arc_format_label(const Archive_View &v) {
  const std::string_view format = ARC_FORMAT_NAMES[std::min<size_t>(size_t(v.format), ARC_FORMAT_NAMES.size() - 1)];
  if (v.compression == archive::Filter::None)
    return std::string(format);
  return fmt::format("{}, {}-compressed", format,
                     ARC_FILTER_NAMES[std::min<size_t>(size_t(v.compression), ARC_FILTER_NAMES.size() - 1)]);
}

// The item count adds files and folders. The root is in neither total, so an archive holding one
// folder with two files reports 3 items.
std::vector<std::string> archive_status(const Archive_View &v) {
  return {arc_format_label(v), fmt::format("{} items", thousands(v.tree.files + v.tree.folders)),
          file_size_label(v.disk_size)};
}

// The states are tested in order: still running, then stopped by the user, then complete. A
// stopped listing is also a done one, so testing for completion first would present partial totals
// as the whole archive. While it runs, the bytes read are loaded with relaxed order, since the
// number is only displayed and no other data depends on it; without a job it counts as 0.
std::string arc_header_line(const Archive_View &v) {
  if (!v.listing_done)
    return fmt::format("Reading\u2026  {} entries so far \u00b7 {} of {}", thousands(v.taken),
                       file_size_label(v.list_job ? v.list_job->listing.bytes_read.load(std::memory_order_relaxed) : 0),
                       file_size_label(v.disk_size));
  if (v.stopped)
    return fmt::format("{} \u00b7 stopped after {} entries", arc_format_label(v), thousands(v.taken));
  return fmt::format("{} \u00b7 {} {} in {} {}", arc_format_label(v), thousands(v.tree.files),
                     v.tree.files == 1 ? "file" : "files", thousands(v.tree.folders),
                     v.tree.folders == 1 ? "folder" : "folders");
}

// Answers the share of the uncompressed size that the archive saves, or -1 when no honest figure
// exists: the listing is unfinished, stopped or failed, there are no files or bytes, or the
// archive is not smaller than its contents. With 25 bytes on disk for 100 unpacked it gives 75.
// Fractions are cut off, so 1 byte for 3 gives 66, and a saving under one percent gives 0, which
// the header still shows.
int64_t arc_saved_percent(const Archive_View &v) {
  const int64_t total = v.tree.nodes.empty() ? 0 : v.tree.nodes[0].size;
  if (!v.listing_done || v.tree.files <= 0 || total <= 0 || v.disk_size >= total || !v.error.empty() || v.stopped)
    return -1;
  return int64_t(100 - double(v.disk_size) * 100 / double(total));
}

// A single selected node is named, anything else is counted. The index is checked against the tree
// before it is used, so a stale one falls through to the count.
std::string arc_drag_label(const Archive_View &v) {
  if (v.selection.size() == 1 && size_t(v.selection.begin()->first) < v.tree.nodes.size())
    return std::string(v.tree.nodes[size_t(v.selection.begin()->first)].name());
  return fmt::format("{} items", v.selection.size());
}

// Scans the rows from the top, so the cost grows with the list. The result is -1 for a node that
// exists but has no row, as under a collapsed folder or when filtered out, and callers have to
// handle that. The index holds only until the rows are rebuilt.
int64_t arc_row_of(const Archive_View &v, int32_t node) {
  if (node < 0)
    return -1;
  for (size_t i = 0; i < v.rows.size(); i++)
    if (v.rows[i].node == node)
      return int64_t(i);
  return -1;
}

// Finds the first row touched by the scroll position, counts whole rows from it, then takes off
// the part already scrolled past. With the scroll at 2.5 rows, first is 2, so row 2 starts half a
// row above rows_top and row 3 half a row below it. The sum is done in double so that a long list
// doesn't lose fractions of a pixel on the way.
double arc_row_top(float rows_top, float scroll, int64_t row) {
  const double s = double(scroll);
  const int64_t first = int64_t(std::floor(s / ARC_ROW));
  return double(rows_top) + double(row - first) * ARC_ROW - (s - double(first) * ARC_ROW);
}

// What a double click on a row does: a folder flips its expansion and anything else is opened.
// Node 0 is the root, which has no row, and -1 means no node, so both are refused along with
// indexes past the tree. A folder in the flat list does nothing, since there is no nesting to open
// there.
void arc_activate(App_Window *w, Archive_View &v, int32_t node) {
  if (node <= 0 || size_t(node) >= v.tree.nodes.size())
    return;
  if (v.tree.nodes[size_t(node)].kind == Entry_Kind::Dir) {
    if (!v.flat)
      arc_toggle(v, node);
    return;
  }
  arc_open_entry(w, v, node);
}

// Replaces the selection with all rows between the two nodes, both ends included and in either
// order. The range is one of visible rows, so its content depends on the current sorting, filter
// and expansion. If either end has no row, the selection stays as it was.
void arc_select_range(Archive_View &v, int32_t from, int32_t to) {
  int64_t a = arc_row_of(v, from), b = arc_row_of(v, to);
  if (a < 0 || b < 0)
    return;
  if (a > b)
    std::swap(a, b);
  v.selection.clear();
  for (int64_t i = a; i <= b; i++) v.selection[v.rows[size_t(i)].node] = true;
}

// Moves the cursor by rows and stops at the ends: from row 2, a delta of -5 lands on row 0. A
// cursor without a row starts at row 0 whatever the delta. When extending, the anchor stays put so
// that later moves grow or shrink the same range; a plain move brings the anchor along. The
// scrolling itself waits for draw_arc_grid, which knows the list's height.
void arc_move(Archive_View &v, int delta, bool extend) {
  if (v.rows.empty())
    return;
  const int64_t at = arc_row_of(v, v.cursor);
  const int64_t row = at < 0 ? 0 : std::clamp<int64_t>(at + delta, 0, int64_t(v.rows.size()) - 1);
  v.cursor = v.rows[size_t(row)].node;
  if (extend && v.anchor >= 0) {
    arc_select_range(v, v.anchor, v.cursor);
  } else {
    v.selection.clear();
    v.selection[v.cursor] = true;
    v.anchor = v.cursor;
  }
  v.reveal_cursor = true;
}

namespace {

// The browser's button; true when clicked while enabled.
bool arc_button(ImDrawList *dl, const char *id, std::string_view label, uint32_t icon, bool primary, bool quiet,
                bool enabled, float x, float y) {
  // The width formed here has to match arc_button_width, with which callers place the button: the
  // label, 10 pixels on each side, and 22 for a 16-pixel icon with its gap. A change to one
  // without the other makes neighbouring controls overlap or drift apart.
  const theme::Palette &p = pal();
  ImFont *font = regular_font();
  const float w = width_of(font, FS, label) + 20 + (icon ? 22 : 0), h = 26;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h)) && enabled;
  const bool hovered = enabled && ImGui::IsItemHovered();
  // A fill of 0 means that no background is drawn. That is how a quiet button stays bare until it
  // is hovered.
  uint32_t fill = 0, ink = col(p.overlay0);
  if (enabled) {
    if (primary)
      fill = col(p.mauve, hovered ? 0x4d : 0x33), ink = col(p.mauve);
    else if (quiet)
      fill = hovered ? col(p.surface0) : 0, ink = col(hovered ? p.text : p.subtext0);
    else
      fill = col(hovered ? p.surface1 : p.surface0), ink = col(p.text);
  } else if (!quiet) {
    fill = col(p.surface0, 0x80);
  }
  if (fill)
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), fill, 6);
  float tx = x + 10;
  if (icon) {
    glyph(dl, icon, ink, tx, y + 5, 16);
    tx += 22;
  }
  text(dl, font, FS, ink, label, tx, ui::text_top(y, h));
  return clicked;
}

float arc_button_width(std::string_view label, bool icon) {
  return width_of(regular_font(), FS, label) + 20 + (icon ? 22 : 0);
}

void draw_arc_empty_centred(ImDrawList *dl, ImFont *font, float size, uint32_t colour, std::string_view t, float cx,
                            float y) {
  text(dl, font, size, colour, t, cx - width_of(font, size, t) / 2, y);
}

// The header; answers the y of its closing line.
float draw_arc_header(ImDrawList *dl, Archive_View &v, const Mouse &m, float left, float top, float width) {
  const theme::Palette &p = pal();
  ImFont *font = regular_font(), *title = title_font();
  const float right = left + width, y = top + 20;
  // Needs the root to exist, which draw_archive ensures before it calls. The root's size is the
  // sum of all files listed so far.
  const Arc_Node &root = v.tree.nodes[0];
  const std::string name = arc_last_component(v.path);
  const float d = ui::density();
  icons::draw(dl, uint16_t(icons::for_file(name) & 0xffff), 0, ui::snap(left + 24, d), ui::snap(y, d), 40, d);
  const float title_size = FS * 1.35f;

  const std::string line = arc_header_line(v);
  const bool running = !v.listing_done;

  // The right side first: the texts on the left are cut before it.
  float right_edge = right - 24;
  if (running) {
    const float bw = arc_button_width("Stop", true);
    right_edge -= bw;
    ImGui::BeginDisabled(m.blocked);
    if (arc_button(dl, "##arc-stop", "Stop", GLYPH_STOP, false, false, !m.blocked, right_edge, y + 7))
      arc_list_stop(v);
    ImGui::EndDisabled();
  } else if (v.tree.files > 0) {
    struct Figure {
      std::string value;
      std::string_view label;
      uint32_t colour;
    };
    std::vector<Figure> figures;
    // The figures are drawn from the right edge leftwards in the order they are added, so Saved
    // ends up outermost and Uncompressed is the first to go when room is short.
    if (const int64_t saved = arc_saved_percent(v); saved >= 0)
      figures.push_back({fmt::format("{}%", saved), "Saved", p.green});
    figures.push_back({file_size_label(v.disk_size), "On disk", p.text});
    figures.push_back({file_size_label(root.size), "Uncompressed", p.text});
    // A figure that would leave the title less than this gives way, with those left of it.
    constexpr float TITLE_MIN = 120;
    float x = right - 24;
    for (const Figure &f : figures) {
      const float vw = width_of(font, FS * 1.3f, f.value), lw = width_of(font, FS * 0.88f, f.label);
      const float fw = std::max(vw, lw);
      // This is the width the title would be left with after the figure. In a 500-pixel view at
      // left 0 with figures 60 wide, x starts at 476 and the first test is 380 against 200. The
      // next two give 292 and 204, so all three fit; x ends at 212, which leaves the title 212 - 8
      // - 80 = 124 pixels.
      if (x - fw - 28 - 8 < left + 80 + TITLE_MIN)
        break;
      text(dl, font, FS * 1.3f, col(f.colour), f.value, x - vw, y + 2);
      text(dl, font, FS * 0.88f, col(p.overlay1), f.label, x - lw, y + 2 + FS * 1.3f * 1.3f);
      // The first number of a recorded text says what it is: 0 to 2 are the list's columns, 3 the
      // title block, 4 a figure and 5 a legend entry. draw_archive empties the records at the
      // start of each frame, so they describe the frame being drawn.
      v.texts.push_back({4, x - fw, y, x, y + 48});
      x -= fw + 28;
    }
    right_edge = x;
  }
  const std::string shown_name = cut(title, title_size, name, right_edge - 8 - (left + 80));
  const std::string shown_line = cut(font, FS, line, right_edge - 8 - (left + 80));
  text(dl, title, title_size, col(p.text), shown_name, left + 80, y);
  text(dl, font, FS, col(p.subtext0), shown_line, left + 80, y + title_size * 1.45f);
  const float title_w = std::max(width_of(title, title_size, shown_name), width_of(font, FS, shown_line));
  if (title_w > 0)
    v.texts.push_back({3, left + 80, y, left + 80 + title_w, y + 48});

  float bottom = y + 48;
  // The bar waits for the end of the listing, because the shares would keep shifting while entries
  // arrive. The size test also keeps the division by the root's size from being one by zero.
  if (v.listing_done && root.size > 0) {
    const float bx0 = left + 80, bx1 = right - 24, bw = std::max(bx1 - bx0, 0.0f), by = bottom + 4;
    float x = bx0;
    for (int c = 0; c < ARC_CATEGORIES; c++) {
      const int64_t bytes = v.tree.category_bytes[size_t(c)];
      if (bytes <= 0)
        continue;
      // Each segment gives up 2 pixels of its share for the gap after it: a quarter of a 400-pixel
      // bar is drawn 98 wide and takes up 100. A tiny category still gets 2 pixels, which can push
      // the total past the bar's end, so the right edge is clamped to bx1 when drawn.
      const float seg = std::max(bw * float(double(bytes) / double(root.size)) - 2, 2.0f);
      dl->AddRectFilled(ImVec2(x, by), ImVec2(std::min(x + seg, bx1), by + 6), col(p.*ARC_CATEGORY_COLORS[size_t(c)]),
                        3);
      x += seg + 2;
    }
    const float ly = by + 6 + 16, ls = FS * 0.92f;
    x = bx0;
    // The entries in order, as many as fit.
    for (int c = 0; c < ARC_CATEGORIES; c++) {
      const int64_t bytes = v.tree.category_bytes[size_t(c)];
      if (bytes <= 0)
        continue;
      const std::string_view t = ARC_CATEGORY_NAMES[size_t(c)];
      const std::string size = file_size_label(bytes);
      const float tw = width_of(font, ls, t), entry = 14 + tw + 6 + width_of(font, ls, size);
      if (x + entry > bx1)
        break;
      v.texts.push_back({5, x, ly, x + entry, ly + 16});
      dl->AddRectFilled(ImVec2(x, ly + 3), ImVec2(x + 8, ly + 11), col(p.*ARC_CATEGORY_COLORS[size_t(c)]), 2);
      text(dl, font, ls, col(p.subtext0), t, x + 14, ly);
      text(dl, font, ls, col(p.overlay1), size, x + 14 + tw + 6, ly);
      x += entry + 20;
    }
    bottom = ly + 22;
  }
  // An error after some files were read is a warning above a usable list. An error without any
  // files is told by draw_arc_empty instead.
  if (!v.error.empty() && v.tree.files > 0) {
    glyph(dl, GLYPH_WARNING, col(p.peach), left + 24, bottom + 2, 14);
    const std::string warn = fmt::format("Only part of this archive could be read: {}", v.error);
    text(dl, font, FS, col(p.peach), cut(font, FS, warn, right - 24 - (left + 44)), left + 44, bottom);
    bottom += 22;
  }
  const float line_y = std::floor(bottom + 8);
  dl->AddRectFilled(ImVec2(left, line_y), ImVec2(right, line_y + 1), col(p.surface0));
  if (running) {
    // The phase f runs from 0 to 1 every 1.4 seconds and comes from the clock, so the speed
    // doesn't depend on the frame rate. The band is 0.4 of the width and travels 1.4 widths, from
    // just outside the left edge to just outside the right. In a view 1000 wide, f = 0.5 puts its
    // left end 300 pixels in. The pane's clip rectangle cuts off what sticks out, and draw_archive
    // keeps asking for frames while the listing runs.
    const double f = std::fmod(double(platform::now_ns()) / 1.4e9, 1.0);
    const float sw = 0.4f * width, sx = left - sw + 1.4f * width * float(f);
    const uint32_t clear = col(p.mauve, 0), accent = col(p.mauve);
    dl->AddRectFilledMultiColor(ImVec2(sx, line_y - 0.5f), ImVec2(sx + sw / 2, line_y + 1.5f), clear, accent, accent,
                                clear);
    dl->AddRectFilledMultiColor(ImVec2(sx + sw / 2, line_y - 0.5f), ImVec2(sx + sw, line_y + 1.5f), accent, clear,
                                clear, accent);
  }
  return line_y;
}

void draw_arc_empty(App_Window *w, ImDrawList *dl, Archive_View &v, const Mouse &m, float left, float line_y,
                    float width, float bottom) {
  // Shown while the tree holds nothing but its root, which has three causes: the archive could not
  // be read, it is empty, or no entry has arrived yet. The error has to be tested before the plain
  // end of the listing, since a failed listing is done too and would otherwise be called empty.
  const theme::Palette &p = pal();
  ImFont *font = regular_font();
  const float cx = left + width / 2;
  // The message sits at 35 percent of the free height but at most 160 pixels down: 300 pixels of
  // room place it 105 down, 600 place it 160 down.
  float y = line_y + std::min((bottom - line_y) * 0.35f, 160.0f);
  if (v.listing_done && !v.error.empty()) {
    dl->AddRectFilled(ImVec2(cx - 22, y), ImVec2(cx + 22, y + 44), col(p.red, 0x24), 12);
    glyph(dl, GLYPH_ERROR, col(p.red), cx - 10, y + 12, 20);
    y += 56;
    draw_arc_empty_centred(dl, font, FS * 1.08f, col(p.text), "This archive can't be read", cx, y);
    y += 24;
    draw_arc_empty_centred(dl, font, FS, col(p.overlay1), cut(font, FS, v.error, width - 48), cx, y);
    y += 28;
    const float bw = arc_button_width("Open in Hex Editor", false);
    if (arc_button(dl, "##arc-hex", "Open in Hex Editor", 0, false, false, !m.blocked, cx - bw / 2, y)) {
      open_hex_in(w->workspace, w->workspace.active, v.path, false);
      w->focus = Focus::Editor;
    }
  } else if (v.listing_done) {
    draw_arc_empty_centred(dl, font, FS, col(p.overlay1), "This archive is empty.", cx, y);
  } else {
    draw_arc_empty_centred(dl, font, FS, col(p.overlay1), "Reading\u2026", cx, y);
  }
}

// Where the toolbar's controls go in a view `width` wide. Where the whole row has room, as it is;
// else the filter box narrows, then the extract buttons take short labels, then they go to a second
// row of their own (cut to its width), so that no control lies over another.
constexpr float ARC_SWITCHES = 8 + 58 + 8 + 26;  // the toolbar's switches and Collapse All, with their gaps
struct Arc_Toolbar_Place {
  float margin = 24, filter = 0;    // the filter box's left margin and width
  float selected_x = 0, all_x = 0;  // the extract buttons' left edges, from the view's left
  float extract_y = 0;              // their row, below the first
  std::string selected, all;        // their labels
  float height = 26;                // of the rows
};

// The view's side margins: narrower where the toolbar's filter box has no room beside its switches.
float arc_margin(float width) { return width < 2 * MARGIN + ARC_SWITCHES + 60 ? 8 : MARGIN; }

// Tries three layouts from roomy to tight and takes the first that fits. The x positions count
// from the view's left edge, so the caller adds it. The height is 26 for one row and 60 for two,
// and the list starts below that.
Arc_Toolbar_Place arc_toolbar_place(float width) {
  ImFont *font = regular_font();
  constexpr float FILTER_MIN = 120, SWITCHES = ARC_SWITCHES, GAP = 8;
  Arc_Toolbar_Place t;
  const float preferred = std::min(0.35f * width, 300.0f);
  // Fills in the place only when the row fits, so a failed attempt leaves the defaults for the
  // next one.
  const auto one_row = [&](std::string_view selected, std::string_view all) {
    const float sw = arc_button_width(selected, false), aw = arc_button_width(all, true);
    // What is left for the filter box once margins, switches, gaps and both buttons are taken off.
    // At width 800 with buttons of 130 and 120 that is 800 - 48 - 100 - 8 - 130 - 8 - 120 = 386,
    // and the box takes its preferred 280, which is 35 percent of the width. The switches' room is
    // counted even in the flat list, where Collapse All is not drawn, so changing the mode doesn't
    // move the filter box.
    const float room = width - 2 * t.margin - SWITCHES - GAP - sw - 8 - aw;
    if (room < std::min(FILTER_MIN, preferred))
      return false;
    t.filter = std::min(preferred, room);
    t.selected = std::string(selected), t.all = std::string(all);
    t.all_x = width - t.margin - aw;
    t.selected_x = t.all_x - 8 - sw;
    return true;
  };
  if (one_row("Extract Selected\u2026", "Extract All\u2026") || one_row("Selected\u2026", "All\u2026"))
    return t;
  // Two rows: the filter box and the switches, then the extract buttons at the right.
  t.margin = arc_margin(width);
  // The margins shrink below a width of 48 + 100 + 60 = 208. At 208 the box gets 208 - 48 - 100 =
  // 60 pixels; at 200 the margin is 8 and it gets 184 - 100 = 84. The lower bounds of 1 keep sizes
  // positive in a view too narrow for the switches themselves.
  const float avail = std::max(width - 2 * t.margin, 1.0f);
  t.filter = std::max(avail - SWITCHES, 1.0f);
  t.extract_y = 34;
  t.height = 26 + 34;
  const float each = (avail - 8) / 2;
  t.selected = "Selected\u2026", t.all = "All\u2026";
  if (arc_button_width(t.selected, false) + 8 + arc_button_width(t.all, true) > avail) {
    // Each button may take half the row, and its label gets what the padding leaves: 20 pixels go
    // to the sides, and 22 more to the icon of Extract All. In a very narrow view the label ends
    // up with no width to show in.
    t.selected = cut(font, FS, t.selected, std::max(each - 20, 0.0f));
    t.all = cut(font, FS, t.all, std::max(each - 42, 0.0f));
  }
  const float aw = std::min(arc_button_width(t.all, true), each),
              sw = std::min(arc_button_width(t.selected, false), each);
  t.all_x = width - t.margin - aw;
  t.selected_x = t.all_x - 8 - sw;
  return t;
}

// The full name of the button just drawn in its tip, where its label is shorter; true while the tip
// needs frames.
bool hovered_tip(const Mouse &m, std::string_view name, std::string_view label, float x, float y) {
  if (m.blocked || label == name || !ImGui::IsItemHovered())
    return false;
  return ui::tooltip(name, x, y, ImGui::GetItemRectMax().x, y + 26);
}

// Answers the height of its rows.
float draw_arc_toolbar(App_Window *w, ImDrawList *dl, Archive_View &v, const Mouse &m, float left, float y,
                       float width) {
  const theme::Palette &p = pal();
  ImFont *font = regular_font();
  const Arc_Toolbar_Place place = arc_toolbar_place(width);
  ImGui::BeginDisabled(m.blocked);

  // The filter box.
  const float fx = left + place.margin, fw = place.filter, fh = 26;
  dl->AddRectFilled(ImVec2(fx, y), ImVec2(fx + fw, y + fh), col(p.mantle), 6);
  dl->AddRect(ImVec2(fx, y), ImVec2(fx + fw, y + fh), col(v.filter_active ? p.lavender : p.surface0), 6, 0, 1);
  // A narrow box gives the glyph's room to the field.
  const float field_x = fw < 80 ? 8 : 28;
  if (field_x > 8)
    glyph(dl, GLYPH_SEARCH, col(p.overlay1), fx + 8, y + 6, 14);
  ImGui::SetCursorScreenPos(ImVec2(fx + field_x, y + (fh - ImGui::GetFrameHeight()) / 2));
  ImGui::SetNextItemWidth(std::max(fw - field_x - 8, 1.0f));
  // The request stays set while a sheet is up and is honoured once the sheet has gone.
  // SetKeyboardFocusHere applies to the next widget submitted, so no other widget may come between
  // this and the text field.
  if (v.focus_filter && !m.blocked) {
    ImGui::SetKeyboardFocusHere();
    v.focus_filter = false;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, ImGui::GetStyle().FramePadding.y));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0);
  if (ImGui::InputTextWithHint("##arc-filter", "Filter files", v.filter_buf, sizeof v.filter_buf)) {
    // New filter text gives a different set of rows, and the old scroll position would point at an
    // arbitrary place in them. The list therefore goes back to its top.
    v.scroll = 0;
    v.rows_dirty = true;
  }
  const bool active = ImGui::IsItemActive();
  // The field's own Escape puts back the text it had when it took the keys and lets them go, in
  // this frame already: what it was in the last frame counts too.
  if ((active || v.filter_active) && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    // The field keeps its own copy of the text while it is edited: it lets go of it first.
    if (active)
      ImGui::ClearActiveID();
    v.filter_buf[0] = 0;
    v.scroll = 0;
    v.rows_dirty = true;
  }
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
  // Asked again after the Escape handling, because that may have released the field in this very
  // frame. The next frame uses this value for the border's colour and to recognise an Escape that
  // ended the editing by itself.
  v.filter_active = active && ImGui::IsItemActive();
  v.buttons.push_back({"Filter files", fx, y, fw, fh});

  // Tree or flat list.
  const float sx = fx + fw + 8, sy = y + 1;
  dl->AddRectFilled(ImVec2(sx, sy), ImVec2(sx + 58, sy + 24), col(p.mantle), 6);
  dl->AddRect(ImVec2(sx, sy), ImVec2(sx + 58, sy + 24), col(p.surface0), 6, 0, 1);
  for (int s = 0; s < 2; s++) {
    // Two 28-pixel halves inside a 1-pixel edge make up the 58 pixels of the switch. Both halves
    // use the same widget name, so the pushed index is what tells their ids apart.
    const float x0 = sx + 1 + float(s) * 28, y0 = sy + 1;
    ImGui::PushID(s);
    ImGui::SetCursorScreenPos(ImVec2(x0, y0));
    const bool clicked = ImGui::InvisibleButton("##arc-seg", ImVec2(28, 22));
    const bool hovered = !m.blocked && ImGui::IsItemHovered();
    ImGui::PopID();
    v.buttons.push_back({s == 0 ? "Tree" : "Flat List", x0, y0, 28, 22});
    const bool current = v.flat == (s == 1);
    if (current || hovered)
      dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + 28, y0 + 22), col(current ? p.surface1 : p.surface0), 5);
    glyph(dl, s == 0 ? GLYPH_TREE : GLYPH_FLAT, col(current ? p.text : p.subtext0), x0 + 6, y0 + 3, 16);
    if (hovered && ui::tooltip(s == 0 ? "Tree" : "Flat List", x0, y0, x0 + 28, y0 + 22))
      w->platform->wants_frame = true;
    if (clicked && !m.blocked && !current) {
      v.flat = s == 1;
      v.rows_dirty = true;
      v.scroll = 0;
    }
  }
  if (!v.flat) {
    const float cx = sx + 58 + 8;
    ImGui::SetCursorScreenPos(ImVec2(cx, y));
    const bool clicked = ImGui::InvisibleButton("##arc-collapse", ImVec2(26, 26));
    const bool hovered = !m.blocked && ImGui::IsItemHovered();
    v.buttons.push_back({"Collapse All", cx, y, 26, 26});
    if (hovered)
      dl->AddRectFilled(ImVec2(cx, y), ImVec2(cx + 26, y + 26), col(p.surface0), 6);
    glyph(dl, GLYPH_COLLAPSE, col(hovered ? p.text : p.subtext0), cx + 5, y + 5, 16);
    if (hovered && ui::tooltip("Collapse All", cx, y, cx + 26, y + 26))
      w->platform->wants_frame = true;
    if (clicked && !m.blocked)
      run_command(w, "orvex.archive.collapseAll");
  }

  // The extract buttons, at the right.
  const bool can = v.listing_done && arc_idle(v);
  const float ey = y + place.extract_y, ax = left + place.all_x, selx = left + place.selected_x;
  // The buttons are recorded under their full names even where place gives them shorter labels, so
  // looking one up by name works at any width.
  v.buttons.push_back({"Extract All\u2026", ax, ey, arc_button_width(place.all, true), 26});
  v.buttons.push_back({"Extract Selected\u2026", selx, ey, arc_button_width(place.selected, false), 26});
  // The call to hovered_tip asks about the widget submitted last, so it has to follow its own
  // button directly. With another widget between them, the tip would answer to that one.
  if (arc_button(dl, "##arc-all", place.all, GLYPH_EXTRACT, true, false, can, ax, ey))
    run_command(w, "orvex.archive.extractAll");
  if (hovered_tip(m, "Extract All\u2026", place.all, ax, ey))
    w->platform->wants_frame = true;
  if (arc_button(dl, "##arc-sel", place.selected, 0, false, false, can && !v.selection.empty(), selx, ey))
    run_command(w, "orvex.archive.extractSelected");
  if (hovered_tip(m, "Extract Selected\u2026", place.selected, selx, ey))
    w->platform->wants_frame = true;
  ImGui::EndDisabled();
  (void)font;
  return place.height;
}

// Where the list's columns go in a view `width` wide: Name, Size (its texts right-aligned) and
// Modified. Where Name would keep less than its least width, the columns give way from the right,
// Modified first, then Size, as a graph row drops its author before its subject is cut.
struct Arc_Columns {
  float name_x = 0, name_r = 0;  // Name's header: its left and right
  float limit = 0;               // the right edge Name's texts and icons stay within
  bool size = false, modified = false;
  float size_l = 0, size_r = 0, mod_x = 0, right = 0;
};

// In a view 400 wide at left 0, Name starts at 24 and the columns end at 376. Modified would leave
// Name 376 - 150 - 24 - 96 - 24 = 82, less than 120, so it goes. Size alone leaves 256 and stays,
// from 280 to 376, with Name's texts ending at 268. Modified appears from a width of 438 and Size
// from 264.
Arc_Columns arc_columns(float left, float width) {
  constexpr float NAME_MIN = 120, SIZE_W = 96, MODIFIED_W = 150, GAP = 24;
  Arc_Columns c;
  const float margin = arc_margin(width);
  c.name_x = left + margin;
  c.right = left + width - margin;
  c.modified = c.right - MODIFIED_W - GAP - SIZE_W - c.name_x >= NAME_MIN;
  // Size is shown whenever Modified is, which keeps the order in which the columns give way.
  c.size = c.modified || c.right - SIZE_W - c.name_x >= NAME_MIN;
  c.mod_x = c.right - MODIFIED_W;
  c.size_r = c.modified ? c.mod_x - GAP : c.right;
  c.size_l = c.size_r - SIZE_W;
  c.name_r = c.size ? c.size_l : c.right;
  c.limit = c.size ? c.size_l - 12 : c.right;
  return c;
}

// The list; answers whether the context menu is asked for.
bool draw_arc_grid(App_Window *w, ImDrawList *dl, Archive_View &v, const Mouse &m, bool focused, float left, float top,
                   float width, float bottom) {
  const theme::Palette &p = pal();
  const ui::Look &look = ui::look();
  ImFont *font = regular_font();
  const ImGuiIO &io = ImGui::GetIO();
  const float right = left + width;
  const Arc_Columns cols = arc_columns(left, width);
  const float name_x = cols.name_x, size_r = cols.size_r, mod_x = cols.mod_x;
  bool want_menu = false;
  const auto placed = [&](int column, float x, float w, float y0, float y1) {
    v.texts.push_back({column, x, y0, x + w, y1});
  };

  // The column headers.
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, top + HEADER_ROW), col(p.mantle));
  dl->AddRectFilled(ImVec2(left, top + HEADER_ROW - 1), ImVec2(right, top + HEADER_ROW), col(p.surface0));
  const float hs = FS * 0.92f;
  struct Column {
    std::string_view label;
    float x0, x1;
    bool right_aligned, shown;
  } columns[3] = {{"Name", name_x, cols.name_r, false, true},
                  {"Size", cols.size_l, size_r, true, cols.size},
                  {"Modified", mod_x, cols.right, false, cols.modified}};
  for (int c = 0; c < 3; c++) {
    const Column &k = columns[c];
    if (!k.shown)
      continue;
    ImGui::PushID(c);
    ImGui::SetCursorScreenPos(ImVec2(k.x0, top));
    const bool clicked = ImGui::InvisibleButton("##arc-col", ImVec2(std::max(k.x1 - k.x0, 1.0f), HEADER_ROW));
    const bool hovered = !m.blocked && ImGui::IsItemHovered();
    ImGui::PopID();
    const bool sorted = v.sort_key == c;
    const float mark = sorted ? 16 : 0;
    const std::string label = cut(font, hs, k.label, k.x1 - k.x0 - mark);
    const float lw = width_of(font, hs, label);
    const float tx = k.right_aligned ? k.x1 - lw - mark : k.x0;
    ImGui::PushFont(font, hs);
    const float ty = ui::text_top(top, HEADER_ROW);
    ImGui::PopFont();
    text(dl, font, hs, col(hovered || sorted ? p.text : p.subtext0), label, tx, ty);
    if (sorted)
      glyph(dl, v.descending ? GLYPH_DOWN : GLYPH_UP, col(p.text), tx + lw + 3, top + 6, 12);
    placed(c, tx, lw + (sorted ? 15 : 0), top, top + HEADER_ROW);
    if (clicked && !m.blocked) {
      if (sorted) {
        v.descending = !v.descending;
      } else {
        // A click on a new column starts with the largest or latest on top for Size and Modified,
        // and with A on top for Name. A second click reverses the order. The column's number is
        // also the sort key that the comparison reads, so the columns can't be reordered here
        // alone.
        v.sort_key = uint8_t(c);
        v.descending = c != 0;
      }
      v.rows_dirty = true;
    }
  }

  // Scrolling.
  const float rows_top = top + HEADER_ROW, visible = std::max(bottom - rows_top, 0.0f);
  const int64_t count = int64_t(v.rows.size());
  // The 64 pixels of extra content let the last row be scrolled clear of the pill, which covers 14
  // + 36 = 50 pixels at the bottom of the pane.
  const double content = double(count) * ARC_ROW + 64;
  const bool over_list = m.in_pane && !m.blocked && m.pos.y >= rows_top && m.pos.y < bottom;
  if (over_list && io.MouseWheel != 0)
    v.scroll += io.MouseWheel * -72;
  // The flag is taken down even when the cursor has no row, so that a later rebuild doesn't make
  // the list jump. The view scrolls by the least that shows the whole row: up to its top edge, or
  // down until its bottom edge meets the list's end.
  if (v.reveal_cursor) {
    v.reveal_cursor = false;
    const int64_t row = arc_row_of(v, v.cursor);
    if (row >= 0) {
      const double row_y = double(row) * ARC_ROW;
      if (row_y < v.scroll)
        v.scroll = float(row_y);
      else if (row_y + ARC_ROW > double(v.scroll) + visible)
        v.scroll = float(row_y + ARC_ROW - visible);
    }
  }
  // The clamp comes after the wheel and the reveal, since both can overshoot. It also pulls the
  // position back when the rows have become fewer, as after a collapse or a filter, so that the
  // list isn't left scrolled past its end.
  const double max_scroll = std::max(content - double(visible), 0.0);
  v.scroll = float(std::clamp(double(v.scroll), 0.0, max_scroll));
  const bool bar = content > visible;
  if (bar) {
    ImGui::PushID("##arc-bar");
    const ui::Scrollbar_Result r = ui::draw_scrollbar(v.scrollbar, dl, nullptr, 0, 0, right - SCROLLBAR, rows_top,
                                                      SCROLLBAR, visible, v.scroll, visible, float(content));
    ImGui::PopID();
    if (r.changed && !m.blocked)
      v.scroll = float(std::clamp(double(r.position), 0.0, max_scroll));
  }
  v.list_left = left;
  v.list_top = float(double(rows_top) - double(v.scroll));
  const float area_right = bar ? right - SCROLLBAR : right;
  // Where Name is the only column, its texts end before the scroll bar.
  const float limit = std::min(cols.limit, area_right - 4);

  // The rows' click area. The pill and a sheet drawn over it later take the clicks at their buttons.
  ImGui::SetCursorScreenPos(ImVec2(left, rows_top));
  ImGui::SetNextItemAllowOverlap();
  // ImGui refuses an invisible button without width or height, hence the lower bounds of 1 for a
  // pane squeezed to nothing. One button covers all rows, and the row under the pointer is
  // computed from its y, so the number of widgets doesn't grow with the list.
  ImGui::InvisibleButton("##arc-rows", ImVec2(std::max(area_right - left, 1.0f), std::max(visible, 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool area_hovered = !m.blocked && ImGui::IsItemHovered();
  int64_t hovered_row = -1;
  if (area_hovered) {
    const int64_t r = int64_t(std::floor((double(m.pos.y) - rows_top + double(v.scroll)) / ARC_ROW));
    if (r >= 0 && r < count)
      hovered_row = r;
  }

  dl->PushClipRect(ImVec2(left, rows_top), ImVec2(right, bottom), true);
  const std::string_view filter = filter_text(v);
  if (count == 0) {
    std::string line = !v.listing_done   ? std::string("Reading\u2026")
                       : !filter.empty() ? fmt::format("No files match \u201c{}\u201d", filter)
                                         : std::string("Nothing to show.");
    text(dl, font, FS, col(p.overlay1), cut(font, FS, line, cols.right - name_x), name_x, rows_top + 12);
  }
  const int64_t first = int64_t(std::floor(double(v.scroll) / ARC_ROW));
  // The 2 extra rows cover those cut at the top and the bottom. With the scroll at 2.5 rows and
  // room for 10, parts of rows 2 to 12 show; the bound is 2 + 10 + 2 = 14, and the clip rectangle
  // hides the spare one. Only these rows are laid out, so a long list costs no more per frame than
  // a short one.
  const int64_t last = std::min(count, first + int64_t(std::floor(visible / ARC_ROW)) + 2);
  const float d = ui::density();
  const float bs = FS * 0.9f;
  for (int64_t i = std::max<int64_t>(first, 0); i < last; i++) {
    const Arc_Row &row = v.rows[size_t(i)];
    const Arc_Node &n = v.tree.nodes[size_t(row.node)];
    const float y = float(arc_row_top(rows_top, v.scroll, i)), mid = y + ARC_ROW / 2;
    // Both the presence of the key and its value are tested, as an entry may be stored as false.
    // Reading through at() also keeps drawing from adding entries to the map, which operator[]
    // would do.
    const bool selected = v.selection.count(row.node) && v.selection.at(row.node);
    if (selected)
      dl->AddRectFilled(ImVec2(left, y), ImVec2(area_right, y + ARC_ROW),
                        ui::gui_rgba(focused ? look.editor.selection : look.editor.selection_inactive));
    else if (i == hovered_row)
      dl->AddRectFilled(ImVec2(left, y), ImVec2(area_right, y + ARC_ROW), col(p.surface0, 0x60));
    if (focused && row.node == v.cursor)
      dl->AddRectFilled(ImVec2(left, y), ImVec2(left + 2, y + ARC_ROW), col(p.lavender));
    // The name's guides, chevron and icon stay in its column too.
    dl->PushClipRect(ImVec2(left, y), ImVec2(std::max(limit, left), y + ARC_ROW), true);
    // A guide for each ancestor level, placed under the middle of that level's chevron: the
    // chevron is centred 8 pixels into its 16-pixel step, and the guide is one pixel wide from
    // about 7.5.
    for (int32_t k = 0; k < row.depth; k++) {
      const float gx = std::floor(name_x + 16 * float(k) + 7.5f);
      dl->AddRectFilled(ImVec2(gx, y), ImVec2(gx + 1, y + ARC_ROW), col(p.surface1));
    }
    const float x = name_x + 16 * float(row.depth);
    const bool dir = n.kind == Entry_Kind::Dir;
    float icon_x = x;
    const std::string_view name = v.flat ? n.path : n.name();
    if (!v.flat) {
      icon_x = x + 18;
      if (dir) {
        // With a filter set, every folder that has a row is walked through whatever its own
        // expansion, so its chevron has to show it open. The stored expansion is left alone and
        // applies again when the filter is cleared.
        const bool open = (v.expanded.count(row.node) && v.expanded.at(row.node)) || !filter.empty();
        ui::draw_chevron(dl, open, col(p.overlay2), x + 8, mid, 16);
        icons::draw(dl, icons::for_folder(n.name(), open), 0, ui::snap(icon_x, d), ui::snap(mid - 8, d), 16, d);
      } else {
        icons::draw(dl, uint16_t(icons::for_file(n.name()) & 0xffff), 0, ui::snap(icon_x, d), ui::snap(mid - 8, d), 16,
                    d);
      }
    } else {
      icons::draw(dl, dir ? icons::for_folder(n.name(), false) : uint16_t(icons::for_file(n.name()) & 0xffff), 0,
                  ui::snap(icon_x, d), ui::snap(mid - 8, d), 16, d);
    }
    const float tx = icon_x + 22;
    const std::string shown = cut(font, FS, name, limit - tx);
    ImGui::PushFont(font, FS);
    const float ty = ui::text_top(y, ARC_ROW);
    ImGui::PopFont();
    text(dl, font, FS, col(p.text), shown, tx, ty);
    if (!shown.empty())
      placed(0, tx, width_of(font, FS, shown), y, y + ARC_ROW);
    float after = tx + width_of(font, FS, shown) + 8;
    ImGui::PushFont(font, bs);
    const float bty = ui::text_top(y, ARC_ROW);
    ImGui::PopFont();
    const bool collapsed = dir && !(v.expanded.count(row.node) && v.expanded.at(row.node));
    std::string note;  // the dim text after the name
    // The badge is drawn whole or not at all, as a cut one would be unreadable. The other notes
    // require an entry that isn't encrypted, so when the badge doesn't fit, the space stays empty
    // and no file count or link target takes its place.
    if (n.encrypted && after + width_of(font, bs, "Encrypted") + 22 <= limit) {
      const float bw = width_of(font, bs, "Encrypted") + 22;
      dl->AddRectFilled(ImVec2(after, y + 4), ImVec2(after + bw, y + ARC_ROW - 4), col(p.peach, 0x24), 4);
      glyph(dl, GLYPH_LOCK, col(p.peach), after + 5, mid - 6, 12);
      text(dl, font, bs, col(p.peach), "Encrypted", after + 19, bty);
      placed(0, after, bw, y, y + ARC_ROW);
    } else if (!n.encrypted && !v.flat && collapsed && n.files > 0 && filter.empty()) {
      note = cut(font, bs, fmt::format("{} {}", thousands(n.files), n.files == 1 ? "file" : "files"), limit - after);
      text(dl, font, bs, col(p.overlay0), note, after, bty);
    } else if (!n.encrypted && (n.kind == Entry_Kind::Symlink || n.kind == Entry_Kind::Hardlink) && !n.link.empty()) {
      note = cut(font, bs, fmt::format("\u2192 {}", n.link), limit - after);
      text(dl, font, bs, col(p.overlay1), note, after, bty);
    }
    if (!note.empty())
      placed(0, after, width_of(font, bs, note), y, y + ARC_ROW);
    dl->PopClipRect();
    // A folder without files below it gets a blank instead of a zero size, while an empty file
    // does show its zero.
    if (cols.size && (!dir || n.files > 0)) {
      const std::string size = file_size_label(n.size);
      const float sw = width_of(font, FS, size);
      text(dl, font, FS, col(p.subtext0), size, size_r - sw, ty);
      placed(1, size_r - sw, sw, y, y + ARC_ROW);
    }
    if (cols.modified && n.mtime != 0) {
      const std::string date = ui::local_date(n.mtime);
      text(dl, font, FS, col(p.overlay1), date, mod_x, ty);
      placed(2, mod_x, width_of(font, FS, date), y, y + ARC_ROW);
    }
  }
  dl->PopClipRect();

  // The mouse.
  if (!m.blocked && area_hovered) {
    const bool left_click = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool right_click = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    // A left click on the empty space below the rows clears the selection. The anchor is kept, so
    // a Shift click can still start from it. A right click there does nothing.
    if ((left_click || right_click) && hovered_row < 0) {
      if (left_click) {
        v.selection.clear();
        v.cursor = -1;
        v.pressed = -1;
      }
    } else if (left_click || right_click) {
      const Arc_Row row = v.rows[size_t(hovered_row)];
      const Arc_Node &n = v.tree.nodes[size_t(row.node)];
      const float x = name_x + 16 * float(row.depth);
      // The chevron answers from 4 pixels before its step to the step's end, 20 pixels in all. A
      // click there only flips the folder: the selection stays, and clearing pressed keeps it from
      // starting a drag.
      const bool on_chevron =
          left_click && !v.flat && n.kind == Entry_Kind::Dir && m.pos.x >= x - 4 && m.pos.x < x + 16;
      if (on_chevron) {
        arc_toggle(v, row.node);
        v.pressed = -1;
      } else {
        const int32_t node = row.node;
        const bool was = v.selection.count(node) && v.selection.at(node);
        // With both Ctrl and Shift held the toggle wins, since it is tested first. A right click
        // counts as neither, so it keeps a selection that holds the row and otherwise selects that
        // row alone before the menu opens.
        const bool toggle = left_click && io.KeyCtrl, range = left_click && io.KeyShift && v.anchor >= 0;
        if (toggle) {
          if (was)
            v.selection.erase(node);
          else
            v.selection[node] = true;
          v.cursor = v.anchor = node;
        } else if (range) {
          arc_select_range(v, v.anchor, node);
          v.cursor = node;
        } else if (was) {
          // A press on a row already selected must not reduce the selection yet, because the press
          // may be the start of dragging all of it. The reduction to one row is made on release
          // instead, if the mouse didn't move.
          v.cursor = v.anchor = node;
        } else {
          v.selection.clear();
          v.selection[node] = true;
          v.cursor = v.anchor = node;
        }
        if (left_click) {
          v.pressed = node;
          // Only a single click without Ctrl or Shift may reduce the selection on release.
          // Otherwise letting go after a Shift click would undo the range just made.
          v.pressed_plain = !io.KeyCtrl && !io.KeyShift && ImGui::GetMouseClickedCount(ImGuiMouseButton_Left) == 1;
          if (ImGui::GetMouseClickedCount(ImGuiMouseButton_Left) == 2)
            arc_activate(w, v, node);
        } else {
          want_menu = true;
        }
      }
    }
  }
  if (v.pressed >= 0 && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
    // Compares squares, so no root is needed: a press counts as still when the pointer never went
    // beyond the drag threshold, even if it came back afterwards. This block comes before the drag
    // source and clears pressed, so the frame of the release can't start a drag.
    const bool still = io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
    if (area_hovered && still && v.pressed_plain) {
      v.selection.clear();
      v.selection[v.pressed] = true;
    }
    v.pressed = -1;
  }

  // Dragging the selection out.
  if (!m.blocked && v.pressed >= 0 && !v.selection.empty() &&
      ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
    // ImGui copies the payload, here just the view's id, and archive_view_by_id turns an id back
    // into a view. The source attaches to the widget submitted last, which is the rows' button, so
    // a widget added between that button and this point would become the source in its place.
    ImGui::SetDragDropPayload("orvex-archive", &v.id, sizeof v.id);
    ImGui::TextUnformatted(arc_drag_label(v).c_str());
    ImGui::EndDragDropSource();
  }
  return want_menu;
}

// One item of the pill.
struct Pill_Item {
  std::string_view label;
  uint32_t icon = 0;
  bool primary = false;
  const char *action = "";
};

// Must agree with how draw_arc_pill lays out an item: an icon alone is a 26-pixel square, and a
// label gets 10 pixels on each side plus 22 for an icon. The pill's own width is summed from
// these.
float pill_item_width(const Pill_Item &it) {
  if (it.label.empty())
    return 26;
  return width_of(regular_font(), FS, it.label) + 20 + (it.icon ? 22 : 0);
}

void draw_arc_pill(App_Window *w, ImDrawList *dl, Archive_View &v, const Mouse &m, float left, float width,
                   float bottom) {
  // Shows one thing at a time, by precedence: a running extraction, then a note until its time is
  // up, then the selection while no sheet is open. With none of these there is no pill.
  const theme::Palette &p = pal();
  ImFont *font = regular_font();
  std::string label;
  uint32_t label_colour = p.subtext0;
  std::vector<Pill_Item> items;
  float progress = -1;
  const int64_t now = platform::now_ns();
  if (Arc_Extract_Job *job = v.extract_job) {
    const int64_t files = job->x.files_done.load(std::memory_order_relaxed),
                  bytes = job->x.bytes_done.load(std::memory_order_relaxed);
    label = fmt::format("Extracting  {} of {} \u00b7 {} of {}", thousands(files), thousands(job->total_files),
                        file_size_label(bytes), file_size_label(job->total_bytes));
    items.push_back({"Cancel", 0, false, "cancel"});
    // A job of empty files has a total of 0 bytes, so 1 takes its place as the divisor. The clamp
    // keeps the bar within its track should more bytes be done than were counted.
    const double total = job->total_bytes < 2 ? 1.0 : double(job->total_bytes);
    progress = float(std::clamp(double(bytes) / total, 0.0, 1.0));
    w->platform->wants_frame = true;
  } else if (v.note_until > now && !v.note.empty()) {
    label = v.note;
    if (v.note_error)
      label_colour = p.red;
    else
      items.push_back({"Show in File Manager", 0, false, "finder"});
    items.push_back({"", GLYPH_CLOSE, false, "dismiss"});
    // The note goes at its deadline without input: a frame is asked for then, not every frame.
    platform::set_deadline(w->platform, v.note_until);
  } else if (!v.selection.empty() && v.sheet == Arc_Sheet::None) {
    int64_t bytes = 0;
    // A folder's size already includes everything below it, so nodes under another selected folder
    // are left out of the sum. A folder of 100 bytes selected together with its own file of 40
    // gives 100 bytes, though the label counts 2 selected.
    for (const auto &[node, on] : v.selection)
      if (on && size_t(node) < v.tree.nodes.size() && !arc_under_selected(v, node))
        bytes += v.tree.nodes[size_t(node)].size;
    label = fmt::format("{} selected \u00b7 {}", thousands(int64_t(v.selection.size())), file_size_label(bytes));
    if (v.selection.size() == 1 && size_t(v.selection.begin()->first) < v.tree.nodes.size() &&
        v.tree.nodes[size_t(v.selection.begin()->first)].kind != Entry_Kind::Dir)
      items.push_back({"Open", 0, false, "orvex.archive.open"});
    items.push_back({"Extract\u2026", GLYPH_EXTRACT, true, "orvex.archive.extractSelected"});
    items.push_back({"Copy Path", GLYPH_COPY, false, "orvex.archive.copyPath"});
    items.push_back({"", GLYPH_CLOSE, false, "orvex.archive.clearSelection"});
  } else {
    return;
  }
  const float tw = width_of(font, FS, label);
  float pw = tw + 38;
  for (const Pill_Item &it : items) pw += pill_item_width(it) + 2;
  pw = std::min(pw, width - 16);
  const float x0 = std::floor(left + (width - pw) / 2), y1 = bottom - 14, y0 = y1 - 36;
  draw_pill(dl, x0, y0, x0 + pw, y1);
  const std::string shown = cut(font, FS, label, pw - 38 - (pw - tw - 38 > 0 ? 0 : 0));
  float x = x0 + 16;
  ImGui::PushFont(font, FS);
  // With a progress bar, the text is centred in the upper 30 of the 36 pixels, which leaves the
  // bottom for the bar.
  const float ty = ui::text_top(y0, progress >= 0 ? 30 : 36);
  ImGui::PopFont();
  text(dl, font, FS, col(label_colour), shown, x, ty);
  if (progress >= 0) {
    const float bx0 = x, bx1 = x0 + pw - 16, by = y1 - 9;
    dl->AddRectFilled(ImVec2(bx0, by), ImVec2(bx1, by + 2), col(p.surface0));
    dl->AddRectFilled(ImVec2(bx0, by), ImVec2(bx0 + (bx1 - bx0) * progress, by + 2), col(p.mauve));
  }
  x += width_of(font, FS, shown) + 10;
  dl->AddRectFilled(ImVec2(x, y0 + 8), ImVec2(x + 1, y1 - 8), col(p.surface1));
  x += 1;
  // The action is remembered and carried out after the loop, so every item is drawn and recorded
  // from the same state before a command changes the view. Apart from the three words handled
  // below, an action is a command id.
  const char *chosen = nullptr;
  for (size_t k = 0; k < items.size(); k++) {
    const Pill_Item &it = items[k];
    const float iw = pill_item_width(it), iy = y0 + 5;
    ImGui::PushID(int(k));
    ImGui::SetCursorScreenPos(ImVec2(x, iy));
    const bool clicked = ImGui::InvisibleButton("##arc-pill", ImVec2(iw, 26));
    const bool hovered = !m.blocked && ImGui::IsItemHovered();
    ImGui::PopID();
    v.buttons.push_back({it.label.empty() ? std::string(it.action) : std::string(it.label), x, iy, iw, 26});
    if (hovered)
      dl->AddRectFilled(ImVec2(x, iy), ImVec2(x + iw, iy + 26), col(p.surface0), 6);
    const uint32_t ink = col(it.primary ? p.mauve : hovered ? p.text : p.subtext0);
    if (it.label.empty()) {
      glyph(dl, it.icon, ink, x + 5, iy + 5, 16);
    } else {
      float ix = x + 10;
      if (it.icon) {
        glyph(dl, it.icon, ink, ix, iy + 5, 16);
        ix += 22;
      }
      text(dl, font, FS, ink, it.label, ix, ui::text_top(iy, 26));
    }
    if (clicked && !m.blocked)
      chosen = it.action;
    x += iw + 2;
  }
  if (!chosen)
    return;
  const std::string_view action = chosen;
  if (action == "cancel") {
    // Only asks the job to stop. The job stays in the view, and its pill stays up, until it has
    // been cleaned up.
    if (v.extract_job)
      v.extract_job->x.cancel.store(true, std::memory_order_release);
  } else if (action == "finder") {
    platform::reveal_item(v.note_folder);
  } else if (action == "dismiss") {
    v.note_until = 0;
  } else {
    run_command(w, action);
  }
}

// The numbers are the positions of the buttons in draw_arc_sheet, so the two have to change
// together. The sheet is closed before anything else happens; if arc_request_start puts up another
// one, it isn't wiped out by this call.
void sheet_choose(Archive_View &v, int choice) {
  // Password: 0 Cancel, 1 Unlock. Conflicts: 0 Cancel, 1 Skip, 2 Replace, 3 Keep Both.
  const Arc_Sheet sheet = v.sheet;
  v.sheet = Arc_Sheet::None;
  if (choice == 0) {
    arc_request_drop(v.request);
    // The typed password is cleared on every way out, cancelling included. explicit_bzero is used
    // because a compiler may drop a plain memset on a buffer that isn't read afterwards.
    explicit_bzero(v.password_buf, sizeof v.password_buf);
    return;
  }
  if (sheet == Arc_Sheet::Password) {
    // The previous password is wiped before the new one is assigned, since assigning could move
    // the string to other memory and leave the old characters behind.
    archive::wipe(v.password);
    v.password.assign(v.password_buf, strnlen(v.password_buf, sizeof v.password_buf));
    explicit_bzero(v.password_buf, sizeof v.password_buf);
  } else {
    v.request.answered = true;
    v.request.answer = choice == 1   ? archive::Conflict_Answer::Skip
                       : choice == 2 ? archive::Conflict_Answer::Replace
                                     : archive::Conflict_Answer::Keep_Both;
  }
  arc_request_start(v);
}

void draw_arc_sheet(ImDrawList *dl, Archive_View &v, float left, float top, float width, float height) {
  const theme::Palette &p = pal();
  const ui::Look &look = ui::look();
  ImFont *font = regular_font(), *title = title_font();
  dl->AddRectFilled(ImVec2(left, top), ImVec2(left + width, top + height), col(p.base, 0x80));
  const bool password = v.sheet == Arc_Sheet::Password;
  const float cw = 440, ch = password ? 150 : 128;
  // The card hangs at 18 percent of the height but at most 120 pixels down: 90 in a pane 500 high,
  // 120 in one 800 high.
  const float cx = std::floor(left + (width - cw) / 2), cy = std::floor(top + std::min(0.18f * height, 120.0f));
  const uint32_t shadow = ui::gui_rgba(look.editor.shadow);
  // Four rectangles, each 2 pixels larger on every side than the last and fainter, from 0.2 down
  // to 0.05 of the shadow's strength, add up to a soft edge.
  for (int k = 1; k <= 4; k++) {
    const float g = 2 * float(k);
    dl->AddRectFilled(ImVec2(cx - g, cy - g + 4), ImVec2(cx + cw + g, cy + ch + g + 4),
                      ui::scale_alpha(shadow, 0.2f / float(k)), 10 + g);
  }
  dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + cw, cy + ch), col(p.mantle), 10);
  dl->AddRect(ImVec2(cx, cy), ImVec2(cx + cw, cy + ch), col(p.overlay0, 0x80), 10, 0, 1);
  const uint32_t tint = password ? p.peach : p.yellow;
  dl->AddRectFilled(ImVec2(cx + 18, cy + 18), ImVec2(cx + 50, cy + 50), col(tint, 0x29), 8);
  glyph(dl, password ? GLYPH_LOCK : GLYPH_WARNING, col(tint), cx + 26, cy + 26, 16);

  std::string heading, message;
  uint32_t message_colour = p.subtext0;
  const std::string name = arc_last_component(v.path);
  if (password) {
    heading = fmt::format("\u201c{}\u201d is password-protected", name);
    if (v.wrong_password) {
      message = "That password didn't work. Try again.";
      message_colour = p.red;
    } else {
      message = "Enter its password to extract the encrypted files.";
    }
  } else {
    const size_t n = v.conflicts.size();
    heading = fmt::format("{} {} already in \u201c{}\u201d", thousands(int64_t(n)), n == 1 ? "item is" : "items are",
                          arc_last_component(v.request.target));
    // At most three names are listed and the rest are counted: five conflicts read as "a, b, c and
    // 2 more". The line is cut to the card's width afterwards, which can hide the count when the
    // names are long.
    for (size_t i = 0; i < std::min<size_t>(n, 3); i++) {
      if (i)
        message += ", ";
      message += arc_last_component(v.conflicts[i]);
    }
    if (n > 3)
      message = fmt::format("{} and {} more", message, thousands(int64_t(n - 3)));
  }
  const float tx = cx + 64, tmax = cx + cw - 18 - tx;
  text(dl, title, FS, col(p.text), cut(title, FS, heading, tmax), tx, cy + 16);
  text(dl, font, FS, col(message_colour), cut(font, FS, message, tmax), tx, cy + 36);

  int choice = -1;
  if (password) {
    const float fy = cy + 62, fx = tx, fw = cx + cw - 18 - tx;
    dl->AddRectFilled(ImVec2(fx, fy), ImVec2(fx + fw, fy + 28), col(p.base), 6);
    dl->AddRect(ImVec2(fx, fy), ImVec2(fx + fw, fy + 28), col(p.lavender), 6, 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(fx + 8, fy + (28 - ImGui::GetFrameHeight()) / 2));
    ImGui::SetNextItemWidth(fw - 16);
    if (!ImGui::IsAnyItemActive())
      ImGui::SetKeyboardFocusHere();
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0);
    if (ImGui::InputText("##arc-password", v.password_buf, sizeof v.password_buf,
                         ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue))
      choice = 1;
    ImGui::PopStyleColor(3);
    // Escape is caught here while the field has the keys, and the field has to let go of its own
    // copy of the text before sheet_choose clears the buffer. The general Escape check further
    // down serves the conflict sheet and a field without focus.
    if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
      ImGui::ClearActiveID();
      choice = 0;
    }
  }
  static constexpr std::string_view PASSWORD_BUTTONS[] = {"Cancel", "Unlock"};
  static constexpr std::string_view CONFLICT_BUTTONS[] = {"Cancel", "Skip", "Replace", "Keep Both"};
  const std::string_view *buttons = password ? PASSWORD_BUTTONS : CONFLICT_BUTTONS;
  const int count = password ? 2 : 4;
  float bx = cx + cw - 18;
  const float by = cy + ch - 16 - 26;
  // Laid out from the right edge, so the last button is outermost and gets the accent colour. The
  // index is also the choice handed to sheet_choose, which is why the order of the label arrays
  // can't be changed alone.
  for (int b = count - 1; b >= 0; b--) {
    const float bw = width_of(font, FS, buttons[b]) + 24;
    bx -= bw;
    ImGui::PushID(b);
    ImGui::SetCursorScreenPos(ImVec2(bx, by));
    const bool clicked = ImGui::InvisibleButton("##arc-sheet", ImVec2(bw, 26));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    v.buttons.push_back({std::string(buttons[b]), bx, by, bw, 26});
    uint32_t fill = 0, ink;
    if (b == count - 1)
      fill = col(p.mauve, hovered ? 0x4d : 0x33), ink = col(p.mauve);
    else if (b == 0)
      fill = hovered ? col(p.surface0) : 0, ink = col(hovered ? p.text : p.subtext0);
    else
      fill = col(hovered ? p.surface1 : p.surface0), ink = col(p.text);
    if (fill)
      dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + bw, by + 26), fill, 6);
    text(dl, font, FS, ink, buttons[b], bx + 12, ui::text_top(by, 26));
    if (clicked)
      choice = b;
    bx -= 8;
  }
  if (choice < 0 && ImGui::IsKeyPressed(ImGuiKey_Escape, false))
    choice = 0;
  if (choice < 0 && !password &&
      (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)))
    choice = 3;
  // Acts only after the sheet is fully drawn, because sheet_choose changes the state that the
  // drawing reads. Before that, Enter on the conflict sheet has become choice 3, Keep Both; on the
  // password sheet the field itself reports Enter as Unlock.
  if (choice >= 0)
    sheet_choose(v, choice);
}

constexpr Menu_Item ARCHIVE_MENU[] = {
    {"orvex.archive.open", "Open"},
    {"orvex.archive.extractSelected", "Extract\u2026"},
    {"", "", nullptr, "", {}, Menu_Item_Kind::Separator},
    {"orvex.archive.copyPath", "Copy Path"},
    {"orvex.archive.selectAll", "Select All"},
};

// The slot is emptied first, so actions of an earlier menu don't pile up in it. The key context is
// read as the menu is built, so draw_archive calls this after it has updated the tab's flags.
void show_archive_menu(App_Window *w) {
  Menu_State &state = menu_state_of(w);
  menu_actions_clear(state, SLOT_ARCHIVE);
  std::vector<platform::Menu_Row> rows;
  add_menu_items(w, SLOT_ARCHIVE, ARCHIVE_MENU, key_context(w), rows);
  popup_menu(w, rows);
}

}

// Needs an attached view. Answers whether the left button was pressed inside the pane, a press on
// a sheet's button included, since that is taken before anything is drawn.
bool draw_archive(App_Window *w, Tab *tab, bool focused, float left, float top, float width, float height) {
  Archive_View &v = *tab->archive;
  // All three come before any drawing. Rows refer to nodes by index, so new entries have to be in
  // the tree and the rows rebuilt from it before the list reads either.
  archive_poll(w, v);
  arc_job_poll(w, v);
  arc_rebuild(v);

  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float right = left + width, bottom = top + height;
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), col(pal().base));
  dl->PushClipRect(ImVec2(left, top), ImVec2(right, bottom), true);
  ImGui::PushID(&v);
  ImGui::PushFont(regular_font(), FS);

  Mouse m;
  m.pos = ImGui::GetIO().MousePos;
  m.in_pane = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows) &&
              m.pos.x >= left && m.pos.x < right && m.pos.y >= top && m.pos.y < bottom;
  // Settled once for the whole frame. A button in the toolbar or the pill can open a sheet halfway
  // through, so the item flag is pushed and popped by this value: testing v.sheet again for the
  // pop could leave the two unpaired.
  m.blocked = v.sheet != Arc_Sheet::None;
  const bool clicked = m.in_pane && ImGui::IsMouseClicked(ImGuiMouseButton_Left);

  bool want_menu = false;
  v.buttons.clear();
  v.texts.clear();
  if (v.tree.nodes.empty())
    arc_tree_init(v.tree);
  // Under a sheet, the headers, the toolbar and the pill let the sheet's buttons, drawn after them
  // over them, take the pointer: a click on a button over a column's header went to the header.
  if (m.blocked)
    ImGui::PushItemFlag(ImGuiItemFlags_AllowOverlap, true);
  const float line_y = draw_arc_header(dl, v, m, left, top, width);
  if (v.tree.nodes.size() <= 1) {
    draw_arc_empty(w, dl, v, m, left, line_y, width, bottom);
  } else {
    const float bar = draw_arc_toolbar(w, dl, v, m, left, line_y + 8, width);
    want_menu = draw_arc_grid(w, dl, v, m, focused, left, line_y + 8 + bar + 16, width, bottom);
  }
  if (v.tree.nodes.size() <= 1)
    v.filter_active = false;
  draw_arc_pill(w, dl, v, m, left, width, bottom);
  if (m.blocked)
    ImGui::PopItemFlag();
  // Looks at the view again instead of m.blocked, so a sheet opened earlier in this frame already
  // shows. The filter gives up its active state because the sheet takes the keys.
  if (v.sheet != Arc_Sheet::None) {
    v.filter_active = false;
    draw_arc_sheet(dl, v, left, top, width, height);
  }
  // What the key context reads.
  tab->archive_filter_active = v.filter_active;
  tab->archive_outcome_shown = v.sheet != Arc_Sheet::None;
  // Both the listing and the extraction advance by being polled at the top of this function, so
  // without another frame their results would wait for the next input.
  if (!v.listing_done || v.extract_job)
    w->platform->wants_frame = true;

  ImGui::PopFont();
  ImGui::PopID();
  dl->PopClipRect();
  // A right click sets the count to 2, the next frame brings it to 1 and the one after to 0, which
  // opens the menu. The rows are drawn before the mouse is handled, so this also gives a row
  // selected by that click a frame to appear highlighted. Frames are asked for as long as the
  // count runs, or it would stall without input.
  if (want_menu)
    v.menu_in = 2;
  else if (v.menu_in > 0 && --v.menu_in == 0)
    show_archive_menu(w);
  if (v.menu_in > 0)
    w->platform->wants_frame = true;
  return clicked;
}

// Does nothing for a tab that already has a view, so repeated calls don't restart the listing. The
// id and the path are in place before archive_load receives the view.
void archive_attach(Tab *tab) {
  if (tab->archive)
    return;
  tab->archive.reset(new Archive_View);
  tab->archive->id = next_view_id++;
  tab->archive->path = tab->viewer_path;
  archive_load(*tab->archive);
}

// The reset hands the view to Tab_Free. The tab's two flags are cleared as well, since
// draw_archive no longer runs for this tab and the key context would keep acting on the last
// values.
void archive_detach(Tab *tab) {
  if (!tab->archive)
    return;
  tab->archive.reset();
  tab->archive_filter_active = tab->archive_outcome_shown = false;
}

// The deleter of a tab's archive view. archive_destroy gets the view while it is still whole, and
// the memory is freed after that.
void Tab_Free::operator()(Archive_View *view) const {
  archive_destroy(*view);
  delete view;
}

// Ties the archive browser into the common viewer interface. Reload loads into the existing view,
// which keeps its id, and it dereferences the view without a test, so it is for tabs on which held
// answers true. The menu entry is empty because draw_archive opens its menu itself.
const Viewer_Ops archive_viewer = {
    .held = [](const Tab *tab) { return tab->archive != nullptr; },
    .attach = archive_attach,
    .detach = archive_detach,
    .reload = [](Tab *tab) { archive_load(*tab->archive); },
    .hidden = nullptr,
    .draw = [](App_Window *w, Tab *tab, bool focused, float x, float y, float width,
               float height) { return Viewer_Input{draw_archive(w, tab, focused, x, y, width, height)}; },
    .menu = nullptr,
};

// Visits inner tabs too and answers null once the view is gone, which callers have to expect when
// an id was kept across frames. The walk doesn't stop at a match; ids are unique, so there is at
// most one. The pointer is owned by the tab and shouldn't be kept.
Archive_View *archive_view_by_id(App_Window *w, uint64_t id) {
  Archive_View *found = nullptr;
  each_tab_and_inner(w->workspace, [&](Tab *t) {
    if (t->archive && t->archive->id == id)
      found = t->archive.get();
  });
  return found;
}

}
