// "session.json": everything of a window that comes back at the next start or when the window
// returns to the same root (frame, side bar, panel, split layout with its tabs, documents and their
// payload names, terminals). Written pretty-printed, one member per line, one tab per level, every
// record's fields in the order below under keys equal to their names; read back with checks that
// discard the whole file when any of them fails, save a damaged tab, which is left out alone.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/buffer.h"
#include "text/file_info.h"

namespace session {

constexpr int64_t FORMAT = 1;

struct Window {
  float x = 0, y = 0, w = 0, h = 0;  // frame in screen points
  bool fullscreen = false;           // informational
  friend bool operator==(const Window &, const Window &) = default;
};

struct Sidebar {
  bool visible = false;
  float width = 0;
  std::string view;  // "Explorer", "Search", "Source_Control" or "Database"
  float graph_height = 0, timeline_height = 0, queries_height = 0, summary_height = 0;
  friend bool operator==(const Sidebar &, const Sidebar &) = default;
};

struct Panel {
  bool visible = false;
  float height = 0;
  std::string tab;  // "Problems", "Output", "References", "Terminal" or "Git_Log"
  friend bool operator==(const Panel &, const Panel &) = default;
};

enum class Axis : uint8_t { Columns = 0, Rows = 1 };

struct Selection {
  int64_t anchor = 0, head = 0;
  friend bool operator==(const Selection &, const Selection &) = default;
};

struct Scroll {
  int64_t line = 0, row = 0;
  float pixel = 0;
  friend bool operator==(const Scroll &, const Scroll &) = default;
};

struct Fold {
  int64_t start = 0, end = 0;
  friend bool operator==(const Fold &, const Fold &) = default;
};

struct Tab {
  int64_t document = -1;  // index in `documents`; -1 for a read-only document of the tab's own
  std::string diff;       // empty for a plain editor, else a diff kind, a viewer name or "Search_Results"
  std::string path;       // what a tab without `document` needs to open again
  bool pinned = false, preview = false;
  std::vector<Selection> selections;
  int64_t primary = 0;
  Scroll scroll;
  float scroll_x = 0;
  std::vector<Fold> folds;
  std::string connection;  // an SQL tab's connection name
  friend bool operator==(const Tab &, const Tab &) = default;
};

// Nodes in pre-order, root first: an inner node's children follow it, so `first` 0 marks a leaf.
struct Layout_Node {
  Axis axis = Axis::Columns;
  float ratio = 0;
  int64_t first = 0, second = 0;
  std::vector<Tab> tabs;
  int64_t active_tab = -1;
  friend bool operator==(const Layout_Node &, const Layout_Node &) = default;
};

struct Document {
  std::string path;  // "" for an untitled document
  std::string language;
  bool language_chosen = false;
  text::Encoding encoding = text::Encoding::UTF8;
  text::Line_Ending line_ending = text::Line_Ending::LF;
  bool dirty = false;
  std::string payload;  // file name of its payload in the session folder, "" for none
  // Not written: what the writer reads while the session is saved (borrowed from the document).
  text::Buffer *buffer = nullptr;
  const text::Node *saved_root = nullptr;
  text::File_Stamp stamp;
};

struct Terminal {
  std::string cwd, title;
  friend bool operator==(const Terminal &, const Terminal &) = default;
};

struct Session {
  int64_t format = FORMAT;
  std::string project;  // informational
  Window window;
  Sidebar sidebar;
  Panel panel;
  std::vector<Layout_Node> layout;
  int64_t active = 0;
  std::vector<Document> documents;
  std::vector<Terminal> terminals;
  int64_t active_terminal = 0;
};

// The text of "session.json".
std::string write_text(const Session &s);

// A session parsed from "session.json" text, or nothing when the text does not parse as JSON or the
// result fails the checks (format 1, a non-empty layout that is a proper pre-order tree, leaves'
// active tabs in range, `active` naming a leaf). A tab that is damaged (a member of the wrong type)
// or names no document of the session and no kind of its own is left out by itself.
std::optional<Session> parse_text(std::string_view text);

// Reads folder/session.json; nothing when it cannot be read or fails parse_text.
std::optional<Session> read(std::string_view folder);

}
