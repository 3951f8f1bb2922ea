#include "platform/launch.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char **environ;

namespace platform {

std::string opener_program = "xdg-open";

std::vector<std::string> opener_arguments(std::string_view target) {
  std::string arg(target);
  bool url = arg.find("://") != std::string::npos;
  if (!url && !arg.empty() && arg[0] != '/')
    arg = "./" + arg;
  return {opener_program, arg};
}

bool open_with_system(std::string_view target) {
  if (target.empty())
    return false;
  std::vector<std::string> args = opener_arguments(target);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  // xdg-open hands the target on and ends soon; its exit is collected off the main thread.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return true;
}

std::string containing_folder(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  if (slash == 0)
    return "/";
  return std::string(path.substr(0, slash));
}

}
