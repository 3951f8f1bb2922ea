// The hand-over between two running instances: every instance listens on a Unix-domain socket of
// its own, named after its process id, in a folder only its user can enter. A second launch that
// finds its folder owned by a running instance connects, sends the paths and waits for the
// receiver's acknowledgement; the receiver takes paths only from a peer of its own user (the
// kernel's SO_PEERCRED, not anything the peer says) and hands them to the main loop.
//
// Wire format, sender to receiver: "orvex-open" NUL, then every path followed by NUL, then the
// end of the sender's writes; a launch with nothing to open sends no path at all. Receiver to
// sender: "ok\n" once the paths are queued. A refused or malformed request is closed without an
// answer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// "orvex.open.<pid>": the name of an instance's socket in the hand-over folder.
std::string note_name(int32_t pid);

// Creates the folder (0700, with its parents) and checks that it is a real folder owned by this
// user that nobody else may enter; false otherwise, and then nothing is listened on or sent.
bool private_folder(const std::string &folder);

// Sends the paths (possibly none) to instance `pid` and waits (at most `timeout_ms`) for its acknowledgement.
// False when the socket is missing, the instance refused or did not answer in time.
bool instance_forward(const std::string &folder, int32_t pid, const std::vector<std::string> &paths,
                      int timeout_ms = 5000);

using Instance_Notify = void (*)(void *data);

struct Instance_Listener {
  std::string path;  // the socket
  int fd = -1;
  int stop_fd = -1;
  std::thread thread;
  Instance_Notify notify = nullptr;  // called on the listener's thread after paths were queued
  void *notify_data = nullptr;
  std::mutex mutex;
  std::vector<std::vector<std::string>> pending;  // under `mutex`: one entry per accepted hand-over, possibly empty
  std::atomic<int> refused{0};                    // connections closed unanswered (tests read it)
};

// Listens as this process in `folder`; nothing when the folder is not private or the socket
// cannot be made. A socket left behind by an earlier process of the same id is replaced.
Instance_Listener *instance_listen(const std::string &folder, Instance_Notify notify, void *data);
// The hand-overs accepted since the last call, oldest first.
std::vector<std::vector<std::string>> instance_take(Instance_Listener *listener);
// Stops the thread, removes the socket and frees the listener; null is ignored.
void instance_stop(Instance_Listener *listener);

}
