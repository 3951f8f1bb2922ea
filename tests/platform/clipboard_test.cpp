// The clipboard against another program (xclip): text both ways, file lists as text/uri-list
// both ways, and pictures as image/png, small ones at once and large ones in pieces.
#include "gui_fixture.h"

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/image.h"
#include "platform/scheduler.h"
#include "platform/window.h"

#include <gtest/gtest.h>
// Last: the X headers define macros such as None.
#include "xclip.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

extern char **environ;

using fixture::xclip_output;
using fixture::Xclip_Owner;

namespace {

struct Clipboard : ::testing::Test {
  fixture::Test_Window *w = nullptr;
  void SetUp() override {
    fixture::start();
    w = fixture::open(0, 0, 300, 200);
  }
  void TearDown() override { fixture::close(w); }
};

TEST_F(Clipboard, TextSetByOrvexIsReadByAnotherProgramAndTheReverse) {
  std::string text = "copied \xE2\x9C\x93 from Orvex\nsecond line";
  platform::clipboard_set(w->p, text);
  EXPECT_EQ(xclip_output({"-o", "-selection", "clipboard"}), text);
  EXPECT_EQ(platform::clipboard_get(w->p), text);

  {
    Xclip_Owner other("from xclip \xC3\xA9", "UTF8_STRING");
    EXPECT_EQ(platform::clipboard_get(w->p), "from xclip \xC3\xA9");
    EXPECT_TRUE(platform::clipboard_files().empty()) << "text only, no file list";
  }
}

// Programs that ask for the clipboard and are gone before the answer comes (xclip ended by its
// time-out while a loaded machine was slow to answer): writing the answer into their windows fails,
// and the program carries on serving the clipboard instead of ending, as the display library's own
// error handler would have it. The request made after theirs is answered with the text.
TEST_F(Clipboard, RequestorsGoneBeforeTheirAnswerLeaveTheClipboardServed) {
  platform::clipboard_set(w->p, "still here");
  Display *other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Atom clipboard = XInternAtom(other, "CLIPBOARD", False), utf8 = XInternAtom(other, "UTF8_STRING", False),
             property = XInternAtom(other, "ORVEX_TEST_ANSWER", False);
  for (int i = 0; i < 3; i++) {
    Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(other, clipboard, utf8, property, gone, CurrentTime);
    XDestroyWindow(other, gone);
  }
  Window asks = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(other, clipboard, utf8, property, asks, CurrentTime);
  XFlush(other);
  bool answered = false;
  ASSERT_TRUE(fixture::wait_until("the last request answered", [&] {
    platform::wait_events(platform::now_ns(), 10'000'000);
    while (XPending(other)) {
      XEvent e;
      XNextEvent(other, &e);
      answered |= e.type == SelectionNotify && e.xselection.requestor == asks && e.xselection.property == property;
    }
    return answered;
  }));
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  ASSERT_EQ(
      XGetWindowProperty(other, asks, property, 0, 1024, True, AnyPropertyType, &type, &format, &count, &after, &data),
      Success);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data), count), "still here");
  XFree(data);
  XDestroyWindow(other, asks);
  XCloseDisplay(other);
  EXPECT_EQ(xclip_output({"-o", "-selection", "clipboard"}), "still here");
}

// The primary selection, apart from the clipboard: what Orvex selects another program pastes with
// its middle button, and the reverse.
TEST_F(Clipboard, ThePrimarySelectionBothWays) {
  platform::clipboard_set(w->p, "on the clipboard");
  platform::primary_selection_set("selected \xE2\x9C\x93 in Orvex");
  EXPECT_EQ(xclip_output({"-o", "-selection", "primary"}), "selected \xE2\x9C\x93 in Orvex");
  EXPECT_EQ(platform::primary_selection_get(), "selected \xE2\x9C\x93 in Orvex");
  EXPECT_EQ(platform::clipboard_get(w->p), "on the clipboard");
  {
    Xclip_Owner other("selected in xclip", "UTF8_STRING", "primary");
    EXPECT_EQ(platform::primary_selection_get(), "selected in xclip");
    EXPECT_EQ(platform::clipboard_get(w->p), "on the clipboard");
  }
}

TEST_F(Clipboard, FileListsTravelAsUriLists) {
  uint64_t before = platform::clipboard_change_count();
  std::vector<std::string> paths = {"/tmp/one file.txt", "/etc/hosts"};
  platform::clipboard_set_files(paths);
  EXPECT_GT(platform::clipboard_change_count(), before);
  EXPECT_EQ(xclip_output({"-o", "-selection", "clipboard", "-t", "text/uri-list"}),
            "file:///tmp/one%20file.txt\r\nfile:///etc/hosts\r\n");
  EXPECT_EQ(platform::clipboard_files(), paths) << "our own list, read back";
  EXPECT_EQ(platform::clipboard_get(w->p), "") << "a file list is not text";
  std::string targets = xclip_output({"-o", "-selection", "clipboard", "-t", "TARGETS"});
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;

  {
    uint64_t owned = platform::clipboard_change_count();
    Xclip_Owner other("# from a file manager\r\nfile:///srv/a%23b\r\nhttps://example.com/x\r\nfile:///srv/c\r\n",
                      "text/uri-list");
    std::vector<std::string> want = {"/srv/a#b", "/srv/c"};
    EXPECT_EQ(platform::clipboard_files(), want)
        << "the owner decides, whether or not our server has yet read that it lost the clipboard";
    fixture::wait_until("the file server to see that it lost the clipboard",
                        [&] { return platform::clipboard_change_count() > owned; });
    EXPECT_GT(platform::clipboard_change_count(), owned) << "another program took the clipboard from us";
  }

  // Text set by Orvex holds no file list, and asking for one does not wait on ourselves.
  platform::clipboard_set(w->p, "just text");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::clipboard_files().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// A picture of noise (it does not compress) with a gradient of alpha, so that every channel counts.
platform::Picture noise_picture(int width, int height, uint32_t seed) {
  platform::Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < p.pixels.size(); i++) {
    seed = seed * 1664525u + 1013904223u;
    p.pixels[i] = uint8_t(seed >> 24);
  }
  for (int y = 0; y < height; y++)
    p.pixels[size_t(y) * size_t(width) * 4 + 3] = uint8_t(y * 255 / std::max(1, height - 1));
  return p;
}

TEST_F(Clipboard, PicturesTravelAsPngSmallAndLarge) {
  // Sizes on both sides of one transfer (a quarter of a MiB): the large ones go out in pieces.
  struct Case {
    int width, height;
  } cases[] = {{1, 1}, {17, 5}, {200, 200}, {300, 300}, {1200, 900}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    platform::Picture picture = noise_picture(c.width, c.height, uint32_t(c.width * 7 + c.height));
    std::string png = platform::png_encode(picture);
    ASSERT_FALSE(png.empty());
    // The bytes are a PNG file whose pixels are the picture's.
    platform::Opened_Image opened = platform::image_open_bytes(png);
    ASSERT_TRUE(opened.ok);
    std::optional<platform::Picture> back = platform::image_decode(opened.source.get(), 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, c.width);
    EXPECT_EQ(back->height, c.height);
    EXPECT_TRUE(back->pixels == picture.pixels);

    uint64_t before = platform::clipboard_change_count();
    platform::clipboard_set_png(png);
    EXPECT_GT(platform::clipboard_change_count(), before);
    std::string read = xclip_output({"-o", "-selection", "clipboard", "-t", "image/png"});
    EXPECT_EQ(read.size(), png.size());
    EXPECT_TRUE(read == png);
    std::string targets = xclip_output({"-o", "-selection", "clipboard", "-t", "TARGETS"});
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_EQ(targets.find("text/uri-list"), std::string::npos) << targets;
    EXPECT_TRUE(platform::clipboard_files().empty()) << "a picture is no file list";
  }
  // A picture over a MiB, read whole, then replaced.
  std::string large = platform::png_encode(noise_picture(1000, 1000, 3));
  ASSERT_GT(large.size(), size_t(1) << 20);
  platform::clipboard_set_png(large);
  EXPECT_TRUE(xclip_output({"-o", "-selection", "clipboard", "-t", "image/png"}) == large);
  // A file list then replaces the picture, and the picture is no longer offered.
  platform::clipboard_set_files({"/etc/hosts"});
  EXPECT_EQ(xclip_output({"-o", "-selection", "clipboard", "-t", "text/uri-list"}), "file:///etc/hosts\r\n");
  EXPECT_EQ(xclip_output({"-o", "-selection", "clipboard", "-t", "TARGETS"}).find("image/png"), std::string::npos);
}

}
