/*
 * Feeds server messages to a client without a real server and checks how its capabilities, trigger
 * lists and progress entries follow. The helpers build JSON by pasting text together, so ids,
 * tokens and options are passed as raw JSON. A test first calls run() to get past the handshake,
 * then hands in messages with from_server() and calls update() before it looks at the client. Both
 * tests end by losing the server, which must empty what it had announced.
 */
#include "client_fixture.h"
#include "lsp/registrations.h"
#include "lsp/stop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace registrations_test {

using lsp_test::Bare_Client;
using Kind = lsp::Client_Event_Kind;

// id goes in unquoted and so becomes a number for "1"; a string id would have to bring its own
// quotes.
std::string request(const std::string &id, const std::string &method, const std::string &params) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + R"(","params":)" + params + "}";
}

// Past the handshake with these capabilities.
void run(Bare_Client &c, const std::string &capabilities) {
  // The reply below is written with id 1, the first id a new client gives out, so this must be the
  // first request sent on it.
  c->initialize_id = lsp::send_request_raw(*c, lsp::Request_Kind::Initialize, "{}");
  c.from_server(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":)" + capabilities + "}}");
  c.update();
  ASSERT_EQ(c->state, lsp::Client_State::Running);
  (void)c.take_events();
  // Events and sent messages of the handshake are thrown away, so that the tests count only what
  // they cause themselves.
  c.drop_sent();
}

std::string reg(const std::string &id, const std::string &method, const std::string &options = "null") {
  return R"({"id":")" + id + R"(","method":")" + method + R"(","registerOptions":)" + options + "}";
}
// n is the id of the request itself, which the client's answer must repeat; the ids of the
// registrations are inside the items.
std::string registering(const std::string &n, const std::vector<std::string> &items) {
  std::string list;
  for (const std::string &i : items) list += (list.empty() ? "" : ",") + i;
  return request(n, "client/registerCapability", R"({"registrations":[)" + list + "]}");
}
// The protocol itself spells the key "unregisterations"; a corrected spelling would not be the
// message servers send.
std::string unregistering(const std::string &n, const std::string &id, const std::string &method) {
  return request(n, "client/unregisterCapability",
                 R"({"unregisterations":[{"id":")" + id + R"(","method":")" + method + R"("}]})");
}

// Copies the list into a plain vector, which EXPECT_EQ can compare with a literal and print.
std::vector<std::string> strings(const lsp::Strings &list) { return {list.begin(), list.end()}; }

TEST(Registrations, SwitchCapabilitiesOnAndBackOff) {
  Bare_Client c;
  run(c,
      R"({"completionProvider":{"triggerCharacters":[".",">"]},"signatureHelpProvider":{"triggerCharacters":["("]}})");
  EXPECT_FALSE(c->capabilities.rename);

  // Completion registered without trigger characters keeps the ones of the initialize reply.
  c.from_server(registering("1", {reg("c1", "textDocument/completion", "{}")}));
  c.update();
  EXPECT_TRUE(c->capabilities.completion);
  EXPECT_EQ(strings(c->capabilities.completion_triggers), (std::vector<std::string>{".", ">"}));

  // Rename on a server without it: on, then off again; the answer is null and an event follows.
  c.from_server(registering("2", {reg("r1", "textDocument/rename")}));
  c.update();
  EXPECT_TRUE(c->capabilities.rename);
  // sent() also empties the list: the answers 1 and 2 seen here are absent from the next check,
  // which finds only 3 and 4.
  EXPECT_EQ(c.sent(), std::vector<std::string>(
                          {R"({"jsonrpc":"2.0","id":1,"result":null})", R"({"jsonrpc":"2.0","id":2,"result":null})"}));
  c.from_server(unregistering("3", "r1", "textDocument/rename"));
  c.update();
  EXPECT_FALSE(c->capabilities.rename);

  // An unknown unregistration is ignored and answered null.
  c.from_server(unregistering("4", "nobody", "textDocument/hover"));
  c.update();
  EXPECT_EQ(c.sent(), std::vector<std::string>(
                          {R"({"jsonrpc":"2.0","id":3,"result":null})", R"({"jsonrpc":"2.0","id":4,"result":null})"}));
  // Four requests were handled since run() took the earlier events, and four events are expected,
  // so the ignored unregistration does not lower the count.
  int changed = 0;
  for (const lsp::Client_Event &e : c.take_events()) changed += e.kind == Kind::Capabilities_Changed;
  EXPECT_EQ(changed, 4);

  // The same id twice gives two entries; one unregistration removes the first; trigger lists of a
  // registration replace the server's while it lasts and are restored after.
  c.from_server(registering(
      "5", {reg("s", "textDocument/signatureHelp", R"x({"triggerCharacters":[","],"retriggerCharacters":[")"]})x"),
            reg("s", "textDocument/hover")}));
  c.update();
  // c1 and the two entries named "s"; r1 is already gone.
  ASSERT_EQ(c->registrations.size(), 3u);
  EXPECT_EQ(strings(c->capabilities.signature_triggers), std::vector<std::string>{","});
  EXPECT_EQ(strings(c->capabilities.signature_retriggers), std::vector<std::string>{")"});
  EXPECT_TRUE(c->capabilities.hover);
  c.from_server(unregistering("6", "s", "textDocument/signatureHelp"));
  c.update();
  ASSERT_EQ(c->registrations.size(), 2u);
  // Index 0 is still c1, so removing an entry keeps the order of the others.
  EXPECT_EQ(c->registrations[1].method, "textDocument/hover");
  EXPECT_EQ(strings(c->capabilities.signature_triggers), std::vector<std::string>{"("});
  EXPECT_TRUE(c->capabilities.hover);

  // Many registrations move the list: the trigger lists still read right.
  std::vector<std::string> many;
  for (int i = 0; i < 40; i++)
    many.push_back(reg("m" + std::to_string(i), "textDocument/completion",
                       R"({"triggerCharacters":["a-long-trigger-text-)" + std::to_string(i) + R"("]})"));
  c.from_server(registering("7", many));
  c.update();
  // All forty name the same method, and the last one registered decides the triggers.
  EXPECT_EQ(strings(c->capabilities.completion_triggers), std::vector<std::string>{"a-long-trigger-text-39"});

  // A lost server takes its registrations with it.
  lsp::lost_server(*c);
  EXPECT_TRUE(c->registrations.empty());
  // Hover came only from a registration, so it must go off together with the list.
  EXPECT_FALSE(c->capabilities.hover);
}

// token is raw JSON: R"("idx")" is a string and "7" a number. Entries keep that form, quotes
// included, so the number 7 and the string "7" would differ.
std::string progress(const std::string &token, const std::string &value) {
  return R"({"jsonrpc":"2.0","method":"$/progress","params":{"token":)" + token + R"(,"value":)" + value + "}}";
}

TEST(Progress, EntriesFromBeginToEnd) {
  Bare_Client c;
  run(c, "{}");
  c.from_server(progress(R"("idx")", R"({"kind":"begin","title":"Indexing","percentage":0})"));
  c.from_server(progress("7", R"({"kind":"begin","title":"Loading"})"));
  // A second begin for a live token replaces its entry in place: still two entries, with the new
  // title at index 0. The report for 8 has no entry to change and makes none.
  c.from_server(progress(R"("idx")", R"({"kind":"begin","title":"Indexing again"})"));
  c.from_server(progress("8", R"({"kind":"report","message":"never began"})"));
  c.update();
  ASSERT_EQ(c->progress.size(), 2u);
  EXPECT_EQ(c->progress[0].token, R"("idx")");
  EXPECT_EQ(c->progress[0].title, "Indexing again");
  EXPECT_EQ(c->progress[1].token, "7");
  EXPECT_EQ(c->progress[1].percentage, -1);  // no percentage given

  c.from_server(progress(R"("idx")", R"({"kind":"report","message":"3/10","percentage":30,"cancellable":true})"));
  // The empty message leaves "3/10" standing, while the percentage moves from 30 to 40. This
  // report does not mention cancellable, which turns the earlier true back to false.
  c.from_server(progress(R"("idx")", R"({"kind":"report","message":"","percentage":40})"));
  c.update();
  EXPECT_EQ(c->progress[0].message, "3/10");
  EXPECT_EQ(c->progress[0].percentage, 40);
  EXPECT_FALSE(c->progress[0].cancellable);

  c.from_server(progress(R"("idx")", R"({"kind":"end"})"));
  c.update();
  ASSERT_EQ(c->progress.size(), 1u);
  // The end of "idx" removed index 0, so the entry of token 7 moved down to it.
  EXPECT_EQ(c->progress[0].title, "Loading");
  lsp::lost_server(*c);
  EXPECT_TRUE(c->progress.empty());
}

}
