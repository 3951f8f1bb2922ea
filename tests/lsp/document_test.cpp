/*
 * Checks that edits to a text buffer reach a language server as the right messages in the right
 * order. Synced ties a buffer to a client's document record: each batch of edits goes through its
 * listener into document_change, where it waits until flush or a request sends what has gathered.
 * run must come first, since it brings the client to Running with the sync options a test needs.
 * c.sent() hands out the messages since it was last read, so tests drop the opening ones before
 * they compare. The last tests look at request params and at the JSON writers alone.
 */
#include "client_fixture.h"
#include "lsp/document.h"
#include "lsp/requests.h"
#include "lsp_fixture.h"
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using lsp_test::Bare_Client;

// A buffer whose batches reach the client's record, as the window's listener hands them on.
struct Synced {
  // Held by reference, so the client must be declared before its Synced and outlive it.
  Bare_Client &c;
  text::Buffer *b;
  lsp::Document *d;
  Synced(Bare_Client &client, std::string_view text, const std::string &path = "/work/proj/a.c")
      : c(client), b(text::buffer_from_string(text)) {
    d = lsp::document_open(*c, path, "c", b->root, b->storage, b->version);
    // Added after the document is opened, so the first batch finds d already set. The buffer keeps
    // this object's address, so a Synced must not be copied or moved while it is in use.
    text::add_listener(b, &Synced::changed, this);
  }
  ~Synced() { text::buffer_destroy(b); }
  static void changed(void *data, std::span<const text::Change> changes) {
    auto *s = static_cast<Synced *>(data);
    lsp::document_change(*s->c, *s->d, changes, s->b->root, s->b->storage, s->b->version);
  }
  std::string text() const { return text::to_string(b->root); }
};

// A client past its handshake with the given text-document sync.
void run(Bare_Client &c, const std::string &sync, lsp::Encoding encoding = lsp::Encoding::UTF16) {
  // This is the first request the client sends, so it gets id 1, which the answer below has to
  // match. Requests made by the tests start from 2.
  c->initialize_id = lsp::send_request_raw(*c, lsp::Request_Kind::Initialize, "{}");
  c.from_server(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"positionEncoding":")" +
                std::string(encoding == lsp::Encoding::UTF8 ? "utf-8" : "utf-16") + R"(","textDocumentSync":)" + sync +
                R"(,"completionProvider":{},"executeCommandProvider":{"commands":["x"]}}}})");
  // The answer takes effect only here: update handles what has been queued and moves the client on
  // to Running.
  c.update();
  ASSERT_EQ(c->state, lsp::Client_State::Running);
  (void)c.take_events();
  // Drops what the handshake itself sent, so that tests see only their own messages.
  c.drop_sent();
}

// In the protocol change 2 asks for ranges, and 1, used further down, for the whole text each
// time.
const std::string INCREMENTAL = R"({"openClose":true,"change":2,"save":{"includeText":false}})";

TEST(Sync, AMultiCursorBatchIsOneChangeWithRangesFromTheEnd) {
  Bare_Client c;
  run(c, INCREMENTAL);
  Synced s(c, "ab\ncd\nef\n");
  c.drop_sent();
  // The offsets count in the text before the batch: 3 to 4 is the c, and 6 to 8 is ef. A server
  // applies the changes one after the other, so they are sent from the end, and an edit already
  // applied never moves the range of one still to come.
  const text::Replacement batch[] = {{0, 0, "X"}, {3, 4, "Y"}, {6, 8, "Z"}};
  text::replace_batch(s.b, batch);
  lsp::flush(*c, *s.d);
  EXPECT_EQ(
      c.sent(),
      std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///work/proj/a.c","version":1},"contentChanges":[)"
          R"({"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":2}},"text":"Z"},)"
          R"({"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":1}},"text":"Y"},)"
          R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"X"}]}})"});
  EXPECT_EQ(s.text(), "Xab\nYd\nZ\n");
  lsp::flush(*c, *s.d);  // nothing new
  EXPECT_TRUE(c.sent().empty());
}

TEST(Sync, PastTheQueueBoundTheWholeTextGoes) {
  Bare_Client c;
  run(c, INCREMENTAL);
  Synced s(c, "");
  c.drop_sent();
  for (int i = 0; i < 512; i++) text::replace(s.b, i, i, "a");
  lsp::flush(*c, *s.d);
  std::vector<std::string> sent = c.sent();
  ASSERT_EQ(sent.size(), 1u);
  int ranges = 0;
  for (size_t at = 0; (at = sent[0].find(R"("range")", at)) != std::string::npos; at++) ranges++;
  EXPECT_EQ(ranges, 512);
  // The count starts anew after a flush. 513 waiting changes are one too many, so a single change
  // without a range carries the whole text.
  for (int i = 0; i < 513; i++) text::replace(s.b, i, i, "b");
  lsp::flush(*c, *s.d);
  sent = c.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///work/proj/a.c","version":)" +
          std::to_string(s.d->version) + R"(},"contentChanges":[{"text":")" + s.text() + R"("}]}})");
}

TEST(Sync, TheSizeLimitBothWays) {
  Bare_Client c;
  run(c, INCREMENTAL);
  Synced s(c, std::string(lsp::DOCUMENT_SYNC_MAX, 'x'));
  EXPECT_TRUE(s.d->opened);
  Synced over(c, std::string(lsp::DOCUMENT_SYNC_MAX + 1, 'x'), "/work/proj/big.c");
  EXPECT_FALSE(over.d->opened);
  c.drop_sent();
  text::replace(s.b, 0, 0, "y");  // past the limit: closed at the flush
  lsp::flush(*c, *s.d);
  EXPECT_EQ(
      c.sent(),
      std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///work/proj/a.c"}}})"});
  EXPECT_FALSE(s.d->opened);
  text::replace(s.b, 0, 2, "");  // back under: opened again, whole
  lsp::flush(*c, *s.d);
  std::vector<std::string> sent = c.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(lsp_test::method_of(sent[0]), "textDocument/didOpen");
  EXPECT_TRUE(s.d->opened);
  text::replace(over.b, 0, 1, "");  // exactly the limit now
  lsp::flush(*c, *over.d);
  sent = c.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(lsp_test::method_of(sent[0]), "textDocument/didOpen");
}

TEST(Sync, VersionsRiseThroughUndo) {
  Bare_Client c;
  run(c, INCREMENTAL);
  Synced s(c, "abc");
  int64_t last = s.d->version;
  // The protocol needs versions to rise with each change, and an undo is a change too, even though
  // the text goes back. The second check keeps the document's version from falling behind the
  // buffer's.
  auto step = [&] {
    lsp::flush(*c, *s.d);
    EXPECT_GT(s.d->version, last);
    EXPECT_GE(s.d->version, int64_t(s.b->version));
    last = s.d->version;
  };
  text::replace(s.b, 3, 3, "d");
  step();
  text::undo_with_markers(s.b);
  step();
  text::redo_with_markers(s.b);
  step();
}

TEST(Sync, WithoutOpenCloseNothingIsOpenedYetChangesFlow) {
  Bare_Client c;
  run(c, R"({"change":1})");
  Synced s(c, "abc");
  // The flag is set although no didOpen goes out, because the server did not ask for open and
  // close messages. It says that changes may flow, not that the server was told of the document.
  EXPECT_TRUE(s.d->opened);
  EXPECT_TRUE(c.sent().empty());
  text::replace(s.b, 0, 1, "z");
  lsp::flush(*c, *s.d);
  EXPECT_EQ(
      c.sent(),
      std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///work/proj/a.c","version":1},"contentChanges":[{"text":"zbc"}]}})"});
  lsp::document_detach(*c, "/work/proj/a.c");
  EXPECT_TRUE(c.sent().empty());
  EXPECT_TRUE(c->documents.empty());
  // The detach removed the record, so the old pointer would lead nowhere.
  s.d = nullptr;
}

TEST(Sync, OnePathIsOpenedOnce) {
  Bare_Client c;
  run(c, INCREMENTAL);
  lsp_test::Doc a("x"), b("y");
  lsp::Document *first = lsp::document_open(*c, "/work/proj/a.c", "c", a.root(), a.b->storage, 1);
  // The second call gives back the first record, and its own text, y, is not sent.
  lsp::Document *second = lsp::document_open(*c, "/work/proj/a.c", "c", b.root(), b.b->storage, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(c.sent().size(), 1u);
}

TEST(Sync, DetachingFromAStoppedClientSendsNothing) {
  Bare_Client c;
  run(c, INCREMENTAL);
  lsp_test::Doc a("x");
  lsp::document_open(*c, "/work/proj/a.c", "c", a.root(), a.b->storage, 1);
  c.drop_sent();
  lsp::set_state(*c, lsp::Client_State::Stopped);
  lsp::document_detach(*c, "/work/proj/a.c");
  EXPECT_TRUE(c.sent().empty());
  lsp::set_state(*c, lsp::Client_State::Running);
  // The first detach left the record in place, so this one, with the client running again, still
  // finds it and sends didClose.
  lsp::document_detach(*c, "/work/proj/a.c");
  EXPECT_EQ(
      c.sent(),
      std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///work/proj/a.c"}}})"});
}

TEST(Sync, Saving) {
  for (bool with_text : {false, true}) {
    Bare_Client c;
    run(c, with_text ? R"({"openClose":true,"change":2,"save":{"includeText":true}})" : INCREMENTAL);
    Synced s(c, "abc");
    c.drop_sent();
    lsp::document_save(*c, *s.d);
    EXPECT_EQ(
        c.sent(),
        std::vector<std::string>{
            with_text
                ? R"({"jsonrpc":"2.0","method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///work/proj/a.c"},"text":"abc"}})"
                : R"({"jsonrpc":"2.0","method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///work/proj/a.c"}}})"});
  }
}

// The server's copy, built by applying every change it is sent the way a server does.
struct Server_Copy {
  std::string text;
  lsp::Encoding encoding;
  // Turns a position from a message into a byte offset in the present text. It is worked out anew
  // each time, since each applied change moves the offsets after it.
  int64_t offset(const lsp::Json *p) {
    const int64_t line = lsp::json_integer(lsp::get(p, "line")).value_or(0);
    const int64_t character = lsp::json_integer(lsp::get(p, "character")).value_or(0);
    lsp_test::Doc d(text);
    return lsp::position_to_offset(d.root(), line, character, encoding).value;
  }
  void apply(const std::string &body) {
    rapidjson::Document doc;
    ASSERT_TRUE(lsp::parse_json(doc, body));
    const lsp::Json *params = lsp::get(&doc, "params");
    const std::string method = lsp_test::method_of(body);
    if (method == "textDocument/didOpen") {
      text = lsp::json_string(lsp::get(lsp::get(params, "textDocument"), "text"));
      return;
    }
    ASSERT_EQ(method, "textDocument/didChange");
    // Each change refers to the text as the one before it left it, so the order of the array must
    // be kept.
    for (const lsp::Json &change : lsp::get(params, "contentChanges")->GetArray()) {
      const lsp::Json *range = lsp::get(&change, "range");
      const std::string_view t = lsp::json_string(lsp::get(&change, "text"));
      if (!range) {
        text = t;
        continue;
      }
      // Both ends are found before the text is touched, since they belong to the same state of it.
      const int64_t start = offset(lsp::get(range, "start")), end = offset(lsp::get(range, "end"));
      ASSERT_LE(start, end);
      text.replace(size_t(start), size_t(end - start), t);
    }
  }
};

TEST(Sync, ModelOfRandomMultiCursorEdits) {
  // These vary line breaks and widths: a lone \r or \n may form a \r\n with its neighbour or split
  // one, 😀 is two UTF-16 units but four bytes, and the empty text turns a replacement into a
  // deletion.
  const std::string pieces[] = {"a", "\r\n", "\n", "é", "日本", "😀", "x😀y", "", "\r", "tab\t"};
  for (lsp::Encoding encoding : {lsp::Encoding::UTF16, lsp::Encoding::UTF8}) {
    // A fixed seed for each encoding, so a failing round can be run again.
    std::mt19937 random(encoding == lsp::Encoding::UTF8 ? 8 : 16);
    Bare_Client c;
    run(c, INCREMENTAL, encoding);
    Synced s(c, "int main() {\r\n  return 0; // é 😀\n}\n");
    Server_Copy server{"", encoding};
    for (const std::string &b : c.sent()) server.apply(b);
    ASSERT_EQ(server.text, s.text());
    for (int round = 0; round < 300; round++) {
      // Up to three batches wait for one flush, so the later ones are recorded against text the
      // server has not seen yet.
      const int batches = 1 + int(random() % 3);
      for (int k = 0; k < batches; k++) {
        // One to four cursors at character starts, ascending and apart.
        const std::string t = s.text();
        std::vector<int64_t> boundaries;
        // A byte whose top two bits are 10 continues a UTF-8 character: é is C3 A9, and only C3 is
        // a start. The end of the text counts too, so the list is never empty and the modulo below
        // is never by zero.
        for (size_t i = 0; i <= t.size(); i++)
          if (i == t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80)
            boundaries.push_back(int64_t(i));
        std::vector<int64_t> starts;
        for (int n = 1 + int(random() % 4); n > 0; n--) starts.push_back(boundaries[random() % boundaries.size()]);
        std::sort(starts.begin(), starts.end());
        std::vector<text::Replacement> batch;
        std::vector<std::string> texts(starts.size());
        int64_t previous_end = -1;
        for (size_t i = 0; i < starts.size(); i++) {
          // Drops a cursor that repeats, lies in or touches the range before it. The -1 lets a
          // first cursor at 0 through.
          if (starts[i] <= previous_end)
            continue;
          int64_t end = starts[i];
          // Half of the cursors select text. Each round of the outer loop adds one whole
          // character, with a chance of two in three: the inner loop steps over continuation
          // bytes, so end never stops inside a character.
          if (random() % 2 == 0)
            while (end < int64_t(t.size()) && random() % 3 != 0) do
                end++;
              while (end < int64_t(t.size()) && (static_cast<unsigned char>(t[size_t(end)]) & 0xC0) == 0x80);
          texts[i] = pieces[random() % std::size(pieces)];
          batch.push_back({starts[i], end, texts[i]});
          previous_end = end;
        }
        text::replace_batch(s.b, batch);
      }
      lsp::flush(*c, *s.d);
      for (const std::string &b : c.sent()) server.apply(b);
      ASSERT_EQ(server.text, s.text()) << "round " << round;
    }
  }
}

TEST(Requests, Params) {
  Bare_Client c;
  run(c, INCREMENTAL);
  Synced s(c, "abc", "/work/proj/q\"\x01.c");
  c.drop_sent();
  // The quote and the byte 1 in the path become %22 and %01 in the uri, both in the messages and
  // in pending. The last argument tells whether the server supports the request, as NotSent shows
  // with false.
  EXPECT_EQ(lsp::position_request(*c, lsp::Request_Kind::Definition, "/work/proj/q\"\x01.c", 3, 4, true), 2);
  EXPECT_EQ(lsp::request_completion(*c, "/work/proj/q\"\x01.c", 0, 1, lsp::Completion_Trigger::Invoked), 3);
  EXPECT_EQ(lsp::request_completion(*c, "/work/proj/q\"\x01.c", 0, 1, lsp::Completion_Trigger::Incomplete), 4);
  EXPECT_EQ(lsp::request_completion(*c, "/work/proj/q\"\x01.c", 0, 1, lsp::Completion_Trigger::Character, "."), 5);
  // An empty arguments string leaves the member out, and any other is put in as raw JSON without
  // quotes.
  lsp::request_execute_command(*c, {"", "x", ""});
  lsp::request_execute_command(*c, {"", "x", R"([1,"a"])"});
  const std::string doc = R"({"textDocument":{"uri":"file:///work/proj/q%22%01.c"})";
  EXPECT_EQ(
      c.sent(),
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":)" + doc +
              R"(,"position":{"line":3,"character":4}}})",
          R"({"jsonrpc":"2.0","id":3,"method":"textDocument/completion","params":)" + doc +
              R"(,"position":{"line":0,"character":1},"context":{"triggerKind":1}}})",
          R"({"jsonrpc":"2.0","id":4,"method":"textDocument/completion","params":)" + doc +
              R"(,"position":{"line":0,"character":1},"context":{"triggerKind":3}}})",
          R"({"jsonrpc":"2.0","id":5,"method":"textDocument/completion","params":)" + doc +
              R"(,"position":{"line":0,"character":1},"context":{"triggerKind":2,"triggerCharacter":"."}}})",
          R"({"jsonrpc":"2.0","id":6,"method":"workspace/executeCommand","params":{"command":"x"}})",
          R"({"jsonrpc":"2.0","id":7,"method":"workspace/executeCommand","params":{"command":"x","arguments":[1,"a"]}})"}));
  EXPECT_EQ(c->pending.at(2).uri, "file:///work/proj/q%22%01.c");
  EXPECT_EQ(c->pending.at(2).version, s.d->version);
}

TEST(Requests, NotSent) {
  Bare_Client c;
  run(c, INCREMENTAL);
  Synced s(c, "abc");
  Synced big(c, std::string(lsp::DOCUMENT_SYNC_MAX + 1, 'b'), "/work/proj/big.c");
  c.drop_sent();
  EXPECT_EQ(lsp::position_request(*c, lsp::Request_Kind::Definition, "/work/proj/a.c", 0, 0, false), 0);  // unsupported
  EXPECT_EQ(lsp::position_request(*c, lsp::Request_Kind::Definition, "/work/proj/none.c", 0, 0, true), 0);
  EXPECT_EQ(lsp::position_request(*c, lsp::Request_Kind::Definition, "/work/proj/big.c", 0, 0, true), 0);
  // A client that is stopping takes no new requests, even for a document that is open and a method
  // that is supported.
  lsp::set_state(*c, lsp::Client_State::Stopping);
  EXPECT_EQ(lsp::position_request(*c, lsp::Request_Kind::Definition, "/work/proj/a.c", 0, 0, true), 0);
  lsp::request_execute_command(*c, {"", "x", ""});
  EXPECT_TRUE(c->pending.empty());
  EXPECT_TRUE(c.sent().empty());
}

TEST(Requests, ChangesGoFirst) {
  Bare_Client c;
  run(c, INCREMENTAL);
  Synced s(c, "abc");
  c.drop_sent();
  // The edit is still unsent when the request is made. position_request has to flush it first, or
  // the position would refer to text the server does not have.
  text::replace(s.b, 0, 0, "z");
  lsp::position_request(*c, lsp::Request_Kind::Definition, "/work/proj/a.c", 0, 0, true);
  const std::vector<std::string> sent = c.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(lsp_test::method_of(sent[0]), "textDocument/didChange");
  EXPECT_EQ(lsp_test::method_of(sent[1]), "textDocument/definition");
}

TEST(Writers, Fragments) {
  struct Case {
    const char *what;
    std::function<void(lsp::Json_Buffer &)> write;
    // The options fragment begins with a comma because it follows another member of the params,
    // and a tab size of 0 is raised to 1.
    std::string expected;
  } cases[] = {
      {"tab size 0", [](auto &o) { lsp::write_formatting_options(o, 0, true); },
       R"(,"options":{"tabSize":1,"insertSpaces":true})"},
      {"tab size 1", [](auto &o) { lsp::write_formatting_options(o, 1, false); },
       R"(,"options":{"tabSize":1,"insertSpaces":false})"},
      {"tab size 4", [](auto &o) { lsp::write_formatting_options(o, 4, true); },
       R"(,"options":{"tabSize":4,"insertSpaces":true})"},
      {"command",
       [](auto &o) {
         lsp::write_command(o, {"Fix \"it\"", "fix", ""});
       },
       R"({"title":"Fix \"it\"","command":"fix"})"},
      {"command with arguments",
       [](auto &o) {
         lsp::write_command(o, {"T", "c", R"([1,"a"])"});
       },
       R"({"title":"T","command":"c","arguments":[1,"a"]})"},
      {"bare diagnostic",
       [](auto &o) {
         lsp::Diagnostic d;
         // The range is written even when left at its defaults, while the severity, code, source,
         // tags and data are then left out.
         d.message = "m";
         lsp::write_diagnostics(o, {&d, 1});
       },
       R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"message":"m"}])"},
      {"full diagnostics",
       [](auto &o) {
         lsp::Diagnostic d[2];
         d[0].range = {{1, 2}, {3, 4}};
         d[0].severity = lsp::Diagnostic_Severity::Warning;
         // The code is held as text either way. The flag below makes it the number 42 in the
         // output, while E42 is quoted.
         d[0].code = "42";
         d[0].code_is_number = true;
         d[0].source = "clang";
         d[0].message = "unused \"x\"";
         // The tags are bits in a set, so the output does not follow the order here: it is 1 for
         // Unnecessary, then 2 for Deprecated.
         d[0].tags = lsp::Deprecated | lsp::Unnecessary;
         d[0].data = R"({"k":[1]})";
         d[1].code = "E42";
         d[1].message = "n";
         d[1].tags = lsp::Deprecated;
         lsp::write_diagnostics(o, d);
       },
       R"([{"range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}},"severity":2,"code":42,"source":"clang","message":"unused \"x\"","tags":[1,2],"data":{"k":[1]}},)"
       R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"code":"E42","message":"n","tags":[2]}])"},
      {"no diagnostics", [](auto &o) { lsp::write_diagnostics(o, {}); }, "[]"},
  };
  for (const Case &c : cases) {
    lsp::Json_Buffer out;
    c.write(out);
    EXPECT_EQ(std::string(out), c.expected) << c.what;
  }
}

}
