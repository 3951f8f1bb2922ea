// The Search view in a real application window under Xvfb, driven by real keys: Ctrl+Shift+F
// shows it with the query focused and seeded from the editor's one-line selection, Ctrl+Shift+H
// opens the replace field too, typing quickly starts one search 120 ms after the last key and
// Enter starts one at once; closing the window with a search running stops it. A search-result
// tab opened from it takes typed keys into its own query and opens the place a clicked line leads to.
#include "gui_fixture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/commands.h"
#include "app/search/search_commands.h"
#include "app/search/results_tree.h"
#include "app/search/search_panel.h"
#include "app/search/search_tab.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "platform/window.h"
#include "app/project/folder_open.h"
#include "app/documents/open.h"
#include "support/temp_dir.h"
#include "text/piece_tree.h"
#include "ui/search_results.h"

namespace {

struct Search_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  test_support::Temp_Dir tmp;
  std::string root;

  void SetUp() override {
    fixture::start();
    app::register_commands();
    root = std::filesystem::canonical(tmp.path).string();
    for (int i = 0; i < 30; i++) tmp.write("f" + std::to_string(i) + ".txt", "abc abc\nxyz\n");
    w = app::window_open();
    ASSERT_TRUE(w);
    platform::resume(w->platform);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
    w->open_wait = 60'000'000'000;
    ASSERT_TRUE(app::open_folder(w, root, {}));
    ASSERT_TRUE(w->sidebar.project);
    ASSERT_TRUE(fixture::wait_until("the crawl's end", [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return w->sidebar.project->in_flight.load() == 0 && w->sidebar.project->index.size() == 30;
    }));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::free_commands();
  }
  void keys(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    fixture::wait_until("a frame after " + args, [&] {
      platform::stamp_activity(w->platform);
      return w->platform->frames > seen + 1;
    });
  }
  app::Search_View &view() { return app::sidebar_search(w); }
  std::string seen() {
    if (!w->search_view)
      return "no view";
    return std::string("query \"") + view().inputs.query + "\", starts " + std::to_string(view().starts) + ", focus " +
           (app::holds_keyboard(w, app::Keyboard_Field::Search_View) ? "yes" : "no") + ", files " +
           std::to_string(view().files.size());
  }
};

TEST_F(Search_Window, ShowTypeRestartAndEnter) {
  // A one-line selection seeds the query.
  ASSERT_TRUE(app::open_path(w, root + "/f0.txt", false, app::Open_Select{4, 7, 0}));
  keys("key ctrl+shift+f");
  ASSERT_TRUE(fixture::wait_until(
      "the query field focused and seeded",
      [&] {
        platform::stamp_activity(w->platform);
        return app::holds_keyboard(w, app::Keyboard_Field::Search_View) && std::string(view().inputs.query) == "abc";
      },
      [&] { return seen(); }));
  EXPECT_EQ(w->sidebar_view, app::Sidebar_View::Search);
  EXPECT_FALSE(view().inputs.replace_open);
  EXPECT_TRUE(view().inputs.use_exclude);
  EXPECT_FALSE(view().inputs.regex || view().inputs.case_sensitive || view().inputs.whole_word ||
               view().inputs.open_editors_only || view().inputs.preserve_case);
  ASSERT_TRUE(fixture::wait_until(
      "the seeded search", [&] { return view().starts == 1 && view().done; }, [&] { return seen(); }));
  EXPECT_EQ(view().files.size(), 30u);

  // Typed quickly: one search, after the last key.
  keys("key ctrl+a BackSpace");
  const int64_t before = view().starts;
  keys("type --delay 20 xyz");
  ASSERT_TRUE(fixture::wait_until(
      "the search after typing",
      [&] {
        platform::stamp_activity(w->platform);
        return std::string(view().inputs.query) == "xyz" && view().starts > before && view().done;
      },
      [&] { return seen(); }));
  EXPECT_LE(view().starts, before + 2) << "one search for the typed word (the emptied field may start one)";
  EXPECT_EQ(view().hit_count, 30);
  const int64_t typed = view().starts;
  keys("key Return");
  EXPECT_EQ(view().starts, typed + 1) << "Enter starts at once";

  keys("key ctrl+shift+h");
  ASSERT_TRUE(fixture::wait_until(
      "the replace field open",
      [&] { return view().inputs.replace_open && app::holds_keyboard(w, app::Keyboard_Field::Search_View); },
      [&] { return seen(); }));
}

// One click on a result line opens its file as a preview with the match selected, and the next
// one's file takes the same preview tab.
TEST_F(Search_Window, AClickOnAResultLineOpensAPreviewAtTheMatch) {
  glfwSetWindowPos(w->platform->handle, 0, 0);
  keys("key ctrl+shift+f");
  keys("type --delay 20 xyz");
  ASSERT_TRUE(fixture::wait_until(
      "the results", [&] { return view().done && view().hit_count == 30 && view().results_top > 0; },
      [&] { return seen(); }));
  const std::vector<app::Result_Row> rows = app::build_rows(view(), view().tree_view);
  ASSERT_GE(rows.size(), 2u);
  const std::string first = view().files[size_t(rows[0].file)].path;
  const std::string second = view().files[size_t(rows[1].file)].path;
  const std::string win = std::to_string(w->platform->x11_window);
  // The press comes with the pointer's arrival, as a touch's does or a quick hand's on a loaded
  // machine: the frame that sees the pointer on the line takes the press too.
  auto click_at = [&](int x, int line) {
    const int y = int(view().results_top + ui::RESULT_ROW * float(line) + ui::RESULT_ROW / 2);
    keys("mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    keys("mousemove --window " + win + " " + std::to_string(x) + " 5");  // away, so the next click is a new one
  };
  auto click_line = [&](int line) { click_at(160, line); };
  auto opened = [&](const std::string &path) {
    return fixture::wait_until(
        "a preview of " + path,
        [&] {
          platform::stamp_activity(w->platform);
          const app::Tab *t = app::active_tab(w);
          return t && t->document && app::tab_path(t) == path && t->preview;
        },
        [&] {
          const app::Tab *t = app::active_tab(w);
          return t ? app::tab_path(t) + (t->preview ? " (preview)" : " (kept)") : std::string("no tab");
        });
  };
  auto selected = [&] {
    const app::Tab *t = app::active_tab(w);
    const editor::Selection &sel = t->editor.selections[0];
    return std::to_string(sel.anchor) + "-" + std::to_string(sel.head);
  };

  click_line(1);
  ASSERT_TRUE(opened(first));
  EXPECT_EQ(selected(), "8-11") << "the match on the file's second line";
  EXPECT_EQ(w->sidebar_view, app::Sidebar_View::Search);

  click_line(3);
  ASSERT_TRUE(opened(second));
  EXPECT_EQ(selected(), "8-11");
  EXPECT_EQ(w->workspace.active->group->tabs.size(), 1u) << "the preview tab is reused";

  // The line's Discard button keeps its own click: the hit goes, and nothing opens.
  const std::string third = view().files[size_t(rows[2].file)].path;
  click_at(int(view().results_right) - 20, 5);
  ASSERT_TRUE(fixture::wait_until(
      "the hit discarded", [&] { return view().hit_count == 29; }, [&] { return seen(); }));
  EXPECT_EQ(app::tab_path(app::active_tab(w)), second);
  for (const app::Search_File &f : view().files) EXPECT_NE(f.path, third);
}

TEST_F(Search_Window, ClosingStopsARunningSearch) {
  app::show_search(w, false);
  std::strcpy(view().inputs.query, "abc");
  view().inputs.submitted = true;
  platform::wake(w->platform);
  ASSERT_TRUE(fixture::wait_until(
      "a search started", [&] { return view().starts > 0; }, [&] { return seen(); }));
  app::window_close(w);
  w = nullptr;
}

// The lines of a search-result tab's document.
std::vector<std::string> tab_lines(const app::Tab *tab) {
  std::vector<std::string> out;
  const std::string text = text::to_string(tab->document->buffer->root);
  size_t at = 0;
  for (;;) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos)
      return out;
    at = nl + 1;
  }
}

TEST_F(Search_Window, ResultTabTypedIntoAndItsLinesOpened) {
  app::show_search(w, false);
  app::Search_View &side = view();
  std::strcpy(side.inputs.query, "xyz");
  std::strcpy(side.inputs.include, "f1.txt, f2.txt");
  std::strcpy(side.inputs.replace, "not copied");
  side.inputs.preserve_case = true;
  side.inputs.whole_word = true;
  ASSERT_TRUE(app::open_search_editor);
  app::open_search_editor(w, side);
  app::Tab *tab = app::active_tab(w);
  ASSERT_TRUE(tab && tab->search);
  app::Search_Tab &st = *tab->search;
  EXPECT_EQ(app::tab_name(tab), "Search: xyz");
  EXPECT_EQ(std::string(st.view.inputs.include), "f1.txt, f2.txt");
  EXPECT_TRUE(st.view.inputs.whole_word && st.view.inputs.details_open && st.view.inputs.context_shown);
  EXPECT_EQ(st.view.inputs.replace[0], '\0');
  EXPECT_FALSE(st.view.inputs.preserve_case);
  EXPECT_EQ(std::string(st.context), "1");
  auto shown = [&] {
    std::string s;
    for (const std::string &l : tab_lines(tab)) s += l + "|";
    return s + " focus " + (tab->search_input_focus ? "query" : "elsewhere");
  };
  const std::vector<std::string> first = {
      "2 results - 2 files", "", "f1.txt:", "  1  abc abc", "  2: xyz", "", "f2.txt:", "  1  abc abc", "  2: xyz"};
  ASSERT_TRUE(fixture::wait_until(
      "the tab's search shown, its query focused",
      [&] {
        platform::stamp_activity(w->platform);
        return st.view.done && tab_lines(tab) == first && tab->search_input_focus;
      },
      shown));
  EXPECT_EQ(w->focus, app::Focus::Editor);

  // Typed keys go to the tab's query: the search restarts after the last one.
  keys("key ctrl+a");
  keys("type --delay 20 abc");
  const std::vector<std::string> second = {
      "4 results - 2 files", "", "f1.txt:", "  1: abc abc", "  2  xyz", "", "f2.txt:", "  1: abc abc", "  2  xyz"};
  ASSERT_TRUE(fixture::wait_until(
      "the typed query's results",
      [&] {
        platform::stamp_activity(w->platform);
        return std::string(st.view.inputs.query) == "abc" && st.view.done && tab_lines(tab) == second;
      },
      shown));
  EXPECT_EQ(app::tab_name(tab), "Search: abc");
  EXPECT_EQ(st.document.match_fills.size(), 4u) << "two ranges on each match line";

  // A released click on a line opens where it leads; the summary and blank lines lead nowhere.
  const platform::Platform_Window *p = w->platform;
  auto click_line = [&](int64_t line, bool drag) {
    const ui::View &v = tab->view;
    const ui::View_Row *row = nullptr;
    for (const ui::View_Row &r : v.rows)
      if (r.line == line && r.first)
        row = &r;
    ASSERT_TRUE(row) << "line " << line << " is on screen";
    const int x = int(v.text_x + 20), y = int(row->y + v.row_height / 2);
    const std::string win = "mousemove --window " + std::to_string(p->x11_window) + " ";
    if (drag)
      keys(win + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 " + win + std::to_string(x + 60) + " " +
           std::to_string(y) + " mouseup 1");
    else
      keys(win + std::to_string(x) + " " + std::to_string(y) + " click 1");
  };
  auto back_to_tab = [&] {
    app::Tab_Location at = app::tab_location(w->workspace, tab);
    ASSERT_TRUE(at.found);
    app::focus_step(w->workspace, at.leaf, at.index);
    keys("mousemove --window " + std::to_string(p->x11_window) + " 5 5");
  };
  struct Case {
    int64_t line;
    bool drag;
    const char *file;  // nullptr: nothing opens
    int64_t anchor, head;
    const char *what;
  } cases[] = {
      {3, false, "f1.txt", 0, 3, "a match line selects its first match"},
      {8, false, "f2.txt", 8, 8, "a context line opens at its line"},
      {6, false, "f2.txt", 0, 3, "a header opens at the file's first hit"},
      {0, false, nullptr, 0, 0, "the summary leads nowhere"},
      {5, false, nullptr, 0, 0, "a blank line leads nowhere"},
      {7, true, nullptr, 0, 0, "a drag selection opens nothing"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    back_to_tab();
    ASSERT_EQ(app::active_tab(w), tab);
    click_line(c.line, c.drag);
    if (!c.file) {
      EXPECT_EQ(app::active_tab(w), tab);
      continue;
    }
    ASSERT_TRUE(fixture::wait_until("the file opened", [&] {
      platform::stamp_activity(w->platform);
      const app::Tab *t = app::active_tab(w);
      return t && t != tab && app::tab_path(t) == root + "/" + c.file;
    }));
    const app::Tab *opened = app::active_tab(w);
    EXPECT_TRUE(opened->preview);
    const editor::Selection &s = opened->editor.selections[size_t(opened->editor.primary)];
    EXPECT_EQ(s.anchor, c.anchor);
    EXPECT_EQ(s.head, c.head);
  }
}

// The replace preview of a regular expression's template shows each hit as Replace All would
// write it: the rows drawn for "$2$1" are the rows drawn for the text it makes ("bca").
TEST_F(Search_Window, ThePreviewDrawsTheTemplateExpanded) {
  keys("key ctrl+shift+h");
  ASSERT_TRUE(fixture::wait_until(
      "the replace field open", [&] { return w->search_view && view().inputs.replace_open; }, [&] { return seen(); }));
  // The fields let go of the keyboard, so that what is written into them here stays.
  w->focus = app::Focus::Editor;
  ASSERT_TRUE(fixture::wait_until("the fields unfocused", [&] {
    platform::stamp_activity(w->platform);
    return !app::holds_keyboard(w, app::Keyboard_Field::Search_View);
  }));
  app::Search_View &v = view();
  std::snprintf(v.inputs.query, sizeof v.inputs.query, "%s", "(a)(bc)");
  v.inputs.regex = true;
  v.inputs.submitted = true;
  ASSERT_TRUE(fixture::wait_until(
      "the search",
      [&] {
        platform::stamp_activity(w->platform);
        return v.done && v.hit_count == 60;
      },
      [&] { return seen(); }));
  // What the results area drew last, glyph corners and colours, once two frames agree.
  auto drawn = [&] {
    std::vector<float> out;
    ImGui::SetCurrentContext(w->gui);
    ImGuiWindow *win = ImGui::FindWindowByName("workspace");
    if (!win)
      return out;
    for (const ImDrawVert &vx : win->DrawList->VtxBuffer)
      if (vx.pos.x < v.results_right && vx.pos.y >= v.results_top && vx.pos.y < v.results_top + 300) {
        out.insert(out.end(), {vx.pos.x, vx.pos.y, vx.uv.x, vx.uv.y, float(vx.col)});
      }
    return out;
  };
  auto settled = [&](const char *tpl) {
    std::snprintf(v.inputs.replace, sizeof v.inputs.replace, "%s", tpl);
    // Frames after the change, then a frame that drew what the one before it drew.
    std::vector<float> last, now;
    const uint64_t changed = w->platform->frames;
    uint64_t looked = changed;
    EXPECT_TRUE(fixture::wait_until(std::string("the rows drawn for ") + tpl, [&] {
      platform::stamp_activity(w->platform);
      w->platform->wants_frame = true;
      if (w->platform->frames == looked)
        return false;
      looked = w->platform->frames;
      now = drawn();
      const bool same = looked > changed + 2 && !now.empty() && now == last;
      last = now;
      return same;
    }));
    return now;
  };
  const std::vector<float> literal = settled("bca");
  const std::vector<float> groups = settled("$2$1");
  EXPECT_FALSE(literal.empty());
  EXPECT_TRUE(groups == literal) << "the preview of $2$1 differs from that of bca";
  const std::vector<float> other = settled("xyz");
  EXPECT_FALSE(other == literal) << "the comparison sees the replacement's text";
}

}
