// Writing a document's text in the background: one save job per document at a time, with a save
// asked for meanwhile queued behind it, and the waits of the flows that need a save finished.
#include "app/workspace.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dialogs.h"
#include "text/buffer.h"
#include "text/file_save.h"

namespace app {

namespace {

void sleep_1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The worker: writes the snapshot, then marks the job done.
void save_main(Save_Job *job) {
  job->error = text::save_file(job->root, &job->info);
  job->state.store(1, std::memory_order_release);
}

void job_free(Save_Job *job) {
  if (job->thread.joinable())
    job->thread.join();
  text::release(job->root);
  text::storage_release(job->storage);
  delete job;
}

void release_queued(Document *doc) {
  if (!doc->queued_save.set)
    return;
  text::release(doc->queued_save.root);
  text::storage_release(doc->queued_save.storage);
  doc->queued_save = {};
}

}

void save_write(Document *doc, const text::Node *root) {
  text::retain(root);
  text::storage_retain(doc->buffer->storage);
  if (doc->save_job) {
    // One write at a time: the newest snapshot waits for the running one.
    release_queued(doc);
    doc->queued_save = {root, doc->buffer->storage, true};
    return;
  }
  auto *job = new Save_Job;
  job->root = root;
  job->storage = doc->buffer->storage;
  job->info = {doc->path, doc->encoding, doc->line_ending, doc->stamp};
  doc->save_job = job;
  job->thread = std::thread(save_main, job);
}

bool save_done(const Document *doc) {
  return doc->save_job && doc->save_job->state.load(std::memory_order_acquire) == 1;
}

bool save_finish(Document *doc) {
  Save_Job *job = doc->save_job;
  doc->save_job = nullptr;
  bool ok = job->error == text::File_Error::None;
  if (ok) {
    doc->stamp = job->info.stamp;
    text::retain(job->root);
    text::release(doc->saved_root);
    doc->saved_root = job->root;
    if (doc->queued_save.set) {
      Queued_Save next = doc->queued_save;
      doc->queued_save = {};
      save_write(doc, next.root);
      text::release(next.root);
      text::storage_release(next.storage);
    }
  } else {
    release_queued(doc);
  }
  text::File_Error error = job->error;
  job_free(job);
  if (!ok)
    save_failed(doc, error);
  return ok;
}

bool save_wait(Document *doc) {
  bool ok = true;
  while (doc->save_job) {
    if (save_done(doc))
      ok = save_finish(doc);
    else
      sleep_1ms();
  }
  return ok;
}

bool save_and_wait(Document *doc) {
  if (!doc->has_path || doc->read_only)
    return false;
  if (!save_wait(doc))
    return false;
  save_write(doc, doc->buffer->root);
  return save_wait(doc);
}

void save_failed(const Document *doc, text::File_Error error) {
  platform::alert("Could not save " + document_name(doc), text::file_error_name(error));
}

}
