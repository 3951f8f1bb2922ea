// The menu bar's rows and the context menus' rows, built as a menu opens: the tables' order,
// titles, enabled and checked states, chord labels from the live key map, tags and their
// actions, the no-window state, Open Recent, the text and explorer menus, the text form UI
// scripts read and performing a row by its title; and Alt alone asking for the menu bar.
#include "app/commands/commands.h"
#include "app/menus/context_menus.h"
#include "app/shell/input.h"
#include "app/menus/menu_bar.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "config/layers.h"
#include "platform/keys.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::Menu_Row;
using platform::Menu_Row_Kind;

std::vector<std::string> ran;

struct Menus : ::testing::Test {
  platform::Platform_Window p;
  app::App_Window w;

  void SetUp() override {
    // Opening a recent folder or file saves the recent lists: into a folder of the test's own.
    char dir[] = "/tmp/menus-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("ORVEX_CONFIG_DIR", dir, 1);
    ran.clear();
    p.user = &w;
    w.platform = &p;
    app::workspace_init(w.workspace);
    app::shared.windows = {&w};
  }
  void TearDown() override {
    // A folder opened by a menu row has scanner threads that wake this window: they end first.
    app::folder_close(&w);
    app::free_commands();
    app::shared.windows.clear();
    app::shared.recent_folders.clear();
    app::shared.recent_files.clear();
    app::menu_state_destroy(app::shared.menus);
    app::workspace_destroy(w.workspace);
  }
  static void record(const char *id) {
    app::commands[id] = [](app::App_Window *) {};
  }
  void bind(const char *chord, const char *command, const char *when = "") {
    ASSERT_TRUE(keymap::bind(w.keymap, chord, command, when));
  }
  // The menu's text block of the dump, "# TITLE" included.
  static std::string block(const std::string &dump, const std::string &title) {
    size_t at = dump.find("# " + title + "\n");
    if (at == std::string::npos)
      return {};
    size_t end = dump.find("\n# ", at + 1);
    return dump.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  static const Menu_Row *find(const std::vector<Menu_Row> &rows, const std::string &title) {
    for (const Menu_Row &r : rows) {
      if (r.title == title)
        return &r;
      if (const Menu_Row *c = find(r.children, title))
        return c;
    }
    return nullptr;
  }
};

TEST_F(Menus, TheBarHasTheEightMenusOfLinuxInOrderWithTheTablesRows) {
  bind("ctrl+q", "workbench.action.quit");  // as the built-in bindings have it
  std::string dump = app::menu_bar_dump();
  const char *titles[] = {"File", "Edit", "Selection", "View", "Go", "Terminal", "Window", "Help"};
  const size_t rows[] = {17, 15, 14, 21, 16, 6, 7, 7};  // rows per menu at the top level
  size_t last = 0;
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(titles[i]);
    size_t at = dump.find(std::string("# ") + titles[i] + "\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(at, last);
    last = at;
    EXPECT_EQ(app::build_menu(i).size(), rows[i]);
  }
  // No application menu, and nothing only macOS has.
  EXPECT_EQ(dump.find("# Orvex"), std::string::npos);
  for (const char *gone : {"Services", "Hide", "Show All", "Zoom\n", "Bring All to Front", "Emoji"})
    EXPECT_EQ(dump.find(gone), std::string::npos) << gone;
  // Preferences in File above Quit, which ends it; About in Help. Submenus follow their row one
  // level deeper.
  std::string file = block(dump, "File");
  EXPECT_NE(file.find("  Preferences\n    Settings  (disabled)\n"), std::string::npos) << dump;
  EXPECT_NE(file.find("    Themes\n      Color Theme"), std::string::npos);
  EXPECT_TRUE(file.ends_with("  ----\n  Quit  [Ctrl+Q]\n")) << file;
  EXPECT_NE(block(dump, "Help").find("  About Orvex"), std::string::npos);
  EXPECT_NE(file.find("  Open Recent\n    Reopen Closed Editor  (disabled)\n    ----\n"
                      "    Clear Recently Opened…  (disabled)\n"),
            std::string::npos)
      << file;
}

TEST_F(Menus, RowsShowTheLiveKeyMapsChordsAndTheRegistrysEnabledState) {
  record("workbench.action.files.newUntitledFile");
  record("workbench.action.openGlobalKeybindings");
  record("workbench.action.showCommands");
  record("workbench.action.findInFiles");
  bind("ctrl+n", "workbench.action.files.newUntitledFile");
  bind("ctrl+k ctrl+s", "workbench.action.openGlobalKeybindings");
  // A later binding whose clause holds wins; one whose clause fails is still shown when it is
  // the command's only binding.
  bind("f1", "workbench.action.showCommands");
  bind("ctrl+shift+p", "workbench.action.showCommands", "neverSet");
  bind("ctrl+shift+f", "workbench.action.findInFiles", "neverSet");
  struct Case {
    int menu;
    const char *line;
  } cases[] = {
      {0, "  New Text File  [Ctrl+N]\n"},
      {0, "    Keyboard Shortcuts  [Ctrl+K Ctrl+S]\n"},  // a two-stroke chord in the key column too
      {7, "  Keyboard Shortcuts Reference  [Ctrl+K Ctrl+S]\n"},
      {3, "  Command Palette…  [F1]\n"},
      {1, "  Find in Files  [Ctrl+Shift+F]\n"},
      {1, "  Replace in Files  (disabled)\n"},  // not registered
      {6, "  Minimize\n"},                      // native rows are always enabled
      // Quit runs the quit command: it shows that command's chord in the key map, never a
      // fixed one (Linux has no key equivalents that would run the row by themselves).
      {0, "  Quit  [Ctrl+Shift+Q]\n"},
  };
  bind("ctrl+shift+q", "workbench.action.quit");
  std::string dump = app::menu_bar_dump();
  for (const Case &c : cases)
    EXPECT_NE(block(dump, app::MENU_TITLES[size_t(c.menu)]).find(c.line), std::string::npos)
        << c.line << "\n"
        << block(dump, app::MENU_TITLES[size_t(c.menu)]);
  std::vector<Menu_Row> help = app::build_menu(7);
  EXPECT_EQ(help[0].key, "Ctrl+K Ctrl+S");
}

TEST_F(Menus, ChecksFollowTheStateWhenTheMenuOpens) {
  const Menu_Row *bar;
  w.sidebar_visible = true;
  std::vector<Menu_Row> view = app::build_menu(3);
  bar = find(view, "Primary Side Bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->checked);
  EXPECT_FALSE(find(view, "Word Wrap")->checked);  // no active tab
  w.sidebar_visible = false;
  view = app::build_menu(3);
  EXPECT_FALSE(find(view, "Primary Side Bar")->checked);
  EXPECT_FALSE(find(view, "Panel")->checked);
  w.panel.visible = true;
  EXPECT_TRUE(find(app::build_menu(3), "Panel")->checked);
  // The hex view's rows follow its settings (16 bytes a row and the decoded text by default).
  struct Case {
    const char *id;
    bool checked;
  } hex[] = {{"orvex.hexEditor.bytesPerRow8", false},
             {"orvex.hexEditor.bytesPerRow16", true},
             {"orvex.hexEditor.bytesPerRow32", false},
             {"orvex.hexEditor.toggleDecodedText", true}};
  for (const Case &c : hex) {
    app::Menu_Item item{c.id};
    EXPECT_EQ(app::command_item(&w, 11, item, {}).checked, c.checked) << c.id;
  }
  config::Settings_Layer user = config::load("{\"hexeditor.columnWidth\": 8, \"hexeditor.showDecodedText\": false}");
  const config::Settings_Layer *kept = w.workspace.layers[0];
  w.workspace.layers[0] = &user;
  EXPECT_TRUE(app::command_item(&w, 11, {"orvex.hexEditor.bytesPerRow8"}, {}).checked);
  EXPECT_FALSE(app::command_item(&w, 11, {"orvex.hexEditor.bytesPerRow16"}, {}).checked);
  EXPECT_FALSE(app::command_item(&w, 11, {"orvex.hexEditor.toggleDecodedText"}, {}).checked);
  w.workspace.layers[0] = kept;
}

TEST_F(Menus, TagsNameTheActionStoredWhenTheMenuWasBuilt) {
  app::commands["workbench.action.files.save"] = [](app::App_Window *) { ran.push_back("save"); };
  app::commands["workbench.action.files.saveAll"] = [](app::App_Window *) { ran.push_back("saveAll"); };
  std::vector<Menu_Row> file = app::build_menu(0);
  const Menu_Row *save = find(file, "Save");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->tag / 10000, 0);  // slot 0, the File menu
  int64_t save_tag = save->tag;
  app::menu_choose(save_tag);
  EXPECT_EQ(ran, std::vector<std::string>{"save"});
  // Tags outside the slots or beyond a slot's list are ignored.
  for (int64_t stale : {int64_t(-1), int64_t(9999), int64_t(15) * 10000, int64_t(3) * 10000}) app::menu_choose(stale);
  EXPECT_EQ(ran.size(), 1u);
  // A rebuilt menu reuses the indexes: the tag runs what is stored there now.
  app::build_menu(0);
  app::menu_choose(save_tag);
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(Menus, PerformingByTitleRunsOnlyEnabledRows) {
  app::commands["workbench.action.newWindow"] = [](app::App_Window *) { ran.push_back("newWindow"); };
  app::commands["workbench.action.files.saveAll"] = [](app::App_Window *) { ran.push_back("saveAll"); };
  app::commands["workbench.action.openSettings"] = [](app::App_Window *) { ran.push_back("settings"); };
  EXPECT_TRUE(app::menu_perform(0, "New Window"));
  EXPECT_FALSE(app::menu_perform(0, "Save All"));       // registered, but no document is modified
  EXPECT_TRUE(app::menu_perform(0, "Settings"));        // inside the Preferences submenu
  EXPECT_FALSE(app::menu_perform(0, "New Text File"));  // not registered: disabled
  EXPECT_FALSE(app::menu_perform(0, "No Such Row"));
  EXPECT_FALSE(app::menu_perform(1, "Settings"));  // another menu's row
  EXPECT_EQ(ran, (std::vector<std::string>{"newWindow", "settings"}));
}

TEST_F(Menus, WithNoWindowOnlyRowsThatOpenSomethingStayEnabled) {
  for (const char *id :
       {"workbench.action.files.newUntitledFile", "workbench.action.newWindow", "workbench.action.files.openFileFolder",
        "workbench.action.files.openFolder", "workbench.action.files.save", "workbench.action.closeWindow"})
    record(id);
  app::shared.windows.clear();
  app::shared.recent_files = {"/tmp/a.txt"};
  std::vector<Menu_Row> file = app::build_menu(0);
  struct Case {
    const char *title;
    bool enabled;
  } cases[] = {{"New Text File", true}, {"New Window", true},    {"Open…", true},     {"Open Folder…", true},
               {"Save", false},         {"Close Window", false}, {"/tmp/a.txt", true}};
  for (const Case &c : cases) {
    const Menu_Row *r = find(file, c.title);
    ASSERT_NE(r, nullptr) << c.title;
    EXPECT_EQ(r->enabled, c.enabled) << c.title;
  }
  // The actions belong to the application's own state then.
  EXPECT_FALSE(app::shared.menus.slots[0].empty());
  EXPECT_TRUE(w.menus.slots[0].empty());
}

TEST_F(Menus, OpenRecentListsTenOfEachUnderItsHeaderWithTheHomeFolderAsTilde) {
  const char *home = std::getenv("HOME");
  std::string kept = home ? home : "";
  test_support::Temp_Dir tmp;
  std::string h = std::filesystem::canonical(tmp.path).string();
  setenv("HOME", h.c_str(), 1);
  std::filesystem::create_directory(h + "/p1");
  for (int i = 0; i < 12; i++) app::shared.recent_folders.push_back(h + "/p" + std::to_string(i));
  app::shared.recent_files = {"/etc/hosts"};
  std::vector<Menu_Row> file = app::build_menu(0);
  const Menu_Row *recent = find(file, "Open Recent");
  ASSERT_NE(recent, nullptr);
  const std::vector<Menu_Row> &c = recent->children;
  ASSERT_EQ(c.size(), 2u + 1 + 10 + 1 + 1 + 1 + 1 + 1);
  EXPECT_EQ(c[2].kind, Menu_Row_Kind::Header);
  EXPECT_EQ(c[2].title, "Recently Opened Folders");
  EXPECT_EQ(c[3].title, "~/p0");
  EXPECT_EQ(c[12].title, "~/p9");
  EXPECT_EQ(c[13].kind, Menu_Row_Kind::Separator);
  EXPECT_EQ(c[14].title, "Recently Opened Files");
  EXPECT_EQ(c[15].title, "/etc/hosts");
  EXPECT_TRUE(c[15].enabled);
  // Choosing a folder makes it the window's root.
  app::menu_choose(c[4].tag);
  EXPECT_EQ(w.folder, h + "/p1");
  if (home)
    setenv("HOME", kept.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(Menus, TextMenusByKind) {
  for (const char *id :
       {"editor.action.clipboardCutAction", "editor.action.clipboardCopyAction", "editor.action.clipboardPasteAction",
        "workbench.action.terminal.copySelection", "workbench.action.terminal.paste"})
    record(id);
  struct Case {
    int kind;
    bool has_selection;
    std::vector<std::pair<std::string, bool>> rows;  // title, enabled
  } cases[] = {
      {0, false, {{"Cut", true}, {"Copy", true}, {"Paste", true}}},
      {1, true, {{"Copy", true}}},
      {2, false, {{"Copy", false}, {"Paste", true}}},  // a terminal without a selection
      {2, true, {{"Copy", true}, {"Paste", true}}},
  };
  for (const Case &c : cases) {
    std::vector<Menu_Row> rows = app::text_menu_rows(&w, c.kind, c.has_selection);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.kind;
    for (size_t i = 0; i < rows.size(); i++) {
      EXPECT_EQ(rows[i].title, c.rows[i].first) << c.kind;
      EXPECT_EQ(rows[i].enabled, c.rows[i].second) << c.kind << " " << c.rows[i].first;
      EXPECT_EQ(rows[i].tag, 12 * 10000 + int64_t(i));  // slot 12, emptied for every popup
    }
  }
}

TEST_F(Menus, ExplorerMenusByTarget) {
  auto titles = [&](app::Explorer_Target t, std::string_view selected) {
    std::vector<Menu_Row> rows;
    app::build_explorer_menu(&w, t, selected, rows);
    std::string out;
    for (const Menu_Row &r : rows) out += (r.kind == Menu_Row_Kind::Separator ? "--" : r.title) + "|";
    return out;
  };
  EXPECT_EQ(titles(app::Explorer_Target::Root, ""),
            "New File…|New Folder…|Reveal in File Manager|Open in Integrated Terminal|--|Paste|--|Copy Path|"
            "Copy Relative Path|");
  const std::string file =
      "Open to the Side|Open With…|Reveal in File Manager|Open in Integrated Terminal|--|"
      "Select for Compare|%|--|Open Timeline|--|Cut|Copy|--|Copy Path|Copy Relative Path|--|"
      "Rename…|Delete|Delete Permanently|";
  auto with = [&](const char *compare) {
    std::string s = file;
    s.replace(s.find("%|"), 2, compare);
    return s;
  };
  EXPECT_EQ(titles(app::Explorer_Target::File, "/p/a"), with(""));
  w.compare_path = "/p/a";
  EXPECT_EQ(titles(app::Explorer_Target::File, "/p/a"), with(""));  // not offered to itself
  EXPECT_EQ(titles(app::Explorer_Target::File, "/p/b"), with("Compare with Selected|"));
  EXPECT_EQ(titles(app::Explorer_Target::Folder, ""),
            "New File…|New Folder…|Reveal in File Manager|Open in Integrated Terminal|--|Cut|Copy|Paste|--|"
            "Copy Path|Copy Relative Path|--|Rename…|Delete|Delete Permanently|");
}

TEST_F(Menus, TheDumpWritesKeysStatesAndSubmenus) {
  std::vector<Menu_Row> rows(4);
  rows[0].title = "Down";
  rows[0].key = "Alt+Down";
  rows[0].checked = true;
  rows[1].kind = Menu_Row_Kind::Separator;
  rows[2].kind = Menu_Row_Kind::Submenu;
  rows[2].title = "More";
  rows[2].children.resize(1);
  rows[2].children[0].title = "Off";
  rows[2].children[0].enabled = false;
  rows[3].kind = Menu_Row_Kind::Header;
  rows[3].title = "Header";
  std::string out;
  platform::menu_dump(out, "Test", rows);
  EXPECT_EQ(out, "# Test\n  Down  [Alt+Down]  (checked)\n  ----\n  More\n    Off  (disabled)\n  Header\n");
}

TEST_F(Menus, AltPressedAloneAsksForTheMenuBar) {
  using platform::key_event;
  // Alt with another key between (no title's letter) is a chord, not the menu bar. The Alt key
  // itself is always the bar's, so that the window's GUI never believes it held after the bar
  // took its release.
  EXPECT_TRUE(app::on_key(&p, key_event(GLFW_KEY_LEFT_ALT, GLFW_PRESS, 0)));
  app::on_key(&p, key_event(GLFW_KEY_X, GLFW_PRESS, GLFW_MOD_ALT));
  app::on_key(&p, key_event(GLFW_KEY_LEFT_ALT, GLFW_RELEASE, GLFW_MOD_ALT));
  EXPECT_EQ(w.menu_bar.pending, -1);
  EXPECT_NE(app::keyboard_owner(&w), app::Keyboard_Owner::Menu_Bar);
  // Alone, before the bar was ever drawn: the first menu opens with the next frame, and the
  // keys are the menu bar's meanwhile.
  app::on_key(&p, key_event(GLFW_KEY_LEFT_ALT, GLFW_PRESS, 0));
  EXPECT_TRUE(app::on_key(&p, key_event(GLFW_KEY_LEFT_ALT, GLFW_RELEASE, GLFW_MOD_ALT)));
  EXPECT_EQ(w.menu_bar.pending, 0);
  EXPECT_EQ(app::keyboard_owner(&w), app::Keyboard_Owner::Menu_Bar);
  EXPECT_TRUE(app::on_key(&p, key_event(GLFW_KEY_DOWN, GLFW_PRESS, 0)));
}

TEST_F(Menus, F10AsksForTheMenuBarUnlessTheKeyMapBindsIt) {
  using platform::key_event;
  // With a modifier it is another key.
  EXPECT_FALSE(app::on_key(&p, key_event(GLFW_KEY_F10, GLFW_PRESS, GLFW_MOD_SHIFT)));
  EXPECT_EQ(w.menu_bar.pending, -1);
  EXPECT_TRUE(app::on_key(&p, key_event(GLFW_KEY_F10, GLFW_PRESS, 0)));
  EXPECT_EQ(w.menu_bar.pending, 0);
  w.menu_bar.pending = -1;
  // A binding of the key wins: F10 then runs its command.
  app::commands["workbench.action.files.newUntitledFile"] = [](app::App_Window *) { ran.push_back("new"); };
  bind("f10", "workbench.action.files.newUntitledFile");
  EXPECT_TRUE(app::on_key(&p, key_event(GLFW_KEY_F10, GLFW_PRESS, 0)));
  EXPECT_EQ(w.menu_bar.pending, -1);
  EXPECT_EQ(ran, std::vector<std::string>{"new"});
}

}
