// "terminal": the integrated terminal opened in the bottom panel, styled and wide text drawn by the
// shell, four full-screen programs each entering the alternate screen and leaving it, and a 100 MiB
// file streamed through the emulator while the window keeps drawing, with its speed and the
// frames drawn meanwhile.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "platform/clock.h"
#include "vt/session.h"

namespace app {

namespace {

constexpr int64_t TERMINAL_TIMEOUT_NS = 60'000'000'000;
constexpr int64_t SLOW_INTERVAL_NS = 12'500'000;
constexpr float PANEL_HEIGHT = 520;
constexpr double FLOOD_MIB = 100;

// The flood file the build writes into the checkout the program was built from (it is never
// committed). A program run elsewhere finds it only there.
#ifndef ORVEX_CHECKOUT_DIR
#define ORVEX_CHECKOUT_DIR "."
#endif
const std::string FLOOD_FILE = ORVEX_CHECKOUT_DIR "/build/deps/terminal/flood.txt";

// Bold, italic, underline, a truecolour word, CJK, box drawing and blocks through the shell's
// printf, then a coloured listing (GNU ls takes --color; its -G means "no group").
constexpr std::string_view SHELL_LINE =
    "clear; printf '\\e[1mbold\\e[0m \\e[3mitalic\\e[0m \\e[4munderline\\e[0m \\e[38;2;255;128;0mtruecolor\\e[0m "
    "中文 ┌─┬─┐ ▁▂▃▅▇█\\n'; ls --color=auto\r";

struct Program {
  const char *name;
  const char *command;
  const char *quit_keys;
};
// lazygit has no Debian package: tig stands in for it (full screen on the alternate screen, "q"
// quits).
constexpr Program PROGRAMS[] = {
    {"vim", "/usr/bin/vim -u NONE README.md\r", "\033:q!\r"},
    {"htop", "htop\r", "q"},
    {"tig", "tig\r", "q"},
    {"less", "less -R README.md\r", "q"},
};
constexpr int64_t FIRST_PROGRAM_STEP = 3;
constexpr int64_t FLOOD_STEP = FIRST_PROGRAM_STEP + 4 * int64_t(std::size(PROGRAMS));

struct Terminal_Script {
  int64_t step = 0;
  int64_t step_at = 0, last_frame = 0;
  int64_t alive_at = 0;  // the step's start, or the stream's last progress during the flood
  int64_t parsed = 0;    // the session's bytes parsed when last looked at
  double alt_seen = -1;  // the step's milliseconds when the program was first seen on the alternate screen
  int64_t flood_frames = 0, flood_slow = 0, flood_max = 0;
};

void next(Terminal_Script &s, int64_t now) {
  s.step++;
  s.step_at = s.alive_at = now;
  s.alt_seen = -1;
}

// Bytes for the shell, queued as typed input is.
void send(Terminal *term, std::string_view bytes) { vt::session_write(*term->session, bytes); }

bool alt_screen(Terminal *term) {
  vt::Terminal_Lock lock(*term->session);
  return term->session->terminal->modes.alt_screen;
}

std::string title(Terminal *term) {
  vt::Terminal_Lock lock(*term->session);
  return term->session->terminal->title;
}

// One of the four steps of a full-screen program: started, seen on the alternate screen, sent its
// quit keys, seen back on the primary screen. The time told is when the alternate screen was first
// seen; the picture is taken once the program had 1.5 s to draw its screen.
void program_step(Terminal_Script &s, Terminal *term, const Program &p, int64_t at, double e, int64_t now) {
  switch (s.step - at) {
  case 0:
    send(term, p.command);
    next(s, now);
    script_waiting(std::string(p.name) + " on the alternate screen");
    break;
  case 1:
    if (!alt_screen(term))
      return;
    if (s.alt_seen < 0)
      s.alt_seen = e;
    if (e < 1500)
      return;
    script_printf("%s: on the alternate screen after %.0f ms (pictured after %.0f ms)", p.name, s.alt_seen, e);
    script_capture(p.name);
    next(s, now);
    script_waiting("the time to look at " + std::string(p.name));
    break;
  case 2:
    if (e < 400)
      return;
    send(term, p.quit_keys);
    next(s, now);
    script_waiting(std::string(p.name) + " to leave the alternate screen");
    break;
  case 3:
    if (alt_screen(term))
      return;
    script_printf("%s: quit after %.0f ms", p.name, e);
    next(s, now);
    break;
  }
}

// An interval of exactly the bound is not slow.
bool slow_interval(int64_t ns) { return ns > SLOW_INTERVAL_NS; }

}

void terminal_script_step(App_Window *w, int64_t frame) {
  static Terminal_Script s;
  const int64_t now = platform::monotonic_ns();
  if (frame == 0)
    s.step_at = s.alive_at = now;
  // A step stuck is told by its number: the time-out counts from the start of the step not
  // finished, and while the flood streams from its last progress (100 MiB take minutes on a
  // loaded machine; a stream that stopped still times out).
  if (s.step >= 0 && script_timed_out("terminal", s.alive_at, TERMINAL_TIMEOUT_NS, s.step)) {
    s.step = -1;
    return;
  }
  if (s.step < 0)
    return;
  const double e = script_ms(now - s.step_at);
  const int64_t d = s.last_frame ? now - s.last_frame : 0;
  s.last_frame = now;
  Terminal *term = active_terminal(w);
  if (s.step > 0 && (!term || !term->session))
    return;
  if (s.step == 0) {
    script_waiting("the terminal");
    if (frame < 20)
      return;
    w->panel.height = PANEL_HEIGHT;
    run_command(w, "workbench.action.terminal.toggleTerminal");
    next(s, now);
  } else if (s.step == 1) {
    if (e < 2500)
      return;
    send(term, SHELL_LINE);
    next(s, now);
  } else if (s.step == 2) {
    if (e < 1200)
      return;
    script_capture("shell");
    next(s, now);
  } else if (s.step < FLOOD_STEP) {
    const int64_t index = (s.step - FIRST_PROGRAM_STEP) / 4;
    program_step(s, term, PROGRAMS[index], FIRST_PROGRAM_STEP + 4 * index, e, now);
  } else if (s.step == FLOOD_STEP) {
    if (e < 500)
      return;
    // Without the file the stream would measure cat's error message.
    struct stat st;
    if (stat(FLOOD_FILE.c_str(), &st) != 0) {
      script_printf("terminal script: no flood file at %s", FLOOD_FILE.c_str());
      script_quit(2);
      s.step = -1;
      return;
    }
    send(term, "clear; cat '" + FLOOD_FILE + "'; printf '\\e]2;FLOOD_DONE\\a'\r");
    next(s, now);
    script_waiting("the flood's end (the title FLOOD_DONE)");
  } else if (s.step == FLOOD_STEP + 1) {
    if (const int64_t parsed = term->session->bytes_parsed.load(std::memory_order_relaxed); parsed != s.parsed) {
      s.parsed = parsed;
      s.alive_at = now;
    }
    s.flood_frames++;
    s.flood_max = std::max(s.flood_max, d);
    if (slow_interval(d))
      s.flood_slow++;
    if (title(term) != "FLOOD_DONE")
      return;
    const double seconds = e / 1000;
    script_printf("cat 100 MiB: %.1f s, %.0f MiB/s, %d frames (%.1f fps), slowest interval %.1f ms, %d over 12.5 ms", seconds,
                  FLOOD_MIB / seconds, int(s.flood_frames), double(s.flood_frames) / seconds, script_ms(s.flood_max),
                  int(s.flood_slow));
    script_capture("flood");
    next(s, now);
  } else if (s.step == FLOOD_STEP + 2) {
    if (e < 500)
      return;
    script_quit();
    s.step = -1;
  }
}

}
