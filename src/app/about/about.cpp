/*
 * Shows a small modal dialog whose contents are drawn straight onto an ImGui window's draw list.
 * The command handler calls show_about, which builds the modal and hands it to
 * platform::run_modal. Each draw measures the texts and the logo, has about_height turn the rows
 * into offsets, and centres the window and its rows from those. Closing goes through the modal's
 * response, which the close button and the overrides set.
 */
#include "app/about/about.h"

#include <imgui.h>

#include <cmath>

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/shell/logo.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/modal.h"
#include "platform/version.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr const char *LEGAL_LINES[2] = {"Copyright \xC2\xA9 2026 the Orvex developers.", "All rights reserved."};
constexpr float VERSION_SIZE = 13;
constexpr float LEGAL_SIZE = 12;

// Measures at the size the text is later drawn with, which is why the font is pushed around the
// call. Rounding up keeps a row from being narrower or lower than its text.
ImVec2 text_size(ImFont *font, float size, const char *text) {
  ImGui::PushFont(font, size);
  ImVec2 s = ImGui::CalcTextSize(text);
  ImGui::PopFont();
  return ImVec2(std::ceil(s.x), std::ceil(s.y));
}

struct About_Modal : platform::Modal {
  // Read once when the modal is built, not at each draw.
  std::string version = about_version();

  // The dialog asks nothing, so accepting, cancelling and abandoning it all give the same answer.
  void accept() override { response = platform::FIRST_BUTTON; }
  void cancel() override { response = platform::FIRST_BUTTON; }
  void answer(int r) override { response = r; }
  int abandoned() override { return platform::FIRST_BUTTON; }

  void draw(platform::Dialog_Session &) override {
    ImFont *font = platform::gui_shared.font;
    const Logo_Size logo = logo_size();
    const ImVec2 v = text_size(font, VERSION_SIZE, version.c_str());
    const ImVec2 l0 = text_size(font, LEGAL_SIZE, LEGAL_LINES[0]), l1 = text_size(font, LEGAL_SIZE, LEGAL_LINES[1]);
    // Width, height and the gap above, from top to bottom. The last gap is 0, so the two legal
    // lines touch.
    const About_Row rows[4] = {{logo.width, logo.height, 20}, {v.x, v.y, 15}, {l0.x, l0.y, 13}, {l1.x, l1.y, 0}};
    float tops[4];
    const float height = about_height(rows, 4, tops);

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const theme::Palette &p = ui::look().palette;
    // Set at each draw, so the dialog stays centred when the display size changes. Rounding keeps
    // its corner on whole units.
    ImGui::SetNextWindowPos(ImVec2(std::round((display.x - ABOUT_WIDTH) / 2), std::round((display.y - height) / 2)));
    ImGui::SetNextWindowSize(ImVec2(ABOUT_WIDTH, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui_color(p.mantle));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::gui_color(p.surface1));
    ImGui::Begin("About Orvex", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
    // Draw lists take screen coordinates, so each position below starts from the window's corner.
    const ImVec2 origin = ImGui::GetWindowPos();
    ImDrawList *list = ImGui::GetWindowDrawList();
    // Centres row i: a row 100 wide starts (356 - 100) / 2 = 128 from the window's left edge.
    auto left = [&](int i) { return origin.x + std::round((ABOUT_WIDTH - rows[i].width) * 0.5f); };
    draw_logo(list, left(0), origin.y + tops[0], ui::density());
    ui::add_text_px(list, font, ui::gui_color(p.text), version, VERSION_SIZE, left(1), origin.y + tops[1]);
    for (int i = 0; i < 2; i++)
      ui::add_text_px(list, font, ui::gui_color(p.subtext0), LEGAL_LINES[i], LEGAL_SIZE, left(2 + i),
                      origin.y + tops[2 + i]);
    // The close button of its title band, at the right end as Linux windows have it.
    if (ui::glyph_button(list, "\xC3\x97", origin.x + ABOUT_WIDTH - 28, origin.y + 8))
      response = platform::FIRST_BUTTON;
    ImGui::End();
    // The counts must match the two colours and three style variables pushed above, or the styles
    // leak into later windows.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
  }
};

}

std::string about_version(std::string_view version, std::string_view channel) {
  std::string text = "Version " + std::string(version);
  if (channel == "nightly")
    text += " nightly";
  return text;
}

std::string about_version() { return about_version(platform::bundle_version(), platform::build_channel()); }

// `tops` must have room for `count` values. Rows of height 40 with gap 20 and height 16 with gap
// 15 get tops 20 and 75, and the result is 91 + 24 = 115. With no rows it is the bottom margin
// alone.
float about_height(const About_Row *rows, int count, float *tops) {
  float y = 0;
  for (int i = 0; i < count; i++) {
    y += rows[i].gap;
    tops[i] = y;
    y += rows[i].height;
  }
  return y + ABOUT_BOTTOM;
}

void show_about() {
  About_Modal modal;
  platform::run_modal(modal);
}

void register_about_commands() {
  commands["workbench.action.showAboutDialog"] = [](App_Window *) { show_about(); };
}

}
