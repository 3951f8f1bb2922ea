/*
 * Checks the opening exchange with a server, from the capabilities the client states, through the
 * params of initialize, to what the reply sets off. The expected capabilities are rebuilt from a
 * table of paths and compared byte by byte with the client's constant. The handshake tests open
 * documents on a client that is still starting, send initialize, queue a reply and call update. A
 * good reply leads to the Running state, with the initialized notification sent before settings
 * and documents; a bad one leads to Failed, with the reason stored and logged and the transport
 * gone.
 */
#include "client_fixture.h"
#include "lsp/initialize.h"
#include "lsp_fixture.h"
#include "lsp/uri.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using lsp_test::Bare_Client;

// The client's capabilities as a table of member paths and values, the way they are documented;
// objects keep their members in the order first named.
struct Member {
  std::string name, value;  // value empty: an object
  std::vector<std::unique_ptr<Member>> members;
  // Finds the member or appends it, so a path can be walked without creating its objects first.
  // The search keeps the order of first naming. Each member is held through a unique_ptr, so a
  // pointer returned here stays valid when the vector grows.
  Member *child(const std::string &n) {
    for (auto &m : members)
      if (m->name == n)
        return m.get();
    members.push_back(std::make_unique<Member>());
    members.back()->name = n;
    return members.back().get();
  }
  // A value is written as it stands, so it must already be JSON, quotes included, and names are
  // not escaped. A member with a value does not write its children: a path that ends in a value
  // must not also be the beginning of another path.
  std::string text() const {
    if (!value.empty())
      return value;
    std::string out = "{";
    for (size_t i = 0; i < members.size(); i++)
      out += (i ? ",\"" : "\"") + members[i]->name + "\":" + members[i]->text();
    return out + "}";
  }
};

// The order of the rows decides the order of the members, and the comparison is by text, so a row
// moved here changes the expected statement even if the JSON means the same. Rows sharing a prefix
// merge into one object: hover and definition both land inside the one textDocument.
std::string statement() {
  // Completion item kinds run from 1 to 25 and symbol kinds from 1 to 26 in the protocol, so the
  // two lists are not interchangeable.
  const std::string kinds25 = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]";
  const std::string kinds26 = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26]";
  const std::string formats = R"(["markdown","plaintext"])";
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"general", "positionEncodings"}, R"(["utf-8","utf-16"])"},
      {{"window", "workDoneProgress"}, "true"},
      {{"window", "showMessage", "messageActionItem", "additionalPropertiesSupport"}, "false"},
      {{"workspace", "applyEdit"}, "true"},
      {{"workspace", "workspaceEdit", "documentChanges"}, "true"},
      {{"workspace", "workspaceEdit", "resourceOperations"}, R"(["create","rename","delete"])"},
      {{"workspace", "workspaceEdit", "failureHandling"}, R"("abort")"},
      {{"workspace", "configuration"}, "true"},
      {{"workspace", "workspaceFolders"}, "true"},
      {{"workspace", "didChangeConfiguration", "dynamicRegistration"}, "false"},
      {{"workspace", "symbol", "symbolKind", "valueSet"}, kinds26},
      {{"workspace", "symbol", "tagSupport", "valueSet"}, "[1]"},
      {{"workspace", "executeCommand"}, "{}"},
      {{"workspace", "inlayHint", "refreshSupport"}, "true"},
      {{"textDocument", "synchronization", "didSave"}, "true"},
      {{"textDocument", "synchronization", "willSave"}, "false"},
      {{"textDocument", "synchronization", "willSaveWaitUntil"}, "false"},
      {{"textDocument", "publishDiagnostics", "relatedInformation"}, "true"},
      {{"textDocument", "publishDiagnostics", "versionSupport"}, "true"},
      {{"textDocument", "publishDiagnostics", "tagSupport", "valueSet"}, "[1,2]"},
      {{"textDocument", "publishDiagnostics", "codeDescriptionSupport"}, "true"},
      {{"textDocument", "publishDiagnostics", "dataSupport"}, "true"},
      {{"textDocument", "completion", "completionItem", "snippetSupport"}, "true"},
      {{"textDocument", "completion", "completionItem", "commitCharactersSupport"}, "true"},
      {{"textDocument", "completion", "completionItem", "documentationFormat"}, formats},
      {{"textDocument", "completion", "completionItem", "deprecatedSupport"}, "true"},
      {{"textDocument", "completion", "completionItem", "preselectSupport"}, "true"},
      {{"textDocument", "completion", "completionItem", "tagSupport", "valueSet"}, "[1]"},
      {{"textDocument", "completion", "completionItem", "insertReplaceSupport"}, "true"},
      {{"textDocument", "completion", "completionItem", "resolveSupport", "properties"},
       R"(["documentation","detail","additionalTextEdits","command"])"},
      {{"textDocument", "completion", "completionItem", "labelDetailsSupport"}, "true"},
      {{"textDocument", "completion", "completionItemKind", "valueSet"}, kinds25},
      {{"textDocument", "completion", "contextSupport"}, "true"},
      {{"textDocument", "completion", "completionList", "itemDefaults"},
       R"(["commitCharacters","editRange","insertTextFormat","data"])"},
      {{"textDocument", "hover", "contentFormat"}, formats},
      {{"textDocument", "signatureHelp", "signatureInformation", "documentationFormat"}, formats},
      {{"textDocument", "signatureHelp", "signatureInformation", "parameterInformation", "labelOffsetSupport"}, "true"},
      {{"textDocument", "signatureHelp", "signatureInformation", "activeParameterSupport"}, "true"},
      {{"textDocument", "signatureHelp", "contextSupport"}, "true"},
      {{"textDocument", "definition", "linkSupport"}, "true"},
      {{"textDocument", "typeDefinition", "linkSupport"}, "true"},
      {{"textDocument", "implementation", "linkSupport"}, "true"},
      {{"textDocument", "references"}, "{}"},
      {{"textDocument", "documentSymbol", "hierarchicalDocumentSymbolSupport"}, "true"},
      {{"textDocument", "documentSymbol", "symbolKind", "valueSet"}, kinds26},
      {{"textDocument", "documentSymbol", "tagSupport", "valueSet"}, "[1]"},
      {{"textDocument", "formatting"}, "{}"},
      {{"textDocument", "rangeFormatting"}, "{}"},
      {{"textDocument", "codeAction", "codeActionLiteralSupport", "codeActionKind", "valueSet"},
       R"(["","quickfix","refactor","refactor.extract","refactor.inline","refactor.rewrite","source","source.organizeImports","source.fixAll"])"},
      {{"textDocument", "codeAction", "isPreferredSupport"}, "true"},
      {{"textDocument", "codeAction", "disabledSupport"}, "true"},
      {{"textDocument", "codeAction", "dataSupport"}, "true"},
      {{"textDocument", "codeAction", "resolveSupport", "properties"}, R"(["edit","command"])"},
      {{"textDocument", "rename", "prepareSupport"}, "true"},
      {{"textDocument", "rename", "prepareSupportDefaultBehavior"}, "1"},
      {{"textDocument", "inlayHint"}, "{}"},
  };
  Member top;
  for (const auto &[path, value] : rows) {
    // Each row is walked from the top, creating objects as needed, and its last member receives
    // the value.
    Member *m = &top;
    for (const std::string &n : path) m = m->child(n);
    m->value = value;
  }
  return top.text();
}

TEST(Initialize, TheCapabilitiesStatement) {
  EXPECT_EQ(lsp::CLIENT_CAPABILITIES, statement());
  // The size is pinned separately, so a change made to both the constant and the table must be
  // made here as well.
  EXPECT_EQ(lsp::CLIENT_CAPABILITIES.size(), 2428u);
  rapidjson::Document doc;
  // Comparing text does not show that it is valid JSON, since the table's values are pasted in
  // unchecked; parsing it does.
  EXPECT_TRUE(lsp::parse_json(doc, lsp::CLIENT_CAPABILITIES));
}

// The process id differs from run to run, so the cases hold what follows it, beginning with a
// comma. The path appears in two forms: rootPath is escaped as a JSON string, and the URI is
// percent-encoded, so a space becomes %20 and a quote %22. For /p/ the path and the URI keep the
// final slash but the folder's name is p. The options are inserted between capabilities and trace
// with their spacing kept, and the member is absent when they are empty.
TEST(Initialize, Params) {
  const std::string pid = std::to_string(getpid());
  struct Case {
    std::string what, root, options, expected_tail;
  } cases[] = {
      {"a project", "/work/my \"proj\"", "",
       R"(,"clientInfo":{"name":"orvex"},"rootPath":"/work/my \"proj\"","rootUri":"file:///work/my%20%22proj%22",)"
       R"("workspaceFolders":[{"uri":"file:///work/my%20%22proj%22","name":"my \"proj\""}],"capabilities":)" +
           std::string(lsp::CLIENT_CAPABILITIES) + R"(,"trace":"off"})"},
      {"the root folder has no name", "/", "",
       R"(,"clientInfo":{"name":"orvex"},"rootPath":"/","rootUri":"file:///",)"
       R"("workspaceFolders":[{"uri":"file:///","name":""}],"capabilities":)" +
           std::string(lsp::CLIENT_CAPABILITIES) + R"(,"trace":"off"})"},
      {"options inserted verbatim", "/p/", R"({"fallbackFlags": ["-std=c++20"]})",
       R"(,"clientInfo":{"name":"orvex"},"rootPath":"/p/","rootUri":"file:///p/",)"
       R"("workspaceFolders":[{"uri":"file:///p/","name":"p"}],"capabilities":)" +
           std::string(lsp::CLIENT_CAPABILITIES) +
           R"(,"initializationOptions":{"fallbackFlags": ["-std=c++20"]},"trace":"off"})"},
  };
  for (const Case &c : cases) {
    lsp::Server_Config config = lsp_test::server_config("server");
    config.initialization_options = c.options;
    Bare_Client client(config, c.root);
    EXPECT_EQ(std::string(lsp::initialize_params(*client)), R"({"processId":)" + pid + c.expected_tail) << c.what;
  }
}

// The sizes sit on both sides of the limit: big is one byte over DOCUMENT_SYNC_MAX and exact is
// the limit itself, so a comparison off by one shows up in one of them.
struct Handshake : ::testing::Test {
  lsp_test::Doc small{"int a;\n"};
  lsp_test::Doc big{std::string(lsp::DOCUMENT_SYNC_MAX + 1, 'x')};
  lsp_test::Doc exact{std::string(lsp::DOCUMENT_SYNC_MAX, 'y')};

  // A client whose initialize (id 1) was sent, holding three documents.
  void start(Bare_Client &c) {
    // The documents are added as b, a, c, which is not the order of their paths, so sending them
    // by path can be told apart from sending them as they were opened.
    lsp::document_open(*c, "/work/proj/b.c", "c", small.root(), small.b->storage, 3);
    lsp::document_open(*c, "/work/proj/a.c", "c", big.root(), big.b->storage, 1);
    lsp::document_open(*c, "/work/proj/c.c", "c", exact.root(), exact.b->storage, 1);
    // Sending the raw request does not go through the usual start, so the id is stored by hand;
    // the client needs it to recognise the reply. It is the first request and so has id 1.
    c->initialize_id = lsp::send_request_raw(*c, lsp::Request_Kind::Initialize, lsp::initialize_params(*c));
    // The initialize request is discarded, leaving sent to show just what the reply causes.
    c.drop_sent();
  }
};

// Runs with and without settings, because didChangeConfiguration is sent between initialized and
// the first didOpen just when there are some. The settings go out as written, with the space in
// {"a": 1} kept.
TEST_F(Handshake, SuccessSendsInOrder) {
  for (bool with_settings : {false, true}) {
    lsp::Server_Config config = lsp_test::server_config("server");
    if (with_settings)
      config.settings = R"({"a": 1})";
    Bare_Client c(config);
    start(c);
    EXPECT_TRUE(c.sent().empty());  // nothing is opened before the server runs
    c.from_server(
        R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"positionEncoding":"utf-8","textDocumentSync":1,"hoverProvider":true}}})");
    c.update();
    EXPECT_EQ(c->state, lsp::Client_State::Running);
    EXPECT_EQ(c->encoding, lsp::Encoding::UTF8);
    EXPECT_TRUE(c->capabilities.hover);
    // The reply gives textDocumentSync as the bare number 1, not as an object with an openClose
    // member, and this form must turn on open_close too.
    EXPECT_TRUE(c->server_capabilities.open_close);
    EXPECT_TRUE(c->initialize_reply);
    std::vector<std::string> expected = {R"({"jsonrpc":"2.0","method":"initialized","params":{}})"};
    if (with_settings)
      expected.push_back(
          R"({"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":{"a": 1}}})");
    // In the map's order (by path); the one past the limit stays closed.
    expected.push_back(
        R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///work/proj/b.c","languageId":"c","version":3,"text":"int a;\n"}}})");
    std::vector<std::string> sent = c.sent();
    // One more than expected, for the big didOpen that is compared on its own. It has to be an
    // assertion, since back and pop_back below need a non-empty vector.
    ASSERT_EQ(sent.size(), expected.size() + 1);
    const std::string last = sent.back();
    sent.pop_back();
    EXPECT_EQ(sent, expected);
    // A plain comparison, because EXPECT_EQ would print both texts on failure and each is longer
    // than DOCUMENT_SYNC_MAX.
    EXPECT_TRUE(
        last ==
        R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///work/proj/c.c","languageId":"c","version":1,"text":")" +
            std::string(lsp::DOCUMENT_SYNC_MAX, 'y') + "\"}}}")
        << "the document of exactly the limit is opened whole";
    // a.c comes first by path, so skipping it must not stop the documents after it from being
    // opened.
    EXPECT_FALSE(c->documents.at("/work/proj/a.c")->opened);
    EXPECT_TRUE(c->documents.at("/work/proj/b.c")->opened);
    std::vector<lsp::Client_Event_Kind> kinds;
    for (lsp::Client_Event &e : c.take_events()) {
      kinds.push_back(e.kind);
      if (e.kind == lsp::Client_Event_Kind::State_Changed) {
        EXPECT_EQ(e.state, lsp::Client_State::Running);
      }
    }
    // Exactly these two, in this order: the client is already Running when the change of
    // capabilities is announced.
    EXPECT_EQ(kinds, (std::vector<lsp::Client_Event_Kind>{lsp::Client_Event_Kind::State_Changed,
                                                          lsp::Client_Event_Kind::Capabilities_Changed}));
  }
}

// A null result is not a failure. The position encoding falls back to UTF-16, the protocol's
// default, and no capability is assumed.
TEST_F(Handshake, WithoutCapabilitiesTheServerRunsWithNone) {
  Bare_Client c;
  start(c);
  c.from_server(R"({"jsonrpc":"2.0","id":1,"result":null})");
  c.update();
  EXPECT_EQ(c->state, lsp::Client_State::Running);
  EXPECT_EQ(c->encoding, lsp::Encoding::UTF16);
  EXPECT_FALSE(c->capabilities.open_close);
  // Documents count as open without a didOpen.
  EXPECT_EQ(c.sent(), std::vector<std::string>{R"({"jsonrpc":"2.0","method":"initialized","params":{}})"});
  // The server did not ask for open and close notifications, so nothing is sent, yet the document
  // is marked opened just as if it had been.
  EXPECT_TRUE(c->documents.at("/work/proj/b.c")->opened);
}

// The failure text is the server's message when there is one and "no answer" otherwise. The last
// case has a valid result but arrives while the client is Restarting, and it too ends in Failed
// instead of bringing the client to Running.
TEST_F(Handshake, Failures) {
  struct Case {
    std::string what, reply, failure;
    lsp::Client_State before = lsp::Client_State::Starting;
  } cases[] = {
      {"an error", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"no compile database"}})",
       "initialize failed: no compile database"},
      {"an error without a message", R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})", "initialize failed: no answer"},
      {"a reply when no longer starting", R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}})",
       "initialize failed: no answer", lsp::Client_State::Restarting},
  };
  for (const Case &k : cases) {
    Bare_Client c;
    start(c);
    // The state is changed after start, so the documents and the request are set up in the same
    // way for all the cases.
    c->state = k.before;
    // The restart is put 60 seconds ahead, in nanoseconds, so that update in the Restarting case
    // handles the reply and does not find a restart due.
    c->restart_at = lsp::monotonic_raw_ns() + 60'000'000'000;
    c.from_server(k.reply);
    c.update();
    EXPECT_EQ(c->state, lsp::Client_State::Failed) << k.what;
    EXPECT_EQ(std::string(c->failure), k.failure) << k.what;
    // Failing also lets go of the transport and of any stored initialize reply, so nothing from
    // the failed run stays in use.
    EXPECT_FALSE(c->transport) << k.what;
    EXPECT_FALSE(c->initialize_reply) << k.what;
    EXPECT_TRUE(lsp_test::has_line_starting(lsp_test::log_texts(*c, lsp::Log_Kind::Info), k.failure)) << k.what;
  }
}

}
