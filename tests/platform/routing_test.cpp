// Input reaches the window it belongs to and that window's GUI context, whichever context was
// current; the key gate withholds keys while marked text is set; and keys go through an
// application window's key map as real key events (a two-stroke chord, typed text).
#include "gui_fixture.h"

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/window.h"
#include "text/buffer.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

namespace {

using fixture::Test_Window;

struct Routing : ::testing::Test {
  Test_Window *a = nullptr, *b = nullptr;
  void SetUp() override {
    fixture::start();
    a = fixture::open(0, 0, 500, 400);
    b = fixture::open(520, 0, 500, 400);
    ASSERT_TRUE(fixture::shown(a));
    ASSERT_TRUE(fixture::shown(b));
  }
  void TearDown() override {
    fixture::close(a);
    fixture::close(b);
  }
  static void xdo(const std::string &args) { ASSERT_TRUE(fixture::xdo(args)); }
};

TEST_F(Routing, EventsReachTheirOwnWindowsGuiContextWhateverContextIsCurrent) {
  ASSERT_TRUE(fixture::focus(b));
  // The wrong context is current when the events arrive, as after a's frame.
  ImGui::SetCurrentContext(a->p->gui);
  xdo("type --delay 30 xy");
  ImGui::SetCurrentContext(a->p->gui);
  xdo("mousemove --window " + fixture::id(b) + " 200 200 click 1");
  fixture::wait_until("b's GUI to take the characters and the click",
                      [&] { return b->gui_chars.size() >= 2 && b->clicks >= 1; });
  EXPECT_EQ(b->chars, U"xy");
  EXPECT_EQ(b->gui_chars, U"xy");
  EXPECT_EQ(b->clicks, 1);
  EXPECT_EQ(a->chars, U"");
  EXPECT_EQ(a->gui_chars, U"");
  EXPECT_EQ(a->clicks, 0);

  ASSERT_TRUE(fixture::focus(a));
  ImGui::SetCurrentContext(b->p->gui);
  xdo("mousemove --window " + fixture::id(a) + " 100 100 click 1");
  fixture::wait_until("a's GUI to take the click", [&] { return a->clicks >= 1; });
  EXPECT_EQ(a->clicks, 1);
  EXPECT_EQ(b->clicks, 1);
}

TEST_F(Routing, KeysAreWithheldWhileMarkedTextIsSet) {
  ASSERT_TRUE(fixture::focus(b));
  platform::ime_set_marked(b->p, "\xE3\x81\xAB", 1);  // composing
  xdo("key Return Right");
  EXPECT_TRUE(b->keys.empty()) << "the input method owns the keys";
  platform::ime_insert(b->p, "\xE6\x97\xA5\xE6\x9C\xAC");  // committed
  EXPECT_TRUE(b->p->marked.empty());
  EXPECT_EQ(b->chars, U"\u65E5\u672C");
  fixture::wait_until("b's GUI to take the committed text", [&] { return b->gui_chars.size() >= 2; });
  EXPECT_EQ(b->gui_chars, U"\u65E5\u672C") << "committed text reaches the GUI as typed text does";
  xdo("key Return Right");
  EXPECT_EQ(b->keys, (std::vector<std::string>{"enter", "right"}));
}

TEST_F(Routing, AKeyTheApplicationHandlesNeverReachesTheGui) {
  ASSERT_TRUE(fixture::focus(b));
  bool gui_saw_key = false;
  b->in_frame = [&](Test_Window &) { gui_saw_key = gui_saw_key || ImGui::IsKeyDown(ImGuiKey_K); };
  b->take_keys = true;
  xdo("keydown k");
  int frames = b->frames;
  fixture::wait_until("a frame of b after the key", [&] { return b->frames > frames; });
  xdo("keyup k");
  EXPECT_EQ(b->keys, std::vector<std::string>{"k"});
  EXPECT_FALSE(gui_saw_key);
  b->take_keys = false;
  xdo("keydown k");
  fixture::wait_until("b's GUI to see the key", [&] { return gui_saw_key; });
  EXPECT_TRUE(gui_saw_key) << "a key left unhandled goes on to the GUI";
  xdo("keyup k");
}

// A window busy drawing gets the pointer's move onto a control and the press on it before its
// next frame: the press still reaches the control, also one that later items may overlap (which
// counts as under the pointer only from the frame after the pointer came over it).
TEST_F(Routing, APressThatComesWithTheMoveOntoAControlReachesIt) {
  // Each at a point of its own: the window library reports no move to where the pointer last was.
  struct Case {
    const char *button;
    ImGuiMouseButton gui_button;
    int x, y;
  } cases[] = {{"1", ImGuiMouseButton_Left, 300, 250},
               {"3", ImGuiMouseButton_Right, 330, 260},
               {"2", ImGuiMouseButton_Middle, 360, 270}};
  ASSERT_TRUE(fixture::focus(b));
  ImGuiMouseButton button = ImGuiMouseButton_Left;
  int presses = 0;
  b->in_frame = [&](Test_Window &) {
    ImGui::SetNextWindowPos(ImVec2(200, 150));
    ImGui::SetNextWindowSize(ImVec2(250, 200));
    ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetNextItemAllowOverlap();
    ImGui::InvisibleButton("control", ImVec2(200, 150), ImGuiButtonFlags_MouseButtonMask_);
    if (ImGui::IsItemClicked(button))
      presses++;
    ImGui::End();
  };
  // Frames of b until its GUI has taken all the input it was sent.
  auto taken = [&](const std::string &what) {
    const int frames = b->frames;
    return fixture::wait_until(what, [&] {
      platform::wake(b->p);  // a window pauses a second after it was last woken
      return b->frames > frames + 1 && !platform::gui_input_pending(b->p->gui);
    });
  };
  for (const Case &c : cases) {
    button = c.gui_button;
    presses = 0;
    // The pointer away from b, and b's frames past it.
    xdo("mousemove --window " + fixture::id(a) + " 250 200");
    ASSERT_TRUE(taken("b to take the pointer's leaving"));
    ImGui::SetCurrentContext(b->p->gui);
    ASSERT_FALSE(ImGui::IsMouseHoveringRect(ImVec2(0, 0), ImVec2(500, 400), false)) << "the pointer out of b";
    // The move and the click reach b before any frame of it.
    const std::string at = std::to_string(c.x) + " " + std::to_string(c.y);
    ASSERT_TRUE(fixture::xdo_queued("mousemove --window " + fixture::id(b) + " " + at + " click " + c.button));
    ASSERT_TRUE(taken(std::string("b to take the move and the click of button ") + c.button));
    EXPECT_EQ(presses, 1) << "button " << c.button;
  }
}

// The tests' display repeats no key: a press held past the repeat delay (a loaded machine can
// hold xdotool between a key's press and its release) types one character.
TEST_F(Routing, AKeyHeldLongTypesOnce) {
  ASSERT_TRUE(fixture::focus(b));
  xdo("keydown k sleep 1.5 keyup k");
  int frames = b->frames;
  fixture::wait_until("a frame of b after the key", [&] {
    platform::wake(b->p);  // a window pauses a second after it was last woken
    return b->frames > frames + 1;
  });
  EXPECT_EQ(b->chars, U"k");
}

// An application window, driven by real key events.
TEST(AppKeys, AChordSwallowsItsFirstStrokeAndTypedTextReachesTheEditor) {
  fixture::start();
  static int runs = 0;
  app::commands["test.chord"] = [](app::App_Window *) { runs++; };
  app::App_Window *w = app::window_open();
  ASSERT_NE(w, nullptr);
  app::Workspace &ws = w->workspace;
  app::Tab *tab = app::tab_new(ws);
  app::tab_bind(tab, app::document_new(ws, ""));
  app::place_tab(ws, ws.active, tab, false);
  tab->view_focused = true;
  auto typed_text = [&] { return text::to_string(tab->document->buffer->root); };
  ASSERT_TRUE(keymap::bind(w->keymap, "ctrl+k ctrl+d", "test.chord", ""));
  ASSERT_TRUE(keymap::bind(w->keymap, "g d", "test.chord", "editorTextFocus"));
  ASSERT_TRUE(fixture::focus(w->platform));

  ASSERT_TRUE(fixture::xdo("type --delay 30 gxab"));
  std::string typed;
  fixture::wait_until(
      "the editor to take the typed text", [&] { return (typed = typed_text()).size() >= 4; },
      [&] { return "typed \"" + typed + "\""; });
  EXPECT_EQ(typed, "gxab");
  ASSERT_TRUE(fixture::xdo("type --delay 30 gd"));
  ASSERT_TRUE(fixture::xdo("key ctrl+k ctrl+d"));
  fixture::wait_until(
      "both chords to run", [&] { return runs >= 2; },
      [&] { return std::to_string(runs) + " runs, typed \"" + typed_text() + "\""; });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(typed_text(), "gxab") << "the chords typed nothing";

  app::window_close(w);
  app::free_commands();
}

}
