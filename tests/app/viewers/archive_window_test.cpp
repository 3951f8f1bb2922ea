// The archive browser in a real window under Xvfb, driven by xdotool: archives made by bsdtar and
// zip listed into the header's line and the status bar, a long listing stopped by its button, an
// unreadable file's offer of the hex view, clicks with Ctrl and Shift on the rows, the column
// headers' sort, a click below the rows, the right button's menu, the archive keys, the filter
// field's Escape, Copy Path read back with xclip, Extract All through the save panel into a new
// folder with its note gone at its deadline, a file in the folder's place, the conflict sheet's
// Enter, the password sheet's failure, Escape and unlock, and rows dragged onto an explorer folder.
#include "../app_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/project/folder_open.h"
#include "app/shell/input.h"
#include "app/shell/frame.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/viewers/archive_view.h"
#include "app/viewers/viewer_format.h"
#include "ui/view.h"
#include "archive/archive_fixtures.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "support/temp_dir.h"

// Last: X11's headers define macros such as True and None.
#include "xclip.h"
#include "../frame_compare.h"

namespace {

namespace fs = std::filesystem;

struct Archive_Window : app_window::Window_Test {
  void SetUp() override {
    start("{}\n");
    open_main(1100, 700);
  }
  void TearDown() override {
    Window_Test::TearDown();
    platform::panel_directory.clear();
  }
  bool drawn() {
    const uint64_t start = w->platform->frames;
    return wait("two frames drawn", [&] { return w->platform->frames > start + 1; });
  }
  bool click(float x, float y, const std::string &mods = "", const std::string &button = "1") {
    const std::string down = mods.empty() ? "" : "keydown " + mods + " ";
    const std::string up = mods.empty() ? "" : " keyup " + mods;
    return fixture::xdo("mousemove --window " + window_id() + " " + std::to_string(int(x)) + " " +
                        std::to_string(int(y))) &&
           drawn() && fixture::xdo(down + "click " + button + up) && drawn();
  }
  bool key(const std::string &keys) { return Window_Test::key(keys) && drawn(); }
  // Makes an archive in the test's folder with a shell script run there.
  std::string make(const std::string &script, const std::string &name) {
    archive_test::sh(script, dir.path.string());
    EXPECT_TRUE(fs::exists(dir / name)) << script;
    return dir / name;
  }
  app::Archive_View &open(const std::string &path) {
    app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Archive, path, false);
    EXPECT_TRUE(tab && tab->archive);
    w->focus = app::Focus::Editor;
    app::Archive_View &v = *tab->archive;
    wait("the listing done and its rows drawn", [&] { return v.listing_done && !v.rows_dirty; });
    EXPECT_TRUE(drawn());
    return v;
  }
  // The centre of a row as the last frame placed it.
  std::pair<float, float> row(const app::Archive_View &v, int64_t i) {
    return {v.list_left + 200, v.list_top + float(i) * app::ARC_ROW + app::ARC_ROW / 2};
  }
  std::string names(const app::Archive_View &v) {
    std::string out;
    for (const app::Arc_Row &r : v.rows)
      out += (out.empty() ? "" : ",") + std::string(v.tree.nodes[size_t(r.node)].name());
    return out;
  }
  std::string selected(const app::Archive_View &v) {
    std::string out;
    for (const app::Arc_Row &r : v.rows)
      if (v.selection.count(r.node))
        out += (out.empty() ? "" : ",") + std::string(v.tree.nodes[size_t(r.node)].name());
    return out;
  }
  std::string cursor(const app::Archive_View &v) {
    return v.cursor < 0 ? "-" : std::string(v.tree.nodes[size_t(v.cursor)].name());
  }
};

TEST_F(Archive_Window, HeaderLineFiguresAndStatusBar) {
  struct Case {
    const char *script, *name, *line;
    bool saved;
  } cases[] = {
      {"mkdir -p t/a/b && seq 1 5000 > t/a/one && seq 1 5000 > t/a/b/two && seq 1 5000 > t/three && "
       "cd t && bsdtar -czf ../data.tar.gz a three",
       "data.tar.gz", "Tar archive, gzip-compressed \u00b7 3 files in 2 folders", true},
      // Stored: the file is larger than what it holds.
      {"mkdir -p s && printf abc > s/x && cd s && zip -q -0 ../stored.zip x", "stored.zip",
       "ZIP archive \u00b7 1 file in 0 folders", false},
  };
  for (const Case &c : cases) {
    app::Archive_View &v = open(make(c.script, c.name));
    EXPECT_EQ(app::arc_header_line(v), c.line);
    EXPECT_EQ(app::arc_saved_percent(v) >= 0, c.saved) << c.name;
    const app::Status_Info s = app::status_record(w, platform::now_ns());
    ASSERT_EQ(s.items.size(), 3u);
    EXPECT_EQ(std::string(s.items[0]), app::arc_format_label(v));
    EXPECT_EQ(std::string(s.items[1]), app::thousands(v.tree.files + v.tree.folders) + " items");
  }
}

TEST_F(Archive_Window, ClicksSelectSortAndClear) {
  app::Archive_View &v =
      open(make("mkdir -p m && head -c 300 /dev/zero > m/b && head -c 100 /dev/zero > m/a && "
                "head -c 500 /dev/zero > m/d && head -c 200 /dev/zero > m/c && "
                "cd m && bsdtar -cf ../m.tar a b c d",
                "m.tar"));
  ASSERT_EQ(names(v), "a,b,c,d");
  auto [x0, y0] = row(v, 0);
  ASSERT_TRUE(click(x0, y0));
  EXPECT_EQ(selected(v), "a");
  // Ctrl toggles single rows (clicks on other rows: two on one row would be a double click,
  // which opens the file).
  auto [x2, y2] = row(v, 2);
  ASSERT_TRUE(click(x2, y2, "ctrl"));
  EXPECT_EQ(selected(v), "a,c");
  ASSERT_TRUE(click(x0, y0, "ctrl"));
  EXPECT_EQ(selected(v), "c");
  EXPECT_EQ(cursor(v), "a");
  // The anchor is where the last toggle put it: Shift takes a to d.
  auto [x3, y3] = row(v, 3);
  ASSERT_TRUE(click(x3, y3, "shift"));
  EXPECT_EQ(selected(v), "a,b,c,d");
  EXPECT_EQ(cursor(v), "d");
  EXPECT_EQ(app::active_tab(w)->archive.get(), &v);

  // The column headers, a row above the first row: Size largest first, again smallest first,
  // then Name ascending.
  const float pane_right = w->content[0] + w->content[2], R = pane_right - 24;
  const float header_y = v.list_top - app::ARC_ROW / 2;
  ASSERT_TRUE(click(R - 200, header_y));
  wait("sorted by size", [&] { return names(v) == "d,b,c,a"; });
  ASSERT_TRUE(click(R - 200, header_y));
  wait("smallest first", [&] { return names(v) == "a,c,b,d"; });
  ASSERT_TRUE(click(v.list_left + 60, header_y));
  wait("by name", [&] { return names(v) == "a,b,c,d"; });
  EXPECT_FALSE(v.descending);

  // Shift after a plain click takes the rows between in the current order.
  v.descending = true;
  v.sort_key = 1;
  v.rows_dirty = true;
  wait("by size again", [&] { return names(v) == "d,b,c,a"; });
  ASSERT_TRUE(drawn());
  auto [xb, yb] = row(v, 1);
  ASSERT_TRUE(click(xb, yb));
  auto [xa, ya] = row(v, 3);
  ASSERT_TRUE(click(xa, ya, "shift"));
  EXPECT_EQ(selected(v), "b,c,a");

  // Below the last row: nothing selected and no cursor.
  auto [xe, ye] = row(v, 6);
  ASSERT_TRUE(click(xe, ye));
  EXPECT_EQ(selected(v), "");
  EXPECT_EQ(v.cursor, -1);
}

TEST_F(Archive_Window, KeysMoveExpandCollapseAndSelect) {
  // The file first: a listing taken in parts never has the folder alone at the root, where it
  // would open by itself.
  app::Archive_View &v =
      open(make("mkdir -p k/dir/sub && printf 1 > k/dir/f1 && printf 2 > k/dir/sub/f2 && "
                "printf 3 > k/top && cd k && bsdtar -cf ../k.tar top dir",
                "k.tar"));
  ASSERT_EQ(names(v), "dir,top");
  ASSERT_TRUE(key("Down"));  // no cursor: the first row
  EXPECT_EQ(cursor(v), "dir");
  ASSERT_TRUE(key("Right"));  // expands
  wait("dir open", [&] { return names(v) == "dir,sub,f1,top"; });
  ASSERT_TRUE(key("Right"));  // into the first child
  EXPECT_EQ(cursor(v), "sub");
  ASSERT_TRUE(key("Down"));
  EXPECT_EQ(cursor(v), "f1");
  ASSERT_TRUE(key("Left"));  // a file: its folder is selected and revealed
  EXPECT_EQ(cursor(v), "dir");
  EXPECT_EQ(selected(v), "dir");
  ASSERT_TRUE(key("Left"));  // pressed again, the folder collapses
  wait("dir closed", [&] { return names(v) == "dir,top"; });
  ASSERT_TRUE(key("Down"));
  ASSERT_TRUE(key("Down"));  // the last row keeps the cursor
  EXPECT_EQ(cursor(v), "top");
  ASSERT_TRUE(key("Left"));  // a file under the root: nothing
  EXPECT_EQ(cursor(v), "top");
  // Select All takes the visible rows only.
  ASSERT_TRUE(key("ctrl+a"));
  EXPECT_EQ(v.selection.size(), 2u);
  ASSERT_TRUE(key("ctrl+c"));
  fixture::wait_until("the paths on the clipboard", [&] {
    return fixture::xclip_output({"-selection", "clipboard", "-o"}) == "dir\ntop";
  });
  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(v.selection.empty());

  // The filter field: Ctrl+F gives it the keys, a filter that matches nothing says so, Escape
  // clears it.
  ASSERT_TRUE(key("ctrl+f"));
  wait("the filter field active", [&] { return v.filter_active; });
  ASSERT_TRUE(fixture::xdo("type --window " + window_id() + " zzz") && drawn());
  wait("no rows", [&] { return std::string(v.filter_buf) == "zzz" && v.rows.empty(); });
  ASSERT_TRUE(key("Escape"));
  wait("the filter cleared", [&] { return v.filter_buf[0] == 0 && names(v) == "dir,top"; });
  EXPECT_FALSE(v.filter_active);
  // Escape clears also a text the field had before it took the keys.
  std::strcpy(v.filter_buf, "to");
  v.rows_dirty = true;
  ASSERT_TRUE(key("ctrl+f"));
  wait("the filter field active", [&] { return v.filter_active; });
  // Taking the keys selects the whole text, so that typing replaces it.
  ASSERT_TRUE(fixture::xdo("type --window " + window_id() + " p") && drawn());
  wait("one row", [&] { return std::string(v.filter_buf) == "p" && names(v) == "top"; });
  ASSERT_TRUE(key("Escape"));
  wait("the filter cleared", [&] { return v.filter_buf[0] == 0 && names(v) == "dir,top"; });
  // The keys are the list's again.
  ASSERT_TRUE(key("Up"));
  EXPECT_EQ(cursor(v), "dir");
}

TEST_F(Archive_Window, ExtractAllIntoANewFolderAndTheNoteGoesAtItsDeadline) {
  app::Archive_View &v =
      open(make("mkdir -p e/d && printf hello > e/d/h.txt && printf x > e/x && "
                "cd e && bsdtar -czf ../data.tar.gz d x",
                "data.tar.gz"));
  fs::create_directories(dir / "out");
  platform::panel_directory = dir / "out";
  // A file where the folder would go: the alert names it.
  dir.write("out/data", "not a folder");
  static std::string last_alert;
  // The save panel asks before it replaces what has the name (Cancel is its default): replace.
  platform::alert_answerer = [](const platform::Alert &a) {
    last_alert = a.message + " | " + a.informative;
    return a.buttons.size() == 2 && a.buttons[1] == "Replace" ? platform::SECOND_BUTTON : platform::FIRST_BUTTON;
  };
  platform::dialog_answer_after(1, platform::PANEL_OK);
  app::run_command(w, "orvex.archive.extractAll");
  EXPECT_EQ(last_alert, "\u201cdata\u201d is a file | Choose another name for the folder.");
  // A folder that cannot be made (nothing can be made in /proc, not even by root): the alert
  // gives the system's reason.
  platform::panel_directory = "/proc";
  last_alert.clear();
  platform::dialog_answer_after(1, platform::PANEL_OK);
  app::run_command(w, "orvex.archive.extractAll");
  EXPECT_EQ(last_alert.substr(0, last_alert.find(" | ")), "The folder can't be made");
  EXPECT_GT(last_alert.size(), std::string("The folder can't be made | ").size()) << last_alert;
  EXPECT_FALSE(v.extract_job);
  platform::panel_directory = dir / "out";
  fs::remove(dir / "out/data");
  platform::dialog_answer_after(1, platform::PANEL_OK);
  app::run_command(w, "orvex.archive.extractAll");
  wait("the extraction done", [&] { return !v.extract_job && !v.note.empty(); });
  EXPECT_EQ(test_support::read_all(dir / "out/data/d/h.txt"), "hello");
  EXPECT_FALSE(v.note_error) << v.note;

  // Everything again into the same folder, through Extract Selected's folder panel (which takes
  // the folder it shows): both names are there, and Enter keeps both.
  app::run_command(w, "orvex.archive.selectAll");
  platform::panel_directory = dir / "out/data";
  platform::dialog_answer_after(1, platform::PANEL_OK);
  app::run_command(w, "orvex.archive.extractSelected");
  wait("the conflict sheet", [&] { return v.sheet == app::Arc_Sheet::Conflicts; });
  EXPECT_EQ(v.conflicts.size(), 2u);
  ASSERT_TRUE(drawn());
  EXPECT_FALSE(app::command_enabled(w, "orvex.archive.extractAll"));
  ASSERT_TRUE(key("Return"));
  wait("kept both", [&] { return v.sheet == app::Arc_Sheet(0) && !v.extract_job && !v.note.empty(); });
  EXPECT_EQ(test_support::read_all(dir / "out/data/d/h.txt"), "hello");
  // Kept both: the file beside the first under a new name, the folder merged.
  const auto count = [](const fs::path &folder) {
    int n = 0;
    for (const auto &e : fs::directory_iterator(folder)) n += e.exists() ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count(dir / "out/data"), 3);    // d, x and x's copy
  EXPECT_EQ(count(dir / "out/data/d"), 2);  // h.txt and its copy

  // No input from here: the note goes at its deadline. The window draws for a moment after the
  // last input; in the last three seconds before the deadline it waits (a busy view would draw a
  // hundred frames there), then draws once the deadline has passed.
  static std::vector<int64_t> frame_times;
  frame_times.clear();
  app::frame_trace = [](app::App_Window *, app::Frame_Step step) {
    if (step == app::Frame_Step::Look)
      frame_times.push_back(platform::now_ns());
  };
  const int64_t until = v.note_until;
  fixture::wait_until("a frame after the note's deadline",
                      [&] { return !frame_times.empty() && frame_times.back() > until; });
  app::frame_trace = nullptr;
  int64_t before = 0;
  for (int64_t t : frame_times) before += t > until - 3'000'000'000 && t <= until ? 1 : 0;
  EXPECT_LT(before, 10) << "frames drawn in the three seconds before the deadline";
  ASSERT_TRUE(drawn());
  EXPECT_LE(v.note_until, platform::now_ns());
  platform::alert_answerer = nullptr;
}

TEST_F(Archive_Window, PasswordSheetFailsCancelsAndUnlocks) {
  app::Archive_View &v = open(make(
      "mkdir -p p && printf secret-text > p/s.txt && cd p && zip -q -P opensesame ../locked.zip s.txt", "locked.zip"));
  fs::create_directories(dir / "out");
  platform::panel_directory = dir / "out";
  const auto extract = [&] {
    platform::dialog_answer_after(1, platform::PANEL_OK);
    app::run_command(w, "orvex.archive.extractAll");
    return wait(
               "the password sheet", [&] { return v.sheet == app::Arc_Sheet::Password; },
               [&] { return "note \"" + v.note + "\", encrypted files: " + std::to_string(v.tree.any_encrypted); }) &&
           drawn();
  };
  ASSERT_TRUE(extract());
  EXPECT_FALSE(v.wrong_password);
  const app::Tab *tab = app::active_tab(w);
  EXPECT_TRUE(tab->archive_outcome_shown);  // "archiveFocus" is off behind the sheet
  // A wrong password: the sheet comes back saying so.
  ASSERT_TRUE(fixture::xdo("type --window " + window_id() + " wrong") && drawn());
  wait("the text typed", [&] { return std::string(v.password_buf) == "wrong"; });
  ASSERT_TRUE(key("Return"));
  wait("the sheet again, saying the password failed",
       [&] { return v.sheet == app::Arc_Sheet::Password && v.wrong_password && !v.extract_job; });
  // Escape cancels the request and forgets what was typed.
  ASSERT_TRUE(drawn());
  ASSERT_TRUE(fixture::xdo("type --window " + window_id() + " typed") && drawn());
  wait("the text typed", [&] { return std::string(v.password_buf) == "typed"; });
  ASSERT_TRUE(key("Escape"));
  wait("the sheet gone", [&] { return v.sheet == app::Arc_Sheet(0); });
  EXPECT_EQ(v.password_buf[0], 0);
  EXPECT_TRUE(v.request.target.empty());
  EXPECT_FALSE(fs::exists(dir / "out/locked/s.txt"));
  EXPECT_FALSE(fs::exists(dir / "out/locked")) << "the cancelled request left its new folder behind";
  // The right one, into a folder of that name made meanwhile: the save panel takes the folder
  // named rather than going into it.
  fs::create_directories(dir / "out/locked");
  ASSERT_TRUE(extract());
  ASSERT_TRUE(fixture::xdo("type --window " + window_id() + " opensesame") && drawn());
  wait("the text typed", [&] { return std::string(v.password_buf) == "opensesame"; });
  ASSERT_TRUE(key("Return"));
  wait("extracted", [&] { return v.sheet == app::Arc_Sheet(0) && !v.extract_job && !v.note.empty(); });
  EXPECT_EQ(test_support::read_all(dir / "out/locked/s.txt"), "secret-text");
}

// Three rows dragged onto a folder of the explorer: the drag names three items, and the folder
// gets the top-most selected entries (a folder and a file inside it count once).
TEST_F(Archive_Window, DraggingRowsOntoAnExplorerFolderExtractsThem) {
  const std::string root = dir / "project";
  fs::create_directories(root + "/dest");
  dir.write("project/z.txt", "z");
  ASSERT_TRUE(app::open_folder(w, root, {}));
  wait("the explorer's rows", [&] { return w->sidebar.project && w->sidebar.rows.size() == 2; });
  app::Archive_View &v =
      open(make("mkdir -p g/f && printf 1 > g/f/in && printf 2 > g/one && printf 3 > g/two && "
                "cd g && bsdtar -cf ../g.tar f one two",
                "g.tar"));
  // f open (the listing may have opened it already, when it was the first and only entry read).
  v.expanded.clear();
  v.expanded[app::arc_find(v.tree, "f")] = true;
  v.rows_dirty = true;
  wait("f open", [&] { return names(v) == "f,in,one,two"; });
  for (const char *p : {"f", "f/in", "one"}) v.selection[app::arc_find(v.tree, p)] = true;
  EXPECT_EQ(app::arc_drag_label(v), "3 items");
  ASSERT_TRUE(drawn());
  auto [x, y] = row(v, 2);  // one: selected, so the press keeps the selection
  const std::string at = " " + std::to_string(int(x)) + " " + std::to_string(int(y));
  const std::string dest_y = std::to_string(int(w->platform->titlebar_height + 35 + 22 + 11));
  ASSERT_TRUE(fixture::xdo("mousemove --window " + window_id() + at) && drawn());
  ASSERT_TRUE(fixture::xdo("mousedown 1") && drawn());
  ASSERT_TRUE(fixture::xdo("mousemove --window " + window_id() + " " + std::to_string(int(x) - 20) + " " +
                           std::to_string(int(y) + 10)) &&
              drawn());
  bool dragging = false;
  wait("the drag under way", [&] {
    ImGuiContext *was = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(w->platform->gui);
    const ImGuiPayload *payload = ImGui::GetDragDropPayload();
    dragging = payload && payload->IsDataType("orvex-archive");
    ImGui::SetCurrentContext(was);
    return dragging;
  });
  EXPECT_EQ(v.selection.size(), 3u);
  ASSERT_TRUE(fixture::xdo("mousemove --window " + window_id() + " 120 " + dest_y) && drawn());
  ASSERT_TRUE(fixture::xdo("mousemove --window " + window_id() + " 124 " + dest_y) && drawn());
  ASSERT_TRUE(fixture::xdo("mouseup 1") && drawn());
  wait("extracted into dest", [&] { return !v.extract_job && fs::exists(root + "/dest/one"); });
  EXPECT_EQ(test_support::read_all(root + "/dest/f/in"), "1");
  EXPECT_FALSE(fs::exists(root + "/dest/two"));
  EXPECT_FALSE(fs::exists(root + "/dest/in"));
}

// The right button's menu: its rows, chords and enabled states, for a file row.
TEST_F(Archive_Window, ContextMenuRows) {
  app::Archive_View &v =
      open(make("mkdir -p c && printf 1 > c/a && printf 2 > c/b && cd c && bsdtar -cf ../c.tar a b", "c.tar"));
  fixture::Test_Window *pump = fixture::open(1120, 0, 200, 200);
  ASSERT_TRUE(fixture::shown(pump));
  ASSERT_TRUE(fixture::focus(w->platform));
  std::vector<std::string> rows;
  fixture::Driver d =
      fixture::drive(pump, {{"the menu open",
                             [&] {
                               if (!platform::tracked.rows || !fixture::dialog_ready(w->platform))
                                 return false;
                               for (const platform::Menu_Row &r : *platform::tracked.rows)
                                 rows.push_back(r.kind == platform::Menu_Row_Kind::Separator
                                                    ? "-"
                                                    : r.title + "|" + r.key + "|" + (r.enabled ? "on" : "off"));
                               return true;
                             },
                             "key Escape"}});
  // The pointer comes from elsewhere, and the window gets its move onto the row and the click
  // before its next frame, as a busy window does.
  ASSERT_TRUE(fixture::xdo("mousemove --window " + fixture::id(pump) + " 100 100"));
  ASSERT_TRUE(drawn());
  platform::current = w->platform;
  auto [x, y] = row(v, 1);
  ASSERT_TRUE(fixture::xdo_queued("mousemove --window " + window_id() + " " + std::to_string(int(x)) + " " +
                                  std::to_string(int(y)) + " click 3"));
  fixture::finish(d);
  EXPECT_EQ(rows, (std::vector<std::string>{"Open|Ctrl+Down|on", "Extract…||on", "-", "Copy Path|Ctrl+C|on",
                                            "Select All|Ctrl+A|on"}));
  EXPECT_EQ(selected(v), "b");  // the right click selected its row first
  fixture::close(pump);
}

// Not an archive: the pane says so and offers the hex view, which opens in the same group.
TEST_F(Archive_Window, AnUnreadableArchiveOffersTheHexView) {
  const std::string path = dir.write("broken.zip", std::string(300, 'x'));
  app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Archive, path, false);
  app::Archive_View &v = *tab->archive;
  wait("the listing done", [&] { return v.listing_done; });
  EXPECT_FALSE(v.error.empty());
  EXPECT_EQ(v.tree.nodes.size(), 1u);
  ASSERT_TRUE(drawn());
  // The button sits centred below the message.
  const float cx = w->content[0] + w->content[2] / 2;
  bool opened = false;
  for (float dy = 60; dy < 400 && !opened; dy += 6) {
    const float line_guess = w->content[1] + 90;
    const float y = line_guess + std::min((w->content[1] + w->content[3] - line_guess) * 0.35f, 160.0f) + dy;
    if (!click(cx, y))
      break;
    opened = app::active_tab(w) && app::active_tab(w)->viewer == app::Viewer::Hex;
  }
  EXPECT_TRUE(opened);
  if (opened) {
    EXPECT_EQ(app::active_tab(w)->viewer_path, path);
  }
}

// A long listing: the header tells how far it is and the Stop button ends it with what it read.
TEST_F(Archive_Window, StopEndsALongListing) {
  // 32 GiB of zeros take the reader a while to skip; the file is 32 MB.
  const std::string path = dir / "zeros.tar.gz";
  archive_test::write_zeros_tar_gz(path, int64_t(32) << 30);
  app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Archive, path, false);
  app::Archive_View &v = *tab->archive;
  wait("the first entry read", [&] { return v.taken >= 1 || v.listing_done; });
  ASSERT_FALSE(v.listing_done) << "read 32 GiB before the test looked";
  const std::string line = app::arc_header_line(v);
  EXPECT_EQ(line.rfind("Reading\u2026  1 entries so far \u00b7 ", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with(" of " + app::file_size_label(v.disk_size))) << line;
  EXPECT_EQ(app::arc_saved_percent(v), -1);
  ASSERT_TRUE(drawn());
  const float right = w->content[0] + w->content[2], top = w->content[1];
  ASSERT_TRUE(click(right - 24 - 20, top + 20 + 7 + 13));
  wait("the listing stopped", [&] { return v.listing_done; });
  EXPECT_TRUE(v.stopped);
  EXPECT_EQ(app::arc_header_line(v), "Tar archive, gzip-compressed \u00b7 stopped after 1 entries");
  EXPECT_EQ(app::arc_saved_percent(v), -1);
  EXPECT_TRUE(v.error.empty());
}

}

namespace {

// The rectangle of the pill's or the sheet's button as the last frame placed it; none when no
// such button was drawn.
const app::Archive_View::Placed_Button *button(const app::Archive_View &v, const std::string &label) {
  for (const app::Archive_View::Placed_Button &b : v.buttons)
    if (b.label == label)
      return &b;
  return nullptr;
}

// A click on a sheet's button at its drawn place closes the sheet and leaves the sort as it was:
// nothing under the button took the click.
void click_sheet_button(Archive_Window &t, app::Archive_View &v, const std::string &label) {
  ASSERT_TRUE(t.wait("the button drawn", [&] { return button(v, label) != nullptr; }));
  const int sort_key = v.sort_key;
  const bool descending = v.descending;
  const app::Archive_View::Placed_Button b = *button(v, label);
  ASSERT_TRUE(t.click(b.x + b.w / 2, b.y + b.h / 2));
  EXPECT_TRUE(t.wait("the sheet closed by the click", [&] { return v.sheet == app::Arc_Sheet(0) && !v.extract_job; }));
  EXPECT_EQ(v.sort_key, sort_key) << "a column's header took the click";
  EXPECT_EQ(v.descending, descending) << "a column's header took the click";
}

}

// The pill and the sheets lie over the rows' click area, which is drawn first: their buttons take
// the click at their drawn place, not the row under them.
TEST_F(Archive_Window, PillAndSheetButtonsTakeClicks) {
  app::Archive_View &v =
      open(make("mkdir -p c && printf one > c/a.txt && printf two > c/b.txt && cd c && bsdtar -cf ../c.tar a.txt b.txt",
                "c.tar"));
  const auto click_button = [&](const std::string &label) {
    wait("the button " + label + " drawn", [&] { return button(v, label) != nullptr; });
    const app::Archive_View::Placed_Button b = *button(v, label);
    return click(b.x + b.w / 2, b.y + b.h / 2);
  };
  // Copy Path on the pill of a selected row.
  const auto [x, y] = row(v, 0);
  ASSERT_TRUE(click(x, y));
  ASSERT_EQ(selected(v), "a.txt");
  ASSERT_TRUE(click_button("Copy Path"));
  fixture::wait_until("the path on the clipboard", [&] {
    return fixture::xclip_output({"-selection", "clipboard", "-o"}) == "a.txt";
  });
  EXPECT_EQ(selected(v), "a.txt") << "the row under the pill kept its selection";

  // The conflict sheet over both files, one of them already there: Cancel extracts nothing, Skip
  // the other file only, Replace writes the archive's.
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_EQ(selected(v), "a.txt,b.txt");
  fs::create_directories(dir / "out");
  dir.write("out/a.txt", "mine");
  const auto extract_selected = [&] {
    platform::panel_directory = dir / "out";
    platform::dialog_answer_after(1, platform::PANEL_OK);
    app::run_command(w, "orvex.archive.extractSelected");
    return wait("the conflict sheet", [&] { return v.sheet == app::Arc_Sheet::Conflicts && !v.extract_job; }) &&
           drawn();
  };
  ASSERT_TRUE(extract_selected());
  ASSERT_TRUE(click_button("Cancel"));
  wait("the sheet gone", [&] { return v.sheet == app::Arc_Sheet(0) && !v.extract_job; });
  EXPECT_FALSE(fs::exists(dir / "out/b.txt"));
  ASSERT_TRUE(extract_selected());
  ASSERT_TRUE(click_button("Skip"));
  wait("skipped", [&] { return v.sheet == app::Arc_Sheet(0) && !v.extract_job && fs::exists(dir / "out/b.txt"); });
  EXPECT_EQ(test_support::read_all(dir / "out/a.txt"), "mine");
  EXPECT_EQ(test_support::read_all(dir / "out/b.txt"), "two");
  ASSERT_TRUE(extract_selected());
  ASSERT_TRUE(click_button("Replace"));
  wait("replaced", [&] {
    return v.sheet == app::Arc_Sheet(0) && !v.extract_job && test_support::read_all(dir / "out/a.txt") == "one";
  });
}

// In windows of several sizes the conflict sheet's buttons lie over the column headers or the
// toolbar: each button takes the click at its drawn place (the sheet closes), and nothing under
// it does (the sort stays).
TEST_F(Archive_Window, SheetButtonsTakeClicksOverTheHeadersAndTheToolbar) {
  app::Archive_View &v =
      open(make("mkdir -p c && printf one > c/a.txt && printf two > c/b.txt && cd c && bsdtar -cf ../c.tar a.txt b.txt",
                "c.tar"));
  fs::create_directories(dir / "out");
  const std::array<int, 2> sizes[] = {{1100, 700}, {900, 560}, {900, 480}, {1000, 420}};
  for (const std::array<int, 2> &size : sizes)
    for (const char *label : {"Cancel", "Skip", "Replace", "Keep Both"}) {
      SCOPED_TRACE(std::string(label) + " in a window of " + std::to_string(size[0]) + " × " + std::to_string(size[1]));
      glfwSetWindowSize(w->platform->handle, size[0], size[1]);
      ASSERT_TRUE(wait("the window at its size",
                       [&] { return ImGui::GetIO(w->platform->gui).DisplaySize.y == float(size[1]); }));
      ASSERT_TRUE(key("ctrl+a"));
      dir.write("out/a.txt", "mine");
      platform::panel_directory = dir / "out";
      platform::dialog_answer_after(1, platform::PANEL_OK);
      app::run_command(w, "orvex.archive.extractSelected");
      ASSERT_TRUE(wait("the conflict sheet", [&] { return v.sheet == app::Arc_Sheet::Conflicts && !v.extract_job; }));
      ASSERT_NO_FATAL_FAILURE(click_sheet_button(*this, v, label));
      fs::remove_all(dir / "out");
      fs::create_directories(dir / "out");
    }
}

// The password sheet's buttons over the column headers or the toolbar, in short windows: Cancel
// and Unlock take the click at their drawn place, and nothing under them does (the sort stays).
TEST_F(Archive_Window, PasswordSheetButtonsTakeClicksOverTheHeadersAndTheToolbar) {
  app::Archive_View &v = open(make(
      "mkdir -p p && printf secret-text > p/s.txt && cd p && zip -q -P opensesame ../locked.zip s.txt", "locked.zip"));
  struct Case {
    std::array<int, 2> size;
    const char *label;
  };
  // Unlock last: the archive keeps the password that opened it.
  const Case cases[] = {{{900, 560}, "Cancel"}, {{1000, 440}, "Cancel"}, {{1000, 440}, "Unlock"}};
  for (const Case &c : cases) {
    const std::array<int, 2> size = c.size;
    const char *label = c.label;
    SCOPED_TRACE(std::string(label) + " in a window of " + std::to_string(size[0]) + " × " + std::to_string(size[1]));
    glfwSetWindowSize(w->platform->handle, size[0], size[1]);
    ASSERT_TRUE(
        wait("the window at its size", [&] { return ImGui::GetIO(w->platform->gui).DisplaySize.y == float(size[1]); }));
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    platform::panel_directory = dir / "out";
    platform::dialog_answer_after(1, platform::PANEL_OK);
    app::run_command(w, "orvex.archive.extractAll");
    ASSERT_TRUE(wait("the password sheet", [&] { return v.sheet == app::Arc_Sheet::Password && !v.extract_job; }));
    ASSERT_TRUE(drawn());
    if (std::string(label) == "Unlock") {
      ASSERT_TRUE(fixture::xdo("type --window " + window_id() + " opensesame") && drawn());
      ASSERT_TRUE(wait("the text typed", [&] { return std::string(v.password_buf) == "opensesame"; }));
    }
    ASSERT_NO_FATAL_FAILURE(click_sheet_button(*this, v, label));
    if (std::string(label) == "Unlock") {
      EXPECT_EQ(test_support::read_all(dir / "out/locked/s.txt"), "secret-text");
    }
  }
}

// In windows from wide to narrow the toolbar's controls lie side by side within the view, none
// over another, and each takes a click at its drawn place: the filter field takes the keys, the
// switch shows the flat list and the tree again, Collapse All closes the open folder and both
// extract buttons write the files through their folder panels.
TEST_F(Archive_Window, ToolbarControlsFitAndTakeClicksAtEveryWidth) {
  app::Archive_View &v =
      open(make("mkdir -p t/d && printf one > t/d/a.txt && printf two > t/b.txt && "
                "cd t && bsdtar -cf ../t.tar d b.txt",
                "t.tar"));
  const std::string controls[] = {"Filter files",     "Tree", "Flat List", "Collapse All", "Extract Selected\u2026",
                                  "Extract All\u2026"};
  // A folder panel is answered as soon as it runs: OK after a click on an extract button, else
  // Cancel (a click that opened one where it should not, and the test goes on).
  static int panel_answer;
  struct Answering {
    void (*kept)() = platform::on_modal_turn;
    Answering() {
      platform::on_modal_turn = [] { platform::dialog_answer_after(1, panel_answer); };
    }
    ~Answering() { platform::on_modal_turn = kept; }
  } answering;
  const auto click_control = [&](const std::string &label, int answer = platform::PANEL_CANCEL) {
    const app::Archive_View::Placed_Button *b = button(v, label);
    panel_answer = answer;
    return b && click(b->x + b->w / 2, b->y + b->h / 2);
  };
  for (const int width : {1280, 900, 700, 520, 400}) {
    SCOPED_TRACE("a window " + std::to_string(width) + " pixels wide");
    glfwSetWindowSize(w->platform->handle, width, 700);
    ASSERT_TRUE(
        wait("the window at its width", [&] { return ImGui::GetIO(w->platform->gui).DisplaySize.x == float(width); }));
    v.expanded[app::arc_find(v.tree, "d")] = true;
    v.rows_dirty = true;
    app::run_command(w, "orvex.archive.selectAll");
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(wait("the toolbar drawn at the width", [&] {
      return std::all_of(std::begin(controls), std::end(controls), [&](const std::string &c) { return button(v, c); });
    }));
    const float left = w->content[0], right = w->content[0] + w->content[2];
    for (size_t i = 0; i < std::size(controls); i++) {
      const app::Archive_View::Placed_Button a = *button(v, controls[i]);
      EXPECT_GE(a.x, left) << controls[i];
      EXPECT_LE(a.x + a.w, right) << controls[i];
      EXPECT_GT(a.w, 0) << controls[i];
      for (size_t k = i + 1; k < std::size(controls); k++) {
        const app::Archive_View::Placed_Button b = *button(v, controls[k]);
        const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << controls[i] << " at " << a.x << ".." << a.x + a.w << " over " << controls[k] << " at "
                           << b.x << ".." << b.x + b.w << " in a view at " << left << ".." << right;
      }
    }

    ASSERT_TRUE(click_control("Collapse All"));
    EXPECT_TRUE(wait("the folder closed", [&] { return !v.expanded[app::arc_find(v.tree, "d")]; }));
    ASSERT_TRUE(click_control("Flat List"));
    EXPECT_TRUE(wait("the flat list", [&] { return v.flat; }));
    ASSERT_TRUE(click_control("Tree"));
    EXPECT_TRUE(wait("the tree", [&] { return !v.flat; }));
    ASSERT_TRUE(click_control("Filter files"));
    EXPECT_TRUE(wait("the filter field with the keys", [&] { return v.filter_active; }));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(wait("the filter field let go", [&] { return !v.filter_active; }));

    const fs::path selected_to = dir / ("selected-" + std::to_string(width)),
                   all_to = dir / ("all-" + std::to_string(width));
    fs::create_directories(selected_to);
    fs::create_directories(all_to);
    platform::panel_directory = selected_to;
    ASSERT_TRUE(click_control("Extract Selected\u2026", platform::PANEL_OK));
    EXPECT_TRUE(wait("the selection extracted", [&] { return !v.extract_job && fs::exists(selected_to / "b.txt"); }));
    platform::panel_directory = all_to;
    ASSERT_TRUE(click_control("Extract All\u2026", platform::PANEL_OK));
    EXPECT_TRUE(wait("everything extracted", [&] { return !v.extract_job && fs::exists(all_to / "t/d/a.txt"); }));
  }
}

// The list in views of many widths, down to the narrowest the sidebar leaves beside it: the texts
// of the headers and of each row never lie over those of another column, nor outside the view, and
// the columns that do not fit give way from the right, Modified first, whatever column is sorted.
// Above the list, the title, the figures and the legend keep apart and inside the view too, and
// where there is room for it the title is shown.
TEST_F(Archive_Window, ListColumnsGiveWayWithoutOverlapInNarrowViews) {
  const std::string long_name = "a-rather-long-file-name-that-runs-past-its-column.txt";
  app::Archive_View &v =
      open(make("mkdir -p t/docs && for i in 1 2 3; do printf x > t/docs/f$i.txt; done && "
                "head -c 3000000 /dev/zero > t/big.bin && printf one > t/" +
                    long_name +
                    " && "
                    "ln -s docs/a/long/target/that/runs/on/past/the/column t/link && "
                    "touch -h -d '2024-05-06 07:08' t/docs/* t/docs t/big.bin t/*.txt t/link && "
                    "cd t && bsdtar -cf ../t.tar docs big.bin " +
                    long_name + " link",
                "t.tar"));
  // The window's width, the sidebar's as dragged (it is kept to 60% of the window) and the columns
  // shown: N(ame), S(ize), M(odified).
  struct Case {
    int window, sidebar;
    std::string columns;
  };
  const Case cases[] = {{1100, 300, "NSM"}, {900, 300, "NSM"}, {800, 300, "NSM"}, {700, 300, "NS"},
                        {620, 300, "NS"},   {560, 300, "N"},   {520, 300, "N"},   {460, 300, "N"},
                        {400, 1000, "N"},   {300, 1000, "N"},  {200, 1000, "N"}};
  for (const Case &c : cases)
    for (const int sort_key : {0, 1, 2}) {
      glfwSetWindowSize(w->platform->handle, c.window, 700);
      w->sidebar_width = float(c.sidebar);
      v.sort_key = uint8_t(sort_key);
      v.descending = false;
      v.scroll = 0;
      v.rows_dirty = true;
      ASSERT_TRUE(wait("the window at its width",
                       [&] { return ImGui::GetIO(w->platform->gui).DisplaySize.x == float(c.window); }));
      ASSERT_TRUE(drawn());
      ASSERT_TRUE(wait("the rows drawn", [&] { return !v.rows_dirty && v.rows.size() == 4 && !v.texts.empty(); }));
      const float left = w->content[0], right = w->content[0] + w->content[2];
      SCOPED_TRACE("a window " + std::to_string(c.window) + " wide, a view from " + std::to_string(int(left)) + " to " +
                   std::to_string(int(right)) + ", sorted by column " + std::to_string(sort_key));
      const auto header = [&](const app::Archive_View::Placed_Text &t) { return t.y1 <= v.list_top + 0.5f; };
      std::string shown;
      for (const app::Archive_View::Placed_Text &t : v.texts)
        if (t.column < 3 && header(t))
          shown += "NSM"[t.column];
      EXPECT_EQ(shown, c.columns) << "the headers";
      if (right - left >= 220) {
        EXPECT_TRUE(std::any_of(v.texts.begin(), v.texts.end(), [](const app::Archive_View::Placed_Text &t) {
          return t.column == 3;
        })) << "the title";
      }
      for (int64_t r = 0; r < 4 && c.columns.size() > 1; r++) {
        const float y = v.list_top + float(r) * app::ARC_ROW + 1;
        EXPECT_TRUE(std::any_of(
            v.texts.begin(), v.texts.end(),
            [&](const app::Archive_View::Placed_Text &t) { return t.column == 0 && t.y0 <= y && y < t.y1; }))
            << "a name in row " << r;
      }
      const char *names[] = {"Name", "Size", "Modified", "The title", "A figure", "The legend"};
      for (size_t i = 0; i < v.texts.size(); i++) {
        const app::Archive_View::Placed_Text a = v.texts[i];
        EXPECT_GE(a.x0, left) << names[a.column] << " at " << a.x0 << ".." << a.x1;
        EXPECT_LE(a.x1, right) << names[a.column] << " at " << a.x0 << ".." << a.x1;
        EXPECT_TRUE(a.column >= 3 || shown.find("NSM"[a.column]) != std::string::npos)
            << names[a.column] << " drawn in a row";
        for (size_t k = i + 1; k < v.texts.size(); k++) {
          const app::Archive_View::Placed_Text b = v.texts[k];
          if (a.column == b.column || a.y1 <= b.y0 || b.y1 <= a.y0)
            continue;
          EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0)
              << names[a.column] << " at " << a.x0 << ".." << a.x1 << " over " << names[b.column] << " at " << b.x0
              << ".." << b.x1 << " (y " << a.y0 << ")";
        }
      }
    }
}

// Unlock on the password sheet, clicked.
TEST_F(Archive_Window, UnlockTakesAClick) {
  app::Archive_View &v = open(make(
      "mkdir -p p && printf secret-text > p/s.txt && cd p && zip -q -P opensesame ../locked.zip s.txt", "locked.zip"));
  fs::create_directories(dir / "out");
  platform::panel_directory = dir / "out";
  platform::dialog_answer_after(1, platform::PANEL_OK);
  app::run_command(w, "orvex.archive.extractAll");
  wait("the password sheet", [&] { return v.sheet == app::Arc_Sheet::Password; });
  ASSERT_TRUE(drawn());
  ASSERT_TRUE(fixture::xdo("type --window " + window_id() + " opensesame") && drawn());
  wait("the text typed", [&] { return std::string(v.password_buf) == "opensesame"; });
  wait("Unlock drawn", [&] { return button(v, "Unlock") != nullptr; });
  const app::Archive_View::Placed_Button b = *button(v, "Unlock");
  ASSERT_TRUE(click(b.x + b.w / 2, b.y + b.h / 2));
  wait("extracted", [&] { return v.sheet == app::Arc_Sheet(0) && !v.extract_job && !v.note.empty(); });
  EXPECT_EQ(test_support::read_all(dir / "out/locked/s.txt"), "secret-text");
}

namespace {

using frame_compare::Box;

// What opens over an archive's view, from a table: the floating pill of a selected row, the folder
// panel of Extract All chosen in the palette, the right button's menu of a row, the palette
// itself, the conflict sheet and the password sheet. A menu or a dialog is drawn over the window as a full redraw draws it (outside
// the menu, under a dialog's shade outside the dialog), the menu at the pointer; the frames of
// what is drawn in the window, drawn in parts, equal the same frames drawn whole.
TEST_F(Archive_Window, WhatOpensOverTheViewShowsTheWindowAsItIs) {
  app::Archive_View &v =
      open(make("mkdir -p c && printf one > c/a.txt && printf two > c/b.txt && cd c && bsdtar -cf ../c.tar a.txt b.txt",
                "c.tar"));
  const std::string locked = make(
      "mkdir -p p && printf secret-text > p/s.txt && cd p && zip -q -P opensesame ../locked.zip s.txt", "locked.zip");
  fixture::Test_Window *pump = fixture::open(1120, 0, 200, 200);
  ASSERT_TRUE(fixture::shown(pump));
  ASSERT_TRUE(fixture::focus(w->platform));
  fs::create_directories(dir / "out");
  dir.write("out/a.txt", "mine");
  w->caret_blinking = ui::Caret_Blinking::Solid;
  const int W = 1100, H = 700;
  app::Archive_View *view = &v;
  enum Kind { Menu, Dialog, In_Window };
  struct Entry {
    const char *what;
    Kind kind;
    std::function<bool()> open;                               // false when it could not be opened
    std::function<bool()> shown = nullptr, closed = nullptr;  // for what is drawn in the window
  };
  const auto palette = [&](const std::string &query) {
    return key("ctrl+shift+p") &&
           wait("the palette's field ready", [&] { return w->quick.open && !w->quick.focus_pending; }) &&
           fixture::xdo("type --window " + window_id() + " '" + query + "'") &&
           wait("the query typed", [&] { return std::string(w->quick.text) == ">" + query; }) && drawn();
  };
  const auto extract_selected = [&] {
    platform::panel_directory = dir / "out";
    platform::dialog_answer_after(1, platform::PANEL_OK);
    app::run_command(w, "orvex.archive.extractSelected");
    return true;
  };
  const auto extract_locked = [&] {
    app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Archive, locked, false);
    if (!tab || !tab->archive)
      return false;
    view = tab->archive.get();
    w->focus = app::Focus::Editor;
    if (!wait("the listing done", [&] { return view->listing_done && !view->rows_dirty; }) || !drawn())
      return false;
    platform::panel_directory = dir / "out";
    platform::dialog_answer_after(1, platform::PANEL_OK);
    app::run_command(w, "orvex.archive.extractAll");
    return true;
  };
  float menu_at[2] = {};
  const Entry table[] = {
      {"the floating pill of a selected row", In_Window,
       [&] {
         const auto [x, y] = row(v, 0);
         return click(x, y);
       },
       [&] { return selected(v) == "a.txt" && button(v, "Copy Path"); },
       [&] { return v.selection.empty() && !button(v, "Copy Path"); }},
      {"Extract All from the palette", Dialog,
       [&] { return palette("Extract All") && fixture::xdo("key --window " + window_id() + " Return"); }},
      {"the right button's menu of a row", Menu,
       [&] {
         const auto [x, y] = row(v, 1);
         menu_at[0] = x, menu_at[1] = y;
         return fixture::xdo("mousemove --window " + window_id() + " " + std::to_string(int(x)) + " " +
                             std::to_string(int(y))) &&
                drawn() && fixture::xdo("click 3");
       }},
      {"the palette", In_Window, [&] { return key("ctrl+shift+p"); },
       [&] { return w->quick.open && !w->quick.focus_pending; }, [&] { return !w->quick.open; }},
      {"the conflict sheet", In_Window, [&] { return key("ctrl+a") && extract_selected(); },
       [&] { return view->sheet == app::Arc_Sheet::Conflicts && !view->extract_job; },
       [&] { return view->sheet == app::Arc_Sheet(0) && !view->extract_job; }},
      {"the password sheet", In_Window, extract_locked, [&] { return view->sheet == app::Arc_Sheet::Password; },
       [&] { return view->sheet == app::Arc_Sheet(0) && !view->extract_job; }},
  };
  // A field's caret shows in both pictures compared, however far apart a slow machine takes them
  // (its blink would otherwise differ between them).
  ImGui::GetIO(w->platform->gui).ConfigInputTextCursorBlink = false;
  for (const Entry &e : table) {
    SCOPED_TRACE(e.what);
    ASSERT_TRUE(fixture::focus(w->platform));
    // The pointer where nothing shows a tooltip.
    ASSERT_TRUE(fixture::xdo("mousemove --window " + window_id() + " 900 650"));
    ASSERT_TRUE(drawn());
    std::vector<uint32_t> shown;
    Box box;
    float x = -1, y = -1;
    if (e.kind == In_Window) {
      ASSERT_TRUE(e.open());
      ASSERT_TRUE(wait("it shown", e.shown));
      ASSERT_TRUE(drawn());
      shown = frame_compare::screen(w->platform, W, H);
    } else {
      fixture::Driver d =
          fixture::drive(pump, {{e.kind == Menu ? "the menu" : "the dialog",
                                 [&] {
                                   if (!fixture::dialog_ready(w->platform) || !w->platform->dialog)
                                     return false;
                                   if (e.kind == Menu) {
                                     if (!platform::tracked.rows || platform::tracked.places.empty())
                                       return false;
                                     box = frame_compare::menu_box(&x, &y);
                                   } else {
                                     if (platform::tracked.rows || fixture::dialog_depth(w->platform) != 1)
                                       return false;
                                     box = frame_compare::dialog_box(w->platform->dialog);
                                   }
                                   shown = frame_compare::screen(w->platform, W, H);
                                   return true;
                                 },
                                 "key Escape"}});
      platform::current = w->platform;
      ASSERT_TRUE(e.open());
      fixture::finish(d);
    }
    // The same frame drawn whole.
    platform::release_picture(w->platform);
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(drawn());
    const std::vector<uint32_t> full = frame_compare::screen(w->platform, W, H);
    ASSERT_FALSE(shown.empty());
    std::string where;
    EXPECT_EQ(frame_compare::differing(shown, full, W, box, e.kind == Dialog, &where), 0) << "first at " << where;
    if (e.kind == Menu) {
      EXPECT_NEAR(x, menu_at[0], 1) << "the menu at the pointer";
      EXPECT_GE(y, menu_at[1]);
      EXPECT_LT(y, menu_at[1] + 12) << "the menu at the pointer";
    }
    if (e.kind == In_Window) {
      // The keyboard back from the pump, which a dialog's loop may have left with it.
      ASSERT_TRUE(fixture::focus(w->platform));
      ASSERT_TRUE(key("Escape"));
      ASSERT_TRUE(wait("it closed", e.closed));
    }
    ASSERT_TRUE(drawn());
  }
  fixture::close(pump);
}

}
