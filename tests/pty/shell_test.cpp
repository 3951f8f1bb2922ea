/*
 * Checks which shell is started, with what arguments and title, and in which folder. The SHELL
 * value, the password database's shell and the environment array are passed in as arguments, so
 * the cases can be tables of made-up values. login_shell is checked for the one preferred program,
 * and login_shells for the whole list to fall back through.
 */
#include "pty/shell.h"

#include <gtest/gtest.h>

namespace {

TEST(Login_Shell, ProgramAndArguments) {
  struct Case {
    const char *what, *shell, *passwd, *program;
  };
  const Case cases[] = {
      {"SHELL absolute", "/bin/bash", "/bin/dash", "/bin/bash"},
      {"SHELL relative: the password database's", "zsh", "/bin/dash", "/bin/dash"},
      {"SHELL empty: the password database's", "", "/bin/dash", "/bin/dash"},
      {"SHELL unset: the password database's", nullptr, "/usr/bin/fish", "/usr/bin/fish"},
      {"a relative password-database shell: sh", "", "bash", "/bin/sh"},
      {"neither: sh", nullptr, nullptr, "/bin/sh"},
      {"an empty password-database shell: sh", "bash", "", "/bin/sh"},
  };
  for (const Case &c : cases) {
    const pty::Login_Shell s = pty::login_shell(c.shell, c.passwd);
    EXPECT_EQ(s.program, c.program) << c.what;
    // The first argument is the program's full path, and a login shell is asked for with -l.
    EXPECT_EQ(s.argv, (std::vector<std::string>{c.program, "-l"})) << c.what;
  }
}

// Both sources count only as absolute paths. A repeated shell keeps its first place, and /bin/sh
// closes the list unless it is already there: SHELL=/bin/sh with /bin/bash gives sh, then bash.
TEST(Login_Shell, ShellsToTryInTurn) {
  struct Case {
    const char *what, *shell, *passwd;
    std::vector<std::string> shells;
  };
  const Case cases[] = {
      {"SHELL, the account's, sh", "/bin/zsh", "/bin/bash", {"/bin/zsh", "/bin/bash", "/bin/sh"}},
      {"each once", "/bin/bash", "/bin/bash", {"/bin/bash", "/bin/sh"}},
      {"sh named: sh once, where SHELL put it", "/bin/sh", "/bin/bash", {"/bin/sh", "/bin/bash"}},
      {"a relative SHELL is left out", "zsh", "/bin/dash", {"/bin/dash", "/bin/sh"}},
      {"neither: sh alone", nullptr, "", {"/bin/sh"}},
      {"a missing program is still tried (starting it tells why not)",
       "/nonexistent",
       nullptr,
       {"/nonexistent", "/bin/sh"}},
  };
  for (const Case &c : cases) EXPECT_EQ(pty::login_shells(c.shell, c.passwd), c.shells) << c.what;
}

TEST(Login_Shell, TitleIsTheLastElement) {
  EXPECT_EQ(pty::shell_title("/bin/bash"), "bash");
  EXPECT_EQ(pty::shell_title("/usr/local/bin/fish"), "fish");
  EXPECT_EQ(pty::shell_title("sh"), "sh");
}

TEST(Working_Folder, GivenThenRootThenHome) {
  const char *with_home[] = {"PATH=/bin", "HOME=/home/u", nullptr};
  // HOMER begins with the letters of HOME, so a lookup that compared just a prefix would take it
  // for HOME.
  const char *without[] = {"PATH=/bin", "HOMER=/x", nullptr};
  struct Case {
    const char *what, *folder, *root;
    const char *const *env;
    const char *expected;
  };
  const Case cases[] = {
      {"the given folder", "/work", "/root-folder", with_home, "/work"},
      {"the window's root", "", "/root-folder", with_home, "/root-folder"},
      {"HOME", "", "", with_home, "/home/u"},
      {"none known (HOMER is another name)", "", "", without, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(pty::working_folder(c.folder, c.root, c.env), c.expected) << c.what;
}

}
