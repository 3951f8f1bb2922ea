// The configuration files of the application side: where they live, which of them a path is, how
// each window keeps its parsed copies current, the problems shown on an open configuration
// document, creating and completing files, and writing single settings. Main thread only; the
// folder watcher's thread only raises a flag (platform/watch.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/settings/window_config.h"
#include "text/file_info.h"

namespace app {

struct App_Window;
struct Document;

// The settings folder of the process, decided once at start-up (and its folders made).
std::string settings_folder();

// The path of a kind for a window; empty for None and for the project kind without a folder.
std::string config_path(const App_Window *w, Config_File kind);
// The kind whose path equals `path` byte for byte (user, project, key bindings in this order).
Config_File config_file_of(const App_Window *w, std::string_view path);

// A window opens: its copy of the folder, the language names, empty layers, then a reload of the
// user settings and the key bindings (which applies the settings).
void config_init(App_Window *w);
void config_destroy(App_Window *w);
// Reloads the kinds of the bit set, lowest first; `project_text`, when given, stands for the
// project settings file. Settings layers that changed are applied once at the end.
void config_reload(App_Window *w, unsigned kinds, const std::string *project_text = nullptr);
// A folder finished opening in the window, with the project settings text its job read.
void config_set_project(App_Window *w, std::string_view folder, const std::string *settings_text);

// The stamp of a folder tree: one "path size mtime" line per file, in name order, recursing into
// folders (not through folder links).
std::string folder_stamp(std::string_view folder);
// Reloads the extensions folder when its stamp changed (or on the first call); true when it did.
bool load_extensions();
// The configuration folder changed: extensions, then every window's look, settings and key map.
void config_folder_changed();
// Starts the watcher of the settings folder (after the first load of the extensions) and stops it.
void config_watch_start();
void config_watch_stop();

// Whether the document is a configuration file follows its path; when its saved snapshot moved
// since last seen (a reload from its file, a save) or `saved` says that it was just written, the
// window re-reads that file's kind. Run for every document each frame, and by a save the moment
// it finishes, so that a settings file saved as its tab closes still counts.
void config_document_update(App_Window *w, Document *doc, bool saved = false);
// Each frame: decides which documents are configuration files, reloads a kind whose document was
// saved, and recomputes the stale diagnostics.
void update_config_diagnostics(App_Window *w);

// Completes the user's settings file with the documented settings it lacks (see config/complete.h)
// unless it is open with unsaved changes, unreadable, or has syntax errors.
void add_missing_user_settings(App_Window *w);
// Shows a configuration file in a tab, creating or completing it first.
void open_config_file(App_Window *w, Config_File kind);
// Writes one setting (`value` as JSON5) into the user settings file; false when the file has
// errors (the user is told, and the file shown).
bool set_user_setting(App_Window *w, std::string_view key, std::string_view value);
// Writes one member of a root object setting (as "files.associations") the same way, keeping the
// object's other members and layout.
bool set_user_setting_member(App_Window *w, std::string_view object_key, std::string_view key, std::string_view value);

// Replaces a configuration file whole with the atomic save (a linked file stays a link), making
// its folder when missing; the error says why it failed.
text::File_Error write_config_text(const std::string &path, std::string_view text);

void register_config_commands();

}
