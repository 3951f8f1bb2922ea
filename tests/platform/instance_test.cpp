// The hand-over socket: paths reach the listener whole and in order and are acknowledged; a peer
// of another user, a malformed request and a folder others may enter are refused.
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include <sys/wait.h>

namespace {

using Paths = std::vector<std::string>;

// The listener's callback raises this while a test polls it through eventually(), possibly on
// another thread, so it is atomic.
std::atomic<int> notified{0};
void count(void *) { notified++; }

using test_support::eventually;

// Each test gets a fresh folder and its own listener. tmp must stay declared before folder,
// because folder is built from it and members initialise in declaration order.
struct Instance : ::testing::Test {
  test_support::Temp_Dir tmp;
  std::string folder = tmp / "instances";
  platform::Instance_Listener *l = nullptr;
  void SetUp() override {
    // The counter is shared by the tests of this process, so it goes back to zero before a
    // listener exists that could raise it.
    notified = 0;
    l = platform::instance_listen(folder, count, nullptr);
    ASSERT_NE(l, nullptr);
  }
  void TearDown() override { platform::instance_stop(l); }
  // Sends raw bytes as a peer would and answers what came back.
  std::string send_raw(std::string_view bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", l->path.c_str());
    std::string answer;
    // A failed connect also yields an empty answer, so a caller that expects a refusal has to
    // check l->refused as well.
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
      (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Ending the write half tells the listener that the request is complete, while the read half
      // stays open for the answer.
      shutdown(fd, SHUT_WR);
      char buf[64];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) answer.append(buf, size_t(n));
    }
    close(fd);
    return answer;
  }
};

TEST_F(Instance, PathsArriveInOrderAndAreAcknowledged) {
  Paths first = {"/a/folder", "/a/folder/file with spaces.txt", "/x/\xC3\xA9t\xC3\xA9\nnewline"};
  Paths second = {"/only"};
  EXPECT_TRUE(platform::instance_forward(folder, getpid(), first));
  EXPECT_TRUE(platform::instance_forward(folder, getpid(), second));
  EXPECT_TRUE(eventually([] { return notified >= 2; }));
  // Taken only after both notifications. Each request forms one entry, so the result holds lists
  // of three and one paths, not one list of four.
  auto got = platform::instance_take(l);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], first);
  EXPECT_EQ(got[1], second);
  EXPECT_TRUE(platform::instance_take(l).empty()) << "taken once";
  EXPECT_EQ(l->path, folder + "/orvex.open." + std::to_string(getpid()));
}

TEST_F(Instance, NoListenerIsAFailedHandOverAndNoPathsAnEmptyOne) {
  EXPECT_FALSE(platform::instance_forward(folder, 999999, {"/a"})) << "nobody listens as that id";
  EXPECT_TRUE(platform::instance_forward(folder, getpid(), {})) << "a launch with nothing to open";
  EXPECT_TRUE(eventually([] { return notified >= 1; }));
  // One request without paths is still a request: the result holds one empty list and is not
  // itself empty.
  EXPECT_EQ(platform::instance_take(l), std::vector<Paths>{Paths{}});
}

TEST_F(Instance, MalformedRequestsAreClosedUnanswered) {
  // The lengths are explicit because a plain C string would end at its first NUL. The second case
  // has 10 header characters, the NUL and the two of /a, 13 in all, with no NUL to end the path.
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"no header", std::string("/a\0", 3)},
      {"unterminated path", std::string("orvex-open\0/a", 13)},
      {"empty path", std::string("orvex-open\0\0", 12)},
  };
  int refused = 0;
  for (const Case &c : cases) {
    EXPECT_EQ(send_raw(c.bytes), "") << c.what;
    refused++;
    // The count is polled, as it may rise after the peer sees the close. Equality with the running
    // total shows that each case is refused exactly once.
    EXPECT_TRUE(eventually([&] { return l->refused == refused; })) << c.what;
  }
  EXPECT_TRUE(platform::instance_take(l).empty());
  EXPECT_EQ(send_raw(std::string("orvex-open\0/ok\0", 15)), "ok\n") << "a good request still works";
}

TEST_F(Instance, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  std::string path = l->path;
  // The child keeps the right to pass file permissions (so that it reaches the socket at all)
  // but runs as nobody: only the kernel's record of the peer can refuse it.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Leaving user id 0 normally clears the permitted capabilities; this flag keeps them, so that
    // one can be raised again below.
    prctl(PR_SET_KEEPCAPS, 1);
    // The group goes first: after setuid the effective capabilities are gone and setgid would
    // fail.
    if (setgid(test_support::NOBODY_GID) != 0 || setuid(test_support::NOBODY_UID) != 0)
      _exit(2);
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct d[2]{};
    // Version 3 splits the set over two words. CAP_DAC_OVERRIDE sits in the first, and everything
    // left at zero is dropped.
    d[0].effective = d[0].permitted = 1u << CAP_DAC_OVERRIDE;
    if (syscall(SYS_capset, &h, d) != 0)
      _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      _exit(4);
    // A well-formed request, so its form can't be the ground for refusal. The literal adds a NUL
    // of its own after the written one, and the send below leaves it out.
    const char request[] = "orvex-open\0/from/nobody\0";
    // The listener may have closed already: a write then must not end the child.
    (void)!send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    char buf[8];
    _exit(read(fd, buf, sizeof buf) <= 0 ? 0 : 5);  // closed (or reset) without "ok"
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2, 3: could not become nobody; 4: no connection; 5: answered";
  EXPECT_TRUE(eventually([&] { return l->refused == 1; }));
  EXPECT_TRUE(platform::instance_take(l).empty()) << "nothing of the other user's was taken";
}

TEST(InstanceFolder, OnlyAPrivateFolderOfThisUserIsUsed) {
  test_support::Temp_Dir tmp;
  std::string open = tmp / "open";
  mkdir(open.c_str(), 0755);
  EXPECT_TRUE(platform::private_folder(open)) << "made private";
  struct stat st;
  ASSERT_EQ(stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string nested = tmp / "a/b/c";
  EXPECT_TRUE(platform::private_folder(nested));
  ASSERT_EQ(stat(nested.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string link = tmp / "link";
  // The target was accepted above, so only the link itself can cause the refusal.
  ASSERT_EQ(symlink(open.c_str(), link.c_str()), 0);
  EXPECT_FALSE(platform::private_folder(link)) << "a link could lead anywhere";
  EXPECT_EQ(platform::instance_listen(link, nullptr, nullptr), nullptr);

  std::string file = tmp.write("file", "x");
  EXPECT_FALSE(platform::private_folder(file));
  EXPECT_FALSE(platform::private_folder("relative/folder"));

  if (geteuid() == 0) {
    std::string theirs = tmp / "theirs";
    mkdir(theirs.c_str(), 0700);
    // Mode 0700 is already private, which leaves the owner as the only ground for refusal.
    ASSERT_EQ(chown(theirs.c_str(), test_support::NOBODY_UID, test_support::NOBODY_GID), 0);
    EXPECT_FALSE(platform::private_folder(theirs)) << "another user's folder";
  }
}

TEST(InstanceFolder, ASocketLeftByAnEarlierProcessOfTheSameIdIsReplaced) {
  test_support::Temp_Dir tmp;
  std::string folder = tmp / "i";
  ASSERT_TRUE(platform::private_folder(folder));
  std::string stale = folder + "/" + platform::note_name(getpid());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", stale.c_str());
  // bind creates the socket file, and close does not remove it. A later bind to the same path
  // fails while the file exists, so instance_listen has to clear it first.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  close(fd);  // bound, never listened: what a killed process leaves
  platform::Instance_Listener *l = platform::instance_listen(folder, nullptr, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(platform::instance_forward(folder, getpid(), {"/p"}));
  platform::instance_stop(l);
  EXPECT_NE(access(stale.c_str(), F_OK), 0) << "removed at stop";
}

}
