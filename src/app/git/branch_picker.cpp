/*
 * Lists, filters and carries out the branch choices of quick open. Opening resets the quick open
 * state and, outside the create mode, starts a listing job; each frame then rebuilds the rows from
 * that job and the typed text, draws them and passes a chosen row's target on to be accepted. The
 * job is shared through the window's git state and read only after it reports done, so the picker
 * stays usable while branches load. Accepting closes the picker before the git operation starts,
 * except for a create row without a name, which reopens it in the create mode.
 */
#include "app/git/branch_picker.h"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "app/git/git_ops.h"
#include "app/quick_open/quick_open.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "fuzzy/pattern.h"
#include "fuzzy/score.h"
#include "git/ops.h"
#include "icons/icons.h"
#include "ui/widgets.h"

namespace app {

namespace {

// The pointer is cleared along with the job, so branch_rows finds no listing rather than a
// destroyed one.
void drop_listing(App_Window *w) {
  git::job_destroy(w->git.branch_listing);
  w->git.branch_listing = nullptr;
}

const char *prompt_of(ui::Picker_Kind kind) {
  switch (kind) {
  case ui::Picker_Kind::Checkout: return "Select a ref to checkout";
  case ui::Picker_Kind::Create_Branch: return "Please provide a new branch name";
  default: return "Select a branch to delete";
  }
}

}

bool branch_name_offered(std::string_view name) {
  return !name.empty() && name.find_first_of(" \t~^:?*[\\") == std::string_view::npos;
}

void open_branch_picker(App_Window *w, ui::Picker_Kind kind) {
  if (!w->git.repo)
    return;
  end_theme_preview(w);
  ui::quick_open_reset(w->quick, kind, "");
  w->quick.selected = -1;
  // The old listing goes in the create mode too, which starts no new one; there branch_rows then
  // has no local names to hold a typed name against.
  drop_listing(w);
  if (kind != ui::Picker_Kind::Create_Branch)
    w->git.branch_listing = git::list_branches(w->git.repo, w->workspace.wake, w->workspace.wake_data);
}

// Each row is pushed together with its target, so a row's index is also its target's index. The
// deque keeps its strings in place while it grows, which the rows pointing into `texts` rely on.
Branch_Rows branch_rows(App_Window *w, ui::Picker_Kind kind, std::string_view query) {
  Branch_Rows out;
  std::vector<ui::Quick_Row> &rows = out.rows;
  std::vector<Branch_Target> &targets = out.targets;
  std::deque<std::string> &texts = out.texts;
  std::vector<std::vector<int64_t>> &positions = out.positions;
  std::string &empty_text = out.empty_text;
  const uint16_t icon = uint16_t(icons::for_file(".git") & 0xffff);
  const uint32_t tint = ui::gui_color(ui::look().palette.subtext0);

  // A name that is already a local branch's is that branch, never one to make again.
  const git::Job *listing = w->git.branch_listing;
  // `done` is tested before the job's state and branches, which are not to be read while it still
  // runs.
  const bool listed = listing && listing->done.load() && listing->state == git::Job_State::Ok && listing->branches;
  const auto is_local = [&](const git::Branch &b) { return !b.remote && b.name == query; };
  const bool exists = listed && std::any_of(listing->branches->begin(), listing->branches->end(), is_local);
  // With a local branch "main", typing "main" gives no create row. Typing "a b" gives the nameless
  // row when checking out and no row at all when creating.
  if (kind != ui::Picker_Kind::Delete_Branch && !exists) {
    if (branch_name_offered(query)) {
      texts.push_back(fmt::format("+ Create new branch '{}'", query));
      targets.push_back({std::string(query), false, true});
    } else if (kind == ui::Picker_Kind::Checkout) {
      texts.push_back("+ Create new branch\u2026");
      targets.push_back({"", false, true});
    }
    if (!texts.empty()) {
      ui::Quick_Row row;
      row.label = texts.back();
      rows.push_back(row);
    }
  }
  if (kind != ui::Picker_Kind::Create_Branch) {
    git::Job *job = w->git.branch_listing;
    if (job && !job->done.load()) {
      empty_text = "Loading branches\u2026";
    } else if (job && job->state != git::Job_State::Ok) {
      empty_text = job->error;
    } else if (job && job->branches) {
      fuzzy::Pattern pattern = fuzzy::pattern_make(query);
      const std::vector<git::Branch> &branches = *job->branches;
      std::vector<const git::Branch *> shown;
      for (const git::Branch &b : branches) {
        if (kind == ui::Picker_Kind::Delete_Branch && (b.remote || b.head))
          continue;
        if (!query.empty() && !fuzzy::score(pattern, b.name, false).ok)
          continue;
        shown.push_back(&b);
      }
      // The branch of exactly the typed name comes first, where Return takes it.
      std::stable_partition(shown.begin(), shown.end(), [&](const git::Branch *b) { return is_local(*b); });
      // All positions are gathered before the first row refers to one, since a growing vector may
      // move its elements.
      for (const git::Branch *b : shown)
        positions.push_back(query.empty() ? std::vector<int64_t>() : fuzzy::positions(pattern, b->name, false));
      fuzzy::pattern_destroy(pattern);
      bool remote_seen = false;
      for (size_t k = 0; k < shown.size(); k++) {
        const git::Branch &b = *shown[k];
        ui::Quick_Row row;
        row.label = b.name;
        row.label_positions = positions[k];
        if (b.head) {
          texts.push_back(fmt::format("current \u2022 {}", b.subject));
          row.detail = texts.back();
        } else {
          row.detail = b.subject;
        }
        row.icon = icon;
        row.has_icon = 1;
        row.icon_tint = tint;
        // Only the first remote row shown carries the note, so it reads as a heading for those
        // after it.
        if (b.remote && !remote_seen) {
          row.note = "remote branches";
          remote_seen = true;
        }
        rows.push_back(row);
        targets.push_back({std::string(b.name), b.remote, false});
      }
    }
    if (rows.empty() && empty_text.empty())
      empty_text = "No matching branches";
  }
  return out;
}

void branch_accept(App_Window *w, ui::Picker_Kind kind, const Branch_Target &t) {
  if (t.create && t.name.empty()) {
    // The name typed could not be a branch: the create mode asks for one, without a listing.
    drop_listing(w);
    ui::quick_open_reset(w->quick, ui::Picker_Kind::Create_Branch, "");
    return;
  }
  // The kind goes back to plain quick open together with closing, so the branch mode does not
  // outlive the accepted row.
  w->quick.open = false;
  w->quick.kind = ui::Picker_Kind::Quick_Open;
  if (t.create)
    create_branch(w, t.name);
  else if (kind == ui::Picker_Kind::Delete_Branch)
    delete_branch(w, t.name, false);
  else
    checkout(w, t.name, t.remote, false);
}

void branch_picker_frame(App_Window *w, float top) {
  const ui::Picker_Kind kind = w->quick.kind;
  const Branch_Rows rows = branch_rows(w, kind, base::trim_ascii_space(w->quick.text));
  const ui::Quick_Choice choice = ui::draw_quick_open(w->quick, rows.rows, prompt_of(kind), rows.empty_text, top);
  if (choice.cancelled) {
    w->quick.kind = ui::Picker_Kind::Quick_Open;
    return;
  }
  // A negative choice means no row was taken; the upper bound keeps the index inside `targets`.
  if (choice.chosen >= 0 && size_t(choice.chosen) < rows.targets.size())
    branch_accept(w, kind, rows.targets[size_t(choice.chosen)]);
}

}
