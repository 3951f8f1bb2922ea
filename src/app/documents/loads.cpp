// Reading a file for a loading tab in the background, handing the pending load from tab to tab,
// and adopting finished loads on the main thread.
#include "app/documents/open.h"

#include "app/database/sql_tab.h"
#include "app/session/app_session.h"
#include "app/viewers/image_commands.h"
#include "app/viewers/viewer_choice.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace app {

namespace {

void job_free(Load_Job *job) {
  if (job->opened.buffer)
    text::buffer_destroy(job->opened.buffer);
  delete job;
}

void load_main(Load_Job *job) {
  if (job->sniff)
    job->kind = content_editor(job->path);
  if (job->kind == Editor_Kind::Text)
    job->opened = text::open_file(job->path, text::DEFAULT_OPEN_OPTIONS);
  uint8_t running = 0;
  // Abandoned while reading: nobody else will look at the job again.
  if (!job->state.compare_exchange_strong(running, 3, std::memory_order_acq_rel)) {
    job_free(job);
    return;
  }
  // While the state says "waking" the tab's side waits before it frees the job, so the window the
  // wake names is still there.
  if (job->wake)
    job->wake(job->wake_data);
  job->state.store(1, std::memory_order_release);
}

}

bool start_up_loads_pending() {
  for (App_Window *w : shared.windows)
    for (Split_Node *leaf : leaves(w->workspace))
      for (Tab *t : leaf->group->tabs)
        if (t->loading && t->loading->start_up)
          return true;
  return false;
}

void open_failed(std::string_view message, std::string_view reason) {
  if (shared.holding_open_failures)
    shared.open_failures.emplace_back(reason);
  else
    platform::alert(message, reason);
}

Load_Job *load_start(std::string_view path, void (*wake)(void *), void *wake_data, bool sniff) {
  auto *job = new Load_Job;
  job->path = std::string(path);
  job->sniff = sniff;
  job->wake = wake;
  job->wake_data = wake_data;
  std::thread(load_main, job).detach();
  return job;
}

void doc_load_destroy(Pending_Load *load) {
  if (Load_Job *job = load->job) {
    uint8_t running = 0;
    // Already finished: the worker lets go of it once its wake is made, and it is freed here.
    if (!job->state.compare_exchange_strong(running, 2, std::memory_order_acq_rel)) {
      while (job->state.load(std::memory_order_acquire) != 1) std::this_thread::yield();
      job_free(job);
    }
  }
  delete load;
}

std::vector<Tab *> tabs_sharing(const Workspace &ws, const Tab *tab) {
  std::vector<Tab *> out;
  for (Split_Node *leaf : leaves(ws))
    for (Tab *t : leaf->group->tabs)
      if (t != tab && t->document == tab->document && !t->loading)
        out.push_back(t);
  return out;
}

Pending_Load *tab_load(const Workspace &ws, const Tab *tab) {
  if (tab->loading)
    return tab->loading;
  for (Split_Node *leaf : leaves(ws))
    for (Tab *t : leaf->group->tabs)
      if (t->document == tab->document && t->loading)
        return t->loading;
  return nullptr;
}

bool close_duplicate(App_Window *w, Split_Node *leaf, int64_t index, Tab *keep) {
  Workspace &ws = w->workspace;
  Editor_Group &g = *leaf->group;
  if (g.active_tab >= 0 && g.active_tab != index)
    keep = g.tabs[size_t(g.active_tab)];
  Split_Node *active = ws.active;
  close_tab(ws, leaf, index);
  auto it = std::find(g.tabs.begin(), g.tabs.end(), keep);
  bool found = it != g.tabs.end();
  if (found)
    focus_step(ws, leaf, it - g.tabs.begin());
  ws.active = active;
  return found;
}

bool load_finish(App_Window *w, Tab *tab) {
  Workspace &ws = w->workspace;
  Pending_Load *load = tab->loading;
  Load_Job *job = load->job;
  tab->loading = nullptr;
  text::Opened opened = job->opened;
  const Editor_Kind kind = job->kind;
  job->opened.buffer = nullptr;
  delete job;
  std::string path = std::move(load->path);
  Open_At at = load->at;
  const std::string connection = std::move(load->connection);
  delete load;
  std::vector<Tab *> sharing = tabs_sharing(ws, tab);

  // The content called for another viewer: the placeholder and the tabs sharing it become its
  // tabs, or give way to the group's tab of that viewer on the path.
  if (kind != Editor_Kind::Text) {
    const Viewer viewer = viewer_of(kind);
    for (Tab *t : sharing) {
      t->viewer = viewer;
      t->viewer_path = path;
      viewer_attach(t);
    }
    Tab_Location here = tab_location(ws, tab);
    for (Tab *t : here.leaf->group->tabs)
      if (t != tab && t->viewer == viewer && t->viewer_path == path && !t->loading) {
        close_duplicate(w, here.leaf, here.index, t);
        return true;
      }
    tab->viewer = viewer;
    tab->viewer_path = path;
    viewer_attach(tab);
    return true;
  }

  if (opened.error != text::File_Error::None && opened.error != text::File_Error::Not_Found) {
    for (Tab *t : sharing) {
      Tab_Location l = tab_location(ws, t);
      if (l.found)
        close_tab(ws, l.leaf, l.index);
    }
    Tab_Location l = tab_location(ws, tab);
    if (l.found)
      close_tab(ws, l.leaf, l.index);
    open_failed("Could not open " + element_or_dot(path),
                text::file_error_sentence(opened.error, path, "opened", opened.system_error));
    return false;
  }

  Document *doc = find_document(ws, path);
  if (doc) {
    if (opened.buffer)
      text::buffer_destroy(opened.buffer);
  } else if (opened.buffer) {
    doc = document_from_file(ws, path, opened.buffer, opened.info);
  } else {
    doc = document_missing(ws, path);  // saving creates it
  }
  for (Tab *t : sharing) {
    t->viewer = Viewer::Text;
    t->viewer_path.clear();
    tab_rebind(t, doc);
    svg_preview_on_open(t);
  }
  // A tab of the same group already on the document wins over the placeholder.
  Tab_Location here = tab_location(ws, tab);
  Tab *survivor = nullptr;
  for (Tab *t : here.leaf->group->tabs)
    if (t != tab && t->document == doc && t->viewer != Viewer::Diff && !t->loading) {
      survivor = t;
      break;
    }
  // A script opened from the Database view binds its tab to its folder's connection.
  auto bind = [&](Tab *t) {
    if (!connection.empty() && (!t->sql || t->sql->connection.empty()))
      sql_bind(t, connection);
  };
  if (survivor) {
    if (close_duplicate(w, here.leaf, here.index, survivor)) {
      open_at(w, survivor, at, true);
      bind(survivor);
    }
    return true;
  }
  tab->viewer = Viewer::Text;
  tab->viewer_path.clear();
  tab_rebind(tab, doc);
  svg_preview_on_open(tab);
  open_at(w, tab, at, true);
  bind(tab);
  return true;
}

void load_start_deferred(App_Window *w, Pending_Load *load) {
  load->job = load_start(load->path, w->workspace.wake, w->workspace.wake_data, load->sniff);
  load->deferred = false;
  load->started = platform::now_ns();
}

bool loads_poll(App_Window *w, bool all) {
  Workspace &ws = w->workspace;
  // The reads held back for the first frame start once it is shown; until then another frame is
  // asked for, so that they do start.
  bool drawn = !w->platform || w->platform->closed || w->platform->frames > 0;
  for (Split_Node *leaf : leaves(ws))
    for (Tab *tab : leaf->group->tabs)
      if (tab->loading && tab->loading->deferred) {
        if (drawn)
          load_start_deferred(w, tab->loading);
        else
          w->platform->wants_frame = true;
      }
  // Closing and rebinding tabs while adopting must not disturb the walk: collect first, the tabs
  // in front of their groups before the others.
  std::vector<Tab *> done;
  size_t in_front = 0;
  for (Split_Node *leaf : leaves(ws)) {
    Editor_Group &g = *leaf->group;
    for (size_t i = 0; i < g.tabs.size(); i++) {
      Tab *tab = g.tabs[i];
      Pending_Load *load = tab->loading;
      if (!load || !load->job)
        continue;
      uint8_t state = load->job->state.load(std::memory_order_acquire);
      // The file changed on disk while it was read: what was read may be older, so it is read again.
      if (state == 1 && load->stale) {
        load->stale = false;
        job_free(load->job);
        load->job = load_start(load->path, ws.wake, ws.wake_data, load->sniff);
        continue;
      }
      if (state != 1 && state != 3)
        continue;
      if (int64_t(i) == g.active_tab)
        done.insert(done.begin() + ptrdiff_t(in_front++), tab);
      else
        done.push_back(tab);
    }
  }
  // Without a window on screen (tests, scripts) nothing is drawn between frames: all at once.
  all = all || !w->platform || w->platform->closed;
  int64_t until = platform::now_ns() + BEHIND_ADOPT_BUDGET_NS;
  for (size_t k = 0; k < done.size(); k++) {
    Tab *tab = done[k];
    // A tab closed by an earlier adoption is gone.
    if (!tab_location(ws, tab).found || !tab->loading || !tab->loading->job)
      continue;
    if (!all && k >= in_front && platform::now_ns() >= until) {
      if (w->platform)
        w->platform->wants_frame = true;
      break;
    }
    Load_Job *job = tab->loading->job;
    // Read, its wake being made (which may be what brought this frame): done in a moment.
    while (job->state.load(std::memory_order_acquire) != 1) std::this_thread::yield();
    load_finish(w, tab);
  }
  return !done.empty();
}

Tab *tab_settle(App_Window *w, Tab *tab) {
  Pending_Load *load = tab_load(w->workspace, tab);
  if (!load)
    return tab;
  if (load->deferred)
    load_start_deferred(w, load);
  if (load->job) {
    while (load->job->state.load(std::memory_order_acquire) != 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loads_poll(w, true);
  } else {
    // A restored session's placeholder: its document comes from the restore thread.
    session_restore_wait(w);
  }
  return tab_location(w->workspace, tab).found ? tab : nullptr;
}

}
