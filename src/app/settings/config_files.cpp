/*
 * Keeps each window's settings and key map in step with the files they come from. Text flows
 * through config_reload: it reads a file, compares it with the text the window last took, and on a
 * difference rebuilds the settings layer or the key map and passes the result on. Opening a
 * project folder, a change in the configuration folder, a save of an open settings document and
 * the writing of a single setting lead back to it. Extensions and the folder watcher are shared by
 * the process, while layers, texts and key map belong to a window. config_init comes first for a
 * window, since it connects the layers to the workspace.
 */
#include "app/settings/config_files.h"

#include "app/settings/apply_settings.h"
#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/read_file.h"
#include "base/user_folders.h"
#include "config/complete.h"
#include "config/edit.h"
#include "json5/json5.h"
#include "config/schema.h"
#include "icons/icons.h"
#include "keymap/keybindings_file.h"
#include "platform/dialogs.h"
#include "platform/watch.h"
#include "platform/window.h"
#include "syntax/languages.h"
#include "text/file_save.h"
#include "text/piece_tree.h"
#include "theme/theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace app {
namespace {

// Both load_extensions and config_watch_start use this name, so the folder that is loaded and the
// one that is watched stay the same.
constexpr const char *EXTENSIONS_FOLDER = "extensions";

// An empty folder gives an empty path and not "/name", so a missing settings folder never turns
// into a file at the root of the disk. Callers test for the empty result.
std::string join(std::string_view folder, std::string_view name) {
  if (folder.empty())
    return {};
  return std::string(folder) + "/" + std::string(name);
}

// The whole file; false when it cannot be read (missing, unreadable, a folder). A FIFO or a
// device is never opened (start-up would wait on it) and is named on standard error.
bool read_file(const std::string &path, std::string &out) {
  out.clear();
  if (path.empty())
    return false;
  int e = base::read_file(path, out);
  if (e == base::NOT_REGULAR_FILE)
    std::fprintf(stderr, "orvex: %s\n", text::file_error_sentence(text::File_Error::Not_Regular, path, "read").c_str());
  return e == 0;
}

bool write_file(const std::string &path, std::string_view text) {
  return write_config_text(path, text) == text::File_Error::None;
}

// An open, unmodified copy of the file shows what the file now holds.
void reload_open_copy(App_Window *w, const std::string &path) {
  // Unsaved changes win over the file: a modified document is left as it is, and only a clean copy
  // is replaced.
  Document *doc = find_document(w->workspace, path);
  if (!doc || document_modified(doc))
    return;
  std::string text;
  read_file(path, text);
  document_set_text(doc, text);
}

// The new map is built completely before the old one is destroyed. The defaults go in first and
// the file's entries are applied over them, so a text without entries leaves the plain defaults.
void build_keymap_from(App_Window *w, std::string_view text) {
  keymap::Keymap map;
  default_bindings(map);
  keymap::Keybindings file = keymap::load_keybindings(text, command_exists);
  keymap::apply_keybindings(map, file);
  keymap::destroy(w->keymap);
  w->keymap = std::move(map);
}

// Appends one line per file below the folder. The text is only compared for equality, so the same
// tree has to give the same bytes each time. stat follows links, so a linked folder is walked as
// well, and its device and inode pair tells whether it was already visited.
void stamp_into(std::string &out, const std::string &folder, std::set<std::pair<dev_t, ino_t>> &seen) {
  struct stat st;
  // A folder reached twice (through a link) is stamped once, so link loops end.
  if (stat(folder.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second)
    return;
  DIR *d = opendir(folder.c_str());
  if (!d)
    return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..")
      names.emplace_back(n);
  }
  closedir(d);
  // readdir promises no order; without the sort an unchanged folder could give a different stamp
  // and cause a needless reload.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string path = folder + "/" + n;
    // An entry that vanished since the listing, or a link that leads nowhere, is left out of the
    // stamp.
    if (stat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      stamp_into(out, path, seen);
      continue;
    }
    // A file of 120 bytes written 5 ns after second 1700000000 ends its line with "120
    // 1700000000.000000005". The nanoseconds are padded to nine digits and let two saves of equal
    // size within one second differ.
    out += fmt::format("{} {} {}.{:09}\n", path, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                       int64_t(st.st_mtim.tv_nsec));
  }
}

// The message is copied into the document's arena, because the parse result or the string it came
// from is gone once the caller returns, while the diagnostics are drawn in later frames.
void add_diagnostic(Document *doc, const json5::Config_Diagnostic &d) {
  json5::Config_Diagnostic copy = d;
  copy.message = base::copy_string(*doc->conf.arena, d.message);
  doc->conf.diagnostics.push_back(copy);
}

void warn(Document *doc, const json5::Json5_Value &value, std::string message) {
  json5::Config_Diagnostic d;
  d.severity = json5::Severity::Warning;
  d.start = value.start;
  d.end = value.end;
  d.message = message;
  add_diagnostic(doc, d);
}

// Reads the text twice: config::load reports what is wrong with the settings themselves, and the
// plain parse gives the values' positions for the checks that need the installed themes and fonts.
void settings_diagnostics(App_Window *w, Document *doc, std::string_view text) {
  config::Settings_Layer layer = config::load(text, w->conf.config_languages);
  for (const json5::Config_Diagnostic &d : layer.diagnostics) add_diagnostic(doc, d);
  json5::Json5_Document parsed = json5::parse(text);
  // Gives the root member only when it is a string. A value of another kind gets no warning from
  // the checks below.
  auto first = [&](std::string_view key) -> const json5::Json5_Value * {
    const json5::Json5_Member *m = json5::find_member(parsed.root, key);
    return m && m->value.kind == json5::Json5_Kind::String ? &m->value : nullptr;
  };
  if (const json5::Json5_Value *v = first("workbench.colorTheme"); v && !theme::find(v->string()))
    warn(doc, *v, fmt::format("No theme named {}; using {}", theme::quote(v->string()), BUILTIN_THEME));
  if (const json5::Json5_Value *v = first("workbench.iconTheme"); v && !icons::has_theme(v->string()))
    warn(doc, *v, fmt::format("No icon theme named {}; using {}", theme::quote(v->string()), BUILTIN_ICON_THEME));
  if (const json5::Json5_Value *v = first("editor.fontFamily"); v && !is_monospaced_family(w, v->string()))
    warn(doc, *v,
         fmt::format("{} is not an installed monospaced font; using {}", theme::quote(v->string()),
                     fonts::BUILTIN_FAMILY));
  // An empty family is a valid choice here and gets no warning; otherwise the value passes as soon
  // as one family in it is installed.
  if (const json5::Json5_Value *v = first("markdown.preview.fontFamily");
      v && !v->string().empty() && fonts::first_installed_family(v->string()).empty())
    warn(doc, *v, fmt::format("No installed font in {}; using the system font", theme::quote(v->string())));
}

// Recomputes everything from the buffer's present text, saved or not. The old list is cleared
// before its arena is replaced, since the arena holds the messages. The version noted here is what
// update_config_diagnostics compares, so an unedited document is not parsed again.
void compute_diagnostics(App_Window *w, Document *doc) {
  Document_Config &c = doc->conf;
  c.diagnostics.clear();
  c.arena = base::make_arena();
  c.diagnostics_version = int64_t(doc->buffer->version);
  std::string text = text::to_string(doc->buffer->root);
  if (c.kind == Config_File::Keybindings) {
    keymap::Keybindings file = keymap::load_keybindings(text, command_exists);
    for (const json5::Config_Diagnostic &d : file.diagnostics) add_diagnostic(doc, d);
  } else {
    settings_diagnostics(w, doc, text);
  }
  // The checks add their warnings after those of the loader, so the list is not yet in text order.
  // Entries with the same start keep the order they were added in.
  std::stable_sort(
      c.diagnostics.begin(), c.diagnostics.end(),
      [](const json5::Config_Diagnostic &a, const json5::Config_Diagnostic &b) { return a.start < b.start; });
}

}  // namespace

std::string settings_folder() {
  std::string dir = base::user_folder("XDG_CONFIG_HOME", ".config");
  if (!dir.empty()) {
    // A failure to create the folder is not reported here; the path is returned all the same.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  }
  return dir;
}

std::string config_path(const App_Window *w, Config_File kind) {
  switch (kind) {
  case Config_File::User_Settings: return join(w->conf.config_dir, "settings.json");
  case Config_File::Project_Settings:
    return w->conf.project_root.empty() ? std::string() : join(w->conf.project_root, ".orvex/settings.json");
  case Config_File::Keybindings: return join(w->conf.config_dir, "keybindings.json");
  case Config_File::None: break;
  }
  return {};
}

// An empty path from config_path means that the window has no such file. Skipping it keeps a
// document without a path from matching the project settings while no folder is open.
Config_File config_file_of(const App_Window *w, std::string_view path) {
  for (Config_File k : {Config_File::User_Settings, Config_File::Project_Settings, Config_File::Keybindings}) {
    std::string p = config_path(w, k);
    if (!p.empty() && p == path)
      return k;
  }
  return Config_File::None;
}

// The language names are filled before the reload because config::load takes them. The workspace
// gets pointers into the window's own configuration: index 0 is the user layer, index 1 the
// project layer. The project file is not read here; config_set_project does that once a folder is
// open.
void config_init(App_Window *w) {
  Window_Config &c = w->conf;
  c.config_dir = shared.conf.config_dir;
  c.config_languages.clear();
  for (syntax::Language *row : syntax::visible_languages())
    c.config_languages.push_back({row->id, row->name, row->aliases});
  c.user_layer = {};
  c.project_layer = {};
  w->workspace.layers[0] = &c.user_layer;
  w->workspace.layers[1] = &c.project_layer;
  // With fresh, empty text slots even missing files go through, as an empty text is never skipped.
  // So a new window gets its default key map and one apply_settings without any file on disk.
  config_reload(w, config_bit(Config_File::User_Settings) | config_bit(Config_File::Keybindings));
}

// The workspace's pointers go first, as they lead to the layers emptied next. The remembered texts
// must go together with the layers: if a text stayed, a later reload of the same file would count
// as unchanged and leave its layer empty.
void config_destroy(App_Window *w) {
  Window_Config &c = w->conf;
  w->workspace.layers[0] = w->workspace.layers[1] = nullptr;
  c.user_layer = {};
  c.project_layer = {};
  for (std::string &t : c.config_texts) t.clear();
  c.project_root.clear();
  c.config_languages.clear();
  c.mono_families.clear();
  c.mono_families_read = false;
  c.configured_theme.clear();
  c.configured_icon_theme.clear();
  ui::indent_rainbow_style_clear(c.indent_rainbow_style);
  c.config_dir.clear();
}

// Works through the kinds in a fixed order. Example: with user settings and key bindings both
// asked for and only the key bindings changed, the settings text equals its slot and is skipped,
// the key map is rebuilt, and apply_settings does not run.
void config_reload(App_Window *w, unsigned kinds, const std::string *project_text) {
  kinds &= 0xF;
  bool settings_changed = false;
  for (Config_File kind : {Config_File::User_Settings, Config_File::Project_Settings, Config_File::Keybindings}) {
    if (!(kinds & config_bit(kind)))
      continue;
    // The path is empty for the project kind without a folder. The read then gives an empty text,
    // which resets the project layer, so the settings of a closed folder do not linger.
    std::string path = config_path(w, kind);
    std::string text;
    if (kind == Config_File::Project_Settings && project_text)
      text = *project_text;
    else
      read_file(path, text);
    std::string &slot = w->conf.config_texts[size_t(kind)];
    // An empty text always counts, so a removed or emptied file always resets its layer.
    if (!text.empty() && text == slot)
      continue;
    slot = text;
    if (!path.empty())
      reload_open_copy(w, path);
    // The key map is complete at this point and is no settings layer, so it does not set
    // settings_changed.
    if (kind == Config_File::Keybindings) {
      build_keymap_from(w, text);
      continue;
    }
    config::Settings_Layer &layer = kind == Config_File::User_Settings ? w->conf.user_layer : w->conf.project_layer;
    layer = config::load(text, w->conf.config_languages);
    settings_changed = true;
  }
  // One call after the loop covers both layers, so nothing is applied from a new user layer
  // combined with an old project layer.
  if (settings_changed)
    apply_settings(w, false);
}

void config_set_project(App_Window *w, std::string_view folder, const std::string *settings_text) {
  // The root must change before the reload, since config_path builds the project file's path from
  // it. Clearing kind_path makes config_document_update decide again for documents that have a
  // path.
  w->conf.project_root = std::string(folder);
  // Which documents are configuration files depends on the folder.
  for (Document *doc : w->workspace.documents) doc->conf.kind_path.clear();
  config_reload(w, config_bit(Config_File::Project_Settings), settings_text);
}

std::string folder_stamp(std::string_view folder) {
  std::string out;
  std::set<std::pair<dev_t, ino_t>> seen;
  stamp_into(out, std::string(folder), seen);
  return out;
}

// The stamp is taken before the folder is read. A file that changes during the load therefore
// differs from the stored stamp at the next call and is loaded then.
bool load_extensions() {
  Shared_Config &s = shared.conf;
  std::string folder = join(s.config_dir, EXTENSIONS_FOLDER);
  std::string stamp = folder.empty() ? std::string() : folder_stamp(folder);
  // The flag is needed beside the stamp: a missing or empty folder has an empty stamp, which
  // equals the initial one, and the first call would otherwise look unchanged.
  if (s.extensions_loaded && stamp == s.extensions_stamp)
    return false;
  s.extensions_stamp = std::move(stamp);
  s.extensions_loaded = true;
  extensions::unload_all(s.extensions);
  if (!folder.empty())
    s.extensions = extensions::load_all(folder);
  for (const extensions::Extension_Error &e : s.extensions.errors)
    std::fprintf(stderr, "orvex: extension %s: %s\n", e.path.c_str(), e.message.c_str());
  return true;
}

// Extensions are reloaded once, before the windows, because their themes and languages are shared.
// In each window the look is activated first, so that what follows works in that window's GUI
// context. The project settings are not reread, as they live under the project folder.
void config_folder_changed() {
  shared.conf.generation++;
  bool reloaded = load_extensions();
  for (App_Window *w : shared.windows) {
    look_activate(w);
    if (reloaded)
      apply_settings(w, true);
    config_reload(w, config_bit(Config_File::User_Settings) | config_bit(Config_File::Keybindings));
    // The wake that brought the change may have drawn its frame before this reload.
    if (w->platform)
      platform::stamp_activity(w->platform);
  }
}

void config_watch_start() {
  // A second call changes nothing while a watcher exists, and without a settings folder there is
  // nothing to watch.
  if (!shared.conf.config_watcher && !shared.conf.config_dir.empty())
    shared.conf.config_watcher = platform::watch_dir(shared.conf.config_dir, EXTENSIONS_FOLDER, nullptr);
}

void config_watch_stop() {
  platform::watch_stop(shared.conf.config_watcher);
  // Cleared so that config_watch_start can make a new watcher later.
  shared.conf.config_watcher = nullptr;
}

// First settles which kind the document is, then whether its file has to be read again. The kind
// is looked up only when the path differs from the one last seen, so the usual frame costs a
// comparison.
void config_document_update(App_Window *w, Document *doc, bool saved) {
  Document_Config &c = doc->conf;
  std::string_view path = doc->has_path ? std::string_view(doc->path) : std::string_view();
  // The second test catches a document that lost its path after kind_path had been cleared: both
  // are then empty and compare equal, yet the old kind still has to go.
  if (c.kind_path != path || (path.empty() && c.kind != Config_File::None)) {
    c.kind_path = std::string(path);
    Config_File kind = path.empty() ? Config_File::None : config_file_of(w, path);
    if (kind != c.kind) {
      c.kind = kind;
      // Stands for "never computed", so the next update_config_diagnostics fills the list for the
      // new kind.
      c.diagnostics_version = -1;
      c.diagnostics.clear();
    }
    // The present snapshot counts as seen, so a document that has just been recognised is not
    // taken for one that has just been saved.
    c.seen_saved_root = doc->saved_root;
  }
  if (c.kind == Config_File::None)
    return;
  // A save of the document (or a reload from its file) moves its saved snapshot: the file's
  // layer follows; an unchanged text costs one comparison.
  if (saved || c.seen_saved_root != doc->saved_root) {
    c.seen_saved_root = doc->saved_root;
    config_reload(w, config_bit(c.kind));
  }
}

// Configuration files are replaced whole by the atomic save, so a full disk or a crash never
// leaves half a settings file (a link to the file stays a link).
text::File_Error write_config_text(const std::string &path, std::string_view text) {
  // The error is not looked at: when the folder cannot be made, the save below fails and its error
  // is returned.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  text::Save_Text source;
  source.length = int64_t(text.size());
  // The whole text is handed over as one piece. The lambda holds only a view, which is enough
  // because the caller's text outlives this call.
  source.each = [text](const std::function<bool(std::string_view)> &emit) { return emit(text); };
  text::File_Info info;
  info.path = path;
  return text::save_text(source, &info);
}

void update_config_diagnostics(App_Window *w) {
  for (Document *doc : w->workspace.documents) {
    // This has to come before the test below, since it sets the kind and resets the version when
    // the document's path has changed.
    config_document_update(w, doc);
    if (doc->conf.kind != Config_File::None && doc->conf.diagnostics_version != int64_t(doc->buffer->version))
      compute_diagnostics(w, doc);
  }
}

// Passes several gates before it writes: no unsaved copy, a readable file, text that is blank or
// carries the program's header, no syntax errors, and something to add. When one of them stops it,
// the file on disk keeps its bytes.
void add_missing_user_settings(App_Window *w) {
  std::string path = config_path(w, Config_File::User_Settings);
  if (Document *doc = find_document(w->workspace, path); doc && document_modified(doc))
    return;
  std::string text;
  if (!read_file(path, text))
    return;
  // A file the user wrote stays as they wrote it, byte for byte: only the file this program made,
  // whose header says that the settings it gains are added on opening, is completed (and an empty
  // one is given the starting text).
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  if (!blank && !std::string_view(text).starts_with(config::USER_SETTINGS_HEADER))
    return;
  json5::Json5_Document parsed = json5::parse(text);
  if (parsed.has_errors())
    return;
  std::pmr::monotonic_buffer_resource mem;
  config::Completed_Text done = config::add_missing_settings(text, config::DEFAULT_SETTINGS_TEXT, mem);
  if (!done.changed || !write_file(path, done.text))
    return;
  // The document was unmodified at the start, so an open copy can simply take the completed text.
  reload_open_copy(w, path);
}

void open_config_file(App_Window *w, Config_File kind) {
  std::string path = config_path(w, kind);
  if (path.empty()) {
    platform::alert("No folder is open", "Open a folder to give it its own settings.");
    return;
  }
  // A missing file is created with a starting text that parses: the documented settings for the
  // user, an empty list for key bindings, an empty object for a project. Of the files that exist,
  // only the user settings are completed.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::pmr::monotonic_buffer_resource mem;
    std::string_view start = kind == Config_File::User_Settings ? config::new_user_settings(mem)
                             : kind == Config_File::Keybindings ? std::string_view("[\n]\n")
                                                                : std::string_view("{\n}\n");
    write_file(path, start);
  } else if (kind == Config_File::User_Settings) {
    add_missing_user_settings(w);
  }
  open_path(w, path, false, {});
}

namespace {

// Writes the user's settings file as one edit of its text makes it, and reloads it; false when the
// file has errors (the user is told, and the file shown) or could not be written.
template <class Edit> bool edit_user_settings(App_Window *w, Edit edit) {
  // The edit starts from the file on disk, so unsaved changes in an open copy take no part in it.
  std::string path = join(w->conf.config_dir, "settings.json");
  std::string text;
  read_file(path, text);
  std::pmr::monotonic_buffer_resource mem;
  config::Edited_Text edited = edit(text, mem);
  if (edited.result != config::Set_Result::Ok) {
    platform::alert("Could not update settings.json", "Fix the errors in the file first, then try again.");
    open_config_file(w, Config_File::User_Settings);
    return false;
  }
  // A write that failed is not a success: the setting did not reach the file.
  if (!write_file(path, edited.text)) {
    platform::alert("Could not update settings.json", "The file could not be written.");
    return false;
  }
  // Takes the new text in at once and does not wait for the watcher. When the watcher reports the
  // same write later, the text equals its slot and is skipped.
  config_reload(w, config_bit(Config_File::User_Settings));
  return true;
}

}

// The value has to be JSON5 source already: a string needs its quotes and escapes. The lambda may
// capture by reference because edit_user_settings runs it before returning.
bool set_user_setting(App_Window *w, std::string_view key, std::string_view value) {
  return edit_user_settings(w, [&](std::string_view text, std::pmr::memory_resource &mem) {
    return config::set_value(text, key, value, mem);
  });
}

bool set_user_setting_member(App_Window *w, std::string_view object_key, std::string_view key, std::string_view value) {
  return edit_user_settings(w, [&](std::string_view text, std::pmr::memory_resource &mem) {
    return config::set_member_value(text, object_key, key, value, mem);
  });
}

void register_config_commands() {
  commands["workbench.action.openSettings"] = [](App_Window *w) { open_config_file(w, Config_File::User_Settings); };
  commands["workbench.action.openSettingsJson"] = [](App_Window *w) {
    open_config_file(w, Config_File::User_Settings);
  };
  commands["workbench.action.openWorkspaceSettingsFile"] = [](App_Window *w) {
    open_config_file(w, Config_File::Project_Settings);
  };
  commands["workbench.action.openGlobalKeybindingsFile"] = [](App_Window *w) {
    open_config_file(w, Config_File::Keybindings);
  };
  // The defaults open as a new document without a path, so config_document_update never takes it
  // for a settings file and edits in it have no effect on the settings.
  commands["workbench.action.openRawDefaultSettings"] = [](App_Window *w) {
    Workspace &ws = w->workspace;
    Document *doc = document_new(ws, config::DEFAULT_SETTINGS_TEXT);
    Tab *tab = open_in(ws, ws.active, doc, false);
    if (tab)
      jump_to(w, tab, 0, false, true);
    w->focus = Focus::Editor;
  };
}

}
