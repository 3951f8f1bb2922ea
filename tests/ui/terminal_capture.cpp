// The terminal view in a window of its own, for tools/capture (not a test):
//   ORVEX_BIN=build/release/tests/ui_terminal_capture tools/capture OUTDIR
// One view shows the box-drawing chart U+2500–U+257F, the blocks and shades U+2580–U+259F,
// Powerline U+E0B0–U+E0BF, 16, 256 and 24-bit colour bars, the underline kinds and strikethrough
// and a URL hovered with Ctrl held; a row of small views shows the cursor shapes (block, bar,
// underline, unfocused) and a scroll bar part-way back; the last row joins lines of box characters
// at 11, 13 and 17 points. It prints "capture: terminal" once every glyph is drawn.
// With the argument "--chart FILE" it writes the box-drawing chart's bytes to FILE and exits (for
// the same chart in xterm).
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../platform/gui_fixture.h"
#include "base/utf8.h"
#include "fonts/fonts.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "theme/theme.h"
#include "ui/terminal_draw.h"
#include "ui/widgets.h"

namespace {

struct Pane {
  vt::Session s;
  ui::Terminal_View view;
  float x, y, w, h, size;
  bool focused;
};

std::vector<Pane *> panes;
int frames = 0;
int64_t deferred = 0;

std::string chars(uint32_t from, uint32_t to, bool spaced) {
  std::string out;
  for (uint32_t c = from; c <= to; c++) {
    base::append_utf8(out, c);
    if (spaced)
      out += ' ';
  }
  return out;
}

std::string box_chart() {
  std::string out = "Box drawing U+2500-U+257F\r\n";
  // A blank row between the chart's rows, so that each character stands alone.
  for (uint32_t row = 0; row < 8; row++)
    out += "  " + chars(0x2500 + row * 16, 0x2500 + row * 16 + 15, true) + "\r\n\r\n";
  out +=
      "  \u250c\u2500\u2500\u252c\u2500\u2500\u2510 \u2554\u2550\u2550\u2566\u2550\u2550\u2557 "
      "\u250f\u2501\u2501\u2533\u2501\u2501\u2513 \u256d\u2500\u2500\u256e \u2571\u2572\u2573\r\n";
  out +=
      "  \u251c\u2500\u2500\u253c\u2500\u2500\u2524 \u2560\u2550\u2550\u256c\u2550\u2550\u2563 "
      "\u2523\u2501\u2501\u254b\u2501\u2501\u252b \u2502  \u2502 \u2572\u2571\u2573\r\n";
  out +=
      "  \u2514\u2500\u2500\u2534\u2500\u2500\u2518 \u255a\u2550\u2550\u2569\u2550\u2550\u255d "
      "\u2517\u2501\u2501\u253b\u2501\u2501\u251b \u2570\u2500\u2500\u256f \u2504\u2505\u2508\u2509\u254c\u254d\r\n";
  return out;
}

std::string main_text() {
  std::string out = box_chart();
  out += "Blocks U+2580-U+259F: " + chars(0x2580, 0x259F, false) + "  spaced: " + chars(0x2590, 0x259F, true) + "\r\n";
  out += "Powerline U+E0B0-U+E0BF: " + chars(0xE0B0, 0xE0BF, true) + "\r\n";
  out += "16: ";
  for (int i = 0; i < 16; i++) out += "\x1b[48;5;" + std::to_string(i) + "m   ";
  out += "\x1b[0m\r\n256: ";
  for (int i = 16; i < 256; i++) {
    out += "\x1b[48;5;" + std::to_string(i) + "m ";
    if (i == 135)
      out += "\x1b[0m\r\n     ";
  }
  out += "\x1b[0m\r\n24-bit: ";
  for (int i = 0; i < 128; i++)
    out += "\x1b[48;2;" + std::to_string(i * 2) + ";" + std::to_string(255 - i * 2) + ";128m ";
  out += "\x1b[0m\r\n";
  out +=
      "\x1b[4msingle\x1b[0m \x1b[21mdouble\x1b[0m \x1b[4:3mcurly\x1b[0m \x1b[9mstrikethrough\x1b[0m "
      "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[7minverse\x1b[0m \x1b[31mred\x1b[0m \x1b[1;31mbold red\x1b[0m\r\n";
  out += "Hover with Ctrl: https://example.org/orvex/terminal and more text.\r\n";
  return out;
}

Pane *pane(float x, float y, float w, float h, float size, bool focused, const std::string &bytes) {
  auto *p = new Pane{};
  p->s.terminal = vt::create(1000);
  p->x = x;
  p->y = y;
  p->w = w;
  p->h = h;
  p->size = size;
  p->focused = focused;
  p->view.cursor_blinking = false;
  ui::terminal_view_set_font(p->view, platform::gui_shared.mono, size, 1);
  ui::terminal_fit(p->view, p->s, w, h, 1);
  vt::write(*p->s.terminal, bytes);
  panes.push_back(p);
  return p;
}

void frame(platform::Platform_Window *w) {
  frames++;
  ImGui::SetCurrentContext(w->gui);
  platform::gui_new_frame(w);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("terminal", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  for (Pane *p : panes) ui::draw_terminal(p->view, p->s, p->focused, p->x, p->y, p->w, p->h);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (Pane *p : panes) dl->AddRect(ImVec2(p->x, p->y), ImVec2(p->x + p->w, p->y + p->h), IM_COL32(90, 90, 110, 255));
  ImGui::End();
  ImGui::PopStyleVar();
  deferred = fonts::frame_stats().deferred;
  const float clear[3] = {0.1f, 0.1f, 0.12f};
  platform::gui_render(w, clear);
  platform::present(w);
  w->wants_frame = true;
}

}

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--chart") {
    std::ofstream(argv[2], std::ios::binary) << box_chart();
    return 0;
  }
  fixture::start();
  ui::set_look(*theme::find("Catppuccin Mocha"));
  platform::Platform_Window *w = fixture::capture_window(frame);
  if (!w)
    return 1;
  pane(0, 0, 1280, 500, 13, true, main_text());
  fixture::focus(w);
  const char *shapes[4] = {"\x1b[2 q", "\x1b[6 q", "\x1b[4 q", "\x1b[2 q"};
  const char *names[4] = {"block", "bar", "underline", "unfocused"};
  for (int i = 0; i < 4; i++)
    pane(float(i) * 256, 504, 252, 100, 13, i < 3, std::string(shapes[i]) + names[i] + " cursor:\r\n$ ls -l");
  std::string lines;
  for (int i = 0; i < 60; i++) lines += "scrolled line " + std::to_string(i) + "\r\n";
  Pane *back = pane(1024, 504, 256, 100, 13, false, lines);
  vt::scroll_viewport(*back->s.terminal, -20);
  const std::string joins =
      "\u250c\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2510\r\n\u2502   \u2502   \u2502\r\n"
      "\u251c\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2524\r\n\u2551\u2588\u2588\u2588\u2551\u2593\u2593\u2593\u2551"
      "\r\n"
      "\u2514\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2518\r\n\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501"
      "\u2501";
  pane(0, 608, 420, 192, 11, false, "size 11\r\n" + joins);
  pane(424, 608, 420, 192, 13, false, "size 13\r\n" + joins);
  pane(848, 608, 432, 192, 17, false, "size 17\r\n" + joins);
  // The mouse over the URL with Ctrl held, through the X server the capture runs on.
  (void)!std::system("xdotool mousemove 230 444 keydown ctrl >/dev/null 2>&1");
  fixture::wait_until("every glyph drawn", [&] { return frames >= 5 && deferred == 0; });
  const int ready = frames;
  fixture::wait_until("three more frames", [&] { return frames >= ready + 3 && deferred == 0; });
  fixture::announce_capture("terminal");
  (void)!std::system("xdotool keyup ctrl >/dev/null 2>&1");
  return 0;
}
