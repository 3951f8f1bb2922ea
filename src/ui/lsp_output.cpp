/*
 * Turns language server log entries into coloured text lines and draws them in a panel body. Each
 * draw formats the entries afresh: lsp_output_line puts the time and server name before the text
 * from lsp_log_line, and lsp_output_colour picks the colour. The scroll flag is shared with the
 * caller and cleared here once there are lines to show.
 */
#include "ui/lsp_output.h"

#include <fmt/format.h>
#include <imgui.h>

#include "ui/widgets.h"

namespace ui {

std::string lsp_log_line(const lsp::Log_Entry &e) {
  switch (e.kind) {
  case lsp::Log_Kind::Request: {
    // The duration is in nanoseconds: 12345678 prints as 12.3 ms.
    std::string line = fmt::format("\u2192 {} #{}  {:.1f} ms", e.method, e.id, double(e.duration) / 1e6);
    if (!e.note.empty())
      line += fmt::format("  {}", e.note);
    return line;
  }
  case lsp::Log_Kind::Sent: return fmt::format("\u2192 {}", e.method);
  case lsp::Log_Kind::Received: return fmt::format("\u2190 {}", e.method);
  default: return std::string(e.text);
  }
}

std::string lsp_output_line(std::string_view server, const lsp::Log_Entry &e) {
  // Seconds into the day, from nanoseconds. The remainder of a negative time is negative, so -1 is
  // moved to 86399, shown as 23:59:59.
  int64_t day = (e.time / 1000000000) % 86400;
  if (day < 0)
    day += 86400;
  return fmt::format("{:02d}:{:02d}:{:02d} [{}] {}", day / 3600, day / 60 % 60, day % 60, server, lsp_log_line(e));
}

uint32_t lsp_output_colour(const lsp::Log_Entry &e) {
  const theme::Palette &p = look().palette;
  switch (e.kind) {
  case lsp::Log_Kind::Info:
  case lsp::Log_Kind::Server_Log: return e.message_type == lsp::Message_Type::Error ? p.red : p.subtext0;
  case lsp::Log_Kind::Stderr: return p.peach;
  case lsp::Log_Kind::Request: return e.note.empty() ? p.subtext0 : p.red;
  case lsp::Log_Kind::Sent: return p.subtext0;
  case lsp::Log_Kind::Received: return p.overlay1;
  }
  return p.subtext0;
}

void draw_lsp_output(std::span<const Lsp_Output_Batch> batches, bool &scroll, float width, float height) {
  const theme::Palette &p = look().palette;
  panel_body_begin("##lsp-output", width, height);
  bool any = false;
  for (const Lsp_Output_Batch &b : batches) any = any || !b.entries.empty();
  if (!any) {
    ImGui::PushStyleColor(ImGuiCol_Text, gui_color(p.overlay1));
    ImGui::TextUnformatted("No language server has run yet.");
    ImGui::PopStyleColor();
  } else {
    // Whether the reader was at the end before this frame's lines: only then follow new ones.
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4;
    for (const Lsp_Output_Batch &b : batches)
      for (const lsp::Log_Entry &e : b.entries) {
        const std::string line = lsp_output_line(b.server, e);
        ImGui::PushStyleColor(ImGuiCol_Text, gui_color(lsp_output_colour(e)));
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        ImGui::PopStyleColor();
      }
    if (scroll) {
      // Cleared even when the reader has scrolled up, so returning to the end later does not
      // replay an old request. The scroll call must follow the last line, since it aims at the
      // current cursor position.
      scroll = false;
      if (at_end)
        ImGui::SetScrollHereY(1.0f);
    }
  }
  panel_body_end();
}

}
