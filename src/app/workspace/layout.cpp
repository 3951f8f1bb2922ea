// The layout tree of editor groups and the placing, pinning and closing of tabs in a group.
#include "app/documents/open.h"
#include "app/git/commit_tab.h"

#include <algorithm>

#include "editor/selection.h"

namespace app {

namespace {

// The index of the first tab that is not pinned; the count when all are.
int64_t pinned_run(const std::vector<Tab *> &tabs) {
  // Counts on the pinned tabs forming an unbroken run at the front, which `place_tab` and
  // `set_pinned` keep up.
  auto it = std::find_if(tabs.begin(), tabs.end(), [](const Tab *t) { return !t->pinned; });
  return it - tabs.begin();
}

}

// A node with a group is a leaf; any other node must have both children, or this walk meets a null
// pointer.
Split_Node *first_leaf(Split_Node *node) {
  while (!node->group) node = node->first;
  return node;
}

// The stamp comes from a counter that only grows, so the tab focused last has the highest
// `last_use`; `close_tab` picks the next active tab by it.
void focus_step(Workspace &ws, Split_Node *leaf, int64_t index) {
  ws.active = leaf;
  leaf->group->active_tab = index;
  ws.uses++;
  leaf->group->tabs[size_t(index)]->last_use = ws.uses;
}

void place_tab(Workspace &ws, Split_Node *leaf, Tab *tab, bool preview) {
  tab->preview = preview;
  std::vector<Tab *> &tabs = leaf->group->tabs;
  if (preview) {
    // A group holds at most one preview through this function, so the first one found is the one
    // to replace.
    auto it = std::find_if(tabs.begin(), tabs.end(), [](const Tab *t) { return t->preview; });
    if (it != tabs.end()) {
      Tab *old = *it;
      // Replacing the preview would free unsaved text along with its document: such a preview
      // stays, as a regular tab, and the new one is placed beside it.
      if (old->document && old->document->tab_count == 1 && document_modified(old->document)) {
        // With `tab_count` above 1 the text lives on in another tab, so only a document's last tab
        // needs this.
        old->preview = false;
      } else {
        int64_t index = it - tabs.begin();
        *it = tab;
        // The new tab already has the slot, so the group never holds a pointer to a freed tab.
        tab_free(ws, old);
        focus_step(ws, leaf, index);
        return;
      }
    }
  }
  // Without an active tab the new one goes to the end. With three pinned tabs and the first
  // active, the place after it would be 1, and the pinned run moves it to 3.
  int64_t after_active = leaf->group->active_tab >= 0 ? leaf->group->active_tab + 1 : int64_t(tabs.size());
  int64_t index = std::max(after_active, pinned_run(tabs));
  tabs.insert(tabs.begin() + index, tab);
  focus_step(ws, leaf, index);
}

void set_pinned(Split_Node *leaf, int64_t index, bool pinned) {
  Editor_Group &g = *leaf->group;
  Tab *tab = g.tabs[size_t(index)];
  if (tab->pinned == pinned)
    return;
  // Remembered by pointer, because the erase and insert below shift the indices.
  Tab *active = g.tabs[size_t(g.active_tab)];
  g.tabs.erase(g.tabs.begin() + index);
  // Counted without the tab itself, so one place serves both ways: a newly pinned tab becomes the
  // last of the run, an unpinned one the first after it. Pinning D in A B C D, with A and B
  // pinned, gives A B D C.
  int64_t to = pinned_run(g.tabs);
  g.tabs.insert(g.tabs.begin() + to, tab);
  tab->pinned = pinned;
  // Otherwise the next preview placed in the group would replace the pinned tab.
  if (pinned)
    tab->preview = false;
  g.active_tab = std::find(g.tabs.begin(), g.tabs.end(), active) - g.tabs.begin();
}

void close_tab(Workspace &ws, Split_Node *leaf, int64_t index) {
  Editor_Group &g = *leaf->group;
  Tab *tab = g.tabs[size_t(index)];
  // Out of the group before it is freed, as `tab_free` requires.
  g.tabs.erase(g.tabs.begin() + index);
  tab_free(ws, tab);
  if (g.tabs.empty()) {
    g.active_tab = -1;
    // `remove_leaf` deletes the group, so `g` and `leaf` must not be used after it. The root leaf
    // stays, with an empty group.
    if (leaf->parent)
      remove_leaf(ws, leaf);
    return;
  }
  // The most recently used remaining tab, the first of equals.
  int64_t best = 0;
  for (size_t i = 1; i < g.tabs.size(); i++)
    if (g.tabs[i]->last_use > g.tabs[size_t(best)]->last_use)
      best = int64_t(i);
  g.active_tab = best;
}

// The leaf must have a parent, and its group must be empty: deleting the group doesn't free tabs.
void remove_leaf(Workspace &ws, Split_Node *leaf) {
  Split_Node *parent = leaf->parent;
  Split_Node *sibling = parent->first != leaf ? parent->first : parent->second;
  Split_Node *grand = parent->parent;
  // The sibling, which may be a whole subtree, is linked to the grandparent or the root before the
  // parent is deleted.
  sibling->parent = grand;
  if (!grand) {
    ws.root = sibling;
  } else if (grand->first == parent) {
    grand->first = sibling;
  } else {
    grand->second = sibling;
  }
  // The active node must be a leaf, and the sibling may be a split.
  if (ws.active == leaf)
    ws.active = first_leaf(sibling);
  delete leaf->group;
  delete leaf;
  delete parent;
}

// The node is turned into a split in place, so the pointer its parent or the root holds stays
// right. Its group moves to the new first child, and a caller's `leaf` afterwards names the split,
// not a leaf.
void split(Workspace &ws, Split_Node *leaf, Axis axis, bool clone) {
  auto *a = new Split_Node(*leaf);
  a->parent = leaf;
  auto *b = new Split_Node;
  b->parent = leaf;
  b->group = new Editor_Group;
  // A null group marks the node as a split; the first child's copy now owns the group.
  leaf->group = nullptr;
  leaf->axis = axis;
  leaf->ratio = 0.5f;
  leaf->first = a;
  leaf->second = b;
  leaf->drag = {};
  // Moved before the cloning, so that `active` names a leaf while the tab is opened.
  if (ws.active == leaf)
    ws.active = a;
  if (clone && a->group->active_tab >= 0)
    tab_clone_in(ws, b, a->group->tabs[size_t(a->group->active_tab)]);
  ws.active = b;
}

// An index outside the range from 0 to the leaf count changes no group, yet the editor still takes
// the focus. With two leaves, index 2 splits the second.
void focus_group(App_Window *w, int64_t index) {
  Workspace &ws = w->workspace;
  std::vector<Split_Node *> list = leaves(ws);
  if (index >= 0 && index < int64_t(list.size())) {
    ws.active = list[size_t(index)];
  } else if (index == int64_t(list.size())) {
    split(ws, list.back(), Axis::Columns, true);
  }
  w->focus = Focus::Editor;
}

// Climbs until the node lies on the near side of a split along `axis`, then descends into the
// other side. With A left of a stack of B over C, going right from A gives B, and going left from
// C gives A. Null at the layout's edge.
Split_Node *neighbour_leaf(Split_Node *leaf, Axis axis, bool after) {
  Split_Node *node = leaf;
  while (node && node->parent) {
    Split_Node *parent = node->parent;
    if (parent->axis == axis && node == (after ? parent->first : parent->second)) {
      // Down the other side to the leaf at the shared edge: the near child of every split of the
      // same axis, the first of the others.
      Split_Node *n = after ? parent->second : parent->first;
      while (!n->group) n = n->axis == axis && !after ? n->second : n->first;
      return n;
    }
    node = parent;
  }
  return nullptr;
}

// Recurses into the first child and loops on the second, which yields the leaves in layout order;
// a null node adds none.
void leaves_walk(Split_Node *node, std::vector<Split_Node *> &out) {
  while (node) {
    if (node->group) {
      out.push_back(node);
      return;
    }
    leaves_walk(node->first, out);
    node = node->second;
  }
}

std::vector<Split_Node *> leaves(const Workspace &ws) {
  std::vector<Split_Node *> out;
  leaves_walk(ws.root, out);
  return out;
}

// Tabs shown by a viewer or as a commit are opened again from `viewer_path`, as their content
// isn't the document's text.
Tab *tab_clone_in(Workspace &ws, Split_Node *leaf, Tab *source) {
  switch (source->viewer) {
  case Viewer::Hex:
  case Viewer::Certificate:
  case Viewer::Archive:
  case Viewer::Image:
  case Viewer::Video: return open_viewer_in(ws, leaf, source->viewer, source->viewer_path, false);
  case Viewer::Commit: return open_commit_in(ws, leaf, source->viewer_path, false);
  default: break;
  }
  // Text, diff and loading tabs: a text tab on the same document, at the same place.
  Tab *tab = open_in(ws, leaf, source->document, false);
  // Only the primary selection is carried over; additional cursors are not.
  const editor::Selection &s = source->editor.selections[size_t(source->editor.primary)];
  editor::select_range(tab->editor, s.anchor, s.head);
  tab->view.scroll = source->view.scroll;
  tab->view.scroll_x = source->view.scroll_x;
  return tab;
}

// `leaf` must lie outside the subtree, whose nodes are all deleted.
void layout_carry_free(Workspace &ws, Split_Node *node, Split_Node *leaf) {
  if (!node)
    return;
  if (node->group) {
    for (Tab *tab : node->group->tabs) {
      // Cloned before the original is freed, so a text document keeps a tab throughout and unsaved
      // text isn't lost with it.
      tab_clone_in(ws, leaf, tab);
      tab_free(ws, tab);
    }
    delete node->group;
  }
  layout_carry_free(ws, node->first, leaf);
  layout_carry_free(ws, node->second, leaf);
  delete node;
}

// Leaves the workspace's root and active pointers as they are; resetting them is up to the caller.
void destroy_layout(Workspace &ws, Split_Node *node) {
  if (!node)
    return;
  if (node->group) {
    for (Tab *tab : node->group->tabs) tab_free(ws, tab);
    delete node->group;
  }
  destroy_layout(ws, node->first);
  destroy_layout(ws, node->second);
  delete node;
}

// A pointer at 350 in a node from 100 with length 500 gives 0.5; at 120 it gives 0.04, raised to
// 0.1. A node without length gets an even split instead of a division by zero.
float divider_ratio(float pointer, float start, float length) {
  float r = length > 0 ? (pointer - start) / length : 0.5f;
  return std::clamp(r, RATIO_MIN, RATIO_MAX);
}

}
