// Opening paths into tabs: choosing the viewer, reusing a tab that already shows the path, making
// the tab otherwise, and putting the cursor where the caller asked; the path procedures that make
// two ways of writing one file's path compare equal.
#pragma once
#include "app/workspace/workspace.h"

#include <string>
#include <string_view>

namespace app {

// Opens a path in the active leaf with the viewer its associations or its name call for (text
// when they call for none). True when a tab was shown or started loading. Without `wait`, a file
// to read is never waited for: its tab shows the loading state until a later frame adopts the
// text (for tabs that open behind the one in front).
bool open_path(App_Window *w, std::string_view path, bool preview, const Open_At &at, bool wait = true);
// Opens a path in the group to the right of the active one, made by splitting when the active
// group is the last and has tabs.
bool open_path_to_side(App_Window *w, std::string_view path);
// Tells why a path could not be opened: the alert "MESSAGE" with the reason, or, while start-up
// holds them, the reason kept for the window that shows next.
void open_failed(std::string_view message, std::string_view reason);
// Whether a file named on the command line is still being read.
bool start_up_loads_pending();
// Opens a path as text; a document already open for it is shown (its tab in the active group
// focused, else a new tab on it there).
bool open_text(App_Window *w, std::string_view path, bool preview, const Open_At &at, bool wait = true);
// A tab an open found in a leaf's group: made regular unless a preview is asked for, and focused.
Tab *reuse_tab(Workspace &ws, Split_Node *leaf, int64_t index, bool preview);
// Shows a document in a text tab of a leaf: the group's tab on it, else a new one.
Tab *open_in(Workspace &ws, Split_Node *leaf, Document *doc, bool preview);
// A viewer tab of a path: the group's tab of that viewer and path, else a new one over an empty
// read-only document. The viewer's reader fills it.
Tab *open_viewer_in(Workspace &ws, Split_Node *leaf, Viewer viewer, std::string_view path, bool preview);
// Gives a hex, certificate or video tab its view, which reads (or checks) the file at once (other
// tabs keep theirs).
void viewer_attach(Tab *tab);
// Reads the file of every hex, certificate and video view of the path again (it changed on disk).
void viewers_reload(Workspace &ws, std::string_view path);
// The same as open_viewer_in for a hex tab and a certificate tab, whose views read their file at once.
Tab *open_hex_in(Workspace &ws, Split_Node *leaf, std::string_view path, bool preview);
Tab *open_cert_in(Workspace &ws, Split_Node *leaf, std::string_view path, bool preview);
struct Loading_Tab {
  Tab *tab = nullptr;
  bool created = false;
};
// The placeholder tab of a path being loaded; with `reuse`, the group's loading tab of the path.
Loading_Tab open_loading_tab_in(Workspace &ws, Split_Node *leaf, std::string_view path, bool preview, bool reuse);
// Opens (or reuses) the loading tab of a path in a leaf and starts reading the file; `at` is
// applied quietly once the text is in. With `wait`, a load that finishes within a short wait is
// adopted at once. With `sniff`, the file's content first chooses its viewer, and a file that is
// not text becomes that viewer's tab. Nil when no tab is left.
Tab *open_loading_in(App_Window *w, Split_Node *leaf, std::string_view path, bool preview, const Open_At &at, bool wait,
                     bool sniff = false);
// Moves a text tab's cursor to the place, clamped to the text. `quiet` (the load flow finishing an
// open later) records history only when the tab is in front and leaves the keyboard alone.
void open_at(App_Window *w, Tab *tab, const Open_At &at, bool quiet);
// Moves a tab's cursor to a byte offset (clamped), recording the visit when asked.
void jump_to(App_Window *w, Tab *tab, int64_t offset, bool record, bool focus);
// The zero-based line of the primary selection's head.
int64_t primary_line(const Tab *tab);

// The folder a file panel starts in: the folder of the tab's file (of the active tab when null),
// else the window's folder, else the home folder.
std::string panel_folder(App_Window *w, const Tab *tab = nullptr);
// The real path when the path exists; else the absolute, lexically cleaned path with its longest
// existing leading part resolved.
std::string clean_path(std::string_view path);
// The path with its symbolic links resolved when it exists, else the path as given.
std::string real_path(std::string_view path);
// The path is the folder or lies inside it (bytes compared, nothing cleaned).
bool path_under(std::string_view path, std::string_view folder);
// True when the path exists or an open document has it; otherwise offers to create it empty, except
// for a link loop, which is said to be one.
bool offer_to_create(App_Window *w, std::string_view path);

// The viewer for a path: what "workbench.editorAssociations" names, when the file can be shown
// that way, else the file's own kind by its name; nothing when the content must decide.
std::optional<Editor_Kind> editor_by_name(const Workspace &ws, std::string_view path);
// The tab viewer that shows a kind of file.
Viewer viewer_of(Editor_Kind kind);

}
