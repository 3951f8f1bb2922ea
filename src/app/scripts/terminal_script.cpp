// "terminal": the integrated terminal opened in the bottom panel, styled and wide text drawn by the
// shell, four full-screen programs each entering the alternate screen and leaving it, and a 100 MiB
// file streamed through the emulator while the window keeps drawing, with its speed and the
// frames drawn meanwhile. Each screen is checked against what the shell was asked to print: the
// styled line and the folder's names, each program's own text (the README's first line, htop's
// header, the repository's last commit), the flood file's last line and every byte of it parsed;
// a screen that differs exits 1 with what was expected against what was seen.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "base/read_file.h"
#include "git/runner.h"
#include "platform/clock.h"
#include "theme/theme.h"
#include "vt/session.h"
#include "vt/terminal.h"

namespace app {

namespace {

constexpr int64_t TERMINAL_TIMEOUT_NS = 60'000'000'000;
constexpr int64_t SLOW_INTERVAL_NS = 12'500'000;
constexpr float PANEL_HEIGHT = 520;
constexpr double FLOOD_MIB = 100;
// How long a screen may take to show what it was asked to, past the time the script gives it
// before its picture.
constexpr double SHOWN_WAIT_MS = 5'000;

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

// The styled line as the screen shows it.
constexpr std::string_view SHELL_SHOWS = "bold italic underline truecolor 中文 ┌─┬─┐ ▁▂▃▅▇█";

// What a program's screen must hold: the first line of the file it shows, a text of its own, or
// the subject of the repository's last commit.
enum class Shows : uint8_t { Readme_First_Line, Text, Head_Subject };

struct Program {
  const char *name;
  const char *command;
  const char *quit_keys;
  Shows shows;
  const char *text;  // for Shows::Text
};
// lazygit has no Debian package: tig stands in for it (full screen on the alternate screen, "q"
// quits).
constexpr Program PROGRAMS[] = {
    {"vim", "/usr/bin/vim -u NONE README.md\r", "\033:q!\r", Shows::Readme_First_Line, nullptr},
    {"htop", "htop\r", "q", Shows::Text, "PID USER"},
    {"tig", "tig\r", "q", Shows::Head_Subject, nullptr},
    {"less", "less -R README.md\r", "q", Shows::Readme_First_Line, nullptr},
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
  int64_t flood_from = 0;  // the session's bytes parsed when the flood was asked for
  int64_t flood_size = 0;  // the flood file's bytes
  std::string shows;       // what the program started last must show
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

// The screen's rows, trailing blanks cut.
std::vector<std::string> screen_rows(Terminal *term) {
  vt::Terminal_Lock lock(*term->session);
  const vt::Terminal &t = *term->session->terminal;
  std::vector<std::string> rows;
  for (int r = 0; r < int(t.rows); r++) rows.push_back(vt::row_text(t, r));
  return rows;
}

// The first row that holds `text`, or -1.
int row_holding(const std::vector<std::string> &rows, std::string_view text) {
  for (size_t r = 0; r < rows.size(); r++)
    if (rows[r].find(text) != std::string::npos)
      return int(r);
  return -1;
}

// Whether `word` stands alone (between blanks or the row's ends) in some row, as ls prints a name.
bool word_shown(const std::vector<std::string> &rows, std::string_view word) {
  for (const std::string &row : rows)
    for (size_t at = row.find(word); at != std::string::npos; at = row.find(word, at + 1))
      if ((at == 0 || row[at - 1] == ' ') && (at + word.size() == row.size() || row[at + word.size()] == ' '))
        return true;
  return false;
}

// The names ls lists in the open folder: those that do not begin with a dot, in no order.
std::vector<std::string> listed_names(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (const dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

// What the program's screen must hold, from the open folder's files and git.
std::string program_shows(App_Window *w, const Program &p) {
  switch (p.shows) {
  case Shows::Readme_First_Line: {
    std::string readme;
    base::read_file(w->folder + "/README.md", readme);
    return readme.substr(0, readme.find('\n'));
  }
  case Shows::Text: return p.text;
  case Shows::Head_Subject: {
    git::Exec exec;
    exec.args = {"log", "-1", "--format=%s"};
    exec.folder = w->folder;
    std::string subject = git::execute(*w->git_runner, exec).out;
    return subject.substr(0, subject.find('\n'));
  }
  }
  return {};
}

// The last whole line of the flood file, read from its end.
std::string flood_last_line(off_t size) {
  std::string tail;
  if (FILE *f = std::fopen(FLOOD_FILE.c_str(), "rb")) {
    const off_t from = std::max<off_t>(0, size - 4096);
    tail.resize(size_t(size - from));
    if (fseeko(f, from, SEEK_SET) != 0 || std::fread(tail.data(), 1, tail.size(), f) != tail.size())
      tail.clear();
    std::fclose(f);
  }
  const size_t end = tail.rfind('\n');
  if (end == std::string::npos || end == 0)
    return {};
  const size_t start = tail.rfind('\n', end - 1);
  return start == std::string::npos ? std::string() : tail.substr(start + 1, end - start - 1);
}

// A screen that differs from what the script knows to be right ends it (status 1).
bool expect(Terminal_Script &s, std::string_view what, std::string_view expected, std::string_view seen) {
  if (script_expect("terminal", what, expected, seen))
    return true;
  s.step = -1;
  return false;
}

// Whether the screen holds `text` once the step had `floor` ms: false while it may still come
// (SHOWN_WAIT_MS more), else the check of what it holds against `text`.
bool screen_shows(Terminal_Script &s, Terminal *term, std::string_view what, std::string_view text, double e,
                  double floor) {
  if (e < floor)
    return false;
  const std::vector<std::string> rows = screen_rows(term);
  if (!text.empty() && row_holding(rows, text) >= 0)
    return true;
  if (e < floor + SHOWN_WAIT_MS)
    return false;
  std::string seen;
  for (const std::string &row : rows)
    if (!row.empty())
      seen += (seen.empty() ? "" : " | ") + row;
  expect(s, what, "a row holding " + std::string(text), "rows " + theme::quote(seen));
  return false;
}

// One of the four steps of a full-screen program: started, seen on the alternate screen, sent its
// quit keys, seen back on the primary screen. The time told is when the alternate screen was first
// seen; the picture is taken once the program had 1.5 s to draw its screen and shows its own text.
void program_step(App_Window *w, Terminal_Script &s, Terminal *term, const Program &p, int64_t at, double e,
                  int64_t now) {
  switch (s.step - at) {
  case 0:
    s.shows = program_shows(w, p);
    send(term, p.command);
    next(s, now);
    script_waiting(std::string(p.name) + " on the alternate screen");
    break;
  case 1:
    if (!alt_screen(term))
      return;
    if (s.alt_seen < 0)
      s.alt_seen = e;
    script_waiting(std::string(p.name) + "'s screen");
    if (!screen_shows(s, term, std::string(p.name) + "'s screen", s.shows, e, 1500))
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
    script_waiting("the styled line");
  } else if (s.step == 2) {
    if (!screen_shows(s, term, "the styled line", SHELL_SHOWS, e, 1200))
      return;
    // ls lists every name of the folder that does not begin with a dot.
    const std::vector<std::string> rows = screen_rows(term);
    for (const std::string &name : listed_names(w->folder))
      if (!expect(s, "the listing of the folder", name + " shown",
                  name + (word_shown(rows, name) ? " shown" : " missing")))
        return;
    script_capture("shell");
    next(s, now);
  } else if (s.step < FLOOD_STEP) {
    const int64_t index = (s.step - FIRST_PROGRAM_STEP) / 4;
    program_step(w, s, term, PROGRAMS[index], FIRST_PROGRAM_STEP + 4 * index, e, now);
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
    if (!expect(s, "the flood file's size", std::to_string(int64_t(FLOOD_MIB * 1024 * 1024)) + " bytes",
                std::to_string(int64_t(st.st_size)) + " bytes"))
      return;
    s.flood_size = int64_t(st.st_size);
    s.flood_from = term->session->bytes_parsed.load(std::memory_order_relaxed);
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
    script_printf("cat 100 MiB: %.1f s, %.0f MiB/s, %d frames (%.1f fps), slowest interval %.1f ms, %d over 12.5 ms",
                  seconds, FLOOD_MIB / seconds, int(s.flood_frames), double(s.flood_frames) / seconds,
                  script_ms(s.flood_max), int(s.flood_slow));
    // Every byte of the file went through the emulator, and its last whole line is on the screen.
    const int64_t parsed = term->session->bytes_parsed.load(std::memory_order_relaxed) - s.flood_from;
    if (!expect(s, "the bytes parsed during the flood", "at least " + std::to_string(s.flood_size),
                parsed >= s.flood_size ? "at least " + std::to_string(s.flood_size) : std::to_string(parsed)))
      return;
    const std::string last = flood_last_line(off_t(s.flood_size));
    const std::string begins = last.substr(0, 20);
    std::string seen = "none";
    for (const std::string &row : screen_rows(term))
      if (!begins.empty() && row.starts_with(begins))
        seen = theme::quote(begins);
    if (!expect(s, "the row of the flood's last line", theme::quote(begins), seen))
      return;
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
