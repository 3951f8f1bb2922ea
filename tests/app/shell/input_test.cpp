// The route of key presses and typed characters through an application window: chords that hold
// and drop characters, quick open and text fields, the shortcut recorder, the terminal, the
// editor, and the "when" context.
#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "syntax/languages.h"
#include "text/buffer.h"
#include "app/terminal/terminal.h"
#include "vt/selection.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// A terminal without a shell: what the window sends collects in its session's `input`.
struct Bare_Terminal {
  // The terminal below points at this session, so a copy of the struct would still refer to the
  // original's session. Tests keep one object in place and pass its address on.
  vt::Session session;
  app::Terminal terminal;
  Bare_Terminal() {
    session.terminal = vt::create();
    terminal.session = &session;
  }
};

// Tests feed made-up events straight to the window's handlers and read the result in three ways:
// whether the press was handled, how often each test command ran, and what text arrived in the
// document.
struct Input : ::testing::Test {
  platform::Platform_Window p;
  app::App_Window w;
  // The initialiser builds the workspace inside w, so w must be declared above tab, and tab above
  // doc. Both references point into that workspace and are dead once TearDown has destroyed it.
  app::Tab &tab = untitled_tab(w.workspace);
  app::Document &doc = *tab.document;
  // Static because the command lambdas capture nothing and can only reach variables with static
  // storage. They outlive a single test, so SetUp sets them back to zero.
  static inline int global_runs = 0, editor_runs = 0;

  // A tab on an empty untitled document, the only one of the window's workspace.
  static app::Tab &untitled_tab(app::Workspace &ws) {
    app::workspace_init(ws);
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, app::document_new(ws, ""));
    // The tab is bound to its document before it is placed in the active group, so doc can take
    // tab.document as soon as this returns.
    app::place_tab(ws, ws.active, t, false);
    return *t;
  }
  // What reached the editor.
  std::string typed() const { return text::to_string(doc.buffer->root); }

  void SetUp() override {
    global_runs = editor_runs = 0;
    // The handlers are given only the platform window, so this pointer is their way back to w; the
    // next line links the other direction.
    p.user = &w;
    w.platform = &p;
    // Without a focused view, typed characters are dropped before they reach the document, and
    // every check on typed() would see an empty string.
    tab.view_focused = true;
    // Two separate tables: a global command gets only the window, an editor command also gets the
    // tab. The routing differs too, since quick open blocks the second kind and lets the first
    // through.
    app::commands["test.global"] = [](app::App_Window *) { global_runs++; };
    app::editor_commands["test.editor"] = [](app::App_Window *, app::Tab *) { editor_runs++; };
  }
  void TearDown() override {
    app::free_commands();
    // The flag is shared by the whole process. Left set by the quitting test, it would swallow the
    // keys of whichever test runs next.
    app::shared.quitting = false;
    app::workspace_destroy(w.workspace);
  }

  // A key as the window system delivers it: the press, its character when it has one, the release.
  bool key(int k, int mods = 0, uint32_t ch = 0) {
    // Only the press decides the return value; what the release reports is ignored. The character
    // follows even after a handled press, because the window system sends it regardless, so
    // dropping it is the work of the code under test.
    bool handled = app::on_key(&p, platform::key_event(k, GLFW_PRESS, mods));
    if (ch)
      app::on_char(&p, ch);
    app::on_key(&p, platform::key_event(k, GLFW_RELEASE, mods));
    return handled;
  }
  void bind(const char *chord, const char *command, const char *when = "") {
    // A fatal assertion leaves only this helper, not the test that called it, so after a failed
    // bind the test goes on and its later checks fail as well.
    ASSERT_TRUE(keymap::bind(w.keymap, chord, command, when));
  }
};

TEST_F(Input, APlainChordPrefixHoldsItsCharacterUntilTheChordIsDecided) {
  bind("g d", "test.global");
  EXPECT_TRUE(key(GLFW_KEY_G, 0, 'g'));
  EXPECT_EQ(typed(), "") << "held while the chord is pending";
  // No chord continues "g" with "x", so the press is reported unhandled, yet the held "g" must
  // still come out ahead of the new character: "g" then "x", not "xg".
  EXPECT_FALSE(key(GLFW_KEY_X, 0, 'x'));
  EXPECT_EQ(typed(), "gx") << "a failed chord types the held character back first";
  EXPECT_EQ(global_runs, 0);

  // The same prefix again, this time completed: the held "g" and the arriving "d" are both
  // discarded, so the text stays as it was.
  EXPECT_TRUE(key(GLFW_KEY_G, 0, 'g'));
  EXPECT_TRUE(key(GLFW_KEY_D, 0, 'd'));
  EXPECT_EQ(global_runs, 1);
  EXPECT_EQ(typed(), "gx") << "a completed chord types nothing";
  // An ordinary key afterwards shows that the finished chord left nothing held: only "y" is added.
  EXPECT_FALSE(key(GLFW_KEY_Y, 0, 'y'));
  EXPECT_EQ(typed(), "gxy");
}

TEST_F(Input, ShortcutsRunCommandsAndSwallowTheirCharacter) {
  bind("ctrl+k ctrl+s", "test.global");
  bind("q", "test.editor");
  // The first stroke of a two-stroke chord counts as handled although no command has run yet; the
  // counter moves only with the second.
  EXPECT_TRUE(key(GLFW_KEY_K, GLFW_MOD_CONTROL));
  EXPECT_TRUE(key(GLFW_KEY_S, GLFW_MOD_CONTROL));
  EXPECT_EQ(global_runs, 1);
  // The press runs the command, then the character "q" still arrives from the helper and has to be
  // swallowed, or the document would contain it.
  EXPECT_TRUE(key(GLFW_KEY_Q, 0, 'q'));
  EXPECT_EQ(editor_runs, 1);
  EXPECT_EQ(typed(), "");
  EXPECT_FALSE(key(GLFW_KEY_F1)) << "an unbound key goes to the GUI library";
  EXPECT_FALSE(key(GLFW_KEY_CAPS_LOCK)) << "a key without a name";
}

TEST_F(Input, QuickOpenTakesKeysBoundToEditorCommandsButNotGlobalOnes) {
  bind("cmd+e", "test.editor");
  bind("cmd+g", "test.global");
  w.quick.open = true;
  // The binding exists, but the press is reported unhandled so that quick open's own field can use
  // it.
  EXPECT_FALSE(key(GLFW_KEY_E, GLFW_MOD_SUPER));
  EXPECT_EQ(editor_runs, 0);
  EXPECT_TRUE(key(GLFW_KEY_G, GLFW_MOD_SUPER));
  EXPECT_EQ(global_runs, 1);
  EXPECT_FALSE(key(GLFW_KEY_ESCAPE)) << "quick open closes on Escape itself";
  EXPECT_FALSE(key(GLFW_KEY_A, 0, 'a'));
  EXPECT_EQ(typed(), "") << "characters go to quick open's field, not the editor";
}

TEST_F(Input, TextFieldsTakePlainKeys) {
  bind("a", "test.editor");
  bind("escape", "test.global");
  bind("ctrl+a", "test.global");
  // Claims the keyboard as the find input does when it is drawn active, which makes the owner a
  // field instead of the editor.
  app::hold_keyboard(&w, app::Keyboard_Field::Find, true);
  EXPECT_FALSE(key(GLFW_KEY_A, 0, 'a'));
  EXPECT_EQ(editor_runs, 0);
  EXPECT_EQ(typed(), "");
  EXPECT_TRUE(key(GLFW_KEY_A, GLFW_MOD_CONTROL));
  EXPECT_TRUE(key(GLFW_KEY_ESCAPE)) << "the find field leaves Escape to the key map";
  // The two runs are Ctrl+A and Escape. Plain "a" is bound as well but has to stay text for the
  // field.
  EXPECT_EQ(global_runs, 2);
}

TEST_F(Input, TheRecorderTakesEveryKeyBeforeTheKeyMap) {
  bind("ctrl+k", "test.global");
  w.shortcuts.open = true;
  // Open alone is not enough: recording is the flag that sends strokes to the recorder, as the
  // last check shows once it is off.
  w.shortcuts.recording = true;
  EXPECT_TRUE(key(GLFW_KEY_K, GLFW_MOD_CONTROL));
  EXPECT_TRUE(key(GLFW_KEY_A, 0, 'a'));
  EXPECT_FALSE(key(GLFW_KEY_LEFT_SHIFT)) << "a modifier alone has no key name";
  EXPECT_EQ(global_runs, 0);
  EXPECT_EQ(typed(), "");
  // Fatal, so that the index below is never read from an empty list. The two strokes are Ctrl+K
  // and A; the lone Shift added none.
  ASSERT_EQ(w.shortcuts.strokes.size(), 2u);
  EXPECT_EQ(w.shortcuts.strokes[0].key, "k");
  // Escape ends the recording and is itself handled. The next Escape finds the recorder off and is
  // passed on.
  EXPECT_TRUE(key(GLFW_KEY_ESCAPE));
  EXPECT_FALSE(w.shortcuts.recording);
  EXPECT_FALSE(key(GLFW_KEY_ESCAPE)) << "not recording, Escape goes to the editor's panel";
}

TEST_F(Input, CharactersReachOnlyAFocusedEditor) {
  EXPECT_FALSE(key(GLFW_KEY_A, 0, 'a'));
  EXPECT_EQ(typed(), "a");
  // A code point beyond the 16-bit range, which must arrive as one four-byte UTF-8 sequence: F0 9F
  // 98 80.
  app::type_char(&w, 0x1F600);
  EXPECT_EQ(typed(), "a\xF0\x9F\x98\x80");
  // Tab is code 9, below the printable range, and 127 is the delete character; both are filtered
  // out here, whatever their keys may do.
  app::type_char(&w, '\t');
  app::type_char(&w, 127);
  EXPECT_EQ(typed(), "a\xF0\x9F\x98\x80") << "control characters are not typed";
  // Set so that the test can tell a typed character from a dropped one: a dropped character must
  // leave the preview flag alone, an accepted one clears it.
  tab.preview = true;
  tab.view_focused = false;
  app::type_char(&w, 'b');
  EXPECT_EQ(typed(), "a\xF0\x9F\x98\x80");
  EXPECT_TRUE(tab.preview);
  tab.view_focused = true;
  // The view still claims focus here, but the window's focus is on the sidebar, so this "b" is
  // dropped too. Both conditions have to hold.
  w.focus = app::Focus::Sidebar;
  app::type_char(&w, 'b');
  w.focus = app::Focus::Editor;
  app::type_char(&w, 'c');
  // The literal is split because a hex escape takes as many hex digits as follow: "\x80c" would be
  // read as one escape, not as byte 80 and the letter c.
  EXPECT_EQ(typed(),
            "a\xF0\x9F\x98\x80"
            "c");
  EXPECT_FALSE(tab.preview) << "typing keeps the tab";
}

TEST_F(Input, TheFocusedTerminalGetsKeysAndCharacters) {
  Bare_Terminal bare;
  vt::Session &terminal = bare.session;
  // The list holds a pointer, not a copy, so what the window sends can be read from the local
  // session.
  w.terminals = {&bare.terminal};
  w.focus = app::Focus::Terminal;
  // Both the press and the character "h" reach the window, but the input has to show it once.
  EXPECT_TRUE(key(GLFW_KEY_H, 0, 'h'));
  // A lone surrogate has no valid UTF-8 form, so the terminal is sent the replacement character
  // U+FFFD, bytes EF BF BD.
  app::type_char(&w, 0xD800);
  // Ctrl with a letter sends the letter's place in the alphabet: C is the third, hence byte 3.
  // Enter sends a carriage return, not a line feed.
  EXPECT_TRUE(key(GLFW_KEY_C, GLFW_MOD_CONTROL));
  EXPECT_TRUE(key(GLFW_KEY_ENTER));
  EXPECT_EQ(terminal.input, "h\xEF\xBF\xBD\x03\r");
  EXPECT_FALSE(bare.terminal.view.pending_key.present);
  EXPECT_EQ(typed(), "") << "nothing reaches the editor";
  // Focus is still on the terminal, but an open quick open comes first, so the input must not
  // grow.
  w.quick.open = true;
  app::type_char(&w, 'z');
  EXPECT_EQ(terminal.input, "h\xEF\xBF\xBD\x03\r") << "quick open takes the characters";
}

// The mended case: the explorer's name input used to leave the editor its characters.
TEST_F(Input, OneOwnerDecidesWhereCharactersGoAndWhetherTheEditorHasTheText) {
  using app::Keyboard_Owner;
  // Static, like the pointer below it, because set is a plain function pointer: its lambdas cannot
  // capture, but they may name static variables.
  static Bare_Terminal bare;
  static app::Terminal *const terminal_ref = &bare.terminal;
  vt::Session &terminal = bare.session;
  struct Case {
    const char *what;
    // Puts the window into the state of the case. It starts from the focused editor, which the end
    // of the loop restores.
    void (*set)(app::App_Window &);
    Keyboard_Owner owner;
  };
  const Case cases[] = {
      {"the focused editor", [](app::App_Window &) {}, Keyboard_Owner::Editor},
      {"the explorer's name input",
       [](app::App_Window &w) { app::hold_keyboard(&w, app::Keyboard_Field::Item_Name, true); },
       Keyboard_Owner::Modal_Field},
      {"quick open", [](app::App_Window &w) { w.quick.open = true; }, Keyboard_Owner::Modal_Field},
      {"the shortcuts editor", [](app::App_Window &w) { w.shortcuts.open = true; }, Keyboard_Owner::Modal_Field},
      {"a rename field", [](app::App_Window &w) { app::hold_keyboard(&w, app::Keyboard_Field::Rename, true); },
       Keyboard_Owner::Modal_Field},
      {"the find input", [](app::App_Window &w) { app::hold_keyboard(&w, app::Keyboard_Field::Find, true); },
       Keyboard_Owner::Field},
      {"the search view's input",
       [](app::App_Window &w) { app::hold_keyboard(&w, app::Keyboard_Field::Search_View, true); },
       Keyboard_Owner::Field},
      {"the commit message",
       [](app::App_Window &w) { app::hold_keyboard(&w, app::Keyboard_Field::Commit_Message, true); },
       Keyboard_Owner::Field},
      {"the add-database dialog", [](app::App_Window &w) { w.add_database_open = true; }, Keyboard_Owner::Dialog},
      {"the focused terminal",
       [](app::App_Window &w) {
         w.terminals = {terminal_ref};
         w.focus = app::Focus::Terminal;
       },
       Keyboard_Owner::Terminal},
      {"quick open over the terminal",
       [](app::App_Window &w) {
         w.terminals = {terminal_ref};
         w.focus = app::Focus::Terminal;
         w.quick.open = true;
       },
       Keyboard_Owner::Modal_Field},
      {"the sidebar", [](app::App_Window &w) { w.focus = app::Focus::Sidebar; }, Keyboard_Owner::None},
  };
  for (const Case &c : cases) {
    c.set(w);
    // Text and terminal input are emptied for each case, so the "x" found afterwards can only come
    // from this one.
    text::replace(doc.buffer, 0, text::length(doc.buffer), "");
    terminal.input.clear();
    EXPECT_EQ(app::keyboard_owner(&w), c.owner) << c.what;
    app::type_char(&w, 'x');
    EXPECT_EQ(typed(), c.owner == Keyboard_Owner::Editor ? "x" : "") << c.what;
    EXPECT_EQ(terminal.input, c.owner == Keyboard_Owner::Terminal ? "x" : "") << c.what;
    // The "when" context has to agree with the owner, otherwise a binding limited to editor text
    // could fire while the characters go elsewhere.
    EXPECT_EQ(std::get<bool>(app::key_context(&w)["editorTextFocus"]), c.owner == Keyboard_Owner::Editor) << c.what;
    // Undoes everything a case can set. A flag left on, such as quick open, would keep the
    // keyboard in the cases that follow.
    w.quick.open = w.shortcuts.open = w.add_database_open = false;
    w.keyboard_field = app::Keyboard_Field::None;
    w.terminals.clear();
    w.focus = app::Focus::Editor;
  }
}

// Fields take and let go of the keyboard in any order, as their frames draw them: the owner is
// the one that took it last, except that a modal field (a name input, a rename box) keeps it from
// the others, and a field that lets go of a keyboard it does not hold changes nothing.
TEST_F(Input, TheFieldThatTookTheKeyboardLastHoldsIt) {
  using app::Keyboard_Field;
  using app::Keyboard_Owner;
  // One call to hold_keyboard: true claims the keyboard for the field, false lets go of it.
  struct Step {
    Keyboard_Field field;
    bool holds;
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
    // The field expected at the end of the steps. The owner beside it tells whether that field is
    // modal, as Item_Name and Rename are, or plain.
    Keyboard_Field holder;
    Keyboard_Owner owner;
  };
  const Case cases[] = {
      {"nothing claimed", {}, Keyboard_Field::None, Keyboard_Owner::Editor},
      {"the find field", {{Keyboard_Field::Find, true}}, Keyboard_Field::Find, Keyboard_Owner::Field},
      {"the find field, then the commit message",
       {{Keyboard_Field::Find, true}, {Keyboard_Field::Commit_Message, true}},
       Keyboard_Field::Commit_Message,
       Keyboard_Owner::Field},
      {"the search view lets go of what the commit message holds",
       {{Keyboard_Field::Commit_Message, true}, {Keyboard_Field::Search_View, false}},
       Keyboard_Field::Commit_Message,
       Keyboard_Owner::Field},
      {"the find field lets go",
       {{Keyboard_Field::Find, true}, {Keyboard_Field::Find, false}},
       Keyboard_Field::None,
       Keyboard_Owner::Editor},
      {"a rename box over the find field",
       {{Keyboard_Field::Find, true}, {Keyboard_Field::Rename, true}},
       Keyboard_Field::Rename,
       Keyboard_Owner::Modal_Field},
      {"the find field still drawn active under a rename box",
       {{Keyboard_Field::Rename, true}, {Keyboard_Field::Find, true}},
       Keyboard_Field::Rename,
       Keyboard_Owner::Modal_Field},
      {"the find field lets go under a rename box",
       {{Keyboard_Field::Rename, true}, {Keyboard_Field::Find, false}},
       Keyboard_Field::Rename,
       Keyboard_Owner::Modal_Field},
      {"the rename box closes",
       {{Keyboard_Field::Rename, true}, {Keyboard_Field::Rename, false}},
       Keyboard_Field::None,
       Keyboard_Owner::Editor},
      {"a name input after a rename box",
       {{Keyboard_Field::Rename, true}, {Keyboard_Field::Item_Name, true}},
       Keyboard_Field::Item_Name,
       Keyboard_Owner::Modal_Field},
      {"the search view after a name input closed",
       {{Keyboard_Field::Item_Name, true}, {Keyboard_Field::Item_Name, false}, {Keyboard_Field::Search_View, true}},
       Keyboard_Field::Search_View,
       Keyboard_Owner::Field},
  };
  for (const Case &c : cases) {
    // Each case starts with no holder, since a modal field left from the one before would turn
    // away later claims.
    w.keyboard_field = Keyboard_Field::None;
    for (const Step &s : c.steps) app::hold_keyboard(&w, s.field, s.holds);
    EXPECT_EQ(int(w.keyboard_field), int(c.holder)) << c.what;
    EXPECT_EQ(app::keyboard_owner(&w), c.owner) << c.what;
    // At most one field may report that it holds the keyboard. None is not in this list, so for a
    // case without a holder all five must answer false.
    for (Keyboard_Field f : {Keyboard_Field::Item_Name, Keyboard_Field::Rename, Keyboard_Field::Find,
                             Keyboard_Field::Search_View, Keyboard_Field::Commit_Message})
      EXPECT_EQ(app::holds_keyboard(&w, f), f == c.holder) << c.what << ", field " << int(f);
    const keymap::Context context = app::key_context(&w);
    EXPECT_EQ(std::get<bool>(context.at("findInputFocus")), c.holder == Keyboard_Field::Find) << c.what;
    EXPECT_EQ(std::get<bool>(context.at("scmInputFocus")), c.holder == Keyboard_Field::Commit_Message) << c.what;
  }
  w.keyboard_field = Keyboard_Field::None;
}

// Alt pressed and released alone opens the menu bar; a click, a drag or the wheel while it is held
// makes it the mouse's modifier: its release opens nothing and goes on to the GUI.
TEST_F(Input, AltWithTheMouseDoesNotOpenTheMenuBar) {
  struct Case {
    const char *what;
    int pointer_events;
    bool opens;
  };
  for (Case c : {Case{"Alt alone", 0, true}, Case{"Alt with a click", 1, false},
                 Case{"Shift+Alt with a drag and the wheel", 3, false}}) {
    // Starts at -1 so that a 0 after the release can only mean that this Alt asked for the first
    // menu.
    w.menu_bar.pending = -1;
    EXPECT_TRUE(app::on_key(&p, platform::key_event(GLFW_KEY_LEFT_ALT, GLFW_PRESS, 0))) << c.what;
    // Pointer activity is a running count on the platform window, raised here between press and
    // release. It is not reset between cases, which add 0, 1 and 3.
    p.pointer_events += uint64_t(c.pointer_events);
    bool handled = app::on_key(&p, platform::key_event(GLFW_KEY_LEFT_ALT, GLFW_RELEASE, GLFW_MOD_ALT));
    // Opening the menu and handling the release go together: when the mouse was used, the release
    // stays unhandled.
    EXPECT_EQ(w.menu_bar.pending == 0, c.opens) << c.what;
    EXPECT_EQ(handled, c.opens) << c.what;
  }
}

TEST_F(Input, QuittingSwallowsEveryKey) {
  bind("a", "test.global");
  app::shared.quitting = true;
  // Calls the handler directly, since the press alone matters: it is reported handled although the
  // bound command does not run.
  EXPECT_TRUE(app::on_key(&p, platform::key_event(GLFW_KEY_A, GLFW_PRESS, 0)));
  EXPECT_EQ(global_runs, 0);
}

TEST_F(Input, ContextKeysFollowTheWindowAndTheActiveTab) {
  keymap::Context c = app::key_context(&w);
  // Tested with count before any lookup of this key, because the subscript operator would itself
  // add the missing entry.
  EXPECT_EQ(c.count("editorLangId"), 0u) << "absent, not empty, without a language";
  EXPECT_EQ(std::get<bool>(c["editorTextFocus"]), true);
  EXPECT_EQ(std::get<bool>(c["vim.active"]), false);
  EXPECT_EQ(c.count("vim.mode"), 0u);

  doc.language = syntax::language_by_id("markdown");
  // The extension is in capitals, so the svgFile check below also covers matching without regard
  // to case.
  doc.path = "/tmp/Drawing.SVG";
  w.find_open = true;
  app::hold_keyboard(&w, app::Keyboard_Field::Find, true);
  w.modal_editing = true;
  tab.vim_active = true;
  // A count and an operator still waiting for its motion, which is what makes the mode read
  // operator_pending.
  tab.vim.pending = vim::parse_keys("2d");
  // A context is a snapshot, so it has to be built again after every change of state.
  c = app::key_context(&w);
  EXPECT_EQ(std::get<std::string>(c["editorLangId"]), "markdown");
  EXPECT_EQ(std::get<bool>(c["editorTextFocus"]), false) << "the find input has the keyboard";
  // The two keys differ on purpose: the tab remains the focused editor while the find input takes
  // the text.
  EXPECT_EQ(std::get<bool>(c["editorFocus"]), true);
  EXPECT_EQ(std::get<bool>(c["findWidgetVisible"]), true);
  EXPECT_EQ(std::get<bool>(c["svgFile"]), true);
  EXPECT_EQ(std::get<std::string>(c["vim.mode"]), "operator_pending");

  tab.viewer = app::Viewer::Diff;
  tab.diff_shows_inner = true;
  c = app::key_context(&w);
  EXPECT_EQ(std::get<bool>(c["editorFocus"]), false) << "a diff view without its inner editor";
  EXPECT_EQ(std::get<bool>(c["textCompareEditorVisible"]), true);
  // The path still ends in SVG; the diff viewer alone turns this key off.
  EXPECT_EQ(std::get<bool>(c["svgFile"]), false);

  // find_open is still set, but a video has no find widget, so the key must turn false.
  tab.viewer = app::Viewer::Video;
  c = app::key_context(&w);
  EXPECT_EQ(std::get<bool>(c["findWidgetVisible"]), false);
  EXPECT_EQ(std::get<bool>(c["videoPreviewFocus"]), true);

  Bare_Terminal bare;
  // Selecting everything counts as a selection even though nothing was printed to this terminal.
  vt::select_all(*bare.session.terminal);
  w.terminals = {&bare.terminal};
  w.active_terminal = 5;
  w.focus = app::Focus::Terminal;
  c = app::key_context(&w);
  EXPECT_EQ(std::get<bool>(c["terminalFocus"]), true) << "the index is clamped to the list";
  EXPECT_EQ(std::get<bool>(c["terminalTextSelected"]), true);
  // The active tab still shows the video, but the focus has moved to the terminal.
  EXPECT_EQ(std::get<bool>(c["videoPreviewFocus"]), false);
}

// Each row of the Linux keys, pressed as the window system delivers it (with Ctrl held GLFW reports
// no character), through the window's key map built as every window's is, reaches its command.
struct Linux_Key_Row {
  // The chord as the binding tables spell it; key, mods and ch are the event that should match it,
  // with ch 0 when no character follows.
  const char *chord;
  int key;
  int mods;
  uint32_t ch;
  const char *command;
};

struct Linux_Keys : Input, ::testing::WithParamInterface<Linux_Key_Row> {
  // Static for the same reason as the counters: the stub command captures nothing. It is cleared
  // at the start of each row.
  static inline std::string ran;
};

TEST_P(Linux_Keys, ReachTheirCommand) {
  const Linux_Key_Row &row = GetParam();
  app::build_keymap(w.keymap, "");
  ran.clear();
  // A stub stands in under the real command name, so only the routing is tested. It appends, so a
  // command run twice would give "ranran" and fail.
  app::commands[row.command] = [](app::App_Window *) { ran += "ran"; };
  EXPECT_TRUE(key(row.key, row.mods, row.ch)) << row.chord;
  EXPECT_EQ(ran, "ran") << row.chord << " runs " << row.command;
  EXPECT_EQ(typed(), "") << row.chord;
  // The chord must also be listed in one of the two Linux tables, with this command, so a row
  // cannot pass on a binding that comes from somewhere else. Views are compared because comparing
  // the raw pointers would compare addresses.
  bool in_table = false;
  for (const app::Default_Binding &b : app::LINUX_KEY_BINDINGS)
    in_table |= std::string_view(b.linux_chord) == row.chord && std::string_view(b.command) == row.command;
  for (const app::Default_Binding &b : app::LINUX_EXTRA_KEY_BINDINGS)
    in_table |= std::string_view(b.linux_chord) == row.chord && std::string_view(b.command) == row.command;
  EXPECT_TRUE(in_table) << row.chord;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Linux_Keys,
    ::testing::Values(
        Linux_Key_Row{"ctrl+y", GLFW_KEY_Y, GLFW_MOD_CONTROL, 0, "redo"},
        Linux_Key_Row{"ctrl+insert", GLFW_KEY_INSERT, GLFW_MOD_CONTROL, 0, "editor.action.clipboardCopyAction"},
        Linux_Key_Row{"shift+insert", GLFW_KEY_INSERT, GLFW_MOD_SHIFT, 0, "editor.action.clipboardPasteAction"},
        Linux_Key_Row{"shift+delete", GLFW_KEY_DELETE, GLFW_MOD_SHIFT, 0, "editor.action.clipboardCutAction"},
        Linux_Key_Row{"ctrl+shift+=", GLFW_KEY_EQUAL, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT, 0, "editor.action.fontZoomIn"},
        Linux_Key_Row{"ctrl+numpad_add", GLFW_KEY_KP_ADD, GLFW_MOD_CONTROL, 0, "editor.action.fontZoomIn"},
        Linux_Key_Row{"ctrl+numpad_subtract", GLFW_KEY_KP_SUBTRACT, GLFW_MOD_CONTROL, 0, "editor.action.fontZoomOut"},
        Linux_Key_Row{"ctrl+shift+i", GLFW_KEY_I, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT, 0,
                      "editor.action.formatDocument"}),
    [](const ::testing::TestParamInfo<Linux_Key_Row> &info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique. "ctrl+shift+=" becomes "ctrl_shift__"; two chords that differ only in punctuation
      // would collide.
      std::string name;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (char c : std::string_view(info.param.chord)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The keypad's plus and minus without Ctrl type their characters.
TEST_F(Input, KeypadPlusAndMinusAloneType) {
  // The full key map is loaded, including the Ctrl chords on these same keys, so this shows that
  // the modifier is part of the match.
  app::build_keymap(w.keymap, "");
  EXPECT_FALSE(key(GLFW_KEY_KP_ADD, 0, '+'));
  EXPECT_FALSE(key(GLFW_KEY_KP_SUBTRACT, 0, '-'));
  EXPECT_EQ(typed(), "+-");
}

TEST(KeyNames, NamePhysicalKeys) {
  struct Case {
    int key;
    const char *name;
  };
  // An empty name marks a key that cannot be part of a chord, such as F13, keypad 1 or a lone
  // Shift. Both Enter keys share one name, so one binding serves both, while the keypad's plus and
  // minus have names of their own.
  for (Case c :
       {Case{GLFW_KEY_A, "a"}, Case{GLFW_KEY_9, "9"}, Case{GLFW_KEY_KP_ENTER, "enter"}, Case{GLFW_KEY_ENTER, "enter"},
        Case{GLFW_KEY_BACKSLASH, "\\"}, Case{GLFW_KEY_F12, "f12"}, Case{GLFW_KEY_PAGE_DOWN, "pagedown"},
        Case{GLFW_KEY_F13, ""}, Case{GLFW_KEY_KP_1, ""}, Case{GLFW_KEY_LEFT_SHIFT, ""}, Case{GLFW_KEY_INSERT, "insert"},
        Case{GLFW_KEY_KP_ADD, "numpad_add"}, Case{GLFW_KEY_KP_SUBTRACT, "numpad_subtract"}})
    EXPECT_EQ(platform::key_name(c.key), c.name) << c.key;
  // Caps Lock is a state, not a held modifier, so it is dropped; otherwise no binding would match
  // while it is on. Super becomes the cmd modifier.
  keymap::Key_Stroke s = platform::key_stroke(GLFW_KEY_P, GLFW_MOD_SUPER | GLFW_MOD_SHIFT | GLFW_MOD_CAPS_LOCK);
  EXPECT_EQ(s.mods, keymap::MOD_CMD | keymap::MOD_SHIFT);
  EXPECT_EQ(s.key, "p");
}

}
