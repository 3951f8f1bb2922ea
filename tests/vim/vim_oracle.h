// Runs the real vim ("vim -u NONE -N", no viminfo, no swap file, silent Ex mode) on a file with
// some Ex commands, and gives back what they wrote to the file named by `g:out`.
#pragma once
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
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
  std::string command =
      "vim -u NONE -N -i NONE -n --cmd 'set encoding=utf-8' -es '" + input + "' -S '" + script_path + "' </dev/null >/dev/null 2>&1";
  std::system(command.c_str());
  if (!std::filesystem::exists(out))
    return {};
  return {true, test_support::read_all(out)};
}

}
