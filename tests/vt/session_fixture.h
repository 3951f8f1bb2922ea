// Terminal sessions over real programs for tests: an environment built from NAME=value entries,
// scripts that stand in for the user's shell, a session started with them and what the session
// shows (screen rows, Exited events), read under the terminal lock.
#pragma once
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "vt/session.h"

#include <sys/stat.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace session_fixture {

// A null-terminated NAME=value array over owned strings.
struct Env {
  std::vector<std::string> entries;
  std::vector<const char *> pointers;

  explicit Env(std::vector<std::string> e) : entries(std::move(e)) {
    for (const std::string &s : entries) pointers.push_back(s.c_str());
    pointers.push_back(nullptr);
  }
  const char *const *get() const { return pointers.data(); }
};

// A small environment with SHELL set; PATH and HOME are the editor's.
// HOME is an empty folder of the test program's own: a real login shell reads no start-up file of
// the user's (one that hangs or holds a lock while the test kills the shell would stall the next).
inline std::vector<std::string> base_env(const std::string &shell) {
  static const test_support::Temp_Dir home;
  return {"SHELL=" + shell, "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home.path.string()};
}

// Writes an executable script.
inline std::string script(const test_support::Temp_Dir &dir, const std::string &name, const std::string &text) {
  const std::string path = dir.write(name, text);
  chmod(path.c_str(), 0755);
  return path;
}

inline int open_descriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n - 1;  // the directory's own
}

// The descriptors of a process (numbers), in order.
inline std::vector<int> descriptors_of(pid_t pid) {
  std::vector<int> out;
  if (DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        out.push_back(std::stoi(e->d_name));
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Running (not gone, not a zombie waiting for its parent).
inline bool process_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

inline std::vector<std::string> nul_separated(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::string item;
  while (std::getline(in, item, '\0')) out.push_back(item);
  return out;
}

struct Live {
  vt::Session *s = nullptr;
  int error = 0;
  int exited_events = 0;
  int64_t exit_code = -2;

  explicit Live(const Env &env, std::string folder = {}, std::string root = {}) {
    vt::Start start;
    start.environment = env.get();
    start.folder = std::move(folder);
    start.root = std::move(root);
    s = vt::session_start(vt::create(), start, error);
  }
  ~Live() { close(); }
  Live(const Live &) = delete;
  Live &operator=(const Live &) = delete;

  void close() {
    vt::session_close(s);
    s = nullptr;
  }

  // Takes the queued events, counting Exited.
  void drain() {
    vt::Terminal_Lock g(*s);
    for (vt::Event &e : s->terminal->events) {
      if (e.kind == vt::Event_Kind::Exited) {
        exited_events++;
        exit_code = e.code;
      }
      vt::event_destroy(e);
    }
    s->terminal->events.clear();
  }

  std::string screen() {
    vt::Terminal_Lock g(*s);
    std::string out;
    for (int r = 0; r < s->terminal->rows; r++) out += vt::row_text(*s->terminal, r) + "\n";
    return out;
  }

  bool shows(const std::string &text) {
    return test_support::eventually([&] { return screen().find(text) != std::string::npos; });
  }

  bool wait_exited() {
    return test_support::eventually([&] {
      drain();
      return exited_events > 0;
    });
  }

  // Every byte read has gone through the emulator, after the end of the output.
  bool wait_parsed_all() {
    return test_support::eventually([&] {
      bool eof;
      {
        std::lock_guard<std::mutex> g(s->output_lock);
        eof = s->eof;
      }
      return eof && s->bytes_parsed.load() == s->bytes_read.load();
    });
  }

  void type(std::string_view bytes) {
    vt::Terminal_Lock g(*s);
    vt::session_write(*s, bytes);
  }
};

}
