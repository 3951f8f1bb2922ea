// The results panel of SQL tabs in real windows under Xvfb: which tab a run opens on, the strip's
// status, the filter and the header sort, the mouse on the grid (cells, the gutter, shift, the
// right button's menu, column widths), the keyboard cursor, copies read back from the X11
// clipboard with xclip, and exports through the save panel with the engine's failures alerted.
#include "../app_window.h"

#include "app/commands/commands.h"
#include "app/database/add_database.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/database_tree.h"
#include "app/database/database_view.h"
#include "app/database/sql_grid.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "app/project/sidebar.h"
#include "app/quick_open/quick_open.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "db/db.h"
#include "db/engine.h"
#include "db/quote.h"
#include "platform/dialog_session.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/format.h"
#include "ui/quick_open.h"
#include "ui/shaped.h"
#include "ui/view.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

// Last: X11's headers define macros such as True and None.
#include "xclip.h"
#include "../frame_compare.h"

namespace {

std::vector<platform::Alert> alerts;

void fs_mkdir(const std::string &path) { std::filesystem::create_directories(path); }

struct Results_Window : app_window::Window_Test {
  void SetUp() override {
    fixture::start();
    alerts.clear();
    app::db_store_destroy();
    app::db_shared.folder = dir / "database";
    setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(),
           1);
    app_window::commands();
    ASSERT_NO_FATAL_FAILURE(open_pump(1020));
    open_main(1000, 700);
  }
  void TearDown() override {
    platform::alert_answerer = nullptr;
    close_windows();
    app::db_store_destroy();
    app::db_shared.folder.clear();
    app::free_commands();
  }
  bool wait(const std::string &what, const std::function<bool()> &done) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      app::db_tick();
      return done();
    });
  }
  // A frame drawn after now, so that what the test did is on the screen and its input was taken.
  bool drawn() {
    const uint64_t start = w->platform->frames;
    return wait("two frames drawn", [&] { return w->platform->frames > start + 1; });
  }
  app::Tab *run(const std::string &name, const std::string &text) {
    std::string path = dir.write(name, text);
    EXPECT_TRUE(app::open_path(w, path, false, {}));
    app::Tab *tab = nullptr;
    EXPECT_TRUE(wait("the SQL tab", [&] {
      tab = app::active_tab(w);
      return app::is_sql_tab(tab);
    }));
    app::run_command(w, "database.runScript");
    // A grid's widths are measured when it is first drawn.
    EXPECT_TRUE(wait("the run adopted and drawn", [&] {
      return tab->sql && !tab->sql->job && tab->sql->done_job &&
             (tab->sql->active >= int64_t(tab->sql->grids.size()) || !grid(tab).widths.empty());
    }));
    EXPECT_TRUE(drawn());
    return tab;
  }
  app::Sql_Grid &grid(app::Tab *tab) { return tab->sql->grids[size_t(tab->sql->active)]; }
  // The centre of a cell (row −1 is the header) of the active grid.
  std::pair<int, int> cell_at(app::Tab *tab, int64_t row, int64_t column) {
    app::Sql_Grid &g = grid(tab);
    float x = g.drawn_x + g.gutter - g.scroll_x;
    for (int64_t c = 0; c < column; c++) x += g.widths[size_t(c)];
    const float y = g.drawn_y + app::GRID_HEADER + float(row) * app::GRID_ROW - g.scroll_y;
    return {int(x + g.widths[size_t(column)] / 2), int(y + app::GRID_ROW / 2)};
  }
  bool click(std::pair<int, int> at, const std::string &button = "1", const std::string &mods = "") {
    std::string down = mods.empty() ? "" : "keydown " + mods + " ";
    std::string up = mods.empty() ? "" : " keyup " + mods;
    bool ok = fixture::xdo("mousemove " + std::to_string(at.first) + " " + std::to_string(at.second));
    ok = drawn() && ok;
    ok = fixture::xdo(down + "click " + button + up) && ok;
    return drawn() && ok;
  }
  std::string status(app::Tab *tab) { return app::results_status(*tab->sql, 0); }
  std::string clipboard() { return fixture::xclip_output({"-selection", "clipboard", "-o"}); }
};

TEST_F(Results_Window, ARunOpensOnItsMessagesWhenItsLastStatementFailedAndClosingTheOnlyGridShowsThem) {
  app::Tab *tab = run("fail.sql", "select 1 as a;\nselect 2 as b;\nselect * from no_such_table;\n");
  ASSERT_EQ(tab->sql->grids.size(), 2u);
  EXPECT_EQ(tab->sql->active, 2) << "MESSAGES";
  tab = run("one.sql", "select 'x' as only_row;");
  ASSERT_EQ(tab->sql->grids.size(), 1u);
  EXPECT_EQ(tab->sql->active, 0);
  EXPECT_EQ(status(tab), "1 row");
  // A middle click on the RESULT 1 tab closes it: MESSAGES shows.
  const int strip_y = int(grid(tab).drawn_y) - 15;
  ASSERT_TRUE(click({int(grid(tab).drawn_x) + 30, strip_y}, "2"));
  EXPECT_TRUE(tab->sql->grids.empty());
  EXPECT_EQ(tab->sql->active, 0);
  EXPECT_NE(tab->sql->done_job, nullptr) << "the messages stay";
}

TEST_F(Results_Window, HeaderClicksSortUpDownAndBackAndTheFilterShowsWhatItKeeps) {
  app::Tab *tab = run("sort.sql", "select range % 7 as n, 'row ' || range as s from range(42);");
  ASSERT_EQ(tab->sql->grids.size(), 1u);
  EXPECT_EQ(status(tab), "42 rows");
  const auto header = cell_at(tab, -1, 0);
  ASSERT_TRUE(click(header));
  EXPECT_EQ(grid(tab).sort_direction, 1);
  EXPECT_EQ(grid(tab).order[0], 0);    // n = 0
  EXPECT_EQ(grid(tab).order[41], 41);  // 41 % 7 = 6, the last of the sixes
  ASSERT_TRUE(click(header));
  EXPECT_EQ(grid(tab).sort_direction, 2);
  EXPECT_EQ(grid(tab).order[0], 6);  // the first six
  ASSERT_TRUE(click(header));
  EXPECT_EQ(grid(tab).sort_direction, 0);
  EXPECT_EQ(grid(tab).order[0], 0);
  EXPECT_EQ(grid(tab).order[1], 1);
  ASSERT_TRUE(click(header));
  ASSERT_TRUE(click(header));  // descending again
  // The filter field ends 8 pixels left of Copy.
  const int filter_x = 1000 - 30 - 26 - 24 - 8 - 12, filter_y = int(grid(tab).drawn_y) - 15;
  ASSERT_TRUE(click({filter_x, filter_y}));
  ASSERT_TRUE(wait("the filter typing", [&] { return tab->sql->typing; }));
  ASSERT_TRUE(fixture::xdo("type zzz"));
  ASSERT_TRUE(wait("the filter applied", [&] { return grid(tab).applied_filter == "zzz"; }));
  EXPECT_EQ(status(tab), "0 of 42 rows");
  EXPECT_TRUE(grid(tab).order.empty());
  EXPECT_EQ(text::to_string(tab->document->buffer->root), "select range % 7 as n, 'row ' || range as s from range(42);")
      << "the editor took no key";
  ASSERT_TRUE(fixture::xdo("key BackSpace BackSpace BackSpace"));
  ASSERT_TRUE(wait("the filter cleared", [&] { return grid(tab).applied_filter.empty(); }));
  EXPECT_EQ(status(tab), "42 rows");
  EXPECT_EQ(grid(tab).order[0], 6) << "the sort is back";
  ASSERT_TRUE(fixture::xdo("type 'Row 4'"));
  ASSERT_TRUE(wait("the filter applied", [&] { return grid(tab).applied_filter == "Row 4"; }))
      << "filter '" << grid(tab).filter << "' applied '" << grid(tab).applied_filter << "'";
  EXPECT_EQ(status(tab), "3 of 42 rows");  // row 4, row 40, row 41
}

TEST_F(Results_Window, TheKeyboardCursorAndCopiesOnTheClipboard) {
  app::Tab *tab =
      run("keys.sql", "select 1 as a, 2 as b, 3 as c union all select 4, 5, 6 union all select 7, 8, 9 order by a;");
  ASSERT_EQ(tab->sql->grids.size(), 1u);
  // A click below the rows gives the grid the keyboard without selecting.
  auto below = cell_at(tab, 5, 1);
  ASSERT_TRUE(click(below));
  EXPECT_TRUE(tab->sql->results_focused);
  EXPECT_FALSE(grid(tab).selecting);
  ASSERT_TRUE(fixture::xdo("key Down"));
  ASSERT_TRUE(wait("the first cell selected", [&] { return grid(tab).selecting; }));
  EXPECT_EQ(grid(tab).cursor_row, 0);
  EXPECT_EQ(grid(tab).cursor_column, 0);
  ASSERT_TRUE(fixture::xdo("key Down Right shift+Right"));
  ASSERT_TRUE(wait("the cursor moved", [&] { return grid(tab).cursor_column == 2; }));
  EXPECT_EQ(grid(tab).anchor_column, 1);
  ASSERT_TRUE(fixture::xdo("key ctrl+c"));
  EXPECT_EQ(clipboard(), "5\t6");
  // A two-by-two selection with the mouse: a click, then a shift-click.
  ASSERT_TRUE(click(cell_at(tab, 0, 0)));
  ASSERT_TRUE(click(cell_at(tab, 1, 1), "1", "shift"));
  EXPECT_EQ(grid(tab).anchor_row, 0);
  EXPECT_EQ(grid(tab).cursor_row, 1);
  ASSERT_TRUE(fixture::xdo("key ctrl+shift+c"));
  EXPECT_EQ(clipboard(), "a\tb\n1\t2\n4\t5");
  // The gutter selects whole rows; Ctrl+A every cell.
  ASSERT_TRUE(click({int(grid(tab).drawn_x) + 4, cell_at(tab, 2, 0).second}));
  EXPECT_TRUE(grid(tab).whole_rows);
  ASSERT_TRUE(fixture::xdo("key ctrl+c"));
  EXPECT_EQ(clipboard(), "7\t8\t9");
  ASSERT_TRUE(fixture::xdo("key ctrl+a ctrl+c"));
  EXPECT_EQ(clipboard(), "1\t2\t3\n4\t5\t6\n7\t8\t9");
}

// A failed statement's message names the script's line, wraps in the pane instead of running
// past its edge, and is what Ctrl+C copies once it was clicked (not the statement).
TEST_F(Results_Window, AnErrorNamesTheScriptsLineWrapsAndIsCopied) {
  const std::string long_name(400, 'n');
  app::Tab *tab = run("errors.sql", "select 1 as a;\n\nselect 1,\n2\nfrom range(1)\nwher x = 1;\n");
  ASSERT_EQ(tab->sql->active, int64_t(tab->sql->grids.size())) << "MESSAGES";
  ASSERT_EQ(tab->sql->done_job->results.size(), 2u);
  const std::string error = tab->sql->done_job->results[1].error;
  EXPECT_NE(error.find("LINE 6: wher x = 1"), std::string::npos) << error;
  ASSERT_EQ(tab->sql->message_boxes.size(), 2u);
  const auto box = tab->sql->message_boxes[1];
  ASSERT_GT(box[3], box[1]);
  ASSERT_TRUE(click({int(box[0] + 40), int(box[1] + 4)}));
  EXPECT_EQ(tab->sql->message, 1);
  EXPECT_TRUE(tab->sql->results_focused);
  ASSERT_TRUE(fixture::xdo("key ctrl+c"));
  EXPECT_EQ(clipboard(), error);

  tab = run("long.sql", "select * from \"" + long_name + "\";");
  ASSERT_EQ(tab->sql->done_job->results.size(), 1u);
  ASSERT_NE(tab->sql->done_job->results[0].error.find(long_name), std::string::npos);
  ASSERT_TRUE(drawn());
  const auto wrapped = tab->sql->message_boxes[0];
  EXPECT_LE(wrapped[2], tab->sql->messages_right + 1) << "within the pane";
  EXPECT_LE(tab->sql->messages_right, 1010.0f);
  // 400 letters at about 7 pixels are some 2,800 pixels: four lines at least in a 1,000-pixel pane.
  EXPECT_GT(wrapped[3] - wrapped[1], 4 * 13.0f) << "wrapped";
}

TEST_F(Results_Window, TheRightButtonKeepsTheSelectionAndOffersItsMenu) {
  app::Tab *tab = run("menu.sql", "select 1 as a, 2 as b union all select 3, 4 order by a;");
  ASSERT_TRUE(click(cell_at(tab, 0, 0)));
  ASSERT_TRUE(click(cell_at(tab, 1, 1), "1", "shift"));
  std::string dump;
  fixture::Driver d = fixture::drive(pump, {{"the grid's menu open",
                                             [&] {
                                               if (!platform::tracked.rows || !fixture::dialog_ready(w->platform))
                                                 return false;
                                               dump.clear();
                                               platform::menu_dump(dump, "grid", *platform::tracked.rows);
                                               return true;
                                             },
                                             "key Escape"}});
  platform::current = w->platform;
  const auto at = cell_at(tab, 1, 0);
  fixture::xdo("mousemove " + std::to_string(at.first) + " " + std::to_string(at.second));
  drawn();
  fixture::xdo("click 3");
  fixture::finish(d);
  EXPECT_EQ(dump,
            "# grid\n  Copy  [Ctrl+C]\n  Copy with Headers  [Ctrl+Shift+C]\n  Select All  [Ctrl+A]\n  Export\u2026\n");
  EXPECT_EQ(grid(tab).anchor_row, 0);
  EXPECT_EQ(grid(tab).cursor_row, 1);
  EXPECT_EQ(grid(tab).cursor_column, 1);
  // A grid that is not a SELECT's offers no export (the engine classes PRAGMA as a SELECT of its
  // own, which cannot stand inside COPY).
  app::Tab *pragma = run("pragma.sql", "pragma database_list;");
  ASSERT_EQ(pragma->sql->grids.size(), 1u);
  EXPECT_FALSE(grid(pragma).is_select);
  ASSERT_TRUE(click(cell_at(pragma, 0, 0)));
  d = fixture::drive(pump, {{"the grid's menu open",
                             [&] {
                               if (!platform::tracked.rows || !fixture::dialog_ready(w->platform))
                                 return false;
                               dump.clear();
                               platform::menu_dump(dump, "grid", *platform::tracked.rows);
                               return true;
                             },
                             "key Escape"}});
  platform::current = w->platform;
  fixture::xdo("click 3");
  fixture::finish(d);
  EXPECT_EQ(dump.find("Export"), std::string::npos) << dump;
}

TEST_F(Results_Window, AHeaderBorderResizesItsColumnNeverUnderForty) {
  app::Tab *tab = run("wide.sql", "select 'a fairly long value here' as first, 2 as second;");
  app::Sql_Grid &g = grid(tab);
  const float before = g.widths[0];
  const int border_x = int(g.drawn_x + g.gutter + g.widths[0]) - 2, header_y = int(g.drawn_y + 12);
  ASSERT_TRUE(fixture::xdo("mousemove " + std::to_string(border_x) + " " + std::to_string(header_y)));
  ASSERT_TRUE(drawn());
  ImGuiContext *saved = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(w->gui);
  const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
  ImGui::SetCurrentContext(saved);
  EXPECT_EQ(cursor, ImGuiMouseCursor_ResizeEW);
  ASSERT_TRUE(fixture::xdo("mousedown 1"));
  ASSERT_TRUE(drawn());
  ASSERT_TRUE(fixture::xdo("mousemove " + std::to_string(border_x + 50) + " " + std::to_string(header_y)));
  ASSERT_TRUE(wait("the column wider", [&] { return g.widths[0] > before + 40; }));
  ASSERT_TRUE(
      fixture::xdo("mousemove " + std::to_string(int(g.drawn_x + g.gutter) + 3) + " " + std::to_string(header_y)));
  ASSERT_TRUE(wait("the column at its least", [&] { return g.widths[0] == app::GRID_MIN_WIDTH; }));
  ASSERT_TRUE(fixture::xdo("mouseup 1"));
  ASSERT_TRUE(drawn());
  EXPECT_EQ(g.resizing, -1);
  EXPECT_EQ(g.sort_direction, 0) << "a resize is no sort";
}

TEST_F(Results_Window, TheDividerDragsThePanelsShareWithinItsLimits) {
  app::Tab *tab = run("split.sql", "select 1 as a;");
  EXPECT_FLOAT_EQ(tab->sql->split_ratio, 0.45f);
  const float pane_top = w->content[1];
  const int divider_y = int(grid(tab).drawn_y - app::RESULTS_STRIP);
  EXPECT_EQ(divider_y, int(w->content[1] + w->content[3])) << "the editor ends at the divider";
  ASSERT_TRUE(fixture::xdo("mousemove 500 " + std::to_string(divider_y)));
  ASSERT_TRUE(drawn());
  ASSERT_TRUE(fixture::xdo("mousedown 1"));
  ASSERT_TRUE(drawn());
  // Up past the top: at most 0.9 of the pane.
  ASSERT_TRUE(fixture::xdo("mousemove 500 " + std::to_string(int(pane_top) - 20)));
  ASSERT_TRUE(wait("the share at its most", [&] { return tab->sql->split_ratio == 0.9f; }));
  ASSERT_TRUE(drawn());
  const float high = w->content[3];  // the editor's height under the largest panel
  // Down past the bottom: at least 0.1, and the panel keeps 74 pixels.
  ASSERT_TRUE(fixture::xdo("mousemove 500 699"));
  ASSERT_TRUE(wait("the share at its least", [&] { return tab->sql->split_ratio == 0.1f; }));
  ASSERT_TRUE(fixture::xdo("mouseup 1"));
  ASSERT_TRUE(drawn());
  const float low = w->content[3];
  // In a pane under 740 pixels the least panel is its 74 pixels; the largest leaves the editor 60.
  const float eh = low + 74;
  ASSERT_LT(eh, 740);
  EXPECT_EQ(high, eh - ui::results_panel_height(eh, 0.9f));
  EXPECT_EQ(high, 60);
  EXPECT_EQ(int(grid(tab).drawn_y - app::RESULTS_STRIP), int(w->content[1] + w->content[3]))
      << "the panel at the divider";
  EXPECT_FALSE(tab->sql->grids.empty()) << "a drag is no click on the panel";
}

// The export panel starts in the window's project folder, Ctrl+A selects its name, and a path
// typed as the name is where it writes: relative to the folder shown, or from ~/ (absolute paths:
// the save panel's own test).
TEST_F(Results_Window, TheExportPanelStartsInTheProjectSelectsTheNameAndTakesATypedPath) {
  app::Tab *tab = run("typed.sql", "select range as n from range(3);");
  ASSERT_EQ(tab->sql->grids.size(), 1u);
  const std::string project = dir / "project", home = dir / "home";
  fs_mkdir(project + "/out");
  fs_mkdir(home + "/exports");
  fs_mkdir(dir / "elsewhere");
  w->folder = project;
  platform::panel_directory = dir / "elsewhere";
  const char *was_home = std::getenv("HOME");
  const std::string old_home = was_home ? was_home : "";
  setenv("HOME", home.c_str(), 1);
  std::string shown;
  auto ctrl_a = "keydown ctrl key a keyup ctrl";
  auto export_as = [&](const std::string &typed) {
    fixture::Driver d = fixture::drive(
        pump, {{"the save panel", [&] { return fixture::dialog_ready(w->platform); }, "key End"},
               {"the name not selected", [&] { return fixture::dialog_field(w->platform) == "results.csv"; }, ctrl_a},
               {"the name selected", [&] { return fixture::dialog_field(w->platform) == "[results.csv]"; },
                "type --delay 40 '" + typed + "'"},
               {"the path typed", [&] { return fixture::dialog_field(w->platform) == typed; }, "key Return"}});
    // The grid has the keyboard, as after a click on it: its own Ctrl+A is not the panel's.
    tab->sql->results_focused = true;
    w->focus = app::Focus::Editor;
    platform::current = w->platform;
    app::run_command(w, "database.results.export");
    fixture::finish(d);
    shown = platform::panel_directory;
    EXPECT_TRUE(wait("the export done", [&] { return tab->sql->export_job == nullptr; }));
  };
  auto exists = [](const std::string &path) { return access(path.c_str(), F_OK) == 0; };
  export_as("out/relative.csv");
  EXPECT_TRUE(exists(project + "/out/relative.csv")) << "relative to the project folder the panel started in";
  EXPECT_EQ(shown, project + "/out");
  export_as("~/exports/home.parquet");
  EXPECT_TRUE(exists(home + "/exports/home.parquet"));
  EXPECT_TRUE(alerts.empty());
  setenv("HOME", old_home.c_str(), 1);
}

// Ctrl+A selects the name in the panels the window opens, also when Ctrl comes up before A and
// both reach the panel before it draws again (as xdotool's "key ctrl+a" lets them go on a busy
// machine): the new name typed then replaces the whole name.
TEST_F(Results_Window, CtrlASelectsAPanelsNameWhenCtrlIsLetGoBeforeTheKey) {
  struct Panel {
    const char *command;
    const char *name;     // the name the panel proposes
    const char *typed;    // typed over it once selected
    const char *written;  // what the file of that name then holds
  };
  const Panel panels[] = {
      {"database.results.export", "results.csv", "picked.csv", "n\n0\n1\n2\n"},
      {"workbench.action.files.saveAs", "panels.sql", "renamed.sql", "select range as n from range(3);"},
  };
  app::Tab *tab = run("panels.sql", "select range as n from range(3);");
  ASSERT_EQ(tab->sql->grids.size(), 1u);
  w->folder = dir.path;
  platform::panel_directory = dir.path;
  auto gui = [&] { return w->platform->dialog ? w->platform->dialog->gui : nullptr; };
  for (const Panel &p : panels) {
    SCOPED_TRACE(p.command);
    const std::string name = p.name, typed = p.typed;
    fixture::Driver d = fixture::drive(
        pump,
        {{"the panel", [&] { return fixture::dialog_ready(w->platform); }, "key End"},
         {"the name not selected", [&, name] { return fixture::dialog_field(w->platform) == name; }, "keydown ctrl"},
         {"Ctrl down in the panel", [&] { return fixture::dialog_ready(w->platform) && gui()->IO.KeyCtrl; }, "",
          [] {
            fixture::xdo_queued("keydown a keyup ctrl keyup a");
            return std::string();
          }},
         {"the name selected", [&, name] { return fixture::dialog_field(w->platform) == "[" + name + "]"; },
          "type --delay 40 '" + typed + "'"},
         {"the new name typed", [&, typed] { return fixture::dialog_field(w->platform) == typed; }, "key Return"}});
    ASSERT_TRUE(click(cell_at(tab, 0, 0)));
    platform::current = w->platform;
    app::run_command(w, p.command);
    fixture::finish(d);
    const std::string path = dir / p.typed;
    EXPECT_TRUE(wait("the file written", [&] { return test_support::read_all(path) == p.written; }))
        << test_support::read_all(path);
  }
}

TEST_F(Results_Window, ExportsWriteWhatTheSavePanelChoseAndFailuresAreAlerted) {
  app::Tab *tab = run("export.sql", "select range as n, 'v' || range as s from range(25000);");
  ASSERT_EQ(tab->sql->grids.size(), 1u);
  EXPECT_EQ(status(tab), "10000+ rows");
  platform::panel_directory = dir.path;
  // The save panel's question before replacing a file is answered Replace (Cancel is its default).
  platform::alert_answerer = [](const platform::Alert &a) {
    alerts.push_back(a);
    return a.buttons.size() == 2 && a.buttons[1] == "Replace" ? platform::SECOND_BUTTON : platform::FIRST_BUTTON;
  };
  auto export_as = [&](const std::string &name) {
    fixture::Driver d =
        fixture::drive(pump, {{"the save panel", [&] { return fixture::dialog_ready(w->platform); }, "key ctrl+a"},
                              {"the name selected", [&] { return fixture::dialog_ready(w->platform); }, "type " + name},
                              {"the name typed",
                               [&] {
                                 return fixture::dialog_field(w->platform) == name + "[]" ||
                                        fixture::dialog_field(w->platform).starts_with(name);
                               },
                               "key Return"}});
    platform::current = w->platform;
    app::run_command(w, "database.results.export");
    fixture::finish(d);
  };
  // The export runs on a job of the tab's (it may be done by the time the panel's loop ends).
  export_as("Data.JSON");
  ASSERT_TRUE(wait("the export done", [&] { return tab->sql->export_job == nullptr; }));
  EXPECT_TRUE(alerts.empty());
  db_test::Engine e;
  auto count = [&](const std::string &reader) {
    db::Statement_Result r = db::run_statement(e.connection, "SELECT count(*) FROM " + reader);
    return r.result && r.result->row_count ? std::string(r.result->cell(0, 0).text) : r.error;
  };
  EXPECT_EQ(count("read_json(" + std::string(db::quote_literal(dir / "Data.JSON")) + ", format='array')"), "25000");
  // The same name again: the panel asks before replacing it.
  export_as("Data.JSON");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].message.find("already exists"), std::string::npos) << alerts[0].message;
  ASSERT_TRUE(wait("the export done", [&] { return tab->sql->export_job == nullptr; }));
  EXPECT_EQ(alerts.size(), 1u);
  // While an export writes, the strip says so and a run is refused (they share the tab's session).
  alerts.clear();
  tab->sql->export_job = db::export_results(tab->sql->session, "select count(*) from range(10_000_000_000)",
                                            dir / "slow.csv", db::Export_Format::Csv, nullptr, nullptr);
  EXPECT_EQ(status(tab), "Exporting\u2026");
  app::run_command(w, "database.runScript");
  EXPECT_EQ(tab->sql->job, nullptr);
  app::run_command(w, "database.results.export");  // a second export is refused too: no panel
  EXPECT_EQ(fixture::dialog_depth(w->platform), 0);
  db::job_cancel(tab->sql->export_job);
  ASSERT_TRUE(wait("the cancelled export adopted", [&] { return tab->sql->export_job == nullptr; }));
  // A folder that does not exist gives the engine's words in an alert; the grid stays.
  alerts.clear();
  tab->sql->export_job = db::export_results(tab->sql->session, grid(tab).statement, dir / "missing/x.csv",
                                            db::Export_Format::Csv, nullptr, nullptr);
  ASSERT_TRUE(wait("the failure alerted", [&] { return !alerts.empty(); }));
  EXPECT_EQ(alerts[0].message, "Could not export the results");
  EXPECT_NE(alerts[0].informative.find("missing"), std::string::npos) << alerts[0].informative;
  EXPECT_EQ(tab->sql->export_job, nullptr);
  ASSERT_EQ(tab->sql->grids.size(), 1u);
  EXPECT_EQ(status(tab), "10000+ rows");
}

using frame_compare::Box;
using frame_compare::dialog_box;
using frame_compare::differing;
using frame_compare::menu_box;
using frame_compare::screen;

// What a palette command, a key binding or a click opens, from a table: each entry is how it is
// opened and the keys given to each menu and dialog it shows. Over a sorted grid, every menu and
// dialog is drawn over the window as a full redraw draws it (outside the menu, and under a
// dialog's shade outside the dialog); a menu a palette command opens comes at the palette's
// place, one a button or a menu-bar title opens under it, the right button's at the pointer; the dialog
// drawn in the window (Add Database) shows no error from the choosing Enter; and the frames of
// what is drawn in the window (that dialog, the palette, the find bar), drawn in parts, equal
// the same frames drawn whole.
TEST_F(Results_Window, WhatOpensOverTheWindowShowsTheWindowAsItIs) {
  struct Stage {
    bool menu;         // a pop-up menu; otherwise a dialog
    const char *keys;  // then given to it
  };
  struct Entry {
    const char *palette;  // the query typed into the command palette, else none
    const char *keys;     // the key binding that opens it (after the query: Return), else none
    std::vector<Stage> stages;
    bool add_database = false;  // the Add Database dialog, drawn in the window
    // Else a click of this mouse button on a box opens it: a menu comes under the box (or, for
    // the right button, at the pointer).
    std::function<Box()> button = nullptr;
    const char *mouse = "1";
    // Else, drawn in the window: when it is up, and when Escape has closed it.
    std::function<bool()> shown = nullptr, closed = nullptr;
    std::function<bool()> before = nullptr;  // done first
  };
  app::Tab *tab = nullptr;
  const auto picker = [&] {
    const std::array<float, 4> r = tab->sql->picker;
    return Box{r[0], r[1], r[0] + r[2], r[1] + r[3]};
  };
  const auto file_menu = [&] {
    const float *r = w->menu_bar.rects[0];
    return Box{r[0], r[1], r[0] + r[2], r[1] + r[3]};
  };
  const auto cell = [&] {
    const std::pair<int, int> c = cell_at(tab, 1, 0);
    return Box{float(c.first), float(c.second), float(c.first), float(c.second)};
  };
  // The Database view in the side bar, with a credential kept to list its Credentials row.
  const auto database_view = [&] {
    app::db_shared.credentials.push_back(new app::Db_Credential{"s3-prod", "s3", "s3://reports"});
    app::db_shared.db_generation++;
    w->sidebar_visible = true;
    app::select_view(w, app::Sidebar_View::Database);
    return wait("the Database view drawn",
                [&] { return w->db_tree && w->db_tree->view[3] > 400 && app::find_row(*w->db_tree, "k"); }) &&
           drawn();
  };
  // The "+" of its Databases pane's header (the first of the header's buttons, at its right end).
  const auto add_button = [&] {
    const app::Db_Tree &t = *w->db_tree;
    const app::Db_Pane_Layout l = app::db_pane_layout(t.collapsed, t.view[3], t.heights);
    const float x = t.view[0] + t.view[2] - 8 - 22 * float(std::size(app::DB_ACTIONS)),
                y = t.view[1] + l.top[int(app::Db_Pane::Databases)] + 1;
    return Box{x, y, x + 20, y + 20};
  };
  // The middle of the Credentials row's label.
  const auto credentials_row = [&] {
    const app::Db_Tree &t = *w->db_tree;
    const app::Db_Pane_Layout l = app::db_pane_layout(t.collapsed, t.view[3], t.heights);
    const float top = t.view[1] + l.top[int(app::Db_Pane::Databases)] + 22 - t.scroll;
    for (size_t i = 0; i < t.rows.size(); i++)
      if (t.rows[i].key == "k") {
        const float x = t.view[0] + 28 + 8 * float(t.rows[i].depth) + 40, y = top + 22 * float(i) + 11;
        return Box{x, y, x, y};
      }
    return Box{};
  };
  const Entry table[] = {
      {"Add Database", "Return", {}, true},
      {"Add Credential", "Return", {{true, "Down Return"}, {false, "Escape"}}},
      {"About", "Return", {{false, "Escape"}}},
      {nullptr, "ctrl+o", {{false, "Escape"}}},
      {"Export Results", "Return", {{false, "Escape"}}},
      {"Select Database", "Return", {{true, "Escape"}}},
      {nullptr, nullptr, {{true, "Escape"}}, false, picker},
      {nullptr, nullptr, {{true, "Escape"}}, false, cell, "3"},
      {nullptr, nullptr, {{true, "Escape"}}, false, file_menu},
      {nullptr, "F10", {{true, "Escape"}}},
      // Closing the document once it is changed asks whether to save it (Escape: Cancel, and the
      // document stays, changed).
      {nullptr,
       "ctrl+w",
       {{false, "Escape"}},
       false,
       nullptr,
       "1",
       nullptr,
       nullptr,
       [&] {
         const std::string was = text::to_string(tab->document->buffer->root);
         return fixture::focus(w->platform) && click({int(w->content[0]) + 300, int(w->content[1]) + 40}) &&
                type("x") &&
                wait("the document changed", [&] { return text::to_string(tab->document->buffer->root) != was; });
       }},
      {nullptr,
       "ctrl+shift+p",
       {},
       false,
       nullptr,
       "1",
       [&] { return w->quick.open && !w->quick.focus_pending; },
       [&] { return !w->quick.open; }},
      {nullptr, "ctrl+f", {}, false, nullptr, "1", [&] { return w->find_open; }, [&] { return !w->find_open; }},
      // The Database view's "+", and the credential form through its Credentials row's menu.
      {nullptr, nullptr, {}, true, add_button, "1", nullptr, nullptr, database_view},
      {nullptr,
       nullptr,
       {{true, "Down Return"}, {true, "Down Return"}, {false, "Escape"}},
       false,
       credentials_row,
       "3"},
  };
  tab = run("under.sql", "select * from (values (3), (1), (2)) t(weight);");
  ASSERT_TRUE(click(cell_at(tab, -1, 0)));
  ASSERT_EQ(grid(tab).sort_column, 0);
  w->caret_blinking = ui::Caret_Blinking::Solid;
  const int W = 1000, H = 700;
  const float palette_x = std::round((W - ui::quick_width(W)) / 2);
  // A field's caret shows in both pictures compared, however far apart a slow machine takes them
  // (its blink would otherwise differ between them).
  ImGui::GetIO(w->platform->gui).ConfigInputTextCursorBlink = false;
  for (const Entry &e : table) {
    const std::string what = e.palette ? std::string("the palette's ") + e.palette
                             : e.keys  ? std::string(e.keys)
                                       : std::string("a click of button ") + e.mouse;
    SCOPED_TRACE(what);
    if (e.before) {
      ASSERT_TRUE(e.before());
    }
    // The pointer far from where a menu belongs, where nothing shows a tooltip.
    ASSERT_TRUE(fixture::xdo("mousemove 800 600"));
    if (e.palette) {
      ASSERT_TRUE(fixture::xdo("key --window " + window_id() + " ctrl+shift+p"));
      ASSERT_TRUE(wait("the palette's field ready", [&] { return w->quick.open && !w->quick.focus_pending; }));
      ASSERT_TRUE(fixture::xdo("type --window " + window_id() + " '" + e.palette + "'"));
      ASSERT_TRUE(wait("the query typed", [&] { return std::string(w->quick.text) == std::string(">") + e.palette; }));
    }
    Box opener;
    if (e.button) {
      opener = e.button();
      const int cx = int((opener.x0 + opener.x1) / 2), cy = int((opener.y0 + opener.y1) / 2);
      ASSERT_TRUE(fixture::xdo("mousemove " + std::to_string(cx) + " " + std::to_string(cy)));
    }
    ASSERT_TRUE(drawn());
    // The Add Database dialog is kept between its openings, and counts the frames that drew it.
    const int64_t drawn_before = w->add_database ? w->add_database->frames : 0;
    const std::string open_it =
        e.button ? std::string("click ") + e.mouse : "key --window " + window_id() + " " + e.keys;
    struct Seen {
      std::vector<uint32_t> pixels;
      Box box;
      bool menu = false;
      float x = -1, y = -1;  // a menu's first row
    };
    std::vector<Seen> seen(e.stages.size());
    std::vector<fixture::Step> steps;
    for (size_t k = 0; k < e.stages.size(); k++) {
      const Stage stage = e.stages[k];
      steps.push_back({stage.menu ? "menu " + std::to_string(k) : "dialog " + std::to_string(k),
                       [&, stage, k] {
                         if (!fixture::dialog_ready(w->platform) || !w->platform->dialog)
                           return false;
                         Seen &s = seen[k];
                         s.menu = stage.menu;
                         if (stage.menu) {
                           if (!platform::tracked.rows || platform::tracked.places.empty())
                             return false;
                           s.box = menu_box(&s.x, &s.y);
                           // A menu-bar title whose menu is open is drawn highlighted over the bar.
                           if (const int t = platform::tracked.title; t >= 0 && t < 9) {
                             const float *r = w->menu_bar.rects[t];
                             s.box.x0 = std::min(s.box.x0, r[0]), s.box.y0 = std::min(s.box.y0, r[1]);
                             s.box.x1 = std::max(s.box.x1, r[0] + r[2]);
                           }
                         } else {
                           if (platform::tracked.rows || fixture::dialog_depth(w->platform) != 1)
                             return false;
                           s.box = dialog_box(w->platform->dialog);
                         }
                         s.pixels = screen(w->platform, W, H);
                         return true;
                       },
                       std::string("key ") + stage.keys});
    }
    std::vector<uint32_t> in_window;
    if (steps.empty()) {
      ASSERT_TRUE(fixture::xdo(open_it));
    } else {
      fixture::Driver d = fixture::drive(pump, steps);
      platform::current = w->platform;
      ASSERT_TRUE(fixture::xdo(open_it));
      fixture::finish(d);
    }
    if (e.add_database) {
      ASSERT_TRUE(wait("the dialog drawn", [&] {
        return w->add_database_open && w->add_database && w->add_database->frames > drawn_before + 2;
      }));
      EXPECT_EQ(w->add_database->error, "") << "the choosing Enter reached the dialog";
      ASSERT_TRUE(drawn());
      in_window = screen(w->platform, W, H);
    }
    if (e.shown) {
      ASSERT_TRUE(wait("it shown", e.shown));
      ASSERT_TRUE(drawn());
      in_window = screen(w->platform, W, H);
    }
    // The same frame drawn whole.
    platform::release_picture(w->platform);
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(drawn());
    const std::vector<uint32_t> full = screen(w->platform, W, H);
    std::string where;
    for (size_t k = 0; k < seen.size(); k++) {
      const Seen &s = seen[k];
      ASSERT_FALSE(s.pixels.empty());
      where.clear();
      EXPECT_EQ(differing(s.pixels, full, W, s.box, !s.menu, &where), 0)
          << (s.menu ? "under the menu" : "under the dialog") << " " << k << ", first at " << where;
      if (s.menu && e.palette) {
        EXPECT_NEAR(s.x, palette_x, 1) << "the menu at the palette's left edge";
        EXPECT_GE(s.y, app::quick_top(false));
        EXPECT_LT(s.y, app::quick_top(false) + 12) << "the menu at the palette's top";
      }
      if (s.menu && e.button && std::string(e.mouse) == "3") {
        EXPECT_NEAR(s.x, opener.x0, 1) << "the menu at the pointer";
        EXPECT_GE(s.y, opener.y0);
        EXPECT_LT(s.y, opener.y0 + 12) << "the menu at the pointer";
      } else if (s.menu && e.button) {
        EXPECT_NEAR(s.x, opener.x0, 1) << "the menu at the left edge of what opened it";
        EXPECT_GE(s.y, opener.y1);
        EXPECT_LT(s.y, opener.y1 + 12) << "the menu under what opened it";
      }
    }
    if (e.add_database) {
      EXPECT_EQ(differing(in_window, full, W, {}, false, &where), 0) << "the dialog's frame, first at " << where;
      ASSERT_TRUE(fixture::xdo("key --window " + window_id() + " Escape"));
      ASSERT_TRUE(wait("the dialog closed", [&] { return !w->add_database_open; }));
    }
    if (e.shown) {
      EXPECT_EQ(differing(in_window, full, W, {}, false, &where), 0) << "the frame, first at " << where;
      ASSERT_TRUE(fixture::xdo("key --window " + window_id() + " Escape"));
      ASSERT_TRUE(wait("it closed", e.closed));
    }
    ASSERT_TRUE(drawn());
  }
}

// The window resized (smaller, then larger) while something is open over it, at a content scale
// of 1 and 2: a pop-up menu, placed for the old size over the old picture, closes, and the window
// is then drawn as a full redraw draws it at its new size; a dialog keeps the window's picture
// under it at its scale (outside the dialog, where both sizes show the window, the same pixels
// before and after), and once it is closed the window is drawn as a full redraw draws it; what
// is drawn in the window (Add Database, the palette) equals a full redraw at the new size.
TEST_F(Results_Window, WhatIsOpenOverTheWindowWhileItIsResizedLeavesItAsAFullRedrawDrawsIt) {
  enum Kind { Menu, Dialog, In_Window };
  struct Entry {
    const char *what;
    Kind kind;
    std::function<void()> open;             // through xdotool for menus and dialogs
    std::function<bool()> shown = nullptr;  // In_Window: when it is up
  };
  app::Tab *tab = run("resize.sql", "select * from (values (3), (1), (2)) t(weight);");
  w->caret_blinking = ui::Caret_Blinking::Solid;
  ImGui::GetIO(w->platform->gui).ConfigInputTextCursorBlink = false;
  const auto click_at = [&](float x, float y, const char *button) {
    const float s = platform::forced_content_scale > 0 ? platform::forced_content_scale : 1;
    return "mousemove --window " + window_id() + " " + std::to_string(int(x * s)) + " " + std::to_string(int(y * s)) +
           " click " + button;
  };
  const Entry table[] = {
      {"the File menu", Menu,
       [&] { fixture::xdo(click_at(w->menu_bar.rects[0][0] + 5, w->menu_bar.rects[0][1] + 5, "1")); }},
      {"a cell's menu", Menu,
       [&] {
         const std::pair<int, int> c = cell_at(tab, 1, 0);
         fixture::xdo(click_at(float(c.first), float(c.second), "3"));
       }},
      {"About", Dialog, [&] { app::run_command(w, "workbench.action.showAboutDialog"); }},
      {"Add Database", In_Window, [&] { app::run_command(w, "database.addDatabase"); },
       [&] { return w->add_database_open && w->add_database && w->add_database->frames > 2; }},
      {"the palette", In_Window, [&] { app::run_command(w, "workbench.action.showCommands"); },
       [&] { return w->quick.open && !w->quick.focus_pending; }},
  };
  const int W = 1000, H = 700;
  const auto resize = [&](int width, int height) {
    glfwSetWindowSize(w->platform->handle, width, height);
    const float s = platform::forced_content_scale > 0 ? platform::forced_content_scale : 1;
    return wait("the window at its size",
                [&] {
                  return ImGui::GetIO(w->platform->gui).DisplaySize.x == float(width) / s &&
                         ImGui::GetIO(w->platform->gui).DisplaySize.y == float(height) / s;
                }) &&
           drawn();
  };
  // The window's frame now, and the same frame drawn whole.
  const auto compare_with_full_redraw = [&](int width, int height, const char *when) {
    ASSERT_TRUE(drawn());
    const std::vector<uint32_t> shown = screen(w->platform, width, height);
    platform::release_picture(w->platform);
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(drawn());
    std::string where;
    EXPECT_EQ(differing(shown, screen(w->platform, width, height), width, {}, false, &where), 0)
        << when << ", first at " << where;
  };
  for (int scale : {1, 2}) {
    platform::forced_content_scale = scale == 1 ? 0.0f : float(scale);
    for (const Entry &e : table)
      for (const std::array<int, 2> size : {std::array<int, 2>{820, 560}, std::array<int, 2>{1200, 780}}) {
        SCOPED_TRACE(std::string(e.what) + " at a content scale of " + std::to_string(scale) + ", resized to " +
                     std::to_string(size[0]) + " × " + std::to_string(size[1]));
        ASSERT_TRUE(resize(W, H));
        ASSERT_TRUE(fixture::xdo("mousemove 900 650"));
        ASSERT_TRUE(drawn());
        if (e.kind == In_Window) {
          e.open();
          ASSERT_TRUE(wait("it shown", e.shown));
          ASSERT_TRUE(resize(size[0], size[1]));
          compare_with_full_redraw(size[0], size[1], "while it is up");
          ASSERT_TRUE(key("Escape"));
          ASSERT_TRUE(wait("it closed", [&] { return !w->add_database_open && !w->quick.open; }));
          continue;
        }
        std::vector<uint32_t> before, after;
        Box box_before, box_after;
        const std::string resize_it =
            "windowsize " + window_id() + " " + std::to_string(size[0]) + " " + std::to_string(size[1]);
        std::vector<fixture::Step> steps;
        steps.push_back({"it shown",
                         [&] {
                           if (!fixture::dialog_ready(w->platform) || !w->platform->dialog)
                             return false;
                           if (e.kind == Menu && (!platform::tracked.rows || platform::tracked.places.empty()))
                             return false;
                           if (e.kind == Dialog) {
                             box_before = dialog_box(w->platform->dialog);
                             before = screen(w->platform, std::min(W, size[0]), std::min(H, size[1]));
                           }
                           return true;
                         },
                         resize_it});
        if (e.kind == Dialog)
          steps.push_back({"the dialog drawn at the window's new size",
                           [&] {
                             if (!fixture::dialog_ready(w->platform) || !w->platform->dialog)
                               return false;
                             const ImVec2 d = ImGui::GetIO(w->platform->dialog->gui).DisplaySize;
                             const float s = float(scale);
                             if (d.x != float(size[0]) / s || d.y != float(size[1]) / s)
                               return false;
                             box_after = dialog_box(w->platform->dialog);
                             after = screen(w->platform, std::min(W, size[0]), std::min(H, size[1]));
                             return true;
                           },
                           "key --window " + window_id() + " Escape"});
        fixture::Driver d = fixture::drive(pump, steps);
        platform::current = w->platform;
        e.open();
        fixture::finish(d);
        if (e.kind == Dialog) {
          ASSERT_FALSE(before.empty());
          ASSERT_FALSE(after.empty());
          // Outside both places of the dialog (its box is in points, the pixels at the scale).
          const float s = float(scale);
          const Box both{std::min(box_before.x0, box_after.x0) * s, std::min(box_before.y0, box_after.y0) * s,
                         std::max(box_before.x1, box_after.x1) * s, std::max(box_before.y1, box_after.y1) * s};
          std::string where;
          EXPECT_EQ(differing(after, before, std::min(W, size[0]), both, false, &where), 0)
              << "the window's picture under the dialog, first at " << where;
        }
        ASSERT_TRUE(wait("the window at its new size", [&] {
          return ImGui::GetIO(w->platform->gui).DisplaySize.x == float(size[0]) / float(scale);
        }));
        // The pointer where nothing shows a tooltip (one due meanwhile would differ).
        ASSERT_TRUE(fixture::xdo("mousemove " + std::to_string(size[0] * 7 / 10) + " 200"));
        compare_with_full_redraw(size[0], size[1], "once it closed");
      }
  }
  platform::forced_content_scale = 0;
  ASSERT_TRUE(resize(W, H));
}

// Between the palette's choice and what the command opens, typed characters reach no document.
TEST_F(Results_Window, CharactersTypedWhileAPickedCommandWaitsReachNoDocument) {
  app::Tab *tab = run("keys.sql", "select 1;");
  const auto text = [&] { return text::to_string(tab->document->buffer->root); };
  ASSERT_TRUE(click({int(w->content[0]) + 300, int(w->content[1]) + 40}));
  ASSERT_EQ(app::keyboard_owner(w), app::Keyboard_Owner::Editor);
  app::on_char(w->platform, 'q');
  ASSERT_EQ(text(), "select 1;q") << "the editor types";
  w->picked_command = "workbench.action.showCommands";
  w->picked_frames = 0;
  app::on_char(w->platform, 'z');
  EXPECT_EQ(text(), "select 1;q");
  ASSERT_TRUE(wait("the picked command run", [&] { return w->picked_command.empty() && w->quick.open; }));
}

// A cell of right-to-left text goes through the shaper (ordered and joined as the editor's rows
// are); the statement itself has none, so nothing else on screen asks for shaping.
TEST_F(Results_Window, RightToLeftCellsAreShaped) {
  const ui::Shaped_Stats before = ui::shaped_stats();
  app::Tab *tab = run("rtl.sql", "select chr(1513) || chr(1500) || chr(1493) || chr(1501) as b, 'abc' as c;");
  ASSERT_EQ(tab->sql->grids.size(), 1u);
  EXPECT_EQ(std::string(tab->sql->grids[0].result->cell(0, 0).text), "\u05e9\u05dc\u05d5\u05dd");
  ASSERT_TRUE(wait("the cell shaped", [&] {
    const ui::Shaped_Stats now = ui::shaped_stats();
    return now.shaped_here + now.shaped_away > before.shaped_here + before.shaped_away;
  }));
}

}  // namespace
