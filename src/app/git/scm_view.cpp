/*
 * Works out what the changes view shows and what a click on it does. scm_rows sorts the status's
 * entries into three groups and keeps the result until the status changes; the row menu and row
 * opening work on those rows. A row points into the status it was made from, so it must not be
 * kept past that status. The commit button, menu rows and message box derive their state afresh
 * from the status on each call.
 */
#include "app/git/scm_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/diff_tab.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "base/utf8.h"
#include "git/ops.h"

namespace app {

using git::Change;

namespace {

bool has_work_tree_change(const git::Entry &e) { return e.work_tree != Change::None && e.work_tree != Change::Ignored; }

}

Scm_View &scm_view(App_Window *w) {
  if (!w->scm_view)
    w->scm_view = new Scm_View;
  return *w->scm_view;
}

// The pointer is cleared so that a later scm_view makes a new view instead of using the deleted
// one. The message box's hold on the keyboard is given up as well.
void scm_view_destroy(App_Window *w) {
  delete w->scm_view;
  w->scm_view = nullptr;
  hold_keyboard(w, Keyboard_Field::Commit_Message, false);
}

// A file staged and then edited again gets two rows, one in group 1 and one in group 2; a
// conflicted one gets a single row in group 0.
void group_rows(const git::Status &status, Scm_Rows &rows) {
  for (std::vector<Scm_Row> &g : rows.groups) g.clear();
  for (const git::Entry &e : status.entries) {
    if (e.conflict != git::Conflict_Kind::None) {
      rows.groups[0].push_back({&e, 0});
    } else if (e.index != Change::None) {
      rows.groups[1].push_back({&e, 1});
      if (has_work_tree_change(e))
        rows.groups[2].push_back({&e, 2});
    } else if (has_work_tree_change(e)) {
      rows.groups[2].push_back({&e, 2});
    }
  }
}

const Scm_Rows &scm_rows(App_Window *w) {
  Scm_View &v = scm_view(w);
  const git::Status *status = w->git.status;
  // The generation moves with every adopted status; the pointer too covers a status set directly.
  if (v.rows_generation != w->git.status_generation || v.rows_status != status) {
    v.rows_generation = w->git.status_generation;
    v.rows_status = status;
    // Without a status the groups are emptied, so no row is left pointing into the old one.
    if (status)
      group_rows(*status, v.rows);
    else
      for (std::vector<Scm_Row> &g : v.rows.groups) g.clear();
  }
  return v.rows;
}

// A file added to the index and then edited shows Added in group 1 and Modified in group 2.
Change row_code(const Scm_Row &row) { return row.group == 1 ? row.entry->index : row.entry->work_tree; }

Commit_Choice commit_choice(const git::Status *s) {
  Commit_Choice c{base::utf8_of(GLYPH_COMMIT) + "  Commit", "git.commit"};
  // A status that failed (no git to run, a repository git refuses) knows no branch to publish.
  if (!s || s->failed_state != git::Job_State::Ok || s->merging || s->detached || s->initial)
    return c;
  // A single entry that is not ignored, even an untracked one, keeps the button at Commit;
  // publishing and syncing are offered only for a clean tree.
  for (const git::Entry &e : s->entries)
    if (e.work_tree != Change::Ignored)
      return c;
  if (s->upstream.empty() || s->upstream_gone)
    return {base::utf8_of(GLYPH_PUBLISH) + "  Publish Branch", "git.publish"};
  if (s->ahead <= 0 && s->behind <= 0)
    return c;
  // Counts of zero are left out: 2 behind and 1 ahead adds "2" with a down arrow, then "1" with an
  // up arrow.
  std::string label = base::utf8_of(GLYPH_SYNC) + "  Sync Changes";
  if (s->behind > 0)
    label += fmt::format(" {}{}", s->behind, base::utf8_of(GLYPH_ARROW_DOWN));
  if (s->ahead > 0)
    label += fmt::format(" {}{}", s->ahead, base::utf8_of(GLYPH_ARROW_UP));
  return {std::move(label), "git.sync"};
}

bool menu_row_enabled(App_Window *w, std::string_view command) {
  if (command == "git.showOutput")
    return true;
  // A command whose feature is not in the program yet is greyed, as in the palette.
  if (w->git.operation || !command_enabled(w, command))
    return false;
  if (command == "git.undoCommit")
    return w->git.status && !w->git.status->initial;
  if (command == "git.rebaseAbort")
    return w->git.repo && git::rebase_in_progress(*w->git.repo);
  return true;
}

std::string message_placeholder(const git::Status *s) {
  if (s && !s->head.empty())
    return fmt::format("Message (Ctrl+Enter to commit on \"{}\")", s->head);
  return "Message (Ctrl+Enter to commit)";
}

int message_lines(std::string_view text) {
  // An empty text is one line, "a\nb" two, and from three lines on the answer stays 3.
  return std::clamp(int(std::count(text.begin(), text.end(), '\n')) + 1, 1, 3);
}

// The path identifies the row and the index is only a first guess, because a new status may shift
// the rows while the menu is open. A moved row is searched for and its index updated; null means
// the file has left the group. The pointer holds until the rows are next regrouped.
const Scm_Row *row_menu_target(App_Window *w) {
  Scm_View &v = scm_view(w);
  const std::vector<Scm_Row> &rows = scm_rows(w).groups[std::min<uint8_t>(v.menu_group, 2)];
  if (v.menu_index < rows.size() && rows[v.menu_index].entry->absolute_path == v.menu_path)
    return &rows[v.menu_index];
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].entry->absolute_path == v.menu_path) {
      v.menu_index = i;
      return &rows[i];
    }
  return nullptr;
}

void row_menu_open(App_Window *w, const Scm_Row &row, size_t index) {
  Scm_View &v = scm_view(w);
  v.menu_group = row.group;
  // Copied, since the entry may be gone with its status before the menu is used.
  v.menu_path = std::string(row.entry->absolute_path);
  v.menu_index = index;
  v.open_row_menu = true;
}

void row_open(App_Window *w, const Scm_Row &row, bool keep) {
  const git::Entry &e = *row.entry;
  // The staged diff (group 1) and the work-tree diff of a tracked file (group 2) open in a diff
  // tab; a file deleted in the work tree has nothing to show.
  if (row.group == 0 || (row.group == 2 && e.work_tree == Change::Untracked)) {
    open_path(w, e.absolute_path, !keep, {});
  } else if (row.group == 1) {
    open_diff(w, e.absolute_path, Diff_Kind::Index, !keep);
  } else if (row.group == 2 && e.work_tree != Change::Deleted) {
    open_diff(w, e.absolute_path, Diff_Kind::Working_Tree, !keep);
  }
}

}
