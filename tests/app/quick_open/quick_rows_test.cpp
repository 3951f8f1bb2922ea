// Quick open's modes and rows without a display: the mode of a text, the go-to-line row of a
// 100-line document, the palette's order, notes, ranking and key caps, and the opening commands.
#include "app/quick_open/quick_open.h"
#include "app/quick_open/quick_rows.h"

#include "app/commands/default_bindings.h"
#include "app/documents/open.h"
#include "app/commands/command_fixture.h"
#include "support/eventually.h"
#include "syntax/languages.h"
#include "syntax/symbols.h"
#include "syntax/syntax.h"
#include "text/buffer.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// The last line gets no newline, so the text has exactly n lines; a trailing "\n" would add an
// empty line after line n and shift what "last line" means in the go-to-line cases.
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) s += "line " + std::to_string(i) + (i < n ? "\n" : "");
  return s;
}

// The prefix is looked for before blanks are trimmed: " :12" begins with a space, so it stays in
// files mode even though its trimmed query is ":12". Just one prefix byte is taken off, which is
// why ">>" leaves ">" as the query.
TEST(Quick_Mode, OnlyTheFirstBytePicksTheMode) {
  struct Case {
    const char *text;
    app::Quick_Mode mode;
    const char *query;
  } cases[] = {
      {"", app::Quick_Mode::Files, ""},
      {"main.c", app::Quick_Mode::Files, "main.c"},
      {" :12", app::Quick_Mode::Files, ":12"},
      {">", app::Quick_Mode::Commands, ""},
      {">  save all  ", app::Quick_Mode::Commands, "save all"},
      {":25:3", app::Quick_Mode::Line, "25:3"},
      {"@ main", app::Quick_Mode::Symbols, "main"},
      {"#", app::Quick_Mode::Workspace_Symbols, ""},
      {">>", app::Quick_Mode::Commands, ">"},
  };
  for (const Case &c : cases) {
    app::Quick_Query q = app::quick_query(c.text);
    EXPECT_EQ(q.mode, c.mode) << '"' << c.text << '"';
    EXPECT_EQ(q.query, c.query) << '"' << c.text << '"';
  }
}

// An optional sign comes first, then an optional base prefix, then digits with "_" allowed between
// them. "0z" is base 12, so "0z1b" is 1 * 12 + 11 = 23. A prefix without digits, a digit outside
// the base ("0b2") or trailing letters ("12a") reject the whole text instead of giving the part
// read so far. The limits are lopsided: 9223372036854775808 is accepted only with a minus sign.
TEST(Quick_Line, NumbersInEveryBase) {
  struct Case {
    const char *text;
    std::optional<int64_t> value;
  } cases[] = {
      {"25", 25},
      {"+7", 7},
      {"-1", -1},
      {"0", 0},
      {"0x10", 16},
      {"0b101", 5},
      {"0o17", 15},
      {"0d19", 19},
      {"0z1b", 23},
      {"-0x10", -16},
      {"1_0", 10},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"0x", std::nullopt},
      {"0b2", std::nullopt},
      {"_", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(app::parse_line_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(Quick_Line, TheRowOfAHundredLineDocument) {
  const std::string text = numbered_lines(100);
  text::Buffer *b = text::buffer_from_string(text);
  auto start = [&](int line) { return int64_t(text.find("line " + std::to_string(line) + (line < 100 ? "\n" : ""))); };
  auto end = [&](int line) { return start(line) + int64_t(("line " + std::to_string(line)).size()); };
  struct Case {
    const char *query;
    const char *label;
    int line, column;  // the target: a column past the line's end stops there
  } cases[] = {
      {"25", "Go to line 25", 25, 1},
      {"25:3", "Go to line 25, character 3", 25, 3},
      {"25,3", "Go to line 25, character 3", 25, 3},
      {" 25 : 3 ", "Go to line 25, character 3", 25, 3},
      {"25:1", "Go to line 25", 25, 1},
      {"25:x", "Go to line 25", 25, 1},
      {"-1", "Go to line 100", 100, 1},
      {"0", "Go to line 100", 100, 1},
      {"500", "Go to line 100", 100, 1},
      {"-500", "Go to line 1", 1, 1},
      {"0x10", "Go to line 16", 16, 1},
      {"1_0", "Go to line 10", 10, 1},
      {"5:40", "Go to line 5, character 40", 5, 40},
      {"5:0", "Go to line 5", 5, 1},
      {"5:-3", "Go to line 5", 5, 1},
      {"5:9223372036854775807", "Go to line 5, character 9223372036854775807", 5, 1 << 30},
  };
  for (const Case &c : cases) {
    app::Line_Row r = app::line_row(b, 0, c.query);
    ASSERT_TRUE(r.found) << c.query;
    EXPECT_EQ(r.label, c.label) << c.query;
    // For "5:40" this is min(28 + 39, 34) = 34. The case with the largest 64-bit column has 1 <<
    // 30 in the table instead, which fits an int, cannot overflow this sum and is still far past
    // the line's end.
    EXPECT_EQ(r.offset, std::min(start(c.line) + c.column - 1, end(c.line))) << c.query;
  }
  for (const char *q : {"abc", "", ":3"}) {
    app::Line_Row r = app::line_row(b, start(7) + 3, q);
    EXPECT_FALSE(r.found) << q;
    EXPECT_EQ(r.help, "Current Line: 7, Character: 4. Type a line number between 1 and 100 to navigate to.") << q;
  }
  text::buffer_destroy(b);

  // Columns count bytes; a CRLF line ends before its carriage return.
  text::Buffer *crlf = text::buffer_from_string("αβ\r\nz");
  EXPECT_EQ(app::line_row(crlf, 0, "1:3").offset, 2);
  EXPECT_EQ(app::line_row(crlf, 0, "1:99").offset, 4);
  EXPECT_EQ(app::line_row(crlf, 0, "2:99").offset, 7);
  text::buffer_destroy(crlf);
}

// Eleven different ids go in, so the first one, index 0, falls out and indexes 10 down to 1
// remain.
TEST(Quick_Commands, RememberedCommands) {
  ui::Quick_Open_State s;
  for (int i = 0; i < 11; i++) app::remember_command(s, app::COMMAND_TITLES[size_t(i)].id);
  ASSERT_EQ(s.recent_commands.size(), 10u);
  EXPECT_EQ(s.recent_commands.front(), app::COMMAND_TITLES[10].id) << "newest first";
  EXPECT_EQ(s.recent_commands.back(), app::COMMAND_TITLES[1].id) << "the eleventh dropped the oldest";
  // This id is already in the full list, so it must move to the front without pushing another one
  // out.
  app::remember_command(s, app::COMMAND_TITLES[5].id);
  EXPECT_EQ(s.recent_commands.size(), 10u) << "no repeats";
  EXPECT_EQ(s.recent_commands.front(), app::COMMAND_TITLES[5].id);
  EXPECT_EQ(std::count(s.recent_commands.begin(), s.recent_commands.end(), app::COMMAND_TITLES[5].id), 1);
}

// Runs the palette on the command fixture's window state. The default bindings are loaded after
// the base set-up because the rows take their key caps from this window's keymap.
struct Quick_Palette : Command_Fixture {
  void SetUp() override {
    Command_Fixture::SetUp();
    app::default_bindings(w.keymap);
  }
  std::vector<std::string> labels(const app::Quick_Rows &r) {
    std::vector<std::string> out;
    for (const ui::Quick_Row &row : r.rows) out.emplace_back(row.label);
    return out;
  }
  // Rows and targets are parallel lists: the target at an index is what the row at that index
  // opens, so their sizes are checked on each call.
  app::Quick_Rows rows(std::string_view query) {
    app::Quick_Rows r;
    app::command_rows(&w, query, r);
    EXPECT_EQ(r.rows.size(), r.targets.size());
    return r;
  }
  // The result points into r, so r has to outlive it; pass a named variable, not a temporary. A
  // title that is not listed gives null.
  const ui::Quick_Row *row_of(const app::Quick_Rows &r, std::string_view title) {
    for (const ui::Quick_Row &row : r.rows)
      if (row.label == title)
        return &row;
    return nullptr;
  }
};

TEST_F(Quick_Palette, RecentCommandsFirstThenEveryTitleInByteOrder) {
  app::Quick_Rows all = rows("");
  ASSERT_EQ(all.rows.size(), app::COMMAND_TITLE_COUNT);
  std::vector<std::string> sorted = labels(all);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  for (const ui::Quick_Row &row : all.rows) EXPECT_TRUE(row.note.empty()) << "no notes without recent commands";

  // Remembered in this order, the second command is the newer one and must come out as row 0.
  app::remember_command(w.quick, "workbench.action.gotoLine");
  app::remember_command(w.quick, "workbench.action.showCommands");
  app::Quick_Rows r = rows("");
  ASSERT_EQ(r.rows.size(), app::COMMAND_TITLE_COUNT) << "a command is listed once";
  EXPECT_EQ(r.rows[0].label, "Show All Commands");
  EXPECT_EQ(r.rows[0].note, "recently used");
  EXPECT_EQ(r.rows[1].label, "Go to Line/Column...");
  EXPECT_TRUE(r.rows[1].note.empty());
  // A note heads a section and stands only on its first row: row 0 starts the recent commands, row
  // 2 the others, and row 1 has none.
  EXPECT_EQ(r.rows[2].note, "other commands");
  std::vector<std::string> rest = labels(r);
  // The two recent rows follow the order of use, not the alphabet, so they are dropped before the
  // sort check.
  rest.erase(rest.begin(), rest.begin() + 2);
  EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
  EXPECT_EQ(r.targets[0].command.id, "workbench.action.showCommands");

  // With a query: ranked, a recent command 16 ahead of an equal match, no notes.
  app::Quick_Rows q = rows("go to");
  ASSERT_FALSE(q.rows.empty());
  // Other titles, such as "Go to File...", match "go to" as well; the command remembered above has
  // to lead them.
  EXPECT_EQ(q.rows[0].label, "Go to Line/Column...");
  for (const ui::Quick_Row &row : q.rows) EXPECT_TRUE(row.note.empty());
}

TEST_F(Quick_Palette, KeyCapsAsTheEditorWouldSeeThem) {
  app::Quick_Rows r = rows("");
  struct Case {
    const char *title, *keys;
  } cases[] = {
      {"Show All Commands", "Ctrl+Shift+P"},
      {"Go to File...", "Ctrl+P"},
      {"Go to Line/Column...", "Ctrl+G"},
  };
  for (const Case &c : cases) {
    const ui::Quick_Row *row = row_of(r, c.title);
    ASSERT_NE(row, nullptr) << c.title;
    EXPECT_EQ(row->keys, c.keys) << c.title;
  }
  // A chord of two strokes: two caps.
  bool chord = false;
  // The strokes of a chord are separated by a space and a single stroke contains none, so one
  // space in the keys is enough to tell a chord.
  for (const ui::Quick_Row &row : r.rows) chord = chord || row.keys.find(' ') != std::string_view::npos;
  EXPECT_TRUE(chord) << "some command is bound to a chord such as Ctrl+K Ctrl+S";
}

// The first half has to run before a tab is placed, since it checks that the line and symbol
// commands do nothing without one; the second half repeats those two with an active tab.
TEST_F(Quick_Palette, OpeningCommands) {
  struct Case {
    const char *id;
    const char *text;  // nullptr: stays closed without an active tab
  } cases[] = {
      {"workbench.action.quickOpen", ""},       {"workbench.action.showCommands", ">"},
      {"workbench.action.gotoLine", nullptr},   {"workbench.action.gotoSymbol", nullptr},
      {"workbench.action.showAllSymbols", "#"},
  };
  for (const Case &c : cases) {
    // Closed by hand in each round, or a command that does nothing would seem to have opened the
    // popup left over from the round before.
    w.quick.open = false;
    run(c.id);
    EXPECT_EQ(w.quick.open, c.text != nullptr) << c.id;
    if (c.text) {
      EXPECT_STREQ(w.quick.text, c.text) << c.id;
      EXPECT_TRUE(w.quick.focus_pending) << c.id << ": the cursor goes after the prefix";
    }
  }
  app::Tab *t = app::tab_new(ws);
  app::tab_bind(t, app::document_new(ws, "text"));
  app::place_tab(ws, ws.active, t, false);
  for (auto [id, text] : {std::pair{"workbench.action.gotoLine", ":"}, {"workbench.action.gotoSymbol", "@"}}) {
    w.quick.open = false;
    run(id);
    EXPECT_TRUE(w.quick.open) << id;
    EXPECT_STREQ(w.quick.text, text) << id;
  }

  // 600 bytes of two-byte letters: 511 bytes would cut one in two.
  std::string long_text;
  for (int i = 0; i < 300; i++) long_text += "é";
  app::show_quick(&w, long_text);
  // 510 bytes are 255 whole letters; the cut steps back to a character boundary, so the field
  // never holds half of one.
  EXPECT_EQ(std::string(w.quick.text), long_text.substr(0, 510));
}

// The preview is set up by hand: an open popup of the previewing kind, with active themes that
// differ from the configured ones. Both the colour and the icon theme differ in each case, so the
// checks also show that only the theme being previewed goes back and the other is left alone.
TEST_F(Quick_Palette, OpeningOverAThemePreviewRestoresTheConfiguredTheme) {
  struct Case {
    ui::Picker_Kind previewing;
    const char *opener;
  } cases[] = {
      {ui::Picker_Kind::Color_Theme, "workbench.action.showCommands"},
      {ui::Picker_Kind::Icon_Theme, "workbench.action.quickOpen"},
      {ui::Picker_Kind::Color_Theme, "workbench.action.switchWindow"},
      {ui::Picker_Kind::Color_Theme, "workbench.action.showAllSymbols"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opener);
    w.conf.configured_theme = "Catppuccin Mocha";
    w.conf.active_theme = "Catppuccin Latte";  // shown by the picker's preview
    w.conf.configured_icon_theme = "Catppuccin Mocha";
    w.conf.active_icon_theme = "Previewed Icons";
    w.quick.open = true;
    w.quick.kind = c.previewing;
    run(c.opener);
    const bool colour = c.previewing == ui::Picker_Kind::Color_Theme;
    EXPECT_EQ(w.conf.active_theme, colour ? "Catppuccin Mocha" : "Catppuccin Latte");
    EXPECT_EQ(w.conf.active_icon_theme, colour ? "Previewed Icons" : "Catppuccin Mocha");
    EXPECT_TRUE(w.quick.open);
    EXPECT_NE(w.quick.kind, c.previewing);
  }
  // The popup's top: below the 38-point title bar, 4 below the content's top in full screen.
  EXPECT_EQ(app::quick_top(false), 42);
  EXPECT_EQ(app::quick_top(true), 4);
}

TEST_F(Quick_Palette, SymbolsOfTheActiveDocument) {
  // Each call asks for the active document's symbols again, as the popup would. The job is kept in
  // w.quick between calls, so polling carries on with the same work.
  auto symbols = [&](std::string_view query) {
    app::Quick_Rows r;
    app::symbol_rows(&w, query, r);
    EXPECT_EQ(r.rows.size(), r.targets.size());
    return r;
  };
  EXPECT_EQ(symbols("").empty_text, "Open a text editor first to go to a symbol.");
  app::Tab *plain = app::tab_new(ws);
  app::tab_bind(plain, app::document_new(ws, "no language"));
  app::place_tab(ws, ws.active, plain, false);
  EXPECT_EQ(symbols("").empty_text, "No symbols: this file has no language.");

  const std::string code =
      "struct point { int x; int y; };\nint area(int w, int h) { return w * h; }\n"
      "int perimeter(int w, int h) { return 2 * (w + h); }\n";
  app::Document *doc = app::document_new(ws, code);
  app::document_set_language(ws, doc, syntax::language_by_id("c"));
  ASSERT_NE(doc->syntax, nullptr);
  app::Tab *t = app::tab_new(ws);
  app::tab_bind(t, doc);
  app::place_tab(ws, ws.active, t, false);
  // The parse and the extraction run on threads of their own: the texts on the way, then rows.
  std::vector<std::string> texts;
  app::Quick_Rows r;
  // Each round lets the syntax state move on before asking for rows, so the parse can finish and
  // the symbols be extracted after it.
  ASSERT_TRUE(test_support::eventually([&] {
    syntax::update(doc->syntax);
    r = symbols("");
    // Only changes are recorded, so the list stays short however long the wait is. The round that
    // brings the rows is recorded too, so its text must also be one of those allowed below.
    if (texts.empty() || texts.back() != r.empty_text)
      texts.push_back(r.empty_text);
    return !r.rows.empty();
  })) << "last text: "
      << r.empty_text;
  // Which of these texts turn up depends on how fast the threads are, so none of them is required
  // and their order is not checked.
  for (const std::string &text : texts)
    EXPECT_TRUE(text == "Parsing..." || text == "Loading symbols..." || text == "No matching symbols.") << text;

  std::vector<std::string> names = labels(r);
  // Only these names are required, and the count in the note is compared with the rows themselves,
  // so further symbols, such as the struct's fields, would not break the test.
  for (const char *name : {"point", "area", "perimeter"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(r.rows[0].note, "symbols (" + std::to_string(r.rows.size()) + ")");
  for (size_t i = 0; i < r.rows.size(); i++) {
    // Offsets count bytes from the start of the document: "point" is at 7, just after "struct ",
    // not at the start of its declaration.
    EXPECT_EQ(code.substr(size_t(r.targets[i].offset), r.rows[i].label.size()), r.rows[i].label)
        << "the target is the name's start";
    EXPECT_TRUE(r.rows[i].has_icon);
  }
  const ui::Quick_Row *area = row_of(r, "area");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->icon, 652) << "a function";
  EXPECT_EQ(area->icon_tint, ui::gui_color(ui::look().palette.mauve));

  // Kept to show by its address that typing a query ranks the symbols already extracted and starts
  // no second job.
  const syntax::Symbols_Job *job = w.quick.symbols_job;
  app::Quick_Rows q = symbols("perim");
  EXPECT_EQ(w.quick.symbols_job, job) << "the same tab and text: the same job";
  ASSERT_FALSE(q.rows.empty());
  EXPECT_EQ(q.rows[0].label, "perimeter");
  EXPECT_EQ(q.rows[0].note, "symbols (" + std::to_string(r.rows.size()) + ")") << "all symbols, not only the matches";
  EXPECT_EQ(q.rows[0].label_positions.size(), 5u) << "the matched letters highlighted";
  EXPECT_EQ(symbols("zzzz").empty_text, "No matching symbols.");
  // The ranking is kept per query and job: each new query ranks again.
  EXPECT_EQ(labels(symbols("")), names);
  EXPECT_EQ(symbols("perim").rows.size(), q.rows.size());
  // Ending the job must also clear the ranked flag, since a ranking kept past its job would
  // describe symbols of a job that is gone.
  app::end_symbols_job(w.quick);
  EXPECT_FALSE(w.quick.symbols_ranked) << "a new job ranks its own symbols";
}

}
