// The ex commands that write and close, typed into a real window under Xvfb and the same keys
// into real vim ("vim -u NONE -N") at a terminal, each on its own copy of the same files: what
// both leave on disk agrees byte for byte, the window shows vim's message, and the tab closes
// where vim quits. ":w NAME" writes NAME and leaves the document's own file alone, a NAME that
// exists is replaced only with bang, ":q" on unsaved changes refuses instead of asking, and a
// rewritten last line keeps its final line break. Ctrl+W and its counts go over the editor groups
// as over vim's windows (vim splitting right and below, as the groups do).
#include "vim_window.h"

#include "vim/vim_oracle.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using vim_window::Vim_Window;
using Files = std::map<std::string, std::string>;

struct Step {
  std::string keys;    // raw, as typed into vim: "\x1b" Escape, "\r" Enter
  std::string status;  // the window's status after them; empty: not looked at
};

struct Write_Case {
  std::string name;
  Files files;       // the folder's files before the keys
  std::string open;  // the file edited (it may not exist yet)
  std::vector<Step> steps;
  bool closed = false;  // the keys close the tab (vim quits)
  // Where vim does what the window refuses: the files the window leaves instead of vim's.
  bool own_result = false;
  Files expected;
};

Files files_in(const std::filesystem::path &folder) {
  Files out;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file())
      out[e.path().filename().string()] = test_support::read_all(e.path().string());
  return out;
}

std::string show(const Files &files) {
  std::string s;
  for (const auto &[name, bytes] : files) {
    s += name + ": \"";
    for (char c : bytes) s += c == '\n' ? std::string("\\n") : std::string(1, c);
    s += "\"  ";
  }
  return s;
}

// xdotool's words for raw keys: runs of printable characters typed, Escape, Enter and Ctrl+W
// pressed.
std::vector<std::string> xdo_words(const std::string &raw) {
  std::vector<std::string> out;
  std::string run;
  auto flush = [&] {
    if (!run.empty())
      out.push_back("type --delay 30 '" + run + "'");
    run.clear();
  };
  for (char c : raw) {
    if (c == '\x1b' || c == '\r' || c == '\x17') {
      flush();
      out.push_back(c == '\x1b' ? "key Escape" : c == '\r' ? "key Return" : "key ctrl+w");
    } else {
      run += c;
    }
  }
  flush();
  return out;
}

const std::string TWO = "one\ntwo\n";
const std::string E37 = "E37: No write since last change (add ! to override)";
const std::string E13 = "E13: File exists (add ! to override)";

const std::vector<Write_Case> &cases() {
  static const std::vector<Write_Case> all = {
      {"a copy under another name", {{"a.txt", TWO}}, "a.txt", {{"x:w b.txt\r", "\"b.txt\" [New] 2L, 7B written"}}},
      {"an existing name: refused, then forced",
       {{"a.txt", TWO}, {"b.txt", "bee\n"}},
       "a.txt",
       {{"x:w b.txt\r", E13}, {":w! b.txt\r", "\"b.txt\" 2L, 7B written"}}},
      {":wq NAME writes NAME and keeps the unsaved tab",
       {{"a.txt", TWO}},
       "a.txt",
       {{"x:wq c.txt\r", E37}, {":q!\r", ""}},
       true},
      {":x NAME likewise", {{"a.txt", TWO}}, "a.txt", {{"x:x d.txt\r", E37}, {":q!\r", ""}}, true},
      {":x NAME of an unchanged document writes nothing", {{"a.txt", TWO}}, "a.txt", {{":x d.txt\r", ""}}, true},
      {"a range to a name", {{"a.txt", "1\n2\n3\n"}}, "a.txt", {{":2,3w part\r", "\"part\" [New] 2L, 4B written"}}},
      {"% is the document's file", {{"a.txt", TWO}}, "a.txt", {{"x:w %.bak\r", "\"a.txt.bak\" [New] 2L, 7B written"}}},
      {":w % is the plain write", {{"a.txt", TWO}}, "a.txt", {{"x:w %\r", ""}}},
      {":q refuses unsaved changes, :q! discards them",
       {{"a.txt", TWO}},
       "a.txt",
       {{"x:q\r", E37}, {":q!\r", ""}},
       true},
      {":q closes an unchanged document", {{"a.txt", TWO}}, "a.txt", {{":q\r", ""}}, true},
      {":wq writes and closes", {{"a.txt", TWO}}, "a.txt", {{"x:wq\r", ""}}, true},
      {"ggdG and new text keep the final line break", {{"a.txt", TWO}}, "a.txt", {{"ggdGinew\x1b:w\r", ""}}},
      {"dd of the only line, then typing", {{"a.txt", "one\n"}}, "a.txt", {{"ddifoo\x1b:x\r", ""}}, true},
      {"dd of the only line written empty", {{"a.txt", "one\n"}}, "a.txt", {{"dd:w\r", ""}}},
      {":x of a new file", {}, "n.txt", {{"ihello\x1b:x\r", ""}}, true},
      {":w >> is refused and writes nothing",
       {{"a.txt", TWO}, {"e.txt", "e\n"}},
       "a.txt",
       {{"x:w >> e.txt\r", "Appending with :w >> is not supported"}},
       false,
       true,
       {{"a.txt", TWO}, {"e.txt", "e\n"}}},
  };
  return all;
}

struct Vim_Write_Window : Vim_Window {
  // Closes every tab without asking, its changes with it.
  void close_all() {
    app::Workspace &ws = w->workspace;
    for (app::Split_Node *leaf : app::leaves(ws))
      for (int64_t i = int64_t(leaf->group->tabs.size()) - 1; i >= 0; i--) app::close_tab(ws, leaf, i);
  }
};

TEST_F(Vim_Write_Window, FilesAsVimLeavesThem) {
  enable(true);
  for (const Write_Case &c : cases()) {
    SCOPED_TRACE(c.name);
    test_support::Temp_Dir ours, theirs;
    for (const auto &[name, bytes] : c.files) {
      ours.write(name, bytes);
      theirs.write(name, bytes);
    }
    std::string raw;
    for (const Step &s : c.steps) raw += s.keys;
    ASSERT_TRUE(vim_oracle::type_into_vim(theirs.path.string(), c.open, raw));
    const Files want = c.own_result ? c.expected : files_in(theirs.path);

    const std::string path = ours / c.open;
    open(path);
    app::Tab *edited = tab();
    for (const Step &s : c.steps) {
      for (const std::string &words : xdo_words(s.keys)) keys(words);
      if (!s.status.empty()) {
        EXPECT_TRUE(status_is(s.status)) << "after " << s.keys;
      }
    }
    EXPECT_TRUE(until("the files vim leaves: " + show(want), [&] { return files_in(ours.path) == want; }))
        << "ours: " << show(files_in(ours.path));
    if (c.closed) {
      EXPECT_TRUE(until("the tab closed", [&] { return tab() != edited; }));
    } else {
      ASSERT_EQ(tab(), edited);
      EXPECT_EQ(app::tab_path(tab()), path) << "the tab keeps its own file";
    }
    close_all();
  }
}

// Each case splits the window into groups on a.txt, b.txt and c.txt, then goes to one of them
// with Ctrl+W, a count and a window command, and deletes a character there and writes it: the
// file that changed tells which group (window) the keys reached.
struct Group_Case {
  std::string name;
  std::string keys;
};

const std::string COLUMNS = "\x17v:e b.txt\r\x17v:e c.txt\r";    // a | b | c, in c
const std::string ROWS = "\x17s:e b.txt\r\x17s:e c.txt\r";       // a / b / c, in c
const std::string MIXED = "\x17v:e b.txt\r\x17s:e c.txt\r";      // a | (b / c), in c
const std::string LEFT = "\x17v:e c.txt\r\x17h\x17s:e b.txt\r";  // (a / b) | c, in b

TEST_F(Vim_Write_Window, CountsBeforeCtrlWAsVimCountsWindows) {
  enable(true);
  const std::vector<Group_Case> all = {
      {"a count before w is the group of that number", COLUMNS + "2\x17wx:w\r"},
      {"past the last group: the last", COLUMNS + "9\x17wx:w\r"},
      {"W with a count likewise", COLUMNS + "1\x17Wx:w\r"},
      {"Ctrl+W Ctrl+W with a count", COLUMNS + "2\x17\x17x:w\r"},
      {"the count after Ctrl+W", COLUMNS + "\x17"
                                           "2wx:w\r"},
      {"h as many times as the count", COLUMNS + "2\x17hx:w\r"},
      {"h and l stop at the edge", COLUMNS + "5\x17h2\x17lx:w\r"},
      {"k as many times as the count", ROWS + "2\x17kx:w\r"},
      {"k stops at the edge", MIXED + "3\x17kx:w\r"},
      {"p is the group used before", COLUMNS + "\x17h\x17h\x17px:w\r"},
      {"p twice comes back", COLUMNS + "\x17h\x17p\x17px:w\r"},
      {"c with a count closes that group and stays", COLUMNS + "1\x17"
                                                               "c1\x17wx:w\r"},
      {"q with a count likewise", COLUMNS + "2\x17q2\x17wx:w\r"},
      {"c with a count past the last closes the last", COLUMNS + "5\x17"
                                                                 "cx:w\r"},
      {"the group before a closed one takes its place", COLUMNS + "\x17h\x17"
                                                                  "cx:w\r"},
      {"the first has none before it: the one after", COLUMNS + "\x17h\x17h\x17"
                                                                "cx:w\r"},
      {"rows likewise", ROWS + "\x17k\x17"
                               "cx:w\r"},
      {"the first group of the part that takes the place", MIXED + "\x17h\x17"
                                                                   "cx:w\r"},
      {"a part beside: its first group", LEFT + "\x17l\x17qx:w\r"},
      {"within a part of rows", LEFT + "\x17"
                                       "cx:w\r"},
  };
  for (const Group_Case &c : all) {
    SCOPED_TRACE(c.name);
    test_support::Temp_Dir ours, theirs;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
      const std::string bytes = std::string(3, name[0]) + "\n";
      ours.write(name, bytes);
      theirs.write(name, bytes);
    }
    ASSERT_TRUE(vim_oracle::type_into_vim(theirs.path.string(), "a.txt", ":set splitright splitbelow\r" + c.keys));
    const Files want = files_in(theirs.path);
    ASSERT_NE(want, files_in(ours.path)) << "vim changed a file";
    open(ours / "a.txt");
    for (const std::string &words : xdo_words(c.keys)) {
      keys(words);
      // A file ":e" opens loads before its view takes keys.
      if (words == "key Return") {
        ASSERT_TRUE(
            until("the editor to have the keyboard", [&] { return tab() && tab()->view_focused && !tab()->loading; }));
      }
    }
    EXPECT_TRUE(until("the files vim leaves: " + show(want), [&] { return files_in(ours.path) == want; }))
        << "ours: " << show(files_in(ours.path));
    close_all();
  }
}

}
