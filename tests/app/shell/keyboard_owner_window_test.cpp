// One place takes the keyboard at a time, in a real window under Xvfb typed into by xdotool: after
// each move of a chain in which every move of the table follows every other (shortcuts, clicks on
// the view switcher, into the editor's text, a view's field and the terminal), a word is typed and
// must land in the one place that shows a caret (the editor, the terminal with a real bash, the
// Search view's query, the commit message, the terminal's find field, the field of quick open or
// of the command palette) and nowhere else; after a move to a list (the explorer, the Database
// view) no place shows a caret and the word lands nowhere. Quick open and the palette close when
// another move takes the keyboard from them.
#include "../app_window.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/documents/open.h"
#include "app/project/folder_open.h"
#include "app/project/sidebar.h"
#include "app/search/search_commands.h"
#include "app/shell/input.h"
#include "app/shell/title_bar.h"
#include "app/terminal/terminal.h"
#include "app/workspace/workspace.h"
#include "git/git_fixture.h"
#include "git/status.h"
#include "platform/dialogs.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/quick_open.h"
#include "vt/session.h"

namespace {

using git_fixture::Home;

enum class Move : uint8_t {
  Ctrl_Backtick,
  Ctrl_Shift_E,
  Ctrl_Shift_F,
  Ctrl_Shift_G,
  Click_Explorer_Icon,
  Click_Search_Icon,
  Click_Scm_Icon,
  Click_Editor,
  Click_Field,  // the shown view's field: the query, the commit message, the explorer's empty rows
  Click_Terminal,
  Ctrl_P,
  Ctrl_Shift_P,
  Click_Database_Icon,
};
constexpr int MOVES = 13;
const char *const MOVE_NAMES[MOVES] = {
    "Ctrl+`",      "Ctrl+Shift+E",        "Ctrl+Shift+F", "Ctrl+Shift+G",       "explorer icon",
    "search icon", "source control icon", "click editor", "click view's field", "click terminal",
    "Ctrl+P",      "Ctrl+Shift+P",        "database icon"};

enum class Place : uint8_t { Nowhere, Editor, Terminal, Terminal_Find, Search_Query, Commit_Message, Quick_Open };
const char *place_name(Place p) {
  switch (p) {
  case Place::Nowhere: return "nowhere";
  case Place::Editor: return "editor";
  case Place::Terminal: return "terminal";
  case Place::Terminal_Find: return "terminal find field";
  case Place::Search_Query: return "search query";
  case Place::Commit_Message: return "commit message";
  case Place::Quick_Open: return "quick open";
  }
  return "?";
}

// A chain of moves in which each ordered pair of moves comes once, one after the other.
std::vector<int> every_pair(int n) {
  std::vector<int> a(size_t(2 * n), 0), out;
  auto db = [&](auto &&self, int t, int p) -> void {
    if (t > 2) {
      if (2 % p == 0)
        for (int j = 1; j <= p; j++) out.push_back(a[size_t(j)]);
      return;
    }
    a[size_t(t)] = a[size_t(t - p)];
    self(self, t + 1, p);
    for (int j = a[size_t(t - p)] + 1; j < n; j++) {
      a[size_t(t)] = j;
      self(self, t + 1, t);
    }
  };
  db(db, 1, 1);
  out.push_back(out.front());
  return out;
}

std::vector<std::string> alerts;
int record_alert(const platform::Alert &a) {
  alerts.push_back(a.message);
  return platform::FIRST_BUTTON + std::max(a.escape_button, 0);
}

struct Keyboard_Owner_Window : app_window::Window_Test {
  Home home;
  std::string root;
  // Where the keys go, as the moves so far leave it.
  Place place = Place::Editor;
  Place under_quick = Place::Editor;  // where the keys went before quick open or the palette opened
  app::Sidebar_View view = app::Sidebar_View::Explorer;
  bool panel_shown = false;

  void SetUp() override {
    home.dir.write("home/.bash_profile", "PS1='$ '\n");
    home.set("SHELL", "/bin/bash");
    start("{}");
    alerts.clear();
    platform::alert_answerer = record_alert;
    open_main(1200, 800);
    root = std::filesystem::canonical(home.repo("demo")).string();
    w->open_wait = 60'000'000'000;
    ASSERT_TRUE(app::open_folder(w, root, {}));
    ASSERT_TRUE(wait("the repository's status", [&] { return w->git.status != nullptr; }));
    ASSERT_TRUE(app::open_path(w, root + "/file.txt", false, {}));
    w->focus = app::Focus::Editor;
    ASSERT_TRUE(wait("the editor with the keyboard", [&] { return tab() && tab()->view.focused; }));
  }
  void TearDown() override {
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    platform::alert_answerer = nullptr;
    Window_Test::TearDown();
  }

  app::Tab *tab() { return app::active_tab(w); }
  app::Terminal *terminal() { return w->terminals.empty() ? nullptr : w->terminals[size_t(w->active_terminal)]; }
  std::string screen() {
    app::Terminal *t = terminal();
    if (!t)
      return "";
    std::string out;
    vt::Terminal_Lock g(*t->session);
    for (int r = 0; r < t->session->terminal->rows; r++) out += vt::row_text(*t->session->terminal, r) + "\n";
    return out;
  }
  std::string text_in(Place p) {
    switch (p) {
    case Place::Nowhere: return "";
    case Place::Editor: return tab() && tab()->document ? text::to_string(tab()->document->buffer->root) : "";
    case Place::Terminal: return screen();
    case Place::Terminal_Find: return w->terminal_find.query;
    case Place::Search_Query: return app::sidebar_search(w).inputs.query;
    case Place::Commit_Message: return w->git.message;
    case Place::Quick_Open: return w->quick.open ? std::string(w->quick.text) : "";
    }
    return "";
  }
  // The places that draw a caret: the editor's, the terminal's cursor, a text field's.
  bool field_caret() {
    ImGuiContext *g = w->gui;
    return g && g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId;
  }
  std::vector<std::string> carets() {
    std::vector<std::string> out;
    if (tab() && tab()->view.focused)
      out.push_back("editor");
    if (w->panel.visible && terminal() && terminal()->view.focused)
      out.push_back("terminal");
    if (field_caret())
      out.push_back("a text field");
    return out;
  }
  std::string expected_caret() {
    switch (place) {
    case Place::Nowhere: return "";
    case Place::Editor: return "editor";
    case Place::Terminal: return "terminal";
    default: return "a text field";
    }
  }
  std::string seen() {
    std::string s = "expected " + std::string(place_name(place)) + "; focus " + std::to_string(int(w->focus)) +
                    ", owner " + std::to_string(int(app::keyboard_owner(w))) + ", panel " +
                    (w->panel.visible ? "shown" : "hidden") + ", terminal find " +
                    (w->terminal_find.open ? "open" : "closed") + ", quick open " +
                    (w->quick.open ? "shown" : "hidden") + "; carets:";
    for (const std::string &c : carets()) s += " " + c;
    for (Place p : {Place::Editor, Place::Terminal_Find, Place::Search_Query, Place::Commit_Message, Place::Quick_Open})
      s += std::string("\n") + place_name(p) + ": \"" + text_in(p) + "\"";
    return s + "\nterminal:\n" + screen();
  }
  void frames(int n) {
    const uint64_t from = w->platform->frames;
    wait("frames", [&] { return w->platform->frames >= from + uint64_t(n); });
  }
  bool click(float x, float y) {
    return fixture::xdo("mousemove --window " + window_id() + " " + std::to_string(int(x)) + " " +
                        std::to_string(int(y)) + " click 1 mousemove --window " + window_id() + " 600 5");
  }
  app::Regions regions() {
    const ImVec2 d = w->gui->IO.DisplaySize;
    return app::regions(w, d.x, d.y);
  }

  // Makes the move; false when it cannot be made in this state (a click on a hidden terminal).
  bool make(Move m) {
    if (m == Move::Click_Terminal && !panel_shown)
      return false;
    // Every other move takes the keyboard from quick open, which closes; a click outside it
    // reaches what it is on.
    if (place == Place::Quick_Open && m != Move::Ctrl_P && m != Move::Ctrl_Shift_P)
      place = under_quick;
    const bool at_terminal = panel_shown && (place == Place::Terminal || place == Place::Terminal_Find);
    const app::Regions r = regions();
    const float icons = (r.sidebar - 128) / 2 + 3, icon_y = r.title + 4.5f + 13;
    const float view_top = r.title + app::SWITCHER_HEIGHT;
    switch (m) {
    case Move::Ctrl_Backtick:
      EXPECT_TRUE(fixture::xdo("key ctrl+grave"));
      if (at_terminal) {
        panel_shown = false;
        place = Place::Editor;
      } else {
        panel_shown = true;
        place = Place::Terminal;
      }
      return true;
    case Move::Ctrl_Shift_E:
      EXPECT_TRUE(fixture::xdo("key ctrl+shift+e"));
      // The terminal takes its own Ctrl+Shift keys unless they are the panel's.
      if (at_terminal && place == Place::Terminal)
        return true;
      view = app::Sidebar_View::Explorer;
      place = Place::Nowhere;
      return true;
    case Move::Ctrl_Shift_F:
      EXPECT_TRUE(fixture::xdo("key ctrl+shift+f"));
      if (at_terminal) {
        place = Place::Terminal_Find;
        return true;
      }
      view = app::Sidebar_View::Search;
      place = Place::Search_Query;
      return true;
    case Move::Ctrl_Shift_G:
      EXPECT_TRUE(fixture::xdo("key ctrl+shift+g"));
      if (at_terminal && place == Place::Terminal)
        return true;
      view = app::Sidebar_View::Source_Control;
      place = Place::Commit_Message;
      return true;
    case Move::Click_Explorer_Icon:
      EXPECT_TRUE(click(icons + 13, icon_y));
      view = app::Sidebar_View::Explorer;
      place = Place::Nowhere;
      return true;
    case Move::Click_Search_Icon:
      EXPECT_TRUE(click(icons + 32 + 13, icon_y));
      view = app::Sidebar_View::Search;
      place = Place::Search_Query;
      return true;
    case Move::Click_Scm_Icon:
      EXPECT_TRUE(click(icons + 64 + 13, icon_y));
      view = app::Sidebar_View::Source_Control;
      place = Place::Commit_Message;
      return true;
    case Move::Click_Editor: {
      const ui::View &v = tab()->view;
      EXPECT_FALSE(v.rows.empty());
      if (v.rows.empty())
        return false;
      // Right of where quick open's popup would be, which a click there closes.
      const float right = (w->gui->IO.DisplaySize.x + ui::quick_width(w->gui->IO.DisplaySize.x)) / 2 + 30;
      EXPECT_TRUE(click(std::max(v.text_x + 300, right), v.rows.front().y + v.row_height / 2));
      place = Place::Editor;
      return true;
    }
    case Move::Click_Field:
      switch (view) {
      case app::Sidebar_View::Search:
        EXPECT_TRUE(click(24 + 30, view_top + 35 + 13));
        place = Place::Search_Query;
        break;
      case app::Sidebar_View::Source_Control:
        EXPECT_TRUE(click(12 + 30, view_top + 26 + 13));
        place = Place::Commit_Message;
        break;
      default:
        EXPECT_TRUE(click(r.sidebar / 2, view_top + 160));
        place = Place::Nowhere;
        break;
      }
      return true;
    case Move::Click_Terminal: {
      const ui::Terminal_View &v = terminal()->view;
      EXPECT_TRUE(click(v.origin_x + 400, v.origin_y + 3 * v.line_height));
      place = Place::Terminal;
      return true;
    }
    case Move::Ctrl_P:
    case Move::Ctrl_Shift_P:
      EXPECT_TRUE(fixture::xdo(m == Move::Ctrl_P ? "key ctrl+p" : "key ctrl+shift+p"));
      if (place != Place::Quick_Open)
        under_quick = place;
      place = Place::Quick_Open;
      return true;
    case Move::Click_Database_Icon:
      EXPECT_TRUE(click(icons + 96 + 13, icon_y));
      view = app::Sidebar_View::Database;
      place = Place::Nowhere;
      return true;
    }
    return false;
  }
};

TEST_F(Keyboard_Owner_Window, TypedTextLandsInTheOnePlaceThatShowsTheCaret) {
  const std::vector<int> chain = every_pair(MOVES);
  ASSERT_EQ(chain.size(), size_t(MOVES * MOVES + 1));
  std::string history;
  for (size_t i = 0; i < chain.size(); i++) {
    const Move m = Move(chain[i]);
    if (!make(m))
      continue;
    history += std::string(history.empty() ? "" : ", ") + MOVE_NAMES[chain[i]];
    SCOPED_TRACE("after " + history);
    const std::string caret = expected_caret();
    ASSERT_TRUE(wait(
        "the caret in the " + std::string(place_name(place)),
        [&] {
          const std::vector<std::string> c = carets();
          return (caret.empty() ? c.empty() : c.size() == 1 && c.front() == caret) &&
                 w->quick.open == (place == Place::Quick_Open) && !w->quick.focus_pending;
        },
        [&] { return seen(); }));
    if (place == Place::Terminal) {
      ASSERT_TRUE(wait(
          "the prompt", [&] { return ("\n" + screen()).find("\n$\n") != std::string::npos; }, [&] { return seen(); }));
    }

    // Q around two small letters: where a word lands inside an earlier one, no other word forms.
    const std::string word = std::string("Q") + char('a' + i / 26) + char('a' + i % 26) + "Q";
    const int64_t sent = terminal() ? terminal()->session->bytes_written.load() : 0;
    ASSERT_TRUE(fixture::xdo("type --delay 5 " + word));
    if (place != Place::Nowhere) {
      ASSERT_TRUE(wait(
          "the word in the " + std::string(place_name(place)),
          [&] { return text_in(place).find(word) != std::string::npos; }, [&] { return seen(); }));
    }
    frames(3);
    for (Place p : {Place::Editor, Place::Terminal, Place::Terminal_Find, Place::Search_Query, Place::Commit_Message,
                    Place::Quick_Open})
      if (p != place) {
        EXPECT_EQ(text_in(p).find(word), std::string::npos) << word << " also reached the " << place_name(p) << "\n"
                                                            << seen();
      }
    if (place != Place::Terminal && terminal()) {
      EXPECT_EQ(terminal()->session->bytes_written.load(), sent) << word << " also reached the shell\n" << seen();
    }
    if (::testing::Test::HasFailure())
      return;
    // The shell's line is emptied for the next word (Ctrl+U).
    if (place == Place::Terminal) {
      app::Terminal *t = terminal();
      vt::session_write(*t->session, "\x15");
      ASSERT_TRUE(wait(
          "the line emptied", [&] { return screen().find(word) == std::string::npos; }, [&] { return seen(); }));
    }
  }
}

}
