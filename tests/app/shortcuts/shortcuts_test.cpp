// The shortcuts editor without a screen: its rows (one per binding and per unbound titled
// command, sorted, filtered), the conflicts of each chord, the recorder, and the edits it writes
// into keybindings.json (byte for byte around them, refused on a file with errors, reported when
// the file cannot be written).
#include "app/commands/command_titles.h"
#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/settings/config_files.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/shortcuts/shortcuts.h"
#include "app/workspace/workspace.h"
#include "keymap/conflicts.h"
#include "platform/dialogs.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>

namespace {

using test_support::read_all;
using test_support::Temp_Dir;
namespace fs = std::filesystem;

// Stands in for the alert dialog. Each alert is kept as "message / informative" and answered at
// once with the first button, so tests can compare whole texts and nothing waits for a click. The
// list is static and outlives a test, which is why SetUp clears it.
struct Alerts {
  static inline std::vector<std::string> seen;
  static int answer(const platform::Alert &a) {
    seen.push_back(a.message + " / " + a.informative);
    return platform::FIRST_BUTTON;
  }
};

// The window is put together by hand from a plain App_Window and a Platform_Window member, without
// window_open. Each test gets its own temporary settings folder, and keybindings.json does not
// exist there until a test or an edit writes it.
struct Shortcuts : ::testing::Test {
  Temp_Dir dir;
  std::string cfg;
  platform::Platform_Window p;
  app::App_Window *w = nullptr;

  void SetUp() override {
    app::register_commands();
    cfg = dir / "config";
    fs::create_directories(cfg);
    // The folder exists and is named in the shared settings before config_init and shortcuts_open
    // run, so neither is called while another settings folder is set.
    app::shared.conf.config_dir = cfg;
    Alerts::seen.clear();
    platform::alert_answerer = Alerts::answer;
    w = new app::App_Window;
    app::workspace_init(w->workspace);
    // No event loop runs here, so waking it does nothing.
    w->workspace.wake = [](void *) {};
    // The two objects point at each other: app::on_key is handed just the platform window, while
    // the shortcuts functions are handed the App_Window.
    p.user = w;
    w->platform = &p;
    app::config_init(w);
    app::shortcuts_open(w);
  }
  // The parts held inside the window are destroyed first and the window itself after them.
  // Clearing the shared settings keeps the path of this test's temporary folder from reaching the
  // next test.
  void TearDown() override {
    app::shortcuts_destroy(w);
    app::workspace_destroy(w->workspace);
    app::config_destroy(w);
    keymap::destroy(w->keymap);
    delete w;
    platform::alert_answerer = nullptr;
    app::free_commands();
    app::shared.conf = {};
  }
  std::string file() const { return cfg + "/keybindings.json"; }
  // Writes the file and reloads it at once. Row.binding is an index into w->keymap.bindings, so
  // rows built before this call must be built again before they are used.
  void write(std::string_view text) {
    dir.write("config/keybindings.json", text);
    app::config_reload(w, app::config_bit(app::Config_File::Keybindings));
  }
  // Sets the search text without moving the selection. The precision in the format is needed
  // because a string_view need not end in a null, and snprintf cuts text that is too long for the
  // field.
  void filter(std::string_view text) {
    std::snprintf(w->shortcuts.filter, sizeof w->shortcuts.filter, "%.*s", int(text.size()), text.data());
  }
  // The rows come from build_rows, so the current search applies here too: a command that the
  // search hides gives an empty list.
  std::vector<app::Shortcut_Row> rows_of(std::string_view command) {
    std::vector<app::Shortcut_Row> out;
    for (app::Shortcut_Row &r : app::build_rows(w))
      if (r.command == command)
        out.push_back(std::move(r));
    return out;
  }
  // Selects the first row of a command (with the current filter).
  void select(std::string_view command, std::string_view label = {}) {
    // The selection is an index into the filtered rows. It has to be made after the filter is set,
    // or the same number may stand for a different row.
    std::vector<app::Shortcut_Row> rows = app::build_rows(w);
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].command == command && (label.empty() || rows[i].label == label)) {
        w->shortcuts.selected = int64_t(i);
        return;
      }
    // This records a failure but does not end the test, and the selection stays as it was.
    ADD_FAILURE() << "no row of " << command << " " << label;
  }
  // Hands each stroke straight to the shortcuts editor, past app::on_key. Only presses are sent,
  // no releases.
  void press(std::initializer_list<std::pair<int, int>> keys) {
    for (auto [k, mods] : keys) app::shortcuts_on_key(w, platform::key_event(k, GLFW_PRESS, mods).stroke);
  }
  // The key bindings of a command in the window's key map, as key texts.
  std::vector<std::string> keys_of(std::string_view command) {
    // Tells what an edit did to the live key map, which the text of the file alone does not show.
    std::vector<std::string> out;
    for (const keymap::Key_Binding &b : w->keymap.bindings)
      if (b.command == command)
        out.push_back(b.key);
    return out;
  }
};

TEST_F(Shortcuts, OpeningResetsTheSearchSelectionAndFocus) {
  // SetUp has already opened the editor, so the search, the selection and both flags are first set
  // to values that the command has to change. Otherwise the checks could pass without it doing
  // anything.
  filter("save");
  w->shortcuts.selected = 7;
  w->shortcuts.open = false;
  w->shortcuts.recording = true;
  app::run_command(w, "workbench.action.openGlobalKeybindings");
  EXPECT_TRUE(w->shortcuts.open);
  EXPECT_STREQ(w->shortcuts.filter, "");
  EXPECT_EQ(w->shortcuts.selected, 0);
  EXPECT_TRUE(w->shortcuts.focus_filter);
  EXPECT_FALSE(w->shortcuts.recording);
}

// Format Document has two built-in chords, each a row: Linux editors' Ctrl+Shift+I and Alt+Shift+F.
TEST_F(Shortcuts, FormatDocumentShowsBothChords) {
  std::vector<std::string> labels;
  for (const app::Shortcut_Row &r : rows_of("editor.action.formatDocument")) {
    labels.push_back(r.label);
    EXPECT_EQ(r.title, "Format Document");
    EXPECT_FALSE(r.user);
  }
  // Sorted here so that the comparison does not depend on the order of the rows.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"Alt+Shift+F", "Ctrl+Shift+I"}));
}

TEST_F(Shortcuts, RowsAreEveryBindingAndEveryUnboundTitledCommandSorted) {
  std::vector<app::Shortcut_Row> rows = app::build_rows(w);
  // Counts the titled commands without a binding and keeps the first as a sample. With three
  // bindings, two of them for one command, and two unbound titles, the table has 3 + 2 = 5 rows: a
  // command bound twice gets two rows.
  size_t unbound = 0;
  std::string_view never_bound;
  for (const app::Command_Title &t : app::COMMAND_TITLES)
    if (!std::any_of(w->keymap.bindings.begin(), w->keymap.bindings.end(),
                     [&](const keymap::Key_Binding &b) { return b.command == t.id; })) {
      unbound++;
      if (never_bound.empty())
        never_bound = t.id;
    }
  EXPECT_EQ(rows.size(), w->keymap.bindings.size() + unbound);
  for (size_t i = 1; i < rows.size(); i++) {
    const app::Shortcut_Row &a = rows[i - 1], &b = rows[i];
    // Rows go by title, then by label. Equal labels are allowed, since the two cursorHome rows
    // share both title and label.
    EXPECT_TRUE(a.title < b.title || (a.title == b.title && a.label <= b.label)) << a.title << " / " << b.title;
  }

  std::vector<app::Shortcut_Row> home = rows_of("cursorHome");
  ASSERT_EQ(home.size(), 2u) << "bound twice by the built-in table";
  for (const app::Shortcut_Row &r : home) {
    EXPECT_FALSE(r.user);
    EXPECT_EQ(r.label, "Home");
    EXPECT_EQ(r.title, "cursorHome") << "no title: the id stands for it";
  }
  ASSERT_FALSE(never_bound.empty());
  std::vector<app::Shortcut_Row> lone = rows_of(never_bound);
  ASSERT_EQ(lone.size(), 1u);
  // A row without a binding has -1 here, so the value must be checked before it is used as an
  // index.
  EXPECT_EQ(lone[0].binding, -1);
  EXPECT_EQ(lone[0].label, "");
  EXPECT_EQ(lone[0].when, "");
  EXPECT_EQ(lone[0].title, app::command_title(never_bound));
}

TEST_F(Shortcuts, EveryWordOfTheSearchOccursInTheRowInAnyCase) {
  // This command has no title and its clause holds the word in capitals, so the search for
  // "saveme" finds it through the clause alone and only if case is ignored.
  write(R"([ { "key": "alt+q", "command": "test.unknown", "when": "editorLangId == SAVEME" } ])");
  struct Case {
    const char *what, *search;
    std::vector<std::string> words;  // lower case, each in every row kept
    const char *kept;                // a command that stays
  } cases[] = {
      {"title, any case", "Save", {"save"}, "workbench.action.files.save"},
      {"two words", "  file   SAVE ", {"file", "save"}, "workbench.action.files.save"},
      {"key text", "ctrl+k ctrl+s", {"ctrl+k", "ctrl+s"}, "workbench.action.openGlobalKeybindings"},
      {"clause text", "saveme", {"saveme"}, "test.unknown"},
  };
  for (const Case &c : cases) {
    filter(c.search);
    std::vector<app::Shortcut_Row> rows = app::build_rows(w);
    ASSERT_FALSE(rows.empty()) << c.what;
    bool found = false;
    for (const app::Shortcut_Row &r : rows) {
      // The key text is searched besides the label. Unbound rows have none.
      std::string key = r.binding >= 0 ? w->keymap.bindings[size_t(r.binding)].key : "";
      // The spaces between the parts keep a word from matching across the end of one and the start
      // of the next.
      std::string hay = keymap::lower_case(std::string(r.title) + " " + std::string(r.command) + " " + r.label + " " +
                                           std::string(r.when) + " " + key);
      for (const std::string &word : c.words) EXPECT_NE(hay.find(word), std::string::npos) << c.what << ": " << hay;
      // The word checks alone would also pass if the search dropped rows it should keep, so one
      // expected command must be among them.
      found |= r.command == c.kept;
    }
    EXPECT_TRUE(found) << c.what;
  }
  filter("no such words anywhere");
  EXPECT_TRUE(app::build_rows(w).empty());
}

TEST_F(Shortcuts, ConflictsAreOtherBindingsOfTheChordUnlessTheClausesExcludeEachOther) {
  std::vector<app::Shortcut_Row> rows = app::build_rows(w);
  int previews = 0;
  for (const app::Shortcut_Row &r : rows) {
    if (r.binding < 0)
      continue;
    const keymap::Key_Binding &b = w->keymap.bindings[size_t(r.binding)];
    // The conflicts are indices of other bindings. Comparing them as vectors checks their order as
    // well as their content, for every bound row.
    EXPECT_EQ(std::vector<int64_t>(r.conflicts.begin(), r.conflicts.end()),
              keymap::conflicts(w->keymap, size_t(r.binding)))
        << "grouped and direct agree: " << b.key;
    // The six preview toggles and the terminal's paste.
    if (b.key == "ctrl+shift+v") {
      previews++;
      // Seven bindings share this chord and a binding does not conflict with itself, so each of
      // them lists 7 - 1 = 6.
      EXPECT_EQ(r.conflicts.size(), 6u) << r.command;
    }
    if (b.key == "ctrl+k shift+enter") {
      EXPECT_TRUE(r.conflicts.empty()) << r.command << ": a key and its negation";
    }
  }
  // Without this count the check inside the loop would pass unnoticed if no row had the chord.
  EXPECT_EQ(previews, 7);

  std::vector<app::Shortcut_Row> md = rows_of("markdown.showPreview");
  ASSERT_EQ(md.size(), 1u);
  std::string tip = app::conflict_tip(w, md[0]);
  // The tip names each other binding by its title, followed by its clause. The first line is
  // pinned by position, the SVG line may come anywhere after it.
  EXPECT_TRUE(tip.starts_with("Also bound to this key:\n  Markdown: Show Source  (when markdownPreviewFocus)\n"))
      << tip;
  EXPECT_NE(tip.find("\n  SVG: Open Preview  (when svgFile && !svgPreviewFocus)"), std::string::npos) << tip;

  // Kept between frames, found again once the key map is built again.
  write(R"([ { "key": "ctrl+shift+v", "command": "editor.action.clipboardPasteAction" } ])");
  // The user's entry makes eight bindings on the chord, so each now has seven others. The rows are
  // built again because the reload replaced the key map they index.
  md = rows_of("markdown.showPreview");
  ASSERT_EQ(md.size(), 1u);
  EXPECT_EQ(md[0].conflicts.size(), 7u) << "a binding without a clause conflicts with every one of its chord";
}

TEST_F(Shortcuts, TheRecorderWritesTheChordOfTheRecordedStrokes) {
  select("workbench.action.files.save");
  w->shortcuts.recording = true;
  press({{GLFW_KEY_K, GLFW_MOD_CONTROL}, {GLFW_KEY_S, GLFW_MOD_CONTROL}});
  EXPECT_EQ(app::recorded_keys(w), "ctrl+k ctrl+s");
  // A chord has at most two strokes. Ctrl+K and Ctrl+S filled it, so Alt+F5 replaces both, and
  // Shift+Enter then becomes its second stroke.
  press({{GLFW_KEY_F5, GLFW_MOD_ALT}});
  EXPECT_EQ(app::recorded_keys(w), "alt+f5") << "a third key starts a new chord";
  press({{GLFW_KEY_ENTER, GLFW_MOD_SHIFT}});
  EXPECT_EQ(app::recorded_keys(w), "alt+f5 shift+enter") << "Enter with a modifier is a stroke";
  press({{GLFW_KEY_ESCAPE, GLFW_MOD_CONTROL}});
  EXPECT_EQ(app::recorded_keys(w), "ctrl+escape") << "so is Escape";
  EXPECT_TRUE(w->shortcuts.recording);
  // Without a modifier Escape ends the recording instead of joining the chord.
  press({{GLFW_KEY_ESCAPE, 0}});
  EXPECT_FALSE(w->shortcuts.recording);
  EXPECT_FALSE(fs::exists(file())) << "Escape writes nothing";

  w->shortcuts.recording = true;
  // The flag is set by hand here, so strokes from the recording before are cleared by hand too.
  // Otherwise Enter might have something to confirm.
  w->shortcuts.strokes.clear();
  press({{GLFW_KEY_ENTER, 0}});
  EXPECT_FALSE(w->shortcuts.recording);
  EXPECT_FALSE(fs::exists(file())) << "Enter with nothing recorded writes nothing";

  w->shortcuts.recording = true;
  press({{GLFW_KEY_LEFT_CONTROL, GLFW_MOD_CONTROL}, {GLFW_KEY_K, GLFW_MOD_CONTROL}, {GLFW_KEY_S, GLFW_MOD_CONTROL}});
  EXPECT_EQ(app::recorded_keys(w), "ctrl+k ctrl+s") << "a modifier alone is no stroke";
  press({{GLFW_KEY_KP_ENTER, 0}});
  EXPECT_FALSE(w->shortcuts.recording) << "keypad Enter confirms too";
  // The built-in binding cannot be cut from the file, so moving it takes two entries: one with a
  // minus before the command that takes Ctrl+S away, and one that adds the new chord.
  EXPECT_EQ(read_all(file()),
            "[\n\t{ \"key\": \"ctrl+s\", \"command\": \"-workbench.action.files.save\" },\n"
            "\t{ \"key\": \"ctrl+k ctrl+s\", \"command\": \"workbench.action.files.save\" }\n]\n");
  // The test does not reload anything itself: confirming the recording has already brought the key
  // map up to date.
  EXPECT_EQ(keys_of("workbench.action.files.save"), std::vector<std::string>{"ctrl+k ctrl+s"});
}

TEST_F(Shortcuts, MovingABuiltInWritesItsRemovalAndTheNewChordKeepingTheRest) {
  // The text has comments, CRLF line ends and an indent of two spaces. The edit has to keep all of
  // it, add a comma after the old last entry and write its own entries in the same style.
  const std::string before =
      "// my keys\r\n[\r\n  // mine\r\n  { \"key\": \"ctrl+alt+x\", \"command\": \"editor.action.selectAll\" "
      "}\r\n]\r\n";
  write(before);
  select("workbench.action.files.save");
  // The stroke is placed directly in the recorder, so the Enter below has a chord to confirm.
  w->shortcuts.strokes = {platform::key_event(GLFW_KEY_S, GLFW_PRESS, GLFW_MOD_ALT).stroke};
  w->shortcuts.recording = true;
  press({{GLFW_KEY_ENTER, 0}});
  const std::string after = read_all(file());
  EXPECT_EQ(
      after,
      "// my keys\r\n[\r\n  // mine\r\n  { \"key\": \"ctrl+alt+x\", \"command\": \"editor.action.selectAll\" },\r\n"
      "  { \"key\": \"ctrl+s\", \"command\": \"-workbench.action.files.save\" },\r\n"
      "  { \"key\": \"alt+s\", \"command\": \"workbench.action.files.save\" }\r\n]\r\n");
  EXPECT_EQ(keys_of("workbench.action.files.save"), std::vector<std::string>{"alt+s"});
  std::vector<app::Shortcut_Row> save = rows_of("workbench.action.files.save");
  ASSERT_EQ(save.size(), 1u);
  EXPECT_TRUE(save[0].user);
  EXPECT_EQ(save[0].label, "Alt+S");
  EXPECT_TRUE(Alerts::seen.empty());
}

TEST_F(Shortcuts, RemovingAUserBindingCutsItsEntryAndTheBuiltInShowsAgain) {
  write(
      "[\n\t{ \"key\": \"ctrl+s\", \"command\": \"workbench.action.files.save\", \"when\": \"editorTextFocus\" },\n"
      "\t// keep me\n"
      "\t{ \"key\": \"ctrl+alt+x\", \"command\": \"editor.action.selectAll\" }\n]\n");
  ASSERT_EQ(rows_of("workbench.action.files.save").size(), 2u);
  std::vector<app::Shortcut_Row> save = rows_of("workbench.action.files.save");
  // Both rows have the same title and the label Ctrl+S, so sorting does not settle which comes
  // first. The user flag picks the right one.
  const app::Shortcut_Row &mine = save[0].user ? save[0] : save[1];
  ASSERT_TRUE(mine.user);
  EXPECT_EQ(mine.when, "editorTextFocus");
  // No chord means removal. For a user binding its own entry is cut, and no entry with a minus is
  // written, so the built-in binding applies again.
  ASSERT_TRUE(app::edit_keybindings(w, mine, std::nullopt));
  EXPECT_EQ(read_all(file()),
            "[\n\t// keep me\n\t{ \"key\": \"ctrl+alt+x\", \"command\": \"editor.action.selectAll\" }\n]\n");
  // "mine" refers into this vector and must not be used after the assignment.
  save = rows_of("workbench.action.files.save");
  ASSERT_EQ(save.size(), 1u);
  EXPECT_FALSE(save[0].user);
  EXPECT_EQ(save[0].label, "Ctrl+S");

  // Removing a built-in binding writes its removal alone.
  w->shortcuts.selected = 0;
  // The word "ctrl+a" also occurs in the user's "ctrl+alt+x", so the search can keep both rows.
  // Ctrl+A sorts first by label, which makes index 0 the built-in binding.
  filter("editor.action.selectAll ctrl+a");
  app::shortcuts_remove_selected(w);
  // The removal repeats the clause of the built-in binding as well as its key.
  EXPECT_EQ(read_all(file()),
            "[\n\t// keep me\n\t{ \"key\": \"ctrl+alt+x\", \"command\": \"editor.action.selectAll\" },\n"
            "\t{ \"key\": \"ctrl+a\", \"command\": \"-editor.action.selectAll\", \"when\": \"editorTextFocus\" }\n]\n");
}

// The reference reader of the file format, the json5 npm package, reads what every edit wrote.
TEST_F(Shortcuts, EveryFileWrittenReadsWithTheJson5Package) {
  const std::string module = std::string(ORVEX_SOURCE_DIR) + "/node_modules/json5";
  if (!fs::exists(module + "/package.json"))
    GTEST_SKIP() << "the json5 npm package is not installed (tools/bootstrap installs it)";
  // With node -e the first argument after the script is argv[1], here the package, and argv[2] is
  // the file. A parse error is thrown and ends node with a nonzero status, so 0 means the file was
  // read.
  auto reads = [&] {
    std::string command =
        "node -e \"require(process.argv[1]).parse(require('fs').readFileSync(process.argv[2], "
        "'utf8'))\" '" +
        module + "' '" + file() + "' 2>&1";
    return std::system(command.c_str()) == 0;
  };
  // The steps run in order on one file, each starting from what the last one left, up to the
  // fourth, which writes its own text. The edits are functions so that their rows are built when
  // the step runs. A failed ASSERT inside one leaves that function, not the test.
  struct Step {
    const char *what;
    std::function<void()> edit;
  } steps[] = {
      {"a built-in moved into a missing file",
       [&] { ASSERT_TRUE(app::edit_keybindings(w, rows_of("workbench.action.files.save")[0], "alt+s")); }},
      {"a chord with a clause",
       [&] { ASSERT_TRUE(app::edit_keybindings(w, rows_of("workbench.action.pinEditor")[0], "ctrl+k ctrl+\"")); }},
      {"a user binding removed",
       [&] {
         // After the first step the built-in Ctrl+S is taken away and the user's Alt+S is what is
         // left to remove.
         for (const app::Shortcut_Row &r : rows_of("workbench.action.files.save"))
           if (r.user) {
             ASSERT_TRUE(app::edit_keybindings(w, r, std::nullopt));
           }
       }},
      {"an edit of a commented file with trailing commas and CRLF",
       [&] {
         // Bare names, single quotes, a block comment and trailing commas are valid JSON5 but not
         // JSON, so the edit must find its place among them.
         write("// mine\r\n[\r\n  /* a */ { key: 'ctrl+alt+q', command: 'workbench.action.quit', },\r\n]\r\n");
         for (const app::Shortcut_Row &r : rows_of("workbench.action.quit"))
           if (r.user) {
             ASSERT_TRUE(app::edit_keybindings(w, r, "ctrl+alt+w"));
           }
       }},
      {"the last entry removed",
       [&] {
         for (const app::Shortcut_Row &r : rows_of("workbench.action.quit"))
           if (r.user) {
             ASSERT_TRUE(app::edit_keybindings(w, r, std::nullopt));
           }
       }},
  };
  for (const Step &s : steps) {
    s.edit();
    EXPECT_TRUE(reads()) << s.what << ":\n" << read_all(file());
  }
  EXPECT_TRUE(Alerts::seen.empty());
}

TEST_F(Shortcuts, TheRemovalChordIsTakenBeforeTheSearchFieldSeesIt) {
  filter("file: save");
  select("workbench.action.files.saveAs");
  // If the selected row were the first, the test could not tell a removal of the selection from a
  // removal of the first row.
  ASSERT_GT(w->shortcuts.selected, 0);
  const int64_t selected = w->shortcuts.selected;
  // Sent through app::on_key, unlike press, because the order in which the window offers a key to
  // its parts is what is tested. True means the key was taken.
  EXPECT_TRUE(app::on_key(&p, platform::key_event(GLFW_KEY_BACKSPACE, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)));
  EXPECT_STREQ(w->shortcuts.filter, "file: save");
  EXPECT_EQ(w->shortcuts.selected, selected);
  EXPECT_TRUE(keys_of("workbench.action.files.saveAs").empty());
  EXPECT_EQ(keys_of("workbench.action.files.save"), std::vector<std::string>{"ctrl+s"}) << "not the first row's";
}

TEST_F(Shortcuts, AFileWithErrorsIsNeverRewritten) {
  // The first text breaks off in the middle of an entry. The second is well formed but is an
  // object where a list of bindings is expected.
  for (const char *bad : {"[ { \"key\": ", "{ \"key\": \"ctrl+s\" }"}) {
    write(bad);
    // Cleared after the reload and before the edit, so the list compared below holds the edit's
    // alert alone.
    Alerts::seen.clear();
    select("workbench.action.files.save");
    w->shortcuts.recording = true;
    // The round before recorded Alt+S. If it were still there, the same stroke now could make a
    // chord of two.
    w->shortcuts.strokes.clear();
    press({{GLFW_KEY_S, GLFW_MOD_ALT}, {GLFW_KEY_ENTER, 0}});
    EXPECT_EQ(read_all(file()), bad);
    EXPECT_EQ(Alerts::seen, std::vector<std::string>{
                                "Could not edit keybindings.json / Fix the errors in the file first, then try again."});
    app::Tab *tab = app::active_tab(w);
    ASSERT_TRUE(tab);
    EXPECT_EQ(app::tab_path(tab), file()) << "the file is opened for the user";
  }
}

TEST_F(Shortcuts, ALinkedFileStaysALinkAndAFailedWriteIsReported) {
  std::string real = dir.write("dotfiles/keys.json", "[\n]\n");
  // Creating the link throws if the name is taken. It works because nothing has written
  // keybindings.json in this test yet.
  fs::create_symlink(real, file());
  select("workbench.action.files.save");
  ASSERT_TRUE(app::edit_keybindings(w, app::build_rows(w)[size_t(w->shortcuts.selected)], "alt+s"));
  // A save that renames a new file over the old name would turn the link into a plain file, so
  // both the link and the text of its target are checked.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_NE(read_all(real).find("alt+s"), std::string::npos);

  // A settings folder the user may not write: nothing is written, and the user is told why.
  fs::remove(file());
  // Without write permission on the folder no file can be created in it. The edit runs
  // unprivileged because root is not held to permission bits.
  chmod(cfg.c_str(), 0555);
  // The checks inside return a text instead of using EXPECT: the empty string means that all held,
  // and anything else is shown by the comparison after the call.
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    Alerts::seen.clear();
    std::vector<app::Shortcut_Row> rows = app::build_rows(w);
    if (app::edit_keybindings(w, rows[size_t(w->shortcuts.selected)], "alt+s"))
      return "the edit reported success";
    if (fs::exists(file()))
      return "a file was written";
    if (Alerts::seen.size() != 1 || !Alerts::seen[0].starts_with("Could not edit keybindings.json / ") ||
        Alerts::seen[0].find("permission") == std::string::npos)
      return "alerts: " + (Alerts::seen.empty() ? std::string("none") : Alerts::seen[0]);
    return "";
  });
  // Restored before anything else, since the next part writes into this folder.
  chmod(cfg.c_str(), 0755);
  EXPECT_EQ(failure, "");

  // A file that is there but cannot be read is never replaced by an edit of the empty text.
  dir.write("config/keybindings.json", "[ { \"key\": \"alt+q\", \"command\": \"workbench.action.quit\" } ]");
  // The file can be read by its owner alone, while the next line lets anyone create and rename
  // files in the folder. Replacing the file would therefore succeed, and what has to stop the edit
  // is the failed read.
  chmod(file().c_str(), 0600);
  chmod(cfg.c_str(), 0777);
  failure = test_support::run_unprivileged([&]() -> std::string {
    Alerts::seen.clear();
    std::vector<app::Shortcut_Row> rows = app::build_rows(w);
    if (app::edit_keybindings(w, rows[size_t(w->shortcuts.selected)], "alt+s"))
      return "the edit reported success";
    if (Alerts::seen.size() != 1 || !Alerts::seen[0].starts_with("Could not edit keybindings.json / "))
      return "alerts: " + (Alerts::seen.empty() ? std::string("none") : Alerts::seen[0]);
    return "";
  });
  chmod(cfg.c_str(), 0755);
  EXPECT_EQ(failure, "");
  // Read back with the test's own rights: the text must be the same to the byte.
  EXPECT_EQ(read_all(file()), "[ { \"key\": \"alt+q\", \"command\": \"workbench.action.quit\" } ]");
}

}
