/*
 * Feeds message bodies straight to handle_body and looks at what lands in the client's queue and
 * log. A body that answers a pending request removes that entry and, unless the request was
 * cancelled, queues a Response whose variant depends on the request's kind. A body with a method
 * queues a Message whose variant depends on that method. The fixture sends nothing: it fills
 * client.pending by itself. Queued objects are held by plain pointer, so a test that frees one
 * must also clear the queue. The last tests call the inlay hint parser alone, without the fixture.
 */
#include "lsp/dispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A client and a transport without threads: bodies are handed to the dispatcher directly.
struct Dispatch : ::testing::Test {
  lsp::Client client;
  lsp::Transport transport{&client};
  lsp::Parse_Arena arena{1 << 20};

  Dispatch() {
    lsp::log_init(client.log, 0, client.allocator);
    transport.generation = 7;
  }
  ~Dispatch() override {
    // Frees what a test left queued. A test that calls response_destroy or message_destroy itself
    // clears the queue afterwards, or this loop would free the same object again.
    for (lsp::Incoming_Message &m : client.incoming) lsp::response_destroy(m.response), lsp::message_destroy(m.message);
  }
  // Enters a request as if it had been sent, so that a later body with the same id counts as its
  // answer. The uri and version set here must come back in the Response, and the encoding decides
  // how its offsets are read. emplace keeps an entry that already exists, so an id can be used
  // again only after its reply has removed it.
  void pend(lsp::Request_Id id, lsp::Request_Kind kind, bool cancelled = false,
            lsp::Encoding encoding = lsp::Encoding::UTF16) {
    lsp::Pending_Request p;
    p.kind = uint8_t(kind);
    p.sent_at = lsp::monotonic_raw_ns();
    p.cancelled = cancelled;
    p.uri = "file:///a.c";
    p.version = 4;
    p.encoding = encoding;
    client.pending.emplace(id, std::move(p));
  }
  void body(std::string_view b) { lsp::handle_body(&transport, b, arena); }
  // The only queued message, which must be a reply.
  lsp::Response *reply() {
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // pointer. The check is therefore repeated by hand, which keeps index 0 from being read in an
    // empty queue.
    EXPECT_EQ(client.incoming.size(), 1u);
    if (client.incoming.size() != 1 || client.incoming[0].kind != lsp::Incoming_Kind::Reply)
      return nullptr;
    EXPECT_EQ(client.incoming[0].generation, 7);
    return client.incoming[0].response;
  }
  lsp::Message *message() {
    EXPECT_EQ(client.incoming.size(), 1u);
    if (client.incoming.size() != 1 || client.incoming[0].kind != lsp::Incoming_Kind::Server_Message)
      return nullptr;
    return client.incoming[0].message;
  }
  std::vector<lsp::Log_Entry> entries;
  // Own copies of each entry's strings, taken before log_entries_destroy is called on the
  // originals. Tests read strings from here, and from entries only the kind and the id.
  std::vector<std::string> notes, texts, methods;
  void read_log() {
    auto got = lsp::log_entries(client.log, 0, std::pmr::get_default_resource());
    entries.assign(got.begin(), got.end());
    notes.clear(), texts.clear(), methods.clear();
    for (const lsp::Log_Entry &e : got)
      notes.emplace_back(e.note), texts.emplace_back(e.text), methods.emplace_back(e.method);
    lsp::log_entries_destroy(got, std::pmr::get_default_resource());
  }
};

TEST_F(Dispatch, CancelledReplyIsLoggedAndNeverQueued) {
  pend(3, lsp::Request_Kind::Hover, true);
  body(R"({"jsonrpc":"2.0","id":3,"result":{"contents":"x"}})");
  EXPECT_TRUE(client.incoming.empty());
  EXPECT_TRUE(client.pending.empty());
  read_log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, lsp::Log_Kind::Request);
  EXPECT_EQ(entries[0].id, 3);
  EXPECT_EQ(methods[0], "textDocument/hover");
  EXPECT_EQ(notes[0], "cancelled");
}

TEST_F(Dispatch, ResultBesideErrorIsAnError) {
  pend(5, lsp::Request_Kind::Hover);
  body(R"({"id":5,"result":{"contents":"x"},"error":{"code":-32601,"message":"no such method"}})");
  lsp::Response *r = reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, 1);
  EXPECT_EQ(r->error_code, -32601);
  EXPECT_EQ(r->error_message, "no such method");
  // Index 0 is also what a null result gives in ResultsByKind, so the hover contents sent beside
  // the error were not kept.
  EXPECT_EQ(r->result.index(), 0u);
  EXPECT_EQ(r->uri, "file:///a.c");
  EXPECT_EQ(r->version, 4);
  EXPECT_GE(r->duration, 0);
  read_log();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "no such method");
}

TEST_F(Dispatch, ResultsByKind) {
  struct Case {
    lsp::Request_Kind kind;
    const char *body;
    // Index of the alternative in Response::result. The numbers follow the order of the variant's
    // types, so a new type in the middle shifts those after it.
    size_t tag;
    int64_t items;  // list results: their length
  } cases[] = {
      {lsp::Request_Kind::Hover, R"({"id":1,"result":null})", 0, -1},
      {lsp::Request_Kind::Hover, R"({"id":1})", 0, -1},
      {lsp::Request_Kind::Definition, R"({"id":1,"result":{"uri":"file:///b","range":{}}})", 5, 1},
      {lsp::Request_Kind::Definition, R"({"id":1,"result":[]})", 5, 0},
      {lsp::Request_Kind::References, R"({"id":1,"result":[{"uri":"a"},{"uri":"b"}]})", 5, 2},
      {lsp::Request_Kind::Formatting, R"({"id":1,"result":[{"newText":"x"}]})", 8, 1},
      {lsp::Request_Kind::Inlay_Hint, R"({"id":1,"result":{"label":"x"}})", 13, 0},
      {lsp::Request_Kind::Clangd_Inlay_Hints, R"({"id":1,"result":[{"kind":"type","label":": int"},{"label":"a: "}]})",
       13, 2},
      {lsp::Request_Kind::Code_Action, R"({"id":1,"result":[{"title":"a"},{"title":"b","command":"c"}]})", 9, 2},
      {lsp::Request_Kind::Code_Action_Resolve, R"({"id":1,"result":{"title":"a","edit":{"changes":{"file:///x":[]}}}})",
       10, 1},
      {lsp::Request_Kind::Rename, R"({"id":1,"result":{"changes":{"file:///x":[],"file:///y":[]}}})", 7, 2},
      {lsp::Request_Kind::Shutdown, R"({"id":1,"result":{"a": [1, 2.5]}})", 14, -1},
      {lsp::Request_Kind::Initialize, R"({"id":1,"result":{"capabilities":{"hoverProvider":true}}})", 15, -1},
      {lsp::Request_Kind::Completion, R"({"id":1,"result":[{"label":"a"}]})", 1, -1},
      // A float id is truncated.
      {lsp::Request_Kind::Hover, R"({"id":1.7,"result":{"contents":"x"}})", 3, -1},
  };
  // The same id serves every case, since each reply removes its pending entry. A lone location
  // counts as a list of one, while a lone object for Inlay_Hint gives an empty list. Both inlay
  // hint kinds end in the same alternative, 13.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    pend(1, c.kind);
    body(c.body);
    lsp::Response *r = reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->result.index(), c.tag);
    // get_if gives null for every alternative but the one held, so only the block that fits the
    // case runs. Cases with -1 have no count to compare.
    if (auto *l = std::get_if<lsp::Locations>(&r->result)) {
      EXPECT_EQ(l->items.size(), c.items);
    }
    if (auto *e = std::get_if<lsp::Text_Edits>(&r->result)) {
      EXPECT_EQ(e->items.size(), c.items);
    }
    if (auto *h = std::get_if<lsp::Inlay_Hints>(&r->result)) {
      EXPECT_EQ(h->items.size(), c.items);
    }
    if (auto *actions = std::get_if<lsp::Code_Actions>(&r->result)) {
      EXPECT_EQ(actions->items.size(), c.items);
      // In the second action command is a plain string and not an object, which marks it as a bare
      // command.
      EXPECT_TRUE(actions->items[1].is_command);
    }
    if (auto *action = std::get_if<lsp::Code_Action>(&r->result)) {
      // A file with an empty list of edits still counts as one operation.
      EXPECT_EQ(action->edit.ops.size(), c.items);
    }
    if (auto *edit = std::get_if<lsp::Workspace_Edit>(&r->result)) {
      EXPECT_EQ(edit->ops.size(), c.items);
    }
    if (auto *raw = std::get_if<lsp::Raw_Result>(&r->result)) {
      // The JSON is written anew and not copied: the blanks sent in {"a": [1, 2.5]} are gone.
      EXPECT_EQ(raw->json, R"({"a":[1,2.5]})");
    }
    if (auto *caps = std::get_if<lsp::Server_Capabilities>(&r->result)) {
      EXPECT_TRUE(caps->hover);
    }
    if (auto *list = std::get_if<lsp::Completion_List>(&r->result)) {
      EXPECT_EQ(list->items.size(), 1);
    }
    lsp::response_destroy(r);
    client.incoming.clear();
  }
}

TEST_F(Dispatch, PrepareRenameAnswers) {
  struct Case {
    const char *what, *result;
    bool has_range, default_behavior;
    // Expected character offsets, with 0 both where no range is kept and where the answer leaves a
    // position out. The case with a null default behaviour has a start at 5 and no end, so it
    // expects 5 and 0.
    int64_t start_char, end_char;
    const char *placeholder;
  } cases[] = {
      {"range and placeholder",
       R"({"range":{"start":{"line":2,"character":4},"end":{"line":2,"character":9}},"placeholder":"total"})", true,
       false, 4, 9, "total"},
      {"range without placeholder", R"({"range":{"start":{"line":2,"character":4},"end":{"line":2,"character":9}}})",
       true, false, 4, 9, ""},
      {"a bare range", R"({"start":{"line":2,"character":1},"end":{"line":2,"character":3}})", true, false, 1, 3, ""},
      {"default behaviour", R"({"defaultBehavior":true})", false, true, 0, 0, ""},
      {"default behaviour wins over a range", R"({"defaultBehavior":true,"range":{"start":{"line":2,"character":1}}})",
       false, true, 0, 0, ""},
      {"default behaviour of another type", R"({"defaultBehavior":1})", false, false, 0, 0, ""},
      {"a null default behaviour is absent", R"({"defaultBehavior":null,"start":{"line":2,"character":5}})", true,
       false, 5, 0, ""},
      {"an array", R"([1,2])", false, false, 0, 0, ""},
      {"an empty object", R"({})", false, false, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pend(1, lsp::Request_Kind::Prepare_Rename);
    body(std::string(R"({"id":1,"result":)") + c.result + "}");
    lsp::Response *r = reply();
    ASSERT_TRUE(r);
    const auto *p = std::get_if<lsp::Prepare_Rename>(&r->result);
    // Even an array or an empty object gives a Prepare_Rename, so a caller has to look at both
    // flags to learn what the server said.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->has_range, c.has_range);
    EXPECT_EQ(p->default_behavior, c.default_behavior);
    EXPECT_EQ(p->range.start.character, c.start_char);
    EXPECT_EQ(p->range.end.character, c.end_char);
    EXPECT_EQ(p->placeholder, c.placeholder);
    lsp::response_destroy(r);
    client.incoming.clear();
  }
}

TEST_F(Dispatch, SignatureLabelsInTheRequestsEncoding) {
  // "int x" is units 3 to 8 of the label in UTF-16 (é is one unit) and bytes 4 to 9.
  const char *b = R"j({"id":1,"result":{"signatures":[{"label":"f\u00e9(int x)","parameters":[{"label":[3,8]}]}]}})j";
  struct Case {
    lsp::Encoding encoding;
    int64_t start, end;
  } cases[] = {{lsp::Encoding::UTF16, 4, 9}, {lsp::Encoding::UTF8, 3, 8}};
  for (const Case &c : cases) {
    // The encoding is stored with the pending request, and nothing else changes between the two
    // cases. For UTF-8 the numbers sent are byte offsets already, so 3 and 8 pass unchanged.
    pend(1, lsp::Request_Kind::Signature_Help, false, c.encoding);
    body(b);
    lsp::Response *r = reply();
    ASSERT_TRUE(r);
    const auto &help = std::get<lsp::Signature_Help>(r->result);
    ASSERT_EQ(help.signatures.size(), 1);
    ASSERT_EQ(help.signatures[0].parameters.size(), 1);
    EXPECT_EQ(help.signatures[0].parameters[0].start, c.start);
    EXPECT_EQ(help.signatures[0].parameters[0].end, c.end);
    lsp::response_destroy(r);
    client.incoming.clear();
  }
}

TEST_F(Dispatch, RepliesWithoutAPendingRequestAreDropped) {
  pend(2, lsp::Request_Kind::Hover);
  // None of these may touch request 2: an unknown id, the string "2" in place of the number, an id
  // too large for an integer, a batch, an object with neither id nor method, and a bare null.
  for (const char *b : {R"({"id":9,"result":null})", R"({"id":"2","result":null})", R"({"id":1e300,"result":null})",
                        R"([{"id":2}])", R"({"result":null})", "null"})
    body(b);
  EXPECT_TRUE(client.incoming.empty());
  EXPECT_EQ(client.pending.size(), 1u);
  read_log();
  // All six bodies are valid JSON, so not even the log mentions them.
  EXPECT_TRUE(entries.empty());
  // Answered once: the second reply to the same id finds nothing.
  body(R"({"id":2,"result":null})");
  body(R"({"id":2,"result":null})");
  EXPECT_EQ(client.incoming.size(), 1u);
}

TEST_F(Dispatch, InvalidJsonIsLoggedWhole) {
  // Over a million open brackets, nested one in another: a parser that calls itself for each level
  // could run out of stack here.
  const std::string deep(1 << 20, '[');
  // The last one is read in place up to its end: its escapes are undone in the reader's copy only.
  for (std::string b : {std::string("{\"id\":1,"), std::string(""), deep, std::string("[1] x"), std::string(5000, 'z'),
                        std::string(R"({"a\"b":"x\ny\u00e9","c":[1,2)")}) {
    body(b);
    read_log();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, lsp::Log_Kind::Received);
    EXPECT_EQ(notes.back(), "invalid JSON from the server");
    // The log keeps at most the first 4096 bytes, so the 5000 z's come back as 4096.
    EXPECT_EQ(texts.back(), b.substr(0, 4096));
  }
  EXPECT_TRUE(client.incoming.empty());
}

TEST_F(Dispatch, ServerRequestIdKeepsItsQuotes) {
  body(R"({"jsonrpc":"2.0","id":"abc","method":"workspace/configuration","params":{"items":[{"section":"c"},{}]}})");
  lsp::Message *m = message();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, "workspace/configuration");
  // The id is kept as JSON text, so an answer can repeat it exactly. Without the quotes the string
  // "4" and the number 4 would look alike.
  EXPECT_EQ(m->id, "\"abc\"");
  auto *p = std::get_if<lsp::Configuration_Params>(&m->params);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->sections.size(), 2);
  EXPECT_EQ(p->sections[0], "c");
  // An item without a section keeps its place as an empty string, so the sections still line up
  // with the items.
  EXPECT_EQ(p->sections[1], "");
  read_log();
  EXPECT_TRUE(entries.empty());  // the client logs server messages when it handles them
}

TEST_F(Dispatch, ServerMessages) {
  struct Case {
    const char *body;
    size_t tag;
    std::function<void(const lsp::Message &)> check;
  } cases[] = {
      {R"({"method":"window/showMessage","params":{"type":9,"message":"hi"}})", 2,
       [](const lsp::Message &m) {
         // Numbers out of range go to the nearest end: 9 becomes Debug here, and -3 becomes None
         // in the next case.
         EXPECT_EQ(std::get<lsp::Show_Message>(m.params).type, lsp::Message_Type::Debug);
         EXPECT_EQ(std::get<lsp::Show_Message>(m.params).message, "hi");
         EXPECT_EQ(m.id, "");
       }},
      {R"({"method":"window/logMessage","params":{"type":-3}})", 2,
       [](const lsp::Message &m) { EXPECT_EQ(std::get<lsp::Show_Message>(m.params).type, lsp::Message_Type::None); }},
      {R"({"id":4,"method":"window/showMessageRequest","params":{"type":1,"actions":[{"title":"Yes"},3]}})", 2,
       [](const lsp::Message &m) {
         auto &s = std::get<lsp::Show_Message>(m.params);
         ASSERT_EQ(s.actions.size(), 2);
         EXPECT_EQ(s.actions[0], "Yes");
         // The 3 is no object with a title, but it still takes a place in the list, so an index
         // names the same action on both sides.
         EXPECT_EQ(s.actions[1], "");
         EXPECT_EQ(m.id, "4");
       }},
      {R"({"method":"textDocument/publishDiagnostics","params":{"uri":"file:///x","version":3,"diagnostics":[{"message":"m"}]}})",
       1,
       [](const lsp::Message &m) {
         auto &d = std::get<lsp::Publish_Diagnostics>(m.params);
         EXPECT_EQ(d.uri, "file:///x");
         // The flag tells a version that was sent from none at all: the next case sends null and
         // gets false.
         EXPECT_TRUE(d.has_version);
         EXPECT_EQ(d.version, 3);
         ASSERT_EQ(d.diagnostics.size(), 1);
         EXPECT_EQ(d.diagnostics[0].message, "m");
       }},
      {R"({"method":"textDocument/publishDiagnostics","params":{"uri":"u","version":null,"diagnostics":[]}})", 1,
       [](const lsp::Message &m) { EXPECT_FALSE(std::get<lsp::Publish_Diagnostics>(m.params).has_version); }},
      {R"({"method":"$/progress","params":{"token":17,"value":{"kind":"report","percentage":40.9,"cancellable":true}}})",
       4,
       [](const lsp::Message &m) {
         auto &g = std::get<lsp::Progress_Params>(m.params);
         // Kept as JSON text, like the ids: 17 stays 17, and the string "t" keeps its quotes in
         // the next case, so the two kinds of token cannot be mixed up.
         EXPECT_EQ(g.token, "17");
         EXPECT_EQ(g.kind, "report");
         EXPECT_EQ(g.percentage, 40);
         EXPECT_TRUE(g.cancellable);
       }},
      {R"({"method":"$/progress","params":{"token":"t","value":{}}})", 4,
       [](const lsp::Message &m) {
         EXPECT_EQ(std::get<lsp::Progress_Params>(m.params).token, "\"t\"");
         // -1 tells a missing percentage from a real 0.
         EXPECT_EQ(std::get<lsp::Progress_Params>(m.params).percentage, -1);
       }},
      {R"({"id":1,"method":"window/workDoneProgress/create","params":{"token":17}})", 7,
       [](const lsp::Message &m) { EXPECT_EQ(std::get<lsp::Work_Done_Create>(m.params).token, "17"); }},
      {R"({"id":2,"method":"client/registerCapability","params":{"registrations":[{"id":"r","method":"textDocument/didChange","registerOptions":{"syncKind":7,"triggerCharacters":["."]}}]}})",
       6,
       [](const lsp::Message &m) {
         auto &r = std::get<lsp::Registration_Params>(m.params);
         EXPECT_FALSE(r.unregister);
         ASSERT_EQ(r.items.size(), 1);
         EXPECT_EQ(r.items[0].id, "r");
         EXPECT_EQ(r.items[0].method, "textDocument/didChange");
         EXPECT_TRUE(r.items[0].has_sync_kind);
         // The protocol defines no syncKind 7, and it ends at the highest known kind.
         EXPECT_EQ(r.items[0].change, lsp::Text_Sync_Kind::Incremental);
         ASSERT_EQ(r.items[0].triggers.size(), 1);
       }},
      {R"({"id":3,"method":"client/unregisterCapability","params":{"unregisterations":[{"id":"r","method":"m"}],"registrations":[{},{}]}})",
       6,
       [](const lsp::Message &m) {
         auto &r = std::get<lsp::Registration_Params>(m.params);
         EXPECT_TRUE(r.unregister);
         // Only the list named unregisterations counts, which is the protocol's own spelling. The
         // two entries under registrations are ignored, and the case after this one shows that
         // unregistrations gives an empty list.
         ASSERT_EQ(r.items.size(), 1);
         EXPECT_EQ(r.items[0].id, "r");
       }},
      {R"({"id":3,"method":"client/unregisterCapability","params":{"unregistrations":[{"id":"r"}]}})", 6,
       [](const lsp::Message &m) { EXPECT_EQ(std::get<lsp::Registration_Params>(m.params).items.size(), 0); }},
      {R"({"id":3,"method":"workspace/applyEdit","params":{"label":"L","edit":{}}})", 3,
       [](const lsp::Message &m) { EXPECT_EQ(std::get<lsp::Apply_Edit>(m.params).label, "L"); }},
      {R"({"id":3,"method":"workspace/applyEdit","params":{"edit":{"documentChanges":[{"kind":"delete","uri":"file:///x"}]}}})",
       3,
       [](const lsp::Message &m) {
         const lsp::Workspace_Edit &e = std::get<lsp::Apply_Edit>(m.params).edit;
         EXPECT_EQ(e.ops.size(), 1);
         EXPECT_TRUE(e.has_file_ops);
       }},
      {R"({"id":null,"method":"custom/thing","params":[1]})", 0, [](const lsp::Message &m) { EXPECT_EQ(m.id, ""); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    body(c.body);
    lsp::Message *m = message();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->params.index(), c.tag);
    // An ASSERT that fails in check leaves only that function, so the message is still freed
    // below.
    c.check(*m);
    lsp::message_destroy(m);
    client.incoming.clear();
  }
}

// clangd 14 answers "clangd/inlayHints" with its kinds by name (and a plain label); the protocol's
// kinds are numbers.
TEST(Inlay_Hint, KindsByNumberOrName) {
  struct Case {
    const char *json;
    lsp::Inlay_Hint_Kind kind;
  } cases[] = {
      {R"({"kind":1,"label":": int"})", lsp::Inlay_Hint_Kind::Type},
      {R"({"kind":2,"label":"a:"})", lsp::Inlay_Hint_Kind::Parameter},
      {R"({"kind":"type","label":": int"})", lsp::Inlay_Hint_Kind::Type},
      {R"({"kind":"parameter","label":"a: "})", lsp::Inlay_Hint_Kind::Parameter},
      {R"({"kind":"designator","label":".x="})", lsp::Inlay_Hint_Kind::None},
      {R"({"label":"?"})", lsp::Inlay_Hint_Kind::None},
  };
  for (const Case &c : cases) {
    rapidjson::Document doc;
    ASSERT_TRUE(lsp::parse_json(doc, c.json));
    std::pmr::monotonic_buffer_resource mem;
    // A name the parser does not know and a missing kind both give None and not a failure.
    EXPECT_EQ(lsp::parse_inlay_hint(&doc, mem).kind, c.kind) << c.json;
  }
}

TEST(Inlay_Hint, LabelParts) {
  rapidjson::Document doc;
  ASSERT_TRUE(lsp::parse_json(doc, R"({"position":{"line":2,"character":5},"kind":2.9,"paddingLeft":true,
    "label":[{"value":"a","tooltip":{"kind":"markdown","value":"tip"}},{"value":"b","location":{"uri":"file:///h"}}]})"));
  // Declared before the hint, which is built with this memory and must be gone first.
  std::pmr::monotonic_buffer_resource mem;
  const lsp::Inlay_Hint h = lsp::parse_inlay_hint(&doc, mem);
  EXPECT_EQ(h.label, "ab");
  ASSERT_EQ(h.parts.size(), 2);
  EXPECT_EQ(h.parts[0].tooltip, "tip");
  EXPECT_FALSE(h.parts[0].has_location);
  EXPECT_TRUE(h.parts[1].has_location);
  EXPECT_EQ(h.parts[1].location.uri, "file:///h");
  // The kind was sent as 2.9 and is cut to 2, the number for a parameter.
  EXPECT_EQ(h.kind, lsp::Inlay_Hint_Kind::Parameter);
  EXPECT_EQ(h.position.line, 2);
  EXPECT_EQ(h.position.character, 5);
  EXPECT_TRUE(h.padding_left);
  EXPECT_FALSE(h.padding_right);
}

}
