// Runs the real vim ("vim -u NONE -N", no viminfo, no swap file) on a text and gives back what it
// did: in silent Ex mode with some Ex commands (`run_vim`), or typing keys in Normal mode from a
// script on a terminal (`run_keys`), one process for a whole batch of cases.
#pragma once
#include "support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vim_oracle {

struct Run {
  bool ok = false;
  std::string out;
};

inline Run run_vim(const std::string &file_text, const std::vector<std::string> &commands) {
  test_support::Temp_Dir dir;
  std::string input = dir.write("input", file_text), out = dir / "out";
  std::string script = "let g:out = '" + out + "'\n";
  for (const std::string &c : commands) script += c + "\n";
  script += "qa!\n";
  std::string script_path = dir.write("script.vim", script);
  std::string command = "vim -u NONE -N -i NONE -n --cmd 'set encoding=utf-8' -es '" + input + "' -S '" + script_path +
                        "' </dev/null >/dev/null 2>&1";
  std::system(command.c_str());
  if (!std::filesystem::exists(out))
    return {};
  return {true, test_support::read_all(out)};
}

// The editor's settings as vim options.
struct Options {
  int64_t tab_size = 4;
  bool insert_spaces = false;
  bool auto_indent = false;
};

// One case: the text (vim's model: it ends with a line break), where the cursor starts (0-based
// line, byte column) and the keys typed in Normal mode, raw ("\x1b" is Escape).
struct Key_Case {
  std::string text;
  int64_t line = 0;
  int64_t col = 0;
  std::string keys;
};

struct Register_State {
  char name = '"';
  std::string type;  // getregtype(): "v", "V" or Ctrl-V and a width; empty when never set
  std::string text;
};

struct Key_Result {
  bool ok = false;   // vim reached the end of the case
  std::string text;  // the buffer's lines, each with a line break
  int64_t line = 0;  // 0-based
  int64_t col = 0;   // 0-based byte column
  std::vector<Register_State> registers;
  std::string message;  // v:errmsg, emptied before the keys
  std::string status;   // v:statusmsg ("3 fewer lines"), emptied before the keys
};

inline std::string unescape_line(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      out += s[i] == 'n' ? '\n' : s[i];
    } else {
      out += s[i];
    }
  }
  return out;
}

// Types each case's keys into one vim on a terminal (`script`), after loading the case's text,
// emptying the registers named in `registers` and placing the cursor; Ctrl-\ Ctrl-N then ends
// whatever the keys left open and the buffer, cursor, registers and last error are written out.
inline std::vector<Key_Result> run_keys(const std::vector<Key_Case> &cases, const std::string &registers = "\"",
                                        Options options = {}) {
  test_support::Temp_Dir dir;
  std::string out = dir / "out";
  std::string ts = std::to_string(options.tab_size);
  std::string init =
      "set nocompatible nomore shortmess+=atIFsS belloff=all noswapfile nofsync lazyredraw\n"
      // Room for every message: one that does not fit waits for a key.
      "set columns=200 lines=50 cmdheight=2\n"
      // Typed text is not wrapped at the text width ("gq" still uses it): the engine's typing is
      // the editor's.
      "set nojoinspaces cpo+=% nrformats=bin,hex backspace=indent,eol,start textwidth=80 formatoptions-=t comments=\n"
      "set tabstop=" +
      ts + " shiftwidth=" + ts + (options.insert_spaces ? " expandtab" : " noexpandtab") +
      (options.auto_indent ? " autoindent" : " noautoindent") +
      "\n"
      "let g:out = '" +
      out +
      "'\n"
      "let g:regs = '" +
      (registers == "\"" ? std::string("\"") : registers) +
      "'\n"
      "function! Esc(s)\n"
      "  return substitute(escape(a:s, '\\'), \"\\n\", '\\\\n', 'g')\n"
      "endfunction\n"
      "function! Load(file, line, col)\n"
      "  silent %delete _\n"
      "  call setline(1, readfile(a:file))\n"
      "  for r in split(g:regs, '\\zs')\n"
      "    call setreg(r, [], 'c')\n"
      "  endfor\n"
      "  call cursor(a:line, a:col)\n"
      "  let v:errmsg = ''\n"
      "  let v:statusmsg = ''\n"
      "endfunction\n"
      "function! Dump()\n"
      "  let l = ['C ' . line('.') . ' ' . col('.'), 'E ' . Esc(v:errmsg), 'S ' . Esc(v:statusmsg)]\n"
      "  for r in split(g:regs, '\\zs')\n"
      "    call add(l, 'R' . r . ' ' . getregtype(r) . ' ' . Esc(getreg(r)))\n"
      "  endfor\n"
      "  for t in getline(1, '$')\n"
      "    call add(l, 'L ' . Esc(t))\n"
      "  endfor\n"
      "  call add(l, 'Z')\n"
      "  call writefile(l, g:out, 'aS')\n"
      "endfunction\n";
  std::string init_path = dir.write("init.vim", init);
  std::string keys;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Key_Case &c = cases[i];
    std::string text_path = dir.write("case" + std::to_string(i), c.text);
    keys += ":call Load('" + text_path + "', " + std::to_string(c.line + 1) + ", " + std::to_string(c.col + 1) + ")\r";
    keys += c.keys;
    keys += "\x1c\x0e:call Dump()\r";
  }
  keys += ":qa!\r";
  std::string keys_path = dir.write("keys", keys), empty = dir.write("empty", "");
  // A dumb terminal and no redrawing while keys wait: vim then answers at once.
  std::string command = "TERM=dumb script -qc \"vim -u NONE -N -i NONE -n -X --cmd 'set encoding=utf-8' -S '" +
                        init_path + "' -s '" + keys_path + "' '" + empty + "'\" /dev/null </dev/null >/dev/null 2>&1";
  std::system(command.c_str());
  std::vector<Key_Result> results;
  std::istringstream in(std::filesystem::exists(out) ? test_support::read_all(out) : std::string());
  Key_Result r;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("C ", 0) == 0) {
      r = Key_Result();
      std::istringstream c(line.substr(2));
      c >> r.line >> r.col;
      --r.line, --r.col;
    } else if (line.rfind("E ", 0) == 0) {
      r.message = unescape_line(line.substr(2));
    } else if (line.rfind("S ", 0) == 0) {
      r.status = unescape_line(line.substr(2));
    } else if (line.size() >= 3 && line[0] == 'R') {
      Register_State reg;
      reg.name = line[1];
      size_t space = line.find(' ', 3);
      reg.type = line.substr(3, space == std::string::npos ? std::string::npos : space - 3);
      reg.text = space == std::string::npos ? "" : unescape_line(line.substr(space + 1));
      r.registers.push_back(reg);
    } else if (line.rfind("L ", 0) == 0) {
      r.text += unescape_line(line.substr(2)) + "\n";
    } else if (line == "Z") {
      r.ok = true;
      results.push_back(r);
    }
  }
  results.resize(cases.size());
  return results;
}

// Types raw keys into vim editing `file` in `folder` (its working folder), as a user at a terminal
// would, then ends it with Ctrl-\ Ctrl-N and ":qa!" unless the keys quit it first; what vim
// wrote stays in the folder. False when vim could not be run.
inline bool type_into_vim(const std::string &folder, const std::string &file, const std::string &keys) {
  test_support::Temp_Dir dir;
  std::string keys_path = dir.write("keys", keys + "\x1c\x0e:qa!\r");
  std::string init = dir.write("init.vim",
                               "set nocompatible nomore shortmess+=atIFsS belloff=all noswapfile nofsync\n"
                               "set columns=200 lines=50 cmdheight=2\n");
  std::string command = "cd '" + folder +
                        "' && TERM=dumb script -qc \"vim -u NONE -N -i NONE -n -X --cmd 'set encoding=utf-8' -S '" +
                        init + "' -s '" + keys_path + "' '" + file + "'\" /dev/null </dev/null >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}
