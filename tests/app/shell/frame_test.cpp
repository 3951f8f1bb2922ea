// A real application window's frame under Xvfb: the order of its steps, an idle frame that asks
// for no other, a mapped file changed under its tab, the sidebar and layout dividers dragged with the pointer, the tab bar's mouse
// rules (pinned tabs, the close button, the middle button), the title bar's hot flag, and fonts
// added once however often they are chosen.
#include "gui_fixture.h"

#include "app/documents/editor_status.h"
#include "app/commands/commands.h"
#include "app/shell/frame.h"
#include "app/workspace/history.h"
#include "app/shell/logo.h"
#include "app/documents/open.h"
#include "app/shell/panes.h"
#include "app/shell/title_bar.h"
#include "app/shell/welcome.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "fonts/fonts.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "platform/watch.h"
#include "syntax/syntax.h"
#include "ui/paint.h"
#include "ui/widgets.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "text/source.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// Last: the X11 header defines names the test library uses.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::vector<app::Frame_Step> steps;

struct Frame : ::testing::Test {
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;

  void SetUp() override {
    fixture::start();
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1000, 700);
    ASSERT_TRUE(fixture::focus(p));
    ASSERT_TRUE(fixture::wait_until("the window at its size", [&] { return drawn_width() == 1000; }));
  }
  void TearDown() override {
    app::frame_trace = nullptr;
    if (w)
      app::window_close(w);
  }
  float drawn_width() {
    int width = 0, height = 0;
    glfwGetWindowSize(p->handle, &width, &height);
    return float(width);
  }
  std::string at(float x, float y) {
    return "mousemove --window " + std::to_string(p->x11_window) + " " + std::to_string(int(x)) + " " +
           std::to_string(int(y));
  }
  // Input, then frames until the window has drawn one that saw it.
  void input(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = p->frames;
    fixture::wait_until("a frame after the input: " + args, [&] {
      platform::stamp_activity(p);
      return p->frames > seen + 1;
    });
  }
  app::Tab *open(const char *text, const char *path) {
    app::Workspace &ws = w->workspace;
    app::Document *doc = app::document_new(ws, text);
    doc->path = path;
    doc->has_path = true;
    app::Tab *tab = app::tab_new(ws);
    app::tab_bind(tab, doc);
    app::place_tab(ws, ws.active, tab, false);
    return tab;
  }
  // The first tab of the active group: its left edge and width, measured as the pane does.
  float first_tab_width() {
    ImGui::SetCurrentContext(w->gui);
    std::string name = app::tab_name(w->workspace.active->group->tabs[0]);
    ImFont *font = platform::gui_shared.font;
    return app::tab_width(font->CalcTextSizeA(13, FLT_MAX, 0, name.c_str()).x, 0);
  }
};

TEST_F(Frame, StepsRunInTheirOrder) {
  app::frame_trace = [](app::App_Window *, app::Frame_Step s) { steps.push_back(s); };
  steps.clear();
  platform::display_link(p);
  std::vector<app::Frame_Step> expected;
  for (int s = 0; s <= int(app::Frame_Step::Title); s++) expected.push_back(app::Frame_Step(s));
  EXPECT_EQ(steps, expected);
}

// The frame starts from the window cleared with the background colour and draws over it only
// what stands out from it: no layer covers the whole window again, which with the software
// rasteriser would cost a third of a scrolled frame.
TEST_F(Frame, NoLayerCoversTheWholeWindowOverItsClearColour) {
  open("int x;\n", "/tmp/layers.cpp");
  static double largest;
  static float window_area;
  largest = -1;
  app::frame_trace = [](app::App_Window *, app::Frame_Step s) {
    if (s != app::Frame_Step::Title)
      return;
    const ImDrawData *data = ImGui::GetDrawData();
    window_area = data->DisplaySize.x * data->DisplaySize.y;
    for (const ImDrawList *l : data->CmdLists)
      for (const ImDrawCmd &c : l->CmdBuffer)
        for (unsigned i = 0; i + 2 < c.ElemCount; i += 3) {
          float x0 = c.ClipRect.z, y0 = c.ClipRect.w, x1 = c.ClipRect.x, y1 = c.ClipRect.y;
          for (unsigned k = 0; k < 3; k++) {
            const ImVec2 v = l->VtxBuffer[l->IdxBuffer[c.IdxOffset + i + k] + c.VtxOffset].pos;
            x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
          }
          x0 = std::max(x0, c.ClipRect.x), y0 = std::max(y0, c.ClipRect.y);
          x1 = std::min(x1, c.ClipRect.z), y1 = std::min(y1, c.ClipRect.w);
          if (x1 > x0 && y1 > y0)
            largest = std::max(largest, double(x1 - x0) * double(y1 - y0));
        }
  };
  platform::display_link(p);
  app::frame_trace = nullptr;
  ASSERT_GT(largest, 0) << "the frame drew";
  EXPECT_LT(largest, 0.75 * window_area) << "of a window of " << window_area << " pixels";
}

TEST_F(Frame, AnIdleFrameAsksForNoOther) {
  open("int x;\n", "/tmp/idle.cpp");
  input(at(600, 400));
  ASSERT_TRUE(fixture::wait_until("a frame that asks for no other", [&] {
    platform::display_link(p);
    return !p->wants_frame;
  }));
  for (int i = 0; i < 3; i++) {
    platform::display_link(p);
    EXPECT_FALSE(p->wants_frame) << "frame " << i << " after the first idle one";
  }
  // Another file of the document's folder (other programs write in /tmp all the time): the frame
  // that takes the folder's change finds nothing to show and asks for no other either.
  ASSERT_EQ(w->document_watches.size(), 1u);
  platform::Dir_Watcher *watcher = w->document_watches[0].watcher;
  ASSERT_NE(watcher, nullptr);
  const std::string other = "/tmp/orvex-frame-idle-other-" + std::to_string(getpid());
  // The loop draws none of the window's frames meanwhile: one would take the change unseen.
  const auto frame = p->frame;
  p->frame = nullptr;
  std::ofstream(other) << "x";
  const bool seen = fixture::wait_until("the folder's change seen", [&] { return watcher->changed.load(); });
  p->frame = frame;
  ASSERT_TRUE(seen);
  platform::display_link(p);
  EXPECT_FALSE(watcher->changed.load()) << "the frame took the change";
  EXPECT_FALSE(p->wants_frame) << "the frame after a file beside the document was written";
  std::remove(other.c_str());
}

TEST_F(Frame, TheSidebarDividerStoresThePointerAndIsDrawnWithinItsLimits) {
  input(at(300, 300));
  input("mousedown 1");
  EXPECT_TRUE(w->sidebar_drag.active);
  input(at(900, 300));
  EXPECT_EQ(w->sidebar_width, 900) << "the stored width follows the pointer";
  EXPECT_EQ(app::regions(w, 1000, 700).sidebar, 600) << "drawn at most 0.6 of the window";
  input(at(40, 300));
  input("mouseup 1");
  EXPECT_FALSE(w->sidebar_drag.active);
  EXPECT_EQ(w->sidebar_width, 40);
  EXPECT_EQ(w->workspace.root->group->pane[0], 170) << "the layout starts where the drawn sidebar ends";
}

TEST_F(Frame, ALayoutDividerStopsAtTenPercentOfItsSplit) {
  open("a", "/tmp/a.txt");
  app::split(w->workspace, w->workspace.active, app::Axis::Columns, true);
  input(at(600, 400));
  app::Split_Node *root = w->workspace.root;
  float x = root->first->group->pane[0] + root->first->group->pane[2];
  EXPECT_EQ(x, 300 + 350) << "half of the 700 points right of the sidebar";
  input(at(x + 2, 400));
  input("mousedown 1");
  input(at(320, 400));
  input("mouseup 1");
  EXPECT_FLOAT_EQ(root->ratio, 0.1f);
  EXPECT_EQ(root->first->group->pane[2], 70);

  // Arriving with the button already held is not hot: the press began elsewhere.
  input(at(600, 400));
  input("mousedown 1");
  input(at(371, 400));
  EXPECT_FALSE(root->drag.active);
  input("mouseup 1");
}

TEST_F(Frame, PinnedTabsKeepTheirPlaceAndTheCloseButtonActsOnlyWhenReleasedOnIt) {
  app::Tab *pinned = open("p", "/tmp/pinned.txt");
  open("q", "/tmp/other.txt");
  app::Split_Node *leaf = w->workspace.active;
  app::set_pinned(leaf, 0, true);
  input(at(600, 400));
  app::Editor_Group &g = *leaf->group;
  float tab_x = g.pane[0], tab_w = first_tab_width();
  float button_x = tab_x + tab_w - 26 + 8, button_y = 38 + 35.0f / 2;

  input(at(tab_x + 40, button_y) + " click 2");
  EXPECT_EQ(g.tabs.size(), 2u) << "the middle button leaves a pinned tab";
  input(at(button_x, button_y) + " click 1");
  EXPECT_FALSE(pinned->pinned) << "its pin unpins it";
  ASSERT_EQ(g.tabs.size(), 2u);

  // The first tab is now the other one (unpinned tabs keep their order after the pinned run).
  tab_w = first_tab_width();
  button_x = tab_x + tab_w - 26 + 8;
  input(at(button_x, button_y));
  input("mousedown 1");
  input(at(button_x + 200, button_y + 200));
  input("mouseup 1");
  EXPECT_EQ(g.tabs.size(), 2u) << "pressed on the close button, released away from it";
  input(at(button_x, button_y) + " click 1");
  EXPECT_EQ(g.tabs.size(), 1u);
  input(at(tab_x + 40, button_y) + " click 2");
  EXPECT_TRUE(g.tabs.empty()) << "the middle button closes an unpinned tab";
}

TEST_F(Frame, TheNativeTitleNamesTheActiveTabAndTheFolder) {
  // The title as window managers read it: _NET_WM_NAME in UTF-8.
  auto title = [&] {
    Display *d = glfwGetX11Display();
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False), net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, Window(p->x11_window), net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data)
      out.assign(reinterpret_cast<char *>(data), count);
    if (data)
      XFree(data);
    return out;
  };
  platform::display_link(p);
  EXPECT_EQ(title(), "Orvex");
  w->folder = "/home/ada/src/orvex";
  open("int x;\n", "/home/ada/src/orvex/main.cpp");
  platform::display_link(p);
  EXPECT_EQ(title(), "main.cpp \u2014 orvex");
}

TEST_F(Frame, HistoryButtonsMarkTheTitleBarHotEvenWhenDisabled) {
  input(at(600, 300));
  EXPECT_FALSE(p->titlebar_hot);
  float back = app::TITLE_FIRST_BUTTON_X + app::TITLE_BUTTON + 14 + 12;
  input(at(back, 19));
  EXPECT_TRUE(p->titlebar_hot);
  EXPECT_EQ(p->titlebar_height, 38);
}

TEST_F(Frame, AFontFamilyIsAddedToTheAtlasOnce) {
  app::choose_font(w, fonts::SYSTEM_MONO_NAME);
  ImFont *first = w->pending_font;
  ASSERT_NE(first, nullptr);
  app::choose_font(w, fonts::SYSTEM_MONO_NAME);
  EXPECT_EQ(w->pending_font, first);
  EXPECT_EQ(w->conf.font_family, fonts::SYSTEM_MONO_NAME);
  ASSERT_TRUE(fixture::wait_until("the pending font shown", [&] {
    platform::display_link(p);
    return w->pending_font == nullptr;
  }));
  EXPECT_EQ(w->workspace.font, first);

  app::App_Window *second = app::window_open();
  ASSERT_NE(second, nullptr);
  app::choose_font(second, fonts::SYSTEM_MONO_NAME);
  EXPECT_EQ(second->pending_font, first) << "a second window reuses the family's atlas font";
  app::window_close(second);
}

}

namespace {

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Frame, TypingSavingAndUndoingThroughRealKeys) {
  std::string path = "/tmp/orvex-frame-keys-" + std::to_string(getpid()) + ".txt";
  std::ofstream(path) << "hello\n";
  // The program registers its commands at start-up; this test starts no program.
  if (app::commands.empty())
    app::register_commands();
  ASSERT_TRUE(app::open_text(w, path, false, {}));
  ASSERT_TRUE(fixture::wait_until("the file's tab loaded", [&] {
    platform::stamp_activity(p);
    app::Tab *t = app::active_tab(w);
    return t && !t->loading && t->viewer == app::Viewer::Text && t->view_focused;
  }));
  app::Tab *tab = app::active_tab(w);
  auto text = [&] { return text::to_string(tab->document->buffer->root); };
  input(at(600, 400));
  input("type abc");
  ASSERT_TRUE(fixture::wait_until(
      "the typed text in the buffer", [&] { return text() == "abchello\n"; }, text));
  input("key ctrl+s");
  EXPECT_TRUE(fixture::wait_until(
      "the file saved", [&] { return file_text(path) == "abchello\n"; }, [&] { return file_text(path); }));
  input("key ctrl+z");
  EXPECT_TRUE(fixture::wait_until(
      "the typing undone", [&] { return text() == "hello\n"; }, text));
  EXPECT_EQ(file_text(path), "abchello\n") << "undo leaves the saved file alone";
  std::remove(path.c_str());
}

// The window's pixel at a point, as the X server has it after the frame was presented.
struct Rgb {
  int r = 0, g = 0, b = 0;
};
Rgb screen_pixel(platform::Platform_Window *p, float x, float y) {
  Display *d = glfwGetX11Display();
  XImage *image = XGetImage(d, Window(p->x11_window), int(x), int(y), 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return {-1, -1, -1};
  const unsigned long v = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
}
int distance(Rgb a, uint32_t gui) {
  return std::abs(a.r - int(gui & 0xff)) + std::abs(a.g - int((gui >> 8) & 0xff)) +
         std::abs(a.b - int((gui >> 16) & 0xff));
}

TEST_F(Frame, ATextTabShowsItsFileHighlightedWithABlinkingCaret) {
  std::string path = "/tmp/orvex-frame-view-" + std::to_string(getpid()) + ".c";
  std::ofstream(path) << "int main(void) {\n  return 0;\n}\n";
  ASSERT_TRUE(app::open_text(w, path, false, {}));
  app::Tab *tab = nullptr;
  ASSERT_TRUE(fixture::wait_until("the file shown parsed", [&] {
    platform::stamp_activity(p);
    tab = app::active_tab(w);
    if (!tab || tab->loading || tab->viewer != app::Viewer::Text || !tab->document->syntax)
      return false;
    const syntax::Syntax *syn = tab->document->syntax;
    return syn->layers_ready && syn->layers_version == tab->document->buffer->version && !tab->view.spans.empty();
  }));
  const ui::View &v = tab->view;
  ASSERT_FALSE(v.rows.empty());
  EXPECT_GE(v.text_y, w->content[1]) << "the view fills the pane below its breadcrumbs";
  EXPECT_TRUE(v.focused) << "the editor owns the keyboard of the focused window";

  // "int" in its capture's colour, as the theme styles it: the view paints the parse.
  size_t si = 0, oi = 0;
  const uint32_t text_colour = ui::gui_color(ui::look().palette.text);
  const uint32_t keyword = ui::style_at(v, si, oi, 0, {text_colour, {}}).colour;
  ASSERT_NE(keyword, text_colour);
  auto nearest = [&](float x0, float x1, float y0, float y1, uint32_t want) {
    int best = 1 << 30;
    for (float y = y0; y < y1; y++)
      for (float x = x0; x < x1; x++) best = std::min(best, distance(screen_pixel(p, x, y), want));
    return best;
  };
  const float top = v.rows[0].y, bottom = top + v.row_height;
  EXPECT_LE(nearest(ui::column_x(v, 0), ui::column_x(v, 3), top, bottom, keyword), 24);

  // The caret at the start of the first line, drawn in its visible phase; the window asks for a
  // frame at the next phase change rather than for continuous frames.
  const float cx = ui::column_x(v, 0) + 1, cy = top + v.row_height / 2;
  const uint32_t cursor = ui::gui_rgba(ui::look().editor.cursor);
  EXPECT_TRUE(fixture::wait_until("the caret drawn", [&] { return distance(screen_pixel(p, cx, cy), cursor) <= 24; }));
  EXPECT_GT(p->deadline, 0);
  std::remove(path.c_str());
}

// Another program cuts short, rewrites or grows a mapped file (16 MiB and more) while its tab
// draws with the indent rainbow and guides: the window keeps drawing and the clean tab is read
// again to the file's new bytes.
TEST_F(Frame, AMappedFileChangedUnderItsTabKeepsTheWindowDrawing) {
  std::string big;
  while (big.size() < (size_t(17) << 20)) big += "void f(void) {\n  if (x) {\n    y();\n  }\n}\n";
  const std::string shorter = "int a;\n  int b;\n";
  struct Change {
    const char *what;
    std::function<void(const std::string &)> make;
  };
  const std::vector<Change> changes = {
      {"truncate -s 0", [](const std::string &f) { ASSERT_EQ(truncate(f.c_str(), 0), 0); }},
      {"cut short mid-line",
       [&](const std::string &f) { ASSERT_EQ(truncate(f.c_str(), off_t(big.size() / 2 + 3)), 0); }},
      {"> file, then shorter text", [&](const std::string &f) { std::ofstream(f, std::ios::trunc) << shorter; }},
      {"appended to", [](const std::string &f) { std::ofstream(f, std::ios::app) << "  int tail;\n"; }},
  };
  for (size_t i = 0; i < changes.size(); i++) {
    SCOPED_TRACE(changes[i].what);
    const std::string path = "/tmp/orvex-frame-mapped-" + std::to_string(getpid()) + "-" + std::to_string(i) + ".c";
    std::ofstream(path, std::ios::binary) << big;
    ASSERT_TRUE(app::open_text(w, path, false, {}));
    app::Tab *tab = nullptr;
    ASSERT_TRUE(fixture::wait_until("the file shown", [&] {
      platform::stamp_activity(p);
      tab = app::active_tab(w);
      return tab && !tab->loading && tab->viewer == app::Viewer::Text && !tab->view.rows.empty();
    }));
    const text::Source *original = tab->document->buffer->storage->original;
    if (!original || original->kind != text::Source_Kind::Mapped) {
      std::remove(path.c_str());
      GTEST_SKIP() << "the temporary folder's volume is not mapped";
    }
    changes[i].make(path);
    const int64_t size = int64_t(std::filesystem::file_size(path));
    uint64_t frames = p->frames;
    EXPECT_TRUE(fixture::wait_until("the tab read again", [&] {
      platform::stamp_activity(p);
      tab = app::active_tab(w);
      return tab && tab->document && !tab->document->reload_job && text::length(tab->document->buffer) == size &&
             p->frames > frames + 2;
    }));
    frames = p->frames;
    EXPECT_TRUE(fixture::wait_until("frames after it", [&] {
      platform::stamp_activity(p);
      return p->frames > frames + 2;
    }));
    EXPECT_FALSE(app::document_modified(tab->document));
    app::close_tab(w->workspace, w->workspace.active, 0);
    std::remove(path.c_str());
  }
}

// What the screen shows at a point of the root window (every window's pixels, nothing off screen).
Rgb root_pixel(int x, int y) {
  Display *d = glfwGetX11Display();
  XWindowAttributes root;
  XGetWindowAttributes(d, DefaultRootWindow(d), &root);
  if (x < 0 || y < 0 || x >= root.width || y >= root.height)
    return {-1, -1, -1};
  XImage *image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return {-1, -1, -1};
  const unsigned long v = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
}

TEST_F(Frame, ANewWindowFitsTheScreenWithItsStatusBarOnIt) {
  Display *d = glfwGetX11Display();
  XWindowAttributes root;
  ASSERT_TRUE(XGetWindowAttributes(d, DefaultRootWindow(d), &root));
  ASSERT_LT(root.height, 820) << "the default height must not fit this screen for the test to mean anything";

  std::string path = "/tmp/orvex-frame-fit-" + std::to_string(getpid()) + ".txt";
  std::ofstream(path) << "fits\n";
  app::App_Window *fresh = app::window_open();
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(app::open_text(fresh, path, false, {}));
  ASSERT_TRUE(fixture::shown(fresh->platform));
  int x, y, width, height;
  glfwGetWindowPos(fresh->platform->handle, &x, &y);
  glfwGetWindowSize(fresh->platform->handle, &width, &height);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + width, root.width);
  EXPECT_LE(y + height, root.height);

  // The status bar's band, read off the screen itself: its fill shows just above the window's
  // bottom edge.
  const uint32_t fill = ui::gui_color(ui::look().palette.mantle);
  const int row = y + height - 3;
  EXPECT_TRUE(fixture::wait_until(
      "the status bar's fill on screen",
      [&] {
        platform::stamp_activity(fresh->platform);
        for (int px = x + 200; px < x + 260; px++)
          if (distance(root_pixel(px, row), fill) <= 12)
            return true;
        return false;
      },
      [&] {
        Rgb c = root_pixel(x + 200, row);
        return "row " + std::to_string(row) + " reads " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
               std::to_string(c.b);
      }));
  app::window_close(fresh);
  std::remove(path.c_str());
}

TEST_F(Frame, TheWelcomePageShowsTheLogoAndItsRecentRowsOpenAndForgetFolders) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path("/tmp") / ("orvex-frame-welcome-" + std::to_string(getpid()));
  std::vector<std::string> folders;
  for (int i = 0; i < 12; i++) {
    fs::create_directories(base / ("project-" + std::to_string(i)));
    folders.push_back(fs::canonical(base / ("project-" + std::to_string(i))).string());
  }
  fs::create_directories(base / "sessions");
  const std::string kept_base = app::shared.session_base;
  const std::vector<std::string> kept_recent = app::shared.recent_folders;
  app::shared.session_base = (base / "sessions").string();
  app::shared.recent_folders = folders;
  input(at(5, 300));

  // Where the page put itself in the only, empty group, as the page computes it.
  const float *pane = w->workspace.root->group->pane;
  const app::Logo_Size logo = app::logo_size();
  ASSERT_GT(logo.height, 0) << "the program carries a usable logo";
  const app::Welcome_Layout l = app::welcome_layout(pane[0], pane[1], pane[2], pane[3], 13, logo.height, 12);

  // Inside the logo's mark, 8 and 30 points in: the mark's gradient, about a third of the way
  // from lavender to mauve.
  Rgb mark = screen_pixel(p, l.left - 2 + 10, l.top - 2 + 32);
  EXPECT_LE(std::abs(mark.r - 187) + std::abs(mark.g - 182) + std::abs(mark.b - 252), 24)
      << "the logo drawn at the top of the page: " << mark.r << "," << mark.g << "," << mark.b;

  // The first row's "×" forgets the folder, on disk too.
  const float row_y = l.first_row_y + l.row / 2;
  input(at(l.left + l.column + 2, row_y));
  input("click 1");
  ASSERT_EQ(app::shared.recent_folders.size(), 11u);
  EXPECT_EQ(app::shared.recent_folders.front(), folders[1]);
  EXPECT_EQ(app::recent_load(app::shared.session_base, "recent"), app::shared.recent_folders)
      << "the shortened list is saved";

  // A click on the second row opens that folder in this window.
  input(at(l.left + 20, row_y + l.row));
  input("click 1");
  // The folder is read on a thread of its own; a slow one is taken in by a later frame.
  EXPECT_TRUE(fixture::wait_until(
      "the clicked folder open in the window",
      [&] {
        platform::stamp_activity(p);
        return w->folder == folders[2];
      },
      [&] { return "folder \"" + w->folder + "\""; }));
  EXPECT_EQ(app::shared.recent_folders.front(), folders[2]) << "the opened folder is the newest";

  // Closed while its session folder still exists: closing writes the session there.
  app::window_close(w);
  w = nullptr;
  app::shared.session_base = kept_base;
  app::shared.recent_folders = kept_recent;
  fs::remove_all(base);
}

}
