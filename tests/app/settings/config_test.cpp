// A window's configuration files: where they are, the reload rules (unchanged text does nothing,
// an emptied file resets), the key map built from the user's file, completing and writing the
// user's settings, the problems shown on an open configuration document, what applying settings
// pushes into the window, extensions reloaded by their stamp, and the watcher seeing editors write.
#include "app/settings/apply_settings.h"
#include "app/commands/commands.h"
#include "app/settings/config_files.h"
#include "app/documents/open.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "config/edit.h"
#include "json5/json5.h"
#include "config/layers.h"
#include "platform/watch.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/edits.h"
#include "theme/theme.h"
#include "ui/look_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utime.h>

namespace {

using test_support::read_all;
using test_support::Temp_Dir;
namespace fs = std::filesystem;
using app::Config_File;

struct Config : ::testing::Test {
  Temp_Dir dir;
  std::string cfg;
  app::App_Window *w = nullptr;

  void SetUp() override {
    app::register_commands();
    app::register_config_commands();
    cfg = dir / "config";
    fs::create_directories(cfg);
    app::shared.conf.config_dir = cfg;
    app::load_extensions();  // as start-up does, before any window
    w = open_window();
  }
  void TearDown() override {
    app::config_watch_stop();
    for (app::App_Window *x : app::shared.windows) close_window(x);
    app::shared.windows.clear();
    extensions::unload_all(app::shared.conf.extensions);
    app::shared.conf = {};
  }
  static app::App_Window *open_window() {
    auto *x = new app::App_Window;
    app::workspace_init(x->workspace);
    x->workspace.wake = [](void *) {};
    app::shared.windows.push_back(x);
    app::config_init(x);
    return x;
  }
  static void close_window(app::App_Window *x) {
    app::workspace_destroy(x->workspace);
    app::config_destroy(x);
    keymap::destroy(x->keymap);
    delete x;
  }
  std::string file(std::string_view name) const { return cfg + "/" + std::string(name); }
  void write(std::string_view name, std::string_view text) const { dir.write("config/" + std::string(name), text); }
  config::Settings resolved(std::pmr::memory_resource &mem) const {
    const config::Settings_Layer *layers[2] = {w->workspace.layers[0], w->workspace.layers[1]};
    return config::resolve(layers, {}, mem);
  }
  float font_size() const {
    std::pmr::monotonic_buffer_resource mem;
    return resolved(mem).editor_font_size;
  }
  void reload_user() { app::config_reload(w, app::config_bit(Config_File::User_Settings)); }
};

TEST_F(Config, PathsAndKinds) {
  EXPECT_EQ(app::config_path(w, Config_File::User_Settings), cfg + "/settings.json");
  EXPECT_EQ(app::config_path(w, Config_File::Keybindings), cfg + "/keybindings.json");
  EXPECT_EQ(app::config_path(w, Config_File::Project_Settings), "") << "no folder is open";
  EXPECT_EQ(app::config_path(w, Config_File::None), "");
  app::config_set_project(w, "/p/proj", nullptr);
  struct Case {
    std::string path;
    Config_File kind;
  };
  const Case cases[] = {
      {cfg + "/settings.json", Config_File::User_Settings},
      {"/p/proj/.orvex/settings.json", Config_File::Project_Settings},
      {cfg + "/keybindings.json", Config_File::Keybindings},
      {cfg + "//settings.json", Config_File::None},  // spelled differently: not the file
      {"", Config_File::None},
  };
  for (const Case &c : cases) EXPECT_EQ(app::config_file_of(w, c.path), c.kind) << c.path;
}

TEST_F(Config, AnUnchangedTextDoesNothingAndAnEmptiedFileResets) {
  int64_t applied = w->conf.settings_applied;
  write("settings.json", R"({ "editor.fontSize": 20 })");
  reload_user();
  EXPECT_EQ(font_size(), 20);
  EXPECT_EQ(w->conf.settings_applied, applied + 1);
  reload_user();
  EXPECT_EQ(w->conf.settings_applied, applied + 1) << "the same text again";

  fs::remove(file("settings.json"));
  reload_user();
  EXPECT_EQ(font_size(), 14) << "a deleted file resets to the defaults";
  write("settings.json", R"({ "editor.fontSize": 20 })");
  reload_user();
  EXPECT_EQ(font_size(), 20) << "the same text as before the deletion is applied again";
  EXPECT_EQ(w->conf.settings_applied, applied + 3);
}

TEST_F(Config, AFileWithErrorsKeepsWhatCanStillBeRead) {
  write("settings.json",
        R"({ "editor.fontSize": 20, "editor.tabSize": oops, "workbench.colorTheme": "Catppuccin Latte" })");
  reload_user();
  std::pmr::monotonic_buffer_resource mem;
  config::Settings s = resolved(mem);
  EXPECT_EQ(s.editor_font_size, 20);
  EXPECT_EQ(s.workbench_color_theme, "Catppuccin Latte");
  EXPECT_EQ(s.editor_tab_size, 4) << "the broken member takes the default";
  EXPECT_FALSE(w->conf.user_layer.diagnostics.empty());
}

TEST_F(Config, ProjectSettingsComeFromTheFolderJobsTextAndGoOnTopOfTheUsersFile) {
  write("settings.json", R"({ "editor.fontSize": 20 })");
  reload_user();
  app::config_reload(w, app::config_bit(Config_File::Project_Settings));
  EXPECT_EQ(font_size(), 20) << "no folder: an empty project layer";
  std::string text = R"({ "editor.fontSize": 11 })";
  app::config_set_project(w, dir / "proj", &text);
  EXPECT_EQ(font_size(), 11);
  EXPECT_EQ(w->conf.project_root, dir / "proj");
}

int bindings_of(const app::App_Window *w, std::string_view command) {
  int n = 0;
  for (const keymap::Key_Binding &b : w->keymap.bindings) n += b.command == command;
  return n;
}

TEST_F(Config, RemovalEntriesOfTheKeyBindingsFileActFirst) {
  int builtin = bindings_of(w, "cursorHome");
  ASSERT_EQ(builtin, 2);
  struct Case {
    const char *what;
    const char *text;
    int left;
  };
  const Case cases[] = {
      {"no key: every binding of the command", R"([{ "command": "-cursorHome" }])", 0},
      {"a key: only that chord", R"([{ "key": " HOME ", "command": "-cursorHome" }])", 0},
      {"the same clause", R"([{ "command": "-cursorHome", "when": "editorTextFocus" }])", 0},
      {"another clause: neither", R"([{ "command": "-cursorHome", "when": "terminalFocus" }])", 2},
      {"an added binding written before the removal stays",
       R"([{ "key": "ctrl+alt+h", "command": "cursorHome" }, { "command": "-cursorHome" }])", 1},
      {"a removal whose key does not parse is skipped", R"([{ "key": "hyper+x", "command": "-cursorHome" }])", 2},
  };
  for (const Case &c : cases) {
    write("keybindings.json", c.text);
    app::config_reload(w, app::config_bit(Config_File::Keybindings));
    EXPECT_EQ(bindings_of(w, "cursorHome"), c.left) << c.what;
  }
  fs::remove(file("keybindings.json"));
  app::config_reload(w, app::config_bit(Config_File::Keybindings));
  EXPECT_EQ(bindings_of(w, "cursorHome"), builtin) << "without the file: the built-in bindings";
}

TEST_F(Config, OpeningTheUserFileCreatesItAndNeverRewritesWhatTheUserWrote) {
  app::open_config_file(w, Config_File::User_Settings);
  std::string made = read_all(file("settings.json"));
  std::pmr::monotonic_buffer_resource mem;
  EXPECT_EQ(made, config::new_user_settings(mem)) << "a missing file gets the new user text";

  // The file this program made, with one setting the user removed: that setting comes back.
  const std::string_view key = "\t\"editor.fontSize\":";
  const size_t at = made.find(key);
  ASSERT_NE(at, std::string::npos);
  std::string lacking = made;
  lacking.erase(at, made.find('\n', at) + 1 - at);
  write("settings.json", lacking);
  app::open_config_file(w, Config_File::User_Settings);
  std::string completed = read_all(file("settings.json"));
  EXPECT_TRUE(completed.starts_with(lacking.substr(0, lacking.rfind('}')))) << completed;
  EXPECT_NE(completed.find(key), std::string::npos) << completed;
  EXPECT_EQ(completed.find(",,"), std::string::npos);
  EXPECT_FALSE(json5::parse(completed).has_errors());

  // Files the user wrote are opened as they are: comments, order, indentation, unknown keys and
  // a trailing comma kept, however few settings they hold.
  const std::string own[] = {
      "{\n  \"editor.fontSize\": 18,\n}\n",
      "// mine\n{\n  \"zz.unknown\": 1, // not a setting\n  \"editor.tabSize\": 2\n}\n",
      "{ editor: { nested: true }, 'workbench.colorTheme': 'Dark' }",
      "// only a comment\n",
  };
  for (const std::string &text : own) {
    write("settings.json", text);
    app::open_config_file(w, Config_File::User_Settings);
    EXPECT_EQ(read_all(file("settings.json")), text) << "opening changed the user's file";
  }

  const std::string broken = "{ \"editor.fontSize\": 18 oops }";
  write("settings.json", broken);
  app::open_config_file(w, Config_File::User_Settings);
  EXPECT_EQ(read_all(file("settings.json")), broken) << "a file with errors is opened unchanged";
  EXPECT_FALSE(app::set_user_setting(w, "editor.fontSize", "12"));
  EXPECT_EQ(read_all(file("settings.json")), broken);
}

TEST_F(Config, StartingTextsAndTheProjectFileWithoutAFolder) {
  app::open_config_file(w, Config_File::Keybindings);
  EXPECT_EQ(read_all(file("keybindings.json")), "[\n]\n");
  app::open_config_file(w, Config_File::Project_Settings);
  EXPECT_FALSE(fs::exists(dir / "proj")) << "no folder is open: nothing is created";
  app::config_set_project(w, dir / "proj", nullptr);
  app::open_config_file(w, Config_File::Project_Settings);
  EXPECT_EQ(read_all(dir / "proj/.orvex/settings.json"), "{\n}\n");
}

TEST_F(Config, WritingOneSettingKeepsTheRestAndReloads) {
  write("settings.json", "// mine\n{\n  \"editor.tabSize\": 2, // two\n}\n");
  ASSERT_TRUE(app::set_user_setting(w, "editor.fontSize", "17"));
  std::string text = read_all(file("settings.json"));
  EXPECT_TRUE(text.starts_with("// mine\n{\n  \"editor.tabSize\": 2, // two\n")) << text;
  EXPECT_EQ(font_size(), 17);
}

TEST_F(Config, AnOpenConfigurationDocumentShowsItsProblems) {
  write("settings.json", "{}");
  app::Document_Opened opened = app::document_open(w->workspace, file("settings.json"));
  ASSERT_NE(opened.document, nullptr);
  app::Document *doc = opened.document;
  ASSERT_NE(app::open_in(w->workspace, w->workspace.active, doc, false), nullptr);
  app::update_config_diagnostics(w);
  EXPECT_EQ(doc->conf.kind, Config_File::User_Settings);
  EXPECT_TRUE(doc->conf.diagnostics.empty());

  const std::string edited = R"({ "workbench.colorTheme": "Nope", "workbench.iconTheme": "catppuccin MOCHA",
  "editor.fontFamily": "", "editor.tabSize": "x" })";
  text::replace(doc->buffer, 0, text::length(doc->buffer), edited);
  app::update_config_diagnostics(w);
  std::vector<std::string> messages;
  for (const json5::Config_Diagnostic &d : doc->conf.diagnostics) messages.emplace_back(d.message);
  ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages[0], "No theme named \"Nope\"; using Catppuccin Mocha");
  const json5::Config_Diagnostic &theme = doc->conf.diagnostics[0];
  EXPECT_EQ(edited.substr(size_t(theme.start), size_t(theme.end - theme.start)), "\"Nope\"");
  EXPECT_EQ(messages[1], "\"\" is not an installed monospaced font; using JetBrains Mono");
  EXPECT_EQ(doc->conf.diagnostics[2].severity, json5::Severity::Error) << messages[2];
  EXPECT_LT(doc->conf.diagnostics[1].start, doc->conf.diagnostics[2].start) << "sorted by offset";
  // The status bar counts them as problems.
  app::Status_Info status = app::status_record(w, 0);
  EXPECT_EQ(status.errors, 1);
  EXPECT_EQ(status.warnings, 2);

  int64_t version = doc->conf.diagnostics_version;
  app::update_config_diagnostics(w);
  EXPECT_EQ(doc->conf.diagnostics_version, version) << "recomputed only when the text moves";
  EXPECT_EQ(font_size(), 14) << "edits not saved change nothing";

  // The built-in family under the name early settings files stored for it is no problem.
  text::replace(doc->buffer, 0, text::length(doc->buffer), R"({ "editor.fontFamily": "zivudAzuz Ezud Aduz" })");
  app::update_config_diagnostics(w);
  EXPECT_TRUE(doc->conf.diagnostics.empty()) << doc->conf.diagnostics[0].message;
  status = app::status_record(w, 0);
  EXPECT_EQ(status.errors + status.warnings, 0);
}

TEST_F(Config, SavingTheOpenSettingsDocumentAppliesItOnce) {
  write("settings.json", "{}");
  app::Document *doc = app::document_open(w->workspace, file("settings.json")).document;
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(app::open_in(w->workspace, w->workspace.active, doc, false), nullptr);
  app::update_config_diagnostics(w);
  int64_t applied = w->conf.settings_applied;
  const std::string saved = R"({ "editor.fontSize": 19 })";
  text::replace(doc->buffer, 0, text::length(doc->buffer), saved);
  // What a finished save leaves: the file written and the document's saved snapshot moved.
  write("settings.json", saved);
  text::retain(doc->buffer->root);
  text::release(doc->saved_root);
  doc->saved_root = doc->buffer->root;
  app::update_config_diagnostics(w);
  EXPECT_EQ(font_size(), 19);
  EXPECT_EQ(w->conf.settings_applied, applied + 1);
  app::config_folder_changed();  // the watcher's event for the same save
  EXPECT_EQ(w->conf.settings_applied, applied + 1) << "the text is unchanged: nothing more";
}

// The save flow re-reads the file it wrote the moment the write is done: a project's settings file
// (which no watcher sees) or the key bindings saved as their tab closes count without a frame.
TEST_F(Config, SavingASettingsFileReReadsItWhenTheSaveFinishes) {
  fs::path proj = fs::path(dir / "proj");
  fs::create_directories(proj / ".orvex");
  dir.write("proj/.orvex/settings.json", "{}");
  app::config_set_project(w, proj.string(), nullptr);
  write("keybindings.json", "[]");
  int builtin = bindings_of(w, "cursorHome");
  struct Case {
    std::string path, text;
    std::function<bool()> applied;
  } cases[] = {
      {(proj / ".orvex/settings.json").string(), R"({ "editor.fontSize": 23 })", [&] { return font_size() == 23; }},
      {file("keybindings.json"), R"([{ "command": "-cursorHome" }])",
       [&] { return builtin > 0 && bindings_of(w, "cursorHome") == 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    app::Document *doc = app::document_open(w->workspace, c.path).document;
    ASSERT_NE(doc, nullptr);
    app::Tab *tab = app::open_in(w->workspace, w->workspace.active, doc, false);
    text::replace(doc->buffer, 0, text::length(doc->buffer), c.text);
    ASSERT_TRUE(app::save_and_wait(w, tab));
    app::close_tab(w->workspace, w->workspace.active, app::tab_location(w->workspace, tab).index);
    EXPECT_EQ(read_all(c.path), c.text);
    EXPECT_TRUE(c.applied());
  }
}

TEST_F(Config, TheKeyBindingsDocumentShowsTheFilesProblems) {
  write("keybindings.json", R"([{ "key": "ctrl+nope", "command": "cursorHome" }])");
  app::Document *doc = app::document_open(w->workspace, file("keybindings.json")).document;
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(app::open_in(w->workspace, w->workspace.active, doc, false), nullptr);
  app::update_config_diagnostics(w);
  EXPECT_EQ(doc->conf.kind, Config_File::Keybindings);
  ASSERT_FALSE(doc->conf.diagnostics.empty());
}

TEST_F(Config, ExtensionProblemsGoToStandardError) {
  write("extensions/b/extension.json", R"({ name: "b" })");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(app::load_extensions());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "orvex: extension " + file("extensions/b/extension.json") + ": version: expected a non-empty string\n");
}

TEST_F(Config, RainbowLinePatterns) {
  struct Case {
    const char *pattern, *expression;
  };
  const Case cases[] = {
      {"/[ \\t]* [*]/g", "[ \\t]* [*]"},
      {"/[ \\t]* [*]/gi", "(?i)[ \\t]* [*]"},
      {"[ \\t]+//", "[ \\t]+//"},
      {"/only-one", "/only-one"},
      {"/a/b/i", "(?i)a/b"},
      {"/", "/"},
  };
  for (const Case &c : cases) EXPECT_EQ(app::rainbow_pattern_expression(c.pattern), c.expression) << c.pattern;
}

TEST_F(Config, ApplyingSettingsFillsTheWindowsRainbowThemesAndFontSize) {
  write("settings.json", R"({
    "indentRainbow.colors": ["#ff0000", "#00ff0080"],
    "indentRainbow.errorColor": "",
    "indentRainbow.ignoreLinePatterns": ["/ok/", "/(unclosed/"],
    "indentRainbow.indicatorStyle": "light",
    "workbench.colorTheme": "Catppuccin Latte",
    "workbench.iconTheme": "Missing Icons",
  })");
  reload_user();
  const ui::Indent_Rainbow_Style &r = w->conf.indent_rainbow_style;
  EXPECT_EQ(r.colors, (std::vector<uint32_t>{0xff0000ffu, 0x8000ff00u}));
  EXPECT_EQ(r.error_color, 0u);
  EXPECT_EQ(r.ignore_line_patterns.size(), 1u) << "a pattern that does not compile is left out";
  EXPECT_TRUE(r.light);
  EXPECT_EQ(w->conf.configured_theme, "Catppuccin Latte");
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Latte");
  EXPECT_EQ(w->conf.configured_icon_theme, "Missing Icons") << "the name stays as written";

  // Zooming changes the current size only; a reload that leaves "editor.fontSize" alone keeps it.
  w->workspace.font_size = 22;
  write("settings.json", R"({ "editor.tabSize": 3 })");
  reload_user();
  EXPECT_EQ(w->workspace.font_size, 22);
  write("settings.json", R"({ "editor.fontSize": 16 })");
  reload_user();
  EXPECT_EQ(w->workspace.font_size, 16);
}

TEST_F(Config, MarkdownPreviewSettings) {
  struct Case {
    const char *settings;
    float size, line_height;
    bool breaks, linkify;
  } cases[] = {
      {"{}", 14, 1.6f, false, true},
      {R"({"markdown.preview.fontSize": 20, "markdown.preview.lineHeight": 2, "markdown.preview.breaks": true})", 20, 2,
       true, true},
      {R"({"markdown.preview.fontSize": 6, "markdown.preview.lineHeight": 1})", 6, 1, false, true},
      {R"({"markdown.preview.fontSize": 100, "markdown.preview.lineHeight": 4})", 100, 4, false, true},
      // Outside the ranges a value is refused, as every bounded number is: the default stays.
      {R"({"markdown.preview.fontSize": 5, "markdown.preview.lineHeight": 0.5})", 14, 1.6f, false, true},
      {R"({"markdown.preview.fontSize": 101, "markdown.preview.lineHeight": 4.5, "markdown.preview.linkify": false})",
       14, 1.6f, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.settings);
    write("settings.json", c.settings);
    reload_user();
    EXPECT_EQ(w->conf.preview_font_size, c.size);
    EXPECT_FLOAT_EQ(w->conf.preview_line_height, c.line_height);
    EXPECT_EQ(w->conf.preview_breaks, c.breaks);
    EXPECT_EQ(w->conf.preview_linkify, c.linkify);
  }
  // A family list naming nothing installed gives the interface fonts, as the empty string does.
  write("settings.json", R"({"markdown.preview.fontFamily": "No Such Family, 'Nor This One'"})");
  reload_user();
  for (ImFont *font : w->conf.preview_fonts) EXPECT_EQ(font, nullptr);
  // Breaks or linkify changing under an open find bar search again (the plain text may change).
  w->find_bar.open = true;
  w->find_bar.refresh = false;
  write("settings.json", R"({"markdown.preview.fontSize": 15})");
  reload_user();
  EXPECT_FALSE(w->find_bar.refresh);
  write("settings.json", R"({"markdown.preview.breaks": true})");
  reload_user();
  EXPECT_TRUE(w->find_bar.refresh);
  w->find_bar.refresh = false;
  write("settings.json", R"({"markdown.preview.breaks": true, "markdown.preview.linkify": false})");
  reload_user();
  EXPECT_TRUE(w->find_bar.refresh);
  w->find_bar.open = false;
}

TEST(Rainbow_Style, ColoursThatAreNotColoursBecomeTransparent) {
  app::Rainbow_Settings s;
  s.colors = {"not a colour", "#0000ff"};
  s.error_color = "rgb(1, 2, 3)";
  s.tabmix_color = "nope";
  ui::Indent_Rainbow_Style style;
  app::build_rainbow_style(style, s);
  EXPECT_EQ(style.colors, (std::vector<uint32_t>{0u, 0xffff0000u}));
  EXPECT_EQ(style.error_color, 0xff030201u);
  EXPECT_EQ(style.tabmix_color, 0u);
}

TEST_F(Config, TurningModalEditingOffEndsItInEveryTab) {
  app::Document *doc = app::document_new(w->workspace, "text");
  app::Tab *tab = app::open_in(w->workspace, w->workspace.active, doc, false);
  ASSERT_NE(tab, nullptr);
  write("settings.json", R"({ "vim.enabled": true })");
  reload_user();
  EXPECT_TRUE(w->modal_editing);
  tab->vim_active = true;
  tab->vim.mode = vim::Mode::Insert;
  write("settings.json", R"({ "vim.enabled": false })");
  reload_user();
  EXPECT_FALSE(w->modal_editing);
  EXPECT_FALSE(tab->vim_active);
  EXPECT_EQ(tab->vim.mode, vim::Mode::Normal) << "its state was discarded";
  write("settings.json", R"({ "vim.enabled": true })");
  reload_user();
  EXPECT_FALSE(tab->vim_active) << "turning it on creates no modal state";
}

std::string theme_text(std::string_view name, std::string_view base) {
  std::string t = theme::builtin_text(3);
  t.replace(t.find("Catppuccin Mocha"), 16, name);
  size_t at = t.find("base:");
  size_t q = t.find('"', at);
  return t.replace(q + 1, 7, base);
}

TEST_F(Config, AnExtensionsFolderChangeReloadsThemAndReappliesEveryWindow) {
  write("extensions/x/extension.json", R"({ name: "x", version: "1", contributes: { themes: ["t.json"] } })");
  write("extensions/x/t.json", theme_text("Ext Theme", "#102030"));
  EXPECT_TRUE(app::load_extensions());
  EXPECT_FALSE(app::load_extensions()) << "an unchanged stamp";
  ASSERT_NE(theme::find("Ext Theme"), nullptr);
  EXPECT_EQ(theme::find("Ext Theme")->palette.base, 0x102030u);

  write("settings.json", R"({ "workbench.colorTheme": "Ext Theme" })");
  reload_user();
  int64_t applied = w->conf.settings_applied;
  write("extensions/x/t.json", theme_text("Ext Theme", "#405060"));
  utimbuf t{2000000000, 2000000000};
  utime(file("extensions/x/t.json").c_str(), &t);
  app::config_folder_changed();
  EXPECT_EQ(w->conf.settings_applied, applied + 1) << "once with the flag set; the unchanged settings do nothing";
  EXPECT_EQ(theme::find("Ext Theme")->palette.base, 0x405060u) << "the theme is read again";
  EXPECT_EQ(app::shared.conf.generation, 1u);

  fs::remove_all(file("extensions/x"));
  app::config_folder_changed();
  EXPECT_EQ(theme::find("Ext Theme"), nullptr) << "removing the folder unregisters its themes";
}

// The watcher thread only raises its flag; the reload runs here, on this (the main) thread.
bool wait_for_change() {
  return test_support::eventually([] { return platform::watch_take(app::shared.conf.config_watcher); });
}

TEST_F(Config, EditsOnDiskReachTheWindowWhicheverWayTheEditorWrites) {
  write("settings.json", R"({ "editor.fontSize": 15 })");
  reload_user();
  app::config_watch_start();
  ASSERT_NE(app::shared.conf.config_watcher, nullptr);
  struct Case {
    const char *what;
    float size;
    void (*write)(const std::string &cfg, const std::string &text);
  };
  const Case cases[] = {
      {"in place", 16,
       [](const std::string &cfg, const std::string &text) {
         FILE *f = std::fopen((cfg + "/settings.json").c_str(), "wb");
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
       }},
      {"by a rename over the file (sed -i)", 17,
       [](const std::string &cfg, const std::string &text) {
         FILE *f = std::fopen((cfg + "/sedAbc").c_str(), "wb");
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
         fs::rename(cfg + "/sedAbc", cfg + "/settings.json");
       }},
      {"moved to a backup and written anew (vim)", 18,
       [](const std::string &cfg, const std::string &text) {
         fs::rename(cfg + "/settings.json", cfg + "/settings.json~");
         FILE *f = std::fopen((cfg + "/settings.json").c_str(), "wb");
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
         fs::remove(cfg + "/settings.json~");
       }},
  };
  for (const Case &c : cases) {
    c.write(cfg, "{ \"editor.fontSize\": " + std::to_string(int(c.size)) + " }");
    // A change may come in more than one burst on a loaded machine: take bursts until the text
    // written is what the window holds.
    bool seen = false;
    while (!seen && wait_for_change()) {
      app::config_folder_changed();
      seen = font_size() == c.size;
    }
    EXPECT_TRUE(seen) << c.what;
  }
}

}
