// Text in seven scripts at 13 and 26 pixels, drawn the way the editor draws it: grid text through
// the font layer's glyphs (Latin, Greek, CJK, emoji) and shaped lines for right-to-left text and
// complex clusters (Hebrew, Arabic, Devanagari). Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/ui_scripts_capture tools/capture OUTDIR
// It prints "capture: scripts" once every glyph and shaped line is drawn, then draws the 13 pixel
// lines at a forced content scale of 2 (the window's 640 × 400 points hold them, not the 26 pixel
// ones) and prints "capture: scripts-scale2".
#include <imgui.h>

#include <cstdio>
#include <string>

#include "../platform/gui_fixture.h"
#include "base/utf8.h"
#include "editor/unicode.h"
#include "fonts/fonts.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/shaped.h"

namespace {

int frames = 0;
int64_t deferred = 0, pending = 0;

struct Sample {
  const char *script, *text;
  bool shaped, rtl;
} SAMPLES[] = {
    {"Latin", "The quick brown fox — café, naïve, Ærø", false, false},
    {"Greek", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία", false, false},
    {"Hebrew", "שלום עולם, מה שלומך היום", true, true},
    {"Arabic", "مرحبا بالعالم، كيف حالك اليوم", true, true},
    {"Devanagari", "नमस्ते दुनिया, क्षत्रिय", true, false},
    {"CJK", "漢字と仮名、한국어 텍스트", false, false},
    {"Emoji", "😀 🎉 🚀 ❤️ 👍", false, false},
};

int64_t cells_of(std::string_view s) {
  int64_t n = 0;
  for (size_t at = 0; at < s.size();) {
    base::Utf8_Char c = base::decode_utf8(s, at);
    at += c.len;
    auto p = editor::ucd::props(c.c);
    if (!p.mark() && c.c != 0x200D && !(c.c >= 0xFE00 && c.c <= 0xFE0F))
      n += p.wide() ? 2 : 1;
  }
  return n;
}

void frame(platform::Platform_Window *p) {
  frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ui::shaped_begin_frame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("scripts", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImFont *mono = platform::gui_shared.mono;
  const fonts::Font_Source *source = fonts::source_of(mono);
  const float density = ImGui::GetIO().DisplayFramebufferScale.x;
  float y = 12;
  char buffer[1024];
  for (float size : {13.0f, 26.0f}) {
    if (size > 13 && platform::forced_content_scale > 1)
      break;
    for (const Sample &s : SAMPLES) {
      ImGui::PushFont(platform::gui_shared.font, 13);
      dl->AddText(ImVec2(12, y + (size - 13) / 2), IM_COL32(0x9A, 0xA5, 0xCE, 0xFF), s.script);
      ImGui::PopFont();
      const float x = 110;
      if (s.shaped) {
        ui::Shaped_Place place{mono, size, fonts::cell_width(*source, size, density), 0, 1280};
        ui::Shaped_Request r;
        r.text = s.text;
        r.cells = cells_of(s.text);
        r.rtl = s.rtl;
        r.styles = {{0, int64_t(r.text.size()), IM_COL32(0xCD, 0xD6, 0xF4, 0xFF)}};
        ui::draw_shaped(place, dl, r, IM_COL32(0x6C, 0x70, 0x86, 0xFF), fonts::Font_Style::Regular, x, y);
      } else {
        ImGui::PushFont(mono, size);
        std::string_view shown = fonts::prepare_text(mono, ImGui::GetFontBaked(), s.text, buffer);
        dl->AddText(ImVec2(x, y), IM_COL32(0xCD, 0xD6, 0xF4, 0xFF), shown.data(), shown.data() + shown.size());
        ImGui::PopFont();
      }
      y += size * 1.6f;
    }
    y += 16;
  }
  ImGui::End();
  deferred = fonts::frame_stats().deferred;
  pending = ui::shaped_stats().pending;
  const float clear[3] = {0.118f, 0.118f, 0.18f};
  platform::gui_render(p, clear);
  platform::present(p);
  p->wants_frame = true;
}

void capture(const char *name) {
  int start = frames;
  fixture::wait_until("every glyph and shaped line drawn",
                      [&] { return frames >= start + 3 && deferred == 0 && pending == 0; });
  int ready = frames;
  fixture::wait_until("two more frames", [&] { return frames >= ready + 2; });
  fixture::announce_capture(name);
}

}

int main() {
  fixture::start();
  platform::Platform_Window *p = fixture::capture_window(frame);
  if (!p)
    return 1;
  fonts::prewarm(platform::gui_shared.mono, 13, 1);
  capture("scripts");
  platform::forced_content_scale = 2;
  capture("scripts-scale2");
  return 0;
}
