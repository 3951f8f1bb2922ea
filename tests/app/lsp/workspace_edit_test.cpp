// A server's edits applied to a window: an open document in one undo step, shown in two tabs;
// the order of replacements at one offset, overlaps, an end before its start; a workspace edit's
// ops in order with a file operation, a bad URI and a versioned edit for another text; files that
// are not open rewritten on disk in their own encoding (the client's columns), inside the project
// only, a read-only one refused, each write logged.
#include "app/lsp/workspace_edit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "lsp/client_fixture.h"
#include "lsp/document.h"
#include "lsp/lsp_fixture.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/history.h"
#include "text/piece_tree.h"

namespace {

using test_support::read_all;

// Builds workspace edits as JSON text, parses them and applies them to an App_Window, then checks
// the outcome's message, the buffers and the bytes on disk. Each test starts with an initialised
// workspace and a temporary folder that serves as the project root. A path first opened in a tab
// has its buffer edited, while a path left closed has its file rewritten. Tests pass a client when
// the column encoding, the server's document version or the client's log matters, and null
// otherwise.
struct Apply_Edits : ::testing::Test {
  app::App_Window w;
  // Refers into w, so w has to be declared before it.
  app::Workspace &ws = w.workspace;
  test_support::Temp_Dir dir;
  base::Arena arena;

  void SetUp() override {
    app::workspace_init(ws);
    // The project root: files that are not open may be rewritten only below it.
    w.folder = dir.path.string();
  }
  void TearDown() override {
    app::lsp_destroy(&w);
    app::workspace_destroy(ws);
  }
  // A document with a path, shown in a tab of the active group.
  app::Tab *open(const std::string &path, std::string_view text, bool preview = false) {
    // The text comes from the caller, not from disk, so the path need not exist. Setting path and
    // has_path is what lets an edit's URI find this document.
    app::Document *d = app::document_new(ws, text);
    d->path = path;
    d->has_path = true;
    app::Tab *tab = app::tab_new(ws);
    app::tab_bind(tab, d);
    app::place_tab(ws, ws.active, tab, preview);
    return tab;
  }
  static std::string text_of(const app::Document *d) { return text::to_string(d->buffer->root); }
  lsp::Workspace_Edit edit(const std::string &json) {
    // The parsed JSON dies on return while the edit lives on, so the edit must not point into p.
    // The parser gets the fixture's arena, which lasts for the whole test.
    lsp_test::Parsed p(json);
    return lsp::parse_workspace_edit(p.value(), arena);
  }
  // The path goes in unescaped, so it must hold no character that a URI would need
  // percent-encoded.
  static std::string uri(const std::string &path) { return "file://" + path; }
  // A text edit on line 0 from character a to b.
  static std::string at(int a, int b, const std::string &text, int line = 0) {
    // The text is pasted in raw, so a quote, a backslash or a line break has to arrive already
    // escaped for JSON. Nothing orders a and b: at(3, 1, "E") deliberately gives an end before its
    // start.
    return R"({"range":{"start":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(a) +
           R"(},"end":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(b) + R"(}},"newText":")" +
           text + R"("})";
  }
  std::vector<std::string> output_texts() {
    std::vector<std::string> out;
    // The window may have no server state at all, which counts as no output.
    if (w.lsp)
      for (const app::Output_Batch &b : w.lsp->output)
        for (const lsp::Log_Entry &e : b.entries) out.emplace_back(e.text);
    return out;
  }
};

TEST_F(Apply_Edits, OpenDocumentOneBatchAndOneUndoStep) {
  const std::string path = dir / "a.c";
  app::Tab *first = open(path, "0123456789abcdefghij\n", true);
  app::Tab *second = app::tab_new(ws);
  app::tab_bind(second, first->document);
  app::place_tab(ws, ws.active, second, false);
  app::Document *d = first->document;
  // Both cursors start at the end of the line, behind every edit, so each has to shift by the
  // total change in length.
  editor::set_single(first->editor, 20, 20);
  editor::set_single(second->editor, 20, 20);
  const int64_t steps = int64_t(d->buffer->history.size());
  const uint64_t second_version = second->editor.version;

  // The insertion at 10 goes before the replacement of 10..14 (equal starts, the smaller end
  // first); an end before its start inserts at the start.
  const std::string json =
      R"({"changes":{")" + uri(path) + R"(":[)" + at(10, 14, "R") + "," + at(10, 10, "I") + "," + at(3, 1, "E") + "]}}";
  // No client is passed, and the text is ASCII, so a column is the same number in any encoding.
  const app::Edit_Outcome o = app::apply_workspace_edit(&w, edit(json), nullptr);
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(text_of(d), "012E3456789IRefghij\n");
  EXPECT_EQ(int64_t(d->buffer->history.size()), steps + 1) << "one undo step";
  EXPECT_EQ(ws.target, nullptr);
  EXPECT_GT(second->editor.version, second_version) << "the active tab edited, the other one followed";
  EXPECT_FALSE(second->preview);
  EXPECT_EQ(second->editor.selections[0].head, 19) << "the cursor moved with its text";
  EXPECT_EQ(first->editor.selections[0].head, 19) << "in the other tab too";
  // A single undo has to take back all three replacements.
  ASSERT_TRUE(editor::undo(second->editor));
  EXPECT_EQ(text_of(d), "0123456789abcdefghij\n");

  // Overlapping edits change nothing.
  const std::string overlap =
      R"({"changes":{")" + uri(path) + R"(":[)" + at(1, 2, "x") + "," + at(10, 14, "y") + "," + at(12, 16, "z") + "]}}";
  // 10..14 and 12..16 share 12..14. The edit at 1..2 touches neither, yet it is dropped too: a
  // document's edits apply together or not at all.
  const app::Edit_Outcome refused = app::apply_workspace_edit(&w, edit(overlap), nullptr);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "could not edit " + path + ": the edits overlap");
  EXPECT_EQ(text_of(d), "0123456789abcdefghij\n");
}

TEST_F(Apply_Edits, OpsInOrderAndWhatStopsThem) {
  const std::string a = dir / "a.c", b = dir / "b.c";
  app::Document *da = open(a, "aaaa\n")->document;
  app::Document *db = open(b, "bbbb\n")->document;
  const std::string doc_a =
      R"({"textDocument":{"uri":")" + uri(a) + R"(","version":null},"edits":[)" + at(0, 1, "A") + "]}";
  // This one leaves the version out where doc_a has null; neither asks for a version check, so
  // both can apply without a client.
  const std::string doc_b = R"({"textDocument":{"uri":")" + uri(b) + R"("},"edits":[)" + at(0, 1, "B") + "]}";

  // One create among ten text edits: nothing is applied.
  std::string ten;
  // The text edits come ahead of the create, so an unchanged document shows that file operations
  // are looked for before the first op runs. A bad URI, below, is noticed only when its turn
  // comes.
  for (int i = 0; i < 10; i++) ten += doc_a + ",";
  app::Edit_Outcome o = app::apply_workspace_edit(
      &w, edit(R"({"documentChanges":[)" + ten + R"({"kind":"create","uri":")" + uri(dir / "n.c") + R"("}]})"),
      nullptr);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, "Orvex does not create, rename or delete files from edits");
  EXPECT_EQ(text_of(da), "aaaa\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "n.c"));

  // A string element is an edit without a URI: the ops before it stay applied, those after it
  // are not.
  o = app::apply_workspace_edit(&w, edit(R"({"documentChanges":[)" + doc_a + R"(,"x",)" + doc_b + "]}"), nullptr);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, "bad URI");
  EXPECT_EQ(text_of(da), "Aaaa\n");
  EXPECT_EQ(text_of(db), "bbbb\n");
  o = app::apply_workspace_edit(&w, edit(R"({"changes":{"http://host/x":[)" + at(0, 0, "h") + "]}}"), nullptr);
  EXPECT_EQ(o.message, "bad URI");
}

TEST_F(Apply_Edits, VersionedEditsMustBeForTheTextTheServerHas) {
  const std::string path = dir / "v.c";
  app::Document *d = open(path, "int x\n")->document;
  lsp_test::Bare_Client client;
  // Ties the document to the record opened below under the same path.
  d->lsp.path = path;
  lsp::Document *record =
      lsp::document_open(*client, path, "c", d->buffer->root, d->buffer->storage, d->buffer->version);
  // This is the number an edit's version is compared with. It is set by hand, apart from the
  // buffer's own version, so that 4 is stale and 5 is current.
  record->version = 5;
  auto versioned = [&](int version) {
    // Column 5 is the end of "int x", so the edit appends the semicolon.
    return edit(R"({"documentChanges":[{"textDocument":{"uri":")" + uri(path) + R"(","version":)" +
                std::to_string(version) + R"(},"edits":[)" + at(5, 5, ";") + "]}]}");
  };
  app::Edit_Outcome o = app::apply_workspace_edit(&w, versioned(4), client.client);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, "could not edit " + path + ": the document changed since");
  EXPECT_EQ(text_of(d), "int x\n");
  o = app::apply_workspace_edit(&w, versioned(5), client.client);
  EXPECT_TRUE(o.ok) << o.message;
  EXPECT_EQ(text_of(d), "int x;\n");
  // The client is a local and goes before TearDown runs, so the path is detached while it still
  // exists.
  lsp::document_detach(*client, path);
}

TEST_F(Apply_Edits, ClosedFilesRewrittenInTheirEncoding) {
  struct Case {
    const char *what;
    // The UTF-16 bytes contain NULs, so they need an explicit length: 2 for the mark and 3
    // characters of 2 bytes make 8, and one inserted character makes 10. The literal is split
    // after \xFE because the "a" that follows would be read as another hex digit.
    std::string bytes;
    std::string edits;  // one line of edits
    // The unit of the edit's columns, not the encoding of the file. In "café x" the x is at 5 in
    // UTF-16 units, but at 6 in UTF-8 bytes, where é takes two.
    lsp::Encoding encoding;
    // A byte-order mark takes up no column: in the last case 1..2 is the y of "xy".
    std::string want;
  } cases[] = {
      {"UTF-16 columns count é as one", "caf\xC3\xA9 x\n", at(5, 6, "y"), lsp::Encoding::UTF16, "caf\xC3\xA9 y\n"},
      {"UTF-8 columns count its two bytes", "caf\xC3\xA9 x\n", at(6, 7, "y"), lsp::Encoding::UTF8, "caf\xC3\xA9 y\n"},
      {"a Latin-1 file stays Latin-1", "caf\xE9 x\n", at(5, 6, "\xC3\xBC"), lsp::Encoding::UTF16, "caf\xE9 \xFC\n"},
      {"UTF-16 with its byte-order mark",
       std::string("\xFF\xFE"
                   "a\0b\0\n\0",
                   8),
       at(1, 1, "\xC3\xA9"), lsp::Encoding::UTF16,
       std::string("\xFF\xFE"
                   "a\0\xE9\0b\0\n\0",
                   10)},
      {"a UTF-8 byte-order mark is kept", "\xEF\xBB\xBFxy\n", at(1, 2, "Z"), lsp::Encoding::UTF16, "\xEF\xBB\xBFxZ\n"},
  };
  lsp_test::Bare_Client client(lsp_test::server_config("server"), dir.path.string());
  int n = 0;
  for (const Case &c : cases) {
    // Each case gets its own file name, since the client's log keeps growing and an earlier case's
    // "edited" line must not satisfy a later check.
    const std::string path = dir.write("closed" + std::to_string(n++) + ".txt", c.bytes);
    client->encoding = c.encoding;
    const app::Edit_Outcome o =
        app::apply_workspace_edit(&w, edit(R"({"changes":{")" + uri(path) + R"(":[)" + c.edits + "]}}"), client.client);
    EXPECT_TRUE(o.ok) << c.what << ": " << o.message;
    EXPECT_EQ(read_all(path), c.want) << c.what;
    EXPECT_TRUE(lsp_test::has_line_starting(lsp_test::log_texts(*client, lsp::Log_Kind::Info), "edited " + path))
        << c.what;
  }
  EXPECT_TRUE(ws.documents.empty()) << "no document was opened";
}

TEST_F(Apply_Edits, ClosedFilesOutsideTheProjectOrReadOnly) {
  test_support::Temp_Dir elsewhere;
  const std::string outside = elsewhere.write("o.txt", "keep\n");
  // Also puts sub in place for the path below that climbs out: sub/../../ leads to the parent of
  // dir, and from there into the other temporary folder by name.
  const std::string inside = dir.write("sub/i.txt", "edit\n");
  const std::string linked = dir / "link.txt";
  // The link's own path lies inside the project, so it is refused only if the check follows it to
  // its target.
  ASSERT_EQ(symlink(outside.c_str(), linked.c_str()), 0);
  struct Case {
    std::string path;
    bool ok;
    std::string message;
  } cases[] = {
      {outside, false, "could not edit " + outside + ": outside the project"},
      {dir / "sub/../../" + elsewhere.path.filename().string() + "/o.txt", false, "outside the project"},
      {linked, false, "outside the project"},
      {inside, true, ""},
  };
  for (const Case &c : cases) {
    const app::Edit_Outcome o = app::apply_workspace_edit(
        &w, edit(R"({"changes":{")" + uri(c.path) + R"(":[)" + at(0, 1, "X") + "]}}"), nullptr);
    EXPECT_EQ(o.ok, c.ok) << c.path;
    // An empty message is found in any string, so the accepted case checks nothing here.
    EXPECT_NE(o.message.find(c.message), std::string::npos) << c.path << ": " << o.message;
  }
  // Three of the cases lead to this one file, so a single read covers them all.
  EXPECT_EQ(read_all(outside), "keep\n");
  EXPECT_EQ(read_all(inside), "Xdit\n");
  // Exactly one line: refused edits log no write. Without a client the line goes to the window's
  // output instead of a client's log.
  EXPECT_EQ(output_texts(), std::vector<std::string>{"edited " + inside + " on disk"});

  // Open in the window, a file outside is the user's own: it is edited.
  app::Document *d = open(outside, "keep\n")->document;
  EXPECT_TRUE(
      app::apply_workspace_edit(&w, edit(R"({"changes":{")" + uri(outside) + R"(":[)" + at(0, 1, "K") + "]}}"), nullptr)
          .ok);
  EXPECT_EQ(text_of(d), "Keep\n");
  EXPECT_EQ(read_all(outside), "keep\n") << "the document changed, not its file";

  // A file nobody may write.
  const std::string ro = dir.write("ro.txt", "same\n");
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  const app::Edit_Outcome o =
      app::apply_workspace_edit(&w, edit(R"({"changes":{")" + uri(ro) + R"(":[)" + at(0, 1, "X") + "]}}"), nullptr);
  EXPECT_FALSE(o.ok);
  // A prefix test: the reason after the colon is left open.
  EXPECT_EQ(o.message.rfind("could not edit " + ro + ": ", 0), 0u) << o.message;
  EXPECT_EQ(read_all(ro), "same\n");
}

}
