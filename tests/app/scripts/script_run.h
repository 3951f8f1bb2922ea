// Running a UI script of the real program for its tests: a fresh fixture project
// (tools/make-fixture) and settings folder, the program under tools/capture, its lines and the
// pictures it named.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace script_test {

namespace fs = std::filesystem;

struct Script_Run {
  int status = -1;
  std::vector<std::string> lines;  // standard output, line by line
  std::string out;
  fs::path pictures;
};

// A fixture project for the script NAME (tools/make-fixture adds that script's files).
struct Fixture {
  test_support::Temp_Dir dir;
  std::string project = dir / "project";
  std::string config = dir / "config";
  explicit Fixture(const std::string &name = "fixture") {
    std::string make =
        "'" + std::string(ORVEX_SOURCE_DIR) + "/tools/make-fixture' " + name + " '" + project + "' >/dev/null";
    EXPECT_EQ(std::system(make.c_str()), 0);
    fs::create_directories(config);
  }
};

inline std::vector<std::string> split_lines(const std::string &out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the script as `capture` does, calling `on_line` with each line as the program prints it (while it still runs).
inline Script_Run capture_watching(Fixture &f, const std::string &script, const std::string &env,
                                   const std::function<void(const std::string &)> &on_line,
                                   const std::string &args = "") {
  Script_Run r;
  r.pictures = f.dir.path / ("pictures-" + script);
  const fs::path errors = f.dir.path / ("errors-" + script + ".txt");
  std::string command = "cd '" + f.dir.path.string() + "' && ORVEX_CONFIG_DIR='" + f.config +
                        "' ORVEX_UI_SCRIPT=" + script + " ORVEX_BIN='" + std::string(ORVEX_BINARY) + "' " + env +
                        " timeout -s KILL 600 '" + std::string(ORVEX_SOURCE_DIR) + "/tools/capture' '" +
                        r.pictures.string() + "' '" + f.project + "' " + args + " 2>'" + errors.string() + "'";
  FILE *p = popen(command.c_str(), "r");
  char buf[65536];
  while (fgets(buf, sizeof buf, p)) {
    r.out += buf;
    std::string line = buf;
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    on_line(line);
  }
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.lines = split_lines(r.out);
  if (r.status != 0) {
    // What the program and the virtual screen said, after the lines, for the failure message.
    std::ifstream in(errors);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (said.size() > 8192)
      said = "..." + said.substr(said.size() - 8192);
    r.out += "--- exit status " + std::to_string(r.status) + "; standard error:\n" + said;
  }
  return r;
}

// Runs the script under tools/capture (ORVEX_BINARY, ORVEX_SOURCE_DIR: the test program's definitions) (a virtual screen of its own); `args` follow the program.
inline Script_Run capture(Fixture &f, const std::string &script, const std::string &env = "",
                          const std::string &args = "") {
  return capture_watching(
      f, script, env, [](const std::string &) {}, args);
}

inline bool saved(const Script_Run &r, const std::string &name) {
  std::error_code ec;
  return fs::file_size(r.pictures / (name + ".png"), ec) > 0 && !ec;
}

// The lines that are not capture lines, in order.
inline std::vector<std::string> told(const Script_Run &r) {
  std::vector<std::string> lines;
  for (const std::string &l : r.lines)
    if (l.rfind("capture: ", 0) != 0)
      lines.push_back(l);
  return lines;
}

inline std::vector<std::string> captures(const Script_Run &r) {
  std::vector<std::string> names;
  for (const std::string &l : r.lines)
    if (l.rfind("capture: ", 0) == 0)
      names.push_back(l.substr(9));
  return names;
}

inline void expect_saved(const Script_Run &r, const std::vector<std::string> &names) {
  EXPECT_EQ(captures(r), names) << r.out;
  for (const std::string &n : names) EXPECT_TRUE(saved(r, n)) << n;
}

inline bool matches(const std::string &line, const char *pattern) {
  return std::regex_match(line, std::regex(pattern));
}

// What a shell command prints on standard output.
inline std::string output_of(const std::string &command) {
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// The occurrences of `word` in `text` at every position, overlapping ones counted.
inline int count_of(const std::string &text, const std::string &word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
  return n;
}

}
