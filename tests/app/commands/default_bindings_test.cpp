// The built-in key bindings in their Linux form: every row binds, the table keeps the macOS
// table's commands and order, Linux chords never collide where the macOS ones did not, no row takes
// a chord the desktop keeps, and the everyday chords reach their commands.
#include "app/commands/default_bindings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using app::DEFAULT_BINDING_COUNT;
using app::DEFAULT_BINDINGS;
using keymap::Key_Stroke;
using keymap::When_Kind;
using keymap::When_Node;

// The built-in table uses chords of one or two strokes; count says how many entries of strokes are
// filled, and a second entry beyond it has no meaning.
struct Chord {
  Key_Stroke strokes[2];
  int64_t count = 0;
  bool operator==(const Chord &o) const {
    // The count is compared first, so a single ctrl+k never equals ctrl+k ctrl+s although their
    // first strokes agree. The second stroke is looked at when both chords have two, so whatever
    // stands in an unused slot cannot make equal chords differ.
    return count == o.count && strokes[0] == o.strokes[0] && (count < 2 || strokes[1] == o.strokes[1]);
  }
};

Chord read_chord(const char *text) {
  // A chord that does not parse fails the test but does not stop it: EXPECT lets the function go
  // on and return what the parser left in c. ASSERT would not compile here, because it returns
  // without a value.
  Chord c;
  keymap::Parse_Error e;
  EXPECT_TRUE(keymap::parse_keys(text, c.strokes, &c.count, &e)) << text << ": " << e.message;
  return c;
}

// A clause of the table as a conjunction of literals: key tests, negated key tests, equalities.
struct Literal {
  When_Kind kind;
  // The value matters for the two comparison kinds. For a plain or negated key test contradict()
  // decides by key and kind alone.
  std::string key, value;
};

// Flattens the tree of a parsed clause from left to right. Nodes refer to their children by index
// into the same vector, so an And at i is replaced by the literals below n.a and then those below
// n.b, and "x && !y" ends up as two entries in out.
void literals(const std::vector<When_Node> &nodes, size_t i, std::vector<Literal> *out) {
  const When_Node &n = nodes[i];
  if (n.kind == When_Kind::And) {
    literals(nodes, n.a, out);
    literals(nodes, n.b, out);
    return;
  }
  // ASSERT needs a void function, which is why the result goes through out. A failure leaves this
  // one call while the callers above it continue, so a clause with any other operator is reported
  // and its remaining literals are still gathered.
  ASSERT_TRUE(n.kind == When_Kind::Key || n.kind == When_Kind::Not_Key || n.kind == When_Kind::Equal ||
              n.kind == When_Kind::Not_Equal)
      << "the built-in clauses are conjunctions of key tests and comparisons";
  out->push_back({n.kind, n.key, n.value});
}

// Parses a clause and starts the walk at the last node, which is the root, since the parser stores
// children before their parent. With no nodes the list stays empty, and an empty list contradicts
// nothing: such a clause counts as able to hold beside every other.
std::vector<Literal> clause_literals(const char *when) {
  std::vector<When_Node> nodes;
  keymap::Parse_Error e;
  EXPECT_TRUE(keymap::parse_when(when, &nodes, &e)) << when;
  std::vector<Literal> out;
  if (!nodes.empty())
    literals(nodes, nodes.size() - 1, &out);
  return out;
}

// The keyboard focus is in one place at a time: the text editor, the explorer, the database view,
// the commit message input, the terminal or an archive's view in the editor area.
const std::set<std::string> FOCUS = {"editorTextFocus", "filesExplorerFocus", "databaseViewFocus",
                                     "scmInputFocus",   "terminalFocus",      "archiveFocus"};

// Tells whether two literals can never be true at the same moment. The relation is symmetric, so
// each mixed case is tested in both directions. Answering false means that no conflict is known,
// not that the two are sure to occur together.
bool contradict(const Literal &x, const Literal &y) {
  if (x.key == y.key) {
    bool xk = x.kind == When_Kind::Key, yk = y.kind == When_Kind::Key;
    if ((xk && y.kind == When_Kind::Not_Key) || (yk && x.kind == When_Kind::Not_Key))
      return true;
    // One key has one value at a time, so k == a conflicts with k == b but not with a second k ==
    // a.
    if (x.kind == When_Kind::Equal && y.kind == When_Kind::Equal)
      return x.value != y.value;
    if ((x.kind == When_Kind::Equal && y.kind == When_Kind::Not_Equal) ||
        (x.kind == When_Kind::Not_Equal && y.kind == When_Kind::Equal))
      return x.value == y.value;
    return false;
  }
  // Different keys conflict when both name a place of the keyboard focus and both are required. A
  // negated focus key rules nothing out: "!terminalFocus" and "editorTextFocus" hold together.
  return x.kind == When_Kind::Key && y.kind == When_Kind::Key && FOCUS.count(x.key) && FOCUS.count(y.key);
}

// Compares every literal of one conjunction with every literal of the other; one conflicting pair
// is enough to keep the clauses apart. Facts that a clause implies without spelling them out are
// not known here, so the answer leans towards true, and a collision test built on it reports too
// much rather than too little.
bool can_hold_together(const char *a, const char *b) {
  for (const Literal &x : clause_literals(a))
    for (const Literal &y : clause_literals(b))
      if (contradict(x, y))
        return false;
  return true;
}

TEST(DefaultBindings, EveryRowBindsInOrderAndKeepsTheMacCommands) {
  keymap::Keymap map;
  app::default_bindings(map);
  // The extra Linux rows stand in front of the main table, so row i of DEFAULT_BINDINGS is found
  // at extra + i in the map. The menu rows and then the other Linux rows follow the main table.
  const size_t extra = app::LINUX_EXTRA_KEY_BINDING_COUNT;
  // This has to be an ASSERT, because the loops below index map.bindings by these counts and would
  // read past its end if a row had failed to bind.
  ASSERT_EQ(map.bindings.size(),
            extra + DEFAULT_BINDING_COUNT + app::MENU_KEY_BINDING_COUNT + app::LINUX_KEY_BINDING_COUNT);
  for (size_t i = 0; i < extra; i++) EXPECT_EQ(map.bindings[i].command, app::LINUX_EXTRA_KEY_BINDINGS[i].command);
  int two_strokes = 0;
  for (size_t i = 0; i < DEFAULT_BINDING_COUNT; i++) {
    const app::Default_Binding &row = DEFAULT_BINDINGS[i];
    const keymap::Key_Binding &b = map.bindings[extra + i];
    EXPECT_EQ(b.command, row.command) << "row " << i + 1;
    EXPECT_EQ(b.when, row.when) << "row " << i + 1;
    Chord mac = read_chord(row.mac_chord);
    EXPECT_EQ(b.stroke_count, mac.count) << "row " << i + 1 << " keeps its number of strokes";
    // Adds one for each row with two strokes, so the total checked after the loop notices a
    // two-stroke chord that was lost or added in the table.
    two_strokes += mac.count == 2;
    // The macOS command modifier must be gone from each stroke, the second one of a two-stroke
    // chord included.
    for (int s = 0; s < b.stroke_count; s++)
      EXPECT_FALSE(b.strokes[s].mods & keymap::MOD_CMD) << "row " << i + 1 << " uses Super: " << b.key;
  }
  EXPECT_EQ(two_strokes, 15);
  // The menu rows begin right after the main table, and quitting is the first of them.
  EXPECT_EQ(map.bindings[extra + DEFAULT_BINDING_COUNT].command, "workbench.action.quit");
  for (size_t i = 0; i < app::LINUX_KEY_BINDING_COUNT; i++)
    EXPECT_EQ(map.bindings[extra + DEFAULT_BINDING_COUNT + app::MENU_KEY_BINDING_COUNT + i].command,
              app::LINUX_KEY_BINDINGS[i].command);
}

TEST(DefaultBindings, LinuxChordsCollideOnlyWhereTheMacChordsDid) {
  for (size_t i = 0; i < DEFAULT_BINDING_COUNT; i++) {
    // Starting at i + 1 visits each pair once and makes a the earlier row and b the later one. The
    // exception for outdenting below depends on that order.
    for (size_t j = i + 1; j < DEFAULT_BINDING_COUNT; j++) {
      const app::Default_Binding &a = DEFAULT_BINDINGS[i], &b = DEFAULT_BINDINGS[j];
      // Chords are compared after parsing, not as text. A single stroke that is also the first
      // stroke of a longer chord is no collision here, as the counts differ.
      if (!(read_chord(a.linux_chord) == read_chord(b.linux_chord)))
        continue;
      // Rows that already shared their macOS chord may share the Linux one too; the pairs that go
      // on from here are collisions brought in by the Linux chords.
      if (read_chord(a.mac_chord) == read_chord(b.mac_chord))
        continue;
      // The same command under the same clause on two rows is one binding said twice (home and
      // the macOS cmd+left both move to the line's start).
      if (std::string(a.command) == b.command && std::string(a.when) == b.when)
        continue;
      // Outdenting takes ctrl+[ as on Linux; the modal engine's escape, a later row, takes it
      // while the engine is active.
      if (std::string(a.command) == "editor.action.outdentLines" && std::string(b.command) == "vim.escape")
        continue;
      // The terminal's copy, paste, select-all and find take Ctrl+Shift chords, as Linux terminals
      // do, under "terminalFocus": the editor's rows on those chords hold with the editor's focus.
      const auto terminal_row = [](const app::Default_Binding &r) {
        // All three conditions are required, so a terminal command on some other kind of chord, or
        // one whose clause does not begin with the terminal's focus, gets no exemption.
        return std::string_view(r.command).starts_with("workbench.action.terminal.") &&
               std::string_view(r.when).starts_with("terminalFocus") &&
               std::string_view(r.linux_chord).starts_with("ctrl+shift+");
      };
      if (terminal_row(a) || terminal_row(b))
        continue;
      // What is left may share a chord if the clauses exclude each other, for instance when one
      // row asks for the explorer's focus and the other for the editor's.
      EXPECT_FALSE(can_hold_together(a.when, b.when)) << "rows " << i + 1 << " (" << a.command << ") and " << j + 1
                                                      << " (" << b.command << ") share " << a.linux_chord;
    }
  }
  // The menu keys collide with no row at all; the Linux keys with no row that can hold under the
  // same focus (Enter opens in the explorer and breaks the line in the editor).
  for (size_t m = 0; m < app::MENU_KEY_BINDING_COUNT; m++)
    for (size_t i = 0; i < DEFAULT_BINDING_COUNT; i++)
      EXPECT_FALSE(read_chord(app::MENU_KEY_BINDINGS[m].linux_chord) == read_chord(DEFAULT_BINDINGS[i].linux_chord));
  std::vector<app::Default_Binding> linux_rows(app::LINUX_KEY_BINDINGS,
                                               app::LINUX_KEY_BINDINGS + app::LINUX_KEY_BINDING_COUNT);
  // Both Linux lists are joined into one, so that the innermost loop below also finds a chord used
  // once in each list.
  linux_rows.insert(linux_rows.end(), app::LINUX_EXTRA_KEY_BINDINGS,
                    app::LINUX_EXTRA_KEY_BINDINGS + app::LINUX_EXTRA_KEY_BINDING_COUNT);
  for (const app::Default_Binding &row : linux_rows) {
    Chord linux_key = read_chord(row.linux_chord);
    for (size_t i = 0; i < DEFAULT_BINDING_COUNT; i++)
      EXPECT_FALSE(linux_key == read_chord(DEFAULT_BINDINGS[i].linux_chord) &&
                   can_hold_together(row.when, DEFAULT_BINDINGS[i].when))
          << row.linux_chord << " and row " << i + 1;
    // The clauses are not consulted for the menu keys: sharing the chord is a failure by itself.
    for (size_t i = 0; i < app::MENU_KEY_BINDING_COUNT; i++)
      EXPECT_FALSE(linux_key == read_chord(app::MENU_KEY_BINDINGS[i].linux_chord));
    // The address tells a row from itself, so two rows with the same contents are still compared.
    // Each pair comes up twice, once from either side, which can only repeat a failure.
    for (const app::Default_Binding &other : linux_rows)
      EXPECT_FALSE(&other != &row && linux_key == read_chord(other.linux_chord) &&
                   can_hold_together(row.when, other.when))
          << row.linux_chord << " twice";
  }
}

TEST(DefaultBindings, NoRowTakesAChordTheDesktopKeeps) {
  // Each of these chords is a single stroke, which is why comparing strokes[0] is enough. A new
  // entry with two strokes would be checked by its first stroke alone.
  const char *kept[] = {
      "ctrl+alt+t",          "ctrl+alt+left",        "ctrl+alt+right", "ctrl+alt+up",   "ctrl+alt+down",
      "ctrl+alt+shift+left", "ctrl+alt+shift+right", "alt+tab",        "alt+shift+tab", "alt+f4",
      "ctrl+alt+delete",     "ctrl+alt+backspace",   "ctrl+alt+f1",    "ctrl+alt+f2",   "ctrl+alt+f7"};
  keymap::Keymap map;
  app::default_bindings(map);
  // Every stroke of a binding is compared, since a two-stroke chord is just as unreachable when
  // the desktop swallows its second key.
  for (const keymap::Key_Binding &b : map.bindings)
    for (int s = 0; s < b.stroke_count; s++)
      for (const char *k : kept) EXPECT_FALSE(read_chord(k).strokes[0] == b.strokes[s]) << b.key;
}

TEST(DefaultBindings, EverydayChordsReachTheirCommands) {
  keymap::Keymap map;
  app::default_bindings(map);
  // A context lists the keys that are true for one situation. Several chords appear in the table
  // below under more than one context, such as f3, delete and ctrl+[, and so check that the clause
  // picks the command and not the chord alone.
  keymap::Context editor{{"editorTextFocus", true}, {"editorFocus", true}};
  keymap::Context explorer{{"filesExplorerFocus", true}};
  keymap::Context completion{{"editorTextFocus", true}, {"suggestWidgetVisible", true}};
  keymap::Context terminal{{"terminalFocus", true}};
  keymap::Context modal{{"editorTextFocus", true}, {"editorFocus", true}, {"vim.active", true}};
  struct Case {
    const char *chord;
    const keymap::Context *context;
    const char *command;
  };
  Case cases[] = {
      {"ctrl+k ctrl+s", &explorer, "workbench.action.openGlobalKeybindings"},
      {"ctrl+k ctrl+x", &terminal, "editor.action.trimTrailingWhitespace"},
      {"ctrl+s", &editor, "workbench.action.files.save"},
      {"ctrl+shift+p", &editor, "workbench.action.showCommands"},
      {"ctrl+p", &editor, "workbench.action.quickOpen"},
      {"ctrl+f", &editor, "actions.find"},
      {"ctrl+shift+f", &terminal, "workbench.action.terminal.focusFind"},
      {"ctrl+shift+v", &terminal, "workbench.action.terminal.paste"},
      {"ctrl+h", &editor, "editor.action.startFindReplaceAction"},
      {"f3", &editor, "editor.action.nextMatchFindAction"},
      {"shift+f3", &editor, "editor.action.previousMatchFindAction"},
      {"f3", &terminal, "workbench.action.terminal.findNext"},
      {"ctrl+g", &editor, "workbench.action.gotoLine"},
      {"ctrl+left", &editor, "cursorWordLeft"},
      {"ctrl+right", &editor, "cursorWordEndRight"},
      {"ctrl+shift+right", &editor, "cursorWordEndRightSelect"},
      {"home", &editor, "cursorHome"},
      {"end", &editor, "cursorEnd"},
      {"shift+end", &editor, "cursorEndSelect"},
      {"ctrl+home", &editor, "cursorTop"},
      {"ctrl+end", &editor, "cursorBottom"},
      {"ctrl+backspace", &editor, "deleteWordLeft"},
      {"f2", &explorer, "renameFile"},
      {"enter", &explorer, "explorer.openAndPassFocus"},
      {"delete", &explorer, "deleteFile"},
      {"shift+delete", &explorer, "deleteFilePermanently"},
      {"delete", &editor, "deleteRight"},
      {"shift+delete", &editor, "editor.action.clipboardCutAction"},
      {"f2", &editor, "editor.action.rename"},
      {"ctrl+delete", &editor, "deleteWordRight"},
      {"ctrl+d", &editor, "editor.action.addSelectionToNextFindMatch"},
      {"ctrl+/", &editor, "editor.action.commentLine"},
      {"ctrl+]", &editor, "editor.action.indentLines"},
      {"ctrl+[", &editor, "editor.action.outdentLines"},
      {"ctrl+[", &modal, "vim.escape"},
      {"ctrl+]", &modal, "editor.action.indentLines"},
      {"f11", &editor, "workbench.action.toggleFullScreen"},
      {"ctrl+w", &editor, "workbench.action.closeActiveEditor"},
      {"ctrl+alt+-", &editor, "workbench.action.navigateBack"},
      {"ctrl+shift+-", &editor, "workbench.action.navigateForward"},
      {"ctrl+-", &editor, "editor.action.fontZoomOut"},
      {"ctrl+q", &terminal, "workbench.action.quit"},
      {"ctrl+z", &terminal, "undo"},
      {"down", &completion, "selectNextSuggestion"},
      {"down", &explorer, "list.focusDown"},
      {"down", &editor, "cursorDown"},
  };
  for (const Case &c : cases) {
    Chord chord = read_chord(c.chord);
    // A fresh string for each case keeps the command of the case before from passing as the result
    // of this one.
    std::string command;
    keymap::Press_Result r = keymap::press(map, chord.strokes[0], *c.context, &command);
    // The first of two strokes must leave the map waiting, and the second goes to the same map
    // under the same context. ASSERT ends the test otherwise, because the second stroke tells
    // nothing if the first was not held.
    if (chord.count == 2) {
      ASSERT_EQ(r, keymap::Press_Result::Pending) << c.chord;
      r = keymap::press(map, chord.strokes[1], *c.context, &command);
    }
    EXPECT_EQ(r, keymap::Press_Result::Matched) << c.chord;
    EXPECT_EQ(command, c.command) << c.chord;
  }
  // Ctrl+Shift+I formats the document, as Linux editors have it, beside Alt+Shift+F; in the
  // terminal it is the shell's.
  for (const char *chord : {"ctrl+shift+i", "alt+shift+f"}) {
    std::string command;
    EXPECT_EQ(keymap::press(map, read_chord(chord).strokes[0], editor, &command), keymap::Press_Result::Matched);
    EXPECT_EQ(command, "editor.action.formatDocument") << chord;
    // The press in the editor filled the string. Without clearing it, a press that matches nothing
    // and writes nothing would leave the old command there and fail the check.
    command.clear();
    keymap::press(map, read_chord(chord).strokes[0], terminal, &command);
    EXPECT_EQ(command, "") << chord << " in the terminal";
  }
  // With several selections and the find bar open over a focused editor, the first escape removes
  // the secondary cursors.
  keymap::Context find{{"editorTextFocus", true}, {"findWidgetVisible", true}, {"editorHasMultipleSelections", true}};
  std::string command;
  keymap::press(map, {0, "escape"}, find, &command);
  EXPECT_EQ(command, "removeSecondaryCursors");
  // The same context with one key turned off: the next escape now passes the row for the cursors
  // and reaches the one that closes the find bar.
  find["editorHasMultipleSelections"] = false;
  keymap::press(map, {0, "escape"}, find, &command);
  EXPECT_EQ(command, "closeFindWidget");
}

// A command can have several rows, and the menus show one of them. The expected labels therefore
// fix which row binding_for() picks as well as how label() spells it, with capitalised names and a
// space between two strokes.
TEST(DefaultBindings, LabelsOfTheMenusAndPalette) {
  keymap::Keymap map;
  app::default_bindings(map);
  keymap::Context editor{{"editorTextFocus", true}};
  struct Case {
    const char *command, *label;
  };
  for (Case c :
       {Case{"workbench.action.showCommands", "Ctrl+Shift+P"},
        Case{"workbench.action.openGlobalKeybindings", "Ctrl+K Ctrl+S"},
        Case{"editor.action.moveLinesUpAction", "Alt+Up"}, Case{"editor.action.revealDefinition", "F12"},
        Case{"cursorPageUp", "PageUp"}, Case{"workbench.action.quit", "Ctrl+Q"},
        Case{"editor.action.formatDocument", "Ctrl+Shift+I"}, Case{"redo", "Ctrl+Y"},
        // the table's own chords, not the older programs' keys beside them
        Case{"editor.action.clipboardCopyAction", "Ctrl+C"}, Case{"editor.action.clipboardPasteAction", "Ctrl+V"},
        Case{"editor.action.clipboardCutAction", "Ctrl+X"}, Case{"editor.action.fontZoomIn", "Ctrl+="},
        Case{"editor.action.fontZoomOut", "Ctrl+-"}}) {
    const keymap::Key_Binding *b = keymap::binding_for(map, c.command, editor);
    // The label is read through this pointer next, so a command without a binding has to end the
    // test here.
    ASSERT_NE(b, nullptr) << c.command;
    EXPECT_EQ(keymap::label(*b), c.label) << c.command;
  }
}

}
