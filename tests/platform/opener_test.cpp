// Opening URLs and files in other applications: only the allowed schemes reach the desktop's
// opener, each as one argument of its own (no shell reads it).
#include "platform/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

// Runs open_url() and open_file_in_app() against shell scripts standing in for xdg-open and gio.
// SetUp() writes the scripts to a temporary folder and makes it the whole PATH. An accepted call
// starts one of them, which leaves its arguments in the log; opened() waits for that log, returns
// its text and deletes it.
struct Opener : ::testing::Test {
  test_support::Temp_Dir tmp;
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string log = tmp / "log";
  void SetUp() override {
    // Stand-ins for the desktop's programs: each appends its arguments, one a line, then "--".
    for (const char *name : {"xdg-open", "gio"}) {
      std::string path = tmp.write(std::string("bin/") + name,
                                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + log +
                                       ".part\necho -- >> " + log + ".part\n/bin/mv " + log + ".part " + log + "\n");
      chmod(path.c_str(), 0755);
    }
    setenv("PATH", (tmp / "bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }
  // What the stand-in was given, once it ran.
  std::string opened() {
    test_support::eventually([&] { return access(log.c_str(), F_OK) == 0; });
    std::string got = test_support::read_all(log);
    // Removed so that the next opened() waits for its own call's record instead of reading this
    // one again.
    unlink(log.c_str());
    return got;
  }
};

TEST_F(Opener, OnlyWebAndMailUrlsAreHandedOnAsOneArgument) {
  struct Case {
    const char *url;
    bool opened;
  } cases[] = {
      {"https://example.org/a?b=c&d=$(touch pwned)", true},
      {"http://example.org/;rm -rf ~", true},
      {"mailto:someone@example.org", true},
      {"file:///tmp/x.desktop", false},
      {"HTTP://example.org", false},
      {"ftp://example.org", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"-h", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(platform::open_url(c.url), c.opened) << c.url;
    if (c.opened) {
      EXPECT_EQ(opened(), std::string(c.url) + "\n--\n") << c.url;
    }
  }
  EXPECT_NE(access((tmp.path / "pwned").c_str(), F_OK), 0);
  EXPECT_NE(access("pwned", F_OK), 0);
}

TEST_F(Opener, AFileOpensWithAnInstalledApplicationOnly) {
  std::string entry = tmp.write("share/applications/org.example.Edit.desktop", "[Desktop Entry]\nName=Edit\n");
  setenv("XDG_DATA_HOME", (tmp / "share").c_str(), 1);
  EXPECT_EQ(platform::desktop_entry("org.example.Edit"), entry);
  EXPECT_EQ(platform::desktop_entry("org.example.Edit.desktop"), entry);
  EXPECT_TRUE(platform::open_file_in_app("/tmp/a file; echo x", "org.example.Edit"));
  // gio gets "launch", the entry's path and the file; the file's spaces and semicolon stay inside
  // one line, hence one argument.
  EXPECT_EQ(opened(), "launch\n" + entry + "\n/tmp/a file; echo x\n--\n");
  EXPECT_FALSE(platform::open_file_in_app("/tmp/a", "org.example.Missing")) << "not installed: nothing";
  EXPECT_FALSE(platform::open_file_in_app("/tmp/a", "../applications/org.example.Edit")) << "an id is no path";
  unsetenv("XDG_DATA_HOME");
}

TEST_F(Opener, NoOpenerInstalledIsAFailure) {
  // This folder is never created, so a search of PATH finds no opener; TearDown() restores the
  // saved value.
  setenv("PATH", (tmp / "empty").c_str(), 1);
  EXPECT_FALSE(platform::open_url("https://example.org"));
}

}
