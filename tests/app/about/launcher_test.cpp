// The orvex command's link in a temporary folder: the states a link path can be in, install and
// uninstall with every outcome's alert, the administrator run through a fake elevation program
// (success, a dismissed prompt, a failure, a second request while one runs, a file put in the way
// while the prompt waits, install prefixes that a shell would read as code), and the one-time
// offer at start-up.
#include "app/about/about.h"
#include "app/about/launcher.h"
#include "app/shell/window.h"
#include "platform/dialogs.h"
#include "platform/elevated.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using app::Link_State;
using test_support::read_all;

// Drives the shell-command code against a throwaway folder by redirecting process-wide state: the
// link and executable paths, the session folder, the alert answerer and the elevation program.
// SetUp points most of these at the temporary folder and TearDown puts them back, so tests must
// not leave an administrator job behind. A test puts something at the link path, calls install,
// uninstall or the offer, then compares the recorded alerts with what `target` reads back. An
// elevated run ends in two steps: its `done` flag turns true, then `shell_command_frame` reports
// the outcome and clears `admin_job`, which is what `finish_job` does.
struct Launcher : ::testing::Test {
  test_support::Temp_Dir dir;
  std::string exe, other, link;
  std::string saved_config_dir;
  bool had_config_dir = false;
  static inline std::vector<std::string> alerts;
  static inline int answer = platform::FIRST_BUTTON;

  // Stands in for the user at every alert: it stores the text as one line and presses the button
  // held in `answer`. It is static, with static data, because it is installed without an object to
  // call it on.
  static int record(const platform::Alert &a) {
    std::string line = a.message + " / " + a.informative;
    // Buttons are added only when there is a choice, so a notice reads "message / detail" while
    // the offer ends in "[Install] [Not Now]".
    if (a.buttons.size() > 1)
      for (const std::string &b : a.buttons) line += " [" + b + "]";
    alerts.push_back(line);
    return answer;
  }
  // An installed copy: <prefix>/bin/orvex with <prefix>/share/orvex beside it.
  std::string installed(const std::string &prefix) {
    // The share/orvex folder is what makes the copy count as installed; a bare executable does
    // not.
    fs::create_directories(prefix + "/share/orvex");
    // The file is named relative to the temporary folder, so a prefix of `dir / "usr"` gives
    // "usr/bin/orvex".
    return dir.write(fs::relative(prefix + "/bin/orvex", dir.path).string(), "#!/bin/sh\n");
  }
  // Writes a shell script that can be run in place of the elevation program. The body sees the
  // elevated command as its arguments, so `exec "$@"` carries it out as the current user.
  std::string fake(const std::string &name, const std::string &body) {
    std::string path = dir.write("fakes/" + name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  void SetUp() override {
    // The value is copied because the pointer from getenv may not outlive the unsetenv below, and
    // the flag tells a variable that was unset from one that was set to an empty string.
    if (const char *c = std::getenv("ORVEX_CONFIG_DIR")) {
      had_config_dir = true;
      saved_config_dir = c;
    }
    // The offer stays silent while this variable is set, so a value inherited from the caller's
    // environment would change the results.
    unsetenv("ORVEX_CONFIG_DIR");
    exe = installed(dir / "usr");
    other = installed(dir / "opt/other");
    link = dir / "local/bin/orvex";
    // With the link's folder present and writable, the link is made directly and no elevation is
    // needed. Tests of the elevated run choose a missing folder instead.
    fs::create_directories(dir / "local/bin");
    app::launcher_paths = {link, exe};
    app::shared.session_base = dir / "data";
    alerts.clear();
    answer = platform::FIRST_BUTTON;
    platform::alert_answerer = record;
  }
  void TearDown() override {
    // A failed assertion can leave a test before its job was finished. The job is waited for and
    // reported here, while the recorder and the paths it may use are still in place.
    if (app::admin_job) {
      test_support::eventually([] { return app::admin_job->run->done.load(); });
      app::shell_command_frame();
    }
    platform::alert_answerer = nullptr;
    platform::elevation_program = "pkexec";
    app::launcher_paths = {};
    app::shared.session_base.clear();
    if (had_config_dir)
      setenv("ORVEX_CONFIG_DIR", saved_config_dir.c_str(), 1);
  }
  // Gives the link's target as it was written, or an empty string when the path is missing or is
  // no symbolic link, since read_symlink then only sets the error code.
  std::string target() const {
    std::error_code ec;
    return fs::read_symlink(link, ec).string();
  }
  // Waits for the administrator job and reports it.
  void finish_job() {
    // An ASSERT leaves only this helper, not the test that called it, so the caller goes on after
    // a failure here.
    ASSERT_TRUE(app::admin_job);
    ASSERT_TRUE(test_support::eventually([] { return app::admin_job->run->done.load(); }));
    // The outcome is handled on the calling thread by this call, so alerts expected from the run
    // are checked only after it.
    app::shell_command_frame();
    EXPECT_FALSE(app::admin_job);
  }
};

TEST_F(Launcher, TheShimIsTheExecutableOfAnInstalledCopyOnly) {
  EXPECT_EQ(app::shell_command_shim(), exe);
  // Same file name and an existing file, but no share/orvex beside its bin folder, so there is
  // nothing a link may point to.
  app::launcher_paths.executable = dir.write("build/release/orvex", "");
  EXPECT_EQ(app::shell_command_shim(), "") << "the build tree has no share/orvex";
  app::launcher_paths.executable = dir / "gone/bin/orvex";
  EXPECT_EQ(app::shell_command_shim(), "");
}

TEST_F(Launcher, LinkStates) {
  struct Case {
    const char *what;
    std::function<void()> make;
    Link_State state;
  } cases[] = {
      {"absent", [] {}, Link_State::Absent},
      {"ours", [&] { fs::create_symlink(exe, link); }, Link_State::Ours},
      // Spelled otherwise, a link to this copy is one to an installed copy's bin/orvex: replaced.
      {"ours, relative", [&] { fs::create_symlink("../../usr/bin/orvex", link); }, Link_State::Stale},
      {"another installed copy's", [&] { fs::create_symlink(other, link); }, Link_State::Stale},
      {"dangling", [&] { fs::create_symlink(dir / "nothing/bin/orvex", link); }, Link_State::Stale},
      {"a regular file", [&] { dir.write("local/bin/orvex", "mine\n"); }, Link_State::Foreign},
      {"a folder", [&] { fs::create_directory(link); }, Link_State::Foreign},
      {"a link to another existing file", [&] { fs::create_symlink(dir.write("notes.txt", "x"), link); },
       Link_State::Foreign},
  };
  for (const Case &c : cases) {
    std::error_code ec;
    // Clears whatever the previous case left, a folder included. A symbolic link is removed
    // itself, without touching its target, so `exe` and `other` survive the whole table.
    fs::remove_all(link, ec);
    c.make();
    EXPECT_EQ(app::link_state(exe), c.state) << c.what;
  }
  // Installed under the link's prefix: the link path is the executable itself.
  app::launcher_paths.link = exe;
  // Nothing is a link here: the two paths are equal, and that alone has to count as ours.
  EXPECT_EQ(app::link_state(exe), Link_State::Ours);
  app::launcher_paths.link = link;

  // A link whose target cannot be looked at may point to something: it is left alone.
  fs::remove(link);
  fs::create_directories(dir / "closed");
  fs::create_symlink(dir / "closed/orvex", link);
  // Mode 0700 shuts out other users, so the check below has to run without the owner's rights. The
  // target does not exist, yet the answer must be Foreign and not Stale, because a caller that may
  // not look cannot tell.
  chmod((dir / "closed").c_str(), 0700);
  // The check hands back an empty string for success and a description of the state otherwise.
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    Link_State s = app::link_state(exe);
    return s == Link_State::Foreign ? "" : "got state " + std::to_string(int(s));
  });
  EXPECT_EQ(failure, "");
}

TEST_F(Launcher, InstallAndUninstallEveryOutcome) {
  struct Case {
    const char *what;
    std::function<void()> make;
    bool install;
    std::string alert;
    std::string after;  // the link's target, "file" for the regular file kept, "" for nothing
  } cases[] = {
      {"install, absent", [] {}, true,
       "Installed the orvex command / `orvex .` in a terminal now opens that folder in Orvex.", exe},
      {"install, ours", [&] { fs::create_symlink(exe, link); }, true,
       "The orvex command is already installed / " + link, exe},
      {"install, stale", [&] { fs::create_symlink(other, link); }, true,
       "Installed the orvex command / `orvex .` in a terminal now opens that folder in Orvex.", exe},
      {"install, foreign", [&] { dir.write("local/bin/orvex", "mine\n"); }, true,
       "Another orvex command is in the way / " + link + " isn't Orvex's, so it was left alone.", "file"},
      {"uninstall, absent", [] {}, false, "The orvex command isn't installed / " + link, ""},
      {"uninstall, ours", [&] { fs::create_symlink(exe, link); }, false, "Removed the orvex command / " + link, ""},
      {"uninstall, stale", [&] { fs::create_symlink(dir / "nothing", link); }, false,
       "Removed the orvex command / " + link, ""},
      {"uninstall, foreign", [&] { dir.write("local/bin/orvex", "mine\n"); }, false,
       "That orvex command isn't Orvex's / " + link + " was left alone.", "file"},
  };
  for (const Case &c : cases) {
    std::error_code ec;
    fs::remove_all(link, ec);
    c.make();
    alerts.clear();
    c.install ? app::shell_command_install() : app::shell_command_uninstall();
    // Comparing the whole list also proves that one alert was shown and no second one followed.
    EXPECT_EQ(alerts, std::vector<std::string>{c.alert}) << c.what;
    // A foreign file must keep its contents, not merely exist. In the other cases an empty `after`
    // matches `target()` returning nothing.
    if (c.after == "file")
      EXPECT_EQ(read_all(link), "mine\n") << c.what;
    else
      EXPECT_EQ(target(), c.after) << c.what;
    // The folder is writable, so none of these outcomes may start an administrator run.
    EXPECT_FALSE(app::admin_job) << c.what;
  }

  // The program installed under the link's own prefix is never removed as if it were a link.
  app::launcher_paths.link = exe;
  // The link state is Ours in this layout, as `LinkStates` shows, so uninstall needs more than
  // that state before it deletes: the path holds the program itself.
  alerts.clear();
  app::shell_command_uninstall();
  EXPECT_EQ(alerts, std::vector<std::string>{"That orvex command isn't Orvex's / " + exe + " was left alone."});
  EXPECT_TRUE(fs::exists(exe));

  // Without share/orvex there is no shim, so install stops with advice before it touches the link
  // path.
  app::launcher_paths.executable = dir.write("build/orvex", "");
  alerts.clear();
  app::shell_command_install();
  EXPECT_EQ(alerts, std::vector<std::string>{"The orvex command needs the installed app / Install Orvex and open it "
                                             "from there first."});
}

TEST_F(Launcher, TheElevatedRunMakesTheMissingFolderAndReportsEachOutcome) {
  // The plain link cannot be made: its folder is missing.
  link = dir / "missing/bin/orvex";
  app::launcher_paths.link = link;
  // The fakes follow pkexec's exit codes: 126 for a dismissed prompt, which stays silent, and 127
  // for a refusal, whose error output is shown with the blanks around it trimmed.
  struct Case {
    const char *what;
    std::string program;
    std::vector<std::string> alerts;
    std::string after;
  } cases[] = {
      {"success",
       fake("pkexec-ok", "exec \"$@\"\n"),
       {"Installed the orvex command / `orvex .` in a terminal now opens that folder in Orvex."},
       exe},
      {"prompt dismissed", fake("pkexec-dismissed", "exit 126\n"), {}, ""},
      {"refused",
       fake("pkexec-refused", "echo '  Error executing command as another user: Not authorized  ' >&2\nexit 127\n"),
       {"Couldn't install the orvex command / Error executing command as another user: Not authorized"},
       ""},
      {"missing program", (dir / "no-such-pkexec"), {}, ""},
  };
  for (Case &c : cases) {
    std::error_code ec;
    // The success case creates this folder, so it is removed each time; otherwise later cases
    // could link directly and skip the elevated run.
    fs::remove_all(dir / "missing", ec);
    platform::elevation_program = c.program;
    alerts.clear();
    app::shell_command_install();
    // Install returns while the program is still running; the alert belongs to the later frame
    // call.
    EXPECT_TRUE(alerts.empty()) << c.what << ": no alert before the run ends";
    finish_job();
    // The text after the program's path is the system's own wording, so only the beginning is
    // compared.
    if (c.what == std::string("missing program")) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_TRUE(alerts[0].starts_with("Couldn't install the orvex command / " + c.program + ": ")) << alerts[0];
    } else {
      EXPECT_EQ(alerts, c.alerts) << c.what;
    }
    EXPECT_EQ(target(), c.after) << c.what;
  }
}

TEST_F(Launcher, ASecondRequestWhileOneRunsIsIgnoredAndAFilePutInTheWayStays) {
  link = dir / "missing/bin/orvex";
  app::launcher_paths.link = link;
  std::string gate = dir / "gate";
  // Opening a named pipe for reading blocks until someone opens it for writing, which holds the
  // fake prompt in place without any timing.
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // The prompt waits until the test opens the gate.
  platform::elevation_program = fake("pkexec-waits", "read line < '" + gate + "'\nexec \"$@\"\n");
  app::shell_command_install();
  ASSERT_TRUE(app::admin_job);
  app::Admin_Job *first = app::admin_job;
  // The pointer must stay the same and the file `second` must not appear later: the request is
  // dropped, neither run nor queued.
  app::run_as_admin("touch " + platform::shell_quote(dir / "second"), true);
  EXPECT_EQ(app::admin_job, first);

  // Meanwhile a regular file appears at the link path.
  fs::create_directories(dir / "missing/bin");
  dir.write("missing/bin/orvex", "mine\n");
  // The temporary stream opens the pipe, writes the line and closes it at the end of the
  // statement, which lets the script go on to the real command. The file is already in the way by
  // then, so the command itself has to notice it.
  std::ofstream(gate) << "go\n";
  finish_job();
  EXPECT_EQ(read_all(link), "mine\n");
  EXPECT_FALSE(fs::exists(dir / "second"));
  EXPECT_EQ(alerts, std::vector<std::string>{"Couldn't install the orvex command / " + link +
                                             " isn't Orvex's, so it was left alone."});
}

TEST_F(Launcher, TheUninstallScriptRemovesOnlyALink) {
  struct Case {
    const char *what;
    std::function<void()> make;
    int status;
    bool exists_after;
  } cases[] = {
      {"a link", [&] { fs::create_symlink(other, link); }, 0, false},
      {"a dangling link", [&] { fs::create_symlink(dir / "nothing", link); }, 0, false},
      {"nothing", [] {}, 0, false},
      {"a regular file", [&] { dir.write("local/bin/orvex", "mine\n"); }, 1, true},
  };
  for (const Case &c : cases) {
    std::error_code ec;
    fs::remove_all(link, ec);
    c.make();
    // std::system passes its text through a shell of its own, so the script is quoted to reach the
    // inner `sh -c` as a single argument.
    int status = std::system(("/bin/sh -c " + platform::shell_quote(app::uninstall_script()) + " 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what;
    // symlink_status looks at the path itself. fs::exists would follow a dangling link and call it
    // absent even if the script had left it there.
    EXPECT_EQ(fs::symlink_status(link).type() != fs::file_type::not_found, c.exists_after) << c.what;
  }
}

TEST_F(Launcher, PrefixesAShellWouldReadAsCodeGiveExactlyTheExecutable) {
  // Each prefix breaks a different careless quoting: the apostrophe ends a single-quoted string,
  // the double blank shrinks when words are split, and the `touch` forms leave a file named pwned
  // if they are run.
  const std::string prefixes[] = {"it's",       "two  blanks",       "$(touch pwned)", "`touch pwned`",
                                  "line\nfeed", "'; touch pwned; '", "\\\"$HOME\""};
  platform::elevation_program = fake("pkexec-ok", "exec \"$@\"\n");
  for (const std::string &p : prefixes) {
    std::string root = dir / "odd";
    std::error_code ec;
    fs::remove_all(root, ec);
    app::launcher_paths.executable = installed(root + "/" + p);
    link = root + "/links/bin/orvex";  // missing: the elevated run makes it
    app::launcher_paths.link = link;
    alerts.clear();
    app::shell_command_install();
    finish_job();
    EXPECT_EQ(target(), app::launcher_paths.executable) << p;
    EXPECT_EQ(alerts.size(), 1u) << p;
    std::vector<std::string> made;
    // Listing the whole tree catches stray files under any name, such as a folder made from half
    // of a split path, and not only pwned.
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) made.push_back(e.path().string());
    std::sort(made.begin(), made.end());
    std::vector<std::string> expected = {root + "/" + p,
                                         root + "/" + p + "/bin",
                                         root + "/" + p + "/bin/orvex",
                                         root + "/" + p + "/share",
                                         root + "/" + p + "/share/orvex",
                                         root + "/links",
                                         root + "/links/bin",
                                         link};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected) << p;
    // A relative `touch` writes to the working directory of whichever process ran it, so both
    // likely places are searched.
    EXPECT_FALSE(fs::exists(dir / "fakes/pwned")) << p;
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned")) << p;
  }
}

TEST_F(Launcher, TheOfferIsMadeOncePerUserFromAnInstalledCopy) {
  answer = platform::SECOND_BUTTON;  // "Not Now"
  const std::string question =
      "Install the orvex command? / With it, `orvex .` in a terminal opens that folder in Orvex. It goes in " +
      dir / "local/bin" +
      ", and \"Shell Command: Uninstall 'orvex' command from PATH\" removes it. [Install] [Not Now]";

  // The variable is set only around this one call, because the rest of the test needs it absent.
  setenv("ORVEX_CONFIG_DIR", (dir / "cfg").c_str(), 1);
  app::shell_command_offer();
  unsetenv("ORVEX_CONFIG_DIR");
  EXPECT_TRUE(alerts.empty()) << "never with ORVEX_CONFIG_DIR";
  EXPECT_FALSE(app::shell_command_offered());

  app::launcher_paths.executable = dir.write("build/orvex", "");
  app::shell_command_offer();
  EXPECT_TRUE(alerts.empty()) << "not from the build tree";
  EXPECT_FALSE(app::shell_command_offered()) << "and not marked as made";

  app::launcher_paths.executable = exe;
  app::shell_command_offer();
  EXPECT_EQ(alerts, std::vector<std::string>{question});
  EXPECT_TRUE(app::shell_command_offered());
  EXPECT_FALSE(fs::exists(link)) << "Not Now installs nothing";
  // The answer was Not Now, and that still counts as made: the second call adds no alert.
  app::shell_command_offer();
  EXPECT_EQ(alerts.size(), 1u) << "at most once";

  // With the link already ours the offer is marked made and not shown; Install installs.
  fs::remove(dir / "data/defaults.json");
  // Removing defaults.json above cleared the record of the offer, so only the existing link keeps
  // the question from being shown.
  fs::create_symlink(exe, link);
  alerts.clear();
  app::shell_command_offer();
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(app::shell_command_offered());
  fs::remove(link);
  fs::remove(dir / "data/defaults.json");
  answer = platform::FIRST_BUTTON;
  app::shell_command_offer();
  // The question comes first, then the notice that the install succeeded.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(target(), exe);
}

TEST(About, VersionTextAndRows) {
  EXPECT_EQ(app::about_version("0.1.0 (812)", "nightly"), "Version 0.1.0 (812) nightly");
  // The channel is left out when it is spelled "Nightly" or empty; the lower-case spelling is
  // appended as it stands.
  EXPECT_EQ(app::about_version("0.1.0 (812)", "Nightly"), "Version 0.1.0 (812)");
  EXPECT_EQ(app::about_version("0.1.0 (812)", ""), "Version 0.1.0 (812)");
  const app::About_Row rows[4] = {{128, 128, 20}, {110, 16, 15}, {200, 15, 13}, {90, 15, 0}};
  float tops[4];
  // The second number of a row is its height and the third the gap above it. The tops are 20,
  // 20+128+15 = 163, 163+16+13 = 192 and 192+15+0 = 207; the last row ends at 222, and 24 below it
  // gives 246.
  EXPECT_EQ(app::about_height(rows, 4, tops), 24 + 128 + 20 + 16 + 15 + 15 + 13 + 15);
  EXPECT_EQ(tops[0], 20);
  EXPECT_EQ(tops[1], 20 + 128 + 15);
  EXPECT_EQ(tops[3], tops[2] + 15) << "the second legal line follows the first without a gap";
}

}
