/*
 * Holds the program's commands by id, runs them, and answers for menus whether one can run now and
 * which key to show. register_commands has to fill both maps before lookups find anything. The
 * global map is searched before the editor map in run_command and not_built_id alike, so an id in
 * both acts as global. While a handler runs, the workspace target names the tab it works on.
 * command_enabled only reads window and tab state, and knows many ids by rules of their own.
 */
#include "app/viewers/archive_commands.h"
#include "app/commands/commands.h"

#include <sys/stat.h>

#include "app/git/git_clone.h"
#include "app/markdown/markdown_view.h"
#include "app/commands/command_groups.h"
#include "app/shell/features.h"
#include "app/shell/quit.h"
#include "app/viewers/image_commands.h"
#include "app/workspace/workspace.h"
#include "platform/clipboard.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace app {

Command_Map<Command> commands;
Command_Map<Editor_Command> editor_commands;

void not_built(App_Window *) {}
void not_built_editor(App_Window *, Tab *) {}

// Assignment replaces an earlier entry, so calling this after a feature has registered the same id
// would disable that feature's command.
void register_not_built(std::initializer_list<const char *> ids, bool editor) {
  for (const char *id : ids) {
    if (editor)
      editor_commands[id] = not_built_editor;
    else
      commands[id] = not_built;
  }
}

void register_commands() {
  register_editor_commands_first();
  register_workspace_commands();
  register_explorer_commands();
  register_hex_commands();
  register_image_commands();
  register_archive_commands();
  register_svg_commands();
  register_video_commands();
  register_markdown_commands();
  register_quick_open_commands();
  register_about_commands();
  register_update_commands();
  register_recent_commands();
  register_window_commands();
  register_search_commands();
  register_config_commands();
  register_shortcuts_commands();
  register_theme_commands();
  register_language_commands();
  register_panel_commands();
  register_git_commands();
  register_hunk_commands();
  register_completion_commands();
  register_navigation_commands();
  register_code_commands();
  register_terminal_commands();
  register_vim_commands();
  register_shell_commands();
  register_log_commands();
  register_database_commands();
  register_sql_commands();
  register_editor_commands_closing();
  // Linux has no application menu whose Quit item would catch ctrl+q: the key map runs this. It
  // asks about unsaved work; the main loop then ends and closes every window.
  commands["workbench.action.quit"] = [](App_Window *) { request_quit(); };
}

void free_commands() {
  commands.clear();
  editor_commands.clear();
}

Tab *editor_tab(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab)
    return nullptr;
  if (tab->viewer == Viewer::Diff && tab->diff_shows_inner)
    return tab->inner;
  if (tab->viewer == Viewer::Commit && tab->inner)
    return tab->inner;
  return tab;
}

void run_command(App_Window *w, std::string_view id) {
  Workspace &ws = w->workspace;
  // The target is put back as it was, not to none: a command run from inside another leaves the
  // outer command's target in place for the rest of its work.
  Tab *outer = ws.target;
  if (auto it = commands.find(id); it != commands.end()) {
    // A global command sees the active tab itself as target, while an editor command below gets
    // the one editor_tab picks, which may be the editor inside a diff or commit view.
    ws.target = active_tab(w);
    it->second(w);
    ws.target = outer;
  } else if (auto e = editor_commands.find(id); e != editor_commands.end()) {
    Tab *tab = editor_tab(w);
    if (!tab)
      return;
    text::Buffer *buffer = tab->document ? tab->document->buffer : nullptr;
    // Taken before the call to notice an edit: a version of 7 that is 8 afterwards turns a preview
    // tab into a regular one, and an unchanged version leaves the preview alone.
    uint64_t version = buffer ? buffer->version : 0;
    ws.target = tab;
    e->second(w, tab);
    ws.target = outer;
    // The command may have closed its tab; only a tab still in the layout is looked at again.
    // Editing a preview keeps it as a regular tab.
    if (tab_location(ws, tab).found && tab->document && tab->document->buffer->version != version)
      tab->preview = false;
  } else {
    return;
  }
  if (w->platform && !w->platform->closed)
    platform::stamp_activity(w->platform);
}

bool command_exists(std::string_view id) { return commands.count(id) || editor_commands.count(id); }

namespace {

bool one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  for (std::string_view x : ids)
    if (id == x)
      return true;
  return false;
}

// Placeholders are told apart by their function address, so an id stops counting as one as soon as
// a feature assigns its own handler.
bool not_built_id(std::string_view id) {
  if (auto it = commands.find(id); it != commands.end())
    return it->second == not_built;
  if (auto e = editor_commands.find(id); e != editor_commands.end())
    return e->second == not_built_editor;
  return false;
}

// The file changed on disk since the document read or wrote it (also when it went away).
bool changed_on_disk(const Document *doc) {
  if (!doc->has_path)
    return false;
  struct stat st;
  text::File_Stamp now;
  if (::stat(doc->path.c_str(), &st) == 0)
    now = text::stamp_of(st);
  return !(now == doc->stamp);
}

bool shows_image(const Tab *t) { return t && (t->viewer == Viewer::Image || t->svg_preview); }
bool plays_media(const Tab *t) { return t && t->viewer == Viewer::Video; }
// The null and viewer tests come first, so is_kind is called only with a text tab.
bool text_tab_on(const Tab *t, bool (*is_kind)(const Tab *)) { return t && t->viewer == Viewer::Text && is_kind(t); }
bool svg_document(const Tab *t) { return t->document && is_svg_path(t->document->path); }

bool has_project(const App_Window *w) { return w->sidebar.project != nullptr; }
bool opening_folder(const App_Window *w) { return w->folder_open != nullptr; }
bool clone_running(const App_Window *w) { return w->git.clone != nullptr; }
bool has_repository(const App_Window *w) { return w->git.repo != nullptr; }

}

// Rules are tried from top to bottom and the first match decides, so exact ids must stand above
// the patterns that would also match them: git.clone, which needs a window without a project,
// comes before the "git." rule that needs a repository, and the frame commands come before the
// general "imagePreview." rule.
bool command_enabled(App_Window *w, std::string_view id) {
  if (not_built_id(id))
    return false;
  Tab *tab = active_tab(w);
  if (one_of(id, {"actions.find", "editor.action.startFindReplaceAction", "editor.action.nextMatchFindAction",
                  "editor.action.previousMatchFindAction"})) {
    if (!tab || plays_media(tab))
      return false;
    if (tab->viewer == Viewer::Image)
      return tab->pdf_text != Pdf_Text::None;  // a picture, or a PDF without text, cannot be searched
    return !tab->svg_preview;
  }
  if (id == "workbench.action.files.save") {
    if (!tab || !tab->document)
      return false;
    const Document *doc = tab->document;
    // One of three reasons is enough: unsaved edits, a writable document that has no file yet, or
    // a file that differs on disk. The disk check stands last because it calls stat, which the
    // cheaper tests can spare.
    return document_modified(doc) || (!doc->has_path && !doc->read_only) || changed_on_disk(doc);
  }
  if (id == "workbench.action.files.saveAll") {
    for (const Document *doc : w->workspace.documents)
      if (document_modified(doc))
        return true;
    return false;
  }
  if (id == "workbench.action.reopenClosedEditor")
    return !w->closed.empty();
  if (id == "workbench.action.clearRecentFiles")
    return !shared.recent_folders.empty() || !shared.recent_files.empty();
  if (one_of(id, {"orvex.svg.showPreview", "orvex.svg.showSource"})) {
    bool on = tab && tab->viewer == Viewer::Text && svg_document(tab);
    // One comparison serves both ids. With the source on view svg_preview is false: showPreview
    // compares false == false and is enabled, showSource compares false == true and is not. The
    // test of on comes first because tab may be null.
    return on && tab->svg_preview == (id == "orvex.svg.showSource");
  }
  if (id == "markdown.showPreview")
    return is_markdown(tab) && !tab->markdown_preview;
  if (id == "markdown.showSource")
    return tab && tab->markdown_preview;
  if (one_of(id, {"orvex.excalidraw.showPreview", "orvex.excalidraw.showSource"})) {
    bool on = text_tab_on(tab, is_excalidraw);
    return on && tab->svg_preview == (id == "orvex.excalidraw.showSource");
  }
  if (id == "orvex.imagePreview.openInPreview")
    return tab && (tab->viewer == Viewer::Image || (tab->svg_preview && svg_document(tab)));
  if (one_of(id, {"workbench.action.files.copyPathOfActiveFile", "workbench.action.files.revealActiveFileInWindows",
                  "workbench.action.reopenWithEditor"}))
    return tab && !tab_path(tab).empty();
  if (id == "orvex.imagePreview.togglePlayback")
    return image_animated(tab);
  if (one_of(id, {"orvex.imagePreview.nextFrame", "orvex.imagePreview.previousFrame"}))
    return image_has_frames(tab);
  if (id == "workbench.action.navigateBack")
    return w->history.index > 0;
  // With 3 entries, index 2 is the last: 3 < 3 is false, so there is nothing ahead; index 1 gives
  // 2 < 3 and can go forward.
  if (id == "workbench.action.navigateForward")
    return w->history.index + 1 < int64_t(w->history.entries.size());
  if (one_of(id, {"workbench.action.closeActiveEditor", "workbench.action.nextEditor",
                  "workbench.action.previousEditor", "workbench.action.gotoLine", "workbench.action.gotoSymbol",
                  "workbench.action.splitEditor", "workbench.action.splitEditorDown"}))
    return tab != nullptr;
  if (id == "explorer.newFile")
    return has_project(w);
  if (id == "workbench.action.openWorkspaceSettingsFile")
    return !w->folder.empty();
  if (id == "filesExplorer.paste")
    return has_project(w) && !platform::clipboard_files().empty();
  if (id == "git.clone")
    return !has_project(w) && !opening_folder(w) && !clone_running(w);
  // git.showOutput passes this rule by and is settled by the map lookups at the end, so it needs
  // no repository.
  if (id.starts_with("git.") && id != "git.showOutput")
    return has_repository(w);
  if (id.find("imagePreview.") != std::string_view::npos)
    return shows_image(tab);
  if (id.find("videoPreview.") != std::string_view::npos)
    return plays_media(tab);
  if (id.starts_with("orvex.archive."))
    return archive_command_enabled(tab, id);
  // What is left has no rule of its own: an editor command wants an active tab, a global one is
  // enabled by being registered, and an unknown id answers false.
  if (editor_commands.count(id))
    return tab != nullptr;
  return commands.count(id) > 0;
}

const keymap::Key_Binding *menu_binding(App_Window *w, std::string_view id, const keymap::Context &context) {
  if (const keymap::Key_Binding *b = keymap::binding_for(w->keymap, id, context))
    return b;
  // Searched from the end, so the command's last binding wins. The pointer leads into
  // w->keymap.bindings and must not be kept across a change to that list.
  for (auto it = w->keymap.bindings.rbegin(); it != w->keymap.bindings.rend(); ++it)
    if (it->command == id)
      return &*it;
  return nullptr;
}

std::string_view command_tip(App_Window *w, std::string_view text, std::string_view id) {
  const keymap::Key_Binding *b = menu_binding(w, id, keymap::Context{});
  if (!b)
    return text;
  // "Save" with the label "Ctrl+S" gives "Save (Ctrl+S)".
  std::string tip = std::string(text) + " (" + std::string(keymap::label(*b)) + ")";
  // The local string ends with this call, so the text goes through temp_string, and the view
  // returned must not be kept beyond the life of that temporary memory.
  return platform::temp_string(tip);
}

}
