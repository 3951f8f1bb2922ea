/*
 * Checks what the client writes to its server and what it remembers about it: requests wait in a
 * pending table, replies move through an incoming queue to a response table, and the server's own
 * questions get reply handles. from_server() runs the reader at once, while update() drains what
 * the reader queued, so the order of these two calls and of a cancel decides which case a test
 * reaches. Ids are counted from 1 on a new client, and the JSON replies written in the tests rely
 * on that.
 */
#include "client_fixture.h"
#include "lsp/send.h"
#include "lsp_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lsp_test::Bare_Client;

// The whole text is compared, so key order and the absence of spaces are part of what is checked.
// Ids and params are inserted as raw JSON; only the method name is escaped.
TEST(Envelope, ByteForByte) {
  struct Case {
    const char *what;
    std::function<void(lsp::Json_Buffer &)> write;
    std::string expected;
  } cases[] = {
      {"request", [](auto &o) { lsp::write_request(o, 12, lsp::Request_Kind::Hover, R"({"a":1})"); },
       R"({"jsonrpc":"2.0","id":12,"method":"textDocument/hover","params":{"a":1}})"},
      {"notification, method escaped", [](auto &o) { lsp::write_notification(o, "x/\"q\"", "null"); },
       R"({"jsonrpc":"2.0","method":"x/\"q\"","params":null})"},
      {"result, numeric id", [](auto &o) { lsp::write_result(o, "7", R"({"applied":true})"); },
       R"({"jsonrpc":"2.0","id":7,"result":{"applied":true}})"},
      {"result, string id keeps its quotes", [](auto &o) { lsp::write_result(o, R"("tok-1")", "null"); },
       R"({"jsonrpc":"2.0","id":"tok-1","result":null})"},
      {"error", [](auto &o) { lsp::write_method_error(o, R"("x")"); },
       R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"method not supported by the client"}})"},
  };
  for (const Case &c : cases) {
    lsp::Json_Buffer out;
    c.write(out);
    EXPECT_EQ(std::string(out), c.expected) << c.what;
  }
}

TEST(Send, RequestsAreRecordedPendingWithRisingIds) {
  Bare_Client c;
  // Set before sending, because the pending entry records the encoding in use at that time.
  c->encoding = lsp::Encoding::UTF8;
  EXPECT_EQ(lsp::send_request_raw(*c, lsp::Request_Kind::Completion, "{}", "file:///a.c", 9), 1);
  EXPECT_EQ(lsp::send_request_raw(*c, lsp::Request_Kind::Shutdown, "null"), 2);
  EXPECT_EQ(c.sent(),
            (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"method":"textDocument/completion","params":{}})",
                                      R"({"jsonrpc":"2.0","id":2,"method":"shutdown","params":null})"}));
  ASSERT_EQ(c->pending.size(), 2u);
  const lsp::Pending_Request &p = c->pending.at(1);
  // The entry keeps the kind as a plain uint8_t, hence the cast.
  EXPECT_EQ(p.kind, uint8_t(lsp::Request_Kind::Completion));
  EXPECT_EQ(p.uri, "file:///a.c");
  EXPECT_EQ(p.version, 9);
  EXPECT_EQ(p.encoding, lsp::Encoding::UTF8);
  EXPECT_FALSE(p.cancelled);
  EXPECT_GT(p.sent_at, 0);
  // Nothing is logged for a request until its reply.
  EXPECT_TRUE(lsp_test::log_texts(*c, lsp::Log_Kind::Sent).empty());

  // A new run keeps counting.
  lsp::lost_server(*c);
  EXPECT_EQ(lsp::send_request_raw(*c, lsp::Request_Kind::Hover, "{}"), 0);  // no transport
  EXPECT_TRUE(c->pending.empty());
  c.attach();
  // The refused request above returned 0 and used up no id, so after 1 and 2 the next one is 3,
  // even on a new transport.
  EXPECT_EQ(lsp::send_request_raw(*c, lsp::Request_Kind::Hover, "{}"), 3);
}

// All three calls must return without a transport, and a message that was not sent must not show
// up in the log either.
TEST(Send, NothingWithoutATransport) {
  Bare_Client c;
  lsp::lost_server(*c);
  lsp::send_notification(*c, "initialized", "{}");
  lsp::send_response(*c, "1", "null");
  lsp::send_error(*c, "1");
  EXPECT_TRUE(lsp_test::log_texts(*c, lsp::Log_Kind::Sent).empty());
}

TEST(Send, NotificationsAreLoggedCutAndSentWhole) {
  Bare_Client c;
  // 5008 bytes with the JSON around the letters, enough to pass the 4096 bytes the log keeps.
  const std::string long_params = R"({"x":")" + std::string(5000, 'p') + R"("})";
  lsp::send_notification(*c, "custom/long", long_params);
  lsp::send_notification(*c, "workspace/didChangeConfiguration", R"({"settings":{"token":"secret"}})");
  const std::vector<std::string> sent = c.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"jsonrpc":"2.0","method":"custom/long","params":)" + long_params + "}");
  EXPECT_EQ(
      sent[1],
      R"({"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":{"token":"secret"}}})");
  const std::vector<std::string> logged = lsp_test::log_texts(*c, lsp::Log_Kind::Sent);
  ASSERT_EQ(logged.size(), 2u);
  // The log holds the params alone, without the envelope around them.
  EXPECT_EQ(logged[0], long_params.substr(0, 4096));
  // Settings may hold tokens: only their size reaches the log.
  EXPECT_EQ(logged[1], "31 bytes");
}

TEST(Send, ResultsAndErrorsAreNotLogged) {
  Bare_Client c;
  lsp::send_response(*c, R"("abc")", "[]");
  lsp::send_error(*c, "4");
  EXPECT_EQ(c.sent(),
            (std::vector<std::string>{
                R"({"jsonrpc":"2.0","id":"abc","result":[]})",
                R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"method not supported by the client"}})"}));
  // The sequence is still 0, so no entry of whatever kind was logged.
  EXPECT_EQ(lsp::log_seq(c->log), 0);
}

TEST(Cancel, TheThreeCases) {
  Bare_Client c;
  // 1. The reply waits in the table: freed, nothing sent.
  const lsp::Request_Id stored = lsp::send_request_raw(*c, lsp::Request_Kind::Hover, "{}");
  c.from_server(R"({"jsonrpc":"2.0","id":1,"result":null})");
  c.update();
  ASSERT_EQ(c->responses.count(stored), 1u);
  // Drops the hover request itself, so that the empty list below speaks for the cancel alone.
  c.drop_sent();
  lsp::request_cancel(*c, stored);
  EXPECT_TRUE(c->responses.empty());
  EXPECT_TRUE(c.sent().empty());
  // No reply can still come for this id, so a mark left here would never be used up.
  EXPECT_TRUE(c->cancelled_ids.empty());

  // 2. Still pending: marked, the server asked (twice when cancelled twice), the reply dropped by the reader.
  const lsp::Request_Id pending = lsp::send_request_raw(*c, lsp::Request_Kind::Completion, "{}");
  c.drop_sent();
  lsp::request_cancel(*c, pending);
  lsp::request_cancel(*c, pending);
  EXPECT_EQ(c.sent(),
            (std::vector<std::string>(2, R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":2}})")));
  // The entry stays in the table after the cancel, which lets the reader recognise the late reply
  // and drop it.
  EXPECT_TRUE(c->pending.at(pending).cancelled);
  c.from_server(R"({"jsonrpc":"2.0","id":2,"result":{"items":[]}})");
  // Checked before update(): the reply never reached the queue, so it was the reader that dropped
  // it and not the drain.
  EXPECT_TRUE(c->incoming.empty());
  c.update();
  EXPECT_EQ(lsp::response_poll(*c, pending), nullptr);

  // 3. Taken off the pending table by the reader but not yet drained: dropped by the drain.
  const lsp::Request_Id in_flight = lsp::send_request_raw(*c, lsp::Request_Kind::Definition, "{}");
  // No update() follows before the cancel; with one, the reply would already be in the response
  // table and this would be case 1 again.
  c.from_server(R"({"jsonrpc":"2.0","id":3,"result":[]})");
  c.drop_sent();
  lsp::request_cancel(*c, in_flight);
  // The server has already answered, so asking it to cancel would be pointless.
  EXPECT_TRUE(c.sent().empty());
  EXPECT_TRUE(c->cancelled_ids.at(in_flight));
  c.update();
  EXPECT_EQ(lsp::response_poll(*c, in_flight), nullptr);
  // The drain uses up the mark along with the reply, so the table does not grow with each cancel.
  EXPECT_TRUE(c->cancelled_ids.empty());
}

TEST(Poll, ARepliesIsTakenOnce) {
  Bare_Client c;
  const lsp::Request_Id id = lsp::send_request_raw(*c, lsp::Request_Kind::Hover, "{}", "file:///b.c", 3);
  // Null stands for "not yet" here and for "already taken" at the end, so a caller must remember
  // which ids it still waits for.
  EXPECT_EQ(lsp::response_poll(*c, id), nullptr);
  c.from_server(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"bad"}})");
  c.update();
  lsp::Response *r = lsp::response_poll(*c, id);
  ASSERT_TRUE(r);
  // 1 marks an error sent by the server; a lost server gives 2 and a normal result 0.
  EXPECT_EQ(r->error, 1);
  EXPECT_EQ(r->error_message, "bad");
  EXPECT_EQ(r->uri, "file:///b.c");
  EXPECT_EQ(r->version, 3);
  // A polled response belongs to the caller, who must destroy it.
  lsp::response_destroy(r);
  EXPECT_EQ(lsp::response_poll(*c, id), nullptr);
}

TEST(Replies, TakenOnceAndNeverByAnotherRun) {
  Bare_Client c;
  const std::string_view actions[] = {"Yes", "No"};
  // The id is kept as raw JSON with its quotes, so that the later answer can repeat it exactly as
  // the server wrote it.
  const int64_t first = lsp::new_reply(*c, R"("q-1")", actions);
  const int64_t second = lsp::new_reply(*c, "8");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  lsp::Reply_Info info;
  ASSERT_TRUE(lsp::take_reply(*c, first, info));
  EXPECT_EQ(info.id, R"("q-1")");
  EXPECT_EQ(info.generation, c->generation);
  ASSERT_EQ(info.actions.size(), 2u);
  EXPECT_EQ(info.actions[1], "No");
  EXPECT_FALSE(lsp::take_reply(*c, first, info));
  // info still held the first reply, so a refusal must clear it and not leave old data to be
  // answered twice.
  EXPECT_TRUE(info.id.empty());

  // The run that asked has ended: refused, and the entry is gone.
  c.drop_sent();
  // The second handle was never taken and is still in the table at this point.
  lsp::lost_server(*c);
  c.attach();
  EXPECT_TRUE(c->replies.empty());  // a lost run's replies are dropped with it
  const int64_t stale = lsp::new_reply(*c, "9");
  // Raised by hand, because lost_server would have emptied the table and take_reply's own check of
  // the generation would not be reached.
  c->generation++;
  EXPECT_FALSE(lsp::take_reply(*c, stale, info));
  // The refused entry is removed too, so a stale handle costs only one look.
  EXPECT_TRUE(c->replies.empty());
  // 1 and 2 came from the first run and 3 was the stale one; neither the lost server nor the
  // refusal sets the count back.
  EXPECT_EQ(lsp::new_reply(*c, "10"), 4);  // handles are never reused
}

}

namespace {

// Losing the server must end each wait: a feature still waiting gets a made-up error response, a
// reply that already arrived is kept, and requests nobody waits for leave nothing behind.
TEST(Lost_Server, WaitingFeaturesHearOfIt) {
  Bare_Client c;
  lsp_test::Doc doc("x\n");
  lsp::document_open(*c, "/work/proj/x.c", "c", doc.root(), doc.b->storage, 1);
  c->initialize_id = lsp::send_request_raw(*c, lsp::Request_Kind::Initialize, "{}");
  c.from_server(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}})");
  c.update();
  ASSERT_EQ(c->state, lsp::Client_State::Running);
  // Initialize took id 1, so these four get 2 to 5, and the reply with id 5 below answers the
  // definition request.
  const lsp::Request_Id waiting = lsp::send_request_raw(*c, lsp::Request_Kind::Hover, "{}", "file:///work/proj/x.c", 5);
  const lsp::Request_Id cancelled = lsp::send_request_raw(*c, lsp::Request_Kind::Completion, "{}");
  const lsp::Request_Id shutdown = lsp::send_request_raw(*c, lsp::Request_Kind::Shutdown, "null");
  const lsp::Request_Id arrived = lsp::send_request_raw(*c, lsp::Request_Kind::Definition, "{}");
  lsp::request_cancel(*c, cancelled);
  c.from_server(R"({"jsonrpc":"2.0","id":5,"result":[]})");
  c.update();
  // No request has this id, so it is neither pending nor answered and goes straight into
  // cancelled_ids.
  lsp::request_cancel(*c, 99);  // a reply the drain will drop, should it come
  (void)c.take_events();
  c.drop_sent();

  EXPECT_EQ(lsp::lost_server(*c), -1);
  EXPECT_FALSE(c->transport);
  EXPECT_TRUE(c->pending.empty());
  lsp::Response *r = lsp::response_poll(*c, waiting);
  ASSERT_TRUE(r);
  // uri and version come from the pending entry, so the feature can tell which document state its
  // failed request was about.
  EXPECT_EQ(r->error, 2);
  EXPECT_EQ(r->kind, lsp::Request_Kind::Hover);
  EXPECT_EQ(r->uri, "file:///work/proj/x.c");
  EXPECT_EQ(r->version, 5);
  lsp::response_destroy(r);
  // A cancelled request and a shutdown have no one waiting, and a response made for them would
  // stay in the table.
  EXPECT_EQ(lsp::response_poll(*c, cancelled), nullptr);
  EXPECT_EQ(lsp::response_poll(*c, shutdown), nullptr);
  r = lsp::response_poll(*c, arrived);  // already there: kept as it came
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, 0);
  lsp::response_destroy(r);
  EXPECT_EQ(c->cancelled_ids.count(99), 1u);
  // The document stays listed but no longer counts as opened, since a new server would know
  // nothing of it.
  EXPECT_FALSE(c->documents.at("/work/proj/x.c")->opened);
  EXPECT_FALSE(c->initialize_reply);
  EXPECT_FALSE(c->capabilities.open_close);
  std::vector<lsp::Client_Event> events = c.take_events();
  // One event for the whole loss, however many requests were dropped.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, lsp::Client_Event_Kind::Capabilities_Changed);
  EXPECT_EQ(c->state, lsp::Client_State::Running);  // the state is the caller's
}

}
