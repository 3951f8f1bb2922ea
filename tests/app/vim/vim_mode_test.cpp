// Modal editing's glue without a screen: which key presses the engine takes from the window's
// key routing and which stay with the key map, the status text and its message's lifetime, the
// view data of the modes, and the search-match cache of long lines with the edits it follows.
#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/vim/vim_hits.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "editor/selection.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "search/find.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "vim/pattern.h"
#include "vt/screen_compare.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using keymap::MOD_ALT;
using keymap::MOD_CMD;
using keymap::MOD_CTRL;
using keymap::MOD_SHIFT;
using vim::Mode;

// Drives the window's key and character handlers against a platform window that is never opened.
// The handlers get only the platform window, so p.user must lead back to the App_Window. Tests
// send input either through type, which takes the whole routing, through press, which asks only
// the engine's key hook, or through vim_feed_key, which skips both; they then read the tab's modal
// state, the text and the status. View data changes only when a test calls vim_view, as no frame
// does it.
struct Vim_Mode : ::testing::Test {
  platform::Platform_Window p;
  app::App_Window w;
  app::Tab *tab = nullptr;

  void SetUp() override {
    p.user = &w;
    w.platform = &p;
    app::workspace_init(w.workspace);
    app::default_bindings(w.keymap);
    // The key map only names commands, so Escape reaches the engine in these tests through the
    // registered vim.escape. TearDown frees the commands again.
    app::register_vim_commands();
    w.modal_editing = true;
    open("one two\nthree\n");
  }
  void TearDown() override {
    app::free_commands();
    app::workspace_destroy(w.workspace);
  }
  // Makes a new tab the fixture's current one. Focus is set by hand because no frame is drawn that
  // would give it to the view.
  void open(const std::string &text) {
    tab = app::tab_new(w.workspace);
    app::tab_bind(tab, app::document_new(w.workspace, text));
    app::place_tab(w.workspace, w.workspace.active, tab, false);
    tab->view_focused = true;
  }
  std::string text() const { return text::to_string(tab->document->buffer->root); }
  // Keys typed as the window system delivers them: the press, then the character.
  void type(std::string_view keys) {
    for (char c : keys) {
      // Only lower-case letters and ":" get their own key code; anything else is pressed as the
      // space key. For "2d" the presses are space and D, and the digit itself arrives through
      // on_char.
      const int k = c >= 'a' && c <= 'z' ? GLFW_KEY_A + (c - 'a') : c == ':' ? GLFW_KEY_SEMICOLON : GLFW_KEY_SPACE;
      app::on_key(&p, platform::key_event(k, GLFW_PRESS, c == ':' ? GLFW_MOD_SHIFT : 0));
      app::on_char(&p, uint32_t(c));
    }
  }
  // Returns whether the engine took the press. No character follows, so a letter that is taken,
  // such as x in Normal mode, leaves the text as it was.
  bool press(uint8_t mods, const std::string &key) {
    return app::vim_on_key(&w, tab, keymap::Key_Stroke{mods, key}, app::key_context(&w));
  }
};

TEST_F(Vim_Mode, TheEngineTakesWhatFormsACommandAndLeavesTheRestToTheKeyMap) {
  struct Case {
    const char *what;
    const char *before;  // typed first, through the window's routing
    uint8_t mods;
    const char *key;
    bool taken;
    Mode mode;
    const char *text;
  };
  const Case cases[] = {
      {"a letter in Normal mode: its character comes next", "", 0, "x", true, Mode::Normal, "one two\nthree\n"},
      {"space likewise", "", 0, "space", true, Mode::Normal, "one two\nthree\n"},
      {"Enter is a motion", "", 0, "enter", true, Mode::Normal, "one two\nthree\n"},
      {"Ctrl+V starts a block", "", MOD_CTRL, "v", true, Mode::Visual_Block, "one two\nthree\n"},
      {"Ctrl+S is no command: the key map saves", "", MOD_CTRL, "s", false, Mode::Normal, "one two\nthree\n"},
      {"Ctrl+Shift chords stay with the key map", "", MOD_CTRL | MOD_SHIFT, "a", false, Mode::Normal,
       "one two\nthree\n"},
      {"Alt is never fed", "", MOD_ALT, "a", false, Mode::Normal, "one two\nthree\n"},
      {"Shift+Enter is never fed", "", MOD_SHIFT, "enter", false, Mode::Normal, "one two\nthree\n"},
      {"Super is never fed", "", MOD_CMD, "x", false, Mode::Normal, "one two\nthree\n"},
      {"a key without notation", "", 0, "f5", false, Mode::Normal, "one two\nthree\n"},
      {"a letter in Insert mode is typed by the character path", "$a", 0, "x", false, Mode::Insert, "one two\nthree\n"},
      {"Escape in Insert mode is the engine's, whatever popup binds it", "$a", 0, "escape", true, Mode::Normal,
       "one two\nthree\n"},
      {"Ctrl+[ likewise", "$a", MOD_CTRL, "[", true, Mode::Normal, "one two\nthree\n"},
      {"Ctrl+W in Normal mode waits for a window command instead of closing the tab", "", MOD_CTRL, "w", true,
       Mode::Normal, "one two\nthree\n"},
      {"Enter in Insert mode breaks the line", "$a", 0, "enter", true, Mode::Insert, "one two\n\nthree\n"},
      {"Ctrl+W in Insert mode deletes the word before", "$a", MOD_CTRL, "w", true, Mode::Insert, "one \nthree\n"},
      {"a letter in Visual mode", "v", 0, "x", true, Mode::Visual, "one two\nthree\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tab for each case drops the mode, pending keys and edits of the one before.
    app::close_tab(w.workspace, w.workspace.active, 0);
    open("one two\nthree\n");
    // This flag belongs to the window, not the tab, so it is cleared by hand; a value left by one
    // case could otherwise carry into the next.
    w.vim_window_keys = false;
    // These keys go straight to the engine. "$a" opens Insert mode after "two", at offset 7, which
    // is why Enter there gives an empty second line and Ctrl+W removes "two".
    for (char k : std::string_view(c.before)) app::vim_feed_key(&w, tab, vim::plain(char32_t(k)));
    EXPECT_EQ(press(c.mods, c.key), c.taken);
    // Even a press that the engine declines starts the tab's modal state, so this holds for the
    // untaken cases too.
    ASSERT_TRUE(tab->vim_active);
    EXPECT_EQ(tab->vim.mode, c.mode);
    EXPECT_EQ(text(), c.text);
  }
}

TEST_F(Vim_Mode, KeysStayWithTheKeyMapWhileItHoldsAChordOrAPopupClaimsThem) {
  // Set by hand as if Ctrl+K had been pressed. Ctrl+V, which the engine would otherwise take to
  // start a block, must then go to the chord.
  w.keymap.pending = keymap::Key_Stroke{MOD_CTRL, "k"};
  EXPECT_FALSE(press(MOD_CTRL, "v")) << "the second stroke of a chord";
  w.keymap.pending.reset();
  w.completion_count = 3;
  EXPECT_FALSE(press(0, "down")) << "the completion list's own binding";
  w.completion_count = 0;
  EXPECT_TRUE(press(0, "down"));
  // "one two" and its line break fill bytes 0 to 7, so one line down from offset 0 is 8.
  EXPECT_EQ(tab->editor.selections[0].head, 8);
}

TEST_F(Vim_Mode, EscapeThroughTheKeyMapAndTheWindowsKeyRouting) {
  type("ix");
  EXPECT_EQ(text(), "xone two\nthree\n");
  EXPECT_EQ(tab->vim.mode, Mode::Insert);
  EXPECT_TRUE(app::on_key(&p, platform::key_event(GLFW_KEY_ESCAPE, GLFW_PRESS, 0)));
  EXPECT_EQ(tab->vim.mode, Mode::Normal) << "vim.escape fed <Esc>";
  // Escape moved the cursor from after the typed x back onto it, so this x deletes that character
  // and restores the text.
  type("x");
  EXPECT_EQ(text(), "one two\nthree\n") << "the press was taken, the character deleted";
  type(":");
  EXPECT_EQ(w.vim_prompt, ":");
  EXPECT_EQ(tab->view.cursor_shape, ui::Cursor_Shape::Bar);
}

TEST_F(Vim_Mode, StatusTextAndItsMessage) {
  // Static, so that the lambda below can read it without a capture and still convert to a plain
  // function pointer. Time moves only where the test adds to it.
  static int64_t now = 1000000000000;
  platform::Clock_Proc saved = platform::clock;
  platform::clock = [] { return now; };
  EXPECT_EQ(app::vim_status(&w), "") << "no state yet";
  type("2d");
  EXPECT_EQ(app::vim_status(&w), "  2d");
  app::vim_feed_key(&w, tab, vim::special(vim::Special::Esc));
  type("qai");
  EXPECT_EQ(app::vim_status(&w), "-- INSERT --recording @a");
  app::vim_feed_key(&w, tab, vim::special(vim::Special::Esc));
  // While recording, q ends the recording instead of waiting for a register name, and the label
  // loses its suffix.
  type("q");
  EXPECT_EQ(app::vim_status(&w), "-- NORMAL --");

  type(":");
  for (char c : std::string_view("frob")) app::vim_feed_key(&w, tab, vim::plain(char32_t(c)));
  app::vim_feed_key(&w, tab, vim::special(vim::Special::CR));
  EXPECT_EQ(app::vim_status(&w), "Not an editor command: frob");
  EXPECT_TRUE(w.vim_message_error);
  type("v");
  // The message was set at the frozen time, so it is now 5,999,999,999 ns old and still shown. One
  // more nanosecond makes exactly 6 s, at which it gives way to the mode.
  now += 5999999999;
  EXPECT_EQ(app::vim_status(&w), "Not an editor command: frob") << "kept for 6 s whatever the mode";
  now += 1;
  EXPECT_EQ(app::vim_status(&w), "-- VISUAL --");
  // The clock is global to the process, so later tests would read the frozen time without this.
  // The checks above are all EXPECTs, which do not return early, so this line is reached.
  platform::clock = saved;
}

TEST_F(Vim_Mode, TurningOffEndsEveryTabsStateAndItsListener) {
  type("i");
  ASSERT_TRUE(tab->vim_active);
  // Counted once the modal state exists, so the count includes the listener that state put on the
  // buffer; turning off must remove exactly that one.
  const size_t listeners = tab->document->buffer->listeners.size();
  app::vim_view(&w, tab, true);
  EXPECT_EQ(tab->view.cursor_shape, ui::Cursor_Shape::Bar);
  app::vim_feed_key(&w, tab, vim::special(vim::Special::Esc));
  app::vim_view(&w, tab, true);
  EXPECT_EQ(tab->view.cursor_shape, ui::Cursor_Shape::Block);
  EXPECT_FALSE(tab->view.modal_carets.empty());
  app::vim_set_enabled(&w, false);
  EXPECT_FALSE(tab->vim_active);
  EXPECT_EQ(tab->document->buffer->listeners.size(), listeners - 1);
  EXPECT_EQ(tab->view.cursor_shape, ui::Cursor_Shape::Bar);
  EXPECT_TRUE(tab->view.modal_carets.empty());
  // With modal editing off the character is typed as plain text at offset 0 and leaves the caret
  // at 1. That is why the x typed after switching on again deletes the "o" and gives "zne two".
  type("z");
  EXPECT_FALSE(tab->vim_active) << "no state while off";
  EXPECT_EQ(text(), "zone two\nthree\n");
  app::vim_set_enabled(&w, true);
  type("x");
  EXPECT_EQ(tab->vim.mode, Mode::Normal);
  EXPECT_EQ(text(), "zne two\nthree\n") << "a fresh state in Normal mode, its cursor on the character";
}

TEST_F(Vim_Mode, TheFindBarKeepsTheViewsMatches) {
  // A range that a search for "two" would not produce. The check compares the data pointer, so the
  // view must still refer to this very array and not to a copy or a new result.
  const ui::Byte_Range theirs[] = {{1, 2}};
  type("/");
  for (char c : std::string_view("two")) app::vim_feed_key(&w, tab, vim::plain(char32_t(c)));
  app::vim_feed_key(&w, tab, vim::special(vim::Special::CR));
  ASSERT_TRUE(w.vim.hlsearch);
  // No frame has laid out the text, so the one visible row, the seven bytes of "one two", is
  // supplied by hand. The match is then found at byte 4.
  tab->view.rows = {ui::View_Row{0, 0, 7, true, 0, 0, 7}};
  w.find_open = true;
  tab->view.find_matches = theirs;
  app::vim_view(&w, tab, true);
  EXPECT_EQ(tab->view.find_matches.data(), theirs);
  w.find_open = false;
  app::vim_view(&w, tab, true);
  ASSERT_EQ(tab->view.find_matches.size(), 1u);
  EXPECT_EQ(tab->view.find_matches[0].start, 4);
  tab->view.rows.clear();
}

// The cache of long lines: what a frame searches, what it keeps, and the edits it follows.
struct Hit_Cache : ::testing::Test {
  vim::Shared shared;
  text::Buffer *buffer = nullptr;
  app::Vim_Hits cache;
  // Replaced by each collect call rather than added to: the tests reuse it and expect only the
  // matches of the latest ranges.
  std::vector<ui::Byte_Range> out;

  void TearDown() override {
    if (buffer)
      text::buffer_destroy(buffer);
  }
  search::Query_Ptr compile(std::string_view pattern, bool *multiline = nullptr) {
    vim::Compiled_Pattern c = vim::compile_pattern(shared, pattern, shared.allocator);
    if (multiline)
      *multiline = c.multiline;
    // Ownership moves from the compiled pattern, which dies at the end of this function, to the
    // pointer returned.
    return search::Query_Ptr(c.query.release());
  }
  std::vector<int64_t> starts() const {
    std::vector<int64_t> s;
    for (const ui::Byte_Range &r : out) s.push_back(r.start);
    return s;
  }
};

TEST_F(Hit_Cache, ALongLineIsSearchedAPartAtATime) {
  std::string line(200000, '.');
  // Replacing three dots with three letters keeps the line at 200000 bytes, so the offsets used
  // below stay exact.
  for (int64_t at : {100, 70000, 150000}) line.replace(size_t(at), 3, "key");
  buffer = text::buffer_from_string("key\n" + line + "\nkey\n");
  search::Query_Ptr q = compile("key");
  // The first line, "key" and its break, takes four bytes. Offsets in the buffer are therefore ls
  // plus the column, while scanned is counted from the line's own start.
  const int64_t ls = 4;
  const ui::Byte_Range first[] = {{0, 3}, {ls, ls + 300}};
  app::vim_hits_collect(cache, q.get(), buffer->root, first, out);
  EXPECT_EQ(starts(), (std::vector<int64_t>{0, ls + 100}));
  ASSERT_EQ(cache.lines.count(1), 1u);
  // The shown part ends at column 300 and the search covers one byte more.
  EXPECT_EQ(cache.lines[1].scanned, 301);

  // Further along: only the new part is searched; a shown part before the cache's end reads it.
  const ui::Byte_Range along[] = {{ls + 69900, ls + 70100}};
  app::vim_hits_collect(cache, q.get(), buffer->root, along, out);
  EXPECT_EQ(starts(), (std::vector<int64_t>{ls + 70000}));
  EXPECT_EQ(cache.lines[1].scanned, 70101);
  // Both hits found so far, at columns 100 and 70000, stay in the cache although only the second
  // lies in the shown range.
  EXPECT_EQ(cache.lines[1].hits.size(), 2u);
  const ui::Byte_Range back[] = {{ls + 50, ls + 200}};
  app::vim_hits_collect(cache, q.get(), buffer->root, back, out);
  EXPECT_EQ(starts(), (std::vector<int64_t>{ls + 100}));
  EXPECT_EQ(cache.lines[1].scanned, 70101) << "nothing searched again";

  // A range from the long line into the next gives the next line's matches too.
  const int64_t next = ls + 200001;
  const ui::Byte_Range tail[] = {{ls + 149000, next + 3}};
  app::vim_hits_collect(cache, q.get(), buffer->root, tail, out);
  EXPECT_EQ(starts(), (std::vector<int64_t>{ls + 150000, next}));
}

TEST_F(Hit_Cache, AMultiLinePatternLooksBackForMatchesReachingIn) {
  bool multiline = false;
  buffer = text::buffer_from_string("a\nb\nc\nend\n");
  search::Query_Ptr q = compile("b\\nc\\nend", &multiline);
  ASSERT_TRUE(multiline);
  // The flag is handed over by hand: collect receives only the query, and the cache has to know
  // that a match may begin on an earlier line.
  cache.multiline = true;
  // Bytes 6 to 9 are "end". The match begins at "b", byte 2, so a search from the shown line's
  // start alone would miss it.
  const ui::Byte_Range shown[] = {{6, 9}};
  app::vim_hits_collect(cache, q.get(), buffer->root, shown, out);
  EXPECT_EQ(starts(), (std::vector<int64_t>{2})) << "a match from two lines up ends in the shown line";
}

TEST_F(Hit_Cache, TheCacheFollowsSingleEditsByMovingItsLines) {
  auto change = [](int64_t l0, int64_t c0, int64_t l1, int64_t c1, int64_t l2, int64_t c2) {
    text::Change c;
    c.start_point = {l0, c0};
    c.old_end_point = {l1, c1};
    c.new_end_point = {l2, c2};
    return c;
  };
  struct Case {
    const char *what;
    text::Change change;
    bool multiline;
    std::vector<int64_t> lines;  // the cached lines 2, 5 and 9 afterwards
  };
  const Case cases[] = {
      {"two lines inserted above", change(0, 0, 0, 0, 2, 0), false, {4, 7, 11}},
      {"typing inside line 5 drops it", change(5, 3, 5, 3, 5, 4), false, {2, 9}},
      {"lines 4 to 6 joined into one", change(4, 1, 6, 2, 4, 1), false, {2, 7}},
      {"a break inserted at line 5's start keeps it", change(4, 6, 5, 0, 6, 0), false, {2, 6, 10}},
      {"a pattern across lines drops the lines before", change(5, 3, 5, 3, 5, 4), true, {9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    app::Vim_Hits h;
    h.multiline = c.multiline;
    for (int64_t l : {2, 5, 9}) h.lines[l].scanned = l;
    app::vim_hits_follow_one(h, c.change);
    std::vector<int64_t> lines;
    for (const auto &[line, hits] : h.lines) lines.push_back(line);
    // Sorted so that the comparison does not depend on the map's iteration order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, c.lines);
  }
  // A whole batch is followed only by a cache current just before it, for its own buffer.
  app::Vim_Hits h;
  h.buffer_id = 7;
  h.version = 3;
  h.lines[5];
  const text::Change below[] = {change(0, 0, 0, 0, 1, 0)};
  app::vim_hits_follow(h, 8, 4, below);
  EXPECT_EQ(h.version, 3u) << "another buffer";
  app::vim_hits_follow(h, 7, 5, below);
  EXPECT_EQ(h.version, 3u) << "an edit was missed";
  app::vim_hits_follow(h, 7, 4, below);
  EXPECT_EQ(h.version, 4u);
  EXPECT_EQ(h.lines.count(6), 1u);
}

}

namespace {

// The mode labels beside vim 9's own ("showmode") in a tmux pane: the same keys typed into vim and
// into a tab's modal state, vim's last row against the status text.
TEST_F(Vim_Mode, ModeLabelsAsVimShowsThem) {
  struct Case {
    const char *keys;  // raw bytes, as typed into vim
    // Whether the keys start a recording, which takes one more q to end.
    bool recording;
  };
  const Case cases[] = {
      {"i", false}, {"i\x0f", false}, {"R", false},  {"v", false},
      {"V", false}, {"\x16", false},  {"qai", true}, {"qb", true},
  };
  test_support::Temp_Dir dir;
  const std::string file = dir.write("text", "one two\nthree four\n");
  // The options leave vim's last row to the mode label: no status line, ruler or pending command
  // shares it. -u NONE and -i NONE keep the user's own settings out, and ttimeoutlen=0 lets a lone
  // Escape act at once instead of waiting for a longer key code.
  screen_compare::Tmux vim(
      "vim-modes",
      "vim -u NONE -N -i NONE -n --cmd 'set encoding=utf-8 showmode noshowcmd noruler laststatus=0 "
      "ttimeoutlen=0 belloff=all' '" +
          file + "'",
      80, 10);
  auto last_row = [&] {
    std::vector<std::string> rows = vim.capture().text;
    // Trailing blanks are cut so that the row compares equal to the status text; an empty capture
    // counts as an empty row.
    std::string row = rows.empty() ? std::string() : rows.back();
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  };
  // On starting, vim names the file on its last row. Waiting for that keeps the first keys from
  // being sent before vim is ready for them.
  ASSERT_TRUE(test_support::eventually([&] { return last_row().find("text") != std::string::npos; }, 20))
      << "vim shows its file: " << last_row();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    for (vim::Key k : vim::parse_keys(c.keys)) app::vim_feed_key(&w, tab, k);
    const std::string ours = app::vim_status(&w);
    vim.send(c.keys);
    // The result is ignored on purpose: the EXPECT_EQ after it fails in the same case and prints
    // both labels.
    test_support::eventually([&] { return last_row() == ours; }, 10);
    EXPECT_EQ(last_row(), ours);
    // Two Escapes, because after Ctrl+O in Insert mode the first only returns to Insert mode. The
    // q comes last, since in Insert mode it would be typed as text.
    const std::string back = c.recording ? "\x1b\x1bq" : "\x1b\x1b";
    for (vim::Key k : vim::parse_keys(back)) app::vim_feed_key(&w, tab, k);
    vim.send(back);
    // In Normal mode vim leaves the row empty where the application shows a label, so the two are
    // checked separately. The wait also lets vim finish this case before the next one's keys are
    // sent.
    EXPECT_TRUE(test_support::eventually([&] { return last_row().empty(); }, 10)) << last_row();
    EXPECT_EQ(app::vim_status(&w), "-- NORMAL --");
  }
}

}
