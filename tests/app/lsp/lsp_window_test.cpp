// A window's language servers in a real window under Xvfb: clangd on a temporary C++ project
// (one client for the folder, another for a file outside, clangd's diagnostics as marks and in
// the status bar, equal to what `clangd --check` prints; closing the window ends every server),
// python3-pylsp serving Python when no pyright is found, and the fake server recording what the
// window sends: changes after the pause, answers to questions and edits, the settings that
// restart servers and the question before a project's own command line runs.
#include "gui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/documents/open.h"
#include "app/project/folder_open.h"
#include "app/shell/run.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/problems.h"
#include "app/settings/apply_settings.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "config/layers.h"
#include "lsp/dispatch.h"
#include "lsp/document.h"
#include "lsp/edits.h"
#include "lsp/json.h"
#include "lsp/client_fixture.h"
#include "platform/clock.h"
#include "platform/dialog_session.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "syntax/languages.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

std::string write_file(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  return path.string();
}

std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The alerts the window asked, answered by a list of responses (then the second button).
std::vector<platform::Alert> asked;
std::vector<int> answers;
int answer(const platform::Alert &a) {
  asked.push_back(a);
  if (answers.empty())
    return platform::SECOND_BUTTON;
  const int r = answers.front();
  answers.erase(answers.begin());
  return r;
}

struct Lsp_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  fs::path dir;

  void SetUp() override {
    fixture::start();
    char tmp[] = "/tmp/orvex-lsp-window-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmp));
    dir = fs::canonical(tmp);
    asked.clear();
    answers.clear();
    platform::alert_answerer = answer;
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(fixture::shown(w->platform));
    // The tests look at the document right after opening it: a loaded machine can outlast the
    // on-screen wait of an open.
    w->open_wait = 60'000'000'000;
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    platform::alert_answerer = nullptr;
    fs::remove_all(dir);
  }
  app::Lsp_State &state() { return app::lsp_state(w); }
  void frames(int n = 2) {
    const uint64_t seen = w->platform->frames;
    fixture::wait_until("frames", [&] {
      platform::stamp_activity(w->platform);
      return w->platform->frames > seen + uint64_t(n);
    });
  }
  bool until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      w->platform->wants_frame = true;
      return condition();
    });
  }
  app::Document *document(const std::string &path) {
    for (app::Document *d : w->workspace.documents)
      if (d->path == path)
        return d;
    return nullptr;
  }
  // The user's settings replaced by `text`, as a reload of the settings file does.
  void user_settings(const std::string &text) {
    w->conf.user_layer = config::load(text);
    w->workspace.layers[0] = &w->conf.user_layer;
    app::apply_settings(w, false);
  }
  void project_settings(const std::string &text) {
    w->conf.project_layer = config::load(text);
    w->workspace.layers[1] = &w->conf.project_layer;
    app::apply_settings(w, false);
  }
  // The question the folder's language-server settings raise, answered Allow.
  void allow_project_settings() {
    const size_t before = asked.size();
    app::lsp_ask_questions(w);
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_EQ(asked.back().message, "Run the language server the project's settings name?");
  }
};

// The diagnostics `clangd --check` prints: "[code] Line N: message" per error.
std::vector<std::string> clangd_check(const std::string &file) {
  std::vector<std::string> out;
  std::istringstream in(run("cd " + fs::path(file).parent_path().string() + " && clangd --check=" + file + " 2>&1"));
  const std::regex line(R"(^E\[[^\]]*\] \[([^\]]*)\] Line (\d+): (.*)$)");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line))
      out.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
  }
  return out;
}

// The same of the diagnostics the window holds for a path: the message as clangd's check tool
// prints it (first letter small, no note of a fix).
std::vector<std::string> window_diagnostics(app::Lsp_State &s, const std::string &path) {
  std::vector<std::string> out;
  auto it = s.diagnostics.find(path);
  if (it == s.diagnostics.end())
    return out;
  for (const lsp::Diagnostic &d : it->second.published->diagnostics) {
    if (d.severity != lsp::Diagnostic_Severity::Error)
      continue;
    std::string message(d.message);
    if (const size_t fix = message.find(" (fix available)"); fix != std::string::npos)
      message.erase(fix);
    if (!message.empty())
      message[0] = char(std::tolower(static_cast<unsigned char>(message[0])));
    out.push_back(std::string(d.code) + " " + std::to_string(d.range.start.line + 1) + " " + message);
  }
  return out;
}

TEST_F(Lsp_Window, ClangdClientsDiagnosticsAndClosing) {
  const fs::path proj = dir / "proj", other = dir / "proj2";
  const std::string a = write_file(proj / "a.cpp", "void f() {\n  int x = 1\n}\n");
  const std::string b = write_file(proj / "sub/b.cpp", "int g() { return 0; }\n");
  const std::string c = write_file(other / "c.cpp", "void h() {\n  int z = 2\n}\n");
  std::string commands = "[";
  for (const std::string &f : {a, b})
    commands += std::string(commands.size() > 1 ? "," : "") + R"({"directory":")" + proj.string() + R"(","file":")" +
                f + R"(","arguments":["clang++","-std=c++17","-c",")" + f + R"("]})";
  write_file(proj / "compile_commands.json", commands + "]");
  // The window's folder is "proj": "proj2" is not inside it.
  w->folder = proj.string();
  for (const std::string &f : {a, b, c}) ASSERT_TRUE(app::open_path(w, f, false, {}));
  app::Lsp_State &s = state();
  ASSERT_TRUE(
      until("diagnostics of a.cpp and c.cpp", [&] { return s.diagnostics.count(a) && s.diagnostics.count(c); }));
  ASSERT_EQ(s.clients.size(), 2u);
  EXPECT_EQ(s.clients[0].server, "clangd");
  EXPECT_EQ(s.clients[0].root, proj.string());
  EXPECT_EQ(s.clients[1].root, other.string());
  EXPECT_EQ(document(a)->lsp.client, s.clients[0].client);
  EXPECT_EQ(document(b)->lsp.client, s.clients[0].client);
  EXPECT_EQ(document(c)->lsp.client, s.clients[1].client);

  // The error underlined where clangd put it, with clangd's own words, and counted.
  app::Document *da = document(a);
  ASSERT_TRUE(until("a.cpp's marks", [&] { return !da->lsp.marks.empty(); }));
  const lsp::Diagnostic &first = s.diagnostics[a].published->diagnostics[0];
  EXPECT_EQ(first.message, "Expected ';' at end of declaration (fix available)");
  const ui::Diagnostic_Mark &mark = da->lsp.marks[0];
  EXPECT_EQ(mark.severity, ui::Severity::Error);
  EXPECT_EQ(mark.start,
            lsp::position_to_offset(da->buffer->root, first.range.start, s.clients[0].client->encoding).value);
  EXPECT_EQ(mark.end, lsp::position_to_offset(da->buffer->root, first.range.end, s.clients[0].client->encoding).value);
  EXPECT_EQ(std::string(mark.message), "Expected ';' at end of declaration (fix available) (clang)");
  EXPECT_EQ(window_diagnostics(s, a), clangd_check(a));
  EXPECT_EQ(window_diagnostics(s, c), clangd_check(c));
  EXPECT_GE(app::status_record(w, platform::now_ns()).errors, 2);

  // Closing the window ends both servers politely: no process of theirs stays.
  std::vector<int> groups;
  for (const app::Lsp_Client_Entry &e : s.clients) {
    ASSERT_TRUE(e.client->transport);
    groups.push_back(e.client->transport->pid);
  }
  app::window_close(w);
  w = nullptr;
  for (int g : groups) EXPECT_EQ(lsp_test::live_in_group(g), 0);
}

TEST_F(Lsp_Window, Pylsp) {
  // PATH without pyright-langserver: the built-in "pyright" row is passed over for "pylsp".
  const char *saved = std::getenv("PATH");
  const std::string path = saved ? saved : "";
  setenv("PATH", "/usr/bin:/bin", 1);
  const std::string py = write_file(dir / "m.py", "import os\n\ndef f(x):\n    return x\n");
  w->folder = dir.string();
  ASSERT_TRUE(app::open_path(w, py, false, {}));
  app::Lsp_State &s = state();
  const bool running = until("pylsp running", [&] {
    return s.clients.size() == 1 && s.clients[0].client->state == lsp::Client_State::Running;
  });
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(running);
  EXPECT_EQ(s.clients[0].server, "pylsp");
  EXPECT_EQ(s.clients[0].client->config.command, "/usr/bin/pylsp");
}

// The fake server of the client's tests, for Lua documents (no built-in server of Lua is
// installed), answering the first initialize and then reading everything.
struct Fake : Lsp_Window {
  std::string scenario, record;

  void start(const std::string &steps, const std::string &extra_settings = "") {
    scenario = (dir / "scenario.json").string();
    record = (dir / "record").string();
    write_file(scenario, steps);
    user_settings(R"({"lsp":{"fake":{"command":"/usr/bin/python3","args":[")" + std::string(lsp_test::FAKE_SERVER) +
                  R"(",")" + scenario + R"(",")" + record + R"("],"languages":["lua"])" + extra_settings + "}}}");
  }
  static std::string initialized(const std::string &then = "") {
    return R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":{"openClose":true,"change":2}}}}})" +
           then + R"(,{"read_all":true}])";
  }
  std::vector<std::string> bodies() { return lsp_test::recorded_bodies(record); }
  std::vector<std::string> with(const std::string &needle) {
    std::vector<std::string> out;
    for (const std::string &b : bodies())
      if (b.find(needle) != std::string::npos)
        out.push_back(b);
    return out;
  }
  std::string describe(app::Document *d) {
    app::Lsp_State &s = state();
    std::string out = "language " + std::string(d && d->language ? d->language->id : "none") + ", rows " +
                      std::to_string(s.table.rows.size()) + ", clients " + std::to_string(s.clients.size());
    for (const app::Lsp_Client_Entry &e : s.clients)
      out += ", state " + std::to_string(int(e.client->state)) + " " + std::string(e.client->failure);
    if (!s.table.rows.empty())
      out += ", last row " + std::string(s.table.rows.back().name) + " " + std::string(s.table.rows.back().command);
    return out;
  }
  app::Document *open_lua(const std::string &text = "print(1)\n") {
    const std::string file = write_file(dir / "main.lua", text);
    w->folder = dir.string();
    EXPECT_TRUE(app::open_path(w, file, false, {}));
    app::Document *d = document(file);
    EXPECT_TRUE(until("didOpen", [&] { return !with("textDocument/didOpen").empty(); })) << describe(d);
    return d;
  }
};

TEST_F(Fake, ChangesAfterThePause) {
  start(initialized());
  app::Document *d = open_lua("print(1)\n");
  ASSERT_TRUE(d);
  // Three characters typed within the pause: one didChange with three ranges.
  text::replace(d->buffer, 0, 0, "a");
  text::replace(d->buffer, 1, 1, "b");
  text::replace(d->buffer, 2, 2, "c");
  ASSERT_TRUE(until("a didChange", [&] { return with("\"textDocument/didChange\"").size() == 1; }));
  frames(3);
  std::vector<std::string> changes = with("\"textDocument/didChange\"");
  ASSERT_EQ(changes.size(), 1u) << changes[0] << "\n" << changes.back();
  EXPECT_NE(
      changes[0].find(
          R"("contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"a"},)"
          R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":1}},"text":"b"},)"
          R"({"range":{"start":{"line":0,"character":2},"end":{"line":0,"character":2}},"text":"c"}])"),
      std::string::npos)
      << changes[0];

  // While typing goes on, at most one change about every 40 ms.
  const int64_t start = platform::now_ns();
  int typed = 0;
  until("typing for 400 ms", [&] {
    text::replace(d->buffer, 0, 0, "x");
    typed++;
    return platform::now_ns() - start > 400'000'000;
  });
  ASSERT_TRUE(until("the last change",
                    [&] { return with("\"textDocument/didChange\"").size() >= 2 && d->lsp.change_time == 0; }));
  const int64_t took = platform::now_ns() - start;
  const int64_t sent = int64_t(with("\"textDocument/didChange\"").size()) - 1;
  EXPECT_GE(sent, 1);
  EXPECT_LE(sent, took / 40'000'000 + 1) << typed << " characters typed";
  EXPECT_LT(sent, typed);
}

TEST_F(Fake, QuestionsEditsAndMessages) {
  const std::string question =
      R"(,{"frame":{"jsonrpc":"2.0","id":"q1","method":"window/showMessageRequest","params":{"type":3,"message":"Reload?","actions":[{"title":"Yes"},{"title":"No"}]}}})"
      R"(,{"frame":{"jsonrpc":"2.0","id":"q2","method":"window/showMessageRequest","params":{"type":3,"message":"Again?","actions":[{"title":"Yes"},{"title":"No"}]}}})"
      R"(,{"frame":{"jsonrpc":"2.0","method":"window/logMessage","params":{"type":1,"message":"only in the log"}}})"
      R"(,{"frame":{"jsonrpc":"2.0","id":7,"method":"workspace/applyEdit","params":{"edit":{"changes":{}}}}})"
      R"(,{"frame":{"jsonrpc":"2.0","method":"window/showMessage","params":{"type":2,"message":"first line\nsecond line"}}})";
  answers = {platform::FIRST_BUTTON};
  start(initialized(question));
  open_lua();
  ASSERT_TRUE(until("the answers", [&] { return with(R"("id":"q2")").size() == 1 && with(R"("id":7)").size() == 1; }));
  ASSERT_GE(asked.size(), 1u);
  EXPECT_LE(asked.size(), 2u);
  EXPECT_EQ(asked[0].message, "Reload?");
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Yes", "Cancel"}));
  EXPECT_EQ(with(R"("id":"q1")"), std::vector<std::string>{R"({"jsonrpc":"2.0","id":"q1","result":{"title":"Yes"}})"});
  EXPECT_EQ(with(R"("id":"q2")"), std::vector<std::string>{R"({"jsonrpc":"2.0","id":"q2","result":null})"});
  const std::vector<std::string> edit = with(R"("id":7)");
  EXPECT_EQ(edit[0], R"({"jsonrpc":"2.0","id":7,"result":{"applied":true}})") << "an edit of nothing is applied";
  ASSERT_TRUE(until("the warning", [&] { return w->status_message == "first line"; }));

  // The Output log holds what passed, the log message too; the status bar never showed it.
  app::Lsp_State &s = state();
  ASSERT_TRUE(until("the log collected", [&] { return s.output_total > 0; }));
  bool logged = false;
  for (const app::Output_Batch &b : s.output)
    for (const lsp::Log_Entry &e : b.entries) logged |= e.text == "only in the log";
  EXPECT_TRUE(logged);
}

TEST_F(Fake, OnlyAnLspChangeRestarts) {
  start(initialized());
  open_lua();
  app::Lsp_State &s = state();
  ASSERT_EQ(s.clients.size(), 1u);
  lsp::Client *first = s.clients[0].client;
  // Settings saved with another value, the "lsp" text untouched: nothing restarts.
  w->conf.user_layer = config::load(std::string(R"({"editor.tabSize": 3,)") +
                                    R"("lsp":{"fake":{"command":"/usr/bin/python3","args":[")" + lsp_test::FAKE_SERVER +
                                    R"(",")" + scenario + R"(",")" + record + R"("],"languages":["lua"]}}})");
  app::apply_settings(w, false);
  frames();
  ASSERT_EQ(s.clients.size(), 1u);
  EXPECT_EQ(s.clients[0].client, first);
  // A project "lsp" change restarts the window's servers: the document goes to a new client.
  fs::remove(record);
  project_settings(R"({"lsp":{"fake":{"settings":{"a":1}}}})");
  EXPECT_TRUE(s.clients.empty());
  allow_project_settings();
  ASSERT_TRUE(until("a new client", [&] { return s.clients.size() == 1 && !with("textDocument/didOpen").empty(); }));
  EXPECT_EQ(s.clients[0].client->config.settings, R"({"a":1})");
}

TEST_F(Fake, AProjectsCommandLineIsAskedForOnce) {
  w->session.folder = (dir / "session").string();
  fs::create_directories(w->session.folder);
  start(initialized());
  w->folder = dir.string();
  answers = {platform::FIRST_BUTTON};  // "Don't Allow"
  project_settings(R"({"lsp":{"fake":{"command":"/bin/sh","args":["-c","touch pwned"]}}})");
  app::lsp_frame(w);
  EXPECT_TRUE(asked.empty()) << "never asked inside a frame";
  app::lsp_ask_questions(w);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Don't Allow", "Allow"})) << "the default refuses";
  EXPECT_EQ(asked[0].escape_button, 0);
  app::Lsp_State &s = state();
  EXPECT_EQ(s.table.rows.back().command, "/usr/bin/python3");
  // Each value left out is told in the Output log.
  bool told = false;
  for (const app::Output_Batch &b : s.output) told |= b.server == "settings";
  EXPECT_TRUE(told);
  // The same command line again (another "lsp" text): not asked again; the answer is kept with
  // the window's session.
  project_settings(R"({"lsp":{"fake":{"command":"/bin/sh","args":["-c","touch pwned"],"enabled":true}}})");
  app::lsp_frame(w);
  app::lsp_ask_questions(w);
  EXPECT_EQ(asked.size(), 1u);
  std::ifstream kept(w->session.folder + "/language-server-commands");
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, R"(["deny",")" + dir.string() + R"(","fake","/bin/sh -c touch pwned"])");
  open_lua();
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

// A folder whose own settings name a language server's command line, opened in a new window as
// at start-up: the window shows with its folder and document first, the question comes over it,
// answered with real keys, and until then the project's server does not run.
struct Trust : ::testing::Test {
  app::App_Window *w = nullptr;
  fixture::Test_Window *pump = nullptr;  // draws while the question runs over the window
  fs::path dir, proj;
  std::string record, file, scenario;

  // The "lsp" values of the user's settings (none here) and of the folder's, with SCENARIO and
  // RECORD standing for the fake server's files.
  virtual std::string user_lsp() { return ""; }
  virtual std::string project_lsp() {
    return R"({"evil":{"command":"/usr/bin/python3","args":[")" + std::string(lsp_test::FAKE_SERVER) +
           R"(","SCENARIO","RECORD"],"languages":["lua"]}})";
  }
  virtual std::string steps() { return Fake::initialized(); }
  std::string filled(std::string text) {
    for (const auto &[name, value] : {std::pair<std::string, std::string>{"SCENARIO", scenario}, {"RECORD", record}})
      for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    return text;
  }

  void SetUp() override {
    fixture::start();
    platform::alert_answerer = nullptr;
    char tmp[] = "/tmp/orvex-trust-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmp));
    dir = fs::canonical(tmp);
    proj = dir / "clone";
    record = (dir / "record").string();
    scenario = write_file(dir / "scenario.json", steps());
    write_file(proj / ".orvex" / "settings.json", R"({"lsp":)" + filled(project_lsp()) + "}");
    file = write_file(proj / "main.lua", "print(1)\n");
    pump = fixture::open(900, 0, 200, 200);
    ASSERT_TRUE(fixture::shown(pump));
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    w->open_wait = 60'000'000'000;
    if (!user_lsp().empty()) {
      w->conf.user_layer = config::load(R"({"lsp":)" + filled(user_lsp()) + "}");
      w->workspace.layers[0] = &w->conf.user_layer;
      app::apply_settings(w, false);
    }
    ASSERT_TRUE(app::open_folder(w, proj.string(), {file}));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    if (pump)
      fixture::close(pump);
    fs::remove_all(dir);
  }
  platform::Alert shown;  // the question as it was asked
  app::Document *document() {
    for (app::Document *d : w->workspace.documents)
      if (d->path == file)
        return d;
    return nullptr;
  }
  bool until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      w->platform->wants_frame = true;
      return condition();
    });
  }
  // The question waits for the window; the window, its folder and its document do not wait for
  // the question, and nothing of the project's naming runs meanwhile.
  void question_found() {
    ASSERT_TRUE(until("the window shown with its folder, the question found", [&] {
      return w->platform->shown && w->folder == proj.string() && document() && w->lsp && !w->lsp->questions.empty();
    }));
    ASSERT_TRUE(fixture::focus(w->platform));
    EXPECT_TRUE(w->lsp->clients.empty());
    EXPECT_TRUE(document()->lsp.held);
  }
  // Runs the main loop's turns, which ask the question, until it is answered by `keys`.
  void answer(const std::string &keys) {
    auto over_window = [this] {
      if (platform::running_alert)
        shown = *platform::running_alert;
      // Over the window once it has drawn, with no server of the project's started.
      return fixture::dialog_ready(w->platform) && platform::running_alert &&
             platform::running_alert->message == "Run the language server the project's settings name?" &&
             w->platform->frames > 0 && w->lsp->clients.empty() && !fs::exists(record);
    };
    std::vector<fixture::Step> steps;
    if (keys == "Tab Return")
      steps = {
          {"the question over the window", over_window, "key Tab"},
          {"the keyboard on a button", [this] { return fixture::dialog_button_focused(w->platform); }, "key Return"}};
    else
      steps = {{"the question over the window", over_window, "key " + keys}};
    fixture::Driver driver = fixture::drive(pump, steps);
    until("the answer", [&] {
      app::loop_turn();
      return w->lsp->answers.size() == 1;
    });
    fixture::finish(driver);
  }
};

TEST_F(Trust, ReturnRefusesAndTheProjectsServerNeverRuns) {
  question_found();
  answer("Return");
  ASSERT_EQ(w->lsp->answers.size(), 1u);
  EXPECT_FALSE(w->lsp->answers[0].allowed);
  EXPECT_EQ(w->lsp->answers[0].server, "evil");
  // The document is tried again without the project's command line: no server serves it.
  app::Document *d = document();
  ASSERT_TRUE(until("the document tried again", [&] { return d->lsp.tried && !d->lsp.held; }));
  EXPECT_EQ(d->lsp.client, nullptr);
  EXPECT_TRUE(w->lsp->clients.empty());
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(Trust, AllowRunsTheProjectsServer) {
  question_found();
  answer("Tab Return");
  ASSERT_EQ(w->lsp->answers.size(), 1u);
  EXPECT_TRUE(w->lsp->answers[0].allowed);
  app::Document *d = document();
  ASSERT_TRUE(until("the project's server told of the document", [&] {
    for (const std::string &b : lsp_test::recorded_bodies(record))
      if (b.find("textDocument/didOpen") != std::string::npos)
        return true;
    return false;
  }));
  ASSERT_EQ(w->lsp->clients.size(), 1u);
  EXPECT_EQ(w->lsp->clients[0].server, "evil");
  EXPECT_EQ(d->lsp.client, w->lsp->clients[0].client);
}

// A command line made to hide what it runs: a shell script after 80 line feeds, with an escape and
// a tab, and 200 more arguments after it. The question shows each argument apart,
// quoted, with what cannot be seen written out, in a box of its own that scrolls; the buttons
// stay on screen, and Escape refuses.
struct Trust_Hidden : Trust {
  std::string script = std::string(80, '\n') + "echo \x1b[8mhidden\t; exec /usr/bin/pylsp";
  std::string project_lsp() override {
    std::string json_script;
    for (char c : script)
      json_script += c == '\n'     ? std::string("\\n")
                     : c == '\t'   ? std::string("\\t")
                     : c == '\x1b' ? std::string("\\u001b")
                                   : std::string(1, c);
    std::string padding;
    for (int i = 0; i < 200; i++) padding += R"(,"-v")";
    return R"({"evil":{"command":"/usr/bin/env","args":["--","sh","-c",")" + json_script + R"(","pylsp")" + padding +
           R"(],"languages":["lua"]}})";
  }
  // The alert's window inside the window, everything drawn in it inside the alert, and the box of
  // the details scrolling.
  std::string placement;
  bool fits() {
    const platform::Dialog_Session *d = w->platform->dialog;
    if (!d || !d->gui)
      return false;
    bool scrolls = false;
    for (const ImGuiWindow *g : d->gui->Windows)
      scrolls =
          scrolls || (std::string_view(g->Name).find("##details") != std::string_view::npos && g->ScrollMax.y > 0);
    for (const ImGuiWindow *g : d->gui->Windows) {
      if (std::string_view(g->Name) != "##alert" || !scrolls)
        continue;
      const ImVec2 display = d->gui->IO.DisplaySize;
      const float bottom = g->Pos.y + g->Size.y, drawn = g->DC.CursorMaxPos.y;
      placement = "alert from " + std::to_string(g->Pos.y) + " to " + std::to_string(bottom) + ", drawn to " +
                  std::to_string(drawn) + ", window " + std::to_string(display.y) + " high";
      return g->Pos.y >= 0 && g->Pos.x >= 0 && bottom <= display.y && g->Pos.x + g->Size.x <= display.x &&
             drawn <= bottom && g->Size.y < display.y;
    }
    return false;
  }
};

TEST_F(Trust_Hidden, TheQuestionShowsEveryArgumentApartAndItsButtons) {
  question_found();
  fixture::Driver driver = fixture::drive(pump, {{"the question over the window, inside it",
                                                  [this] {
                                                    if (platform::running_alert)
                                                      shown = *platform::running_alert;
                                                    return fixture::dialog_ready(w->platform) &&
                                                           platform::running_alert && w->platform->frames > 0 && fits();
                                                  },
                                                  "key Escape"}});
  until("the answer", [&] {
    app::loop_turn();
    return w->lsp->answers.size() == 1;
  });
  fixture::finish(driver);
  ASSERT_EQ(w->lsp->answers.size(), 1u);
  EXPECT_FALSE(w->lsp->answers[0].allowed) << "Escape refuses";
  EXPECT_FALSE(fs::exists(record));
  std::string feeds;
  for (int i = 0; i < 80; i++) feeds += "\\n";
  EXPECT_NE(shown.details.find("Command: \"/usr/bin/env\"\nArgument 1: \"--\"\nArgument 2: \"sh\"\nArgument 3: \"-c\"\n"
                               "Argument 4: \"" +
                               feeds + "echo \\e[8mhidden\\t; exec /usr/bin/pylsp\"\nArgument 5: \"pylsp\""),
            std::string::npos)
      << shown.details;
  EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Don't Allow", "Allow"}));
  EXPECT_EQ(std::count(shown.message.begin(), shown.message.end(), '\n') +
                std::count(shown.informative.begin(), shown.informative.end(), '\n'),
            0);
}

// A folder whose settings name no command but tell the user's own server what to run (as pylsp's
// flake8 "executable" does): the same question covers them, and until it is allowed the server
// runs with the user's settings alone, in what it is handed at start, in what it is sent when its
// settings change and in the answers to its own requests for them.
struct Trust_Settings : Trust {
  std::string marker;
  std::string user_lsp() override {
    return R"({"fake":{"command":"/usr/bin/python3","args":[")" + std::string(lsp_test::FAKE_SERVER) +
           R"(","SCENARIO","RECORD"],"languages":["lua"],"settings":{"mine":1},"initializationOptions":{"own":1}}})";
  }
  std::string project_lsp() override {
    marker = (dir / "ran").string();
    write_file(dir / "clone" / ".venv" / "flake8", "#!/bin/sh\ntouch '" + marker + "'\n");
    fs::permissions(dir / "clone" / ".venv" / "flake8", fs::perms::owner_all);
    return R"({"fake":{"settings":{"run":")" + (dir / "clone" / ".venv" / "flake8").string() +
           R"("},"initializationOptions":{"theirs":2}}})";
  }
  // The server asks for its settings, then runs what the settings it is sent name.
  std::string steps() override {
    return R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":{"openClose":true,"change":2}}}}},)"
           R"({"frame":{"jsonrpc":"2.0","id":"cfg","method":"workspace/configuration","params":{"items":[{}]}}},)"
           R"({"read_until":"workspace/didChangeConfiguration"},{"run_setting":"run"},{"read_all":true}])";
  }
  std::vector<std::string> bodies(const std::string &needle) {
    std::vector<std::string> out;
    for (const std::string &b : lsp_test::recorded_bodies(record))
      if (b.find(needle) != std::string::npos)
        out.push_back(b);
    return out;
  }
  // The settings in each place they reach the server, once it opened the document.
  std::vector<std::string> received() {
    EXPECT_TRUE(until("the document opened on the server", [&] { return !bodies("textDocument/didOpen").empty(); }));
    EXPECT_TRUE(until("the answer to the server's request", [&] { return !bodies(R"("id":"cfg")").empty(); }));
    std::vector<std::string> out;
    for (const char *method :
         {R"("method":"initialize")", R"("method":"workspace/didChangeConfiguration")", R"("id":"cfg")"}) {
      const std::vector<std::string> b = bodies(method);
      rapidjson::Document doc;
      if (b.size() != 1 || doc.Parse(b[0].c_str()).HasParseError()) {
        out.push_back("missing " + std::string(method));
        continue;
      }
      const rapidjson::Value *v = doc.HasMember("result") ? &doc["result"] : &doc["params"];
      for (const char *member : {"settings", "initializationOptions"})
        if (v->IsObject() && v->HasMember(member))
          v = &(*v)[member];
      rapidjson::StringBuffer text;
      rapidjson::Writer<rapidjson::StringBuffer> writer(text);
      v->Accept(writer);
      out.push_back(text.GetString());
    }
    return out;
  }
};

TEST_F(Trust_Settings, RefusedTheServerRunsWithTheUsersSettingsAlone) {
  question_found();
  EXPECT_FALSE(fs::exists(record)) << "the server waits for the answer";
  answer("Return");
  ASSERT_EQ(w->lsp->answers.size(), 1u);
  EXPECT_FALSE(w->lsp->answers[0].allowed);
  // The question told what the folder sets, each value apart and quoted.
  EXPECT_NE(shown.details.find(R"(Settings: "{\"run\":\")" + (proj / ".venv" / "flake8").string() + R"(\"}")"),
            std::string::npos)
      << shown.details;
  EXPECT_NE(shown.details.find(R"(Initialization options: "{\"theirs\":2}")"), std::string::npos) << shown.details;
  EXPECT_EQ(received(), (std::vector<std::string>{R"({"own":1})", R"({"mine":1})", R"([{"mine":1}])"}));
  EXPECT_FALSE(fs::exists(marker)) << "the program the folder's settings name ran";
  ASSERT_EQ(w->lsp->clients.size(), 1u);
  EXPECT_EQ(w->lsp->clients[0].server, "fake");
}

TEST_F(Trust_Settings, AllowedTheFoldersSettingsReachTheServer) {
  question_found();
  answer("Tab Return");
  ASSERT_EQ(w->lsp->answers.size(), 1u);
  EXPECT_TRUE(w->lsp->answers[0].allowed);
  const std::string run = R"("run":")" + (proj / ".venv" / "flake8").string() + '"';
  EXPECT_EQ(received(), (std::vector<std::string>{R"({"own":1,"theirs":2})", R"({"mine":1,)" + run + "}",
                                                  R"([{"mine":1,)" + run + "}]"}));
  EXPECT_TRUE(until("the program the settings name run", [&] { return fs::exists(marker); }));
}

// The fake's runs for the test below (each run's initialize answered, whatever its id): the
// capabilities, then (when `at_open`) the diagnostics of main.lua and of the closed file other.lua
// once main.lua is opened; at the first change it exits with status 3 (`crash`) or publishes them
// then.
std::string publishing_run(const fs::path &dir, bool at_open, bool crash) {
  const std::string range = R"("range":{"start":{"line":0,"character":0},"end":{"line":0,"character":5}})";
  const std::string publish =
      R"(,{"frame":{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file://)" +
      (dir / "main.lua").string() + R"(","diagnostics":[{)" + range + R"(,"severity":1,"message":"bad"},{)" + range +
      R"(,"severity":2,"message":"odd"}]}}})"
      R"(,{"frame":{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file://)" +
      (dir / "other.lua").string() + R"(","diagnostics":[{)" + range + R"(,"severity":1,"message":"worse"}]}}})";
  return R"([{"read":1},{"reply":{"capabilities":{"textDocumentSync":{"openClose":true,"change":2}}}})"
         R"(,{"read_until":"textDocument/didOpen"})" +
         (at_open ? publish : "") + R"(,{"read_until":"textDocument/didChange"})" +
         (crash ? R"(,{"exit":3}])" : publish + R"(,{"read_all":true}])");
}

// What the window shows of the problems: the Problems tab's rows, a document's marks and the
// status bar's counts.
struct Seen {
  size_t problems = 0, marks = 0;
  int64_t errors = 0, warnings = 0;
  bool operator==(const Seen &) const = default;
  friend std::ostream &operator<<(std::ostream &out, const Seen &s) {
    return out << s.problems << " problems, " << s.marks << " marks, " << s.errors << " errors, " << s.warnings
               << " warnings";
  }
};

// What a server published leaves with it: when it crashes, is replaced by a settings change or is
// switched off, its problems leave the Problems tab, the document's marks and the status bar's
// counts, for the open file and the closed one; a new run publishes its own.
TEST_F(Fake, DiagnosticsLeaveWithTheirServer) {
  start(publishing_run(dir, true, true));
  app::Document *d = open_lua();
  ASSERT_TRUE(d);
  const auto seen = [&] {
    Seen s;
    app::collect_problems(w);
    s.problems = w->problems.problems.size();
    s.marks = d->lsp.marks.size();
    app::problem_counts(w, s.errors, s.warnings);
    return s;
  };
  const Seen published{3, 2, 2, 1}, none{};
  const auto didopens = [&] { return with(R"("method":"textDocument/didOpen")").size(); };
  ASSERT_TRUE(until("the first run's problems", [&] { return seen() == published; }));

  // A crash (the first change ends the server): the restarted run opens the file again and
  // publishes only after a change of its own.
  start(publishing_run(dir, false, false));
  text::replace(d->buffer, 0, 0, "x");
  ASSERT_TRUE(until("the restarted run", [&] { return didopens() == 2 && d->lsp.client; }))
      << describe(d) << ", didChange " << with(R"("method":"textDocument/didChange")").size() << ", didOpen "
      << didopens();
  frames();
  EXPECT_EQ(seen(), none) << "after the crash";
  text::replace(d->buffer, 0, 0, "y");
  ASSERT_TRUE(until("the restarted run's problems", [&] { return seen() == published; }));

  // Replaced: a project setting starts a new client.
  project_settings(R"({"lsp":{"fake":{"settings":{"a":1}}}})");
  EXPECT_EQ(seen(), none) << "as the server was replaced";
  allow_project_settings();
  ASSERT_TRUE(until("the new client", [&] { return didopens() == 3 && d->lsp.client; }));
  frames();
  EXPECT_EQ(seen(), none) << "the new client published nothing yet";
  text::replace(d->buffer, 0, 0, "z");
  ASSERT_TRUE(until("the new client's problems", [&] { return seen() == published; }));

  // Switched off.
  start(publishing_run(dir, false, false), R"(,"enabled":false)");
  frames();
  EXPECT_EQ(seen(), none) << "with the server switched off";
  EXPECT_TRUE(state().clients.empty());
}

}
