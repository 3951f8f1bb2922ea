// The listing job of an archive tab: its thread, its start and the hand-over of the job.
#include <string.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>

#include "app/viewers/archive_view.h"
#include "platform/window.h"

namespace app {

namespace {

// Fills the job's listing while archive_poll already takes entries from it. The swap to 1 comes
// after the last entry, so a poll that reads 1 knows that nothing more follows.
void arc_list_main(Arc_List_Job *job) {
  archive::list(job->path, job->listing);
  int64_t running = 0;
  // Abandoned meanwhile: nobody will look at the job again.
  if (!job->state.compare_exchange_strong(running, 1, std::memory_order_acq_rel)) {
    arc_list_free(job);
    return;
  }
  platform::wake_all();
}

}

void arc_list_free(Arc_List_Job *job) {
  archive::listing_destroy(job->listing);
  delete job;
}

// Works for a running and for a finished job, since archive_poll leaves a finished one in
// view.list_job; this is where it is let go.
void arc_list_abandon(Archive_View &view) {
  Arc_List_Job *job = view.list_job;
  if (!job)
    return;
  view.list_job = nullptr;
  job->listing.cancel.store(true, std::memory_order_release);
  int64_t running = 0;
  // Already done: the worker is gone.
  if (!job->state.compare_exchange_strong(running, 2, std::memory_order_acq_rel))
    arc_list_free(job);
}

// Unlike abandoning, this keeps the job: the entries read so far stay, the worker still reports
// done, and `stopped` keeps archive_poll from showing the incomplete listing as an error.
void arc_list_stop(Archive_View &view) {
  if (!view.list_job || view.listing_done)
    return;
  view.stopped = true;
  view.list_job->listing.cancel.store(true, std::memory_order_release);
}

void archive_destroy(Archive_View &view) {
  arc_extract_abandon(view);
  arc_list_abandon(view);
  archive::wipe(view.password);
  explicit_bzero(view.password_buf, sizeof view.password_buf);
  arc_tree_destroy(view.tree);
  view.rows.clear();
}

void archive_load(Archive_View &view) {
  arc_list_abandon(view);
  arc_tree_destroy(view.tree);
  arc_tree_init(view.tree);
  // The expanded and selected nodes are kept by index, and the new tree gives those indices to
  // other entries, so they must go along with the old tree.
  view.expanded.clear();
  view.selection.clear();
  view.rows.clear();
  view.rows.shrink_to_fit();
  view.error.clear();
  view.taken = 0;
  view.format = archive::Format::Other;
  view.compression = archive::Filter::None;
  view.listing_done = false;
  view.stopped = false;
  view.auto_expanded = false;
  view.scroll = 0;
  view.cursor = view.anchor = view.pressed = -1;
  view.rows_dirty = true;
  view.disk_size = 0;
  struct stat st;
  if (::stat(view.path.c_str(), &st) == 0)
    view.disk_size = int64_t(st.st_size);
  auto *job = new Arc_List_Job;
  job->path = view.path;
  view.list_job = job;
  try {
    std::thread(arc_list_main, job).detach();
  } catch (const std::system_error &) {
    // Without a thread nothing is listed, and the view says why.
    job->listing.error = base::copy_string(*job->listing.arena, "Orvex could not start reading the archive");
    job->state.store(1, std::memory_order_release);
  }
}

}
