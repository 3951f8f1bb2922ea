// Workspace edits and code actions as servers send them: which of "documentChanges" and "changes"
// is read, the order of a "changes" map, file operations, versions, malformed members, the two
// forms of an action, and an action written back for resolving.
#include "lsp/workspace_edit.h"
#include "lsp_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lsp_test::Parsed;

namespace {

// Parsed is a local of parse() and is gone when the result is read, so whatever the result refers
// to has to live in arena. The arena is a member and lasts until the test ends; a helper that used
// a local arena would leave the result dangling.
struct Workspace_Edits : ::testing::Test {
  base::Arena arena;
  lsp::Workspace_Edit parse(std::string_view json) {
    Parsed p(json);
    return lsp::parse_workspace_edit(p.value(), arena);
  }
};

// Each op as one short line: "edit URI vVERSION|- N", "create URI", "rename OLD NEW", "delete URI".
std::vector<std::string> ops_of(const lsp::Workspace_Edit &e) {
  std::vector<std::string> out;
  for (const lsp::Workspace_Edit_Op &op : e.ops) {
    // std::get_if gives null unless the op holds that alternative, so one branch at most adds a
    // line. The version is printed by has_version, which keeps a missing version ("-") apart from
    // a version of 0 ("v0").
    if (const auto *d = std::get_if<lsp::Document_Edit>(&op))
      out.push_back("edit " + std::string(d->uri) + " " + (d->has_version ? "v" + std::to_string(d->version) : "-") +
                    " " + std::to_string(d->edits.size()));
    else if (const auto *c = std::get_if<lsp::Create_File>(&op))
      out.push_back("create " + std::string(c->uri) + (c->overwrite ? " overwrite" : "") +
                    (c->ignore_if_exists ? " ignore" : ""));
    else if (const auto *r = std::get_if<lsp::Rename_File>(&op))
      out.push_back("rename " + std::string(r->old_uri) + " " + std::string(r->new_uri));
    else if (const auto *x = std::get_if<lsp::Delete_File>(&op))
      out.push_back("delete " + std::string(x->uri) + (x->recursive ? " recursive" : ""));
  }
  return out;
}

constexpr const char *EDIT =
    R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"newText":"x"})";

TEST_F(Workspace_Edits, WhichMembersAndInWhatOrder) {
  // A std::string, because the rows join it to raw literals with +, which two plain character
  // pointers do not allow.
  const std::string e = EDIT;
  struct Case {
    const char *what;
    std::string json;
    std::vector<std::string> ops;
    // Expected has_file_ops. The unknown kind "move" leaves it false, since that element becomes a
    // text edit with an empty URI, which is why its line shows two blanks after "edit".
    bool file_ops;
  } cases[] = {
      {"an empty documentChanges leaves the changes map in force",
       R"({"documentChanges":[],"changes":{"file:///c":[)" + e + "]}}",
       {"edit file:///c - 1"},
       false},
      {"the changes map in bytewise key order, a prefix first",
       R"({"changes":{"file:///b":[)" + e + R"(],"file:///a/x":[],"file:///a":[)" + e + "," + e + "]}}",
       {"edit file:///a - 2", "edit file:///a/x - 0", "edit file:///b - 1"},
       false},
      {"documentChanges wins over changes",
       R"({"documentChanges":[{"textDocument":{"uri":"file:///d","version":4},"edits":[)" + e +
           R"(]}],"changes":{"file:///c":[]}})",
       {"edit file:///d v4 1"},
       false},
      {"file operations among text edits, in order",
       R"({"documentChanges":[{"textDocument":{"uri":"file:///d","version":null},"edits":[]},
           {"kind":"create","uri":"file:///n","options":{"overwrite":true,"ignoreIfExists":1}},
           {"kind":"rename","oldUri":"file:///o","newUri":"file:///p"},
           {"kind":"delete","uri":"file:///q","options":{"recursive":true}}]})",
       {"edit file:///d - 0", "create file:///n overwrite", "rename file:///o file:///p", "delete file:///q recursive"},
       true},
      {"a string or number element is an edit of no document, another kind too",
       R"({"documentChanges":["x",5,{"kind":"move","uri":"file:///m"}]})",
       {"edit  - 0", "edit  - 0", "edit  - 0"},
       false},
      {"a float version truncated, another kind 0",
       R"({"documentChanges":[{"textDocument":{"uri":"file:///f","version":3.9}},{"textDocument":{"uri":"file:///g","version":"7"}}]})",
       {"edit file:///f v3 0", "edit file:///g v0 0"},
       false},
      {"not an object", "[1]", {}, false},
      {"changes of another type", R"({"changes":[1]})", {}, false},
  };
  // Some rows turn on the JSON type of a member. "ignoreIfExists":1 is a number and not true, so
  // no "ignore" is printed; a null version counts as absent and prints "-", while the string "7"
  // counts as present with the value 0 and prints "v0".
  for (const Case &c : cases) {
    const lsp::Workspace_Edit edit = parse(c.json);
    EXPECT_EQ(ops_of(edit), c.ops) << c.what;
    EXPECT_EQ(edit.has_file_ops, c.file_ops) << c.what;
  }
  // The table compares just the number of edits per document, so one edit is opened here to check
  // that its range and text arrive.
  const lsp::Workspace_Edit edit = parse(R"({"changes":{"file:///a":[)" + e + "]}}");
  const auto &d = std::get<lsp::Document_Edit>(edit.ops[0]);
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ(d.edits[0].range, (lsp::Range{{0, 1}, {0, 2}}));
  EXPECT_EQ(d.edits[0].new_text, "x");
}

// Deriving from the other fixture reuses its arena, and the same lifetime rule holds: the action
// is read after Parsed is gone.
struct Code_Actions : Workspace_Edits {
  lsp::Code_Action action(std::string_view json) {
    Parsed p(json);
    return lsp::parse_code_action(p.value(), arena);
  }
};

TEST_F(Code_Actions, ActionsAndBareCommands) {
  // A "command" member that is a string makes the whole object a bare command; in a full action it
  // is an object. Both forms set has_command and fill command, so is_command is what tells them
  // apart. The arguments are kept as JSON text, not as parsed values.
  lsp::Code_Action bare = action(R"({"title":"Run","command":"clangd.applyTweak","arguments":[{"tweakID":"x"}]})");
  EXPECT_TRUE(bare.is_command);
  EXPECT_TRUE(bare.has_command);
  EXPECT_FALSE(bare.has_edit);
  EXPECT_EQ(bare.title, "Run");
  EXPECT_EQ(bare.command.command, "clangd.applyTweak");
  EXPECT_EQ(bare.command.arguments, R"([{"tweakID":"x"}])");

  // The diagnostic has a range with a start line and nothing more, yet it must still be kept with
  // its message.
  lsp::Code_Action full = action(
      R"({"title":"Fix","kind":"quickfix","isPreferred":true,"diagnostics":[{"range":{"start":{"line":1}},"message":"m"}],
          "edit":{"changes":{"file:///a":[]}},"command":{"title":"T","command":"c"},"data":{"k":[1,null]}})");
  EXPECT_FALSE(full.is_command);
  EXPECT_EQ(full.title, "Fix");
  EXPECT_EQ(full.kind, "quickfix");
  EXPECT_TRUE(full.is_preferred);
  // ASSERT, because the next line indexes the first element.
  ASSERT_EQ(full.diagnostics.size(), 1);
  EXPECT_EQ(full.diagnostics[0].message, "m");
  EXPECT_TRUE(full.has_edit);
  EXPECT_EQ(ops_of(full.edit), std::vector<std::string>{"edit file:///a - 0"});
  EXPECT_TRUE(full.has_command);
  EXPECT_EQ(full.command.command, "c");
  // data is held as JSON text so that it can be written out again unchanged, whatever its shape.
  EXPECT_EQ(full.data, R"({"k":[1,null]})");
  EXPECT_EQ(full.disabled, "");

  struct Case {
    // An empty disabled string means the action is enabled. When the reason is missing or empty,
    // the word "disabled" stands in, so that a disabled action does not read as an enabled one.
    // For data, the text "null" is a member sent as null, and an empty string is no member at all.
    const char *json, *disabled, *data;
    // Whether has_edit and has_command are set. A null member counts as absent, but a command
    // object counts even when its inner "command" is the number 7.
    bool edit, command;
  } cases[] = {
      {R"({"title":"a","disabled":{"reason":"Not here"}})", "Not here", "", false, false},
      {R"({"title":"a","disabled":{}})", "disabled", "", false, false},
      {R"({"title":"a","disabled":{"reason":""}})", "disabled", "", false, false},
      {R"({"title":"a","disabled":null,"data":null,"edit":null,"command":null})", "", "null", false, false},
      {R"({"title":"a","isPreferred":"yes","command":{"title":"t","command":7}})", "", "", false, true},
      {"[]", "", "", false, false},
  };
  for (const Case &c : cases) {
    const lsp::Code_Action a = action(c.json);
    EXPECT_EQ(a.disabled, c.disabled) << c.json;
    EXPECT_EQ(a.data, c.data) << c.json;
    EXPECT_EQ(a.has_edit, c.edit) << c.json;
    EXPECT_EQ(a.has_command, c.command) << c.json;
    // These hold for every row: "isPreferred":"yes" is a string and not true, and no row has a
    // string as its outer "command".
    EXPECT_FALSE(a.is_preferred) << c.json;
    EXPECT_FALSE(a.is_command) << c.json;
  }
}

TEST_F(Code_Actions, WrittenBackForResolving) {
  struct Case {
    // The text is compared byte for byte, so member order matters: title, kind, diagnostics,
    // isPreferred, command, data, whatever the order in the input. diagnostics is written even
    // when empty, and the last row shows that edit and disabled are left out.
    const char *json, *written;
  } cases[] = {
      {R"({"title":"t"})", R"({"title":"t","diagnostics":[]})"},
      {R"({"title":"t","data":null})", R"({"title":"t","diagnostics":[],"data":null})"},
      {R"({"title":"t \"q\"","kind":"refactor","isPreferred":true,"disabled":{"reason":"r"},
          "diagnostics":[{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}},"severity":1,"code":"x","source":"s","message":"m"}],
          "edit":{"changes":{}},"command":{"title":"C","command":"c","arguments":[1]},"data":{"id":3}})",
       R"({"title":"t \"q\"","kind":"refactor","diagnostics":[{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}},"severity":1,"code":"x","source":"s","message":"m"}],"isPreferred":true,"command":{"title":"C","command":"c","arguments":[1]},"data":{"id":3}})"},
  };
  for (const Case &c : cases) {
    lsp::Json_Buffer out;
    // Parsing first makes this a round trip: the quotes in the title are unescaped on the way in
    // and must be escaped again on the way out.
    lsp::write_code_action(out, action(c.json));
    EXPECT_EQ(out, c.written) << c.json;
  }
}

}
