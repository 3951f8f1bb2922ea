// A window's workspace: its documents, the tabs that show them, and the layout tree of editor
// groups the tabs sit in. Everything here runs on the main thread.
//
// Ownership: a group owns its tabs, a tab keeps its document alive (the document counts its
// tabs and goes with the last), a leaf owns its group, a node owns its children.
#pragma once
#include "app/shell/window.h"

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/doc_settings.h"
#include "text/file_info.h"
#include "text/file_read.h"
#include "text/file_save.h"
#include <thread>

namespace app {

// Numbers documents from 1 in the order they are made, never reusing one in a run.
extern std::atomic<int64_t> documents_made;

// One root leaf with an empty group, focused; no documents.
void workspace_init(Workspace &ws);
// Frees the layout with every tab (and so every document), then the document list.
void workspace_destroy(Workspace &ws);

// Documents. All but `document_read_only` are listed in the workspace's `documents`.
Document *document_new(Workspace &ws, std::string_view text);
Document *document_from_file(Workspace &ws, std::string_view path, text::Buffer *buffer, const text::File_Info &info);
struct Document_Opened {
  Document *document = nullptr;
  text::File_Error error = text::File_Error::None;
};
// A missing file gives an empty document for the path (saving creates it); other errors nothing.
Document_Opened document_open(Workspace &ws, std::string_view path);
Document *document_read_only(Workspace &ws, std::string_view name);
// An empty document for a path that names no file yet: saving creates the file.
Document *document_missing(Workspace &ws, std::string_view path);
// Takes over a buffer built elsewhere (a restored session): `saved_root` already holds its
// reference.
Document *document_adopt(Workspace &ws, text::Buffer *buffer, const text::File_Info &info, const text::Node *saved_root,
                         syntax::Language *language);
// Replaces the whole text as one edit and counts the result as saved; the same text changes
// nothing, not even the buffer's version.
void document_set_text(Document *doc, std::string_view text);
// The first listed document with a path that cleans to the same path, or null.
Document *find_document(const Workspace &ws, std::string_view path);
// Only when the document's last tab goes.
void document_free(Workspace &ws, Document *doc);
// The text after the last "/" of a path (all of it without one).
std::string_view last_element(std::string_view path);
// The same, "." when it is empty.
std::string element_or_dot(std::string_view path);
// "Untitled" without a path, else the last path element ("." for an empty path).
std::string document_name(const Document *doc);
// While the buffer's root differs from the snapshot of the last load or save.
bool document_modified(const Document *doc);
// Whether the tab shows the modified mark: its file's text is modified, or it is untitled and
// holds text.
bool tab_modified(const Tab *tab);

// The settings a tab's editor holds for a document: the window's settings layers for its
// language, then the indentation detected in its text (when detection is on), then .editorconfig.
editor::Doc_Settings document_settings(Workspace &ws, Document *doc);
// The indentation detection's scan: at most this many lines, this many bytes of each.
constexpr int64_t DETECT_LINES = 10000;
constexpr int64_t DETECT_LINE_BYTES = 256;
struct Detected_Indent {
  bool found = false;
  bool spaces = false;
  int64_t size = 0;  // 0 when no size was found (and for tabs)
};
Detected_Indent detect_indentation(const text::Node *root);

// Languages and viewers the user associated with file patterns.
enum class Editor_Kind : uint8_t { Text = 0, Hex = 1, Image = 2, Video = 3, Certificate = 4, Archive = 5 };
// Shown in pickers, and written in "workbench.editorAssociations"; indexed by Editor_Kind.
constexpr std::array<std::string_view, 6> EDITOR_NAMES = {"Text Editor",  "Hex Editor",         "Image Preview",
                                                          "Media Player", "Certificate Viewer", "Archive Viewer"};
constexpr std::array<std::string_view, 6> EDITOR_IDS = {"default",
                                                        "hexEditor.hexedit",
                                                        "imagePreview.previewEditor",
                                                        "mediaPreview.previewEditor",
                                                        "orvex.certificateViewer",
                                                        "orvex.archiveViewer"};
struct Associated {
  bool matched = false;                  // some "files.associations" pattern decided
  syntax::Language *language = nullptr;  // its answer; null for plain text
};
// The user's then the project's "files.associations": the longest matching pattern wins, the
// later of equally long ones.
Associated associated_language(const Workspace &ws, std::string_view path);
// The associated language, else the one the path and first line call for.
syntax::Language *language_for(const Workspace &ws, std::string_view path, std::string_view first_line);
// The text up to the first line feed (all of it without one).
std::string first_line_of(const text::Node *root);
std::string_view first_line_of(std::string_view text);
// "*.ext" for a name with an extension, else the name itself.
std::string association_pattern(std::string_view path);
// The viewer "workbench.editorAssociations" names for the path, when one does.
std::optional<Editor_Kind> associated_editor(const Workspace &ws, std::string_view path);

// Gives a document without a language (and not chosen by the user) the one its path and first
// line call for, with its parse state, and its tabs the settings that follow.
void attach_language(Workspace &ws, Document *doc);
// Replaces a document's language and everything that depends on it in its tabs.
void document_set_language(Workspace &ws, Document *doc, syntax::Language *language);

// Tabs.
// A zeroed tab of the workspace, not yet bound or placed.
Tab *tab_new(Workspace &ws);
void tab_bind(Tab *tab, Document *doc);
// Gives the tab's editor the indentation of its document's parse state, or takes it away.
void tab_attach_syntax(Tab *tab);
// Moves a placed tab to another document, keeping its place, flags and viewer.
void tab_rebind(Tab *tab, Document *doc);
// The caller has taken the tab out of its group. Frees the document with its last tab.
void tab_free(Workspace &ws, Tab *tab);
// The file a tab stands for, or empty.
std::string tab_path(const Tab *tab);
std::string tab_name(const Tab *tab);

struct Tab_Location {
  Split_Node *leaf = nullptr;
  int64_t index = 0;
  bool found = false;
};
Tab_Location tab_location(const Workspace &ws, const Tab *tab);
Tab *tab_of(App_Window *w, const Document *doc);

// Layout.
// Every placement or focus of a tab ends here: the leaf active, the tab its group's active one,
// the use counter raised into the tab's `last_use`.
void focus_step(Workspace &ws, Split_Node *leaf, int64_t index);
// Puts a new tab into a leaf's group: a preview replaces the group's preview tab; a regular tab
// goes right after the active one but never inside the pinned run.
void place_tab(Workspace &ws, Split_Node *leaf, Tab *tab, bool preview);
void set_pinned(Split_Node *leaf, int64_t index, bool pinned);
// Frees tab `index` without asking; an emptied group other than the root's goes with its leaf.
void close_tab(Workspace &ws, Split_Node *leaf, int64_t index);
// Removes a leaf whose group is empty; its sibling takes the parent's place.
void remove_leaf(Workspace &ws, Split_Node *leaf);
// Splits a leaf in two; the new second group is focused.
void split(Workspace &ws, Split_Node *leaf, Axis axis, bool clone);
// Makes leaf `index` active, splitting the last leaf when `index` is one past it.
void focus_group(App_Window *w, int64_t index);
// Leaves in order: first subtree before second.
std::vector<Split_Node *> leaves(const Workspace &ws);
// The first leaf of a subtree (the node itself when it is a leaf).
Split_Node *first_leaf(Split_Node *node);
// The leaf beside `leaf` across the nearest split of `axis` it lies on the other side of: after it
// (right of it for Columns, below for Rows) or before it; the one next to the shared edge. Nil
// when no split of that axis has a side there.
Split_Node *neighbour_leaf(Split_Node *leaf, Axis axis, bool after);
void leaves_walk(Split_Node *node, std::vector<Split_Node *> &out);
// Calls `f` with every tab of every group and with each one's inner tab (a diff's left pane, a
// commit view's inner editor).
template <class F> void each_tab_and_inner(const Workspace &ws, F f) {
  for (Split_Node *leaf : leaves(ws))
    for (Tab *tab : leaf->group->tabs) {
      f(tab);
      if (tab->inner)
        f(tab->inner);
    }
}
// Opens what `tab` shows in `leaf` as a regular tab with the same selection.
Tab *tab_clone_in(Workspace &ws, Split_Node *leaf, Tab *tab);
// Moves every tab of a subtree into one leaf (as clones) and frees the subtree.
void layout_carry_free(Workspace &ws, Split_Node *node, Split_Node *leaf);
// Frees a subtree with all its tabs.
void destroy_layout(Workspace &ws, Split_Node *node);
// A divider dragged to `pointer` within a node spanning [start, start + length).
float divider_ratio(float pointer, float start, float length);
constexpr float RATIO_MIN = 0.1f, RATIO_MAX = 0.9f;

// The close a user asks for: asks about unsaved changes of a document's last tab. True when the
// tab was closed.
bool close_tab_asking(App_Window *w, Split_Node *leaf, int64_t index);
// Every other tab showing the same document that has no pending load of its own.
std::vector<Tab *> tabs_sharing(const Workspace &ws, const Tab *tab);
// The pending load that will deliver the tab's document: its own, else that of the first tab (in
// leaf order) showing the same document; null when none.
Pending_Load *tab_load(const Workspace &ws, const Tab *tab);
// Waits until the tab's document is really there and answers the tab, null when it was closed.
Tab *tab_settle(App_Window *w, Tab *tab);

// Background saves. A job's `state` is 0 while it runs and 1 once it is done.
struct Save_Job {
  const text::Node *root = nullptr;  // the snapshot written, held with its storage
  text::Storage *storage = nullptr;
  // The text the file held at the document's last load or save (held): a file whose stamp moved
  // but whose text is still this one was not changed by anybody else.
  const text::Node *saved_root = nullptr;
  text::File_Info info;  // the target; its stamp is refreshed by a good write
  text::File_Error error = text::File_Error::None;
  text::Save_Report report;  // what the write did besides its result (in place, unencodable)
  // The save gave the document a new path (an untitled document's first save, Save As): a failure
  // gives the old name back, or none for an untitled document.
  bool renames = false;
  bool had_path = false;
  std::string old_path;
  text::File_Stamp old_stamp;
  bool check_disk = true;        // refuse to overwrite a file another program changed
  bool create_folder = false;    // the file was there once: a deleted folder is made again
  bool changed_on_disk = false;  // the check refused: nothing was written
  std::atomic<uint8_t> state{0};
  std::thread thread;
};
// Starts writing a snapshot of the document to its path, or queues it behind the running save.
void save_write(Document *doc, const text::Node *root);
bool save_done(const Document *doc);
// Marks the job as giving its document a new name: when it fails, the document goes back to
// `old_path` (with `had_path` false: untitled again) and the stamp it had there.
void save_renames(Save_Job *job, bool had_path, std::string_view old_path, const text::File_Stamp &old_stamp);
// Completes a finished save: the new stamp and saved root, or the failure reported; then starts a
// queued save. A file changed on disk by another program is only overwritten when the user says
// so. False when nothing was written.
bool save_finish(Document *doc);
// Waits (1 ms sleeps) until no save of the document runs, completing each; false when one failed.
bool save_wait(Document *doc);
// Saves a document with a path now and waits for the write; false when it has no path, is read-only
// or the write failed (the document stays modified).
bool save_and_wait(Document *doc);
// The save command: a path chosen for an untitled document, trailing blanks trimmed and the final
// newline added as the settings ask, then the write started or queued. False only when the user
// cancelled the choice of a path; a read-only document is left alone (true). A `path` given names
// an untitled document without asking (an existing file there is replaced).
bool save(App_Window *w, Tab *tab, std::string_view path = {});
// The save commands' entry: with "editor.formatOnSave" on for a document with a file, the language
// server formats the whole document first and the save follows its edits; otherwise (or when no
// request could be sent) `save` at once.
bool save_formatted(App_Window *w, Tab *tab);
// Another document of the window on the path a document is about to be saved under would be a
// second copy of that file, each save overwriting the other's. The user chooses: that document's
// editors close (its unsaved changes with them), or false and the save stops.
bool replace_other_copy(App_Window *w, Document *doc, const std::string &path);
// `save` and the wait for it and every save queued behind it. False when nothing was saved, a
// read-only document included (after an alert), so that a close stops.
bool save_and_wait(App_Window *w, Tab *tab);
// Waits for and completes every save of a file at or under the path, in every window.
void saves_finish_at(std::string_view path);
// Untitled text up to this size is kept by the session instead of asking at close.
constexpr int64_t SESSION_TEXT_MAX = 67108864;
// The alert "Could not save NAME" with the error's sentence about the path tried (default: the
// document's; for Unencodable the character, its line and the encoding, from the save's report).
void save_failed(const Document *doc, text::File_Error error, const text::Save_Report &report = {},
                 std::string_view tried = {});

// Reloading a document from disk. The job's `state` goes from 0 (running) to 1 (done) or 2
// (abandoned with its document); whichever side comes second frees it.
struct Reload_Job {
  const text::Node *root = nullptr;  // the document's text when the reload began, held with its storage
  text::Storage *storage = nullptr;
  uint64_t version = 0;
  std::string path;
  text::File_Stamp stamp;
  std::atomic<uint8_t> state{0};
  text::File_Info info;
  text::File_Error error = text::File_Error::None;
  bool same = false;  // the file holds the snapshot's text
  std::string text;   // the file's text when it differs
};
// Starts reading the document's file again; while a reload runs, one more is noted.
void reload_start(Document *doc);
// Adopts a finished reload: the text is replaced (one undo step, the document stays clean) only
// when nobody edited, saved or renamed the document meanwhile; an outside change the reload could
// not take is remembered in `changed_on_disk`.
void reload_finish(Document *doc);
// Completes the window's finished reloads, keeps mapped text that is about to be edited, and
// deals with mapped text that another program changed under the document (once per frame).
void reloads_poll(App_Window *w);
// At most once a second (by `now`, monotonic ns): a document whose file another program deleted
// is marked `missing` (its tab says so); one whose file is back is read again when clean.
void documents_check_files(App_Window *w, int64_t now);
// The frame's step for the files of documents that the window's project does not watch: their
// folders are watched (started and stopped as documents come and go), and a document whose file
// changed is reloaded when clean, else marked changed on disk, as the project's changes are.
void documents_watch(App_Window *w);
// Stops every watcher of `documents_watch` (the window goes).
void documents_watch_stop(App_Window *w);
constexpr int64_t FILE_CHECK_NS = 1000000000;
// Abandons a document's running reload (its document goes).
void reload_abandon(Document *doc);

// Background loads. The job's `state` goes from 0 (running) to 2 (abandoned by the tab), or to 3
// (read; the reader is making its wake) and then 1 (done): whichever side sees the other's mark
// frees the job.
struct Load_Job {
  std::string path;
  // Whether the content chooses the viewer first (the name decided nothing), and its choice: the
  // file is read as text only when that is `Text`.
  bool sniff = false;
  Editor_Kind kind = Editor_Kind::Text;
  text::Opened opened;
  std::atomic<uint8_t> state{0};
  void (*wake)(void *data) = nullptr;  // the window's wake, made once the file is read
  void *wake_data = nullptr;
};
Load_Job *load_start(std::string_view path, void (*wake)(void *data), void *wake_data, bool sniff = false);
// Frees a tab's pending load and abandons its job.
void doc_load_destroy(Pending_Load *load);
// Starts the read of a load held back until the window's first frame.
void load_start_deferred(App_Window *w, Pending_Load *load);
// Adopts the finished loads of the window: the tab is rebound to the loaded document, or closed
// when the file could not be read. Loads of tabs in front are all adopted; those of tabs behind
// others only within BEHIND_ADOPT_BUDGET_NS a frame, unless `all`, the rest in the frames that
// follow (another frame is asked for). Answers whether anything was adopted.
bool loads_poll(App_Window *w, bool all = false);
// Adopts one finished load: the document of the path (the open one, else the one read), bound to
// the tab and the tabs sharing its placeholder, or merged into a tab of the group that already
// shows it. False when the file could not be read: those tabs are closed and an alert says why.
bool load_finish(App_Window *w, Tab *tab);
// Closes the tab at `index` in favour of another tab on the same document (the group's active tab
// when that is another one, else `keep`), without moving the focus to another group. Whether
// the kept tab was found.
bool close_duplicate(App_Window *w, Split_Node *leaf, int64_t index, Tab *keep);
// How long an open waits for its file before showing the placeholder: a window on screen keeps
// drawing, one without a native window (tests, scripts) waits for the load.
constexpr int64_t OPEN_WAIT_NS = 100000000;
constexpr int64_t OPEN_POLL_NS = 200000;
// A frame's time for adopting the documents of tabs that are behind others (a hundred files
// named at start-up, a restored session of many tabs), so that the frames showing the tabs in
// front never wait on them.
constexpr int64_t BEHIND_ADOPT_BUDGET_NS = 2000000;

}
