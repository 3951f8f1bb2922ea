// The command vocabulary and the dispatcher: the two maps hold exactly the program's ids, the
// palette titles name registered commands, running a command by id on a window without a display,
// and whether a command can run now.
#include "app/commands/command_titles.h"
#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "keymap/keybindings_file.h"
#include "editor/typing.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

// Holds the program's command ids as a fixed table and checks the live registry against it in both
// directions, then the palette titles and the built-in keys that refer to those ids. The
// `Registry` tests only read the maps that `register_commands` fills. The `Window` tests add
// recording handlers to the same maps and send ids through `run_command` and `command_enabled` on
// a window built by hand. The maps are process-wide, so both fixtures fill them before a test and
// call `free_commands` after it.
struct Group {
  // Serves only to say in a failure message where a missing id should have been registered.
  const char *name;
  // The split matters: a global handler takes the window alone, an editor handler takes the window
  // and a tab, and the two kinds live in separate maps.
  std::vector<std::string> global, editor;
};

// Every id of the vocabulary, by registration procedure, global commands then editor commands.
// clang-format off
const std::vector<Group> EXPECTED = {
    {"register_commands (first block)",
     {"actions.find", "editor.action.startFindReplaceAction", "editor.action.nextMatchFindAction", "editor.action.previousMatchFindAction", "closeFindWidget", "toggleFindCaseSensitive", "toggleFindWholeWord", "toggleFindRegex", "toggleFindInSelection", "editor.action.replaceOne", "editor.action.replaceAll", "editor.action.fontZoomIn", "editor.action.fontZoomOut", "editor.action.fontZoomReset", "workbench.action.files.saveAll", "workbench.action.closeWindow"},
     {"cursorLeft", "cursorLeftSelect", "cursorRight", "cursorRightSelect", "cursorUp", "cursorUpSelect", "cursorDown", "cursorDownSelect", "cursorWordLeft", "cursorWordLeftSelect", "cursorWordEndRight", "cursorWordEndRightSelect", "cursorWordPartLeft", "cursorWordPartLeftSelect", "cursorWordPartRight", "cursorWordPartRightSelect", "cursorHome", "cursorHomeSelect", "cursorEnd", "cursorEndSelect", "cursorTop", "cursorTopSelect", "cursorBottom", "cursorBottomSelect", "cursorPageUp", "cursorPageUpSelect", "cursorPageDown", "cursorPageDownSelect", "editor.action.selectAll", "expandLineSelection", "removeSecondaryCursors", "editor.action.insertCursorAbove", "editor.action.insertCursorBelow", "editor.action.insertCursorAtEndOfEachLineSelected", "editor.action.addSelectionToNextFindMatch", "editor.action.moveSelectionToNextFindMatch", "editor.action.selectHighlights", "editor.action.changeAll", "cursorUndo", "editor.action.newline", "deleteLeft", "deleteRight", "deleteWordLeft", "deleteWordRight", "deleteAllLeft", "tab", "outdent", "editor.action.indentLines", "editor.action.outdentLines", "editor.action.moveLinesUpAction", "editor.action.moveLinesDownAction", "editor.action.copyLinesUpAction", "editor.action.copyLinesDownAction", "editor.action.deleteLines", "editor.action.insertLineAfter", "editor.action.insertLineBefore", "editor.action.commentLine", "editor.action.blockComment", "undo", "redo", "editor.action.clipboardCopyAction", "editor.action.clipboardCutAction", "editor.action.clipboardPasteAction", "editor.action.toggleWordWrap", "workbench.action.files.save", "workbench.action.files.saveAs"}},
    {"register_workspace_commands",
     {"workbench.action.files.newUntitledFile", "workbench.action.files.openFileFolder", "workbench.action.files.openFolder", "workbench.action.files.copyPathOfActiveFile", "workbench.action.files.revealActiveFileInWindows", "workbench.action.reopenWithEditor", "workbench.action.files.openFile", "workbench.action.closeActiveEditor", "workbench.action.reopenClosedEditor", "workbench.action.closeAllEditors", "workbench.action.closeOtherEditors", "workbench.action.keepEditor", "workbench.action.pinEditor", "workbench.action.unpinEditor", "workbench.action.nextEditor", "workbench.action.previousEditor", "workbench.action.splitEditor", "workbench.action.splitEditorDown", "workbench.action.focusFirstEditorGroup", "workbench.action.focusSecondEditorGroup", "workbench.action.focusThirdEditorGroup", "workbench.action.toggleSidebarVisibility", "workbench.action.toggleFullScreen", "workbench.view.explorer", "explorer.newFile", "explorer.newFolder", "renameFile", "deleteFile", "list.focusUp", "list.focusDown", "list.expand", "list.collapse", "filesExplorer.openFilePreserveFocus", "explorer.openAndPassFocus", "workbench.files.action.refreshFilesExplorer", "workbench.files.action.collapseExplorerFolders", "workbench.files.action.showActiveFileInExplorer", "workbench.action.navigateBack", "workbench.action.navigateForward"},
     {}},
    {"register_explorer_commands",
     {"explorer.openToSide", "explorer.openWith", "revealFileInOS", "openInIntegratedTerminal", "selectForCompare", "compareFiles", "files.openTimeline", "filesExplorer.cut", "filesExplorer.copy", "filesExplorer.paste", "copyFilePath", "copyRelativeFilePath"},
     {}},
    {"register_hex_commands",
     {"orvex.hexEditor.bytesPerRow8", "orvex.hexEditor.bytesPerRow16", "orvex.hexEditor.bytesPerRow32", "orvex.hexEditor.toggleDecodedText"},
     {}},
    {"register_image_commands",
     {"imagePreview.zoomIn", "imagePreview.zoomOut", "orvex.imagePreview.zoomToFit", "orvex.imagePreview.actualSize", "orvex.imagePreview.togglePlayback", "orvex.imagePreview.nextFrame", "orvex.imagePreview.previousFrame", "orvex.imagePreview.copyImage", "orvex.imagePreview.openInPreview"},
     {}},
    {"register_archive_commands",
     {"orvex.archive.cursorUp", "orvex.archive.cursorDown", "orvex.archive.cursorUpSelect", "orvex.archive.cursorDownSelect", "orvex.archive.cursorPageUp", "orvex.archive.cursorPageDown", "orvex.archive.expand", "orvex.archive.collapse", "orvex.archive.open", "orvex.archive.selectAll", "orvex.archive.clearSelection", "orvex.archive.copyPath", "orvex.archive.filter", "orvex.archive.toggleFlat", "orvex.archive.collapseAll", "orvex.archive.extractAll", "orvex.archive.extractSelected"},
     {}},
    {"register_svg_commands",
     {"orvex.svg.showPreview", "orvex.svg.showSource", "orvex.excalidraw.showPreview", "orvex.excalidraw.showSource"},
     {}},
    {"register_video_commands",
     {"orvex.videoPreview.togglePlayback", "orvex.videoPreview.seekForward", "orvex.videoPreview.seekBackward", "orvex.videoPreview.nextFrame", "orvex.videoPreview.previousFrame", "orvex.videoPreview.toggleMute", "orvex.videoPreview.toggleLoop", "orvex.videoPreview.changeSpeed", "orvex.videoPreview.zoomIn", "orvex.videoPreview.zoomOut", "orvex.videoPreview.zoomToFit", "orvex.videoPreview.actualSize", "orvex.videoPreview.openInQuickTime"},
     {}},
    {"register_markdown_commands",
     {"markdown.showPreview", "markdown.showSource"},
     {}},
    {"register_quick_open_commands",
     {"workbench.action.quickOpen", "workbench.action.showCommands", "workbench.action.gotoLine", "workbench.action.gotoSymbol"},
     {}},
    {"register_about_commands",
     {"workbench.action.showAboutDialog"},
     {}},
    {"register_update_commands",
     {"update.checkForUpdate"},
     {}},
    {"register_recent_commands",
     {"workbench.action.openRecent", "workbench.action.clearRecentFiles"},
     {}},
    {"register_window_commands",
     {"workbench.action.newWindow", "workbench.action.switchWindow"},
     {}},
    {"register_search_commands",
     {"workbench.view.search", "workbench.action.findInFiles", "workbench.action.replaceInFiles"},
     {}},
    {"register_config_commands",
     {"workbench.action.openSettings", "workbench.action.openSettingsJson", "workbench.action.openWorkspaceSettingsFile", "workbench.action.openGlobalKeybindingsFile", "workbench.action.openRawDefaultSettings"},
     {}},
    {"register_shortcuts_commands",
     {"workbench.action.openGlobalKeybindings"},
     {}},
    {"register_theme_commands",
     {"workbench.action.selectTheme", "workbench.action.selectIconTheme"},
     {}},
    {"register_language_commands",
     {"workbench.action.editor.changeLanguageMode", "orvex.configureFileAssociation"},
     {}},
    {"register_panel_commands",
     {"workbench.action.togglePanel", "workbench.actions.view.problems"},
     {}},
    {"register_git_commands",
     {"workbench.view.scm", "git.showOutput", "git.refresh", "git.commit", "git.commitStaged", "git.commitAll", "git.commitAmend", "git.commitStagedAmend", "git.commitAllAmend", "git.commitSigned", "git.commitStagedSigned", "git.commitAllSigned", "git.undoCommit", "git.rebaseAbort", "git.clone", "git.fetch", "git.pull", "git.pullRebase", "git.push", "git.publish", "git.sync", "git.checkout", "git.branch", "git.deleteBranch", "git.stageAll", "git.unstageAll", "git.cleanAll", "git.stage", "git.unstage", "git.openFile", "workbench.action.compareEditor.nextChange", "workbench.action.compareEditor.previousChange"},
     {}},
    {"register_hunk_commands",
     {},
     {"git.stageSelectedRanges", "git.unstageSelectedRanges", "git.revertSelectedRanges", "merge-conflict.accept.current", "merge-conflict.accept.incoming", "merge-conflict.accept.both"}},
    {"register_completion_commands",
     {},
     {"editor.action.triggerSuggest", "selectNextSuggestion", "selectPrevSuggestion", "selectNextPageSuggestion", "selectPrevPageSuggestion", "acceptSelectedSuggestion", "hideSuggestWidget", "editor.action.triggerParameterHints", "closeParameterHints", "jumpToNextSnippetPlaceholder", "jumpToPrevSnippetPlaceholder", "leaveSnippet"}},
    {"register_navigation_commands",
     {"workbench.action.output.toggleOutput"},
     {"editor.action.revealDefinition", "editor.action.goToTypeDefinition", "editor.action.goToImplementation", "editor.action.goToReferences", "editor.action.showHover", "editor.action.rename", "editor.action.formatDocument", "editor.action.formatSelection"}},
    {"register_code_commands",
     {"workbench.action.showAllSymbols", "orvex.toggleInlayHints", "orvex.restartLanguageServer"},
     {"editor.action.quickFix"}},
    {"register_terminal_commands",
     {"workbench.action.terminal.toggleTerminal", "workbench.action.terminal.new", "workbench.action.terminal.kill", "workbench.action.terminal.focusNext", "workbench.action.terminal.focusPrevious", "workbench.action.terminal.copySelection", "workbench.action.terminal.paste", "workbench.action.terminal.selectAll", "workbench.action.terminal.focusFind", "workbench.action.terminal.findNext", "workbench.action.terminal.findPrevious", "workbench.action.terminal.hideFind"},
     {}},
    {"register_vim_commands",
     {},
     {"vim.escape"}},
    {"register_shell_commands",
     {"workbench.action.installCommandLine", "workbench.action.uninstallCommandLine"},
     {}},
    {"register_log_commands",
     {"orvex.openLogs"},
     {}},
    {"register_database_commands",
     {"workbench.view.database", "database.addDatabase", "database.addCredential", "database.newCredential", "database.editCredential", "database.editConnection", "database.refresh", "database.collapseAll", "database.collapseQueries", "database.refreshQueries", "database.disconnect", "database.keepConnection", "database.newScript", "database.newFolder", "database.openScript", "database.open", "database.selectTop", "database.rename", "database.delete", "database.copyName", "database.copyQualifiedName", "database.copyPath", "database.revealInFinder"},
     {}},
    {"register_sql_commands",
     {"database.runStatement", "database.runScript", "database.cancel", "database.selectConnection", "database.bindConnection", "database.toggleResults", "database.results.copy", "database.results.copyWithHeaders", "database.results.selectAll", "database.results.export", "database.results.close", "database.results.cursorUp", "database.results.cursorDown", "database.results.cursorLeft", "database.results.cursorRight", "database.results.cursorUpSelect", "database.results.cursorDownSelect", "database.results.cursorLeftSelect", "database.results.cursorRightSelect"},
     {}},
    {"register_commands (closing block)",
     {"orvex.selectEditorFont"},
     {"editor.fold", "editor.unfold", "editor.foldAll", "editor.unfoldAll", "editor.action.smartSelect.expand", "editor.action.smartSelect.shrink", "editor.action.jumpToBracket", "editor.action.indentationToSpaces", "editor.action.indentationToTabs", "editor.action.trimTrailingWhitespace"}},
};
// clang-format on

// Linux's own additions: the application menu's Quit has no native menu to catch ctrl+q here;
// the explorer deletes for good on Shift+Delete as Linux file managers do.
const std::set<std::string> LINUX_ADDITIONS = {"workbench.action.quit", "deleteFilePermanently"};

// Gives each test freshly registered maps and frees them afterwards, so a handler replaced or
// added by one test does not decide the result of another.
struct Registry : ::testing::Test {
  void SetUp() override { app::register_commands(); }
  void TearDown() override { app::free_commands(); }
};

// Works in both directions: first each listed id must be in its map, then each id in a map must be
// listed. A new command therefore fails here until it is added to the table and to the counts
// below.
TEST_F(Registry, TheMapsHoldExactlyTheVocabularyAndNoIdIsInBoth) {
  std::set<std::string> global, editor;
  for (const Group &g : EXPECTED) {
    for (const std::string &id : g.global) {
      // count is used because indexing the map would insert the missing id, and the size check at
      // the end would then be wrong too.
      EXPECT_TRUE(app::commands.count(id)) << g.name << ": " << id;
      // insert reports false for an id already in the set, which catches one listed in two groups.
      EXPECT_TRUE(global.insert(id).second) << "listed twice: " << id;
    }
    for (const std::string &id : g.editor) {
      EXPECT_TRUE(app::editor_commands.count(id)) << g.name << ": " << id;
      EXPECT_TRUE(editor.insert(id).second) << "listed twice: " << id;
    }
  }
  // These totals describe the table itself, 235 + 104 = 339 ids, and guard against a row lost from
  // it by accident.
  EXPECT_EQ(global.size(), 235u);
  EXPECT_EQ(editor.size(), 104u);
  // Loops over the real map, so it finds ids that the table does not know. Ids found only on Linux
  // are allowed through their own set, and an id present in both maps would make the dispatcher's
  // choice ambiguous.
  for (const auto &[id, proc] : app::commands) {
    EXPECT_TRUE(global.count(id) || LINUX_ADDITIONS.count(id)) << "not in the vocabulary: " << id;
    EXPECT_FALSE(app::editor_commands.count(id)) << "in both maps: " << id;
  }
  for (const auto &[id, proc] : app::editor_commands) EXPECT_TRUE(editor.count(id)) << "not in the vocabulary: " << id;
  // With the two Linux additions the global map holds 235 + 2 = 237 entries.
  EXPECT_EQ(app::commands.size(), 235u + LINUX_ADDITIONS.size());
  EXPECT_EQ(app::editor_commands.size(), 104u);
}

TEST_F(Registry, EveryTitledIdIsRegisteredOnceAndTitlesSpeakLinux) {
  // Views are enough here because the title table they point into outlives the test.
  std::set<std::string_view> seen;
  int ellipses = 0;
  for (const app::Command_Title &row : app::COMMAND_TITLES) {
    // A title without a command would give the palette a row that does nothing.
    EXPECT_TRUE(app::command_exists(row.id)) << row.id;
    EXPECT_TRUE(seen.insert(row.id).second) << "two rows: " << row.id;
    EXPECT_FALSE(row.title.empty()) << row.id;
    // The last phrase is "in Preview" and not just "Preview", since titles such as "Image Preview:
    // Zoom In" are right on Linux as well.
    for (const char *mac : {"Finder", "QuickTime", "in Preview"})
      EXPECT_EQ(row.title.find(mac), std::string_view::npos) << row.id << ": " << row.title;
    // Adds one for a title that ends in the single ellipsis character. Titles that end in three
    // dots, such as "File: Save As...", are not counted, so the two spellings cannot drift
    // unnoticed.
    ellipses += row.title.ends_with("…");
  }
  EXPECT_EQ(seen.size(), 222u);
  // Of the 339 ids in the vocabulary 222 have a title, which leaves 339 - 222 = 117 without one. A
  // command added without a title needs the vocabulary total changed, not this row count.
  EXPECT_EQ(339u - seen.size(), 117u) << "ids without a row";
  EXPECT_EQ(ellipses, 3);
  // Samples of the lookup. An id without a row, such as `cursorLeft`, gives an empty title and not
  // an error.
  struct {
    const char *id, *title;
  } rows[] = {
      {"workbench.action.showCommands", "Show All Commands"},
      {"workbench.action.files.saveAs", "File: Save As..."},
      {"imagePreview.zoomIn", "Image Preview: Zoom In"},
      {"update.checkForUpdate", "Help: Check for Updates…"},
      {"workbench.action.files.revealActiveFileInWindows", "File: Reveal Active File in File Manager"},
      {"orvex.imagePreview.openInPreview", "Image Preview: Open in Image Viewer"},
      {"orvex.videoPreview.openInQuickTime", "Media: Open in Media Player"},
      {"workbench.action.installCommandLine", "Shell Command: Install 'orvex' command in PATH"},
      {"orvex.archive.cursorUp", ""},
      {"cursorLeft", ""},
  };
  for (const auto &r : rows) EXPECT_EQ(app::command_title(r.id), r.title) << r.id;
  // The first and last rows are pinned because the order of the table is part of what it promises.
  EXPECT_EQ(app::COMMAND_TITLES.front().id, "workbench.action.showCommands");
  EXPECT_EQ(app::COMMAND_TITLES.back().id, "workbench.action.uninstallCommandLine");
}

// The language features' table as the product states it: each id in its map with a body of its
// own, its built-in keys (the macOS chords beside the Linux ones) with their clauses, and its
// palette title.
TEST_F(Registry, LanguageFeatureCommandTable) {
  // One expected command: which map holds it, its keys on both systems, the clause shared by all
  // of its keys, and its title. An empty title means that the command has no row in the palette
  // table.
  struct Row {
    const char *id;
    bool editor;
    std::vector<std::pair<const char *, const char *>> keys;  // macOS chord, Linux chord
    const char *when;
    const char *title;
  };
  // The same keys serve several commands, and only the clauses separate them: escape appears in
  // three rows, for the suggestions, the parameter hints and the snippet.
  const char *suggest = "suggestWidgetVisible && editorTextFocus";
  // Excludes a visible suggestion list, so tab accepts the suggestion first and moves to the next
  // placeholder only once the list is gone.
  const char *snippet = "inSnippetMode && editorTextFocus && !suggestWidgetVisible";
  const Row rows[] = {
      {"workbench.action.togglePanel", false, {{"cmd+j", "ctrl+j"}}, "", "View: Toggle Panel Visibility"},
      {"workbench.actions.view.problems", false, {{"shift+cmd+m", "ctrl+shift+m"}}, "", "View: Show Problems"},
      {"editor.action.triggerSuggest", true, {{"ctrl+space", "ctrl+space"}}, "editorTextFocus", "Trigger Suggest"},
      {"selectNextSuggestion", true, {{"down", "down"}}, suggest, ""},
      {"selectPrevSuggestion", true, {{"up", "up"}}, suggest, ""},
      {"selectNextPageSuggestion", true, {{"pagedown", "pagedown"}}, suggest, ""},
      {"selectPrevPageSuggestion", true, {{"pageup", "pageup"}}, suggest, ""},
      {"acceptSelectedSuggestion", true, {{"enter", "enter"}, {"tab", "tab"}}, suggest, ""},
      {"hideSuggestWidget", true, {{"escape", "escape"}}, suggest, ""},
      {"editor.action.triggerParameterHints",
       true,
       {{"shift+cmd+space", "ctrl+shift+space"}},
       "editorTextFocus",
       "Trigger Parameter Hints"},
      {"closeParameterHints", true, {{"escape", "escape"}}, "parameterHintsVisible && editorTextFocus", ""},
      {"jumpToNextSnippetPlaceholder", true, {{"tab", "tab"}}, snippet, ""},
      {"jumpToPrevSnippetPlaceholder", true, {{"shift+tab", "shift+tab"}}, snippet, ""},
      {"leaveSnippet", true, {{"escape", "escape"}}, "inSnippetMode && editorTextFocus", ""},
      {"editor.action.revealDefinition", true, {{"f12", "f12"}}, "editorTextFocus", "Go to Definition"},
      {"editor.action.goToTypeDefinition", true, {}, "", "Go to Type Definition"},
      {"editor.action.goToImplementation", true, {{"cmd+f12", "ctrl+f12"}}, "editorTextFocus", "Go to Implementations"},
      {"editor.action.goToReferences", true, {{"shift+f12", "shift+f12"}}, "editorTextFocus", "Go to References"},
      {"editor.action.showHover", true, {{"cmd+k cmd+i", "ctrl+k ctrl+i"}}, "editorTextFocus", "Show or Focus Hover"},
      {"editor.action.rename", true, {{"f2", "f2"}}, "editorTextFocus", "Rename Symbol"},
      {"editor.action.formatDocument", true, {{"shift+alt+f", "alt+shift+f"}}, "editorTextFocus", "Format Document"},
      {"editor.action.formatSelection",
       true,
       {{"cmd+k cmd+f", "ctrl+k ctrl+f"}},
       "editorTextFocus",
       "Format Selection"},
      {"workbench.action.output.toggleOutput", false, {{"shift+cmd+u", "ctrl+shift+u"}}, "", "View: Toggle Output"},
      {"editor.action.quickFix", true, {{"cmd+.", "ctrl+."}}, "editorTextFocus", "Quick Fix..."},
      {"workbench.action.showAllSymbols", false, {{"cmd+t", "ctrl+t"}}, "", "Go to Symbol in Workspace..."},
      {"orvex.toggleInlayHints", false, {}, "", "Preferences: Toggle Inlay Hints"},
      {"orvex.restartLanguageServer", false, {}, "", "Language Server: Restart"},
  };
  for (const Row &r : rows) {
    // Adds the id to each failure in this iteration, since most of the checks below do not print
    // it themselves.
    SCOPED_TRACE(r.id);
    if (r.editor) {
      // The ASSERT has to come before the indexing on the next line, which would otherwise insert
      // an empty handler for a missing id and compare that.
      ASSERT_TRUE(app::editor_commands.count(r.id));
      // `not_built_editor` is the shared body of commands whose feature is absent. Finding it here
      // would mean that the id is known but does nothing.
      EXPECT_NE(app::editor_commands[r.id], &app::not_built_editor) << "a body of its own";
    } else {
      ASSERT_TRUE(app::commands.count(r.id));
      EXPECT_NE(app::commands[r.id], &app::not_built) << "a body of its own";
    }
    // Collects the keys bound to this id in the order of the bindings table. That order is
    // compared too: `acceptSelectedSuggestion` must give enter before tab.
    std::vector<std::pair<std::string, std::string>> bound;
    for (const app::Default_Binding &b : app::DEFAULT_BINDINGS)
      if (std::string_view(b.command) == r.id) {
        bound.emplace_back(b.mac_chord, b.linux_chord);
        // Runs once for each binding found, so a row without keys never has its clause compared.
        // STREQ compares the characters; a plain comparison would look at the pointers.
        EXPECT_STREQ(b.when, r.when);
      }
    // Converted to std::string pairs so that the comparison is by content. For a row with no keys
    // both lists must be empty, which also proves that the command has no built-in key.
    std::vector<std::pair<std::string, std::string>> want(r.keys.begin(), r.keys.end());
    EXPECT_EQ(bound, want);
    EXPECT_EQ(app::command_title(r.id), r.title);
  }
}

TEST_F(Registry, EveryBuiltInBindingRunsARegisteredCommand) {
  // Binding tables are plain data that refer to commands by text, so a misspelled id would compile
  // and leave a dead key. The row is counted from 1 in the message.
  for (size_t i = 0; i < app::DEFAULT_BINDING_COUNT; i++)
    EXPECT_TRUE(app::command_exists(app::DEFAULT_BINDINGS[i].command)) << "row " << i + 1;
  for (size_t i = 0; i < app::MENU_KEY_BINDING_COUNT; i++)
    EXPECT_TRUE(app::command_exists(app::MENU_KEY_BINDINGS[i].command));
  // These rows are named by their Linux chord in a failure, which is easier to find in the table
  // than an index.
  for (size_t i = 0; i < app::LINUX_KEY_BINDING_COUNT; i++)
    EXPECT_TRUE(app::command_exists(app::LINUX_KEY_BINDINGS[i].command)) << app::LINUX_KEY_BINDINGS[i].linux_chord;
  for (size_t i = 0; i < app::LINUX_EXTRA_KEY_BINDING_COUNT; i++)
    EXPECT_TRUE(app::command_exists(app::LINUX_EXTRA_KEY_BINDINGS[i].command))
        << app::LINUX_EXTRA_KEY_BINDINGS[i].linux_chord;
  // The user's key-bindings file is read with the same test.
  keymap::Keybindings file = keymap::load_keybindings(
      R"([{"key": "ctrl+1", "command": "no.such.command"}, {"key": "ctrl+2", "command": "cursorLeft"}])",
      app::command_exists);
  // Two entries go in and one diagnostic comes out: the unknown command is reported and
  // `cursorLeft` is accepted. The size is asserted first because the next line reads element 0.
  ASSERT_EQ(file.diagnostics.size(), 1u);
  EXPECT_EQ(file.diagnostics[0].message, "unknown command 'no.such.command'");
}

TEST_F(Registry, ImageZoomIdsCarryNoProductPrefix) {
  EXPECT_TRUE(app::command_exists("imagePreview.zoomIn"));
  EXPECT_TRUE(app::command_exists("imagePreview.zoomOut"));
  // Zooming in and out have the bare id, while zooming to fit has the prefixed one. A keybindings
  // file that uses the wrong form must be told so and not silently accepted.
  EXPECT_FALSE(app::command_exists("orvex.imagePreview.zoomIn"));
  EXPECT_TRUE(app::command_exists("orvex.imagePreview.zoomToFit"));
  EXPECT_FALSE(app::command_exists("cursorleft")) << "ids are case-sensitive";
  // An empty id is an ordinary unknown id, not a wildcard or an error.
  EXPECT_FALSE(app::command_exists(""));
}

// A window without a display: its platform record counts activity stamps.
struct Window : ::testing::Test {
  // Its `last_activity` starts at zero and `paused` can be set by a test; together they show
  // whether the dispatcher treated a call as activity.
  platform::Platform_Window p;
  app::App_Window w;
  // Refers into `w`, so `w` has to be declared before it.
  app::Workspace &ws = w.workspace;
  // The recorders are static because the handlers put into the maps are lambdas without captures
  // and cannot reach the fixture object.
  static inline std::vector<app::Tab *> targets;
  // The tab handed to the editor handler, kept apart from `targets` because for a diff it may be
  // the inner tab.
  static inline std::vector<app::Tab *> acted_on;

  void SetUp() override {
    app::register_commands();
    app::workspace_init(ws);
    // The window and its platform record point at each other, as the dispatcher needs to get from
    // the window to the record it stamps.
    p.user = &w;
    w.platform = &p;
    // Static lists keep their contents from one test to the next, so they are emptied before each.
    targets.clear();
    acted_on.clear();
    // Records the target as it stands during the call. Looking at it after `run_command` returns
    // would show only null.
    app::commands["test.global"] = [](app::App_Window *w) { targets.push_back(w->workspace.target); };
    app::editor_commands["test.editor"] = [](app::App_Window *w, app::Tab *t) {
      targets.push_back(w->workspace.target);
      acted_on.push_back(t);
    };
  }
  // The recent lists live in the shared application state and not in this window, so a path pushed
  // by one test would enable the clear command in the next.
  void TearDown() override {
    app::workspace_destroy(ws);
    app::free_commands();
    app::shared.recent_files.clear();
    app::shared.recent_folders.clear();
  }
  // Builds a tab from text alone: the tab is created, bound to a new document with no file path,
  // and then placed in the active group. `preview` makes it the kind of tab that becomes permanent
  // once it is edited.
  app::Tab *open(const char *text, bool preview = false) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, app::document_new(ws, text));
    app::place_tab(ws, ws.active, t, preview);
    return t;
  }
  // Zero stands for no stamp since SetUp, or since a test last reset it.
  bool stamped() { return p.last_activity != 0; }
};

TEST_F(Window, UnknownIdsAndEditorCommandsWithoutATabRunNothingAndStampNothing) {
  // Set by hand to show the other side effect of a command that runs, which is to wake a paused
  // window.
  p.paused = true;
  app::run_command(&w, "no.such.command");
  // The id exists, but there is no tab for the handler to act on, so this must be as inert as an
  // unknown id.
  app::run_command(&w, "test.editor");
  EXPECT_TRUE(acted_on.empty());
  EXPECT_FALSE(stamped());
  EXPECT_TRUE(p.paused);
  // The question about an unknown id is answered with false; the caller need not test that the
  // command exists first.
  EXPECT_FALSE(app::command_enabled(&w, "no.such.command"));

  app::run_command(&w, "test.global");
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], nullptr) << "a global command without a tab runs with no target";
  EXPECT_TRUE(stamped());
  EXPECT_FALSE(p.paused) << "the window draws the command's effect";
}

TEST_F(Window, TheTargetIsSetForExactlyOneHandlerCall) {
  app::Tab *t = open("x");
  app::run_command(&w, "test.global");
  app::run_command(&w, "test.editor");
  // Both kinds of command see the active tab as their target, the global one too, although it does
  // not receive a tab as an argument.
  EXPECT_EQ(targets, (std::vector<app::Tab *>{t, t}));
  EXPECT_EQ(ws.target, nullptr);
  // A handler that runs another command keeps its own target for the rest of its work.
  app::commands["test.nested"] = [](app::App_Window *w) {
    // The inner call sets a target of its own and must put the outer one back. If it reset the
    // target to null on its way out, the second recorded entry would be null instead of `t`.
    app::run_command(w, "test.editor");
    targets.push_back(w->workspace.target);
  };
  targets.clear();
  app::run_command(&w, "test.nested");
  EXPECT_EQ(targets, (std::vector<app::Tab *>{t, t}));
  // Once the outermost command has returned the target is cleared again, so later code cannot act
  // on a tab from an earlier command.
  EXPECT_EQ(ws.target, nullptr);
}

TEST_F(Window, EditorCommandsActOnTheDiffSideThatWasClickedLast) {
  app::Tab *t = open("x");
  // A plain local tab serves as the right-hand editor, since the handler records only its address.
  app::Tab inner;
  t->viewer = app::Viewer::Diff;
  t->inner = &inner;
  app::run_command(&w, "test.editor");
  // The flag picks the side: the first run, with the flag false, gave the outer tab, and this one
  // gives `inner`.
  t->diff_shows_inner = true;
  app::run_command(&w, "test.editor");
  // The flag still asks for the inner side, but there is none. The command must not fall back to
  // the outer tab, which would edit the side the user is not in.
  t->inner = nullptr;
  // The two earlier runs left a stamp, so it is cleared for the check that the third run leaves
  // none.
  p.last_activity = 0;
  app::run_command(&w, "test.editor");
  EXPECT_EQ(acted_on, (std::vector<app::Tab *>{t, &inner})) << "no right-hand editor: nothing runs";
  EXPECT_FALSE(stamped());
  // The viewer was changed by hand on a tab that `open` made as text, so it is put back before
  // TearDown hands the tab to `workspace_destroy`.
  t->viewer = app::Viewer::Text;
}

TEST_F(Window, EditingAPreviewKeepsItMovingTheCursorDoesNot) {
  app::Tab *t = open("abc", true);
  // Moves the cursor from column 0 to 1 and changes no text, so the tab stays a preview.
  app::run_command(&w, "cursorRight");
  EXPECT_TRUE(t->preview);
  // The new line goes after the whole line and not at the cursor: from column 1 of "abc" the text
  // becomes "abc\n" and not "a\nbc".
  app::run_command(&w, "editor.action.insertLineAfter");
  EXPECT_FALSE(t->preview);
  EXPECT_EQ(text::to_string(t->document->buffer->root), "abc\n");
  // A command that closes its own tab: nothing reads the tab afterwards (the sanitizer run sees it).
  app::editor_commands["test.close"] = [](app::App_Window *w, app::Tab *t) {
    editor::type_text(t->editor, "!");
    // Index 0 is the only tab of the active group, which is the very tab this handler was given.
    // The dispatcher therefore has to finish its preview bookkeeping without touching that tab
    // once the handler returns.
    app::close_tab(w->workspace, w->workspace.active, 0);
  };
  app::run_command(&w, "test.close");
  EXPECT_TRUE(ws.active->group->tabs.empty());
}

TEST_F(Window, CommandsOfFeaturesNotInTheProgramAreKnownDisabledAndDoNothing) {
  app::Tab *t = open("abc");
  // One id from each of several features. Being known and being enabled are separate questions:
  // bindings and titles may name these ids, while menus can show them as unavailable.
  for (const char *id : {"git.checkout", "orvex.archive.open", "markdown.showPreview", "imagePreview.zoomOut",
                         "orvex.svg.showPreview"}) {
    EXPECT_TRUE(app::command_exists(id)) << id;
    EXPECT_FALSE(app::command_enabled(&w, id)) << id;
    app::run_command(&w, id);
  }
  EXPECT_EQ(text::to_string(t->document->buffer->root), "abc");
  // Contrast for the loop above: with the same tab open, commands that have real bodies are
  // enabled.
  EXPECT_TRUE(app::command_enabled(&w, "cursorLeft"));
  EXPECT_TRUE(app::command_enabled(&w, "workbench.action.files.newUntitledFile"));
}

// The rules of `command_enabled`, tried on ids registered as if their features were built.
TEST_F(Window, EnabledFollowsTheRulesInOrder) {
  // Replaces the shared placeholder bodies with empty handlers. While a placeholder is registered
  // the command counts as disabled whatever the tab is, and the rules below it would not be
  // reached.
  for (const char *id :
       {"git.showOutput", "git.pull", "git.clone", "imagePreview.zoomIn", "orvex.imagePreview.zoomToFit",
        "orvex.videoPreview.seekForward", "actions.find", "editor.action.nextMatchFindAction"})
    app::commands[id] = [](app::App_Window *) {};
  // One question to `command_enabled`: the id, the kind of the single open tab, and the expected
  // answer.
  struct Row {
    const char *what;
    const char *id;
    app::Viewer viewer;  // of the one tab; Search_Results stands for "no tab"
    bool expected;
  };
  using V = app::Viewer;
  // The pairs differ in one condition at a time. For example `imagePreview.zoomIn` is asked for on
  // a picture and on text, so a wrong answer points to the viewer rule. The window has no folder
  // and no repository throughout, which is why pulling is refused while cloning is allowed.
  const Row rows[] = {
      {"git output needs no repository", "git.showOutput", V::Search_Results, true},
      {"other git commands need one", "git.pull", V::Text, false},
      {"clone runs while no folder is open", "git.clone", V::Search_Results, true},
      {"image zoom by substring", "imagePreview.zoomIn", V::Image, true},
      {"image zoom on text", "imagePreview.zoomIn", V::Text, false},
      {"prefixed image command alike", "orvex.imagePreview.zoomToFit", V::Image, true},
      {"media commands on a clip", "orvex.videoPreview.seekForward", V::Video, true},
      {"media commands on text", "orvex.videoPreview.seekForward", V::Text, false},
      {"find on text", "actions.find", V::Text, true},
      {"find on a clip", "actions.find", V::Video, false},
      {"find on a picture", "editor.action.nextMatchFindAction", V::Image, false},
      {"find without a tab", "actions.find", V::Search_Results, false},
      {"closing needs a tab", "workbench.action.closeActiveEditor", V::Search_Results, false},
      {"closing a tab", "workbench.action.closeActiveEditor", V::Text, true},
      {"splitting a tab", "workbench.action.splitEditorDown", V::Text, true},
      {"an editor command needs a tab", "cursorLeft", V::Search_Results, false},
      {"a global command needs none", "workbench.action.toggleSidebarVisibility", V::Search_Results, true},
      {"the update check says when updates are off", "update.checkForUpdate", V::Search_Results, true},
      {"untitled has no path to copy", "workbench.action.files.copyPathOfActiveFile", V::Text, false},
      {"a viewer's path can be copied", "workbench.action.files.copyPathOfActiveFile", V::Hex, true},
      {"open a picture in the viewer", "orvex.imagePreview.openInPreview", V::Image, true},
      {"not a picture", "orvex.imagePreview.openInPreview", V::Text, false},
  };
  for (const Row &r : rows) {
    app::Tab *t = nullptr;
    if (r.viewer != V::Search_Results) {
      t = open("");
      // Only the viewer kind and its path are set; no picture or clip is loaded. The answer must
      // follow from these fields alone.
      t->viewer = r.viewer;
      if (r.viewer != V::Text)
        t->viewer_path = "/tmp/file";
    }
    EXPECT_EQ(app::command_enabled(&w, r.id), r.expected) << r.what;
    if (t) {
      // Put back to text before closing, because nothing that belongs to the other viewer was ever
      // built for this tab.
      t->viewer = V::Text;
      // Closing by the tab's own index returns the window to having no tab, so the next row does
      // not see this one.
      app::close_tab(ws, ws.active, app::tab_location(ws, t).index);
    }
  }
}

TEST_F(Window, SaveIsEnabledForChangesUntitledTextAndFilesChangedOnDisk) {
  const char *save = "workbench.action.files.save";
  EXPECT_FALSE(app::command_enabled(&w, save)) << "no tab";
  app::Tab *untitled = open("");
  // Untitled text has no file to match, so saving is offered even while it is empty.
  EXPECT_TRUE(app::command_enabled(&w, save)) << "untitled, no changes";
  // Saving all follows a different rule: an empty untitled tab has nothing to save, and typing one
  // character below changes that.
  EXPECT_FALSE(app::command_enabled(&w, "workbench.action.files.saveAll"));
  editor::type_text(untitled->editor, "x");
  EXPECT_TRUE(app::command_enabled(&w, "workbench.action.files.saveAll"));
  // Empties the untitled document again before the second tab is opened for the rest of the test.
  app::document_set_text(untitled->document, "");

  // The process id keeps runs at the same time from sharing a folder.
  fs::path dir = fs::temp_directory_path() / ("orvex-enabled-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "a.txt").string();
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // `document_open` reads it.
  std::ofstream(path) << "one";
  app::Document_Opened opened = app::document_open(ws, path);
  // Opening gives a null document on failure, and binding one to the tab would make no sense, so
  // the test stops here.
  ASSERT_NE(opened.document, nullptr);
  app::Tab *t = app::tab_new(ws);
  app::tab_bind(t, opened.document);
  app::place_tab(ws, ws.active, t, false);
  EXPECT_FALSE(app::command_enabled(&w, save)) << "matches its file";
  editor::type_text(t->editor, "x");
  EXPECT_TRUE(app::command_enabled(&w, save)) << "modified";
  // Undoing brings the text back to what the file held. Without this the next check would pass
  // because of the edit and say nothing about the disk.
  editor::undo(t->editor);
  EXPECT_FALSE(app::document_modified(t->document));
  // The new contents differ in length as well as in text, 15 bytes after 3, while the document in
  // memory is untouched.
  std::ofstream(path) << "changed on disk";
  EXPECT_TRUE(app::command_enabled(&w, save)) << "the file changed on disk";
  fs::remove_all(dir);
}

TEST_F(Window, HistoryClosedAndRecentListsEnableTheirCommands) {
  EXPECT_FALSE(app::command_enabled(&w, "workbench.action.navigateBack"));
  EXPECT_FALSE(app::command_enabled(&w, "workbench.action.navigateForward"));
  w.history.entries = {{"/a", 0}, {"/b", 0}, {"/c", 0}};
  // Standing on the middle of three entries there is one on each side: 0 to go back to and 2 to go
  // forward to.
  w.history.index = 1;
  EXPECT_TRUE(app::command_enabled(&w, "workbench.action.navigateBack"));
  EXPECT_TRUE(app::command_enabled(&w, "workbench.action.navigateForward"));
  // Index 2 is the last of three, so nothing is left ahead and only forward is refused.
  w.history.index = 2;
  EXPECT_FALSE(app::command_enabled(&w, "workbench.action.navigateForward"));

  EXPECT_FALSE(app::command_enabled(&w, "workbench.action.reopenClosedEditor"));
  // The list of closed files belongs to the window, unlike the recent files below, which all
  // windows share.
  w.closed.push_back("/a");
  EXPECT_TRUE(app::command_enabled(&w, "workbench.action.reopenClosedEditor"));

  EXPECT_FALSE(app::command_enabled(&w, "workbench.action.clearRecentFiles"));
  // Pushed into shared state; TearDown empties it again.
  app::shared.recent_files.push_back("/a");
  EXPECT_TRUE(app::command_enabled(&w, "workbench.action.clearRecentFiles"));
}

TEST_F(Window, TipsShowTheCommandsBindingEvenWhenItsClauseDoesNotHold) {
  // With no key bound the tip is the bare label, without empty parentheses.
  EXPECT_EQ(app::command_tip(&w, "Save", "workbench.action.files.save"), "Save");
  ASSERT_TRUE(keymap::bind(w.keymap, "ctrl+s", "workbench.action.files.save", "editorTextFocus"));
  // Bound later than ctrl+s, so this is the key that the tip shows, although its clause names a
  // context that is not set. A two-step chord is written with a blank between its steps.
  ASSERT_TRUE(keymap::bind(w.keymap, "ctrl+k s", "workbench.action.files.save", "neverSet"));
  EXPECT_EQ(app::command_tip(&w, "Save", "workbench.action.files.save"), "Save (Ctrl+K S)");
  // The bindings were added to this window's own keymap, which TearDown does not release.
  keymap::destroy(w.keymap);
}

}
