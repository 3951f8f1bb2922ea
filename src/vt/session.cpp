#include "vt/session.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vt {

void scroll_to_bottom(Session &s) { s.scrollback_offset = 0; }

void clear_selection(Session &s) { s.has_selection = false; }

size_t encode_key(Session &, const keymap::Key_Stroke &stroke, bool, const char *text, size_t length, char out[128],
                  uint32_t) {
  size_t n = 0;
  if (stroke.mods & keymap::MOD_ALT)
    out[n++] = '\x1b';
  length = std::min(length, size_t(128) - n);
  std::memcpy(out + n, text, length);
  return n + length;
}

void queue_input(Session &s, std::string_view bytes) {
  {
    std::lock_guard<std::mutex> g(s.input_lock);
    s.input.append(bytes);
  }
  if (s.wake_pipe[1] >= 0) {
    char c = 1;
    (void)!write(s.wake_pipe[1], &c, 1);
  }
}

}
