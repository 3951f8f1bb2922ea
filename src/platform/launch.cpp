/*
 * Builds the opener's argument vector, telling URLs by "://" and prefixing relative paths, then
 * starts it detached; an empty target starts nothing.
 */
#include "platform/launch.h"

#include "platform/opener.h"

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
  return spawn_detached(opener_arguments(target));
}

}
