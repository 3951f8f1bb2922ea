// The signature-help box drawn in frames without a window: the glyphs it put in its draw list
// read back by their atlas coordinates, in drawing order with their colours, so that the counter
// of an answer with several signatures, the active parameter's colour and the label are seen as
// drawn.
#include "ui/signature.h"

#include "../fonts/font_fixture.h"
#include "base/arena.h"
#include "lsp/json.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr float MONO_SIZE = 14;

struct Drawn_Glyph {
  char c;
  uint32_t col;
  float pen_x;  // where the pen stood for it: a run's start for a run's first glyph
};

// The glyphs of `chars` (printable ASCII, each drawn in the last frame, so that looking them up
// loads none and moves none in the atlas) the window drew, in order: each glyph's quad found by
// the atlas corners of its first and third vertices.
std::vector<Drawn_Glyph> drawn_glyphs(ImGuiWindow *w, ImFont *font, std::string_view chars) {
  ImFontBaked *baked = font->GetFontBaked(MONO_SIZE);
  std::map<std::pair<float, float>, ImFontGlyph> by_uv;  // copies: a lookup may grow the glyph list
  for (char c : chars)
    if (const ImFontGlyph *g = baked->FindGlyph(ImWchar(c)); g && g->Visible && g->Codepoint == ImWchar(c))
      by_uv[{g->U0, g->V0}] = *g;
  std::vector<Drawn_Glyph> out;
  const ImDrawList *dl = w->DrawList;
  for (int i = 0; i + 3 < dl->VtxBuffer.Size; i++) {
    const ImDrawVert &v = dl->VtxBuffer[i], &opposite = dl->VtxBuffer[i + 2];
    const auto it = by_uv.find({v.uv.x, v.uv.y});
    if (it != by_uv.end() && opposite.uv.x == it->second.U1 && opposite.uv.y == it->second.V1) {
      out.push_back({char(it->second.Codepoint), v.col, v.pos.x - it->second.X0});
      i += 3;
    }
  }
  return out;
}

std::string of_colour(const std::vector<Drawn_Glyph> &glyphs, uint32_t col) {
  std::string s;
  for (const Drawn_Glyph &g : glyphs)
    if (g.col == col)
      s += g.c;
  return s;
}

TEST(Signature_Box, CounterLabelAndActiveParameterAsDrawn) {
  struct Case {
    const char *what;
    const char *json;
    const char *counter;  // the glyphs in overlay1
    const char *active;   // in peach
    const char *rest;     // in text
  } cases[] = {
      {"three signatures, the second active",
       R"j({"signatures":[{"label":"f(a)"},{"label":"f(int a, int b)","parameters":[{"label":"int a"},{"label":"int b"}]},{"label":"f()"}],"activeSignature":1,"activeParameter":0})j",
       "2/3", "inta", "f(,intb)"},
      {"the active signature past the end: the last",
       R"j({"signatures":[{"label":"g(a)"},{"label":"g(b)"},{"label":"g(c, d)","parameters":[{"label":"c"},{"label":"d"}]}],"activeSignature":9,"activeParameter":1})j",
       "3/3", "d", "g(c,)"},
      {"one signature: no counter",
       R"j({"signatures":[{"label":"h(int x)","parameters":[{"label":"int x"}]}],"activeParameter":0})j", "", "intx",
       "h()"},
  };
  fixture::Fonts &f = fixture::Fonts::get();
  const ui::Look &l = ui::look();
  const uint32_t overlay1 = ui::gui_color(l.palette.overlay1), peach = ui::gui_color(l.palette.peach),
                 text = ui::gui_color(l.palette.text);
  ASSERT_NE(overlay1, text);
  ASSERT_NE(peach, text);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rapidjson::Document doc;
    ASSERT_TRUE(lsp::parse_json(doc, c.json));
    base::Arena arena;
    const lsp::Signature_Help help = lsp::parse_signature_help(&doc, lsp::Encoding::UTF8, arena);
    ui::Info_Box box;
    // The first frame sizes the box; the second draws it where it stays.
    for (int frame = 0; frame < 2; frame++) {
      f.begin();
      ui::Info_Context context;
      context.code_font = f.mono;
      context.code_size = MONO_SIZE;
      ui::draw_signature(box, help, 100, 300, 20, context);
      f.end();
    }
    ImGuiWindow *w = ImGui::FindWindowByName("##signature");
    ASSERT_TRUE(w);
    const std::vector<Drawn_Glyph> glyphs = drawn_glyphs(w, f.mono, std::string(c.counter) + c.active + c.rest);
    EXPECT_EQ(of_colour(glyphs, overlay1), c.counter);
    EXPECT_EQ(of_colour(glyphs, peach), c.active);
    EXPECT_EQ(of_colour(glyphs, text), c.rest);
    // The counter at the box's left, the label 8 pixels after it (else at the box's left).
    ASSERT_FALSE(glyphs.empty());
    const float left = w->Pos.x + w->WindowPadding.x;
    const std::string counter = c.counter;
    float label_x = left;
    if (!counter.empty()) {
      EXPECT_EQ(glyphs[0].col, overlay1) << "the counter is drawn first";
      EXPECT_NEAR(glyphs[0].pen_x, left, 1);
      label_x += f.mono->CalcTextSizeA(MONO_SIZE, FLT_MAX, 0, counter.c_str()).x + 8;
    }
    const Drawn_Glyph &first = glyphs[counter.size()];
    EXPECT_EQ(first.c, c.rest[0]);
    EXPECT_NEAR(first.pen_x, label_x, 1);
    ui::info_box_destroy(box);
  }
}

}
