// A window's workspace: its documents, the tabs that show them, and the layout tree of editor
// groups the tabs sit in. Everything here runs on the main thread.
//
// Ownership: a group owns its tabs, a tab keeps its document alive (the document counts its
// tabs and goes with the last), a leaf owns its group, a node owns its children.
#pragma once
#include "app/window.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "editor/doc_settings.h"
#include "text/file_info.h"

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
// Only when the document's last tab goes.
void document_free(Workspace &ws, Document *doc);
// "Untitled" without a path, else the last path element ("." for an empty path).
std::string document_name(const Document *doc);
// While the buffer's root differs from the snapshot of the last load or save.
bool document_modified(const Document *doc);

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

// Tabs.
// A zeroed tab of the workspace, not yet bound or placed.
Tab *tab_new(Workspace &ws);
void tab_bind(Tab *tab, Document *doc);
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
void leaves_walk(Split_Node *node, std::vector<Split_Node *> &out);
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
// Writes a document with a path to its file now and marks it saved; false (and nothing marked)
// when it has no path or the write failed.
bool save_and_wait(Document *doc);

}
