// Key strokes, chords and the key map's press rules, with the "when" clauses that guard them.
#include "keymap/keymap.h"

#include <gtest/gtest.h>

namespace {

using keymap::Key_Stroke;
using keymap::Press_Result;

// Brace-initialises in field order, modifiers first and then key, so a whole stroke can be
// compared in one EXPECT_EQ. The press tests pass a literal 1 for the command modifier, so they
// depend on MOD_CMD being 1.
Key_Stroke stroke(uint8_t mods, const char *key) { return {mods, key}; }

// stroke_parse reports through its out parameter in both outcomes: a good stroke sets the message
// to "", never leaving it unset. A rejected stroke must come back with no modifiers and no key,
// even when a valid modifier was read first, as in "cmd+f20".
TEST(Stroke, ReadsModifiersAndKeyNames) {
  struct Case {
    const char *text;
    uint8_t mods;
    const char *key;
    const char *message;
  };
  // A plus sign is both separator and key: in "ctrl++" the first one separates and the second is
  // the key, while "ctrl+" has nothing after its separator and fails. Modifiers form a set, so
  // "cmd+cmd+f19" equals "cmd+f19", and "meta" and "option" are other spellings of cmd and alt.
  // Names are matched in lower case here, which is why "A" is refused.
  Case cases[] = {
      {"ctrl++", keymap::MOD_CTRL, "+", ""},
      {"+", 0, "+", ""},
      {"ctrl+shift++", keymap::MOD_CTRL | keymap::MOD_SHIFT, "+", ""},
      {"meta+option+k", keymap::MOD_CMD | keymap::MOD_ALT, "k", ""},
      {"cmd+cmd+f19", keymap::MOD_CMD, "f19", ""},
      {"numpad9", 0, "numpad9", ""},
      {"hyper+a", 0, "", "unknown modifier"},
      {"cmd+f20", 0, "", "unknown key name"},
      {"cmd+f0", 0, "", "unknown key name"},
      {"numpad10", 0, "", "unknown key name"},
      {"A", 0, "", "unknown key name"},
      {"", 0, "", "unknown key name"},
      {"ctrl+", 0, "", "unknown key name"},  // not the plus key with the modifier dropped
      {"ctrl+a+", 0, "", "unknown key name"},
  };
  for (const Case &c : cases) {
    const char *message;
    Key_Stroke s = keymap::stroke_parse(c.text, &message);
    EXPECT_STREQ(message, c.message) << c.text;
    EXPECT_EQ(s.mods, c.mods) << c.text;
    EXPECT_EQ(s.key, c.key) << c.text;
  }
}

TEST(Chord, OneOrTwoStrokesSeparatedByBlanks) {
  keymap::Keymap map;
  ASSERT_TRUE(keymap::bind(map, "  Cmd+K   Cmd+S ", "save", ""));
  const keymap::Key_Binding &b = map.bindings.back();
  // The stored text is trimmed at both ends and lower-cased, but the run of three blanks between
  // the strokes is kept as written.
  EXPECT_EQ(b.key, "cmd+k   cmd+s");
  EXPECT_EQ(b.stroke_count, 2);
  EXPECT_EQ(b.strokes[0], stroke(keymap::MOD_CMD, "k"));
  EXPECT_EQ(b.strokes[1], stroke(keymap::MOD_CMD, "s"));

  struct Case {
    const char *text;
    const char *message;
    int64_t start, end;
  };
  // Spans are half-open offsets into the key text. In "a b c" the third stroke sits at 4 to 5. A
  // tab does not separate strokes, so "a\tb" is one unknown name covering 0 to 3. An error inside
  // a stroke marks the whole stroke: "hyper+b" gives 2 to 9, not just the modifier. The all-blank
  // text gives 0 to 0, because bind trims before it parses.
  for (Case c : {Case{"a b c", "a binding has at most two strokes", 4, 5}, Case{"   ", "empty key", 0, 0},
                 Case{"a\tb", "unknown key name", 0, 3}, Case{"a hyper+b", "unknown modifier", 2, 9}}) {
    keymap::Parse_Error e;
    EXPECT_FALSE(keymap::bind(map, c.text, "x", "", &e)) << c.text;
    EXPECT_STREQ(e.message, c.message) << c.text;
    EXPECT_EQ(e.start, c.start) << c.text;
    EXPECT_EQ(e.end, c.end) << c.text;
    // Zero says that the span counts in the key text; errors in the clause set this to 1.
    EXPECT_EQ(e.in_when, 0);
  }
  EXPECT_EQ(map.bindings.size(), 1u) << "failed binds add nothing";
  keymap::Key_Stroke out[2];
  int64_t n;
  keymap::Parse_Error e;
  // Called directly, parse_keys sees the untrimmed text, so the same three blanks that bind
  // reports as 0 to 0 now end at 3.
  EXPECT_FALSE(keymap::parse_keys("   ", out, &n, &e));
  EXPECT_STREQ(e.message, "empty key");
  EXPECT_EQ(e.end, 3) << "the whole text";
}

TEST(Press, AChordPrefixShadowsAOneStrokeBindingWhateverTheOrder) {
  keymap::Keymap map;
  keymap::Context none;
  // The chord is bound before the plain "cmd+k". If the later binding simply won, the first press
  // would run "A"; instead a possible chord makes the map wait.
  ASSERT_TRUE(keymap::bind(map, "cmd+k cmd+s", "B", ""));
  ASSERT_TRUE(keymap::bind(map, "cmd+k", "A", ""));
  ASSERT_TRUE(keymap::bind(map, "cmd+x", "X", ""));
  std::string command;
  EXPECT_EQ(keymap::press(map, stroke(1, "k"), none, &command), Press_Result::Pending);
  EXPECT_EQ(keymap::press(map, stroke(1, "s"), none, &command), Press_Result::Matched);
  EXPECT_EQ(command, "B");
  // Completing the chord must clear the pending stroke, otherwise this press would be read as the
  // second half of another chord.
  EXPECT_EQ(keymap::press(map, stroke(1, "x"), none, &command), Press_Result::Matched) << "looked up afresh";
  EXPECT_EQ(command, "X");

  // A second stroke that completes nothing is not tried on its own.
  EXPECT_EQ(keymap::press(map, stroke(1, "k"), none, &command), Press_Result::Pending);
  // "cmd+x" has its own binding, yet it is swallowed here because it arrives while "cmd+k" is
  // pending. The failed chord also drops the pending stroke, so the same key matches on the next
  // press.
  EXPECT_EQ(keymap::press(map, stroke(1, "x"), none, &command), Press_Result::None);
  EXPECT_FALSE(map.pending.has_value());
  EXPECT_EQ(keymap::press(map, stroke(1, "x"), none, &command), Press_Result::Matched);
}

TEST(Press, ClausesChooseAmongBindingsOfTheSameChord) {
  keymap::Keymap map;
  ASSERT_TRUE(keymap::bind(map, "escape", "first", ""));
  // When several bindings of a chord hold, the last one bound wins. Once this clause turns false,
  // the search falls back to the unconditional "first".
  ASSERT_TRUE(keymap::bind(map, "escape", "later", "suggestWidgetVisible && editorTextFocus"));
  ASSERT_TRUE(keymap::bind(map, "g d", "chord", "vim.mode == 'normal'"));
  ASSERT_TRUE(keymap::bind(map, "g", "single", ""));
  keymap::Context c{{"suggestWidgetVisible", true}, {"editorTextFocus", true}, {"vim.mode", std::string("insert")}};
  std::string command;
  EXPECT_EQ(keymap::press(map, stroke(0, "escape"), c, &command), Press_Result::Matched);
  EXPECT_EQ(command, "later");
  c["suggestWidgetVisible"] = false;
  EXPECT_EQ(keymap::press(map, stroke(0, "escape"), c, &command), Press_Result::Matched);
  EXPECT_EQ(command, "first");
  // The chord's clause is false: its first stroke is looked up as a one-stroke binding.
  EXPECT_EQ(keymap::press(map, stroke(0, "g"), c, &command), Press_Result::Matched);
  EXPECT_EQ(command, "single");
  c["vim.mode"] = std::string("normal");
  // With the chord's clause now true, "g" waits for a second stroke even though "single" was bound
  // later and has no clause.
  EXPECT_EQ(keymap::press(map, stroke(0, "g"), c, &command), Press_Result::Pending);
}

TEST(When, EvaluatesKeysNegationEqualityAndGrouping) {
  // One value of each type. Used alone as a key, the number 0 counts as false, but a list counts
  // as true even when it is empty.
  keymap::Context c{
      {"a", true}, {"b", false}, {"lang", std::string("markdown")}, {"n", 0.0}, {"list", std::vector<std::string>{}}};
  struct Case {
    const char *clause;
    bool holds;
  };
  // A missing key is false by itself and unequal to any literal, so "missing != x" holds. String
  // comparison respects case. A comparison may end without a right-hand side: "a == " parses and
  // compares with an empty value, which true does not equal, whereas false does equal '' in "b ==
  // ''".
  Case cases[] = {
      {"a", true},
      {"!a", false},
      {"missing", false},
      {"!missing", true},
      {"a && b", false},
      {"a || b", true},
      {"!(a && b)", true},
      {"lang == markdown", true},
      {"lang != 'markdown'", false},
      {"lang == 'Markdown'", false},
      {"b == false", true},
      {"a != true", false},
      {"n == 0", true},
      {"n", false},
      {"list", true},
      {"missing != x", true},
      {"a == ", false},
      {"b == ''", true},
      {"!true", false},
      {"a && (b || lang == markdown)", true},
  };
  for (const Case &k : cases) {
    std::vector<keymap::When_Node> nodes;
    keymap::Parse_Error e;
    ASSERT_TRUE(keymap::parse_when(k.clause, &nodes, &e)) << k.clause << ": " << e.message;
    // Children are stored before their parents, so the root is the last node. The index needs at
    // least one node, which each clause in this table produces.
    EXPECT_EQ(keymap::eval_node(nodes, nodes.size() - 1, c), k.holds) << k.clause;
  }
}

TEST(When, ReportsTheFirstErrorWithItsSpan) {
  struct Case {
    const char *clause;
    const char *message;
    int64_t start, end;
  };
  // An error at the end of the text has an empty span: "a &&" gives 4 to 4. An unclosed quote is
  // marked from the quote to the end, 5 to 7 in "a == 'b".
  Case cases[] = {
      {"a & b", "expected '&&'", 2, 3},
      {"a = b", "expected '==' or '=~'", 2, 3},
      {"a == 'b", "unterminated quoted value", 5, 7},
      {"a &&", "unexpected end of expression", 4, 4},
      {"(a", "expected ')'", 2, 2},
      {"!!a", "expected a key, true, false or '(' after '!'", 1, 2},
      {"a b", "unexpected token", 2, 3},
      {"a ~ b", "unexpected character", 2, 3},
  };
  for (const Case &k : cases) {
    std::vector<keymap::When_Node> nodes;
    keymap::Parse_Error e;
    EXPECT_FALSE(keymap::parse_when(k.clause, &nodes, &e)) << k.clause;
    EXPECT_STREQ(e.message, k.message) << k.clause;
    EXPECT_EQ(e.start, k.start) << k.clause;
    EXPECT_EQ(e.end, k.end) << k.clause;
    EXPECT_EQ(e.in_when, 1);
    EXPECT_TRUE(nodes.empty());
  }
}

TEST(Shortcut, TheLaterBindingWhoseClauseHoldsIsShown) {
  keymap::Keymap map;
  ASSERT_TRUE(keymap::bind(map, "ctrl+s", "save", ""));
  ASSERT_TRUE(keymap::bind(map, "ctrl+k s", "save", "editorTextFocus"));
  ASSERT_TRUE(keymap::bind(map, "f5", "hidden", "false"));
  // Both "save" bindings hold in this context, so the later chord is chosen; without the key, its
  // clause fails and the earlier "ctrl+s" is found.
  const keymap::Key_Binding *b = keymap::binding_for(map, "save", {{"editorTextFocus", true}});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->key, "ctrl+k s");
  b = keymap::binding_for(map, "save", {});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->key, "ctrl+s");
  EXPECT_EQ(keymap::binding_for(map, "hidden", {}), nullptr);
  // Command names must match in full; a prefix finds nothing.
  EXPECT_EQ(keymap::binding_for(map, "sav", {}), nullptr);
}

TEST(Shortcut, LabelsInLinuxForm) {
  struct Case {
    const char *chord, *label;
  };
  // Modifiers come out in the fixed order Ctrl, Alt, Shift, Super, whatever order the binding
  // used. Keys such as "pageup" have a display name, while "insert" and "numpad_add" are simply
  // put in capitals.
  for (Case c : {Case{"shift+ctrl+p", "Ctrl+Shift+P"}, Case{"ctrl+k ctrl+s", "Ctrl+K Ctrl+S"}, Case{"alt+up", "Alt+Up"},
                 Case{"f12", "F12"}, Case{"pageup", "PageUp"}, Case{"alt+pagedown", "Alt+PageDown"},
                 Case{"shift+insert", "Shift+INSERT"}, Case{"cmd+shift+alt+ctrl+left", "Ctrl+Alt+Shift+Super+Left"},
                 Case{"ctrl+`", "Ctrl+`"}, Case{"ctrl++", "Ctrl++"}, Case{"escape", "Escape"},
                 Case{"ctrl+k enter", "Ctrl+K Enter"}, Case{"numpad_add", "NUMPAD_ADD"},
                 Case{"shift+backspace", "Shift+Backspace"}}) {
    keymap::Keymap map;
    ASSERT_TRUE(keymap::bind(map, c.chord, "x", "")) << c.chord;
    EXPECT_EQ(keymap::label(map.bindings.back()), c.label) << c.chord;
  }
}

TEST(Bind, AClauseErrorComesBackMarkedAsAClauseErrorAndAddsNothing) {
  keymap::Keymap map;
  keymap::Parse_Error e;
  EXPECT_FALSE(keymap::bind(map, "ctrl+a", "x", "a &&", &e));
  EXPECT_EQ(e.in_when, 1);
  EXPECT_STREQ(e.message, "unexpected end of expression");
  EXPECT_TRUE(map.bindings.empty());
  ASSERT_TRUE(keymap::bind(map, "ctrl+a", "x", "lang =~ /^c/"));
  keymap::Keymap moved = std::move(map);  // compiled expressions travel with their binding
  std::string command;
  // Matching here runs the regular expression /^c/ against "cpp", so it shows that the moved map
  // still owns a usable compiled expression.
  EXPECT_EQ(keymap::press(moved, {keymap::MOD_CTRL, "a"}, {{"lang", std::string("cpp")}}, &command),
            Press_Result::Matched);
}

}
