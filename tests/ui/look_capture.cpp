// One window drawn in each built-in colour theme: breadcrumbs, file and folder rows with their
// icons, ellipsized names, input-field frames, glyph buttons, time labels, syntax colours, a
// section divider and a tooltip near the bottom edge (flipped above its anchor). Run it with
// tools/capture:
//   ORVEX_BIN=build/release/tests/ui_look_capture tools/capture OUTDIR
// It prints "capture: look-NAME" once each theme has been drawn with its icons decoded.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "../platform/gui_fixture.h"
#include "icons/icons.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "theme/theme.h"
#include "ui/format.h"
#include "ui/widgets.h"

namespace {

// Counts calls of frame(). main() reads it after changing the theme and waits for it to grow,
// which shows that frames were drawn with the new colours.
int frames = 0;
// Lives outside draw_panel() so that it lasts from frame to frame. It also places the divider: at
// 120 the line sits at o.y + 560 - 120 - 6, that is o.y + 434.
float lower_height = 120;
bool dragging = false;

// Paints straight into the current window's draw list at absolute positions worked out from the
// window's corner, so it must run between Begin and End. The list paints in call order, so each
// background has to be added before the text that lies on it.
void draw_panel() {
  ImDrawList *list = ImGui::GetWindowDrawList();
  const ui::Look &look = ui::look();
  ImVec2 o = ImGui::GetWindowPos();
  float w = ImGui::GetWindowWidth();

  std::string_view crumbs[] = {"orvex", "src", "theme", "theme.cpp"};
  ui::Crumb_Symbol symbols[] = {{"theme", 637, ui::gui_color(look.palette.mauve)},
                                {"load", 638, ui::gui_color(look.palette.blue)}};
  ui::draw_breadcrumbs(crumbs, "src/theme/theme.cpp", symbols, o.x, o.y, w);

  // A sidebar: folders and files with their icons and names cut to the column.
  float x = o.x + 16, y = o.y + 44;
  // The depth indents a row by 14 px a level. The folder value picks both the icon lookup and
  // whether a chevron is drawn.
  struct Row {
    const char *name;
    int depth;
    int folder;  // 0 file, 1 closed, 2 open
  } rows[] = {{"src", 0, 2},
              {"theme", 1, 2},
              {"theme.cpp", 2, 0},
              {"builtin.cpp", 2, 0},
              {"CMakeLists.txt", 2, 0},
              {"docs", 0, 1},
              {"node_modules", 0, 1},
              {"README.md", 0, 0},
              {"package.json", 0, 0},
              {"Cargo.toml", 0, 0},
              {"main.rs", 0, 0},
              {"logo.png", 0, 0},
              {"a-very-long-file-name-that-does-not-fit-the-column.tar.gz", 0, 0},
              {"unknown.zzz", 0, 0}};
  float column = 250;
  list->AddRectFilled(ImVec2(o.x, y - 8), ImVec2(o.x + column + 24, o.y + 560), ui::gui_color(look.palette.mantle));
  for (const Row &r : rows) {
    float rx = x + 14 * float(r.depth);
    if (r.folder) {
      // Only folders get a chevron, but both branches put the icon at rx + 14 and then move rx by
      // 14, so file and folder names of one depth start at the same x.
      ui::draw_chevron(list, r.folder == 2, ui::gui_color(look.palette.overlay1), rx + 6, y + 9, 14);
      icons::draw(list, icons::for_folder(r.name, r.folder == 2), 0, rx + 14, y + 1, 16, ui::density());
      rx += 14;
    } else {
      ui::draw_file_icon(list, r.name, rx + 14, y + 1);
      rx += 14;
    }
    // The room shrinks by the indent so that names of every depth end at the same edge. At depth 0
    // rx - x is 14, leaving 214 px; at depth 2 it is 42, leaving 186 px. Both end 250 px right of
    // x.
    std::string shown = ui::ellipsize(r.name, column - (rx - x) - 22);
    ui::add_text_px(list, ImGui::GetFont(), ui::gui_color(look.palette.text), shown, ImGui::GetFontSize(), rx + 22,
                    ui::text_top(y, 18));
    y += 22;
  }
  // The divider between the file list and a lower section.
  float total = 560 - 44;
  float divider_y = o.y + 560 - lower_height - 6;
  ui::section_divider(list, lower_height, dragging, o.x, divider_y, column + 24, total, o.y + 560);
  ui::add_text_px(list, ImGui::GetFont(), ui::gui_color(look.palette.subtext0), "OUTLINE", ImGui::GetFontSize(),
                  o.x + 16, divider_y + 14);

  // Fields and buttons.
  float fx = o.x + column + 48, fy = o.y + 48;
  // The frame's top and its height of 26 are given again to text_top() below, so a change of
  // height has to be made in both calls.
  ui::draw_field_frame(list, true, fx, fy, 300, 26);
  ui::add_text_px(list, ImGui::GetFont(), ui::gui_color(look.palette.text), "focused field", ImGui::GetFontSize(),
                  fx + 8, ui::text_top(fy, 26));
  ui::draw_field_frame(list, false, fx + 316, fy, 300, 26);
  ui::add_text_px(list, ImGui::GetFont(), ui::gui_color(look.palette.overlay1), "search files", ImGui::GetFontSize(),
                  fx + 324, ui::text_top(fy, 26));
  ui::glyph_button(list, "+", fx + 640, fy + 3);
  ui::glyph_button(list, "x", fx + 664, fy + 3);

  // Time labels.
  fy += 44;
  // Values beside the steps between units: 7199 is one second short of two hours, 2591999 one
  // short of 30 days, 31535999 one short of 365 days, and 31536000 exactly 365 days.
  int64_t ages[] = {30, 60, 7199, 2591999, 31535999, 31536000};
  for (int64_t a : ages) {
    std::string label = std::to_string(a) + " s: " + ui::relative_time(a);
    ui::add_text_px(list, ImGui::GetFont(), ui::gui_color(look.palette.subtext1), label, ImGui::GetFontSize(), fx, fy);
    fy += 20;
  }
  ui::add_text_px(list, ImGui::GetFont(), ui::gui_color(look.palette.subtext1),
                  "local date of 1700000000: " + ui::local_date(1700000000), ImGui::GetFontSize(), fx, fy);

  // Syntax colours of a few captures.
  fy += 36;
  const theme::Theme *t = nullptr;
  // The look gives a palette but no theme, so the theme is found again by its base colour. Where
  // themes share a base, the last one listed is taken; where none matches, t stays null and the
  // code below is drawn in the plain text colour.
  for (const std::string &n : theme::names())
    if (theme::find(n)->palette.base == look.palette.base)
      t = theme::find(n);
  // Each line has six slots. A null capture marks the end of a shorter line, so the unused slots
  // must come last.
  struct Piece {
    const char *capture;
    const char *text;
  } code[][6] = {
      {{"keyword.function", "fn "},
       {"function", "load"},
       {"punctuation.bracket", "("},
       {"variable.parameter", "text"},
       {"punctuation.delimiter", ": "},
       {"type", "&str) {"}},
      {{"comment", "    // the longest dotted prefix wins"},
       {nullptr, ""},
       {nullptr, ""},
       {nullptr, ""},
       {nullptr, ""},
       {nullptr, ""}},
      {{"keyword.conditional", "    if "},
       {"variable", "n "},
       {"operator", "> "},
       {"number", "42 "},
       {"punctuation.bracket", "{ "},
       {"keyword.return", "return"}},
      {{"string", "    \"colour\""},
       {"punctuation.delimiter", "; "},
       {"constant.builtin", "None"},
       {nullptr, ""},
       {nullptr, ""},
       {nullptr, ""}},
  };
  list->AddRectFilled(ImVec2(fx - 8, fy - 8), ImVec2(fx + 700, fy + 4 * 20 + 8), ui::gui_color(look.palette.base));
  for (auto &line : code) {
    float cx = fx;
    for (const Piece &p : line) {
      if (!p.capture)
        break;
      // A capture without a style, like a missing theme, falls back to the palette's text colour.
      const theme::Syntax_Style *s = t ? theme::style_for(*t, p.capture) : nullptr;
      uint32_t c = s ? ui::gui_rgba(s->color) : ui::gui_color(look.palette.text);
      ui::add_text_px(list, ImGui::GetFont(), c, p.text, ImGui::GetFontSize(), cx, fy);
      // The next piece starts where the measured width of this one ends, so the blanks between
      // words have to be part of the pieces' texts.
      cx += ImGui::CalcTextSize(p.text).x;
    }
    fy += 20;
  }

  // Palette swatches.
  fy += 24;
  for (int k = 0; k < theme::PALETTE_COUNT; k++) {
    // Thirteen swatches to a row: slot 12 ends the first at fx + 624, and slot 13 starts the
    // second at fx, 30 px lower. A swatch is 46 px wide in a step of 52, which leaves gaps of 6.
    float sx = fx + float(k % 13) * 52, sy = fy + float(k / 13) * 30;
    list->AddRectFilled(ImVec2(sx, sy), ImVec2(sx + 46, sy + 24), ui::gui_color(theme::palette_slots(look.palette)[k]),
                        4);
  }

  // A bubble pointing left, and the tooltip of an anchor near the bottom edge: it flips above.
  ui::draw_bubble(list, 2, fx + 330, fy + 76, fx + 600, fy + 116, fy + 96, 1);
  ui::add_text_px(list, ImGui::GetFont(), ui::gui_color(look.palette.text), "a bubble pointing left",
                  ImGui::GetFontSize(), fx + 342, fy + 88);
  // The anchor is 22 px high and starts 30 px above the bottom edge, so only 8 px remain under it,
  // too little for the tooltip.
  float ay = ImGui::GetIO().DisplaySize.y - 30;
  list->AddRectFilled(ImVec2(fx, ay), ImVec2(fx + 120, ay + 22), ui::gui_color(look.palette.surface1), 4);
  ui::add_text_px(list, ImGui::GetFont(), ui::gui_color(look.palette.text), "anchor", ImGui::GetFontSize(), fx + 8,
                  ay + 3);
  ui::tooltip("This tooltip's anchor sits near the bottom edge, so the bubble flips above it and points down.", fx, ay,
              fx + 120, ay + 22);
}

// Draws one complete frame. The context is made current first because the ImGui calls after it act
// on the current one, and the window must be ended before the frame is rendered and presented.
void frame(platform::Platform_Window *p) {
  frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("look", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
  draw_panel();
  ImGui::End();
  const theme::Palette &pal = ui::look().palette;
  // Splits a colour packed as 0xRRGGBB into fractions of one: 0x1e1e2e gives 30/255, 30/255 and
  // 46/255.
  const float clear[3] = {float((pal.base >> 16) & 0xff) / 255, float((pal.base >> 8) & 0xff) / 255,
                          float(pal.base & 0xff) / 255};
  platform::gui_render(p, clear);
  platform::present(p);
  // Asks for another frame each time, so the counter keeps growing while main() waits on it.
  p->wants_frame = true;
}

}

int main() {
  fixture::start();
  icons::init();
  platform::Platform_Window *p = fixture::capture_window(frame);
  if (!p)
    return 1;
  // Waiting here, before the first theme, keeps icons that are still being decoded out of every
  // announced picture.
  if (!fixture::wait_until("the icons decoded", [] { return icons::decoded(); })) {
    std::fprintf(stderr, "look_capture: icons never decoded\n");
    return 1;
  }
  for (const std::string &name : theme::names()) {
    const theme::Theme *t = theme::find(name);
    ui::set_look(*t);
    // The style belongs to the current ImGui context, so the window's own context is selected
    // before the style is applied.
    ImGui::SetCurrentContext(p->gui);
    ui::apply_style(t->light);
    // Read after the look and style are set, so the frames counted from here on all use the new
    // theme.
    int start = frames;
    // Enough frames for the tooltip's appear animation (0.12 s) to finish.
    fixture::wait_until("three frames in the theme", [&] { return frames >= start + 3; });
    // A frame count says nothing about elapsed time: at 60 Hz three frames take only 50 ms, less
    // than the animation needs. This wait adds the time, and the next one asks for further frames
    // after it.
    fixture::observe_for(300);
    fixture::wait_until("six frames in the theme", [&] { return frames >= start + 6; });
    // Keeps the last word of the name: "Catppuccin Mocha" gives "Mocha". Without a space rfind()
    // returns npos, adding 1 wraps to 0, and the whole name is kept.
    std::string tag = name.substr(name.rfind(' ') + 1);
    if (tag == "Frappé")
      tag = "Frappe";
    fixture::announce_capture(("look-" + tag).c_str());
  }
  return 0;
}
