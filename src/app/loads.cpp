// Reading a file for a loading tab in the background, handing the pending load from tab to tab,
// and adopting finished loads on the main thread.
#include "app/open.h"

#include "app/app_session.h"

#include <chrono>
#include <thread>

#include "platform/dialogs.h"
#include "text/buffer.h"

namespace app {

namespace {

void job_free(Load_Job *job) {
  if (job->opened.buffer)
    text::buffer_destroy(job->opened.buffer);
  delete job;
}

void load_main(Load_Job *job) {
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

Load_Job *load_start(std::string_view path, void (*wake)(void *), void *wake_data) {
  auto *job = new Load_Job;
  job->path = std::string(path);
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

bool loads_poll(App_Window *w) {
  Workspace &ws = w->workspace;
  bool adopted = false;
  for (bool again = true; again;) {
    again = false;
    for (Split_Node *leaf : leaves(ws)) {
      for (size_t i = 0; i < leaf->group->tabs.size() && !again; i++) {
        Tab *tab = leaf->group->tabs[i];
        Pending_Load *load = tab->loading;
        if (!load || !load->job)
          continue;
        Load_Job *job = load->job;
        uint8_t state = job->state.load(std::memory_order_acquire);
        if (state != 1 && state != 3)
          continue;
        // Read, its wake being made (which may be what brought this frame): done in a moment.
        while (job->state.load(std::memory_order_acquire) != 1) std::this_thread::yield();
        text::Opened opened = job->opened;
        job->opened.buffer = nullptr;
        delete job;
        std::string path = std::move(load->path);
        Open_At at = load->at;
        delete load;
        tab->loading = nullptr;
        adopted = again = true;
        if (opened.error != text::File_Error::None && opened.error != text::File_Error::Not_Found) {
          close_tab(ws, leaf, int64_t(i));
          platform::alert("Could not open " + path, text::file_error_name(opened.error));
          break;
        }
        Document *doc = opened.buffer ? document_from_file(ws, path, opened.buffer, opened.info)
                                      : document_open(ws, path).document;  // missing: saving creates it
        // The placeholder's other tabs come along.
        std::vector<Tab *> sharing = tabs_sharing(ws, tab);
        tab->viewer = Viewer::Text;
        tab->viewer_path.clear();
        tab_rebind(tab, doc);
        for (Tab *t : sharing) {
          t->viewer = Viewer::Text;
          t->viewer_path.clear();
          tab_rebind(t, doc);
        }
        open_at(w, tab, at, true);
      }
      if (again)
        break;
    }
  }
  return adopted;
}

Tab *tab_settle(App_Window *w, Tab *tab) {
  Pending_Load *load = tab_load(w->workspace, tab);
  if (!load)
    return tab;
  if (load->job) {
    while (load->job->state.load(std::memory_order_acquire) != 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loads_poll(w);
  } else {
    // A restored session's placeholder: its document comes from the restore thread.
    session_restore_wait(w);
  }
  return tab_location(w->workspace, tab).found ? tab : nullptr;
}

}
