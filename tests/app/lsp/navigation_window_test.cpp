// Navigation, the References list and rename in a real window under Xvfb with real keys: the fake
// server (recording every request) for each kind of answer, the messages and the rename box's
// outcomes; clangd 14 and 19 on a small C++ project (a.h, a.cpp, main.cpp with "é" and "😀" on the
// lines used) for go to definition, find references and renames of a local and of a function used
// in all three files, directly and through the preview.
#include "gui_fixture.h"
#include "lsp_window_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/references.h"
#include "app/lsp/workspace_edit.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "config/layers.h"
#include "editor/editor.h"
#include "lsp/client_fixture.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/history.h"
#include "text/piece_tree.h"

namespace {

namespace fs = std::filesystem;

std::string nav_put(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path.string();
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Nav_Window : lsp_window::Window_Test {
  void serve(const std::string &capabilities, const std::string &methods) {
    const std::string scenario =
        nav_put(dir / "scenario.json", R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":)" +
                                           capabilities + R"(}}},{"serve":{)" + methods + "}}]");
    record = (dir / "record").string();
    settings(R"({"lsp":{"fake":{"command":"/usr/bin/python3","args":[")" + std::string(lsp_test::FAKE_SERVER) +
             R"(",")" + scenario + R"(",")" + record + R"("],"languages":["lua"]}}})");
  }
  app::Tab *open_file(const std::string &file, int64_t caret) {
    EXPECT_TRUE(app::open_path(w, file, false, {}));
    app::Tab *tab = app::active_tab(w);
    EXPECT_TRUE(until("the server running", [&] {
      return tab && tab->document->lsp.client && tab->document->lsp.client->state == lsp::Client_State::Running;
    }));
    caret_at(tab, caret);
    frames();
    return tab;
  }
  static void caret_at(app::Tab *tab, int64_t at) {
    editor::set_single(tab->editor, at, at);
    tab->editor.version++;
  }
  void focus(app::Tab *tab) {
    ASSERT_TRUE(app::open_path(w, tab->document->path, false, {}));
    w->focus = app::Focus::Editor;
    frames();
  }
  std::string move_to(float x, float y) {
    return "mousemove --window " + std::to_string(w->platform->x11_window) + " " + std::to_string(int(x)) + " " +
           std::to_string(int(y));
  }
  // The References tab's body and its rows' height (the text's line with spacing).
  ImGuiWindow *references_body() {
    ImGui::SetCurrentContext(w->gui);
    for (ImGuiWindow *win : GImGui->Windows)
      if (std::string_view(win->Name).find("##references") != std::string_view::npos && win->Active)
        return win;
    return nullptr;
  }
  float row_height() {
    ImGui::SetCurrentContext(w->gui);
    return GImGui->FontSize + GImGui->Style.ItemSpacing.y;
  }
  static std::string text_of(app::Tab *tab) { return text::to_string(tab->editor.buffer->root); }
  app::Reference_List &list() { return app::lsp_state(w).references; }
  app::Rename_State &rename() { return app::lsp_state(w).rename; }
  // The hits' highlighted texts, "file:text" in list order.
  std::vector<std::string> highlighted() {
    std::vector<std::string> out;
    for (const app::Reference_Item &i : list().items)
      out.push_back(fs::path(i.path).filename().string() + ":" +
                    i.preview.substr(size_t(i.highlight_start), size_t(i.highlight_end - i.highlight_start)));
    return out;
  }
};

std::string loc(const std::string &uri, int line, int a, int b) {
  return R"({"uri":")" + uri + R"(","range":{"start":{"line":)" + std::to_string(line) + R"(,"character":)" +
         std::to_string(a) + R"(},"end":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(b) +
         "}}}";
}

// A definition outside the folder (a library's file) is served by the client that led there: no
// server starts rooted where the file lies, none writes there, and none starts for it when the
// window's documents are attached again as a session restore does.
TEST_F(Nav_Window, AFileReachedOutsideTheFolderIsServedByTheClientThatReachedIt) {
  const fs::path proj = dir / "proj", lib = dir / "lib" / "json";
  const std::string main = nav_put(proj / "main.lua", "local json = require 'json'\njson.load()\n");
  const std::string library = nav_put(lib / "init.lua", "local M = {}\nfunction M.load() end\n");
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"definitionProvider":true})",
        R"("textDocument/definition":[)" + loc("file://" + library, 1, 11, 15) + "]");
  w->session.folder = (dir / "session").string();
  fs::create_directories(w->session.folder);
  w->folder = proj.string();
  app::Tab *tab = open_file(main, 33);
  ASSERT_TRUE(tab);
  lsp::Client *project = tab->document->lsp.client;
  const auto roots = [&] {
    std::vector<std::string> out;
    for (const app::Lsp_Client_Entry &e : app::lsp_state(w).clients) out.push_back(e.root);
    return out;
  };
  const auto opened_on_server = [&](const std::string &path) {
    for (const std::string &b : requests("textDocument/didOpen"))
      if (b.find("file://" + path) != std::string::npos)
        return true;
    return false;
  };
  keys("key F12");
  ASSERT_TRUE(until("init.lua served", [&] {
    app::Tab *t = app::active_tab(w);
    return t && t->document->path == library && t->document->lsp.tried && opened_on_server(library);
  }));
  frames(3);
  EXPECT_EQ(app::active_tab(w)->document->lsp.client, project);
  EXPECT_EQ(roots(), std::vector<std::string>{proj.string()});

  // The window's documents attached again from nothing, as after a restore of its session.
  app::lsp_destroy(w);
  ASSERT_TRUE(until("both documents served again", [&] {
    for (app::Document *d : w->workspace.documents)
      if (!d->lsp.client || d->lsp.client->state != lsp::Client_State::Running)
        return false;
    return w->workspace.documents.size() == 2;
  }));
  EXPECT_EQ(roots(), std::vector<std::string>{proj.string()});
  std::vector<std::string> in_lib;
  for (const auto &e : fs::recursive_directory_iterator(dir / "lib")) in_lib.push_back(e.path().string());
  EXPECT_EQ(in_lib, (std::vector<std::string>{lib.string(), library}));
}

TEST_F(Nav_Window, FakeServerAnswers) {
  const std::string main = nav_put(dir / "main.lua", "local foo = 1\n    foo(bar)\nreturn foo\n");
  const std::string other = nav_put(dir / "other.lua", "x\n  target\n");
  const std::string mu = "file://" + main, ou = "file://" + other;
  const std::string definitions = "[" + loc(ou, 1, 2, 8) + ",[" + loc(mu, 2, 7, 10) + "," + loc(mu, 0, 6, 9) + "],[]," +
                                  "[" + loc("untitled:Untitled-1", 0, 0, 1) + "," + loc(mu, 1, 4, 7) + "]," +
                                  R"({"$error":{"code":-32603,"message":"boom"}}])";
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"definitionProvider":true,"referencesProvider":true})",
        R"("textDocument/definition":)" + definitions + R"(,"textDocument/references":[[)" + loc(mu, 1, 8, 11) + "]]");
  w->folder = dir.string();
  app::Tab *tab = open_file(main, 7);
  ASSERT_TRUE(tab);

  // One location: opened there, in the client's columns.
  keys("key F12");
  ASSERT_TRUE(until("other.lua", [&] { return app::active_tab(w) && app::active_tab(w)->document->path == other; }));
  EXPECT_EQ(app::active_tab(w)->editor.selections[0].head, 4);
  EXPECT_TRUE(list().items.empty());
  focus(tab);
  caret_at(tab, 7);

  // Two locations fill the list, sorted, titled with "locations".
  keys("key F12");
  ASSERT_TRUE(until("the list", [&] { return list().items.size() == 2; }));
  EXPECT_EQ(list().title, "2 locations of 'foo'");
  EXPECT_EQ(highlighted(), (std::vector<std::string>{"main.lua:foo", "main.lua:foo"}));
  EXPECT_EQ(list().items[0].line, 0) << "sorted by line";
  EXPECT_TRUE(w->panel.visible);
  EXPECT_EQ(w->panel.tab, app::Panel_Tab::References);

  // None, then a place that is not a file beside one that is, then an error.
  keys("key F12");
  ASSERT_TRUE(until("no definition", [&] { return w->status_message == "No definition found for 'foo'"; }));
  keys("key F12");
  ASSERT_TRUE(until("one of two listed", [&] { return list().items.size() == 1; }));
  EXPECT_EQ(list().title, "2 locations of 'foo'") << "the title counts what was left out";
  EXPECT_EQ(highlighted(), (std::vector<std::string>{"main.lua:foo"}));
  EXPECT_EQ(list().items[0].preview, "foo(bar)");
  w->status_message.clear();
  keys("key F12");
  ASSERT_TRUE(until("the error", [&] { return w->status_message == "No definition found for 'foo'"; }));

  // One reference still lists.
  keys("key shift+F12");
  ASSERT_TRUE(until("one reference", [&] { return list().title == "1 references of 'foo'"; }));
  ASSERT_EQ(list().items.size(), 1u);
  EXPECT_EQ(list().items[0].preview, "foo(bar)");
  EXPECT_EQ(list().items[0].highlight_start, 4);
  EXPECT_EQ(list().items[0].highlight_end, 7);
  EXPECT_NE(requests("textDocument/references")[0].find(R"("context":{"includeDeclaration":true})"), std::string::npos);
  // A click on the entry (below the title and the file's row) goes there.
  frames(2);
  ImGuiWindow *body = references_body();
  ASSERT_NE(body, nullptr);
  const float L = row_height();
  // The row lets the check box over it take input, so it takes a click only once hovered.
  keys(move_to(body->Pos.x + 120, body->Pos.y + 6 + 2 * L + L / 2));
  keys("click 1");
  ASSERT_TRUE(until("the caret at the reference", [&] { return tab->editor.selections[0].head == 22; }));

  // A kind the server does not offer sends nothing.
  w->status_message.clear();
  app::run_command(w, "editor.action.goToTypeDefinition");
  EXPECT_EQ(w->status_message, "The language server can't do that here");

  // Ctrl+click asks for the definition under the pointer.
  const size_t asked = requests("textDocument/definition").size();
  const ui::Point_Answer p = ui::view_offset_pos(tab->view, text::line_start(tab->document->buffer->root, 2) + 8);
  ASSERT_TRUE(p.ok);
  keys(move_to(p.x + 3, p.y + 5));
  keys("keydown ctrl click 1 keyup ctrl");
  ASSERT_TRUE(until("a definition request", [&] { return requests("textDocument/definition").size() == asked + 1; }));
  EXPECT_NE(requests("textDocument/definition").back().find(R"("position":{"line":2,"character":8})"),
            std::string::npos)
      << requests("textDocument/definition").back();
}

TEST_F(Nav_Window, FakeServerRenameBox) {
  const std::string main = nav_put(dir / "main.lua", "local foo = 1\nfoo(foo)\nreturn foo\n");
  const std::string mu = "file://" + main;
  auto edit = [&](int line, int a, int b) {
    return R"({"range":{"start":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(a) +
           R"(},"end":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(b) +
           R"(}},"newText":"bar"})";
  };
  const std::string prepare =
      R"([{"defaultBehavior":true},{"start":{"line":0,"character":6},"end":{"line":0,"character":9}},)"
      R"({"range":{"start":{"line":0,"character":6},"end":{"line":0,"character":9}},"placeholder":")" +
      std::string(300, 'p') + R"("},null])";
  serve(R"({"textDocumentSync":{"openClose":true,"change":2},"renameProvider":{"prepareProvider":true}})",
        R"("textDocument/prepareRename":)" + prepare + R"(,"textDocument/rename":[{"changes":{")" + mu + R"(":[)" +
            edit(0, 6, 9) + "," + edit(1, 0, 3) + "," + edit(1, 4, 7) + "," + edit(2, 7, 10) + "]}}]");
  w->folder = dir.string();
  app::Tab *tab = open_file(main, 7);
  ASSERT_TRUE(tab);
  const std::string text = text_of(tab);

  // "defaultBehavior": the word at the caret; Escape ends the rename.
  keys("key F2");
  ASSERT_TRUE(until("the box", [&] { return rename().box_open; }));
  EXPECT_EQ(std::string(rename().input), "foo");
  EXPECT_EQ(rename().offset, 6);
  EXPECT_EQ(rename().input_generation, 1);
  EXPECT_NE(requests("textDocument/prepareRename")[0].find(R"("position":{"line":0,"character":7})"),
            std::string::npos);
  frames(2);
  keys("key Escape");
  ASSERT_TRUE(until("the rename ended", [&] { return !rename().box_open && !rename().tab; }));

  // A bare range: its text; a click outside the box ends the rename.
  keys("key F2");
  ASSERT_TRUE(until("the box", [&] { return rename().box_open; }));
  EXPECT_EQ(std::string(rename().input), "foo");
  frames(2);
  keys(move_to(600, 400) + " click 1");
  ASSERT_TRUE(until("the rename ended", [&] { return !rename().box_open && !rename().tab; }));

  // A placeholder of 300 bytes gives 255; typed over (the field selects all), Shift+Enter asks for
  // the preview: four changes listed, the document unchanged.
  keys("key F2");
  ASSERT_TRUE(until("the box", [&] { return rename().box_open; }));
  EXPECT_EQ(std::string(rename().input), std::string(255, 'p'));
  frames(2);
  keys("type bar");
  keys("key shift+Return");
  ASSERT_TRUE(until("the preview", [&] { return rename().preview_shown; }));
  EXPECT_NE(requests("textDocument/rename")[0].find(R"("newName":"bar")"), std::string::npos)
      << requests("textDocument/rename")[0];
  EXPECT_EQ(list().title, "Rename: 4 changes");
  EXPECT_EQ(list().items.size(), 4u);
  EXPECT_EQ(text_of(tab), text);
  EXPECT_EQ(requests("textDocument/rename").size(), 1u) << "Escape and the click sent no rename";
  // The first entry's check box unticked with the pointer, then "Apply": the other three change,
  // in one step.
  frames(2);
  ImGuiWindow *body = references_body();
  ASSERT_NE(body, nullptr);
  ImGui::SetCurrentContext(w->gui);
  const float L = row_height(), title = GImGui->FontSize + 4 + GImGui->Style.ItemSpacing.y;
  keys(move_to(body->Pos.x + 12 + 22 + 6, body->Pos.y + 6 + title + L + L / 2) + " click 1");
  ASSERT_TRUE(until("unticked", [&] { return !list().items.empty() && !list().items[0].keep; }));
  const float apply_x = body->Pos.x + 12 +
                        GImGui->Font->CalcTextSizeA(GImGui->FontSize, FLT_MAX, 0, list().title.c_str()).x +
                        GImGui->Style.ItemSpacing.x + 12;
  const size_t steps = tab->document->buffer->history.size();
  keys(move_to(apply_x, body->Pos.y + 6 + title / 2) + " click 1");
  ASSERT_TRUE(until("applied", [&] { return list().items.empty(); }));
  EXPECT_EQ(text_of(tab), "local foo = 1\nbar(bar)\nreturn bar\n");
  EXPECT_EQ(tab->document->buffer->history.size(), steps + 1);
  EXPECT_FALSE(rename().preview_shown);

  // A null answer: the element can't be renamed.
  focus(tab);
  keys("key F2");
  ASSERT_TRUE(until("the message", [&] { return w->status_message == "The element can't be renamed."; }));
  EXPECT_FALSE(rename().box_open);
}

// A small project clangd indexes: the function `add` defined in a.h and used in a.cpp and main.cpp,
// the struct `Point`, and a local `total`; "é" and "😀" before the names on their lines.
struct Cpp_Project {
  std::string a_h, a_cpp, main_cpp;
};

Cpp_Project write_project(const fs::path &dir) {
  Cpp_Project p;
  p.a_h = nav_put(dir / "a.h",
                  "#pragma once\nstruct Point { int x, y; };\n/* \xC3\xA9\xF0\x9F\x98\x80 */ inline int add(int a, int "
                  "b) { return a + b; }\n");
  p.a_cpp = nav_put(dir / "a.cpp", "#include \"a.h\"\nint twice(int v) { return add(v, v); }\n");
  p.main_cpp = nav_put(dir / "main.cpp",
                       "#include \"a.h\"\nint main() {\n  /* \xC3\xA9 */ Point p{1, 2};\n  int total = 0;\n"
                       "  /* \xF0\x9F\x98\x80 */ total += add(p.x, p.y);\n  return total;\n}\n");
  std::string commands = "[";
  for (const std::string &f : {p.a_cpp, p.main_cpp})
    commands += std::string(commands.size() > 1 ? "," : "") + R"({"directory":")" + dir.string() + R"(","file":")" + f +
                R"(","arguments":["clang++","-std=c++17","-c",")" + f + R"("]})";
  nav_put(dir / "compile_commands.json", commands + "]");
  return p;
}

bool compiles(const fs::path &dir, const std::string &name, const std::string &text) {
  const std::string file = nav_put(dir / "check" / name, text);
  const std::string command = "c++ -std=c++17 -fsyntax-only -I" + dir.string() + " " + file + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

TEST_F(Nav_Window, ClangdNavigationAndRename) {
  if (access("/usr/bin/clangd-14", X_OK) != 0)
    GTEST_SKIP() << "clangd 14 is not installed";
  const Cpp_Project p = write_project(dir);
  w->folder = dir.string();
  const std::string main_text = read_file(p.main_cpp);
  app::Tab *tab = open_file(p.main_cpp, int64_t(main_text.find("add(")) + 1);
  ASSERT_TRUE(tab);
  ASSERT_TRUE(until("clangd's diagnostics", [&] { return app::lsp_state(w).diagnostics.count(p.main_cpp) > 0; }));

  // F12 on add: a.h at the name, after "é😀" on its line.
  keys("key F12");
  ASSERT_TRUE(until("a.h", [&] { return app::active_tab(w) && app::active_tab(w)->document->path == p.a_h; }));
  const std::string header = read_file(p.a_h);
  EXPECT_EQ(app::active_tab(w)->editor.selections[0].head, int64_t(header.find("add(")));
  focus(tab);

  // Shift+F12 on Point: the struct in a.h and its use in main.cpp, after "é".
  // Asked again until the index has the header's too.
  caret_at(tab, int64_t(main_text.find("Point")) + 2);
  keys("key shift+F12");
  ASSERT_TRUE(until("references in both files", [&] {
    if (list().groups.size() >= 2)
      return true;
    if (app::lsp_state(w).nav.request == 0)
      app::run_command(w, "editor.action.goToReferences");
    return false;
  }));
  EXPECT_EQ(list().title, std::to_string(list().items.size()) + " references of 'Point'");
  EXPECT_EQ(highlighted(), (std::vector<std::string>{"a.h:Point", "main.cpp:Point"}));
  EXPECT_EQ(list().groups.size(), 2u);

  // F2 on total (clangd 14 answers a bare range): "sum" and Enter rename every use in one step.
  caret_at(tab, int64_t(main_text.find("total")) + 1);
  const size_t steps = tab->document->buffer->history.size();
  keys("key F2");
  ASSERT_TRUE(until("the box", [&] { return rename().box_open; }));
  EXPECT_EQ(std::string(rename().input), "total");
  frames(2);
  keys("type sum");
  keys("key Return");
  ASSERT_TRUE(until("renamed", [&] { return text_of(tab).find("total") == std::string::npos; }));
  EXPECT_EQ(tab->document->buffer->history.size(), steps + 1);
  EXPECT_NE(text_of(tab).find("int sum = 0;"), std::string::npos);
  EXPECT_TRUE(compiles(dir, "main.cpp", text_of(tab)));

  // add, once the index knows every file: three changes (a.cpp closed, a.h and main.cpp open); the
  // closed file's unticked.
  caret_at(tab, int64_t(text_of(tab).find("add(")) + 1);
  ASSERT_TRUE(until("three files in the preview", [&] {
    if (rename().preview_shown && list().groups.size() == 3)
      return true;
    if (rename().preview_shown)
      app::rename_discard_preview(w);
    if (!rename().tab && !rename().preview_shown) {
      app::run_command(w, "editor.action.rename");
    } else if (rename().box_open && rename().rename_request == 0) {
      app::rename_submit(w, "plus", true);
    }
    return false;
  }));
  EXPECT_EQ(list().title, "Rename: 3 changes");
  EXPECT_EQ(highlighted(), (std::vector<std::string>{"a.cpp:add", "a.h:add", "main.cpp:add"}));
  list().items[0].keep = false;
  app::rename_apply_preview(w);
  EXPECT_TRUE(list().items.empty());
  EXPECT_NE(read_file(p.a_cpp).find("return add(v, v)"), std::string::npos) << "unticked";
  // a.h is open since F12 showed it: its document changed, not its file.
  const app::Document *header_doc = app::lsp_document(w, p.a_h);
  ASSERT_TRUE(header_doc);
  EXPECT_NE(text::to_string(header_doc->buffer->root).find("inline int plus(int a"), std::string::npos);
  EXPECT_NE(text_of(tab).find("sum += plus(p.x, p.y)"), std::string::npos);
}

TEST_F(Nav_Window, Clangd19RenamePlaceholder) {
  if (access("/usr/bin/clangd-19", X_OK) != 0)
    GTEST_SKIP() << "clangd 19 is not installed";
  settings(R"({"lsp":{"clangd":{"command":"/usr/bin/clangd-19"}}})");
  const Cpp_Project p = write_project(dir);
  w->folder = dir.string();
  const std::string main_text = read_file(p.main_cpp);
  app::Tab *tab = open_file(p.main_cpp, int64_t(main_text.find("total")) + 2);
  ASSERT_TRUE(tab);
  ASSERT_TRUE(until("clangd's diagnostics", [&] { return app::lsp_state(w).diagnostics.count(p.main_cpp) > 0; }));
  keys("key F2");
  ASSERT_TRUE(until("the box", [&] { return rename().box_open; }));
  EXPECT_EQ(std::string(rename().input), "total");
  frames(2);
  keys("type sum");
  keys("key Return");
  ASSERT_TRUE(until("renamed", [&] { return text_of(tab).find("total") == std::string::npos; }));
  EXPECT_TRUE(compiles(dir, "main.cpp", text_of(tab)));
}

// pylsp sends each file of a rename as one replacement of its whole text: the preview lists a row
// per changed line (one line each), and Apply writes exactly pylsp's text, in the open file's
// document and in the closed file on disk.
TEST_F(Nav_Window, PylspRenamePreviewLineByLine) {
  const std::string geo_text = "def area(w, h):\n    return w * h\n\n\nprint(area(2, 3))\nx = area(1, 1)\n";
  const std::string use_text = "from geo import area\n\ntotal = area(4, 5) + area(1, 2)\n";
  const std::string geo = nav_put(dir / "geo.py", geo_text), use = nav_put(dir / "use.py", use_text);
  w->folder = dir.string();
  // PATH without pyright-langserver: the built-in rows of Python come to pylsp.
  const char *saved = std::getenv("PATH");
  const std::string path = saved ? saved : "";
  setenv("PATH", "/usr/bin:/bin", 1);
  app::Tab *tab = open_file(geo, 5);
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(tab);
  ASSERT_EQ(app::lsp_state(w).clients[0].server, "pylsp");
  keys("key F2");
  ASSERT_TRUE(until("the box", [&] { return rename().box_open; }));
  EXPECT_EQ(std::string(rename().input), "area");
  frames(2);
  keys("type surface");
  keys("key shift+Return");
  ASSERT_TRUE(until("the preview", [&] { return rename().preview_shown; })) << w->status_message;
  std::vector<std::string> rows;
  for (const app::Reference_Item &i : list().items)
    rows.push_back(fs::path(i.path).filename().string() + ":" + std::to_string(i.line) + " " +
                   app::new_text_line(i.new_text));
  EXPECT_EQ(rows, (std::vector<std::string>{"geo.py:0 def surface(w, h):", "geo.py:4 print(surface(2, 3))",
                                            "geo.py:5 x = surface(1, 1)", "use.py:0 from geo import surface",
                                            "use.py:2 total = surface(4, 5) + surface(1, 2)"}));
  EXPECT_EQ(list().title, "Rename: 5 changes");
  app::rename_apply_preview(w);
  EXPECT_EQ(text_of(tab), "def surface(w, h):\n    return w * h\n\n\nprint(surface(2, 3))\nx = surface(1, 1)\n");
  EXPECT_EQ(read_file(use), "from geo import surface\n\ntotal = surface(4, 5) + surface(1, 2)\n");
}

}
