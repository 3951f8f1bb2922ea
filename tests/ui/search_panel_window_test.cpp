// A search panel's fields and buttons in a real window, with real clicks and keys from xdotool:
// the keyboard goes back to the field the user typed in after a click on a button, or to the
// query when the click hid that field; a disabled button reports no click; a tooltip appears only
// over buttons, after the library's normal hover delay, and the window draws until it does.
#include "../platform/gui_fixture.h"
#include "platform/window.h"
#include "ui/search_widgets.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

namespace {

constexpr int WIDTH = 520, HEIGHT = 360;
constexpr float QX = 20, QY = 20, QW = 320;  // the query field
constexpr float DETAILS_Y = 70;
constexpr float DETAILS_BUTTON_X = 360, DETAILS_BUTTON_Y = 22;
constexpr float DISABLED_X = 400, ENABLED_X = 440, BUTTON_Y = 22;
constexpr float PROBE_Y = 200;  // a field without toggles, for the hover of a field

struct Panel {
  ui::Search_Inputs in;
  char probe[64] = {};
  bool redraw = false;
  int disabled_clicks = 0, enabled_clicks = 0;
  int releases = 0;  // frames that saw the left button released
  // Hover times (the GUI's clock) of the enabled button and of the first tooltip over it.
  double hover_since = -1, tooltip_at = -1;
  bool tooltip_now = false;
  bool probe_hover_delayed = false;  // the probe field was hovered past the normal delay
  bool tooltip_over_probe = false;
  bool force_frames = false;  // draw every frame, whatever the widgets ask
};
Panel panel;

void draw_panel(fixture::Test_Window &t) {
  Panel &p = panel;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  p.redraw = false;
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Left))
    p.releases++;
  ui::panel_focus_begin(p.in.field_state);
  ui::take_focus_request(p.in.field_state);
  const ui::Field_Toggle toggles[] = {{660, "Match Case", &p.in.case_sensitive},
                                      {661, "Match Whole Word", &p.in.whole_word},
                                      {662, "Use Regular Expression", &p.in.regex}};
  ui::field_with_toggles(p.in.field_state, dl, "##searchquery", "Search", p.in.query, sizeof p.in.query, toggles, QX,
                         QY, QW, p.redraw);
  if (ui::icon_button(dl, 663, "Toggle Search Details", true, p.redraw, DETAILS_BUTTON_X, DETAILS_BUTTON_Y))
    p.in.details_open = !p.in.details_open;
  if (ui::icon_button(dl, 664, "Disabled", false, p.redraw, DISABLED_X, BUTTON_Y))
    p.disabled_clicks++;
  const bool enabled_clicked = ui::icon_button(dl, 665, "Enabled", true, p.redraw, ENABLED_X, BUTTON_Y);
  if (enabled_clicked)
    p.enabled_clicks++;
  if (ImGui::IsItemHovered() && p.hover_since < 0)
    p.hover_since = ImGui::GetTime();
  if (!ImGui::IsItemHovered())
    p.hover_since = -1;
  if (p.in.details_open)
    ui::draw_details(p.in, dl, p.redraw, QX, DETAILS_Y, QW);
  ui::field_with_toggles(p.in.field_state, dl, "##probe", "probe", p.probe, sizeof p.probe, {}, QX, PROBE_Y, QW,
                         p.redraw);
  const bool probe_delayed = ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal);
  ui::panel_focus_end(p.in);
  ImGui::End();

  p.tooltip_now = ImGui::GetForegroundDrawList()->VtxBuffer.Size > 0;
  if (p.tooltip_now && p.hover_since >= 0 && p.tooltip_at < 0)
    p.tooltip_at = ImGui::GetTime();
  if (probe_delayed) {
    p.probe_hover_delayed = true;
    p.tooltip_over_probe = p.tooltip_over_probe || p.tooltip_now;
  }
  t.keep_drawing = p.redraw || p.force_frames;
}

std::string at(float x, float y) { return "mousemove " + std::to_string(int(x)) + " " + std::to_string(int(y)); }

std::string state() {
  const Panel &p = panel;
  return std::string("query \"") + p.in.query + "\", include \"" + p.in.include + "\", details " +
         (p.in.details_open ? "open" : "hidden") + ", match case " + (p.in.case_sensitive ? "on" : "off") +
         ", active \"" + p.in.field_state.active_label + "\"";
}

struct Search_Panel_Window : ::testing::Test {
  fixture::Test_Window *w = nullptr;
  void SetUp() override {
    panel = Panel{};
    w = fixture::open(0, 0, WIDTH, HEIGHT);
    ASSERT_NE(w, nullptr);
    w->in_frame = draw_panel;
    ASSERT_TRUE(fixture::focus(w));
  }
  void TearDown() override {
    w->in_frame = nullptr;
    fixture::close(w);
  }
  // A click, and the frame that saw its release.
  void click(float x, float y) {
    const int before = panel.releases;
    ASSERT_TRUE(fixture::xdo(at(x, y) + " click 1"));
    ASSERT_TRUE(fixture::wait_until(
        "the click's release", [&] { return panel.releases > before; }, state));
  }
};

TEST_F(Search_Panel_Window, KeyboardReturnsToTheFieldAfterAButton) {
  panel.in.details_open = true;
  platform::wake(w->p);
  const float include_y = DETAILS_Y + 22 + 13;
  click(QX + 60, include_y);
  ASSERT_TRUE(fixture::xdo("type a"));
  ASSERT_TRUE(fixture::wait_until(
      "\"a\" in the include field", [] { return std::string(panel.in.include) == "a"; }, state));

  // "Match Case" is the query field's first toggle.
  const float toggle_x = QX + QW - 22 * 3 - 4 + 11;
  click(toggle_x, QY + 13);
  ASSERT_TRUE(fixture::wait_until(
      "match case on and the include field active again",
      [] { return panel.in.case_sensitive && panel.in.field_state.active_label == "##searchinclude"; }, state));
  ASSERT_TRUE(fixture::xdo("type b"));
  EXPECT_TRUE(fixture::wait_until(
      "\"ab\" in the include field", [] { return std::string(panel.in.include) == "ab"; }, state));
  EXPECT_STREQ(panel.in.query, "");

  // Hiding the details while typing in them: the keyboard goes to the query field.
  click(DETAILS_BUTTON_X + 11, DETAILS_BUTTON_Y + 11);
  ASSERT_TRUE(fixture::wait_until(
      "details hidden and the query active",
      [] { return !panel.in.details_open && panel.in.field_state.active_label == "##searchquery"; }, state));
  ASSERT_TRUE(fixture::xdo("type c"));
  EXPECT_TRUE(fixture::wait_until(
      "\"c\" in the query", [] { return std::string(panel.in.query) == "c"; }, state));
  EXPECT_STREQ(panel.in.include, "ab");
}

TEST_F(Search_Panel_Window, DisabledButtonReportsNoClick) {
  click(DISABLED_X + 11, BUTTON_Y + 11);
  click(ENABLED_X + 11, BUTTON_Y + 11);
  EXPECT_EQ(panel.enabled_clicks, 1) << "the same click on an enabled button counts";
  EXPECT_EQ(panel.disabled_clicks, 0);
}

TEST_F(Search_Panel_Window, TooltipAfterTheHoverDelayAndOnlyOverButtons) {
  // Over a button: the window keeps drawing by itself until the tooltip shows. (First: the delay is
  // shared between items, so a tooltip comes at once after another item was hovered long enough.)
  ASSERT_TRUE(fixture::xdo(at(ENABLED_X + 11, BUTTON_Y + 11)));
  ASSERT_TRUE(fixture::wait_until(
      "the button's tooltip", [] { return panel.tooltip_at >= 0; }, state));
  EXPECT_GE(panel.tooltip_at - panel.hover_since, ImGui::GetStyle().HoverDelayNormal - 1e-3)
      << "shown only after the normal hover delay";

  // Over a field, past the delay: no tooltip.
  ASSERT_TRUE(fixture::xdo(at(QX + 60, PROBE_Y + 13)));
  panel.force_frames = true;  // a field asks for no frames: the test lets the delay run
  platform::wake(w->p);
  ASSERT_TRUE(fixture::wait_until(
      "the probe field hovered past the normal delay", [] { return panel.probe_hover_delayed; }, state));
  EXPECT_FALSE(panel.tooltip_over_probe);
}

}
