/*
 * Turns the text typed in quick open into file rows, each paired with a target that holds the full
 * path. An empty text is answered at once from the tabs and the navigation history; any other goes
 * to a background ranker, whose wake brings a later frame to collect the results. The ranker, the
 * retained path snapshot and the last result indices stay in the window's quick state between
 * frames. The indices count into that snapshot, so a new snapshot clears them.
 */
#include "app/quick_open/quick_files.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "app/project/project_paths.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "fuzzy/pattern.h"
#include "fuzzy/ranker.h"
#include "fuzzy/score.h"
#include "icons/icons.h"
#include "platform/window.h"
#include "project/project.h"

namespace app {

namespace {

constexpr int64_t FILE_ROWS = 100;
constexpr int32_t OPEN_BONUS = 32;

// The ranker's wake: a worker has published results; the window's next frame takes them.
void wake_window(void *data) { platform::wake(static_cast<platform::Platform_Window *>(data)); }

// A path as the recent rows show it: below the folder relative to its root, outside it whole.
std::string shown_path(const App_Window *w, const std::string &path) {
  if (w->folder.empty())
    return path;
  std::error_code ec;
  const std::string rel = std::filesystem::path(path).lexically_relative(w->folder).string();
  // A leading ".." leads out of the folder: from /a/b, the file /a/c/x comes out as "../c/x" and
  // is shown whole instead.
  if (rel.empty() || (rel.size() > 1 && rel.starts_with("..")))
    return path;
  return rel;
}

void add_row(Quick_Rows &out, std::string_view shown, std::span<const int64_t> positions, std::string full) {
  // The row views its text, so path_row is given the copy kept in out, not the caller's string,
  // which may be a temporary.
  ui::Quick_Row row = path_row(out.texts.emplace_back(shown), positions, out);
  out.rows.push_back(row);
  Quick_Target t;
  t.kind = Quick_Target::Kind::Path;
  t.path = std::move(full);
  out.targets.push_back(std::move(t));
}

void recent_rows(App_Window *w, Quick_Rows &out) {
  std::unordered_set<std::string> listed;
  auto add = [&](const std::string &path) {
    // A path met again is dropped, so a file in two tabs and the history is listed once, at its
    // most recent place.
    if (!listed.insert(path).second)
      return;
    const bool first = out.rows.empty();
    add_row(out, shown_path(w, path), {}, path);
    if (first)
      out.rows.back().note = "recently opened";
  };
  std::vector<const Tab *> tabs;
  for (Split_Node *leaf : leaves(w->workspace))
    for (const Tab *t : leaf->group->tabs)
      if (t->viewer == Viewer::Text && t->document && t->document->has_path)
        tabs.push_back(t);
  std::stable_sort(tabs.begin(), tabs.end(), [](const Tab *a, const Tab *b) { return a->last_use > b->last_use; });
  for (const Tab *t : tabs) add(t->document->path);
  const std::vector<Place> &entries = w->history.entries;
  for (size_t i = entries.size(); i-- > 0;)
    if (!entries[i].path.empty())
      add(entries[i].path);
}

// Keeps the ranker's candidates the project's current paths; open documents' files get 32 points.
void refresh_paths(App_Window *w, project::Project *project) {
  ui::Quick_Open_State &s = w->quick;
  Project_Paths *snapshot = project_paths(w, project);
  if (snapshot == s.paths)
    return;
  std::unordered_set<project::Node_Id> open;
  for (const Document *doc : w->workspace.documents)
    if (doc->has_path) {
      const project::Node_Id id = project::find(*project, doc->path);
      if (id >= 0)
        open.insert(id);
    }
  std::vector<int32_t> values;
  if (snapshot) {
    values.reserve(snapshot->ids.size());
    for (project::Node_Id id : snapshot->ids) values.push_back(open.count(id) ? OPEN_BONUS : 0);
  }
  fuzzy::ranker_set_candidates(
      s.ranker, snapshot ? std::span<const std::string_view>(snapshot->relative) : std::span<const std::string_view>(),
      true, values);
  // Let go only after the ranker has the new candidates, which replace views into the old
  // snapshot.
  paths_release(s.paths);
  s.paths = paths_retain(snapshot);
  s.values = std::move(values);
  s.results.clear();
  s.query.clear();
  // Makes file_rows send the same text again, now against the new paths.
  s.query_sent = false;
}

}

ui::Quick_Row path_row(std::string_view path, std::span<const int64_t> positions, Quick_Rows &out) {
  const size_t slash = path.rfind('/');
  // -1 makes the label start at 0 when there is no slash. In "src/app/main.cpp" the last slash is
  // at 7: the label is "main.cpp", the detail "src/app", position 8 becomes 0 in the label and
  // position 4 stays 4 in the detail.
  const int64_t s = slash == std::string_view::npos ? -1 : int64_t(slash);
  ui::Quick_Row row;
  row.label = path.substr(size_t(s + 1));
  row.detail = s > 0 ? path.substr(0, size_t(s)) : std::string_view();
  // label_at is still used after the second emplace_back, so out.positions must keep its elements
  // in place as it grows.
  std::vector<int64_t> &label_at = out.positions.emplace_back();
  std::vector<int64_t> &detail_at = out.positions.emplace_back();
  for (int64_t p : positions) {
    if (p >= s + 1)
      label_at.push_back(p - (s + 1));
    else
      detail_at.push_back(p);
  }
  row.label_positions = label_at;
  row.detail_positions = detail_at;
  row.icon = uint16_t(icons::for_file(row.label) & 0xffff);
  row.has_icon = 1;
  return row;
}

void file_rows(App_Window *w, std::string_view query, Quick_Rows &out) {
  out.empty_text = "No matching results";
  if (query.empty()) {
    recent_rows(w, out);
    return;
  }
  project::Project *project = w->sidebar.project;
  if (!project)
    return;
  ui::Quick_Open_State &s = w->quick;
  if (!s.ranker)
    s.ranker = fuzzy::ranker_create(wake_window, w->platform);
  refresh_paths(w, project);
  if (!s.query_sent || s.query != query) {
    s.query = std::string(query);
    s.query_sent = true;
    fuzzy::ranker_query(s.ranker, query, FILE_ROWS);
  }
  const fuzzy::Taken taken = fuzzy::ranker_take(s.ranker);
  // An answer to an earlier text is ignored; the rows accepted last stay until one for this text
  // arrives.
  if (taken.ok && taken.query == query) {
    s.results.clear();
    for (const fuzzy::Result &r : taken.results) s.results.push_back(r.index);
  }
  if (!s.paths)
    return;
  fuzzy::Pattern pattern = fuzzy::pattern_make(query);
  for (size_t k = 0; k < s.results.size() && int64_t(k) < FILE_ROWS; k++) {
    const size_t i = size_t(s.results[k]);
    if (i >= s.paths->relative.size())
      continue;
    const std::string_view rel = s.paths->relative[i];
    const std::vector<int64_t> positions = fuzzy::positions(pattern, rel, true);
    add_row(out, rel, positions, std::string(s.paths->absolute[i]));
  }
  fuzzy::pattern_destroy(pattern);
}

void quick_files_destroy(ui::Quick_Open_State &s) {
  // The ranker goes first, as its candidates are views into the paths released below.
  if (s.ranker)
    fuzzy::ranker_destroy(s.ranker);
  s.ranker = nullptr;
  paths_release(s.paths);
  s.paths = nullptr;
  s.values.clear();
  s.results.clear();
  s.query.clear();
  s.query_sent = false;
}

}
