// A Markdown tab's preview without a window: the two commands and their no-op cases, the editor's
// read-only flag while the preview exists, a language change, select-all and copy, the find bar
// over the plain text, where links lead, which file links ask first, and links handed to the real
// desktop opener (xdg-open) under a home folder whose defaults send web and mail addresses to a
// recording program.
#include "app/markdown/markdown_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>
#include <fstream>
#include <string>

#include "fonts/font_fixture.h"
#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/documents/find.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "platform/dialogs.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "syntax/languages.h"
#include "text/buffer.h"

namespace {

struct Markdown_Tab : ::testing::Test {
  app::App_Window w;
  app::Workspace &ws = w.workspace;
  app::Tab *tab = nullptr;
  std::string clipboard;

  void SetUp() override {
    app::workspace_init(ws);
    app::register_markdown_commands();
    app::register_editor_commands_first();
    app::command_clipboard = {[](void *d) { return *static_cast<std::string *>(d); },
                              [](void *d, std::string_view t) { *static_cast<std::string *>(d) = std::string(t); },
                              &clipboard};
  }
  void TearDown() override {
    app::find_shutdown(&w);
    app::workspace_destroy(ws);
    app::command_clipboard.data = nullptr;
  }
  app::Tab *open(std::string_view text, const char *language = "markdown", bool read_only = false) {
    tab = app::tab_new(ws);
    app::Document *doc = app::document_new(ws, text);
    doc->read_only = read_only;
    doc->language = language ? syntax::language_by_id(language) : nullptr;
    app::tab_bind(tab, doc);
    app::place_tab(ws, ws.active, tab, false);
    return tab;
  }
  void run(const char *command) { app::commands[command](&w); }
  // Lays the preview out as its pane would, with the test's fonts.
  void lay_out() {
    fixture::Fonts &f = fixture::Fonts::get();
    f.begin();
    ui::Preview_Style s;
    s.width = 600;
    s.code_font = f.mono;
    s.size = 14;
    s.line_height = 1.6f;
    s.fonts[0] = f.ui;
    ui::preview_layout(*tab->markdown_preview, s, tab->document->buffer, {});
    f.end();
  }
};

TEST_F(Markdown_Tab, CommandsAndTheirNoOps) {
  open("# Title\n\ntext");
  EXPECT_TRUE(app::is_markdown(tab));
  EXPECT_TRUE(app::command_enabled(&w, "markdown.showPreview"));
  EXPECT_FALSE(app::command_enabled(&w, "markdown.showSource"));
  run("markdown.showSource");  // no preview: nothing
  EXPECT_EQ(tab->markdown_preview, nullptr);
  run("markdown.showPreview");
  ASSERT_NE(tab->markdown_preview, nullptr);
  EXPECT_FALSE(app::command_enabled(&w, "markdown.showPreview"));
  EXPECT_TRUE(app::command_enabled(&w, "markdown.showSource"));
  ui::Markdown_Preview *first = tab->markdown_preview.get();
  run("markdown.showPreview");  // already shown: the same preview
  EXPECT_EQ(tab->markdown_preview.get(), first);
  run("markdown.showSource");
  EXPECT_EQ(tab->markdown_preview, nullptr);

  open("int main() {}", "c");
  EXPECT_FALSE(app::is_markdown(tab));
  EXPECT_FALSE(app::command_enabled(&w, "markdown.showPreview"));
  run("markdown.showPreview");
  EXPECT_EQ(tab->markdown_preview, nullptr);
  open("plain", nullptr);
  run("markdown.showPreview");
  EXPECT_EQ(tab->markdown_preview, nullptr);
}

TEST_F(Markdown_Tab, TheEditorIsReadOnlyWhileThePreviewExists) {
  struct Case {
    bool document_read_only;
  } cases[] = {{false}, {true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.document_read_only);
    open("text", "markdown", c.document_read_only);
    tab->editor.read_only = c.document_read_only;
    app::set_markdown_preview(tab, true);
    EXPECT_TRUE(tab->editor.read_only);
    app::set_markdown_preview(tab, false);
    EXPECT_EQ(tab->editor.read_only, c.document_read_only);
  }
}

TEST_F(Markdown_Tab, FreeingTheTabFreesThePreview) {
  // Under AddressSanitizer a preview left behind is a leak.
  open("- a\n- b");
  app::set_markdown_preview(tab, true);
  lay_out();
  ASSERT_FALSE(tab->markdown_preview->items.empty());
  app::close_tab(ws, ws.active, 0);
}

TEST_F(Markdown_Tab, SelectAllAndCopy) {
  open("first\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |");
  app::set_markdown_preview(tab, true);
  lay_out();
  clipboard = "before";
  app::editor_commands["editor.action.clipboardCopyAction"](&w, tab);
  EXPECT_EQ(clipboard, "before") << "an empty selection copies nothing";
  app::editor_commands["editor.action.selectAll"](&w, tab);
  app::editor_commands["editor.action.clipboardCopyAction"](&w, tab);
  EXPECT_EQ(clipboard, "first\n\none\ntwo\n\na\tb\n1\t2");
  EXPECT_EQ(text::to_string(tab->document->buffer->root).substr(0, 5), "first") << "the source is untouched";
}

TEST_F(Markdown_Tab, FindSearchesThePlainText) {
  open("Some **bold** words.\n\n[docs](https://github.com/o/r) and bold again.");
  app::set_markdown_preview(tab, true);
  lay_out();
  ASSERT_TRUE(app::find_preview(tab));
  ui::Find_Bar &bar = w.find_bar;
  bar.open = true;
  std::strcpy(bar.query, "bold");
  app::find_refresh(&w);
  // "docs" starts after the icon: the plain text has no icon bytes.
  ASSERT_EQ(w.find.matches.size(), 2u);
  const std::string plain = text::to_string(ui::markdown_preview_text(*tab->markdown_preview)->root);
  EXPECT_EQ(plain, "Some bold words.\n\ndocs and bold again.");
  EXPECT_EQ(w.find.matches[0].start, 5);
  EXPECT_EQ(tab->markdown_preview->matches.size(), 2u);
  // Stepping selects in the preview.
  app::find_step(&w, true);
  EXPECT_EQ(app::find_selection(tab), std::make_pair(int64_t(5), int64_t(9)));
  EXPECT_TRUE(tab->markdown_preview->reveal);
  EXPECT_EQ(ui::markdown_preview_selection(*tab->markdown_preview, std::pmr::new_delete_resource()), "bold");
  app::find_step(&w, true);
  EXPECT_EQ(app::find_selection(tab), std::make_pair(int64_t(27), int64_t(31)));
  std::strcpy(bar.query, "docs");
  app::find_refresh(&w);
  ASSERT_EQ(w.find.matches.size(), 1u);
  EXPECT_EQ(w.find.matches[0].start, 18);
}

TEST(Markdown_Link, WhereALinkLeads) {
  using K = app::Markdown_Link::Kind;
  struct Case {
    const char *link;
    bool has_file;
    const char *document;
    K kind;
    const char *target;
  } cases[] = {
      {"https://example.org/a?b#c", true, "/docs/readme.md", K::Url, "https://example.org/a?b#c"},
      {"mailto:someone@example.org", true, "/docs/readme.md", K::Url, "mailto:someone@example.org"},
      {"ftp://example.org/x", true, "/docs/readme.md", K::Refused, "ftp"},
      {"javascript:alert(1)", true, "/docs/readme.md", K::Refused, "javascript"},
      {"JavaScript:alert(1)", true, "/docs/readme.md", K::Refused, "JavaScript"},
      {"data:text/html,<b>hi</b>", true, "/docs/readme.md", K::Refused, "data"},
      {"vbscript:msgbox", true, "/docs/readme.md", K::Refused, "vbscript"},
      {"HTTPS://example.org", true, "/docs/readme.md", K::Refused, "HTTPS"},  // the opener takes it as written only
      {"http:example.org", true, "/docs/readme.md", K::Refused, "http"},
      {"../../../../etc/passwd", true, "/docs/readme.md", K::Path, "/docs/../../../../etc/passwd"},
      {"file:///etc/passwd", true, "/docs/readme.md", K::Path, "/etc/passwd"},
      {"bad%0Aname.md", true, "/docs/readme.md", K::None, ""},  // a control character
      {"file:///abs/bad%1Bname.md", true, "/docs/readme.md", K::None, ""},
      {"other.md#part", true, "/docs/readme.md", K::Path, "/docs/other.md"},
      {"sub/other.md?x=1", true, "/docs/readme.md", K::Path, "/docs/sub/other.md"},
      {"#part", true, "/docs/readme.md", K::None, ""},
      {"other.md", false, "", K::None, ""},  // untitled: no folder to join to
      {"/abs/file.md", false, "", K::Path, "/abs/file.md"},
      {"My%20Notes.md", true, "/docs/readme.md", K::Path, "/docs/My Notes.md"},
      {"/abs/My%20Notes.md#x", false, "", K::Path, "/abs/My Notes.md"},
      {"bad%00name.md", true, "/docs/readme.md", K::None, ""},  // a decoded NUL
      {"bad%FFname.md", true, "/docs/readme.md", K::None, ""},  // invalid UTF-8
      {"file:///abs/My%20Notes.md", false, "", K::Path, "/abs/My Notes.md"},
      {"file://localhost/abs/x.md#frag", false, "", K::Path, "/abs/x.md"},
      {"file://elsewhere/abs/x.md", false, "", K::Refused, "file"},
      {"file:///abs/%00.md", true, "/docs/readme.md", K::Refused, "file"},
      {"readme2.md", true, "", K::Path, "./readme2.md"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.link);
    const app::Markdown_Link got = app::resolve_markdown_link(c.link, c.has_file, c.document);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.target, c.target);
  }
}

// A relative link with a fragment opens the file beside the document in the window's folder, once:
// the second click focuses the tab the first made. A fragment alone opens nothing.
TEST_F(Markdown_Tab, FileLinksOpenInTheEditorOnce) {
  test_support::Temp_Dir dir;
  const std::filesystem::path readme = dir.path / "README.md", notes = dir.path / "My Notes.md";
  std::ofstream(readme) << "[notes](My%20Notes.md#part)";
  std::ofstream(notes) << "# Notes";
  w.folder = app::real_path(dir.path.string());
  ASSERT_TRUE(app::open_path(&w, readme.string(), false, {}));
  app::Tab *doc_tab = app::active_tab(&w);
  ASSERT_TRUE(doc_tab && doc_tab->document && doc_tab->document->has_path);
  app::open_markdown_link(&w, doc_tab, "#part");
  EXPECT_EQ(ws.active->group->tabs.size(), 1u);
  app::open_markdown_link(&w, doc_tab, "My%20Notes.md#part");
  app::Tab *opened = app::active_tab(&w);
  ASSERT_NE(opened, doc_tab);
  ASSERT_TRUE(opened->document);
  EXPECT_EQ(std::filesystem::path(opened->document->path), notes);
  app::open_markdown_link(&w, doc_tab, "My%20Notes.md");
  EXPECT_EQ(app::active_tab(&w), opened);
  EXPECT_EQ(ws.active->group->tabs.size(), 2u);
}

// A file link opens at once only when it leads inside the window's folder, its links resolved.
// Any other file is asked about with where it leads shown, and Return and Escape both refuse; other
// schemes open nothing and ask nothing.
TEST_F(Markdown_Tab, FileLinksOutsideTheFolderAreAskedAboutAndRefusedByDefault) {
  namespace fs = std::filesystem;
  test_support::Temp_Dir dir;
  const fs::path project = dir.path / "project", readme = project / "README.md", notes = project / "docs/notes.md",
                 outside = dir.path / "outside.md";
  fs::create_directories(project / "docs");
  std::ofstream(readme) << "# Readme";
  std::ofstream(notes) << "# Notes";
  std::ofstream(outside) << "# Outside";
  fs::create_symlink(outside, project / "escape.md");
  w.folder = app::real_path(project.string());
  ASSERT_TRUE(app::open_path(&w, readme.string(), false, {}));
  app::Tab *doc_tab = app::active_tab(&w);
  ASSERT_TRUE(doc_tab && doc_tab->document);

  static std::vector<platform::Alert> asked;
  static int answer = 0;
  asked.clear();
  platform::alert_answerer = [](const platform::Alert &a) {
    asked.push_back(a);
    return answer;
  };
  const std::string outside_real = app::real_path(outside.string());
  struct Case {
    std::string link;
    int answer;             // the button pressed when asked
    std::string asks;       // the path the question shows; empty: no question
    std::string opens;      // the document made active; empty: none
    std::string says = "";  // in the status bar
  } cases[] = {
      {"docs/notes.md", 0, "", notes.string()},
      {"./docs/../docs/notes.md#x", 0, "", notes.string()},
      {"file://" + notes.string(), 0, "", notes.string()},
      {"../outside.md", platform::FIRST_BUTTON, outside_real, ""},
      {"escape.md", platform::FIRST_BUTTON, outside_real, ""},
      {"file://" + outside.string(), platform::FIRST_BUTTON, outside_real, ""},
      {"../../../../../../../../etc/passwd", platform::FIRST_BUTTON, "/etc/passwd", ""},
      {"file:///etc/passwd", platform::FIRST_BUTTON, "/etc/passwd", ""},
      {"javascript:alert(1)", 0, "", "", "\"javascript:\""},
      {"data:text/plain,hello", 0, "", "", "\"data:\""},
      {"file://elsewhere/etc/passwd", 0, "", "", "\"file:\""},
      {"../outside.md", platform::SECOND_BUTTON, outside_real, outside_real},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.link);
    app::Tab *before = app::active_tab(&w);
    const size_t tabs = ws.active->group->tabs.size(), questions = asked.size();
    answer = c.answer;
    w.status_message.clear();
    app::open_markdown_link(&w, doc_tab, c.link);
    if (c.says.empty())
      EXPECT_EQ(w.status_message, "");
    else
      EXPECT_NE(w.status_message.find(c.says), std::string::npos) << w.status_message;
    if (c.asks.empty()) {
      EXPECT_EQ(asked.size(), questions);
    } else {
      ASSERT_EQ(asked.size(), questions + 1);
      const platform::Alert &a = asked.back();
      ASSERT_EQ(a.buttons.size(), 2u);
      EXPECT_EQ(a.buttons[0], "Cancel");  // Return's answer
      EXPECT_EQ(a.escape_button, 0);
      EXPECT_NE(a.informative.find(c.asks), std::string::npos) << a.informative;
    }
    app::Tab *now = app::active_tab(&w);
    if (c.opens.empty()) {
      EXPECT_EQ(now, before);
      EXPECT_EQ(ws.active->group->tabs.size(), tabs);
    } else {
      ASSERT_TRUE(now && now->document);
      EXPECT_EQ(fs::weakly_canonical(now->document->path), fs::path(c.opens));
    }
  }
  platform::alert_answerer = nullptr;
}

// The real opener under a home folder of the test's own: web and mail addresses go to a desktop
// entry that records its arguments, one line per call. The opener asks the desktop's defaults only
// with a display, so the program runs on a private X server.
TEST_F(Markdown_Tab, WebLinksReachTheDesktopOpenerWhole) {
  test_support::Temp_Dir home;
  const std::filesystem::path apps = home.path / ".local/share/applications", config = home.path / ".config";
  std::filesystem::create_directories(apps);
  std::filesystem::create_directories(config);
  const std::filesystem::path record = home.path / "record.sh", log = home.path / "args";
  std::ofstream(record) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string() << "'\n";
  std::filesystem::permissions(record, std::filesystem::perms::owner_all);
  std::ofstream(apps / "record.desktop") << "[Desktop Entry]\nType=Application\nName=Record\nExec=" << record.string()
                                         << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                                            "x-scheme-handler/mailto;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/http=record.desktop\n"
                                             "x-scheme-handler/https=record.desktop\n"
                                             "x-scheme-handler/mailto=record.desktop\n";
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path / ".local/share").c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("DESKTOP_SESSION");
  unsetenv("BROWSER");
  open("x");
  const char *links[] = {"https://example.org/a b?x=1&y=$(echo no);z", "mailto:someone@example.org", "#fragment-only"};
  for (const char *link : links) app::open_markdown_link(&w, tab, link);
  std::string seen;
  ASSERT_TRUE(test_support::eventually([&] {
    std::ifstream in(log);
    seen.assign(std::istreambuf_iterator<char>(in), {});
    return std::count(seen.begin(), seen.end(), '\n') >= 2;
  })) << seen;
  // The two calls run side by side: their lines may come in either order.
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = seen.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(seen.substr(at, nl - at));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"1|https://example.org/a b?x=1&y=$(echo no);z", "1|mailto:someone@example.org"}));
}

}
