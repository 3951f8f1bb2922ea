// The menu bar and a context menu in a real window under Xvfb: Alt pressed alone or F10 opens the
// first menu; the keyboard moves along the bar, between the rows that can be chosen and into and
// out of submenus, Return runs a row and Escape closes one level; the pointer opens a submenu
// and a click runs its row; keys scripts post reach an open menu; the rows show the chords in
// force in the window under the menu; a text menu shown at the pointer, or by a right click in
// the editor, runs its row only after it has closed, with the modal depth raised while it is
// open.
#include "gui_fixture.h"

#include "app/commands/commands.h"
#include "app/menus/context_menus.h"
#include "app/shell/frame.h"
#include "app/shell/input.h"
#include "app/menus/menus.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/gui.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "text/buffer.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ran;
int depth_while_running = -1;

struct Menu_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;
  fixture::Test_Window *pump = nullptr;  // draws while a menu runs over the window

  void SetUp() override {
    fixture::start();
    ran.clear();
    pump = fixture::open(1020, 0, 200, 200);
    ASSERT_TRUE(fixture::shown(pump));
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1000, 700);
    app::commands["workbench.action.files.newUntitledFile"] = [](app::App_Window *) {
      ran.push_back("new");
      depth_while_running = platform::modal_depth;
    };
    app::commands["workbench.action.showAboutDialog"] = [](app::App_Window *) { ran.push_back("about"); };
    app::editor_commands["editor.action.clipboardCutAction"] = [](app::App_Window *, app::Tab *) {
      ran.push_back("cut");
      depth_while_running = platform::modal_depth;
    };
    ASSERT_TRUE(fixture::focus(p));
    // The bar's titles are placed by a frame.
    ASSERT_TRUE(fixture::wait_until("the menu bar drawn", [&] {
      platform::stamp_activity(p);
      return w->menu_bar.count == app::MENU_COUNT;
    }));
  }
  void TearDown() override {
    app::commands.erase("workbench.action.files.newUntitledFile");
    app::commands.erase("workbench.action.showAboutDialog");
    app::editor_commands.erase("editor.action.clipboardCutAction");
    platform::forced_content_scale = 0;
    if (w)
      app::window_close(w);
    fixture::close(pump);
    platform::current = nullptr;
  }
  std::function<bool()> menu_open(int index) {
    return [this, index] {
      return platform::tracked.rows && platform::tracked.title == index && fixture::dialog_ready(p);
    };
  }
  // The keyboard is on this row of that level of the open menu, with `levels` levels shown.
  std::function<bool()> on_row(int depth, const std::string &row, int levels = 0) {
    return [this, depth, row, levels] {
      const platform::Menu_Tracking &t = platform::tracked;
      return t.rows && t.depth == depth && t.row == row && (levels == 0 || t.levels == levels) &&
             fixture::dialog_ready(p);
    };
  }
  // xdotool arguments that move the pointer to the middle of a drawn row of the open menu.
  std::function<std::string()> pointer_to(const std::string &row, int level, const std::string &then = "") {
    return [this, row, level, then] {
      for (const platform::Menu_Tracking::Place &place : platform::tracked.places)
        if (place.title == row && place.level == level)
          return "mousemove --window " + std::to_string(p->x11_window) + " " +
                 std::to_string(int(place.rect[0] + place.rect[2] / 2)) + " " +
                 std::to_string(int(place.rect[1] + place.rect[3] / 2)) + then;
      ADD_FAILURE() << "no row " << row << " drawn at level " << level;
      return std::string("key Escape");
    };
  }
  app::Tab *text_tab(const char *text) {
    app::Workspace &ws = w->workspace;
    app::Tab *tab = app::tab_new(ws);
    app::tab_bind(tab, app::document_new(ws, text));
    app::place_tab(ws, ws.active, tab, false);
    return tab;
  }
};

TEST_F(Menu_Window, AltOpensTheBarArrowsMoveReturnRuns) {
  fixture::Driver d = fixture::drive(pump, {{"the File menu open", menu_open(0), "key Right"},
                                            {"the Edit menu open", menu_open(1), "key Left"},
                                            {"the File menu again", menu_open(0), "key Down"},
                                            {"the first row highlighted", menu_open(0), "key Return"}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt"));
  fixture::finish(d);
  EXPECT_EQ(ran, std::vector<std::string>{"new"});
  EXPECT_EQ(depth_while_running, 0) << "the row runs after the menu has closed";
  EXPECT_EQ(platform::tracked.rows, nullptr);
  EXPECT_FALSE(w->menu_bar.open);
}

TEST_F(Menu_Window, EscapeClosesTheMenuWithNoChoice) {
  fixture::Driver d = fixture::drive(
      pump, {{"the File menu open", menu_open(0), "key Down"}, {"a row highlighted", menu_open(0), "key Escape"}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt"));
  fixture::finish(d);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(platform::modal_depth, 0);
  // The window goes on drawing and taking the pointer.
  ASSERT_TRUE(fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " 600 300"));
  uint64_t seen = p->frames;
  EXPECT_TRUE(fixture::wait_until("frames after the menu", [&] {
    platform::stamp_activity(p);
    return p->frames > seen + 3;
  }));
}

TEST_F(Menu_Window, ATextMenuRunsItsRowAfterClosing) {
  app::Workspace &ws = w->workspace;
  app::Tab *tab = app::tab_new(ws);
  app::tab_bind(tab, app::document_new(ws, "text"));
  app::place_tab(ws, ws.active, tab, false);
  int depth_open = -1;
  fixture::Driver d =
      fixture::drive(pump, {{"the text menu open",
                             [&] {
                               if (platform::tracked.rows && fixture::dialog_ready(p)) {
                                 depth_open = platform::modal_depth;
                                 return true;
                               }
                               return false;
                             },
                             "key Down"},
                            {"Cut highlighted", [&] { return fixture::dialog_ready(p); }, "key Return"}});
  platform::current = p;
  app::show_text_menu(w, 0, true);
  fixture::finish(d);
  EXPECT_EQ(depth_open, 1);
  EXPECT_EQ(ran, std::vector<std::string>{"cut"});
  EXPECT_EQ(depth_while_running, 0);
}

TEST_F(Menu_Window, KeysMoveBetweenRowsThatCanBeChosenAndInAndOutOfSubmenus) {
  app::commands["workbench.action.openSettings"] = [](app::App_Window *) { ran.push_back("settings"); };
  app::commands["workbench.action.selectIconTheme"] = [](app::App_Window *) { ran.push_back("icon theme"); };
  // File: New Text File ... a separator, Preferences (Settings; three disabled rows; Themes: Color
  // Theme disabled, File Icon Theme), a separator, Quit.
  fixture::Driver d =
      fixture::drive(pump, {{"the File menu open", menu_open(0), "key Left"},
                            {"Left on the first menu: the last", menu_open(7), "key Right"},
                            {"Right on the last: the first", on_row(0, "", 1), "key Down"},
                            {"Down: the first row", on_row(0, "New Text File"), "key End"},
                            {"End: the last row", on_row(0, "Quit"), "key Up"},
                            {"the separator skipped", on_row(0, "Preferences"), "key Right"},
                            {"Right: into the submenu", on_row(1, "Settings", 2), "key Up"},
                            {"Up wraps past the disabled rows", on_row(1, "Themes"), "key Right"},
                            {"the disabled first row skipped", on_row(2, "File Icon Theme", 3), "key Left"},
                            {"Left closes one level", on_row(1, "Themes", 2), "key Escape"},
                            {"Escape closes one level", on_row(0, "Preferences", 1), "key Return"},
                            {"Return on a submenu opens it", on_row(1, "Settings", 2), "key End"},
                            {"End", on_row(1, "Themes"), "key Home"},
                            {"Home", on_row(1, "Settings"), "key Return"}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt"));
  fixture::finish(d);
  EXPECT_EQ(ran, std::vector<std::string>{"settings"});
  EXPECT_EQ(platform::tracked.rows, nullptr);
  EXPECT_EQ(platform::modal_depth, 0);
  app::commands.erase("workbench.action.openSettings");
  app::commands.erase("workbench.action.selectIconTheme");
}

TEST_F(Menu_Window, F10OpensTheBarAndClosesIt) {
  fixture::Driver d = fixture::drive(pump, {{"the File menu open", menu_open(0), "key Down"},
                                            {"a row highlighted", on_row(0, "New Text File"), "key F10"}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key F10"));
  fixture::finish(d);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(platform::tracked.rows, nullptr);
}

TEST_F(Menu_Window, AltWithATitlesUnderlinedLetterOpensThatMenuUnlessTheKeyMapBindsIt) {
  struct Case {
    const char *keys;
    int menu;
  } cases[] = {{"key alt+h", 7}, {"key alt+v", 3}, {"key alt+f", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    fixture::Driver d = fixture::drive(pump, {{"the menu open", menu_open(c.menu), "key Escape"}});
    platform::current = p;
    ASSERT_TRUE(fixture::xdo(c.keys));
    fixture::finish(d);
    EXPECT_TRUE(ran.empty());
  }
  // A chord of the key map stays the key map's.
  ASSERT_TRUE(keymap::bind(w->keymap, "alt+g", "workbench.action.files.newUntitledFile", ""));
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt+g"));
  EXPECT_TRUE(fixture::wait_until("the chord ran the command", [&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<std::string>{"new"});
  EXPECT_EQ(platform::tracked.rows, nullptr) << "no menu opened";
}

TEST_F(Menu_Window, KeysPostedByAScriptReachTheOpenMenu) {
  fixture::Driver d = fixture::drive(pump, {{"the File menu open, then keys posted", [&] {
                                               if (!menu_open(0)())
                                                 return false;
                                               platform::post_keys_after(0, {GLFW_KEY_DOWN, GLFW_KEY_ENTER});
                                               return true;
                                             }}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt"));
  fixture::finish(d);
  ASSERT_TRUE(fixture::wait_until("the posted Return ran New Text File", [&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<std::string>{"new"});
  EXPECT_EQ(platform::tracked.rows, nullptr);
}

TEST_F(Menu_Window, ThePointerOpensASubmenuAndAClickRunsItsRow) {
  app::commands["workbench.action.clearRecentFiles"] = [](app::App_Window *) { ran.push_back("clear"); };
  app::shared.recent_files = {"/tmp/menu-window-test.txt"};
  const float *file = w->menu_bar.rects[0];
  fixture::Driver d = fixture::drive(pump, {{"the File menu open", menu_open(0), "", pointer_to("Open Recent", 0)},
                                            {"Open Recent opened under the pointer", on_row(0, "Open Recent", 2), "",
                                             pointer_to("Clear Recently Opened…", 1, " click 1")}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " " +
                           std::to_string(int(file[0] + file[2] / 2)) + " " +
                           std::to_string(int(file[1] + file[3] / 2)) + " click 1"));
  fixture::finish(d);
  ASSERT_TRUE(fixture::wait_until("the menu closed", [&] { return !platform::tracked.rows; }));
  EXPECT_EQ(ran, std::vector<std::string>{"clear"});
  app::commands.erase("workbench.action.clearRecentFiles");
  app::shared.recent_files.clear();
}

// In a window shorter than the File menu, the menu is as high as the window and its rows scroll:
// the wheel brings its last row, Quit, onto the window and a click there runs it.
TEST_F(Menu_Window, AMenuTallerThanTheWindowScrollsToItsLastRowForTheMouse) {
  struct Case {
    int scale;
    int height;  // the window's, in pixels
  };
  const Case cases[] = {{1, 300}, {1, 220}, {2, 400}, {2, 600}};
  app::commands["workbench.action.quit"] = [](app::App_Window *) { ran.push_back("quit"); };
  const std::string win = "--window " + std::to_string(p->x11_window) + " ";
  for (const Case &c : cases) {
    SCOPED_TRACE("content scale " + std::to_string(c.scale) + ", " + std::to_string(c.height) + " pixels high");
    ran.clear();
    glfwSetWindowSize(p->handle, 1000, c.height);
    platform::forced_content_scale = c.scale == 1 ? 0.0f : float(c.scale);
    const float s = float(c.scale), shown = float(c.height) / s;
    ASSERT_TRUE(fixture::wait_until("the window's points", [&] {
      platform::stamp_activity(p);
      return p->gui->IO.DisplaySize.y == shown && w->menu_bar.rects[0][3] > 0;
    }));
    // The window's picture settles at its new size before the menu opens over it.
    const uint64_t at = p->frames;
    ASSERT_TRUE(fixture::wait_until("frames at the new size", [&] {
      platform::stamp_activity(p);
      return p->frames > at + 2;
    }));
    auto quit_shown = [&] {
      for (const platform::Menu_Tracking::Place &place : platform::tracked.places)
        if (place.title == "Quit")
          return place.rect[1] >= 0 && place.rect[1] + place.rect[3] <= shown && place.rect[3] > 8;
      return false;
    };
    auto at_pixels = [&](float x, float y) { return std::to_string(int(x * s)) + " " + std::to_string(int(y * s)); };
    const float *file = w->menu_bar.rects[0];
    fixture::Driver d = fixture::drive(
        pump, {{"the File menu open and taller than the window", [&] { return menu_open(0)() && !quit_shown(); }, "",
                [&] {
                  const platform::Menu_Tracking::Place &first = platform::tracked.places.front();
                  return "mousemove " + win + at_pixels(first.rect[0] + first.rect[2] / 2, shown / 2) +
                         " click --repeat 12 5";
                }},
               {"Quit scrolled onto the window", quit_shown, "", [&] {
                  for (const platform::Menu_Tracking::Place &place : platform::tracked.places)
                    if (place.title == "Quit")
                      return "mousemove " + win +
                             at_pixels(place.rect[0] + place.rect[2] / 2, place.rect[1] + place.rect[3] / 2) +
                             " click 1";
                  return std::string("key Escape");
                }}});
    platform::current = p;
    ASSERT_TRUE(
        fixture::xdo("mousemove " + win + at_pixels(file[0] + file[2] / 2, file[1] + file[3] / 2) + " click 1"));
    fixture::finish(d);
    ASSERT_TRUE(fixture::wait_until("the menu closed", [&] { return !platform::tracked.rows; }));
    ASSERT_TRUE(fixture::wait_until("Quit ran", [&] {
      platform::stamp_activity(p);
      return !ran.empty();
    }));
    EXPECT_EQ(ran, std::vector<std::string>{"quit"});
  }
  platform::forced_content_scale = 0;
  app::commands.erase("workbench.action.quit");
}

// In a window shorter than the File menu, End and Down move the keyboard to rows the menu scrolls
// onto the window: Quit at the bottom, then, Down wrapping, New Text File at the top.
TEST_F(Menu_Window, TheKeyboardsRowScrollsOntoAShortWindow) {
  glfwSetWindowSize(p->handle, 1000, 240);
  ASSERT_TRUE(fixture::wait_until("the window's points", [&] {
    platform::stamp_activity(p);
    return p->gui->IO.DisplaySize.y == 240.0f;
  }));
  auto drawn_inside = [&](const std::string &row) {
    for (const platform::Menu_Tracking::Place &place : platform::tracked.places)
      if (place.title == row)
        return place.rect[1] >= 0 && place.rect[1] + place.rect[3] <= 240.0f && place.rect[3] > 8;
    return false;
  };
  bool quit = false, first = false;
  fixture::Driver d = fixture::drive(
      pump, {{"the File menu open", menu_open(0), "key End"},
             {"Quit chosen and on the window", [&] { return on_row(0, "Quit")() && (quit = drawn_inside("Quit")); },
              "key Down"},
             {"New Text File chosen and on the window",
              [&] { return on_row(0, "New Text File")() && (first = drawn_inside("New Text File")); }, "key Escape"}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt"));
  fixture::finish(d);
  ASSERT_TRUE(fixture::wait_until("the menu closed", [&] { return !platform::tracked.rows; }));
  EXPECT_TRUE(quit);
  EXPECT_TRUE(first);
  EXPECT_TRUE(ran.empty());
}

TEST_F(Menu_Window, RowsShowTheChordsInForceInTheWindowUnderTheMenu) {
  // The later binding holds only while the editor has the keyboard; the menu over the window
  // must not take that away.
  ASSERT_TRUE(keymap::bind(w->keymap, "ctrl+n", "workbench.action.files.newUntitledFile", ""));
  ASSERT_TRUE(keymap::bind(w->keymap, "ctrl+shift+n", "workbench.action.files.newUntitledFile", "editorTextFocus"));
  text_tab("text");
  ASSERT_TRUE(fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " 600 300 click 1"));
  ASSERT_TRUE(fixture::wait_until("the editor has the keyboard", [&] {
    platform::stamp_activity(p);
    return app::keyboard_owner(w) == app::Keyboard_Owner::Editor;
  }));
  std::string key;
  fixture::Driver d = fixture::drive(pump, {{"the File menu open",
                                             [&] {
                                               if (!menu_open(0)())
                                                 return false;
                                               for (const platform::Menu_Row &r : *platform::tracked.rows)
                                                 if (r.title == "New Text File")
                                                   key = r.key;
                                               return true;
                                             },
                                             "key Escape"}});
  platform::current = p;
  w->menu_bar.pending = 0;
  platform::stamp_activity(p);
  fixture::finish(d);
  EXPECT_EQ(key, "Ctrl+Shift+N");
  // That chord is the one that runs the row.
  ASSERT_TRUE(fixture::xdo("key ctrl+shift+n"));
  EXPECT_TRUE(fixture::wait_until("the chord ran the command", [&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<std::string>{"new"});
}

// Alt as the mouse's modifier (Alt+click adds a cursor, Shift+Alt+drag selects a box, Alt+wheel)
// never opens the menu bar: after each, typed keys and Ctrl+S still reach the editor.
TEST_F(Menu_Window, AltWithTheMouseLeavesTheKeyboardWithTheEditor) {
  app::Tab *tab = text_tab("one\ntwo\nthree\n");
  app::editor_commands["workbench.action.files.save"] = [](app::App_Window *, app::Tab *) { ran.push_back("save"); };
  const std::string win = "--window " + std::to_string(p->x11_window);
  ASSERT_TRUE(fixture::xdo("mousemove " + win + " 600 300 click 1"));
  ASSERT_TRUE(fixture::wait_until("the editor to take the keyboard", [&] {
    platform::stamp_activity(p);
    return tab->view.focused;
  }));
  // A "z" typed at every cursor (a box selection leaves one per line).
  size_t z = 0;
  auto typed_z = [&] {
    return fixture::wait_until("z typed into the editor", [&] {
      platform::stamp_activity(p);
      std::string text = text::to_string(tab->document->buffer->root);
      size_t now = size_t(std::count(text.begin(), text.end(), 'z'));
      if (now <= z)
        return false;
      z = now;
      return true;
    });
  };
  const std::string gestures[] = {
      "keydown alt mousemove " + win + " 300 120 click 1 keyup alt",
      "keydown shift keydown alt mousemove " + win + " 300 100 mousedown 1 mousemove " + win +
          " 340 140 mouseup 1 keyup alt keyup shift",
      "keydown alt click 4 click 5 keyup alt",
  };
  for (const std::string &g : gestures) {
    ASSERT_TRUE(fixture::xdo(g)) << g;
    ASSERT_TRUE(fixture::xdo("type z")) << g;
    ASSERT_TRUE(typed_z()) << "after " << g;
    EXPECT_EQ(platform::tracked.rows, nullptr) << g;
    EXPECT_LT(w->menu_bar.pending, 0) << g;
  }
  ASSERT_TRUE(fixture::xdo("key ctrl+s"));
  EXPECT_TRUE(fixture::wait_until("Ctrl+S to reach the editor", [&] {
    platform::stamp_activity(p);
    return !ran.empty();
  }));
  EXPECT_EQ(ran, std::vector<std::string>{"save"});
  app::editor_commands.erase("workbench.action.files.save");
}

TEST_F(Menu_Window, ARightClickInTheEditorAfterAnAltMenuShowsTheTextMenu) {
  text_tab("text");
  fixture::Driver alt = fixture::drive(pump, {{"the File menu open", menu_open(0), "key Escape"}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt"));
  fixture::finish(alt);
  // The window's GUI does not believe Alt still held: the menu took its release.
  uint64_t seen = p->frames;
  ASSERT_TRUE(fixture::wait_until("a frame after the menu", [&] {
    platform::stamp_activity(p);
    return p->frames > seen + 1;
  }));
  ImGuiContext *kept = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(w->gui);
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_LeftAlt));
  ImGui::SetCurrentContext(kept);

  // The right click opens the menu inside the window's frame; its own loop runs the checks.
  int depth_open = -1;
  fixture::Driver d = fixture::drive(
      pump, {{"the text menu open",
              [&] {
                if (platform::tracked.rows && platform::tracked.title == -1 && fixture::dialog_ready(p)) {
                  depth_open = platform::modal_depth;
                  return true;
                }
                return false;
              },
              "key Down"},
             {"Cut highlighted", on_row(0, "Cut"), "key Return"}});
  ASSERT_TRUE(fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " 600 300 click 3"));
  fixture::finish(d);
  EXPECT_EQ(depth_open, 1);
  EXPECT_EQ(ran, std::vector<std::string>{"cut"});
  EXPECT_EQ(depth_while_running, 0);
}

TEST_F(Menu_Window, WithNoWindowARowOpensAWindowFirst) {
  static app::App_Window *ran_in = nullptr;
  app::commands["workbench.action.newWindow"] = [](app::App_Window *) { ran.push_back("newWindow"); };
  app::commands["workbench.action.files.openFileFolder"] = [](app::App_Window *in) {
    ran.push_back("open");
    ran_in = in;
  };
  app::window_close(w);
  w = nullptr;
  ASSERT_TRUE(app::shared.windows.empty());
  // New Window: the window it opens is all that was asked for.
  EXPECT_TRUE(app::menu_perform(0, "New Window"));
  ASSERT_EQ(app::shared.windows.size(), 1u);
  EXPECT_TRUE(ran.empty());
  app::window_close(app::shared.windows.back());
  // Open…: a window first, then the command runs there.
  EXPECT_TRUE(app::menu_perform(0, "Open…"));
  ASSERT_EQ(app::shared.windows.size(), 1u);
  EXPECT_EQ(ran, std::vector<std::string>{"open"});
  EXPECT_EQ(ran_in, app::shared.windows.back());
  // Save has nothing to act on without a window: not performed, no window made.
  app::window_close(app::shared.windows.back());
  app::commands["workbench.action.files.save"] = [](app::App_Window *) { ran.push_back("save"); };
  EXPECT_FALSE(app::menu_perform(0, "Save"));
  EXPECT_TRUE(app::shared.windows.empty());
  for (const char *id :
       {"workbench.action.newWindow", "workbench.action.files.openFileFolder", "workbench.action.files.save"})
    app::commands.erase(id);
}

}
