/*
 * Builds git command lines for what the user does to a repository, starts them as jobs and holds
 * the bodies that run on the job's thread. The starting functions fill a Job_Params and pass it
 * through start; operations of one command share simple_body, while the others have a body that
 * chains several job_run calls and chooses the next by job->exit_code. After a run that is not ok
 * a body starts no further one, and the state and error that job_run left stay the job's result,
 * in places narrowed to a more exact state. Untracked files are deleted here without git, folder
 * by folder through open descriptors.
 */
#include "git/ops.h"

#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/ascii.h"
#include "base/paths.h"

namespace git {
namespace {

// Every operation started here is one the user asked for, and runs git as configured; the branch
// listing, which the window takes by itself, does not.
Job *start(Repo *repo, Job_Body body, Job_Params params, Done_Callback cb, void *data, bool asked = true) {
  params.as_configured = asked;
  return job_start(repo->runner, repo->root, repo->git_dir, body, std::move(params), cb, data);
}

Job_Params with_args(std::vector<std::string> args) {
  Job_Params p;
  p.args = std::move(args);
  return p;
}

// Callers end `args` with "--", so a path that starts with a dash is still read as a path.
std::vector<std::string> with_paths(std::vector<std::string> args, const std::vector<std::string> &paths) {
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// A path to delete must stay inside the work tree as text: relative, and no ".." element.
bool inside_as_text(std::string_view path) {
  // An empty path would name the work tree itself.
  if (path.empty() || path[0] == '/')
    return false;
  // Only a whole element counts: "a/../b" is refused, "a..b" is accepted.
  for (std::string_view rest = path; !rest.empty();)
    if (base::take_element(rest) == "..")
      return false;
  return true;
}

// Removes the entry `name` of the open folder `parent`, a folder with everything in it; links
// are removed as links, never followed. Answers 0 or the error number.
int remove_entry(int parent, const char *name) {
  // Tried first for everything, which covers files and links; EISDIR is the answer for a folder,
  // and any other error is final.
  if (unlinkat(parent, name, 0) == 0)
    return 0;
  if (errno != EISDIR)
    return errno;
  // O_NOFOLLOW makes the open fail if the folder was replaced by a link since the call above.
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno;
  // From here the stream owns `fd` and closedir closes it. Only when fdopendir fails is it closed
  // by hand, with errno saved first because close may change it.
  DIR *d = fdopendir(fd);
  if (!d) {
    int e = errno;
    close(fd);
    return e;
  }
  int result = 0;
  while (dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    // Goes depth first, with one descriptor open per level. The first failure stops the walk; what
    // was removed before it stays removed.
    if ((result = remove_entry(fd, e->d_name)) != 0)
      break;
  }
  closedir(d);
  // AT_REMOVEDIR takes only an empty folder, so this is reached with a result of 0 from every
  // entry.
  if (result == 0 && unlinkat(parent, name, AT_REMOVEDIR) != 0)
    result = errno;
  return result;
}

// Deletes `path` below the work tree whose folder is open as `root`: each folder on the way is
// opened from the one before without following links, so a folder replaced by a link to
// elsewhere stops the deletion instead of reaching outside the work tree.
int delete_below(int root, std::string_view path) {
  // Copied into strings because openat needs a terminating NUL. "a//./b" becomes a and b. A ".."
  // is not refused here; discard_body checks for it beforehand.
  std::vector<std::string> parts;
  for (std::string_view rest = path; !rest.empty();) {
    std::string_view part = base::take_element(rest);
    if (!part.empty() && part != ".")
      parts.emplace_back(part);
  }
  // A path such as "." names the work tree itself and leaves no part, so nothing is deleted.
  if (parts.empty())
    return EINVAL;
  // A duplicate, so that the loop can close each folder it leaves while `root` stays open for the
  // caller's next path.
  int dir = dup(root);
  if (dir < 0)
    return errno;
  // Stops before the last part: for "a/b/c" it opens a, then b inside it, and c is removed from b.
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may change errno; it has a meaning only if the open failed.
    int e = errno;
    close(dir);
    if (next < 0)
      return e;
    dir = next;
  }
  int result = remove_entry(dir, parts.back().c_str());
  close(dir);
  return result;
}

}

Job *simple(Repo *repo, std::vector<std::string> args, const std::vector<std::string> &paths, Done_Callback cb,
            void *data) {
  return start(repo, simple_body, with_args(with_paths(std::move(args), paths)), cb, data);
}

void simple_body(Job *job) { job_run(job, job->params.args, job->params.input, job->params.progress, 0); }

// "--literal-pathspecs" makes git take a name with * or [ as that file and not as a pattern. -A
// records deletions too; with no paths it covers the whole work tree.
std::vector<std::string> stage_args(const std::vector<std::string> &paths) {
  return with_paths({"--literal-pathspecs", "add", "-A", "--"}, paths);
}

// "-F -" reads the message from standard input, which commit fills. Only an amend without a
// message keeps the old one through --no-edit; a new commit without one still gets "-F -", and git
// then refuses the empty message.
std::vector<std::string> commit_args(bool with_message, bool amend, bool signoff, bool all) {
  std::vector<std::string> args = {"commit"};
  if (!amend || with_message) {
    args.insert(args.end(), {"-F", "-"});
    if (amend)
      args.push_back("--amend");
  } else {
    args.insert(args.end(), {"--amend", "--no-edit"});
  }
  if (signoff)
    args.push_back("--signoff");
  if (all)
    args.push_back("--all");
  return args;
}

std::vector<std::string> switch_args(std::string_view name, bool track, bool discard_changes) {
  std::vector<std::string> args = {"switch"};
  if (track)
    args.push_back("--track");
  if (discard_changes)
    args.push_back("--discard-changes");
  args.push_back("--");
  args.emplace_back(name);
  return args;
}

std::vector<std::string> create_branch_args(std::string_view name) { return {"switch", "-c", std::string(name)}; }

// With -d git refuses a branch that is not fully merged, which delete_branch_body reports as
// Not_Merged; -D deletes it all the same.
std::vector<std::string> delete_branch_args(std::string_view name, bool force) {
  return {"branch", force ? "-D" : "-d", "--", std::string(name)};
}

// Only Rebase adds an option; otherwise the repository's own configuration decides how to
// integrate.
std::vector<std::string> pull_args(Pull_Mode mode) {
  std::vector<std::string> args = {"pull", "--progress"};
  if (mode == Pull_Mode::Rebase)
    args.push_back("--rebase");
  return args;
}

Job *stage(Repo *repo, const std::vector<std::string> &paths, Done_Callback cb, void *data) {
  return start(repo, simple_body, with_args(stage_args(paths)), cb, data);
}

// Hands over paths and no arguments, because the command depends on whether HEAD has a commit,
// which unstage_body finds out.
Job *unstage(Repo *repo, const std::vector<std::string> &paths, Done_Callback cb, void *data) {
  Job_Params p;
  p.paths = paths;
  return start(repo, unstage_body, std::move(p), cb, data);
}

Job *discard(Repo *repo, const std::vector<std::string> &tracked, const std::vector<std::string> &untracked,
             Done_Callback cb, void *data) {
  Job_Params p;
  p.paths = tracked;
  p.delete_paths = untracked;
  return start(repo, discard_body, std::move(p), cb, data);
}

Job *commit(Repo *repo, std::string_view message, bool amend, bool signoff, bool all, Done_Callback cb, void *data) {
  // A message of blanks alone counts as none, so an amend with it keeps the old message.
  std::string_view text = base::trim_ascii_space(message);
  Job_Params p = with_args(commit_args(!text.empty(), amend, signoff, all));
  p.input = std::string(text);
  return start(repo, simple_body, std::move(p), cb, data);
}

Job *undo_commit(Repo *repo, Done_Callback cb, void *data) { return start(repo, undo_body, {}, cb, data); }

Job *rebase_continue(Repo *repo, Done_Callback cb, void *data) {
  // Git would open an editor for the commit message; the command `true` ends at once with success
  // and leaves the message as it is.
  return start(repo, simple_body, with_args({"-c", "core.editor=true", "rebase", "--continue"}), cb, data);
}

Job *abort_rebase(Repo *repo, Done_Callback cb, void *data) {
  return start(repo, simple_body, with_args({"rebase", "--abort"}), cb, data);
}

Job *switch_branch(Repo *repo, std::string_view name, bool track, bool discard_changes, Done_Callback cb, void *data) {
  return start(repo, simple_body, with_args(switch_args(name, track, discard_changes)), cb, data);
}

Job *create_branch(Repo *repo, std::string_view name, Done_Callback cb, void *data) {
  return start(repo, simple_body, with_args(create_branch_args(name)), cb, data);
}

Job *delete_branch(Repo *repo, std::string_view name, bool force, Done_Callback cb, void *data) {
  return start(repo, delete_branch_body, with_args(delete_branch_args(name, force)), cb, data);
}

Job *fetch(Repo *repo, Done_Callback cb, void *data) {
  // Standard error is a pipe here, and git shows progress there only when asked by --progress;
  // p.progress makes job_run read those lines.
  Job_Params p = with_args({"fetch", "--progress"});
  p.progress = true;
  return start(repo, simple_body, std::move(p), cb, data);
}

Job *pull(Repo *repo, Pull_Mode mode, Done_Callback cb, void *data) {
  Job_Params p = with_args(pull_args(mode));
  p.progress = true;
  return start(repo, simple_body, std::move(p), cb, data);
}

Job *push(Repo *repo, std::string_view remote, bool set_upstream, Done_Callback cb, void *data) {
  Job_Params p;
  p.remote = std::string(remote);
  p.set_upstream = set_upstream;
  p.progress = true;
  return start(repo, push_body, std::move(p), cb, data);
}

Job *sync(Repo *repo, Done_Callback cb, void *data) {
  Job_Params p;
  // The remote stays empty, so for a branch without upstream push_body chooses one by pick_remote.
  p.set_upstream = true;
  p.progress = true;
  return start(repo, sync_body, std::move(p), cb, data);
}

Job *list_branches(Repo *repo, Done_Callback cb, void *data) {
  return start(repo, branches_body,
               with_args({"for-each-ref", std::string(BRANCH_FORMAT), "refs/heads", "refs/remotes"}), cb, data, false);
}

void unstage_body(Job *job) {
  // Exit code 1 means that HEAD has no commit yet. It is accepted, because that case has its own
  // command below.
  if (!job_run(job, {"rev-parse", "--verify", "-q", "HEAD"}, std::nullopt, false, 1).ok)
    return;
  // Before the first commit there is nothing to restore the index from, so the paths are taken out
  // of it instead; --cached leaves the files in the work tree.
  std::vector<std::string> args =
      job->exit_code != 0 ? std::vector<std::string>{"--literal-pathspecs", "rm", "--cached", "-r", "-q", "-f", "--"}
                          : std::vector<std::string>{"--literal-pathspecs", "restore", "--staged", "--"};
  job_run(job, with_paths(std::move(args), job->params.paths), std::nullopt, false, 0);
}

void discard_body(Job *job) {
  // All paths are checked before anything changes, so one bad path leaves the tracked files
  // untouched as well.
  for (const std::string &path : job->params.delete_paths)
    if (!inside_as_text(path)) {
      fail(job, Job_State::Outside_Repository, {"not a path inside the repository: ", path});
      return;
    }
  // Skipped without tracked paths, since git restore refuses to run without any. If it fails, no
  // untracked file is deleted.
  if (!job->params.paths.empty() &&
      !job_run(job, with_paths({"--literal-pathspecs", "restore", "--worktree", "--"}, job->params.paths), std::nullopt,
               false, 0)
           .ok)
    return;
  if (job->params.delete_paths.empty())
    return;
  int root = open(job->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string &path : job->params.delete_paths) {
    // If the folder could not be opened, errno is still the one from open: this is the first turn,
    // and the loop ends on any error.
    int error = root < 0 ? errno : delete_below(root, path);
    if (error != 0) {
      fail(job, Job_State::Failed, {"could not delete ", path, ": ", std::strerror(error)});
      break;
    }
  }
  if (root >= 0)
    close(root);
}

void undo_body(Job *job) {
  // The message is read first, because after the undo HEAD no longer names this commit.
  if (!job_run(job, {"log", "-1", "--format=%B"}, std::nullopt, false, 0).ok)
    return;
  // A copy, as the next job_run replaces job->output.
  std::string message = job->output;
  // Exit code 1 means the commit has no parent, so the branch itself has to go below.
  if (!job_run(job, {"rev-parse", "-q", "--verify", "HEAD~1"}, std::nullopt, false, 1).ok)
    return;
  bool ok;
  if (job->exit_code == 0) {
    // A soft reset moves only the branch; index and work tree keep the undone changes.
    ok = job_run(job, {"reset", "--soft", "HEAD~1"}, std::nullopt, false, 0).ok;
  } else {
    // Exit code 1 means a detached HEAD, which has no branch to delete.
    if (!job_run(job, {"symbolic-ref", "-q", "HEAD"}, std::nullopt, false, 1).ok)
      return;
    if (job->exit_code != 0) {
      fail(job, Job_State::Failed, {"Can't undo the root commit while HEAD is detached."});
      return;
    }
    // Deletes the branch HEAD points to, which leaves it without commits as in a new repository;
    // the index keeps the files staged.
    ok = job_run(job, {"update-ref", "-d", "HEAD"}, std::nullopt, false, 0).ok;
  }
  if (ok) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // On success the output is the undone commit's message, not what the last run printed.
    job->output = std::move(message);
  }
}

void push_body(Job *job) {
  std::vector<std::string> args = {"push", "--progress", "--porcelain"};
  const std::string &remote = job->params.remote;
  if (job->params.set_upstream) {
    // Git exits with 128 when the branch has no upstream. That is accepted here and leads to
    // choosing remote and branch; with an upstream, plain push arguments are enough.
    if (!job_run(job, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}, std::nullopt, false, 128)
             .ok)
      return;
    if (job->exit_code != 0) {
      Run_Outcome head = job_run(job, {"symbolic-ref", "--short", "-q", "HEAD"}, std::nullopt, false, 1);
      if (!head.ok)
        return;
      // Copied before the next run, since job_run adds to the outputs this slice points into.
      std::string branch(base::trim_ascii_space(head.output));
      if (job->exit_code != 0 || branch.empty()) {
        fail(job, Job_State::Failed, {"HEAD is detached: switch to a branch to push"});
        return;
      }
      std::string chosen = remote;
      if (chosen.empty()) {
        Run_Outcome remotes = job_run(job, {"remote"}, std::nullopt, false, 0);
        if (!remotes.ok)
          return;
        chosen = pick_remote(remotes.output);
        if (chosen.empty()) {
          fail(job, Job_State::Failed, {"no remote to push to: add one first"});
          return;
        }
      }
      // -u records the remote branch as upstream, so the next push finds one and skips this part.
      args.insert(args.end(), {"-u", chosen, branch});
    } else if (!remote.empty()) {
      args.push_back(remote);
    }
  } else if (!remote.empty()) {
    args.push_back(remote);
  }
  if (job_run(job, args, std::nullopt, true, 0).ok)
    return;
  // With --porcelain the result of each ref is a line on standard output, such as "!", a tab, the
  // refs, a tab and "[rejected] (fetch first)". The tab before the bracket keeps "[remote
  // rejected]" out. Only the state changes; the error text from job_run stays.
  for (std::string_view rest = job->output; !rest.empty();) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (line.starts_with("!") && line.find("\t[rejected]") != std::string_view::npos) {
      job->state = Job_State::Rejected;
      return;
    }
  }
}

void sync_body(Job *job) {
  // Pushes only after a pull that was ok, so a conflict or a cancel ends the job with the pull's
  // own state.
  if (job_run(job, {"pull", "--progress"}, std::nullopt, true, 0).ok)
    push_body(job);
}

void delete_branch_body(Job *job) {
  // The exit code does not set this refusal apart from others, so the error text decides.
  if (!job_run(job, job->params.args, std::nullopt, false, 0).ok && job->state == Job_State::Failed &&
      job->error.find("not fully merged") != std::string::npos)
    job->state = Job_State::Not_Merged;
}

std::vector<Branch> parse_branches(std::string_view output) {
  std::vector<Branch> rows;
  for (std::string_view rest = output; !rest.empty();) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    std::string_view f[8];
    size_t n = 0;
    // `n` counts the NULs and goes on past the array, so a line with too many fields is noticed
    // without writing beyond f[7]. A good line has 7 NULs and ends with n at 7.
    for (std::string_view fields = line;; n++) {
      size_t nul = fields.find('\0');
      if (n < 8)
        f[n] = fields.substr(0, nul);
      if (nul == std::string_view::npos)
        break;
      fields.remove_prefix(nul + 1);
    }
    if (n + 1 != 8)
      continue;
    // A remote's symbolic HEAD only points to another listed branch.
    if (f[0].size() > 4 && f[0].ends_with("/HEAD"))
      continue;
    Branch b;
    b.ref = f[0];
    b.name = f[1];
    b.remote = f[0].size() >= 13 && f[0].starts_with("refs/remotes/");
    b.head = f[2] == "*";
    b.upstream = f[3];
    b.gone = f[4] == "gone";
    // "ahead 2, behind 1" sets ahead to 2 and behind to 1. "gone" fits neither piece and leaves
    // both counts at their defaults.
    for (std::string_view track = f[4]; !track.empty();) {
      size_t comma = track.find(", ");
      std::string_view piece = track.substr(0, comma);
      track = comma == std::string_view::npos ? std::string_view() : track.substr(comma + 2);
      if (piece.size() >= 6 && piece.starts_with("ahead "))
        b.ahead = base::leading_decimal(piece.substr(6));
      else if (piece.size() >= 7 && piece.starts_with("behind "))
        b.behind = base::leading_decimal(piece.substr(7));
    }
    b.hash = f[5];
    b.date = base::leading_decimal(f[6]);
    b.subject = f[7];
    rows.push_back(b);
  }
  return rows;
}

void branches_body(Job *job) {
  // Made before the run, so readers find an empty list after a failure.
  job->branches = new std::vector<Branch>;
  Run_Outcome run = job_run(job, job->params.args, std::nullopt, false, 0);
  if (run.ok)
    *job->branches = parse_branches(run.output);
}

// "origin" wins wherever it stands; otherwise a single remote is taken. With none, or several
// without "origin", the answer is empty and push_body ends with an error.
std::string pick_remote(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view rest = base::trim_ascii_space(text); !rest.empty();) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
  }
  for (std::string_view line : lines)
    if (line == "origin")
      return "origin";
  return lines.size() == 1 ? std::string(lines[0]) : std::string();
}

bool rebase_in_progress(const Repo &repo) {
  struct stat st;
  auto is_folder = [&](const std::string &p) { return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode); };
  if (is_folder(repo.git_dir + "/rebase-merge"))
    return true;
  // `git am` uses rebase-apply too and marks it with a file named "applying", so the folder counts
  // as a rebase only without that file.
  return is_folder(repo.git_dir + "/rebase-apply") && stat((repo.git_dir + "/rebase-apply/applying").c_str(), &st) != 0;
}

std::string rebase_branch(const Repo &repo) {
  if (!rebase_in_progress(repo))
    return {};
  for (const char *folder : {"/rebase-merge", "/rebase-apply"}) {
    std::ifstream in(repo.git_dir + folder + "/head-name");
    std::string name;
    // A file that is missing or empty fails here, and the next folder is tried.
    if (!std::getline(in, name))
      continue;
    constexpr std::string_view HEADS = "refs/heads/";
    // "refs/heads/topic" gives "topic". A rebase begun on a detached HEAD has other text here and
    // gives an empty name.
    return name.starts_with(HEADS) ? name.substr(HEADS.size()) : std::string();
  }
  return {};
}

}
