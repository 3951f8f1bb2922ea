/*
 * Splits a Markdown text into paragraphs and fenced code, and shows them in an undecorated ImGui
 * window beside an anchor row. draw_info_box runs the whole path: layout, measuring the widest
 * block, choosing a side, then begin, draw and end. Info_Box carries state between frames: the
 * blocks, and the window size read at the end of one frame, which decides the side in the next.
 */
#include "ui/info_box.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/widgets.h"

namespace ui {

void info_layout(Info_Box &box, std::string_view md) {
  // A text that produced no blocks is not treated as cached and is parsed again on each call.
  if (box.text == md && !box.blocks.empty())
    return;
  box.text = md;
  box.blocks.clear();
  bool in_code = false;
  bool para_open = false;
  size_t at = 0;
  // The test is <= because at becomes eol + 1: for "ab" it ends at 3, past the size of 2, while
  // "ab\n" yields one last empty line.
  while (at <= md.size()) {
    size_t eol = md.find('\n', at);
    if (eol == std::string_view::npos)
      eol = md.size();
    std::string_view line = md.substr(at, eol - at);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    at = eol + 1;
    // A fence line itself is dropped, with whatever follows the backticks. A fence left open runs
    // to the end of the text.
    if (line.substr(0, 3) == "```") {
      in_code = !in_code;
      para_open = false;
      if (in_code)
        box.blocks.push_back({true, {}});
      continue;
    }
    if (in_code) {
      Info_Block &b = box.blocks.back();
      // Blank lines before the first code line are skipped.
      if (!b.text.empty() || !line.empty())
        b.text += std::string(line) + "\n";
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      para_open = false;
      continue;
    }
    if (!para_open) {
      box.blocks.push_back({false, {}});
      para_open = true;
    } else {
      box.blocks.back().text += ' ';
    }
    box.blocks.back().text += line;
  }
  for (Info_Block &b : box.blocks)
    while (b.code && !b.text.empty() && b.text.back() == '\n') b.text.pop_back();
  // Must follow the trimming above, which can leave a code block empty.
  std::erase_if(box.blocks, [](const Info_Block &b) { return b.text.empty(); });
}

void info_draw(const Info_Box &box, float width, ImFont *code_font, float code_size) {
  const Look &l = look();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  for (size_t i = 0; i < box.blocks.size(); i++) {
    const Info_Block &b = box.blocks[i];
    if (i > 0)
      ImGui::Dummy(ImVec2(0, 4));
    if (b.code) {
      if (code_font)
        ImGui::PushFont(code_font, code_size);
      ImGui::PushStyleColor(ImGuiCol_Text, gui_color(l.palette.text));
      ImGui::TextUnformatted(b.text.data(), b.text.data() + b.text.size());
      ImGui::PopStyleColor();
      if (code_font)
        ImGui::PopFont();
    } else {
      ImGui::PushStyleColor(ImGuiCol_Text, gui_color(l.palette.subtext1));
      // The text goes through "%s" so that percent signs in it are not read as formats.
      ImGui::TextWrapped("%s", b.text.c_str());
      ImGui::PopStyleColor();
    }
  }
  ImGui::PopTextWrapPos();
}

bool info_window_begin(const char *id, float x, float y, float pivot_x, float pivot_y, float width, float max_height) {
  const Look &l = look();
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always, ImVec2(pivot_x, pivot_y));
  // Equal minimum and maximum widths fix the width, while auto-resize picks a height up to
  // max_height.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, max_height));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, gui_color(l.palette.mantle));
  ImGui::PushStyleColor(ImGuiCol_Border, gui_color(l.palette.surface2));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  return ImGui::Begin(id, nullptr,
                      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                          ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                          ImGuiWindowFlags_AlwaysAutoResize);
}

void info_window_end(Info_Box &box) {
  // The size has to be read before End, while this window is still current. The pop counts below
  // must match the pushes in info_window_begin.
  ImVec2 size = ImGui::GetWindowSize();
  box.width = size.x;
  box.height = size.y;
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

bool draw_info_box(Info_Box &box, const char *id, std::string_view md, float ax, float ay, float row_height,
                   ImFont *code_font, float code_size) {
  info_layout(box, md);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The widest unwrapped block decides the width, within 500 pixels and the display.
  float widest = 0;
  for (const Info_Block &b : box.blocks) {
    ImFont *f = b.code && code_font ? code_font : ImGui::GetFont();
    const float size = b.code && code_font ? code_size : ImGui::GetFontSize();
    widest = std::max(widest, f->CalcTextSizeA(size, FLT_MAX, 0, b.text.data(), b.text.data() + b.text.size()).x);
  }
  // The 18 covers 8 pixels of padding on each side plus 2 spare: a 200 pixel block gives 218. The
  // inner max keeps the upper bound at 60 or more on a tiny display, as clamp needs ordered
  // bounds.
  const float width = std::floor(std::clamp(widest + 18, 60.0f, std::max(60.0f, std::min(500.0f, display.x - 16))));
  const float x = std::clamp(ax, 8.0f, std::max(8.0f, display.x - width - 8));
  // The height comes from the last drawn frame and is 0 before the first, when an anchor below 12
  // pixels is enough to choose above.
  const bool above = ay - box.height - 4 > 8;
  const float y = above ? ay - 4 : ay + row_height + 4;
  const float max_height = std::max(row_height * 3, std::min(display.y * 0.5f, above ? ay - 12 : display.y - y - 8));
  bool over = false;
  if (info_window_begin(id, x, y, 0, above ? 1 : 0, width, max_height)) {
    info_draw(box, width - 16, code_font, code_size);
    over = ImGui::IsWindowHovered();
  }
  info_window_end(box);
  return over;
}

void info_box_destroy(Info_Box &box) { box = Info_Box{}; }

}
