// Modal editing in a real window under Xvfb, typed into with xdotool: the setting switches it on
// and off, keys reach the engine through the window's key routing (or stay with the key map), the
// status shows each mode, the caret takes the mode's shape, the prompt row shows what is typed at
// ":", the host carries out the ex commands it is left, and the last search's matches are shown
// in the visible part of a very long line. Run under tools/capture it also saves the modes:
//   ORVEX_BIN=build/release/tests/app_vim_selections_test tools/capture OUTDIR
#include "vim_window.h"

#include "app/documents/editor_status.h"
#include "app/menus/menus.h"
#include "vim/vim_oracle.h"
#include "app/shell/status_bar.h"

#include <string>
#include <vector>

namespace {

using vim_window::reveal_definitions;
using vim_window::Vim_Window;

TEST_F(Vim_Window, RoutingModesCaretsAndTheSetting) {
  const std::string path = files.write("a.txt", "alpha beta\ngamma\n");
  open(path);

  // Off: no state, keys type as without modal editing.
  type("x");
  EXPECT_TRUE(until("x typed", [&] { return text() == "xalpha beta\ngamma\n"; }));
  EXPECT_FALSE(tab()->vim_active);
  EXPECT_EQ(app::vim_status(w), "");
  keys("key BackSpace");

  enable(true);
  type("x");
  EXPECT_TRUE(until("x deleting a character", [&] { return text() == "lpha beta\ngamma\n"; }));
  ASSERT_TRUE(tab()->vim_active);
  EXPECT_TRUE(status_is("-- NORMAL --"));
  EXPECT_EQ(tab()->view.cursor_shape, ui::Cursor_Shape::Block);
  capture("vim-normal");

  // An operator waiting for its motion: the count and operator in the status, an underline caret.
  type("2d");
  EXPECT_TRUE(status_is("  2d"));
  EXPECT_EQ(tab()->view.cursor_shape, ui::Cursor_Shape::Underline);
  keys("key Escape");
  EXPECT_TRUE(status_is("-- NORMAL --"));
  EXPECT_EQ(tab()->view.cursor_shape, ui::Cursor_Shape::Block);

  // Insert mode: the key path leaves letters to the character path, which types them.
  type("i");
  EXPECT_TRUE(status_is("-- INSERT --"));
  EXPECT_EQ(tab()->view.cursor_shape, ui::Cursor_Shape::Bar);
  type("Zq");
  EXPECT_TRUE(until("Zq typed", [&] { return text() == "Zqlpha beta\ngamma\n"; }));
  capture("vim-insert");
  keys("key ctrl+o");
  EXPECT_TRUE(status_is("-- (insert) --"));
  keys("key Escape");
  EXPECT_TRUE(status_is("-- INSERT --"));
  keys("key Escape");
  EXPECT_TRUE(status_is("-- NORMAL --"));

  type("R");
  EXPECT_TRUE(status_is("-- REPLACE --"));
  EXPECT_EQ(tab()->view.cursor_shape, ui::Cursor_Shape::Underline);
  keys("key Escape");
  type("v");
  EXPECT_TRUE(status_is("-- VISUAL --"));
  type("V");
  EXPECT_TRUE(status_is("-- VISUAL LINE --"));
  type("j");
  capture("vim-visual-line");
  keys("key ctrl+v");
  EXPECT_TRUE(status_is("-- VISUAL BLOCK --"));
  type("l");
  // One caret, on the block's corner, although the editor holds a selection per line.
  ASSERT_EQ(tab()->vim.visual_selections.size(), 1u);
  EXPECT_EQ(tab()->editor.selections.size(), 2u);
  ASSERT_EQ(tab()->view.modal_carets.size(), 1u);
  EXPECT_EQ(tab()->view.modal_carets[0], tab()->vim.visual_selections[0].head);
  capture("vim-visual-block");
  keys("key Escape");
  EXPECT_TRUE(status_is("-- NORMAL --"));

  // Recording into a register in Insert mode.
  type("qai");
  EXPECT_TRUE(status_is("-- INSERT --recording @a"));
  keys("key Escape");
  type("q");
  EXPECT_TRUE(status_is("-- NORMAL --"));

  // The prompt row: a count before ":" gives a range; the colon leads the row's text.
  type("5:");
  EXPECT_TRUE(until("the prompt row", [&] { return w->vim_prompt == ":.,.+4"; }));
  EXPECT_EQ(tab()->view.cursor_shape, ui::Cursor_Shape::Bar);
  type("d");
  capture("vim-command-line");
  keys("key Escape");
  EXPECT_TRUE(until("the prompt closed", [&] { return w->vim_prompt.empty(); }));

  // Ctrl chords the engine does not take stay with the key map: Ctrl+S saves.
  keys("key ctrl+s");
  EXPECT_TRUE(until("the file saved", [&] { return test_support::read_all(path) == text(); }));
  // "gd" is left to the language features; "gx" does nothing; Alt+A is not fed.
  type("gd");
  EXPECT_TRUE(until("the definition asked for", [&] { return reveal_definitions == 1; }));
  const std::string before = text();
  type("gx");
  keys("key alt+a");
  EXPECT_EQ(text(), before);
  EXPECT_EQ(reveal_definitions, 1);
  EXPECT_TRUE(status_is("-- NORMAL --"));
  // Ctrl+Shift chords are the application's: the command palette opens in Normal mode.
  keys("key ctrl+shift+p");
  EXPECT_TRUE(until("the command palette", [&] { return w->quick.open; }));
  keys("key Escape");
  EXPECT_TRUE(until("the palette closed", [&] { return !w->quick.open; }));
  EXPECT_EQ(text(), before);

  // Off in Insert mode discards the state; on again starts in Normal mode.
  type("i");
  EXPECT_TRUE(status_is("-- INSERT --"));
  enable(false);
  EXPECT_FALSE(tab()->vim_active);
  EXPECT_EQ(tab()->view.cursor_shape, ui::Cursor_Shape::Bar);
  EXPECT_TRUE(tab()->view.modal_carets.empty());
  enable(true);
  type("l");
  EXPECT_TRUE(status_is("-- NORMAL --"));
  EXPECT_EQ(tab()->vim.mode, vim::Mode::Normal);
}

TEST_F(Vim_Window, HostCommands) {
  const std::string path = files.write("b.txt", "one\ntwo\n");
  files.write("other.txt", "other\n");
  open(path);
  enable(true);

  type("x");
  type(":w");
  keys("key Return");
  EXPECT_TRUE(until(":w writing the file", [&] { return test_support::read_all(path) == "ne\ntwo\n"; }));

  type(":frob");
  keys("key Return");
  EXPECT_TRUE(status_is("Not an editor command: frob"));
  EXPECT_TRUE(w->vim_message_error);
  // The message outlasts a change of mode.
  type("i");
  EXPECT_EQ(app::vim_status(w), "Not an editor command: frob");
  keys("key Escape");
  w->vim_message_time -= 6000000000;
  EXPECT_TRUE(status_is("-- NORMAL --"));

  // ":e name" without a folder opens the file beside the document; ":bp" and ":bn" move along.
  type(":e other.txt");
  keys("key Return");
  EXPECT_TRUE(until("other.txt opened", [&] { return app::tab_path(tab()) == files / "other.txt"; }));
  type(":bp");
  keys("key Return");
  EXPECT_TRUE(until("back to b.txt", [&] { return app::tab_path(tab()) == path; }));
  type(":bn");
  keys("key Return");
  EXPECT_TRUE(until("on to other.txt", [&] { return app::tab_path(tab()) == files / "other.txt"; }));

  // ":q" on a dirty document refuses as vim does, asking nothing, so the ":q!" typed next is not
  // typed into a question; ":q!" closes without asking.
  int asked = 0;
  static int *asked_at = nullptr;
  asked_at = &asked;
  platform::alert_answerer = [](const platform::Alert &a) {
    ++*asked_at;
    for (size_t i = 0; i < a.buttons.size(); i++)
      if (a.buttons[i] == "Cancel")
        return int(1000 + i);
    return 1002;
  };
  type("x");
  type(":q");
  keys("key Return");
  EXPECT_TRUE(status_is("E37: No write since last change (add ! to override)"));
  EXPECT_TRUE(w->vim_message_error);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(app::tab_path(tab()), files / "other.txt");
  type(":q!");
  keys("key Return");
  EXPECT_TRUE(until("other.txt closed", [&] { return app::tab_path(tab()) == path; }));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(test_support::read_all(files / "other.txt"), "other\n") << "the discarded edit is not saved";

  // ":e!" reads the file again.
  files.write("b.txt", "changed outside\n");
  type(":e!");
  keys("key Return");
  EXPECT_TRUE(until("the document reloaded", [&] { return text() == "changed outside\n"; }));

  // ":sp" and ":vs" split; ":wq" saves and closes; "ZQ" closes without saving.
  type(":sp");
  keys("key Return");
  EXPECT_TRUE(until("two groups", [&] { return app::leaves(w->workspace).size() == 2; }));
  type(":vs");
  keys("key Return");
  EXPECT_TRUE(until("three groups", [&] { return app::leaves(w->workspace).size() == 3; }));
  type("x");
  type(":wq");
  keys("key Return");
  EXPECT_TRUE(until("saved and closed", [&] {
    return test_support::read_all(path) == "hanged outside\n" && app::leaves(w->workspace).size() == 2;
  }));
  type("xZQ");
  EXPECT_TRUE(until("closed without saving", [&] { return app::leaves(w->workspace).size() == 1; }));
  EXPECT_EQ(test_support::read_all(path), "hanged outside\n");
  EXPECT_EQ(asked, 0) << "the document's other tab keeps the edit: nothing to ask";
}

// Ctrl+W in Normal and Visual mode is vim's window prefix over the editor groups, never the key
// map's close of the tab; in Insert mode it deletes the word before the cursor.
TEST_F(Vim_Window, CtrlWIsTheWindowPrefix) {
  const std::string path = files.write("w.txt", "one two\n");
  open(path);
  enable(true);
  app::Workspace &ws = w->workspace;
  auto active_is = [&](size_t index) {
    return until("group " + std::to_string(index) + " active", [&] {
      std::vector<app::Split_Node *> list = app::leaves(ws);
      return index < list.size() && ws.active == list[index];
    });
  };
  auto groups = [&](size_t n) {
    return until(std::to_string(n) + " groups", [&] { return app::leaves(ws).size() == n; });
  };

  type("A three");
  keys("key ctrl+w");
  EXPECT_TRUE(until("the word deleted", [&] { return text() == "one two \n"; }));
  keys("key Escape");
  EXPECT_TRUE(status_is("-- NORMAL --"));

  // v splits beside, s below; h, l, k and j go across; w and W go round.
  keys("key ctrl+w");
  type("v");
  ASSERT_TRUE(groups(2));
  ASSERT_TRUE(active_is(1));
  keys("key ctrl+w");
  type("h");
  EXPECT_TRUE(active_is(0));
  keys("key ctrl+w");
  type("l");
  EXPECT_TRUE(active_is(1));
  keys("key ctrl+w");
  type("s");
  ASSERT_TRUE(groups(3));
  ASSERT_TRUE(active_is(2));
  keys("key ctrl+w");
  type("k");
  EXPECT_TRUE(active_is(1));
  keys("key ctrl+w");
  type("j");
  EXPECT_TRUE(active_is(2));
  keys("key ctrl+w");
  type("w");
  EXPECT_TRUE(active_is(0)) << "past the last group back to the first";
  keys("key ctrl+w");
  type("W");
  EXPECT_TRUE(active_is(2));
  keys("key ctrl+w ctrl+w");
  EXPECT_TRUE(active_is(0)) << "Ctrl+W Ctrl+W is Ctrl+W w";

  // From Visual mode: the mode ends and the command runs.
  type("v");
  EXPECT_TRUE(status_is("-- VISUAL --"));
  keys("key ctrl+w");
  type("l");
  EXPECT_TRUE(active_is(1));
  EXPECT_EQ(app::vim_status(w), "-- NORMAL --");

  // c and q close the group; c not the last one; q not changes only it holds.
  keys("key ctrl+w");
  type("c");
  ASSERT_TRUE(groups(2));
  keys("key ctrl+w");
  type("q");
  ASSERT_TRUE(groups(1));
  keys("key ctrl+w");
  type("c");
  EXPECT_TRUE(status_is("E444: Cannot close last window"));
  type("x");
  keys("key ctrl+w");
  type("q");
  EXPECT_TRUE(status_is("E37: No write since last change (add ! to override)"));
  ASSERT_NE(tab(), nullptr) << "the tab stays";
  EXPECT_EQ(app::tab_path(tab()), path);
  EXPECT_EQ(text(), "one two\n") << "x took the blank under the cursor";
}

// The status bar's line and column in the Visual modes are the cursor's (the editor's selection
// ends after it, and a block is a selection per line).
TEST_F(Vim_Window, VisualModesShowTheCursorsPosition) {
  const std::string path = files.write("v.txt", "abc\ndef\n");
  open(path);
  enable(true);
  auto position_is = [&](const std::string &want) {
    return until("the position " + want, [&] { return app::position_text(app::status(tab())) == want; });
  };
  type("vl");
  EXPECT_TRUE(status_is("-- VISUAL --"));
  EXPECT_TRUE(position_is("Ln 1, Col 2  (2 selected)"));
  type("j");
  EXPECT_TRUE(position_is("Ln 2, Col 2  (6 selected)"));
  keys("key ctrl+v");
  EXPECT_TRUE(status_is("-- VISUAL BLOCK --"));
  EXPECT_EQ(app::position_text(app::status(tab())).rfind("Ln 2, Col 2", 0), 0u)
      << app::position_text(app::status(tab()));
  type("h");
  EXPECT_EQ(app::position_text(app::status(tab())).rfind("Ln 2, Col 1", 0), 0u)
      << app::position_text(app::status(tab()));
  keys("key Escape");
  EXPECT_TRUE(position_is("Ln 2, Col 1"));
}

TEST_F(Vim_Window, SearchMatchesInTheShownPartOfALongLine) {
  std::string line(100000, 'a');
  for (int64_t at : {10, 99000}) line.replace(size_t(at), 6, "needle");
  const std::string path = files.write("long.txt", line + "\nlast needle\n");
  open(path);
  enable(true);

  type("/needle");
  capture("vim-search-prompt");
  keys("key Return");
  app::Tab *t = tab();
  auto shown_has = [&](int64_t start) {
    for (const ui::Byte_Range &m : t->view.find_matches)
      if (m.start == start)
        return true;
    return false;
  };
  EXPECT_TRUE(until("the first matches", [&] { return shown_has(10) && shown_has(100001 + 5); }));
  EXPECT_FALSE(shown_has(99000)) << "the far part of the line is not shown";
  ASSERT_EQ(t->vim_hits.lines.count(0), 1u);
  EXPECT_LT(t->vim_hits.lines[0].scanned, 99000) << "only the shown part of the long line is searched";
  capture("vim-search-hits");

  // Along the line to the far match: it shows when its part is scrolled into view.
  type("gg98990|");
  EXPECT_TRUE(until("the far match", [&] { return shown_has(99000); }));
  EXPECT_GT(t->vim_hits.lines[0].scanned, 99000);

  // Typing on another line moves the cached line instead of dropping it.
  type("ggO");
  type("new");
  keys("key Escape");
  EXPECT_TRUE(until("the line typed", [&] { return text().rfind("new\naaaaaaaaaa", 0) == 0; }));
  EXPECT_EQ(t->vim_hits.lines.count(1), 1u) << "the long line's entry followed the edit";
}

// A click past the end of a short line, in Normal mode, puts the cursor on the line's last
// character and leaves Normal mode as it is, as vim does with the mouse; a press held there and
// moved does select.
TEST_F(Vim_Window, AClickPastALinesEndIsNoSelection) {
  open(files.write("c.txt", "ab\ncd\nef\n"));
  enable(true);
  type("x");  // starts the modal state: deletes 'a'
  ASSERT_TRUE(status_is("-- NORMAL --"));
  const app::Tab *t = tab();
  const std::string win = std::to_string(w->platform->x11_window);
  // One click on each line, so that none of them is a second click of the one before.
  for (int i = 2; i >= 0; i--) {
    const int y = int(t->view.text_y + t->view.row_height * (float(i) + 0.5f));
    keys("mousemove --window " + win + " " + std::to_string(int(t->view.text_x + 300)) + " " + std::to_string(y) +
         " click 1");
    // Frames for the press and the release to be drawn.
    const uint64_t seen = w->platform->frames;
    until("frames after the click", [&] { return w->platform->frames > seen + 3; });
    EXPECT_EQ(app::vim_status(w), "-- NORMAL --") << "click " << i;
    ASSERT_EQ(t->editor.selections.size(), 1u);
    EXPECT_TRUE(t->editor.selections[0].empty()) << "click " << i;
    EXPECT_EQ(t->editor.selections[0].head, 3 * i) << "on the line's last character";
  }
  type("x");
  EXPECT_TRUE(until("the last character deleted", [&] { return text() == "\ncd\nef\n"; }));
}

int quit_runs = 0;

// Ctrl+Q is vim's Visual Block start in Normal and Visual mode, where the engine reads it, and the
// File menu then shows no chord for Quit; in Insert mode it quits, and the menu shows it.
TEST_F(Vim_Window, CtrlQStartsVisualBlockWhereTheEngineReadsItAndTheMenuSaysSo) {
  quit_runs = 0;
  app::commands["workbench.action.quit"] = [](app::App_Window *) { quit_runs++; };
  const std::string start = "ab\ncd\nef\n";
  open(files.write("q.txt", start));
  enable(true);
  auto quit_chord = [&] {
    for (const platform::Menu_Row &row : app::build_menu(0))
      if (row.title == "Quit")
        return row.key;
    return std::string("(no Quit row)");
  };
  keys("key Escape");
  ASSERT_TRUE(status_is("-- NORMAL --"));
  EXPECT_EQ(quit_chord(), "") << "Normal mode reads Ctrl+Q";
  keys("key ctrl+q");
  EXPECT_TRUE(status_is("-- VISUAL BLOCK --"));
  EXPECT_EQ(quit_chord(), "");
  type("jd");
  const std::vector<vim_oracle::Key_Result> vim = vim_oracle::run_keys({{start, 0, 0, "\x11jd"}});
  ASSERT_EQ(vim.size(), 1u);
  ASSERT_TRUE(vim[0].ok);
  EXPECT_TRUE(until("the block deleted as vim deletes it", [&] { return text() == vim[0].text; })) << vim[0].text;
  EXPECT_EQ(quit_runs, 0);

  type("i");
  ASSERT_TRUE(status_is("-- INSERT --"));
  EXPECT_EQ(quit_chord(), "Ctrl+Q");
  keys("key ctrl+q");
  EXPECT_TRUE(until("Quit run", [&] { return quit_runs == 1; }));
  keys("key Escape");
  EXPECT_TRUE(status_is("-- NORMAL --"));
  EXPECT_EQ(quit_chord(), "");
  app::register_commands();
}

}
