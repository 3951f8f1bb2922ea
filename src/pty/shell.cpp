/*
 * Works out a terminal's program, arguments, title and start folder from an environment list and
 * the password database, with find_env doing the lookups for both the shell and the folder.
 */
#include "pty/shell.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pty {
namespace {

// The shell of the user's password-database entry, empty when there is none.
std::string account_shell() {
  passwd entry, *found = nullptr;
  char buffer[4096];
  // pw_shell points into the local buffer, so the returned string has to copy it.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_shell)
    return found->pw_shell;
  return {};
}

}

std::vector<std::string> login_shells(const char *shell_variable, const char *passwd_shell) {
  std::vector<std::string> out;
  // /bin/sh passes the test even when both arguments are null or relative, so login_shell can take
  // the front. SHELL=/bin/bash with the account shell /bin/bash gives /bin/bash, /bin/sh.
  for (const char *program : {shell_variable, passwd_shell, "/bin/sh"})
    if (program && program[0] == '/' && std::find(out.begin(), out.end(), program) == out.end())
      out.emplace_back(program);
  return out;
}

std::vector<std::string> login_shells(const char *const *environment) {
  const std::string account = account_shell();
  return login_shells(find_env(environment, "SHELL"), account.c_str());
}

std::vector<std::string> shell_argv(const std::string &program) { return {program, "-l"}; }

Login_Shell login_shell(const char *shell_variable, const char *passwd_shell) {
  Login_Shell s;
  s.program = login_shells(shell_variable, passwd_shell).front();
  s.argv = shell_argv(s.program);
  return s;
}

std::string shell_title(std::string_view program) {
  const size_t slash = program.rfind('/');
  return std::string(slash == std::string_view::npos ? program : program.substr(slash + 1));
}

std::string working_folder(std::string_view folder, std::string_view root, const char *const *environment) {
  if (!folder.empty())
    return std::string(folder);
  if (!root.empty())
    return std::string(root);
  const char *home = find_env(environment, "HOME");
  return home ? home : "";
}

const char *find_env(const char *const *environment, std::string_view name) {
  // The '=' test keeps SHELL from matching SHELL_X=1. Equal bytes up to the name's length mean the
  // entry is at least that long, so the index stays inside it.
  for (const char *const *e = environment; e && *e; e++)
    if (std::strncmp(*e, name.data(), name.size()) == 0 && (*e)[name.size()] == '=')
      return *e + name.size() + 1;
  return nullptr;
}

}
