// The find bar's frame step over a real window: typing a query searches at once and selects the
// first match at the cursor, Return and Shift+Return step, typing into the document searches again
// after the debounce, and a compile error stays the label. Run under tools/capture it also saves
// the bar with its replace row:
//   ORVEX_BIN=build/release/tests/app_find_bar_test tools/capture OUTDIR
#include "app/documents/find.h"
#include "app/shell/input.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "../../platform/gui_fixture.h"
#include "editor/selection.h"
#include "icons/icons.h"
#include "platform/window.h"
#include "text/buffer.h"

#include <GLFW/glfw3.h>

namespace {

struct Find_Bar_Window : ::testing::Test {
  fixture::Test_Window *host = nullptr;
  app::App_Window w;
  app::Workspace &ws = w.workspace;
  app::Tab *tab = nullptr;
  int frames_with_bar = 0;

  void SetUp() override {
    fixture::start();
    host = fixture::open(0, 0, 900, 300);
    ASSERT_TRUE(fixture::shown(host));
    w.platform = host->p;
    app::workspace_init(ws);
    tab = app::tab_new(ws);
    app::tab_bind(tab, app::document_new(ws, "alpha beta alpha gamma alpha"));
    app::place_tab(ws, ws.active, tab, false);
    host->in_frame = [this](fixture::Test_Window &) {
      app::find_frame(&w);
      if (w.find_bar.open)
        frames_with_bar++;
    };
    ASSERT_TRUE(fixture::focus(host));
    // The replace toggle's chevron is an icon: the captured bar shows it.
    icons::init();
    ASSERT_TRUE(fixture::wait_until("the icons decoded", [] { return icons::decoded(); }));
  }
  void TearDown() override {
    host->in_frame = nullptr;
    app::find_shutdown(&w);
    app::workspace_destroy(ws);
    fixture::close(host);
  }
  std::string label() const { return w.find_bar.label; }
  bool label_is(const std::string &want) {
    return fixture::wait_until(
        "the counter to read \"" + want + "\"", [&] { return label() == want; },
        [&] { return "label \"" + label() + "\""; });
  }
  std::pair<int64_t, int64_t> selection() const { return app::find_selection(tab); }
  // Shift+Return, Shift held until the step shows: the platform layer drops a modifier that the X
  // server no longer reports down when the key after it is handled.
  bool shift_return(const std::string &want) {
    bool ok = fixture::xdo("keydown shift") &&
              fixture::wait_until("Shift to be down",
                                  [&] { return glfwGetKey(host->p->handle, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS; }) &&
              fixture::xdo("key Return") && label_is(want);
    return fixture::xdo("keyup shift") && ok;
  }
};

TEST_F(Find_Bar_Window, TypingSteppingAndTheDebounce) {
  editor::select_range(tab->editor, 0, 0);
  app::find_show(&w, true);
  ASSERT_TRUE(fixture::wait_until("the query field to take the keyboard", [&] { return w.find_bar.input_focused; }));
  EXPECT_TRUE(app::holds_keyboard(&w, app::Keyboard_Field::Find)) << "the window's context key follows the bar";
  ASSERT_TRUE(fixture::xdo("type --window " + fixture::id(host) + " alpha"));
  // "alph" has the same counter: wait for the search of the whole query.
  ASSERT_TRUE(fixture::wait_until("the search of \"alpha\" to finish", [&] {
    std::lock_guard lock(w.find.lock);
    return std::strcmp(w.find_bar.query, "alpha") == 0 && !w.find.busy && !w.find.pending_select && !w.find_bar.refresh;
  }));
  ASSERT_TRUE(label_is("1 of 3"));
  EXPECT_EQ(selection(), std::make_pair(int64_t(0), int64_t(5))) << "the first match at the cursor is selected";

  int seen = frames_with_bar;
  ASSERT_TRUE(fixture::wait_until("the bar to be drawn again", [&] { return frames_with_bar > seen + 1; }));
  std::printf("capture: find-bar\n");
  std::fflush(stdout);

  ASSERT_TRUE(fixture::xdo("key --window " + fixture::id(host) + " Return"));
  ASSERT_TRUE(label_is("2 of 3"));
  EXPECT_EQ(selection(), std::make_pair(int64_t(11), int64_t(16)));
  ASSERT_TRUE(shift_return("1 of 3"));
  ASSERT_TRUE(shift_return("3 of 3")) << "before the first: the last";

  // Typing into the document searches again once the debounce has passed.
  text::Buffer *b = tab->document->buffer;
  text::replace(b, text::length(b), text::length(b), " alpha");
  ASSERT_TRUE(fixture::wait_until(
      "the search to follow the edit", [&] { return label().find(" of 4") != std::string::npos; },
      [&] { return "label \"" + label() + "\""; }));
}

TEST_F(Find_Bar_Window, ACompileErrorStaysTheLabelAndClosingTakesTheHighlights) {
  app::find_show(&w, false);
  ASSERT_TRUE(fixture::wait_until("the query field to take the keyboard", [&] { return w.find_bar.input_focused; }));
  ASSERT_TRUE(fixture::xdo("type --window " + fixture::id(host) + " gamma"));
  // The field may show each letter's search as it comes: the whole query's counter is awaited.
  ASSERT_TRUE(fixture::wait_until(
      "the whole query's match counted and highlighted",
      [&] {
        return std::string(w.find_bar.query) == "gamma" && label() == "1 of 1" && tab->view.find_matches.size() == 1;
      },
      [&] {
        return "query \"" + std::string(w.find_bar.query) + "\", label \"" + label() + "\", " +
               std::to_string(tab->view.find_matches.size()) + " highlighted";
      }));

  app::find_toggle(&w, app::Find_Option::Regex);
  ASSERT_TRUE(fixture::xdo("type --window " + fixture::id(host) + " '('"));
  ASSERT_TRUE(fixture::wait_until("the compile error", [&] { return w.find_bar.label_is_error; }));
  std::string error = label();
  EXPECT_FALSE(error.empty());
  int seen = frames_with_bar;
  ASSERT_TRUE(fixture::wait_until("more frames", [&] { return frames_with_bar > seen + 2; }));
  EXPECT_EQ(label(), error) << "the counter never overwrites it";
  EXPECT_EQ(tab->view.find_matches.size(), 0u);

  app::find_close(&w);
  EXPECT_FALSE(w.find_open);
  EXPECT_EQ(tab->view.find_matches.size(), 0u);
}

// On a machine slow enough that a frame outlasts the idle pause, each frame decides alone whether
// another comes: the frame that opens the bar (and runs its first, empty search) must still ask
// for the one in which the query field takes the keyboard; no search job wakes the window here.
TEST_F(Find_Bar_Window, TheFieldTakesTheKeyboardAfterFramesLongerThanTheIdlePause) {
  auto step = host->in_frame;
  host->in_frame = [&, step](fixture::Test_Window &t) {
    step(t);
    host->p->last_activity = 0;  // as if the frame had taken longer than the pause
  };
  editor::select_range(tab->editor, 0, 0);
  app::find_show(&w, false);
  ASSERT_TRUE(fixture::wait_until("the query field to take the keyboard", [&] { return w.find_bar.input_focused; }));
}

}

namespace {

// Ctrl+A selects the whole query, and a bar shown again (Ctrl+F), or while it has the keys, selects
// the query it shows: the next letters replace it.
TEST_F(Find_Bar_Window, CtrlAAndShowingTheBarAgainSelectTheQuery) {
  const std::string win = fixture::id(host);
  auto query_is = [&](const char *want) {
    return fixture::wait_until(
        std::string("the query \"") + want + "\"", [&] { return std::strcmp(w.find_bar.query, want) == 0; },
        [&] { return "query \"" + std::string(w.find_bar.query) + "\""; });
  };
  editor::select_range(tab->editor, 0, 0);
  app::find_show(&w, false);
  ASSERT_TRUE(fixture::wait_until("the query field to take the keyboard", [&] { return w.find_bar.input_focused; }));
  ASSERT_TRUE(fixture::xdo("type --window " + win + " alpha"));
  ASSERT_TRUE(query_is("alpha"));
  // Ctrl held until the window sees it (the platform layer drops a modifier the X server no longer
  // reports down).
  ASSERT_TRUE(fixture::xdo("keydown ctrl"));
  ASSERT_TRUE(fixture::wait_until("Ctrl to be down",
                                  [&] { return glfwGetKey(host->p->handle, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS; }));
  ASSERT_TRUE(fixture::xdo("key a"));
  ASSERT_TRUE(fixture::xdo("keyup ctrl"));
  ASSERT_TRUE(fixture::wait_until("Ctrl to be up",
                                  [&] { return glfwGetKey(host->p->handle, GLFW_KEY_LEFT_CONTROL) == GLFW_RELEASE; }));
  ASSERT_TRUE(fixture::xdo("type --window " + win + " beta"));
  ASSERT_TRUE(query_is("beta"));
  // Shown again while the query has the keys.
  app::find_show(&w, false);
  ASSERT_TRUE(fixture::xdo("type --window " + win + " gamma"));
  ASSERT_TRUE(query_is("gamma"));
  // Closed, then shown again with the query it had.
  app::find_close(&w);
  ASSERT_TRUE(fixture::wait_until("the bar closed", [&] { return frames_with_bar == 0 || !w.find_bar.open; }));
  const int seen = frames_with_bar;
  ASSERT_TRUE(fixture::wait_until("a frame without the bar", [&] { return frames_with_bar == seen; }));
  app::find_show(&w, false);
  ASSERT_TRUE(fixture::wait_until("the query field to take the keyboard", [&] { return w.find_bar.input_focused; }));
  ASSERT_TRUE(fixture::xdo("type --window " + win + " alpha"));
  ASSERT_TRUE(query_is("alpha"));
}

}
