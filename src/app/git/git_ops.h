// The window's one git operation: how a starter makes it the window's, the five starters that
// live with the window state (checkout, create branch, pull, push, delete branch), and how a
// finished one is reported: a status refresh always, the reload of documents after a discard,
// nothing for a cancelled one, a question for the three failures that have a way out (a rejected
// push, an unmerged branch, local changes in the way of a checkout), else "Git: %s failed" with
// git's text; and the commit message box after a commit or an undone commit.
#pragma once
#include <string>
#include <string_view>

#include "app/git/git_state.h"

namespace app {

// Whether a starter may start: the window has a repository and runs no operation.
bool op_ready(const App_Window *w);
// Makes the job the window's operation of `kind`, with its argument.
void op_begin(App_Window *w, git::Job *job, Git_Op kind, std::string argument = {});
// Finishes every pending save of a document under the repository's work tree, in every window.
void op_finish_saves(App_Window *w);

// "switch" [--track] [--discard-changes] -- branch, after the saves under the repository.
void checkout(App_Window *w, std::string_view branch, bool track, bool discard);
// "pull --progress", after the saves.
void git_pull(App_Window *w);
// A push publishing a branch that has no upstream, after the saves.
void git_push(App_Window *w);
// "branch -d" (-D when forced) -- name.
void delete_branch(App_Window *w, std::string_view name, bool force);
// "switch -c" name.
void create_branch(App_Window *w, std::string_view name);

// After a new status: while a merge is in progress, git's prepared message (MERGE_MSG without
// its comment lines) goes into the message box when the box is empty, once for each merge.
void merge_message_offer(App_Window *w);
// The text of a prepared message file: comment lines ("#" first) left out, blank lines at the end
// dropped.
std::string prepared_message(std::string_view file_text);

// Each frame: a finished operation is reported and freed (see above).
void op_update(App_Window *w);
// After a discard of the tracked `paths` (joined by NUL bytes) below `root`: each open document
// of those files, in every window, is read again, unless its file is unchanged or it was edited
// after the discard began (`versions`).
void discard_reload(App_Window *w, std::string_view root, std::string_view paths);

}
