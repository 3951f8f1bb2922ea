// The Problems tab: a header per file and a row per problem. Rows are placed by arithmetic from
// the group table, so a frame lays out only the rows that can be seen, however long the list.
#include "app/lsp/problems.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace app {
namespace {

// printf into the frame's temporary memory.
template <class... A> const char *temp_text(fmt::format_string<A...> format, A &&...args) {
  // `b` ends with this call, so the text is copied to memory that lasts until it is drawn.
  fmt::memory_buffer b;
  fmt::format_to(std::back_inserter(b), format, std::forward<A>(args)...);
  return platform::temp_string(std::string_view(b.data(), b.size()));
}

void draw_header(App_Window *w, const Problems_State &s, size_t g, float row_h) {
  const theme::Palette &p = ui::look().palette;
  int64_t first = s.groups[g];
  // A group ends where the next one starts, and the last ends with the list. With groups 0 and 2
  // over five problems, the second header shows 3.
  int64_t end = g + 1 < s.groups.size() ? s.groups[g + 1] : int64_t(s.problems.size());
  draw_file_heading(w, s.problems[size_t(first)].path, row_h);
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.subtext0));
  ImGui::TextUnformatted(temp_text("{}", end - first));
  ImGui::PopStyleColor();
}

uint32_t severity_tint(ui::Severity s) {
  const theme::Palette &p = ui::look().palette;
  switch (s) {
  case ui::Severity::Error: return p.red;
  case ui::Severity::Warning: return p.yellow;
  case ui::Severity::Information: return p.blue;
  case ui::Severity::Hint: return p.overlay1;
  }
  return p.overlay1;
}

// One problem's row; true when it was clicked.
bool draw_row(App_Window *w, const Problem &pr, size_t index, float row_h) {
  const theme::Palette &p = ui::look().palette;
  // Each row uses the same "##problem" label, so its index in the list keeps the ImGui ids apart.
  ImGui::PushID(int(index));
  ImVec2 at = ImGui::GetCursorScreenPos();
  bool clicked = ImGui::Selectable("##problem", false, 0, ImVec2(0, row_h));
  bool hovered = ImGui::IsItemHovered();
  ImVec2 r0 = ImGui::GetItemRectMin(), r1 = ImGui::GetItemRectMax();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float d = ui::density();
  // Only errors get their own icon; the other severities share the warning mark and differ by
  // tint. The icon and the label are painted over the selectable through the draw list, so they
  // don't move the cursor.
  icons::draw(dl, pr.severity == ui::Severity::Error ? icons::ERROR_MARK : icons::WARNING_MARK,
              ui::gui_color(severity_tint(pr.severity)), ui::snap(at.x + 22, d), ui::snap(at.y + (row_h - 14) / 2, d),
              14, d);
  ui::text_at(dl, at.x + 42, ui::text_top(at.y, row_h), p.text, problem_label(pr));
  // The row shows just the first line, so a tooltip is offered only for a message that has more.
  // When ui::tooltip returns true, another frame is requested.
  if (hovered && pr.message.find('\n') != std::string_view::npos && ui::tooltip(pr.message, r0.x, r0.y, r1.x, r1.y) &&
      w->platform)
    w->platform->wants_frame = true;
  ImGui::PopID();
  return clicked;
}

}

// The result is a view into `path`. With root "/w/app", "/w/app/src/ui/a.c" gives "src/ui", while
// "/w/app/a.c" gives an empty view.
std::string_view relative_folder(std::string_view root, std::string_view path) {
  if (root.empty() || !path_under(path, root) || path.size() <= root.size())
    return {};
  std::string_view rel = path.substr(root.size());
  // Without a slash at the root's end, the rest must start with one: it keeps "/w/application/a.c"
  // from passing as a file below "/w/app".
  if (!root.ends_with('/')) {
    if (!rel.starts_with('/'))
      return {};
    rel.remove_prefix(1);
  }
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

void draw_file_heading(App_Window *w, std::string_view path, float row_h) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ui::draw_file_icon(ImGui::GetWindowDrawList(), path, at.x, at.y + (row_h - 16) / 2);
  // Without a slash the whole path is the name.
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (path.empty())
    name = ".";
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 22);
  ImGui::TextUnformatted(name.data(), name.data() + name.size());
  if (std::string_view folder = relative_folder(w->folder, path); !folder.empty()) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(ui::look().palette.overlay1));
    ImGui::TextUnformatted(folder.data(), folder.data() + folder.size());
    ImGui::PopStyleColor();
  }
}

void draw_problems(App_Window *w, float width, float height) {
  // Has to come before the rows are read: it refreshes the list and the groups that the layout
  // below indexes.
  collect_problems(w);
  Problems_State &s = w->problems;
  ui::panel_body_begin("##problems", width, height);
  if (s.problems.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(ui::look().palette.overlay1));
    ImGui::TextUnformatted("No problems have been detected in the workspace.");
    ImGui::PopStyleColor();
    ui::panel_body_end();
    return;
  }
  const float L = ImGui::GetTextLineHeightWithSpacing(), spacing = ImGui::GetStyle().ItemSpacing.y;
  const float R = L + spacing;  // a problem row
  const float top = ImGui::GetCursorPosY(), left = ImGui::GetCursorPosX();
  const float scroll = ImGui::GetScrollY(), bottom = scroll + ImGui::GetWindowHeight();
  // Above header g lie g headers of height L and the groups[g] problems of the earlier files, each
  // R high. With L 20, R 24 and groups 0, 2, 5, the headers sit 0, 68 and 160 below `top`.
  auto header_y = [&](size_t g) { return top + L * float(g) + R * float(s.groups[g]); };

  // The last group whose header starts at or above the scroll position.
  size_t lo = 0, hi = s.groups.size();
  // Binary search over header positions, which grow with g. `lo` stays at 0 when even the first
  // header lies below the scroll position. With the headers at 0, 68 and 160, a scroll of 100 ends
  // at group 1.
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    (header_y(mid) <= scroll ? lo : hi) = mid;
  }
  const Problem *clicked = nullptr;
  for (size_t g = lo; g < s.groups.size(); g++) {
    float y = header_y(g);
    if (y >= bottom)
      break;
    // A header scrolled out of sight is skipped, though rows of its group may still show.
    if (y + L > scroll) {
      ImGui::SetCursorPos(ImVec2(left, y));
      draw_header(w, s, g, L);
    }
    int64_t first = s.groups[g];
    int64_t end = g + 1 < s.groups.size() ? s.groups[g + 1] : int64_t(s.problems.size());
    float rows_top = y + L;
    // Jumps to the row that the scroll position cuts through. With rows_top 88, R 24 and a scroll
    // of 120, 32 / 24 rounds down to 1, so the group's second row comes first. The quotient is
    // negative when the rows start below the scroll position, hence the clamp to 0.
    int64_t i = first + std::max<int64_t>(0, int64_t(std::floor((scroll - rows_top) / R)));
    for (; i < end; i++) {
      float ry = rows_top + R * float(i - first);
      if (ry >= bottom)
        break;
      ImGui::SetCursorPos(ImVec2(left, ry));
      if (draw_row(w, s.problems[size_t(i)], size_t(i), L))
        clicked = &s.problems[size_t(i)];
    }
  }
  // The whole list's height, so that scrolling reaches its end.
  ImGui::SetCursorPos(ImVec2(left, top + L * float(s.groups.size()) + R * float(s.problems.size()) - spacing));
  // Moving the cursor alone does not extend the content of an ImGui window; an item has to be
  // placed there, even an empty one.
  ImGui::Dummy(ImVec2(0, 0));
  ui::panel_body_end();
  if (clicked) {
    // The list may be rebuilt by the open: take what the click needs first.
    std::string path(clicked->path);
    // An open document is entered at the exact byte offset; a closed file has only the server's
    // line and column.
    Open_At at = clicked->offset >= 0 ? Open_At(Open_Offset{clicked->offset})
                                      : Open_At(Open_Line_Column{clicked->line, clicked->column});
    // Comes before the open, so that a file outside the window's folder is already tied to the
    // client that published its diagnostics.
    if (w->lsp)
      if (auto it = w->lsp->diagnostics.find(path); it != w->lsp->diagnostics.end())
        lsp_reached(w, path, it->second.client);
    open_path(w, path, false, at);
  }
}

}
