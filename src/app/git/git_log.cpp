/*
 * Moves new git log entries into the window batch by batch and brings their tab to the front.
 */
#include "app/git/git_log.h"

#include "git/runner.h"

namespace app {

void git_log_update(App_Window *w) {
  if (!w->git_runner)
    return;
  ui::Git_Log_View &v = w->git_log;
  git::Log &log = w->git_runner->log;
  if (log.sequence.load() == v.last_id)
    return;
  std::vector<git::Log_Entry> copy = git::log_entries(log, v.last_id);
  if (copy.empty())
    return;
  v.last_id = copy.back().id;
  v.total += int64_t(copy.size());
  v.batches.push_back(std::move(copy));
  v.scroll = true;
  // With batches of 300, 400 and 200, dropping the first leaves 600, but dropping the next would
  // leave 200, so 600 stay.
  while (v.batches.size() >= 2 && v.total - int64_t(v.batches.front().size()) >= GIT_LOG_KEPT) {
    v.total -= int64_t(v.batches.front().size());
    v.batches.pop_front();
  }
}

void show_git_log(App_Window *w) {
  w->panel.visible = true;
  w->panel.tab = Panel_Tab::Git_Log;
}

}
