/*
 * Lays out as constants the rows that the menu bar, the explorer's context menu and the text menus
 * are built from. Small constexpr helpers make the rows, and a submenu is a span over an array
 * declared earlier, so the tables last as long as the program and own no memory. The bar's titles,
 * mnemonics and menus are parallel arrays joined by one index, which is also the slot `build_menu`
 * stores a menu's actions under. A row fixes its id and perhaps a title; `add_menu_items` adds
 * enabled state, check mark and chord whenever a menu is built.
 */
#include "app/menus/menu_tables.h"

namespace app {

namespace {

using K = Menu_Item_Kind;

// An empty title makes `menu_title` derive one from the command's palette title. Leave it empty,
// never null: `menu_title` reads its first character without a null check.
constexpr Menu_Item cmd(const char *id, const char *title = "") { return {id, title, nullptr, "", {}, K::Command}; }
// The kind is Command here too: `add_menu_items` tells a native row by its non-null selector, so
// the selector must be given. Such a row stores no action and has no tag.
constexpr Menu_Item native(const char *title, const char *selector, const char *key = "") {
  return {"", title, selector, key, {}, K::Command};
}
constexpr Menu_Item sep() { return {"", "", nullptr, "", {}, K::Separator}; }
// Keeps a view of the rows, not a copy, so `items` must be an array of static lifetime, declared
// above the menu that uses it: THEMES, then PREFERENCES, then FILE_MENU.
constexpr Menu_Item sub(const char *title, std::span<const Menu_Item> items) {
  return {"", title, nullptr, "", items, K::Submenu};
}

constexpr Menu_Item THEMES[] = {cmd("workbench.action.selectTheme"), cmd("workbench.action.selectIconTheme")};
constexpr Menu_Item PREFERENCES[] = {
    cmd("workbench.action.openSettings", "Settings"),
    cmd("workbench.action.openWorkspaceSettingsFile", "Workspace Settings"),
    cmd("workbench.action.openGlobalKeybindings", "Keyboard Shortcuts"),
    cmd("orvex.selectEditorFont", "Editor Font"),
    sub("Themes", THEMES),
};

// Open Recent is spelled out because no helper makes its kind. It lists no rows of its own:
// `add_menu_items` fills the submenu from the recent folders and files at each build.
constexpr Menu_Item FILE_MENU[] = {
    cmd("workbench.action.files.newUntitledFile", "New Text File"),
    cmd("workbench.action.newWindow"),
    sep(),
    cmd("workbench.action.files.openFileFolder", "Open…"),
    cmd("workbench.action.files.openFolder"),
    {"", "Open Recent", nullptr, "", {}, K::Open_Recent},
    sep(),
    cmd("workbench.action.files.save"),
    cmd("workbench.action.files.saveAs"),
    cmd("workbench.action.files.saveAll"),
    sep(),
    cmd("workbench.action.closeActiveEditor"),
    cmd("workbench.action.closeWindow"),
    sep(),
    sub("Preferences", PREFERENCES),
    sep(),
    // The application's own actions carry no chord of the desktop's: only Quit has Linux's Ctrl+Q.
    native("Quit", "terminate:", "ctrl+q"),
};

// Separators take no tag. This menu is slot 1, so after a build Undo has tag 10000, Redo 10001
// and, past the separator, Cut 10002.
constexpr Menu_Item EDIT_MENU[] = {
    cmd("undo"),
    cmd("redo"),
    sep(),
    cmd("editor.action.clipboardCutAction"),
    cmd("editor.action.clipboardCopyAction"),
    cmd("editor.action.clipboardPasteAction"),
    sep(),
    cmd("actions.find"),
    cmd("editor.action.startFindReplaceAction"),
    sep(),
    cmd("workbench.action.findInFiles", "Find in Files"),
    cmd("workbench.action.replaceInFiles", "Replace in Files"),
    sep(),
    cmd("editor.action.commentLine"),
    cmd("editor.action.blockComment"),
};

constexpr Menu_Item SELECTION_MENU[] = {
    cmd("editor.action.selectAll"),
    cmd("editor.action.smartSelect.expand"),
    cmd("editor.action.smartSelect.shrink"),
    sep(),
    cmd("editor.action.copyLinesUpAction"),
    cmd("editor.action.copyLinesDownAction"),
    cmd("editor.action.moveLinesUpAction"),
    cmd("editor.action.moveLinesDownAction"),
    sep(),
    cmd("editor.action.insertCursorAbove"),
    cmd("editor.action.insertCursorBelow"),
    cmd("editor.action.insertCursorAtEndOfEachLineSelected"),
    cmd("editor.action.addSelectionToNextFindMatch", "Add Next Occurrence"),
    cmd("editor.action.selectHighlights", "Select All Occurrences"),
};

// The ids of the side bar, panel, word wrap and full screen rows are compared as text in
// `checked`, which gives them their marks; an id changed here alone would lose its mark.
constexpr Menu_Item VIEW_MENU[] = {
    cmd("workbench.action.showCommands", "Command Palette…"),
    sep(),
    cmd("workbench.view.explorer", "Explorer"),
    cmd("workbench.view.search", "Search"),
    cmd("workbench.view.scm", "Source Control"),
    sep(),
    cmd("workbench.action.toggleSidebarVisibility", "Primary Side Bar"),
    cmd("workbench.action.togglePanel", "Panel"),
    cmd("workbench.actions.view.problems", "Problems"),
    cmd("workbench.action.output.toggleOutput", "Output"),
    sep(),
    cmd("workbench.action.splitEditor"),
    cmd("workbench.action.splitEditorDown"),
    sep(),
    cmd("editor.action.toggleWordWrap", "Word Wrap"),
    sep(),
    cmd("editor.action.fontZoomIn", "Zoom In"),
    cmd("editor.action.fontZoomOut", "Zoom Out"),
    cmd("editor.action.fontZoomReset", "Reset Zoom"),
    sep(),
    cmd("workbench.action.toggleFullScreen", "Full Screen"),
};

constexpr Menu_Item GO_MENU[] = {
    cmd("workbench.action.navigateBack", "Back"),
    cmd("workbench.action.navigateForward", "Forward"),
    sep(),
    cmd("workbench.action.quickOpen", "Go to File…"),
    cmd("workbench.action.gotoSymbol", "Go to Symbol in Editor…"),
    cmd("workbench.action.gotoLine", "Go to Line/Column…"),
    cmd("editor.action.jumpToBracket"),
    cmd("workbench.action.showAllSymbols"),
    sep(),
    cmd("editor.action.revealDefinition"),
    cmd("editor.action.goToTypeDefinition"),
    cmd("editor.action.goToImplementation"),
    cmd("editor.action.goToReferences"),
    sep(),
    cmd("workbench.action.nextEditor", "Next Editor"),
    cmd("workbench.action.previousEditor", "Previous Editor"),
};

constexpr Menu_Item TERMINAL_MENU[] = {
    cmd("workbench.action.terminal.new", "New Terminal"),
    cmd("workbench.action.terminal.kill", "Kill Terminal"),
    sep(),
    cmd("workbench.action.terminal.toggleTerminal", "Show Terminal"),
    cmd("workbench.action.terminal.focusNext", "Next Terminal"),
    cmd("workbench.action.terminal.focusPrevious", "Previous Terminal"),
};

// Minimize names no key and `native_command` has no command for its selector, so its key column
// stays blank.
constexpr Menu_Item WINDOW_MENU[] = {
    native("Minimize", "performMiniaturize:"),     sep(),
    cmd("workbench.action.focusFirstEditorGroup"), cmd("workbench.action.focusSecondEditorGroup"),
    cmd("workbench.action.focusThirdEditorGroup"), sep(),
    cmd("workbench.action.switchWindow"),
};

// The first row runs the same command as Keyboard Shortcuts in Preferences under another title, so
// a search by title has to use the wording of the menu it looks in.
constexpr Menu_Item HELP_MENU[] = {
    cmd("workbench.action.openGlobalKeybindings", "Keyboard Shortcuts Reference"),
    cmd("git.showOutput", "Show Git Log"),
    sep(),
    cmd("orvex.openLogs"),
    sep(),
    cmd("update.checkForUpdate", "Check for Updates…"),
    cmd("workbench.action.showAboutDialog", "About Orvex"),
};

constexpr Menu_Item TEXT_EDITABLE[] = {cmd("editor.action.clipboardCutAction"),
                                       cmd("editor.action.clipboardCopyAction"),
                                       cmd("editor.action.clipboardPasteAction")};
constexpr Menu_Item TEXT_READ_ONLY[] = {cmd("editor.action.clipboardCopyAction")};
// These have command ids of their own, so the short titles are given explicitly instead of coming
// from the palette.
constexpr Menu_Item TEXT_TERMINAL[] = {cmd("workbench.action.terminal.copySelection", "Copy"),
                                       cmd("workbench.action.terminal.paste", "Paste")};

// One bit per target, to be combined in an explorer row's `targets`: File is 1, Folder 2, Root 4.
// New File has FOLDER_T | ROOT_T = 6, so a test against FILE_T gives 6 & 1 = 0 and the row is not
// meant for files.
constexpr uint8_t FILE_T = 1 << uint8_t(Explorer_Target::File);
constexpr uint8_t FOLDER_T = 1 << uint8_t(Explorer_Target::Folder);
constexpr uint8_t ROOT_T = 1 << uint8_t(Explorer_Target::Root);
constexpr uint8_t ALL_T = FILE_T | FOLDER_T | ROOT_T;

}

// No application menu, as on Linux: its Preferences are in File above Quit, About is in Help, and
// the macOS-only rows (Hide, Hide Others, Show All, Zoom, Bring All to Front, Emoji & Symbols,
// Services) are gone.
const std::array<const char *, MENU_COUNT> MENU_TITLES = {"File", "Edit",     "Selection", "View",
                                                          "Go",   "Terminal", "Window",    "Help"};
// Each title's first letter, underlined in the bar: Alt with it opens the menu.
const std::array<char, MENU_COUNT> MENU_MNEMONICS = {'f', 'e', 's', 'v', 'g', 't', 'w', 'h'};

// The order must match MENU_TITLES and MENU_MNEMONICS: index 3 is "View", 'v' and VIEW_MENU at
// once. A menu moved in one array alone would open under another's title.
const std::array<std::span<const Menu_Item>, MENU_COUNT> MENUS = {
    FILE_MENU, EDIT_MENU, SELECTION_MENU, VIEW_MENU, GO_MENU, TERMINAL_MENU, WINDOW_MENU, HELP_MENU,
};

// "Reveal in Finder" in the desktop's words: the folder opens in the file manager.
const std::array<Explorer_Item, 22> EXPLORER_ITEMS = {{
    {cmd("explorer.newFile", "New File…"), FOLDER_T | ROOT_T},
    {cmd("explorer.newFolder", "New Folder…"), FOLDER_T | ROOT_T},
    {cmd("explorer.openToSide", "Open to the Side"), FILE_T},
    {cmd("explorer.openWith", "Open With…"), FILE_T},
    {cmd("revealFileInOS", "Reveal in File Manager"), ALL_T},
    {cmd("openInIntegratedTerminal", "Open in Integrated Terminal"), ALL_T},
    {sep(), ALL_T},
    {cmd("selectForCompare", "Select for Compare"), FILE_T},
    {cmd("compareFiles", "Compare with Selected"), FILE_T},
    {sep(), ALL_T},
    {cmd("files.openTimeline", "Open Timeline"), FILE_T},
    {sep(), ALL_T},
    {cmd("filesExplorer.cut", "Cut"), FILE_T | FOLDER_T},
    {cmd("filesExplorer.copy", "Copy"), FILE_T | FOLDER_T},
    {cmd("filesExplorer.paste", "Paste"), FOLDER_T | ROOT_T},
    {sep(), ALL_T},
    {cmd("copyFilePath", "Copy Path"), ALL_T},
    {cmd("copyRelativeFilePath", "Copy Relative Path"), ALL_T},
    {sep(), ALL_T},
    {cmd("renameFile", "Rename…"), FILE_T | FOLDER_T},
    {cmd("deleteFile", "Delete"), FILE_T | FOLDER_T},
    {cmd("deleteFilePermanently", "Delete Permanently"), FILE_T | FOLDER_T},
}};

// Kind 0 and any value not listed get the editable rows. The span points at the constant tables,
// so callers may keep it.
std::span<const Menu_Item> text_menu_items(int kind) {
  switch (kind) {
  case 1: return TEXT_READ_ONLY;
  case 2: return TEXT_TERMINAL;
  default: return TEXT_EDITABLE;
  }
}

}
