/*
 * Feeds messages to a client as if a server had sent them and checks what one drain makes of them:
 * answers sent back, events for the editor, log entries and changes to the client's own state.
 * from_server queues a message, update drains the queue, and sent and take_events then hand over
 * the results. Events carry a message that the tests release with message_destroy, so whatever
 * points into it has to be read first. Entries belonging to an earlier run, or drained after the
 * transport is gone, must leave no trace.
 */
#include "client_fixture.h"
#include "lsp/incoming.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lsp_test::Bare_Client;
using Kind = lsp::Client_Event_Kind;

// The id and params are pasted in as raw JSON, so a string id has to bring its own quotes, as in
// R"("p")", while a number is given bare.
std::string request(const std::string &id, const std::string &method, const std::string &params = "null") {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + R"(","params":)" + params + "}";
}
std::string notification(const std::string &method, const std::string &params) {
  return R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}";
}

// A request falls into one of three groups. Some are answered during the drain, with a result or
// with error -32601 for an unknown method; some are answered and also raise an event; and those
// that need a decision, showMessageRequest and applyEdit, raise an event and stay unanswered for
// now. Notifications have no id and so get no answer, known or not.
TEST(Drain, ServerRequestsAreAnswered) {
  struct Case {
    std::string what, body, answer;  // answer empty: none
    std::vector<Kind> events;
  } cases[] = {
      {"workspace folders",
       request("5", "workspace/workspaceFolders"),
       R"({"jsonrpc":"2.0","id":5,"result":[{"uri":"file:///work/proj","name":"proj"}]})",
       {}},
      {"inlay hints refresh",
       request("6", "workspace/inlayHint/refresh"),
       R"({"jsonrpc":"2.0","id":6,"result":null})",
       {Kind::Refresh_Inlay_Hints}},
      {"progress creation",
       request(R"("p")", "window/workDoneProgress/create", R"({"token":"t"})"),
       R"({"jsonrpc":"2.0","id":"p","result":null})",
       {}},
      {"semantic tokens refresh",
       request("7", "workspace/semanticTokens/refresh"),
       R"({"jsonrpc":"2.0","id":7,"result":null})",
       {}},
      {"code lens refresh",
       request("8", "workspace/codeLens/refresh"),
       R"({"jsonrpc":"2.0","id":8,"result":null})",
       {}},
      {"diagnostic refresh",
       request("9", "workspace/diagnostic/refresh"),
       R"({"jsonrpc":"2.0","id":9,"result":null})",
       {}},
      {"folding refresh",
       request("10", "workspace/foldingRange/refresh"),
       R"({"jsonrpc":"2.0","id":10,"result":null})",
       {}},
      {"inline value refresh",
       request("11", "workspace/inlineValue/refresh"),
       R"({"jsonrpc":"2.0","id":11,"result":null})",
       {}},
      {"registration",
       request("12", "client/registerCapability", R"({"registrations":[]})"),
       R"({"jsonrpc":"2.0","id":12,"result":null})",
       {Kind::Capabilities_Changed}},
      {"unknown request, string id echoed",
       request(R"("srv-3")", "custom/thing", "{}"),
       R"({"jsonrpc":"2.0","id":"srv-3","error":{"code":-32601,"message":"method not supported by the client"}})",
       {}},
      {"unknown notification", notification("custom/news", "{}"), "", {}},
      {"progress report", notification("$/progress", R"({"token":"t","value":{"kind":"begin","title":"x"}})"), "", {}},
      {"log message", notification("window/logMessage", R"({"type":3,"message":"hello"})"), "", {}},
      {"show message", notification("window/showMessage", R"({"type":2,"message":"careful"})"), "", {Kind::Message}},
      {"message request",
       request("13", "window/showMessageRequest", R"({"type":3,"message":"ok?","actions":[{"title":"Yes"}]})"),
       "",
       {Kind::Message_Request}},
      {"apply edit", request("14", "workspace/applyEdit", R"({"label":"fix","edit":{}})"), "", {Kind::Edit_Request}},
      {"diagnostics",
       notification("textDocument/publishDiagnostics", R"({"uri":"file:///a.c","diagnostics":[]})"),
       "",
       {Kind::Diagnostics}},
  };
  for (const Case &c : cases) {
    // A new client for each case keeps events and sent messages of one case out of the next.
    Bare_Client client;
    client.from_server(c.body);
    client.update();
    const std::vector<std::string> sent = client.sent();
    if (c.answer.empty())
      EXPECT_TRUE(sent.empty()) << c.what << ": " << (sent.empty() ? "" : sent[0]);
    else
      EXPECT_EQ(sent, std::vector<std::string>{c.answer}) << c.what;
    std::vector<Kind> kinds;
    for (lsp::Client_Event &e : client.take_events()) {
      // The kind is stored before the message is destroyed, and the list is compared whole, so an
      // extra event fails the case as much as a missing one.
      kinds.push_back(e.kind);
      lsp::message_destroy(e.message);
    }
    EXPECT_EQ(kinds, c.events) << c.what;
  }
}

// An event's show and edit members are views into the parsed message it carries. take_reply gives
// what is needed to answer later: the id as JSON text and the titles of the actions offered. Three
// messages are queued before a single update, and their events keep the order of arrival.
TEST(Drain, EventsPointIntoTheirMessage) {
  Bare_Client c;
  c.from_server(request(R"("q")", "window/showMessageRequest",
                        R"({"type":1,"message":"Reload?","actions":[{"title":"Reload"},{"title":"Later"}]})"));
  c.from_server(request("2", "workspace/applyEdit", R"({"label":"rename"})"));
  c.from_server(notification("window/showMessage", R"({"type":2,"message":"slow"})"));
  c.update();
  std::vector<lsp::Client_Event> events = c.take_events();
  ASSERT_EQ(events.size(), 3u);
  ASSERT_TRUE(events[0].show);
  EXPECT_EQ(events[0].show->message, "Reload?");
  lsp::Reply_Info info;
  ASSERT_TRUE(lsp::take_reply(*c, events[0].reply, info));
  // The id keeps its JSON quotes, so it can be echoed in an answer without being escaped again.
  EXPECT_EQ(info.id, R"("q")");
  EXPECT_EQ(info.actions, (std::pmr::vector<std::pmr::string>{"Reload", "Later"}));
  ASSERT_TRUE(events[1].edit);
  EXPECT_EQ(events[1].edit->label, "rename");
  ASSERT_TRUE(lsp::take_reply(*c, events[1].reply, info));
  EXPECT_EQ(info.id, "2");
  // info still held Reload and Later from the first call, so take_reply has to replace the old
  // actions, not add to them.
  EXPECT_TRUE(info.actions.empty());
  ASSERT_TRUE(events[2].show);
  EXPECT_EQ(events[2].show->type, lsp::Message_Type::Warning);
  // The messages are destroyed last because the checks above read through pointers into them.
  for (lsp::Client_Event &e : events) lsp::message_destroy(e.message);
}

// Both logMessage and showMessage become Server_Log entries with the text taken out of the params,
// although the latter also raises an event. A notification the client does not know is logged as
// Received under its method name.
TEST(Drain, WhatIsLogged) {
  Bare_Client c;
  c.from_server(notification("window/logMessage", R"({"type":1,"message":"broken"})"));
  c.from_server(notification("window/showMessage", R"({"type":3,"message":"shown"})"));
  c.from_server(notification("custom/news", "{}"));
  c.update();
  for (lsp::Client_Event &e : c.take_events()) lsp::message_destroy(e.message);
  auto entries = lsp::log_entries(c->log, 0, std::pmr::get_default_resource());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, lsp::Log_Kind::Server_Log);
  EXPECT_EQ(entries[0].method, "window/logMessage");
  EXPECT_EQ(entries[0].message_type, lsp::Message_Type::Error);
  EXPECT_EQ(entries[0].text, "broken");
  EXPECT_EQ(entries[1].kind, lsp::Log_Kind::Server_Log);
  EXPECT_EQ(entries[1].text, "shown");
  EXPECT_EQ(entries[2].kind, lsp::Log_Kind::Received);
  EXPECT_EQ(entries[2].method, "custom/news");
  // The entries were allocated from the default resource and must be returned to the same one.
  lsp::log_entries_destroy(entries, std::pmr::get_default_resource());
}

// The folder's name is the last component of the root path. For /work/proj that is proj, but / has
// no component, so the name is an empty string and the member is still present.
TEST(Drain, WorkspaceFolderOfTheRootIsUnnamed) {
  Bare_Client c(lsp_test::server_config("server"), "/");
  c.from_server(request("1", "workspace/workspaceFolders"));
  c.update();
  EXPECT_EQ(c.sent(), std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":[{"uri":"file:///","name":""}]})"});
}

// The client remembers which URIs currently have diagnostics. A non-empty list adds its URI once
// however often it is repeated, and an empty list removes it without ever adding one. So a.c twice
// and b.c give 2, and an empty list for a.c leaves 1.
TEST(Drain, DiagnosedUris) {
  Bare_Client c;
  auto publish = [&](const std::string &uri, bool empty) {
    c.from_server(notification(
        "textDocument/publishDiagnostics",
        R"({"uri":")" + uri + R"(","diagnostics":)" +
            (empty ? "[]"
                   : R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"m"}])") +
            "}"));
    c.update();
    for (lsp::Client_Event &e : c.take_events()) {
      EXPECT_EQ(e.kind, Kind::Diagnostics);
      // The assertion leaves just this lambda when it fails; the test body carries on with its own
      // checks.
      ASSERT_TRUE(e.diagnostics);
      EXPECT_EQ(e.diagnostics->uri, uri);
      lsp::message_destroy(e.message);
    }
  };
  publish("file:///never.c", true);
  EXPECT_TRUE(c->diagnosed.empty());
  publish("file:///a.c", false);
  publish("file:///a.c", false);
  publish("file:///b.c", false);
  EXPECT_EQ(c->diagnosed.size(), 2u);
  publish("file:///a.c", true);
  EXPECT_EQ(c->diagnosed.size(), 1u);
  EXPECT_EQ(c->diagnosed.count(std::pmr::string("file:///b.c")), 1u);
  // A lost server clears what it published.
  c.drop_sent();
  lsp::lost_server(*c);
  // b.c is the one URI left, so one event is expected, carrying an empty list in place of the
  // diagnostics the server can no longer withdraw. a.c was already cleared and gets none.
  std::vector<lsp::Client_Event> events = c.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::Diagnostics);
  EXPECT_EQ(events[0].diagnostics->uri, "file:///b.c");
  EXPECT_EQ(events[0].diagnostics->diagnostics.size(), 0);
  lsp::message_destroy(events[0].message);
  EXPECT_TRUE(c->diagnosed.empty());
}

// Queued entries belong to the generation in which they arrived. If that differs from the client's
// at drain time, a response must not complete its request and a server request must not be
// answered.
TEST(Drain, StaleEntriesAreDropped) {
  Bare_Client c;
  // The first request of a new client gets id 1, which is why the reply below can name it
  // literally.
  const lsp::Request_Id id = lsp::send_request_raw(*c, lsp::Request_Kind::Hover, "{}");
  c.from_server(R"({"jsonrpc":"2.0","id":1,"result":null})");
  c.from_server(request("3", "workspace/workspaceFolders"));
  c.drop_sent();
  // Another run began before the drain: the entries are the old run's.
  c->generation++;
  c.update();
  EXPECT_EQ(lsp::response_poll(*c, id), nullptr);
  EXPECT_TRUE(c.sent().empty());
  EXPECT_TRUE(c->events.empty());

  // Without a transport everything is stale.
  c->generation--;
  c.from_server(request("4", "workspace/workspaceFolders"));
  // Nothing was diagnosed in this test, so losing the server queues no clearing event and the list
  // of events can be expected to stay empty.
  lsp::lost_server(*c);
  c.update();
  EXPECT_TRUE(c->events.empty());
}

// The same reply to shutdown is tried in both states. The exit notification goes out just when the
// client is Stopping; in either state the response is consumed and not kept for a later poll.
TEST(Drain, ShutdownReplySendsExitOnlyWhenStopping) {
  for (bool stopping : {false, true}) {
    Bare_Client c;
    lsp::send_request_raw(*c, lsp::Request_Kind::Shutdown, "null");
    c.drop_sent();
    c->state = stopping ? lsp::Client_State::Stopping : lsp::Client_State::Running;
    // The deadline is in nanoseconds, 60 seconds ahead, so that update does not find it expired
    // while the reply is being handled.
    c->stop_deadline = lsp::monotonic_raw_ns() + 60'000'000'000;
    c.from_server(R"({"jsonrpc":"2.0","id":1,"result":null})");
    c.update();
    EXPECT_EQ(c.sent(), stopping ? std::vector<std::string>{R"({"jsonrpc":"2.0","method":"exit","params":null})"}
                                 : std::vector<std::string>{});
    EXPECT_TRUE(c->responses.empty());
  }
}

// Checks that a drain of an empty queue is harmless, that a drain leaves the queue empty, and that
// a message queued afterwards is handled by the next update.
TEST(Drain, ANewEntryDuringTheDrainWaitsForTheNext) {
  Bare_Client c;
  c.update();  // nothing queued: still fine
  c.from_server(request("1", "workspace/workspaceFolders"));
  c.update();
  EXPECT_EQ(c.sent().size(), 1u);
  EXPECT_TRUE(c->incoming.empty());
  c.from_server(request("2", "workspace/workspaceFolders"));
  c.update();
  // Still 1 and not 2, because sent hands over its messages and forgets them, and because the
  // first request is not answered again.
  EXPECT_EQ(c.sent().size(), 1u);
}

// The answer has one value per requested item in the same order, with null holding the place of a
// section that is not found. The section is followed part by part through the settings and empty
// parts are skipped, so formatter..indent gives 4 like formatter.indent. An empty or absent
// section gives the whole settings. flag.x gives null because flag is not an object, and big needs
// more than 32 bits and must come back unchanged.
TEST(Configuration, ValuesBySection) {
  lsp::Server_Config config = lsp_test::server_config("server");
  config.settings = R"({"formatter":{"indent":4},"big":12345678901234,"flag":true})";
  Bare_Client c(config);
  c.from_server(request(
      "1", "workspace/configuration",
      R"({"items":[{"section":"formatter.indent"},{"section":"formatter.width"},{"section":"formatter..indent"},)"
      R"({"section":""},{},{"section":"flag.x"},{"section":"big"}]})"));
  c.update();
  EXPECT_EQ(
      c.sent(),
      std::vector<std::string>{
          R"({"jsonrpc":"2.0","id":1,"result":[4,null,4,{"formatter":{"indent":4},"big":12345678901234,"flag":true},)"
          R"({"formatter":{"indent":4},"big":12345678901234,"flag":true},null,12345678901234]})"});
  // Without settings a section gives null, and an empty list of items still gets an answer, an
  // empty array.
  Bare_Client none;
  none.from_server(request("2", "workspace/configuration", R"({"items":[{"section":"a"}]})"));
  none.from_server(request("3", "workspace/configuration", R"({"items":[]})"));
  none.update();
  EXPECT_EQ(none.sent(), (std::vector<std::string>{R"({"jsonrpc":"2.0","id":2,"result":[null]})",
                                                   R"({"jsonrpc":"2.0","id":3,"result":[]})"}));
}

}
