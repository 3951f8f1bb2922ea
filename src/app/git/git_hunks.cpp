/*
 * Connects the change marks and conflict actions of a tab to staging, unstaging, reverting and
 * resolving. A click found by git_tab_frame, or a call to show_hunk, fills w->hunk_popup with a
 * copy of the hunk; hunk_popup_frame then opens the popup and draws it. Because diffs are replaced
 * while the popup is up, the hunk is searched for again in each frame, and the buttons act on the
 * index just found. The editor commands skip the popup and work from the primary cursor.
 */
#include "app/git/git_hunks.h"

#include <imgui.h>

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/git/conflicts.h"
#include "app/git/git_ops.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/diff_job.h"
#include "git/patch.h"
#include "platform/gui.h"
#include "text/buffer.h"
#include "ui/widgets.h"

namespace app {

namespace {

// Null when there is no document or no diff of that side, so callers test the result before they
// use its hunks.
const git::Diff_Job *diff_of(const Tab *tab, bool staged) {
  if (!tab || !tab->document)
    return nullptr;
  return staged ? tab->document->git.staged : tab->document->git.unstaged;
}

// Only records the request. ImGui ties a popup's name to the ID stack of the current window, so
// OpenPopup is left to hunk_popup_frame, where BeginPopup uses the same name.
void fill_popup(App_Window *w, Tab *tab, const git::Hunk &hunk, bool staged, float x, float y) {
  Hunk_Popup &p = w->hunk_popup;
  p.tab = tab;
  p.staged = staged;
  p.hunk = hunk;
  p.x = x;
  p.y = y;
  p.open_request = true;
}

// The current index of the popup's hunk in its diff (the last equal one), or -1.
int64_t find_popup_hunk(App_Window *w) {
  const Hunk_Popup &p = w->hunk_popup;
  // The stored tab may have been closed since the popup opened, so it is looked up in the
  // workspace before diff_of dereferences it.
  if (!p.tab || !tab_location(w->workspace, p.tab).found)
    return -1;
  const git::Diff_Job *d = diff_of(p.tab, p.staged);
  if (!d)
    return -1;
  // The signed index lets an empty list start at -1 and skip the loop.
  for (int64_t i = int64_t(d->hunks.size()) - 1; i >= 0; i--)
    if (d->hunks[size_t(i)] == p.hunk)
      return i;
  return -1;
}

}

void git_tab_frame(App_Window *w, Tab *tab) {
  Document *doc = tab->document;
  if (!doc)
    return;
  const ui::View &v = tab->view;
  const Doc_Git &g = doc->git;
  // A negative clicked_mark means no click. The mark leads to a hunk in two steps, mark to ref and
  // ref to diff, and both indexes are checked because the diff may be absent or shorter than the
  // ref expects.
  if (v.clicked_mark >= 0 && v.clicked_mark < int64_t(g.hunk_refs.size())) {
    const Hunk_Ref ref = g.hunk_refs[size_t(v.clicked_mark)];
    const git::Diff_Job *d = diff_of(tab, ref.staged);
    if (d && ref.index < int64_t(d->hunks.size())) {
      const ImVec2 mouse = ImGui::GetIO().MousePos;
      fill_popup(w, tab, d->hunks[size_t(ref.index)], ref.staged, mouse.x + 8, mouse.y + 8);
    }
  }
  if (v.clicked_lens >= 0 && v.clicked_lens < int64_t(g.conflicts.size()) && v.clicked_lens_action >= 0 &&
      v.clicked_lens_action < int64_t(std::size(LENS_ACTIONS))) {
    // A copy, so the conflict handed to resolve doesn't depend on the document's list staying
    // unchanged.
    const git::Conflict c = g.conflicts[size_t(v.clicked_lens)];
    resolve(w, tab, c, LENS_ACTIONS[v.clicked_lens_action]);
  }
}

Hunk_At hunk_at_cursor(const Tab *tab, bool staged) {
  if (!tab || !tab->document || tab->editor.selections.empty())
    return {};
  const editor::Editor &ed = tab->editor;
  const int64_t line = text::line_of(tab->document->buffer->root, ed.selections[size_t(ed.primary)].head);
  const Doc_Git &g = tab->document->git;
  for (size_t i = 0; i < g.marks.size() && i < g.hunk_refs.size(); i++) {
    const Change_Mark &m = g.marks[i];
    if (m.staged == staged && m.first_line <= line && line <= m.last_line)
      return {true, g.hunk_refs[i]};
  }
  return {};
}

void show_hunk(App_Window *w, Tab *tab, int64_t index, bool staged, float x, float y) {
  const git::Diff_Job *d = diff_of(tab, staged);
  if (d && index >= 0 && index < int64_t(d->hunks.size()))
    fill_popup(w, tab, d->hunks[size_t(index)], staged, x, y);
}

// `first` counts from zero. For "a\nb\nc" with first 1, count 2 and prefix "+ ", the skip loop
// moves `at` to 2 and the result is "+ b" and "+ c". A text with too few line feeds to reach
// `first` gives no lines and `more` 0.
Preview_Lines preview_of(std::string_view text, int64_t first, int64_t count, std::string_view prefix) {
  Preview_Lines p;
  size_t at = 0;
  for (int64_t skipped = 0; skipped < first; skipped++) {
    size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos)
      return p;
    at = lf + 1;
  }
  for (int64_t i = 0; i < count && at < text.size(); i++) {
    if (i == HUNK_PREVIEW_LINES) {
      p.more = count - i;
      break;
    }
    size_t lf = text.find('\n', at);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    p.lines.push_back(std::string(prefix) + std::string(line));
    // A last line without a line feed moves `at` to the end, which stops the loop even when
    // `count` asks for more.
    at = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return p;
}

void preview_lines(std::string_view text, int64_t first, int64_t count, std::string_view prefix, uint32_t rgb) {
  Preview_Lines p = preview_of(text, first, count, prefix);
  const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(ui::gui_color(rgb));
  // Drawn through "%s" so that a percent sign in the source text isn't read as a format.
  for (const std::string &line : p.lines) ImGui::TextColored(colour, "%s", line.c_str());
  if (p.more > 0)
    ImGui::TextDisabled("\u2026 %d more", int(p.more));
}

void hunk_popup_frame(App_Window *w) {
  Hunk_Popup &p = w->hunk_popup;
  if (p.open_request) {
    p.open_request = false;
    ImGui::OpenPopup("##git-hunk");
    // Applies to the next window begun, which is the popup below, so it must come directly before
    // it. It is set only on opening.
    ImGui::SetNextWindowPos(ImVec2(p.x, p.y));
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 8));
  // EndPopup may be called only when BeginPopup returned true, while the padding is pushed and
  // popped in either case.
  if (ImGui::BeginPopup("##git-hunk")) {
    const int64_t index = find_popup_hunk(w);
    // The hunk is no longer in its diff, for example once it was staged, so there is nothing left
    // to act on.
    if (index < 0) {
      ImGui::CloseCurrentPopup();
    } else {
      // Not null here: find_popup_hunk has just found the hunk through the same diff_of call.
      const git::Diff_Job *d = diff_of(p.tab, p.staged);
      const git::Hunk h = p.hunk;
      const theme::Palette &pal = ui::look().palette;
      ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ui::gui_color(pal.subtext0)), "%s",
                         p.staged ? "Staged change" : "Change since the last stage");
      ImFont *font = w->workspace.font ? w->workspace.font : platform::gui_shared.mono;
      ImGui::PushFont(font, w->workspace.font_size > 0 ? w->workspace.font_size : 14);
      preview_lines(d->old_text, h.old_start, h.old_count, "- ", pal.red);
      preview_lines(d->new_text, h.new_start, h.new_count, "+ ", pal.green);
      ImGui::PopFont();
      ImGui::Separator();
      Tab *tab = p.tab;
      const bool staged = p.staged;
      // While another operation runs the preview stays readable, but the buttons can't start a
      // second one.
      ImGui::BeginDisabled(!op_ready(w));
      if (staged) {
        if (ImGui::Button("Unstage Change")) {
          unstage_hunk(w, tab, index, true);
          ImGui::CloseCurrentPopup();
        }
      } else {
        if (ImGui::Button("Stage Change")) {
          stage_hunk(w, tab, index, false);
          ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Revert Change")) {
          revert_hunk(w, tab, index, false);
          ImGui::CloseCurrentPopup();
        }
      }
      ImGui::EndDisabled();
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
}

namespace {

// `staged` picks the side searched, and the action receives the index and side of the ref that was
// found. Without a change under the cursor nothing happens.
void on_hunk(App_Window *w, Tab *tab, bool staged, void (*action)(App_Window *, Tab *, int64_t, bool)) {
  Hunk_At at = hunk_at_cursor(tab, staged);
  if (at.found)
    action(w, tab, at.ref.index, at.ref.staged);
}

void on_conflict(App_Window *w, Tab *tab, git::Resolution kind) {
  if (!tab || !tab->document || tab->editor.selections.empty())
    return;
  const int64_t head = tab->editor.selections[size_t(tab->editor.primary)].head;
  // Both ends are inclusive, so a cursor right behind the conflict still picks it. When two
  // conflicts touch at the cursor, the earlier one in the list wins.
  for (const git::Conflict &c : tab->document->git.conflicts)
    if (c.whole.start <= head && head <= c.whole.end) {
      const git::Conflict chosen = c;
      resolve(w, tab, chosen, kind);
      return;
    }
}

}

// Staging and reverting search the unstaged diff, unstaging the staged one, so a cursor on a line
// with both marks reaches the right hunk for each command.
void register_hunk_commands() {
  editor_commands["git.stageSelectedRanges"] = [](App_Window *w, Tab *t) { on_hunk(w, t, false, stage_hunk); };
  editor_commands["git.unstageSelectedRanges"] = [](App_Window *w, Tab *t) { on_hunk(w, t, true, unstage_hunk); };
  editor_commands["git.revertSelectedRanges"] = [](App_Window *w, Tab *t) { on_hunk(w, t, false, revert_hunk); };
  editor_commands["merge-conflict.accept.current"] = [](App_Window *w, Tab *t) {
    on_conflict(w, t, git::Resolution::Current);
  };
  editor_commands["merge-conflict.accept.incoming"] = [](App_Window *w, Tab *t) {
    on_conflict(w, t, git::Resolution::Incoming);
  };
  editor_commands["merge-conflict.accept.both"] = [](App_Window *w, Tab *t) {
    on_conflict(w, t, git::Resolution::Both);
  };
}

}
