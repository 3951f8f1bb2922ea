// The caret and selection the program draws over the GUI library's text input, read back from the
// draw list of frames without a window: blink phases, positions after characters of several
// bytes, the bands of a selection and their clipping.
#include "ui/text_field.h"

#include "../fonts/font_fixture.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr float FIELD_X = 40, FIELD_Y = 100, FIELD_H = 26, TEXT_INSET = 7;

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangles filled since vertex `from` (AddRectFilled without rounding: four vertices each).
std::vector<Rect> rects_since(const ImDrawList *dl, int from) {
  std::vector<Rect> out;
  for (int i = from; i + 3 < dl->VtxBuffer.Size; i += 4)
    out.push_back(
        {dl->VtxBuffer[i].pos.x, dl->VtxBuffer[i].pos.y, dl->VtxBuffer[i + 2].pos.x, dl->VtxBuffer[i + 2].pos.y});
  return out;
}

// The clip rectangle of the draw command holding index `at` of the list.
ImVec4 clip_of(const ImDrawList *dl, unsigned at) {
  for (const ImDrawCmd &c : dl->CmdBuffer)
    if (at >= c.IdxOffset && at < c.IdxOffset + c.ElemCount)
      return c.ClipRect;
  return dl->_ClipRectStack.back();  // the open command, not closed yet
}

// A single-line input in a window of its own, driven frame by frame: the cursor and selection are
// put where a case wants them through the input's callback.
struct Field {
  fixture::Fonts &f = fixture::Fonts::get();
  char text[256] = {};
  float width = 300;
  int cursor = 0, sel_start = 0, sel_end = 0;
  bool place = false;  // move the cursor and selection in the next frame
  ImGuiID id = 0;
  bool active = false;
  ImDrawList *dl = nullptr;
  int selection_from = 0, selection_to = 0;  // vertices of draw_selection
  int caret_from = 0, caret_to = 0;          // vertices of draw_caret
  unsigned selection_index = 0;
  float caret_result = 0;
  float anim = NAN;                     // the caret animation time to see in the next frame
  const char *caret_text = nullptr;     // the buffer draw_caret reads, when not the field's own
  std::vector<std::string> to_measure;  // prefixes measured in each frame, with the frame's glyphs
  std::vector<float> measured;

  static int callback(ImGuiInputTextCallbackData *data) {
    auto *self = static_cast<Field *>(data->UserData);
    if (self->place) {
      data->CursorPos = self->cursor;
      data->SelectionStart = self->sel_start;
      data->SelectionEnd = self->sel_end;
      self->place = false;
    }
    return 0;
  }

  float text_top() const { return ui::text_top(FIELD_Y, FIELD_H); }

  void frame(bool focus = false) {
    f.begin();
    ImGui::PushFont(f.ui, 13);
    dl = ImGui::GetWindowDrawList();
    id = ImGui::GetID("##field");
    if (!std::isnan(anim))
      if (ImGuiInputTextState *st = ImGui::GetInputTextState(id))
        st->CursorAnim = anim - ImGui::GetIO().DeltaTime;  // the input adds the frame's time
    selection_from = dl->VtxBuffer.Size;
    selection_index = unsigned(dl->IdxBuffer.Size);
    ui::draw_selection(dl, text, sizeof text, id, FIELD_X + TEXT_INSET, text_top(), FIELD_X, FIELD_Y, FIELD_X + width,
                       FIELD_Y + FIELD_H, FIELD_H);
    selection_to = dl->VtxBuffer.Size;
    ui::push_input_colors();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(TEXT_INSET, text_top() - FIELD_Y));
    ImGui::SetCursorScreenPos(ImVec2(FIELD_X, FIELD_Y));
    ImGui::SetNextItemWidth(width);
    if (focus)
      ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", text, sizeof text, ImGuiInputTextFlags_CallbackAlways, callback, this);
    ImGui::PopStyleVar();
    ui::pop_input_colors();
    active = ImGui::IsItemActive();
    caret_from = dl->VtxBuffer.Size;
    caret_result = active ? ui::draw_caret(dl, caret_text ? caret_text : text, sizeof text, FIELD_X + TEXT_INSET,
                                           text_top(), FIELD_Y, FIELD_H)
                          : 0;
    caret_to = dl->VtxBuffer.Size;
    measured.clear();
    for (const std::string &m : to_measure)
      measured.push_back(ImGui::GetFont()->CalcTextSizeA(13, FLT_MAX, 0, m.data(), m.data() + m.size()).x);
    ImGui::PopFont();
    f.end();
  }

  // Gives the field the keyboard with this text, the cursor and selection at these bytes.
  void open(const std::string &content, int at, int from = 0, int to = 0) {
    ImGui::SetCurrentContext(f.context);
    ImGui::ClearActiveID();  // a field of an earlier case keeps its own copy of its text while active
    std::snprintf(text, sizeof text, "%s", content.c_str());
    for (int i = 0; i < 10 && !active; i++) frame(i == 0);
    ASSERT_TRUE(active) << "the field has the keyboard";
    move(at, from, to);
  }
  void move(int at, int from = 0, int to = 0) {
    cursor = at, sel_start = from, sel_end = to;
    place = true;
    frame();  // the callback moves the cursor
    frame();  // the selection drawn before the input sees it
  }
  std::vector<Rect> selection() const { return rects_since(dl, selection_from); }
  std::vector<Rect> caret() const {
    std::vector<Rect> r = rects_since(dl, caret_from);
    r.resize(size_t(caret_to - caret_from) / 4);
    return r;
  }
  std::vector<Rect> bands() const {
    std::vector<Rect> r = rects_since(dl, selection_from);
    r.resize(size_t(selection_to - selection_from) / 4);
    return r;
  }
  // The width of a text by the font's own measure (unrounded) in the last frame: in a frame that
  // draws a character for the first time its glyph may not be loaded yet.
  float measure(const std::string &s) {
    auto at = std::find(to_measure.begin(), to_measure.end(), s);
    if (at == to_measure.end()) {
      to_measure.push_back(s);
      frame();
      at = to_measure.end() - 1;
    }
    return measured[size_t(at - to_measure.begin())];
  }
};

float snapped(float v) { return std::round(v); }  // the fixture draws at a density of 1

TEST(Caret_Blink, PhasesOfThePeriod) {
  struct Case {
    const char *what;
    float t;
    bool blinking;
    bool shown;
    float next;
  } cases[] = {
      {"in the hidden phase", 1.0f, true, false, 0.2f},
      {"in the shown phase", 0.5f, true, true, 0.3f},
      {"0.1 s into the third period", 2.5f, true, true, 0.7f},
      {"just after an edit (the library sets -0.3)", -0.3f, true, true, 1.1f},
      {"at the very start", 0.0f, true, true, 0.8f},
      {"late in the hidden phase of a later period", 3.5f, true, false, 0.1f},
      {"blinking off: always shown, nothing to wait for", 1.0f, false, true, 0.0f},
  };
  for (const Case &c : cases) {
    ui::Caret_Blink b = ui::caret_blink(c.t, c.blinking);
    EXPECT_EQ(b.shown, c.shown) << c.what;
    EXPECT_NEAR(b.next_change, c.next, 1e-4) << c.what;
  }
}

TEST(Text_Field, CaretFollowsTheBlinkAndTheCursorsBytes) {
  Field field;
  field.open("abc", 1);
  struct Case {
    const char *what;
    float anim;
    bool drawn;
    float result;
  } cases[] = {{"caret time 1.0: hidden", 1.0f, false, 0.2f},
               {"caret time 0.5: shown", 0.5f, true, 0.3f},
               {"caret time 2.5: shown", 2.5f, true, 0.7f},
               {"just after an edit", -0.3f, true, 1.1f}};
  for (const Case &c : cases) {
    field.anim = c.anim;
    field.frame();
    EXPECT_EQ(field.caret().size(), c.drawn ? 1u : 0u) << c.what;
    EXPECT_NEAR(field.caret_result, c.result, 1e-3) << c.what;
  }
  field.anim = 0.1f;
  field.frame();
  ASSERT_EQ(field.caret().size(), 1u);
  const Rect r = field.caret()[0];
  EXPECT_FLOAT_EQ(r.x0, snapped(FIELD_X + TEXT_INSET + field.measure("a")));
  EXPECT_FLOAT_EQ(r.x1 - r.x0, 1) << "one pixel wide";
  EXPECT_NEAR(r.y1 - r.y0, 13 * 1.15f, 1e-3) << "the font size × 1.15";
  EXPECT_FLOAT_EQ(r.y0, snapped(FIELD_Y + (FIELD_H - 13 * 1.15f) / 2)) << "centred in the field, snapped";
  EXPECT_TRUE(field.bands().empty()) << "no selection, no highlight";
}

TEST(Text_Field, CaretAndSelectionFallAfterTheRightCharacters) {
  struct Case {
    const char *what;
    std::string text;
    std::string before;  // the text before the cursor
    std::string selected;
  } cases[] = {
      {"Greek: two bytes a letter", "αβγδ", "αβ", "γ"},
      {"CJK: three bytes a character", "日本語です", "日本", "語で"},
      {"emoji: four bytes, then ASCII", "😀😀xy", "😀😀x", "y"},
      {"mixed", "aé日😀b", "aé日", "😀"},
  };
  for (const Case &c : cases) {
    Field field;
    field.anim = 0.1f;
    field.open(c.text, int(c.before.size()));
    ASSERT_EQ(field.caret().size(), 1u) << c.what;
    EXPECT_FLOAT_EQ(field.caret()[0].x0, snapped(FIELD_X + TEXT_INSET + field.measure(c.before))) << c.what;

    const int from = int(c.before.size()), to = from + int(c.selected.size());
    field.move(to, from, to);
    EXPECT_TRUE(field.caret().empty()) << c.what << ": a selection, no caret";
    ASSERT_EQ(field.bands().size(), 1u) << c.what;
    const Rect band = field.bands()[0];
    EXPECT_FLOAT_EQ(band.x0, snapped(FIELD_X + TEXT_INSET + field.measure(c.before))) << c.what;
    EXPECT_FLOAT_EQ(band.x1, snapped(FIELD_X + TEXT_INSET + field.measure(c.before + c.selected))) << c.what;
    EXPECT_FLOAT_EQ(band.y0, FIELD_Y + 4) << c.what;
    EXPECT_FLOAT_EQ(band.y1 - band.y0, 18) << c.what << ": 18 pixels in a 26-pixel field";
    EXPECT_EQ(field.dl->VtxBuffer[field.selection_from].col, ui::gui_color(ui::look().palette.mauve, 0x66 / 255.0f))
        << c.what;
  }
}

TEST(Text_Field, CursorPastTheTextIsDrawnAtItsEnd) {
  Field field;
  field.anim = 0.1f;
  field.open("abcdef", 6);
  // The program shortened the buffer under the active input: the state's cursor stays at 6.
  field.caret_text = "abc";
  field.frame();
  ASSERT_EQ(field.caret().size(), 1u);
  EXPECT_FLOAT_EQ(field.caret()[0].x0, snapped(FIELD_X + TEXT_INSET + field.measure("abc")));
}

TEST(Text_Field, SelectionAcrossLineFeedsBandsEachLine) {
  Field field;
  field.open("ab\ncd\nef", 0);
  field.move(7, 1, 7);  // from after "a" to after "e"
  const std::vector<Rect> b = field.bands();
  ASSERT_EQ(b.size(), 3u);
  const float lh = 13, centre = FIELD_Y + FIELD_H / 2, x = FIELD_X + TEXT_INSET;
  const float space = field.measure(" ");
  struct Expect {
    const char *what;
    float x0, x1, y0, y1;
  } expect[] = {
      {"first line: after a to the break", x + field.measure("a"), x + field.measure("ab") + space, FIELD_Y + 4,
       centre + lh / 2},
      {"middle line: whole, with its break", x, x + field.measure("cd") + space, centre + lh - lh / 2,
       centre + lh + lh / 2},
      {"last line: up to the cursor", x, x + field.measure("e"), centre + 2 * lh - lh / 2,
       FIELD_Y + FIELD_H - 4 + 2 * lh},
  };
  for (size_t i = 0; i < 3; i++) {
    EXPECT_FLOAT_EQ(b[i].x0, snapped(expect[i].x0)) << expect[i].what;
    EXPECT_FLOAT_EQ(b[i].x1, snapped(expect[i].x1)) << expect[i].what;
    EXPECT_FLOAT_EQ(b[i].y0, snapped(expect[i].y0)) << expect[i].what;
    EXPECT_FLOAT_EQ(b[i].y1, snapped(expect[i].y1)) << expect[i].what;
  }
}

TEST(Text_Field, SelectionScrolledOutOfANarrowFieldIsClipped) {
  Field field;
  field.width = 80;
  std::string text(60, 'w');
  field.open(text, 0);
  field.move(60);  // the input scrolls to show the cursor at the end
  ImGuiInputTextState *st = ImGui::GetInputTextState(field.id);
  ASSERT_NE(st, nullptr);
  ASSERT_GT(st->Scroll.x, 0) << "the text is scrolled";
  field.move(60, 0, 60);
  ASSERT_EQ(field.bands().size(), 1u);
  const Rect band = field.bands()[0];
  EXPECT_LT(band.x0, FIELD_X) << "the band starts left of the field, scrolled out";
  const ImVec4 clip = clip_of(field.dl, field.selection_index);
  EXPECT_GE(clip.x, FIELD_X);
  EXPECT_LE(clip.z, FIELD_X + field.width) << "never past the text area";
  EXPECT_GE(clip.y, FIELD_Y);
  EXPECT_LE(clip.w, FIELD_Y + FIELD_H);
}

TEST(Text_Field, InactiveFieldDrawsNoSelection) {
  Field field;
  field.open("abc", 3, 0, 3);
  ASSERT_EQ(field.bands().size(), 1u);
  ImGui::SetCurrentContext(field.f.context);
  ImGui::ClearActiveID();
  field.frame();
  EXPECT_TRUE(field.bands().empty()) << "the library keeps the state, but the field is no longer active";
}

}
