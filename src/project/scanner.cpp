/*
 * Runs the scanner threads: each takes a job from the shared queue, lists a folder or checks the
 * root, posts a Result and calls `wake`. A crawl feeds itself, as each listing queues jobs for the
 * subfolders it found. Within a listing the order matters: the watch is set before the folder is
 * read, and the folder's rules are published before its entries are judged and its subfolders
 * queued. `job_lock` guards the queue and `results_lock` the results, and neither is held while a
 * folder is read.
 */
#include "project/scanner.h"

#include "base/save_temporaries.h"

#include "project/base_rules.h"
#include "project/watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <shared_mutex>

namespace project {

namespace {

constexpr std::string_view HIDDEN_NAMES[] = {".git", ".DS_Store", ".svn", ".hg", "CVS", "Thumbs.db"};

bool same_name(std::string_view a, std::string_view b) { return a.size() == b.size() && a == b; }

// What one thread keeps across jobs.
struct Scanner_Buffers {
  std::string folder;  // absolute path of the folder being listed
  std::string repo_path, entry_path;
  Chain chain;
  std::vector<Job> sub_jobs;
};

void post(Project &p, Result &&r) {
  std::lock_guard<std::mutex> hold(p.results_lock);
  p.results.push_back(std::move(r));
}

// Whether the file (a link's target, or a dangling link itself) changed its contents or status at or
// after `since` (wall-clock ns); one that cannot be asked counts as changed.
bool changed_at_or_after(int folder_fd, const char *name, int64_t since) {
  struct stat st;
  if (fstatat(folder_fd, name, &st, 0) != 0 && fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  auto ns = [](const timespec &t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  // Setting a file's modification time back still updates its status time, so the later of the two
  // is compared.
  return std::max(ns(st.st_mtim), ns(st.st_ctim)) >= since;
}

// Takes over `job` and posts exactly one Result, whether or not the folder opens; the job travels
// back inside it.
void list_folder(Project &p, Job &&job, Scanner_Buffers &b) {
  if (job.watch)
    watch_start(p);
  if (job.load_base) {
    rules_load_base(p.rules, {p.root, p.home, p.xdg_config_home});
    std::string info;
    {
      std::shared_lock<std::shared_mutex> hold(p.rules.lock);
      if (p.rules.base)
        info = p.rules.base->info_folder;
    }
    watch_info_folder(p, info);
  }
  b.folder = p.root;
  if (!job.path.empty()) {
    // The root "/" already ends in '/', so "etc" gives "/etc", while "/home/x" needs the
    // separator.
    if (b.folder.back() != '/')
      b.folder += '/';
    b.folder += job.path;
  }
  Result r;
  // Numbered before the read, so a change stamped from this counter while the folder is being read
  // gets a higher number and outranks this listing. The first number is 1, above the 0 that
  // Dir::stamp starts with.
  r.seq = p.seq.fetch_add(1) + 1;
  // Before the folder is read: whatever appears in it after this is reported. A folder outside the
  // tree keeps the watch it was given.
  if (!job.unlisted)
    watch_folder(p, job.path, r.seq);
  DIR *d = opendir(b.folder.c_str());
  if (!d) {
    // Saved at once, before another call can overwrite errno.
    r.error = errno;
    r.job = std::move(job);
    post(p, std::move(r));
    return;
  }
  r.opened = true;
  bool has_gitignore = false, has_ignore = false, has_git = false;
  while (dirent *e = readdir(d)) {
    std::string_view name = e->d_name;
    if (same_name(name, ".") || same_name(name, ".."))
      continue;
    // Noted before the hidden names are dropped: ".git" never becomes an entry, yet the rules must
    // learn that a repository starts here.
    has_gitignore |= same_name(name, ".gitignore");
    has_ignore |= same_name(name, ".ignore");
    has_git |= same_name(name, ".git");
    if (is_hidden(name))
      continue;
    // A save's temporary file left by a process that is gone (killed part way) goes, by the rule
    // the saves themselves follow: the folder never shows it, nor does git.
    if (name.ends_with(base::SAVE_TEMPORARY_SUFFIX) && base::remove_dead_save_temporary(dirfd(d), e->d_name))
      continue;
    Entry en;
    en.name = name;
    if (e->d_type == DT_DIR)
      en.kind = Node_Kind::Dir;
    else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // A link needs its target's kind, and some file systems leave d_type unknown; other entries
      // are settled without a further system call.
      Entry_Kind k = lstat_kind(b.folder, name);
      en.kind = k.kind, en.link = k.link;
    }
    if (job.changed_since > 0 && en.kind != Node_Kind::Dir)
      en.recent = changed_at_or_after(dirfd(d), e->d_name, job.changed_since);
    en.ignored = job.ignored;
    r.entries.push_back(std::move(en));
  }
  closedir(d);
  // Inside an ignored folder the entries keep the `ignored` set above and the ignore files there
  // are not read: as in git, nothing below an excluded folder can be included again.
  if (!job.ignored) {
    {
      std::shared_lock<std::shared_mutex> hold(p.rules.lock);
      b.repo_path = p.rules.base ? p.rules.base->prefix : std::string();
    }
    if (job.path.empty()) {
      if (!b.repo_path.empty())
        b.repo_path.pop_back();
    } else
      b.repo_path += job.path;
    // Refreshed before the chain is built, so that the folder's own ignore files already count for
    // its entries.
    rules_refresh_dir(p.rules, b.repo_path, b.folder, has_gitignore, has_ignore, has_git);
    chain_build(p.rules, b.repo_path, b.chain);
    for (Entry &en : r.entries) {
      b.entry_path = b.repo_path;
      if (!b.entry_path.empty())
        b.entry_path += '/';
      size_t start = b.entry_path.size();
      b.entry_path += en.name;
      // A link is never a folder to the rules, as to git: "name/" patterns pass over it.
      en.ignored = chain_ignored(b.chain, b.entry_path, start, en.kind == Node_Kind::Dir && !en.link);
    }
  }
  // Sorted before the sub-jobs are made, because their `chain` stores positions in this order.
  if (r.entries.size() >= 2)
    std::sort(r.entries.begin(), r.entries.end(), entry_less);
  b.sub_jobs.clear();
  if (job.crawl)
    for (size_t i = 0; i < r.entries.size(); i++) {
      const Entry &en = r.entries[i];
      // Following links could lead the crawl back to a folder above and never end. Ignored folders
      // stay in the entries but are not entered.
      if (en.kind != Node_Kind::Dir || en.ignored || en.link)
        continue;
      Job sub;
      sub.path = job.path.empty() ? en.name : job.path + "/" + en.name;
      std::copy(job.chain, job.chain + job.depth, sub.chain);
      sub.depth = job.depth;
      // The third entry of the root and the first entry inside it give the chain 2, 0 with depth
      // 2. Below CHAIN_MAX levels the chain stops growing and holds only the first 16 positions.
      if (sub.depth < CHAIN_MAX)
        sub.chain[sub.depth++] = int32_t(i);
      sub.crawl = true;
      sub.counted = job.counted;
      sub.changed_since = job.changed_since;
      b.sub_jobs.push_back(std::move(sub));
    }
  // Counted before the result is visible, so in_flight never touches 0 while the crawl goes on.
  int64_t counted = 0;
  for (const Job &s : b.sub_jobs) counted += s.counted ? 1 : 0;
  if (counted)
    p.in_flight.fetch_add(counted);
  r.job = std::move(job);
  // Posted before the sub-jobs are queued, so a folder's result enters `results` ahead of those of
  // the subfolders crawled from it.
  post(p, std::move(r));
  if (!b.sub_jobs.empty()) {
    {
      std::lock_guard<std::mutex> hold(p.job_lock);
      for (Job &s : b.sub_jobs) p.queue.push_back(std::move(s));
    }
    if (b.sub_jobs.size() == 1)
      p.job_cond.notify_one();
    else
      p.job_cond.notify_all();
    b.sub_jobs.clear();
  }
}

// Strictly below `folder` (which ends in '/').
bool under(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

bool is_mount_top(const std::string &folder) {
  if (folder == "/")
    return true;
  struct stat here, up;
  if (stat(folder.c_str(), &here) != 0 || stat((folder + "/..").c_str(), &up) != 0)
    return false;
  // At a mount the device differs from that of the folder above; at the root of the file system
  // ".." is the folder itself, so the inodes agree.
  return here.st_dev != up.st_dev || here.st_ino == up.st_ino;
}

}

bool is_hidden(std::string_view name) {
  for (std::string_view h : HIDDEN_NAMES)
    if (same_name(name, h))
      return true;
  return false;
}

Entry_Kind lstat_kind(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/')
    path += '/';
  path += name;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return {};
  if (!S_ISLNK(st.st_mode))
    return {S_ISDIR(st.st_mode) ? Node_Kind::Dir : Node_Kind::File, false};
  if (stat(path.c_str(), &st) != 0)
    return {Node_Kind::File, true};
  return {S_ISDIR(st.st_mode) ? Node_Kind::Dir : Node_Kind::File, true};
}

bool in_trash(std::string_view path, std::string_view home, std::string_view xdg_data_home) {
  // A relative XDG_DATA_HOME is passed over in favour of the default below the home folder; with
  // neither, only the trash folders at mount tops are tried.
  std::string data = !xdg_data_home.empty() && xdg_data_home[0] == '/' ? std::string(xdg_data_home)
                     : !home.empty()                                   ? std::string(home) + "/.local/share"
                                                                       : std::string();
  if (!data.empty() && under(path, data + "/Trash/files/"))
    return true;
  std::string uid = std::to_string(getuid());
  for (std::string_view trash : {std::string_view("/.Trash/"), std::string_view("/.Trash-")}) {
    std::string tail = std::string(trash) + uid + "/files/";
    // For user 1000, "/media/usb/.Trash-1000/files/a/" matches at 10, and "/media/usb" must be a
    // mount top. The search goes on after a failed match, since an ordinary folder higher up may
    // bear the same name.
    for (size_t at = path.find(tail); at != std::string_view::npos; at = path.find(tail, at + 1))
      if (path.size() > at + tail.size() && is_mount_top(at == 0 ? "/" : std::string(path.substr(0, at))))
        return true;
  }
  return false;
}

Root_State check_root(const Project &p, std::string &moved_to) {
  struct stat fd_st, path_st;
  if (fstat(p.root_fd, &fd_st) != 0)
    return Root_State::Gone;
  // A folder standing at the old path settles it, even one made anew there; the descriptor's path
  // is asked for only after this fails.
  if (stat(p.root.c_str(), &path_st) == 0 && S_ISDIR(path_st.st_mode))
    return Root_State::Ok;
  bool deleted = false;
  std::string now = descriptor_path(p.root_fd, &deleted);
  if (now.empty() || deleted || now == p.root)
    return Root_State::Gone;
  if (in_trash(now + "/", p.home, p.xdg_data_home))
    return Root_State::Gone;
  struct stat now_st;
  // The path may have changed hands since the system reported it, so device and inode must show
  // that it still leads to the folder `root_fd` holds.
  if (stat(now.c_str(), &now_st) == 0 && now_st.st_dev == fd_st.st_dev && now_st.st_ino == fd_st.st_ino) {
    moved_to = std::move(now);
    return Root_State::Moved;
  }
  return Root_State::Gone;
}

void submit_jobs(Project &p) {
  if (p.pending_jobs.empty())
    return;
  size_t n = p.pending_jobs.size();
  {
    std::lock_guard<std::mutex> hold(p.job_lock);
    // Pushed to the front from last to first, which keeps their order: A, B ahead of a queued C
    // gives A, B, C. They thus run before the crawl's sub-jobs, which join at the back.
    for (size_t i = n; i-- > 0;) p.queue.push_front(std::move(p.pending_jobs[i]));
  }
  if (n == 1)
    p.job_cond.notify_one();
  else
    p.job_cond.notify_all();
  p.pending_jobs.clear();
}

void worker_main(Project *p) {
  Scanner_Buffers b;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(p->job_lock);
      // The condition is tested again after each wake-up, as another thread may have taken the
      // job. Stopping wins over queued jobs, which are then left undone.
      p->job_cond.wait(hold, [&] { return p->stopping || !p->queue.empty(); });
      if (p->stopping)
        return;
      job = std::move(p->queue.front());
      p->queue.pop_front();
    }
    if (job.kind == Job_Kind::Check_Root) {
      Result r;
      r.root_state = check_root(*p, r.moved_to);
      r.job = std::move(job);
      post(*p, std::move(r));
    } else
      list_folder(*p, std::move(job), b);
    // Called after the result is posted and with no lock held here, so whoever it wakes can take
    // the result at once.
    if (p->wake)
      p->wake(p->wake_data);
  }
}

}
