/*
 * Keeps the document of a search-result tab in step with its search. Seeding copies the side bar's
 * inputs and asks for a search; each frame then compares the search with what the last build saw,
 * reads the preview lines of files not yet held and rebuilds the text. Colouring runs alongside:
 * paths queue up, a few files are parsed at a time, and a finished parse is written into the held
 * lines and causes another build. The document's targets borrow paths from those lines, so both
 * are cleared together.
 */
#include "app/search/search_tab.h"

#include <algorithm>
#include <cstring>

#include "app/workspace/workspace.h"
#include "syntax/syntax.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/look_tables.h"
#include "ui/widgets.h"

namespace app {

namespace {

// `size` must be at least 1. At most size - 1 bytes are copied and the end is always terminated:
// 10 characters into a field of 8 bytes keep the first 7.
void copy_text(char *to, const char *from, size_t size) {
  const size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// The syntax state was created over the buffer, so it goes first. The job is reset to empty, so
// destroying it again does nothing.
void colour_job_destroy(Colour_Job &job) {
  if (job.syntax)
    syntax::destroy(job.syntax);
  if (job.buffer)
    text::buffer_destroy(job.buffer);
  job = {};
}

// The preview lines of one file: from its open document's current text, else from the file.
// `colour` is set when the file is small enough to colour.
std::vector<Result_Line> file_lines(const Workspace *ws, const Search_File &f, int64_t context, bool &colour) {
  // Set first, because the path for an unreadable file returns without touching it.
  colour = false;
  if (const Document *doc = ws ? find_document(*ws, f.path) : nullptr; doc && doc->buffer) {
    Line_Source s = tree_source(doc->buffer->root);
    colour = s.size <= COLOUR_BYTES_MAX;
    return context_lines(s, f.hits, context);
  }
  Opened_Source o = file_source(f.path);
  if (!o.ok) {
    // An unreadable file is an empty text: one empty line, shown when a hit lies near it.
    std::vector<Result_Line> lines;
    if (!f.hits.empty() && f.hits.front().line - context <= 0) {
      Result_Line r;
      r.line = 1;
      for (const Search_Hit &h : f.hits)
        if (h.line == 0)
          r.ranges.push_back({0, 0});
      lines.push_back(std::move(r));
    }
    return lines;
  }
  colour = o.source.size <= COLOUR_BYTES_MAX;
  std::vector<Result_Line> lines = context_lines(o.source, f.hits, context);
  source_close(o.source);
  return lines;
}

// Takes the colours of a finished parse into the lines of its file.
void take_colours(Colour_Job &job, std::vector<Result_Line> &lines) {
  const text::Node *root = job.buffer->root;
  std::vector<syntax::Highlight_Span> spans;
  for (Result_Line &r : lines) {
    // Result lines count from 1, the buffer's lines from 0.
    const int64_t start = text::line_start(root, r.line - 1);
    const int64_t length = int64_t(r.text.size());
    spans.clear();
    syntax::highlights(job.syntax, start, start + length, spans);
    r.spans.clear();
    for (const syntax::Highlight_Span &s : spans) {
      // Shifts a span to the line's own offsets and cuts it to the line. For a line of 20 bytes
      // starting at 100, a span 95 to 108 becomes 0 to 8, and a span 120 to 130 becomes 20 to 20
      // and is dropped.
      const int64_t a = std::max<int64_t>(s.start - start, 0), b = std::min<int64_t>(s.end - start, length);
      if (a < b)
        r.spans.push_back({a, b, s.capture});
    }
  }
}

void colour_step(Search_Tab &tab, const Results_Host &host) {
  // Runs backwards because a finished job is replaced by the last one, which has then already been
  // visited.
  for (size_t i = tab.colour_jobs.size(); i-- > 0;) {
    Colour_Job &job = tab.colour_jobs[i];
    syntax::update(job.syntax);
    // Colours count only when the parse is complete and belongs to the buffer's present version.
    if (!job.syntax->layers_ready || job.syntax->layers_version != job.buffer->version)
      continue;
    if (auto it = tab.lines.find(job.path); it != tab.lines.end())
      take_colours(job, it->second);
    colour_job_destroy(job);
    if (i + 1 != tab.colour_jobs.size())
      tab.colour_jobs[i] = std::move(tab.colour_jobs.back());
    tab.colour_jobs.pop_back();
    tab.colours_changed = true;
  }
  // A path that is skipped takes no slot, so the loop goes on to the next one until the slots are
  // full or the queue is empty.
  while (int64_t(tab.colour_jobs.size()) < COLOUR_JOBS_MAX && !tab.colour_queue.empty()) {
    std::string path = std::move(tab.colour_queue.front());
    tab.colour_queue.pop_front();
    if (!host.workspace || !tab.lines.contains(path))
      continue;
    File_Text t = file_text(host.workspace, path);
    if (!t.ok)
      continue;
    const std::string_view bytes = t.bytes;
    // The first line goes along to help choose the language; without a line break, `find` gives
    // npos and the whole text is passed.
    syntax::Language *lang = language_for(*host.workspace, path, bytes.substr(0, bytes.find('\n')));
    // A language whose grammar is not built here has nothing to colour with.
    if (!lang || !lang->grammar)
      continue;
    Colour_Job job;
    job.path = std::move(path);
    job.buffer = text::buffer_from_string(bytes);
    job.syntax = syntax::create(lang, job.buffer, host.wake, host.wake_data);
    tab.colour_jobs.push_back(std::move(job));
  }
}

}

void search_tab_seed(Search_Tab &tab, const Search_View &from) {
  ui::Search_Inputs &in = tab.view.inputs;
  const ui::Search_Inputs &src = from.inputs;
  copy_text(in.query, src.query, sizeof in.query);
  copy_text(in.include, src.include, sizeof in.include);
  copy_text(in.exclude, src.exclude, sizeof in.exclude);
  in.regex = src.regex;
  in.case_sensitive = src.case_sensitive;
  in.whole_word = src.whole_word;
  in.open_editors_only = src.open_editors_only;
  in.use_exclude = src.use_exclude;
  in.replace[0] = '\0';
  in.preserve_case = false;
  // Reads the copied fields, so it must follow the copies above.
  in.details_open = in.include[0] != '\0' || in.exclude[0] != '\0';
  copy_text(tab.context, "1", sizeof tab.context);
  in.context_shown = true;
  in.field_state.focus_request = true;
  in.submitted = true;
}

// Until the next build no document line leads anywhere, since `line_link` finds no target for it.
void lines_clear(Search_Tab &tab) {
  for (Colour_Job &job : tab.colour_jobs) colour_job_destroy(job);
  tab.colour_jobs.clear();
  tab.colour_queue.clear();
  tab.lines.clear();
  // The targets borrow the lines' paths.
  tab.document.targets.clear();
}

void search_tab_destroy(Search_Tab &tab) {
  lines_clear(tab);
  search_destroy(tab.view);
}

File_Text file_text(const Workspace *ws, std::string_view path) {
  File_Text out;
  if (const Document *doc = ws ? find_document(*ws, path) : nullptr; doc && doc->buffer) {
    out.bytes = text::to_string(doc->buffer->root);
    out.ok = true;
  } else if (Opened_Source o = file_source(std::string(path)); o.ok) {
    // The text after a byte-order mark, as the search read it.
    if (o.source.size <= COLOUR_BYTES_MAX) {
      out.bytes = std::string(source_bytes(o.source, 0, o.source.size));
      out.ok = true;
    }
    source_close(o.source);
  }
  return out;
}

Results_Colours results_colours() {
  const theme::Palette &p = ui::look().palette;
  Results_Colours c;
  c.path = ui::gui_color(p.green);
  c.colon = ui::gui_color(p.overlay2);
  c.number = ui::gui_color(p.peach);
  // The alphas are 0x33 / 255 = 0.2 for the fill and 0x4d / 255, about 0.3, for the outline.
  c.match_fill = ui::gui_color(p.sky, float(0x33) / 255.0f);
  c.match_outline = ui::gui_color(p.sky, float(0x4d) / 255.0f);
  c.capture_style = ui::capture_style;
  return c;
}

bool search_tab_update(Search_Tab &tab, const Results_Host &host, int64_t now, bool &again) {
  Search_View &v = tab.view;
  const bool new_search = v.started_at != tab.built_generation;
  if (new_search)
    lines_clear(tab);
  // Comes after old jobs were dropped and before the comparison below, so colours that finish in
  // this frame count as a change.
  colour_step(tab, host);

  // `built_files` starts at -1, which no file count equals, so a tab's first call gets past the
  // comparison that follows.
  std::string summary = results_summary(v, host.has_folder);
  // The summary too: a search that stopped at a compile error changes nothing else.
  const bool changed = new_search || int64_t(v.files.size()) != tab.built_files || v.hit_count != tab.built_hits ||
                       v.done != tab.built_done || tab.colours_changed || summary != tab.built_summary;
  if (!changed)
    return false;
  // While hits arrive the text is rebuilt at most every RESULTS_REBUILD_NS; a new search is shown
  // at once, since the old text's links lead to lines just dropped.
  if (!v.done && !new_search && now - tab.built_time < RESULTS_REBUILD_NS) {
    again = true;
    return false;
  }

  const int64_t context = v.inputs.context_shown ? context_count(tab.context) : 0;
  for (const Search_File &f : v.files) {
    // Lines are read once per file and search; a later build reuses them with the colours they
    // have gained.
    if (tab.lines.contains(f.path))
      continue;
    bool colour = false;
    std::vector<Result_Line> lines = file_lines(host.workspace, f, context, colour);
    tab.lines.emplace(f.path, std::move(lines));
    if (colour)
      tab.colour_queue.push_back(f.path);
  }
  // Starts parsing the files just queued without waiting for the next frame. Colours taken here
  // are in the text built next, so the flag can be cleared afterwards.
  colour_step(tab, host);
  results_text(tab.document, summary, v.files, tab.lines, results_colours());
  tab.built_generation = v.started_at;
  tab.built_files = int64_t(v.files.size());
  tab.built_hits = v.hit_count;
  tab.built_done = v.done;
  tab.built_time = now;
  tab.built_summary = std::move(summary);
  tab.colours_changed = false;
  return true;
}

}
