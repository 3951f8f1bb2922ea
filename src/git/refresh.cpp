/*
 * Keeps one current status job and a list of cancelled ones. A finished job stays current until
 * refresh_collect takes its status, so a request arriving in between only sets pending, and the
 * collect starts that run.
 */
#include "git/refresh.h"

namespace git {
namespace {

void start_status(Refresh *r) {
  r->job = job_start(r->repo->runner, r->repo->root, r->repo->git_dir, status_body, {}, r->done_callback, r->done_data);
}

}

Refresh *refresh_create(Repo *repo, Done_Callback done_callback, void *done_data) {
  Refresh *r = new Refresh;
  r->repo = repo;
  r->done_callback = done_callback;
  r->done_data = done_data;
  return r;
}

void refresh_destroy(Refresh *refresh) {
  if (!refresh)
    return;
  job_destroy(refresh->job);
  for (Job *j : refresh->cancelled) job_destroy(j);
  delete refresh;
}

void refresh_request(Refresh *r) {
  if (Job *job = r->job) {
    if (job->done.load(std::memory_order_seq_cst) || monotonic_ns() - job->started >= REFRESH_RESTART_NS) {
      r->pending = true;
      return;
    }
    cancel(job->control);
    // Kept for refresh_collect to free once done, as destroying it here would wait for its thread.
    r->cancelled.push_back(job);
  }
  start_status(r);
}

Status *refresh_collect(Refresh *r, bool changed) {
  if (changed)
    refresh_request(r);
  // Walking backwards makes the swap safe: the entry moved in from the end has already been
  // checked.
  for (size_t i = r->cancelled.size(); i-- > 0;) {
    if (!r->cancelled[i]->done.load(std::memory_order_seq_cst))
      continue;
    job_destroy(r->cancelled[i]);
    r->cancelled[i] = r->cancelled.back();
    r->cancelled.pop_back();
  }
  if (!r->job || !r->job->done.load(std::memory_order_seq_cst))
    return nullptr;
  Status *status = r->job->status;
  // Cleared so that job_destroy leaves the status to the caller.
  r->job->status = nullptr;
  job_destroy(r->job);
  r->job = nullptr;
  if (r->pending) {
    r->pending = false;
    start_status(r);
  }
  return status;
}

}
