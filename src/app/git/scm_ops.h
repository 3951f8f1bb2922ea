// The source-control operations the changes view and the git commands start: a row's button,
// staging or unstaging a whole group of the changes list, discarding after a question, committing
// the message box's text after the checks that refuse an empty or impossible commit, and the
// label of the running operation. Each starts at most one job, as the window's one operation.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/git_state.h"
#include "git/status.h"

namespace git {
struct Job;
}

namespace app {

// The label of a running operation by `Git_Op`.
inline constexpr std::string_view OP_BUSY_LABELS[] = {"",
                                                      "Staging",
                                                      "Unstaging",
                                                      "Discarding",
                                                      "Committing",
                                                      "Undoing the last commit",
                                                      "Aborting the rebase",
                                                      "Checking out",
                                                      "Creating a branch",
                                                      "Deleting a branch",
                                                      "Fetching",
                                                      "Pulling",
                                                      "Pushing",
                                                      "Syncing"};

// Icon-font glyphs of the row buttons.
inline constexpr uint32_t GLYPH_OPEN = 0xEA94;
inline constexpr uint32_t GLYPH_STAGE = 0xEA60;
inline constexpr uint32_t GLYPH_UNSTAGE = 0xEB3B;
inline constexpr uint32_t GLYPH_DISCARD = 0xEAE2;

// Groups of the changes list.
enum class Change_Group : uint8_t { Merge = 0, Staged = 1, Changes = 2 };

// The commit scopes of the message box and the commit commands.
enum class Commit_Scope : uint8_t { Commit = 0, Staged = 1, All = 2 };

// The action of a row button, named by its glyph: open the file, stage, unstage (with the old
// path of a rename or copy) or discard it.
void row_action(App_Window *w, const git::Entry &entry, uint32_t glyph);
// Stages every path of the Merge and Changes groups, or unstages every path of the Staged group.
void stage_group(App_Window *w, Change_Group group);
// The paths a group acts on, in the status's order.
std::vector<std::string> group_paths(const git::Status &status, Change_Group group);
// Asks, then discards the entries' changes: tracked files restored from the index, untracked
// ones deleted.
void discard(App_Window *w, std::span<const git::Entry> entries);
// The discard the user agreed to.
void discard_start(App_Window *w, const std::vector<std::string> &tracked, const std::vector<std::string> &untracked);
// Commits the message box's text, or refuses with a warning and starts nothing.
void commit_from_view(App_Window *w, Commit_Scope scope, bool amend, bool signoff);

// "LABEL… PHASE N%" once the job reports progress, else "LABEL…".
std::string job_label(std::string_view label, git::Job *job);

}
