#include "session/session_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>
#include <type_traits>

#include "json5/json5.h"
#include "session/files.h"

namespace session {

namespace {

const char *const ENCODINGS[] = {"UTF8", "UTF8_BOM", "UTF16_LE", "UTF16_BE", "Latin1"};
const char *const LINE_ENDINGS[] = {"LF", "CRLF", "Mixed"};
const char *const AXES[] = {"Columns", "Rows"};

// Pretty-printed JSON: the caller opens and closes records and arrays, members go one a line.
struct Json_Out {
  std::string text;
  int depth = 0;
  bool first = true;

  void line_break() {
    text += '\n';
    text.append(size_t(depth), '\t');
  }
  void next() {
    if (!first)
      text += ',';
    if (depth > 0)
      line_break();
    first = false;
  }
  void key(const char *k) {
    next();
    text += '"';
    text += k;
    text += "\": ";
  }
  void open(char c) {
    text += c;
    depth++;
    first = true;
  }
  void close(char c) {
    depth--;
    if (!first)
      line_break();
    text += c;
    first = false;
  }
  void string(std::string_view s) {
    text += '"';
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text += '\\';
        text += c;
      } else if (u < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", u);
        text += esc;
      } else {
        text += c;
      }
    }
    text += '"';
  }
  void integer(int64_t v) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    text.append(digits, end);
  }
  void real(float v) {
    if (!std::isfinite(v))
      v = 0;
    char digits[32];
    // Nine significant digits bring every float back exactly.
    int n = std::snprintf(digits, sizeof digits, "%.9g", double(v));
    text.append(digits, size_t(n));
  }
  void boolean(bool b) { text += b ? "true" : "false"; }

  void member(const char *k, std::string_view s) { key(k), string(s); }
  void member(const char *k, int64_t v) { key(k), integer(v); }
  void member(const char *k, float v) { key(k), real(v); }
  void member(const char *k, bool v) { key(k), boolean(v); }

  void name(const char *k, const char *n) { key(k), string(n); }
};

const char *name_of(text::Encoding e) { return size_t(e) < std::size(ENCODINGS) ? ENCODINGS[size_t(e)] : "UTF8"; }
const char *name_of(text::Line_Ending l) {
  return size_t(l) < std::size(LINE_ENDINGS) ? LINE_ENDINGS[size_t(l)] : "LF";
}
const char *name_of(Axis a) { return AXES[size_t(a) & 1]; }
std::span<const char *const> names_of(text::Encoding) { return ENCODINGS; }
std::span<const char *const> names_of(text::Line_Ending) { return LINE_ENDINGS; }
std::span<const char *const> names_of(Axis) { return AXES; }

// Every record's fields, in the order the file writes them: one description serves the writer and
// the reader, so the two cannot drift apart.
template <class V> void fields(V &v, Window &r) {
  v("x", r.x), v("y", r.y), v("w", r.w), v("h", r.h), v("fullscreen", r.fullscreen);
}
template <class V> void fields(V &v, Sidebar &r) {
  v("visible", r.visible), v("width", r.width), v("view", r.view), v("graph_height", r.graph_height);
  v("timeline_height", r.timeline_height), v("queries_height", r.queries_height), v("summary_height", r.summary_height);
}
template <class V> void fields(V &v, Panel &r) { v("visible", r.visible), v("height", r.height), v("tab", r.tab); }
template <class V> void fields(V &v, Selection &r) { v("anchor", r.anchor), v("head", r.head); }
template <class V> void fields(V &v, Scroll &r) { v("line", r.line), v("row", r.row), v("pixel", r.pixel); }
template <class V> void fields(V &v, Fold &r) { v("start", r.start), v("end", r.end); }
template <class V> void fields(V &v, Tab &r) {
  v("document", r.document), v("diff", r.diff), v("path", r.path), v("pinned", r.pinned), v("preview", r.preview);
  v("selections", r.selections), v("primary", r.primary), v("scroll", r.scroll), v("scroll_x", r.scroll_x);
  v("folds", r.folds), v("connection", r.connection);
}
template <class V> void fields(V &v, Layout_Node &r) {
  v("axis", r.axis), v("ratio", r.ratio), v("first", r.first), v("second", r.second), v("tabs", r.tabs);
  v("active_tab", r.active_tab);
}
template <class V> void fields(V &v, Document &r) {
  v("path", r.path), v("language", r.language), v("language_chosen", r.language_chosen), v("encoding", r.encoding);
  v("line_ending", r.line_ending), v("dirty", r.dirty), v("payload", r.payload);
}
template <class V> void fields(V &v, Terminal &r) { v("cwd", r.cwd), v("title", r.title); }
template <class V> void fields(V &v, Session &r) {
  v("format", r.format), v("project", r.project), v("window", r.window), v("sidebar", r.sidebar), v("panel", r.panel);
  v("layout", r.layout), v("active", r.active), v("documents", r.documents), v("terminals", r.terminals);
  v("active_terminal", r.active_terminal);
}

template <class T> struct Is_List : std::false_type {};
template <class T> struct Is_List<std::vector<T>> : std::true_type {};

struct Writing {
  Json_Out &o;

  template <class T> void record(T &r) {
    o.open('{');
    fields(*this, r);
    o.close('}');
  }
  template <class T> void operator()(const char *k, T &v) {
    if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, float> || std::is_same_v<T, bool>)
      o.member(k, v);
    else if constexpr (std::is_same_v<T, std::string>)
      o.member(k, std::string_view(v));
    else if constexpr (std::is_enum_v<T>)
      o.name(k, name_of(v));
    else if constexpr (Is_List<T>::value) {
      o.key(k);
      o.open('[');
      for (auto &e : v) o.next(), record(e);
      o.close(']');
    } else {
      o.key(k);
      record(v);
    }
  }
};

// Reading: a member of the wrong type fails the whole file, like a malformed one; keys the record
// does not know are skipped, missing ones keep their zero value.
struct Reading {
  bool ok = true;

  void get(const json5::Json5_Value &v, int64_t &out) {
    double d = v.number();
    if (v.kind != json5::Json5_Kind::Number || !(d >= -9007199254740992.0 && d <= 9007199254740992.0) ||
        d != std::floor(d))
      ok = false;
    else
      out = int64_t(d);
  }
  void get(const json5::Json5_Value &v, float &out) {
    if (v.kind != json5::Json5_Kind::Number || !std::isfinite(v.number()))
      ok = false;
    else
      out = float(v.number());
  }
  void get(const json5::Json5_Value &v, bool &out) {
    if (v.kind != json5::Json5_Kind::Bool)
      ok = false;
    else
      out = v.boolean();
  }
  void get(const json5::Json5_Value &v, std::string &out) {
    if (v.kind != json5::Json5_Kind::String)
      ok = false;
    else
      out = v.string();
  }
  template <class T> void get(const json5::Json5_Value &v, T &out) {
    if constexpr (std::is_enum_v<T>) {
      std::span<const char *const> names = names_of(out);
      std::string_view s = v.string();
      for (size_t i = 0; i < names.size(); i++)
        if (v.kind == json5::Json5_Kind::String && s == names[i]) {
          out = T(i);
          return;
        }
      ok = false;
    } else if constexpr (Is_List<T>::value) {
      if (v.kind != json5::Json5_Kind::Array) {
        ok = false;
        return;
      }
      out.clear();
      out.reserve(size_t(v.elements().size()));
      for (const json5::Json5_Value &e : v.elements()) {
        if constexpr (std::is_same_v<T, std::vector<Tab>>) {
          // A damaged tab is left out by itself (`check` drops the empty record it becomes): the
          // other tabs and the documents still come back.
          Reading tab_in;
          tab_in.record(e, out.emplace_back());
          if (!tab_in.ok)
            out.back() = Tab{};
        } else {
          get(e, out.emplace_back());
        }
      }
    } else {
      record(v, out);
    }
  }
  template <class T> void record(const json5::Json5_Value &v, T &r) {
    if (v.kind != json5::Json5_Kind::Object) {
      ok = false;
      return;
    }
    for (const json5::Json5_Member &m : v.members()) {
      Member member{*this, m.key, m.value};
      fields(member, r);
    }
  }
  // Reads the one field whose key is the member's.
  struct Member {
    Reading &in;
    std::string_view key;
    const json5::Json5_Value &value;
    template <class T> void operator()(const char *k, T &v) {
      if (key == k)
        in.get(value, v);
    }
  };
};

// Node `i` and its subtree occupy [i, end) in pre-order; returns end, or -1 when the nodes do not
// form that tree (a child pointing back, a node reached twice, a gap). Depth is bounded by the
// node count, which `check` bounds before calling.
int64_t subtree_end(const std::vector<Layout_Node> &nodes, int64_t i, int depth) {
  if (depth > 4096)
    return -1;
  const Layout_Node &n = nodes[size_t(i)];
  if (n.first == 0)
    return i + 1;
  int64_t count = int64_t(nodes.size());
  if (n.first != i + 1 || n.second <= n.first || n.second >= count)
    return -1;
  int64_t end_first = subtree_end(nodes, n.first, depth + 1);
  if (end_first != n.second)
    return -1;
  return subtree_end(nodes, n.second, depth + 1);
}

// A tab names a document of the session, or is a tab of its own of a named kind (a viewer, a
// diff, search results); what the kind needs to open again is the restorer's question.
bool tab_valid(const Tab &t, int64_t documents) {
  const bool own = t.document == -1 && !t.diff.empty();
  return own || (t.document >= 0 && t.document < documents);
}

// Leaves the leaf's invalid tabs out, its active tab kept where it stays (else the one after it).
void drop_invalid_tabs(Layout_Node &n, int64_t documents) {
  int64_t active = n.active_tab;
  std::vector<Tab> kept;
  for (int64_t i = 0; i < int64_t(n.tabs.size()); i++) {
    if (tab_valid(n.tabs[size_t(i)], documents))
      kept.push_back(std::move(n.tabs[size_t(i)]));
    else if (i < n.active_tab)
      active--;
  }
  n.tabs = std::move(kept);
  n.active_tab = n.tabs.empty() ? -1 : std::min(active, int64_t(n.tabs.size()) - 1);
}

bool check(Session &s) {
  if (s.format != FORMAT || s.layout.empty())
    return false;
  int64_t count = int64_t(s.layout.size()), documents = int64_t(s.documents.size());
  for (int64_t i = 0; i < count; i++) {
    Layout_Node &n = s.layout[size_t(i)];
    if (n.first != 0) {
      if (!(i < n.first && i < n.second && n.first < count && n.second < count))
        return false;
      continue;
    }
    if (n.active_tab < -1 || n.active_tab >= int64_t(n.tabs.size()))
      return false;
    drop_invalid_tabs(n, documents);
  }
  // Beyond the index checks, the nodes must form one tree in pre-order, each reached once: a node
  // shared by two parents or never reached would let the restored layout lose its active leaf.
  if (count > 8192 || subtree_end(s.layout, 0, 0) != count)
    return false;
  return s.active >= 0 && s.active < count && s.layout[size_t(s.active)].first == 0;
}

}

std::string write_text(const Session &s) {
  Json_Out o;
  Writing w{o};
  w.record(const_cast<Session &>(s));  // the writer only reads
  o.text += '\n';
  return std::move(o.text);
}

std::optional<Session> parse_text(std::string_view text) {
  json5::Json5_Document doc = json5::parse(text);
  if (doc.has_errors())
    return std::nullopt;
  Reading in;
  Session s;
  s.format = 0;
  in.record(doc.root, s);
  if (!in.ok || !check(s))
    return std::nullopt;
  return s;
}

std::optional<Session> read(std::string_view folder) {
  std::optional<std::vector<char>> bytes = read_file(std::string(folder) + "/session.json");
  if (!bytes)
    return std::nullopt;
  return parse_text(std::string_view(bytes->data(), bytes->size()));
}

}
