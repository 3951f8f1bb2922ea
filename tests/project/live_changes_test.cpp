// Live changes with real files written by other processes: a save relists its folder once, rule
// files relist with a crawl, git's own files relist nothing, the root deleted or a folder above it
// renamed, a folder outside the tree watched on request, the watch limit, and a tree changed at
// random while it is crawled, which ends equal to git's listing.
#include "base/paths.h"
#include "live_project.h"
#include "project/watcher.h"
#include "random_tree.h"
#include "run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using project_test::Live_Project;
using test_support::eventually;
using test_support::Temp_Dir;

struct Live_Env {
  Temp_Dir tmp;
  std::string base, root, home, outside;
  std::vector<std::string> env;
  Live_Env() {
    base = std::filesystem::canonical(tmp.path).string();
    root = base + "/top", home = base + "/home", outside = base + "/outside";
    for (const std::string &d : {root, home, outside}) std::filesystem::create_directories(d);
    env = project_test::reference_env(home, home);
  }
  // Another process runs a shell command in the root.
  void sh(const std::string &command) {
    ASSERT_EQ(project_test::run_program({"sh", "-c", command}, root, env).status, 0) << command;
  }
  // A file that appears whole in one step, as an editor's save by rename does.
  void put(const std::string &rel, const std::string &text) {
    std::string staged = outside + "/staged";
    FILE *f = fopen(staged.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    sh("mv '" + staged + "' '" + rel + "'");
  }
  // Events come in order: once the event of a file made after them was taken, every one of them
  // was (events a burst's coalescing still held included), and settling then ends their relists.
  // A listing may index the file before its own event comes, so the event is what is waited for.
  // The kernel's queue may have been full when the marker came (a reader held back on a loaded
  // machine): its event is then one of those lost, and the marker is made again, in a queue that
  // has room once the loss was read.
  bool caught_up(Live_Project &lp, const std::string &marker) {
    bool seen = false;
    for (int tries = 0; !seen && tries < 5; tries++) {
      size_t at = lp.change_log.size();
      put(marker, "");
      bool lost = false;
      if (!eventually([&] {
            lp.frame();
            for (; at < lp.change_log.size(); at++) {
              seen = seen || lp.change_log[at].path == marker;
              lost = lost || (lp.change_log[at].flags & project::EVENT_LOST);
            }
            return seen || lost;
          }))
        return false;
    }
    return seen && lp.settled_eventually() && lp.indexed().count(marker) == 1;
  }
};

bool has(const std::vector<project::Change> &emitted, const std::string &path, project::Change_Kind kind) {
  for (const project::Change &c : emitted)
    if (c.path == path && c.flags == uint32_t(kind))
      return true;
  return false;
}

TEST(LiveChanges, SaveInAListedFolder) {
  Live_Env e;
  e.tmp.write("top/src/main.c", "int main;");
  e.tmp.write("top/src/util.c", "");
  Live_Project lp(e.root, e.home, e.home);
  ASSERT_TRUE(lp.settled_eventually());
  lp.lists.clear();
  e.put("src/main.c", "int main() {}");
  ASSERT_TRUE(eventually([&] {
    lp.frame();
    return has(lp.p->emitted, e.root + "/src/main.c", project::Change_Kind::Changed);
  }));
  ASSERT_TRUE(lp.settled_eventually());
  EXPECT_EQ(lp.lists["src"], 1) << "one relist of the folder";
  EXPECT_EQ(lp.crawls.count("src"), 0u);
  EXPECT_EQ(lp.p->emitted.size(), 1u) << "one report, no created or removed file";

  // A write in place is several events in a burst: still a relist or two, one file changed.
  lp.lists.clear();
  lp.p->emitted.clear();
  e.sh("for i in 1 2 3 4 5 6 7 8; do echo $i >> src/util.c; done");
  ASSERT_TRUE(eventually([&] {
    lp.frame();
    return has(lp.p->emitted, e.root + "/src/util.c", project::Change_Kind::Changed);
  }));
  ASSERT_TRUE(e.caught_up(lp, "sync"));
  EXPECT_LE(lp.lists["src"], 3);
  EXPECT_EQ(lp.indexed(), (std::set<std::string>{"src/main.c", "src/util.c", "sync"}));
}

// A folder that comes with its files in it (moved in, or made and filled before its watch is set):
// its files are reported as created, as every other new file is, also in its folders.
TEST(LiveChanges, AFolderThatComesWithItsFilesReportsThemCreated) {
  Live_Env e;
  e.tmp.write("top/keep.c", "");
  e.tmp.write("outside/sub/a.txt", "a");
  e.tmp.write("outside/sub/deep/b.txt", "b");
  Live_Project lp(e.root, e.home, e.home);
  ASSERT_TRUE(lp.settled_eventually());
  lp.p->emitted.clear();
  e.sh("mv '" + e.outside + "/sub' sub");
  ASSERT_TRUE(e.caught_up(lp, "marker"));
  EXPECT_EQ(lp.indexed(), (std::set<std::string>{"keep.c", "marker", "sub/a.txt", "sub/deep/b.txt"}));
  EXPECT_TRUE(has(lp.p->emitted, e.root + "/sub/a.txt", project::Change_Kind::Created));
  EXPECT_TRUE(has(lp.p->emitted, e.root + "/sub/deep/b.txt", project::Change_Kind::Created));
}

TEST(LiveChanges, RuleFilesAndGitsOwnFiles) {
  Live_Env e;
  ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, e.root, e.env).status, 0);
  e.tmp.write("top/a/keep.c", "");
  e.tmp.write("top/a/b/x.log", "");
  e.tmp.write("top/a/b/y.tmp", "");
  e.tmp.write("top/z.tmp", "");
  Live_Project lp(e.root, e.home, e.home);
  ASSERT_TRUE(lp.settled_eventually());
  EXPECT_EQ(lp.indexed(), (std::set<std::string>{"a/keep.c", "a/b/x.log", "a/b/y.tmp", "z.tmp"}));

  lp.crawls.clear();
  e.put("a/.gitignore", "*.log\n");
  ASSERT_TRUE(eventually([&] {
    lp.frame();
    return !lp.indexed().count("a/b/x.log");
  })) << "the flags below the folder are recomputed";
  EXPECT_EQ(lp.crawls["a"], 1);

  lp.crawls.clear();
  e.sh("printf '*.tmp\\n' > .git/info/exclude");
  ASSERT_TRUE(eventually([&] {
    lp.frame();
    return !lp.indexed().count("z.tmp") && !lp.indexed().count("a/b/y.tmp");
  })) << "the base rules are reloaded";
  EXPECT_GE(lp.crawls[""], 1);
  ASSERT_TRUE(e.caught_up(lp, "sync"));
  EXPECT_EQ(lp.indexed(), (std::set<std::string>{"a/.gitignore", "a/keep.c", "sync"}));

  // A git status storm writes .git/index again and again: nothing is relisted. The marker moved
  // into the root afterwards is routed after every event before it.
  lp.lists.clear();
  lp.crawls.clear();
  size_t before = lp.change_log.size();
  e.sh("for i in 1 2 3 4 5 6 7 8 9 10; do git add -A; git status --porcelain > /dev/null; git reset -q; done");
  ASSERT_TRUE(e.caught_up(lp, "marker"));
  for (size_t i = before; i < lp.change_log.size(); i++)
    EXPECT_EQ(lp.change_log[i].path, "marker") << "git's writes in .git are not even watched";
  EXPECT_EQ(lp.lists, (std::map<std::string, int>{{"", 1}})) << "only the marker's relist";
  EXPECT_TRUE(lp.crawls.empty());
}

TEST(LiveChanges, FolderReplacedInABurst) {
  struct Case {
    const char *what, *command;
    std::set<std::string> after;
  };
  const Case cases[] = {
      {"replaced", "rm -r a && mkdir a && touch a/new", {"a/new", "keep"}},
      {"replaced twice",
       "rm -r a && mkdir a && touch a/new && rm -r a && mkdir -p a/b && touch a/b/newer",
       {"a/b/newer", "keep"}},
      {"replaced, then gone", "rm -r a && mkdir a && touch a/new && rm -r a", {"keep"}},
      {"moved away, another moved in",
       "mv a ../outside/old && mkdir -p ../outside/n/b && touch ../outside/n/b/f && mv ../outside/n a",
       {"a/b/f", "keep"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Live_Env e;
    e.tmp.write("top/a/old/x", "");
    e.tmp.write("top/a/y", "");
    e.tmp.write("top/keep", "");
    Live_Project lp(e.root, e.home, e.home);
    ASSERT_TRUE(lp.settled_eventually());
    e.sh(c.command);
    e.put("marker", "");
    std::set<std::string> want = c.after;
    want.insert("marker");
    EXPECT_TRUE(eventually([&] { return lp.settled() && lp.indexed() == want; }));
    for (const std::string &f : lp.indexed()) EXPECT_TRUE(want.count(f)) << f;
  }
}

TEST(LiveChanges, RootDeletedOrMovedAbove) {
  {
    Live_Env e;
    e.tmp.write("top/a/b/c", "");
    Live_Project lp(e.root, e.home, e.home);
    ASSERT_TRUE(lp.settled_eventually());
    e.sh("cd .. && rm -rf top");
    ASSERT_TRUE(eventually(
        [&] {
          lp.frame();
          return lp.p->root_state == project::Root_State::Gone;
        },
        3))
        << lp.root_checks << " checks, state " << int(lp.p->root_state) << ", changes " << lp.changes_seen;
    EXPECT_EQ(lp.root_checks, 1);
    EXPECT_TRUE(lp.indexed().empty());
  }
  {
    Live_Env e;
    std::filesystem::create_directories(e.base + "/up/mid");
    std::string root = e.base + "/up/mid/proj";
    std::filesystem::create_directories(root);
    e.tmp.write("up/mid/proj/f", "");
    Live_Project lp(root, e.home, e.home);
    ASSERT_TRUE(lp.settled_eventually());
    ASSERT_EQ(project_test::run_program({"mv", e.base + "/up", e.base + "/over"}, e.base, e.env).status, 0);
    ASSERT_TRUE(eventually([&] {
      lp.frame();
      return lp.p->root_state == project::Root_State::Moved;
    }));
    EXPECT_EQ(lp.p->moved_to, e.base + "/over/mid/proj");
    EXPECT_EQ(lp.root_checks, 1);
  }
}

TEST(LiveChanges, UnlistedFolderWatchedOnRequest) {
  Live_Env e;
  ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, e.root, e.env).status, 0);
  e.tmp.write("top/.gitignore", "build/\n");
  e.tmp.write("top/build/gen/out.txt", "old");
  Live_Project lp(e.root, e.home, e.home);
  ASSERT_TRUE(lp.settled_eventually());
  ASSERT_TRUE(project::watch_unlisted(*lp.p, e.root + "/build/gen"));
  EXPECT_FALSE(project::watch_unlisted(*lp.p, e.base + "/outside"));
  e.put("build/gen/out.txt", "new");
  ASSERT_TRUE(eventually([&] {
    lp.frame();
    return has(lp.p->emitted, e.root + "/build/gen/out.txt", project::Change_Kind::Changed);
  }));
  e.sh("rm build/gen/out.txt");
  ASSERT_TRUE(eventually([&] {
    lp.frame();
    return has(lp.p->emitted, e.root + "/build/gen/out.txt", project::Change_Kind::Removed);
  }));
  EXPECT_LT(project::find_rel(*lp.p, "build/gen"), 0) << "no node is made";
  EXPECT_EQ(lp.indexed(), (std::set<std::string>{".gitignore"}));
}

// The kernel's queue overflows while the reader is held back: the changes made meanwhile are all
// reported by the rescan that follows, in kept, ignored and unlisted folders alike.
TEST(LiveChanges, WhatALostEventHeldIsReportedByTheRescan) {
  Live_Env e;
  ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, e.root, e.env).status, 0);
  e.tmp.write("top/.gitignore", "out/\n");
  for (const char *f : {"a/edited", "a/removed", "a/kept", "noise/1", "noise/2", "out/edited", "out/gen/edited"})
    e.tmp.write(std::string("top/") + f, "old");
  Live_Project lp(e.root, e.home, e.home);
  ASSERT_TRUE(lp.settled_eventually());
  project::load(*lp.p, project::find_rel(*lp.p, "out"));  // an ignored folder the user opened
  ASSERT_TRUE(lp.settled_eventually());
  ASSERT_TRUE(project::watch_unlisted(*lp.p, e.root + "/out/gen"));  // an open document's
  lp.p->emitted.clear();
  size_t from = lp.change_log.size();
  long queue = 0;
  FILE *f = fopen("/proc/sys/fs/inotify/max_queued_events", "re");
  ASSERT_TRUE(f && fscanf(f, "%ld", &queue) == 1);
  fclose(f);
  {
    // The reader reads and translates holding the watcher's lock.
    project::Watcher *w = lp.p->watcher.load();
    std::lock_guard<std::mutex> hold(w->lock);
    for (long i = 0; i <= queue; i++)  // two files in turn: the kernel merges only repeated events
      ASSERT_EQ(utimensat(AT_FDCWD, (e.root + (i % 2 ? "/noise/1" : "/noise/2")).c_str(), nullptr, 0), 0);
    e.sh(
        "echo new >> a/edited && rm a/removed && echo new > a/created && echo new >> out/edited && "
        "echo new > out/created && echo new >> out/gen/edited && echo new > made");
  }
  ASSERT_TRUE(e.caught_up(lp, "marker"));
  bool lost = false;
  for (size_t i = from; i < lp.change_log.size(); i++) lost = lost || (lp.change_log[i].flags & project::EVENT_LOST);
  ASSERT_TRUE(lost) << "the queue overflowed";
  const std::pair<const char *, project::Change_Kind> reports[] = {
      {"a/edited", project::Change_Kind::Changed},       {"a/removed", project::Change_Kind::Removed},
      {"a/created", project::Change_Kind::Created},      {"made", project::Change_Kind::Created},
      {"out/edited", project::Change_Kind::Changed},     {"out/created", project::Change_Kind::Created},
      {"out/gen/edited", project::Change_Kind::Changed},
  };
  for (const auto &[path, kind] : reports)
    EXPECT_TRUE(has(lp.p->emitted, e.root + "/" + path, kind)) << path << " " << int(kind);
  EXPECT_EQ(lp.indexed(), (std::set<std::string>{".gitignore", "a/created", "a/edited", "a/kept", "made", "marker",
                                                 "noise/1", "noise/2"}));
}

int refuse_b_folders(int fd, const char *path, uint32_t mask) {
  std::string_view p = path;
  if (p.size() > 2 && p.substr(p.rfind('/') + 1, 1) == "b") {
    errno = ENOSPC;
    return -1;
  }
  return inotify_add_watch(fd, path, mask);
}

TEST(LiveChanges, WatchLimit) {
  Live_Env e;
  for (const char *d : {"b1", "b2", "a/b3", "a/c"}) e.tmp.write(std::string("top/") + d + "/f", "");
  std::string err_file = e.base + "/stderr";
  int saved = dup(2);
  int to = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(to, 0);
  dup2(to, 2);
  project::watch_add = refuse_b_folders;
  {
    Live_Project lp(e.root, e.home, e.home);
    bool settled = lp.settled_eventually();
    for (int i = 0; i < 5; i++) lp.frame();
    e.put("a/c/new", "");
    bool live = eventually([&] {
      lp.frame();
      return lp.indexed().count("a/c/new") == 1;
    });
    project::watch_add = [](int fd, const char *path, uint32_t mask) { return inotify_add_watch(fd, path, mask); };
    dup2(saved, 2);
    close(saved);
    close(to);
    ASSERT_TRUE(settled);
    EXPECT_TRUE(live) << "the watched folders stay live";
  }
  std::string err = test_support::read_all(err_file);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("3 folders of " + e.root + " are not watched"), std::string::npos) << err;
  EXPECT_NE(err.find("fs.inotify.max_user_watches"), std::string::npos) << err;
}

}

namespace {

// Another process changing the tree at random: files made in any folder but "sw", written, renamed
// and deleted; folders made, filled, renamed (with what they hold) and removed. It only touches what
// it made itself, so git's checkouts of "sw" never meet it. The operations run in `rounds` equal
// rounds, each after a byte (or the end) read from `permits`.
void mutate(const std::string &root, const std::vector<std::string> &folders, unsigned seed, int ops, int rounds,
            int permits) {
  project_test::Seeded s(seed);
  std::vector<std::string> files, dirs;
  auto any_folder = [&] {
    if (!dirs.empty() && s.chance(40))
      return dirs[s.pick(dirs.size())];
    return folders[s.pick(folders.size())];
  };
  for (int i = 0; i < ops; i++) {
    if (i % (ops / rounds) == 0) {
      char c;
      while (read(permits, &c, 1) < 0 && errno == EINTR) {}
    }
    int what = int(s.pick(100));
    std::string n = std::to_string(i);
    if (what < 35 || files.empty()) {
      std::string f = any_folder() + "/m" + n + (s.chance(20) ? ".log" : ".txt");
      int fd = open((root + "/" + f).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        ssize_t w = write(fd, "x", 1);
        (void)w;
        close(fd);
        files.push_back(f);
      }
    } else if (what < 50) {
      int fd = open((root + "/" + files[s.pick(files.size())]).c_str(), O_WRONLY | O_APPEND);
      if (fd >= 0) {
        ssize_t w = write(fd, "more", 4);
        (void)w;
        close(fd);
      }
    } else if (what < 62) {
      size_t k = s.pick(files.size());
      std::string to = any_folder() + "/r" + n + ".txt";
      if (rename((root + "/" + files[k]).c_str(), (root + "/" + to).c_str()) == 0)
        files[k] = to;
    } else if (what < 74) {
      size_t k = s.pick(files.size());
      unlink((root + "/" + files[k]).c_str());
      files.erase(files.begin() + ptrdiff_t(k));
    } else if (what < 86) {
      std::string d = any_folder() + "/d" + n;
      if (mkdir((root + "/" + d).c_str(), 0755) == 0)
        dirs.push_back(d);
    } else if (!dirs.empty()) {
      // A folder of ours moves elsewhere, or goes with everything in it.
      size_t k = s.pick(dirs.size());
      std::string from = dirs[k], prefix = from + "/";
      bool move = s.chance(60);
      std::string to = folders[s.pick(folders.size())] + "/moved" + n;
      if (move && rename((root + "/" + from).c_str(), (root + "/" + to).c_str()) != 0)
        continue;
      if (!move) {
        std::error_code ec;
        std::filesystem::remove_all(root + "/" + from, ec);
      }
      auto rebase = [&](std::vector<std::string> &list, bool is_dirs) {
        std::vector<std::string> kept;
        for (std::string &p : list) {
          bool inside = p.compare(0, prefix.size(), prefix) == 0 || (is_dirs && p == from);
          if (!inside)
            kept.push_back(p);
          else if (move)
            kept.push_back(to + p.substr(from.size()));
        }
        list = std::move(kept);
      };
      rebase(files, false);
      rebase(dirs, true);
    }
  }
}

bool hidden_part(const std::string &path) {
  std::string_view rest = path;
  while (!rest.empty())
    if (project::is_hidden(base::take_element(rest)))
      return true;
  return false;
}

}

TEST(LiveChanges, NothingIsLostWhileCrawling) {
  constexpr int FOLDERS = 120, FILES = 2500, SWAPPED = 500, OPS = 3000, ROUNDS = 20;
  Live_Env e;
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    ASSERT_EQ(project_test::run_program(args, e.root, e.env).status, 0) << args[1];
  };
  git({"init", "-q", "-b", "main"});
  git({"config", "user.email", "t@example.com"});
  git({"config", "user.name", "t"});
  project_test::Seeded s(7);
  project_test::Random_Tree t;
  int counter = 0;
  project_test::grow_tree(s, t, e.tmp, "top", FOLDERS, FILES, 5, [&] { return "n" + std::to_string(counter++ % 97); });
  e.tmp.write("top/.gitignore", "*.log\nn3/\n");
  git({"add", "-A"});
  git({"commit", "-q", "-m", "base"});
  git({"checkout", "-q", "-b", "other"});
  for (int i = 0; i < SWAPPED; i++) e.tmp.write("top/sw/b" + std::to_string(i % 10) + "/o" + std::to_string(i), "o");
  git({"add", "-A"});
  git({"commit", "-q", "-m", "other"});
  git({"checkout", "-q", "main"});
  for (int i = 0; i < SWAPPED; i++) e.tmp.write("top/sw/a" + std::to_string(i % 10) + "/m" + std::to_string(i), "m");
  git({"add", "-A"});
  git({"commit", "-q", "-m", "main"});

  std::vector<std::string> folders{"."};
  for (const std::string &f : t.folders) folders.push_back(f);
  // The other process changes the tree in rounds paced by the crawl: the first with the crawl's
  // start, round k once k of ROUNDS parts of the folders are known, so that however fast the
  // machine is, most of the changes come while the crawl is under way, in folders it has reached.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();  // before the project's threads exist
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    mutate(e.root, folders, 11, OPS, ROUNDS, go[0]);
    _exit(0);
  }
  close(go[0]);
  Live_Project lp(e.root, e.home, e.home);
  ASSERT_TRUE(lp.p);
  std::atomic<bool> swapped{false};
  std::thread checkouts([&] {
    for (const char *branch : {"other", "main", "other"})
      project_test::run_program({"git", "checkout", "-q", branch}, e.root, e.env);
    swapped = true;
  });
  // A folder is known once listed, or when the rules leave it or a folder above it out.
  auto known = [&](const std::string &f) {
    for (size_t end = 0; end != std::string::npos;) {
      end = f.find('/', end + 1);
      project::Node_Id id = project::find_rel(*lp.p, f.substr(0, end));
      if (id < 0)
        return false;
      const project::Node &n = lp.p->nodes[size_t(id)];
      if (n.ignored || (end == std::string::npos && n.listed))
        return true;
    }
    return false;
  };
  int granted = 0;
  auto grant = [&](bool crawl_over) {
    if (granted == ROUNDS)
      return;
    size_t reached = 0;
    for (const std::string &f : folders) reached += known(f);
    const int due = crawl_over ? ROUNDS : std::min(ROUNDS, 1 + int(size_t(ROUNDS) * reached / folders.size()));
    for (; granted < due; granted++) ASSERT_EQ(write(go[1], "g", 1), 1);
    if (granted == ROUNDS)
      close(go[1]);
  };
  grant(false);
  int status = 0;
  bool child_exited = false;
  bool child_done = eventually(
      [&] {
        lp.frame();
        grant(lp.p->in_flight.load() == 0 && lp.idle() && lp.p->result_next >= lp.p->result_backlog.size());
        child_exited = child_exited || waitpid(child, &status, WNOHANG) == child;
        return child_exited && swapped.load();
      },
      300);
  checkouts.join();
  if (granted < ROUNDS)
    close(go[1]);  // the other process ends at once
  ASSERT_TRUE(child_done);
  ASSERT_TRUE(e.caught_up(lp, "marker"));

  project_test::Program_Run run =
      project_test::run_program({"git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"}, e.root, e.env);
  ASSERT_EQ(run.status, 0);
  std::set<std::string> theirs = project_test::listed_paths(run.out, hidden_part), mine = lp.indexed();
  size_t shown = 0;
  // What the tree and the watcher know of a path's folder, for a failure's message.
  auto folder_state = [&](const std::string &path) {
    std::string folder = path.substr(0, path.rfind('/'));
    project::Node_Id id = project::find_rel(*lp.p, folder);
    std::string out = " (folder " + folder;
    if (id < 0)
      return out + " not in the tree)";
    const project::Dir &d = project::dir_of(*lp.p, id);
    out += lp.p->nodes[size_t(id)].listed ? " listed" : " unlisted";
    out += ", pending " + std::to_string(d.pending) + ", requested " + std::to_string(int(d.requested));
    out += ", " + std::to_string(lp.changes_in[folder]) + " changes, " + std::to_string(lp.lists[folder]) + " lists";
    std::string name = path.substr(path.rfind('/'));
    for (const project::Change &c : lp.change_log)
      if (c.path.rfind(folder + "/", 0) == 0 || c.path.empty() ||
          (c.path.size() > name.size() && c.path.compare(c.path.size() - name.size(), name.size(), name) == 0))
        out += " [" + c.path + " " + std::to_string(c.flags) + "]";
    project::Watcher *w = lp.p->watcher.load();
    std::lock_guard<std::mutex> hold(w->lock);
    auto at = w->by_path.find(folder);
    if (at == w->by_path.end())
      return out + ", not watched)";
    out += ", watch " + std::to_string(at->second.wd) + " of seq " + std::to_string(at->second.seq) + " for";
    for (const std::string &other : w->by_wd[at->second.wd].paths) out += " " + other;
    return out + ")";
  };
  for (const std::string &p : theirs)
    if (!mine.count(p) && shown++ < 8)
      ADD_FAILURE() << "git lists '" << p << "', the index does not" << folder_state(p);
  for (const std::string &p : mine)
    if (!theirs.count(p) && shown++ < 8)
      ADD_FAILURE() << "the index holds '" << p << "', git does not" << folder_state(p);
  EXPECT_GT(theirs.size(), size_t(FILES / 2));
  EXPECT_TRUE(theirs.count("sw/b3/o3")) << "the other branch is out";

  std::map<std::string, int> relists = lp.lists;
  for (auto &[path, n] : lp.crawls) relists[path] += n;
  // However the events spread over time (a loaded machine spreads them more), a frame that brought
  // a folder changes, or in which it appeared, relists it at most once and asks for at most one
  // more listing after the one under way: not once per event. The figures go to standard output.
  int most = 0, busy_changes = 0, busy_relists = 0;
  for (auto &[path, r] : relists) {
    int n = lp.changes_in[path];
    most = std::max(most, r);
    if (n >= 20)
      busy_changes += n, busy_relists += r;
    EXPECT_LE(r, 2 * lp.bursts_in[path] + 2) << path << ": " << n << " changes in " << lp.bursts_in[path] << " frames";
  }
  printf("changes %zu, in busy folders %d with %d relists; most relists of one folder %d\n", lp.changes_seen,
         busy_changes, busy_relists, most);
  // The rounds paced by the crawl bring many changes to folders already watched, where each is an
  // event: the stress reached the watcher, and the busy folders were relisted per frame, not per
  // change.
  EXPECT_GT(busy_changes, 1000);
  EXPECT_LT(busy_relists, busy_changes);
}
