// The built-in key bindings: each row's command, the chord of the macOS table it comes from, the
// chord Orvex binds on Linux, and the clause. Ctrl is the primary modifier here: cmd became ctrl,
// the text-editing chords are the Linux ones, and rows that would then collide with a row the
// macOS table binds with ctrl, or take a chord the desktop keeps (Super+anything, ctrl+alt+t,
// ctrl+alt+arrows, alt+tab, alt+f4), use the chord Linux editors use. Every such row says why.
#include "app/commands/default_bindings.h"

#include "app/commands/commands.h"

#include "base/assert.h"
#include "keymap/keybindings_file.h"

namespace app {

// clang-format off
const Default_Binding DEFAULT_BINDINGS[DEFAULT_BINDING_COUNT] = {
    // command                                            macOS chord              Linux chord            clause
    {"cursorLeft",                                        "left",                  "left",                "editorTextFocus"},
    {"cursorLeftSelect",                                  "shift+left",            "shift+left",          "editorTextFocus"},
    {"cursorRight",                                       "right",                 "right",               "editorTextFocus"},
    {"cursorRightSelect",                                 "shift+right",           "shift+right",         "editorTextFocus"},
    {"cursorUp",                                          "up",                    "up",                  "editorTextFocus"},
    {"cursorUpSelect",                                    "shift+up",              "shift+up",            "editorTextFocus"},
    {"cursorDown",                                        "down",                  "down",                "editorTextFocus"},
    {"cursorDownSelect",                                  "shift+down",            "shift+down",          "editorTextFocus"},
    // 9: word moves are ctrl+arrows on Linux
    {"cursorWordLeft",                                    "alt+left",              "ctrl+left",           "editorTextFocus"},
    // 10: word moves are ctrl+arrows on Linux
    {"cursorWordLeftSelect",                              "shift+alt+left",        "ctrl+shift+left",     "editorTextFocus"},
    // 11: word moves are ctrl+arrows on Linux
    {"cursorWordEndRight",                                "alt+right",             "ctrl+right",          "editorTextFocus"},
    // 12: word moves are ctrl+arrows on Linux
    {"cursorWordEndRightSelect",                          "shift+alt+right",       "ctrl+shift+right",    "editorTextFocus"},
    // 13: ctrl+alt+arrows switch workspaces; alt+arrows are free once word moves take ctrl
    {"cursorWordPartLeft",                                "ctrl+alt+left",         "alt+left",            "editorTextFocus"},
    // 14: as row 13
    {"cursorWordPartLeftSelect",                          "ctrl+shift+alt+left",   "alt+shift+left",      "editorTextFocus"},
    // 15: as row 13
    {"cursorWordPartRight",                               "ctrl+alt+right",        "alt+right",           "editorTextFocus"},
    // 16: as row 13
    {"cursorWordPartRightSelect",                         "ctrl+shift+alt+right",  "alt+shift+right",     "editorTextFocus"},
    // 17: line start is home only (ctrl+left moves by words)
    {"cursorHome",                                        "cmd+left",              "home",                "editorTextFocus"},
    // 18: as row 17
    {"cursorHomeSelect",                                  "shift+cmd+left",        "shift+home",          "editorTextFocus"},
    {"cursorHome",                                        "home",                  "home",                "editorTextFocus"},
    {"cursorHomeSelect",                                  "shift+home",            "shift+home",          "editorTextFocus"},
    // 21: line end is end only (ctrl+right moves by words)
    {"cursorEnd",                                         "cmd+right",             "end",                 "editorTextFocus"},
    // 22: as row 21
    {"cursorEndSelect",                                   "shift+cmd+right",       "shift+end",           "editorTextFocus"},
    {"cursorEnd",                                         "end",                   "end",                 "editorTextFocus"},
    {"cursorEndSelect",                                   "shift+end",             "shift+end",           "editorTextFocus"},
    // 25: text start is ctrl+home
    {"cursorTop",                                         "cmd+up",                "ctrl+home",           "editorTextFocus"},
    // 26: as row 25
    {"cursorTopSelect",                                   "shift+cmd+up",          "ctrl+shift+home",     "editorTextFocus"},
    // 27: text end is ctrl+end
    {"cursorBottom",                                      "cmd+down",              "ctrl+end",            "editorTextFocus"},
    // 28: as row 27
    {"cursorBottomSelect",                                "shift+cmd+down",        "ctrl+shift+end",      "editorTextFocus"},
    {"cursorPageUp",                                      "pageup",                "pageup",              "editorTextFocus"},
    {"cursorPageUpSelect",                                "shift+pageup",          "shift+pageup",        "editorTextFocus"},
    {"cursorPageDown",                                    "pagedown",              "pagedown",            "editorTextFocus"},
    {"cursorPageDownSelect",                              "shift+pagedown",        "shift+pagedown",      "editorTextFocus"},
    {"editor.action.selectAll",                           "cmd+a",                 "ctrl+a",              "editorTextFocus"},
    {"expandLineSelection",                               "cmd+l",                 "ctrl+l",              "editorTextFocus"},
    {"removeSecondaryCursors",                            "escape",                "escape",              "editorTextFocus"},
    // 36: ctrl+alt+arrows switch workspaces
    {"editor.action.insertCursorAbove",                   "alt+cmd+up",            "ctrl+shift+up",       "editorTextFocus"},
    // 37: ctrl+alt+arrows switch workspaces
    {"editor.action.insertCursorBelow",                   "alt+cmd+down",          "ctrl+shift+down",     "editorTextFocus"},
    {"editor.action.insertCursorAtEndOfEachLineSelected", "shift+alt+i",           "alt+shift+i",         "editorTextFocus"},
    {"editor.action.addSelectionToNextFindMatch",         "cmd+d",                 "ctrl+d",              "editorTextFocus"},
    {"editor.action.moveSelectionToNextFindMatch",        "cmd+k cmd+d",           "ctrl+k ctrl+d",       "editorTextFocus"},
    {"editor.action.selectHighlights",                    "shift+cmd+l",           "ctrl+shift+l",        "editorTextFocus"},
    {"editor.action.changeAll",                           "cmd+f2",                "ctrl+f2",             "editorTextFocus"},
    {"cursorUndo",                                        "cmd+u",                 "ctrl+u",              "editorTextFocus"},
    {"editor.action.newline",                             "enter",                 "enter",               "editorTextFocus"},
    {"deleteLeft",                                        "backspace",             "backspace",           "editorTextFocus"},
    {"deleteLeft",                                        "shift+backspace",       "shift+backspace",     "editorTextFocus"},
    {"deleteRight",                                       "delete",                "delete",              "editorTextFocus"},
    // 48: word deletes are ctrl+backspace/delete on Linux
    {"deleteWordLeft",                                    "alt+backspace",         "ctrl+backspace",      "editorTextFocus"},
    // 49: word deletes are ctrl+backspace/delete on Linux
    {"deleteWordRight",                                   "alt+delete",            "ctrl+delete",         "editorTextFocus"},
    // 50: ctrl+backspace deletes a word
    {"deleteAllLeft",                                     "cmd+backspace",         "ctrl+shift+backspace", "editorTextFocus"},
    {"tab",                                               "tab",                   "tab",                 "editorTextFocus"},
    {"outdent",                                           "shift+tab",             "shift+tab",           "editorTextFocus"},
    {"editor.action.indentLines",                         "cmd+]",                 "ctrl+]",              "editorTextFocus"},
    // 54: ctrl+[ as Linux editors have it (ctrl+shift+i is their Format Document); the modal
    // engine's escape (row 210) comes later and takes ctrl+[ while its clause holds
    {"editor.action.outdentLines",                        "cmd+[",                 "ctrl+[",              "editorTextFocus"},
    {"editor.action.moveLinesUpAction",                   "alt+up",                "alt+up",              "editorTextFocus"},
    {"editor.action.moveLinesDownAction",                 "alt+down",              "alt+down",            "editorTextFocus"},
    {"editor.action.copyLinesUpAction",                   "shift+alt+up",          "alt+shift+up",        "editorTextFocus"},
    {"editor.action.copyLinesDownAction",                 "shift+alt+down",        "alt+shift+down",      "editorTextFocus"},
    {"editor.action.deleteLines",                         "shift+cmd+k",           "ctrl+shift+k",        "editorTextFocus"},
    {"editor.action.insertLineAfter",                     "cmd+enter",             "ctrl+enter",          "editorTextFocus"},
    {"editor.action.insertLineBefore",                    "shift+cmd+enter",       "ctrl+shift+enter",    "editorTextFocus"},
    {"editor.action.commentLine",                         "cmd+/",                 "ctrl+/",              "editorTextFocus"},
    {"editor.action.blockComment",                        "shift+alt+a",           "alt+shift+a",         "editorTextFocus"},
    {"undo",                                              "cmd+z",                 "ctrl+z",              ""},
    {"redo",                                              "shift+cmd+z",           "ctrl+shift+z",        ""},
    {"editor.action.clipboardCutAction",                  "cmd+x",                 "ctrl+x",              "editorTextFocus"},
    {"editor.action.clipboardCopyAction",                 "cmd+c",                 "ctrl+c",              "editorTextFocus"},
    {"editor.action.clipboardPasteAction",                "cmd+v",                 "ctrl+v",              "editorTextFocus"},
    {"editor.action.selectAll",                           "cmd+a",                 "ctrl+a",              "markdownPreviewFocus && editorFocus && !findInputFocus"},
    {"editor.action.clipboardCopyAction",                 "cmd+c",                 "ctrl+c",              "markdownPreviewFocus && editorFocus && !findInputFocus"},
    {"actions.find",                                      "cmd+f",                 "ctrl+f",              ""},
    // 72: replace is ctrl+h in Linux editors
    {"editor.action.startFindReplaceAction",              "alt+cmd+f",             "ctrl+h",              ""},
    // 73: ctrl+g goes to a line (row 126); find next is F3
    {"editor.action.nextMatchFindAction",                 "cmd+g",                 "f3",                  ""},
    // 74: ctrl+shift+g shows source control (row 133); find previous is shift+F3
    {"editor.action.previousMatchFindAction",             "shift+cmd+g",           "shift+f3",            ""},
    {"closeFindWidget",                                   "escape",                "escape",              "findWidgetVisible && !editorTextFocus"},
    {"closeFindWidget",                                   "escape",                "escape",              "findWidgetVisible && editorTextFocus && !editorHasMultipleSelections"},
    {"toggleFindCaseSensitive",                           "alt+cmd+c",             "ctrl+alt+c",          "findWidgetVisible"},
    {"toggleFindWholeWord",                               "alt+cmd+w",             "ctrl+alt+w",          "findWidgetVisible"},
    {"toggleFindRegex",                                   "alt+cmd+r",             "ctrl+alt+r",          "findWidgetVisible"},
    {"toggleFindInSelection",                             "alt+cmd+l",             "ctrl+alt+l",          "findWidgetVisible"},
    {"editor.action.replaceOne",                          "shift+cmd+1",           "ctrl+shift+1",        "findWidgetVisible"},
    {"editor.action.replaceAll",                          "alt+cmd+enter",         "ctrl+alt+enter",      "findWidgetVisible"},
    {"editor.action.toggleWordWrap",                      "alt+z",                 "alt+z",               ""},
    {"editor.action.fontZoomIn",                          "cmd+=",                 "ctrl+=",              ""},
    {"editor.action.fontZoomOut",                         "cmd+-",                 "ctrl+-",              ""},
    {"editor.action.fontZoomReset",                       "cmd+0",                 "ctrl+0",              ""},
    {"workbench.action.files.save",                       "cmd+s",                 "ctrl+s",              ""},
    {"workbench.action.files.saveAs",                     "shift+cmd+s",           "ctrl+shift+s",        ""},
    {"workbench.action.files.saveAll",                    "alt+cmd+s",             "ctrl+alt+s",          ""},
    {"markdown.showPreview",                              "shift+cmd+v",           "ctrl+shift+v",        "editorLangId == markdown && !markdownPreviewFocus"},
    {"markdown.showSource",                               "shift+cmd+v",           "ctrl+shift+v",        "markdownPreviewFocus"},
    {"orvex.svg.showPreview",                             "shift+cmd+v",           "ctrl+shift+v",        "svgFile && !svgPreviewFocus"},
    {"orvex.svg.showSource",                              "shift+cmd+v",           "ctrl+shift+v",        "svgFile && svgPreviewFocus"},
    {"orvex.excalidraw.showPreview",                      "shift+cmd+v",           "ctrl+shift+v",        "excalidrawFile && !svgPreviewFocus"},
    {"orvex.excalidraw.showSource",                       "shift+cmd+v",           "ctrl+shift+v",        "excalidrawFile && svgPreviewFocus"},
    {"workbench.action.files.newUntitledFile",            "cmd+n",                 "ctrl+n",              ""},
    {"workbench.action.files.openFileFolder",             "cmd+o",                 "ctrl+o",              ""},
    {"workbench.action.closeActiveEditor",                "cmd+w",                 "ctrl+w",              ""},
    {"workbench.action.closeWindow",                      "shift+cmd+w",           "ctrl+shift+w",        ""},
    {"workbench.action.reopenClosedEditor",               "shift+cmd+t",           "ctrl+shift+t",        ""},
    {"workbench.action.newWindow",                        "shift+cmd+n",           "ctrl+shift+n",        ""},
    // 102: ctrl+w closes the editor (row 98)
    {"workbench.action.switchWindow",                     "ctrl+w",                "alt+shift+w",         ""},
    {"workbench.action.closeAllEditors",                  "cmd+k cmd+w",           "ctrl+k ctrl+w",       ""},
    // 104: ctrl+alt+t opens the desktop's terminal
    {"workbench.action.closeOtherEditors",                "alt+cmd+t",             "ctrl+alt+shift+t",    ""},
    {"workbench.action.keepEditor",                       "cmd+k enter",           "ctrl+k enter",        ""},
    {"workbench.action.pinEditor",                        "cmd+k shift+enter",     "ctrl+k shift+enter",  "!activeEditorIsPinned"},
    {"workbench.action.unpinEditor",                      "cmd+k shift+enter",     "ctrl+k shift+enter",  "activeEditorIsPinned"},
    {"workbench.action.nextEditor",                       "ctrl+pagedown",         "ctrl+pagedown",       ""},
    {"workbench.action.previousEditor",                   "ctrl+pageup",           "ctrl+pageup",         ""},
    {"workbench.action.nextEditor",                       "shift+cmd+]",           "ctrl+shift+]",        ""},
    {"workbench.action.previousEditor",                   "shift+cmd+[",           "ctrl+shift+[",        ""},
    // 112: ctrl+alt+arrows switch workspaces
    {"workbench.action.nextEditor",                       "alt+cmd+right",         "ctrl+alt+pagedown",   ""},
    // 113: ctrl+alt+arrows switch workspaces
    {"workbench.action.previousEditor",                   "alt+cmd+left",          "ctrl+alt+pageup",     ""},
    {"workbench.action.splitEditor",                      "cmd+\\",                "ctrl+\\",             ""},
    {"workbench.action.splitEditorDown",                  "cmd+k cmd+\\",          "ctrl+k ctrl+\\",      ""},
    {"workbench.action.focusFirstEditorGroup",            "cmd+1",                 "ctrl+1",              ""},
    {"workbench.action.focusSecondEditorGroup",           "cmd+2",                 "ctrl+2",              ""},
    {"workbench.action.focusThirdEditorGroup",            "cmd+3",                 "ctrl+3",              ""},
    {"workbench.action.openSettings",                     "cmd+,",                 "ctrl+,",              ""},
    {"workbench.action.openGlobalKeybindings",            "cmd+k cmd+s",           "ctrl+k ctrl+s",       ""},
    {"workbench.action.selectTheme",                      "cmd+k cmd+t",           "ctrl+k ctrl+t",       ""},
    {"workbench.action.editor.changeLanguageMode",        "cmd+k m",               "ctrl+k m",            ""},
    {"workbench.action.quickOpen",                        "cmd+p",                 "ctrl+p",              ""},
    {"workbench.action.showCommands",                     "f1",                    "f1",                  ""},
    {"workbench.action.showCommands",                     "shift+cmd+p",           "ctrl+shift+p",        ""},
    {"workbench.action.gotoLine",                         "ctrl+g",                "ctrl+g",              ""},
    {"workbench.action.gotoSymbol",                       "shift+cmd+o",           "ctrl+shift+o",        ""},
    {"workbench.action.toggleSidebarVisibility",          "cmd+b",                 "ctrl+b",              ""},
    {"workbench.action.togglePanel",                      "cmd+j",                 "ctrl+j",              ""},
    {"workbench.actions.view.problems",                   "shift+cmd+m",           "ctrl+shift+m",        ""},
    // 131: full screen is F11 on Linux (ctrl+f finds)
    {"workbench.action.toggleFullScreen",                 "ctrl+cmd+f",            "f11",                 ""},
    {"workbench.view.explorer",                           "shift+cmd+e",           "ctrl+shift+e",        ""},
    {"workbench.view.scm",                                "ctrl+shift+g",          "ctrl+shift+g",        ""},
    {"git.commit",                                        "cmd+enter",             "ctrl+enter",          "scmInputFocus"},
    {"workbench.action.compareEditor.nextChange",         "alt+f5",                "alt+f5",              "textCompareEditorVisible"},
    {"workbench.action.compareEditor.previousChange",     "shift+alt+f5",          "alt+shift+f5",        "textCompareEditorVisible"},
    {"workbench.action.findInFiles",                      "shift+cmd+f",           "ctrl+shift+f",        ""},
    {"workbench.action.replaceInFiles",                   "shift+cmd+h",           "ctrl+shift+h",        ""},
    {"list.focusUp",                                      "up",                    "up",                  "filesExplorerFocus"},
    {"list.focusDown",                                    "down",                  "down",                "filesExplorerFocus"},
    {"list.expand",                                       "right",                 "right",               "filesExplorerFocus"},
    {"list.collapse",                                     "left",                  "left",                "filesExplorerFocus"},
    {"filesExplorer.openFilePreserveFocus",               "space",                 "space",               "filesExplorerFocus"},
    // 192: Linux file managers and editors rename with F2; Enter opens (a row below)
    {"renameFile",                                        "enter",                 "f2",                  "filesExplorerFocus"},
    {"explorer.openAndPassFocus",                         "cmd+down",              "ctrl+down",           "filesExplorerFocus"},
    // 194: Delete moves to the Trash in Linux file managers; Shift+Delete deletes for good (a row below)
    {"deleteFile",                                        "cmd+backspace",         "delete",              "filesExplorerFocus"},
    {"explorer.openToSide",                               "ctrl+enter",            "ctrl+enter",          "filesExplorerFocus"},
    {"revealFileInOS",                                    "alt+cmd+r",             "ctrl+alt+r",          "filesExplorerFocus"},
    {"copyFilePath",                                      "alt+cmd+c",             "ctrl+alt+c",          "filesExplorerFocus"},
    {"copyRelativeFilePath",                              "alt+shift+cmd+c",       "ctrl+alt+shift+c",    "filesExplorerFocus"},
    {"filesExplorer.cut",                                 "cmd+x",                 "ctrl+x",              "filesExplorerFocus"},
    {"filesExplorer.copy",                                "cmd+c",                 "ctrl+c",              "filesExplorerFocus"},
    {"filesExplorer.paste",                               "cmd+v",                 "ctrl+v",              "filesExplorerFocus"},
    // 154: ctrl+- zooms out (row 85)
    {"workbench.action.navigateBack",                     "ctrl+-",                "ctrl+alt+-",          ""},
    {"workbench.action.navigateForward",                  "ctrl+shift+-",          "ctrl+shift+-",        ""},
    {"editor.fold",                                       "alt+cmd+[",             "ctrl+alt+[",          "editorTextFocus"},
    {"editor.unfold",                                     "alt+cmd+]",             "ctrl+alt+]",          "editorTextFocus"},
    {"editor.foldAll",                                    "cmd+k cmd+0",           "ctrl+k ctrl+0",       "editorTextFocus"},
    {"editor.unfoldAll",                                  "cmd+k cmd+j",           "ctrl+k ctrl+j",       "editorTextFocus"},
    // 160: ctrl+shift+right selects by words (row 12); ctrl+alt+shift+arrows move windows between workspaces
    {"editor.action.smartSelect.expand",                  "ctrl+shift+cmd+right",  "alt+=",               "editorTextFocus"},
    // 161: as row 160
    {"editor.action.smartSelect.shrink",                  "ctrl+shift+cmd+left",   "alt+-",               "editorTextFocus"},
    {"editor.action.jumpToBracket",                       "shift+cmd+\\",          "ctrl+shift+\\",       "editorTextFocus"},
    {"orvex.selectEditorFont",                            "cmd+k cmd+shift+f",     "ctrl+k ctrl+shift+f", ""},
    {"editor.action.trimTrailingWhitespace",              "cmd+k cmd+x",           "ctrl+k ctrl+x",       ""},
    {"editor.action.triggerSuggest",                      "ctrl+space",            "ctrl+space",          "editorTextFocus"},
    {"editor.action.triggerParameterHints",               "shift+cmd+space",       "ctrl+shift+space",    "editorTextFocus"},
    {"editor.action.showHover",                           "cmd+k cmd+i",           "ctrl+k ctrl+i",       "editorTextFocus"},
    {"editor.action.revealDefinition",                    "f12",                   "f12",                 "editorTextFocus"},
    {"editor.action.goToImplementation",                  "cmd+f12",               "ctrl+f12",            "editorTextFocus"},
    {"editor.action.goToReferences",                      "shift+f12",             "shift+f12",           "editorTextFocus"},
    {"editor.action.rename",                              "f2",                    "f2",                  "editorTextFocus"},
    {"editor.action.formatDocument",                      "shift+alt+f",           "alt+shift+f",         "editorTextFocus"},
    {"editor.action.formatSelection",                     "cmd+k cmd+f",           "ctrl+k ctrl+f",       "editorTextFocus"},
    {"editor.action.quickFix",                            "cmd+.",                 "ctrl+.",              "editorTextFocus"},
    {"workbench.action.showAllSymbols",                   "cmd+t",                 "ctrl+t",              ""},
    {"workbench.action.output.toggleOutput",              "shift+cmd+u",           "ctrl+shift+u",        ""},
    {"workbench.action.terminal.toggleTerminal",          "ctrl+`",                "ctrl+`",              ""},
    {"workbench.action.terminal.new",                     "ctrl+shift+`",          "ctrl+shift+`",        ""},
    // 179: ctrl+c interrupts the shell's program; terminals copy with ctrl+shift+c
    {"workbench.action.terminal.copySelection",           "cmd+c",                 "ctrl+shift+c",        "terminalFocus && terminalTextSelected"},
    // 180: ctrl+v types the next key literally in the shell; terminals paste with ctrl+shift+v
    {"workbench.action.terminal.paste",                   "cmd+v",                 "ctrl+shift+v",        "terminalFocus"},
    // 181: ctrl+a moves to the line's start in the shell; terminals select all with ctrl+shift+a
    {"workbench.action.terminal.selectAll",               "cmd+a",                 "ctrl+shift+a",        "terminalFocus"},
    // 182: ctrl+f moves forward a character in the shell; terminals find with ctrl+shift+f
    {"workbench.action.terminal.focusFind",               "cmd+f",                 "ctrl+shift+f",        "terminalFocus"},
    // 183: ctrl+g goes to a line (row 126); find next is F3
    {"workbench.action.terminal.findNext",                "cmd+g",                 "f3",                  "terminalFocus"},
    // 184: ctrl+shift+g shows source control (row 133); find previous is shift+F3
    {"workbench.action.terminal.findPrevious",            "shift+cmd+g",           "shift+f3",            "terminalFocus"},
    {"workbench.action.terminal.focusNext",               "shift+cmd+]",           "ctrl+shift+]",        "terminalFocus"},
    {"workbench.action.terminal.focusPrevious",           "shift+cmd+[",           "ctrl+shift+[",        "terminalFocus"},
    {"workbench.action.terminal.hideFind",                "escape",                "escape",              "terminalFindVisible"},
    {"database.runStatement",                             "cmd+enter",             "ctrl+enter",          "editorTextFocus && editorLangId == sql"},
    {"database.runScript",                                "shift+cmd+enter",       "ctrl+shift+enter",    "editorTextFocus && editorLangId == sql"},
    {"database.toggleResults",                            "shift+cmd+r",           "ctrl+shift+r",        "editorFocus && editorLangId == sql"},
    {"database.results.copy",                             "cmd+c",                 "ctrl+c",              "sqlResultsFocus"},
    {"database.results.copyWithHeaders",                  "shift+cmd+c",           "ctrl+shift+c",        "sqlResultsFocus"},
    {"database.results.selectAll",                        "cmd+a",                 "ctrl+a",              "sqlResultsFocus"},
    {"database.results.cursorUp",                         "up",                    "up",                  "sqlResultsFocus"},
    {"database.results.cursorDown",                       "down",                  "down",                "sqlResultsFocus"},
    {"database.results.cursorLeft",                       "left",                  "left",                "sqlResultsFocus"},
    {"database.results.cursorRight",                      "right",                 "right",               "sqlResultsFocus"},
    {"database.results.cursorUpSelect",                   "shift+up",              "shift+up",            "sqlResultsFocus"},
    {"database.results.cursorDownSelect",                 "shift+down",            "shift+down",          "sqlResultsFocus"},
    {"database.results.cursorLeftSelect",                 "shift+left",            "shift+left",          "sqlResultsFocus"},
    {"database.results.cursorRightSelect",                "shift+right",           "shift+right",         "sqlResultsFocus"},
    {"list.focusUp",                                      "up",                    "up",                  "databaseViewFocus"},
    {"list.focusDown",                                    "down",                  "down",                "databaseViewFocus"},
    {"list.expand",                                       "right",                 "right",               "databaseViewFocus"},
    {"list.collapse",                                     "left",                  "left",                "databaseViewFocus"},
    {"database.open",                                     "enter",                 "enter",               "databaseViewFocus"},
    {"database.delete",                                   "cmd+backspace",         "ctrl+backspace",      "databaseViewFocus"},
    {"database.copyName",                                 "cmd+c",                 "ctrl+c",              "databaseViewFocus"},
    {"vim.escape",                                        "escape",                "escape",              "vim.active && vim.mode != 'normal' && editorTextFocus"},
    {"vim.escape",                                        "ctrl+[",                "ctrl+[",              "vim.active && editorTextFocus"},
    {"jumpToNextSnippetPlaceholder",                      "tab",                   "tab",                 "inSnippetMode && editorTextFocus && !suggestWidgetVisible"},
    {"jumpToPrevSnippetPlaceholder",                      "shift+tab",             "shift+tab",           "inSnippetMode && editorTextFocus && !suggestWidgetVisible"},
    {"leaveSnippet",                                      "escape",                "escape",              "inSnippetMode && editorTextFocus"},
    {"closeParameterHints",                               "escape",                "escape",              "parameterHintsVisible && editorTextFocus"},
    {"selectNextSuggestion",                              "down",                  "down",                "suggestWidgetVisible && editorTextFocus"},
    {"selectPrevSuggestion",                              "up",                    "up",                  "suggestWidgetVisible && editorTextFocus"},
    {"selectNextPageSuggestion",                          "pagedown",              "pagedown",            "suggestWidgetVisible && editorTextFocus"},
    {"selectPrevPageSuggestion",                          "pageup",                "pageup",              "suggestWidgetVisible && editorTextFocus"},
    {"acceptSelectedSuggestion",                          "enter",                 "enter",               "suggestWidgetVisible && editorTextFocus"},
    {"acceptSelectedSuggestion",                          "tab",                   "tab",                 "suggestWidgetVisible && editorTextFocus"},
    {"hideSuggestWidget",                                 "escape",                "escape",              "suggestWidgetVisible && editorTextFocus"},
    {"imagePreview.zoomIn",                               "cmd+=",                 "ctrl+=",              "imagePreviewFocus"},
    {"imagePreview.zoomOut",                              "cmd+-",                 "ctrl+-",              "imagePreviewFocus"},
    {"orvex.imagePreview.zoomToFit",                      "cmd+0",                 "ctrl+0",              "imagePreviewFocus"},
    {"orvex.imagePreview.togglePlayback",                 "space",                 "space",               "imagePreviewFocus"},
    {"orvex.imagePreview.nextFrame",                      "right",                 "right",               "imagePreviewFocus"},
    {"orvex.imagePreview.previousFrame",                  "left",                  "left",                "imagePreviewFocus"},
    {"orvex.archive.cursorUp",                            "up",                    "up",                  "archiveFocus"},
    {"orvex.archive.cursorDown",                          "down",                  "down",                "archiveFocus"},
    {"orvex.archive.cursorUpSelect",                      "shift+up",              "shift+up",            "archiveFocus"},
    {"orvex.archive.cursorDownSelect",                    "shift+down",            "shift+down",          "archiveFocus"},
    {"orvex.archive.cursorPageUp",                        "pageup",                "pageup",              "archiveFocus"},
    {"orvex.archive.cursorPageDown",                      "pagedown",              "pagedown",            "archiveFocus"},
    {"orvex.archive.expand",                              "right",                 "right",               "archiveFocus"},
    {"orvex.archive.collapse",                            "left",                  "left",                "archiveFocus"},
    {"orvex.archive.open",                                "enter",                 "enter",               "archiveFocus"},
    {"orvex.archive.open",                                "cmd+down",              "ctrl+down",           "archiveFocus"},
    {"orvex.archive.selectAll",                           "cmd+a",                 "ctrl+a",              "archiveFocus"},
    {"orvex.archive.clearSelection",                      "escape",                "escape",              "archiveFocus"},
    {"orvex.archive.copyPath",                            "cmd+c",                 "ctrl+c",              "archiveFocus"},
    {"orvex.archive.filter",                              "cmd+f",                 "ctrl+f",              "archiveFocus"},
    {"orvex.videoPreview.togglePlayback",                 "space",                 "space",               "videoPreviewFocus"},
    {"orvex.videoPreview.seekForward",                    "right",                 "right",               "videoPreviewFocus"},
    {"orvex.videoPreview.seekBackward",                   "left",                  "left",                "videoPreviewFocus"},
    {"orvex.videoPreview.nextFrame",                      ".",                     ".",                   "videoPreviewFocus"},
    {"orvex.videoPreview.previousFrame",                  ",",                     ",",                   "videoPreviewFocus"},
    {"orvex.videoPreview.toggleMute",                     "m",                     "m",                   "videoPreviewFocus"},
    {"orvex.videoPreview.zoomIn",                         "cmd+=",                 "ctrl+=",              "videoPreviewFocus"},
    {"orvex.videoPreview.zoomOut",                        "cmd+-",                 "ctrl+-",              "videoPreviewFocus"},
    {"orvex.videoPreview.zoomToFit",                      "cmd+0",                 "ctrl+0",              "videoPreviewFocus"},
};
// clang-format on

// The macOS menu bar's Quit item carries cmd+q as its key equivalent; Linux has no native menu to
// catch it, so the key map binds ctrl+q itself.
const Default_Binding MENU_KEY_BINDINGS[MENU_KEY_BINDING_COUNT] = {
    {"workbench.action.quit", "cmd+q", "ctrl+q", ""},
};

// clang-format off
// No macOS chord: these come from other editors and from file managers.
const Default_Binding LINUX_KEY_BINDINGS[LINUX_KEY_BINDING_COUNT] = {
    {"redo",                                              "",                      "ctrl+y",              ""},
    {"explorer.openAndPassFocus",                         "",                      "enter",               "filesExplorerFocus"},
    {"deleteFilePermanently",                             "",                      "shift+delete",        "filesExplorerFocus"},
    // beside alt+shift+f; the terminal keeps ctrl+shift+f for its find
    {"editor.action.formatDocument",                      "",                      "ctrl+shift+i",        "editorTextFocus"},
};

// No macOS chord either: the CUA keys of X11 programs ("+" is shift+= on the keyboards whose key
// codes GLFW names).
const Default_Binding LINUX_EXTRA_KEY_BINDINGS[LINUX_EXTRA_KEY_BINDING_COUNT] = {
    {"editor.action.clipboardCopyAction",                 "",                      "ctrl+insert",         "editorTextFocus"},
    {"editor.action.clipboardPasteAction",                "",                      "shift+insert",        "editorTextFocus"},
    {"editor.action.clipboardCutAction",                  "",                      "shift+delete",        "editorTextFocus"},
    {"editor.action.fontZoomIn",                          "",                      "ctrl+shift+=",        ""},
    {"editor.action.fontZoomIn",                          "",                      "ctrl+numpad_add",     ""},
    {"editor.action.fontZoomOut",                         "",                      "ctrl+numpad_subtract", ""},
};
// clang-format on

void default_bindings(keymap::Keymap &map) {
  // The four arrays have different lengths, so each is a different type and one loop cannot walk
  // over them directly. This pair of pointer and length gives them a common type, which lets the
  // loop below treat the tables alike and keeps their order in a single list. It is local because
  // nothing outside this function needs it. A further table of built-in rows takes one more entry
  // in that list, and its place there decides which rows it can override.
  struct Table {
    // Points at the first row of one of the constant arrays above. The array decays to this
    // pointer, so no rows are copied and nothing has to be freed: the arrays have static storage
    // and outlive the loop.
    const Default_Binding *rows;
    // Has to be the length of the array that rows points at, since the pointer no longer carries
    // it. Each entry below pairs an array with the same constant that sizes its definition. If
    // such a constant is smaller than the number of rows written, the array does not compile. If
    // it is larger, the compiler fills the end of the array with rows nobody wrote, and the loop
    // would pass those to bind as well, so a constant and its rows have to change together.
    size_t count;
  };
  // The order of this list is part of the behaviour, because a row bound later goes ahead of an
  // earlier one on the same chord while its clause holds. The extra X11 keys go in first and so
  // have the lowest rank, then the main table, then the quit key, and the Linux rows last. For
  // example, shift+delete is bound first as cut with editorTextFocus and, three tables later, as
  // deleteFilePermanently with filesExplorerFocus; if both clauses held, the file command would
  // win. A table moved in this list changes rank against the others.
  for (Table table :
       {Table{LINUX_EXTRA_KEY_BINDINGS, LINUX_EXTRA_KEY_BINDING_COUNT}, Table{DEFAULT_BINDINGS, DEFAULT_BINDING_COUNT},
        Table{MENU_KEY_BINDINGS, MENU_KEY_BINDING_COUNT}, Table{LINUX_KEY_BINDINGS, LINUX_KEY_BINDING_COUNT}}) {
    // Rows are bound from the top down, so the order inside a table counts too, and sorting or
    // regrouping rows can change what a key does. Take escape while a snippet is active and the
    // suggestion list is open in the editor: removeSecondaryCursors, leaveSnippet and
    // hideSuggestWidget all match, and hideSuggestWidget wins because it stands lowest in the
    // table. The first escape therefore goes to the list and not to the snippet. A general row
    // belongs above the special ones that are meant to take its chord in a narrower context.
    for (size_t i = 0; i < table.count; i++) {
      // A reference, so the row is read in place and not copied. The index counts from zero while
      // the notes in the main table count from one: the row noted as 9, cursorWordLeft, is reached
      // at i = 8, and the one noted as 54, editor.action.outdentLines, at i = 53.
      const Default_Binding &row = table.rows[i];
      // Only the Linux chord, the command and the clause reach the key map. The macOS chord is not
      // read here, so editing that column alone changes no binding made by this function. A chord
      // may hold two strokes parted by a space, as in ctrl+k ctrl+s, and goes to bind as one
      // string. The call is itself the asserted condition, so the macro has to evaluate its
      // argument for any row to be bound. A false result means a mistake in a built-in row and not
      // in the user's input, which is why it is asserted; the chord goes along to identify the
      // row.
      ORVEX_ASSERT(keymap::bind(map, row.linux_chord, row.command, row.when), row.linux_chord);
    }
  }
}

// Builds the whole key map from nothing: the built-in rows first, then the entries read from the
// text of the user's key bindings. The map passed in is both the old state and the result, so
// whatever it held before the call is given up, including bindings added by other means. The text
// is a view that owns nothing, so the caller has to keep its characters alive at least until this
// returns. Nothing is returned, so a caller does not learn from this function whether an entry in
// the text was rejected.
void build_keymap(keymap::Keymap &map, std::string_view keybindings_text) {
  // Has to come before the defaults are bound. Without it, a second call on the same map would add
  // the built-in rows on top of the earlier ones, and a user binding since taken out of the text
  // could stay in force. Starting from a cleared map makes the result depend only on the tables
  // and the text given now, not on how often the map was built before.
  keymap::destroy(map);
  // The defaults go in before the user's entries because later bindings rank higher. If this step
  // came last, a built-in row such as ctrl+d for editor.action.addSelectionToNextFindMatch would
  // go back ahead of a user's own choice for ctrl+d in the editor.
  default_bindings(map);
  // Turns the text into entries without touching the map, which is not passed in here.
  // command_exists is handed over as a function so that the keymap code can ask whether a command
  // name is known without depending on the application's command list. The built-in rows do not
  // pass through this call, so when a command is renamed, its rows in the tables above have to be
  // changed by hand along with it.
  keymap::Keybindings file = keymap::load_keybindings(keybindings_text, command_exists);
  // Comes last so that the user's entries meet a map that already holds all the built-in rows and
  // can take precedence over them. For example, an entry giving ctrl+y another command is applied
  // after the built-in redo row for ctrl+y. When the text yields no entries, the built-in bindings
  // are what remains. The parsed entries are a local value that ends with this function, so
  // whatever the map needs from them must be in the map by the time this call returns.
  keymap::apply_keybindings(map, file);
}

}
