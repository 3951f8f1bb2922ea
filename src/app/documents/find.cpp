// Find in the active tab: starting and cancelling searches, the search and Replace All jobs,
// stepping and replacing.
#include "app/documents/find.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/shell/features.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/viewers/image_view.h"
#include "editor/selection.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "search/replace.h"
#include "text/piece_tree.h"
#include "ui/markdown_preview.h"
#include "text/buffer.h"

namespace app {

// One search or Replace All, from the snapshot it reads to the flag that stops it. find_refresh
// and find_replace_all allocate it, job_start fills it in and hands it to a detached thread, and
// job_end frees it there. Meanwhile Find_State points at its `cancelled` flag, so that pointer
// must be cleared under the state's lock before the job is freed.
struct Find_Job {
  std::string query_text;
  search::Search_Options options;
  const text::Node *root = nullptr;  // the snapshot, held with its storage
  text::Storage *storage = nullptr;
  // With `buffer`, what find_take_results compares to tell whether the result still fits the tab's
  // text.
  uint64_t version = 0;
  const void *buffer = nullptr;
  int64_t start = 0, end = 0;
  // The state's generation when the job began; find_cancel raises the state's, so results of an
  // older job no longer match and are dropped.
  int64_t generation = 0;
  std::atomic<bool> cancelled{false};
  platform::Platform_Window *window = nullptr;  // whose wake flag the job sets; null without one
  Find_State *state = nullptr;
  // Replace All only.
  bool replace = false;
  std::string replacement;
  bool preserve_case = false;
  // The most edits the result may hold; find_replace_all overwrites it with a value of at least 1.
  int64_t edits = REPLACE_ALL_EDITS;
};

namespace {

// The braces fill the options by position, so this order has to follow that of Search_Options.
search::Search_Options options_of(const ui::Find_Bar &bar) { return {bar.regex, bar.case_sensitive, bar.whole_word}; }

// The replacement for one match, with the case step run last on the already expanded text. `start`
// and `end` must be offsets into the tree `root`, since the matched text is read from it again.
std::string expand(const search::Search_Query *query, const text::Node *root, int64_t start, int64_t end,
                   std::string_view replacement, bool preserve) {
  std::string out = search::expand_replacement(query, root, start, end, replacement);
  if (preserve)
    out = search::preserve_case(text::slice_string(root, start, end), out);
  return out;
}

void wake_window(platform::Platform_Window *p) {
  if (p)
    platform::wake(p);
}

// The job's last steps: the snapshot released and the job freed, then the count that closing
// windows wait for. After the decrement the job touches nothing of the window.
void job_end(Find_Job *job) {
  // Read out first, because the decrement comes after the job is deleted.
  Find_State *state = job->state;
  text::release(job->root);
  text::storage_release(job->storage);
  delete job;
  state->jobs_running.fetch_sub(1, std::memory_order_acq_rel);
}

// Leaves at most `budget` edits by joining the smallest gaps between neighbouring edits: each run
// of joined matches becomes one edit whose text is their replacements with the snapshot's text
// between them. False when cancelled.
bool join_closest(Replace_Result &r, const text::Node *root, int64_t budget, const std::atomic<bool> &cancelled) {
  // Needs a budget of at least 1: with 0, `joins` would exceed the number of gaps and the index
  // below would run past the end. No matches returns at once.
  size_t k = r.matches.size();
  if (int64_t(k) <= budget)
    return true;
  std::vector<int64_t> gaps(k - 1);
  for (size_t i = 0; i + 1 < k; i++) gaps[i] = r.matches[i + 1].start - r.matches[i].end;
  // Each join removes one edit. Five matches with a budget of 3 need 2 joins; with gaps 4, 1, 4, 7
  // the second smallest is 4, so `widest` is 4 and `equal` is 2 - 1 = 1. The gap of 1 and the
  // first gap of 4 are joined, which leaves three edits: matches 0 to 2, match 3 and match 4.
  size_t joins = k - size_t(budget);
  std::vector<int64_t> order = gaps;
  // Only the value at position joins - 1 matters, so a partial ordering is enough. It works on a
  // copy because `gaps` must stay in match order for the loop below.
  std::nth_element(order.begin(), order.begin() + ptrdiff_t(joins - 1), order.end());
  int64_t widest = order[joins - 1];  // every smaller gap is joined, and as many of this width as needed
  size_t equal = joins - size_t(std::count_if(gaps.begin(), gaps.end(), [&](int64_t g) { return g < widest; }));
  Replace_Result out;
  out.matches.reserve(size_t(budget));
  out.ends.reserve(size_t(budget));
  size_t from = 0;  // where match i's text starts in r.texts
  for (size_t i = 0; i < k; i++) {
    // The flag is looked at once in 4096 matches. Leaving here is harmless to `r`, which is not
    // changed until the moves at the end.
    if (i % 4096 == 0 && cancelled.load(std::memory_order_relaxed))
      return false;
    std::string_view piece = std::string_view(r.texts).substr(from, r.ends[i] - from);
    from = r.ends[i];
    // `equal` goes down only when a gap of exactly `widest` is joined, so ties are used up from
    // the front and the total comes out at `joins`.
    bool joined = i > 0 && (gaps[i - 1] < widest || (gaps[i - 1] == widest && equal > 0 && equal--));
    if (joined) {
      int64_t gap_start = out.matches.back().end, gap = gaps[i - 1];
      size_t at = out.texts.size();
      // The text between two joined matches is copied from the snapshot, because the merged edit
      // replaces that stretch as well.
      out.texts.resize(at + size_t(gap));
      text::read(root, gap_start, {out.texts.data() + at, size_t(gap)});
      out.matches.back().end = r.matches[i].end;
    } else {
      // A new edit begins, so the text so far ends the previous one. The last edit has no
      // successor, and its end is added after the loop.
      if (i > 0)
        out.ends.push_back(out.texts.size());
      out.matches.push_back(r.matches[i]);
    }
    out.texts += piece;
  }
  out.ends.push_back(out.texts.size());
  r.matches = std::move(out.matches);
  r.texts = std::move(out.texts);
  r.ends = std::move(out.ends);
  return true;
}

// The thread body of Replace All: finds the matches, expands every replacement, joins edits down
// to the budget and leaves the result in Find_State for find_take_results. It compiles its own
// query from the copied text rather than use the main thread's, which find_refresh may reset at
// any moment.
void run_replace_job(Find_Job *job) {
  Find_State *st = job->state;
  search::Compiled compiled = search::compile(job->query_text, job->options);
  Replace_Result result;
  bool finished = false;
  if (compiled.query) {
    // One match more than the maximum is asked for, so that exactly REPLACE_ALL_MAX matches can be
    // told from too many.
    finished = search::find_all(compiled.query.get(), job->root, job->start, job->end, &result.matches,
                                REPLACE_ALL_MAX + 1, &job->cancelled);
    result.too_many = int64_t(result.matches.size()) > REPLACE_ALL_MAX;
    if (result.too_many)
      result.matches.clear();
    // Too many matches still counts as finished: the result has to reach the main thread for the
    // user to be told.
    finished = finished || result.too_many;
    result.ends.reserve(result.matches.size());
    for (const search::Match_Range &m : result.matches) {
      if (job->cancelled.load(std::memory_order_relaxed)) {
        finished = false;
        break;
      }
      result.texts += expand(compiled.query.get(), job->root, m.start, m.end, job->replacement, job->preserve_case);
      // ends[i] is where the text of match i stops in `texts`; it starts at ends[i - 1], or at 0
      // for the first.
      result.ends.push_back(result.texts.size());
    }
    if (finished && !join_closest(result, job->root, job->edits, job->cancelled))
      finished = false;
  }
  result.version = job->version;
  result.buffer = job->buffer;
  {
    std::lock_guard lock(st->lock);
    // Both tests are needed. find_cancel raises the generation, but find_replace_all only sets the
    // flag of the job it supersedes, and by now `replace_cancel` may belong to the newer job,
    // which this one must not clear.
    if (job->generation == st->generation && !job->cancelled.load()) {
      st->replacing = false;
      st->replace_cancel = nullptr;
      // A job that could not compile its query delivers nothing, yet `replacing` has been cleared
      // above.
      if (finished) {
        st->incoming_replace = std::move(result);
        st->replace_ready = true;
      }
      wake_window(job->window);
    }
  }
  job_end(job);
}

// Starts a job on a snapshot of the tab's text; false when no thread could be made (the job is
// freed then).
bool job_start(App_Window *w, Tab *tab, Find_Job *job, int64_t start, int64_t end) {
  Find_State &f = w->find;
  text::Buffer *b = tab->document->buffer;
  // Copied, because the bar can be edited while the thread runs.
  job->query_text = w->find_bar.query;
  job->options = options_of(w->find_bar);
  job->root = b->root;
  job->storage = b->storage;
  // The holds keep the snapshot alive while the tab is edited or closed; job_end gives them back.
  text::retain(job->root);
  text::storage_retain(job->storage);
  job->version = b->version;
  job->buffer = b;
  job->start = start;
  job->end = end;
  job->window = w->platform;
  job->state = &f;
  {
    // The flag's address is registered before the thread exists. Done afterwards, a quick job
    // could already have finished and been freed, leaving a dangling pointer and a busy state that
    // nothing clears.
    std::lock_guard lock(f.lock);
    job->generation = f.generation;
    if (job->replace) {
      f.replace_cancel = &job->cancelled;
      f.replacing = true;
    } else {
      f.cancel = &job->cancelled;
      f.busy = true;
    }
  }
  // Raised before the thread starts, so that find_shutdown can't see zero while a job is about to
  // run.
  f.jobs_running.fetch_add(1, std::memory_order_acq_rel);
  try {
    // From here the thread owns the job and may have freed it already; don't touch `job` after
    // this line.
    std::thread(job->replace ? run_replace_job : run_find_job, job).detach();
  } catch (const std::system_error &) {
    {
      std::lock_guard lock(f.lock);
      if (job->replace) {
        f.replacing = false;
        f.replace_cancel = nullptr;
      } else {
        f.busy = false;
        f.cancel = nullptr;
      }
    }
    // Undoes the holds and the count taken above, just as the thread would have.
    job_end(job);
    return false;
  }
  return true;
}

// A new list for the views: a PDF's highlights are rebuilt even when the list happens to sit where
// the old one did with as many matches.
void publish(Tab *tab, const std::vector<ui::Byte_Range> &matches, int64_t current) {
  find_publish(tab, matches, current);
  if (tab->viewer == Viewer::Image && tab->image)
    tab->image->rects_count = -1;
}

// While this holds there is no text to search: find_refresh shows a label in place of results and
// find_step does nothing.
bool pdf_reading(const Tab *tab) { return tab && tab->viewer == Viewer::Image && tab->pdf_text == Pdf_Text::Reading; }

// The text the main thread searches itself: a PDF's extracted text or a Markdown preview's plain
// text; none for a text tab, whose text a job searches.
const text::Buffer *own_text(const Tab *tab) {
  if (find_pdf(tab))
    return tab->image->text;
  if (find_preview(tab))
    return ui::markdown_preview_text(*tab->markdown_preview);
  return nullptr;
}

// Searched at once on the main thread: the extracted text is small beside a document, and a
// preview's plain text belongs to its layout, which the next layout drops.
void search_now(Find_State &f, Tab *tab, const text::Buffer *text) {
  // Needs a compiled `f.query`. No cancel flag is passed, since nothing else can run on this
  // thread to set it.
  std::vector<search::Match_Range> out;
  f.complete = search::find_all(f.query.get(), text->root, 0, text::length(text), &out, FIND_MATCH_LIMIT, nullptr);
  f.matches.clear();
  f.matches.reserve(out.size());
  for (const search::Match_Range &m : out) f.matches.push_back({m.start, m.end});
  publish(tab, f.matches, -1);
}

// Whether the find bar is offered on the tab at all.
bool offered(const Tab *tab) { return find_searchable(tab) || pdf_reading(tab) || find_pdf(tab) || find_preview(tab); }

}

// A true result lets callers use `tab->image` and its text without further checks.
bool find_pdf(const Tab *tab) {
  return tab && tab->viewer == Viewer::Image && tab->image && tab->image->text_state == 2 && tab->image->text;
}

// Hands one match list to whatever shows the tab; a `current` of -1 means that no match is the
// current one.
void find_publish(Tab *tab, const std::vector<ui::Byte_Range> &matches, int64_t current) {
  tab->view.find_matches = matches;
  tab->view.find_current = current;
  if (tab->markdown_preview) {
    tab->markdown_preview->matches = matches;
    tab->markdown_preview->current_match = current;
  }
  if (tab->viewer == Viewer::Image && tab->image) {
    Image_View &v = *tab->image;
    // The image view gets a bare pointer into the caller's vector, so the list has to be published
    // again whenever it is replaced or reallocated.
    v.matches = matches.data();
    // Without extracted text the count is 0, whatever the list holds.
    v.match_count = find_pdf(tab) ? int64_t(matches.size()) : 0;
    v.current_match = current;
  }
}

bool find_preview(const Tab *tab) { return tab && tab->markdown_preview; }

// A number to compare for changes in the searched text. Tabs that are neither a preview nor
// searchable text, such as a PDF, give 0.
int64_t find_text_version(const Tab *tab) {
  if (find_preview(tab))
    return tab->markdown_preview->generation;
  return find_searchable(tab) ? int64_t(tab->document->buffer->version) : 0;
}

// The gate for jobs and replacing: true only where the editor's own text is on screen, not a
// rendering of it. It takes null, and a true result guarantees a document.
bool find_searchable(const Tab *tab) {
  return tab && tab->document && tab->viewer == Viewer::Text && !tab->svg_preview && !tab->markdown_preview &&
         !is_excalidraw(tab);
}

// Opens the bar with the selection as its query. A selection over several lines gives an empty
// seed, as does a PDF tab, whose selection is not read here.
void find_show(App_Window *w, bool replace) {
  Tab *tab = active_tab(w);
  if (!offered(tab))
    return;
  std::string seed;
  if (find_preview(tab)) {
    std::pmr::monotonic_buffer_resource memory;
    // The string's memory belongs to the local resource, hence the copy into `seed` before the
    // block ends.
    const std::pmr::string s = ui::markdown_preview_selection(*tab->markdown_preview, &memory);
    if (s.find('\n') == std::string::npos)
      seed = std::string(s.substr(0, ui::FIND_TEXT_MAX + 4));
  } else if (find_searchable(tab)) {
    const editor::Editor &ed = tab->editor;
    const editor::Selection &s = ed.selections[size_t(ed.primary)];
    // Only a selection within one line seeds; a long one is read only as far as the query holds.
    if (!s.empty() && editor::line_of(ed, s.start()) == editor::line_of(ed, s.end()))
      seed = editor::read_text(ed, s.start(), std::min<int64_t>(s.end(), s.start() + int64_t(ui::FIND_TEXT_MAX) + 4));
  }
  ui::find_open(w->find_bar, seed, replace);
  w->find_bar.refresh = true;
  w->find_open = true;
  // The bar shows in the next frame, also when the window was idle.
  if (w->platform)
    platform::wake(w->platform);
}

// The compiled query and the target survive closing, so find_step still moves between matches with
// the bar hidden.
void find_close(App_Window *w) {
  w->find_bar.open = false;
  w->find_bar.input_focused = false;
  w->find_open = false;
  hold_keyboard(w, Keyboard_Field::Find, false);
  w->focus = Focus::Editor;  // the keyboard goes back to the text
  find_cancel(w);
}

// Stops both kinds of job and withdraws their results without waiting for the threads, which may
// go on for a while and then find their generation outdated.
void find_cancel(App_Window *w) {
  Find_State &f = w->find;
  {
    std::lock_guard lock(f.lock);
    f.generation++;
    // The pointer is still valid under the lock, because a job that completes clears it under the
    // same lock before freeing itself.
    if (f.cancel)
      f.cancel->store(true);
    if (f.replace_cancel)
      f.replace_cancel->store(true);
    f.cancel = nullptr;
    f.replace_cancel = nullptr;
    f.busy = false;
    f.replacing = false;
    f.incoming_ready = false;
    f.incoming.clear();
    f.replace_ready = false;
    f.incoming_replace = {};
  }
  // Jobs write only the `incoming` fields, so the main thread's own list is changed outside the
  // lock.
  f.matches.clear();
  f.complete = false;
  if (f.target)
    publish(f.target, f.matches, -1);
}

// Starts the search over for the active tab and the bar's current query. A preview or a PDF's text
// has its matches on return; a text tab gets them later through find_take_results.
void find_refresh(App_Window *w) {
  Find_State &f = w->find;
  ui::Find_Bar &bar = w->find_bar;
  // Must come before `f.target` changes, so that the highlights are removed from the tab searched
  // until now.
  find_cancel(w);
  f.query.reset();
  f.error.clear();
  if (bar.label_is_error)
    bar.label.clear();
  bar.label_is_error = false;
  f.target = active_tab(w);
  f.target_preview.store(nullptr, std::memory_order_seq_cst);
  if (!f.target || !bar.query[0]) {
    bar.label.clear();
    return;
  }
  // Compiled here as well as in the job: the bar needs the error message, and find_step and
  // find_replace_one use the query directly.
  search::Compiled compiled = search::compile(bar.query, options_of(bar));
  if (!compiled.query) {
    f.error = compiled.error.message;
    bar.label = f.error;
    bar.label_is_error = true;
    return;
  }
  f.query = std::move(compiled.query);
  if (pdf_reading(f.target)) {
    bar.label = "Reading PDF\xe2\x80\xa6";
    return;
  }
  if (const text::Buffer *text = own_text(f.target)) {
    search_now(f, f.target, text);
    return;
  }
  if (!find_searchable(f.target))
    return;
  // When searching in the selection, the range already held in Find_State is kept.
  if (!bar.in_selection) {
    f.range_start = 0;
    f.range_end = text::length(f.target->document->buffer);
  }
  {
    std::lock_guard lock(f.lock);
    f.incoming_complete = false;
  }
  job_start(w, f.target, new Find_Job, f.range_start, f.range_end);
}

// The thread body of a search: compiles its own copy of the query, collects up to FIND_MATCH_LIMIT
// matches and posts them if no later search or cancel has overtaken it.
void run_find_job(Find_Job *job) {
  Find_State *st = job->state;
  search::Compiled compiled = search::compile(job->query_text, job->options);
  std::vector<search::Match_Range> out;
  bool complete = false;
  if (compiled.query)
    complete = search::find_all(compiled.query.get(), job->root, job->start, job->end, &out, FIND_MATCH_LIMIT,
                                &job->cancelled);
  // The view's highlight type, made here so that the main thread takes the list as it is.
  std::vector<ui::Byte_Range> ranges;
  ranges.reserve(out.size());
  for (const search::Match_Range &m : out) ranges.push_back({m.start, m.end});
  // Frees the first list before the lock is taken.
  out = {};
  {
    std::lock_guard lock(st->lock);
    // The generation is compared under the lock, so a cancel comes either wholly before this
    // block, and the result is dropped, or wholly after it, and find_cancel clears what was
    // posted.
    if (job->generation == st->generation && !job->cancelled.load()) {
      // A query the job could not compile leaves no results, but the search is over.
      st->busy = false;
      st->cancel = nullptr;
      if (compiled.query) {
        st->incoming = std::move(ranges);
        st->incoming_complete = complete;
        st->incoming_ready = true;
      }
      wake_window(job->window);
    }
  }
  job_end(job);
}

// The selection as offsets in the text being searched, lower end first. Having none gives {0, 0},
// from which a forward step searches from the top. The tab must not be null.
std::pair<int64_t, int64_t> find_selection(const Tab *tab) {
  if (tab->viewer == Viewer::Image) {
    const Image_View *v = tab->image.get();
    // A negative start marks the absence of a selection.
    if (!v || v->selection_start < 0)
      return {0, 0};
    return {v->selection_start, std::max(v->selection_start, v->selection_end)};
  }
  if (find_preview(tab)) {
    ui::Markdown_Preview &p = *tab->markdown_preview;
    // The head may lie before the anchor, so the two are put in order below.
    const int64_t a = ui::preview_offset(p, p.anchor), b = ui::preview_offset(p, p.head);
    return {std::min(a, b), std::max(a, b)};
  }
  const editor::Editor &ed = tab->editor;
  if (ed.selections.empty())
    return {0, 0};
  const editor::Selection &s = ed.selections[size_t(ed.primary)];
  return {s.start(), s.end()};
}

// Selects a range and asks for it to be scrolled into view. find_selection reads this same
// selection back, which is how the next find_step knows where to go on from.
void find_select(App_Window *w, Tab *tab, int64_t start, int64_t end) {
  if (find_pdf(tab)) {
    Image_View &v = *tab->image;
    v.selection_start = start;
    v.selection_end = end;
    v.reveal = true;
    if (w->platform)
      w->platform->wants_frame = true;
    return;
  }
  if (find_preview(tab)) {
    ui::Markdown_Preview &p = *tab->markdown_preview;
    // The preview keeps positions, not offsets, so the range is converted here and converted back
    // in find_selection.
    std::tie(p.anchor, p.head) = ui::preview_position(p, start, end);
    p.reveal = true;
    if (w->platform)
      w->platform->wants_frame = true;
    return;
  }
  if (!find_searchable(tab))
    return;
  editor::select_range(tab->editor, start, end);
  tab->view.reveal_centred = true;
  if (w->platform)
    w->platform->wants_frame = true;
}

// Searches the text as it is now instead of walking the listed matches, so it works while a job is
// still running or the list was cut at its limit.
void find_step(App_Window *w, bool forward) {
  Find_State &f = w->find;
  Tab *tab = active_tab(w);
  if (!offered(tab))
    return;
  // With no query, or one made for another tab, the bar is opened instead of stepping.
  if (!f.query || tab != f.target) {
    find_show(w, false);
    return;
  }
  if (pdf_reading(tab))
    return;
  // With 10 to 13 selected, forward starts at 13 and backward at 10, so the selected match is not
  // simply found again.
  auto [start, end] = find_selection(tab);
  const text::Buffer *own = own_text(tab);
  // Without a text of its own, a tab that got past the checks above is searchable, so its document
  // exists.
  const text::Node *root = own ? own->root : tab->document->buffer->root;
  search::Find_Result r =
      forward ? search::find_next(f.query.get(), root, end, true) : search::find_prev(f.query.get(), root, start, true);
  if (r.found)
    find_select(w, tab, r.start, r.end);
}

// Replaces the selection only if it is itself a match, then steps on. With anything else selected
// the first call just moves to a match, and the next one replaces it.
void find_replace_one(App_Window *w) {
  Find_State &f = w->find;
  Tab *tab = active_tab(w);
  if (!find_searchable(tab) || tab != f.target || !f.query)
    return;
  auto [start, end] = find_selection(tab);
  editor::Editor &ed = tab->editor;
  const text::Node *root = ed.buffer->root;
  // The selection is a match of the text as it is now (the listed matches may be a search behind
  // the last replacement).
  bool match = false;
  if (start < end) {
    // Searching from the selection's start in the whole text lets the query see what surrounds it,
    // which whole-word matching depends on.
    search::Find_Result r = search::find_next(f.query.get(), root, start, false);
    match = r.found && r.start == start && r.end == end;
  } else {
    // An empty selection can only be an empty match, as a regex may give; it is looked up in the
    // list by binary search, which needs the matches sorted by start.
    auto it = std::lower_bound(f.matches.begin(), f.matches.end(), start,
                               [](const ui::Byte_Range &m, int64_t at) { return m.start < at; });
    match = it != f.matches.end() && it->start == start && it->end == end;
  }
  if (match && !ed.read_only) {
    std::string text = expand_find_replacement(w, f.query.get(), root, start, end);
    editor::Change_List changes = {{start, end, text}};
    // The caret lands behind the new text, so the step below does not match inside it: replacing
    // "a" at 5 with "aa" puts it at 7.
    int64_t after = start + int64_t(text.size());
    std::vector<editor::Selection> selections = {{after, after}};
    editor::replace_ranges(ed, changes, &selections, 0);
    ed.version++;
  }
  find_step(w, true);
}

// Starts a Replace All job; the text changes only when find_take_results applies the result. A
// running search is left alone, as the generation stays the same.
void find_replace_all(App_Window *w) {
  Find_State &f = w->find;
  ui::Find_Bar &bar = w->find_bar;
  Tab *tab = active_tab(w);
  if (!find_searchable(tab) || tab != f.target || !f.query || tab->editor.read_only)
    return;
  int64_t length = text::length(tab->document->buffer);
  // The stored range may reach past a text that has since shrunk: 10 to 50 in a text of 30 bytes
  // becomes 10 to 30.
  int64_t start = bar.in_selection ? std::min(f.range_start, length) : 0;
  int64_t end = bar.in_selection ? std::min(f.range_end, length) : length;
  {
    std::lock_guard lock(f.lock);
    // An earlier Replace All is dropped, whether still running or already waiting to be taken.
    if (f.replace_cancel)
      f.replace_cancel->store(true);
    f.replace_cancel = nullptr;
    f.replace_ready = false;
  }
  auto *job = new Find_Job;
  job->replace = true;
  job->replacement = bar.replacement;
  job->preserve_case = bar.preserve_case;
  // join_closest can't work with a budget below 1.
  job->edits = std::max<int64_t>(f.replace_all_edits, 1);
  job_start(w, tab, job, start, end);
}

std::string expand_find_replacement(App_Window *w, const search::Search_Query *query, const text::Node *root,
                                    int64_t start, int64_t end) {
  return expand(query, root, start, end, w->find_bar.replacement, w->find_bar.preserve_case);
}

// Only flips the option and marks the bar for refresh; no search starts here.
void find_toggle(App_Window *w, Find_Option option) {
  ui::Find_Bar &bar = w->find_bar;
  switch (option) {
  case Find_Option::Case_Sensitive: bar.case_sensitive = !bar.case_sensitive; break;
  case Find_Option::Whole_Word: bar.whole_word = !bar.whole_word; break;
  case Find_Option::Regex: bar.regex = !bar.regex; break;
  case Find_Option::In_Selection: bar.in_selection = !bar.in_selection; break;
  }
  bar.refresh = true;
}

// The main thread's side of both jobs: takes over what they posted, then applies a Replace All if
// its buffer and version still match.
void find_take_results(App_Window *w) {
  Find_State &f = w->find;
  Replace_Result replaced;
  bool have_replace = false;
  {
    // Results are only moved out under the lock. Applying them waits until it is released, because
    // that may show a dialog or call find_replace_all, which takes the same lock.
    std::lock_guard lock(f.lock);
    if (f.incoming_ready) {
      f.matches = std::move(f.incoming);
      f.incoming.clear();
      f.complete = f.incoming_complete;
      f.incoming_ready = false;
      // The view must not keep pointing at the list just replaced.
      if (f.target)
        publish(f.target, f.matches, -1);
    }
    if (f.replace_ready) {
      replaced = std::move(f.incoming_replace);
      f.incoming_replace = {};
      f.replace_ready = false;
      have_replace = true;
    }
  }
  if (!have_replace)
    return;
  Tab *tab = f.target;
  // The buffer address is only compared, never followed, as the job's buffer may be gone by now.
  if (!tab || !find_searchable(tab) || tab->document->buffer != replaced.buffer)
    return;
  if (replaced.too_many) {
    platform::alert("Replace All stopped",
                    "The query matches more than " + std::to_string(REPLACE_ALL_MAX) + " times; nothing was replaced.");
    return;
  }
  editor::Editor &ed = tab->editor;
  // Match offsets hold for one version of the text only, so a result for another is thrown away.
  if (ed.buffer->version != replaced.version) {
    // Typed into meanwhile: the matches no longer fit the text; look again.
    find_replace_all(w);
    return;
  }
  if (replaced.matches.empty())
    return;
  editor::Change_List changes;
  changes.reserve(replaced.matches.size());
  size_t from = 0;
  for (size_t i = 0; i < replaced.matches.size(); i++) {
    const search::Match_Range &m = replaced.matches[i];
    // Each change refers to a slice of `replaced.texts`, which must stay unchanged until
    // replace_ranges has run.
    changes.push_back({m.start, m.end, std::string_view(replaced.texts).substr(from, replaced.ends[i] - from)});
    from = replaced.ends[i];
  }
  // Nothing before the first match changes, so its start is still the right place for the caret
  // afterwards.
  int64_t first = replaced.matches.front().start;
  std::vector<editor::Selection> selections = {{first, first}};
  // The old matches are withdrawn from the view before the text under them changes.
  f.matches.clear();
  publish(tab, f.matches, -1);
  editor::replace_ranges(ed, changes, &selections, 0);
  ed.version++;
  w->find_bar.refresh = true;
}

// A count of 12 with current 2 and an incomplete search reads "3 of 12+"; with current -1 and a
// complete one, "12 results".
std::string find_counter(int64_t count, int64_t current, bool complete) {
  const char *suffix = complete ? "" : "+";
  if (count == 0)
    return "No results";
  if (current < 0)
    return std::to_string(count) + suffix + " results";
  return std::to_string(current + 1) + " of " + std::to_string(count) + suffix;
}

// Cancelling comes first, so that the jobs see their flags and the wait is short. The wait is
// needed because the detached threads hold pointers to this window's state.
void find_shutdown(App_Window *w) {
  find_cancel(w);
  w->find.target = nullptr;
  while (w->find.jobs_running.load(std::memory_order_acquire) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}
