// Reading a server's messages: lsp::handle_body over recorded bodies (a clangd completion reply
// for "std::" with no limit on results, a workspace/symbol reply of the same clangd, a 5 MB
// publishDiagnostics) alone and beside RapidJSON's Document::Parse in the same iteration with the
// ratio, RapidJSON alone and simdjson on the same bodies;
// the reader thread over 1 GiB of small frames through a real pipe beside cat of the same bytes
// through a pipe; and the writer streaming an 8 MiB didOpen out of a snapshot.
#include "clangd_pipe.h"
#include "lsp/dispatch.h"
#include "lsp/transport.h"
#include "text/buffer.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// An empty completion or symbols string means clangd did not start or gave no reply, and
// benchmarks test for that before they use a body. The diagnostics are built locally, so they are
// there even without clangd.
struct Recorded {
  std::string completion, symbols, diagnostics;
};

// Asks clangd once per run; the diagnostics are made up to 5 MB.
const Recorded &recorded() {
  // Built on the first call and kept for the run, so every benchmark reads the same bytes and
  // clangd is started at most once.
  static const Recorded r = [] {
    Recorded out;
    int to = -1, from = -1;
    const pid_t pid = bench::spawn_piped({"clangd", "--limit-results=0", "--background-index=false"}, to, from);
    if (pid > 0) {
      const std::string uri = "file:///tmp/orvex-bench-std.cpp";
      // The text is pasted as it stands into a JSON string below, so its line feeds are already
      // written as JSON escapes.
      const std::string source =
          "#include <vector>\\n#include <string>\\n#include <map>\\n#include <algorithm>\\n"
          "#include <memory>\\nint main() { std:: }\\n";
      bench::send_frame(
          to,
          R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}})");
      lsp::Framer f;
      // The protocol lets a client send nothing further until initialize has been answered, so
      // this waits for reply 1 before going on.
      bench::reply_body(from, f, 1);
      bench::send_frame(to, R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
      bench::send_frame(to, R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" +
                                uri + R"(","languageId":"cpp","version":1,"text":")" + source + R"("}}})");
      // Diagnostics come once the headers are read: only then does completion see the library.
      bench::reply_body(from, f, 0);
      bench::send_frame(
          to, R"({"jsonrpc":"2.0","id":2,"method":"textDocument/completion","params":{"textDocument":{"uri":")" + uri +
                  R"("},"position":{"line":5,"character":18}}})");
      out.completion = bench::reply_body(from, f, 2);
      bench::send_frame(to, R"({"jsonrpc":"2.0","id":3,"method":"workspace/symbol","params":{"query":"a"}})");
      out.symbols = bench::reply_body(from, f, 3);
      close(to), close(from);
      // There is no shutdown exchange. The kill keeps waitpid from waiting on a server that is
      // still busy, and waitpid reaps the process.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::string d =
        R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///big.cpp","version":3,"diagnostics":[)";
    // The size is tested between whole entries, so the body ends a little above 5,000,000 bytes
    // and never inside an entry. The index goes into the range and the message, which makes each
    // entry different.
    for (int i = 0; d.size() < 5'000'000; i++) {
      if (i)
        d += ',';
      const std::string line = std::to_string(i);
      d +=
          R"({"range":{"start":{"line":)" + line + R"(,"character":4},"end":{"line":)" + line +
          R"(,"character":17}},"severity":1,"code":"undeclared_var_use","source":"clang","message":"use of undeclared identifier 'value_)" +
          line +
          R"('","relatedInformation":[{"location":{"uri":"file:///big.h","range":{"start":{"line":1,"character":0},"end":{"line":1,"character":5}}},"message":"declared here"}]})";
    }
    d += "]}}";
    out.diagnostics = std::move(d);
    return out;
  }();
  return r;
}

// Takes the benchmark's argument, 0 to 2. The first call pays for the whole clangd session, so
// callers fetch the body before their timed loop.
const std::string &body_of(int which) {
  const Recorded &r = recorded();
  return which == 0 ? r.completion : which == 1 ? r.symbols : r.diagnostics;
}
const char *name_of(int which) {
  return which == 0 ? "completion" : which == 1 ? "workspace_symbol" : "diagnostics_5MB";
}

void BM_handle_body(benchmark::State &state) {
  const std::string &body = body_of(int(state.range(0)));
  if (body.empty()) {
    state.SkipWithError("clangd gave no reply");
    return;
  }
  lsp::Client client;
  lsp::log_init(client.log, 0, client.allocator);
  lsp::Transport transport(&client);
  lsp::Parse_Arena arena(1 << 20);
  // The diagnostics share the second kind, but it has no bearing on them: they are a notification
  // without an id, so no pending entry answers to them.
  const lsp::Request_Kind kind =
      state.range(0) == 0 ? lsp::Request_Kind::Completion : lsp::Request_Kind::Workspace_Symbol;
  for (auto _ : state) {
    // The key must be the id in the recorded reply: argument 0 gives 2 for completion, and 1 gives
    // 3 for workspace/symbol, as sent in recorded().
    client.pending.emplace(int64_t(state.range(0) + 2), lsp::Pending_Request{uint8_t(kind), 0, false, {}, 0, {}});
    lsp::handle_body(&transport, body, arena);
    // Nothing else drains this client, so the results are destroyed here and the list emptied
    // before the next pass. That cost is part of the measured time.
    for (lsp::Incoming_Message &m : client.incoming) lsp::response_destroy(m.response), lsp::message_destroy(m.message);
    client.incoming.clear();
  }
  state.SetLabel(name_of(int(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// The figure of the three bodies: the reader beside RapidJSON in the same iteration.
void BM_reader_beside_rapidjson(benchmark::State &state) {
  const int which = int(state.range(0));
  const std::string &body = body_of(which);
  if (body.empty()) {
    state.SkipWithError("clangd gave no reply");
    return;
  }
  state.SetLabel(name_of(which));
  bench::read_beside_rapidjson(
      state, body, which == 0 ? lsp::Request_Kind::Completion : lsp::Request_Kind::Workspace_Symbol, which + 2);
}

void BM_rapidjson_parse(benchmark::State &state) {
  const std::string &body = body_of(int(state.range(0)));
  rapidjson::MemoryPoolAllocator<> arena(1 << 20);
  for (auto _ : state) {
    {
      // The inner scope ends the document before the arena that holds its values is cleared.
      rapidjson::Document doc(&arena);
      doc.Parse(body.data(), body.size());
      benchmark::DoNotOptimize(doc.IsObject());
    }
    arena.Clear();
  }
  state.SetLabel(name_of(int(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_simdjson_parse(benchmark::State &state) {
  // simdjson may read past the end of its input, so it needs a padded copy. The copy is made once,
  // outside the timed loop.
  const simdjson::padded_string body(body_of(int(state.range(0))));
  // One parser serves all passes and reuses its buffers. Each parse overwrites the previous
  // document.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto doc = parser.parse(body);
    benchmark::DoNotOptimize(doc.error());
  }
  state.SetLabel(name_of(int(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

constexpr int64_t STREAM_BYTES = int64_t(1) << 30;

// Small frames, the way a chatty server sends them, repeated to a 1 MiB block.
const std::string &small_frame() {
  static const std::string body =
      R"({"jsonrpc":"2.0","id":123456,"result":{"contents":{"kind":"plaintext","value":"int x"}}})";
  // Content-Length counts the body alone: 88 bytes here, after a 22-byte header, for a frame of
  // 110.
  static const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return frame;
}
int64_t frame_size() { return int64_t(small_frame().size()); }

// Holds whole frames only, so blocks can follow one another without a broken frame at the seam:
// 9,532 frames of 110 bytes make 1,048,520 bytes, 56 short of 1 MiB.
const std::string &frame_block() {
  static const std::string block = [] {
    const std::string &frame = small_frame();
    std::string b;
    while (b.size() + frame.size() <= (size_t(1) << 20)) b += frame;
    return b;
  }();
  return block;
}

void write_stream(int fd) {
  const std::string &block = frame_block();
  for (int64_t sent = 0; sent < STREAM_BYTES; sent += int64_t(block.size()))
    for (size_t at = 0; at < block.size();) {
      // A pipe may take only part of the bytes, so the loop goes on from where the last write
      // stopped. A failed write ends the stream early, without a report.
      const ssize_t n = write(fd, block.data() + at, block.size() - at);
      if (n <= 0)
        return;
      at += size_t(n);
    }
}

// What write_stream sends in full: it finishes the block in which it passes 1 GiB, so the size is
// rounded up to whole blocks. With 1,048,520-byte blocks that is 1,025 blocks, or 1,074,733,000
// bytes.
int64_t stream_bytes() {
  const int64_t block = int64_t(frame_block().size());
  return (STREAM_BYTES + block - 1) / block * block;
}

// Lets the benchmark thread sleep until the client's wake callback runs. It carries no flag of its
// own: the waiter looks at client.incoming instead.
struct Closed_Wait {
  std::mutex mutex;
  std::condition_variable condition;
  static void wake(void *data) {
    auto *w = static_cast<Closed_Wait *>(data);
    { std::lock_guard lock(w->mutex); }
    // The mutex was taken and dropped first because the waiter holds it from its check until it
    // sleeps. Without that, a notification could fall between the two and be lost.
    w->condition.notify_all();
  }
};

void BM_reader_pipe(benchmark::State &state) {
  for (auto _ : state) {
    lsp::Client client;
    Closed_Wait closed;
    // Set before the transport starts, so that its threads never run without the callback.
    client.wake = &Closed_Wait::wake;
    client.wake_data = &closed;
    lsp::log_init(client.log, 0, client.allocator);
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) || pipe2(in, O_CLOEXEC)) {
      state.SkipWithError("no pipe");
      return;
    }
    // The transport writes to in[1] and reads from out[0]. The benchmark keeps the opposite ends
    // and closes only those.
    lsp::Transport *t = lsp::transport_start(&client, in[1], out[0], -1, 0, 1);
    std::thread server([fd = out[1]] {
      write_stream(fd);
      close(fd);
    });
    {
      std::unique_lock lock(closed.mutex);
      // This takes incoming_lock while holding closed.mutex, and wake takes closed.mutex, so
      // calling wake with incoming_lock held could deadlock.
      closed.condition.wait(lock, [&] {
        std::lock_guard in_lock(client.incoming_lock);
        return !client.incoming.empty();
      });
    }
    server.join();
    // The read end in[0] stays open until the transport is closed, so a late write by it does not
    // hit a broken pipe.
    lsp::transport_close(t);
    close(in[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * stream_bytes());
  state.SetItemsProcessed(int64_t(state.iterations()) * stream_bytes() / frame_size());
}

void BM_cat_pipe(benchmark::State &state) {
  for (auto _ : state) {
    int to = -1, from = -1;
    const pid_t pid = bench::spawn_piped({"cat"}, to, from);
    // The output must be drained while the input is written. Otherwise cat would block on a full
    // output pipe, stop reading, and block write_stream in turn.
    std::thread drain([fd = from] {
      std::vector<char> chunk(1 << 16);
      while (read(fd, chunk.data(), chunk.size()) > 0) {}
    });
    write_stream(to);
    // Gives cat its end of file. It then exits, which ends the drain thread's read loop and lets
    // the join return.
    close(to);
    drain.join();
    close(from);
    waitpid(pid, nullptr, 0);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * stream_bytes());
}

// An 8 MiB document as a didOpen: the sending thread only takes references; the writer escapes
// the snapshot's pieces straight into its body buffer and writes it to a pipe drained elsewhere.
void BM_writer_did_open_8MiB(benchmark::State &state) {
  // Each 32-byte line holds five characters that JSON must escape: three quotes, a backslash and a
  // line feed.
  std::string source;
  while (source.size() < (size_t(8) << 20)) source += "  if (a[i] == '\"') return \"\\t\";\n";
  source.resize(size_t(8) << 20);
  text::Buffer *doc = text::buffer_from_string(source);
  lsp::Json_Buffer escaped;
  // This copy serves only to learn the escaped length, quotes included, for the frame size below.
  lsp::write_json_string(escaped, source);
  const std::string head =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.cpp","languageId":"cpp","version":1,"text":)";
  const std::string tail = "}}}";
  const size_t body = head.size() + escaped.size() + tail.size();
  // Must match what the writer sends to the byte, since the loop below waits for this many. A body
  // of 100 bytes would make 20 header bytes, 3 digits and 100, so 123.
  const int64_t frame = int64_t(body + std::string("Content-Length: \r\n\r\n").size() + std::to_string(body).size());
  lsp::Client client;
  lsp::log_init(client.log, 0, client.allocator);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) {
    state.SkipWithError("no pipe");
    return;
  }
  lsp::Transport *t = lsp::transport_start(&client, in[1], out[0], -1, 0, 1);
  std::atomic<int64_t> received{0};
  std::thread drain([&, fd = in[0]] {
    std::vector<char> chunk(1 << 16);
    for (ssize_t n; (n = read(fd, chunk.data(), chunk.size())) > 0;) received += n;
  });
  int64_t sent = 0;
  double send_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    lsp::transport_send(t, lsp::outgoing_with_text(client.allocator, head, doc->root, doc->storage, 1, tail));
    // Covers only the handover on this thread. The iteration itself lasts until the drain thread
    // has received the whole frame, so documents never queue up.
    send_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sent += frame;
    while (received.load() < sent) std::this_thread::yield();
  }
  state.counters["send_us"] = benchmark::Counter(send_seconds * 1e6 / double(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * frame);
  // The order matters: the drain thread leaves its loop only when the pipe's write end is closed,
  // so the transport goes before the join. The buffer goes last, since the transport was given its
  // root and storage.
  lsp::transport_close(t);
  drain.join();
  close(in[0]), close(out[1]);
  text::buffer_destroy(doc);
}

BENCHMARK(BM_handle_body)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reader_beside_rapidjson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_simdjson_parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// Other threads do the work in these: wall-clock time.
BENCHMARK(BM_reader_pipe)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cat_pipe)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_writer_did_open_8MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}
