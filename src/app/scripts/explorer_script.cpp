// "explorer": the explorer's three context menus, opening to the side, comparing two files, a
// file's timeline and a revision's diff, copy, cut and paste checked on disk, the path commands,
// opening with another program, a binary file and a text file in the hex view, a terminal opened
// at a folder, the header under the pointer, a menu closed and a delete cancelled by keys, and the
// new-file field typed into and cancelled. Each line is checked against what the script knows: the
// rows each menu must and must not hold, git's own counts for the compared files, the timeline and
// the revision, the files on disk (their bytes too) and the clipboard's texts; a line that differs
// exits 1 with what was expected against what was seen. It changes the open folder: only in a
// fixture.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/diff_tab.h"
#include "app/git/timeline.h"
#include "app/menus/context_menus.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "app/project/explorer_clipboard.h"
#include "app/project/explorer_tree.h"
#include "app/quick_open/quick_open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/viewers/hex_view.h"
#include "app/workspace/workspace.h"
#include "base/read_file.h"
#include "git/history.h"
#include "git/job.h"
#include "git/runner.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "project/project.h"
#include "theme/theme.h"

namespace app {

namespace {

constexpr int64_t SECOND_NS = 1'000'000'000;
const char *const TARGET_NAMES[] = {"File", "Folder", "Root"};

bool exists(const App_Window *w, std::string_view rel) {
  struct stat st;
  return stat(fixture_path(w, rel).c_str(), &st) == 0;
}

// Selects the path in the explorer and gives the explorer the keyboard.
void reveal(App_Window *w, std::string_view rel) {
  w->sidebar_visible = true;
  w->sidebar_view = Sidebar_View::Explorer;
  reveal_path(w->sidebar, fixture_path(w, rel));
  w->focus = Focus::Sidebar;
}

// The selected node's path relative to the open folder; empty without a selection.
std::string selected_path(const App_Window *w) {
  const Sidebar &s = w->sidebar;
  if (!s.project || s.selected < 0 || !project::valid(*s.project, s.selected))
    return {};
  return project::build_path(*s.project, s.selected, false);
}

std::vector<platform::Menu_Row> explorer_rows(App_Window *w, Explorer_Target target) {
  std::string file;
  if (target == Explorer_Target::File)
    file = project::build_path(*w->sidebar.project, w->sidebar.selected, true);
  std::vector<platform::Menu_Row> rows;
  build_explorer_menu(w, target, file, rows);
  return rows;
}

// "menu TARGET: TITLE [CHORD "COMMAND"] TITLE (disabled) | ..."
void print_menu(App_Window *w, Explorer_Target target) {
  std::string line = std::string("menu ") + TARGET_NAMES[size_t(target)] + ":";
  for (const platform::Menu_Row &row : explorer_rows(w, target)) {
    if (row.kind == platform::Menu_Row_Kind::Separator) {
      line += " |";
      continue;
    }
    line += " " + row.title;
    if (!row.key.empty()) {
      const Menu_Action *action = tag_action(menu_state_of(w), row.tag);
      line += " [" + row.key + " " + theme::quote(action ? action->command : "") + "]";
    }
    if (!row.enabled)
      line += " (disabled)";
  }
  script_print(line);
}

int pane_count(const App_Window *w) { return int(leaves(w->workspace).size()); }

std::string active_name(App_Window *w) {
  const Tab *tab = active_tab(w);
  return tab ? tab_name(tab) : "none";
}

// The diff tab in front and its hunk count.
int diff_hunks(App_Window *w) {
  const Tab *tab = active_tab(w);
  return tab && tab->diff ? int(tab->diff->layout.hunks.size()) : -1;
}

std::string clipboard(App_Window *w) { return platform::clipboard_get(w->platform); }

// The bytes of a file of the open folder; "(unreadable)" when it cannot be read.
std::string file_bytes(const App_Window *w, std::string_view rel) {
  std::string bytes;
  return base::read_file(fixture_path(w, rel), bytes) == 0 ? bytes : "(unreadable)";
}

// What git prints on standard output for `args`, run in the open folder by the window's runner.
std::string git_out(App_Window *w, std::vector<std::string> args) {
  git::Exec exec;
  exec.args = std::move(args);
  exec.folder = w->folder;
  return git::execute(*w->git_runner, exec).out;
}

// The hunks of a diff git printed: its lines that begin with "@@ ".
int git_hunks(std::string_view diff) {
  int n = diff.starts_with("@@ ") ? 1 : 0;
  for (size_t at = diff.find("\n@@ "); at != std::string_view::npos; at = diff.find("\n@@ ", at + 1)) n++;
  return n;
}

// How a menu shows the row of this title: "enabled", "disabled" or "none".
std::string row_state(App_Window *w, Explorer_Target target, std::string_view title) {
  for (const platform::Menu_Row &row : explorer_rows(w, target))
    if (row.kind != platform::Menu_Row_Kind::Separator && row.title == title)
      return row.enabled ? "enabled" : "disabled";
  return "none";
}

// The rows each menu must show as it does, or not at all: a file's compare, timeline, cut and copy;
// Paste disabled while no file was copied (null: "enabled" when the clipboard holds files); the
// root without the rows that need a selected item.
struct Menu_Expect {
  Explorer_Target target;
  const char *title;
  const char *state;
};
constexpr Menu_Expect MENU_EXPECTS[] = {
    {Explorer_Target::File, "Select for Compare", "enabled"},
    {Explorer_Target::File, "Open Timeline", "enabled"},
    {Explorer_Target::File, "Cut", "enabled"},
    {Explorer_Target::File, "Copy", "enabled"},
    {Explorer_Target::Folder, "Paste", nullptr},
    {Explorer_Target::Root, "Paste", nullptr},
    {Explorer_Target::Root, "Cut", "none"},
    {Explorer_Target::Root, "Rename…", "none"},
    {Explorer_Target::Root, "Delete", "none"},
};

// The first bytes of a file as the hex view copies them: "89 50 4E ...".
std::string hex_bytes(std::string_view bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < bytes.size(); i++) {
    char one[4];
    std::snprintf(one, sizeof one, "%02X", unsigned(uint8_t(bytes[i])));
    out += (i ? " " : "") + std::string(one);
  }
  return out;
}

// The steps that show what a job computes (a diff, a file's history) wait for it before they look:
// the script's own count of steps stands still meanwhile, whatever the machine's speed.
bool compared(App_Window *w) {
  const Tab *tab = active_tab(w);
  return tab && tab->diff && tab->diff->compared;
}

bool revision_shown(App_Window *w) {
  const Tab *tab = active_tab(w);
  return tab && tab->diff && tab->diff->current && !tab->diff->pending;
}

bool timeline_loaded(App_Window *w) {
  const Timeline &t = timeline_of(w);
  return t.loaded && !t.running;
}

// What the step `at` waits for before it runs: its description, or null when it runs at once.
const char *step_waits(App_Window *w, int64_t at) {
  switch (at) {
  case 60: return compared(w) ? nullptr : "the comparison of history.c with recent.c";
  case 140: return timeline_loaded(w) ? nullptr : "the timeline of sidebar.c";
  case 170: return revision_shown(w) ? nullptr : "the diff of sidebar.c's newest commit";
  default: return nullptr;
  }
}

constexpr int64_t EXPLORER_TIMEOUT_NS = 60 * SECOND_NS;

}

void explorer_script_step(App_Window *w, int64_t frame) {
  static bool refused = false;
  static std::string saved, history;
  // The script's own step count: it follows the frames from frame 20 on, but stands still while a
  // step waits for its job.
  static int64_t step = 20, since = 0;
  if (refused || frame < 20)
    return;
  if (frame == 20 && !script_fixture_ok(w, "explorer")) {
    refused = true;
    return;
  }
  if (!w->sidebar.project)
    return;
  if (since == 0)
    since = platform::monotonic_ns();
  if (script_timed_out("explorer", since, EXPLORER_TIMEOUT_NS, step)) {
    refused = true;
    return;
  }
  if (const char *waits = step_waits(w, step)) {
    script_waiting(waits);
    return;
  }
  // Each wait has its own time-out.
  since = platform::monotonic_ns();
  script_waiting("the next step");
  Sidebar &s = w->sidebar;
  // A line that differs from what the script knows to be right ends it (status 1).
  auto expect = [&](std::string_view what, std::string_view expected, std::string_view seen) {
    refused = !script_expect("explorer", what, expected, seen);
    return !refused;
  };
  // The menu's rows of MENU_EXPECTS, for the target whose item is selected now.
  auto menu_holds = [&](Explorer_Target target) {
    print_menu(w, target);
    for (const Menu_Expect &e : MENU_EXPECTS)
      if (e.target == target &&
          !expect(std::string(TARGET_NAMES[size_t(target)]) + " menu's row " + theme::quote(e.title),
                  e.state                               ? e.state
                  : platform::clipboard_files().empty() ? "disabled"
                                                        : "enabled",
                  row_state(w, target, e.title)))
        return false;
    return true;
  };
  const int64_t at = step++;
  switch (at) {
  case 20:
    saved = clipboard(w);
    reveal(w, "src/app/history.c");
    if (!menu_holds(Explorer_Target::File))
      break;
    reveal(w, "src/app");
    if (!menu_holds(Explorer_Target::Folder))
      break;
    s.selected = -1;
    menu_holds(Explorer_Target::Root);
    break;
  case 30: {
    reveal(w, "src/app/history.c");
    run_command(w, "explorer.openToSide");
    const int first = pane_count(w);
    script_printf("open to side: %d panes, active %s", first, active_name(w).c_str());
    if (!expect("the tab in front after Open to the Side", "history.c", active_name(w)))
      break;
    run_command(w, "explorer.openToSide");
    script_printf("again: %d panes", pane_count(w));
    expect("the groups after Open to the Side again", std::to_string(first + 1), std::to_string(pane_count(w)));
    break;
  }
  case 40: {
    reveal(w, "src/app/history.c");
    run_command(w, "selectForCompare");
    reveal(w, "src/app/recent.c");
    const std::string compare = row_state(w, Explorer_Target::File, "Compare with Selected");
    if (compare == "enabled")
      script_print("compare item shown");
    if (!expect("File menu's row \"Compare with Selected\"", "enabled", compare))
      break;
    run_command(w, "compareFiles");
    break;
  }
  case 60: {
    const Tab *tab = active_tab(w);
    const std::string seen = std::string(tab ? diff_tab_name(tab) : "none") + ", " + std::to_string(diff_hunks(w)) +
                             " hunks, right editable " + script_bool(tab && tab->document && !tab->document->read_only);
    script_print("compare: " + seen);
    const int hunks =
        git_hunks(git_out(w, {"diff", "--no-index", "-U0", "--", "src/app/history.c", "src/app/recent.c"}));
    if (!expect("the comparison beside git diff --no-index",
                "history.c ↔ recent.c, " + std::to_string(hunks) + " hunks, right editable true", seen))
      break;
    script_capture("compare");
    break;
  }
  case 80:
    reveal(w, "src/app/sidebar.c");
    run_command(w, "files.openTimeline");
    break;
  case 140: {
    const Timeline &t = timeline_of(w);
    const git::Job *job = t.loaded;
    if (!job || job->state != git::Job_State::Ok || !job->file_history || job->file_history->versions.empty()) {
      script_print("timeline: not loaded");
      expect("the timeline of src/app/sidebar.c", "loaded", "not loaded");
      break;
    }
    const std::vector<git::File_Version> &versions = job->file_history->versions;
    const std::string rel = t.path.starts_with(w->folder + "/") ? t.path.substr(w->folder.size() + 1) : t.path;
    const std::string seen =
        rel + ", " + std::to_string(versions.size()) + " commits, newest " + theme::quote(versions.front().subject);
    script_print("timeline: " + seen);
    const std::string subjects = git_out(w, {"log", "--format=%s", "--", "src/app/sidebar.c"});
    if (!expect("the timeline beside git log",
                "src/app/sidebar.c, " + std::to_string(script_count(subjects, "\n")) + " commits, newest " +
                    theme::quote(subjects.substr(0, subjects.find('\n'))),
                seen))
      break;
    const std::string path = t.path;
    const git::File_Version newest = versions.front();
    open_revision_diff(w, path, newest);
    break;
  }
  case 170: {
    const Tab *tab = active_tab(w);
    const std::string seen =
        std::string(tab && tab->diff ? diff_tab_name(tab) : "none") + ", " + std::to_string(diff_hunks(w)) + " hunks";
    script_print("revision: " + seen);
    const std::string newest = git_out(w, {"log", "-1", "--format=%H", "--", "src/app/sidebar.c"}).substr(0, 40);
    const int hunks = git_hunks(git_out(w, {"diff", "-U0", newest + "~1", newest, "--", "src/app/sidebar.c"}));
    if (!expect("the newest commit's diff beside git diff",
                "sidebar.c (" + newest.substr(0, 7) + "), " + std::to_string(hunks) + " hunks", seen))
      break;
    script_capture("timeline");
    break;
  }
  case 190: {
    history = file_bytes(w, "src/app/history.c");
    reveal(w, "src/app/history.c");
    run_command(w, "filesExplorer.copy");
    reveal(w, "docs");
    run_command(w, "filesExplorer.paste");
    run_command(w, "filesExplorer.paste");
    std::string seen = std::string("docs/history.c ") + script_bool(exists(w, "docs/history.c")) +
                       ", docs/history copy.c " + script_bool(exists(w, "docs/history copy.c")) + ", selected " +
                       selected_path(w);
    script_print("copy: " + seen);
    if (!expect("the two pastes into docs",
                "docs/history.c true, docs/history copy.c true, selected docs/history copy.c", seen))
      break;
    if (!expect("docs/history.c holds src/app/history.c's bytes", "true",
                script_bool(file_bytes(w, "docs/history.c") == history)) ||
        !expect("docs/history copy.c holds src/app/history.c's bytes", "true",
                script_bool(file_bytes(w, "docs/history copy.c") == history)))
      break;
    reveal(w, "docs/history copy.c");
    // Only that file is cut: a selection left elsewhere (the tree has not listed the copy yet)
    // would move something else.
    if (selected_path(w) == "docs/history copy.c")
      run_command(w, "filesExplorer.cut");
    seen = script_bool(!s.cut_path.empty() && explorer_is_cut(w, s.selected));
    script_print("cut pending: " + seen);
    if (!expect("the cut of docs/history copy.c pending", "true", seen))
      break;
    script_capture("cut");
    break;
  }
  case 200: {
    reveal(w, "tools");
    run_command(w, "filesExplorer.paste");
    const std::string seen = std::string("moved ") + script_bool(exists(w, "tools/history copy.c")) + ", left behind " +
                             script_bool(exists(w, "docs/history copy.c")) + ", pasteboard files " +
                             std::to_string(platform::clipboard_files().size());
    script_print("cut: " + seen);
    if (!expect("the cut pasted into tools", "moved true, left behind false, pasteboard files 0", seen) ||
        !expect("tools/history copy.c holds src/app/history.c's bytes", "true",
                script_bool(file_bytes(w, "tools/history copy.c") == history)))
      break;
    reveal(w, "src/app/history.c");
    run_command(w, "copyFilePath");
    script_printf("copy path: %s", script_bool(clipboard(w) == fixture_path(w, "src/app/history.c")));
    if (!expect("the path copied", fixture_path(w, "src/app/history.c"), clipboard(w)))
      break;
    run_command(w, "copyRelativeFilePath");
    script_printf("copy relative path: %s", clipboard(w).c_str());
    expect("the relative path copied", "src/app/history.c", clipboard(w));
    break;
  }
  case 220:
    reveal(w, "assets/app-icon/icon-1024.png");
    run_command(w, "explorer.openWith");
    break;
  case 240: script_capture("openwith"); break;
  case 260: {
    if (w->quick.kind == ui::Picker_Kind::Color_Theme || w->quick.kind == ui::Picker_Kind::Icon_Theme)
      end_theme_preview(w);
    w->quick.kind = ui::Picker_Kind::Quick_Open;
    w->quick.open = false;
    const std::string png = fixture_path(w, "assets/app-icon/icon-1024.png");
    open_path(w, png, false, {});
    Tab *tab = active_tab(w);
    // Here a PNG's own viewer is the image preview: the binary is opened in the hex view too.
    if (!tab || tab->viewer != Viewer::Hex)
      tab = open_hex_in(w->workspace, w->workspace.active, png, false);
    const bool hex = tab && tab->viewer == Viewer::Hex && tab->hex;
    if (hex) {
      tab->hex->anchor = 0;
      tab->hex->cursor = 7;
      platform::clipboard_set(w->platform, hex_selection_text(*tab->hex));
    }
    const std::string seen =
        std::string(script_bool(hex)) + " (" + std::to_string(hex ? tab->hex->size : 0) + " bytes)";
    script_print("binary opens in hex: " + seen);
    const std::string bytes = file_bytes(w, "assets/app-icon/icon-1024.png");
    if (!expect("the PNG in the hex view", "true (" + std::to_string(bytes.size()) + " bytes)", seen))
      break;
    script_printf("hex copy: %s", clipboard(w).c_str());
    expect("the hex view's copy of the first 8 bytes", hex_bytes(bytes, 8), clipboard(w));
    break;
  }
  case 280:
    script_capture("hex");
    run_command(w, "workbench.action.closeAllEditors");
    open_hex_in(w->workspace, w->workspace.active, fixture_path(w, "docs/user-guide.md"), false);
    break;
  case 290: script_capture("hex-text"); break;
  case 300: {
    reveal(w, "src/app");
    const int before = int(w->terminals.size());
    run_command(w, "openInIntegratedTerminal");
    const std::string seen = std::to_string(before) + " -> " + std::to_string(w->terminals.size()) + ", focus " +
                             script_bool(w->focus == Focus::Terminal);
    script_print("terminal: " + seen);
    expect("the terminals after Open in Integrated Terminal",
           std::to_string(before) + " -> " + std::to_string(before + 1) + ", focus true", seen);
    break;
  }
  case 310:
    ImGui::GetIO().AddMousePosEvent(w->sidebar_width - 20, w->platform->titlebar_height + 46);
    w->platform->wants_frame = true;
    break;
  case 400: script_capture("header"); break;
  case 410:
    platform::clipboard_set(w->platform, saved);
    reveal(w, "src/app/history.c");
    s.menu_requested = true;
    platform::post_keys_after(2 * SECOND_NS, {platform::POSTED_KEY_ESCAPE});
    script_print("menu: opening");
    break;
  case 430:
    script_print("menu: closed");
    reveal(w, "src/app");
    run_command(w, "explorer.newFile");
    break;
  case 440: ImGui::GetIO().AddInputCharactersUTF8("abc"); break;
  case 460:
    script_printf("new file: typing %s", theme::quote(s.edit.name).c_str());
    if (!expect("the new file's name field", "\"abc\"", theme::quote(s.edit.name)))
      break;
    script_capture("newfile");
    break;
  case 470: {
    platform::Key_Event escape;
    escape.stroke.key = "escape";
    escape.action = platform::Key_Action::Press;
    // A key the key procedure leaves alone goes to the GUI, as the window's typed keys do.
    if (!on_key(w->platform, escape)) {
      ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
      ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
    }
    break;
  }
  case 480: {
    const std::string seen = std::string("cancelled ") + script_bool(s.edit.target < 0) + ", created " +
                             script_bool(exists(w, "src/app/abc"));
    script_print("escape: " + seen);
    if (!expect("the new file's field after Escape", "cancelled true, created false", seen))
      break;
    s.selected = -1;
    run_command(w, "explorer.newFolder");
    break;
  }
  case 500:
    script_capture("newfolder");
    s.edit = Inline_Edit{};
    break;
  case 510:
    reveal(w, "docs/history.c");
    s.menu_requested = true;
    // The keys reach the menu once it runs; the question that follows is answered with its first
    // button.
    platform::post_keys_after(SECOND_NS, {platform::POSTED_KEY_UP, platform::POSTED_KEY_RETURN});
    platform::alert_accept_after(3 * SECOND_NS);
    script_print("delete: opening the menu");
    break;
  case 530:
    script_printf("delete: survived, file still there %s", script_bool(exists(w, "docs/history.c")));
    expect("docs/history.c after the delete was cancelled", "true", script_bool(exists(w, "docs/history.c")));
    break;
  case 540: script_quit(); break;
  }
}

}
