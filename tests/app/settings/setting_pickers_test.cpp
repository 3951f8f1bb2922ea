// The setting pickers without a display: the colour and icon themes' rows, notes and current one,
// the preview that follows the highlight, Escape and a failed write putting the configured theme
// back, a choice written to the user's settings and applied by their reload; the font picker's
// families against fontconfig's list and its choice kept in the window when the file refuses it.
#include "app/settings/setting_pickers.h"

#include "app/commands/commands.h"
#include "app/settings/apply_settings.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "json5/json5.h"
#include "extensions/extensions.h"
#include "fonts/fonts.h"
#include "syntax/languages.h"
#include "text/piece_tree.h"
#include "support/temp_dir.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using test_support::read_all;

const json5::Json5_Value *member(const json5::Json5_Document &doc, std::string_view key) {
  for (const json5::Json5_Member &m : doc.root.members())
    if (m.key == key)
      return &m.value;
  return nullptr;
}

struct Setting_Pickers : ::testing::Test {
  test_support::Temp_Dir dir;
  std::string cfg;
  app::App_Window *w = nullptr;

  void SetUp() override {
    app::register_commands();
    app::register_config_commands();
    cfg = dir / "config";
    std::filesystem::create_directories(cfg);
    dir.write("config/settings.json", "// mine\n{\n  \"workbench.colorTheme\": \"Catppuccin Mocha\",\n}\n");
    app::shared.conf.config_dir = cfg;
    app::load_extensions();
    w = new app::App_Window;
    app::workspace_init(w->workspace);
    w->workspace.wake = [](void *) {};
    app::shared.windows.push_back(w);
    app::config_init(w);
  }
  void TearDown() override {
    app::config_watch_stop();
    app::workspace_destroy(w->workspace);
    app::config_destroy(w);
    keymap::destroy(w->keymap);
    delete w;
    app::shared.windows.clear();
    extensions::unload_all(app::shared.conf.extensions);
    app::shared.conf = {};
    app::free_commands();
  }
  app::Picker_Rows theme_rows(ui::Picker_Kind kind, std::string_view query) {
    app::Picker_Rows r;
    app::theme_picker_rows(w, kind, query, r);
    EXPECT_EQ(r.shown.rows.size(), r.values.size());
    return r;
  }
  std::string settings() const { return read_all(cfg + "/settings.json"); }
};

TEST_F(Setting_Pickers, ColourThemesDarkFirstWithTheirNotes) {
  ASSERT_EQ(w->conf.configured_theme, "Catppuccin Mocha");
  app::Picker_Rows r = theme_rows(ui::Picker_Kind::Color_Theme, "");
  ASSERT_EQ(r.values.size(), theme::names().size());
  EXPECT_EQ(r.placeholder, "Select Color Theme (Up/Down Keys to Preview)");
  size_t first_light = r.values.size();
  for (size_t i = 0; i < r.values.size(); i++) {
    const bool light = theme::find(r.values[i])->light;
    if (light && first_light == r.values.size())
      first_light = i;
    EXPECT_EQ(light, i >= first_light) << r.values[i] << ": every dark theme before every light one";
    const std::string_view note = r.shown.rows[i].note;
    EXPECT_EQ(note, i == 0 ? "dark themes" : i == first_light ? "light themes" : "") << r.values[i];
    EXPECT_EQ(r.shown.rows[i].detail, r.values[i] == "Catppuccin Mocha" ? "current" : "") << r.values[i];
  }
  ASSERT_LT(first_light, r.values.size()) << "Catppuccin Latte is light";
  ASSERT_GE(r.current, 0);
  EXPECT_EQ(r.values[size_t(r.current)], "Catppuccin Mocha");

  // A query ranks and drops the notes; the configured name matches ignoring case.
  w->conf.configured_theme = "catppuccin latte";
  app::Picker_Rows q = theme_rows(ui::Picker_Kind::Color_Theme, "latte");
  ASSERT_EQ(q.values.size(), 1u);
  EXPECT_EQ(q.values[0], "Catppuccin Latte");
  EXPECT_EQ(q.shown.rows[0].note, "");
  EXPECT_EQ(q.shown.rows[0].detail, "current");
  EXPECT_FALSE(q.shown.rows[0].label_positions.empty());
  EXPECT_EQ(theme_rows(ui::Picker_Kind::Color_Theme, "zzzz").shown.empty_text, "No matching themes");

  app::Picker_Rows icons = theme_rows(ui::Picker_Kind::Icon_Theme, "");
  ASSERT_FALSE(icons.values.empty());
  EXPECT_EQ(icons.values[0], "Catppuccin Mocha");
  EXPECT_EQ(icons.placeholder, "Select File Icon Theme (Up/Down Keys to Preview)");
}

TEST_F(Setting_Pickers, PreviewEscapeAndChoice) {
  const ui::Picker_Kind kind = ui::Picker_Kind::Color_Theme;
  app::run_command(w, "workbench.action.selectTheme");
  ASSERT_TRUE(w->quick.open);
  ASSERT_EQ(w->quick.kind, kind);
  EXPECT_TRUE(w->quick.select_current);
  EXPECT_EQ(w->quick.previewed, "Catppuccin Mocha") << "opening previews nothing";

  app::Picker_Rows r = theme_rows(kind, "");
  const int64_t latte = std::find(r.values.begin(), r.values.end(), "Catppuccin Latte") - r.values.begin();
  ASSERT_LT(size_t(latte), r.values.size());
  // The highlight on the configured row: nothing changes.
  w->quick.selected = r.current;
  app::theme_picker_act(w, kind, r, {});
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Mocha");
  // Moving it previews the row.
  w->quick.selected = latte;
  app::theme_picker_act(w, kind, r, {});
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Latte");
  EXPECT_EQ(w->quick.previewed, "Catppuccin Latte");
  // Escape: the configured theme again, nothing written.
  const std::string before = settings();
  w->quick.open = false;
  app::theme_picker_act(w, kind, r, {.cancelled = true});
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Mocha");
  EXPECT_EQ(w->quick.kind, ui::Picker_Kind::Quick_Open);
  EXPECT_EQ(settings(), before);

  // A choice is written as a quoted name, the rest of the file kept, and the reload applies it.
  app::run_command(w, "workbench.action.selectTheme");
  w->quick.open = false;
  app::theme_picker_act(w, kind, r, {.chosen = latte});
  const std::string after = settings();
  EXPECT_TRUE(after.starts_with("// mine\n{\n")) << after;
  json5::Json5_Document doc = json5::parse(after);
  ASSERT_FALSE(doc.has_errors()) << after;
  const json5::Json5_Value *v = member(doc, "workbench.colorTheme");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->string(), "Catppuccin Latte");
  EXPECT_EQ(w->conf.configured_theme, "Catppuccin Latte");
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Latte");

  // A file with errors takes nothing: the configured theme is shown again.
  dir.write("config/settings.json", "{ \"workbench.colorTheme\": oops }");
  app::run_command(w, "workbench.action.selectTheme");
  const int64_t mocha = std::find(r.values.begin(), r.values.end(), "Catppuccin Mocha") - r.values.begin();
  w->quick.selected = mocha;
  app::theme_picker_act(w, kind, r, {});
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Mocha");
  w->quick.open = false;
  app::theme_picker_act(w, kind, r, {.chosen = mocha});
  EXPECT_EQ(w->conf.active_theme, "Catppuccin Latte");
  EXPECT_EQ(settings(), "{ \"workbench.colorTheme\": oops }");
}

TEST_F(Setting_Pickers, OpeningAnyPickerEndsTheOtherThemesPreview) {
  struct Case {
    ui::Picker_Kind previewing;
    const char *opener;
  } cases[] = {
      {ui::Picker_Kind::Color_Theme, "workbench.action.selectIconTheme"},
      {ui::Picker_Kind::Icon_Theme, "workbench.action.selectTheme"},
      {ui::Picker_Kind::Color_Theme, "orvex.selectEditorFont"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opener);
    app::run_command(w, c.previewing == ui::Picker_Kind::Color_Theme ? "workbench.action.selectTheme"
                                                                     : "workbench.action.selectIconTheme");
    app::preview(w, c.previewing, "Previewed");
    app::run_command(w, c.opener);
    EXPECT_EQ(c.previewing == ui::Picker_Kind::Color_Theme ? w->conf.active_theme : w->conf.active_icon_theme,
              c.previewing == ui::Picker_Kind::Color_Theme ? w->conf.configured_theme : w->conf.configured_icon_theme);
    EXPECT_TRUE(w->quick.open);
    EXPECT_STREQ(w->quick.text, "");
  }
}

TEST_F(Setting_Pickers, FontsAreFontconfigsMonospacedFamilies) {
  app::Picker_Rows r;
  app::font_picker_rows(w, "", r);
  EXPECT_EQ(r.placeholder, "Select Editor Font (monospaced)");
  // Every family fontconfig calls monospaced is a row (its first name, as fc-list prints it).
  std::FILE *pipe = popen("fc-list :spacing=mono family", "r");
  ASSERT_NE(pipe, nullptr);
  char line[1024];
  int listed = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    std::string family(line);
    family = family.substr(0, family.find_first_of(",\n"));
    if (family.empty() || family.starts_with("."))
      continue;
    listed++;
    EXPECT_NE(std::find(r.values.begin(), r.values.end(), family), r.values.end()) << family;
  }
  pclose(pipe);
  EXPECT_GT(listed, 0);
  ASSERT_GE(r.current, 0) << "the family in use";
  EXPECT_EQ(r.values[size_t(r.current)], w->conf.font_family);
  EXPECT_EQ(r.shown.rows[size_t(r.current)].detail, "current");
  app::Picker_Rows none;
  app::font_picker_rows(w, "zzzzqqq", none);
  EXPECT_EQ(none.shown.empty_text, "No matching fonts");

  // A choice is written; when the file refuses it, the family is still used in this window.
  int64_t other = 0;
  while (size_t(other) < r.values.size() &&
         (r.values[size_t(other)] == w->conf.font_family || r.values[size_t(other)] == fonts::SYSTEM_MONO_NAME))
    other++;
  ASSERT_LT(size_t(other), r.values.size()) << "a family besides the one in use";
  const std::string family = r.values[size_t(other)];
  app::run_command(w, "orvex.selectEditorFont");
  w->quick.open = false;
  app::font_picker_act(w, r, {.chosen = other});
  json5::Json5_Document doc = json5::parse(settings());
  ASSERT_NE(member(doc, "editor.fontFamily"), nullptr) << settings();
  EXPECT_EQ(member(doc, "editor.fontFamily")->string(), family);

  dir.write("config/settings.json", "{ oops");
  w->conf.font_family = fonts::BUILTIN_FAMILY;
  app::run_command(w, "orvex.selectEditorFont");
  w->quick.open = false;
  app::font_picker_act(w, r, {.chosen = other});
  EXPECT_EQ(settings(), "{ oops");
  EXPECT_EQ(w->conf.font_family, family);
}

}

namespace {

struct Language_Picker : Setting_Pickers {
  app::Document *doc = nullptr;
  app::Tab *tab = nullptr;

  void open_doc(std::string path, bool writable = true) {
    app::Workspace &ws = w->workspace;
    doc = app::document_new(ws, "int main(void) { return 0; }\n");
    doc->path = std::move(path);
    doc->has_path = !doc->path.empty();
    doc->read_only = !writable;
    app::document_set_language(ws, doc, syntax::language_by_id("c"));
    tab = app::tab_new(ws);
    app::tab_bind(tab, doc);
    app::place_tab(ws, ws.active, tab, false);
  }
  app::Picker_Rows rows(ui::Picker_Kind kind, std::string_view query) {
    app::Picker_Rows r;
    app::language_picker_rows(w, kind, query, r);
    EXPECT_EQ(r.shown.rows.size(), r.languages.size());
    return r;
  }
  int64_t row_of(const app::Picker_Rows &r, std::string_view label) {
    for (size_t i = 0; i < r.shown.rows.size(); i++)
      if (r.shown.rows[i].label == label)
        return int64_t(i);
    return -1;
  }
};

TEST_F(Language_Picker, RowsOfTheLanguageMode) {
  open_doc((dir / "main.c"));
  app::Picker_Rows r = rows(ui::Picker_Kind::Language_Mode, "");
  EXPECT_EQ(r.placeholder, "Select Language Mode");
  ASSERT_GT(r.shown.rows.size(), 10u);
  EXPECT_EQ(r.shown.rows[0].label, "Auto Detect");
  EXPECT_EQ(r.shown.rows[1].label, "Configure File Association for '*.c'\u2026");
  EXPECT_TRUE(r.languages[1].configure_association);
  EXPECT_EQ(r.shown.rows[2].label, "Configure 'C' language based settings\u2026");
  EXPECT_TRUE(r.languages[2].configure_language_settings);
  EXPECT_EQ(r.shown.rows[3].label, "Plain Text");
  EXPECT_EQ(r.shown.rows[3].detail, "(plaintext)");
  EXPECT_EQ(r.shown.rows[3].note, "languages (identifier)");
  // Then every visible language by name, ignoring case.
  for (size_t i = 5; i < r.shown.rows.size(); i++) {
    std::string a(r.shown.rows[i - 1].label), b(r.shown.rows[i].label);
    for (std::string *s : {&a, &b})
      for (char &c : *s) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_LE(a, b);
  }
  const int64_t c = row_of(r, "C");
  ASSERT_GE(c, 0);
  EXPECT_EQ(r.current, c);
  EXPECT_EQ(r.shown.rows[size_t(c)].detail, "(c) - Configured Language");
  EXPECT_TRUE(r.shown.rows[size_t(c)].has_icon) << "the icon of a .c file";

  // A query ranks the name and id texts: no configure rows and no notes; matches split between
  // the name and the detail.
  app::Picker_Rows q = rows(ui::Picker_Kind::Language_Mode, "python");
  ASSERT_FALSE(q.shown.rows.empty());
  EXPECT_EQ(q.shown.rows[0].label, "Python");
  EXPECT_EQ(q.shown.rows[0].label_positions.size(), 6u);
  for (size_t i = 0; i < q.shown.rows.size(); i++) {
    EXPECT_TRUE(q.shown.rows[i].note.empty());
    EXPECT_FALSE(q.languages[i].configure_association || q.languages[i].configure_language_settings);
  }
  EXPECT_EQ(rows(ui::Picker_Kind::Language_Mode, "zzzzqqq").shown.empty_text, "No matching languages");

  app::Picker_Rows assoc = rows(ui::Picker_Kind::Associate_Language, "");
  EXPECT_EQ(assoc.placeholder, "Select Language Mode to Associate with '*.c'");
  EXPECT_EQ(assoc.shown.rows[0].label, "Plain Text");
  EXPECT_TRUE(assoc.shown.rows[0].note.empty());
}

TEST_F(Language_Picker, OpensOnlyForAWritablePlainTextEditor) {
  open_doc("", false);
  app::run_command(w, "workbench.action.editor.changeLanguageMode");
  EXPECT_FALSE(w->quick.open) << "read-only";
  doc->read_only = false;
  app::run_command(w, "orvex.configureFileAssociation");
  EXPECT_FALSE(w->quick.open) << "no path to associate";
  app::run_command(w, "workbench.action.editor.changeLanguageMode");
  EXPECT_TRUE(w->quick.open);
  EXPECT_EQ(w->quick.kind, ui::Picker_Kind::Language_Mode);
}

TEST_F(Language_Picker, ChoosingAutoDetectAndAssociating) {
  open_doc((dir / "main.c"));
  app::Picker_Rows q = rows(ui::Picker_Kind::Language_Mode, "python");
  app::run_command(w, "workbench.action.editor.changeLanguageMode");
  w->quick.open = false;
  app::language_picker_act(w, ui::Picker_Kind::Language_Mode, q, {.chosen = 0});
  ASSERT_NE(doc->language, nullptr);
  EXPECT_EQ(doc->language->id, "python");
  EXPECT_TRUE(doc->language_chosen);
  app::Picker_Rows r = rows(ui::Picker_Kind::Language_Mode, "");
  app::run_command(w, "workbench.action.editor.changeLanguageMode");
  w->quick.open = false;
  app::language_picker_act(w, ui::Picker_Kind::Language_Mode, r, {.chosen = 0});
  EXPECT_FALSE(doc->language_chosen) << "Auto Detect";
  ASSERT_NE(doc->language, nullptr);
  EXPECT_EQ(doc->language->id, "c");

  // Associating keeps the user's comments, layout and other members of the object.
  const std::string before =
      "{\n  // mine\n  \"files.associations\": {\n    \"*.x\": \"c\", // x files\n    \"n\": 3,\n  },\n}\n";
  dir.write("config/settings.json", before);
  app::config_reload(w, app::config_bit(app::Config_File::User_Settings));
  app::Picker_Rows a = rows(ui::Picker_Kind::Associate_Language, "python");
  app::run_command(w, "orvex.configureFileAssociation");
  w->quick.open = false;
  app::language_picker_act(w, ui::Picker_Kind::Associate_Language, a, {.chosen = 0});
  EXPECT_EQ(settings(),
            "{\n  // mine\n  \"files.associations\": {\n    \"*.x\": \"c\", // x files\n    \"n\": 3,\n"
            "    \"*.c\": \"python\",\n  },\n}\n");
  EXPECT_EQ(doc->language->id, "python") << "the reload gives the document its associated language";

  // A file named a"b\c: its pattern is written as a JSON string and reads back as itself.
  dir.write("config/settings.json", "{}\n");
  app::config_reload(w, app::config_bit(app::Config_File::User_Settings));
  doc->path = dir / "a\"b\\c";
  app::run_command(w, "orvex.configureFileAssociation");
  w->quick.open = false;
  app::language_picker_act(w, ui::Picker_Kind::Associate_Language, a, {.chosen = 0});
  json5::Json5_Document parsed = json5::parse(settings());
  ASSERT_FALSE(parsed.has_errors()) << settings();
  const json5::Json5_Value *object = member(parsed, "files.associations");
  ASSERT_NE(object, nullptr);
  bool found = false;
  for (const json5::Json5_Member &m : object->members()) found = found || m.key == "a\"b\\c";
  EXPECT_TRUE(found) << settings();
}

TEST_F(Language_Picker, ConfiguringTheLanguagesSettingsBlock) {
  open_doc((dir / "main.c"));
  dir.write("config/settings.json", "{\n  \"editor.tabSize\": 2,\n}\n");
  app::Picker_Rows r = rows(ui::Picker_Kind::Language_Mode, "");
  ASSERT_TRUE(r.languages[2].configure_language_settings);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "added" : "already there");
    app::run_command(w, "workbench.action.editor.changeLanguageMode");
    w->quick.open = false;
    app::language_picker_act(w, ui::Picker_Kind::Language_Mode, r, {.chosen = 2});
    app::Tab *settings_tab = app::active_tab(w);
    ASSERT_NE(settings_tab, nullptr);
    ASSERT_NE(settings_tab, tab);
    const text::Node *root = settings_tab->document->buffer->root;
    const std::string text = text::slice_string(root, 0, text::tree_length(root));
    // The user's file keeps what they wrote, and its indentation; the block comes last, once.
    EXPECT_TRUE(text.starts_with("{\n  \"editor.tabSize\": 2,\n")) << text;
    EXPECT_TRUE(text.ends_with("  \"[c]\": {},\n}\n")) << text;
    EXPECT_EQ(text.find("\"[c]\""), text.rfind("\"[c]\""));
    const editor::Editor &ed = settings_tab->editor;
    EXPECT_EQ(ed.selections[size_t(ed.primary)].head, int64_t(text.rfind("{}") + 1)) << "inside the block";
    const app::Tab_Location at = app::tab_location(w->workspace, tab);
    ASSERT_TRUE(at.found);
    w->workspace.active = at.leaf;
    at.leaf->group->active_tab = at.index;
  }
}

}

namespace {

// The picker offers each viewer whose test takes the file, and preselects the one the name or,
// failing that, the content calls for; files under names that call for a read (".ts", ".pem")
// that are FIFOs answer at once instead of holding the window.
TEST_F(Setting_Pickers, OpenWithOffersWhatEachTestTakes) {
  for (const char *name : {"pipe.ts", "pipe.pem", "pipe"}) {
    const std::string fifo = (dir.path / name).string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  }
  std::string stream(564, '\x01');
  stream[0] = stream[188] = stream[376] = 0x47;
  struct Case {
    std::string path;
    std::vector<std::string> offered;
    std::string preselected;
  } cases[] = {
      {dir.write("text.png", "plain text\n"), {"Text Editor", "Hex Editor", "Image Preview"}, "Image Preview"},
      {dir.write("clip.ts", stream), {"Text Editor", "Hex Editor", "Media Player"}, "Media Player"},
      {dir.write("notes.ts", "let x = 1;\n"), {"Text Editor", "Hex Editor"}, "Text Editor"},
      {dir.write("b.tgz", "x"), {"Text Editor", "Hex Editor", "Archive Viewer"}, "Archive Viewer"},
      {dir.write("zeros.bin", std::string(4, '\0')), {"Text Editor", "Hex Editor"}, "Hex Editor"},
      {dir.write("k.pem", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n"),
       {"Text Editor", "Hex Editor"},
       "Text Editor"},
      {(dir.path / "pipe.ts").string(), {"Text Editor", "Hex Editor"}, "Text Editor"},
      {(dir.path / "pipe.pem").string(), {"Text Editor", "Hex Editor"}, "Text Editor"},
      {(dir.path / "pipe").string(), {"Text Editor", "Hex Editor"}, "Text Editor"},
  };
  for (const Case &c : cases) {
    app::open_with_picker(w, c.path);
    app::Picker_Rows r;
    app::open_with_picker_rows(w, ui::Picker_Kind::Default_Editor, "", r);
    std::vector<std::string> labels;
    std::string preselected;
    for (const ui::Quick_Row &row : r.shown.rows) {
      labels.emplace_back(row.label);
      if (row.detail == "Default")
        preselected = row.label;
    }
    EXPECT_EQ(labels, c.offered) << c.path;
    EXPECT_EQ(preselected, c.preselected) << c.path;
  }
}

TEST_F(Setting_Pickers, OpenWithAPicture) {
  // A real PNG's first bytes, and a text file.
  const std::string png = dir.write("shot.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  const std::string txt = dir.write("notes.txt", "plain\n");
  auto rows = [&](ui::Picker_Kind kind, std::string_view query) {
    app::Picker_Rows r;
    app::open_with_picker_rows(w, kind, query, r);
    std::vector<std::string> labels;
    for (const ui::Quick_Row &row : r.shown.rows) labels.emplace_back(row.label);
    return std::pair{std::move(r), std::move(labels)};
  };
  app::open_with_picker(w, txt);
  EXPECT_EQ(rows(ui::Picker_Kind::Open_With, "").second,
            (std::vector<std::string>{"Text Editor", "Hex Editor", "Configure default editor for '*.txt'\u2026"}));

  app::open_with_picker(w, png);
  EXPECT_TRUE(w->quick.open);
  EXPECT_EQ(w->quick.kind, ui::Picker_Kind::Open_With);
  auto [r, labels] = rows(ui::Picker_Kind::Open_With, "");
  EXPECT_EQ(labels, (std::vector<std::string>{"Text Editor", "Hex Editor", "Image Preview",
                                              "Configure default editor for '*.png'\u2026"}));
  EXPECT_EQ(r.placeholder, "Select editor for 'shot.png'");
  ASSERT_GE(r.current, 0);
  EXPECT_EQ(r.shown.rows[size_t(r.current)].detail, "Default");
  EXPECT_EQ(rows(ui::Picker_Kind::Open_With, "hex").second, (std::vector<std::string>{"Hex Editor"}));
  EXPECT_EQ(rows(ui::Picker_Kind::Open_With, "zzzz").first.shown.empty_text, "No matching editors");

  // The configure row, then Hex Editor: the pattern written with the hex view's id, the file
  // opened in it.
  w->quick.open = false;
  app::open_with_picker_act(w, ui::Picker_Kind::Open_With, r, {.chosen = 3});
  ASSERT_TRUE(w->quick.open);
  ASSERT_EQ(w->quick.kind, ui::Picker_Kind::Default_Editor);
  auto [d, default_labels] = rows(ui::Picker_Kind::Default_Editor, "");
  EXPECT_EQ(default_labels, (std::vector<std::string>{"Text Editor", "Hex Editor", "Image Preview"}));
  EXPECT_EQ(d.placeholder, "Select new default editor for '*.png'");
  w->quick.open = false;
  app::open_with_picker_act(w, ui::Picker_Kind::Default_Editor, d, {.chosen = 1});
  json5::Json5_Document parsed = json5::parse(settings());
  ASSERT_FALSE(parsed.has_errors()) << settings();
  const json5::Json5_Value *object = member(parsed, "workbench.editorAssociations");
  ASSERT_NE(object, nullptr) << settings();
  const json5::Json5_Member *m = json5::find_member(*object, "*.png");
  ASSERT_NE(m, nullptr) << settings();
  EXPECT_EQ(m->value.string(), "hexEditor.hexedit");
  app::Tab *tab = app::active_tab(w);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->viewer, app::Viewer::Hex);
  EXPECT_EQ(tab->viewer_path, png);
  EXPECT_EQ(w->quick.kind, ui::Picker_Kind::Quick_Open);
}

}
