// Text that crosses the platform boundary: the input method's marked range, the modifier
// repair's decision, file lists as URI lists, and the Services provider's answers.
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/services.h"
#include "platform/window.h"

#include <gtest/gtest.h>

namespace {

// The text is UTF-8, but the range is counted in UTF-16 units, so byte counts and lengths differ.
// A location of -1 stands for no marked text and for a null window alike.
TEST(Ime, MarkedRangeCountsUtf16Units) {
  platform::Platform_Window w;
  EXPECT_EQ(platform::ime_marked_range(&w).location, -1) << "no marked text";
  EXPECT_EQ(platform::ime_marked_range(nullptr).location, -1);
  struct Case {
    const char *text;
    int64_t length;
  };
  // The two-byte character is one unit, the four-byte one a surrogate pair of two, and the six
  // bytes of two Chinese characters are two. Malformed bytes count one unit each: the stray 0x80
  // plus z gives 2, and so does the cut-off pair F0 9F.
  for (Case c : {Case{"\xC3\xA9", 1}, Case{"\xF0\x9F\x98\x80", 2}, Case{"ab", 2}, Case{"\x80z", 2},
                 Case{"\xE4\xBD\xA0\xE5\xA5\xBD", 2}, Case{"\xF0\x9F", 2}}) {
    platform::ime_set_marked(&w, c.text, 0);
    platform::Text_Range r = platform::ime_marked_range(&w);
    EXPECT_EQ(r.location, 0) << c.text;
    EXPECT_EQ(r.length, c.length) << c.text;
  }
  platform::ime_unmark(&w);
  EXPECT_TRUE(w.marked.empty());
}

TEST(ModifierRepair, ReleasesOnlyKeysTheServerHasLifted) {
  bool glfw[8] = {true, false, true, false, false, false, false, true};
  bool x[8] = {false, false, true, false, false, false, false, false};
  // A bit is set where the first array says down and the second says up: indexes 0 and 7, so 0x81.
  // Index 2 is down in both and stays out.
  EXPECT_EQ(platform::lifted_modifiers(glfw, x), (1u << 0) | (1u << 7));
  bool none[8] = {};
  EXPECT_EQ(platform::lifted_modifiers(none, x), 0u);
}

TEST(UriList, PathsRoundTripThroughFileUrls) {
  // A space, non-ASCII bytes, a percent sign, # and ? would all be altered or read as URL syntax
  // if they were not escaped.
  std::vector<std::string> paths = {"/tmp/a b.txt", "/home/u/r\xC3\xA9sum\xC3\xA9.md", "/x/100%/#hash?q"};
  std::string text = platform::uri_list_from_paths(paths);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "file:///tmp/a%20b.txt");
  EXPECT_EQ(platform::paths_from_uri_list(text), paths);
}

TEST(UriList, OnlyLocalFileUrlsBecomePaths) {
  // The localhost line ends in a bare LF, so both line endings must be accepted. In the short form
  // %2F decodes to a slash, while the URL whose %00 would put a NUL into the path is dropped.
  std::string text =
      "# copied by a file manager\r\n"
      "file:///etc/hosts\r\n"
      "https://example.com/file\r\n"
      "file://localhost/usr/share\n"
      "file://otherhost/etc/passwd\r\n"
      "file:/tmp/short%2Fform\r\n"
      "file:///bad%00name\r\n"
      "\r\n";
  std::vector<std::string> want = {"/etc/hosts", "/usr/share", "/tmp/short/form"};
  EXPECT_EQ(platform::paths_from_uri_list(text), want);
  EXPECT_TRUE(platform::paths_from_uri_list("").empty());
}

// A window whose "editor" holds a selection that the provider offers and replaces.
struct Provider : ::testing::Test {
  // Static because the lambdas installed in SetUp capture nothing. The values therefore outlast a
  // test, and SetUp sets them again.
  static inline std::string selection;
  static inline bool editor_focused = true;
  static inline int replacements = 0;
  platform::Platform_Window window;

  void SetUp() override {
    selection = "HISTORY";
    editor_focused = true;
    replacements = 0;
    platform::services.selected_text = [](platform::Platform_Window *) { return selection; };
    platform::services.can_replace = [](platform::Platform_Window *) { return editor_focused; };
    platform::services.replace = [](platform::Platform_Window *, std::string_view text) {
      selection = text;
      replacements++;
    };
  }
  void TearDown() override {
    // The callbacks and the current window are global. The window is a member of this fixture, so
    // a pointer left in `current` would dangle after the test.
    platform::services = {};
    platform::current = nullptr;
  }
};

TEST_F(Provider, OffersTheSelectionAndTakesTheResultAsOneReplacement) {
  platform::Services_Probe p = platform::services_probe(&window, "HISTORY_MAX");
  EXPECT_EQ(p.offered, "HISTORY");
  EXPECT_TRUE(p.took);
  EXPECT_EQ(selection, "HISTORY_MAX");
  // Counting the calls shows that the result went in as one edit; the final text alone would not
  // tell.
  EXPECT_EQ(replacements, 1);
  EXPECT_EQ(platform::current, &window);
}

TEST_F(Provider, NothingIsOfferedWithoutASelection) {
  selection.clear();
  EXPECT_FALSE(platform::valid_requestor(&window, "public.utf8-plain-text", ""));
  platform::Services_Probe p = platform::services_probe(&window, "x");
  EXPECT_EQ(p.offered, "");
  // The editor is still focused here, so it is the missing selection that stops the result from
  // being inserted.
  EXPECT_FALSE(p.took);
  EXPECT_EQ(replacements, 0);
}

TEST_F(Provider, ReturningServicesNeedAFocusedEditorWhileSendOnlyOnesDoNot) {
  editor_focused = false;
  // Sending text needs just a selection, so losing the focus does not matter. A request that also
  // wants text back is refused, since can_replace says no.
  EXPECT_TRUE(platform::valid_requestor(&window, "NSStringPboardType", ""));
  EXPECT_FALSE(platform::valid_requestor(&window, "public.utf8-plain-text", "public.utf8-plain-text"));
  EXPECT_FALSE(platform::read_selection(&window, "x"));
  EXPECT_FALSE(platform::valid_requestor(&window, "public.png", ""));
  EXPECT_FALSE(platform::valid_requestor(&window, "", ""));
  window.closed = true;
  // The focus is given back so that the closed window is the one reason left to refuse.
  editor_focused = true;
  EXPECT_FALSE(platform::valid_requestor(&window, "public.utf8-plain-text", "")) << "a closed window";
  EXPECT_TRUE(platform::is_text_type("public.utf8-plain-text"));
  // A trailing space is enough to fail, so type names are matched exactly.
  EXPECT_FALSE(platform::is_text_type("public.utf8-plain-text "));
}

TEST_F(Provider, InactiveUntilTheApplicationInstallsIt) {
  // This undoes what SetUp installed. The selection still holds text, so the refusals come from
  // the absent callbacks.
  platform::services = {};
  EXPECT_FALSE(platform::valid_requestor(&window, "public.utf8-plain-text", ""));
  std::string out;
  EXPECT_FALSE(platform::write_selection(&window, &out));
}

}
