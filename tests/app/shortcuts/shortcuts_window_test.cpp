// The shortcuts editor in a real window under Xvfb, driven by real keys: Ctrl+K Ctrl+S opens it
// with the search field focused, typing filters, Enter records a chord that lands in
// keybindings.json, Ctrl+Shift+Backspace removes the selected row's binding with the filter kept,
// the page keys stop at the ends, and Escape ends recording, then closes the editor.
#include "gui_fixture.h"

#include "app/commands/commands.h"
#include "app/search/search_commands.h"
#include "app/search/search_view.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "app/shortcuts/shortcuts.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using test_support::read_all;

struct Shortcuts_Window : ::testing::Test {
  test_support::Temp_Dir dir;
  app::App_Window *w = nullptr;

  void SetUp() override {
    fixture::start();
    app::register_commands();
    app::shared.conf.config_dir = dir / "config";
    w = app::window_open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::free_commands();
    app::shared.conf = {};
  }
  // Keys to the window, then frames until one saw them.
  void keys(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    fixture::wait_until("a frame after " + args, [&] {
      platform::stamp_activity(w->platform);
      return w->platform->frames > seen + 1 && !platform::gui_input_pending(w->gui);
    });
  }
  std::string seen() {
    const app::Shortcuts_Editor &e = w->shortcuts;
    return std::string("open ") + (e.open ? "yes" : "no") + ", recording " + (e.recording ? "yes" : "no") +
           ", filter \"" + e.filter + "\", selected " + std::to_string(e.selected);
  }
  bool holds(const std::function<bool()> &condition, const std::string &what) {
    return fixture::wait_until(
        what,
        [&] {
          platform::stamp_activity(w->platform);
          return condition();
        },
        [&] { return seen(); });
  }
  std::string file() const { return dir / "config/keybindings.json"; }
  // Waits, bringing no frame of its own, until a frame has drawn the whole of the field's text
  // selected.
  bool drawn_whole(const char *text) {
    return fixture::wait_until("the whole text drawn selected", [&] {
      const ui::Drawn_Selection &d = ui::last_drawn_selection();
      return d.start == 0 && d.end == int(std::strlen(text)) && d.end > 0;
    });
  }
};

TEST_F(Shortcuts_Window, RecordRemovePageAndClose) {
  keys("key ctrl+k ctrl+s");
  ASSERT_TRUE(holds([&] { return w->shortcuts.open && !w->shortcuts.focus_filter; }, "the editor open"));
  EXPECT_STREQ(w->shortcuts.filter, "");
  EXPECT_EQ(w->shortcuts.selected, 0);

  keys("type 'file save'");
  ASSERT_TRUE(holds([&] { return std::string(w->shortcuts.filter) == "file save"; }, "the search typed"));
  keys("key Down");
  ASSERT_EQ(w->shortcuts.selected, 1);
  std::vector<app::Shortcut_Row> rows = app::build_rows(w);
  ASSERT_GT(rows.size(), 1u);
  const std::string command(rows[1].command);

  // Enter records; the chord's keys go to the recorder, not to the key map or the field.
  keys("key Return");
  ASSERT_TRUE(holds([&] { return w->shortcuts.recording; }, "recording"));
  keys("key ctrl+k ctrl+s");
  EXPECT_TRUE(w->shortcuts.recording);
  EXPECT_EQ(app::recorded_keys(w), "ctrl+k ctrl+s");
  keys("key Escape");
  ASSERT_TRUE(holds([&] { return !w->shortcuts.recording; }, "recording cancelled"));
  EXPECT_TRUE(w->shortcuts.open) << "Escape while recording only ends the recording";
  EXPECT_FALSE(std::filesystem::exists(file()));

  keys("key KP_Enter");
  ASSERT_TRUE(holds([&] { return w->shortcuts.recording; }, "recording again"));
  keys("key alt+F9 Return");
  ASSERT_TRUE(holds([&] { return !w->shortcuts.recording; }, "the chord confirmed"));
  std::string text = read_all(file());
  EXPECT_NE(text.find("{ \"key\": \"alt+f9\", \"command\": \"" + command + "\""), std::string::npos) << text;
  const keymap::Key_Binding *bound = nullptr;
  for (const keymap::Key_Binding &b : w->keymap.bindings)
    if (b.key == "alt+f9")
      bound = &b;
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->command, command);

  // The selected row (now the alt+f9 one, wherever it sorted) loses its binding; the search stays.
  rows = app::build_rows(w);
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].label == "Alt+F9")
      w->shortcuts.selected = int64_t(i);
  ASSERT_GT(w->shortcuts.selected, 0) << "not the first row, so a reset would show";
  keys("key ctrl+shift+BackSpace");
  ASSERT_TRUE(holds(
      [&] {
        for (const keymap::Key_Binding &b : w->keymap.bindings)
          if (b.key == "alt+f9")
            return false;
        return true;
      },
      "the binding removed"));
  EXPECT_STREQ(w->shortcuts.filter, "file save");
  EXPECT_EQ(read_all(file()).find("alt+f9"), std::string::npos);

  // Page keys move 20 rows without wrapping.
  keys("key ctrl+a BackSpace");
  ASSERT_TRUE(holds([&] { return w->shortcuts.filter[0] == 0; }, "the search emptied"));
  const int64_t count = int64_t(app::build_rows(w).size());
  keys("key Next");
  EXPECT_EQ(w->shortcuts.selected, 20);
  for (int64_t i = 0; i < count / 20 + 1; i++) keys("key Next");
  EXPECT_EQ(w->shortcuts.selected, count - 1);
  keys("key Prior");
  EXPECT_EQ(w->shortcuts.selected, count - 21);
  keys("key Down");
  EXPECT_EQ(w->shortcuts.selected, count - 20);
  for (int64_t i = 0; i < count / 20 + 1; i++) keys("key Prior");
  keys("key Up");
  EXPECT_EQ(w->shortcuts.selected, 0);

  keys("key Escape");
  EXPECT_TRUE(holds([&] { return !w->shortcuts.open; }, "the editor closed"));
}

// Ctrl+A selects the whole filter whatever came before it: typing, moving the caret, a row key,
// a recorded chord given up; what is typed next replaces it.
TEST_F(Shortcuts_Window, CtrlASelectsTheWholeFilterEveryTime) {
  keys("key ctrl+k ctrl+s");
  ASSERT_TRUE(holds([&] { return w->shortcuts.open && !w->shortcuts.focus_filter; }, "the editor open"));
  const char *before[] = {"", "key Left", "key Home", "key Down", "key End", "key Up", "", "key Left"};
  int n = 0;
  for (const char *keys_before : before) {
    const std::string text = "abc" + std::to_string(n++);
    keys("type " + text);
    ASSERT_TRUE(holds([&] { return std::string(w->shortcuts.filter).ends_with(text); }, "typed " + text));
    if (*keys_before)
      keys(keys_before);
    // The selection is drawn without another event to bring a frame.
    ASSERT_TRUE(fixture::xdo("key ctrl+a"));
    ASSERT_TRUE(drawn_whole(w->shortcuts.filter)) << keys_before;
    keys("type x");
    ASSERT_TRUE(holds([&] { return std::string(w->shortcuts.filter) == "x"; }, "the filter replaced after " + text))
        << keys_before;
    keys("key BackSpace");
  }
  keys("key Escape");
  ASSERT_TRUE(holds([&] { return !w->shortcuts.open; }, "the editor closed"));

  // The Search view's query field, given the keyboard by its command.
  keys("key ctrl+shift+f");
  app::Search_View &view = app::sidebar_search(w);
  keys("type needle");
  ASSERT_TRUE(holds([&] { return std::string(view.inputs.query) == "needle"; }, "the query typed"));
  keys("key Left Left");
  ASSERT_TRUE(fixture::xdo("key ctrl+a"));
  ASSERT_TRUE(drawn_whole(view.inputs.query));
  keys("type pin");
  ASSERT_TRUE(holds([&] { return std::string(view.inputs.query) == "pin"; }, "the query replaced"));
}

}
