/*
 * Builds the outline of a document on a background thread. symbols_start fills a job with a tree
 * copy, retained text and the compiled query, then launches run. That turns query matches into
 * names sorted by position, links them to their enclosing names and sets `done` once the list is
 * complete. symbols_destroy cancels, joins and only then frees, so a job can be dropped while it
 * is still running.
 */
#include "syntax/symbols.h"

#include "syntax/syntax.h"

#include "base/ascii.h"

#include "text/piece_tree.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace syntax {

namespace {

struct Found {
  std::string name;
  Symbol_Kind kind;
  int64_t start, end;
  int64_t container_end;  // end of the definition node: the name node's parent
};

bool cancelled(TSQueryCursorState *state) {
  return static_cast<Symbols_Job *>(state->payload)->cancel.load(std::memory_order_relaxed);
}

// Matches by substring, so parents such as import_specifier or package_clause keep their names out
// of the list. A node without a parent passes.
bool import_or_package(TSNode parent) {
  if (ts_node_is_null(parent))
    return false;
  std::string_view type = ts_node_type(parent);
  return type.find("import") != std::string_view::npos || type.find("package") != std::string_view::npos;
}

void run(Symbols_Job *job) {
  const Compiled_Query &q = *job->query;
  TSQueryCursor *cursor = ts_query_cursor_new();
  TSQueryCursorOptions options{job, cancelled};
  ts_query_cursor_exec_with_options(cursor, q.query, ts_tree_root_node(job->tree), &options);
  std::vector<Found> found;
  std::unordered_set<int64_t> taken;  // start bytes of accepted names
  std::vector<Capture_Text> scratch;
  std::string storage;
  TSQueryMatch m;
  while (ts_query_cursor_next_match(cursor, &m)) {
    if (!match_passes(q, m, job->root, scratch))
      continue;
    for (uint16_t i = 0; i < m.capture_count; i++) {
      const Symbol_Capture &c = q.symbol_kinds[m.captures[i].index];
      if (!c.present)
        continue;
      TSNode node = m.captures[i].node;
      int64_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
      // Several patterns can capture the same name. The first accepted capture at a start byte
      // decides the kind, which also leaves no equal starts for the sort below.
      if (taken.count(start))
        continue;
      TSNode parent = ts_node_parent(node);
      if (import_or_package(parent))
        continue;
      std::string_view name = base::trim_ascii_space(node_text(job->root, start, end, storage));
      // A name node that spans lines is cut to its first line, while start and end still cover the
      // whole node.
      if (size_t lf = name.find('\n'); lf != std::string_view::npos)
        name = base::trim_ascii_space(name.substr(0, lf));
      if (name.empty())
        continue;
      taken.insert(start);
      found.push_back(
          {std::string(name), c.kind, start, end, ts_node_is_null(parent) ? end : ts_node_end_byte(parent)});
    }
  }
  ts_query_cursor_delete(cursor);
  if (found.size() >= 2)
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.start < b.start; });

  job->symbols.reserve(found.size());
  std::vector<int> open;  // indexes of the symbols whose definitions may still contain the next one
  // With a class whose definition ends at byte 100, a name at 40 gets the class as parent, while a
  // name at 120 pops it and gets -1. Indexes into `found` serve for `symbols` too, because each
  // entry adds exactly one symbol.
  for (const Found &f : found) {
    while (!open.empty() && f.start >= found[size_t(open.back())].container_end) open.pop_back();
    job->symbols.push_back(
        Symbol{std::pmr::string(f.name, job->allocator), f.kind, f.start, f.end, open.empty() ? -1 : open.back()});
    open.push_back(int(job->symbols.size() - 1));
  }
  // The release store publishes the list to a reader that loads `done` with acquire. A cancelled
  // run also gets here, with the matches it had so far, but sends no wake-up.
  job->done.store(true, std::memory_order_release);
  if (job->wake && !job->cancel.load(std::memory_order_relaxed))
    job->wake(job->wake_data);
}

void free_job(Symbols_Job *job) {
  if (job->tree)
    ts_tree_delete(job->tree);
  if (job->root)
    text::release(job->root);
  text::storage_release(job->storage);
  // Copied out first, since the destructor ends the job that holds the pointer.
  std::pmr::memory_resource *allocator = job->allocator;
  job->~Symbols_Job();
  allocator->deallocate(job, sizeof(Symbols_Job), alignof(Symbols_Job));
}

}  // namespace

Symbols_Job *symbols_start(Syntax *s, std::pmr::memory_resource *allocator) {
  if (!s->layers_ready || s->layers.empty() || !s->layers[0].tree)
    return nullptr;
  ensure_query(s->lang, Query_Kind::Locals);
  const Compiled_Query *q = compiled(s->lang, Query_Kind::Locals);
  if (!q || !q->enabled)
    return nullptr;
  // A tree of the buffer's text as it is now: the job reads that text.
  TSTree *tree = current_tree(s, 0);
  if (!tree)
    return nullptr;
  void *memory = allocator->allocate(sizeof(Symbols_Job), alignof(Symbols_Job));
  auto *job = new (memory) Symbols_Job(allocator);
  job->tree = ts_tree_copy(tree);
  job->root = s->buffer->root;
  job->storage = s->buffer->storage;
  if (job->root)
    text::retain(job->root);
  text::storage_retain(job->storage);
  job->version = s->buffer->version;
  job->query = q;
  job->wake = s->wake;
  job->wake_data = s->wake_data;
  try {
    // Started last: run reads the job's fields without a lock, so they must be filled in before
    // the thread exists.
    job->thread = std::thread(run, job);
  } catch (const std::system_error &) {
    // A job whose thread never ran would never be done: the caller gets none instead.
    free_job(job);
    return nullptr;
  }
  return job;
}

void symbols_destroy(Symbols_Job *job) {
  if (!job)
    return;
  job->cancel.store(true, std::memory_order_relaxed);
  if (job->thread.joinable())
    job->thread.join();
  free_job(job);
}

}
