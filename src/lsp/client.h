// The parts of a language-server client that its transport's reader and writer threads reach,
// each under its own lock: the message log, the pending requests and the incoming queue. The
// client's main-thread state (states, documents, registrations, replies waiting to be taken) is
// kept beside these by the client itself.
#pragma once
#include "lsp/edits.h"
#include "lsp/log.h"

#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace lsp {

using Request_Id = int64_t;

// A request sent and not yet answered. Written by the sender under the pending lock before the
// request is queued for writing, so a reply never arrives before its entry.
struct Pending_Request {
  uint8_t kind = 0;      // Request_Kind
  int64_t sent_at = 0;   // raw monotonic clock, nanoseconds
  bool cancelled = false;
  std::pmr::string uri;  // the document the request is about, empty when none
  int64_t version = 0;
  Encoding encoding = Encoding::UTF16;
};

struct Response;
struct Message;

enum class Incoming_Kind : uint8_t { Reply = 0, Server_Message = 1, Closed = 2 };

// What the reader thread hands to the main thread; the receiver owns the response or message.
struct Incoming_Message {
  Incoming_Kind kind = Incoming_Kind::Reply;
  Response *response = nullptr;
  Message *message = nullptr;
  // Of a Closed message: empty when the stream simply ended; points at a constant.
  std::string_view error;
  int64_t generation = 0;
};

using Wake_Proc = void (*)(void *data);

struct Client {
  std::pmr::memory_resource *allocator = std::pmr::get_default_resource();
  Wake_Proc wake = nullptr;  // called on the reader thread after a message was queued, outside every lock
  void *wake_data = nullptr;
  Log log;

  std::mutex pending_lock;
  std::pmr::unordered_map<Request_Id, Pending_Request> pending{allocator};

  std::mutex incoming_lock;
  std::pmr::vector<Incoming_Message> incoming{allocator};
};

}
