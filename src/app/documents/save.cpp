// Writing a document's text in the background: one save job per document at a time, with a save
// asked for meanwhile queued behind it, the save command's preparations, the waits of the flows
// that need a save finished, and the question asked before a window closes.
#include "app/documents/open.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/lsp/lsp_features.h"
#include "app/settings/config_files.h"
#include "editor/line_commands.h"
#include "git/diff_job.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/compare.h"
#include "text/file_read.h"
#include "text/file_save.h"

namespace app {

namespace {

void sleep_1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Whether the file at the path still holds the text it held when the document last read or wrote
// it, by its stamp and, when the stamp moved (a touch, a checkout of the same bytes), by its text.
bool file_unchanged(const std::string &path, const text::File_Stamp &expected, const text::Node *saved_root,
                    const text::File_Stamp &now) {
  if (now == expected)
    return true;
  text::Opened opened = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
  if (opened.error != text::File_Error::None)
    return false;
  bool same = text::same_text(opened.buffer->root, saved_root);
  text::buffer_destroy(opened.buffer);
  return same;
}

// The worker: looks whether another program changed the file since the document last read or
// wrote it (then writes nothing), makes a deleted file's folder again, writes the snapshot, then
// marks the job done and wakes the loop.
void save_main(Save_Job *job) {
  struct stat st;
  if (stat(job->info.path.c_str(), &st) == 0) {
    if (job->check_disk && job->info.stamp.exists &&
        !file_unchanged(job->info.path, job->info.stamp, job->saved_root, text::stamp_of(st)))
      job->changed_on_disk = true;
  } else if (errno == ENOENT && job->create_folder) {
    std::filesystem::path folder = std::filesystem::path(job->info.path).parent_path();
    std::error_code ec;
    if (!folder.empty())
      std::filesystem::create_directories(folder, ec);
  }
  if (!job->changed_on_disk)
    job->error = text::save_file(job->root, &job->info, &job->report);
  job->state.store(1, std::memory_order_release);
  platform::wake_all();
}

void job_free(Save_Job *job) {
  if (job->thread.joinable())
    job->thread.join();
  text::release(job->root);
  text::release(job->saved_root);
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

// Starts the job's thread; without one the save fails at once instead of never finishing.
void start_job(Save_Job *job) {
  try {
    job->thread = std::thread(save_main, job);
  } catch (const std::system_error &) {
    job->error = text::File_Error::IO;
    job->state.store(1, std::memory_order_release);
  }
}

// The question when the file changed on disk under a modified document: true to overwrite it.
bool ask_overwrite(const Document *doc) {
  std::string name = document_name(doc);
  return platform::confirm_destructive(name + " has changed on disk. Do you want to overwrite it?",
                                       "Another program changed the file after it was opened here. Saving "
                                       "replaces its changes with this document's text.",
                                       "Overwrite", true);
}

// The window whose workspace holds the document, null when none does.
App_Window *owner_window(const Document *doc) {
  for (App_Window *w : shared.windows)
    if (std::find(w->workspace.documents.begin(), w->workspace.documents.end(), doc) != w->workspace.documents.end())
      return w;
  return nullptr;
}

void save_start(Document *doc, const text::Node *root, text::Storage *storage, bool check_disk) {
  auto *job = new Save_Job;
  job->root = root;  // the references come with the snapshot
  job->storage = storage;
  job->saved_root = doc->saved_root;
  text::retain(job->saved_root);
  job->info = {doc->path, doc->encoding, doc->line_ending, doc->stamp};
  job->check_disk = check_disk;
  job->create_folder = doc->missing || doc->stamp.exists;
  doc->save_job = job;
  start_job(job);
}

}

// Another document of the window on the chosen file would be a second copy of it, and each save
// would overwrite the other's. The user chooses: that document's editors close (its unsaved
// changes with them), or the save stops.
bool replace_other_copy(App_Window *w, Document *doc, const std::string &path) {
  Workspace &ws = w->workspace;
  Document *other = find_document(ws, path);
  if (!other || other == doc)
    return true;
  std::string message = fmt::format("'{}' is already open. Do you want to replace it?", document_name(other));
  if (!platform::confirm_destructive(message, "Its editors close, and changes not saved in them are lost.", "Replace",
                                     true))
    return false;
  for (Split_Node *leaf : leaves(ws))
    for (int64_t i = int64_t(leaf->group->tabs.size()) - 1; i >= 0; i--)
      if (leaf->group->tabs[size_t(i)]->document == other)
        close_tab(ws, leaf, i);  // index 0 last: a group that empties takes its leaf with it
  return true;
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
  save_start(doc, root, doc->buffer->storage, true);
}

bool save_done(const Document *doc) {
  return doc->save_job && doc->save_job->state.load(std::memory_order_acquire) == 1;
}

bool save_finish(Document *doc) {
  Save_Job *job = doc->save_job;
  doc->save_job = nullptr;
  if (job->changed_on_disk) {
    // Nothing was written. Overwriting writes the newest text there is, without looking again.
    bool overwrite = ask_overwrite(doc);
    const text::Node *root = job->root;
    text::Storage *storage = job->storage;
    if (doc->queued_save.set) {
      root = doc->queued_save.root;
      storage = doc->queued_save.storage;
      doc->queued_save = {};
    } else {
      text::retain(root);
      text::storage_retain(storage);
    }
    job_free(job);
    if (overwrite) {
      save_start(doc, root, storage, false);
      return true;
    }
    text::release(root);
    text::storage_release(storage);
    doc->changed_on_disk = true;
    return false;
  }
  bool ok = job->error == text::File_Error::None;
  if (ok) {
    if (job->info.path == doc->path) {
      doc->stamp = job->info.stamp;
      text::retain(job->root);
      text::release(doc->saved_root);
      doc->saved_root = job->root;
      doc->missing = false;
      doc->changed_on_disk = false;
      // A settings or key-bindings file just written is what its window goes by from now on.
      if (App_Window *w = owner_window(doc))
        config_document_update(w, doc, true);
    }
    if (doc->queued_save.set) {
      Queued_Save next = doc->queued_save;
      doc->queued_save = {};
      save_start(doc, next.root, next.storage, true);
    } else if (doc->changed_while_saving) {
      doc->changed_while_saving = false;
      reload_start(doc);
    }
  } else {
    release_queued(doc);
    if (doc->changed_while_saving) {
      doc->changed_while_saving = false;
      reload_start(doc);
    }
    // A name chosen for the document that could not be written is not the document's.
    if (job->renames && doc->path == job->info.path && !doc->stamp.exists) {
      doc->has_path = job->had_path;
      doc->path = job->old_path;
      doc->stamp = job->old_stamp;
    }
  }
  text::File_Error error = job->error;
  text::File_Info info = job->info;
  text::Save_Report report = job->report;
  job_free(job);
  if (!ok && error == text::File_Error::Unencodable && doc->has_path && doc->path == info.path) {
    // UTF-8 holds every character: offered in place of the encoding that cannot.
    if (platform::confirm("Could not save " + document_name(doc), text::save_error_sentence(error, info, report),
                          "Save as UTF-8", "Cancel", false)) {
      doc->encoding = text::Encoding::UTF8;
      save_write(doc, doc->buffer->root);
    }
  } else if (!ok) {
    save_failed(doc, error, report, info.path);
  }
  return ok;
}

bool save_wait(Document *doc) {
  bool ok = true;
  while (doc->save_job) {
    if (save_done(doc))
      ok = save_finish(doc) && ok;
    else
      sleep_1ms();
  }
  return ok;
}

bool save_and_wait(Document *doc) {
  if (doc->read_only) {
    // Closing after this would drop the document's edits: say so rather than report success.
    save_failed(doc, text::File_Error::Permission);
    return false;
  }
  if (!doc->has_path)
    return false;
  if (!save_wait(doc))
    return false;
  save_write(doc, doc->buffer->root);
  return save_wait(doc);
}

void save_renames(Save_Job *job, bool had_path, std::string_view old_path, const text::File_Stamp &old_stamp) {
  job->renames = true;
  job->had_path = had_path;
  job->old_path = std::string(old_path);
  job->old_stamp = old_stamp;
}

bool save(App_Window *w, Tab *tab, std::string_view path) {
  Workspace &ws = w->workspace;
  Document *doc = tab->document;
  if (doc->read_only)
    return true;
  const bool untitled = !doc->has_path;
  const std::string old_path = doc->path;
  if (untitled) {
    platform::Panel_Result chosen{std::string(path), true};
    if (path.empty()) {
      platform::Save_Panel_Options options;
      options.directory = panel_folder(w, tab);
      chosen = platform::save_panel("Untitled.txt", options);
    }
    if (!chosen.ok || !replace_other_copy(w, doc, chosen.path))
      return false;
    doc->path = chosen.path;
    doc->encoding = text::Encoding::UTF8;
    doc->line_ending = text::Line_Ending::LF;
    doc->stamp = {};
    doc->has_path = true;
    attach_language(ws, doc);
  }
  editor::Editor &ed = tab->editor;
  // A binary file's bytes are no lines: trimming or ending them would change the file.
  if (!git::binary_text(doc->buffer->root, doc->encoding)) {
    if (ed.settings.trim_trailing_whitespace)
      editor::trim_trailing_whitespace(ed);
    if (ed.settings.insert_final_newline)
      editor::ensure_final_newline(ed);
  }
  bool was_saving = doc->save_job != nullptr;
  save_write(doc, doc->buffer->root);
  if (untitled && !was_saving && doc->save_job)
    save_renames(doc->save_job, false, old_path, {});
  tab->preview = false;
  return true;
}

bool save_formatted(App_Window *w, Tab *tab) {
  Document *doc = tab->document;
  if (doc->has_path && tab->editor.settings.format_on_save && !git::binary_text(doc->buffer->root, doc->encoding) &&
      format_request(w, tab, false, true))
    return true;  // the save follows the server's edits
  return save(w, tab);
}

bool save_and_wait(App_Window *w, Tab *tab) {
  Document *doc = tab->document;
  if (doc->read_only) {
    save_failed(doc, text::File_Error::Permission);
    return false;
  }
  if (!save(w, tab))
    return false;
  return save_wait(doc);
}

void saves_finish_at(std::string_view path) {
  std::string cleaned = clean_path(path);
  for (App_Window *w : shared.windows)
    for (Document *doc : w->workspace.documents) {
      if (!doc->has_path)
        continue;
      if (path_under(doc->path, path) || path_under(clean_path(doc->path), cleaned))
        save_wait(doc);
    }
}

void save_failed(const Document *doc, text::File_Error error, const text::Save_Report &report, std::string_view tried) {
  // A read-only document has no file, but its name says which one it is.
  std::string name = doc->read_only && !doc->path.empty() ? element_or_dot(doc->path) : document_name(doc);
  std::string path = !tried.empty() ? std::string(tried) : doc->path.empty() ? name : doc->path;
  text::File_Info info{path, doc->encoding, doc->line_ending, doc->stamp};
  std::string sentence = text::save_error_sentence(error, info, report);
  if (!report.old_bytes_kept.empty())
    sentence += " The file may be incomplete: its previous bytes are kept in " + report.old_bytes_kept + ".";
  platform::alert("Could not save " + name, sentence);
}

}
