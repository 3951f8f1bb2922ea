// Server capabilities: each way a server may announce a feature, and the initialize replies of
// real clangd 14 and 19.
#include "lsp/capabilities.h"
#include "lsp_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using lsp::Encoding;
using lsp::Server_Capabilities;
using lsp::Text_Sync_Kind;
using lsp_test::Parsed;

namespace {

// The arena belongs to the fixture because the JSON document inside parse is destroyed when it
// returns. Lists in the result are read after that, so they have to live in the arena and not in
// the document. gtest builds a new fixture, and so a new arena, for each test.
struct Capabilities : ::testing::Test {
  base::Arena arena;
  Server_Capabilities parse(std::string_view json) {
    Parsed p(json);
    return lsp::parse_capabilities(p.value(), arena);
  }
};

// Copies the list into owned strings, so it can be compared with a literal vector and printed by
// gtest when the two differ.
std::vector<std::string> strings(lsp::Strings s) { return {s.begin(), s.end()}; }

TEST_F(Capabilities, Providers) {
  // Three rules are covered. Most providers are a boolean or an options object: false, null and a
  // missing member mean no, and anything else means yes, even the number 0. Completion, signature
  // help and execute command are defined by options, so any value other than null counts, even
  // false. Nested switches such as resolveProvider need a real true, so 1 does not turn them on.
  struct Case {
    const char *what, *json;
    // A pointer to member lets one table check any of the boolean fields; a new capability needs a
    // row and no new code.
    bool Server_Capabilities::*flag;
    bool want;
  } cases[] = {
      {"hover options object", R"({"hoverProvider":{}})", &Server_Capabilities::hover, true},
      {"hover true", R"({"hoverProvider":true})", &Server_Capabilities::hover, true},
      {"hover false", R"({"hoverProvider":false})", &Server_Capabilities::hover, false},
      {"hover null", R"({"hoverProvider":null})", &Server_Capabilities::hover, false},
      {"hover missing", R"({})", &Server_Capabilities::hover, false},
      {"a number offers the feature", R"({"definitionProvider":0})", &Server_Capabilities::definition, true},
      {"completion false is still present", R"({"completionProvider":false})", &Server_Capabilities::completion, true},
      {"completion null", R"({"completionProvider":null})", &Server_Capabilities::completion, false},
      {"signature help false is present", R"({"signatureHelpProvider":false})", &Server_Capabilities::signature_help,
       true},
      {"execute command false is present", R"({"executeCommandProvider":false})", &Server_Capabilities::execute_command,
       true},
      {"completion resolve", R"({"completionProvider":{"resolveProvider":true}})",
       &Server_Capabilities::completion_resolve, true},
      {"resolve must be a boolean", R"({"completionProvider":{"resolveProvider":1}})",
       &Server_Capabilities::completion_resolve, false},
      {"prepare rename", R"({"renameProvider":{"prepareProvider":true}})", &Server_Capabilities::prepare_rename, true},
      {"rename true has no prepare step", R"({"renameProvider":true})", &Server_Capabilities::prepare_rename, false},
      {"rename options", R"({"renameProvider":{"prepareProvider":true}})", &Server_Capabilities::rename, true},
      {"code action resolve", R"({"codeActionProvider":{"resolveProvider":true}})",
       &Server_Capabilities::code_action_resolve, true},
      {"type definition", R"({"typeDefinitionProvider":true})", &Server_Capabilities::type_definition, true},
      {"implementation", R"({"implementationProvider":{}})", &Server_Capabilities::implementation, true},
      {"references", R"({"referencesProvider":true})", &Server_Capabilities::references, true},
      {"formatting", R"({"documentFormattingProvider":true})", &Server_Capabilities::formatting, true},
      {"range formatting", R"({"documentRangeFormattingProvider":{}})", &Server_Capabilities::range_formatting, true},
      {"document symbol", R"({"documentSymbolProvider":true})", &Server_Capabilities::document_symbol, true},
      {"workspace symbol", R"({"workspaceSymbolProvider":{}})", &Server_Capabilities::workspace_symbol, true},
      {"inlay hints", R"({"inlayHintProvider":{"resolveProvider":false}})", &Server_Capabilities::inlay_hint, true},
      {"clangd's own inlay hints", R"({"clangdInlayHintsProvider":true})", &Server_Capabilities::clangd_inlay_hints,
       true},
      {"clangd's are not the protocol's", R"({"clangdInlayHintsProvider":true})", &Server_Capabilities::inlay_hint,
       false},
  };
  // The call and c.flag bind tighter than ".*", so this reads the chosen flag from the freshly
  // parsed result.
  for (const Case &c : cases) EXPECT_EQ(parse(c.json).*c.flag, c.want) << c.what;
}

TEST_F(Capabilities, Synchronisation) {
  // textDocumentSync has two forms. As a number it sets everything at once: 1 or more turns on
  // open, close and save, with the change kind truncated and then clamped, so 1.9 becomes 1 and 7
  // becomes 2. A value as large as 1e300 is ignored rather than clamped. As an object each member
  // stands alone, so "change" by itself leaves open_close and save off.
  struct Case {
    const char *what, *json;
    bool open_close;
    Text_Sync_Kind change;
    // The two are separate: a server may want save notices without the text. Of these rows, just
    // the one with includeText true sets the second.
    bool save, save_include_text;
  } cases[] = {
      {"2: incremental with open, close and save", R"({"textDocumentSync":2})", true, Text_Sync_Kind::Incremental, true,
       false},
      {"7 clamps to incremental", R"({"textDocumentSync":7})", true, Text_Sync_Kind::Incremental, true, false},
      {"1.9 truncates to full", R"({"textDocumentSync":1.9})", true, Text_Sync_Kind::Full, true, false},
      {"0: nothing", R"({"textDocumentSync":0})", false, Text_Sync_Kind::None, false, false},
      {"-1: nothing", R"({"textDocumentSync":-1})", false, Text_Sync_Kind::None, false, false},
      {"1e300 counts as missing", R"({"textDocumentSync":1e300})", false, Text_Sync_Kind::None, false, false},
      {"save with text", R"({"textDocumentSync":{"save":{"includeText":true}}})", false, Text_Sync_Kind::None, true,
       true},
      {"save true", R"({"textDocumentSync":{"save":true}})", false, Text_Sync_Kind::None, true, false},
      {"save false", R"({"textDocumentSync":{"save":false}})", false, Text_Sync_Kind::None, false, false},
      {"save null", R"({"textDocumentSync":{"save":null}})", false, Text_Sync_Kind::None, false, false},
      {"save options that are not an object", R"({"textDocumentSync":{"save":3}})", false, Text_Sync_Kind::None, true,
       false},
      {"change 1 alone: full, without open and close", R"({"textDocumentSync":{"change":1}})", false,
       Text_Sync_Kind::Full, false, false},
      {"open and close, change clamped", R"({"textDocumentSync":{"openClose":true,"change":9}})", true,
       Text_Sync_Kind::Incremental, false, false},
      {"change not a number", R"({"textDocumentSync":{"change":"2"}})", false, Text_Sync_Kind::None, false, false},
      {"a string", R"({"textDocumentSync":"full"})", false, Text_Sync_Kind::None, false, false},
  };
  for (const Case &c : cases) {
    Server_Capabilities s = parse(c.json);
    EXPECT_EQ(s.open_close, c.open_close) << c.what;
    EXPECT_EQ(s.change, c.change) << c.what;
    EXPECT_EQ(s.save, c.save) << c.what;
    EXPECT_EQ(s.save_include_text, c.save_include_text) << c.what;
  }
}

TEST_F(Capabilities, EncodingAndLists) {
  struct Case {
    const char *json;
    // Encoding falls back to UTF-16, the protocol's default, unless the server names "utf-8" in
    // exactly that spelling. A wrong type, another encoding or different case gives UTF-16 rather
    // than an error.
    Encoding want;
  } cases[] = {
      {R"({"positionEncoding":"utf-8"})", Encoding::UTF8},   {R"({"positionEncoding":"utf-16"})", Encoding::UTF16},
      {R"({"positionEncoding":"utf-32"})", Encoding::UTF16}, {R"({"positionEncoding":"UTF-8"})", Encoding::UTF16},
      {R"({"positionEncoding":8})", Encoding::UTF16},        {R"({})", Encoding::UTF16},
  };
  for (const Case &c : cases) EXPECT_EQ(parse(c.json).position_encoding, c.want) << c.json;

  Server_Capabilities s = parse(R"({"completionProvider":{"triggerCharacters":[".",">",3]},
      "signatureHelpProvider":{"triggerCharacters":["("],"retriggerCharacters":[","]},
      "codeActionProvider":{"codeActionKinds":["quickfix","refactor"]},
      "executeCommandProvider":{"commands":["a.b"]}})");
  // The number 3 is not dropped: an entry that is not a string keeps its place as an empty one, so
  // the list still has three entries. Code that walks the triggers must expect empty strings.
  EXPECT_EQ(strings(s.completion_triggers), (std::vector<std::string>{".", ">", ""}));
  EXPECT_EQ(strings(s.signature_triggers), (std::vector<std::string>{"("}));
  EXPECT_EQ(strings(s.signature_retriggers), (std::vector<std::string>{","}));
  EXPECT_EQ(strings(s.code_action_kinds), (std::vector<std::string>{"quickfix", "refactor"}));
  EXPECT_EQ(strings(s.commands), (std::vector<std::string>{"a.b"}));
  EXPECT_TRUE(s.code_action);
  // A bare string where a list belongs is not taken as a list of one; it gives no triggers.
  EXPECT_TRUE(parse(R"({"completionProvider":{"triggerCharacters":"."}})").completion_triggers.empty());
}

TEST_F(Capabilities, NothingOffered) {
  // Replies whose root is not an object must still give a complete set of defaults and not fail.
  for (const char *json : {"null", "[]", "5"}) {
    Server_Capabilities s = parse(json);
    EXPECT_EQ(s.position_encoding, Encoding::UTF16);
    EXPECT_EQ(s.change, Text_Sync_Kind::None);
    EXPECT_FALSE(s.open_close || s.save || s.completion || s.hover || s.definition || s.inlay_hint) << json;
  }
  // An initialize result without "capabilities".
  Parsed result(R"({"serverInfo":{"name":"x"}})");
  // The lookup finds no member here and its result is passed straight on, so parse_capabilities
  // has to accept an absent value.
  Server_Capabilities s = lsp::parse_capabilities(lsp::get(result.value(), "capabilities"), arena);
  EXPECT_FALSE(s.completion || s.hover || s.open_close);
}

// Holds what differs between the two releases. Whatever they share is checked in check_clangd, so
// a further release needs a row here and a recorded reply.
struct Clangd_Case {
  // Also picks the recorded file and the server to run: 14 leads to "clangd-14-initialize.json"
  // and to the argument "clangd-14".
  int version;
  std::vector<std::string> commands;
  bool inlay_hint;
  bool clangd_inlay_hints;
};

const Clangd_Case CLANGD[] = {
    {14, {"clangd.applyFix", "clangd.applyTweak"}, false, true},
    {19, {"clangd.applyFix", "clangd.applyRename", "clangd.applyTweak"}, true, true},
};

// What both versions offer; only clangd 19 has the protocol's inlay hints (14 has its own
// "clangd/inlayHints"), and neither names a position encoding, so both count in UTF-16.
void check_clangd(const Clangd_Case &c, std::string_view reply) {
  // The checks run in a loop over versions, and a failure would otherwise not say which one it
  // came from.
  SCOPED_TRACE("clangd " + std::to_string(c.version));
  Parsed p(reply);
  base::Arena arena;
  // The reply is a whole JSON-RPC message, so the capabilities lie two levels down, under "result"
  // and then "capabilities".
  Server_Capabilities s = lsp::parse_capabilities(lsp::get(lsp::get(p.value(), "result"), "capabilities"), arena);
  EXPECT_EQ(s.position_encoding, Encoding::UTF16);
  EXPECT_TRUE(s.open_close);
  // Asserted with open_close and save, this matches the outcome of the numeric form 2 in the table
  // above, though the object form can give the same values.
  EXPECT_EQ(s.change, Text_Sync_Kind::Incremental);
  EXPECT_TRUE(s.save);
  EXPECT_FALSE(s.save_include_text);
  EXPECT_TRUE(s.completion);
  EXPECT_FALSE(s.completion_resolve);
  // Vectors compare in order, so the triggers must also come out in the order the server listed
  // them.
  EXPECT_EQ(strings(s.completion_triggers), (std::vector<std::string>{".", "<", ">", ":", "\"", "/", "*"}));
  EXPECT_TRUE(s.hover);
  EXPECT_TRUE(s.signature_help);
  EXPECT_EQ(strings(s.signature_triggers), (std::vector<std::string>{"(", ")", "{", "}", "<", ">", ","}));
  EXPECT_TRUE(s.signature_retriggers.empty());
  EXPECT_TRUE(s.definition && s.type_definition && s.implementation && s.references);
  EXPECT_TRUE(s.rename);
  EXPECT_FALSE(s.prepare_rename) << "the client asked for no prepare step";
  EXPECT_TRUE(s.formatting && s.range_formatting);
  EXPECT_TRUE(s.code_action);
  EXPECT_FALSE(s.code_action_resolve);
  // Code actions can be offered without any kinds being listed, so an empty list must not be read
  // as "no code actions".
  EXPECT_TRUE(s.code_action_kinds.empty());
  EXPECT_TRUE(s.execute_command);
  EXPECT_EQ(strings(s.commands), c.commands);
  EXPECT_TRUE(s.document_symbol && s.workspace_symbol);
  EXPECT_EQ(s.inlay_hint, c.inlay_hint);
  EXPECT_EQ(s.clangd_inlay_hints, c.clangd_inlay_hints);
}

// A file that cannot be opened gives an empty string and no error of its own; the failure then
// shows up in the capability checks.
std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Clangd_Capabilities, RecordedReplies) {
  for (const Clangd_Case &c : CLANGD)
    check_clangd(c,
                 read_all(std::string(ORVEX_TEST_DATA) + "/clangd-" + std::to_string(c.version) + "-initialize.json"));
}

// The installed servers still answer as recorded (tools/bootstrap installs both).
TEST(Clangd_Capabilities, InstalledServers) {
  // Both servers are started with the same directory as their last argument. It is declared
  // outside the loop, so it outlives both runs.
  test_support::Temp_Dir root;
  for (const Clangd_Case &c : CLANGD) {
    std::string command = "python3 " + std::string(ORVEX_SOURCE_DIR) + "/tests/lsp/record_initialize.py clangd-" +
                          std::to_string(c.version) + " " + root.path.string();
    lsp_test::Run reply = lsp_test::run(command);
    // ASSERT ends the test here, so if the first server cannot be run the second is not tried. The
    // command is printed so that it can be repeated by hand.
    ASSERT_EQ(reply.status, 0) << command;
    // What the script printed goes through the same checks as the recorded file, so a recording
    // and a live server cannot be held to different expectations.
    check_clangd(c, reply.out);
  }
}

}
