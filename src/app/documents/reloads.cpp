// Reading a document's file again after it changed on disk, on a worker over a snapshot, and
// taking the new text only when nobody touched the document meanwhile; and mapped text that
// another program changed under a document.
#include "app/workspace/workspace.h"

#include <cerrno>
#include <sys/stat.h>
#include <thread>

#include "platform/dialogs.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/compare.h"
#include "text/file_read.h"

namespace app {

namespace {

void job_free(Reload_Job *job) {
  text::release(job->root);
  text::storage_release(job->storage);
  delete job;
}

void reload_main(Reload_Job *job) {
  text::Opened opened = text::open_file(job->path, text::DEFAULT_OPEN_OPTIONS);
  job->error = opened.error;
  if (opened.error == text::File_Error::None) {
    job->info = opened.info;
    job->same = text::same_text(opened.buffer->root, job->root);
    if (!job->same)
      job->text = text::to_string(opened.buffer->root);
    text::buffer_destroy(opened.buffer);
  }
  uint8_t running = 0;
  // Abandoned with its document: nobody will look at the job again.
  if (!job->state.compare_exchange_strong(running, 1, std::memory_order_acq_rel)) {
    job_free(job);
    return;
  }
  platform::wake_all();
}

// The mapped source a document's text was read into, when it is one.
text::Source *mapped_source(const Document *doc) {
  text::Source *src = doc->buffer->storage->original;
  return src && src->kind == text::Source_Kind::Mapped ? src : nullptr;
}

}

void reload_start(Document *doc) {
  if (doc->reload_job) {
    doc->reload_again = true;
    return;
  }
  if (!doc->has_path)
    return;
  auto *job = new Reload_Job;
  text::Buffer *b = doc->buffer;
  job->root = b->root;
  job->storage = b->storage;
  text::retain(job->root);
  text::storage_retain(job->storage);
  job->version = b->version;
  job->path = doc->path;
  job->stamp = doc->stamp;
  doc->reload_job = job;
  try {
    std::thread(reload_main, job).detach();
  } catch (const std::system_error &) {
    // Without a thread the reload reads nothing and changes nothing.
    job->error = text::File_Error::IO;
    job->state.store(1, std::memory_order_release);
  }
}

void reload_abandon(Document *doc) {
  Reload_Job *job = doc->reload_job;
  if (!job)
    return;
  doc->reload_job = nullptr;
  uint8_t running = 0;
  // Already done: the worker is gone.
  if (!job->state.compare_exchange_strong(running, 2, std::memory_order_acq_rel))
    job_free(job);
}

void reload_finish(Document *doc) {
  Reload_Job *job = doc->reload_job;
  doc->reload_job = nullptr;
  text::Buffer *b = doc->buffer;
  bool edited = b->version != job->version || b->root != doc->saved_root;
  bool moved = doc->path != job->path || !(doc->stamp == job->stamp) || doc->save_job;
  if (job->error == text::File_Error::None && !job->same) {
    if (!edited && !moved) {
      text::replace(b, 0, text::length(b), job->text);
      text::retain(b->root);
      text::release(doc->saved_root);
      doc->saved_root = b->root;
      doc->path = job->info.path;
      doc->encoding = job->info.encoding;
      doc->line_ending = job->info.line_ending;
      doc->stamp = job->info.stamp;
      doc->changed_on_disk = false;
      doc->missing = false;
    } else if (edited && !moved) {
      // The user's edits win, but the next save must not overwrite the other program's text
      // without a word.
      doc->changed_on_disk = true;
    }
  }
  job_free(job);
  if (doc->reload_again) {
    doc->reload_again = false;
    reload_start(doc);
  }
}

void documents_check_files(App_Window *w, int64_t now) {
  if (now - w->files_checked < FILE_CHECK_NS)
    return;
  w->files_checked = now;
  for (Document *doc : w->workspace.documents) {
    if (!doc->has_path || doc->read_only || doc->save_job)
      continue;
    struct stat st;
    bool there = stat(doc->path.c_str(), &st) == 0;
    if (!there && errno == ENOENT && doc->stamp.exists && !doc->missing) {
      doc->missing = true;
      if (w->platform)
        w->platform->wants_frame = true;
    } else if (there && doc->missing) {
      doc->missing = false;
      if (!document_modified(doc))
        reload_start(doc);
      if (w->platform)
        w->platform->wants_frame = true;
    }
  }
}

void reloads_poll(App_Window *w) {
  std::vector<Document *> docs = w->workspace.documents;
  for (Document *doc : docs) {
    if (doc->reload_job && doc->reload_job->state.load(std::memory_order_acquire) == 1)
      reload_finish(doc);
    text::Source *src = mapped_source(doc);
    if (!src)
      continue;
    bool modified = document_modified(doc);
    if (!doc->damage_reported && text::source_damaged(src)) {
      doc->damage_reported = true;
      if (!modified) {
        reload_start(doc);
      } else {
        doc->changed_on_disk = true;
        platform::alert(document_name(doc) + " has changed on disk",
                        "Another program changed the file while it was open here. Your unsaved changes are "
                        "kept; saving asks before overwriting the file.");
      }
    }
    // From the first edit on the text is no longer the file's: its bytes must stay the ones the
    // user sees, whatever happens to the file later.
    if (modified && !src->kept)
      text::source_keep(src);
  }
}

}
