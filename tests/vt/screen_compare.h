// The emulator's screen beside tmux's for the same bytes or the same program: text as
// `capture-pane -p` prints it, styles after turning both sides into one form (text with a style
// mark wherever the style changes). tmux runs on a server of its own (-f /dev/null,
// default-terminal xterm-256color).
#pragma once
#include "vt/terminal.h"

#include <string>
#include <string_view>
#include <vector>

namespace screen_compare {

std::string run(const std::string &command);
std::vector<std::string> lines_of(const std::string &text);
// A word for sh: the text in single quotes.
std::string sh_quoted(std::string_view text);

struct Screen {
  std::vector<std::string> text, styled;  // one per row
};

// The rows of the emulator's screen (the viewport at the bottom).
Screen our_screen(const vt::Terminal &t);

// A tmux server with one session running `command` (through sh) on a pane of the given size.
struct Tmux {
  std::string server;  // the tmux options naming the server

  Tmux(const std::string &name, const std::string &command, int cols = 80, int rows = 24);
  ~Tmux();
  Tmux(const Tmux &) = delete;
  Tmux &operator=(const Tmux &) = delete;

  std::string tmux(const std::string &arguments) const;  // runs a tmux command, its output
  void send(std::string_view bytes) const;               // as typed keys, byte for byte
  Screen capture() const;
};

// The rows where the two differ, each as a line saying what differs.
std::vector<std::string> differences(const Screen &ours, const Screen &theirs, bool styles = true);

}
