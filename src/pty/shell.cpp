#include "pty/shell.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>

namespace pty {

Login_Shell login_shell(const char *shell_variable, const char *passwd_shell) {
  Login_Shell s;
  if (shell_variable && shell_variable[0] == '/')
    s.program = shell_variable;
  else if (passwd_shell && passwd_shell[0] == '/')
    s.program = passwd_shell;
  else
    s.program = "/bin/sh";
  s.argv = {s.program, "-l"};
  return s;
}

Login_Shell login_shell(const char *const *environment) {
  passwd entry, *found = nullptr;
  char buffer[4096];
  const char *passwd_shell = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    passwd_shell = found->pw_shell;
  return login_shell(find_env(environment, "SHELL"), passwd_shell);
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
  for (const char *const *e = environment; e && *e; e++)
    if (std::strncmp(*e, name.data(), name.size()) == 0 && (*e)[name.size()] == '=')
      return *e + name.size() + 1;
  return nullptr;
}

}
