// The Problems list without a server: the order of its rows, the places of an open document's
// marks in characters and of a closed file's diagnostics as sent, the groups, the change keys
// that rebuild it, and the status bar's counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lsp/lsp_state.h"
#include "app/lsp/problems.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "lsp/dispatch.h"
#include "text/buffer.h"

namespace {

TEST(Problems, OrderByPathBytesThenLineThenColumn) {
  struct Case {
    app::Problem a, b;
    bool before;
  } cases[] = {
      {{"src/a", 3, 9}, {"src/a", 10, 1}, true},
      {{"src/a", 3, 9}, {"src/a", 3, 10}, true},
      {{"src/a", 3, 9}, {"src/a", 3, 9}, false},
      {{"src/a", 99, 0}, {"src/a/b", 0, 0}, true},  // a prefix first
      {{"src/a/b", 0, 0}, {"src/b", 0, 0}, true},
      {{"src/a-b", 0, 0}, {"src/a/b", 0, 0}, true},     // '-' is below '/'
      {{"src/z", 0, 0}, {"src/\xC3\xA9", 0, 0}, true},  // bytes compared unsigned
      {{"src/b", 0, 0}, {"src/a", 0, 0}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(app::problem_before(c.a, c.b), c.before) << c.a.path << ":" << c.a.line << " " << c.b.path;
}

struct Problems_List : ::testing::Test {
  app::App_Window w;
  app::Workspace &ws = w.workspace;
  std::vector<lsp::Diagnostic> published_items;
  lsp::Publish_Diagnostics published;

  void TearDown() override {
    if (w.lsp) {
      w.lsp->diagnostics.clear();
      delete w.lsp;
      w.lsp = nullptr;
    }
    while (!ws.documents.empty()) app::document_free(ws, ws.documents.back());
  }
  app::Document *open(const std::string &path, std::string_view text) {
    app::Document *d = app::document_new(ws, text);
    d->path = path;
    d->has_path = true;
    d->lsp.path = path;
    return d;
  }
  void mark(app::Document *d, int64_t start, ui::Severity severity, std::string_view message) {
    d->lsp.marks.push_back({start, start + 1, severity, message});
    d->lsp.marks_version++;
  }
  // The diagnostics a server published for a path, as the client management keeps them.
  void publish(const std::string &path, std::vector<lsp::Diagnostic> items) {
    published_items = std::move(items);
    published.diagnostics = {published_items.data(), int64_t(published_items.size())};
    app::Lsp_State &s = app::lsp_state(&w);
    s.diagnostics[path] = {&published, nullptr, nullptr};
    s.diagnostics_generation++;
  }
  static lsp::Diagnostic diagnostic(int64_t line, int64_t character, lsp::Diagnostic_Severity severity,
                                    std::string_view message) {
    lsp::Diagnostic d;
    d.range.start = {line, character};
    d.range.end = {line, character + 1};
    d.severity = severity;
    d.message = message;
    d.source = "clang";
    return d;
  }
};

TEST_F(Problems_List, PlacesGroupsKeysAndCounts) {
  // Line 2 begins with a two-byte and a one-byte character: byte 3 of it is character 2.
  app::Document *a = open("/p/src/a", "zero\none\n\xC3\xA9x = 1;\n    four\n");
  const int64_t line2 = 9;
  mark(a, line2 + 3, ui::Severity::Error, "col three");
  mark(a, line2 + 13, ui::Severity::Warning, "line three column four");  // "    four": byte 4 of line 3
  mark(a, 0, ui::Severity::Hint, "first");
  publish("/p/src/a/b", {diagnostic(2, 4, lsp::Diagnostic_Severity::Error, "closed\nsecond line\nthird line"),
                         diagnostic(0, 7, lsp::Diagnostic_Severity::None, "no severity"),
                         diagnostic(1, 0, lsp::Diagnostic_Severity::Warning, "warned")});
  app::collect_problems(&w);
  const app::Problems_State &s = w.problems;
  ASSERT_EQ(s.problems.size(), 6u);
  EXPECT_EQ(s.groups, (std::vector<int64_t>{0, 3}));
  struct Row {
    const char *path;
    int64_t line, column, offset;
    ui::Severity severity;
    const char *message;
  } rows[] = {
      {"/p/src/a", 0, 0, 0, ui::Severity::Hint, "first"},
      {"/p/src/a", 2, 2, line2 + 3, ui::Severity::Error, "col three"},
      {"/p/src/a", 3, 4, line2 + 13, ui::Severity::Warning, "line three column four"},
      {"/p/src/a/b", 0, 7, -1, ui::Severity::Error, "no severity"},
      {"/p/src/a/b", 1, 0, -1, ui::Severity::Warning, "warned"},
      {"/p/src/a/b", 2, 4, -1, ui::Severity::Error, "closed\nsecond line\nthird line"},
  };
  for (size_t i = 0; i < std::size(rows); i++) {
    const app::Problem &p = s.problems[i];
    EXPECT_EQ(p.path, rows[i].path) << i;
    EXPECT_EQ(p.line, rows[i].line) << i;
    EXPECT_EQ(p.column, rows[i].column) << i;
    EXPECT_EQ(p.offset, rows[i].offset) << i;
    EXPECT_EQ(p.severity, rows[i].severity) << i;
    EXPECT_EQ(p.message, rows[i].message) << i << ": a closed file's message without its source";
  }
  EXPECT_EQ(app::problem_label(s.problems[5]), "closed  [Ln 3, Col 5]");

  // Errors: a's one mark and b's two (one without a severity); warnings one each.
  int64_t errors = 0, warnings = 0;
  app::problem_counts(&w, errors, warnings);
  EXPECT_EQ(errors, 3);
  EXPECT_EQ(warnings, 2);

  // Nothing changed: the list is not built again. Each input of the key builds it again.
  const int64_t built = s.rebuilds;
  app::collect_problems(&w);
  EXPECT_EQ(s.rebuilds, built);
  struct Change {
    const char *what;
    void (*change)(app::App_Window &w, app::Document *a);
  } changes[] = {
      {"diagnostics published", [](app::App_Window &w, app::Document *) { w.lsp->diagnostics_generation++; }},
      {"marks rebuilt", [](app::App_Window &, app::Document *a) { a->lsp.marks_version++; }},
      {"the text edited", [](app::App_Window &, app::Document *a) { text::replace(a->buffer, 0, 0, "\n"); }},
      {"the path changed", [](app::App_Window &, app::Document *a) { a->path = "/p/src/c"; }},
      {"no longer backed by a file", [](app::App_Window &, app::Document *a) { a->has_path = false; }},
  };
  for (const Change &c : changes) {
    const int64_t before = s.rebuilds;
    c.change(w, a);
    app::collect_problems(&w);
    EXPECT_EQ(s.rebuilds, before + 1) << c.what;
  }
  // A document that is not a file shows no rows.
  EXPECT_EQ(s.problems.size(), 3u);
}

TEST_F(Problems_List, OpeningAClosedFileSwitchesToItsMarks) {
  publish("/p/b.cpp", {diagnostic(0, 3, lsp::Diagnostic_Severity::Error, "as sent")});
  EXPECT_EQ(app::closed_problem_paths(&w), (std::vector<std::string_view>{"/p/b.cpp"}));
  app::collect_problems(&w);
  ASSERT_EQ(w.problems.problems.size(), 1u);
  EXPECT_EQ(w.problems.problems[0].offset, -1);

  // Opened (attached under its real path): its marks are the rows, and it is no longer closed.
  app::Document *b = open("/p/b.cpp", "int x;\n");
  mark(b, 4, ui::Severity::Error, "as sent (clang)");
  EXPECT_TRUE(app::closed_problem_paths(&w).empty());
  app::collect_problems(&w);
  ASSERT_EQ(w.problems.problems.size(), 1u);
  EXPECT_EQ(w.problems.problems[0].offset, 4);
  EXPECT_EQ(w.problems.problems[0].message, "as sent (clang)");
  int64_t errors = 0, warnings = 0;
  app::problem_counts(&w, errors, warnings);
  EXPECT_EQ(errors, 1) << "counted once, from the marks";

  // Closed again: the published diagnostics come back.
  app::document_free(ws, b);
  EXPECT_EQ(app::closed_problem_paths(&w).size(), 1u);
  errors = 0;
  app::problem_counts(&w, errors, warnings);
  EXPECT_EQ(errors, 1);
  app::collect_problems(&w);
  ASSERT_EQ(w.problems.problems.size(), 1u);
  EXPECT_EQ(w.problems.problems[0].column, 3);
}

}
