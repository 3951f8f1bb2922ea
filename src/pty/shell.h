// The program a terminal runs and the folder it starts in. A terminal runs the user's login shell:
// SHELL when it names an absolute path, else the shell of the user's password-database entry, else
// the POSIX sh. A relative or empty SHELL is not looked up on PATH: the shell starts before any
// PATH of the user's own is known. A shell that cannot be started gives way to the next of these.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pty {

struct Login_Shell {
  std::string program;            // an absolute path
  std::vector<std::string> argv;  // the program, then "-l"
};

// From the value of SHELL and the password database's shell (either may be null).
Login_Shell login_shell(const char *shell_variable, const char *passwd_shell);
// The shells to try in turn: the login shell, then the password database's and /bin/sh, each once.
std::vector<std::string> login_shells(const char *shell_variable, const char *passwd_shell);
// From SHELL in `environment` (NAME=value entries, null-terminated) and the password database.
std::vector<std::string> login_shells(const char *const *environment);
// A shell's arguments: the program, then "-l".
std::vector<std::string> shell_argv(const std::string &program);

// The tab title of a shell: the last element of its path ("bash" for "/bin/bash").
std::string shell_title(std::string_view program);

// The folder a terminal starts in: `folder` when given, else the window's root folder, else HOME
// (from `environment`); empty when none is known (the shell keeps the editor's folder).
std::string working_folder(std::string_view folder, std::string_view root, const char *const *environment);

// The value of NAME in a NAME=value list, null when absent.
const char *find_env(const char *const *environment, std::string_view name);

}
