/*
 * Draws the git log as a list of rows that open on a click, rebuilt from the view's copied entries
 * in each frame. The tab body walks the batches in order and hands each entry to the row function,
 * which keeps its open state in the view's map by entry id. The scroll flag is used up by a
 * drawing that has entries to show.
 */
#include "ui/git_log.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "ui/widgets.h"

namespace ui {
namespace {

// Shortens the view only, so the result points into the entry's own text and is valid as long as
// that is.
std::string_view without_trailing_space(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

void wrapped(uint32_t rgb, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, gui_color(rgb));
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}

std::string log_entry_label(const git::Log_Entry &entry, bool expanded) {
  // start is in nanoseconds. The remainder of a time before 1970 can be negative: -1 second
  // becomes 86399, shown as 23:59:59.
  int64_t day = (entry.start / 1000000000) % 86400;
  if (day < 0)
    day += 86400;
  return fmt::format("{} {:02d}:{:02d}:{:02d}  {}", expanded ? "\u25BE" : "\u25B8", day / 3600, day / 60 % 60, day % 60,
                     entry.command);
}

std::string log_entry_outcome(const git::Log_Entry &entry) {
  std::string status = entry.cancelled ? std::string("cancelled") : std::to_string(entry.exit_code);
  return fmt::format("{}  {:.0f} ms", status, double(entry.duration) / 1e6);
}

void draw_log_entry(Git_Log_View &view, const git::Log_Entry &entry) {
  const theme::Palette &p = look().palette;
  auto it = view.expanded.find(entry.id);
  bool expanded = it != view.expanded.end() && it->second;
  // Keeps rows apart for ImGui when two have the same label, such as one command run twice within
  // a second.
  ImGui::PushID(static_cast<int>(entry.id));
  std::string label = log_entry_label(entry, expanded);
  // expanded was read before the click, so the details appear or vanish in the next frame.
  if (ImGui::Selectable(label.c_str(), false))
    view.expanded[entry.id] = !expanded;
  std::string outcome = log_entry_outcome(entry);
  ImGui::SameLine();
  // Right-aligns the outcome with a margin of 16, but lets it follow a long label instead of
  // covering it.
  float x = std::max(ImGui::GetCursorPosX(), ImGui::GetWindowWidth() - text_width(outcome) - 16);
  ImGui::SetCursorPosX(x);
  uint32_t colour = entry.cancelled ? p.overlay1 : entry.exit_code == 0 ? p.green : p.red;
  ImGui::PushStyleColor(ImGuiCol_Text, gui_color(colour));
  ImGui::TextUnformatted(outcome.c_str());
  ImGui::PopStyleColor();
  if (expanded) {
    ImGui::Indent(18);
    ImGui::PushStyleColor(ImGuiCol_Text, gui_color(p.overlay1));
    ImGui::TextUnformatted(("in " + entry.folder).c_str());
    ImGui::PopStyleColor();
    std::string_view out = without_trailing_space(entry.output);
    if (!out.empty())
      wrapped(p.subtext0, out);
    std::string_view err = without_trailing_space(entry.error);
    if (!err.empty())
      wrapped(p.peach, err);
    ImGui::Unindent(18);
  }
  ImGui::PopID();
}

void draw_git_log(Git_Log_View &view, float width, float height) {
  const theme::Palette &p = look().palette;
  panel_body_begin("##git-log", width, height);
  if (view.total == 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, gui_color(p.overlay1));
    ImGui::TextUnformatted("No git commands have run yet.");
    ImGui::PopStyleColor();
  } else {
    // Whether the reader was at the end before this frame's rows: only then follow new ones.
    bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4;
    for (const std::vector<git::Log_Entry> &batch : view.batches)
      for (const git::Log_Entry &e : batch) draw_log_entry(view, e);
    // The flag is cleared even when the reader has scrolled up, so returning to the end later
    // causes no delayed jump.
    if (view.scroll) {
      view.scroll = false;
      if (at_end)
        ImGui::SetScrollHereY(1.0f);
    }
  }
  panel_body_end();
}

}
