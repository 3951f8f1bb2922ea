// The keyring against the real Secret Service (gnome-keyring in the test's private session bus,
// tools/run-dbus), the system's own secret-tool reading and writing the same items, and the
// failures of a process without a bus or without the daemon.
#include "platform/keyring.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. run() starts from this environment, and the
// private bus is spawned with it unchanged.
extern char **environ;

namespace {

using platform::CREDENTIALS_SERVICE;
using platform::DATABASE_SERVICE;

// Runs a program with extra environment (NAME=VALUE, or NAME= to remove NAME); its standard
// output.
std::string run(std::vector<std::string> argv, const std::vector<std::string> &env = {},
                const std::string &input = "") {
  std::vector<std::string> environment;
  for (char **e = environ; *e; e++) {
    std::string entry = *e;
    bool replaced = false;
    // Only the name up to and including its equals sign is compared: DISPLAY= matches DISPLAY=:0
    // over eight characters but not DISPLAY_X=1.
    for (const std::string &x : env) replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced)
      environment.push_back(entry);
  }
  // An entry that ends in its equals sign is left out here too, after its old value was dropped
  // above; that is how NAME= removes NAME.
  for (const std::string &x : env)
    if (x.back() != '=')
      environment.push_back(x);
  // These hold bare pointers into argv and environment, so both must be complete by now and
  // outlive the spawn: a later push_back could move the strings. The null at the end marks where
  // each list stops.
  std::vector<char *> args, envp;
  for (std::string &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string &e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2], in[2];
  if (pipe(out) || pipe(in))
    return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // The child must not keep the parent's ends. With its own copy of in[1] open it would never see
  // the end of its input.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Needed before reading: while the parent holds out[1], the loop below never sees end of file,
  // even after the child has exited.
  close(out[1]);
  close(in[0]);
  if (rc != 0)
    return "spawn failed";
  (void)!write(in[1], input.data(), input.size());
  // Closing ends the child's input, which a program that reads its secret from there waits for.
  close(in[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  // Reaps the child. Its exit status is not looked at, so callers judge by the text alone.
  waitpid(pid, nullptr, 0);
  return text;
}

TEST(Keyring, EdgeCases) {
  // A missing item is no error.
  platform::Keyring_Secret missing = platform::keychain_get(DATABASE_SERVICE, "nobody");
  EXPECT_EQ(missing.error, "");
  EXPECT_FALSE(missing.found);
  // Renaming an account without a secret succeeds and changes nothing.
  EXPECT_EQ(platform::keychain_rename("nobody", "somebody"), "");
  EXPECT_FALSE(platform::keychain_get(DATABASE_SERVICE, "somebody").found);
  // Set replaces.
  EXPECT_EQ(platform::keychain_set(DATABASE_SERVICE, "sales", "first"), "");
  EXPECT_EQ(platform::keychain_set(DATABASE_SERVICE, "sales", "second"), "");
  platform::Keyring_Secret s = platform::keychain_get(DATABASE_SERVICE, "sales");
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.bytes, "second");
  // The two services are apart.
  EXPECT_FALSE(platform::keychain_get(CREDENTIALS_SERVICE, "sales").found);
  // Delete twice succeeds.
  EXPECT_EQ(platform::keychain_delete(DATABASE_SERVICE, "sales"), "");
  EXPECT_EQ(platform::keychain_delete(DATABASE_SERVICE, "sales"), "");
  EXPECT_FALSE(platform::keychain_get(DATABASE_SERVICE, "sales").found);
}

TEST(Keyring, RenameMovesTheSecret) {
  // Six bytes with a NUL and one that is not valid UTF-8, given with an explicit length. A rename
  // that treated the secret as a C string would keep only the p.
  std::string bytes("p\0w\xff d", 6);
  ASSERT_EQ(platform::keychain_set(DATABASE_SERVICE, "old name", bytes), "");
  EXPECT_EQ(platform::keychain_rename("old name", "new name"), "");
  EXPECT_FALSE(platform::keychain_get(DATABASE_SERVICE, "old name").found);
  platform::Keyring_Secret moved = platform::keychain_get(DATABASE_SERVICE, "new name");
  EXPECT_TRUE(moved.found);
  EXPECT_EQ(moved.bytes, bytes);
  EXPECT_EQ(platform::keychain_delete(DATABASE_SERVICE, "new name"), "");
}

TEST(Keyring, TheItemsAreTheSystemsOwn) {
  ASSERT_EQ(platform::keychain_set(DATABASE_SERVICE, "prod", "from orvex"), "");
  EXPECT_EQ(run({"secret-tool", "lookup", "service", std::string(DATABASE_SERVICE), "account", "prod"}), "from orvex");
  // The other direction: secret-tool stores the item, taking the secret from its standard input,
  // and keychain_get must find it by the same service and account.
  run({"secret-tool", "store", "--label=by hand", "service", std::string(CREDENTIALS_SERVICE), "account", "lake"}, {},
      "{\"TOKEN\":\"hf_x\"}");
  platform::Keyring_Secret s = platform::keychain_get(CREDENTIALS_SERVICE, "lake");
  EXPECT_TRUE(s.found) << s.error;
  EXPECT_EQ(s.bytes, "{\"TOKEN\":\"hf_x\"}");
  EXPECT_EQ(platform::keychain_delete(CREDENTIALS_SERVICE, "lake"), "");
  EXPECT_EQ(run({"secret-tool", "lookup", "service", std::string(CREDENTIALS_SERVICE), "account", "lake"}), "");
  EXPECT_EQ(platform::keychain_delete(DATABASE_SERVICE, "prod"), "");
}

// Every file under `root` whose bytes hold `needle`.
std::vector<std::string> files_holding(const std::string &root, const std::string &needle) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms keep an unreadable folder from throwing. If root itself can't be opened,
  // the iterator equals the end at once and the result is empty.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec))
      continue;
    std::ifstream f(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    if (ss.str().find(needle) != std::string::npos)
      out.push_back(it->path().string());
  }
  return out;
}

TEST(Keyring, NothingInClearEvenWithTheFileBackendAsked) {
  const char *home = std::getenv("HOME");
  ASSERT_TRUE(home);
  const std::string secret = "Zq7-unique-secret-9Xw";
  EXPECT_EQ(run({ORVEX_KEYRING_PROBE, "set", std::string(DATABASE_SERVICE), "filed", secret}, {"SECRET_BACKEND=file"}),
            "ok\n");
  // The item is the daemon's: secret-tool finds it through the service.
  EXPECT_EQ(run({"secret-tool", "lookup", "service", std::string(DATABASE_SERVICE), "account", "filed"}), secret);
  // This value contains the first secret, so the one search below covers both items.
  EXPECT_EQ(platform::keychain_set(CREDENTIALS_SERVICE, "keys", "{\"SECRET\":\"" + secret + "-2\"}"), "");
  // The search has to come before the two deletes, while the items are still stored.
  EXPECT_EQ(files_holding(home, secret), std::vector<std::string>{});
  platform::keychain_delete(DATABASE_SERVICE, "filed");
  platform::keychain_delete(CREDENTIALS_SERVICE, "keys");
}

// A process whose session bus cannot be reached, and one whose bus has no Secret Service: each
// call answers the library's message, nothing is written.
TEST(Keyring, WithoutABusOrWithoutTheDaemonEveryCallFails) {
  test_support::Temp_Dir dir;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // dbus-daemon reads it. The configuration names no service folder, so the bus has no service
  // file from which to start a Secret Service on demand.
  std::ofstream(dir / "bus.conf")
      << "<busconfig><type>session</type><listen>unix:path=" << dir / "bus"
      << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
  pid_t bus = -1;
  {
    std::string conf = "--config-file=" + dir / "bus.conf";
    // With --nofork the daemon stays the spawned process, so the pid kept in bus is the one to
    // stop and wait for at the end.
    char *argv[] = {(char *)"dbus-daemon", conf.data(), (char *)"--nofork", nullptr};
    ASSERT_EQ(posix_spawnp(&bus, "dbus-daemon", nullptr, nullptr, argv, environ), 0);
  }
  ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(dir / "bus"); }));  // it listens
  struct Case {
    const char *what;
    std::vector<std::string> env;
  };
  // The first address has no socket behind it; the second reaches the bus started above, where
  // nobody offers the service. DISPLAY= removes the variable by run()'s rule.
  const Case cases[] = {
      {"no bus", {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir / "no-such-bus", "DISPLAY="}},
      {"no daemon", {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir / "bus", "DISPLAY="}},
  };
  for (const Case &c : cases) {
    for (std::vector<std::string> op : {std::vector<std::string>{"get", std::string(DATABASE_SERVICE), "a"},
                                        {"set", std::string(DATABASE_SERVICE), "a", "never-stored-secret"},
                                        {"delete", std::string(DATABASE_SERVICE), "a"},
                                        {"rename", "a", "b"}}) {
      op.insert(op.begin(), ORVEX_KEYRING_PROBE);
      std::string out = run(op, c.env);
      EXPECT_EQ(out.rfind("error ", 0), 0u) << c.what << " " << op[1] << ": " << out;
      // The prefix is six characters and the newline one, so more than seven means that the error
      // has a text.
      EXPECT_GT(out.size(), 7u) << c.what;
    }
  }
  EXPECT_EQ(files_holding(dir.path.string(), "never-stored-secret"), std::vector<std::string>{});
  // The bus would outlive the test otherwise; it is told to stop and then reaped.
  kill(bus, SIGTERM);
  waitpid(bus, nullptr, 0);
}

}  // namespace
