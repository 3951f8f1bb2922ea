// The workspace model without a window: documents, tab placement in groups, the layout tree,
// tabs on one document following each other's edits, and per-document settings.
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

#include "config/layers.h"
#include "editor/editor.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "syntax/languages.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

// Runs the workspace functions on a plain App_Window value that no window is ever opened for. Each
// test begins with workspace_init and ends with workspace_destroy. The helpers take a document
// through the same path: it is made, bound to a tab, and the tab is placed in a leaf, after which
// row() turns the group into a string to compare. Derived fixtures add a folder on disk for
// settings, saves and loads. Documents go away with their last tab, so tests that make one without
// a tab put it in one before they end.
struct Workspace_Fixture : ::testing::Test {
  app::App_Window w;
  // Refers into w, so it has to be declared after it.
  app::Workspace &ws = w.workspace;
  void SetUp() override { app::workspace_init(ws); }
  void TearDown() override { app::workspace_destroy(ws); }

  app::Split_Node *leaf() { return ws.active; }
  // Null means the active leaf. Only leaves have a group, so passing a node that has been split
  // would dereference null.
  app::Editor_Group &group(app::Split_Node *l = nullptr) { return *(l ? l : ws.active)->group; }
  // A tab on a new untitled document named by its text, placed in the active leaf.
  app::Tab *open(const char *name, bool preview = false, app::Split_Node *at = nullptr) {
    // The name doubles as the document's whole text, so open("") gives an empty untitled document.
    // Placing the tab also makes it the group's active one, which the star in row() relies on.
    app::Tab *tab = app::tab_new(ws);
    app::tab_bind(tab, app::document_new(ws, name));
    app::place_tab(ws, at ? at : ws.active, tab, preview);
    return tab;
  }
  static std::string text_of(const app::Tab *t) { return text::to_string(t->document->buffer->root); }
  // The tabs of a group by their texts, the active one starred.
  std::string row(app::Split_Node *l = nullptr) {
    // Three tabs R, d and c with the second active give "R d* c". Edits to a document show up here
    // too, since the text is read from its buffer on each call.
    app::Editor_Group &g = group(l);
    std::string out;
    for (size_t i = 0; i < g.tabs.size(); i++) {
      if (!out.empty())
        out += ' ';
      out += text_of(g.tabs[i]);
      if (int64_t(i) == g.active_tab)
        out += '*';
    }
    return out;
  }
  // Searches the whole workspace, but the index counts within the tab's own group. Callers that
  // pair it with leaf() need the tab to be in the active group.
  int64_t index_of(const app::Tab *t) { return app::tab_location(ws, t).index; }
  // A second tab on a tab's document, in the same group.
  app::Tab *also(app::Tab *t) {
    // Raises the document's tab_count by one, so closing either tab leaves the document alive.
    app::Tab *other = app::tab_new(ws);
    app::tab_bind(other, t->document);
    app::place_tab(ws, ws.active, other, false);
    return other;
  }
};

using Tabs = Workspace_Fixture;

// A file is marked when its text has changed since it was read, even if it is now empty. Untitled
// text is marked only if it was changed and is not empty, so text given at creation leaves the
// mark off.
TEST_F(Tabs, TheModifiedMarkShowsUnsavedWorkOfFilesAndUntitledText) {
  struct Case {
    const char *what;
    bool file;
    const char *initial;
    const char *typed;  // replaces the whole text; null: nothing typed
    bool mark;
  } cases[] = {
      {"an empty untitled tab", false, "", nullptr, false},
      {"untitled with typed text", false, "", "hello", true},
      {"untitled typed and emptied again", false, "", "", false},
      {"untitled opened with text", false, "given", nullptr, false},
      {"a file as read", true, "text", nullptr, false},
      {"a file edited", true, "text", "texts", true},
      {"a file emptied", true, "text", "", true},
  };
  for (const Case &c : cases) {
    app::Tab *tab = open(c.initial);
    if (c.file) {
      // Only the fields are set and nothing is read from disk: the rule under test looks at the
      // document, not at the file.
      tab->document->has_path = true;
      tab->document->path = "/tmp/file.txt";
    }
    if (c.typed) {
      // The detour through "x" makes a real edit even when the wanted text equals the initial one.
      // In the case typed and emptied again, the buffer goes from "" to "x" to "".
      text::replace(tab->document->buffer, 0, text::length(tab->document->buffer), "x");
      text::replace(tab->document->buffer, 0, text::length(tab->document->buffer), c.typed);
    }
    EXPECT_EQ(app::tab_modified(tab), c.mark) << c.what;
  }
  app::Tab *viewer = app::tab_new(ws);
  app::place_tab(ws, ws.active, viewer, false);
  EXPECT_FALSE(app::tab_modified(viewer)) << "a tab without a document";
}

TEST_F(Tabs, FilePanelsStartInTheFilesFolderElseTheWindowsElseHome) {
  const char *home = std::getenv("HOME");
  // Copied into a string because setenv may invalidate the pointer getenv returned. HOME belongs
  // to the whole process, so it is put back at the end, or unset if it was not set before.
  std::string kept = home ? home : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(app::panel_folder(&w), "/home/someone") << "no tab, no folder";
  app::Tab *untitled = open("");
  EXPECT_EQ(app::panel_folder(&w), "/home/someone");
  w.folder = "/work/project";
  EXPECT_EQ(app::panel_folder(&w), "/work/project") << "an untitled tab: the window's folder";
  app::Tab *file = open("text");
  file->document->has_path = true;
  file->document->path = "/elsewhere/notes/a.txt";
  EXPECT_EQ(app::panel_folder(&w), "/elsewhere/notes") << "the active tab's file";
  // The file's tab is still the active one here, so the answer shows that the tab passed in takes
  // precedence over it.
  EXPECT_EQ(app::panel_folder(&w, untitled), "/work/project") << "the tab asked about";
  w.folder.clear();
  if (home)
    setenv("HOME", kept.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(Tabs, PreviewsReplaceEachOtherAndRegularTabsGoAfterTheActiveOne) {
  // A group holds at most one preview: b takes the place of a, and c that of b. R is regular and
  // stays.
  open("R");
  open("a", true);
  open("b", true);
  open("c", true);
  EXPECT_EQ(row(), "R c*") << "three previews in a row leave the last one";
  app::Tab *first = group().tabs[0];
  app::set_pinned(leaf(), 0, false);  // no change: R is not pinned
  // Focus R, then a regular tab lands right after it.
  group().active_tab = 0;
  open("d");
  EXPECT_EQ(row(), "R d* c");
  EXPECT_EQ(group().tabs[0], first);
}

TEST_F(Tabs, ReplacingAPreviewNeverFreesUnsavedText) {
  app::Tab *p = open("draft", true);
  // The edit makes this preview the only holder of unsaved text, so opening the next preview has
  // to keep it and turn it into a regular tab.
  text::replace(p->document->buffer, 0, 0, "edited ");
  ASSERT_TRUE(app::document_modified(p->document));
  open("next", true);
  EXPECT_EQ(row(), "edited draft next*") << "the modified preview stays, as a regular tab";
  EXPECT_FALSE(p->preview);
  EXPECT_TRUE(group().tabs[1]->preview);
  // With a second tab on it the document survives the replacement, so that preview may go.
  app::Tab *q = open("shared", true);  // replaces "next"
  app::Tab *other = app::tab_new(ws);
  app::tab_bind(other, q->document);
  app::place_tab(ws, leaf(), other, false);
  // The document is now modified and shown by both q and other. Its count of 2 means closing q
  // loses nothing, so the next preview replaces q and leaves the count at 1.
  text::replace(q->document->buffer, 0, 0, "x");
  open("last", true);
  EXPECT_EQ(row(), "edited draft last* xshared") << "the shared document's preview was replaced";
  EXPECT_EQ(other->document->tab_count, 1);
}

TEST_F(Tabs, NewTabsNeverGoInsideThePinnedRun) {
  app::Tab *p1 = open("P1");
  app::Tab *p2 = open("P2");
  open("A");
  open("B");
  app::set_pinned(leaf(), index_of(p1), true);
  app::set_pinned(leaf(), index_of(p2), true);
  group().active_tab = 2;  // A
  open("N");
  EXPECT_EQ(row(), "P1 P2 A N* B");
  group().active_tab = 0;  // P1: the next tab still goes after the pinned run
  // Right after P1 would be index 1, between the two pinned tabs. The place moves on to index 2,
  // the first one past the run.
  open("M");
  EXPECT_EQ(row(), "P1 P2 M* A N B");
}

TEST_F(Tabs, PinningMovesToTheEndOfThePinnedRunAndUnpinningJustAfterIt) {
  app::Tab *p1 = open("P1");
  app::Tab *p2 = open("P2");
  open("A");
  app::Tab *b = open("B");
  app::set_pinned(leaf(), 0, true);
  app::set_pinned(leaf(), 1, true);
  int64_t uses = ws.uses;
  // B is the active tab at index 3. The pinned run covers 0 and 1, so B moves to 2 and active_tab
  // must change from 3 to 2 with it.
  app::set_pinned(leaf(), index_of(b), true);
  EXPECT_EQ(row(), "P1 P2 B* A") << "the active tab is followed to its new place";
  // With P1 unpinned the run is P2 and B, so P1 lands at index 2, ahead of A. Pinning P2 next
  // changes nothing, because it is pinned already.
  app::set_pinned(leaf(), index_of(p1), false);
  EXPECT_EQ(row(), "P2 B* P1 A");
  app::set_pinned(leaf(), index_of(p2), true);
  EXPECT_EQ(row(), "P2 B* P1 A");
  EXPECT_EQ(ws.uses, uses) << "pinning is not a use";
  app::Tab *pre = open("V", true);
  app::set_pinned(leaf(), index_of(pre), true);
  EXPECT_FALSE(pre->preview) << "pinning ends the preview";
}

TEST_F(Tabs, ClosingTheActiveTabActivatesTheMostRecentlyUsedOne) {
  open("a");
  app::Tab *b = open("b");
  open("c");
  open("d");
  // Use b, then d: closing d goes back to b, not to its neighbour c.
  group().active_tab = index_of(b);
  // The use marks are set by hand, since writing active_tab directly records no use. A higher
  // number means used later: d gets the highest and b the one before it, which puts b ahead of c
  // once d is closed.
  b->last_use = ++ws.uses;
  group().active_tab = 3;
  group().tabs[3]->last_use = ++ws.uses;
  app::close_tab(ws, leaf(), 3);
  EXPECT_EQ(row(), "a b* c");
  // Index 0 is closed three times because the rest move down: a, then b, then c. The last one
  // leaves the group empty, and active_tab becomes -1.
  app::close_tab(ws, leaf(), 0);
  app::close_tab(ws, leaf(), 0);
  app::close_tab(ws, leaf(), 0);
  EXPECT_EQ(group().active_tab, -1);
  EXPECT_EQ(ws.root, ws.active) << "the root leaf keeps its empty group";
  EXPECT_TRUE(ws.documents.empty()) << "each document went with its last tab";
}

using Layout = Workspace_Fixture;

TEST_F(Layout, SplittingAndClosingGroups) {
  app::Split_Node *root = ws.root;
  // Splitting turns the node itself into an inner node and moves its group into a child. The
  // pointer stays valid, but the groups must now be reached through first and second.
  app::split(ws, root, app::Axis::Columns, false);
  ASSERT_FALSE(root->group);
  EXPECT_EQ(ws.active, root->second) << "an empty group is made and focused";
  EXPECT_EQ(group().active_tab, -1);
  EXPECT_EQ(root->ratio, 0.5f);
  // Split the right group into rows, then close the only tab of the left one: the right subtree
  // takes the whole area and focus goes to its first leaf.
  app::Tab *left = open("L", false, root->first);
  app::Split_Node *right = root->second;
  open("R1", false, right);
  // With the last argument true the new group gets a clone of the active tab instead of staying
  // empty. The clone is a second tab on the same document, hence the count of 2.
  app::split(ws, right, app::Axis::Rows, true);
  EXPECT_EQ(row(), "R1*") << "the clone shows the same document";
  EXPECT_EQ(group().tabs[0]->document->tab_count, 2);
  app::Tab_Location at = app::tab_location(ws, left);
  // Focus is put on the group about to vanish, because closing its only tab then has to find a new
  // active leaf as well.
  ws.active = at.leaf;
  app::close_tab(ws, at.leaf, at.index);
  // The emptied leaf and its parent leave the tree and the sibling subtree moves up. As the new
  // root it must have no parent, and its two leaves are the ones counted below.
  EXPECT_EQ(ws.root, right);
  EXPECT_EQ(right->parent, nullptr);
  EXPECT_EQ(ws.active, right->first);
  EXPECT_EQ(app::leaves(ws).size(), 2u);
}

TEST_F(Layout, FocusingGroupsByNumber) {
  open("a");
  // Groups are numbered from 0, so with one group the number 1 is one past the last and makes a
  // new one. Number 2 does the same again, giving three.
  app::focus_group(&w, 1);
  ASSERT_EQ(app::leaves(ws).size(), 2u) << "one past the last splits it";
  EXPECT_EQ(row(), "a*") << "and clones its active tab";
  app::focus_group(&w, 2);
  app::focus_group(&w, 0);
  EXPECT_EQ(ws.active, app::leaves(ws)[0]);
  // With three groups, one past the last is 3. Number 4 is beyond that, so neither the number of
  // groups nor the active one changes.
  app::focus_group(&w, 4);
  EXPECT_EQ(app::leaves(ws).size(), 3u) << "further than one past changes nothing";
  EXPECT_EQ(ws.active, app::leaves(ws)[0]);
  EXPECT_EQ(w.focus, app::Focus::Editor);
}

TEST_F(Layout, DividerRatiosAreClamped) {
  // The ratio is (pointer - start) / length, held between 0.1 and 0.9. For 300 with start 100 and
  // length 400 it is 200 / 400 = 0.5; for 600 it is 1.25, cut to 0.9.
  struct Case {
    float pointer, start, length, ratio;
  } cases[] = {{50, 0, 100, 0.5f},    {0, 0, 100, 0.1f},   {5, 0, 100, 0.1f},    {99, 0, 100, 0.9f},
               {300, 100, 400, 0.5f}, {-20, 0, 100, 0.1f}, {600, 100, 400, 0.9f}};
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(app::divider_ratio(c.pointer, c.start, c.length), c.ratio) << c.pointer << " in " << c.length;
}

// Checks the tree's shape and the tab and document counts; the failure names what broke.
std::string check_tree(const app::Workspace &ws) {
  // An empty string means the tree is sound. Findings are appended instead of returned at once, so
  // one failure can name several broken rules.
  std::string bad;
  bool active_found = false;
  int64_t nonempty_or_root = 0;
  // A std::function, because the lambda calls itself by name for the children. Each call is told
  // which parent the node should have, and the root is called with null.
  std::function<void(const app::Split_Node *, const app::Split_Node *)> walk = [&](const app::Split_Node *n,
                                                                                   const app::Split_Node *parent) {
    if (n->parent != parent)
      bad += "wrong parent; ";
    if (n->group) {
      if (n->first || n->second)
        bad += "leaf with children; ";
      // Looked at only for nodes with a group, so an active pointer left on an inner node or on a
      // removed one is reported at the end.
      if (n == ws.active)
        active_found = true;
      const app::Editor_Group &g = *n->group;
      // The two must agree both ways: an empty group has -1, and a group with tabs has a real
      // index.
      if (g.tabs.empty() != (g.active_tab == -1))
        bad += "active index; ";
      if (g.active_tab >= int64_t(g.tabs.size()))
        bad += "active past the end; ";
      // Turns false at the first regular tab and stays so. The order pinned, pinned, regular
      // passes; pinned, regular, pinned is reported.
      bool pinned_run = true;
      for (const app::Tab *t : g.tabs) {
        if (t->pinned && !pinned_run)
          bad += "pinned tab after a regular one; ";
        if (!t->pinned)
          pinned_run = false;
      }
      nonempty_or_root++;
    } else {
      if (!n->first || !n->second)
        bad += "inner node without two children; ";
      else {
        walk(n->first, n);
        walk(n->second, n);
      }
    }
  };
  walk(ws.root, nullptr);
  if (!active_found)
    bad += "active is not a leaf of the tree; ";
  // Counts the tabs on each document by walking the groups, to compare with the tab_count the
  // documents keep. Every tab must have a document, because the key is dereferenced below; the
  // random test makes no viewer tabs.
  std::map<const app::Document *, int64_t> counts;
  for (app::Split_Node *l : app::leaves(ws))
    for (const app::Tab *t : l->group->tabs) counts[t->document]++;
  for (auto [doc, n] : counts)
    if (doc->tab_count != n)
      bad += "tab count; ";
  // A document no tab shows is absent from the counts, so the comparison above cannot notice it.
  for (const app::Document *doc : ws.documents)
    if (!counts.count(doc))
      bad += "document without a tab; ";
  return bad;
}

TEST_F(Layout, SeededRandomSplitsMovesAndClosesKeepTheTreeWellFormed) {
  // The seed is fixed and numbers are taken by remainder instead of through a library
  // distribution, so a failing step number can be reached again by running the test once more.
  std::mt19937_64 rng(20261217);
  // Gives 0 to n - 1. n must be above zero, which holds for the tab picks because an empty group
  // goes into the first branch below.
  auto pick = [&](int64_t n) { return int64_t(rng() % uint64_t(n)); };
  for (int step = 0; step < 4000; step++) {
    std::vector<app::Split_Node *> ls = app::leaves(ws);
    app::Split_Node *l = ls[size_t(pick(int64_t(ls.size())))];
    app::Editor_Group &g = *l->group;
    int op = int(pick(9));
    // An empty group always gets a tab, whatever the operation. Closing is the last branch and
    // also takes what the others decline: a split at 12 groups or more, and operation 6 on steps
    // that are not a multiple of 50.
    if (op <= 1 || g.tabs.empty()) {
      app::Tab *t = app::tab_new(ws);
      // About half the time the first document is shared instead of a new one being made, so that
      // counts above one come up.
      app::Document *doc = ws.documents.empty() || pick(2) ? app::document_new(ws, "d") : ws.documents[0];
      app::tab_bind(t, doc);
      // A third of the new tabs get an edited document, so that replacing previews meets unsaved
      // text as well.
      if (pick(3) == 0)
        text::replace(doc->buffer, 0, 0, "m");
      app::place_tab(ws, l, t, pick(2));
    } else if (op == 2 && ls.size() < 12) {
      app::split(ws, l, pick(2) ? app::Axis::Rows : app::Axis::Columns, pick(2));
    } else if (op == 3) {
      app::set_pinned(l, pick(int64_t(g.tabs.size())), pick(2));
    } else if (op == 4) {
      // Move a tab to another group: clone it there and close it here.
      app::Split_Node *to = ls[size_t(pick(int64_t(ls.size())))];
      int64_t i = pick(int64_t(g.tabs.size()));
      if (to != l) {
        // The clone comes first: if this is the document's only tab, closing it first would take
        // the document away. The index stays right because the clone goes into another group.
        app::tab_clone_in(ws, to, g.tabs[size_t(i)]);
        app::close_tab(ws, l, i);
      }
    } else if (op == 5) {
      // The range runs to one more than the group count, so it covers existing groups, the number
      // that splits the last one, and one too far that must do nothing.
      app::focus_group(&w, pick(int64_t(ls.size()) + 2));
    } else if (op == 6 && step % 50 == 0) {
      app::Split_Node *target = app::leaves(ws)[0];
      if (ws.root != target && target->parent) {
        // Carry the sibling subtree of the first leaf into it.
        app::Split_Node *parent = target->parent;
        // The steps from here take the parent out by hand: the first leaf moves into the parent's
        // place under the grandparent, or becomes the root, and the sibling subtree is left
        // detached.
        app::Split_Node *other = parent->first == target ? parent->second : parent->first;
        app::Split_Node *grand = parent->parent;
        target->parent = grand;
        if (!grand)
          ws.root = target;
        else if (grand->first == parent)
          grand->first = target;
        else
          grand->second = target;
        // Both children outlive the parent, so it lets go of them before it is deleted.
        parent->first = parent->second = nullptr;
        delete parent;
        std::vector<app::Split_Node *> gone;
        // The subtree no longer hangs from the root, so app::leaves would miss it. If the active
        // leaf is in it, focus has to move to the target before the subtree is freed, or ws.active
        // would point at freed memory.
        app::leaves_walk(other, gone);
        for (app::Split_Node *x : gone)
          if (x == ws.active)
            ws.active = target;
        other->parent = nullptr;
        app::layout_carry_free(ws, other, target);
      }
    } else {
      // Read before the close, since closing the last tab can free the group g refers to. After
      // that l is only compared as an address and not followed.
      bool last = g.tabs.size() == 1;
      app::close_tab(ws, l, pick(int64_t(g.tabs.size())));
      std::vector<app::Split_Node *> now = app::leaves(ws);
      bool listed = std::find(now.begin(), now.end(), l) != now.end();
      ASSERT_EQ(listed, !last || l == ws.root) << "an emptied group other than the root's goes, step " << step;
    }
    std::string bad = check_tree(ws);
    ASSERT_EQ(bad, "") << "after step " << step << " (operation " << op << ")";
    for (app::Split_Node *x : app::leaves(ws)) {
      // Checked apart from check_tree: placing, cloning, pinning and carrying tabs must never
      // leave two previews in one group.
      int64_t previews = 0;
      for (const app::Tab *t : x->group->tabs) previews += t->preview;
      ASSERT_LE(previews, 1) << "after step " << step;
    }
  }
}

using Following = Workspace_Fixture;

TEST_F(Following, TwoTabsOnOneDocumentFollowEachOthersEdits) {
  app::Tab *a = open("0123456789");
  app::Tab *b = also(a);
  // b: a cursor exactly at the typing place and one after it.
  std::vector<editor::Selection> sel = {{2, 2}, {6, 6}};
  editor::set_selections(b->editor, sel, 0);
  // Typing two characters at 2 shifts the later folds to {5, 6} and {9, 11}. The deletion of [4,
  // 10) then covers the first and cuts into the second, so only {0, 1} is left.
  b->view.folds = {{0, 1}, {3, 4}, {7, 9}};
  editor::set_single(a->editor, 2, 2);
  editor::type_text(a->editor, "ab");
  EXPECT_EQ(text_of(a), "01ab23456789");
  ASSERT_EQ(b->editor.selections.size(), 2u);
  EXPECT_EQ(b->editor.selections[0].head, 2) << "a cursor at the typing place stays before the new text";
  EXPECT_EQ(b->editor.selections[1].head, 8) << "a cursor after it moves by the typed length";
  ASSERT_EQ(b->view.folds.size(), 3u);
  EXPECT_EQ(b->view.folds[1].start, 5);
  // Deleting [4, 10) in a: b's cursor inside goes to the deletion's start; the fold inside and the
  // one it reaches into are dropped, the one before stays.
  editor::replace_ranges(a->editor, {{4, 10, ""}}, nullptr, 0);
  EXPECT_EQ(text_of(a), "01ab89");
  EXPECT_EQ(b->editor.selections[1].head, 4);
  ASSERT_EQ(b->view.folds.size(), 1u);
  EXPECT_EQ(b->view.folds[0].start, 0);
}

TEST_F(Following, FoldsTouchedAtAnEdgeDisappearAndLaterOnesMove) {
  app::Tab *t = open("aaaaaaaaaaaaaaaaaaaa");
  // A fold goes when the replaced range touches it, ends included, so with a fold of 5 to 8 even
  // an insertion at 5 or 8 removes it. Otherwise it moves by the change in length if it lies after
  // the edit: replacing [0, 4) by two characters shifts 5 by -2 to 3.
  struct Case {
    int64_t start, end;  // a replacement of [start, end) by "xy"
    int64_t fold_start, fold_end;
    bool kept;
    int64_t moved_start;
  } cases[] = {
      {5, 5, 5, 8, false, 0}, {8, 8, 5, 8, false, 0}, {4, 5, 5, 8, false, 0}, {9, 9, 5, 8, true, 5},
      {2, 3, 5, 8, true, 6},  {0, 4, 5, 8, true, 3},  {6, 7, 5, 8, false, 0}, {2, 2, 5, 8, true, 7},
  };
  for (const Case &c : cases) {
    t->view.folds = {{c.fold_start, c.fold_end}};
    text::Buffer *buf = t->document->buffer;
    text::replace(buf, c.start, c.end, "xy");
    ASSERT_EQ(t->view.folds.size(), c.kept ? 1u : 0u) << c.start << ".." << c.end;
    if (c.kept) {
      EXPECT_EQ(t->view.folds[0].start, c.moved_start) << c.start << ".." << c.end;
    }
    // Puts the 20 characters back, so that every case's offsets count from the same text. This
    // edit may disturb the fold, which is set anew at the start of the next pass.
    text::replace(buf, 0, text::length(buf), "aaaaaaaaaaaaaaaaaaaa");
  }
}

TEST_F(Following, ClosingOneTabLeavesTheOtherOnTheBufferAlone) {
  app::Tab *a = open("text");
  app::Tab *b = also(a);
  app::Document *doc = a->document;
  app::close_tab(ws, leaf(), index_of(a));
  EXPECT_EQ(doc->tab_count, 1);
  // Both the tab and its editor can be registered as listeners. Either one left behind would be
  // called on the next edit after the tab is gone. The pointer a is used here only for its
  // address.
  for (const auto &l : doc->buffer->listeners) {
    EXPECT_TRUE(l.data != a && l.data != &a->editor) << "the closed tab is off the listener list";
  }
  text::replace(doc->buffer, 0, 0, ">");
  EXPECT_EQ(b->editor.selections[0].head, 0);
  // Rebinding keeps the tab pinned and in place.
  open("other");
  app::set_pinned(leaf(), index_of(b), true);
  app::Document *fresh = app::document_new(ws, "fresh");
  // Swaps the document under the tab without closing it. b was the old document's last tab, so
  // that document leaves the workspace, and doc may only be compared as a pointer afterwards.
  app::tab_rebind(b, fresh);
  EXPECT_EQ(index_of(b), 0);
  EXPECT_TRUE(b->pinned);
  EXPECT_EQ(b->document, fresh);
  EXPECT_EQ(fresh->tab_count, 1);
  EXPECT_EQ(std::find(ws.documents.begin(), ws.documents.end(), doc), ws.documents.end())
      << "the old document went with its last tab";
}

TEST_F(Following, DocumentsAreNumberedNamedAndOpened) {
  // The counter is not reset for each workspace, so the test compares with its value beforehand
  // instead of a fixed number.
  int64_t before = app::documents_made.load();
  app::Document *u = app::document_new(ws, "");
  EXPECT_EQ(u->number, before + 1);
  EXPECT_EQ(app::document_name(u), "Untitled");
  EXPECT_FALSE(app::document_modified(u));
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("orvex-ws-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A path with no file still gives an unmodified document that has its path. A folder, below,
  // gives no document but an error.
  app::Document_Opened missing = app::document_open(ws, (dir / "new.txt").string());
  ASSERT_TRUE(missing.document);
  EXPECT_TRUE(missing.document->has_path);
  EXPECT_FALSE(app::document_modified(missing.document));
  EXPECT_EQ(app::document_name(missing.document), "new.txt");
  app::Document_Opened folder = app::document_open(ws, dir.string());
  EXPECT_FALSE(folder.document);
  EXPECT_EQ(folder.error, text::File_Error::Is_Directory);
  // Documents without a tab yet: bind them so that the workspace frees them.
  for (app::Document *d : {u, missing.document}) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, d);
    app::place_tab(ws, leaf(), t, false);
  }
  fs::remove_all(dir);
}

TEST_F(Following, NewlineOfTheFirstLine) {
  // Only the first line break counts: "a\r\nb\n" gives "\r\n" although a plain one follows. Text
  // without a break gets "\n".
  struct Case {
    const char *text, *newline;
  } cases[] = {{"a\r\nb\n", "\r\n"}, {"a\nb\r\n", "\n"}, {"\r\n", "\r\n"}, {"\n", "\n"}, {"abc", "\n"}, {"", "\n"}};
  for (const Case &c : cases) EXPECT_EQ(open(c.text)->editor.newline, c.newline) << c.text;
}

// Per-document settings.

struct Settings_Fixture : Workspace_Fixture {
  fs::path dir;
  void SetUp() override {
    Workspace_Fixture::SetUp();
    config::load_defaults();
    dir = fs::temp_directory_path() / ("orvex-docset-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    Workspace_Fixture::TearDown();
    fs::remove_all(dir);
  }
  static void write(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the caller opens it.
    std::ofstream(p) << text;
  }
};

using Doc_Settings = Settings_Fixture;

TEST_F(Doc_Settings, IndentationDetectionAndItsTieOrder) {
  // Sizes come from the change in indentation between neighbouring lines. The first text goes 0,
  // 2, 4, 2, 0: four steps of 2. A size of 0 with found set means the style is known but no width,
  // as for tabs or for a single step of 10.
  struct Case {
    const char *text;
    bool found, spaces;
    int64_t size;
  } cases[] = {
      {"a\n  b\n    c\n  d\ne\n", true, true, 2},       // four steps of 2
      {"a\n  b\na\n    c\na\n", true, true, 2},         // two steps of 2, two of 4: 2 wins the tie
      {"a\n    b\na\n    c\na\n  d\n", true, true, 4},  // four of 4 beat two of 2
      {"a\n   b\na\n", true, true, 3},
      {"a\n\tb\n\tc\n", true, false, 0},       // tabs
      {"\ta\n  b\n", true, false, 0},          // equal counts: tabs
      {"a\nb\n", false, false, 0},             // nothing indented
      {"a\n  b\n  \n    c\n", true, true, 2},  // a blank line keeps the previous indent
      {"a\n          b\n", true, true, 0},     // a step of 10 is not counted
  };
  for (const Case &c : cases) {
    text::Buffer *b = text::buffer_from_string(c.text);
    app::Detected_Indent d = app::detect_indentation(b->root);
    EXPECT_EQ(d.found, c.found) << c.text;
    EXPECT_EQ(d.spaces, c.spaces) << c.text;
    EXPECT_EQ(d.size, c.size) << c.text;
    text::buffer_destroy(b);
  }
}

TEST_F(Doc_Settings, DetectionReadsAtMostItsBound) {
  // Tab-indented lines past line 10,000 and past byte 256 of a line are never seen.
  std::string text;
  for (int i = 0; i < 10000; i++) text += i % 2 ? "  x\n" : "x\n";
  // The 50,000 tab lines far outnumber the 5,000 indented by spaces before them, so reading past
  // the bound would turn the answer to tabs.
  for (int i = 0; i < 50000; i++) text += "\tx\n";
  text::Buffer *b = text::buffer_from_string(text);
  app::Detected_Indent d = app::detect_indentation(b->root);
  EXPECT_TRUE(d.spaces);
  EXPECT_EQ(d.size, 2);
  text::buffer_destroy(b);
  std::string wide = std::string(256, ' ') + "\tx\n" + std::string(300, ' ') + "y\n";
  b = text::buffer_from_string(wide);
  d = app::detect_indentation(b->root);
  EXPECT_FALSE(d.found) << "lines blank for their first 256 bytes are ignored";
  text::buffer_destroy(b);
}

TEST_F(Doc_Settings, LayersDetectionAndEditorconfigInOrder) {
  config::Settings_Layer user = config::load(R"({"editor.tabSize": 3, "editor.rulers": [80, 120],
    "editor.autoClosingBrackets": "never", "editor.wordWrap": "on", "[python]": {"editor.tabSize": 6}})");
  // The workspace keeps a pointer to this local, so assigning to user further down changes the
  // settings without installing it again. It has to be cleared before the test returns, as the
  // fixture's teardown runs after user is gone.
  ws.layers[0] = &user;
  app::Document *plain = app::document_new(ws, "a\n\tb\n");
  editor::Doc_Settings s = app::document_settings(ws, plain);
  EXPECT_EQ(s.tab_size, 3) << "tabs detected: the layers' tab size stays";
  EXPECT_FALSE(s.insert_spaces);
  EXPECT_FALSE(s.auto_close);
  EXPECT_TRUE(s.word_wrap);
  // The rulers are a fixed array of eight; the places the setting does not fill are zero.
  EXPECT_EQ(s.rulers, (std::array<int64_t, 8>{80, 120, 0, 0, 0, 0, 0, 0}));
  // Plain text has no comment tokens, so toggling a comment leaves it alone.
  EXPECT_EQ(s.line_comment, "");
  EXPECT_EQ(s.block_comment_start, "");
  EXPECT_EQ(s.block_comment_end, "");
  EXPECT_TRUE(plain->indent_detected_once);

  // The detection's answer is kept: later edits do not change it.
  text::replace(plain->buffer, 0, text::length(plain->buffer), "a\n  b\n");
  // The new text alone would be detected as spaces of 2. The answer is still tabs, since it was
  // settled on the first call.
  EXPECT_FALSE(app::document_settings(ws, plain).insert_spaces);

  app::Document *py = app::document_new(ws, "x\n");
  py->language = syntax::language_by_id("python");
  ASSERT_TRUE(py->language);
  s = app::document_settings(ws, py);
  EXPECT_EQ(s.tab_size, 6) << "the language block";
  EXPECT_EQ(s.line_comment, "#");
  EXPECT_EQ(s.block_comment_start, "") << "a language without block comments has empty tokens";

  // .editorconfig: the document's folder sets spaces of 2; the parent is the root and sets 8; a
  // folder above it would set tabs but is never read.
  write(dir / ".editorconfig", "[*]\nindent_style = tab\n");
  // The odd capitals check that the key and its value are read without regard to case. Were root
  // missed, the search would go on to the folder above.
  write(dir / "p/.editorconfig", "ROOT = True\n[*]\nindent_size = 8\n");
  write(dir / "p/q/.editorconfig", "[*]\nindent_style = space\nindent_size = 2\n[*.md]\nindent_size = 5\n");
  write(dir / "p/q/f.txt", "\tx\n");
  app::Document_Opened f = app::document_open(ws, (dir / "p/q/f.txt").string());
  ASSERT_TRUE(f.document);
  s = app::document_settings(ws, f.document);
  EXPECT_TRUE(s.insert_spaces) << ".editorconfig comes after the detected tabs";
  EXPECT_EQ(s.tab_size, 2);
  write(dir / "p/q/r/.editorconfig", "[*]\nindent_style = tab\ntab_width = 8\n");
  write(dir / "p/q/r/g.md", "");
  app::Document_Opened g = app::document_open(ws, (dir / "p/q/r/g.md").string());
  s = app::document_settings(ws, g.document);
  EXPECT_FALSE(s.insert_spaces);
  // The nearest file wins: indent_size 5 reaches this *.md file from the folder above, but the tab
  // style and width of 8 set beside it decide.
  EXPECT_EQ(s.tab_size, 8) << "tabs of width 8, even with an indent_size of 5 for *.md above";

  user = config::load(R"({"editor.detectIndentation": false, "editor.tabSize": 3})");
  s = app::document_settings(ws, plain);
  // The tabs detected earlier are still stored but no longer consulted. The new layer says nothing
  // about spaces, so that answer comes from the defaults loaded in SetUp, and the 3 from the
  // layer.
  EXPECT_TRUE(s.insert_spaces) << "detection off: the settings apply again";
  EXPECT_EQ(s.tab_size, 3);
  ws.layers[0] = nullptr;
  for (app::Document *d : {plain, py, f.document, g.document}) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, d);
    app::place_tab(ws, leaf(), t, false);
  }
}

// Documents found by path, adopted and given text; saves that finish before their document goes;
// pending loads; clones.

struct Files : Workspace_Fixture {
  fs::path dir;
  void SetUp() override {
    Workspace_Fixture::SetUp();
    // Made canonical because the temporary folder may itself be reached through a link, and the
    // tests compare paths below it.
    dir = fs::canonical(fs::temp_directory_path()) / ("orvex-files-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    Workspace_Fixture::TearDown();
    fs::remove_all(dir);
  }
  fs::path write(const std::string &name, const std::string &text) {
    fs::path p = dir / name;
    std::ofstream(p) << text;
    return p;
  }
  static std::string read(const fs::path &p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Also hands the document over for cleanup: once it has a tab, destroying the workspace takes
  // care of it.
  app::Tab *show(app::Document *doc, app::Split_Node *at = nullptr) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, doc);
    app::place_tab(ws, at ? at : ws.active, t, false);
    return t;
  }
};

TEST_F(Files, FindDocumentCleansBothSides) {
  fs::path file = write("a.txt", "x");
  fs::create_symlink(file, dir / "link.txt");
  // The current folder belongs to the whole process. It is restored at the end of the test, before
  // teardown removes the folder that was current.
  fs::path cwd = fs::current_path();
  fs::current_path(dir);
  // No folder named sub is made here, so the path can match only once "sub/.." has been folded
  // away.
  app::Document *rel = app::document_open(ws, "./sub/../a.txt").document;
  ASSERT_TRUE(rel);
  show(rel);
  EXPECT_EQ(app::find_document(ws, file.string()), rel) << "opened by a relative path, asked by the absolute one";
  EXPECT_EQ(app::find_document(ws, (dir / "link.txt").string()), rel) << "through a symbolic link";
  EXPECT_EQ(app::find_document(ws, (dir / "b.txt").string()), nullptr);
  show(app::document_new(ws, "untitled"));
  // Given the very path of the open file, so that a lookup going by path alone could pick the
  // wrong document.
  app::Document *ro = app::document_read_only(ws, "");
  ro->path = file.string();
  show(ro);
  EXPECT_EQ(app::find_document(ws, file.string()), rel) << "never an untitled or read-only document";
  fs::current_path(cwd);
}

TEST_F(Files, SetTextAndAdopt) {
  app::Tab *t = show(app::document_read_only(ws, "results"));
  app::Document *doc = t->document;
  app::document_set_text(doc, "one");
  EXPECT_FALSE(app::document_modified(doc)) << "still counts as saved";
  // A version that stays put shows that no edit took place, which comparing the texts could not
  // tell.
  uint64_t version = doc->buffer->version;
  app::document_set_text(doc, "one");
  EXPECT_EQ(doc->buffer->version, version) << "the same text changes nothing";
  app::document_set_text(doc, "two");
  EXPECT_EQ(text_of(t), "two");
  EXPECT_FALSE(app::document_modified(doc));

  text::Buffer *b = text::buffer_from_string("restored");
  text::Buffer *older = text::buffer_from_string("older");
  const text::Node *saved = older->root;  // stands for the saved text
  // The extra reference keeps the tree alive when its buffer is destroyed on the next line. Its
  // text differs from the restored one, which is what makes the adopted document count as
  // modified.
  text::retain(saved);
  text::buffer_destroy(older);
  text::File_Info info{(dir / "r.c").string(), text::Encoding::UTF8, text::Line_Ending::LF, {}};
  app::Document *adopted = app::document_adopt(ws, b, info, saved, syntax::language_by_id("c"));
  EXPECT_TRUE(adopted->has_path);
  EXPECT_TRUE(app::document_modified(adopted));
  ASSERT_TRUE(adopted->language);
  EXPECT_TRUE(adopted->syntax) << "a language brings its parse state";
  EXPECT_EQ(app::find_document(ws, info.path), adopted);
  show(adopted);
}

TEST_F(Files, AQueuedSaveIsCarriedOutBeforeTheDocumentGoes) {
  fs::path file = write("s.txt", "start");
  app::Document *doc = app::document_open(ws, file.string()).document;
  app::Tab *t = show(doc);
  text::replace(doc->buffer, 0, 5, "first");
  // Each save is given the root as it is at that moment. The second is asked for without waiting
  // for the first, so the document has one running and one queued.
  app::save_write(doc, doc->buffer->root);
  text::replace(doc->buffer, 0, 5, "second");
  app::save_write(doc, doc->buffer->root);  // queued behind the running one
  EXPECT_TRUE(doc->save_job);
  // This is the document's last tab. The file is read right after with no wait in between, so both
  // writes have to be finished, in order, by the time the close returns.
  app::close_tab(ws, leaf(), index_of(t));
  EXPECT_EQ(read(file), "second");
}

TEST_F(Files, SaveAndWaitMarksTheDocumentSaved) {
  fs::path file = write("w.txt", "a");
  app::Tab *t = show(app::document_open(ws, file.string()).document);
  text::replace(t->document->buffer, 1, 1, "b");
  EXPECT_TRUE(app::save_and_wait(t->document));
  EXPECT_FALSE(app::document_modified(t->document));
  EXPECT_EQ(read(file), "ab");
  // An untitled document has no path, so the save reports failure instead of asking for a name.
  EXPECT_FALSE(app::save_and_wait(show(app::document_new(ws, "u"))->document)) << "nothing to save it to";
}

TEST_F(Files, PendingLoadsAreHandedOverAndSettled) {
  fs::path file = write("l.txt", "loaded text");
  app::Loading_Tab made = app::open_loading_tab_in(ws, leaf(), file.string(), false, true);
  ASSERT_TRUE(made.created);
  app::Tab *loading = made.tab;
  // The test starts the load itself and attaches it. It may finish at once, but the tab keeps its
  // placeholder until it is settled.
  loading->loading->job = app::load_start(file.string(), nullptr, nullptr);
  app::split(ws, leaf(), app::Axis::Columns, true);
  app::Tab *clone = ws.active->group->tabs[0];
  EXPECT_EQ(clone->document, loading->document) << "a clone shows the placeholder too";
  EXPECT_EQ(app::tab_load(ws, clone), loading->loading) << "and waits for the other tab's load";
  EXPECT_EQ(app::open_loading_tab_in(ws, app::tab_location(ws, loading).leaf, file.string(), false, true).tab, loading)
      << "the group's loading tab of the path is reused";
  // Kept as a bare pointer so that the load can be recognised on the clone after the tab that held
  // it is closed.
  app::Pending_Load *load = loading->loading;
  app::Tab_Location at = app::tab_location(ws, loading);
  app::close_tab(ws, at.leaf, at.index);
  EXPECT_EQ(clone->loading, load) << "closing the loading tab hands its load to the other tab";
  // Brings the load to its end and returns the tab now showing the text. The load is cleared and
  // the placeholder gives way to a document with a path.
  EXPECT_EQ(app::tab_settle(&w, clone), clone);
  EXPECT_FALSE(clone->loading);
  EXPECT_EQ(clone->viewer, app::Viewer::Text);
  EXPECT_EQ(text_of(clone), "loaded text");
  EXPECT_TRUE(clone->document->has_path);
  EXPECT_EQ(app::tab_settle(&w, clone), clone) << "a settled tab answers at once";
}

TEST_F(Files, ClonesKeepSelectionAndScrollAndDiffsCloneAsText) {
  app::Tab *src = open("line\nline\nline\n");
  // The selection runs from the first line into the second: with five bytes to a line, offset 7 is
  // the third byte of the second.
  editor::select_range(src->editor, 2, 7);
  src->view.scroll = {2, 1, 3.5f};
  src->view.scroll_x = 40;
  src->viewer = app::Viewer::Diff;
  app::split(ws, leaf(), app::Axis::Rows, true);
  app::Tab *clone = group().tabs[0];
  EXPECT_EQ(clone->viewer, app::Viewer::Text);
  EXPECT_EQ(clone->document, src->document);
  EXPECT_EQ(clone->editor.selections[0].anchor, 2);
  EXPECT_EQ(clone->editor.selections[0].head, 7);
  EXPECT_EQ(clone->view.scroll, (ui::Scroll{2, 1, 3.5f}));
  EXPECT_EQ(clone->view.scroll_x, 40);
  src->viewer = app::Viewer::Text;
  // A viewer tab is cloned as the same viewer, and reuses one of the same path in the group.
  app::Tab *hex = app::open_viewer_in(ws, leaf(), app::Viewer::Hex, "/x.bin", false);
  app::Split_Node *other = app::tab_location(ws, src).leaf;
  // Cloned from the new group into the one holding src, which has no hex tab yet. The second call
  // finds the tab made here and returns it, so that group ends with two tabs and not three.
  app::Tab *a = app::tab_clone_in(ws, other, hex);
  EXPECT_EQ(a->viewer, app::Viewer::Hex);
  EXPECT_EQ(app::tab_clone_in(ws, other, hex), a);
  EXPECT_EQ(group(other).tabs.size(), 2u);
}

TEST_F(Files, TheEditorTabOfDiffAndCommitTabs) {
  app::Tab *t = open("x");
  EXPECT_EQ(app::editor_tab(&w), t);
  // Lives on the test's stack and not in the workspace. t->inner is therefore set back to null
  // before the tab is closed, so that closing cannot reach it.
  app::Tab inner;
  t->inner = &inner;
  t->viewer = app::Viewer::Diff;
  EXPECT_EQ(app::editor_tab(&w), t) << "the first side has the keyboard";
  // In a diff tab this flag picks the side that edits go to: the tab itself when false, the inner
  // one when true.
  t->diff_shows_inner = true;
  EXPECT_EQ(app::editor_tab(&w), &inner);
  t->viewer = app::Viewer::Commit;
  EXPECT_EQ(app::editor_tab(&w), &inner);
  t->viewer = app::Viewer::Text;
  t->inner = nullptr;
  app::close_tab(ws, leaf(), 0);
  EXPECT_EQ(app::editor_tab(&w), nullptr);
}

}  // namespace
