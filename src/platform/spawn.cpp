/*
 * Starts child processes through posix_spawn, with chosen standard streams, folder and
 * environment, in a process group or session of their own. The piped variant creates the pipes,
 * puts the child's ends into a copy of the options, calls the plain one and keeps the other ends
 * for the caller. Both return 0 or an error number.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

extern char **environ;

namespace platform {

int spawn(const std::vector<std::string> &args, const Spawn_Options &o, pid_t &pid) {
  if (args.empty())
    return EINVAL;
  // posix_spawn wants mutable, null-terminated pointers. They point into this copy, which must not
  // be resized and must live until the spawn call.
  std::vector<std::string> copy = args;
  std::vector<char *> argv;
  for (std::string &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy;
  std::vector<char *> envp;
  // A given but empty list yields only the terminator, so the child gets no variables; without a
  // list it inherits this process's environment.
  if (o.environment) {
    env_copy = *o.environment;
    for (std::string &e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions run in the child in the order they are added. Without a descriptor, input
  // reads as empty instead of being shared with this process; output and errors are inherited
  // unless made quiet.
  if (o.stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, o.stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (o.stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, o.stdout_fd, 1);
  else if (o.quiet_stdout)
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (o.stderr_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, o.stderr_fd, 2);
  else if (o.quiet_stderr)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!o.folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, o.folder.c_str());
  // Must stay behind the dup2 actions, whose source descriptors it closes in the child.
  if (o.close_others)
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session leader cannot be moved to a group: setsid already made it one of its own.
  short group = o.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, group | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means the child's own pid becomes the group id, so a caller can signal the whole group
  // with kill(-pid).
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive exec. The empty mask and default actions keep the child
  // from inheriting them, including the SIGPIPE that ignore_sigpipe turns off here.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  char **env = o.environment ? envp.data() : environ;
  int r = o.search_path ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env)
                        : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return r;
}

int spawn_piped(const std::vector<std::string> &argv, const Spawn_Options &options, bool want_in, bool want_out,
                bool want_err, pid_t &pid, Spawn_Pipes &pipes) {
  // Writing to a child that has closed its input then fails with EPIPE instead of ending this
  // process.
  ignore_sigpipe();
  pipes = {};
  // [stream][0 read, 1 write]
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  bool want[3] = {want_in, want_out, want_err};
  auto close_all = [&] {
    for (auto &p : fds)
      for (int &fd : p)
        if (fd >= 0) {
          close(fd);
          fd = -1;
        }
  };
  for (int i = 0; i < 3; i++)
    if (want[i] && pipe2(fds[i], O_CLOEXEC) != 0) {
      // Saved first, since the closes may overwrite errno.
      int e = errno;
      close_all();
      return e;
    }
  // Replaces the caller's stream settings: a stream not wanted has descriptor -1 and goes to
  // /dev/null.
  Spawn_Options o = options;
  o.stdin_fd = fds[0][0];
  o.stdout_fd = fds[1][1];
  o.quiet_stdout = !want_out;
  o.stderr_fd = fds[2][1];
  o.quiet_stderr = !want_err;
  int r = spawn(argv, o, pid);
  if (r != 0) {
    close_all();
    return r;
  }
  // The child's ends.
  for (int *fd : {&fds[0][0], &fds[1][1], &fds[2][1]})
    if (*fd >= 0) {
      // While this process held a write end of the output pipes, its reader would never see end of
      // file.
      close(*fd);
      *fd = -1;
    }
  // Only the parent's ends become non-blocking; the two ends of a pipe have separate status flags,
  // so the child still sees ordinary blocking streams.
  int *parent[3] = {&fds[0][1], &fds[1][0], &fds[2][0]};
  for (int *fd : parent)
    if (*fd >= 0)
      fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) | O_NONBLOCK);
  pipes.in = fds[0][1];
  pipes.out = fds[1][0];
  pipes.err = fds[2][0];
  return 0;
}

void ignore_sigpipe() {
  // Done once per process, so later calls do not undo a SIGPIPE handler set in between.
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

}
