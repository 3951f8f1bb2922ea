// The per-frame features in a real window under Xvfb: the fake server (recording every request,
// answering from lists) for document symbols and their timing, the breadcrumb and quick open's
// symbol rows, workspace symbols, formatting and its wait, hover with the features' clock and a
// real pointer, and signature help; clangd for hover, signature help, formatting (beside
// clang-format) and workspace symbols.
#include "gui_fixture.h"
#include "lsp_window_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/quick_open/quick_rows.h"
#include "app/settings/apply_settings.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/vim/vim_mode.h"
#include "ui/find_bar.h"
#include "config/layers.h"
#include "editor/editor.h"
#include "lsp/client_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace {

namespace fs = std::filesystem;

// Runs the language features of a real window against canned answers, and at the end against
// clangd. A test first calls serve, which writes the fake server's scenario and the settings that
// start it for Lua, then open, which shows a file and waits for the running client. From there
// until and frames drive the window, and requests gives back what the server recorded, so a test
// can check both what was sent and what was shown. Tests about delays put fake_clock in place of
// the features' clock and add nanoseconds to fake_now, so their limits are met exactly and without
// real waiting.
std::string put(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path.string();
}

// In nanoseconds and shared by the tests here, so each one that installs fake_clock sets its own
// starting value first.
int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

struct Features_Window : lsp_window::Window_Test {
  // The features' clock is a global: left on fake_clock, it would stand still for the next test.
  // The real one is back before the window is torn down.
  void TearDown() override {
    app::features_clock = platform::now_ns;
    Window_Test::TearDown();
  }
  app::Lsp_Features &f() { return app::lsp_state(w).features; }
  // The fake server for Lua documents: its capabilities, then each listed method answered with
  // the next of its results.
  void serve(const std::string &capabilities, const std::string &methods) {
    // Both arguments are pasted in as JSON text. capabilities is a whole object, while methods is
    // the inside of one, such as "textDocument/hover":[first, second]. The scenario reads one
    // message, answers id 1 as the initialize request, then serves from the lists.
    const std::string scenario =
        put(dir / "scenario.json", R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":)" +
                                       capabilities + R"(}}},{"serve":{)" + methods + "}}]");
    record = (dir / "record").string();
    settings(R"({"lsp":{"fake":{"command":"/usr/bin/python3","args":[")" + std::string(lsp_test::FAKE_SERVER) +
             R"(",")" + scenario + R"(",")" + record + R"("],"languages":["lua"]}}})");
  }
  // Returns once the file's client is running and the caret is in place, so that a test can send
  // its request straight away. serve has to come first, as the settings decide which server the
  // file gets.
  app::Tab *open(const std::string &name, const std::string &text, int64_t caret) {
    const std::string file = put(dir / name, text);
    w->folder = dir.string();
    EXPECT_TRUE(app::open_path(w, file, false, {}));
    app::Tab *tab = app::active_tab(w);
    EXPECT_TRUE(until("the server running", [&] {
      return tab && tab->document->lsp.client && tab->document->lsp.client->state == lsp::Client_State::Running;
    }));
    editor::set_single(tab->editor, caret, caret);
    tab->editor.version++;
    frames();
    return tab;
  }
  // Inserts at the caret through the editor and not the keyboard, so that features see a changed
  // text but no typed character. The workspace's target is set only around the edit.
  void type(app::Tab *tab, const std::string &text) {
    const int64_t at = tab->editor.selections[0].head;
    w->workspace.target = tab;
    editor::replace_ranges(tab->editor, {{at, at, text}}, nullptr, 0);
    w->workspace.target = nullptr;
    tab->editor.version++;
  }
  std::string text_of(app::Tab *tab) { return text::to_string(tab->editor.buffer->root); }
};

// One entry of the protocol's flat symbol form, with lines and characters counted from 0. It
// carries a location and no children, so any nesting has to come from the ranges.
std::string sym(const char *name, int kind, int l0, int c0, int l1, int c1) {
  auto n = [](int v) { return std::to_string(v); };
  return std::string(R"({"name":")") + name + R"(","kind":)" + n(kind) +
         R"(,"location":{"uri":"file:///x","range":{"start":{"line":)" + n(l0) + R"(,"character":)" + n(c0) +
         R"(},"end":{"line":)" + n(l1) + R"(,"character":)" + n(c1) + "}}}}";
}

TEST_F(Features_Window, DocumentSymbolsBreadcrumbAndRows) {
  app::features_clock = fake_clock;
  fake_now = 1'000'000'000;
  // A flat list: Foo (lines 1-20) holds bar and baz, top stands alone; then a second answer.
  const std::string first = "[" + sym("top", 12, 30, 0, 31, 1) + "," + sym("Foo", 5, 1, 0, 20, 1) + "," +
                            sym("bar", 6, 2, 2, 5, 3) + "," + sym("baz", 99, 7, 2, 9, 3) + "]";
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"documentSymbolProvider":true})",
        R"("textDocument/documentSymbol":[)" + first + "," + "[" + sym("again", 12, 0, 0, 0, 1) + "]]");
  std::string text;
  for (int i = 0; i < 40; i++) text += "line " + std::to_string(i) + "\n";
  app::Tab *tab = open("main.lua", text, 0);
  ASSERT_TRUE(tab);
  // Asked at once, without the clock moving.
  ASSERT_TRUE(until("the symbols", [&] { return app::lsp_document_symbols(w, tab).size() == 2; }));
  // The polling above asked for the symbols many times over; only one request may come of it.
  EXPECT_EQ(requests("textDocument/documentSymbol").size(), 1u);

  // The caret at the end of bar's range (its closing brace) still shows it.
  const int64_t bar_end = text::line_start(tab->editor.buffer->root, 5) + 3;
  editor::set_single(tab->editor, bar_end, bar_end);
  std::vector<app::Caret_Symbol> crumb = app::caret_symbols(w, tab);
  ASSERT_EQ(crumb.size(), 2u);
  EXPECT_EQ(crumb[0].name, "Foo");
  EXPECT_EQ(crumb[1].name, "bar");
  EXPECT_EQ(crumb[1].icon, 652);
  // One character past the end only Foo is left: a range takes in its end offset and nothing
  // beyond.
  editor::set_single(tab->editor, bar_end + 1, bar_end + 1);
  EXPECT_EQ(app::caret_symbols(w, tab).size(), 1u);

  // Quick open's "@" rows: each symbol before its children, the parent as detail, kind 99 teal.
  app::Quick_Rows rows;
  app::symbol_rows(w, "", rows);
  ASSERT_EQ(rows.rows.size(), 4u);
  std::vector<std::string> labels, details;
  for (const ui::Quick_Row &r : rows.rows) labels.emplace_back(r.label), details.emplace_back(r.detail);
  EXPECT_EQ(labels, (std::vector<std::string>{"Foo", "bar", "baz", "top"}));
  EXPECT_EQ(details, (std::vector<std::string>{"", "Foo", "Foo", ""}));
  EXPECT_EQ(rows.rows[2].icon, 659);
  // 99 is not a kind the protocol defines, and such a symbol takes the look of an Array.
  EXPECT_EQ(rows.rows[2].icon_tint, app::symbol_look(lsp::Symbol_Kind::Array).colour);
  EXPECT_EQ(rows.targets[1].offset, text::line_start(tab->editor.buffer->root, 2) + 2);
  app::Quick_Rows some;
  app::symbol_rows(w, "ba", some);
  ASSERT_EQ(some.rows.size(), 2u);
  EXPECT_EQ(some.rows[0].label, "bar");

  // Typing: no request until 300 ms after the first change seen, whatever follows.
  type(tab, "x");
  frames();
  // The delay runs from "x". At 299 ms nothing has been sent, at 301 ms the request goes out. Had
  // "y" started it again, it would not be due before 500 ms.
  fake_now += 200'000'000;
  type(tab, "y");
  frames();
  fake_now += 99'000'000;
  frames();
  EXPECT_EQ(requests("textDocument/documentSymbol").size(), 1u);
  fake_now += 2'000'000;
  ASSERT_TRUE(until("the second request", [&] { return requests("textDocument/documentSymbol").size() == 2; }));
  ASSERT_TRUE(until("the second answer", [&] {
    auto s = app::lsp_document_symbols(w, tab);
    return s.size() == 1 && s[0].name == "again";
  }));
  // More frames with the text at rest must not bring a third request.
  frames();
  EXPECT_EQ(requests("textDocument/documentSymbol").size(), 2u);
}

TEST_F(Features_Window, WorkspaceSymbols) {
  // More symbols than quick open lists, to reach its limit of 100 rows.
  std::string many = "[";
  for (int i = 0; i < 250; i++)
    many += std::string(i ? "," : "") + R"({"name":"foo)" + std::to_string(i) +
            R"(","kind":12,"location":{"uri":"file://)" + dir.string() +
            R"(/src/a.lua","range":{"start":{"line":1,"character":2},"end":{"line":1,"character":5}}}})";
  many += "]";
  const std::string outside =
      R"([{"name":"fo","kind":5,"containerName":"M","location":{"uri":"file:///elsewhere/b.lua"}},)"
      R"({"name":"skipped","kind":5,"location":{"uri":"untitled:1"}}])";
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"workspaceSymbolProvider":true})",
        R"("workspace/symbol":[)" + outside + "," + many + "]");
  app::Tab *tab = open("main.lua", "x\n", 0);
  ASSERT_TRUE(tab);
  app::Quick_Rows rows;
  app::workspace_symbol_rows(w, "fo", rows);
  EXPECT_EQ(rows.empty_text, "Searching\u2026");
  // "foo" while "fo" is out: nothing more is sent until "fo" is answered.
  app::Quick_Rows typing;
  app::workspace_symbol_rows(w, "foo", typing);
  // The query on its way is still "fo", although the rows were last asked for "foo".
  EXPECT_EQ(f().workspace_symbols.query, "fo");
  ASSERT_TRUE(until("fo sent", [&] { return requests("workspace/symbol").size() == 1; }));
  // Asks for the rows again at each poll, as long as no query has been answered.
  ASSERT_TRUE(until("the answer to fo", [&] {
    app::Quick_Rows r;
    app::workspace_symbol_rows(w, "foo", r);
    return !f().workspace_symbols.answered.empty();
  }));
  app::Quick_Rows answered;
  app::workspace_symbol_rows(w, "fo", answered);
  ASSERT_EQ(answered.rows.size(), 1u);  // the URI that is not a file's is left out
  // The container's name comes first, then the file. Outside the window's folder only the file's
  // name is shown.
  EXPECT_EQ(answered.rows[0].detail, "M  b.lua");
  EXPECT_EQ(answered.targets[0].position, (lsp::Position{0, 0}));
  EXPECT_EQ(answered.targets[0].path, "/elsewhere/b.lua");
  // Nothing sends "foo" by itself: it takes another call for its rows after "fo" was answered, so
  // each poll makes one.
  ASSERT_TRUE(until("foo sent", [&] {
    app::Quick_Rows r;
    app::workspace_symbol_rows(w, "foo", r);
    return requests("workspace/symbol").size() == 2;
  }));
  const std::vector<std::string> sent = requests("workspace/symbol");
  EXPECT_NE(sent[0].find(R"("params":{"query":"fo"})"), std::string::npos) << sent[0];
  EXPECT_NE(sent[1].find(R"("params":{"query":"foo"})"), std::string::npos) << sent[1];
  app::Quick_Rows last;
  ASSERT_TRUE(until("250 symbols", [&] {
    last = {};
    app::workspace_symbol_rows(w, "foo", last);
    return f().workspace_symbols.answered == "foo";
  }));
  // The 250 answers are cut to 100 rows.
  EXPECT_EQ(last.rows.size(), 100u);
  // Inside the folder the path is shown relative to it, and without a container nothing stands
  // before it.
  EXPECT_EQ(last.rows[0].detail, "src/a.lua");
  EXPECT_EQ(last.targets[0].kind, app::Quick_Target::Kind::Location);
  EXPECT_EQ(last.targets[0].position, (lsp::Position{1, 2}));
  // With no folder open, or for a path outside it, the file's name is all that is shown; the
  // folder itself becomes ".".
  EXPECT_EQ(app::symbol_location_text("", "/elsewhere/b.lua"), "b.lua");
  EXPECT_EQ(app::symbol_location_text(dir.string(), "/elsewhere/b.lua"), "b.lua");
  EXPECT_EQ(app::symbol_location_text(dir.string(), dir.string()), ".");
}

TEST_F(Features_Window, WorkspaceSymbolsNeedTheActiveServer) {
  // The server runs but does not announce workspaceSymbolProvider, so the rows say so at once and
  // do not search.
  serve(R"({"textDocumentSync":{"openClose":true,"change":2}})", R"("x":[])");
  ASSERT_TRUE(open("main.lua", "x\n", 0));
  app::Quick_Rows rows;
  app::workspace_symbol_rows(w, "a", rows);
  EXPECT_EQ(rows.empty_text, "No language server can search symbols.");
  EXPECT_TRUE(rows.rows.empty());
}

// An empty range at the very start, so the edit inserts and replaces nothing. Applied twice it
// would leave "-- -- ", which the text checks would catch.
constexpr const char *EDIT_AT_START =
    R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"-- "}])";

TEST_F(Features_Window, FormattingRequests) {
  serve(
      R"({"textDocumentSync":{"openClose":true,"change":2},"documentFormattingProvider":true,"documentRangeFormattingProvider":true})",
      std::string(R"("textDocument/formatting":[)") + EDIT_AT_START +
          R"(,{"$error":{"code":-32603,"message":"bad input"}}],)" + R"("textDocument/rangeFormatting":[[]])");
  app::Tab *tab = open("main.lua", "local a\nlocal b\n", 9);
  ASSERT_TRUE(tab);
  // A tab size of 0 must not reach the server: the request below carries 1.
  tab->editor.settings.tab_size = 0;
  tab->editor.settings.insert_spaces = false;

  // An empty selection asks for the empty range at the caret.
  ASSERT_TRUE(app::format_request(w, tab, true, false));
  ASSERT_TRUE(until("range formatting", [&] { return requests("textDocument/rangeFormatting").size() == 1; }));
  EXPECT_NE(
      requests("textDocument/rangeFormatting")[0].find(
          R"("range":{"start":{"line":1,"character":1},"end":{"line":1,"character":1}},"options":{"tabSize":1,"insertSpaces":false}})"),
      std::string::npos)
      << requests("textDocument/rangeFormatting")[0];
  // The answer was an empty list of edits, so the text cannot show that it came. The cleared tab
  // does, and the next request must not start earlier, since a new request cancels one still
  // waiting.
  ASSERT_TRUE(until("the wait over", [&] { return f().format.tab == nullptr; }));

  // Whole-document formatting applies its edits.
  ASSERT_TRUE(app::format_request(w, tab, false, false));
  ASSERT_TRUE(until("the edit", [&] { return text_of(tab) == "-- local a\nlocal b\n"; }));

  // An error is said.
  ASSERT_TRUE(app::format_request(w, tab, false, false));
  ASSERT_TRUE(until("the error", [&] { return w->status_message == "Formatting failed: bad input"; }));
  // The failed request leaves the text as the first formatting made it.
  EXPECT_EQ(text_of(tab), "-- local a\nlocal b\n");
}

TEST_F(Features_Window, FormattingFallsBackToTheWholeDocument) {
  // Only whole-document formatting is announced, so the request for the selection has to go out as
  // textDocument/formatting.
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"documentFormattingProvider":true})",
        std::string(R"("textDocument/formatting":[)") + EDIT_AT_START + "]");
  app::Tab *tab = open("main.lua", "local a\n", 0);
  ASSERT_TRUE(tab);
  ASSERT_TRUE(app::format_request(w, tab, true, false));
  ASSERT_TRUE(until("the edit", [&] { return text_of(tab) == "-- local a\n"; }));
  EXPECT_EQ(requests("textDocument/rangeFormatting").size(), 0u);
  // No settings were changed here, so these are the defaults the editor sends.
  EXPECT_NE(requests("textDocument/formatting")[0].find(R"("options":{"tabSize":4,"insertSpaces":true}})"),
            std::string::npos);

  // An answer computed before typing is dropped, and the save still happens.
  ASSERT_TRUE(app::format_request(w, tab, false, true));
  // Typed before any frame has run since the request, so an answer to it is already out of date.
  // The caret was at 0 and the first edit moved it to 3, which puts the "z" after "-- ".
  type(tab, "z");
  // Both have to hold: the wait for the formatter is over and the document has been written.
  ASSERT_TRUE(until("saved", [&] { return f().format.tab == nullptr && !app::document_modified(tab->document); }));
  EXPECT_EQ(text_of(tab), "-- zlocal a\n");
  std::ifstream in(dir / "main.lua");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "-- zlocal a\n");
}

TEST_F(Features_Window, FormatOnSaveGivesUp) {
  app::features_clock = fake_clock;
  fake_now = 5'000'000'000;
  // A server that never answers formatting.
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"documentFormattingProvider":true})", R"("x":[])");
  app::Tab *tab = open("main.lua", "local a\n", 0);
  ASSERT_TRUE(tab);
  // Leaves the document modified, so that the save shows when the mark goes away.
  type(tab, "b");
  tab->editor.settings.format_on_save = true;
  ASSERT_TRUE(app::save_formatted(w, tab));
  // Kept because the next request puts its own id here, and the cancel message has to name this
  // one.
  const lsp::Request_Id first = f().format.request;
  ASSERT_NE(first, 0);
  // A second request cancels the first.
  ASSERT_TRUE(app::format_request(w, tab, false, true));
  // The closing brace belongs to the match: without it, id 1 would also be found in id 12.
  ASSERT_TRUE(until("the cancel", [&] {
    return !requests("$/cancelRequest").empty() &&
           requests("$/cancelRequest")[0].find(R"("id":)" + std::to_string(first) + "}") != std::string::npos;
  }));
  // Exactly 1.5 s after the request the save still waits; one nanosecond more and it goes ahead
  // without formatting. The clock is moved by hand, so the limit can be checked this closely.
  fake_now += 1'500'000'000;
  frames();
  EXPECT_TRUE(app::document_modified(tab->document));
  fake_now += 1;
  ASSERT_TRUE(until("saved unformatted", [&] { return !app::document_modified(tab->document); }));
  EXPECT_EQ(w->status_message, "Formatting took too long; saved without it");
  EXPECT_EQ(f().format.tab, nullptr);
}

}

namespace {

struct Pointer {
  Features_Window &t;
  // Moves the real pointer over the text at an offset of the active tab, then frames until one saw it.
  void over(app::Tab *tab, int64_t offset, float dx = 2) {
    // The answer is a place in the window. dx moves the pointer right of the character's left
    // edge, and half a row's height puts it in the middle of the line.
    const ui::Point_Answer at = ui::view_offset_pos(tab->view, offset);
    // A failed assertion here ends only this method; the test that called it goes on.
    ASSERT_TRUE(at.ok);
    ASSERT_TRUE(fixture::xdo("mousemove " + std::to_string(int(at.x + dx)) + " " +
                             std::to_string(int(at.y + tab->view.row_height / 2))));
    t.frames();
  }
};

TEST_F(Features_Window, HoverRestAndKeyboard) {
  app::features_clock = fake_clock;
  fake_now = 1'000'000'000;
  serve(
      R"({"textDocumentSync":{"openClose":true,"change":2},"hoverProvider":true})",
      R"("textDocument/hover":[{"contents":{"kind":"markdown","value":"function add"},)"
      R"("range":{"start":{"line":0,"character":0},"end":{"line":0,"character":5}}},{"contents":" \n\t"},{"contents":"kbd"}])");
  app::Tab *tab = open("main.lua", "alpha beta\n\ngamma\n", 0);
  ASSERT_TRUE(tab);
  app::Hover_State &h = f().hover;
  Pointer p{*this};

  // Moving every frame never asks.
  for (int i = 0; i < 6; i++) {
    // Six places one pixel apart, 200 ms between them. That makes 1.2 s over the same word, far
    // beyond the rest time, but no single stop lasts 350 ms.
    p.over(tab, 1, float(i));
    fake_now += 200'000'000;
  }
  EXPECT_EQ(h.request, 0);
  EXPECT_EQ(h.offset, -1);
  // At rest: 349 ms asks nothing, 350 ms asks once.
  p.over(tab, 2);
  // The rest time counts from the frame that saw the pointer arrive, which over has already run.
  fake_now += 349'000'000;
  frames();
  EXPECT_EQ(h.offset, -1);
  fake_now += 1'000'000;
  ASSERT_TRUE(until("the hover shown", [&] { return h.reply != nullptr; }));
  // Two more seconds at the same place must not ask again.
  fake_now += 2'000'000'000;
  frames();
  EXPECT_EQ(requests("textDocument/hover").size(), 1u);
  EXPECT_NE(requests("textDocument/hover")[0].find(R"("position":{"line":0,"character":2}})"), std::string::npos);
  // Inside the word (the reply's range) it stays.
  p.over(tab, 4);
  // Offset 4 is the last letter of "alpha", inside the reply's range of 0 to 5.
  EXPECT_NE(h.reply, nullptr);
  // Onto the box it stays.
  {
    const ui::Point_Answer at = ui::view_offset_pos(tab->view, h.word_start);
    ASSERT_TRUE(at.ok);
    ASSERT_GT(h.box.size[1], 0);
    // Works out the box's place from its size, so it has to agree with how the hover box is laid
    // out: 4 pixels above the line if there is room, else 4 below. With the line at 300 and a box
    // 60 high, 236 is above 40, so the pointer goes to 266, the box's middle.
    const bool above = at.y - h.box.size[1] - 4 > 40;
    const float by = above ? at.y - 4 - h.box.size[1] / 2 : at.y + tab->view.row_height + 4 + h.box.size[1] / 2;
    ASSERT_TRUE(
        fixture::xdo("mousemove " + std::to_string(int(std::max(at.x, 8.0f) + 10)) + " " + std::to_string(int(by))));
    frames();
    EXPECT_NE(h.reply, nullptr) << "the pointer on the box";
  }

  // Onto "beta": closed; at rest a blank answer shows nothing and nothing more is asked.
  p.over(tab, 7);
  // Offset 7 lies in "beta", outside the reply's range, so the hover is given up before any new
  // rest begins.
  EXPECT_EQ(h.offset, -1);
  fake_now += 400'000'000;
  ASSERT_TRUE(until("the second request", [&] { return requests("textDocument/hover").size() == 2; }));
  // The answer holds only white space. It ends the request but leaves no reply, and the place
  // counts as asked, so resting on does not repeat it.
  ASSERT_TRUE(until("the blank answer taken", [&] { return h.request == 0; }));
  EXPECT_EQ(h.reply, nullptr);
  fake_now += 2'000'000'000;
  frames();
  EXPECT_EQ(requests("textDocument/hover").size(), 2u);

  // White space under the pointer asks nothing.
  p.over(tab, 11);
  // "alpha beta" and its line break fill offsets 0 to 10, so 11 is the empty second line. A full
  // second of rest there finds no word to ask about.
  fake_now += 1'000'000'000;
  frames();
  EXPECT_EQ(requests("textDocument/hover").size(), 2u);

  // Ctrl+K Ctrl+I at the caret; moving the caret closes it.
  editor::set_single(tab->editor, 13, 13);
  // Offset 13 is inside "gamma". The clock is not moved, so the keyboard's request cannot depend
  // on the rest time.
  ASSERT_TRUE(fixture::xdo("key ctrl+k ctrl+i"));
  ASSERT_TRUE(until("the keyboard hover", [&] { return h.reply != nullptr && h.from_keyboard; }));
  EXPECT_EQ(h.offset, 13);
  // The pointer still rests on the empty line. A hover asked for by keyboard must not close
  // because of that.
  frames();
  EXPECT_NE(h.reply, nullptr);
  // The caret goes from 13 to 14, still in the same word, and even that closes it.
  ASSERT_TRUE(fixture::xdo("key Right"));
  ASSERT_TRUE(until("closed", [&] { return h.offset == -1 && h.reply == nullptr; }));
}

TEST_F(Features_Window, SignatureHelp) {
  const std::string three =
      R"j({"signatures":[{"label":"f(a)","parameters":[{"label":"a"}]},{"label":"f(int a, int b)","parameters":[{"label":"int a"},{"label":"int b"}]},)j"
      R"j({"label":"f()"}],"activeSignature":1,"activeParameter":0})j";
  // The answers are used up in order: the typed bracket, the change after it, the empty one that
  // closes the box, and the command at the end.
  serve(
      R"({"textDocumentSync":{"openClose":true,"change":2},"signatureHelpProvider":{"triggerCharacters":["("],"retriggerCharacters":[","]}})",
      R"("textDocument/signatureHelp":[)" + three + R"(,)" + three + R"(,{"signatures":[]},)" + three + "]");
  app::Tab *tab = open("main.lua", "f\n", 1);
  ASSERT_TRUE(tab);
  app::Signature_State &s = f().signature;
  ASSERT_TRUE(fixture::xdo("type '('"));
  ASSERT_TRUE(until("the box", [&] { return w->signature_help_shown; }));
  // A trigger character is kind 2 in the protocol. The caret was at 1, so after the bracket the
  // position is character 2.
  EXPECT_NE(
      requests("textDocument/signatureHelp")[0].find(
          R"("position":{"line":0,"character":2},"context":{"triggerKind":2,"triggerCharacter":"(","isRetrigger":false}})"),
      std::string::npos)
      << requests("textDocument/signatureHelp")[0];
  // A change asks again with kind 3, the old answer shown meanwhile.
  lsp::Response *shown = s.response;
  type(tab, "1");
  bool kept = true;
  // Looks at the old box at every poll, so a gap between the two answers would be noticed. The new
  // one is told by its pointer, as its content is the same.
  ASSERT_TRUE(until("the second answer", [&] {
    kept = kept && s.response && w->signature_help_shown;
    return s.request == 0 && s.response != shown;
  }));
  EXPECT_TRUE(kept) << "the old answer stays shown until the new one";
  ASSERT_EQ(requests("textDocument/signatureHelp").size(), 2u);
  EXPECT_NE(requests("textDocument/signatureHelp")[1].find(R"("context":{"triggerKind":3,"isRetrigger":true}})"),
            std::string::npos)
      << requests("textDocument/signatureHelp")[1];
  // An answer without signatures closes it.
  type(tab, ")");
  ASSERT_TRUE(until("closed", [&] { return !w->signature_help_shown && s.tab == nullptr; }));

  // Another tab closes it.
  app::run_command(w, "editor.action.triggerParameterHints");
  // The box was closed, so it takes the command to bring it back. The fourth answer is for this.
  ASSERT_TRUE(until("open again", [&] { return s.tab == tab; }));
  ASSERT_TRUE(app::open_path(w, put(dir / "other.txt", "x\n"), false, {}));
  ASSERT_TRUE(until("closed by the other tab", [&] { return s.tab == nullptr; }));
}

}

namespace {

// The file is fed through standard input, and its name is passed along so that language and style
// are chosen as for the file itself. The result is empty if nothing could be run.
std::string run_clang_format(const std::string &file) {
  const std::string command = "clang-format-14 --assume-filename=" + file + " < " + file;
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p)
    pclose(p);
  return out;
}

// The active parameter's text in the shown signature.
std::string active_parameter(const app::Signature_State &s) {
  if (!s.response)
    return {};
  const auto &help = std::get<lsp::Signature_Help>(s.response->result);
  const lsp::Signature &sig = help.signatures[help.active_signature];
  // A signature's own active parameter goes before the one for the whole answer; a negative value
  // means it has none.
  const int64_t i = sig.active_parameter >= 0 ? sig.active_parameter : help.active_parameter;
  // No parameter is active, or its text has no place in the label. The result is then empty, which
  // the polling callers take as not there yet.
  if (i < 0 || i >= sig.parameters.size() || sig.parameters[i].start < 0)
    return {};
  // Start and end are offsets into the label. In "add(int a, int b) -> int" the first parameter
  // runs from 4 to 9, which gives "int a".
  return std::string(
      sig.label.substr(size_t(sig.parameters[i].start), size_t(sig.parameters[i].end - sig.parameters[i].start)));
}

// With modal editing on, one Escape ends the popup over the editor and Insert mode together:
// the parameter hints, then the find bar over the focused text.
TEST_F(Features_Window, ModalEscapeEndsThePopupAndInsertMode) {
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"signatureHelpProvider":{"triggerCharacters":["("]}})",
        R"j("textDocument/signatureHelp":[{"signatures":[{"label":"f(a)","parameters":[{"label":"a"}]}]}])j");
  app::Tab *tab = open("main.lua", "f\n", 0);
  ASSERT_TRUE(tab);
  app::vim_set_enabled(w, true);
  auto status_is = [&](const std::string &want) {
    return until("the status " + want, [&] { return app::vim_status(w) == want; });
  };
  // In Normal mode "a" is a command: it enters Insert mode after the "f", so the bracket typed
  // next follows it.
  ASSERT_TRUE(fixture::xdo("type a"));
  ASSERT_TRUE(status_is("-- INSERT --"));
  ASSERT_TRUE(fixture::xdo("type '('"));
  ASSERT_TRUE(until("the parameter hints", [&] { return w->signature_help_shown; }));
  ASSERT_TRUE(fixture::xdo("key Escape"));
  EXPECT_TRUE(until("the hints closed", [&] { return !w->signature_help_shown; }));
  EXPECT_TRUE(status_is("-- NORMAL --"));

  ASSERT_TRUE(fixture::xdo("type a"));
  ASSERT_TRUE(status_is("-- INSERT --"));
  // The find bar open and the keyboard with the text, as after a click back into it.
  ui::find_open(w->find_bar, "", false);
  // Opening the bar asks for the keyboard. Taking that back leaves the bar visible while keys
  // still go to the text, which is checked before Escape is pressed.
  w->find_bar.focus_request = ui::Find_Field::None;
  w->find_open = true;
  frames();
  ASSERT_TRUE(w->find_open);
  ASSERT_FALSE(app::holds_keyboard(w, app::Keyboard_Field::Find));
  ASSERT_TRUE(fixture::xdo("key Escape"));
  EXPECT_TRUE(until("the find bar closed", [&] { return !w->find_open; }));
  EXPECT_TRUE(status_is("-- NORMAL --"));
  // The one bracket typed was closed by the editor, and neither "a" was entered as text.
  EXPECT_EQ(text_of(tab), "f()\n");
}

TEST_F(Features_Window, Clangd) {
  if (access("/usr/bin/clangd-14", X_OK) != 0 || access("/usr/bin/clang-format-14", X_OK) != 0)
    GTEST_SKIP() << "clangd 14 and clang-format 14 are not installed";
  const std::string text = "int add(int a, int b) { return a + b; }\nint main() {\n  \n}\n";
  // The end of the blank line in main, where a call can be typed.
  const int64_t line2 = int64_t(text.find("  \n}")) + 2;
  app::Tab *tab = open("a.cpp", text, line2);
  // serve was not called, so a C++ file gets clangd from the settings already in force.
  ASSERT_TRUE(tab);
  const std::string file = (dir / "a.cpp").string();
  ASSERT_TRUE(until("clangd's diagnostics", [&] { return app::lsp_state(w).diagnostics.count(file) > 0; }));

  // Hover on add (asked at the caret, so that the pointer's place does not close it).
  editor::set_single(tab->editor, 5, 5);
  app::hover_request(w, tab, 5, true);
  app::Hover_State &h = f().hover;
  // Also ends when the request came back with nothing, so that the check below fails at once and
  // not after the full wait.
  ASSERT_TRUE(until("the hover", [&] { return h.reply != nullptr || (h.request == 0 && h.offset < 0); }));
  ASSERT_NE(h.reply, nullptr);
  EXPECT_NE(std::get<lsp::Hover>(h.reply->result).contents.value.find("function `add`"), std::string_view::npos)
      << std::get<lsp::Hover>(h.reply->result).contents.value;
  app::hover_close(w);
  // Back to the blank line, as the call is typed with real keys at the caret.
  editor::set_single(tab->editor, line2, line2);

  // Signature help while the call is typed.
  app::Signature_State &s = f().signature;
  ASSERT_TRUE(fixture::xdo("type 'add('"));
  ASSERT_TRUE(until("int a", [&] { return active_parameter(s) == "int a"; }));
  // Refers into the shown response, so it is read before more typing brings another answer.
  const auto &help = std::get<lsp::Signature_Help>(s.response->result);
  EXPECT_EQ(help.signatures[help.active_signature].label, "add(int a, int b) -> int");
  ASSERT_TRUE(fixture::xdo("type '1,'"));
  ASSERT_TRUE(until("int b", [&] { return active_parameter(s) == "int b"; }));

  // The document's symbols and the workspace's.
  ASSERT_TRUE(until("document symbols", [&] { return app::lsp_document_symbols(w, tab).size() == 2; }));
  EXPECT_EQ(app::lsp_document_symbols(w, tab)[0].name, "add");
  bool found = false;
  // The first calls only start the search; the rows are asked for until its answer has come in.
  ASSERT_TRUE(until("#add", [&] {
    app::Quick_Rows rows;
    app::workspace_symbol_rows(w, "add", rows);
    for (const ui::Quick_Row &r : rows.rows) found = found || r.label == "add";
    return found;
  }));

  // Format Document leaves what clang-format makes of the file.
  const std::string messy = "int  f( int x ){return x+1;}\nstruct S{int a;int b;};\n";
  const std::string messy_file = put(dir / "b.cpp", messy);
  const std::string want = run_clang_format(messy_file);
  ASSERT_FALSE(want.empty());
  // If the formatter changed nothing, the wait for a different text below could never end.
  ASSERT_NE(want, messy);
  ASSERT_TRUE(app::open_path(w, messy_file, false, {}));
  app::Tab *b = app::active_tab(w);
  // The request is part of the condition and is tried only with a running client. The wait ends
  // with the first one accepted, so no second request cancels it.
  ASSERT_TRUE(until("b.cpp served", [&] {
    return b->document->lsp.client && b->document->lsp.client->state == lsp::Client_State::Running &&
           app::format_request(w, b, false, false);
  }));
  ASSERT_TRUE(until("formatted", [&] { return f().format.tab == nullptr && text_of(b) != messy; }));
  EXPECT_EQ(text_of(b), want);
}

}
