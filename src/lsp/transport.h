// The pipes, threads and framing between the editor and one language-server process. Messages
// are JSON-RPC bodies behind a "Content-Length" header. The writer thread frames queued messages,
// streaming a document's text straight out of its snapshot; the reader thread cuts frames out of
// the server's standard output and dispatches each (lsp::handle_body) on itself, turns standard
// error into log lines and reports the end of the server with a Closed message. The main thread
// only queues (transport_send, which never blocks) and at the end closes (transport_close).
//
// SIGPIPE is ignored process-wide once a transport starts (pipes have no switch of their own), so
// a write to a dead server fails with EPIPE; servers get the default disposition back when spawned.
#pragma once
#include "lsp/client.h"
#include "lsp/json.h"
#include "text/piece_tree.h"
#include "text/source.h"

#include <condition_variable>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lsp {

// A length above this is a lying server, not a message.
constexpr int64_t CONTENT_LENGTH_MAX = int64_t(256) << 20;
// Bytes without a header end that are still waited on.
constexpr int64_t HEADER_MAX = 8192;
// Queued bytes past which the server counts as gone: it has stopped reading.
constexpr int64_t OUTGOING_MAX = int64_t(64) << 20;

inline constexpr std::string_view MALFORMED_HEADER = "malformed message header from the server";

// One queued message. With has_text the body is head, a double quote, the JSON-escaped text of
// the snapshot, a double quote and tail; else head alone. The record holds one reference on the
// root and one on the storage.
struct Outgoing {
  std::pmr::string head;
  std::pmr::string tail;
  const text::Node *root = nullptr;
  text::Storage *storage = nullptr;
  int64_t version = 0;
  bool has_text = false;
};

// Takes a reference on root and storage.
Outgoing outgoing_with_text(std::pmr::memory_resource *allocator, std::string_view head, const text::Node *root,
                            text::Storage *storage, int64_t version, std::string_view tail);
void outgoing_free(std::pmr::memory_resource *allocator, Outgoing &record);

struct Transport {
  Client *client = nullptr;
  int stdin_fd = -1;  // non-blocking
  int stdout_fd = -1;
  int stderr_fd = -1;
  int pid = 0;  // leads its own process group; 0 or less: no process
  int wake_read = -1;
  int wake_write = -1;
  std::thread reader;
  std::thread writer;
  std::mutex mutex;  // outgoing, closing, overflowed, queued_bytes
  std::condition_variable condition;
  std::pmr::vector<Outgoing> outgoing;
  bool closing = false;
  bool overflowed = false;   // the server stopped reading; nothing more is written
  int64_t queued_bytes = 0;  // of the records queued or being written
  int64_t generation = 0;

  explicit Transport(Client *c) : client(c), outgoing(c->allocator) {}
};

// Makes the transport of a spawned server and starts its threads, the reader first. The three
// descriptors become the transport's (made non-blocking). Null when the wake pipe or a thread
// cannot be made; the descriptors are then closed and the process is left to the caller.
Transport *transport_start(Client *client, int stdin_fd, int stdout_fd, int stderr_fd, int pid, int64_t generation);
// Any thread; never blocks on the pipe. Owns the record from now on.
void transport_send(Transport *t, Outgoing record);
// Main thread. Kills the server's process group, stops both threads, frees everything and returns
// the server's exit status; -1 when it died by a signal, the wait failed, or there was none.
int transport_close(Transport *t);

void writer_main(Transport *t);
void reader_main(Transport *t);
bool write_all(Transport *t, std::string_view bytes);
void push_incoming(Transport *t, Incoming_Message message);

// Standard error: reads until EAGAIN, logging each line (trailing carriage returns dropped) as a
// Stderr entry; a line longer than the log keeps is logged in pieces. False at end of file.
bool drain_stderr(Client *client, int fd, std::span<char> read_buffer, std::pmr::string &line);

// Cutting frames out of the server's output, fed the bytes as they arrive.
struct Framer {
  std::pmr::string input;
  size_t consumed = 0;

  explicit Framer(std::pmr::memory_resource *allocator = std::pmr::get_default_resource()) : input(allocator) {}
};
enum class Frame_Status : uint8_t { Message, More, Malformed };
struct Frame {
  Frame_Status status;
  std::string_view body;  // of a Message: valid until the next feed or next_frame
};
// Appends bytes (compacting first when the consumed part is at least half the buffer).
void framer_feed(Framer &f, std::string_view bytes);
// The next complete message, or More (wait for bytes), or Malformed (stop reading).
Frame next_frame(Framer &f);

// What the reader parses a message in: the parsed values' memory, emptied after every message,
// and a copy of the body that the values' strings point into (it is parsed in place, and the body
// itself is kept as received for the log).
// The copy of a body longer than this is released after its message.
constexpr size_t PARSE_TEXT_KEPT = size_t(1) << 20;
struct Parse_Arena {
  rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator> values;
  std::string text;

  explicit Parse_Arena(size_t block) : values(block) {}
};

}
