// The quick-open popup drawn and driven in frames without a window, with input events fed to the
// GUI library: its box in windows of two widths and for each row count, the rows drawn, the group
// separator, and the selection keys, Enter, Escape and clicks as the frame runs them.
#include "ui/quick_open.h"

#include "../fonts/font_fixture.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr float POPUP_TOP = 42;

struct Quick_Popup {
  fixture::Fonts &f = fixture::Fonts::get();
  ui::Quick_Open_State s;
  std::vector<ui::Quick_Row> rows;
  std::string empty_text;
  ui::Quick_Choice choice;
  float field_height = 0;
  float display_width = 800;

  Quick_Popup() { ui::quick_open_reset(s, ui::Picker_Kind::Quick_Open, ""); }
  ~Quick_Popup() {
    ImGui::SetCurrentContext(f.context);
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  }
  void frame() {
    ImGui::SetCurrentContext(f.context);
    ImGui::GetIO().DisplaySize = ImVec2(display_width, 600);
    f.begin();
    ImGui::PushFont(f.ui, 13);
    field_height = ImGui::GetFrameHeight() + 4;
    choice = ui::draw_quick_open(s, rows, nullptr, empty_text, POPUP_TOP);
    ImGui::PopFont();
    f.end();
  }
  // Frames until the field holds the keyboard, as it does once the opening's focus is taken.
  void settle() {
    for (int i = 0; i < 4 && s.open; i++) frame();
  }
  void set_rows(int n, std::string_view keys = "K") {
    rows.assign(size_t(n), ui::Quick_Row{});
    for (ui::Quick_Row &r : rows) {
      r.label = "row";
      r.keys = keys;
    }
  }
  ImGuiWindow *window() const { return ImGui::FindWindowByName("##quickopen"); }
  float list_top() const { return std::round(window()->Pos.y + 6) + std::round(field_height) + 6; }
  // Whether the popup drew a vertex of this colour with y in [y0, y1].
  bool drew(uint32_t col, float y0, float y1) const {
    const ImDrawList *dl = window()->DrawList;
    for (const ImDrawVert &v : dl->VtxBuffer)
      if (v.col == col && v.pos.y >= y0 - 0.01f && v.pos.y <= y1 + 0.01f)
        return true;
    return false;
  }
  void key(ImGuiKey k) {
    ImGui::SetCurrentContext(f.context);
    ImGui::GetIO().AddKeyEvent(k, true);
    frame();
    ImGui::GetIO().AddKeyEvent(k, false);
    frame();
  }
  // A left click at a point: press in one frame, release in the next; `pressed` sees the press's.
  ui::Quick_Choice click(float x, float y) {
    ImGui::SetCurrentContext(f.context);
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    ui::Quick_Choice pressed = choice;
    io.AddMouseButtonEvent(0, false);
    frame();
    io.AddMousePosEvent(-1000, -1000);
    return pressed;
  }
};

TEST(Quick_Open_Drawing, TheBoxForEachWidthAndRowCount) {
  struct Case {
    float display;
    int rows;
    const char *empty;
    float want_x, want_w, want_list;  // list height, 0 for the field alone
  } cases[] = {
      {500, 3, "", 20, 460, 72},                      // 500 wide: 460, centred
      {1280, 3, "", 340, 600, 72},                    // 1280 wide: at most 600
      {800, 0, "", 100, 600, 0},                      // no rows, no empty text: the field alone
      {800, 0, "No matching results", 100, 600, 24},  // one row's height for the empty text
      {800, 40, "", 100, 600, 384},                   // at most 16 rows high
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.display << ", rows " << c.rows << ", empty text \"" << c.empty
                                    << "\"");
    Quick_Popup p;
    p.display_width = c.display;
    p.set_rows(c.rows);
    p.empty_text = c.empty;
    p.frame();
    ImGuiWindow *w = p.window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Pos.x, c.want_x);
    EXPECT_EQ(w->Pos.y, POPUP_TOP);
    EXPECT_EQ(w->Size.x, c.want_w);
    const float want_h = (c.want_list > 0 ? c.want_list + 6 : 0) + p.field_height + 12;
    EXPECT_FLOAT_EQ(w->Size.y, want_h);
    // The key caps tell which row slots were drawn: every slot of the list, and only those.
    const uint32_t cap = ui::gui_color(ui::look().palette.surface1);
    int drawn = 0;
    for (int slot = 0; slot < 17; slot++)
      if (p.drew(cap, p.list_top() + float(slot) * 24 + 3, p.list_top() + float(slot) * 24 + 21))
        drawn++;
    EXPECT_EQ(drawn, std::min(c.rows, 16));
  }
}

TEST(Quick_Open_Drawing, AGroupNoteAtTheTopOfTheListHasNoSeparator) {
  Quick_Popup p;
  p.set_rows(20, "");
  p.rows[0].note = "recently used";
  p.rows[3].note = "other commands";
  p.frame();
  const uint32_t line = ui::gui_color(ui::look().palette.surface1);
  const float top = p.list_top();
  EXPECT_FALSE(p.drew(line, top - 1, top + 1)) << "the first row's note";
  EXPECT_TRUE(p.drew(line, top + 72 - 1, top + 72 + 1)) << "the fourth row's note";
  // Scrolled so that "other commands" is the first row shown: its separator goes.
  p.s.selected = p.s.followed = 18;
  p.s.scroll = 3;
  p.frame();
  EXPECT_EQ(p.s.scroll, 3);
  EXPECT_FALSE(p.drew(line, top - 1, top + 1));
}

// A detail too long for its row ends before the row's note and keys: what is shown of it (its
// glyphs' scissor) stays left of them, and the note is drawn.
TEST(Quick_Open_Drawing, ALongDetailEndsBeforeTheNoteAndKeys) {
  for (const char *keys : {"", "Ctrl+K"}) {
    Quick_Popup p;
    p.set_rows(3, keys);
    p.rows[1].detail =
        "Merge pull request #357 from a contributor with a long subject that runs on and on past the note";
    p.rows[1].note = "remote branches";
    p.frame();
    const theme::Palette &pal = ui::look().palette;
    const uint32_t detail = ui::gui_color(pal.overlay1), note = ui::gui_color(pal.subtext0);
    const ImDrawList *dl = p.window()->DrawList;
    float note_left = 1e9f, detail_right = 0;
    for (const ImDrawCmd &cmd : dl->CmdBuffer)
      for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; i++) {
        const ImDrawVert &v = dl->VtxBuffer[dl->IdxBuffer[int(i)] + int(cmd.VtxOffset)];
        if (v.col == note)
          note_left = std::min(note_left, v.pos.x);
        else if (v.col == detail)
          detail_right = std::max(detail_right, std::min(v.pos.x, cmd.ClipRect.z));
      }
    ASSERT_LT(note_left, 1e9f) << "the note is drawn";
    EXPECT_GT(detail_right, 0) << "the detail is drawn";
    EXPECT_LE(detail_right, note_left - 4) << "the detail runs into the note (keys '" << keys << "')";
  }
}

TEST(Quick_Open_Drawing, KeysWithTwentyRows) {
  Quick_Popup p;
  p.set_rows(20);
  p.settle();
  ASSERT_FALSE(p.s.focus_pending) << "the field took the keyboard";
  p.key(ImGuiKey_UpArrow);
  EXPECT_EQ(p.s.selected, 19) << "Up from row 0 wraps to the last";
  EXPECT_EQ(p.s.scroll, 4);
  p.key(ImGuiKey_DownArrow);
  EXPECT_EQ(p.s.selected, 0) << "Down from row 19 wraps to the first";
  EXPECT_EQ(p.s.scroll, 0);
  for (int i = 0; i < 10; i++) p.key(ImGuiKey_DownArrow);
  p.key(ImGuiKey_PageDown);
  EXPECT_EQ(p.s.selected, 19) << "Page Down from row 10 stops at the last";
  p.key(ImGuiKey_PageUp);
  p.key(ImGuiKey_PageUp);
  EXPECT_EQ(p.s.selected, 0);
  for (int i = 0; i < 16; i++) p.key(ImGuiKey_DownArrow);
  EXPECT_EQ(p.s.selected, 16);
  EXPECT_EQ(p.s.scroll, 1) << "row 16 selected: row 1 is the first shown";

  // Typing goes back to the first row and the top of the list.
  ImGui::GetIO().AddInputCharacter('a');
  p.frame();
  EXPECT_TRUE(p.choice.edited);
  EXPECT_STREQ(p.s.text, "a");
  EXPECT_EQ(p.s.selected, 0);
  EXPECT_EQ(p.s.scroll, 0);

  p.key(ImGuiKey_DownArrow);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  p.frame();
  EXPECT_EQ(p.choice.chosen, 1) << "Enter chooses the selected row";
  EXPECT_FALSE(p.s.open);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  p.frame();
}

TEST(Quick_Open_Drawing, EnterWithoutRowsStaysOpenEscapeCloses) {
  Quick_Popup p;
  p.empty_text = "No matching commands";
  p.settle();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  p.frame();
  EXPECT_EQ(p.choice.chosen, -1);
  EXPECT_FALSE(p.choice.cancelled);
  EXPECT_TRUE(p.s.open);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  p.frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  p.frame();
  EXPECT_TRUE(p.choice.cancelled);
  EXPECT_EQ(p.choice.chosen, -1);
  EXPECT_FALSE(p.s.open);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  p.frame();
}

TEST(Quick_Open_Drawing, ClicksOnARowAndOutside) {
  // The press that opened the popup lands in its first frame: it does not close it.
  {
    Quick_Popup opened;
    opened.set_rows(3);
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(20, 500);
    io.AddMouseButtonEvent(0, true);
    opened.frame();
    EXPECT_FALSE(opened.choice.cancelled) << "the opening click";
    EXPECT_TRUE(opened.s.open);
    io.AddMouseButtonEvent(0, false);
    opened.frame();
    io.AddMousePosEvent(-1000, -1000);
    opened.settle();
    EXPECT_TRUE(opened.s.open);
    ui::Quick_Choice later = opened.click(20, 500);
    EXPECT_TRUE(later.cancelled) << "a later click outside";
    EXPECT_FALSE(opened.s.open);
  }

  Quick_Popup p;
  p.s.generation = 100;  // a field of its own
  p.set_rows(20);
  p.frame();
  ASSERT_TRUE(p.window());
  const float x = p.window()->Pos.x + 100, top = p.list_top();
  // A click on the fourth visible row, scrolled by 2, chooses row 5.
  p.settle();
  p.s.scroll = 2;
  p.s.selected = p.s.followed = 2;
  ui::Quick_Choice on_row = p.click(x, top + 3 * 24 + 12);
  EXPECT_EQ(on_row.chosen, 5);
  EXPECT_FALSE(on_row.cancelled);
  EXPECT_FALSE(p.s.open);
}

}
