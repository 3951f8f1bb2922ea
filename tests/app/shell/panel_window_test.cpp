// The bottom panel of a real window under Xvfb: its first height, the divider dragged past its
// limit, a click on a tab label, the Terminal tab's button, the panel kept with the session, and
// the Problems tab with clangd.
#include "gui_fixture.h"

#include <filesystem>
#include <fstream>
#include <memory_resource>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/problems.h"
#include "app/settings/config_files.h"
#include "app/shell/status_bar.h"
#include "app/workspace/workspace.h"
#include "lsp/client.h"
#include "lsp/dispatch.h"
#include "lsp/log.h"
#include "platform/clock.h"
#include "app/session/app_session.h"
#include "app/shell/panel.h"
#include "app/shell/window.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace {

namespace fs = std::filesystem;

std::string write_file(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path.string();
}

struct Panel_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;

  void SetUp() override {
    fixture::start();
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1000, 700);
    ASSERT_TRUE(fixture::focus(p));
    app::register_commands();
    // The tests use the document right after opening it: a loaded machine can outlast the
    // on-screen wait of an open.
    w->open_wait = 60'000'000'000;
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::lsp_client_options = nullptr;
  }
  void frames(int n = 2) {
    uint64_t seen = p->frames;
    fixture::wait_until("frames", [&] {
      platform::stamp_activity(p);
      return p->frames > seen + uint64_t(n);
    });
  }
  // The active child region whose name holds `id` ("##problems", ...), or nothing.
  ImGuiWindow *region(std::string_view id) {
    ImGui::SetCurrentContext(w->gui);
    for (ImGuiWindow *win : GImGui->Windows)
      if (std::string_view(win->Name).find(id) != std::string_view::npos && win->Active)
        return win;
    return nullptr;
  }
  bool mouse(const std::string &args) {
    return fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " " + args);
  }
  std::string at(float x, float y) { return std::to_string(int(x)) + " " + std::to_string(int(y)); }
  bool until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(p);
      p->wants_frame = true;
      return condition();
    });
  }
};

TEST_F(Panel_Window, FirstHeightDragLimitAndTabs) {
  EXPECT_FALSE(w->panel.visible);
  app::run_command(w, "workbench.action.togglePanel");
  frames();
  ImGuiWindow *body = region("##problems");
  ASSERT_NE(body, nullptr) << "the panel opens on Problems";
  EXPECT_EQ(body->Size.y, app::PANEL_DEFAULT_HEIGHT - app::PANEL_STRIP_HEIGHT) << "first shown 240 pixels high";
  float top = body->Pos.y - app::PANEL_STRIP_HEIGHT, bottom = body->Pos.y + body->Size.y, left = body->Pos.x;

  // The divider dragged to 20 pixels above the area's bottom: the panel stays 90 high, the stored
  // height follows the pointer.
  ASSERT_TRUE(mouse(at(left + 200, top)));
  frames();
  ASSERT_TRUE(fixture::xdo("mousedown 1"));
  frames();
  ASSERT_TRUE(mouse(at(left + 200, bottom - 20)));
  frames();
  ASSERT_TRUE(fixture::xdo("mouseup 1"));
  frames();
  EXPECT_NEAR(w->panel.height, 20, 1.5);
  body = region("##problems");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Size.y, app::PANEL_MIN_HEIGHT - app::PANEL_STRIP_HEIGHT);

  // A click on the OUTPUT label (the second, 24 pixels after the first).
  ImGui::SetCurrentContext(w->gui);
  float output_x = left + 16 + ui::text_width(app::PANEL_TITLES[0]) + 24 + 10;
  float strip_y = bottom - app::PANEL_MIN_HEIGHT + app::PANEL_STRIP_HEIGHT / 2;
  ASSERT_TRUE(mouse(at(output_x, strip_y) + " click 1"));
  frames();
  EXPECT_EQ(w->panel.tab, app::Panel_Tab::Output);
  EXPECT_NE(region("##lsp-output"), nullptr);

  // Toggled twice: hidden, then shown again at the height it had.
  app::run_command(w, "workbench.action.togglePanel");
  frames();
  EXPECT_EQ(region("##lsp-output"), nullptr);
  app::run_command(w, "workbench.action.togglePanel");
  EXPECT_NEAR(w->panel.height, 20, 1.5);
}

// Each tab's body is drawn whole beside every sidebar view: what a view draws before the panel
// leaves no clipping behind it.
TEST_F(Panel_Window, TabsDrawTheirTextUnderEverySidebarView) {
  app::Lsp_State &l = app::lsp_state(w);
  l.references.title = "3 references of 'jv_array'";
  app::run_command(w, "workbench.action.togglePanel");
  const struct {
    app::Panel_Tab tab;
    const char *region;
  } tabs[] = {{app::Panel_Tab::Problems, "##problems"}, {app::Panel_Tab::References, "##references"}};
  const app::Sidebar_View views[] = {app::Sidebar_View::Explorer, app::Sidebar_View::Search,
                                     app::Sidebar_View::Source_Control, app::Sidebar_View::Explorer};
  for (app::Sidebar_View view : views) {
    w->sidebar_visible = true;
    w->sidebar_view = view;
    for (const auto &t : tabs) {
      w->panel.tab = t.tab;
      const std::string what = std::string(t.region) + " under sidebar view " + std::to_string(int(view));
      ImGuiWindow *body = nullptr;
      // Drawn: its clipping holds most of the body, and its text is on its list.
      EXPECT_TRUE(until(what + " drawn",
                        [&] {
                          body = region(t.region);
                          return body && body->ClipRect.GetWidth() > body->Size.x / 2 &&
                                 body->ClipRect.GetHeight() > body->Size.y / 2 && body->DrawList->VtxBuffer.Size > 0;
                        }))
          << (body ? "clip " + std::to_string(body->ClipRect.GetWidth()) + " x " +
                         std::to_string(body->ClipRect.GetHeight()) + " of " + std::to_string(body->Size.x) + " x " +
                         std::to_string(body->Size.y)
                   : std::string("no region"));
    }
  }
}

int terminal_new_runs = 0;

TEST_F(Panel_Window, TerminalTabWithoutTerminalsOffersOne) {
  app::commands["workbench.action.terminal.new"] = [](app::App_Window *) { terminal_new_runs++; };
  app::run_command(w, "workbench.action.togglePanel");
  w->panel.tab = app::Panel_Tab::Problems;
  frames();
  ImGuiWindow *body = region("##problems");
  ASSERT_NE(body, nullptr);
  float left = body->Pos.x, body_top = body->Pos.y;
  w->panel.tab = app::Panel_Tab::Terminal;
  frames();
  EXPECT_EQ(region("##problems"), nullptr);
  // "New Terminal" at 16 pixels from the panel's left and 12 below its strip.
  ASSERT_TRUE(mouse(at(left + 16 + 8, body_top + 12 + 6) + " click 1"));
  EXPECT_TRUE(fixture::wait_until("the button ran the command", [&] { return terminal_new_runs == 1; }));
  app::register_commands();
}

TEST_F(Panel_Window, KeptWithTheSession) {
  w->panel.visible = true;
  w->panel.height = 321;
  w->panel.tab = app::Panel_Tab::Git_Log;
  session::Session s = app::session_capture(w);
  EXPECT_TRUE(s.panel.visible);
  EXPECT_EQ(s.panel.height, 321);
  EXPECT_EQ(s.panel.tab, "Git_Log");

  struct Case {
    const char *tab;
    app::Panel_Tab expected;
  } cases[] = {{"Terminal", app::Panel_Tab::Terminal},
               {"Problems", app::Panel_Tab::Problems},
               {"no such tab", app::Panel_Tab::Problems},
               {"Git_Log", app::Panel_Tab::Git_Log}};
  for (const Case &c : cases) {
    session::Session t = app::session_capture(w);
    t.panel = {false, 150, c.tab};
    app::session_restore(w, std::move(t));
    EXPECT_FALSE(w->panel.visible) << c.tab;
    EXPECT_EQ(w->panel.height, 150) << c.tab;
    EXPECT_EQ(w->panel.tab, c.expected) << c.tab;
  }
  frames();
}

TEST_F(Panel_Window, OutputFollowsNewEntriesOnlyFromTheEnd) {
  app::run_command(w, "workbench.action.output.toggleOutput");
  app::run_command(w, "workbench.action.output.toggleOutput");
  EXPECT_TRUE(w->panel.visible) << "showing Output again leaves it showing";
  frames();
  ASSERT_NE(region("##lsp-output"), nullptr);
  app::Lsp_State &s = app::lsp_state(w);
  std::pmr::memory_resource *mem = std::pmr::get_default_resource();
  lsp::Log log;
  lsp::log_init(log, 2000, mem);
  int64_t seen = 0;
  auto add = [&](int n) {
    for (int i = 0; i < n; i++) {
      lsp::Log_Entry e;
      e.text = "a line of the server's log";
      lsp::log_add(log, e);
    }
    app::lsp_output_append(s, "fake", lsp::log_entries(log, seen, mem));
    seen = lsp::log_seq(log);
  };
  add(80);
  frames(4);
  ImGuiWindow *r = region("##lsp-output");
  ASSERT_NE(r, nullptr);
  ASSERT_GT(r->ScrollMax.y, 0);
  EXPECT_GE(r->Scroll.y, r->ScrollMax.y - 4) << "it followed the new entries";
  // Scrolled up: new entries leave the view where it is.
  ImGui::SetScrollY(r, 0);
  frames();
  add(1);
  frames(4);
  EXPECT_EQ(region("##lsp-output")->Scroll.y, 0);
  // Back within 4 pixels of the end: it follows again.
  ImGui::SetScrollY(region("##lsp-output"), region("##lsp-output")->ScrollMax.y - 3);
  frames();
  add(1);
  frames(4);
  EXPECT_GE(region("##lsp-output")->Scroll.y, region("##lsp-output")->ScrollMax.y - 0.5f);
}

// "orvex.toggleInlayHints" writes the opposite of what the active document's language resolves
// into the user's file: under a language block set to "off" that is "on", twice; without a tab,
// "off". "orvex.restartLanguageServer" starts a server that failed after five crashes again.
TEST_F(Panel_Window, InlayHintsToggleAndServerRestart) {
  char tmp[] = "/tmp/orvex-panel-commands-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmp));
  const fs::path dir = fs::canonical(tmp);
  const std::string settings =
      write_file(dir / "settings.json",
                 "{\n  \"[cpp]\": {\"editor.inlayHints.enabled\": \"off\"},\n"
                 "  \"lsp\": {\"gone\": {\"command\": \"/bin/sh\", \"args\": [\"-c\", \"exit 3\"], "
                 "\"languages\": [\"lua\"]}}\n}\n");
  w->conf.config_dir = dir.string();
  app::config_reload(w, app::config_bit(app::Config_File::User_Settings));
  auto file = [&] {
    std::ifstream in(settings);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  app::run_command(w, "orvex.toggleInlayHints");
  EXPECT_NE(file().find("\n  \"editor.inlayHints.enabled\": \"off\"\n"), std::string::npos) << "no tab: off\n"
                                                                                            << file();

  ASSERT_TRUE(app::open_path(w, write_file(dir / "f.cpp", "int f();\n"), false, {}));
  for (int run = 0; run < 2; run++) {
    app::run_command(w, "orvex.toggleInlayHints");
    EXPECT_NE(file().find("\n  \"editor.inlayHints.enabled\": \"on\"\n"), std::string::npos) << run << "\n" << file();
    EXPECT_NE(file().find("\"[cpp]\": {\"editor.inlayHints.enabled\": \"off\"}"), std::string::npos) << file();
  }

  // A server that exits at once, restarted quickly until it is given up.
  app::lsp_client_options = [](lsp::Client_Options &o) {
    o.policy.restart_delay = 1'000'000;
    o.policy.restart_delay_max = 1'000'000;
  };
  ASSERT_TRUE(app::open_path(w, write_file(dir / "m.lua", "return 1\n"), false, {}));
  app::Document *doc = app::active_tab(w)->document;
  ASSERT_TRUE(until("the server failed",
                    [&] { return doc->lsp.client && doc->lsp.client->state == lsp::Client_State::Failed; }));
  EXPECT_EQ(doc->lsp.client->crashes, 5);
  app::run_command(w, "orvex.restartLanguageServer");
  EXPECT_EQ(doc->lsp.client->crashes, 0);
  EXPECT_NE(doc->lsp.client->state, lsp::Client_State::Failed);
  EXPECT_TRUE(until("failed again after five more crashes",
                    [&] { return doc->lsp.client->state == lsp::Client_State::Failed; }));
  app::lsp_client_options = nullptr;
  app::window_close(w);
  w = nullptr;
  fs::remove_all(dir);
}

// clangd on two files of a folder: a header per file with its count in bytewise path order, the
// rows' places (an open file's columns in characters), a file without a document shown as its
// diagnostics were sent, the tooltip of a message of several lines,
// the list built again only when something it shows changed, a click opening the place, and the
// status bar's counts. clangd clears a file's diagnostics when it is closed, so closing one takes
// its header away (a closed file's diagnostics kept as sent are the unit tests' case).
TEST_F(Panel_Window, ProblemsFromClangd) {
  char tmp[] = "/tmp/orvex-problems-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmp));
  const fs::path dir = fs::canonical(tmp), proj = dir / "proj";
  // a.cpp: an unknown name at line 2 column 4; a call with the wrong arguments, whose message
  // clangd writes on several lines; an unknown name after a two-byte character.
  const std::string a = write_file(
      proj / "src/a.cpp", "void g(int);\nvoid f() {\n    nope();\n  g(\"x\", 1);\n}\nint w = /*\xC3\xA9*/ nope3;\n");
  const std::string b = write_file(proj / "src/a/b.cpp", "int v = nope2;\n");
  std::string commands = "[";
  for (const std::string &f : {a, b})
    commands += std::string(commands.size() > 1 ? "," : "") + R"({"directory":")" + proj.string() + R"(","file":")" +
                f + R"(","arguments":["clang++","-std=c++17","-c",")" + f + R"("]})";
  write_file(proj / "compile_commands.json", commands + "]");
  w->folder = proj.string();
  app::run_command(w, "workbench.actions.view.problems");
  w->panel.height = 400;
  frames();
  EXPECT_TRUE(w->problems.problems.empty()) << "No problems have been detected in the workspace.";
  ASSERT_NE(region("##problems"), nullptr);

  ASSERT_TRUE(app::open_path(w, b, false, {}));
  ASSERT_TRUE(app::open_path(w, a, false, {}));
  const app::Problems_State &s = w->problems;
  // The list holds views into the window's documents: it is read as the program reads it, after
  // bringing it up to date (a closed document's rows go before anything looks at them).
  auto rows_of = [&](std::string_view path) {
    app::collect_problems(w);
    int64_t n = 0;
    for (const app::Problem &pr : s.problems) n += pr.path == path;
    return n;
  };
  ASSERT_TRUE(until("both files' rows", [&] { return rows_of(a) >= 3 && rows_of(b) >= 1; }));
  ASSERT_EQ(s.groups.size(), 2u);
  EXPECT_EQ(s.problems[0].path, a) << "src/a.cpp before src/a/b.cpp";
  std::vector<std::string> labels;
  for (const app::Problem &pr : s.problems) labels.push_back(app::problem_label(pr));
  auto has = [&](const std::string &text) { return std::find(labels.begin(), labels.end(), text) != labels.end(); };
  EXPECT_TRUE(has("Use of undeclared identifier 'nope' (clang)  [Ln 3, Col 5]")) << ::testing::PrintToString(labels);
  // "int w = /*é*/ " is 14 characters (15 bytes).
  EXPECT_TRUE(has("Use of undeclared identifier 'nope3' (clang)  [Ln 6, Col 15]")) << ::testing::PrintToString(labels);
  EXPECT_TRUE(has("Use of undeclared identifier 'nope2' (clang)  [Ln 1, Col 9]")) << ::testing::PrintToString(labels);
  // Diagnostics of a file that is not open, as a server keeps them for a file it was told about
  // (clangd itself clears a file's diagnostics when it is closed, and puts its notes apart).
  lsp::Diagnostic kept;
  kept.range.start = {2, 4};
  kept.severity = lsp::Diagnostic_Severity::Warning;
  kept.message = "first line\nsecond line\nthird line";
  kept.source = "clang";
  lsp::Publish_Diagnostics closed_file;
  closed_file.diagnostics = {&kept, 1};
  const std::string c = (proj / "src/b.cpp").string();
  app::Lsp_State &ls = app::lsp_state(w);
  ls.diagnostics[c] = {&closed_file, nullptr, nullptr};
  ls.diagnostics_generation++;
  ASSERT_TRUE(until("three headers", [&] { return s.groups.size() == 3; }));
  EXPECT_EQ(s.problems.back().path, c) << "src/b.cpp after src/a/b.cpp";
  EXPECT_EQ(app::problem_label(s.problems.back()), "first line  [Ln 3, Col 5]");
  labels.clear();
  for (const app::Problem &pr : s.problems) labels.push_back(app::problem_label(pr));
  int64_t errors = 0;
  for (const app::Problem &pr : s.problems) errors += pr.severity == ui::Severity::Error;
  EXPECT_EQ(app::status_record(w, platform::now_ns()).errors, errors);

  // Frames with nothing new build nothing.
  const int64_t built = s.rebuilds;
  frames(3);
  EXPECT_EQ(s.rebuilds, built);

  // The rows' places on the screen, from the group table.
  ImGuiWindow *body = region("##problems");
  ASSERT_NE(body, nullptr);
  const float L = ImGui::GetTextLineHeightWithSpacing(), R = L + GImGui->Style.ItemSpacing.y;
  auto row_y = [&](size_t i) {
    size_t g = 0;
    while (g + 1 < s.groups.size() && s.groups[g + 1] <= int64_t(i)) g++;
    return body->Pos.y + 6 - body->Scroll.y + L * float(g + 1) + R * float(i) + L / 2;
  };
  size_t several = s.problems.size(), one = s.problems.size();
  for (size_t i = 0; i < s.problems.size(); i++)
    (s.problems[i].message.find('\n') != std::string_view::npos ? several : one) = i;
  ASSERT_LT(several, s.problems.size());
  auto tooltip_vertices = [&] {
    frames();
    ImGui::SetCurrentContext(w->gui);
    return ImGui::GetForegroundDrawList(ImGui::GetMainViewport())->VtxBuffer.Size;
  };
  ASSERT_TRUE(mouse(at(body->Pos.x + 200, row_y(one))));
  const int single = tooltip_vertices();
  ASSERT_TRUE(mouse(at(body->Pos.x + 200, row_y(several))));
  EXPECT_GT(tooltip_vertices(), single) << "the whole message in a tooltip";

  // A click opens the place: the open file's row at its byte offset.
  size_t nope = 0;
  while (nope < s.problems.size() && labels[nope].find("'nope'") == std::string::npos) nope++;
  ASSERT_LT(nope, s.problems.size());
  const int64_t offset = s.problems[nope].offset;
  ASSERT_TRUE(app::open_path(w, b, false, {}));
  frames();
  ASSERT_TRUE(mouse(at(body->Pos.x + 200, row_y(nope)) + " click 1"));
  ASSERT_TRUE(until("a.cpp in front at the problem", [&] {
    app::Tab *t = app::active_tab(w);
    return t && t->document && t->document->path == a && t->editor.selections[size_t(t->editor.primary)].head == offset;
  }));

  // An edit moves the rows with the text.
  app::Document *da = app::active_tab(w)->document;
  text::replace(da->buffer, 0, 0, "\n");
  frames();
  EXPECT_GT(s.rebuilds, built);
  bool moved = false;
  for (const app::Problem &pr : s.problems)
    moved = moved || app::problem_label(pr) == "Use of undeclared identifier 'nope' (clang)  [Ln 4, Col 5]";
  EXPECT_TRUE(moved);

  // b.cpp closed: clangd clears its diagnostics, and its header goes.
  app::Split_Node *leaf = w->workspace.active;
  for (int64_t i = 0; i < int64_t(leaf->group->tabs.size()); i++)
    if (leaf->group->tabs[size_t(i)]->document->path == b) {
      app::close_tab(w->workspace, leaf, i);
      break;
    }
  EXPECT_TRUE(until("b.cpp's header gone", [&] { return rows_of(b) == 0 && s.groups.size() == 2; }));
  ls.diagnostics.erase(c);
  ls.diagnostics_generation++;
  app::window_close(w);
  w = nullptr;
  fs::remove_all(dir);
}

}
