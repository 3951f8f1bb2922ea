// The hex and certificate views in real windows under Xvfb, driven by xdotool: clicks, Shift and
// drags on the byte grid, Ctrl+C and the right button's menu read back from the X11 clipboard
// with xclip, the settings menu writing the user's settings file that two windows follow, a 10 GiB
// sparse file shown at once with its note reached by the scrollbar, a FIFO that never holds the
// window, a reload after a change on disk; a bundle of certificates under the wheel.
#include "../app_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/documents/open.h"
#include "app/project/sidebar_update.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "app/viewers/cert_view.h"
#include "app/viewers/hex_view.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "support/resident.h"
#include "support/temp_dir.h"

// Last: X11's headers define macros such as True and None.
#include "xclip.h"

namespace {

std::string counting(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char(i & 0xff);
  return s;
}

struct Viewers_Window : app_window::Window_Test {
  void SetUp() override {
    start("{\n  // mine\n}\n");
    ASSERT_NO_FATAL_FAILURE(open_pump(1020));
    w = open_window(0, 0, 1000, 700);
    ASSERT_TRUE(w);
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  bool wait(const std::string &what, const std::function<bool()> &done) {
    return fixture::wait_until(what, [&] {
      for (app::App_Window *o : app::shared.windows) platform::stamp_activity(o->platform);
      return done();
    });
  }
  // Two frames drawn after now: what the test did is on the screen and its input was taken.
  bool drawn(app::App_Window *in = nullptr) {
    app::App_Window *at = in ? in : w;
    const uint64_t start = at->platform->frames;
    return wait("two frames drawn", [&] { return at->platform->frames > start + 1; });
  }
  bool move(float x, float y) {
    return fixture::xdo("mousemove --window " + window_id() + " " + std::to_string(int(x)) + " " +
                        std::to_string(int(y))) &&
           drawn();
  }
  bool click(float x, float y, const std::string &button = "1", const std::string &mods = "") {
    const std::string down = mods.empty() ? "" : "keydown " + mods + " ";
    const std::string up = mods.empty() ? "" : " keyup " + mods;
    return move(x, y) && fixture::xdo(down + "click " + button + up) && drawn();
  }
  // The centre of byte `i` in the hex column, as the last frame laid it out.
  std::pair<float, float> byte_centre(const app::Hex_View &v, int64_t i) {
    const app::Hex_Layout &l = v.layout;
    const int64_t row = i / l.per_row, column = i % l.per_row;
    return {l.hex_x + 3 * l.cell * float(column) + l.cell,
            float(app::hex_row_top(l, v.scroll, row)) + l.row_height / 2};
  }
  app::Tab *open_hex(const std::string &path, app::App_Window *in = nullptr) {
    app::App_Window *at = in ? in : w;
    app::Tab *tab = app::open_hex_in(at->workspace, at->workspace.active, path, false);
    EXPECT_TRUE(tab && tab->hex);
    EXPECT_TRUE(drawn(at));
    return tab;
  }
  std::string clipboard() { return fixture::xclip_output({"-selection", "clipboard", "-o"}); }
  void set_clipboard(const std::string &text) {
    editor::Clipboard c = app::clipboard_of(w);
    c.set(c.data, text);
  }
  std::string settings() { return test_support::read_all(dir / "config/settings.json"); }
  // Opens a menu with `open` and runs the steps on it; the menu's rows as text when it was first
  // ready.
  std::string with_menu(const std::function<void()> &open, std::vector<fixture::Step> then) {
    std::string dump;
    std::vector<fixture::Step> steps;
    steps.push_back({"the menu open",
                     [&] {
                       if (!platform::tracked.rows || !fixture::dialog_ready(w->platform))
                         return false;
                       dump.clear();
                       platform::menu_dump(dump, "menu", *platform::tracked.rows);
                       return true;
                     },
                     "", nullptr});
    for (fixture::Step &s : then) steps.push_back(std::move(s));
    fixture::Driver d = fixture::drive(pump, std::move(steps));
    platform::current = w->platform;
    open();
    fixture::finish(d);
    return dump;
  }
  // A step that clicks the row of the open menu titled `title` once it is drawn at `level`.
  static fixture::Step click_row(const std::string &title, int level) {
    auto place = [title, level]() -> const platform::Menu_Tracking::Place * {
      for (const platform::Menu_Tracking::Place &p : platform::tracked.places)
        if (p.title == title && p.level == level)
          return &p;
      return nullptr;
    };
    return {"the row " + title, [place] { return platform::tracked.rows && place() != nullptr; }, "",
            [place] {
              const platform::Menu_Tracking::Place *p = place();
              return "mousemove " + std::to_string(int(p->rect[0] + p->rect[2] / 2)) + " " +
                     std::to_string(int(p->rect[1] + p->rect[3] / 2)) + " click 1";
            }};
  }
  static fixture::Step hover_row(const std::string &title, int level) {
    fixture::Step s = click_row(title, level);
    const auto make = s.make;
    s.make = [make] {
      std::string m = make();
      return m.substr(0, m.size() - std::string(" click 1").size());
    };
    return s;
  }
};

TEST_F(Viewers_Window, TheGridSelectsByClickShiftAndDragAndCopies) {
  // No name decides ".bin": the content's zero byte chooses the hex view when the load finishes.
  const std::string path = dir.write("count.bin", counting(300));
  ASSERT_TRUE(app::open_path(w, path, false, {}));
  app::Tab *tab = nullptr;
  ASSERT_TRUE(wait("the hex tab", [&] {
    tab = app::active_tab(w);
    return tab && tab->hex && tab->hex->length == 300 && tab->hex->layout.rows > 0;
  }));
  app::Hex_View &v = *tab->hex;
  EXPECT_EQ(v.layout.per_row, 16);
  EXPECT_EQ(v.layout.rows, 19);

  auto [x5, y5] = byte_centre(v, 5);
  ASSERT_TRUE(click(x5, y5));
  EXPECT_EQ(v.anchor, 5);
  EXPECT_EQ(v.cursor, 5);
  auto [x2, y2] = byte_centre(v, 2);
  ASSERT_TRUE(click(x2, y2, "1", "shift"));
  EXPECT_EQ(v.anchor, 5) << "Shift-click extends from the old anchor";
  EXPECT_EQ(v.cursor, 2);
  ASSERT_TRUE(fixture::xdo("key ctrl+c"));
  EXPECT_EQ(clipboard(), "02 03 04 05");

  // The right button's one row copies the same.
  set_clipboard("before");
  const std::string menu = with_menu([&] { fixture::xdo("click 3"); }, {click_row("Copy", 0)});
  // One row, "Copy" with its chord.
  EXPECT_EQ(menu, "# menu\n  Copy  [Ctrl+C]\n");
  ASSERT_TRUE(drawn());
  EXPECT_EQ(clipboard(), "02 03 04 05");

  // Left of the hex column clears the selection: Copy is disabled, and Ctrl+C leaves the
  // clipboard alone.
  ASSERT_TRUE(click(v.layout.offset_x + 4, y5));
  EXPECT_EQ(v.anchor, -1);
  set_clipboard("untouched");
  ASSERT_TRUE(fixture::xdo("key ctrl+c"));
  ASSERT_TRUE(drawn());
  EXPECT_EQ(clipboard(), "untouched");
  const std::string disabled = with_menu([&] { fixture::xdo("click 3"); }, {{"", [] { return true; }, "key Escape"}});
  EXPECT_EQ(disabled, "# menu\n  Copy  [Ctrl+C]  (disabled)\n");
  ASSERT_TRUE(drawn());
  EXPECT_EQ(clipboard(), "untouched");

  // Shift-click without a selection starts one at the byte.
  auto [x40, y40] = byte_centre(v, 40);
  ASSERT_TRUE(click(x40, y40, "1", "shift"));
  EXPECT_EQ(v.anchor, 40);
  EXPECT_EQ(v.cursor, 40);

  // A drag from byte 17 to byte 50 in the decoded column; off the grid the cursor stays.
  auto [x17, y17] = byte_centre(v, 17);
  ASSERT_TRUE(move(x17, y17));
  ASSERT_TRUE(fixture::xdo("mousedown 1"));
  ASSERT_TRUE(drawn());
  const float dx50 = v.layout.decoded_x + 2 * v.layout.cell * 2 + v.layout.cell / 2;
  ASSERT_TRUE(move(dx50, float(app::hex_row_top(v.layout, v.scroll, 3)) + 5));
  EXPECT_EQ(v.cursor, 50);
  ASSERT_TRUE(move(v.layout.offset_x, y17));
  EXPECT_EQ(v.cursor, 50) << "left of the grid leaves the cursor";
  ASSERT_TRUE(fixture::xdo("mouseup 1"));
  ASSERT_TRUE(drawn());
  EXPECT_FALSE(v.dragging);
  EXPECT_EQ(v.anchor, 17);
  EXPECT_EQ(v.cursor, 50);

  // The file shortened on disk: the reload clamps the selection.
  dir.write("count.bin", counting(30));
  app::changed_on_disk(w, path, nullptr);
  EXPECT_EQ(v.length, 30);
  EXPECT_EQ(v.anchor, 17);
  EXPECT_EQ(v.cursor, 29);
  dir.write("count.bin", "");
  app::changed_on_disk(w, path, nullptr);
  EXPECT_EQ(v.anchor, -1);
  ASSERT_TRUE(drawn());
}

TEST_F(Viewers_Window, TheSettingsMenuWritesTheSettingAndEveryWindowFollows) {
  const std::string path = dir.write("count.bin", counting(300));
  app::Tab *tab = open_hex(path);
  // Below and right of the settings button and its menu.
  app::App_Window *other = open_window(700, 420, 560, 370);
  ASSERT_TRUE(other);
  app::Tab *other_tab = open_hex(path, other);
  ASSERT_TRUE(fixture::focus(w->platform));
  ASSERT_TRUE(drawn());
  const app::Hex_Layout &l = tab->hex->layout;
  EXPECT_EQ(l.per_row, 16);
  const float bx = l.offset_x + 10, by = l.top + 6 + l.row_height / 2;

  ASSERT_TRUE(move(bx, by));
  const std::string before =
      with_menu([&] { fixture::xdo("click 1"); }, {hover_row("Bytes per Row", 0), click_row("32", 1)});
  EXPECT_EQ(before, "# menu\n  Bytes per Row\n    8\n    16  (checked)\n    32\n  Show Decoded Text  (checked)\n");
  ASSERT_TRUE(wait("both windows at 32 bytes a row",
                   [&] { return tab->hex->layout.per_row == 32 && other_tab->hex->layout.per_row == 32; }));
  EXPECT_NE(settings().find("\"hexeditor.columnWidth\": 32"), std::string::npos) << settings();
  EXPECT_NE(settings().find("// mine"), std::string::npos) << settings();

  ASSERT_TRUE(move(bx, by));
  const std::string after = with_menu([&] { fixture::xdo("click 1"); }, {click_row("Show Decoded Text", 0)});
  EXPECT_NE(after.find("    32  (checked)\n"), std::string::npos) << after;
  ASSERT_TRUE(wait("both windows without decoded text",
                   [&] { return !tab->hex->layout.decoded && !other_tab->hex->layout.decoded; }));
  EXPECT_NE(settings().find("\"hexeditor.showDecodedText\": false"), std::string::npos) << settings();
}

// A 10 GiB sparse file: 64 MiB read at once (the process grows by that and little more), the note
// written in full, reached by dragging the scrollbar to its end.
TEST_F(Viewers_Window, AHugeSparseFileShowsItsFirst64MiBAndTheNote) {
  const std::string path = dir.write("huge.img", "");
  ASSERT_EQ(truncate(path.c_str(), 10737418240), 0);
  const int64_t before = test_support::resident_bytes();
  app::Tab *tab = open_hex(path);
  const int64_t grown = test_support::resident_bytes() - before;
  app::Hex_View &v = *tab->hex;
  EXPECT_EQ(v.length, app::HEX_LIMIT);
  EXPECT_EQ(v.size, 10737418240);
  EXPECT_GE(grown, app::HEX_LIMIT - (4 << 20));
  // A sanitizer's shadow of the bytes read is resident too. Measured on this read of 64 MiB:
  // AddressSanitizer adds next to nothing (0.1 MiB), ThreadSanitizer four shadow bytes for every
  // byte the read wrote (5.0 times 64 MiB in all).
#if defined(__SANITIZE_THREAD__)
  constexpr int64_t SHADOW = 4 * app::HEX_LIMIT;
#else
  constexpr int64_t SHADOW = 0;
#endif
  EXPECT_LT(grown, app::HEX_LIMIT + SHADOW + (32 << 20));
  EXPECT_EQ(app::hex_cut_note(v), "Showing the first 64 MiB of 10,737,418,240 bytes.");

  const app::Hex_Layout &l = v.layout;
  const float bar_x = l.right - app::HEX_SCROLLBAR_WIDTH / 2;
  ASSERT_TRUE(move(bar_x, l.grid_top + 2));
  ASSERT_TRUE(fixture::xdo("mousedown 1"));
  ASSERT_TRUE(drawn());
  ASSERT_TRUE(move(bar_x, l.bottom + 40));
  ASSERT_TRUE(fixture::xdo("mouseup 1"));
  ASSERT_TRUE(drawn());
  EXPECT_DOUBLE_EQ(v.scroll, l.content - l.visible);
  // The note's row is the last one in the pane, 6 pixels above its bottom.
  EXPECT_NEAR(app::hex_row_top(l, v.scroll, l.rows + 1) + l.row_height, l.bottom - 6, 1e-3);
}

TEST_F(Viewers_Window, AFifoOrAFolderShowsWhyAndNeverHoldsTheWindow) {
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  app::Tab *tab = open_hex(fifo);
  EXPECT_EQ(tab->hex->error, "Not_Regular");
  app::Tab *folder = open_hex(dir.path.string());
  EXPECT_EQ(folder->hex->error, "Not_Regular");
  app::Tab *missing = open_hex(dir / "none.bin");
  EXPECT_EQ(missing->hex->error, "Not_Exist");
  ASSERT_TRUE(drawn());
}

TEST_F(Viewers_Window, ABundleScrollsThreeRowsANotch) {
  std::string bundle;
  const std::string d = dir.path.string();
  ASSERT_EQ(fixture::sh("cd '" + d +
                        "' && for n in one two three; do openssl req -x509 -newkey ec -pkeyopt "
                        "ec_paramgen_curve:P-256 -nodes -keyout $n.key -out $n.pem -subj /CN=$n -days 30 "
                        "2>/dev/null || exit 1; done && cat one.pem two.pem three.pem > bundle.pem"),
            0);
  ASSERT_TRUE(app::open_path(w, d + "/bundle.pem", false, {}));
  app::Tab *tab = nullptr;
  ASSERT_TRUE(wait("the certificate tab", [&] {
    tab = app::active_tab(w);
    return tab && tab->cert && tab->cert->content_height > 0;
  }));
  ASSERT_EQ(tab->cert->certs.size(), 3u);
  EXPECT_EQ(tab->cert->certs[1].name, "two");
  const float x = w->content[0] + 200, y = w->content[1] + 200;
  ASSERT_TRUE(click(x, y, "5"));
  EXPECT_FLOAT_EQ(tab->cert->scroll, 60);
  ASSERT_TRUE(click(x, y, "4"));
  EXPECT_FLOAT_EQ(tab->cert->scroll, 0);

  // A file without a certificate shows the reason alone: the wheel moves nothing.
  app::Tab *key = app::open_cert_in(w->workspace, w->workspace.active, d + "/one.key", false);
  ASSERT_TRUE(key && key->cert);
  EXPECT_EQ(key->cert->error, "The file holds no certificate.");
  ASSERT_TRUE(drawn());
  ASSERT_TRUE(click(x, y, "5"));
  EXPECT_FLOAT_EQ(key->cert->scroll, 0);
  EXPECT_FLOAT_EQ(key->cert->content_height, 0);
}

// A click in either view makes its group the active one.
TEST_F(Viewers_Window, AClickInAViewActivatesItsGroup) {
  const std::string d = dir.path.string();
  ASSERT_EQ(fixture::sh("cd '" + d +
                        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                        "-keyout one.key -out one.pem -subj /CN=one -days 30 2>/dev/null"),
            0);
  app::Tab *hex = open_hex(dir.write("count.bin", counting(64)));
  app::split(w->workspace, w->workspace.active, app::Axis::Columns, false);
  const std::vector<app::Split_Node *> groups = app::leaves(w->workspace);
  ASSERT_EQ(groups.size(), 2u);
  app::Split_Node *left = groups[0], *right = groups[1];
  ASSERT_EQ(w->workspace.active, right);
  app::Tab *cert = app::open_cert_in(w->workspace, right, d + "/one.pem", false);
  ASSERT_TRUE(cert && cert->cert && cert->cert->error.empty());
  ASSERT_TRUE(drawn());
  const float left_x = left->group->pane[0] + left->group->pane[2] / 2;
  const float right_x = right->group->pane[0] + right->group->pane[2] / 2;
  const float y = hex->hex->layout.grid_top + 100;
  ASSERT_TRUE(click(left_x, y));
  EXPECT_EQ(w->workspace.active, left);
  ASSERT_TRUE(click(right_x, y));
  EXPECT_EQ(w->workspace.active, right);
}

}
