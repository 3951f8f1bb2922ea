/*
 * Each frame draw_results flattens the view's files into rows, adds up the lines they take and
 * walks just those inside the scrolled rectangle, drawing each line and handling its clicks on the
 * spot. The rows hold indexes and string views into view.files, so a dismiss or replace makes them
 * stale: the row functions then set Draw_State::changed and the loop ends for that frame. Within a
 * row the buttons' items come first, the row's own item next and the action last, after the
 * painting. Folds, selection and scroll are kept in Search_View and so outlast the rows.
 */
#include "app/search/results_tree.h"

#include <imgui.h>

#include <cmath>
#include <string>

#include "app/documents/open.h"
#include "app/search/replace_files.h"
#include "app/shell/window.h"
#include "base/user_folders.h"
#include "icons/icons.h"
#include "platform/window.h"
#include "search/replace.h"
#include "text/buffer.h"
#include "ui/scrollbar.h"
#include "ui/search_results.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr float TREE_ROW = ui::RESULT_ROW;
constexpr float TREE_SCROLLBAR = 14;
// Pixels per unit of io.MouseWheel; a positive wheel value lowers the scroll, toward the top.
constexpr float TREE_WHEEL_STEP = 66;
// Icons of the row buttons, from the interface glyphs.
constexpr uint16_t TREE_ICON_DISCARD = 681;
constexpr uint16_t TREE_ICON_REPLACE = 682;
constexpr uint16_t TREE_ICON_REPLACE_ALL = 679;
// Beside the name of a file whose real path lies outside the folder.
constexpr std::string_view OUTSIDE_MARK = "outside the folder";

// "src/a/b.cpp" gives "src/a"; a path without a slash gives an empty view, which the tree takes as
// the root level. The result borrows the path's storage.
std::string_view folder_part(std::string_view display_path) {
  const size_t slash = display_path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : display_path.substr(0, slash);
}

std::string_view last_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A folder without an entry counts as open. The lookup uses find, so asking about a folder adds no
// entry to the map.
bool is_folded(const Search_View &view, std::string_view path) {
  auto it = view.folded.find(std::string(path));
  return it != view.folded.end() && it->second;
}

// The folder's absolute path with the home folder written "~".
std::string folder_tooltip(std::string_view root, std::string_view folder) {
  std::string path = std::string(root) + "/" + std::string(folder);
  const std::string home = base::home_folder();
  // The slash after the home folder keeps siblings apart: with home "/home/u", "/home/u/src"
  // becomes "~/src" while "/home/u2/src" stays whole. An empty home is ruled out first, since "/"
  // alone would match every absolute path.
  if (!home.empty() && (path == home || path.starts_with(home + "/")))
    return "~" + path.substr(home.size());
  return path;
}

struct Draw_State {
  App_Window *w;
  ImDrawList *list;
  Search_View &view;
  float x, width;  // the rows' left edge and width (without the scrollbar)
  // Gathered from the rows; draw_results turns it into a single wants_frame request once they are
  // drawn.
  bool redraw = false;
  bool changed = false;  // a dismiss or replace: the rows are stale for this frame
};

bool row_button(Draw_State &s, uint16_t icon, const char *tooltip, float bx, float by) {
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  // The id holds the tooltip and the x but nothing of the row. It stays unique because callers
  // make these buttons on the hovered row alone, where each button has its own x.
  const std::string id = std::string(tooltip) + "##" + std::to_string(int(bx));
  const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(20, 20));
  if (ImGui::IsItemHovered()) {
    s.list->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 20, by + 20), ui::gui_color(ui::look().palette.surface1), 4);
    if (ui::tooltip(tooltip, bx, by, bx + 20, by + 20))
      s.redraw = true;
  }
  icons::draw(s.list, icon, ui::gui_color(ui::look().palette.text), ui::snap(bx + 2), ui::snap(by + 2), 16,
              ui::density());
  return clicked;
}

// The right end of a row: its badge, or its buttons while hovered. Returns the x at which the
// row's text must end, and which button was clicked (1 Discard, 2 Replace or Replace All).
struct Row_End {
  float text_right = 0;
  int clicked = 0;
};
Row_End row_end(Draw_State &s, float ly, bool hovered, std::string_view badge, bool replace_button,
                const char *replace_tooltip) {
  Row_End e;
  const float right = s.x + s.width;
  float badge_w = 0;
  if (!badge.empty())
    badge_w = ui::text_width(badge) + 12;
  // The room kept is that of the wider of the badge and the two buttons, hovered or not, so the
  // text does not change its cut when buttons take the badge's place. With a badge 20 wide the
  // text ends at right - 58, six pixels before the left button at right - 52.
  e.text_right = right - std::max(badge_w, 44.0f) - 10 - 4;
  if (hovered) {
    if (row_button(s, TREE_ICON_DISCARD, "Discard", right - 30, ly + 1))
      e.clicked = 1;
    if (replace_button && row_button(s, TREE_ICON_REPLACE_ALL, replace_tooltip, right - 52, ly + 1))
      e.clicked = 2;
  } else if (!badge.empty()) {
    ui::count_badge(s.list, badge, right - 10 - badge_w, ly, badge_w);
  }
  return e;
}

// Tests the rectangle instead of an item, because the row must know it is hovered before its own
// item exists. The flag matters during a press: the held button is then the active item, and
// without the flag the row would stop being hovered, drop its buttons and lose the click before
// the release.
bool row_hovered(float x0, float y0, float x1, float y1) {
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
         ImGui::IsMouseHoveringRect(ImVec2(x0, y0), ImVec2(x1, y1), false);
}

// The row's own item, made after its buttons: the first item under the pointer takes it, so a
// button keeps its clicks and the row takes a press in the very frame the pointer reaches it (a
// row made first and overlapped by its buttons would not be hovered until the next frame, and a
// press that comes with the pointer's arrival, on a loaded machine or from a touch, would be lost).
bool row_item(const std::string &id, float x, float ly, float width) {
  ImGui::SetCursorScreenPos(ImVec2(x, ly));
  return ImGui::InvisibleButton(id.c_str(), ImVec2(width, TREE_ROW));
}

// Selection wins over hover: a selected row is filled at full strength, a merely hovered one at
// 0x60 of 255, about 38 percent.
void row_background(Draw_State &s, float ly, bool selected, bool hovered) {
  if (!selected && !hovered)
    return;
  const uint32_t c = ui::gui_color(ui::look().palette.surface0, selected ? 1.0f : 0x60 / 255.0f);
  s.list->AddRectFilled(ImVec2(s.x, ly), ImVec2(s.x + s.width, ly + TREE_ROW), c);
}

void draw_folder_row(Draw_State &s, const Result_Row &row, float ly) {
  const theme::Palette &p = ui::look().palette;
  const float ix = s.x + ui::RESULT_INDENT * float(row.depth);
  ui::draw_guides(s.list, row.depth, s.x, ly);
  const bool hovered = row_hovered(s.x, ly, s.x + s.width, ly + TREE_ROW);
  row_background(s, ly, false, hovered);
  const std::string badge = std::to_string(row.count);
  const bool replacing = s.view.inputs.replace_open;
  Row_End end = row_end(s, ly, hovered, badge, replacing, "Replace All");
  // Row ids are built from paths, not from line numbers, so an item keeps its identity when rows
  // scroll or fold. The word in front keeps a folder's id apart from a file's or a hit's.
  const std::string id = "##folder/" + std::string(row.folder_path);
  const bool clicked = row_item(id, s.x, ly, s.width);
  // IsItemHovered speaks of the last item made, so this has to follow row_item before any other
  // item is added.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
    if (ui::tooltip(folder_tooltip(s.view.host.root, row.folder_path), s.x, ly, s.x + s.width, ly + TREE_ROW))
      s.redraw = true;
  } else if (ImGui::IsItemHovered()) {
    s.redraw = true;  // the hover delay runs only in frames
  }
  const bool folded = is_folded(s.view, row.folder_path);
  ui::draw_chevron(s.list, !folded, ui::gui_color(p.overlay2), ix + 16, ly + 11, 16);
  icons::draw(s.list, icons::for_folder(last_name(row.folder_path), !folded), 0, ui::snap(ix + 26), ui::snap(ly + 3),
              16, ui::density());
  // The max keeps the rectangle from turning inside out in a narrow view, where the text's start
  // can lie right of its end; nothing of the label shows then.
  s.list->PushClipRect(ImVec2(ix + 48, ly), ImVec2(std::max(ix + 48, end.text_right), ly + TREE_ROW), true);
  float tx = ix + 48;
  const float top = ui::text_top(ly, TREE_ROW);
  std::string_view label = row.label;
  // Writes a merged label piece by piece, "a/b/c" as "a / b / c" with dimmer separators. The last
  // piece has no slash, so substr takes all that is left and the loop ends.
  for (bool first = true;; first = false) {
    if (!first) {
      ui::text_at(s.list, tx, top, p.overlay1, " / ");
      tx += ui::text_width(" / ");
    }
    const size_t slash = label.find('/');
    const std::string_view part = label.substr(0, slash);
    ui::text_at(s.list, tx, top, p.text, part);
    tx += ui::text_width(part);
    if (slash == std::string_view::npos)
      break;
    label.remove_prefix(slash + 1);
  }
  s.list->PopClipRect();
  if (end.clicked) {
    std::vector<Search_File> &files = s.view.files;
    if (end.clicked == 1) {
      // Runs from the last file to the first, because each dismiss erases an entry and shifts the
      // ones after it; the indexes still to come keep their meaning.
      for (int64_t i = int64_t(files.size()) - 1; i >= 0; i--)
        if (within(folder_part(files[size_t(i)].display_path), row.folder_path))
          dismiss(s.view, i, -1);
    } else {
      replace_folder(&s.w->workspace, s.view, row.folder_path);
    }
    s.changed = true;
  } else if (clicked) {
    set_folded(s.view, row.folder_path, !folded);
    s.w->focus = Focus::Sidebar;
  }
}

void draw_file_row(Draw_State &s, const Result_Row &row, float ly) {
  const theme::Palette &p = ui::look().palette;
  Search_File &f = s.view.files[size_t(row.file)];
  const float ix = s.x + ui::RESULT_INDENT * float(row.depth);
  ui::draw_guides(s.list, row.depth, s.x, ly);
  const bool hovered = row_hovered(s.x, ly, s.x + s.width, ly + TREE_ROW);
  // A selected_hit of -1 with a matching selected_file means the file's own row is selected, not
  // one of its hits.
  row_background(s, ly, s.view.selected_file == row.file && s.view.selected_hit == -1, hovered);
  const std::string badge = std::to_string(f.hits.size());
  Row_End end = row_end(s, ly, hovered, badge, s.view.inputs.replace_open, "Replace All");
  const std::string id = "##file/" + f.path;
  const bool clicked = row_item(id, s.x, ly, s.width);
  ui::draw_chevron(s.list, !f.folded, ui::gui_color(p.overlay2), ix + 16, ly + 11, 16);
  const std::string_view name = last_name(f.display_path);
  icons::draw(s.list, uint16_t(icons::for_file(name) & 0xFFFF), 0, ui::snap(ix + 26), ui::snap(ly + 3), 16,
              ui::density());
  s.list->PushClipRect(ImVec2(ix + 48, ly), ImVec2(std::max(ix + 48, end.text_right), ly + TREE_ROW), true);
  const float top = ui::text_top(ly, TREE_ROW);
  ui::text_at(s.list, ix + 48, top, p.text, name);
  float after = ix + 48 + ui::text_width(name) + 6;
  if (f.outside) {
    ui::text_at(s.list, after, top, p.yellow, OUTSIDE_MARK);
    after += ui::text_width(OUTSIDE_MARK) + 6;
  }
  // The list view has no folder rows, so the folder is written behind the name, and behind the
  // outside mark when there is one.
  if (!s.view.tree_view) {
    const std::string_view folder = folder_part(f.display_path);
    if (!folder.empty())
      ui::text_at(s.list, after, top, p.overlay1, folder);
  }
  s.list->PopClipRect();
  if (end.clicked) {
    // A hit index of -1 makes both calls act on the whole file.
    if (end.clicked == 1)
      dismiss(s.view, row.file, -1);
    else
      replace_hits(&s.w->workspace, s.view, row.file, -1);
    s.changed = true;
  } else if (clicked) {
    // One click both selects the row and toggles its fold; the next frame's row_lines then counts
    // the hits in or out.
    s.view.selected_file = row.file;
    s.view.selected_hit = -1;
    f.folded = !f.folded;
    s.w->focus = Focus::Sidebar;
  }
}

}

std::string preview_replacement(const search::Search_Query &query, const Search_Hit &hit, std::string_view tpl) {
  // Only a regular expression's template refers to the match; its groups are taken from the
  // preview's line, where the match stands.
  if (!query.options.regex)
    return std::string(tpl);
  // expand_replacement works on a text tree with a byte range, so the preview line becomes a
  // short-lived buffer. For the line "x=1" matched whole by (\w+)=1, the template "$1=2" gives
  // "x=2".
  text::Buffer *line = text::buffer_from_string(hit.text);
  std::string out = search::expand_replacement(&query, line->root, hit.highlight_start, hit.highlight_end, tpl);
  text::buffer_destroy(line);
  return out;
}

namespace {

void draw_hit_row(Draw_State &s, const Result_Row &row, int64_t k, float ly) {
  Search_File &f = s.view.files[size_t(row.file)];
  const Search_Hit &h = f.hits[size_t(k)];
  const float ix = s.x + ui::RESULT_INDENT * float(row.depth);
  // Hits belong to the file row above them, so they get one guide more than the file does.
  ui::draw_guides(s.list, row.depth + 1, s.x, ly);
  const bool hovered = row_hovered(s.x, ly, s.x + s.width, ly + TREE_ROW);
  row_background(s, ly, s.view.selected_file == row.file && s.view.selected_hit == k, hovered);
  const bool replace_open = s.view.inputs.replace_open;
  float right = s.x + s.width - 10;
  int action = 0;
  if (hovered) {
    // Unlike row_end, this gives up room only while hovered, 22 pixels a button. With both shown
    // the text ends 54 pixels before the row's edge and the left button starts at 52; with Discard
    // alone the figures are 32 and 30.
    right -= replace_open ? 44 : 22;
    if (row_button(s, TREE_ICON_DISCARD, "Discard", s.x + s.width - 30, ly + 1))
      action = 1;
    if (replace_open && row_button(s, TREE_ICON_REPLACE, "Replace", s.x + s.width - 52, ly + 1))
      action = 2;
  }
  // The start offset tells a file's hits apart and, unlike the index k, does not shift when an
  // earlier hit is dismissed.
  const std::string id = "##hit/" + f.path + "/" + std::to_string(h.start);
  const bool clicked = row_item(id, s.x, ly, s.width);
  ui::Hit_Line line;
  line.text = h.text;
  line.highlight_start = h.highlight_start;
  line.highlight_end = h.highlight_end;
  std::string replacement;
  // With an empty replace field the line is drawn as a plain match, with no replacement beside it.
  if (replace_open && s.view.query && s.view.inputs.replace[0] != '\0') {
    line.replacing = true;
    replacement = preview_replacement(*s.view.query, h, s.view.inputs.replace);
    // Case is adjusted after the template is expanded, from the matched text itself, so text
    // brought in by groups is adjusted too.
    if (s.view.inputs.preserve_case)
      replacement = search::preserve_case(
          line.text.substr(size_t(h.highlight_start), size_t(h.highlight_end - h.highlight_start)), replacement);
    line.replacement = replacement;
  }
  const float tx = ix + 48;
  s.list->PushClipRect(ImVec2(tx, ly), ImVec2(std::max(tx, right), ly + TREE_ROW), true);
  ui::draw_hit_line(s.list, line, tx, ly, right);
  s.list->PopClipRect();
  if (action == 1) {
    dismiss(s.view, row.file, k);
    s.changed = true;
  } else if (action == 2) {
    replace_hits(&s.w->workspace, s.view, row.file, k);
    s.changed = true;
  } else if (clicked) {
    s.view.selected_file = row.file;
    s.view.selected_hit = k;
    // Copied so that the path handed to open_path does not depend on the file's entry while the
    // call runs.
    const std::string path = f.path;
    open_path(s.w, path, true, Open_Select{h.start, h.end, h.line, !f.open});
  }
}

}

bool within(std::string_view path, std::string_view folder) {
  if (folder.empty())
    return true;
  // The character after the prefix must be a slash: "src/app" lies within "src", but "src2/app"
  // does not, since its fourth character is "2". An empty folder is the root and holds every path.
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The tree needs the files ordered so that those of one folder, subfolders included, are adjacent;
// a folder met again after another would get a second row. The folder strings in the rows are
// views into the files' display paths and last only as long as those do.
std::vector<Result_Row> build_rows(const Search_View &view, bool tree) {
  std::vector<Result_Row> rows;
  const std::vector<Search_File> &files = view.files;
  if (!tree) {
    for (size_t i = 0; i < files.size(); i++) rows.push_back({int64_t(i), 0, {}, {}, 0});
    return rows;
  }
  std::vector<std::string_view> stack;  // open folders, outermost first
  std::vector<int64_t> stack_rows;      // each folder's row, -1 when hidden
  // Index in the stack of the outermost folded folder, or -1. While it is set no rows are added,
  // but the stack is still kept up so that depths and counts stay right.
  int64_t folded_level = -1;
  for (size_t i = 0; i < files.size(); i++) {
    const std::string_view fp = folder_part(files[i].display_path);
    // Leaves the folders that do not hold this file; what stays on the stack is a prefix of its
    // folder.
    while (!stack.empty() && !within(fp, stack.back())) {
      stack.pop_back();
      stack_rows.pop_back();
    }
    // The folded folder has been left once its index is no longer on the stack: folded at 1, a
    // stack cut down to size 1 clears it.
    if (folded_level >= int64_t(stack.size()))
      folded_level = -1;
    // Opens folders until the innermost is the file's own. The top is already known to be a prefix
    // of fp, so equal sizes mean equal paths.
    while (stack.empty() ? !fp.empty() : stack.back().size() != fp.size()) {
      const size_t start = stack.empty() ? 0 : stack.back().size() + 1;
      size_t e = fp.find('/', start);
      if (e == std::string_view::npos)
        e = fp.size();
      // A chain of folders that hold nothing but the next one is one row.
      while (e != fp.size()) {
        size_t f = fp.find('/', e + 1);
        if (f == std::string_view::npos)
          f = fp.size();
        bool all = true;
        // Looks from the current file onward, because the folder is only now being opened. For
        // "a/b/x.c", "a/b/c/y.c" and "d.c", both files under "a" are also under "a/b", so one row
        // "a/b" stands at depth 0, with "c" below it at depth 1. A file directly in "a" would stop
        // the merge there.
        for (size_t j = i; j < files.size(); j++) {
          const std::string_view other = folder_part(files[j].display_path);
          if (!within(other, fp.substr(0, e)))
            break;
          if (!within(other, fp.substr(0, f))) {
            all = false;
            break;
          }
        }
        if (!all)
          break;
        e = f;
      }
      Result_Row r{-1, int64_t(stack.size()), fp.substr(0, e), fp.substr(start, e - start), 0};
      // A folded folder still gets its own row; only what comes after it is hidden. Its level and
      // row index are taken before the pushes, so they equal its coming places in the stack and in
      // the rows.
      if (folded_level < 0) {
        stack_rows.push_back(int64_t(rows.size()));
        if (is_folded(view, r.folder_path))
          folded_level = int64_t(stack.size());
        rows.push_back(r);
      } else {
        stack_rows.push_back(-1);
      }
      stack.push_back(r.folder_path);
    }
    // A file's hits go to each visible folder above it, even when a fold hides the file. With 3
    // hits in "a/b/x.c" and 2 in "a/b/c/y.c", "a/b" shows 5 and "c" shows 2.
    for (int64_t at : stack_rows)
      if (at >= 0)
        rows[size_t(at)].count += int64_t(files[i].hits.size());
    if (folded_level < 0)
      rows.push_back({int64_t(i), int64_t(stack.size()), {}, {}, 0});
  }
  return rows;
}

int64_t row_lines(const Search_View &view, const Result_Row &row) {
  if (row.file < 0)
    return 1;
  const Search_File &f = view.files[size_t(row.file)];
  return f.folded ? 1 : 1 + int64_t(f.hits.size());
}

void dismiss(Search_View &view, int64_t file, int64_t hit) {
  if (file < 0 || file >= int64_t(view.files.size()))
    return;
  Search_File &f = view.files[size_t(file)];
  if (hit < 0 || f.hits.size() < 2) {
    // The count is taken before the erase, after which f no longer refers to this file. The
    // selection is cleared because the indexes of later files move down by one.
    view.hit_count -= int64_t(f.hits.size());
    view.files.erase(view.files.begin() + file);
    view.selected_file = view.selected_hit = -1;
    return;
  }
  if (hit >= int64_t(f.hits.size()))
    return;
  f.hits.erase(f.hits.begin() + hit);
  view.hit_count--;
}

void set_folded(Search_View &view, std::string_view path, bool value) { view.folded[std::string(path)] = value; }

void collapse_all(Search_View &view) {
  for (Search_File &f : view.files) {
    f.folded = true;
    if (!view.tree_view)
      continue;
    const std::string_view fp = folder_part(f.display_path);
    // For "a/b/c" the loop folds "a" and "a/b", and the line after it folds "a/b/c". Folders
    // merged into a longer row are marked as well; build_rows looks up only the full path of a
    // row, so their entries count once they get rows of their own.
    for (size_t slash = fp.find('/'); slash != std::string_view::npos; slash = fp.find('/', slash + 1))
      set_folded(view, fp.substr(0, slash), true);
    if (!fp.empty())
      set_folded(view, fp, true);
  }
}

void draw_results(App_Window *w, ImDrawList *list, Search_View &view, float x, float y, float width, float height) {
  if (height <= 0 || width <= 0)
    return;
  view.results_top = y;
  std::vector<Result_Row> rows = build_rows(view, view.tree_view);
  int64_t lines = 0;
  for (const Result_Row &r : rows) lines += row_lines(view, r);
  const float content = TREE_ROW * float(lines);
  ImGuiIO &io = ImGui::GetIO();
  if (io.MouseWheel != 0 && row_hovered(x, y, x + width, y + height))
    view.scroll -= io.MouseWheel * TREE_WHEEL_STEP;
  // Clamped every frame, as folding or dismissing may have shortened the content since the last
  // one. Content that fits gives an upper bound of 0.
  view.scroll = std::clamp(view.scroll, 0.0f, std::max(content - height, 0.0f));
  float rows_width = width;
  // The bar is handled before the rows, so dragging it moves them in this same frame, and it takes
  // its width from them only when the content is too tall.
  if (content > height) {
    rows_width -= TREE_SCROLLBAR;
    ImGui::SetCursorScreenPos(ImVec2(x + rows_width, y));
    ImGui::Dummy(ImVec2(TREE_SCROLLBAR, height));  // "##search-scrollbar" holds the bar's place
    ui::Scrollbar_Result r = ui::draw_scrollbar(view.scrollbar, list, nullptr, 0, 0, x + rows_width, y, TREE_SCROLLBAR,
                                                height, view.scroll, height, content);
    if (r.changed)
      view.scroll = std::clamp(r.position, 0.0f, std::max(content - height, 0.0f));
  }
  view.results_right = x + rows_width;
  // One push on the window's list: the window's own clip rectangle follows it back on the pop, so
  // what is drawn after the results (the bottom panel) is not clipped to them.
  ImGui::PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
  Draw_State s{w, list, view, x, rows_width};
  const int64_t first = int64_t(std::floor(view.scroll / TREE_ROW));
  // The extra line covers parts cut off at both ends: a scroll of 2.9 rows and a height of 10.9
  // reach 13.8, so the last line is 2 + 10 + 1 = 13.
  const int64_t last = first + int64_t(std::floor(height / TREE_ROW)) + 1;
  int64_t line = 0;
  for (const Result_Row &row : rows) {
    const int64_t n = row_lines(view, row);
    if (line + n <= first) {
      line += n;
      continue;
    }
    if (line > last)
      break;
    for (int64_t k = std::max(line, first); k < line + n && k <= last && !s.changed; k++) {
      const float ly = y + TREE_ROW * float(k) - view.scroll;
      if (row.file < 0)
        draw_folder_row(s, row, ly);
      else if (k == line)
        draw_file_row(s, row, ly);
      else
        draw_hit_row(s, row, k - line - 1, ly);
    }
    if (s.changed)
      break;
    line += n;
  }
  ImGui::PopClipRect();
  if (s.redraw && w && w->platform)
    w->platform->wants_frame = true;
}

}
