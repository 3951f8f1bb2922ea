// "workspace": two folders of the explorer expanded and listed, a preview tab, then a split with
// a pinned tab. Before each picture it prints what the window holds (the explorer's rows, each
// group's tabs) and checks it: each expanded folder's rows are the entries of that folder on disk,
// the preview tab is a preview, the split has two groups with the pinned tab active in the second.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/project/explorer_tree.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/clock.h"
#include "project/project.h"

namespace app {

namespace {

constexpr int64_t WORKSPACE_TIMEOUT_NS = 60'000'000'000;
constexpr const char *EXPANDED[] = {".claude", "src"};

bool listed(const project::Project &p, const char *rel) {
  const project::Node_Id node = project::find_rel(p, rel);
  return node >= 0 && p.nodes[size_t(node)].listed;
}

// The explorer's rows as they stand: two blanks a level, a folder's name ending in "/".
std::vector<std::string> explorer_rows(const Sidebar &sb) {
  std::vector<std::string> out;
  for (const Explorer_Row &r : sb.rows) {
    const project::Node &n = sb.project->nodes[size_t(r.node)];
    out.push_back(std::string(size_t(2 * r.depth), ' ') + n.name + (n.kind == project::Node_Kind::Dir ? "/" : ""));
  }
  return out;
}

// The names of a folder's rows right under it (a folder ending in "/"), sorted.
std::string child_rows(const Sidebar &sb, project::Node_Id folder) {
  std::vector<std::string> names;
  for (size_t i = 0; i < sb.rows.size(); i++) {
    if (sb.rows[i].node != folder)
      continue;
    for (size_t j = i + 1; j < sb.rows.size() && sb.rows[j].depth > sb.rows[i].depth; j++)
      if (sb.rows[j].depth == sb.rows[i].depth + 1) {
        const project::Node &n = sb.project->nodes[size_t(sb.rows[j].node)];
        names.push_back(n.name + (n.kind == project::Node_Kind::Dir ? "/" : ""));
      }
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string &n : names) out += (out.empty() ? "" : " ") + n;
  return "[" + out + "]";
}

// The same from the disk.
std::string disk_entries(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string() + (e.is_directory(ec) ? "/" : ""));
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string &n : names) out += (out.empty() ? "" : " ") + n;
  return "[" + out + "]";
}

// Each group in layout order, "[NAME (flags), ...]", the active group's active tab marked active.
std::string groups_text(App_Window *w) {
  std::string out;
  for (Split_Node *leaf : leaves(w->workspace)) {
    const Editor_Group *g = leaf->group;
    std::string group;
    for (size_t i = 0; i < g->tabs.size(); i++) {
      const Tab *t = g->tabs[i];
      std::string flags;
      if (t->preview)
        flags += "preview";
      if (t->pinned)
        flags += std::string(flags.empty() ? "" : ", ") + "pinned";
      if (leaf == w->workspace.active && int64_t(i) == g->active_tab)
        flags += std::string(flags.empty() ? "" : ", ") + "active";
      group += std::string(i ? ", " : "") + document_name(t->document) + (flags.empty() ? "" : " (" + flags + ")");
    }
    out += std::string(out.empty() ? "" : " ") + "[" + group + "]";
  }
  return out;
}

struct Workspace_Script {
  int64_t step = 0, since = 0, at = 0;
};

bool tab_loaded(const Tab *t) { return t && t->document && t->document->buffer; }

}

void workspace_script_step(App_Window *w, int64_t frame) {
  static Workspace_Script s;
  if (frame == 0)
    s.since = platform::monotonic_ns();
  if (s.step >= 0 && script_timed_out("workspace", s.since, WORKSPACE_TIMEOUT_NS, s.step)) {
    s.step = -1;
    return;
  }
  if (s.step < 0)
    return;
  Sidebar &sb = w->sidebar;
  switch (s.step) {
  case 0:
    script_waiting("the open folder's first listing");
    if (frame < 30 || !sb.project || !sb.project->nodes[0].listed)
      return;
    for (const char *name : EXPANDED) {
      project::Node_Id node = project::find_rel(*sb.project, name);
      if (node >= 0 && !sb.expanded[node])
        toggle_dir(sb, node);
    }
    open_path(w, fixture_path(w, ".editorconfig"), true, {});
    w->focus = Focus::Sidebar;
    script_waiting("the listings of .claude and src and the preview tab's text");
    break;
  case 1: {
    if (!listed(*sb.project, ".claude") || !listed(*sb.project, "src") || !tab_loaded(active_tab(w)))
      return;
    rebuild_rows(sb);
    const std::vector<std::string> rows = explorer_rows(sb);
    script_printf("explorer: %d rows", int(rows.size()));
    for (const std::string &r : rows) script_print("  " + r);
    for (const char *name : EXPANDED)
      if (!script_expect("workspace", std::string("rows under ") + name, disk_entries(fixture_path(w, name)),
                         child_rows(sb, project::find_rel(*sb.project, name)))) {
        s.step = -1;
        return;
      }
    const std::string tabs = groups_text(w);
    script_print("tabs: " + tabs);
    if (!script_expect("workspace", "tabs", "[.editorconfig (preview, active)]", tabs)) {
      s.step = -1;
      return;
    }
    s.at = frame;
    script_waiting("the picture of the explorer");
    break;
  }
  case 2:
    // The rows printed are drawn in the frame before the picture.
    if (frame < s.at + 2)
      return;
    script_capture("workspace");
    run_command(w, "workbench.action.splitEditor");
    open_path(w, fixture_path(w, "src/main.c"), false, {});
    run_command(w, "workbench.action.pinEditor");
    script_waiting("src/main.c's text in the second group");
    break;
  case 3: {
    if (!tab_loaded(active_tab(w)))
      return;
    const std::string groups = groups_text(w);
    script_print("split: " + groups);
    // The split keeps the preview where it was and gives the new group a regular copy; the pinned
    // tab goes to the front of its group.
    if (!script_expect("workspace", "groups after the split",
                       "[.editorconfig (preview)] [main.c (pinned, active), .editorconfig]", groups)) {
      s.step = -1;
      return;
    }
    s.at = frame;
    script_waiting("the picture of the split");
    break;
  }
  case 4:
    if (frame < s.at + 2)
      return;
    script_capture("split");
    s.at = frame;
    break;
  case 5:
    if (frame < s.at + 20)
      return;
    script_quit();
    s.step = -1;
    return;
  }
  s.step++;
}

}
