// The Add Database dialog in a real window under Xvfb with real keys and clicks, the real engine
// in a network namespace of its own and the keyring of a private bus: its layout, its keyboard,
// the adds that succeed here, the kinds whose extension the engine would have to download, an
// attach that hangs and is cancelled, and Browse's path cut to the buffer.
#include "gui_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/commands/commands.h"
#include "app/database/add_database.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/database_tree.h"
#include "app/shell/window.h"
#include "base/read_file.h"
#include "db/catalog.h"
#include "db/db.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/keyring.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "ui/widgets.h"

namespace {

namespace fs = std::filesystem;
using app::Db_Location;

// Whether a thread of this process waits in the open of `path`: the kernel tells for each thread
// the call it is blocked in and its arguments, among them the address of the path it opens.
bool a_thread_waits_opening(const std::string &path) {
  std::error_code error;
  for (const fs::directory_entry &task : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "syscall");
    long number = -1;
    std::string args[2];
    if (!(in >> number >> args[0] >> args[1]))
      continue;  // "running": not in a call
    int path_arg = -1;
    if (number == SYS_openat)
      path_arg = 1;
#ifdef SYS_open
    else if (number == SYS_open)
      path_arg = 0;
#endif
    if (path_arg < 0)
      continue;
    std::string seen(path.size() + 1, '\x01');
    iovec local{seen.data(), seen.size()};
    iovec remote{reinterpret_cast<void *>(std::stoull(args[path_arg], nullptr, 16)), seen.size()};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(seen.size()) &&
        seen == path + std::string(1, '\0'))
      return true;
  }
  return false;
}

struct Add_Window : ::testing::Test {
  test_support::Temp_Dir dir;
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;
  std::string win;

  void SetUp() override {
    fixture::start();
    app::db_store_destroy();
    app::db_shared.folder = dir / "database";
    // The product's own engine options but for the extension folder: downloads are tried, and fail
    // for want of a network.
    setenv("ORVEX_DATABASE_OPTIONS", ("extension_directory=" + dir / "ext").c_str(), 1);
    app::register_commands();
    w = app::window_open();
    ASSERT_TRUE(w);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1000, 700);
    ASSERT_TRUE(fixture::focus(p));
    win = std::to_string(p->x11_window);
    ASSERT_TRUE(frames_until("the window at its size", [&] { return ImGui::GetIO().DisplaySize.x == 1000; }));
  }
  void TearDown() override {
    platform::forced_content_scale = 0;
    if (w)
      app::window_close(w);
    app::db_store_destroy();
    app::db_shared.folder.clear();
    app::free_commands();
  }
  app::Add_Database_Form &form() { return *w->add_database; }
  std::string seen() {
    if (!w->add_database)
      return "no form";
    const app::Add_Database_Form &f = form();
    return std::string("open ") + (w->add_database_open ? "yes" : "no") + ", kind " +
           app::LOCATIONS[int(f.kind)].title + ", focus " + std::to_string(f.focus) + ", list " +
           (f.list_open ? "open" : "closed") + ", job " + (f.job ? "running" : "none") + ", error \"" + f.error +
           "\", path \"" + f.path + "\", alias \"" + f.alias + "\"";
  }
  bool frames_until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(
        what,
        [&] {
          platform::stamp_activity(p);
          app::db_tick();
          ImGui::SetCurrentContext(w->gui);
          return condition();
        },
        [&] { return seen(); });
  }
  // Input, then frames until one has taken it.
  void input(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t at = p->frames;
    frames_until("a frame after " + args, [&] { return p->frames > at + 1 && !platform::gui_input_pending(w->gui); });
  }
  void key(const std::string &k) { input("key --window " + win + " " + k); }
  // A click at the middle of a box of the dialog's points, at the window's pixels that show it.
  void click(const app::Drawn_Box &b) {
    const float s = platform::forced_content_scale > 0 ? platform::forced_content_scale : 1;
    input("mousemove --window " + win + " " + std::to_string(int((b.x + b.w / 2) * s)) + " " +
          std::to_string(int((b.y + b.h / 2) * s)));
    input("click 1");
  }
  // A click on Cancel or Add at its drawn place: Cancel closes the dialog, and Add on an empty
  // path or connection string says what it needs instead (an error other than the one shown);
  // the dialog is then closed.
  void click_answers(int button) {
    const std::string error = form().error;
    click(form().drawn[button]);
    ASSERT_TRUE(
        frames_until("the dialog closed by a click on " + std::string(button == app::Add_Button ? "Add" : "Cancel"),
                     [&] { return !w->add_database_open || form().error != error; }))
        << "error \"" << error << "\"";
    if (w->add_database_open) {
      key("Escape");
      ASSERT_TRUE(frames_until("the dialog closed", [&] { return !w->add_database_open; }));
    }
  }
  void open() {
    app::run_command(w, "database.addDatabase");
    ASSERT_TRUE(frames_until("the dialog drawn", [&] { return w->add_database && form().frames > 1; }));
  }
  // Text typed now reaches the focused field: it has taken the keyboard.
  void type(const std::string &text) {
    ASSERT_TRUE(frames_until("the field taking the keyboard", [&] { return !form().focus_request; }));
    input("type --window " + win + " " + text);
  }
  void set_path(const std::string &text) {
    std::memset(form().path, 0, sizeof form().path);
    std::memcpy(form().path, text.data(), text.size());
  }
  void choose(Db_Location kind) {
    form().kind = kind;
    ASSERT_TRUE(frames_until("the kind drawn", [&] {
      return form().frames > 0 && (*app::LOCATIONS[int(kind)].label == 0) == (form().drawn[app::Path_Field].w == 0);
    }));
  }
  std::string connections() {
    std::string text;
    base::read_file(dir / "database/connections.json", text);
    return text;
  }
  bool attached(const std::string &name) {
    if (app::db_shared.catalog)
      for (const auto &d : app::db_shared.catalog->databases)
        if (d.name == name)
          return true;
    return false;
  }
  std::string engine_file(const std::string &name) {
    std::string file = dir / name;
    db::Database *maker = db::database_make(file, false, false);
    db::Session *s = db::session_make(maker);
    db::Job *job = db::exec(s, {"CREATE TABLE t AS SELECT 42 AS answer"}, nullptr);
    EXPECT_TRUE(frames_until("the file made", [&] { return job->done.load(); }));
    db::job_destroy(job);
    db::session_destroy(s);
    db::database_destroy(maker);
    return file;
  }
};

TEST_F(Add_Window, Layout) {
  open();
  const app::Add_Database_Form &f = form();
  // 520 wide, centred, its top at (700 - 440) / 2, inner margins 24 × 20.
  const float x = (1000 - 520) / 2 + 24, cw = 520 - 48;
  const app::Drawn_Box &alias = f.drawn[app::Alias_Field], &loc = f.drawn[app::Location_Field];
  EXPECT_EQ(alias.x, x);
  EXPECT_EQ(alias.w, cw);
  EXPECT_EQ(alias.h, 26);
  EXPECT_EQ(f.drawn[7].x + 20, x + cw) << "the close button at the right end";
  EXPECT_EQ(f.drawn[7].w, 20);
  EXPECT_LT(f.drawn[7].y + 20, alias.y);
  // The Location label 40 below the alias field; its label line is text height + 6.
  const float th = loc.y - 6 - (alias.y + 40);
  EXPECT_GT(th, 8);
  EXPECT_EQ(loc.h, 2 * (th + 4) + 14);
  const app::Drawn_Box &path = f.drawn[app::Path_Field], &browse = f.drawn[app::Browse_Button];
  EXPECT_EQ(path.y - th - 6, loc.y + loc.h + 14);
  EXPECT_EQ(path.w, cw - 98) << "narrower beside Browse";
  EXPECT_EQ(browse.x + browse.w, x + cw);
  EXPECT_EQ(browse.w, 90);
  EXPECT_EQ(f.drawn[app::Read_Only_Box].y, path.y + 38);
  const app::Drawn_Box &cancel = f.drawn[app::Cancel_Button], &add = f.drawn[app::Add_Button];
  EXPECT_EQ(add.x + add.w, x + cw) << "right-aligned";
  EXPECT_GE(add.w, 80);
  EXPECT_EQ(cancel.x + cancel.w + 8, add.x);
  EXPECT_EQ(add.y, f.drawn[app::Read_Only_Box].y + 16 + 22);
  EXPECT_EQ(add.h, 30);
  EXPECT_EQ(cancel.h, 30);
  // The alias hint: the name an empty alias would give.
  EXPECT_EQ(f.hint, "Named after the database");
  set_path("~/data/weekly.duckdb");
  ASSERT_TRUE(frames_until("the hint", [&] { return form().hint == "weekly"; }));
  // Memory has no field; the other kinds no Browse or check box.
  choose(Db_Location::Memory);
  EXPECT_EQ(f.drawn[app::Browse_Button].w, 0);
  EXPECT_EQ(f.drawn[app::Cancel_Button].y, loc.y + loc.h + 22);
  ASSERT_TRUE(frames_until("memory's hint", [&] { return form().hint == "memory 2"; }));
  choose(Db_Location::Postgres);
  EXPECT_EQ(f.drawn[app::Path_Field].w, cw);
  EXPECT_EQ(f.drawn[app::Read_Only_Box].w, 0);
  // An error shows under the fields, wrapped, and moves the buttons down.
  const float before = f.drawn[app::Add_Button].y;
  set_path("");
  key("Return");
  ASSERT_TRUE(frames_until("the error", [&] { return form().error == "It needs a connection string."; }));
  ASSERT_TRUE(frames_until("the buttons moved", [&] { return form().drawn[app::Add_Button].y == before + 12 + th; }));
}

// Chosen in the command palette with Enter: the dialog opens without the error that Enter on it
// would give, and the palette is gone before it shows.
TEST_F(Add_Window, OpenedFromThePaletteTheChoosingEnterDoesNotReachIt) {
  app::run_command(w, "workbench.action.showCommands");
  ASSERT_TRUE(frames_until("the palette ready", [&] { return w->quick.open && !w->quick.focus_pending; }));
  input("type --window " + win + " 'Add Database'");
  ASSERT_TRUE(frames_until("the query typed", [&] { return std::string(w->quick.text) == ">Add Database"; }));
  bool palette_with_dialog = false;
  key("Return");
  ASSERT_TRUE(frames_until("the dialog drawn", [&] {
    palette_with_dialog = palette_with_dialog || (w->quick.open && w->add_database_open);
    return w->add_database && form().frames > 2;
  }));
  EXPECT_EQ(form().error, "");
  EXPECT_FALSE(w->quick.open);
  EXPECT_FALSE(palette_with_dialog);
}

// Cancel and Add take a click at their drawn place at every height the dialog takes (without an
// error, with a line of it, with two, with an engine's message of several lines) in a window of the
// screen's size, at a content scale of 1 and of 2: the error pushes them down in the dialog, and
// a dialog taller than the room under its place moves up to keep them on the window (a local
// file's dialog with two lines of error at a scale of 2).
TEST_F(Add_Window, ItsButtonsTakeClicksAtEveryHeight) {
  const std::string errors[] = {
      "",
      "It needs a connection string.",
      "There's no database at /tmp/orvex-test-EJ7QHW/nowhere/sales.duckdb to open read-only.",
      "Extension Autoloading Error: An error occurred while trying to automatically install the required "
      "extension 'postgres_scanner':\nExtension \"/tmp/ext/v1.5.6/linux_amd64/postgres_scanner.duckdb_extension\" "
      "not found.\n\nInstall it first using \"INSTALL postgres_scanner\".",
  };
  glfwSetWindowSize(p->handle, 1280, 800);
  for (int scale : {1, 2}) {
    SCOPED_TRACE("content scale " + std::to_string(scale));
    platform::forced_content_scale = scale == 1 ? 0.0f : float(scale);
    ASSERT_TRUE(
        frames_until("the window's points", [&] { return ImGui::GetIO().DisplaySize.x == 1280.0f / float(scale); }));
    for (Db_Location kind : {Db_Location::Memory, Db_Location::Local}) {
      SCOPED_TRACE(app::LOCATIONS[int(kind)].title);
      float last_y = 0;
      for (const std::string &error : errors) {
        if (kind == Db_Location::Local && error.size() > 100)
          continue;  // the engine's message is a database server's, not a file's
        for (int button : {app::Cancel_Button, app::Add_Button}) {
          open();
          choose(kind);
          form().error = error;
          const int64_t at = form().frames;
          ASSERT_TRUE(frames_until("the dialog drawn at its height", [&] { return form().frames > at + 2; }));
          // Below the dialog's first field by more than before.
          const app::Drawn_Box b = form().drawn[button];
          EXPECT_GE(b.y - form().drawn[app::Alias_Field].y, last_y);
          EXPECT_LE(b.y + b.h, ImGui::GetIO().DisplaySize.y) << "the button on the window";
          // Add on an empty file's dialog says what it needs instead of closing.
          ASSERT_NO_FATAL_FAILURE(click_answers(button));
        }
        last_y = form().drawn[app::Cancel_Button].y - form().drawn[app::Alias_Field].y + 1;
      }
    }
  }
  platform::forced_content_scale = 0;
}

// An error taller than the room the window leaves scrolls in an area of its own above Cancel and
// Add: the dialog stays on the window, the buttons lie inside it and take a click there, and the
// wheel over the error brings its last line into view. The engine's own refusal of a PostgreSQL
// database offline at a content scale of 2, and a message of many lines at 1 and 2.
TEST_F(Add_Window, ATallErrorScrollsAboveButtonsThatStayOnTheWindow) {
  std::string many;
  for (int i = 1; i <= 40; i++) many += "Line " + std::to_string(i) + " of what the engine said.\n";
  many += "The last line.";
  struct Case {
    int scale;
    Db_Location kind;
    const char *error;  // else the engine's answer to the connection string
  };
  const Case cases[] = {
      {2, Db_Location::Postgres, nullptr},
      {2, Db_Location::Memory, many.c_str()},
      {2, Db_Location::Local, many.c_str()},
      {1, Db_Location::Postgres, many.c_str()},
  };
  glfwSetWindowSize(p->handle, 1280, 800);
  for (const Case &c : cases) {
    SCOPED_TRACE("content scale " + std::to_string(c.scale) + ", " + app::LOCATIONS[int(c.kind)].title +
                 (c.error ? ", many lines" : ", the engine's message"));
    platform::forced_content_scale = c.scale == 1 ? 0.0f : float(c.scale);
    ASSERT_TRUE(
        frames_until("the window's points", [&] { return ImGui::GetIO().DisplaySize.x == 1280.0f / float(c.scale); }));
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    for (int button : {app::Cancel_Button, app::Add_Button}) {
      open();
      choose(c.kind);
      if (c.error) {
        form().error = c.error;
      } else {
        set_path("postgresql://ann@db.example:5432/shop");
        app::add_database_submit(w);
        ASSERT_TRUE(frames_until("the engine's answer", [&] { return !form().job && !form().error.empty(); }));
      }
      const int64_t at = form().frames;
      ASSERT_TRUE(frames_until("the dialog drawn at its height", [&] { return form().frames > at + 2; }));
      const app::Drawn_Box b = form().drawn[button], e = form().drawn_error;
      EXPECT_GE(b.y, 0);
      EXPECT_LE(b.y + b.h, display.y - 8) << "the button on the window";
      EXPECT_GT(e.h, 0) << "the error drawn";
      EXPECT_GE(e.y, form().drawn[app::Alias_Field].y);
      EXPECT_LE(e.y + e.h, b.y) << "the error above the buttons";
      EXPECT_LE(form().height, display.y - 16) << "the dialog within the window";
      if (button == app::Cancel_Button) {
        // The wheel over the error scrolls it to its end.
        ASSERT_GT(form().error_scroll_max, 0) << "the error scrolls";
        EXPECT_EQ(form().error_scroll, 0);
        const float s = c.scale;
        input("mousemove --window " + win + " " + std::to_string(int((e.x + e.w / 2) * s)) + " " +
              std::to_string(int((e.y + e.h / 2) * s)));
        ASSERT_TRUE(frames_until("the error scrolled to its last line", [&] {
          if (form().error_scroll < form().error_scroll_max)
            fixture::xdo("click 5");
          return form().error_scroll_max > 0 && form().error_scroll >= form().error_scroll_max;
        }));
        EXPECT_EQ(form().drawn[button].y, b.y) << "the buttons stay where they are";
      }
      // Add on an empty connection string or path says what it needs instead of closing.
      set_path("");
      ASSERT_NO_FATAL_FAILURE(click_answers(button));
    }
  }
  platform::forced_content_scale = 0;
}

// In a window too short for the dialog, its fields and error scroll in an area of their own above
// Cancel and Add, which stay on the window and take a click there (a local file's dialog without
// an error at a content scale of 2 in a window 640 pixels high had them past its lower edge); an
// error shows there once given, and each element Tab moves to is scrolled into view.
TEST_F(Add_Window, AShortWindowScrollsTheFieldsAboveButtonsThatStayOnIt) {
  struct Case {
    int scale;
    int height;  // the window's, in pixels
    Db_Location kind;
    const char *error;
  };
  const Case cases[] = {
      {2, 640, Db_Location::Local, ""},
      {2, 480, Db_Location::Memory, ""},
      {2, 640, Db_Location::Local, "Give the full path, or one starting with ~."},
      {1, 300, Db_Location::Postgres, ""},
      {1, 300, Db_Location::Local, "There's no database at /tmp/nowhere/sales.duckdb to open read-only."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("content scale " + std::to_string(c.scale) + ", " + std::to_string(c.height) + " pixels high, " +
                 app::LOCATIONS[int(c.kind)].title + ", error \"" + c.error + "\"");
    glfwSetWindowSize(p->handle, 1280, c.height);
    platform::forced_content_scale = c.scale == 1 ? 0.0f : float(c.scale);
    ASSERT_TRUE(frames_until("the window's points",
                             [&] { return ImGui::GetIO().DisplaySize.y == float(c.height) / float(c.scale); }));
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    for (int button : {app::Cancel_Button, app::Add_Button}) {
      open();
      choose(c.kind);
      form().error = c.error;
      const int64_t at = form().frames;
      ASSERT_TRUE(frames_until("the dialog drawn at its height", [&] { return form().frames > at + 3; }));
      const app::Drawn_Box b = form().drawn[button], body = form().drawn_body;
      EXPECT_GE(b.y, 0);
      EXPECT_LE(b.y + b.h, display.y - 8) << "the button on the window";
      EXPECT_LE(form().height, display.y - 16) << "the dialog within the window";
      EXPECT_GT(form().body_scroll_max, 0) << "the fields scroll";
      EXPECT_LE(body.y + body.h, b.y) << "the fields above the buttons";
      if (*c.error) {
        const app::Drawn_Box e = form().drawn_error;
        EXPECT_GE(e.y, body.y) << "the error in view";
        EXPECT_LE(e.y + e.h, body.y + body.h) << "the error in view";
      }
      if (button == app::Cancel_Button) {
        // Tab once round: each element of the fields is in view when it has the focus.
        for (size_t k = 0; k < app::focus_order(c.kind).size(); k++) {
          key("Tab");
          const int focus = form().focus;
          if (focus == app::Cancel_Button || focus == app::Add_Button)
            continue;
          EXPECT_TRUE(frames_until("element " + std::to_string(focus) + " in view", [&] {
            const app::Drawn_Box &d = form().drawn[focus];
            const app::Drawn_Box &area = form().drawn_body;
            return d.h > 0 && d.y >= area.y && d.y + d.h <= area.y + area.h + 0.5f;
          }));
        }
        ASSERT_EQ(form().focus, app::Alias_Field);
      }
      if (button == app::Add_Button && c.kind != Db_Location::Memory) {
        // Add on an empty path or connection string says what it needs, in view.
        const std::string before = form().error;
        click(form().drawn[button]);
        ASSERT_TRUE(frames_until("the error of the click", [&] { return form().error != before; }));
        // Once the field given the keyboard has it and the area has stopped scrolling.
        float scroll = -1;
        int64_t still_since = 0;
        ASSERT_TRUE(frames_until("the scroll settled", [&] {
          if (form().body_scroll != scroll || form().focus_request)
            scroll = form().body_scroll, still_since = form().frames;
          return form().frames > still_since + 3;
        }));
        const app::Drawn_Box e = form().drawn_error, area = form().drawn_body;
        EXPECT_GT(e.h, 0);
        EXPECT_GE(e.y, area.y) << "the error in view";
        EXPECT_LE(e.y + e.h, area.y + area.h + 0.5f) << "the error in view";
      }
      ASSERT_NO_FATAL_FAILURE(click_answers(button == app::Add_Button ? int(app::Cancel_Button) : button));
    }
  }
  platform::forced_content_scale = 0;
}

TEST_F(Add_Window, Keyboard) {
  open();
  app::Add_Database_Form &f = form();
  EXPECT_EQ(f.focus, app::Alias_Field);
  // Tab and Shift+Tab through Local's order, with wrap-around.
  for (int want : {1, 2, 3, 4, 5, 6, 0}) {
    key("Tab");
    EXPECT_EQ(f.focus, want);
  }
  key("shift+Tab");
  EXPECT_EQ(f.focus, app::Add_Button);
  // Typing goes to the focused text field only.
  key("Tab");
  type("sales");
  EXPECT_STREQ(f.alias, "sales");
  // Down and Up on the location field change the kind, wrapping at both ends.
  key("Tab");
  ASSERT_EQ(f.focus, app::Location_Field);
  key("Down");
  EXPECT_EQ(f.kind, Db_Location::Url);
  key("Up");
  key("Up");
  EXPECT_EQ(f.kind, Db_Location::Snowflake);
  key("Down");
  EXPECT_EQ(f.kind, Db_Location::Local);
  // Space opens the list on the chosen kind; Down moves its highlight; Escape closes only it.
  key("space");
  ASSERT_TRUE(frames_until("the list open", [&] { return f.list_open && f.drawn_rows.size() == 8; }));
  EXPECT_EQ(f.highlight, 0);
  key("Down");
  key("Down");
  key("Escape");
  EXPECT_FALSE(f.list_open);
  EXPECT_TRUE(w->add_database_open);
  EXPECT_EQ(f.kind, Db_Location::Local);
  // Up from the first row wraps to the last; Return chooses it.
  key("Return");
  ASSERT_TRUE(f.list_open);
  key("Up");
  EXPECT_EQ(f.highlight, 7);
  key("Return");
  EXPECT_FALSE(f.list_open);
  EXPECT_EQ(f.kind, Db_Location::Snowflake);
  // Snowflake's order skips Browse and the check box.
  for (int want : {2, 5, 6, 0, 1}) {
    key("Tab");
    EXPECT_EQ(f.focus, want);
  }
  // Local with the focus on Browse: choosing Memory with the mouse moves the focus to the location field.
  key("Down");  // Snowflake -> Local
  ASSERT_EQ(f.kind, Db_Location::Local);
  key("Tab");
  key("Tab");
  ASSERT_EQ(f.focus, app::Browse_Button);
  click(f.drawn[app::Location_Field]);
  ASSERT_TRUE(frames_until("the list open", [&] { return f.list_open && f.drawn_rows.size() == 8; }));
  click(f.drawn_rows[2]);
  EXPECT_EQ(f.kind, Db_Location::Memory);
  EXPECT_FALSE(f.list_open);
  EXPECT_EQ(f.focus, app::Location_Field);
  // Space on the check box toggles it; Escape closes the dialog.
  key("Up");
  key("Up");  // Memory -> Url -> Local
  key("Tab");
  key("Tab");
  key("Tab");
  ASSERT_EQ(f.focus, app::Read_Only_Box);
  key("space");
  EXPECT_TRUE(f.read_only);
  // A connection string cut short in place still holds its password past the text's end; closing
  // zeroes the whole field.
  const char secret_text[] = "postgresql://ann:hunter2@db.example/shop";
  std::memcpy(f.path, secret_text, sizeof secret_text);
  f.path[8] = 0;
  key("Escape");
  EXPECT_FALSE(w->add_database_open);
  EXPECT_TRUE(std::all_of(std::begin(f.path), std::end(f.path), [](char c) { return c == 0; }));
  // Reopening clears every input.
  open();
  EXPECT_STREQ(form().alias, "");
  EXPECT_FALSE(form().read_only);
  EXPECT_EQ(form().kind, Db_Location::Local);
}

TEST_F(Add_Window, AddsThatSucceedHere) {
  const std::string file = engine_file("weekly.duckdb");
  open();
  // A file the engine made, read-only, through the keys.
  key("Tab");
  key("Tab");
  type(file);
  key("Tab");
  key("Tab");
  key("space");
  ASSERT_TRUE(form().read_only);
  key("Tab");
  key("Tab");
  ASSERT_EQ(form().focus, app::Add_Button);
  key("Return");
  ASSERT_TRUE(frames_until("the dialog closed", [&] { return !w->add_database_open; }));
  EXPECT_NE(connections().find("\"name\": \"weekly\""), std::string::npos) << connections();
  EXPECT_NE(connections().find("\"read_only\": true"), std::string::npos);
  ASSERT_TRUE(frames_until("the catalogue reloaded", [&] { return attached("weekly"); }));
  EXPECT_EQ(w->sidebar_view, app::Sidebar_View::Database);
  EXPECT_EQ(app::db_tree(w).selected, "c/weekly");
  EXPECT_TRUE(app::is_expanded(app::db_tree(w), "c/weekly"));
  EXPECT_EQ(app::db_shared.connections.back()->job, nullptr) << "the dialog's attach made it visible";

  // A new path: the engine makes the file. Enter in the path field adds.
  open();
  const std::string made = dir / "new/fresh.duckdb";
  fs::create_directories(dir / "new");
  key("Tab");
  key("Tab");
  type(made);
  key("Return");
  ASSERT_TRUE(frames_until("the dialog closed", [&] { return !w->add_database_open; }));
  EXPECT_TRUE(fs::exists(made));
  EXPECT_EQ(app::db_tree(w).selected, "c/fresh");

  // Two in-memory databases in a row.
  for (const char *name : {"memory 2", "memory 3"}) {
    open();
    choose(Db_Location::Memory);
    click(form().drawn[app::Add_Button]);
    ASSERT_TRUE(frames_until("the dialog closed", [&] { return !w->add_database_open; })) << name;
    ASSERT_TRUE(frames_until("attached", [&] { return attached(name); })) << name;
    EXPECT_EQ(app::db_tree(w).selected, std::string("c/") + name);
  }
  EXPECT_EQ(app::db_shared.connections.size(), 4u);
  // A taken alias is refused before any attach.
  open();
  choose(Db_Location::Memory);
  type("WEEKLY");
  key("Return");
  EXPECT_EQ(form().error, "'WEEKLY' is taken by another database.") << seen();
  EXPECT_EQ(form().job, nullptr);
}

TEST_F(Add_Window, KindsThatNeedADownloadFailOffline) {
  struct Row {
    Db_Location kind;
    std::string field, name;
  };
  const Row rows[] = {
      {Db_Location::Sqlite, dir / "notes.sqlite", "notes"},
      {Db_Location::Url, "https://data.example/sales.duckdb", "sales"},
      {Db_Location::Postgres, "postgresql://ann:hunter2@db.example:5432/shop", "shop"},
      {Db_Location::Mysql, "mysql://ann:hunter2@db.example:3306/store", "store"},
      {Db_Location::Bigquery, "my-project", "my-project"},
      {Db_Location::Snowflake, "account=ac user=ann password=hunter2 database=wh", "wh"},
  };
  for (const Row &r : rows) {
    const std::string what = app::LOCATIONS[int(r.kind)].title;
    open();
    choose(r.kind);
    set_path(r.field);
    const uint64_t frames_before = p->frames;
    const int64_t started = platform::now_ns();
    click(form().drawn[app::Add_Button]);
    ASSERT_TRUE(frames_until(what + ": the engine's answer", [&] { return !form().job && !form().error.empty(); }));
    const double seconds = double(platform::now_ns() - started) / 1e9;
    std::printf("%s: the attach failed after %.2f s, %llu frames drawn meanwhile\n", what.c_str(), seconds,
                (unsigned long long)(p->frames - frames_before));
    EXPECT_TRUE(w->add_database_open) << what;
    EXPECT_NE(form().error, "") << what;
    EXPECT_EQ(form().error.find("hunter2"), std::string::npos) << what << ": " << form().error;
    EXPECT_EQ(form().error.find("\nLINE "), std::string::npos) << what;
    EXPECT_EQ(std::string(form().path), r.field) << what << ": the input stays";
    EXPECT_EQ(connections(), "") << what << ": nothing saved";
    EXPECT_TRUE(app::db_shared.connections.empty()) << what;
    platform::Keyring_Secret item = platform::keychain_get(platform::DATABASE_SERVICE, r.name);
    EXPECT_EQ(item.error, "") << what;
    EXPECT_FALSE(item.found) << what << ": nothing in the keyring";
    std::printf("  its message: %s\n", form().error.c_str());
    key("Escape");
  }
}

TEST_F(Add_Window, AddingDisablesTheInputsAndCancelClosesAtOnce) {
  // Opening a pipe for reading waits for a writer: the read-only attach hangs there until the test
  // writes something that is no database.
  const std::string fifo = dir / "hang.duckdb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  open();
  set_path(fifo);
  form().read_only = true;
  click(form().drawn[app::Add_Button]);
  app::Add_Database_Form &f = form();
  ASSERT_NE(f.job, nullptr);
  db::Job *job = f.job;
  // The engine's thread may not have come as far as the open yet: a Cancel before it would end
  // the attach before the open, and nothing would hang.
  ASSERT_TRUE(frames_until("the attach waiting in the open of the pipe", [&] { return a_thread_waits_opening(fifo); }));
  // While it runs: the fields take no text, the list and the check box do nothing, Add does not start another.
  click(f.drawn[app::Alias_Field]);
  input("type --window " + win + " abc");
  EXPECT_STREQ(f.alias, "");
  click(f.drawn[app::Location_Field]);
  EXPECT_FALSE(f.list_open);
  click(f.drawn[app::Read_Only_Box]);
  EXPECT_TRUE(f.read_only);
  click(f.drawn[app::Add_Button]);
  EXPECT_EQ(f.job, job);
  const uint64_t frames = p->frames;
  ASSERT_TRUE(frames_until("frames while it hangs", [&] { return p->frames > frames + 3; }));
  // Cancel closes the dialog at once, the open still blocked: the window draws on while the attach
  // goes on by itself.
  click(f.drawn[app::Cancel_Button]);
  EXPECT_FALSE(w->add_database_open);
  EXPECT_EQ(f.job, nullptr);
  EXPECT_FALSE(f.has_pending);
  EXPECT_TRUE(job->cancel.load());
  const uint64_t after = p->frames;
  ASSERT_TRUE(frames_until("frames after Cancel", [&] { return p->frames > after + 3; }));
  ASSERT_EQ(app::db_engine.abandoned.size(), 1u);
  EXPECT_FALSE(job->done.load()) << "still blocked in its open";
  // The pipe then gives the engine something to refuse, each time the engine opens it: the
  // attach fails on its own and the main loop lets it go.
  std::atomic<bool> stop{false}, unblocked{false};
  std::thread writer([&] {
    while (!stop.load()) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails while nobody reads
      if (fd >= 0) {
        (void)!::write(fd, "not a database", 14);
        ::close(fd);
        unblocked = true;
      }
      std::this_thread::yield();
    }
  });
  const bool let_go = frames_until("the attach ended and let go", [&] { return app::db_engine.abandoned.empty(); });
  stop = true;
  writer.join();
  ASSERT_TRUE(let_go);
  EXPECT_TRUE(unblocked);
  EXPECT_EQ(connections(), "");
  EXPECT_TRUE(app::db_shared.connections.empty());
  EXPECT_FALSE(attached("hang"));
}

TEST_F(Add_Window, BrowsesPathIsCutToTheBuffer) {
  // A file whose path is longer than the field holds.
  std::string deep = dir.path.string();
  while (deep.size() < 2100) deep += "/" + std::string(200, 'd');
  fs::create_directories(deep);
  const std::string file = deep + "/picked.duckdb";
  std::fclose(std::fopen(file.c_str(), "w"));
  platform::panel_directory = deep;
  open();
  fixture::Test_Window *pump = fixture::open(1020, 0, 200, 200);
  ASSERT_TRUE(fixture::shown(pump));
  ASSERT_TRUE(fixture::focus(p));
  fixture::Driver d =
      fixture::drive(pump, {{"the panel", [&] { return fixture::dialog_ready(p); }, "key Down"},
                            {"the file chosen", [&] { return fixture::dialog_ready(p); }, "key Return"}});
  platform::current = p;
  click(form().drawn[app::Browse_Button]);
  fixture::finish(d);
  fixture::close(pump);
  platform::panel_directory.clear();
  ASSERT_TRUE(frames_until("the path taken", [&] { return form().path[0] != 0; }));
  EXPECT_EQ(std::strlen(form().path), 2047u);
  EXPECT_EQ(std::string(form().path), file.substr(0, 2047));
}

}
