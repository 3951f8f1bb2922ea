/*
 * Checks the path of bytes between the client and a language server. The framer tests feed bytes
 * by hand and compare the bodies and statuses that come out. The transport tests run a server
 * process over pipes and check what the reader puts into the client's queue and log, what the
 * writer sends, and how closing ends the process. Most drive the fake server with a JSON list of
 * steps; the last one talks to clangd and has to follow the protocol's order from initialize to
 * exit. Messages are taken from the queue only while a test waits, so a test waits before it looks
 * at them.
 */
#include "lsp/dispatch.h"
#include "lsp/transport.h"
#include "lsp_fixture.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using lsp_test::Server;

// The length counts the bytes of the body, not its characters, and an empty line ends the header.
// "abc" becomes "Content-Length: 3", two line ends and "abc".
std::string framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Feeds the stream in the given pieces, collecting bodies until the framer stops.
struct Cut {
  // `last` keeps the status that ended the latest round of reading, which tells a stream that
  // stopped between messages from a malformed one.
  std::vector<std::string> bodies;
  lsp::Frame_Status last = lsp::Frame_Status::More;
};
// After each piece all complete messages are taken before more is fed, since one piece may finish
// several of them or none. A malformed frame ends the run, and the pieces after it are not fed.
Cut cut(const std::vector<std::string> &pieces) {
  lsp::Framer f;
  Cut c;
  for (const std::string &p : pieces) {
    lsp::framer_feed(f, p);
    for (;;) {
      const lsp::Frame frame = lsp::next_frame(f);
      c.last = frame.status;
      if (frame.status != lsp::Frame_Status::Message)
        break;
      // The body is copied into a string of its own, so it does not depend on the framer's buffer
      // during later feeds.
      c.bodies.emplace_back(frame.body);
    }
    if (c.last == lsp::Frame_Status::Malformed)
      break;
  }
  return c;
}

TEST(Framer, MessagesJoinedOrSplitComeOutWholeInOrder) {
  // The bodies include an empty one, where one header directly follows another, and one far larger
  // than most pieces. In the raw string the \r\n are backslashes and letters, as they would stand
  // in JSON text, not real line ends.
  const std::vector<std::string> bodies = {R"({"id":1})", "", R"({"method":"x","params":"\r\n\r\n"})",
                                           std::string(70000, 'q')};
  std::string stream;
  for (const std::string &b : bodies) stream += framed(b);
  EXPECT_EQ(cut({stream}).bodies, bodies);
  // The fixed seed makes the random cuts the same on each run, so a failing round can be repeated.
  std::mt19937 random(74);
  for (int round = 0; round < 200; round++) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < stream.size();) {
      // Odd rounds cut pieces of 1 to 9 bytes, which split headers and even the line ends between
      // them; even rounds cut up to 30000 bytes, which can join several small messages. The last
      // piece may be shorter than n, as substr stops at the end of the stream.
      const size_t n = std::uniform_int_distribution<size_t>(1, round % 2 ? 9 : 30000)(random);
      pieces.push_back(stream.substr(at, n));
      at += n;
    }
    const Cut c = cut(pieces);
    ASSERT_EQ(c.bodies, bodies) << "round " << round;
    // Once all is consumed the framer asks for more, which shows that it neither kept a finished
    // message back nor took the end of one for an error.
    EXPECT_EQ(c.last, lsp::Frame_Status::More);
  }
}

// Three bytes follow each header, so the length decides the outcome: 3 gives "abc", 2 gives "ab",
// and 4 has to wait for another byte. When the length is given twice the later one counts, and a
// bad later one spoils a good earlier one.
TEST(Framer, Headers) {
  struct Case {
    std::string header;  // before the body "abc"
    lsp::Frame_Status status;
    std::string body;
  } cases[] = {
      {"Content-Length: 3\r\n\r\n", lsp::Frame_Status::Message, "abc"},
      {"content-length: 3\r\n\r\n", lsp::Frame_Status::Message, "abc"},
      {"CONTENT-LENGTH:3\r\n\r\n", lsp::Frame_Status::Message, "abc"},
      {"  Content-Length  :  3  \r\n\r\n", lsp::Frame_Status::Message, "abc"},
      {"Content-Length: 3\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n",
       lsp::Frame_Status::Message, "abc"},
      {"Content-Type: x\r\nContent-Length: 3\r\n\r\n", lsp::Frame_Status::Message, "abc"},
      {"Content-Length: 9\r\nContent-Length: 2\r\n\r\n", lsp::Frame_Status::Message, "ab"},
      {"Content-Length: 0\r\n\r\n", lsp::Frame_Status::Message, ""},
      {"Content-Length: 4\r\n\r\n", lsp::Frame_Status::More, ""},
      // A length up to the bound waits for its bytes; past it the server is lying.
      {"Content-Length: 268435456\r\n\r\n", lsp::Frame_Status::More, ""},
      {"Content-Length: 268435457\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length: 9223372036854775807\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length: 99999999999999999999\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length: -1\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length: 3x\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length: 0x3\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length: \r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length 3\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length: 3\r\nbogus\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Type: x\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"\r\n\r\n", lsp::Frame_Status::Malformed, ""},
      {"Content-Length: 9\r\nContent-Length: x\r\n\r\n", lsp::Frame_Status::Malformed, ""},
  };
  for (const Case &c : cases) {
    // Each case needs a new framer, because some leave bytes behind, such as the "c" after a body
    // of two bytes.
    lsp::Framer f;
    lsp::framer_feed(f, c.header + "abc");
    const lsp::Frame frame = lsp::next_frame(f);
    EXPECT_EQ(frame.status, c.status) << c.header;
    // The body is compared for the other statuses as well: it is empty unless a whole message came
    // out.
    EXPECT_EQ(frame.body, c.body) << c.header;
  }
}

TEST(Framer, HeaderWithoutItsEnd) {
  // 8192 bytes without the end of a header may still become one, so the framer waits; one byte
  // more is malformed. Without such a limit a server that never ends its header would make the
  // buffer grow forever.
  for (size_t n : {size_t(8192), size_t(8193)}) {
    lsp::Framer f;
    lsp::framer_feed(f, std::string(n, 'h'));
    EXPECT_EQ(lsp::next_frame(f).status, n == 8192 ? lsp::Frame_Status::More : lsp::Frame_Status::Malformed) << n;
  }
  // Bytes already framed do not count towards the bound.
  lsp::Framer f;
  // More than 28000 bytes are buffered at once, but after the first message is taken only the 8000
  // unfinished ones count, which is below 8192.
  lsp::framer_feed(f, framed(std::string(20000, 'b')) + std::string(8000, 'h'));
  EXPECT_EQ(lsp::next_frame(f).status, lsp::Frame_Status::Message);
  EXPECT_EQ(lsp::next_frame(f).status, lsp::Frame_Status::More);
}

// One step for the fake server that writes a framed body. The bytes travel as hex, so line ends,
// quotes and invalid JSON need no escaping inside the scenario.
std::string frame_step(std::string_view body) { return R"({"out_hex":")" + lsp_test::hex(framed(body)) + R"("})"; }

// The read step holds the server after it has written "a", a line end and an unfinished "b". That
// gives the test a moment in which only "a" may be in the log, without its carriage return.
TEST(Transport, StandardErrorLinesAndTheUnfinishedLastOne) {
  Server s;
  ASSERT_TRUE(s.start(R"([{"err":"a\r\nb"},{"read":1},{"exit":0}])"));
  ASSERT_TRUE(Server::poll_for("the first line", [&] { return !s.log_texts(lsp::Log_Kind::Stderr).empty(); }));
  EXPECT_EQ(s.log_texts(lsp::Log_Kind::Stderr), std::vector<std::string>{"a"});
  EXPECT_FALSE(s.closed());
  // Any message will do here: it lets the server pass its read step and exit, which closes
  // standard error.
  lsp::transport_send(s.transport, lsp::Outgoing{std::pmr::string("{}"), {}, nullptr, nullptr, 0, false});
  ASSERT_TRUE(s.wait_closed());
  // The end of the stream completes the last line, so "b" is logged although no line end followed
  // it. It has to be there by the time the reader reports the end.
  EXPECT_EQ(s.log_texts(lsp::Log_Kind::Stderr), (std::vector<std::string>{"a", "b"}));
  // An empty error marks an ordinary end, and `generation` is the value given to `spawn_server`, 1
  // by default.
  EXPECT_EQ(s.received.back().error, "");
  EXPECT_EQ(s.received.back().generation, 1);
  EXPECT_EQ(s.close(), 0);
}

// A line is logged in pieces of at most 4096 bytes: 10000 gives 4096, 4096 and 1808. The server
// exits without a line end, so the last piece also depends on the end of the stream.
TEST(Transport, LongStandardErrorLineIsLoggedInPieces) {
  Server s;
  ASSERT_TRUE(s.start(R"([{"err":")" + std::string(10000, 'e') + R"("},{"exit":0}])"));
  ASSERT_TRUE(s.wait_closed());
  const std::vector<std::string> lines = s.log_texts(lsp::Log_Kind::Stderr);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 4096u);
  EXPECT_EQ(lines[1].size(), 4096u);
  EXPECT_EQ(lines[2].size(), 10000u - 8192u);
}

TEST(Transport, MessagesCompleteAtExitAreDispatchedBeforeClosed) {
  Server s;
  // The server writes this note twice with invalid JSON between them. The second note must still
  // arrive, so a bad body may not end the reader: only a bad header does that, because then the
  // start of the next frame is unknown.
  const std::string note = R"({"method":"window/logMessage","params":{"type":3,"message":"bye"}})";
  // Two frames in one write, then a frame cut short by the exit.
  ASSERT_TRUE(s.start(R"([{"out_hex":")" +
                      lsp_test::hex(framed(note) + framed("not json") + framed(note) + "Content-Length: 50\r\n\r\n{") +
                      R"("},{"exit":3}])"));
  ASSERT_TRUE(s.wait_closed());
  ASSERT_EQ(s.received.size(), 3u);
  EXPECT_EQ(s.received[0].kind, lsp::Incoming_Kind::Server_Message);
  EXPECT_EQ(s.received[1].kind, lsp::Incoming_Kind::Server_Message);
  // The end comes after both messages, so the client does not lose what the server said last. The
  // frame cut short is dropped and does not count as an error.
  EXPECT_EQ(s.received[2].kind, lsp::Incoming_Kind::Closed);
  EXPECT_EQ(s.received[2].error, "");
  // One entry is expected, for the invalid JSON, so the cut frame leaves no trace in the log. The
  // entries go back to the same memory resource that they were taken from.
  auto entries = lsp::log_entries(s.client.log, 0, std::pmr::get_default_resource());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].note, "invalid JSON from the server");
  EXPECT_EQ(entries[0].text, "not json");
  lsp::log_entries_destroy(entries, std::pmr::get_default_resource());
  EXPECT_EQ(s.close(), 3);
}

TEST(Transport, MalformedHeaderEndsTheReader) {
  // The four ways to fail are a length that is no number, a header without a length, too many
  // bytes without an end, and a length above the bound.
  for (const std::string &bytes : {std::string("Content-Length: x\r\n\r\n"), std::string("\r\n\r\n"),
                                   std::string(8193, 'h'), std::string("Content-Length: 999999999\r\n\r\n")}) {
    Server s;
    // The steps are a good message, the bad bytes and another good message. The opening bracket is
    // inserted in front of the first step to make the JSON list.
    ASSERT_TRUE(s.start(frame_step(R"({"method":"a"})").insert(0, "[") + R"(,{"out_hex":")" + lsp_test::hex(bytes) +
                        R"("},)" + frame_step(R"({"method":"b"})") + "]"));
    ASSERT_TRUE(s.wait_closed());
    // Two entries, message "a" and the end, show that "b" was not read: after a bad header there
    // is no reliable place to go on from.
    ASSERT_EQ(s.received.size(), 2u) << bytes.substr(0, 40);
    EXPECT_EQ(s.received[0].kind, lsp::Incoming_Kind::Server_Message);
    EXPECT_EQ(s.received[1].error, lsp::MALFORMED_HEADER);
    // The transport leaves the process to the client: it still runs until closed.
    EXPECT_EQ(lsp_test::live_in_group(s.transport->pid), 1);
    EXPECT_EQ(s.close(), -1);
  }
}

// The frames the fake server recorded.
std::vector<std::pair<std::string, std::string>> recorded(const std::string &path) {
  // The record holds one JSON object to a line, in the order in which the server read the frames.
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    lsp_test::Parsed p(line);
    // Both values are copied into strings, because the parsed line goes away at the end of each
    // round.
    out.emplace_back(std::string(lsp::json_string(lsp::get(p.value(), "headers"))),
                     std::string(lsp::json_string(lsp::get(p.value(), "body_hex"))));
  }
  return out;
}

// Takes two digits for each byte, so "7b7d" gives "{}". A single digit left at the end is ignored,
// and a pair that does not start with a hex digit makes stoi throw.
std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(Transport, DocumentTextIsStreamedEscaped) {
  // The first lines hold what escaping can get wrong: quotes, a backslash, control characters with
  // and without a short escape, a slash, and characters of two and four bytes in UTF-8.
  std::string text = "int main() {\n\treturn \"\\\";\r\n}\x01\x1f\x7f/é 😀\n";
  // These lines add more than 70000 bytes, which is above the 64 KiB that a Linux pipe holds by
  // default, so the message cannot go out in a single write.
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + " \"quoted\" \\ tab\t\n";
  lsp_test::Doc doc(text);
  Server s;
  ASSERT_TRUE(s.start(R"([{"read":2},{"exit":0}])"));
  lsp::transport_send(s.transport,
                      lsp::Outgoing{std::pmr::string(R"({"method":"ping"})"), {}, nullptr, nullptr, 0, false});
  // The head stops where the value of "text" begins. The transport adds the quoted and escaped
  // document there, and "}}}" closes the document object, the params and the message.
  const std::string head =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.c","version":1,"text":)";
  lsp::transport_send(s.transport,
                      lsp::outgoing_with_text(s.client.allocator, head, doc.root(), doc.b->storage, 1, "}}}"));
  // The record is read only after the server has taken both frames and exited, so it is complete.
  ASSERT_TRUE(s.wait_closed());
  EXPECT_EQ(s.close(), 0);
  const auto frames = recorded(s.record_path);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(unhex(frames[0].second), R"({"method":"ping"})");
  const std::string body = unhex(frames[1].second);
  // The header comes before the text and has to give the length of the escaped body, which is
  // larger than the document, since every quote, backslash and line end takes more than one byte
  // in JSON.
  EXPECT_EQ(frames[1].first, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // The same escaping done in one go serves as the reference, so streaming may not change the
  // result where pieces of the document meet.
  lsp::Json_Buffer escaped;
  lsp::write_json_string(escaped, text);
  EXPECT_EQ(body, head + std::string(escaped) + "}}}");
  // python3 reads the text back to the document's bytes.
  const lsp_test::Run r = lsp_test::run(
      "python3 -c 'import json,sys; f=[json.loads(l) for l in open(sys.argv[1])][1];"
      " d=json.loads(bytes.fromhex(f[\"body_hex\"])); "
      "sys.stdout.write(d[\"params\"][\"textDocument\"][\"text\"].encode().hex())' " +
      s.record_path);
  EXPECT_EQ(r.status, 0);
  // Comparing hex keeps the check on bytes, so the terminal encoding of python3 plays no part.
  EXPECT_EQ(r.out, lsp_test::hex(text));
}

TEST(Transport, ClosingAServerThatIgnoresItsInput) {
  Server s;
  ASSERT_TRUE(s.start(R"([{"sleep":1000}])"));
  // The pid is noted first because `close` clears the transport pointer. It is also the group's
  // id, since the server was started as the leader of its own group.
  const int pid = s.transport->pid;
  // Eight messages of 1 MiB go to a server that reads nothing, so the pipe is full and most of the
  // data is still queued when the close begins. Closing may not wait for it to be written.
  const std::string big(1 << 20, 'x');
  for (int i = 0; i < 8; i++)
    lsp::transport_send(s.transport, lsp::Outgoing{std::pmr::string(big), {}, nullptr, nullptr, 0, false});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.close(), -1);  // killed
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(Server::poll_for("the group to end", [&] { return lsp_test::live_in_group(pid) == 0; }));
  EXPECT_FALSE(s.closed());  // closing reports nothing
}

TEST(Transport, ClosingAServerWhoseChildHoldsThePipes) {
  Server s;
  ASSERT_TRUE(s.start(R"([{"fork":true},{"err":"forked\n"},{"sleep":1000}])"));
  // The forked child inherits the pipes, so they stay open when the server alone dies, and a close
  // that waited for the end of the streams would hang. The whole group has to be ended.
  const int pid = s.transport->pid;
  // Closing starts only when both the server and its child are seen in the group; earlier the test
  // could miss the child.
  ASSERT_TRUE(Server::poll_for("the fork", [&] { return lsp_test::live_in_group(pid) == 2; }));
  const auto start = std::chrono::steady_clock::now();
  s.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(Server::poll_for("the group to end", [&] { return lsp_test::live_in_group(pid) == 0; }));
}

TEST(Transport, SendingNeverWaitsForTheServer) {
  Server s;
  ASSERT_TRUE(s.start(R"([{"sleep":1000}])"));
  const std::string body(1000, 'm');
  // The slowest single send is kept instead of the total, because one blocked call would be lost
  // in the average of 10000. Together they carry 10 million bytes, far more than the pipe takes.
  auto slowest = std::chrono::steady_clock::duration::zero();
  for (int i = 0; i < 10000; i++) {
    const auto start = std::chrono::steady_clock::now();
    lsp::transport_send(s.transport, lsp::Outgoing{std::pmr::string(body), {}, nullptr, nullptr, 0, false});
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
  }
  // A send that waited on the full pipe would never return; this only tells that from a slow one.
  EXPECT_LT(slowest, std::chrono::seconds(1));
  EXPECT_FALSE(s.closed());
  s.close();
}

TEST(Transport, AServerThatStopsReadingIsClosedPastTheQueueBound) {
  Server s;
  ASSERT_TRUE(s.start(R"([{"sleep":1000}])"));
  // Ten messages with 8 MiB of text make 80 MiB. The head and tail are one byte each, so the bound
  // can only be passed if the document text waiting to be streamed is counted as well.
  lsp_test::Doc doc(std::string(8 << 20, 'd'));
  for (int i = 0; i < 10; i++)
    lsp::transport_send(s.transport,
                        lsp::outgoing_with_text(s.client.allocator, "{", doc.root(), doc.b->storage, i, "}"));
  ASSERT_TRUE(s.wait_closed());
  // The log must hold a single entry of this kind, so sends made after the bound was passed do not
  // repeat it.
  const std::vector<std::string> info = s.log_texts(lsp::Log_Kind::Info);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(info[0].find("stopped reading"), std::string::npos);
  EXPECT_EQ(s.close(), -1);
}

TEST(Transport, WritesToADeadServerFail) {
  Server s;
  ASSERT_TRUE(s.start(R"([{"exit":5}])"));
  ASSERT_TRUE(s.wait_closed());
  // The pipe has no reader by now, and a write to such a pipe raises SIGPIPE, which by default
  // would kill the test process itself. The sends have to fail quietly, and `close` still returns
  // the server's own exit status, 5.
  for (int i = 0; i < 100; i++)
    lsp::transport_send(s.transport, lsp::Outgoing{std::pmr::string(70000, 'z'), {}, nullptr, nullptr, 0, false});
  EXPECT_EQ(s.close(), 5);
}

// clangd answers raw requests through the transport; what it prints on standard error is logged.
TEST(Transport, RealClangd) {
  Server s;
  // The transport is set directly instead of through `start`, so no scenario path is stored and
  // the destructor has no files to remove.
  s.transport = lsp_test::spawn_server(&s.client, {"clangd", "--log=info"});
  ASSERT_TRUE(s.transport) << "clangd did not start (tools/bootstrap installs it)";
  // Sends a request the way the client does. The pending entry goes in before the message, under
  // its lock, because the reply may be read on another thread before the send returns, and the
  // reader needs the entry to know what kind of result to expect.
  auto request = [&](lsp::Request_Id id, lsp::Request_Kind kind, const std::string &params) {
    lsp::Pending_Request p;
    p.kind = uint8_t(kind);
    p.sent_at = lsp::monotonic_raw_ns();
    p.uri = "file:///tmp/orvex-lsp-clangd.c";
    {
      std::lock_guard lock(s.client.pending_lock);
      s.client.pending.emplace(id, std::move(p));
    }
    // The method name is looked up by the number of the kind, so the table and the enumeration
    // must keep the same order.
    const std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
                             std::string(lsp::METHODS[size_t(kind)]) + R"(","params":)" + params + "}";
    lsp::transport_send(s.transport, lsp::Outgoing{std::pmr::string(body), {}, nullptr, nullptr, 0, false});
  };
  // A notification has no id and gets no reply, so nothing is added to the pending requests.
  auto notify = [&](const std::string &method, const std::string &params) {
    lsp::transport_send(s.transport, lsp::Outgoing{std::pmr::string(R"({"jsonrpc":"2.0","method":")" + method +
                                                                    R"(","params":)" + params + "}"),
                                                   {},
                                                   nullptr,
                                                   nullptr,
                                                   0,
                                                   false});
  };
  // Searches all messages received so far, so replies may come in another order than their
  // requests. The result is null on a time-out or if the server ends first. It still belongs to
  // `received`, which frees it with the fixture.
  auto reply_to = [&](lsp::Request_Id id) -> lsp::Response * {
    lsp::Response *found = nullptr;
    s.wait_for("the reply " + std::to_string(id), [&] {
      for (lsp::Incoming_Message &m : s.received)
        if (m.kind == lsp::Incoming_Kind::Reply && m.response->id == id)
          found = m.response;
      return found != nullptr || s.closed();
    });
    return found;
  };
  request(1, lsp::Request_Kind::Initialize, R"({"processId":null,"rootUri":null,"capabilities":{}})");
  lsp::Response *init = reply_to(1);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->error, 0);
  // The result is a variant, and the alternative it holds follows from the kind in the pending
  // entry; `uri` below comes from that entry too, as an initialize reply carries none.
  auto *caps = std::get_if<lsp::Server_Capabilities>(&init->result);
  ASSERT_TRUE(caps);
  EXPECT_TRUE(caps->hover);
  EXPECT_TRUE(caps->completion);
  EXPECT_EQ(init->uri, "file:///tmp/orvex-lsp-clangd.c");
  notify("initialized", "{}");
  lsp_test::Doc doc("int twice(int x) { return 2 * x; }\nint main(void) { return twice(3); }\n");
  notify("textDocument/didOpen", "x");  // not JSON to clangd: it answers nothing and goes on
  lsp::transport_send(
      s.transport,
      lsp::outgoing_with_text(
          s.client.allocator,
          R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///tmp/orvex-lsp-clangd.c","languageId":"c","version":1,"text":)",
          doc.root(), doc.b->storage, 1, "}}}"));
  request(2, lsp::Request_Kind::Hover,
          R"({"textDocument":{"uri":"file:///tmp/orvex-lsp-clangd.c"},"position":{"line":1,"character":25}})");
  request(3, lsp::Request_Kind::Definition,
          R"({"textDocument":{"uri":"file:///tmp/orvex-lsp-clangd.c"},"position":{"line":1,"character":25}})");
  // This file was never opened, so the server has to answer with an error, which must reach the
  // client as a reply and not be dropped.
  request(4, lsp::Request_Kind::Hover,
          R"({"textDocument":{"uri":"file:///nowhere.c"},"position":{"line":0,"character":0}})");
  lsp::Response *hover = reply_to(2);
  ASSERT_TRUE(hover);
  auto *h = std::get_if<lsp::Hover>(&hover->result);
  ASSERT_TRUE(h);
  EXPECT_NE(h->contents.value.find("twice"), std::string_view::npos) << h->contents.value;
  lsp::Response *def = reply_to(3);
  ASSERT_TRUE(def);
  auto *locations = std::get_if<lsp::Locations>(&def->result);
  ASSERT_TRUE(locations);
  ASSERT_EQ(locations->items.size(), 1);
  EXPECT_EQ(locations->items[0].range.start.line, 0);
  EXPECT_EQ(locations->items[0].range.start.character, 4);
  lsp::Response *missing = reply_to(4);
  ASSERT_TRUE(missing);
  // `error` only says that the request failed; the server's own code is kept separately.
  EXPECT_EQ(missing->error, 1);
  EXPECT_NE(missing->error_code, 0);
  // The protocol wants shutdown answered before exit is sent. A server told to exit without it
  // reports failure, and the exit status 0 at the end relies on this order.
  request(5, lsp::Request_Kind::Shutdown, "null");
  lsp::Response *down = reply_to(5);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->error, 0);
  EXPECT_EQ(down->result.index(), 0u);  // null
  notify("exit", "null");
  ASSERT_TRUE(s.wait_closed());
  EXPECT_EQ(s.received.back().error, "");
  const std::vector<std::string> lines = s.log_texts(lsp::Log_Kind::Stderr);
  bool named = false;
  for (const std::string &l : lines) named = named || l.find("clangd version") != std::string::npos;
  EXPECT_TRUE(named) << lines.size() << " standard-error lines";
  // Each log entry is one line, so what clangd prints in a burst must have been split and its line
  // ends removed.
  for (const std::string &l : lines) EXPECT_EQ(l.find('\n'), std::string::npos);
  EXPECT_EQ(s.close(), 0);
}

}
