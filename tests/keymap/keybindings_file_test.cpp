// The key-bindings file: entries with errors are dropped with a diagnostic over the offending bytes
// while the rest bind; removals drop built-in bindings; adding and removing entries edits the text
// in place and leaves everything else byte for byte.
#include "keymap/keybindings_file.h"

#include <gtest/gtest.h>

#include <memory_resource>
#include <string>

namespace {

using keymap::Keybindings;

// Shows the text each span covers instead of its offsets, so a row states which bytes are blamed.
// An empty span, as for a clause that ends too early, leaves nothing after the '@'.
std::string diagnostics(const Keybindings &f, std::string_view text) {
  std::string out;
  for (const json5::Config_Diagnostic &d : f.diagnostics) {
    out += d.severity == json5::Severity::Warning ? "W " : "E ";
    out += std::string(d.message) + " @" + std::string(text.substr(size_t(d.start), size_t(d.end - d.start))) + "\n";
  }
  return out;
}

TEST(KeybindingsFile, EntriesWithErrorsAreDroppedAndTheRestKept) {
  struct Case {
    const char *text;
    const char *diagnostics;
    int entries;
  };
  Case cases[] = {
      {"", "", 0},
      {"// only a comment\n", "", 0},
      {"{}", "E keybindings must be an array @{}\n", 0},
      {"[1, {\"key\": \"ctrl+a\", \"command\": \"x\"}]", "E expected an object @1\n", 1},
      {"[{\"key\": \"ctrl+a\"}]", "E missing \"command\" @{\"key\": \"ctrl+a\"}\n", 0},
      {"[{\"command\": \"-x\"}]", "", 1},
      {"[{\"command\": \"x\"}]", "E missing \"key\" @{\"command\": \"x\"}\n", 0},
      {"[{\"key\": \"a\", \"command\": \"-\"}]", "E empty command @\"-\"\n", 0},
      {"[{\"key\": \"a\", \"command\": \"nope\"}]", "W unknown command 'nope' @\"nope\"\n", 1},
      {"[{\"key\": \"a\", \"command\": \"-nope\"}]", "W unknown command 'nope' @\"-nope\"\n", 1},
      {"[{\"key\": \"Ctrl+Shift+A\", \"command\": \"x\"}]", "", 1},
      {"[{\"key\": \"ctrl+k hyper+a\", \"command\": \"x\"}]", "E invalid key: unknown modifier @hyper+a\n", 0},
      {"[{\"key\": \"ctrl+k hyper+\\u0061\", \"command\": \"x\"}]",
       "E invalid key: unknown modifier @\"ctrl+k hyper+\\u0061\"\n", 0},
      {"[{\"key\": 5, \"command\": \"x\"}]", "E expected a string @5\n", 0},
      {"[{\"key\": \"a\", \"command\": [\"x\"]}]", "E expected a string @[\"x\"]\n", 0},
      {"[{\"key\": \"a\", \"command\": \"x\", \"when\": \"(a && b\"}]", "E invalid when clause: expected ')' @\n", 0},
      {"[{\"key\": \"a\", \"command\": \"x\", \"when\": \"a & b\"}]", "E invalid when clause: expected '&&' @&\n", 0},
      {"[{\"key\": \"a\", \"command\": \"x\", \"when\": true}]", "E expected a string @true\n", 0},
      // Every check runs, so one object can report several problems.
      {"[{\"key\": 1, \"command\": 2}]", "E expected a string @2\nE expected a string @1\n", 0},
  };
  for (const Case &c : cases) {
    // Only "x" is known here. The '-' is taken off before the lookup, so "-nope" is reported as
    // 'nope'. Loading without a lookup, as the tests below do, gives no such warning.
    Keybindings f = keymap::load_keybindings(c.text, [](std::string_view id) { return id == "x"; });
    EXPECT_EQ(diagnostics(f, c.text), c.diagnostics) << c.text;
    EXPECT_EQ(int(f.entries.size()), c.entries) << c.text;
    keymap::keybindings_destroy(f);
  }
}

TEST(KeybindingsFile, EntriesKeepTheirTextsAndSpans) {
  std::string text =
      "[\n  {\"key\": \"Ctrl+K  S\", \"command\": \"-save\", \"when\": \"a  && b\", \"args\": {\"n\": [1, 2]}},\n]";
  Keybindings f = keymap::load_keybindings(text);
  ASSERT_EQ(f.entries.size(), 1u);
  const keymap::Keybinding &e = f.entries[0];
  // Key, clause and args come back as written, with case and double spaces kept; the command alone
  // changes, its '-' becoming the remove flag.
  EXPECT_EQ(e.key, "Ctrl+K  S");
  EXPECT_EQ(e.command, "save");
  EXPECT_EQ(e.remove, 1);
  EXPECT_EQ(e.when, "a  && b");
  EXPECT_EQ(e.args, "{\"n\": [1, 2]}");
  EXPECT_EQ(text.substr(size_t(e.start), size_t(e.end - e.start)).front(), '{');
  // The end is exclusive and stops at the closing brace, so the comma after the entry lies outside
  // the span.
  EXPECT_EQ(text[size_t(e.end - 1)], '}');
  EXPECT_TRUE(f.diagnostics.empty());
}

TEST(KeybindingsFile, RemovalsDropBuiltInsThenTheEntriesBindAfterThem) {
  auto built_ins = [] {
    keymap::Keymap map;
    keymap::bind(map, "ctrl+s", "save", "");
    keymap::bind(map, "ctrl+k s", "save", "editorTextFocus");
    keymap::bind(map, "f2", "rename", "editorTextFocus");
    keymap::bind(map, "f2", "rename", "filesExplorerFocus");
    keymap::bind(map, "escape", "close", "");
    return map;
  };
  struct Case {
    const char *file;
    const char *left;  // the commands and keys left, in order
  };
  // The command must match, while key and clause narrow a removal only when given: "-save" alone
  // drops both bindings of save, but with Ctrl+S the one on ctrl+k s stays. The key matches
  // whatever its case. A clause that no binding has, such as "x", removes nothing.
  Case cases[] = {
      {"[{\"command\": \"-save\"}]", "f2 rename|f2 rename|escape close|"},
      {"[{\"command\": \"-save\", \"key\": \"Ctrl+S\"}]", "ctrl+k s save|f2 rename|f2 rename|escape close|"},
      {"[{\"command\": \"-rename\", \"when\": \"filesExplorerFocus\"}]",
       "ctrl+s save|ctrl+k s save|f2 rename|escape close|"},
      {"[{\"command\": \"-close\", \"when\": \"x\"}]", "ctrl+s save|ctrl+k s save|f2 rename|f2 rename|escape close|"},
      // A removal only touches built-ins, wherever it stands in the file.
      {"[{\"key\": \"ctrl+q\", \"command\": \"save\"}, {\"command\": \"-save\"}]",
       "f2 rename|f2 rename|escape close|ctrl+q save|"},
      // An entry with errors has no effect.
      {"[{\"key\": \"hyper+q\", \"command\": \"-save\"}, {\"key\": \"ctrl+w\", \"command\": \"close\", \"when\": "
       "\"(\"}]",
       "ctrl+s save|ctrl+k s save|f2 rename|f2 rename|escape close|"},
  };
  for (const Case &c : cases) {
    keymap::Keymap map = built_ins();
    Keybindings f = keymap::load_keybindings(c.file);
    keymap::apply_keybindings(map, f);
    std::string left;
    for (const keymap::Key_Binding &b : map.bindings) left += b.key + " " + b.command + "|";
    EXPECT_EQ(left, c.left) << c.file;
  }
  // A user entry wins over the built-in of the same chord.
  keymap::Keymap map = built_ins();
  Keybindings f = keymap::load_keybindings("[{\"key\": \"escape\", \"command\": \"mine\"}]");
  keymap::apply_keybindings(map, f);
  std::string command;
  // Both bindings fit this press; the user entry stands later in the map and is the one chosen.
  keymap::press(map, {0, "escape"}, {}, &command);
  EXPECT_EQ(command, "mine");
  // "cmd" and "meta" are the Super key in this file.
  f = keymap::load_keybindings("[{\"key\": \"meta+e\", \"command\": \"super\"}]");
  keymap::apply_keybindings(map, f);
  EXPECT_EQ(keymap::press(map, {keymap::MOD_CMD, "e"}, {}, &command), keymap::Press_Result::Matched);
  EXPECT_EQ(command, "super");
}

TEST(KeybindingsFile, AddingWritesOneLineInTheFilesStyle) {
  const char *E = "{ \"key\": \"ctrl+k a\", \"command\": \"x\", \"when\": \"a && b\" }";
  // Paired with texts by index, so a row added to one needs its match in the other. The new line
  // copies the indent and line ending of the entries, with a tab where no entry has its own line,
  // and ends in a comma only if the last entry did. It goes directly after that entry, so the "//
  // last" comment ends up behind the new one.
  std::string cases_expected[] = {
      std::string("[\n\t") + E + "\n]\n",
      std::string("[\n\t") + E + "\n]\n",
      std::string("// mine\n[\n\t") + E + "\n]\n",
      std::string("[\n    {\"key\": \"a\", \"command\": \"y\"},\n    ") + E + ",\n]\n",
      std::string("[\n  {\"key\": \"a\", \"command\": \"y\"},\n  ") + E + " // last\n]\n",
      std::string("[\r\n  {\"key\": \"a\", \"command\": \"y\"},\r\n  ") + E + "\r\n]\r\n",
      std::string("[{\"key\": \"a\", \"command\": \"y\"},\n\t") + E + "]",
      std::string("[ /* none yet */\n\t") + E + "\n]\n",
  };
  const char *texts[] = {
      "  \n",
      "[\n]\n",
      "// mine",
      "[\n    {\"key\": \"a\", \"command\": \"y\"},\n]\n",
      "[\n  {\"key\": \"a\", \"command\": \"y\"} // last\n]\n",
      "[\r\n  {\"key\": \"a\", \"command\": \"y\"}\r\n]\r\n",
      "[{\"key\": \"a\", \"command\": \"y\"}]",
      "[ /* none yet */ ]\n",
  };
  for (size_t i = 0; i < std::size(texts); i++) {
    std::pmr::monotonic_buffer_resource mem;
    keymap::Added_Text r = keymap::add_keybinding(texts[i], "ctrl+k a", "x", "a && b", mem);
    ASSERT_EQ(r.result, keymap::Add_Result::Added) << texts[i];
    EXPECT_EQ(r.text, cases_expected[i]) << texts[i];
    // Loading the result shows that the edit left valid text and that the new entry is the last
    // one.
    Keybindings f = keymap::load_keybindings(r.text);
    EXPECT_TRUE(f.diagnostics.empty()) << r.text;
    ASSERT_FALSE(f.entries.empty());
    EXPECT_EQ(f.entries.back().when, "a && b");
  }
  std::pmr::monotonic_buffer_resource mem;
  // A text with errors is refused rather than edited, and so is a valid one whose root is not an
  // array.
  EXPECT_EQ(keymap::add_keybinding("[{", "a", "x", "", mem).result, keymap::Add_Result::Text_Has_Errors);
  EXPECT_EQ(keymap::add_keybinding("{}", "a", "x", "", mem).result, keymap::Add_Result::Not_An_Array);
  // No clause, no "when"; quotes, backslashes and line breaks survive a round trip.
  keymap::Added_Text r = keymap::add_keybinding("[]", "a", "x", "", mem);
  EXPECT_EQ(r.text, "[\n\t{ \"key\": \"a\", \"command\": \"x\" }\n]");
  // The clause itself must be valid, or loading would drop the entry. Written raw, its line break
  // would end the JSON5 string early, so the round trip needs it escaped.
  const char *odd = "lang == 'a\"b\\\\c' &&\r\n\tx";
  const char *odd_command = "my\tcommand\x01\r";
  r = keymap::add_keybinding("[]", "a", odd_command, odd, mem);
  Keybindings f = keymap::load_keybindings(r.text);
  EXPECT_TRUE(f.diagnostics.empty()) << r.text;
  ASSERT_EQ(f.entries.size(), 1u) << r.text;
  EXPECT_EQ(f.entries[0].when, odd);
  EXPECT_EQ(f.entries[0].command, odd_command);
}

TEST(KeybindingsFile, RemovingTakesTheEntryItsCommaAndALineItHadAlone) {
  struct Case {
    const char *text;
    // Counts loaded entries, not array elements; the two agree here because each element loads.
    size_t entry;
    const char *expected;
  };
  // Removing the last entry takes the comma before it when none follows, so the second row gains
  // no trailing comma. A line goes only if the entry had it alone: in the last row ']' shares the
  // line, so the line break before it stays.
  Case cases[] = {
      {"[\n\t{\"command\": \"-a\"},\n\t{\"command\": \"-b\"},\n\t{\"command\": \"-c\"},\n]\n", 1,
       "[\n\t{\"command\": \"-a\"},\n\t{\"command\": \"-c\"},\n]\n"},
      {"[\n\t{\"command\": \"-a\"},\n\t{\"command\": \"-b\"}\n]\n", 1, "[\n\t{\"command\": \"-a\"}\n]\n"},
      {"[{\"command\": \"-a\"}, {\"command\": \"-b\"}]", 0, "[ {\"command\": \"-b\"}]"},
      {"[{\"command\": \"-a\"}, {\"command\": \"-b\"}]", 1, "[{\"command\": \"-a\"}]"},
      {"[\r\n  {\"command\": \"-a\"}, // keep me\r\n  {\"command\": \"-b\"},\r\n]", 1,
       "[\r\n  {\"command\": \"-a\"}, // keep me\r\n]"},
      {"[\n{\"command\": \"-a\"}]", 0, "[\n]"},
  };
  for (const Case &c : cases) {
    Keybindings f = keymap::load_keybindings(c.text);
    ASSERT_GT(f.entries.size(), c.entry) << c.text;
    std::pmr::monotonic_buffer_resource mem;
    // The entry holds offsets into the text it was loaded from, so that same text is passed here.
    EXPECT_EQ(keymap::remove_keybinding(c.text, f.entries[c.entry], mem), c.expected) << c.text;
  }
}

}
