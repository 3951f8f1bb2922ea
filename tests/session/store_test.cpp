// The session store: folder names, slots, locks between windows of one process and between
// processes, stale locks of killed processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "session/store.h"
#include "support/temp_dir.h"

namespace {

using test_support::read_all;
using test_support::Temp_Dir;

// The root is normalised before it is hashed, so a trailing slash, a "." part or a doubled slash
// leads to the same folder. An empty root gets a fixed name instead of a hash.
TEST(Session_Store, FoldersByRootHashAndSlot) {
  std::string a = session::session_dir("/base", "/home/u/project");
  EXPECT_EQ(a.substr(0, 15), "/base/sessions/");
  // "/base/sessions/" is 15 characters long, so the rest is the folder's own name: 16 lowercase
  // hex digits, which is 64 bits.
  std::string hash = a.substr(15);
  EXPECT_EQ(hash.size(), 16u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(session::session_dir("/base", "/home/u/project/"), a);
  EXPECT_EQ(session::session_dir("/base", "/home/./u//project"), a);
  EXPECT_NE(session::session_dir("/base", "/home/u/project2"), a);
  EXPECT_EQ(session::session_dir("/base", ""), "/base/sessions/no-project");
  // The lock lies next to the session folder, not inside it.
  EXPECT_EQ(session::lock_path("/base/sessions/no-project"), "/base/sessions/no-project.lock");
}

// The first slot has no number, so numbered ones run from 2 to 99 without leading zeros. Each slot
// then has one spelling, and nothing containing a path separator can pass.
TEST(Session_Store, SlotNames) {
  struct Case {
    const char *slot;
    bool valid;
  } cases[] = {{"no-project", true},
               {"no-project-2", true},
               {"no-project-99", true},
               {"no-project-1", false},
               {"no-project-100", false},
               {"no-project-02", false},
               {"no-project-", false},
               {"../../etc", false},
               {"no-project-3/../../x", false},
               {"", false},
               {"no-project-x", false}};
  for (const Case &c : cases) EXPECT_EQ(session::valid_slot(c.slot), c.valid) << c.slot;
}

TEST(Session_Store, BaseFolderFromEnvironment) {
  // The environment belongs to the whole process, so the old values are put back at the end for
  // the tests that follow.
  std::string saved_config = getenv("ORVEX_CONFIG_DIR") ? getenv("ORVEX_CONFIG_DIR") : "";
  std::string saved_data = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  setenv("ORVEX_CONFIG_DIR", "/cfg", 1);
  EXPECT_EQ(session::base_folder(), "/cfg");
  setenv("ORVEX_CONFIG_DIR", "", 1);
  // With the override empty and no data home set, only HOME is left to build the path from.
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(session::base_folder(), "/home/someone/.local/share/orvex") << "an empty override is not used";
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(session::base_folder(), "/data/orvex");
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(session::base_folder(), "/home/someone/.local/share/orvex") << "a relative data home is ignored";
  // An empty string stands for a variable that was not set, so it is removed again.
  auto restore = [](const char *name, const std::string &v) {
    v.empty() ? unsetenv(name) : setenv(name, v.c_str(), 1);
  };
  restore("ORVEX_CONFIG_DIR", saved_config);
  restore("XDG_DATA_HOME", saved_data);
  restore("HOME", saved_home);
}

TEST(Session_Store, ClaimWritesThePidAndExcludesASecondDescriptor) {
  Temp_Dir dir;
  // None of these folders exist yet, so claim() has to create the parents of the lock file.
  std::string folder = dir / "deep/sessions/no-project";
  session::Claim first = session::claim(folder);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(read_all(session::lock_path(folder)), std::to_string(getpid()));
  // The descriptor must close on exec, or a program started from the editor would inherit it and
  // could keep the lock held after the window is gone.
  EXPECT_TRUE(fcntl(first.fd, F_GETFD) & FD_CLOEXEC);
  // The second claim comes from the same process and must still fail. Ordinary POSIX record locks
  // would let it through, since they belong to the process and not to the open file.
  session::Claim second = session::claim(folder);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.fd, -1);
  EXPECT_EQ(session::owner(dir / "deep", ""), 0) << "this process's own lock has no other owner";
  session::release(first.fd);
  session::Claim again = session::claim(folder);
  EXPECT_TRUE(again.ok) << "a released lock can be taken again";
  session::release(again.fd);
  EXPECT_TRUE(std::filesystem::exists(session::lock_path(folder))) << "lock files are never deleted";
}

// A child that claims the session of `root`, says so through a pipe and waits to be killed.
pid_t holder(const std::string &base, const std::string &root) {
  int p[2];
  if (pipe(p) != 0)
    return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    session::Claim c = session::claim(session::session_dir(base, root));
    char ok = c.ok ? 'y' : 'n';
    (void)!write(p[1], &ok, 1);
    // The child must not return, or it would carry on running the tests as a second process. It
    // keeps the lock until it is killed.
    for (;;) pause();
  }
  // With the parent's write end closed, a child that dies before answering ends the read with end
  // of file instead of leaving it waiting. `ok` then stays 0.
  close(p[1]);
  char ok = 0;
  (void)!read(p[0], &ok, 1);
  close(p[0]);
  // A child that could not claim comes back as its negated id, which the caller's ASSERT_GT(child,
  // 0) turns down.
  return ok == 'y' ? pid : -pid;
}

// SIGKILL cannot be caught, so the child cleans up nothing itself. Waiting for it makes sure that
// its descriptors are closed, and its lock with them, before the test looks again.
void kill_and_reap(pid_t pid) {
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}

// A FIFO planted under a session's lock name: looking for its owner and claiming it return at
// once (a blocking open would wait for a writer forever, and start-up with it).
TEST(Session_Store, AFifoUnderTheLockNameDoesNotStallStartUp) {
  Temp_Dir dir;
  std::string base = dir.path.string(), root = "/work/fifo/project";
  std::string lock = session::lock_path(session::session_dir(base, root));
  // mkfifo creates no parent folders, and no claim has run yet that would have made them.
  ASSERT_EQ(system(("mkdir -p '" + lock.substr(0, lock.rfind('/')) + "'").c_str()), 0);
  ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
  // The calls run in a child so that a blocking open would hold up the child and not the test run.
  pid_t pid = fork();
  if (pid == 0) {
    // If a call blocks, SIGALRM ends the child after ten seconds. WIFEXITED is then false, and the
    // wait below still returns.
    alarm(10);
    (void)session::owner(base, root);
    session::Session_Dir d = session::claim_dir(base, root, "");
    session::release(d.fd);
    // Leaves without running the exit handlers or flushing the buffered output that the child
    // copied from the test process.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child was held";
}

TEST(Session_Store, OwnerNamesAnotherProcessAndAStaleLockIsTakenOver) {
  Temp_Dir dir;
  std::string base = dir.path.string(), root = "/work/some/project";
  EXPECT_EQ(session::owner(base, root), 0) << "no lock file yet";
  pid_t child = holder(base, root);
  ASSERT_GT(child, 0);
  EXPECT_EQ(session::owner(base, root), child);
  EXPECT_EQ(session::owner(base, root + "/"), child) << "the same root, written another way";
  EXPECT_FALSE(session::claim_dir(base, root, "").fd >= 0) << "a root held elsewhere gives no session";
  kill_and_reap(child);
  std::string lock = session::lock_path(session::session_dir(base, root));
  EXPECT_EQ(read_all(lock), std::to_string(child)) << "the killed holder's id stays in the file";
  // The same file, with the same id in it, gave the child as owner while it lived. It is the lock
  // that decides, and the id only tells who holds it.
  EXPECT_EQ(session::owner(base, root), 0) << "a lock whose holder died is free";
  session::Session_Dir d = session::claim_dir(base, root, "");
  ASSERT_GE(d.fd, 0);
  EXPECT_EQ(d.folder, session::session_dir(base, root));
  // Taking over a stale lock must replace the old id, or other processes would be told of an owner
  // that no longer exists.
  EXPECT_EQ(read_all(lock), std::to_string(getpid()));
  session::release(d.fd);
}

TEST(Session_Store, RootlessWindowsGetSlotsInOrderAndReopenedOnesTheirOwn) {
  Temp_Dir dir;
  std::string base = dir.path.string(), sessions = base + "/sessions/";
  std::vector<session::Session_Dir> held;
  for (int i = 0; i < 3; i++) held.push_back(session::claim_dir(base, "", ""));
  EXPECT_EQ(held[0].folder, sessions + "no-project");
  EXPECT_EQ(held[1].folder, sessions + "no-project-2");
  EXPECT_EQ(held[2].folder, sessions + "no-project-3");
  session::release(held[1].fd);
  session::release(held[2].fd);
  // Slots 2 and 3 are both free here. A search in order would give 2, so getting 3 shows that the
  // requested slot is tried first.
  session::Session_Dir reopened = session::claim_dir(base, "", "no-project-3");
  EXPECT_EQ(reopened.folder, sessions + "no-project-3") << "its own slot, though no-project-2 is free";
  // The refused name is treated as if none were given: slot 1 is still held, so the search ends at
  // the freed slot 2.
  session::Session_Dir bad = session::claim_dir(base, "", "../../escape");
  EXPECT_EQ(bad.folder, sessions + "no-project-2") << "a slot that is not a slot name is not joined into a path";
  session::release(reopened.fd);
  session::release(bad.fd);
  session::release(held[0].fd);
}

TEST(Session_Store, AllNinetyNineSlotsHeldGiveNoSession) {
  Temp_Dir dir;
  std::string base = dir.path.string();
  std::vector<int> fds;
  // The descriptors are kept open, since each slot stays taken only as long as its lock is held.
  for (int i = 0; i < session::SLOT_MAX; i++) {
    session::Session_Dir d = session::claim_dir(base, "", "");
    ASSERT_GE(d.fd, 0) << i;
    fds.push_back(d.fd);
  }
  EXPECT_TRUE(fds.size() == 99u);
  session::Session_Dir none = session::claim_dir(base, "", "");
  EXPECT_EQ(none.fd, -1);
  EXPECT_TRUE(none.folder.empty());
  // The search must stop at the limit without leaving a lock file for a slot that valid_slot would
  // refuse.
  EXPECT_FALSE(std::filesystem::exists(base + "/sessions/no-project-100.lock"));
  for (int fd : fds) session::release(fd);
  EXPECT_EQ(session::claim_dir("", "", "").fd, -1) << "no base folder, no session";
}

}
