// Drawing the results panel of an SQL tab: the strip of result tabs with its buttons, filter and
// status, the messages of the last run, and the grid of the active result.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/commands/commands.h"
#include "app/database/sql_grid.h"
#include "app/database/sql_tab.h"
#include "app/menus/context_menus.h"
#include "app/menus/menus.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "db/db.h"
#include "db/result.h"
#include "editor/selection.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "text/buffer.h"
#include "ui/rtl.h"
#include "ui/scrollbar.h"
#include "ui/search_widgets.h"
#include "ui/widgets.h"

namespace app {

namespace {

// Icons of the codicon set.
constexpr uint16_t ICON_CLOSE = 0xEA76, ICON_SEARCH = 0xEA6D, ICON_EXPORT = 0xEBAC, ICON_COPY = 0xEBCC,
                   ICON_HIDE = 0xEBF2, ICON_OK = 0xEAB2, ICON_FAILED = 0xEA87, ICON_CANCELLED = 0xEABD,
                   ICON_UP = 0xEAA1, ICON_DOWN = 0xEA9A;
constexpr float WHEEL_Y = 66, WHEEL_X = 40;

const theme::Palette &pal() { return ui::look().palette; }

// The right and bottom edges are left out, so a point on the line between two neighbours belongs
// to one of them.
bool inside(ImVec2 m, float x0, float y0, float x1, float y1) { return m.x >= x0 && m.x < x1 && m.y >= y0 && m.y < y1; }

void icon(ImDrawList *dl, uint16_t code, uint32_t rgb, float x, float y, float size) {
  icons::draw_code_point(dl, code, ui::gui_color(rgb), x, y, size);
}

// Measured at the current font size without wrapping, the size the grid draws at; the end is
// passed because a view need not end in a zero byte.
float font_width(ImFont *font, std::string_view text) {
  return font->CalcTextSizeA(ImGui::GetFontSize(), 1e9f, 0, text.data(), text.data() + text.size()).x;
}

// The text cut with an ellipsis to `width` in a font.
std::string fitted(ImFont *font, std::string_view text, float width) {
  // The width is measured in the font the text will be drawn in: bold or italic text cut by the
  // regular font's widths could run over its column.
  return ui::ellipsize(text, width, [font](std::string_view t) { return font_width(font, t); });
}

void show_grid_menu(App_Window *w, const Sql_Grid &g) {
  Menu_State &state = menu_state_of(w);
  // The slot's former actions are cleared before `command_item` adds the new rows to it. The rows
  // name the same commands as the keyboard, which find the grid through the active tab, so the
  // menu acts on the current selection.
  menu_actions_clear(state, SLOT_DATABASE);
  keymap::Context context = key_context(w);
  std::vector<platform::Menu_Row> rows;
  rows.push_back(command_item(w, SLOT_DATABASE, {"database.results.copy", "Copy"}, context));
  rows.push_back(command_item(w, SLOT_DATABASE, {"database.results.copyWithHeaders", "Copy with Headers"}, context));
  rows.push_back(command_item(w, SLOT_DATABASE, {"database.results.selectAll", "Select All"}, context));
  if (g.is_select)
    rows.push_back(command_item(w, SLOT_DATABASE, {"database.results.export", "Export\u2026"}, context));
  popup_menu(w, rows);
}

// The editor takes the keyboard back and selects the statement's span.
void select_statement(App_Window *w, Tab *tab, const db::Statement_Result &r) {
  // The document may have been edited since the run, so the span is held within its present
  // length. With 40 bytes left, a statement once at 60 to 80 becomes an empty selection at 40.
  const int64_t length = text::length(tab->document->buffer);
  editor::Selection span{std::clamp<int64_t>(r.start, 0, length), std::clamp<int64_t>(r.end, 0, length)};
  editor::set_selections(tab->editor, std::span<const editor::Selection>(&span, 1), 0);
  // The panel and the editor share `Focus::Editor`; `results_focused` tells which of the two has
  // the keyboard, so both must be set together.
  tab->sql->results_focused = false;
  w->focus = Focus::Editor;
}

void show_message_menu(App_Window *w) {
  Menu_State &state = menu_state_of(w);
  menu_actions_clear(state, SLOT_DATABASE);
  std::vector<platform::Menu_Row> rows;
  // The same copy command as the grid's: on the messages pane `grid_copy` takes the message chosen
  // in `s.message`.
  rows.push_back(command_item(w, SLOT_DATABASE, {"database.results.copy", "Copy"}, key_context(w)));
  popup_menu(w, rows);
}

// An engine message wrapped to the pane; its "LINE n:" context and the caret line under it, which
// the engine lines up with spaces, in the fixed-width font (cut at the pane's edge, not wrapped,
// so that the caret stays under its column).
// Returns the right edge of the wrapped text drawn.
float draw_error_text(std::string_view error, float x, float right) {
  // Fixed-width lines do not count towards the returned edge; if there are no others, the result
  // is `x`.
  float drawn_right = x;
  ImFont *mono = platform::gui_shared.mono;
  bool context = false;
  // The `<=` lets an empty message, or the empty piece after a final newline, take up a line of
  // its own. `from` then lands one past the size, which ends the loop.
  for (size_t from = 0; from <= error.size();) {
    const size_t end = std::min(error.find('\n', from), error.size());
    const std::string_view line = error.substr(from, end - from);
    from = end + 1;
    const size_t first = line.find_first_not_of(' ');
    // A caret line holds just spaces and one "^" and must directly follow a "LINE " line.
    // `context` still describes the previous line here, so it has to be updated after this test.
    const bool caret = context && first != std::string_view::npos && line.substr(first) == "^";
    context = !caret && line.starts_with("LINE ");
    // ImGui puts the cursor back at the window's left edge after an item, so the indent is set
    // again for each line; the height it has reached is kept.
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    if ((context || caret) && mono) {
      ImGui::PushFont(mono, 0.0f);
      ImGui::TextUnformatted(line.data(), line.data() + line.size());
      ImGui::PopFont();
    } else {
      // The wrap position is counted from the window's left edge, not the screen's, so the
      // remaining width is added to the local cursor. The minimum of 1 keeps the position right of
      // the cursor in a very narrow pane.
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, right - x));
      ImGui::TextUnformatted(line.data(), line.data() + line.size());
      ImGui::PopTextWrapPos();
      drawn_right = std::max(drawn_right, ImGui::GetItemRectMax().x);
    }
  }
  return drawn_right;
}

// Reads the last finished job, so during a new run the former messages stay until `done_job` is
// replaced. It also records where the messages were drawn and which one a click chose.
void draw_sql_messages(App_Window *w, Tab *tab, float x, float y, float width, float height) {
  Sql_State &s = *tab->sql;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ui::panel_body_begin("##sql-messages", width, height);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const db::Job *job = s.done_job;
  if (!job) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(pal().overlay1));
    ImGui::TextUnformatted(s.job || s.waiting ? "Running\u2026" : RESULTS_IDLE_HINT);
    ImGui::PopStyleColor();
    // The early return has to close the panel body too, as begin and end go in pairs.
    ui::panel_body_end();
    return;
  }
  const float inner = ImGui::GetContentRegionAvail().x;
  // An error of the job itself, not of one statement, is shown above the list.
  if (!job->error.empty()) {
    ImVec2 at = ImGui::GetCursorScreenPos();
    icon(dl, ICON_FAILED, pal().red, at.x, at.y + 1, 14);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 20, at.y));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(pal().red));
    draw_error_text(fmt::format("Could not connect: {}", job->error), at.x + 20, at.x + inner);
    ImGui::PopStyleColor();
  }
  int64_t total = 0;
  // One box per statement, made anew on each drawing because scrolling and wrapping move them. A
  // statement that draws no message keeps the zero box, so the indices still match the results.
  s.message_boxes.assign(job->results.size(), {0, 0, 0, 0});
  s.messages_right = ImGui::GetCursorScreenPos().x + inner;
  for (size_t i = 0; i < job->results.size(); i++) {
    const db::Statement_Result &r = job->results[i];
    total += r.elapsed;
    // The rows share the label "##statement"; the index on the ID stack is what keeps them apart
    // for ImGui.
    ImGui::PushID(int(i));
    ImVec2 at = ImGui::GetCursorScreenPos();
    const float row_h = 22;
    // The row is submitted before its icon and texts, so its hover colour lies beneath them. They
    // are placed from `at`, read beforehand, because the item moves the cursor down.
    if (ImGui::Selectable("##statement", false, 0, ImVec2(inner, row_h)))
      select_statement(w, tab, r);
    uint16_t mark = ICON_OK;
    uint32_t tint = pal().green;
    std::string outcome;
    // The order matters: a cancelled statement may carry an error as well, and is to read as
    // cancelled and not as failed. After that come a result set, a count of changed rows, and "OK"
    // when the count is negative.
    if (r.interrupted) {
      mark = ICON_CANCELLED, tint = pal().yellow, outcome = "Cancelled";
    } else if (!r.error.empty()) {
      mark = ICON_FAILED, tint = pal().red, outcome = "Failed";
    } else if (r.result) {
      const int64_t n = r.result->row_count;
      outcome =
          fmt::format("{}{} {}", n, r.result->truncated ? "+" : "", n == 1 && !r.result->truncated ? "row" : "rows");
    } else if (r.rows_changed >= 0) {
      outcome = fmt::format("{} {} affected", r.rows_changed, r.rows_changed == 1 ? "row" : "rows");
    } else {
      outcome = "OK";
    }
    const std::string label = outcome + " \u00b7 " + format_elapsed(r.elapsed);
    const float ty = ui::text_top(at.y, row_h);
    icon(dl, mark, tint, at.x, at.y + (row_h - 14) / 2, 14);
    const float label_w = ui::text_width(label);
    // The outcome is set against the right edge first, because its width decides how much room the
    // statement's text has.
    ui::text_at(dl, at.x + inner - label_w, ty, pal().overlay1, label);
    std::string_view text = r.text;
    const size_t line_end = text.find('\n');
    std::string first(text.substr(0, std::min(line_end, text.size())));
    // The mark shows that more text follows the first line. "SELECT 1" with a second line gets it;
    // a lone newline at the end does not.
    if (line_end != std::string_view::npos && line_end + 1 < text.size())
      first += " \u2026";
    // 20 pixels go to the icon and 40 to a gap before the outcome: with 600 inside and an outcome
    // of 120, the statement gets 420.
    ui::text_at(dl, at.x + 20, ty, pal().text, ui::ellipsize(first, inner - 20 - label_w - 40));
    if (!r.error.empty() && !r.interrupted) {
      // The message: a click chooses it for Copy (Ctrl+C, or the right button's menu).
      const float top = ImGui::GetCursorScreenPos().y;
      // The highlight's height is known only once the wrapped text has been laid out, yet it must
      // lie under the text. The text therefore goes to channel 1 and the highlight to channel 0,
      // which `Merge` puts first.
      ImDrawListSplitter split;
      split.Split(dl, 2);
      split.SetCurrentChannel(dl, 1);
      ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(pal().red));
      const float text_right = draw_error_text(r.error, at.x + 20, at.x + inner);
      ImGui::PopStyleColor();
      const float bottom = ImGui::GetCursorScreenPos().y;
      // The recorded box ends where the wrapped text ends, while the clickable and highlighted
      // area reaches across to the pane's right edge.
      s.message_boxes[i] = {at.x + 16, top, text_right, bottom};
      split.SetCurrentChannel(dl, 0);
      const ImVec2 m = ImGui::GetIO().MousePos;
      const bool over = ImGui::IsWindowHovered() && inside(m, at.x + 16, top, at.x + inner, bottom);
      if (s.message == int64_t(i))
        dl->AddRectFilled(
            ImVec2(at.x + 16, top), ImVec2(at.x + inner, bottom),
            ui::gui_rgba(s.results_focused && w->focus == Focus::Editor ? ui::look().editor.selection
                                                                        : ui::look().editor.selection_inactive));
      split.Merge(dl);
      if (over && (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right))) {
        // The message is chosen before the menu opens, so its Copy takes the message under the
        // pointer.
        s.message = int64_t(i);
        s.results_focused = true;
        w->focus = Focus::Editor;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right))
          show_message_menu(w);
      }
    }
    ImGui::PopID();
  }
  // Left out during a new run, when the list still belongs to the former one. The time is the sum
  // of the statements' own times, without any gaps between them.
  if (!job->results.empty() && !s.job) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(pal().overlay1));
    const size_t n = job->results.size();
    ImGui::TextUnformatted(
        fmt::format("{} {} in {}", n, n == 1 ? "statement" : "statements", format_elapsed(total)).c_str());
    ImGui::PopStyleColor();
  }
  ui::panel_body_end();
}

// Works in a fixed order: layout, wheel and scroll position, what the pointer is on, clicks and
// drags, then drawing from the state these left. The scroll bars come after the cells, so their
// change shows in the next frame. The caller must make sure that `g.result` is not null.
void draw_grid(App_Window *w, Tab *tab, Sql_Grid &g, bool focused, float x, float y, float width, float height) {
  Sql_State &s = *tab->sql;
  const db::Result &r = *g.result;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImGuiIO &io = ImGui::GetIO();
  const ImVec2 m = io.MousePos;
  ImFont *regular = ImGui::GetFont();
  ImFont *header_font = platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : regular;
  ImFont *null_font = platform::gui_shared.ui_italic ? platform::gui_shared.ui_italic : regular;
  const int64_t columns = int64_t(r.columns.size()), rows = int64_t(g.order.size());
  // The counts differ when the grid was made without a measure. As long as they agree nothing is
  // measured again, which keeps dragged widths and spares the sampling on each frame.
  if (int64_t(g.widths.size()) != columns)
    grid_measure(g, ui::text_width, [header_font](std::string_view t) { return font_width(header_font, t); });

  // Gutter: as many nines as the row count has digits.
  const std::string nines(std::to_string(std::max<int64_t>(r.row_count, 1)).size(), '9');
  // The gutter shows data row numbers, so its width comes from the whole result and not from the
  // filtered rows; otherwise the columns would shift while a filter is typed.
  const float gutter = std::ceil(ui::text_width(nines) + 16);
  // Keeps this frame's position for code that has to find the cells on screen afterwards.
  g.drawn_x = x, g.drawn_y = y, g.gutter = gutter;
  float content_w = gutter;
  for (float cw : g.widths) content_w += cw;
  const float content_h = GRID_HEADER + float(rows) * GRID_ROW;
  bool vbar = content_h > height, hbar = content_w > width;
  // One bar takes 14 pixels from the other direction and can make the second one necessary. In a
  // view of 500 by 300, content of 600 by 290 needs the horizontal bar, which leaves 286 of
  // height, so the vertical one is needed too.
  vbar = vbar || (hbar && content_h > height - GRID_SCROLLBAR);
  hbar = hbar || (vbar && content_w > width - GRID_SCROLLBAR);
  const float view_w = width - (vbar ? GRID_SCROLLBAR : 0), view_h = height - (hbar ? GRID_SCROLLBAR : 0);
  const bool hovered = inside(m, x, y, x + view_w, y + view_h) && ImGui::IsWindowHovered();

  // Wheel: 66 pixels a notch down the rows, 40 across (the horizontal wheel, or shift).
  if (hovered && !g.dragging && g.resizing < 0) {
    if (io.KeyShift && io.MouseWheel != 0)
      g.scroll_x -= io.MouseWheel * WHEEL_X;
    else
      g.scroll_y -= io.MouseWheel * WHEEL_Y;
    g.scroll_x -= io.MouseWheelH * WHEEL_X;
  }
  // The screen position of a column's left edge. Scroll and widths are read at the time of the
  // call, so calls after the clamps or a resize below give the new place.
  auto column_left = [&](int64_t c) {
    float left = x + gutter - g.scroll_x;
    for (int64_t i = 0; i < c; i++) left += g.widths[size_t(i)];
    return left;
  };
  // Scrolls by the least that brings the cursor's cell fully into view. With a body of 200 pixels
  // at scroll 0, row 10 covers 220 to 242, so the scroll becomes 42.
  if (g.scroll_to_cursor && g.selecting) {
    const float top = float(g.cursor_row) * GRID_ROW, body = view_h - GRID_HEADER;
    if (top < g.scroll_y)
      g.scroll_y = top;
    else if (top + GRID_ROW > g.scroll_y + body)
      g.scroll_y = top + GRID_ROW - body;
    // The gutter covers the left part of the view, so a column is visible from `scroll_x + gutter`
    // on; hence the gutter is taken off on the left but not on the right.
    float left = gutter, right;
    for (int64_t i = 0; i < g.cursor_column && i < columns; i++) left += g.widths[size_t(i)];
    right = left + (g.cursor_column < columns ? g.widths[size_t(g.cursor_column)] : 0);
    if (left - gutter < g.scroll_x)
      g.scroll_x = left - gutter;
    else if (right > g.scroll_x + view_w)
      g.scroll_x = right - view_w;
  }
  // Cleared even when nothing was selected, so an old request cannot move the view later.
  g.scroll_to_cursor = false;
  // Bounds what the wheel and the cursor did, and also a position left too far down by a filter
  // that removed rows. The inner `max` keeps the upper limit at 0 when the content is smaller than
  // the view.
  g.scroll_y = std::clamp(g.scroll_y, 0.0f, std::max(0.0f, content_h - view_h));
  g.scroll_x = std::clamp(g.scroll_x, 0.0f, std::max(0.0f, content_w - view_w));

  // Where the mouse is: a header border, a header, a body cell, the gutter.
  int64_t border = -1, header_column = -1, mouse_row = -1, mouse_column = -1;
  bool in_gutter = false;
  if (hovered) {
    if (m.y < y + GRID_HEADER) {
      for (int64_t c = 0; c < columns; c++) {
        const float right = column_left(c) + g.widths[size_t(c)];
        // A border can be grabbed from 4 pixels on either side. Leaving the loop here keeps
        // `header_column` unset, so grabbing a border does not sort; borders scrolled under the
        // gutter do not count.
        if (m.x >= x + gutter && std::fabs(m.x - right) <= 4) {
          border = c;
          break;
        }
        if (m.x >= std::max(column_left(c), x + gutter) && m.x < right)
          header_column = c;
      }
    } else {
      // With the pointer 70 pixels below the grid's top and no scroll, (70 - 24) / 22 is 2.09,
      // which is row 2. Below the last row `mouse_row` stays -1.
      const int64_t row = int64_t(std::floor((m.y - y - GRID_HEADER + g.scroll_y) / GRID_ROW));
      if (row >= 0 && row < rows)
        mouse_row = row;
      in_gutter = m.x < x + gutter;
      for (int64_t c = 0; c < columns && !in_gutter; c++)
        if (m.x >= column_left(c) && m.x < column_left(c) + g.widths[size_t(c)])
          mouse_column = c;
    }
  }
  if (border >= 0 || g.resizing >= 0)
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

  // Clicks.
  const bool left_click = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  const bool right_click = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  if (left_click || right_click) {
    // A click in the view takes the keyboard from the editor's text to the grid, even when it
    // lands on no cell.
    s.results_focused = true;
    w->focus = Focus::Editor;
  }
  bool open_menu = false;
  if (left_click && border >= 0) {
    g.resizing = border;
  } else if (left_click && header_column >= 0) {
    // Another column starts ascending. Further clicks on the same one go from 1 to 2 and from 2 to
    // 0, which is data order again; the column stays remembered, so the next click gives 1.
    if (g.sort_column != header_column) {
      g.sort_column = header_column;
      g.sort_direction = db::SORT_ASCENDING;
    } else {
      g.sort_direction = uint8_t((g.sort_direction + 1) % 3);
    }
    grid_reorder(g);
  } else if ((left_click || right_click) && mouse_row >= 0 && (mouse_column >= 0 || in_gutter)) {
    const int64_t column = in_gutter ? 0 : mouse_column;
    // A right click inside the selection keeps it, so that the menu can act on several cells;
    // outside it, the cell or row under the pointer is selected first.
    const bool keep = right_click && cell_selected(g, mouse_row, column);
    // A shift-click moves just the cursor, and the anchor holds the other end. In a selection of
    // whole rows the column is left alone.
    if (left_click && io.KeyShift && g.selecting) {
      g.cursor_row = mouse_row;
      if (!g.whole_rows)
        g.cursor_column = column;
    } else if (!keep) {
      g.selecting = true;
      // A click in the gutter takes the whole row, with the anchor in the first column and the
      // cursor in the last.
      g.whole_rows = in_gutter;
      g.anchor_row = g.cursor_row = mouse_row;
      g.anchor_column = in_gutter ? 0 : column;
      g.cursor_column = in_gutter ? columns - 1 : column;
    }
    // The left button begins a drag at once, also after a shift-click, so moving on extends the
    // same selection.
    g.dragging = left_click;
    open_menu = right_click && g.selecting;
  }
  if (g.resizing >= 0) {
    // The new width runs from the column's left edge to the pointer, with 40 as the least: an edge
    // at 100 and the pointer at 120 give 40, not 20. The upper limit for measured widths does not
    // apply to dragging.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && g.resizing < columns)
      g.widths[size_t(g.resizing)] = std::max(GRID_MIN_WIDTH, m.x - column_left(g.resizing));
    else
      g.resizing = -1;
  }
  if (g.dragging) {
    // The test for no rows also protects the clamp below, whose upper bound would be -1.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) || rows == 0) {
      g.dragging = false;
    } else {
      // The row is clamped, so a pointer above or below the grid still selects, at most up to the
      // first or last row. The column changes only while the pointer is level with one, and
      // otherwise keeps its last value.
      g.cursor_row =
          std::clamp(int64_t(std::floor((m.y - y - GRID_HEADER + g.scroll_y) / GRID_ROW)), int64_t(0), rows - 1);
      if (!g.whole_rows)
        for (int64_t c = 0; c < columns; c++)
          if (m.x >= column_left(c) && m.x < column_left(c) + g.widths[size_t(c)])
            g.cursor_column = c;
    }
  }

  // Drawing.
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + view_w, y + view_h), true);
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(pal().base));
  // Only rows in view are drawn, so the cost does not grow with the result. With a scroll of 50
  // and a view 224 high, these are rows 2 to 11. Without rows `last` is -1 and the loops do not
  // run.
  const int64_t first = std::max<int64_t>(0, int64_t(g.scroll_y / GRID_ROW));
  const int64_t last = std::min<int64_t>(rows - 1, int64_t((g.scroll_y + view_h - GRID_HEADER) / GRID_ROW));
  // Narrowed to the columns that reach into the view right of the gutter; those partly visible at
  // either side are kept and cut by the clip rectangle.
  int64_t c0 = 0, c1 = columns - 1;
  while (c0 < columns && column_left(c0) + g.widths[size_t(c0)] < x + gutter) c0++;
  while (c1 > c0 && column_left(c1) > x + view_w) c1--;
  const uint32_t selection = ui::gui_rgba(focused ? ui::look().editor.selection : ui::look().editor.selection_inactive);
  std::string tip;
  float tip_rect[4] = {};
  for (int64_t row = first; row <= last; row++) {
    const float ry = y + GRID_HEADER + float(row) * GRID_ROW - g.scroll_y;
    // The step from display to data row: selection and hover use `row`, the cells are read with
    // `data`.
    const int64_t data = g.order[size_t(row)];
    // Painted before the cells, so the selection colour and the text lie over the hover.
    if (row == mouse_row)
      dl->AddRectFilled(ImVec2(x + gutter, ry), ImVec2(x + view_w, ry + GRID_ROW), ui::gui_color(pal().surface0));
    for (int64_t c = c0; c <= c1 && columns > 0; c++) {
      const float cx = column_left(c), cw = g.widths[size_t(c)];
      if (cell_selected(g, row, c))
        dl->AddRectFilled(ImVec2(cx, ry), ImVec2(cx + cw, ry + GRID_ROW), selection);
      const db::Cell &cell = r.cell(data, c);
      const std::string_view shown = shown_text(cell);
      ImFont *font = cell.null ? null_font : regular;
      const std::string text = fitted(font, shown, cw - 16);
      const bool number = r.columns[size_t(c)].kind == db::Value_Kind::Number;
      const float text_w = font_width(font, text);
      // Numbers are set against the right edge, 8 pixels in, so that their digits line up; other
      // values start 8 pixels from the left.
      const float tx = number ? cx + cw - 8 - text_w : cx + 8;
      // Right-to-left text is shaped and ordered as the editor's rows are; the rest comes from the atlas.
      if (!cell.null && ui::has_rtl(text))
        ui::draw_ltr_paragraph(dl, font, ImGui::GetFontSize(), ui::gui_color(pal().text), text, tx,
                               ui::text_top(ry, GRID_ROW), text_w, cx, cx + cw);
      else
        ui::add_text_px(dl, font, ui::gui_color(cell.null ? pal().overlay1 : pal().text), text, ImGui::GetFontSize(),
                        tx, ui::text_top(ry, GRID_ROW));
      // A tooltip is due when the drawn text differs from the cell's, be it cut at a line break,
      // at the byte limit or to the column's width. It is shown after the drawing, when the whole
      // cell's rectangle is known.
      if (row == mouse_row && c == mouse_column && !cell.null && (text != cell.text)) {
        tip = cell_tip(cell.text);
        tip_rect[0] = cx, tip_rect[1] = ry, tip_rect[2] = cx + cw, tip_rect[3] = ry + GRID_ROW;
      }
    }
  }
  // Column lines, header and gutter over the body.
  for (int64_t c = c0; c <= c1 && columns > 0; c++) {
    // The lines end with the last row when the rows do not fill the view.
    const float right = column_left(c) + g.widths[size_t(c)];
    dl->AddRectFilled(ImVec2(right - 1, y), ImVec2(right, y + std::min(content_h, view_h)),
                      ui::gui_color(pal().surface0));
  }
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + view_w, y + GRID_HEADER), ui::gui_color(pal().mantle));
  std::string header_tip;
  for (int64_t c = c0; c <= c1 && columns > 0; c++) {
    const float cx = column_left(c), cw = g.widths[size_t(c)];
    const bool sorted = g.sort_column == c && g.sort_direction != db::SORT_NONE;
    // A sorted column gives up another 16 pixels, so the name does not run under the arrow.
    const std::string name = fitted(header_font, r.columns[size_t(c)].name, cw - 16 - (sorted ? 16 : 0));
    ui::add_text_px(dl, header_font, ui::gui_color(pal().text), name, ImGui::GetFontSize(), cx + 8,
                    ui::text_top(y, GRID_HEADER));
    if (sorted)
      icon(dl, g.sort_direction == db::SORT_ASCENDING ? ICON_UP : ICON_DOWN, pal().subtext0, cx + cw - 22, y + 5, 14);
    dl->AddRectFilled(ImVec2(cx + cw - 1, y), ImVec2(cx + cw, y + GRID_HEADER), ui::gui_color(pal().surface0));
    if (c == header_column)
      header_tip = std::string(r.columns[size_t(c)].name) + " " + std::string(r.columns[size_t(c)].type_name);
  }
  // Painted after the header, so the gutter also covers column names that have been scrolled to
  // the left.
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + gutter, y + view_h), ui::gui_color(pal().mantle));
  for (int64_t row = first; row <= last; row++) {
    const float ry = y + GRID_HEADER + float(row) * GRID_ROW - g.scroll_y;
    // The row's place in the result, counted from 1, so a row keeps its number when sorted or
    // filtered.
    const std::string number = std::to_string(g.order[size_t(row)] + 1);
    ui::text_at(dl, x + gutter - 8 - ui::text_width(number), ui::text_top(ry, GRID_ROW), pal().overlay1, number);
  }
  if (rows == 0) {
    // Tells a result that is empty from one whose rows were all filtered out.
    const char *empty = r.row_count == 0 ? "No rows." : "No rows match the filter.";
    ui::text_at(dl, x + gutter + 8, ui::text_top(y + GRID_HEADER, GRID_ROW), pal().overlay1, empty);
  }
  dl->PopClipRect();

  // Scroll bars.
  if (vbar) {
    // The bar lies outside the clipped view, in the strip that `view_w` left free.
    ui::Scrollbar_Result sb = ui::draw_scrollbar(g.vscroll, dl, nullptr, 0, 0, x + view_w, y, GRID_SCROLLBAR, view_h,
                                                 g.scroll_y, view_h, content_h);
    if (sb.changed)
      g.scroll_y = std::clamp(sb.position, 0.0f, std::max(0.0f, content_h - view_h));
  }
  if (hbar) {
    ui::Scrollbar_Result sb = ui::draw_scrollbar(g.hscroll, dl, nullptr, 0, 1, x, y + view_h, view_w, GRID_SCROLLBAR,
                                                 g.scroll_x, view_w, content_w);
    if (sb.changed)
      g.scroll_x = std::clamp(sb.position, 0.0f, std::max(0.0f, content_w - view_w));
  }

  // Tooltips wait for the pointer to rest with no button down and the wheel still.
  const bool resting = !ImGui::IsAnyMouseDown() && io.MouseWheel == 0 && io.MouseWheelH == 0 &&
                       ImGui::IsMouseHoveringRect(ImVec2(m.x - 1, m.y - 1), ImVec2(m.x + 1, m.y + 1));
  if (resting && !tip.empty()) {
    // A true return asks for another frame; without it the window might not be drawn again while
    // the pointer rests.
    if (ui::tooltip(tip, tip_rect[0], tip_rect[1], tip_rect[2], tip_rect[3]))
      w->platform->wants_frame = true;
  } else if (resting && !header_tip.empty() && border < 0) {
    if (ui::tooltip(header_tip, m.x, y, m.x + 1, y + GRID_HEADER))
      w->platform->wants_frame = true;
  }
  // The frame of the click sets 2, the next counts down to 1, and the one after reaches 0 and
  // opens the menu. By then the selection has been drawn. Frames are requested meanwhile, or the
  // count could stop with no input.
  if (open_menu)
    g.menu_in = 2;
  else if (g.menu_in > 0 && --g.menu_in == 0)
    show_grid_menu(w, g);
  if (g.menu_in > 0)
    w->platform->wants_frame = true;
}

}  // namespace

int64_t results_draw_ns = 0;

// Draws the strip from both ends, the tabs from the left and the buttons, filter and status from
// the right, then the body. The caller gets the chosen command's name and has to run it; nothing
// here does.
const char *draw_sql_results(App_Window *w, Tab *tab, float x, float y, float width, float height) {
  const int64_t started = platform::now_ns();
  Sql_State &s = *tab->sql;
  // Cleared on each drawing and set again below while the filter field is active.
  s.typing = false;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 m = ImGui::GetIO().MousePos;
  const bool window_hovered = ImGui::IsWindowHovered();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(pal().base));
  const char *run = nullptr;
  bool redraw = false;
  // The tab's address on the ID stack gives each SQL tab a filter field of its own in ImGui's
  // eyes.
  ImGui::PushID(tab);

  // The tabs: "RESULT n" for each grid, then "MESSAGES".
  const int64_t grids = int64_t(s.grids.size());
  // The upper bound is the number of grids itself, the index of the messages pane, which is
  // therefore a valid choice.
  s.active = std::clamp<int64_t>(s.active, 0, grids);
  float tx = x + 16;
  int64_t close = -1, pick = -1;
  const float label_y = ui::text_top(y, RESULTS_STRIP);
  for (int64_t i = 0; i <= grids; i++) {
    const bool messages = i == grids;
    const std::string label = messages ? "MESSAGES" : fmt::format("RESULT {}", s.grids[size_t(i)].number);
    // A result's tab has 20 pixels more for its close button. They are reserved even while the
    // button is hidden, so the tabs do not move when the pointer passes over them.
    const float lw = ui::text_width(label), tw = messages ? lw : lw + 20;
    const bool hover = window_hovered && inside(m, tx, y, tx + tw, y + RESULTS_STRIP);
    const bool active = i == s.active;
    ui::text_at(dl, tx, label_y, active || hover ? pal().text : pal().overlay1, label);
    if (active)
      dl->AddRectFilled(ImVec2(tx, y + RESULTS_STRIP - 2), ImVec2(tx + lw, y + RESULTS_STRIP),
                        ui::gui_color(pal().mauve));
    bool on_close = false;
    if (!messages && (active || hover)) {
      const float bx = tx + lw + 4 - 1, by = y + (RESULTS_STRIP - 16) / 2;
      on_close = window_hovered && inside(m, bx, by, bx + 16, by + 16);
      if (on_close)
        dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 16, by + 16), ui::gui_color(pal().surface0), 3);
      icon(dl, ICON_CLOSE, active || hover ? pal().text : pal().overlay1, bx + 1, by + 1, 14);
      if (on_close && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        close = i;
    }
    // A middle click closes from anywhere on the tab. A left click on the close button is kept
    // from also picking the tab.
    if (hover && !messages && ImGui::IsMouseClicked(ImGuiMouseButton_Middle))
      close = i;
    else if (hover && !on_close && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      pick = i;
    tx += tw + 24;
  }
  // The loop adds a gap of 24 after the last tab as well, which is taken off again.
  const float tabs_end = tx - 24;

  // The buttons at the strip's right end, the filter and the status before them.
  const float by = y + 4;
  const float hide_x = x + width - 30;
  // A click is only noted in `run`, so the command cannot change the grids while they are being
  // drawn. The names are literals and stay valid after the return.
  auto strip_button = [&](uint16_t glyph, const char *command, const char *title, bool enabled, float at) {
    if (ui::glyph_button(dl, glyph, command_tip(w, title, command), enabled, redraw, at, by))
      run = command;
  };
  strip_button(ICON_HIDE, "database.toggleResults", "Hide Results", true, hide_x);
  float status_right = hide_x - 8;
  // Leads into the vector of grids, which must not change until the drawing below is done.
  Sql_Grid *grid = s.active < grids ? &s.grids[size_t(s.active)] : nullptr;
  if (grid) {
    const float export_x = hide_x - 4 - 22, copy_x = export_x - 24;
    strip_button(ICON_EXPORT, "database.results.export", "Export\u2026", grid->is_select, export_x);
    strip_button(ICON_COPY, "database.results.copy", "Copy", true, copy_x);
    const float available = copy_x - 8 - tabs_end;
    // 160 pixels are set aside for the status: 250 available give a field of 90. It stays between
    // 60 and 180, so in a narrow strip the status is what gives way.
    const float fw = std::clamp(available - 160, 60.0f, 180.0f);
    const float fx = copy_x - 8 - fw, fh = 22;
    dl->AddRectFilled(ImVec2(fx, by), ImVec2(fx + fw, by + fh), ui::gui_color(pal().surface0), 3);
    icon(dl, ICON_SEARCH, pal().overlay1, fx + 4, by + 4, 14);
    ImGui::SetCursorScreenPos(ImVec2(fx + 20, by + (fh - ImGui::GetFrameHeight()) / 2));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, ui::gui_color(pal().overlay1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, ImGui::GetStyle().FramePadding.y));
    ImGui::SetNextItemWidth(fw - 22);
    // ImGui edits the grid's own array in place. The field is an array member, so `sizeof` is its
    // whole capacity and not a pointer's size.
    ImGui::InputTextWithHint("##filter", "Filter", grid->filter, sizeof grid->filter);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    // Asks about the item submitted last, so this test has to follow the filter field with no
    // other item between them.
    if (ImGui::IsItemActive()) {
      s.typing = true;
      s.results_focused = false;
      w->focus = Focus::Editor;
    }
    // Compares the contents, so typing and deleting take effect in the same frame, before the
    // status is written and the grid drawn. An unchanged filter costs no new sort.
    if (grid->applied_filter != grid->filter)
      grid_reorder(*grid);
    status_right = fx - 8;
  }
  std::string status = results_status(s, platform::now_ns());
  // Where the whole status does not fit, the held-rows notice alone (without its separator) still
  // says what a sort or filter worked on.
  const std::string notice = grid && !s.job && !s.export_job ? held_rows_notice(*grid) : std::string();
  // The notice starts with a space, the dot and another space. Searching from position 1 finds the
  // space after the dot, and what follows it begins with "sorted" or "filtered".
  if (!notice.empty() && status_right - ui::text_width(status) < tabs_end + 8)
    status = notice.substr(notice.find(' ', 1) + 1);
  if (!status.empty()) {
    const float sw = ui::text_width(status);
    // A status that would come closer than 8 pixels to the tabs is left out, not cut.
    if (status_right - sw >= tabs_end + 8)
      ui::text_at(dl, status_right - sw, label_y, pal().overlay1, status);
  }

  // The body.
  const float body_y = y + RESULTS_STRIP, body_h = std::max(0.0f, height - RESULTS_STRIP);
  // The messages fill the body when their tab is active, and also for a grid without a result,
  // which `draw_grid` could not take.
  if (grid && grid->result) {
    const bool focused = s.results_focused && w->focus == Focus::Editor;
    draw_grid(w, tab, *grid, focused, x, body_y, width, body_h);
  } else {
    draw_sql_messages(w, tab, x, body_y, width, body_h);
  }
  ImGui::PopID();

  // Put off until here because `grid` and the tab loop use the vector that closing changes. A
  // close goes before a pick, and either one shows in the next frame.
  if (close >= 0)
    sql_close_result(s, close);
  else if (pick >= 0)
    s.active = pick;
  if (redraw)
    w->platform->wants_frame = true;
  // Taken at the end, so the time covers the strip and the body together.
  results_draw_ns = platform::now_ns() - started;
  return run;
}

}
