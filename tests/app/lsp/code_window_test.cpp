// Code actions and inlay hints in a real window under Xvfb with real keys: the fake server
// (recording every request) for the requests' exact JSON, the wait after a line change, the light
// bulb, the picker's order and what choosing each kind of action does; hints sorted, moved and
// switched off and on; and clangd 19 on a temporary C++ file: the missing ";" fixed from the light
// bulb's picker, the deduced-type refactoring applied through workspace/applyEdit, and the
// parameter-name hints of a call.
#include "gui_fixture.h"
#include "lsp_window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/inlays.h"
#include "app/lsp/lsp_code.h"
#include "app/lsp/lsp_state.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "config/layers.h"
#include "editor/editor.h"
#include "lsp/client_fixture.h"
#include "lsp/dispatch.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace {

namespace fs = std::filesystem;

std::string code_put(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path.string();
}

struct Code_Window : lsp_window::Window_Test {
  std::string server_settings;  // the "lsp" member of the user settings, without braces

  // The fake server for Lua documents: its capabilities, frames it sends once initialized, then
  // every request of a served method answered with the next of its results.
  void serve(const std::string &capabilities, const std::string &frames_after, const std::string &served) {
    const std::string scenario =
        code_put(dir / "scenario.json", R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":)" +
                                            capabilities + "}}}" + frames_after + R"(,{"serve":)" + served + "}]");
    record = (dir / "record").string();
    server_settings = R"("lsp":{"fake":{"command":"/usr/bin/python3","args":[")" + std::string(lsp_test::FAKE_SERVER) +
                      R"(",")" + scenario + R"(",")" + record + R"("],"languages":["lua"]}})";
    settings("{" + server_settings + "}");
  }
  app::Tab *open(const std::string &name, const std::string &text, int64_t caret) {
    const std::string file = code_put(dir / name, text);
    w->folder = dir.string();
    EXPECT_TRUE(app::open_path(w, file, false, {}));
    app::Tab *tab = app::active_tab(w);
    EXPECT_TRUE(until("the server running", [&] {
      return tab && tab->document->lsp.client && tab->document->lsp.client->state == lsp::Client_State::Running;
    }));
    caret_at(tab, caret, caret);
    return tab;
  }
  static void caret_at(app::Tab *tab, int64_t anchor, int64_t head) {
    editor::set_single(tab->editor, anchor, head);
    tab->editor.version++;
  }
  static std::string text_of(app::Tab *tab) { return text::to_string(tab->editor.buffer->root); }
  app::Code_Action_State &actions() { return app::lsp_state(w).actions; }
  bool picker_open() { return w->quick.open && w->quick.kind == ui::Picker_Kind::Code_Action; }
  std::vector<std::string> picker_titles() {
    std::vector<std::string> out;
    const auto *list = actions().response ? std::get_if<lsp::Code_Actions>(&actions().response->result) : nullptr;
    if (!list)
      return out;
    std::span<const lsp::Code_Action> all(list->items.items, size_t(list->items.count));
    for (int64_t i : app::action_order(all)) out.emplace_back(all[size_t(i)].title);
    return out;
  }
  // Ctrl+. and the picker open on the reply; then the row at `row` chosen with Return.
  void choose(size_t row) {
    keys("key ctrl+period");
    ASSERT_TRUE(until("the picker", [&] { return picker_open(); }));
    frames(2);  // drawn, its field holding the keyboard
    w->quick.selected = int64_t(row);
    keys("key Return");
    ASSERT_TRUE(until("the picker closed", [&] { return !picker_open(); }));
  }
};

std::string uri_of(const fs::path &p) { return "file://" + p.string(); }

TEST_F(Code_Window, FakeServerActions) {
  const fs::path file = dir / "main.lua";
  const std::string uri = uri_of(file);
  auto insert = [&](const std::string &text) {
    return R"({"changes":{")" + uri +
           R"(":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":")" + text +
           R"("}]}})";
  };
  const std::string overlapping =
      R"({"changes":{")" + uri +
      R"(":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}},"newText":"x"},{"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"newText":"y"}]}})";
  const std::string reply = R"([{"title":"A","kind":"quickfix","disabled":{"reason":"Not now"}},)"
                            R"({"title":"B","isPreferred":true,"edit":)" +
                            insert("B") +
                            R"(,"command":{"title":"b","command":"cmd.b","arguments":[1]}},)"
                            R"({"title":"C","kind":"refactor","data":null},)"
                            R"({"title":"D","isPreferred":true,"edit":)" +
                            overlapping + R"(,"command":{"title":"d","command":"cmd.d"}}])";
  const std::string resolved =
      R"({"title":"C","edit":)" + insert("C") + R"(,"command":{"title":"c","command":"cmd.c"}})";
  // Diagnostics on lines 8 to 12 and on line 11 alone.
  const std::string published =
      R"(,{"frame":{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":")" + uri +
      R"(","diagnostics":[{"range":{"start":{"line":8,"character":0},"end":{"line":12,"character":1}},"message":"wide"},)"
      R"({"range":{"start":{"line":11,"character":0},"end":{"line":11,"character":1}},"message":"narrow"}]}}})";
  serve(
      R"({"textDocumentSync":{"openClose":true,"change":2},"codeActionProvider":{"resolveProvider":true},"executeCommandProvider":{"commands":["cmd.b","cmd.c","cmd.d"]}})",
      published,
      R"({"textDocument/codeAction":[)" + reply + R"(],"codeAction/resolve":[)" + resolved +
          R"(],"workspace/executeCommand":[null]})");
  std::string text;
  for (int i = 0; i < 14; i++) text += "line" + std::to_string(i) + "\n";
  app::Tab *tab = open("main.lua", text, 0);
  ASSERT_TRUE(tab);

  // The first ask, automatic; the light bulb on the caret's line.
  ASSERT_TRUE(until("a request", [&] { return requests("textDocument/codeAction").size() == 1; }));
  EXPECT_NE(
      requests("textDocument/codeAction")[0].find(
          R"("range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"context":{"diagnostics":[],"triggerKind":2}})"),
      std::string::npos)
      << requests("textDocument/codeAction")[0];
  ASSERT_TRUE(until("the light bulb", [&] { return tab->view.lightbulb_line == 0; }));

  // Moving within the line asks nothing; to line 10, selected from line 11 upwards, the light
  // bulb goes at once and the ask comes a quarter of a second later with the diagnostics of line
  // 10 and the range start first.
  caret_at(tab, 3, 1);
  frames(4);
  EXPECT_EQ(requests("textDocument/codeAction").size(), 1u);
  const int64_t line10 = text::line_start(tab->document->buffer->root, 10);
  const int64_t moved = platform::now_ns();
  caret_at(tab, line10 + 8, line10 + 2);
  frames(1);
  EXPECT_EQ(tab->view.lightbulb_line, -1);
  ASSERT_TRUE(until("the second request", [&] { return requests("textDocument/codeAction").size() == 2; }));
  EXPECT_GE(platform::now_ns() - moved, app::CODE_ACTION_DELAY_NS);
  const std::string second = requests("textDocument/codeAction")[1];
  EXPECT_NE(second.find(R"("range":{"start":{"line":10,"character":2},"end":{"line":11,"character":1}})"),
            std::string::npos)
      << second;
  EXPECT_NE(second.find(R"("message":"wide")"), std::string::npos) << second;
  EXPECT_EQ(second.find(R"("message":"narrow")"), std::string::npos) << second;
  ASSERT_TRUE(until("the light bulb on line 10", [&] { return tab->view.lightbulb_line == 10; }));

  // Ctrl+. asks again as the user's; the picker lists the preferred actions first.
  caret_at(tab, 0, 0);
  keys("key ctrl+period");
  ASSERT_TRUE(until("the picker", [&] { return picker_open(); }));
  EXPECT_NE(requests("textDocument/codeAction").back().find(R"("triggerKind":1})"), std::string::npos);
  EXPECT_EQ(picker_titles(), (std::vector<std::string>{"B", "D", "A", "C"}));
  frames(2);
  keys("key Escape");
  ASSERT_TRUE(until("the picker closed", [&] { return !picker_open(); }));

  // B: its edit, then its command.
  choose(0);
  ASSERT_TRUE(until("B's command", [&] { return requests("workspace/executeCommand").size() == 1; }));
  EXPECT_EQ(text_of(tab).substr(0, 6), "Bline0");
  EXPECT_NE(requests("workspace/executeCommand")[0].find(R"("params":{"command":"cmd.b","arguments":[1]})"),
            std::string::npos)
      << requests("workspace/executeCommand")[0];

  // D: its edit fails, so its command is never sent.
  choose(1);
  EXPECT_EQ(w->status_message.rfind("Could not apply 'D': could not edit " + file.string() + ": the edits overlap", 0),
            0u)
      << w->status_message;
  // A: disabled, its reason shown.
  choose(2);
  EXPECT_EQ(w->status_message, "Not now");
  // C: resolved first (its null data sent back), then its edit and command.
  choose(3);
  ASSERT_TRUE(until("C resolved and run", [&] { return requests("workspace/executeCommand").size() == 2; }));
  const std::vector<std::string> resolves = requests("codeAction/resolve");
  ASSERT_EQ(resolves.size(), 1u);
  EXPECT_NE(resolves[0].find(R"("params":{"title":"C","kind":"refactor","diagnostics":[],"data":null})"),
            std::string::npos)
      << resolves[0];
  EXPECT_EQ(text_of(tab).substr(0, 7), "CBline0");
  EXPECT_NE(requests("workspace/executeCommand")[1].find(R"("command":"cmd.c")"), std::string::npos);
  EXPECT_EQ(requests("workspace/executeCommand")[1].find("cmd.d"), std::string::npos);
}

// Text typed into the picker leaves only the actions whose titles match it, and Return runs the
// one shown first.
TEST_F(Code_Window, TypingInThePickerFiltersTheActionsAndReturnRunsTheOneShown) {
  std::string reply = "[";
  const char *titles[][2] = {{"Extract method\\u2026", "cmd.method"},
                             {"Extract variable", "cmd.variable"},
                             {"Inline variable", "cmd.inline"},
                             {"Organize imports", "cmd.imports"}};
  for (const auto &t : titles)
    reply += std::string(reply.size() > 1 ? "," : "") + R"({"title":")" + t[0] +
             R"(","kind":"refactor","command":{"title":"x","command":")" + t[1] + R"("}})";
  reply += "]";
  serve(
      R"({"textDocumentSync":{"openClose":true,"change":2},"codeActionProvider":true,"executeCommandProvider":{"commands":["cmd.method","cmd.variable","cmd.inline","cmd.imports"]}})",
      "",
      R"({"textDocument/codeAction":[)" + reply + "," + reply + "," + reply + "," + reply +
          R"(],"workspace/executeCommand":[null,null]})");
  app::Tab *tab = open("main.lua", "local x = 1\n", 0);
  ASSERT_TRUE(tab);
  ASSERT_TRUE(until("the first request", [&] { return requests("textDocument/codeAction").size() == 1; }));
  keys("key ctrl+period");
  ASSERT_TRUE(until("the picker", [&] { return picker_open(); }));
  frames(2);  // drawn, its field holding the keyboard
  keys("type --delay 20 'Extract variable'");
  ASSERT_TRUE(until("the text in the field", [&] { return std::string(w->quick.text) == "Extract variable"; }))
      << w->quick.text;
  frames(2);
  keys("key Return");
  ASSERT_TRUE(until("an action run", [&] { return requests("workspace/executeCommand").size() == 1; }));
  const std::string ran = requests("workspace/executeCommand")[0];
  EXPECT_NE(ran.find(R"("command":"cmd.variable")"), std::string::npos) << ran;
  EXPECT_FALSE(picker_open());
  (void)tab;

  // The picker's order for typed texts: the matching titles only, best first.
  const auto *list = std::get_if<lsp::Code_Actions>(&actions().response->result);
  ASSERT_NE(list, nullptr);
  std::span<const lsp::Code_Action> all(list->items.items, size_t(list->items.count));
  auto shown = [&](std::string_view query) {
    std::vector<std::string> out;
    for (int64_t i : app::action_order(all, query)) out.emplace_back(all[size_t(i)].title);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(shown("variable"), (std::vector<std::string>{"Extract variable", "Inline variable"}));
  EXPECT_EQ(shown("imports"), std::vector<std::string>{"Organize imports"});
  EXPECT_TRUE(shown("zzz").empty());
  EXPECT_EQ(shown("").size(), 4u);
}

TEST_F(Code_Window, TypingAsksAtMostEveryQuarterSecond) {
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"codeActionProvider":true})", "",
        R"({"textDocument/codeAction":[[]]})");
  app::Tab *tab = open("main.lua", "x\n", 1);
  ASSERT_TRUE(tab);
  ASSERT_TRUE(until("the first request", [&] { return requests("textDocument/codeAction").size() == 1; }));
  const int64_t start = platform::now_ns();
  int typed = 0;
  until("typing for 0.7 s", [&] {
    keys("type a");
    typed++;
    return platform::now_ns() - start > 700'000'000;
  });
  const int64_t took = platform::now_ns() - start;
  ASSERT_TRUE(until("the last ask", [&] { return actions().debounce_start == 0 && actions().request == 0; }));
  const std::vector<std::string> asked = requests("textDocument/codeAction");
  const int64_t after_first = int64_t(asked.size()) - 1;
  EXPECT_GE(after_first, 1);
  EXPECT_LE(after_first, took / app::CODE_ACTION_DELAY_NS + 1) << typed << " characters typed";
  for (const std::string &b : asked) EXPECT_NE(b.find(R"("triggerKind":2})"), std::string::npos) << b;
  EXPECT_EQ(tab->view.lightbulb_line, -1) << "no actions, no light bulb";

  // Asked for by the user, none: a message and no picker.
  keys("key ctrl+period");
  ASSERT_TRUE(until("the message", [&] { return w->status_message == "No code actions available"; }));
  EXPECT_FALSE(picker_open());
}

TEST_F(Code_Window, FakeServerHints) {
  // "b:" and the parts of "c:" at one offset, server order kept; "a:" before them sorted first.
  const std::string hints =
      R"([{"position":{"line":0,"character":8},"label":"b:"},{"position":{"line":0,"character":4},"label":"a:","paddingRight":true},)"
      R"({"position":{"line":0,"character":8},"label":[{"value":"c"},{"value":":"}],"paddingLeft":true}])";
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"inlayHintProvider":true})", "",
        R"({"textDocument/inlayHint":[)" + hints + "]}");
  app::Tab *tab = open("main.lua", "f(x, yy, zzz)\n", 0);
  ASSERT_TRUE(tab);
  auto shown = [&] {
    std::string out;
    for (const ui::Inlay_Item &h : tab->view.inlays)
      out += std::to_string(h.offset) + h.label + (h.padding_left ? "<" : "") + (h.padding_right ? ">" : "") + " ";
    return out;
  };
  ASSERT_TRUE(until("the hints", [&] { return !tab->view.inlays.empty(); }));
  EXPECT_EQ(shown(), "4a:> 8b: 8c:< ");
  const std::vector<std::string> asked = requests("textDocument/inlayHint");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(R"("range":{"start":{"line":0,"character":0},"end":{"line":1,"character":0}}})"),
            std::string::npos)
      << asked[0];

  // Typed text moves the hints at once; the new answer comes after the pause.
  caret_at(tab, 0, 0);
  keys("type q");
  EXPECT_EQ(shown(), "5a:> 9b: 9c:< ");
  ASSERT_TRUE(until("asked again", [&] { return requests("textDocument/inlayHint").size() == 2; }));

  // Off: gone at once, nothing asked; on: asked again at once.
  until("the answer", [&] { return app::lsp_state(w).inlays.begin()->second->request == 0; });
  settings(R"({"editor.inlayHints.enabled":"off",)" + server_settings + "}");
  frames(1);
  EXPECT_TRUE(tab->view.inlays.empty());
  EXPECT_TRUE(app::lsp_state(w).inlays.empty());
  settings("{" + server_settings + "}");
  ASSERT_TRUE(until("asked once more", [&] { return requests("textDocument/inlayHint").size() == 3; }));
  ASSERT_TRUE(until("the hints again", [&] { return !tab->view.inlays.empty(); }));
}

// clangd 19: the quick fix for a missing ";" from the light bulb's line, the deduced-type
// refactoring (a command after which clangd sends the edit itself) and the parameter-name hints.
TEST_F(Code_Window, Clangd) {
  if (!fs::exists("/usr/bin/clangd-19"))
    GTEST_SKIP() << "clangd 19 is not installed";
  settings(R"({"lsp":{"clangd":{"command":"/usr/bin/clangd-19"}}})");
  const std::string text =
      "struct P { int x; int y; };\nint add(int a, int b) { return a + b; }\nint main() {\n  P p;\n"
      "  int s = add(p.x, p.y)\n  s += 1;\n  auto t = s;\n  return s + t;\n}\n";
  const int64_t line4 = int64_t(text.find("  int s"));
  app::Tab *tab = open("a.cpp", text, line4 + 2);
  ASSERT_TRUE(tab);
  const std::string file = (dir / "a.cpp").string();
  ASSERT_TRUE(until("clangd's diagnostics", [&] {
    auto it = app::lsp_state(w).diagnostics.find(file);
    return it != app::lsp_state(w).diagnostics.end() && it->second.published &&
           !it->second.published->diagnostics.empty();
  }));
  // The light bulb on the diagnostic's line (clangd puts it at the next token), asked once the
  // diagnostic came: its fix is offered for the diagnostics sent as the context.
  const lsp::Diagnostic &missing = app::lsp_state(w).diagnostics[file].published->diagnostics[0];
  EXPECT_NE(missing.message.find("Expected ';'"), std::string_view::npos) << missing.message;
  const int64_t fix_line = missing.range.start.line;
  const int64_t at_fix = text::line_start(tab->document->buffer->root, fix_line) + 2;
  caret_at(tab, at_fix, at_fix);
  ASSERT_TRUE(until("the light bulb", [&] { return tab->view.lightbulb_line == fix_line; }));
  // The quick fix first; chosen, it inserts the ";" (sent for the document's version).
  keys("key ctrl+period");
  ASSERT_TRUE(until("the picker", [&] { return picker_open(); }));
  const std::vector<std::string> titles = picker_titles();
  ASSERT_FALSE(titles.empty());
  EXPECT_NE(titles[0].find("';'"), std::string::npos) << titles[0];
  frames(2);
  keys("key Return");
  ASSERT_TRUE(until("the semicolon", [&] { return text_of(tab).find("add(p.x, p.y);\n") != std::string::npos; }))
      << w->status_message;

  // On "auto": the refactoring's command, then clangd's own workspace/applyEdit, answered.
  const int64_t at_auto = int64_t(text_of(tab).find("auto t")) + 1;
  caret_at(tab, at_auto, at_auto);
  frames();
  keys("key ctrl+period");
  ASSERT_TRUE(until("the picker", [&] { return picker_open(); }));
  const std::vector<std::string> refactorings = picker_titles();
  size_t row = refactorings.size();
  for (size_t i = 0; i < refactorings.size(); i++)
    if (refactorings[i].find("deduced type") != std::string::npos)
      row = i;
  ASSERT_LT(row, refactorings.size()) << testing::PrintToString(refactorings);
  frames(2);
  w->quick.selected = int64_t(row);
  keys("key Return");
  ASSERT_TRUE(until("the type written out", [&] { return text_of(tab).find("  int t = s;\n") != std::string::npos; }))
      << w->status_message;
  lsp::Client *c = tab->document->lsp.client;
  // clangd answers the command once its edit was answered: an error had it not been applied.
  std::string command_reply = "none";
  ASSERT_TRUE(until("the command answered", [&] {
    std::pmr::memory_resource *mem = std::pmr::get_default_resource();
    auto entries = lsp::log_entries(c->log, 0, mem);
    for (const lsp::Log_Entry &e : entries)
      if (e.kind == lsp::Log_Kind::Request && e.method == "workspace/executeCommand")
        command_reply = std::string(e.note);
    lsp::log_entries_destroy(entries, mem);
    return command_reply != "none";
  }));
  EXPECT_EQ(command_reply, "") << "no error";
  code_put(file, text_of(tab));
  EXPECT_EQ(std::system(("c++ -fsyntax-only " + file).c_str()), 0) << text_of(tab);

  // The parameter names before the call's arguments.
  const int64_t px = int64_t(text_of(tab).find("p.x, p.y")), py = px + 5;
  ASSERT_TRUE(until("the hints a: and b:", [&] {
    std::vector<std::string> seen;
    for (const ui::Inlay_Item &h : tab->view.inlays)
      if (h.offset == px || h.offset == py)
        seen.push_back(std::to_string(h.offset - px) + h.label);
    return seen == std::vector<std::string>{"0a:", "5b:"};
  }));
}

// Inlay hints with the hints setting on, from clangd 14 (which answers only its own
// "clangd/inlayHints") and clangd 19 (the protocol's request): the deduced type after the
// variable and the parameter names before the arguments, as each version words them ("|" marks
// a padding after the label).
TEST_F(Code_Window, ClangdInlayHintsOfBothVersions) {
  struct Case {
    const char *command, *method;
    std::vector<std::string> hints;  // offset from the variable's end, label
  } cases[] = {
      {"/usr/bin/clangd-14", "clangd/inlayHints", {"0: int", "7a: ", "10b: "}},
      {"/usr/bin/clangd-19", "textDocument/inlayHint", {"0: int", "7a:|", "10b:|"}},
  };
  const std::string text =
      "int add(int a, int b) { return a + b; }\nint main() {\n  auto x = add(1, 2);\n  return x;\n}\n";
  const int64_t after_x = int64_t(text.find("x = ")) + 1;
  app::Tab *tab = nullptr;
  for (const Case &c : cases) {
    if (!fs::exists(c.command)) {
      ADD_FAILURE() << c.command << " is not installed (tools/bootstrap installs it)";
      continue;
    }
    settings(std::string(R"({"editor.inlayHints.enabled":"on","lsp":{"clangd":{"command":")") + c.command + R"("}}})");
    if (!tab)
      tab = open("a.cpp", text, 0);
    ASSERT_TRUE(tab);
    std::vector<std::string> seen;
    ASSERT_TRUE(until(std::string(c.command) + "'s hints",
                      [&] {
                        seen.clear();
                        for (const ui::Inlay_Item &h : tab->view.inlays)
                          seen.push_back(std::to_string(h.offset - after_x) + h.label + (h.padding_right ? "|" : ""));
                        return seen == c.hints;
                      }))
        << c.command << ": " << testing::PrintToString(seen);
    lsp::Client *client = tab->document->lsp.client;
    std::vector<std::string> asked;
    std::pmr::memory_resource *mem = std::pmr::get_default_resource();
    auto entries = lsp::log_entries(client->log, 0, mem);
    for (const lsp::Log_Entry &e : entries)
      if (e.kind == lsp::Log_Kind::Request && e.method.find("nlayHint") != std::string_view::npos)
        asked.emplace_back(std::string(e.method) + (e.note.empty() ? "" : ": " + std::string(e.note)));
    lsp::log_entries_destroy(entries, mem);
    ASSERT_FALSE(asked.empty()) << c.command;
    for (const std::string &a : asked) EXPECT_EQ(a, c.method) << c.command << " (no error either)";
  }
}

}
