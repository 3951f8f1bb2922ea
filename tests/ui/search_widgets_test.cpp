// The search panels' widgets in frames without a window, with input events fed to the GUI
// library: the field's layout and results, the buttons' colours and clicks, the details rows, and
// the focus bookkeeping's decisions.
#include "ui/search_widgets.h"

#include "../fonts/font_fixture.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The tests derive every click position from these, so the field spans x 20 to 320, and moving it
// moves the expected toggle squares with it.
constexpr float PANEL_X = 20, PANEL_Y = 40, PANEL_W = 300;

// Rectangle fills since a vertex: their first vertex's colour and corners.
struct Fill {
  uint32_t col = 0;
  ImVec2 min, max;
};

// Keeps the widgets' state from frame to frame as a real panel would, so a test reads as input,
// frame, check. The font fixture is shared by all tests, while the search inputs start fresh with
// each Panel.
struct Panel {
  fixture::Fonts &f = fixture::Fonts::get();
  ui::Search_Inputs in;
  bool redraw = false;
  // Holds the latest frame's result only, so a flag raised for one frame must be checked or
  // collected before the next one.
  ui::Field_Result query;
  // Fetched again in each frame. The tests read its vertices after the frame ends, which works
  // only until the next frame rebuilds the list.
  ImDrawList *dl = nullptr;
  ImVec2 mouse{-1000, -1000};

  // One frame of a query field with three toggles; `extra` runs after it in the same frame.
  template <class F> void frame(F extra) {
    f.begin();
    ImGui::PushFont(f.ui, 13);
    dl = ImGui::GetWindowDrawList();
    redraw = false;
    // The order matters: the bookkeeping opens first, then a pending focus request is taken before
    // the field that should receive it is drawn.
    ui::panel_focus_begin(in.field_state);
    ui::take_focus_request(in.field_state);
    // The toggles point at the inputs' own flags, so a click on one changes `in` directly.
    const ui::Field_Toggle toggles[] = {{660, "Match Case", &in.case_sensitive},
                                        {661, "Match Whole Word", &in.whole_word},
                                        {662, "Use Regular Expression", &in.regex}};
    query = ui::field_with_toggles(in.field_state, dl, "##searchquery", "Search", in.query, sizeof in.query, toggles,
                                   PANEL_X, PANEL_Y, PANEL_W, redraw);
    // Runs before the bookkeeping closes, so fields and buttons drawn here take part in the
    // decision about who gets the keyboard.
    extra();
    ui::panel_focus_end(in);
    ImGui::PopFont();
    f.end();
  }
  void frame() {
    frame([] {});
  }
  void move_mouse(float x, float y) {
    // A test may move the mouse before its first frame, and GetIO needs a current context.
    ImGui::SetCurrentContext(f.context);
    // The event is only queued; widgets see the new position in the next frame.
    ImGui::GetIO().AddMousePosEvent(x, y);
    mouse = ImVec2(x, y);
  }
  // Presses and releases the left button over a point, one frame each.
  template <class F> void click(float x, float y, F extra) {
    // The first frame only hovers, so the press in the second lands on an item already under the
    // mouse. `extra` runs in all three frames, so callers must collect a click result with "or"
    // instead of keeping the last value.
    move_mouse(x, y);
    frame(extra);
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    frame(extra);
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    frame(extra);
  }
  void click(float x, float y) {
    click(x, y, [] {});
  }
  void type(const char *chars) {
    // Passes each byte as one character, so it suits ASCII text only. One frame per character lets
    // the field take them in order.
    for (const char *c = chars; *c; c++) {
      ImGui::GetIO().AddInputCharacter(unsigned(*c));
      frame();
    }
  }
};

TEST(Search_Widgets, FieldLayoutAndResults) {
  Panel p;
  // Two frames follow so that the field has become active by the time the result is read.
  p.in.field_state.focus_request = true;
  p.frame();
  p.frame();
  ASSERT_TRUE(p.query.active) << "the focus request gave the query field the keyboard";
  EXPECT_EQ(p.in.field_state.active_label, "##searchquery");

  // The text ends where the first toggle starts: x + width − 22·3 − 4.
  const float tx = PANEL_X + PANEL_W - 22 * 3 - 4;
  // Hovering the second toggle shows the fill of a hovered toggle in its square.
  p.move_mouse(tx + 22 + 11, PANEL_Y + 2 + 11);
  p.frame();
  p.frame();
  bool filled = false;
  // The second toggle starts at 250 + 22 = 272, so a matching vertex lies within x 271.5 to 294.5
  // and y 41.5 to 64.5. The half pixel on each side allows for edge rounding.
  for (int i = 0; i + 3 < p.dl->VtxBuffer.Size; i++) {
    const ImDrawVert &v = p.dl->VtxBuffer[i];
    if (v.col == ui::gui_color(ui::look().palette.surface0) && v.pos.x >= tx + 22 - 0.5f && v.pos.x <= tx + 44.5f &&
        v.pos.y >= PANEL_Y + 2 - 0.5f && v.pos.y <= PANEL_Y + 24.5f)
      filled = true;
  }
  EXPECT_TRUE(filled) << "the hovered toggle is 22 after the first, at y + 2";
  EXPECT_TRUE(p.redraw) << "a tooltip is on its way";

  // Takes the mouse off the toggles; the field keeps the keyboard, so the typed characters still
  // reach the query.
  p.move_mouse(-1000, -1000);
  p.type("ab");
  EXPECT_STREQ(p.in.query, "ab");
  ImGui::GetIO().AddInputCharacter('c');
  p.frame();
  EXPECT_TRUE(p.query.edited);
  EXPECT_GT(p.query.caret_time, 1.0f) << "just after an edit the caret stays on 1.1 s";
  // A frame without input shows that `edited` lasts for the frame of the edit only.
  p.frame();
  EXPECT_FALSE(p.query.edited);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  p.frame();
  EXPECT_TRUE(p.query.entered);
  // Releases the key so that it isn't still held during the click below.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  p.frame();

  // The result is replaced in each of the click's three frames, so the flag is gathered across
  // them.
  bool toggled_seen = false;
  p.click(tx + 11, PANEL_Y + 13, [&] { toggled_seen = toggled_seen || p.query.toggled; });
  EXPECT_TRUE(toggled_seen);
  EXPECT_TRUE(p.in.case_sensitive) << "the first toggle is Match Case";
  EXPECT_FALSE(p.in.whole_word);
}

TEST(Search_Widgets, ButtonsColoursAndDisabledClicks) {
  Panel p;
  const theme::Palette &pal = ui::look().palette;
  // Right of the field, which ends at x = 320, so hovering the button touches nothing else.
  const float bx = 400, by = 300;
  struct Seen {
    std::vector<uint32_t> cols;
    bool clicked = false;
  };
  // Colours of the vertices added since `from`, which limits the check to what one button drew.
  auto fills = [&](int from) {
    std::vector<uint32_t> c;
    for (int i = from; i < p.dl->VtxBuffer.Size; i++) c.push_back(p.dl->VtxBuffer[i].col);
    return c;
  };
  auto contains = [](const std::vector<uint32_t> &v, uint32_t c) {
    return std::find(v.begin(), v.end(), c) != v.end();
  };
  struct Case {
    const char *what;
    bool toggle, state, hovered;  // state: enabled for a button, on for a toggle
    // Colours that must and must not appear among the button's vertices before it is clicked.
    std::vector<uint32_t> present, absent;
    bool reports_click;
  } cases[] = {
      {"enabled button, hovered", false, true, true, {ui::gui_color(pal.surface0)}, {}, true},
      {"disabled button, hovered: no fill, no click", false, false, true, {}, {ui::gui_color(pal.surface0)}, false},
      {"toggle on",
       true,
       true,
       false,
       {ui::gui_color(pal.surface1), ui::gui_color(pal.lavender, 0x90 / 255.0f)},
       {},
       true},
      {"toggle off, hovered", true, false, true, {ui::gui_color(pal.surface0)}, {ui::gui_color(pal.surface1)}, true},
      {"toggle off", true, false, false, {}, {ui::gui_color(pal.surface0), ui::gui_color(pal.surface1)}, true},
  };
  for (const Case &c : cases) {
    Seen seen;
    auto draw = [&] {
      // Read inside the frame because the draw list is rebuilt each time.
      int from = p.dl->VtxBuffer.Size;
      bool clicked = c.toggle ? ui::toggle_icon(p.dl, 660, c.what, c.state, p.redraw, bx, by)
                              : ui::icon_button(p.dl, 660, c.what, c.state, p.redraw, bx, by);
      seen.clicked = seen.clicked || clicked;
      seen.cols = fills(from);
    };
    // Also takes the mouse away from where the previous case's click left it, or a case without
    // hover would start hovered.
    p.move_mouse(c.hovered ? bx + 11 : -1000, c.hovered ? by + 11 : -1000);
    p.frame(draw);
    p.frame(draw);
    for (uint32_t col : c.present) EXPECT_TRUE(contains(seen.cols, col)) << c.what;
    for (uint32_t col : c.absent) EXPECT_FALSE(contains(seen.cols, col)) << c.what;
    // Comes after the colour checks because the click itself hovers the button and would change
    // its fill.
    p.click(bx + 11, by + 11, draw);
    EXPECT_EQ(seen.clicked, c.reports_click) << c.what;
  }
}

TEST(Search_Widgets, ClickOnAButtonGivesTheKeyboardBack) {
  Panel p;
  const float details_y = 120;
  float hide_x = 360, hide_y = 80;  // a "Toggle Search Details" button beside the field
  float caret = 0;
  // The button comes before the details, so a click that hides them removes their fields in that
  // same frame, while one of them may still own the keyboard.
  auto extra = [&] {
    if (ui::icon_button(p.dl, 663, "Toggle Search Details", true, p.redraw, hide_x, hide_y))
      p.in.details_open = !p.in.details_open;
    if (p.in.details_open)
      caret = ui::draw_details(p.in, p.dl, p.redraw, PANEL_X, details_y, PANEL_W).caret_time;
  };
  p.in.details_open = true;
  p.frame(extra);
  // The include field: its row's caption band is 22 high.
  p.click(PANEL_X + 40, details_y + 22 + 13, extra);
  ImGui::GetIO().AddInputCharacter('a');
  p.frame(extra);
  ASSERT_STREQ(p.in.include, "a");
  EXPECT_TRUE(p.in.changed);
  EXPECT_TRUE(p.in.input_active);
  EXPECT_GT(caret, 0);

  // "Search only in Open Editors" at the include field's right end.
  p.click(PANEL_X + PANEL_W - 4 - 11, details_y + 22 + 13, extra);
  // Two more frames give the keyboard time to return before the next character is fed.
  p.frame(extra);
  p.frame(extra);
  EXPECT_TRUE(p.in.open_editors_only);
  ImGui::GetIO().AddInputCharacter('b');
  p.frame(extra);
  p.frame(extra);
  // "ab" also shows that the old text wasn't selected on return; typing over a selection would
  // have left just "b".
  EXPECT_STREQ(p.in.include, "ab") << "the keyboard went back to the include field";

  // Hiding the details while typing in them: the query field gets the keyboard.
  p.click(hide_x + 11, hide_y + 11, extra);
  p.frame(extra);
  p.frame(extra);
  EXPECT_FALSE(p.in.details_open);
  ImGui::GetIO().AddInputCharacter('q');
  p.frame(extra);
  p.frame(extra);
  EXPECT_STREQ(p.in.query, "q");
  EXPECT_STREQ(p.in.include, "ab");
}

// Each optional field must follow its own flag alone. The hidden cases switch the other flags on,
// so a label tied to the wrong one fails; the query shows with all three off.
TEST(Search_Widgets, InputShownByLabel) {
  struct Case {
    const char *label;
    bool replace_open, details_open, context_shown, shown;
  } cases[] = {
      {"##searchreplace", true, false, false, true}, {"##searchreplace", false, true, true, false},
      {"##searchinclude", false, true, false, true}, {"##searchexclude", false, true, false, true},
      {"##searchexclude", true, false, true, false}, {"##editorcontext", false, false, true, true},
      {"##editorcontext", true, true, false, false}, {"##searchquery", false, false, false, true},
  };
  for (const Case &c : cases) {
    ui::Search_Inputs in;
    in.field_state.clicked_label = c.label;
    in.replace_open = c.replace_open;
    in.details_open = c.details_open;
    in.context_shown = c.context_shown;
    EXPECT_EQ(ui::input_shown(in), c.shown)
        << c.label << " replace " << c.replace_open << " details " << c.details_open << " context " << c.context_shown;
  }
}

TEST(Search_Widgets, SeedingTheQuery) {
  std::string long_line(2000, 'x');
  // 1,022 ASCII bytes and a two-byte letter across the 1,023-byte limit.
  std::string split = std::string(1022, 'y') + "é" + "z";
  struct Case {
    const char *what;
    std::string text;
    bool replace;
    std::string query;  // expected; "old" where the query keeps its text
    bool changed;
  } cases[] = {
      {"a two-line text only focuses", "one\ntwo", false, "old", false},
      {"an empty text only focuses", "", true, "old", false},
      {"a word", "word", false, "word", true},
      {"a 2,000-byte line is cut to 1,023 bytes", long_line, false, long_line.substr(0, 1023), true},
      {"the cut keeps whole characters", split, false, split.substr(0, 1022), true},
  };
  for (const Case &c : cases) {
    ui::Search_Inputs in;
    // Known text in the query tells "left alone" apart from "cleared".
    std::strcpy(in.query, "old");
    ui::search_panel_focus(in, c.text, c.replace);
    // Focus is requested in every case, even when the text is refused as a query.
    EXPECT_TRUE(in.field_state.focus_request) << c.what;
    EXPECT_EQ(in.replace_open, c.replace) << c.what;
    EXPECT_EQ(std::string(in.query), c.query) << c.what;
    EXPECT_EQ(in.changed, c.changed) << c.what;
  }
  ui::Search_Inputs in;
  in.replace_open = true;
  ui::search_panel_focus(in, "x", false);
  EXPECT_TRUE(in.replace_open) << "an open replace field stays open";
}

}
