// The window's language-server state without a window: protocol language ids, project roots,
// the quoting of what a question shows, the Output log's trimming and the status bar's text.
#include <gtest/gtest.h>

#include <memory_resource>

#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "lsp/client.h"
#include "lsp/log.h"

namespace {

TEST(Lsp_State, ProtocolLanguageIds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"c_sharp", "csharp"}, {"bash", "shellscript"}, {"tsx", "typescriptreact"}, {"cpp", "cpp"}, {"python", "python"}};
  for (auto [id, protocol] : cases) EXPECT_EQ(app::protocol_language_id(id), protocol) << id;
}

// Nothing in a value a question shows can hide, end the quotes or pass for something else.
TEST(Lsp_State, QuotedForAQuestion) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"pylsp --stdio", R"("pylsp --stdio")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\x1b[8m", R"("\e[8m")"},
      {std::string_view("\x00\x01\x7f", 3), R"("\x00\x01\x7F")"},
      {"\xff\xc3", R"("\xFF\xC3")"},  // not UTF-8
      {"\xc2\x85", R"("\u{0085}")"},  // a C1 control
      {"a\xe2\x80\xae"
       "b",
       R"("a\u{202E}b")"},                                                   // right-to-left override
      {"\xe2\x80\x8b\xc2\xa0", R"("\u{200B}\u{00A0}")"},                     // zero-width and no-break spaces
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},  // what shows stays
  };
  for (auto [text, quoted] : cases) EXPECT_EQ(app::visible_quoted(text), quoted) << text;
}

TEST(Lsp_State, ProjectRoots) {
  struct Case {
    std::string_view folder, path, root;
  } cases[] = {
      {"/w/proj", "/w/proj/a.cpp", "/w/proj"},
      {"/w/proj", "/w/proj/sub/b.cpp", "/w/proj"},
      {"/w/proj/", "/w/proj/a.cpp", "/w/proj"},
      {"/w/proj", "/w/proj2/x.cpp", "/w/proj2"},  // a sibling that shares the prefix is outside
      {"", "/tmp/x/y.cpp", "/tmp/x"},             // no folder holds nothing, never "/"
      {"/w/proj", "/top.cpp", "/"},
      {"/", "/etc/x.conf", "/"},
  };
  for (const Case &c : cases) EXPECT_EQ(app::lsp_root_for(c.folder, c.path), c.root) << c.folder << " " << c.path;
}

// 1500 entries in batches of 100: the newest batches are kept, down to at least 1000 entries.
TEST(Lsp_State, OutputLogKeepsTheNewestBatches) {
  app::Lsp_State s;
  std::pmr::memory_resource *mem = std::pmr::get_default_resource();
  lsp::Log log;
  lsp::log_init(log, 2000, mem);
  int64_t seen = 0;
  for (int batch = 0; batch < 15; batch++) {
    for (int i = 0; i < 100; i++) {
      lsp::Log_Entry e;
      e.text = "entry";
      lsp::log_add(log, e);
    }
    app::lsp_output_append(s, "server", lsp::log_entries(log, seen, mem));
    seen = lsp::log_seq(log);
  }
  EXPECT_EQ(s.output_total, 1000);
  ASSERT_EQ(s.output.size(), 10u);
  EXPECT_EQ(s.output.front().entries.front().seq, 501);
  EXPECT_EQ(s.output.back().entries.back().seq, 1500);
  // An odd size: dropping the oldest would leave fewer than 1000, so it stays.
  lsp::Log_Entry e;
  for (int i = 0; i < 50; i++) lsp::log_add(log, e);
  app::lsp_output_append(s, "server", lsp::log_entries(log, seen, mem));
  EXPECT_EQ(s.output_total, 1050);
  for (app::Output_Batch &b : s.output) lsp::log_entries_destroy(b.entries, mem);
}

TEST(Lsp_State, StatusText) {
  app::App_Window w;
  app::Lsp_State &s = app::lsp_state(&w);
  lsp::Server_Config config;
  config.name = "clangd";
  lsp::Client *c = lsp::client_create(std::pmr::get_default_resource(), config, "/w", {});
  s.clients.push_back({"clangd", "/w", c, 0});
  EXPECT_EQ(app::lsp_status_text(&w), "clangd: starting");
  c->state = lsp::Client_State::Restarting;
  EXPECT_EQ(app::lsp_status_text(&w), "clangd: restarting");
  c->state = lsp::Client_State::Failed;
  EXPECT_EQ(app::lsp_status_text(&w), "clangd: failed");
  c->state = lsp::Client_State::Running;
  EXPECT_EQ(app::lsp_status_text(&w), "");
  c->progress.push_back({"1", "indexing", "", -1, false});
  EXPECT_EQ(app::lsp_status_text(&w), "clangd: indexing");
  c->progress[0].message = "3/10";
  c->progress[0].percentage = 30;
  EXPECT_EQ(app::lsp_status_text(&w), "clangd: indexing: 3/10 30%");
  lsp::client_free(c);
  s.clients.clear();
  delete w.lsp;
  w.lsp = nullptr;
}

}
