// Completion in a real window under Xvfb with real keys: the fake server (recording every request,
// answering completions from a list) for the requests' exact JSON, the closing conditions, an
// incomplete list, the rows' keys, acceptance as one undo step and snippet mode; and clangd on a
// temporary C++ file for members after "p." and a function's snippet walked with Tab.
#include "gui_fixture.h"
#include "lsp_window_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/completion.h"
#include "app/lsp/lsp_state.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "app/vim/vim_mode.h"
#include "config/layers.h"
#include "editor/editor.h"
#include "lsp/client_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "support/temp_dir.h"
#include "vim/vim_oracle.h"

namespace {

namespace fs = std::filesystem;

std::string put_file(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path.string();
}

struct Completion_Window : lsp_window::Window_Test {
  app::Completion_State &cs() { return app::lsp_state(w).completion; }
  // Keys to the window, then frames until one saw them.
  // The fake server for Lua documents: its capabilities, then every completion request answered
  // with the next of `replies` (the last one again once they run out).
  // `more` adds methods served the same way (`,"METHOD":[...]`).
  void serve(const std::string &capabilities, const std::string &replies, const std::string &more = "") {
    const std::string scenario =
        put_file(dir / "scenario.json", R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":)" +
                                            capabilities + R"(}}},{"serve":{"textDocument/completion":)" + replies +
                                            more + "}}]");
    record = (dir / "record").string();
    settings(R"({"lsp":{"fake":{"command":"/usr/bin/python3","args":[")" + std::string(lsp_test::FAKE_SERVER) +
             R"(",")" + scenario + R"(",")" + record + R"("],"languages":["lua"]}}})");
  }
  std::vector<std::string> requests(const std::string &needle = R"("method":"textDocument/completion")") {
    std::vector<std::string> out;
    for (const std::string &b : lsp_test::recorded_bodies(record))
      if (b.find(needle) != std::string::npos)
        out.push_back(b);
    return out;
  }
  // Opens a file of `text` with the caret at `caret` once its server runs.
  app::Tab *open(const std::string &name, const std::string &text, int64_t caret) {
    const std::string file = put_file(dir / name, text);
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
  // Waits for a row of this filter text and selects it.
  bool select_row(const std::string &filter_text) {
    int64_t row = -1;
    const bool listed = until(filter_text + " listed", [&] {
      for (size_t i = 0; i < cs().rows.size(); i++)
        if (app::completion_items(cs())[size_t(cs().rows[i].index)].filter_text == filter_text)
          row = int64_t(i);
      return row >= 0;
    });
    if (listed)
      cs().selected = row;
    return listed;
  }
  // One request so far: the trigger character "." typed before the character at `character` of the
  // first line.
  testing::AssertionResult asked_after_dot_at(int character) {
    if (!until("a request", [&] { return requests().size() == 1; }))
      return testing::AssertionFailure() << requests().size() << " requests";
    const std::string want = R"("position":{"line":0,"character":)" + std::to_string(character) +
                             R"(},"context":{"triggerKind":2,"triggerCharacter":"."}})";
    if (requests()[0].find(want) == std::string::npos)
      return testing::AssertionFailure() << requests()[0];
    return testing::AssertionSuccess();
  }
  std::string text_of(app::Tab *tab) { return text::to_string(tab->editor.buffer->root); }
  bool shown(size_t rows) {
    return until("the popup with " + std::to_string(rows) + " rows", [&] { return w->completion_count == int(rows); });
  }
  bool closed() {
    return until("completion closed", [&] { return cs().tab == nullptr && w->completion_count == 0; });
  }
};

constexpr const char *CAPS =
    R"({"textDocumentSync":{"openClose":true,"change":2},"completionProvider":{"triggerCharacters":["."]}})";

TEST_F(Completion_Window, StartsFiltersAndCloses) {
  serve(CAPS, R"([{"isIncomplete":false,"items":[{"label":"alpha","kind":2},{"label":"beta"}]}])");
  app::Tab *tab = open("main.lua", "p\n", 1);
  ASSERT_TRUE(tab);

  // A trigger character asks at the caret, the word beginning after it.
  keys("type .");
  ASSERT_TRUE(asked_after_dot_at(2));
  ASSERT_TRUE(shown(2));
  EXPECT_EQ(cs().word_start, 2);

  // "(" is no trigger and no identifier character: it closes.
  keys("type '('");
  ASSERT_TRUE(closed());

  // A letter starts from the word's start; the next one only filters the complete list.
  keys("type b");
  ASSERT_TRUE(until("the second request", [&] { return requests().size() == 2; }));
  EXPECT_NE(requests()[1].find(R"("context":{"triggerKind":1}})"), std::string::npos) << requests()[1];
  ASSERT_TRUE(shown(1));
  EXPECT_EQ(cs().word_start, 3);
  keys("type e");
  frames(3);
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_EQ(w->completion_count, 1);

  // A non-ASCII letter continues the word.
  keys("type é");
  frames(3);
  EXPECT_EQ(cs().tab, tab) << text_of(tab);
  EXPECT_EQ(requests().size(), 2u);

  // Every way out: a blank, the caret before the start or on another line, a selection, a second
  // cursor, Escape.
  keys("type ' '");
  ASSERT_TRUE(closed());
  struct Way {
    const char *what;
    std::function<void()> act;
  } ways[] = {
      {"caret before the start", [&] { editor::set_single(tab->editor, cs().word_start - 1, cs().word_start - 1); }},
      {"caret on another line",
       [&] {
         editor::set_single(tab->editor, text::tree_length(tab->editor.buffer->root),
                            text::tree_length(tab->editor.buffer->root));
       }},
      {"a selection", [&] { editor::set_single(tab->editor, cs().word_start, tab->editor.selections[0].head); }},
      {"a second cursor",
       [&] {
         tab->editor.selections.push_back({0, 0});
       }},
      {"escape", [&] { ASSERT_TRUE(fixture::xdo("key Escape")); }},
  };
  for (const Way &way : ways) {
    keys("type a");
    ASSERT_TRUE(shown(2)) << way.what;
    way.act();
    tab->editor.version++;
    EXPECT_TRUE(closed()) << way.what;
    const int64_t end = int64_t(text_of(tab).find('\n'));
    editor::set_single(tab->editor, end, end);
    tab->editor.version++;
    keys("type ' '");
  }
}

TEST_F(Completion_Window, IncompleteListsAreAskedAgain) {
  serve(CAPS, R"([{"isIncomplete":true,"items":[{"label":"abc"},{"label":"abd"}]},)"
              R"({"isIncomplete":false,"items":[{"label":"abc"}]}])");
  app::Tab *tab = open("main.lua", "\n", 0);
  ASSERT_TRUE(tab);
  keys("type a");
  ASSERT_TRUE(shown(2));
  keys("type b");
  ASSERT_TRUE(until("the list asked again", [&] { return requests().size() == 2; }));
  EXPECT_NE(requests()[1].find(R"("context":{"triggerKind":3}})"), std::string::npos) << requests()[1];
  ASSERT_TRUE(shown(1));
  keys("type c");
  frames(3);
  EXPECT_EQ(requests().size(), 2u) << "a complete list is only filtered";
}

TEST_F(Completion_Window, RowsAcceptAndSnippetMode) {
  serve(
      CAPS,
      R"([{"isIncomplete":false,"items":[)"
      R"({"label":"fun","insertText":"fun(${1:a}, ${2:b})$0","insertTextFormat":2,)"
      R"("additionalTextEdits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"local m = 1\n"}]},)"
      R"({"label":"fox"},{"label":"fig","detail":"int\nfig"},{"label":"fit","detail":"one line"}]}])");
  app::Tab *tab = open("main.lua", "x = \n", 4);
  ASSERT_TRUE(tab);
  keys("type f");
  ASSERT_TRUE(shown(4));
  // Equal scores: by label, so fig, fit, fox, fun.
  EXPECT_EQ(cs().selected, 0);
  frames();
  EXPECT_EQ(cs().documentation.text, "```lua\nint\nfig\n```\n") << "a two-line detail as a code block";
  keys("key Down");
  EXPECT_EQ(cs().selected, 1);
  keys("key Up Up");
  EXPECT_EQ(cs().selected, 3) << "up on the first row selects the last";
  keys("key Page_Down");
  EXPECT_EQ(cs().selected, 3) << "page down stops at the last";
  keys("key Page_Up");
  EXPECT_EQ(cs().selected, 0);
  keys("key Page_Down");
  EXPECT_EQ(cs().selected, 3);

  // Tab accepts while rows show: the snippet, its import above, one undo step.
  keys("key Tab");
  ASSERT_TRUE(closed());
  EXPECT_EQ(text_of(tab), "local m = 1\nx = fun(a, b)\n");
  ASSERT_TRUE(w->snippet_active);
  EXPECT_EQ(tab->editor.selections[0].anchor, 20);
  EXPECT_EQ(tab->editor.selections[0].head, 21);

  // Typing over the first stop, then Tab to the second, then to the end, which leaves the mode.
  keys("type q");
  keys("key Tab");
  EXPECT_EQ(text_of(tab), "local m = 1\nx = fun(q, b)\n");
  EXPECT_EQ(tab->editor.selections[0].anchor, 23) << "the second stop moved with nothing typed before it";
  EXPECT_EQ(tab->editor.selections[0].head, 24);
  keys("key shift+Tab");
  EXPECT_EQ(tab->editor.selections[0].anchor, 20) << "back to the first stop, grown to what was typed";
  EXPECT_EQ(tab->editor.selections[0].head, 21);
  keys("key Tab");
  keys("key Tab");
  EXPECT_FALSE(w->snippet_active);
  EXPECT_EQ(tab->editor.selections[0].head, 25);
  EXPECT_TRUE(tab->editor.selections[0].empty());

  // The acceptance is one step: undoing the typing, then it, leaves the text as it was typed.
  ASSERT_TRUE(editor::undo(tab->editor));
  ASSERT_TRUE(editor::undo(tab->editor));
  EXPECT_EQ(text_of(tab), "x = f\n");
}

// A server that resolves slowly and out of order: each reply serves only the row it was asked for.
// The second resolve (of "headers") is held until the next one was answered, so the row is
// accepted before its reply, and the late reply comes after a newer one.
TEST_F(Completion_Window, ResolveRepliesBelongToTheirRow) {
  serve(
      R"({"textDocumentSync":{"openClose":true,"change":2},)"
      R"("completionProvider":{"triggerCharacters":["."],"resolveProvider":true}})",
      R"([{"isIncomplete":false,"items":[{"label":"head","kind":2,"data":1},{"label":"headers","kind":5,"data":2}]}])",
      R"(,"completionItem/resolve":[)"
      R"J({"label":"head","kind":2,"documentation":"head's text","insertText":"head()"},)J"
      R"({"$held":{"label":"headers","kind":5,"documentation":"headers' text","insertText":"headers_late"}},)"
      R"J({"label":"head","kind":2,"documentation":"head's text","insertText":"head()"}])J");
  app::Tab *tab = open("main.lua", "s\n", 1);
  ASSERT_TRUE(tab);
  const auto shown_item = [&] { return app::completion_item(cs(), cs().selected); };
  keys("type .");
  ASSERT_TRUE(shown(2));
  ASSERT_TRUE(until("head's text in the documentation box", [&] { return cs().documentation.text == "head's text"; }));
  ASSERT_EQ(shown_item()->label, "head");

  // "headers" highlighted, its resolve asked and not answered: the row stands as listed.
  keys("key Down");
  ASSERT_TRUE(until("headers resolved", [&] { return requests(R"("method":"completionItem/resolve")").size() == 2; }));
  frames();
  EXPECT_NE(requests(R"("method":"completionItem/resolve")")[1].find(R"("label":"headers")"), std::string::npos);
  ASSERT_EQ(cs().selected, 1);
  EXPECT_EQ(shown_item()->label, "headers");
  EXPECT_EQ(shown_item()->documentation.value, "") << "the documentation box shows head's reply for headers";
  keys("key Tab");
  ASSERT_TRUE(closed());
  EXPECT_EQ(text_of(tab), "s.headers\n") << "the highlighted row is what goes in";

  // A new completion: head's resolve answered, then the cancelled one of headers after it.
  keys("key Return");
  keys("type s.");
  ASSERT_TRUE(shown(2));
  lsp::Client *client = tab->document->lsp.client;
  ASSERT_TRUE(until("the late reply dropped", [&] {
    std::pmr::memory_resource *mem = std::pmr::get_default_resource();
    auto entries = lsp::log_entries(client->log, 0, mem);
    bool dropped = false;
    for (const lsp::Log_Entry &e : entries)
      dropped = dropped || (e.method == "completionItem/resolve" && e.note == "cancelled");
    lsp::log_entries_destroy(entries, mem);
    return dropped && cs().documentation.text == "head's text";
  }));
  frames();
  EXPECT_EQ(shown_item()->label, "head");
  EXPECT_EQ(shown_item()->insert_text, "head()");
  keys("key Tab");
  ASSERT_TRUE(closed());
  EXPECT_EQ(text_of(tab), "s.headers\ns.head()\n") << "the resolved row, its reply the one it asked for";
}

// pylsp lists its items without documentation and resolves the highlighted one: walking down the
// rows shows each row's own text, and accepting inserts the highlighted row.
TEST_F(Completion_Window, PylspResolvesTheHighlightedRow) {
  // PATH without pyright-langserver: the built-in rows of Python come to pylsp.
  const char *saved = std::getenv("PATH");
  const std::string path = saved ? saved : "";
  setenv("PATH", "/usr/bin:/bin", 1);
  app::Tab *tab = open("m.py", "import os\nos.pa\n", 15);
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(tab);
  ASSERT_EQ(app::lsp_state(w).clients[0].server, "pylsp");
  keys("key ctrl+space");
  ASSERT_TRUE(until("rows", [&] { return w->completion_count >= 4; }));
  int documented = 0;
  for (int64_t row = 0; row < 4; row++) {
    if (row > 0)
      keys("key Down");
    ASSERT_EQ(cs().selected, row);
    const std::string listed(app::completion_items(cs())[size_t(cs().rows[size_t(row)].index)].label);
    // The row's own reply arrives and is taken; the box shows its documentation, if it has any.
    const int64_t index = cs().rows[size_t(row)].index;
    ASSERT_TRUE(until(listed + " resolved", [&] { return cs().resolved_index == index && cs().resolve_request == 0; }))
        << "row " << row << ": the reply held is of item " << cs().resolved_index;
    const lsp::Completion_Item *item = app::completion_item(cs(), row);
    EXPECT_EQ(item->label, listed) << "row " << row;
    const std::string documentation(item->documentation.value);
    if (documentation.empty())
      continue;
    documented++;
    EXPECT_TRUE(until(listed + "'s documentation", [&] { return cs().documentation.text.ends_with(documentation); }))
        << "row " << row << ": the box " << cs().documentation.text;
  }
  EXPECT_GT(documented, 0) << "no row had documentation to show";
  const lsp::Completion_Item *chosen = app::completion_item(cs(), 3);
  const std::string insert(chosen->insert_text.empty() ? chosen->label : chosen->insert_text);
  keys("key Tab");
  ASSERT_TRUE(closed());
  EXPECT_EQ(text_of(tab), "import os\nos." + insert + "\n");
}

// With modal editing on, what Insert mode types reaches the typing hook as plain typing does,
// the popup's keys stay with it, and an accepted snippet is walked as without modal editing.
// Normal mode's "." (repeat) asks nothing.
TEST_F(Completion_Window, ModalInsertMode) {
  serve(CAPS, R"([{"isIncomplete":false,"items":[{"label":"alpha","kind":2},)"
              R"({"label":"bar","insertText":"bar(${1:a}, ${2:b})$0","insertTextFormat":2}]}])");
  app::Tab *tab = open("main.lua", "p\n", 1);
  ASSERT_TRUE(tab);
  app::vim_set_enabled(w, true);
  keys("type .");
  ASSERT_TRUE(until("Normal mode", [&] { return tab->vim_active && app::vim_status(w) == "-- NORMAL --"; }));
  keys("type a.");
  ASSERT_TRUE(asked_after_dot_at(2));
  ASSERT_TRUE(shown(2));
  keys("type b");
  ASSERT_TRUE(shown(1));
  keys("key Tab");
  ASSERT_TRUE(closed());
  EXPECT_EQ(text_of(tab), "p.bar(a, b)\n");
  ASSERT_TRUE(w->snippet_active);
  EXPECT_EQ(tab->editor.selections[0].anchor, 6);
  EXPECT_EQ(tab->editor.selections[0].head, 7);
  EXPECT_EQ(app::vim_status(w), "-- INSERT --");
  keys("type q");
  keys("key Tab");
  EXPECT_EQ(text_of(tab), "p.bar(q, b)\n");
  EXPECT_EQ(tab->editor.selections[0].anchor, 9);
  EXPECT_EQ(tab->editor.selections[0].head, 10);
  EXPECT_TRUE(until("the letter q asking (nothing matches it)", [&] { return requests().size() == 2; }));
  // The first Escape leaves snippet mode, the second Insert mode.
  keys("key Escape");
  EXPECT_TRUE(until("snippet mode left", [&] { return !w->snippet_active; }));
  EXPECT_EQ(app::vim_status(w), "-- INSERT --");
  keys("key Escape");
  EXPECT_TRUE(until("Normal mode again", [&] { return app::vim_status(w) == "-- NORMAL --"; }));
}

// With modal editing on, "." repeats the insert with the word an accepted suggestion completed,
// as vim repeats one its own completion (Ctrl-N) finished: compared with vim run on the same text.
TEST_F(Completion_Window, ModalRepeatTypesTheCompletedWord) {
  serve(CAPS, R"([{"isIncomplete":false,"items":[{"label":"load"},{"label":"dumps"}]}])");
  app::Tab *tab = open("main.lua", "load\n", 0);
  ASSERT_TRUE(tab);
  app::vim_set_enabled(w, true);
  keys("key Escape");
  ASSERT_TRUE(until("Normal mode", [&] { return tab->vim_active && app::vim_status(w) == "-- NORMAL --"; }));
  keys("type --delay 40 'oy = json.'");
  ASSERT_TRUE(shown(2));
  keys("type --delay 40 lo");
  ASSERT_TRUE(shown(1));
  keys("key Tab");
  ASSERT_TRUE(closed());
  EXPECT_EQ(text_of(tab), "load\ny = json.load\n");
  keys("key Escape");
  ASSERT_TRUE(until("Normal mode again", [&] { return app::vim_status(w) == "-- NORMAL --"; }));
  keys("type .");

  const std::vector<vim_oracle::Key_Result> vim = vim_oracle::run_keys({{"load\n", 0, 0, "oy = json.lo\x0e\x1b."}});
  ASSERT_EQ(vim.size(), 1u);
  ASSERT_TRUE(vim[0].ok);
  const std::string want = vim[0].text;
  ASSERT_EQ(want, "load\ny = json.load\ny = json.load\n") << "vim's own repeat";
  EXPECT_TRUE(until("the repeat", [&] { return text_of(tab) == want; })) << text_of(tab);
}

// With modal editing on, one Escape closes the list and leaves Insert mode, so the ":w" typed
// next is a command and not text; Ctrl+[ closes it too, so the Enter after it moves in Normal
// mode instead of accepting a suggestion.
TEST_F(Completion_Window, ModalEscapeClosesTheListAndLeavesInsertMode) {
  serve(CAPS, R"([{"isIncomplete":false,"items":[{"label":"alpha","kind":2},{"label":"beta"}]}])");
  app::Tab *tab = open("main.lua", "p\nq\n", 1);
  ASSERT_TRUE(tab);
  app::vim_set_enabled(w, true);
  keys("type a.");
  ASSERT_TRUE(shown(2));
  ASSERT_EQ(app::vim_status(w), "-- INSERT --");
  keys("key Escape");
  EXPECT_TRUE(closed());
  EXPECT_TRUE(until("Normal mode", [&] { return app::vim_status(w) == "-- NORMAL --"; }));
  keys("type :w");
  keys("key Return");
  const std::string file = (dir / "main.lua").string();
  EXPECT_TRUE(until("the file written", [&] { return test_support::read_all(file) == "p.\nq\n"; }));

  keys("type a.");
  ASSERT_TRUE(shown(2));
  keys("key ctrl+bracketleft");
  EXPECT_TRUE(closed());
  EXPECT_TRUE(until("Normal mode", [&] { return app::vim_status(w) == "-- NORMAL --"; }));
  keys("key Return");
  EXPECT_TRUE(until("Enter moving to the next line", [&] { return tab->editor.selections[0].head == 4; }));
  EXPECT_EQ(text_of(tab), "p..\nq\n");
}

TEST_F(Completion_Window, Clangd) {
  const std::string text =
      "struct P { int x; int y; };\nint add(int a, int b) { return a + b; }\nint main() {\n  P p;\n  \n}\n";
  const int64_t line4 = int64_t(text.find("  \n}")) + 2;
  app::Tab *tab = open("a.cpp", text, line4);
  ASSERT_TRUE(tab);
  // Until clangd has built the file it answers from the file's words (an incomplete list, asked
  // again only as the word grows): its diagnostics say the file is built.
  const std::string file = (dir / "a.cpp").string();
  ASSERT_TRUE(until("clangd's diagnostics", [&] { return app::lsp_state(w).diagnostics.count(file) > 0; }));
  keys("type p.");
  ASSERT_TRUE(until("x and y listed", [&] {
    std::vector<std::string> names;
    for (const auto &r : cs().rows) names.emplace_back(app::completion_items(cs())[size_t(r.index)].filter_text);
    return names == std::vector<std::string>{"x", "y"};
  }));
  keys("key Escape");
  ASSERT_TRUE(closed());
  keys("key BackSpace BackSpace");
  EXPECT_EQ(text_of(tab), text);

  // add's snippet: its two parameters, then its end.
  keys("type ad");
  ASSERT_TRUE(select_row("add"));
  keys("key Tab");
  ASSERT_TRUE(closed());
  const int64_t call = line4 + 4;  // after "add("
  EXPECT_EQ(text::slice_string(tab->editor.buffer->root, line4, line4 + 17), "add(int a, int b)");
  ASSERT_TRUE(w->snippet_active);
  EXPECT_EQ(tab->editor.selections[0].start(), call);
  EXPECT_EQ(tab->editor.selections[0].end(), call + 5);
  keys("key Tab");
  EXPECT_EQ(tab->editor.selections[0].start(), call + 7);
  EXPECT_EQ(tab->editor.selections[0].end(), call + 12);
  keys("key Tab");
  EXPECT_FALSE(w->snippet_active);
  EXPECT_EQ(tab->editor.selections[0].head, line4 + 17);

  // Escape leaves snippet mode, the selection kept.
  keys("key End");
  keys("type ';'");
  keys("key Return");
  keys("type ad");
  ASSERT_TRUE(select_row("add"));
  keys("key Tab");
  ASSERT_TRUE(w->snippet_active);
  const editor::Selection kept = tab->editor.selections[0];
  // Accepting asked for signature help: the first Escape closes it, the second leaves the snippet.
  ASSERT_TRUE(until("the parameter hints", [&] { return w->signature_help_shown; }));
  keys("key Escape");
  EXPECT_FALSE(w->signature_help_shown);
  EXPECT_TRUE(w->snippet_active);
  keys("key Escape");
  EXPECT_FALSE(w->snippet_active);
  EXPECT_EQ(tab->editor.selections[0], kept);
}

}
