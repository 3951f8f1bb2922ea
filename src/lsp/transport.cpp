/*
 * Carries framed messages between a client and a server process over pipes, with one reader and
 * one writer thread per transport. transport_send queues records under the mutex; writer_main
 * takes the whole queue, builds each frame and writes it. reader_main gathers output in a Framer,
 * gives complete bodies to handle_body, logs stderr lines and, unless woken to stop, ends by
 * pushing a Closed message. transport_close sets `closing` and writes to the wake pipe to end both
 * threads, and must join them before it closes descriptors and frees the transport.
 */
#include "lsp/transport.h"

#include "lsp/dispatch.h"
#include "base/ascii.h"
#include "lsp/json.h"
#include "platform/spawn.h"

#include <rapidjson/allocators.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lsp {

namespace {

constexpr size_t READ_CHUNK = 64 << 10;
constexpr size_t PARSE_BLOCK = 1 << 20;

void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Leaves -1 behind, so a second call cannot close a number that the system has since given to
// another file.
void close_fd(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// Counts the text before escaping and without quotes or header, so the frame written can be
// larger. transport_send adds this value and writer_main subtracts it, so it must not change while
// a record is queued.
int64_t outgoing_bytes(const Outgoing &o) {
  return int64_t(o.head.size() + o.tail.size()) + (o.has_text && o.root ? int64_t(o.root->sum.bytes) : 0);
}

// The body length a header block announces, or -1 when the block is malformed.
int64_t content_length(std::string_view header) {
  if (header.empty())
    return -1;
  // Stays -1 when no line names the length, which makes the block malformed. Other headers are
  // skipped but still need a colon, and of several lengths the last one counts.
  int64_t length = -1;
  while (!header.empty()) {
    const size_t nl = header.find('\n');
    std::string_view line = header.substr(0, nl);
    header = nl == std::string_view::npos ? std::string_view() : header.substr(nl + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return -1;
    if (!base::equal_ascii_ignoring_case(base::trim_ascii_space(line.substr(0, colon)), "Content-Length"))
      continue;
    const std::string_view digits = base::trim_ascii_space(line.substr(colon + 1));
    int64_t n = -1;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must fill the whole value: "12" passes, while "12x", an empty value and a
    // negative number do not.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n < 0 ||
        n > CONTENT_LENGTH_MAX)
      return -1;
    length = n;
  }
  return length;
}

void log_info(Client *c, std::string_view text) {
  Log_Entry e;
  e.kind = Log_Kind::Info;
  e.text = text;
  log_add(c->log, e);
}

}

// Takes its own references to the root and the storage, so the writer can read the text later;
// outgoing_free drops them. has_text is set even for a null root, which is then sent as an empty
// JSON string.
Outgoing outgoing_with_text(std::pmr::memory_resource *allocator, std::string_view head, const text::Node *root,
                            text::Storage *storage, int64_t version, std::string_view tail) {
  Outgoing o{std::pmr::string(head, allocator), std::pmr::string(tail, allocator), root, storage, version, true};
  if (root)
    text::retain(root);
  if (storage)
    text::storage_retain(storage);
  return o;
}

void outgoing_free(std::pmr::memory_resource *, Outgoing &record) {
  if (record.root)
    text::release(record.root);
  if (record.storage)
    text::storage_release(record.storage);
  record.root = nullptr;
  record.storage = nullptr;
  record.head.clear();
  record.head.shrink_to_fit();
  record.tail.clear();
  record.tail.shrink_to_fit();
}

void framer_feed(Framer &f, std::string_view bytes) {
  // Erasing only when at least half is consumed keeps the cost linear: with 60 of 100 bytes
  // consumed, 40 are moved, never more than are dropped. It invalidates the bodies that next_frame
  // returned before.
  if (f.consumed >= 1 && f.consumed * 2 >= f.input.size()) {
    f.input.erase(0, f.consumed);
    f.consumed = 0;
  }
  f.input.append(bytes);
}

// The body returned is a view into the framer's input, good until the next framer_feed. For
// "Content-Length: 2", a blank line and "{}", `end` is 17, `start` is 21 and 23 bytes are
// consumed. More and Malformed consume nothing.
Frame next_frame(Framer &f) {
  const std::string_view rest = std::string_view(f.input).substr(f.consumed);
  const size_t end = rest.find("\r\n\r\n");
  if (end == std::string_view::npos)
    return {int64_t(rest.size()) > HEADER_MAX ? Frame_Status::Malformed : Frame_Status::More, {}};
  const int64_t length = content_length(rest.substr(0, end));
  if (length < 0)
    return {Frame_Status::Malformed, {}};
  const size_t start = end + 4;
  // length is capped, so this neither overflows nor waits for ever.
  if (int64_t(rest.size() - start) < length)
    return {Frame_Status::More, {}};
  f.consumed += start + size_t(length);
  return {Frame_Status::Message, rest.substr(start, size_t(length))};
}

bool write_all(Transport *t, std::string_view bytes) {
  const char *p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(t->stdin_fd, p, left);
    if (n > 0) {
      p += n;
      left -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      return false;
    // The pipe is full, so wait for room or for the wake byte; without the latter, a server that
    // stops reading would hold this thread for ever and transport_close could not join it.
    pollfd fds[2] = {{t->stdin_fd, POLLOUT, 0}, {t->wake_read, POLLIN, 0}};
    const int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // Errors and hang-ups retry as well, since the next write reports the failure itself. Room in
    // the pipe goes before the wake byte.
    if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))
      continue;
    if (fds[1].revents)
      return false;
  }
  return true;
}

void writer_main(Transport *t) {
  std::pmr::memory_resource *mem = t->client->allocator;
  std::pmr::vector<Outgoing> taken(mem);
  Json_Buffer body(mem);
  bool failed = false;
  for (;;) {
    bool closing;
    {
      std::unique_lock lock(t->mutex);
      t->condition.wait(lock, [&] { return !t->outgoing.empty() || t->closing; });
      taken.swap(t->outgoing);
      closing = t->closing;
      // Stays set for the thread's life: after a write that broke off, the server could no longer
      // tell where a frame starts. Later records are still taken, uncounted and freed.
      failed = failed || t->overflowed;
    }
    int64_t taken_bytes = 0;
    for (Outgoing &o : taken) {
      if (!failed) {
        // Room for the header in front, so that the frame goes out in one write.
        constexpr size_t HEADER_ROOM = 40;
        body.assign(HEADER_ROOM, ' ');
        body.append(o.head);
        if (o.has_text) {
          body.push_back('"');
          if (o.root)
            text::each_chunk(o.root, [&](std::string_view chunk) {
              write_json_escaped(body, chunk);
              return true;
            });
          body.push_back('"');
          body.append(o.tail);
        }
        char header[HEADER_ROOM];
        constexpr std::string_view prefix = "Content-Length: ";
        std::memcpy(header, prefix.data(), prefix.size());
        char *q = std::to_chars(header + prefix.size(), header + sizeof header - 4, body.size() - HEADER_ROOM).ptr;
        std::memcpy(q, "\r\n\r\n", 4);
        q += 4;
        const size_t header_size = size_t(q - header);
        // The header is set right against the body. A body of 123 bytes has a header of 23, which
        // is copied to offset 17, where the write then starts.
        std::memcpy(body.data() + HEADER_ROOM - header_size, header, header_size);
        if (!write_all(t, std::string_view(body).substr(HEADER_ROOM - header_size)))
          failed = true;
      }
      // Measured before outgoing_free empties the record.
      taken_bytes += outgoing_bytes(o);
      outgoing_free(mem, o);
    }
    taken.clear();
    // The batch counts towards the bound until it is written: a server that stops reading holds
    // it in this thread.
    {
      std::lock_guard lock(t->mutex);
      t->queued_bytes -= taken_bytes;
    }
    if (closing)
      return;
  }
}

// Owns the record from here on: it is either moved into the queue or freed below. After one
// overflow nothing is queued again.
void transport_send(Transport *t, Outgoing record) {
  const int64_t bytes = outgoing_bytes(record);
  bool queued = false, overflow = false;
  {
    std::lock_guard lock(t->mutex);
    if (!t->overflowed && t->queued_bytes + bytes > OUTGOING_MAX)
      t->overflowed = overflow = true;
    if (!t->overflowed) {
      if (t->outgoing.size() == t->outgoing.capacity())
        t->outgoing.reserve(std::max<size_t>(8, t->outgoing.capacity() * 2));
      t->outgoing.push_back(std::move(record));
      t->queued_bytes += bytes;
      queued = true;
    }
  }
  if (overflow) {
    log_info(t->client, "the server stopped reading its input (more than 64 MiB waiting); closing it");
    // Killing the group makes the reader see the end of the server, so the client handles this as
    // it handles a crash; the writer drops what is queued.
    if (t->pid > 0)
      killpg(t->pid, SIGKILL);
  }
  if (!queued)
    outgoing_free(t->client->allocator, record);
  t->condition.notify_one();
}

void push_incoming(Transport *t, Incoming_Message message) {
  Client *c = t->client;
  message.generation = t->generation;
  {
    std::lock_guard lock(c->incoming_lock);
    if (c->incoming.size() == c->incoming.capacity())
      c->incoming.reserve(std::max<size_t>(8, c->incoming.capacity() * 2));
    c->incoming.push_back(message);
  }
  // Called after the lock is released, so a woken thread can take the queue at once.
  if (c->wake)
    c->wake(c->wake_data);
}

// Reads until the pipe is empty (true) or ended or failed (false). An unfinished line stays in
// `line` for the next call.
bool drain_stderr(Client *client, int fd, std::span<char> read_buffer, std::pmr::string &line) {
  auto flush = [&] {
    std::string_view s = line;
    while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    Log_Entry e;
    e.kind = Log_Kind::Stderr;
    e.text = s;
    log_add(client->log, e);
    line.clear();
  };
  for (;;) {
    const ssize_t n = read(fd, read_buffer.data(), read_buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      return true;
    if (n <= 0)
      return false;
    for (ssize_t i = 0; i < n; i++) {
      const char b = read_buffer[size_t(i)];
      if (b == '\n') {
        flush();
        continue;
      }
      // A line without an end is logged in pieces of what the log keeps.
      if (int64_t(line.size()) >= LOG_TEXT_MAX)
        flush();
      line.push_back(b);
    }
  }
}

void reader_main(Transport *t) {
  Client *c = t->client;
  Parse_Arena arena(PARSE_BLOCK);
  Framer framer(c->allocator);
  std::pmr::string line(c->allocator);
  std::pmr::vector<char> buffer(READ_CHUNK, c->allocator);
  bool out_open = t->stdout_fd >= 0, err_open = t->stderr_fd >= 0;
  std::string_view error;
  for (bool ending = false; !ending;) {
    pollfd fds[3];
    int n = 0;
    fds[n++] = {t->wake_read, POLLIN, 0};
    // The position in `fds` varies with the streams still open; -1 marks one that is not polled.
    const int out_at = out_open ? n : -1;
    if (out_open)
      fds[n++] = {t->stdout_fd, POLLIN, 0};
    const int err_at = err_open ? n : -1;
    if (err_open)
      fds[n++] = {t->stderr_fd, POLLIN, 0};
    if (poll(fds, nfds_t(n), -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    // Only transport_close writes to this pipe, so no Closed message is pushed. The byte is left
    // unread, so that the writer's poll sees it too.
    if (fds[0].revents)
      return;
    if (err_at >= 0 && fds[err_at].revents && !drain_stderr(c, t->stderr_fd, buffer, line))
      err_open = false;
    if (out_at >= 0 && fds[out_at].revents) {
      for (;;) {
        const ssize_t got = read(t->stdout_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
          continue;
        if (got < 0 && errno == EAGAIN)
          break;
        if (got <= 0) {
          out_open = false;
          break;
        }
        framer_feed(framer, {buffer.data(), size_t(got)});
      }
    }
    // Runs even when the output has just ended, so complete messages that came before the end are
    // still handled; a partial one is dropped.
    for (;;) {
      const Frame f = next_frame(framer);
      if (f.status == Frame_Status::Message) {
        handle_body(t, f.body, arena);
        continue;
      }
      if (f.status == Frame_Status::Malformed) {
        error = MALFORMED_HEADER;
        ending = true;
      } else if (!out_open) {
        ending = true;
      }
      break;
    }
  }
  // What the server printed last often says why it ended.
  const int64_t drain_until = monotonic_raw_ns() + 200'000'000;
  while (err_open && monotonic_raw_ns() < drain_until) {
    pollfd fd = {t->stderr_fd, POLLIN, 0};
    const int r = poll(&fd, 1, 50);
    if (r < 0 && errno != EINTR)
      break;
    if (r > 0 && !drain_stderr(c, t->stderr_fd, buffer, line))
      err_open = false;
  }
  if (!line.empty()) {
    Log_Entry e;
    e.kind = Log_Kind::Stderr;
    e.text = line;
    log_add(c->log, e);
  }
  if (t->pid > 0) {
    const int64_t wait_until = monotonic_raw_ns() + 1'000'000'000;
    for (;;) {
      siginfo_t info{};
      // Gives the process up to a second to exit by itself, before Closed is pushed. WNOWAIT
      // leaves it to be reaped by transport_close, which needs its exit code and signals its group
      // by a pid that must not be reused until then.
      if (waitid(P_PID, id_t(t->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
        break;
      if (monotonic_raw_ns() >= wait_until)
        break;
      const timespec pause = {0, 2'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  Incoming_Message closed;
  closed.kind = Incoming_Kind::Closed;
  closed.error = error;
  push_incoming(t, closed);
}

Transport *transport_start(Client *client, int stdin_fd, int stdout_fd, int stderr_fd, int pid, int64_t generation) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the whole process;
  // write_all counts on an error instead.
  platform::ignore_sigpipe();
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    // The descriptors are taken over even on failure, here and through transport_close below.
    close(stdin_fd), close(stdout_fd), close(stderr_fd);
    return nullptr;
  }
  auto *t = new (client->allocator->allocate(sizeof(Transport), alignof(Transport))) Transport(client);
  t->stdin_fd = stdin_fd, t->stdout_fd = stdout_fd, t->stderr_fd = stderr_fd;
  t->pid = pid;
  t->wake_read = wake[0], t->wake_write = wake[1];
  t->generation = generation;
  for (int fd : {stdin_fd, stdout_fd, stderr_fd})
    if (fd >= 0)
      set_nonblocking(fd);
  try {
    t->reader = std::thread(reader_main, t);
    t->writer = std::thread(writer_main, t);
  } catch (const std::system_error &) {
    // With pid 0, transport_close neither signals nor waits for the process, but still stops a
    // reader that had started.
    t->pid = 0;
    transport_close(t);
    return nullptr;
  }
  return t;
}

int transport_close(Transport *t) {
  if (!t)
    return -1;
  if (t->pid > 0)
    killpg(t->pid, SIGKILL);
  {
    std::lock_guard lock(t->mutex);
    t->closing = true;
  }
  t->condition.notify_one();
  if (t->wake_write >= 0) {
    const char byte = 1;
    while (write(t->wake_write, &byte, 1) < 0 && errno == EINTR) {}
  }
  if (t->reader.joinable())
    t->reader.join();
  if (t->writer.joinable())
    t->writer.join();
  // Only after the joins, as both threads use these descriptors until they return.
  close_fd(t->stdin_fd), close_fd(t->stdout_fd), close_fd(t->stderr_fd);
  close_fd(t->wake_read), close_fd(t->wake_write);
  int code = -1;
  if (t->pid > 0) {
    int status = 0;
    pid_t r;
    // Can block without a time-out because the group was sent SIGKILL above. A process that had
    // already exited keeps its own code; one ended by a signal gives -1.
    while ((r = waitpid(t->pid, &status, 0)) < 0 && errno == EINTR) {}
    if (r == t->pid && WIFEXITED(status))
      code = WEXITSTATUS(status);
  }
  std::pmr::memory_resource *mem = t->client->allocator;
  // Records queued after the writer took its last batch.
  for (Outgoing &o : t->outgoing) outgoing_free(mem, o);
  t->~Transport();
  mem->deallocate(t, sizeof(Transport), alignof(Transport));
  return code;
}

}
