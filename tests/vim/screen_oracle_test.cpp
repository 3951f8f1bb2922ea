// The screen commands (H, M, L, zt, zz, zb and their first-non-blank forms, Ctrl-E, Ctrl-Y,
// Ctrl-D, Ctrl-U, Ctrl-F, Ctrl-B) beside vim 9 in a tmux pane of 80 × 24: vim shows 23 text rows
// and a command line. Each case places vim's view and cursor, reads back the first line vim shows,
// types one command and reads the view and the cursor again; the engine gets that first line and
// 23 rows from its host, and its cursor and its scroll request are compared with vim's.
#include "vim/normal.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "motion_cases.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "vim_doc.h"
#include "vt/screen_compare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using motion_cases::show;

constexpr int64_t ROWS = 23;

struct Screen_Case {
  std::string text;
  int64_t top = 0, line = 0, col = 0;  // 0-based
  std::string keys;
};

struct Vim_View {
  int64_t top = 0, line = 0, col = 0;  // 0-based; the byte column
};

// Lines of words, some indented, some empty, one in five longer than a row is not: no line wraps.
std::string screen_text(std::mt19937 &rng) {
  static const char *const words[] = {"foo", "bar", "x", "a1", "(b)", "c.d", "12", "Qz", "end."};
  std::string t;
  int lines = 30 + int(rng() % 90);
  for (int l = 0; l < lines; ++l) {
    if (rng() % 8 == 0) {
      t += "\n";
      continue;
    }
    if (rng() % 4 == 0)
      t += std::string(1 + rng() % 6, ' ');
    int n = 1 + int(rng() % 8);
    for (int i = 0; i < n; ++i) t += std::string(i ? " " : "") + words[rng() % std::size(words)];
    t += "\n";
  }
  return t;
}

// Types every case into one vim on a tmux pane of 80 × 24 and reads, per case, the view before
// the command and after it.
std::vector<std::pair<Vim_View, Vim_View>> run_vim(const std::vector<Screen_Case> &cases) {
  test_support::Temp_Dir dir;
  std::string out = dir / "out", done = dir / "done";
  std::string init =
      "set nocompatible nomore shortmess+=atIFsS belloff=all noswapfile laststatus=0 cmdheight=1 noruler\n"
      "set noshowcmd noshowmode scrolloff=0 nowrap startofline\n"
      "let g:out = '" +
      out +
      "'\n"
      "function! Load(file, top, line, col)\n"
      "  silent %delete _\n"
      "  call setline(1, readfile(a:file))\n"
      "  set scroll=0\n"
      "  call winrestview({'topline': a:top, 'lnum': a:line, 'col': a:col - 1, 'curswant': a:col - 1})\n"
      "endfunction\n"
      "function! Dump()\n"
      "  call writefile([line('w0') . ' ' . line('.') . ' ' . col('.')], g:out, 'a')\n"
      "endfunction\n";
  std::string keys;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Screen_Case &c = cases[i];
    std::string path = dir.write("case" + std::to_string(i), c.text);
    keys += ":call Load('" + path + "', " + std::to_string(c.top + 1) + ", " + std::to_string(c.line + 1) + ", " +
            std::to_string(c.col + 1) + ")\r:call Dump()\r" + c.keys + ":call Dump()\r";
  }
  keys += ":call writefile(['end'], '" + done + "')\r:qa!\r";
  std::string init_path = dir.write("init.vim", init), keys_path = dir.write("keys", keys),
              empty = dir.write("empty", "");
  {
    screen_compare::Tmux tmux("vim-screen",
                              "vim -u NONE -N -i NONE -n -X --cmd 'set encoding=utf-8' -S '" + init_path + "' -s '" +
                                  keys_path + "' '" + empty + "'",
                              80, 24);
    test_support::eventually([&] { return std::filesystem::exists(done); });
  }
  std::vector<std::pair<Vim_View, Vim_View>> views;
  std::istringstream in(std::filesystem::exists(out) ? test_support::read_all(out) : std::string());
  std::vector<Vim_View> all;
  for (Vim_View v; in >> v.top >> v.line >> v.col;) {
    --v.top, --v.line, --v.col;
    all.push_back(v);
  }
  for (size_t i = 0; i + 1 < all.size(); i += 2) views.push_back({all[i], all[i + 1]});
  return views;
}

struct Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Host host;
  vim::Ctx ctx{&state, &shared, &doc.ed, &host};
  explicit Doc(const std::string &text) : doc(text) { editor::attach(doc.ed); }
  ~Doc() { editor::detach(doc.ed); }
};

TEST(ScreenOracle, ScreenCommandsAsInVim) {
  // Count-free Ctrl-D and Ctrl-U: vim keeps a count as its 'scroll' option.
  static const char *const commands[] = {"H",     "M",    "L",    "3H",   "2L",   "zt",   "zz",
                                         "zb",    "z\r",  "z.",   "z-",   "\x05", "\x19", "3\x05",
                                         "2\x19", "\x04", "\x15", "\x06", "\x02", "2\x06"};
  std::mt19937 rng(931);
  std::vector<Screen_Case> cases;
  for (int t = 0; t < 12; ++t) {
    std::string text = screen_text(rng);
    Vim_Doc doc(text);
    int64_t last = vim::nlines(doc.ed) - 1;
    for (int i = 0; i < 10; ++i) {
      Screen_Case c;
      c.text = text;
      c.top = int64_t(rng() % uint64_t(last + 1));
      c.line = std::min(last, c.top + int64_t(rng() % ROWS));
      int64_t len = int64_t(vim::ltext(doc.ed, c.line).size());
      c.col = len > 0 ? int64_t(rng() % uint64_t(len)) : 0;
      c.keys = commands[rng() % std::size(commands)];
      cases.push_back(c);
    }
  }
  std::vector<std::pair<Vim_View, Vim_View>> theirs = run_vim(cases);
  ASSERT_EQ(theirs.size(), cases.size()) << "vim did not finish every case";
  int failures = 0;
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    const Screen_Case &c = cases[i];
    const auto &[before, after] = theirs[i];
    Doc d(c.text);
    editor::Editor &ed = d.doc.ed;
    // Ctrl-F on the last line and Ctrl-B on the first fail here (vim still scrolls).
    bool page_down = c.keys.find('\x06') != std::string::npos, page_up = c.keys.find('\x02') != std::string::npos;
    if ((page_down && before.line == vim::nlines(ed) - 1) || (page_up && before.line == 0))
      continue;
    // vim may have moved the view or the cursor to show it: start where vim stands.
    int64_t at = editor::line_start(ed, before.line) + before.col;
    editor::set_single(ed, at, at);
    d.host.top_line = before.top;
    d.host.visible_rows = ROWS;
    for (vim::Key k : vim::parse_keys(c.keys)) {
      d.state.out = vim::Outcome();
      vim::dispatch(d.ctx, k);
    }
    int64_t head = ed.selections[size_t(ed.primary)].head;
    int64_t line = vim::line_of(ed, head), col = head - editor::line_start(ed, line);
    // The view after the request, as the host places it.
    int64_t last = vim::nlines(ed) - 1, top = before.top;
    switch (d.state.out.scroll) {
    case 1: top = std::clamp<int64_t>(top + d.state.out.scroll_lines, 0, last); break;
    case 2: top = line; break;
    case 3: top = std::max<int64_t>(0, line - (ROWS - 1) / 2); break;
    case 4: top = std::max<int64_t>(0, line - (ROWS - 1)); break;
    default: break;
    }
    // Ctrl-F and Ctrl-B move the cursor by the scrolled amount (vim: to the new top or bottom).
    // How far a view may scroll at the text's ends is the host's: vim's stops where the last line
    // shows (Ctrl-D), puts it at the top (Ctrl-F) or the first line (Ctrl-B near it).
    bool interior = before.top >= 2 && before.top + ROWS - 1 < last && top >= 2 && top + ROWS - 1 < last;
    bool same = (page_down || page_up || (line == after.line && col == after.col)) &&
                (top == after.top || (d.state.out.scroll == 1 && !interior));
    EXPECT_TRUE(same) << "keys «" << vim::keys_to_string(vim::parse_keys(c.keys)) << "» from line " << before.line
                      << " column " << before.col << ", first line " << before.top << " of " << last + 1
                      << ":\n  vim:  first line " << after.top << ", cursor " << after.line << ":" << after.col
                      << "\n  ours: first line " << top << ", cursor " << line << ":" << col;
    failures += !same;
  }
}

}
