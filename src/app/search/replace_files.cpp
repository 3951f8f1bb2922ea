#include "app/search/replace_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "app/search/raw_offsets.h"
#include "app/search/results_tree.h"
#include "app/workspace/workspace.h"
#include "base/utf8.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "search/find.h"
#include "search/replace.h"
#include "text/buffer.h"
#include "text/file_read.h"
#include "text/file_save.h"

namespace app {

// The closed files of a Replace All, rewritten on a thread of their own: the thread writes only
// `outcomes` and the counters; the owner reads the outcomes once `done` is set.
struct Replace_Item {
  std::string path, display_path;
  bool searched_open = false;  // the hits came from an open document's text
  std::vector<Search_Hit> hits;
};
struct Replace_Job {
  std::vector<Replace_Item> items;  // last file first
  search::Query_Ptr query;          // a copy of its own: the view's may go with a restart
  std::string replace_text;
  bool preserve_case = false;
  std::vector<Replace_Outcome> outcomes;
  platform::Platform_Window *window = nullptr;
  std::thread thread;
  std::atomic<int64_t> finished{0};
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
};

namespace {

// The bytes a Latin-1 file's raw bytes stand for in UTF-8.
std::string latin1_to_utf8(std::string_view raw) {
  std::string out;
  for (unsigned char c : raw) base::append_utf8(out, c);
  return out;
}

// A current match as the search would have reported it: where it starts in the bytes the search
// read (a Latin-1 file's raw bytes are one per character of the decoded text) and its line.
struct Current {
  search::Match_Range range;
  int64_t searched_start = 0;
  int64_t line = 0;
};

std::vector<Current> current_matches(const search::Search_Query *query, const text::Node *root,
                                     text::Encoding raw_encoding) {
  std::vector<search::Match_Range> ranges;
  search::find_all(query, root, 0, text::tree_length(root), &ranges, 0, nullptr);
  std::vector<Current> out;
  out.reserve(ranges.size());
  Raw_Offsets raw = raw_offsets(root, raw_encoding);
  for (const search::Match_Range &r : ranges) out.push_back({r, raw_of(raw, r.start), text::line_of(root, r.start)});
  return out;
}

// The encoding whose raw offsets the hits count in: the file's, unless they came from an open
// document's text.
text::Encoding raw_encoding(bool searched_open, text::Encoding encoding) {
  return searched_open ? text::Encoding::UTF8 : encoding;
}

struct Replace_Rules {
  const search::Search_Query *query = nullptr;
  std::string_view replace_text;
  bool preserve_case = false;
};

// Replaces, as one edit of the buffer, the chosen hits that the text still holds as the search saw
// them; the indices of the replaced hits go to `replaced`.
int64_t replace_in_buffer(const Replace_Rules &rules, text::Buffer *buffer, text::Encoding raw_encoding,
                          const std::vector<Search_Hit> &hits, const std::vector<int64_t> &chosen,
                          std::vector<int64_t> &replaced, int64_t &not_replaced) {
  const text::Node *root = buffer->root;
  std::vector<Current> current = current_matches(rules.query, root, raw_encoding);
  const bool raw_latin1 = raw_encoding == text::Encoding::Latin1;
  std::vector<std::string> texts;
  std::vector<text::Replacement> batch;
  texts.reserve(chosen.size());
  for (int64_t k : chosen) {
    const Search_Hit &h = hits[size_t(k)];
    std::string seen = h.text.substr(size_t(h.highlight_start), size_t(h.highlight_end - h.highlight_start));
    if (raw_latin1)
      seen = latin1_to_utf8(seen);
    auto it = std::lower_bound(current.begin(), current.end(), h.start,
                               [](const Current &c, int64_t start) { return c.searched_start < start; });
    bool same = it != current.end() && it->searched_start == h.start && it->line == h.line;
    std::string now;
    if (same) {
      now = text::slice_string(root, it->range.start, it->range.end);
      same = h.matched_whole ? now == seen : now.starts_with(seen);
      if (same && h.matched_whole && !raw_latin1)
        same = it->range.end - it->range.start == h.end - h.start;
    }
    if (!same) {
      not_replaced++;
      continue;
    }
    std::string r = search::expand_replacement(rules.query, root, it->range.start, it->range.end, rules.replace_text);
    if (rules.preserve_case)
      r = search::preserve_case(now, r);
    texts.push_back(std::move(r));
    batch.push_back({it->range.start, it->range.end, {}});
    replaced.push_back(k);
  }
  for (size_t i = 0; i < batch.size(); i++) batch[i].text = texts[i];
  std::sort(batch.begin(), batch.end(),
            [](const text::Replacement &a, const text::Replacement &b) { return a.start < b.start; });
  if (!batch.empty()) {
    text::transaction_begin(buffer, text::Edit_Kind::Other);
    text::replace_batch(buffer, batch);
    text::transaction_end(buffer);
  }
  return int64_t(batch.size());
}

// A closed file: loaded, replaced and written with its encoding, byte-order mark and line endings;
// any thread. Nothing is written when nothing matched; the file is unchanged on a failure.
Replace_Outcome rewrite_closed(const Replace_Rules &rules, const std::string &path, bool searched_open,
                               const std::vector<Search_Hit> &hits, const std::vector<int64_t> &chosen,
                               std::vector<int64_t> &replaced) {
  Replace_Outcome out;
  text::Opened opened = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
  if (opened.error != text::File_Error::None) {
    out.load_failed = true;
    out.error = opened.error;
    return out;
  }
  out.replaced = replace_in_buffer(rules, opened.buffer, raw_encoding(searched_open, opened.info.encoding), hits,
                                   chosen, replaced, out.not_replaced);
  if (out.replaced > 0) {
    text::File_Error e = text::save_file(opened.buffer->root, &opened.info);
    if (e != text::File_Error::None) {
      out.save_failed = true;
      out.error = e;
      out.replaced = 0;
      replaced.clear();  // the file is as it was: its hits still stand
    }
  }
  text::buffer_destroy(opened.buffer);
  return out;
}

void tell_failure(const Replace_Outcome &o, std::string_view display_path) {
  if (o.load_failed)
    platform::alert(fmt::format("Could not replace in {}", display_path), text::file_error_name(o.error));
  else if (o.save_failed)
    platform::alert(fmt::format("Could not save {}", display_path), text::file_error_name(o.error));
}

void tell_not_replaced(int64_t n) {
  if (n <= 0)
    return;
  platform::alert(n == 1 ? std::string("1 match was not replaced") : fmt::format("{} matches were not replaced", n),
                  "The text changed since the search: these matches no longer read as the search found them, and "
                  "they stay in the results. Search again to see the current matches.");
}

// Removes the replaced hits of a file from the view (the whole file when none is left).
void drop_hits(Search_View &view, int64_t file_index, std::vector<int64_t> replaced) {
  Search_File &file = view.files[size_t(file_index)];
  if (replaced.size() == file.hits.size()) {
    view.hit_count -= int64_t(file.hits.size());
    view.files.erase(view.files.begin() + file_index);
    view.selected_file = view.selected_hit = -1;
    return;
  }
  std::sort(replaced.rbegin(), replaced.rend());
  for (int64_t k : replaced) {
    file.hits.erase(file.hits.begin() + k);
    view.hit_count--;
  }
}

// Enter replaces, Escape cancels.
bool confirm_replace(int64_t hits, int64_t files, std::string_view replacement) {
  const std::string message = fmt::format("Replace {} occurrence{} across {} file{} with '{}'?", hits,
                                          hits == 1 ? "" : "s", files, files == 1 ? "" : "s", replacement);
  return platform::confirm(message, "", "Replace", "Cancel", false);
}

Replace_Rules rules_of(const Search_View &view) {
  return {view.query.get(), view.inputs.replace, view.inputs.preserve_case};
}

// Replaces the chosen hits of one file on the main thread, without telling about hits that no
// longer match.
Replace_Outcome replace_in_file(Workspace *ws, Search_View &view, int64_t file_index, int64_t hit_index) {
  Replace_Outcome out;
  if (!view.query || file_index < 0 || file_index >= int64_t(view.files.size()))
    return out;
  Search_File &file = view.files[size_t(file_index)];
  std::vector<int64_t> chosen;
  if (hit_index < 0)
    for (int64_t i = 0; i < int64_t(file.hits.size()); i++) chosen.push_back(i);
  else if (hit_index < int64_t(file.hits.size()))
    chosen.push_back(hit_index);
  if (chosen.empty())
    return out;
  std::vector<int64_t> replaced;
  Document *doc = ws ? find_document(*ws, file.path) : nullptr;
  if (doc && doc->buffer) {
    const bool had_edits = document_modified(doc);
    out.replaced = replace_in_buffer(rules_of(view), doc->buffer, raw_encoding(file.open, doc->encoding), file.hits,
                                     chosen, replaced, out.not_replaced);
    // The document's own save: it asks before overwriting a file another program changed, and a
    // failure is told when the save finishes; the document keeps the text meanwhile. A document
    // that held edits of the user's is left modified instead: saving would write those edits to
    // disk behind the user's back.
    if (out.replaced > 0 && !had_edits)
      save_write(doc, doc->buffer->root);
  } else {
    out = rewrite_closed(rules_of(view), file.path, file.open, file.hits, chosen, replaced);
    tell_failure(out, file.display_path);
  }
  if (!replaced.empty())
    drop_hits(view, file_index, std::move(replaced));
  return out;
}

void job_main(Replace_Job *job) {
  const Replace_Rules rules{job->query.get(), job->replace_text, job->preserve_case};
  for (size_t i = 0; i < job->items.size() && !job->stop.load(std::memory_order_relaxed); i++) {
    const Replace_Item &item = job->items[i];
    std::vector<int64_t> chosen(item.hits.size()), replaced;
    for (size_t k = 0; k < chosen.size(); k++) chosen[k] = int64_t(k);
    job->outcomes[i] = rewrite_closed(rules, item.path, item.searched_open, item.hits, chosen, replaced);
    job->finished.fetch_add(1, std::memory_order_release);
  }
  job->done.store(true, std::memory_order_release);
  if (job->window)
    platform::wake(job->window);
}

// Whether a project-wide replace may write the files among its own that lie outside the folder
// (reached through symbolic links): asked when there are any, and the safe answer, the default,
// leaves them alone.
template <class Take> bool outside_allowed(const Search_View &view, Take &&take) {
  int64_t outside = 0, files = 0;
  for (const Search_File &f : view.files) {
    if (!take(f))
      continue;
    files++;
    outside += f.outside ? 1 : 0;
  }
  if (outside == 0)
    return false;
  platform::Alert a;
  a.message = outside == 1 ? fmt::format("1 of the {} files lies outside the folder", files)
                           : fmt::format("{} of the {} files lie outside the folder", outside, files);
  a.informative = outside == 1 ? std::string(
                                     "A symbolic link in the folder leads to it. Replace All leaves it as it is "
                                     "unless you choose to replace in it too.")
                               : std::string(
                                     "Symbolic links in the folder lead to them. Replace All leaves them as "
                                     "they are unless you choose to replace in them too.");
  a.buttons = {"Leave Them", "Replace Them Too"};
  a.escape_button = 0;
  a.caution = true;
  return platform::run_alert(a) == platform::SECOND_BUTTON;
}

// Every file of the view that `take` accepts, last first: open documents now, closed files on the
// job's thread. Files outside the folder only when the user says so.
template <class Take> void replace_files(Workspace *ws, Search_View &view, Take &&take) {
  if (!view.query || view.replace_job)
    return;
  int64_t files = 0, hits = 0;
  for (const Search_File &f : view.files)
    if (take(f)) {
      files++;
      hits += int64_t(f.hits.size());
    }
  if (files == 0 || !confirm_replace(hits, files, view.inputs.replace))
    return;
  const bool outside_too = outside_allowed(view, take);
  auto *job = new Replace_Job;
  int64_t not_replaced = 0;
  for (int64_t i = int64_t(view.files.size()) - 1; i >= 0; i--) {
    const Search_File &f = view.files[size_t(i)];
    if (!take(f) || (f.outside && !outside_too))
      continue;
    Document *doc = ws ? find_document(*ws, f.path) : nullptr;
    if (doc && doc->buffer) {
      not_replaced += replace_in_file(ws, view, i, -1).not_replaced;
      continue;
    }
    job->items.push_back({f.path, f.display_path, f.open, f.hits});
  }
  tell_not_replaced(not_replaced);
  if (job->items.empty()) {
    delete job;
    view.inputs.submitted = true;
    return;
  }
  job->query = search::compile(view.inputs.query, view.query->options).query;
  job->replace_text = view.inputs.replace;
  job->preserve_case = view.inputs.preserve_case;
  job->outcomes.resize(job->items.size());
  job->window = view.host.window;
  view.replace_job = job;
  try {
    job->thread = std::thread(job_main, job);
  } catch (const std::system_error &) {
    job_main(job);  // no thread to be had: the window waits for the files instead
  }
}

}

Replace_Outcome replace_hits(Workspace *ws, Search_View &view, int64_t file, int64_t hit) {
  Replace_Outcome out = replace_in_file(ws, view, file, hit);
  tell_not_replaced(out.not_replaced);
  return out;
}

void replace_all(Workspace *ws, Search_View &view) {
  replace_files(ws, view, [](const Search_File &) { return true; });
}

void replace_folder(Workspace *ws, Search_View &view, std::string_view folder) {
  replace_files(ws, view, [&](const Search_File &f) {
    const size_t slash = f.display_path.rfind('/');
    return within(slash == std::string::npos ? std::string_view() : std::string_view(f.display_path).substr(0, slash),
                  folder);
  });
}

Replace_Progress replace_progress(const Search_View &view) {
  Replace_Progress p;
  if (!view.replace_job)
    return p;
  p.running = true;
  p.done = view.replace_job->finished.load(std::memory_order_acquire);
  p.total = int64_t(view.replace_job->items.size());
  return p;
}

void replace_job_update(Search_View &view) {
  Replace_Job *job = view.replace_job;
  if (!job || !job->done.load(std::memory_order_acquire))
    return;
  if (job->thread.joinable())
    job->thread.join();
  view.replace_job = nullptr;
  int64_t not_replaced = 0;
  for (size_t i = 0; i < job->items.size(); i++) {
    tell_failure(job->outcomes[i], job->items[i].display_path);
    not_replaced += job->outcomes[i].not_replaced;
  }
  tell_not_replaced(not_replaced);
  delete job;
  view.inputs.submitted = true;
}

void replace_job_destroy(Search_View &view) {
  Replace_Job *job = view.replace_job;
  if (!job)
    return;
  job->stop.store(true, std::memory_order_relaxed);
  if (job->thread.joinable())
    job->thread.join();
  view.replace_job = nullptr;
  delete job;
}

}
