#include "ui/lsp_output.h"

#include <fmt/format.h>
#include <imgui.h>

#include "ui/widgets.h"

namespace ui {

std::string lsp_log_line(const lsp::Log_Entry &e) {
  switch (e.kind) {
  case lsp::Log_Kind::Request: {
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

void draw_lsp_output(std::span<const Lsp_Output_Batch> batches, bool &scroll, float width, float height) {
  const theme::Palette &p = look().palette;
  panel_body_begin("##lsp-output", width, height);
  if (batches.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, gui_color(p.overlay1));
    ImGui::TextUnformatted("No language server has started yet.");
    ImGui::PopStyleColor();
  } else {
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4;
    for (const Lsp_Output_Batch &b : batches)
      for (const lsp::Log_Entry &e : b.entries) {
        const bool error = (e.kind == lsp::Log_Kind::Server_Log && e.message_type == lsp::Message_Type::Error) ||
                           (e.kind == lsp::Log_Kind::Request && !e.note.empty());
        const uint32_t colour = error                              ? p.red
                                : e.kind == lsp::Log_Kind::Stderr  ? p.subtext0
                                : e.kind == lsp::Log_Kind::Info    ? p.text
                                                                   : p.overlay1;
        const std::string line = fmt::format("[{}] {}", b.server, lsp_log_line(e));
        ImGui::PushStyleColor(ImGuiCol_Text, gui_color(colour));
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        ImGui::PopStyleColor();
      }
    if (scroll) {
      scroll = false;
      if (at_end)
        ImGui::SetScrollHereY(1.0f);
    }
  }
  panel_body_end();
}

}
