// One language-server process serving one pair of a configured server and a project root in one
// window. The record is the main thread's, except three places the transport's reader and writer
// threads reach, each under its own lock: the message log, the pending requests and the incoming
// queue.
//
// Each launch is one generation: a new process, transport, initialize and capabilities. What
// belonged to a run (pending requests, replies owed to the server, capabilities, the documents'
// open flags) ends with it; the record, its documents, its log and its crash count survive runs.
#pragma once
#include "lsp/capabilities.h"
#include "lsp/config.h"
#include "lsp/edits.h"
#include "lsp/log.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lsp {

using Request_Id = int64_t;  // unique within a client, never reused; 0: nothing was sent

// A request sent and not yet answered. Written by the sender under the pending lock before the
// request is queued for writing, so a reply never arrives before its entry.
struct Pending_Request {
  uint8_t kind = 0;     // Request_Kind
  int64_t sent_at = 0;  // raw monotonic clock, nanoseconds
  bool cancelled = false;
  std::pmr::string uri;  // the document the request is about, empty when none
  int64_t version = 0;
  Encoding encoding = Encoding::UTF16;
};

struct Response;
struct Message;
struct Transport;
struct Document;
struct Publish_Diagnostics;
struct Show_Message;
struct Apply_Edit;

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

enum class Client_State : uint8_t { Starting = 0, Running = 1, Restarting = 2, Stopping = 3, Stopped = 4, Failed = 5 };

enum class Client_Event_Kind : uint8_t {
  State_Changed = 0,
  Diagnostics = 1,
  Message = 2,
  Message_Request = 3,
  Edit_Request = 4,
  Capabilities_Changed = 5,
  Refresh_Inlay_Hints = 6,
};

// The pointers point into `message`, which the event owns until the application frees it
// (message_destroy) after handling the event.
struct Client_Event {
  Client_Event_Kind kind = Client_Event_Kind::State_Changed;
  Client_State state = Client_State::Starting;  // State_Changed
  const Publish_Diagnostics *diagnostics = nullptr;
  const Show_Message *show = nullptr;  // Message, Message_Request
  const Apply_Edit *edit = nullptr;
  int64_t reply = 0;  // handle for take_reply (Message_Request, Edit_Request)
  Message *message = nullptr;
};

// What the client keeps to answer a request of the server later.
struct Reply_Info {
  std::pmr::string id;  // the request's id as received: a number or a quoted string
  int64_t generation = 0;
  std::pmr::vector<std::pmr::string> actions;  // of a showMessageRequest
};

// The server's ends of its three pipes, as the editor holds them; -1 and pid 0 when it did not start.
struct Server_Process {
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  int pid = 0;  // leads its own process group
};

// How a client restarts and stops its server; times in nanoseconds. A value of 0 or less given to
// client_create takes its default.
struct Client_Policy {
  int64_t restart_delay = 0;  // the first restart's delay, doubled for each crash in a row
  int64_t restart_delay_max = 0;
  int64_t max_crashes = 0;       // crashes in a row that make the client Failed
  int64_t stable_run = 0;        // a run at least this long before a crash starts the count again
  int64_t shutdown_timeout = 0;  // a stopping server's time to exit before it is killed
  int64_t log_capacity = 0;      // entries kept in the message log
};

// A dynamic capability registration of the current run; the views point into the strings and are
// made again whenever the capabilities are rebuilt (the list may have moved the strings).
struct Registration {
  std::string id;
  std::string method;
  std::vector<std::string> triggers;
  std::vector<std::string> retriggers;
  std::vector<std::string_view> trigger_views, retrigger_views;
};

// One work-done progress the server reported, from its "begin" to its "end".
struct Progress_Entry {
  std::string token;  // JSON text of the token
  std::string title;
  std::string message;      // the last non-empty one
  int64_t percentage = -1;  // -1: none reported
  bool cancellable = false;
};

struct Client;
// Starts the server of `client`: an error text, empty on success (then `out` is filled).
using Spawn_Proc = std::string (*)(void *data, Client &client, Server_Process &out);

using Wake_Proc = void (*)(void *data);
// The clock of the restart and stop timers (raw monotonic nanoseconds); tests give their own.
using Clock_Proc = int64_t (*)(void *data);

struct Client {
  std::pmr::memory_resource *allocator = std::pmr::get_default_resource();
  Server_Config config{allocator};
  std::pmr::string root{allocator};  // the server's working folder; empty: the editor's
  Wake_Proc wake = nullptr;          // called on the reader thread after a message was queued, outside every lock
  void *wake_data = nullptr;
  Spawn_Proc spawn = nullptr;
  void *spawn_data = nullptr;
  Client_Policy policy;
  Clock_Proc clock = nullptr;  // the raw monotonic clock when none
  void *clock_data = nullptr;
  std::pmr::string root_uri{allocator};
  Client_State state = Client_State::Starting;
  std::pmr::string failure{allocator};
  int64_t generation = 0;  // launches so far
  Transport *transport = nullptr;
  Request_Id initialize_id = 0;
  Response *initialize_reply = nullptr;  // the capabilities' lists point into it
  Server_Capabilities server_capabilities;
  Server_Capabilities capabilities;  // what the features consult
  Encoding encoding = Encoding::UTF16;
  Request_Id next_id = 1;

  std::mutex pending_lock;
  std::pmr::unordered_map<Request_Id, Pending_Request> pending{allocator};

  std::mutex incoming_lock;
  std::pmr::vector<Incoming_Message> incoming{allocator};
  std::pmr::vector<Incoming_Message> incoming_spare{allocator};  // swapped with incoming on each drain

  std::pmr::unordered_map<Request_Id, Response *> responses{allocator};  // replies waiting to be taken
  std::pmr::unordered_map<Request_Id, bool> cancelled_ids{allocator};
  std::pmr::vector<Client_Event> events{allocator};
  int64_t events_read = 0;
  std::pmr::map<std::pmr::string, Document *, std::less<>> documents{allocator};  // by path
  std::vector<Progress_Entry> progress;                                           // in the order their tokens began
  std::vector<Registration> registrations;                                        // in the order they were made
  std::pmr::unordered_set<std::pmr::string> diagnosed{allocator};                 // URIs with diagnostics published
  std::pmr::unordered_map<int64_t, Reply_Info> replies{allocator};
  int64_t next_reply = 1;
  Log log;
  int64_t crashes = 0;
  int64_t started_at = 0;
  int64_t restart_at = 0;
  int64_t stop_deadline = 0;

  Client() = default;
  explicit Client(std::pmr::memory_resource *a) : allocator(a) {}
};

// Defaults taken by a policy value given as 0 or less.
constexpr int64_t RESTART_DELAY_DEFAULT = 1'000'000'000;
constexpr int64_t RESTART_DELAY_MAX_DEFAULT = 30'000'000'000;
constexpr int64_t MAX_CRASHES_DEFAULT = 5;
constexpr int64_t STABLE_RUN_DEFAULT = 60'000'000'000;
constexpr int64_t SHUTDOWN_TIMEOUT_DEFAULT = 2'000'000'000;

// What the owner may set on a new client.
struct Client_Options {
  Wake_Proc wake = nullptr;
  void *wake_data = nullptr;
  Spawn_Proc spawn = nullptr;  // spawn_launcher when none
  void *spawn_data = nullptr;
  Client_Policy policy;
  Clock_Proc clock = nullptr;
  void *clock_data = nullptr;
};

// A client in state Starting that has not been launched yet, made with `allocator`.
Client *client_create(std::pmr::memory_resource *allocator, const Server_Config &config, std::string_view root,
                      const Client_Options &options);
// Frees the record and everything it holds without a word to the server: the transport is closed
// (the process killed), queued messages, replies, unread events and documents freed. Nil is
// ignored. Stopping politely first is the owner's business.
void client_free(Client *client);

// Main thread. Starts the configured server and sends initialize; fails the client when the
// process cannot be started.
void launch(Client &client);
// The default spawn: the command (an absolute path; no PATH search) with its arguments, in the
// root folder, in a process group of its own, with only descriptors 0, 1 and 2.
std::string spawn_launcher(void *data, Client &client, Server_Process &out);

// The time on the client's clock.
int64_t client_now(const Client &client);

void push_event(Client &client, const Client_Event &event);
// Changes the state, with a State_Changed event; setting the state the client has does nothing.
void set_state(Client &client, Client_State state);
// The failure text kept, logged, and the client Failed.
void fail(Client &client, std::string_view text);
// Closes the transport and clears what belonged to the run: pending requests get a reply saying
// the server was lost (initialize and shutdown excepted), documents count as closed, diagnosed
// URIs get an empty Diagnostics event, owed replies are dropped, capabilities are cleared. Returns
// the server's exit code, -1 when there was no transport or a signal ended it.
int lost_server(Client &client);
// The end of the server's output (a Closed entry of the current run).
void handle_closed(Client &client, std::string_view reason);
// The restart command: a running server is given up, the crash count starts again at 0 and the
// server is launched, whatever the state (Failed and Stopped too).
void client_restart(Client &client);

// The last component of a path, trailing slashes removed; a slice of `path`.
std::string_view base_name(std::string_view path);

}
