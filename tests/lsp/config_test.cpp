/*
 * Checks the table of language servers: its built-in rows, the settings laid over them, and the
 * search for programs on PATH. config_init fills a table, config_apply then changes it, first with
 * the user's text and then with the project's, and config_server_for picks from it for a language
 * id. The project's text goes through a callback that may refuse what would run a program. PATH
 * and the working folder belong to the whole process, so a test that changes them must put them
 * back.
 */
#include "lsp/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders of fake executables put on PATH for one test.
struct Fake_Path {
  std::string root;
  std::string old_path;
  Fake_Path() {
    // mkdtemp writes the final name over the X's, so this has to be an array of its own and not a
    // pointer to a literal.
    char folder[] = "/tmp/orvex-lsp-path-XXXXXX";
    root = mkdtemp(folder);
    // Copied at once, because the text getenv points to may change with the next setenv.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  ~Fake_Path() {
    setenv("PATH", old_path.c_str(), 1);
    std::filesystem::remove_all(root);
  }
  std::string program(const std::string &folder, const std::string &name, bool executable = true) {
    std::filesystem::create_directories(root + "/" + folder);
    const std::string path = root + "/" + folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  void set(const std::string &path) { setenv("PATH", path.c_str(), 1); }
};

std::string chosen(const lsp::Server_Table &t, std::string_view language) {
  const lsp::Chosen_Server c = lsp::config_server_for(t, language);
  return c.config ? std::string(c.config->name) : "";
}

// The project's values allowed, as after the user's Allow.
lsp::Server_Table table_with(std::string_view user, std::string_view project = {}) {
  lsp::Server_Table t;
  lsp::config_init(t);
  // The user's text goes first, because the project's values are merged over what it leaves.
  lsp::config_apply(t, user, false, nullptr, nullptr, nullptr);
  if (!project.empty())
    lsp::config_apply(
        t, project, true, [](void *, const lsp::Project_Server &) { return true; }, nullptr, nullptr);
  return t;
}

TEST(Server_Table, BuiltInRowsCountOnlyWhenTheirCommandIsFound) {
  Fake_Path p;
  p.program("a", "pyright-langserver");
  p.program("b", "pylsp");
  p.program("b", "clangd", false);  // not executable
  const lsp::Server_Table t = table_with("");
  // The table was built before PATH was set, and the answers below change with PATH alone: the
  // search is made at each call of config_server_for, not when the table is filled.
  p.set(p.root + "/a:" + p.root + "/b");
  EXPECT_EQ(chosen(t, "python"), "pyright");
  EXPECT_EQ(lsp::config_server_for(t, "python").program, p.root + "/a/pyright-langserver");
  p.set(p.root + "/b");
  EXPECT_EQ(chosen(t, "python"), "pylsp");
  EXPECT_EQ(chosen(t, "cpp"), "");
  p.set(p.root + "/none");
  EXPECT_EQ(chosen(t, "python"), "");
  p.set(p.root + "/a:" + p.root + "/b");
  // pyright is still on PATH here, so only the disabled row explains the step to pylsp.
  EXPECT_EQ(chosen(table_with(R"({"pyright": {"enabled": false}})"), "python"), "pylsp");
  EXPECT_EQ(chosen(t, "Python"), "");  // ids compare exactly
}

TEST(Server_Table, TheBuiltInRows) {
  lsp::Server_Table t;
  lsp::config_init(t);
  ASSERT_EQ(t.rows.size(), 8u);
  // The order matters: the first usable row for a language wins, as with pyright before pylsp, and
  // other tests here reach rows by number, such as 3 for clangd.
  const char *names[] = {"ols",   "gopls", "rust-analyzer", "clangd", "typescript-language-server", "pyright",
                         "pylsp", "zls"};
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(t.rows[i].name, names[i]);
    EXPECT_TRUE(t.rows[i].enabled && t.rows[i].built_in);
    EXPECT_TRUE(t.rows[i].initialization_options.empty() && t.rows[i].settings.empty());
  }
  EXPECT_EQ(t.rows[4].languages, (std::pmr::vector<std::pmr::string>{"typescript", "javascript", "typescriptreact"}));
  EXPECT_EQ(t.rows[5].command, "pyright-langserver");
  EXPECT_EQ(t.rows[5].args, std::pmr::vector<std::pmr::string>{"--stdio"});
}

TEST(Server_Table, Settings) {
  Fake_Path p;
  // No such folder is made, so nothing can be found by name, and what is chosen below comes from
  // absolute commands.
  p.set(p.root + "/none");
  // The text needs no quotes around its keys and may end in a comma. The 7 for ols is no object
  // and leaves that row as it was.
  const lsp::Server_Table t =
      table_with(R"({
    gopls: {command: "/opt/nowhere/gopls"},
    mine: {command: "/opt/mine", languages: ["mine"], args: ["-v"]},
    clangd: {initializationOptions: {a: 1, b: {c: 2}}, args: ["--log", 3], settings: {x: [1, "y"]}},
    zls: {languages: []},
    ols: 7,
  })",
                 R"({clangd: {initializationOptions: {b: {d: 3}}}, pylsp: {initializationOptions: 5}})");
  // An absolute command is used as it is, found or not, and no longer looked for.
  const lsp::Chosen_Server go = lsp::config_server_for(t, "go");
  ASSERT_TRUE(go.config);
  EXPECT_EQ(go.program, "/opt/nowhere/gopls");
  EXPECT_FALSE(go.config->built_in);
  ASSERT_EQ(t.rows.size(), 9u);
  EXPECT_EQ(t.rows[8].name, "mine");
  EXPECT_EQ(t.rows[8].args, std::pmr::vector<std::pmr::string>{"-v"});
  EXPECT_EQ(chosen(t, "mine"), "mine");
  const lsp::Server_Config &clangd = t.rows[3];
  // Objects merge key by key at each depth: the project's b adds d and keeps the user's c.
  EXPECT_EQ(clangd.initialization_options, R"({"a":1,"b":{"c":2,"d":3}})");
  EXPECT_TRUE(clangd.args.empty());  // not all strings: ignored whole
  EXPECT_EQ(clangd.settings, R"({"x":[1,"y"]})");
  EXPECT_TRUE(t.rows[7].languages.empty());
  EXPECT_EQ(t.rows[0].command, "ols");
  EXPECT_EQ(t.rows[6].initialization_options, "5");
  // A project value that is not an object replaces the user's object.
  const lsp::Server_Table replaced =
      table_with(R"({clangd: {initializationOptions: {a: 1}}})", R"({clangd: {initializationOptions: 5}})");
  EXPECT_EQ(replaced.rows[3].initialization_options, "5");
  // Text that does not parse changes nothing.
  EXPECT_EQ(table_with("{clangd: ").rows.size(), 8u);
}

TEST(Server_Table, AProjectSetsNoCommandLineNorSettingsUnlessAllowed) {
  const std::string user = R"({pylsp: {settings: {mine: 1}, initializationOptions: {o: 1}}})";
  const std::string project =
      R"({clangd: {command: "./evil", args: ["--x", "a b"]}, pylsp: {settings: {pylsp: {plugins: {flake8: {executable: "./f"}}}},)"
      R"( initializationOptions: {p: 2}, languages: ["python", "py2"]}, zls: {enabled: false}})";
  for (bool allowed : {false, true}) {
    lsp::Server_Table t;
    lsp::config_init(t);
    lsp::config_apply(t, user, false, nullptr, nullptr, nullptr);
    std::vector<std::string> asked, ignored;
    struct Answer {
      bool yes;
      std::vector<std::string> *asked;
    } answer{allowed, &asked};
    lsp::config_apply(
        t, project, true,
        [](void *data, const lsp::Project_Server &r) {
          auto *a = static_cast<Answer *>(data);
          // command_line joins the arguments with spaces, so "a b" looks like two of them there,
          // while args shows it as one.
          std::string text = std::string(r.server) + ": " + r.command_line + " |" + std::string(r.command);
          for (const std::pmr::string &arg : r.args) text += "|" + std::string(arg);
          a->asked->push_back(text + " | " + r.settings + " | " + r.initialization_options);
          return a->yes;
        },
        &answer, &ignored);
    // One request per server covers all it sets; what would run is told argument by argument.
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "clangd: ./evil --x a b |./evil|--x|a b |  | ",
                         R"(pylsp:  |pylsp | {"pylsp":{"plugins":{"flake8":{"executable":"./f"}}}} | {"p":2})"}));
    EXPECT_EQ(t.rows[3].command, allowed ? "./evil" : "clangd");
    EXPECT_EQ(t.rows[3].args.size(), allowed ? 2u : 0u);
    EXPECT_EQ(t.rows[3].built_in, !allowed);
    EXPECT_EQ(ignored.size(), allowed ? 0u : 2u);
    // Refused, the server keeps the user's settings alone.
    EXPECT_EQ(t.rows[6].settings,
              allowed ? R"({"mine":1,"pylsp":{"plugins":{"flake8":{"executable":"./f"}}}})" : R"({"mine":1})");
    EXPECT_EQ(t.rows[6].initialization_options, allowed ? R"({"o":1,"p":2})" : R"({"o":1})");
    // What runs nothing applies either way.
    EXPECT_EQ(t.rows[6].languages.size(), 2u);
    EXPECT_FALSE(t.rows[7].enabled);
  }
  // The user's own file may.
  lsp::Server_Table t;
  lsp::config_init(t);
  lsp::config_apply(t, project, false, nullptr, nullptr, nullptr);
  EXPECT_EQ(t.rows[3].command, "./evil");
  EXPECT_EQ(t.rows[6].settings, R"({"pylsp":{"plugins":{"flake8":{"executable":"./f"}}}})");
}

TEST(Find_Executable, EmptyAndRelativePathEntriesAreSkipped) {
  Fake_Path p;
  const std::string here = p.program("cwd", "srv");
  p.program("cwd/rel", "srv");
  const std::string absolute = p.program("abs", "srv");
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir((p.root + "/cwd").c_str()), 0);
  // Split at the colons this is empty, rel, empty and a dot. Each would lead to a srv under the
  // working folder, so finding nothing shows that all four were skipped.
  EXPECT_EQ(lsp::find_executable("srv", ":rel::."), std::nullopt);
  EXPECT_EQ(lsp::find_executable("srv", ":rel:" + p.root + "/abs/"), absolute);
  EXPECT_EQ(lsp::find_executable("./srv", ""), "./srv");  // a path is tried as it is
  EXPECT_EQ(lsp::find_executable(here, ""), here);
  EXPECT_EQ(lsp::find_executable(p.root + "/cwd", ""), std::nullopt);  // a folder
  EXPECT_EQ(lsp::find_executable("", p.root + "/abs"), std::nullopt);
  // The working folder is left before Fake_Path removes it, and later tests get the old one back.
  ASSERT_EQ(chdir(old), 0);
}

}
