// A terminal session: the user's login shell on a pseudo-terminal and two threads that move bytes
// between it and the emulator. The I/O thread reads the shell's output into `output`, writes
// `input` to the shell and notices the shell's exit; the parser thread feeds `output` to the
// emulator under the terminal lock. The reader never parses and the parser never reads: during a
// flood the reader stops at BACKLOG_LIMIT unparsed bytes (the kernel then holds the shell back)
// until the parser has caught up.
//
// Locks: `lock` guards `terminal`. The parser holds it one chunk at a time and, after each chunk,
// yields while `waiting` is above 0; every other thread takes it through Terminal_Lock (count
// itself in `waiting`, lock, uncount), so it gets the lock within one chunk's parse even during a
// flood. `input_lock` may be taken while `lock` is held, never the reverse; `output_lock` is never
// held together with another lock.
#pragma once
#include "pty/spawn.h"
#include "vt/terminal.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

inline constexpr size_t READ_SIZE = 65536;
inline constexpr size_t PARSE_CHUNK = 16384;
// Small, so that what a key makes the shell print waits behind little unparsed output during a
// flood (the parser takes about half a millisecond for each 16 KiB of text, two for the whole
// backlog): the reader reads on while the parser parses what it took.
inline constexpr size_t BACKLOG_LIMIT = 64 << 10;
// A shell still running this long after the hang-up is killed.
inline constexpr int HANGUP_GRACE_MS = 50;

// The window's wake procedure: the UI thread drains events and redraws.
using Wake = void (*)(void *data);
// Starts a thread running body(arg); 0 or an error number. Tests pass one that fails.
using Create_Thread = int (*)(pthread_t *thread, void *(*body)(void *), void *arg);

struct Session {
  std::unique_ptr<Terminal> terminal;
  std::mutex lock;
  std::atomic<int64_t> waiting{0};  // threads about to take `lock`
  int pty_fd = -1;                  // the master side; close-on-exec, non-blocking
  pid_t pid = -1;                   // the shell, also its process group
  std::string shell;                // the program started
  std::vector<std::string> shells;  // the shells to try in turn (pty::login_shells)
  size_t shell_index = 0;           // the started one's place in `shells`
  Wake wake = nullptr;
  void *wake_data = nullptr;
  pthread_t io_thread{}, parse_thread{};
  bool io_running = false, parse_running = false;

  std::mutex output_lock;
  std::condition_variable output_ready;
  std::string output;                  // read from the shell, not yet parsed
  bool eof = false;                    // the shell's side is closed (or reading failed)
  std::atomic<size_t> output_peak{0};  // the largest `output` seen, for tests and benchmarks

  std::mutex input_lock;
  std::string input;            // for the shell, oldest first
  int wake_pipe[2] = {-1, -1};  // one byte written wakes the I/O thread; the bytes mean nothing
  int exit_fd = -1;             // the shell's pidfd, readable once it has exited; -1 when absent

  // The parser woke the window and no frame has read the terminal since: output parsed meanwhile
  // sends no other wake (a flood wakes the window once per frame, not once per read).
  std::atomic<bool> window_woken{false};

  std::atomic<bool> stop{false};
  std::atomic<bool> exited{false};  // the shell was reaped and Exited queued
  int64_t exit_code = 0;            // the status, 128 + the signal, or -1 when waiting failed
  int exit_signal = 0;
  std::atomic<int64_t> bytes_read{0}, bytes_parsed{0};
  std::atomic<int64_t> bytes_written{0};  // queued for the shell by session_write
};

// `lock` taken by the waiting-counter protocol (any thread but the parser).
class Terminal_Lock {
 public:
  explicit Terminal_Lock(Session &s) : s_(s) {
    s_.waiting++;
    s_.lock.lock();
    s_.waiting--;
  }
  ~Terminal_Lock() { s_.lock.unlock(); }
  Terminal_Lock(const Terminal_Lock &) = delete;
  Terminal_Lock &operator=(const Terminal_Lock &) = delete;

 private:
  Session &s_;
};

struct Start {
  std::string folder;  // where the shell starts; empty: `root`, else HOME
  std::string root;    // the window's root folder, may be empty
  Wake wake = nullptr;
  void *wake_data = nullptr;
  const char *const *environment = nullptr;  // null: the editor's own
  Create_Thread create_thread = nullptr;     // null: pthread_create
  size_t first_shell = 0;                    // the first of pty::login_shells to try (those before it have failed)
};

// Starts the login shell on a new pseudo-terminal with both threads running and makes the session
// the terminal's writer. A shell that cannot be executed is told on the terminal ("could not start
// PROGRAM: REASON", then "starting NEXT instead") and the next of pty::login_shells is tried. Nil
// with `error` set when the pseudo-terminal, the process (no shell could be executed), the wake
// pipe or a thread could not be made; the terminal is destroyed then and a started shell hung up
// and reaped.
Session *session_start(std::unique_ptr<Terminal> terminal, const Start &start, int &error);
// Queues bytes for the shell and wakes the I/O thread; any thread (with `lock` held or not).
void session_write(Session &s, std::string_view bytes);
// Stops both threads, hangs up the shell (and the terminal's foreground group), kills it when it
// is still there HANGUP_GRACE_MS later, reaps it, closes every descriptor, destroys the terminal
// and frees the session. A shell already reaped gets no signal. UI thread.
void session_close(Session *s);
// session_close that keeps the terminal (its screen and scrollback) and hands it back.
std::unique_ptr<Terminal> session_end(Session *s);
// Whether the shell's output has ended and every byte of it has gone through the emulator.
bool session_output_done(Session &s);
// Whether output is on its way to the screen: read but not parsed yet, or waiting in the
// pseudo-terminal to be read. Any thread.
bool session_output_pending(Session &s);
// The window's frame is about to read the terminal: the next output parsed wakes the window
// again. UI thread, before the frame reads the screen and the events.
void session_wake_taken(Session &s);

}
