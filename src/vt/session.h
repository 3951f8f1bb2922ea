// What the application shell touches of a terminal session when it delivers typed characters:
// the locks, the buffer of bytes for the shell and the wake pipe of its I/O thread, the pending
// key left by the key handler, and the key encoder.
#pragma once
#include "keymap/keymap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vt {

// A key whose text follows as a character, encoded together with it.
struct Pending_Key {
  keymap::Key_Stroke stroke;
  bool repeat = false;
  bool valid = false;
};

struct Session {
  std::mutex terminal_lock;
  std::atomic<int> waiting_renderers{0};  // renderers waiting for `terminal_lock`
  std::mutex input_lock;
  std::string input;            // bytes for the shell, taken by the I/O thread
  int wake_pipe[2] = {-1, -1};  // one byte written wakes the I/O thread
  bool drop_next_char = false;
  Pending_Key pending_key;
  int64_t last_input = 0;  // monotonic ns
  int scrollback_offset = 0;
  bool has_selection = false;
};

// The terminal library's viewport and selection calls.
void scroll_to_bottom(Session &session);
void clear_selection(Session &session);
// Encodes a key with its text for the shell into `out` (128 bytes); returns the byte count. This
// encoder sends the text as typed, with an escape first when alt is held; the terminal library's
// encoder replaces it.
size_t encode_key(Session &session, const keymap::Key_Stroke &stroke, bool repeat, const char *text, size_t length,
                  char out[128], uint32_t unshifted);
// Appends bytes for the shell under the input lock and wakes the I/O thread.
void queue_input(Session &session, std::string_view bytes);

}
