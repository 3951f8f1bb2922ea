// "git": two edits of a tracked file shown as gutter hunks, the first opened in the hunk popup and
// staged, committed and pushed to the fixture's own upstream, with the times the diff and the push
// took.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/doc_git.h"
#include "app/git/git_hunks.h"
#include "app/git/git_state.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "editor/typing.h"
#include "git/diff_job.h"
#include "git/refresh.h"
#include "git/status.h"
#include "platform/clock.h"
#include "text/buffer.h"
#include "ui/view.h"

namespace app {

namespace {

// One budget of 60 s for the whole run: the clock starts at frame 0 and is not restarted between
// steps.
constexpr int64_t GIT_TIMEOUT_NS = 60'000'000'000;

// No git operation and no status refresh of the window runs.
bool git_idle(const App_Window *w) {
  const git::Refresh *r = w->git.refresh;
  // A window that has no refresh yet counts as idle, while a refresh that is only pending counts
  // as busy: the status it will bring is not in yet.
  return !w->git.operation && (!r || (!r->job && !r->pending));
}

// The upstream's URL as the repository's configuration names it; empty when unknown.
std::string remote_url(const App_Window *w, std::string_view upstream) {
  // The remote is the part before the first slash: "origin/main" gives "origin". Without a slash,
  // find gives npos and the whole name is taken.
  std::string remote(upstream.substr(0, upstream.find('/')));
  std::string command = "git -C '" + w->folder + "' config --get 'remote." + remote + ".url' 2>/dev/null";
  std::string url;
  // When git finds no such key its error text is dropped and the URL stays empty. Git ends its
  // answer with a newline, which is stripped below so that the caller tests the bare URL.
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) url.append(buf, n);
    pclose(p);
  }
  while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
  return url;
}

}

// Writes the hunks as "[{12 0 12 1} {40 0 41 2}]", each as old start, old count, new start and new
// count; a null job gives "[]".
std::string hunks_text(const git::Diff_Job *d) {
  std::string out = "[";
  if (d)
    for (size_t i = 0; i < d->hunks.size(); i++) {
      const git::Hunk &h = d->hunks[i];
      // Four 64-bit numbers of at most 20 characters, six characters around them and the closing
      // zero make 87, so 96 holds the longest hunk.
      char one[96];
      std::snprintf(one, sizeof one, "%s{%lld %lld %lld %lld}", i ? " " : "", (long long)h.old_start,
                    (long long)h.old_count, (long long)h.new_start, (long long)h.new_count);
      out += one;
    }
  return out + "]";
}

// Called once a frame, it runs at most one step. A case that returns is tried again on the next
// frame; one that breaks moves on to the next step. Step -1 ends the script, so a time-out or a
// failed check is reported once.
void git_script_step(App_Window *w, int64_t frame) {
  static int64_t step = 0, since = 0;
  static Tab *tab = nullptr;
  if (frame == 0)
    since = platform::monotonic_ns();
  if (step >= 0 && script_timed_out("git", since, GIT_TIMEOUT_NS, step)) {
    step = -1;
    return;
  }
  if (step < 0)
    return;
  Document *doc = tab ? tab->document : nullptr;
  const git::Status *status = w->git.status;
  switch (step) {
  case 0:
    script_waiting("the repository");
    if (frame < 20 || !w->git.repo)
      return;
    // Edits, a commit and a push to this folder's upstream: never outside a fixture.
    if (!script_fixture_ok(w, "git")) {
      step = -1;
      return;
    }
    open_path(w, fixture_path(w, "src/app/history.c"), false, {});
    tab = active_tab(w);
    // Returning here repeats step 0 on the next frame. No edit has been made yet, so the repeat
    // cannot type the text twice.
    if (!tab || !tab->editor.buffer)
      return;
    w->workspace.target = tab;
    editor::set_single(tab->editor, editor::line_start(tab->editor, 11), editor::line_start(tab->editor, 11));
    editor::type_text(tab->editor, "// Edited from the orvex UI script.\n");
    editor::set_single(tab->editor, editor::text_length(tab->editor), editor::text_length(tab->editor));
    editor::type_text(tab->editor, "\n// A second, unstaged change.\n");
    w->workspace.target = nullptr;
    run_command(w, "workbench.action.files.save");
    script_waiting("the two hunks of the saved edits");
    break;
  case 1: {
    const git::Diff_Job *d = doc ? doc->git.unstaged : nullptr;
    // A diff of an older buffer version would place its hunks on lines that have since moved, so
    // only one made from the present text is used.
    if (!d || d->version != doc->buffer->version || d->hunks.size() != 2)
      return;
    const int64_t line = std::min(d->hunks[0].new_start, editor::line_count(tab->editor) - 1);
    ui::Point_Answer at = ui::view_offset_pos(tab->view, editor::line_start(tab->editor, line));
    show_hunk(w, tab, 0, false, tab->view.text_x + 8, (at.ok ? at.y : tab->view.text_y) + 8);
    tab->view.clicked_mark = -1;
    script_printf("gutter: %d hunks %s (diff %.2f ms)", int(d->hunks.size()), hunks_text(d).c_str(),
                  script_ms(d->elapsed));
    script_capture("gutter");
    break;
  }
  case 2:
    // Leaves the popup some frames to be drawn: if step 1 ended on frame 100, this runs on frame
    // 120 and step 3 on frame 150.
    if (frame % 30 != 0)
      return;
    script_capture("hunk");
    break;
  case 3:
    if (frame % 30 != 0)
      return;
    w->hunk_popup.tab = nullptr;
    // The caret returns to the line where the first edit was typed, so the command stages that
    // hunk and the one at the end stays unstaged.
    editor::set_single(tab->editor, editor::line_start(tab->editor, 11), editor::line_start(tab->editor, 11));
    run_command(w, "git.stageSelectedRanges");
    run_command(w, "workbench.view.scm");
    script_waiting("the staged hunk");
    break;
  case 4:
    // One staged hunk is not enough: neither diff may be stale or have a successor under way, or
    // the line printed could describe a state about to be replaced.
    if (!git_idle(w) || !doc || !doc->git.staged || doc->git.staged->hunks.size() != 1 || doc->git.unstaged_next ||
        doc->git.staged_next || doc->git.unstaged_stale || doc->git.staged_stale)
      return;
    script_printf("staged: %s", hunks_text(doc->git.staged).c_str());
    script_capture("staged");
    script_waiting("the next step");
    break;
  case 5:
    if (frame % 30 != 0)
      return;
    std::snprintf(w->git.message, sizeof w->git.message, "%s", "test: stage one hunk from the orvex UI");
    w->git.message_replaced = true;
    run_command(w, "git.commit");
    script_waiting("the commit");
    break;
  // The count must be exactly one, so the fixture's branch has to start level with its upstream:
  // starting one ahead, the commit would make it two and this step would run into the time-out.
  case 6:
    // The commit is in once the branch is one ahead of its upstream; a commit that fails says so
    // in an alert, under which the time-out names this wait.
    if (!git_idle(w) || !status || status->ahead != 1)
      return;
    script_printf("committed: %.*s ahead %d", int(status->head.size()), status->head.data(), int(status->ahead));
    // A push goes only to a repository on this machine.
    if (!script_push_allowed(remote_url(w, status->upstream))) {
      script_print("git script: the upstream is not a local repository");
      script_quit(2);
      step = -1;
      return;
    }
    run_command(w, "git.push");
    run_command(w, "git.showOutput");
    script_capture("committed");
    script_waiting("the push");
    break;
  case 7: {
    // The count returns to 0 once the push is in and the status has been read again.
    if (!git_idle(w) || !status || status->ahead != 0)
      return;
    int pushes = 0;
    // Finds the push in the log by its command, either starting with "git push" or holding " push
    // " further on, as in "git -C folder push origin". Each must have exited 0, and exactly one
    // must be found, so a missing push fails as a repeated one does.
    for (const auto &batch : w->git_log.batches)
      for (const git::Log_Entry &e : batch)
        if (e.command.rfind("git push", 0) == 0 || e.command.find(" push ") != std::string::npos) {
          script_printf("push: exit %d in %.0f ms", int(e.exit_code), script_ms(e.duration));
          pushes++;
          if (!script_expect("git", "push", "exit 0", "exit " + std::to_string(e.exit_code))) {
            step = -1;
            return;
          }
        }
    if (!script_expect("git", "pushes in the output log", "1", std::to_string(pushes))) {
      step = -1;
      return;
    }
    script_capture("pushed");
    script_waiting("the end");
    break;
  }
  case 8:
    if (frame % 60 != 0)
      return;
    script_quit();
    return;
  }
  step++;
}

}
