// The state-changing git operations of a window and the branch listing: for each the argument
// vector handed to git and the job body that runs it. Paths handed to git are relative to the
// work tree, follow "--", and operations that take paths put "--literal-pathspecs" first, so that
// no path is read as a pattern.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "git/job.h"
#include "git/repo.h"

namespace git {

enum class Pull_Mode : uint8_t { Default = 0, Merge = 1, Rebase = 2, Fast_Forward_Only = 3 };

// One row of the branch listing; the strings are slices of the job's output.
struct Branch {
  std::string_view name;  // short ref name
  std::string_view ref;   // full ref name
  bool remote = false;    // under refs/remotes/
  bool head = false;      // the current branch
  std::string_view upstream;
  bool gone = false;  // the upstream no longer exists
  int64_t ahead = 0, behind = 0;
  std::string_view hash;  // abbreviated
  std::string_view subject;
  int64_t date = 0;  // committer date, seconds since the epoch
};

// The fifth field is git's tracking text without brackets: "ahead N, behind M", "gone" or empty.
inline constexpr std::string_view BRANCH_FORMAT =
    "--format=%(refname)%00%(refname:short)%00%(HEAD)%00%(upstream:short)%00%(upstream:track,nobracket)"
    "%00%(objectname:short)%00%(committerdate:unix)%00%(subject)";

// A job running `args` followed by `paths` with simple_body.
Job *simple(Repo *repo, std::vector<std::string> args, const std::vector<std::string> &paths,
            Done_Callback done_callback, void *done_data);
// Runs the job's arguments once with its standard input; only exit code 0 succeeds.
void simple_body(Job *job);

// Argument vectors of the operations that run simple_body.
std::vector<std::string> stage_args(const std::vector<std::string> &paths);
std::vector<std::string> commit_args(bool with_message, bool amend, bool signoff, bool all);
std::vector<std::string> switch_args(std::string_view name, bool track, bool discard_changes);
std::vector<std::string> create_branch_args(std::string_view name);
std::vector<std::string> delete_branch_args(std::string_view name, bool force);
std::vector<std::string> pull_args(Pull_Mode mode);

// Starters: each makes the job of one operation of the window.
Job *stage(Repo *repo, const std::vector<std::string> &paths, Done_Callback cb, void *data);
Job *unstage(Repo *repo, const std::vector<std::string> &paths, Done_Callback cb, void *data);
// Restores `tracked` from the index and deletes `untracked` from the work tree.
Job *discard(Repo *repo, const std::vector<std::string> &tracked, const std::vector<std::string> &untracked,
             Done_Callback cb, void *data);
// The message, trimmed, goes on standard input; an empty amend keeps the old message.
Job *commit(Repo *repo, std::string_view message, bool amend, bool signoff, bool all, Done_Callback cb, void *data);
Job *undo_commit(Repo *repo, Done_Callback cb, void *data);
Job *abort_rebase(Repo *repo, Done_Callback cb, void *data);
Job *switch_branch(Repo *repo, std::string_view name, bool track, bool discard_changes, Done_Callback cb, void *data);
Job *create_branch(Repo *repo, std::string_view name, Done_Callback cb, void *data);
Job *delete_branch(Repo *repo, std::string_view name, bool force, Done_Callback cb, void *data);
Job *fetch(Repo *repo, Done_Callback cb, void *data);
Job *pull(Repo *repo, Pull_Mode mode, Done_Callback cb, void *data);
// An empty remote lets the body choose one when the branch has no upstream yet.
Job *push(Repo *repo, std::string_view remote, bool set_upstream, Done_Callback cb, void *data);
Job *sync(Repo *repo, Done_Callback cb, void *data);
Job *list_branches(Repo *repo, Done_Callback cb, void *data);

void unstage_body(Job *job);
void discard_body(Job *job);
void undo_body(Job *job);
void push_body(Job *job);
void sync_body(Job *job);
void delete_branch_body(Job *job);
void branches_body(Job *job);

// The branch rows of for-each-ref output in BRANCH_FORMAT.
std::vector<Branch> parse_branches(std::string_view output);
// The remote to push to from the output of `git remote`: "origin" when listed, else the only one,
// else none ("").
std::string pick_remote(std::string_view text);
// Whether a rebase is under way in the repository's git folder (an `am` session is not one).
bool rebase_in_progress(const Repo &repo);
// The branch a rebase under way rewrites ("topic" of "refs/heads/topic"); empty when no rebase
// is under way or it rewrites a detached HEAD.
std::string rebase_branch(const Repo &repo);
// The rebase's next step after a stop: "rebase --continue", committing what is staged with the
// stopped commit's message and author; no editor is opened.
Job *rebase_continue(Repo *repo, Done_Callback cb, void *data);

}
