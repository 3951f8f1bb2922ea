/*
 * Carries lists of paths between processes over a Unix-domain stream socket. The sending side runs
 * wholly inside instance_forward on the caller's thread; the receiving side is a thread in
 * listen_main that serves one connection at a time, queues the parsed list under the mutex and
 * then calls the notify function. The owner collects queued lists with instance_take and ends with
 * instance_stop, which joins the thread before it closes or frees what the thread uses. Both sides
 * check the folder first.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

// The length is spelled out because the literal contains a NUL, where a plain conversion would
// stop: ten characters and the NUL make 11.
constexpr std::string_view MAGIC{"orvex-open\0", 11};
constexpr size_t REQUEST_MAX = 16u << 20;  // far above any command line
constexpr int PEER_TIMEOUT_MS = 2000;      // a peer that stalls cannot hold the listener longer

bool socket_address(const std::string &path, sockaddr_un &a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  // Equal length is refused too, so the zeroed buffer keeps a NUL after the path: with Linux's 108
  // bytes, 107 is the longest that fits.
  if (path.size() >= sizeof a.sun_path)
    return false;
  std::memcpy(a.sun_path, path.data(), path.size());
  return true;
}

std::string socket_path(const std::string &folder, int32_t pid) { return folder + "/" + note_name(pid); }

int64_t now_ms() {
  // The steady clock keeps a deadline right when the wall clock is set.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits for the descriptor until the deadline; false on time-out or error.
bool wait_for(int fd, short events, int64_t deadline) {
  for (;;) {
    // Worked out anew on each pass, so a wait interrupted by a signal does not start its time
    // again. Exactly 0 left still polls once without blocking.
    int64_t left = deadline - now_ms();
    if (left < 0)
      return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, int(left));
    // A hang-up or error on the descriptor counts as ready as well; the send or recv that follows
    // reports it.
    if (n > 0)
      return true;
    if (n == 0 || errno != EINTR)
      return false;
  }
}

bool write_all(int fd, std::string_view bytes, int64_t deadline) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, deadline))
      return false;
    // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which ends the
    // process by default.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

// Reads until the peer's end of writes; false on time-out, error or more than `max` bytes.
bool read_all(int fd, std::string &out, size_t max, int64_t deadline) {
  char buf[8192];
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline))
      return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    out.append(buf, size_t(n));
    // Checked after the append, so on failure the buffer may exceed the limit by up to one read of
    // 8192 bytes.
    if (out.size() > max)
      return false;
  }
}

bool parse_request(std::string_view bytes, std::vector<std::string> &paths) {
  // substr shortens itself to what is there, so a request shorter than the magic compares unequal
  // and is refused.
  if (bytes.substr(0, MAGIC.size()) != MAGIC)
    return false;
  bytes.remove_prefix(MAGIC.size());
  while (!bytes.empty()) {
    size_t end = bytes.find('\0');
    // After the magic, "/a" NUL "/b" NUL gives two paths, while "/a" NUL "/b" fails at the second.
    // On failure the vector may already hold earlier paths, which serve discards.
    if (end == std::string_view::npos || end == 0)
      return false;  // every path is terminated, none is empty
    paths.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return true;
}

void serve(Instance_Listener *l, int c) {
  ucred peer{};
  socklen_t len = sizeof peer;
  // The kernel's record of who connected: anything the peer could send would be its own claim.
  if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
    l->refused.fetch_add(1);
    return;
  }
  // One deadline covers both the request and the answer, as other connections wait while this one
  // is served.
  int64_t deadline = now_ms() + PEER_TIMEOUT_MS;
  std::string bytes;
  std::vector<std::string> paths;
  if (!read_all(c, bytes, REQUEST_MAX, deadline) || !parse_request(bytes, paths)) {
    l->refused.fetch_add(1);
    return;
  }
  {
    // The lock is released before the answer and the notification, so the notify function may
    // itself call instance_take without deadlock.
    std::lock_guard lock(l->mutex);
    l->pending.push_back(std::move(paths));
  }
  write_all(c, "ok\n", deadline);
  if (l->notify)
    l->notify(l->notify_data);
}

void listen_main(Instance_Listener *l) {
  for (;;) {
    pollfd fds[2] = {{l->fd, POLLIN, 0}, {l->stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0)
      continue;  // EINTR
    // Looked at before the listening socket, so a stop goes ahead of connections still waiting.
    if (fds[1].revents)
      return;
    if (!(fds[0].revents & POLLIN))
      continue;
    int c = accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0)
      continue;
    serve(l, c);
    close(c);
  }
}

}  // namespace

std::string note_name(int32_t pid) { return "orvex.open." + std::to_string(pid); }

bool private_folder(const std::string &folder) {
  if (folder.empty() || folder[0] != '/')
    return false;
  // Makes each prefix in turn: "/a/b" creates "/a", then "/a/b". Failures are ignored because
  // existing folders fail too; the lstat below decides.
  for (size_t i = 1; i <= folder.size(); i++) {
    if (i == folder.size() || folder[i] == '/')
      mkdir(folder.substr(0, i).c_str(), 0700);
  }
  struct stat st;
  // lstat: a link planted in place of the folder could point anywhere.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return false;
  if (st.st_mode & 077)
    return chmod(folder.c_str(), 0700) == 0;
  return true;
}

bool instance_forward(const std::string &folder, int32_t pid, const std::vector<std::string> &paths, int timeout_ms) {
  if (!private_folder(folder))
    return false;
  sockaddr_un a;
  if (!socket_address(socket_path(folder, pid), a))
    return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  bool ok = false;
  int64_t deadline = now_ms() + timeout_ms;
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string request(MAGIC);
    for (const std::string &p : paths) {
      request += p;
      request += '\0';
    }
    std::string answer;
    // The shutdown marks the end of the request: without it the receiver's read_all would wait
    // until its deadline and refuse.
    ok = write_all(fd, request, deadline) && shutdown(fd, SHUT_WR) == 0 && read_all(fd, answer, 64, deadline) &&
         answer == "ok\n";
  }
  close(fd);
  return ok;
}

Instance_Listener *instance_listen(const std::string &folder, Instance_Notify notify, void *data) {
  if (!private_folder(folder))
    return nullptr;
  auto *l = new Instance_Listener;
  l->path = socket_path(folder, getpid());
  l->notify = notify;
  l->notify_data = data;
  sockaddr_un a;
  bool ok = socket_address(l->path, a);
  if (ok) {
    // bind fails while a file of that name exists.
    unlink(l->path.c_str());
    l->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    l->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ok = l->fd >= 0 && l->stop_fd >= 0 && bind(l->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
         chmod(l->path.c_str(), 0600) == 0 && listen(l->fd, 16) == 0;
  }
  if (ok) {
    try {
      l->thread = std::thread(listen_main, l);
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) {
    // Also cleans up a half-built listener: an unstarted thread is not joinable, and descriptors
    // never opened are still -1.
    instance_stop(l);
    return nullptr;
  }
  return l;
}

std::vector<std::vector<std::string>> instance_take(Instance_Listener *l) {
  std::vector<std::vector<std::string>> out;
  if (!l)
    return out;
  std::lock_guard lock(l->mutex);
  out.swap(l->pending);
  return out;
}

void instance_stop(Instance_Listener *l) {
  if (!l)
    return;
  // The eventfd write wakes the endless poll; the join then waits for a connection being served.
  // Not to be called from the notify function, which runs on the very thread joined here.
  if (l->thread.joinable()) {
    uint64_t one = 1;
    (void)!write(l->stop_fd, &one, sizeof one);
    l->thread.join();
  }
  if (l->fd >= 0) {
    close(l->fd);
    unlink(l->path.c_str());
  }
  if (l->stop_fd >= 0)
    close(l->stop_fd);
  delete l;
}

}
