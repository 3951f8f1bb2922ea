// Reading a document's file again after it changed on disk, on a worker over a snapshot, and
// taking the new text only when nobody touched the document meanwhile; and mapped text that
// another program changed under a document.
#include "app/workspace/workspace.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <thread>

#include "app/documents/open.h"
#include "app/project/sidebar_update.h"
#include "platform/dialogs.h"
#include "platform/watch.h"
#include "platform/window.h"
#include "project/project.h"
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

namespace {

std::string_view folder_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".")
         : slash == 0                    ? std::string_view("/")
                                         : path.substr(0, slash);
}

// The project watches its root and everything below it (the folders it does not list through
// the watches of `watch_document_folders`).
bool project_watches(const App_Window *w, const Document *doc) {
  const project::Project *p = w->sidebar.project;
  return p && !p->root.empty() && path_under(doc->path, p->root);
}

bool watched_here(const App_Window *w, const Document *doc) {
  return doc->has_path && !doc->read_only && !doc->path.empty() && !project_watches(w, doc);
}

}

void documents_watch(App_Window *w) {
  auto &watches = w->document_watches;
  std::vector<bool> used(watches.size(), false);
  std::vector<std::string_view> missing;
  for (const Document *doc : w->workspace.documents) {
    if (!watched_here(w, doc))
      continue;
    const std::string_view folder = folder_of(doc->path);
    size_t i = 0;
    while (i < watches.size() && watches[i].folder != folder) i++;
    if (i < watches.size())
      used[i] = true;
    else if (std::find(missing.begin(), missing.end(), folder) == missing.end())
      missing.push_back(folder);
  }
  for (size_t i = watches.size(); i-- > 0;) {
    if (used[i])
      continue;
    platform::watch_stop(watches[i].watcher);
    watches.erase(watches.begin() + ptrdiff_t(i));
  }
  // A file may have changed between its read and the start of its folder's watch: the documents
  // of a new watch are looked at once at its start.
  const size_t first_new = watches.size();
  for (std::string_view folder : missing)
    watches.push_back({std::string(folder), platform::watch_dir(folder, "", w->platform)});
  for (size_t i = 0; i < watches.size(); i++) {
    if (!platform::watch_take(watches[i].watcher) && i < first_new)
      continue;
    // Handled as the project's changes are (a running reload is done again after it ends).
    // Other files of the folder come and go all the time (a download folder, /tmp): only a
    // document they concern asks for another frame.
    bool concerned = false;
    for (Document *doc : std::vector<Document *>(w->workspace.documents)) {
      if (!watched_here(w, doc) || folder_of(doc->path) != watches[i].folder)
        continue;
      struct stat st;
      if (stat(doc->path.c_str(), &st) != 0) {
        if (errno == ENOENT && doc->stamp.exists && !doc->missing) {
          doc->missing = true;
          concerned = true;
        }
        continue;
      }
      if (!(text::stamp_of(st) == doc->stamp) || doc->missing) {
        changed_on_disk(w, doc->path, doc);
        concerned = true;
      }
    }
    if (concerned && w->platform)
      w->platform->wants_frame = true;
  }
}

void documents_watch_stop(App_Window *w) {
  for (App_Window::Document_Folder_Watch &d : w->document_watches) platform::watch_stop(d.watcher);
  w->document_watches.clear();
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
