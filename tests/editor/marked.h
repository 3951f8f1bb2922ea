// Texts with their selections written into them, for tables of editing cases: "|" is a cursor,
// "‹" an anchor and "›" a head, so "a‹bc›" has bc selected forward and "a›bc‹" backward.
#pragma once
#include "editor/editor.h"
#include "fixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor_test {

// The UTF-8 bytes of the two marks, three each, which is the length parse_marked compares and
// skips.
constexpr std::string_view ANCHOR = "\xE2\x80\xB9", HEAD = "\xE2\x80\xBA";

// Offsets count bytes of text with the marks already removed.
struct Marked {
  std::string text;
  std::vector<editor::Selection> selections;
};

inline Marked parse_marked(std::string_view s) {
  Marked m;
  // -1 means no mark is pending. The second mark closes the pair whatever its kind, and a mark
  // left open gives no selection.
  int64_t open = -1;
  bool open_is_anchor = false;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '|') {
      int64_t at = int64_t(m.text.size());
      m.selections.push_back({at, at});
      i++;
    } else if (s.substr(i, 3) == ANCHOR || s.substr(i, 3) == HEAD) {
      bool anchor = s.substr(i, 3) == ANCHOR;
      int64_t at = int64_t(m.text.size());
      if (open < 0) {
        open = at;
        open_is_anchor = anchor;
      } else {
        // Anchor comes first: "a‹bc›" gives {1, 3} and "a›bc‹" gives {3, 1}.
        m.selections.push_back(open_is_anchor ? editor::Selection{open, at} : editor::Selection{at, open});
        open = -1;
      }
      i += 3;
    } else {
      m.text += s[i++];
    }
  }
  return m;
}

inline std::string render(const std::string &text, const editor::Editor &ed) {
  struct Event {
    int64_t at;
    std::string_view mark;
  };
  std::vector<Event> events;
  for (const editor::Selection &s : ed.selections) {
    if (s.empty()) {
      events.push_back({s.head, "|"});
    } else {
      events.push_back({s.start(), s.backward() ? HEAD : ANCHOR});
      events.push_back({s.end(), s.backward() ? ANCHOR : HEAD});
    }
  }
  // Stable, so that touching selections keep their order at a shared offset: {0, 2} and {2, 4}
  // over "aaaa" render as "‹aa›‹aa›".
  std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.at < b.at; });
  std::string out;
  int64_t at = 0;
  for (const Event &e : events) {
    out.append(text, size_t(at), size_t(e.at - at));
    out += e.mark;
    at = e.at;
  }
  out.append(text, size_t(at), std::string::npos);
  return out;
}

// A document made from a marked text, with its selections set (the last one primary).
struct Marked_Doc {
  std::unique_ptr<Doc> doc;
  explicit Marked_Doc(std::string_view marked, editor::Doc_Settings settings = {}) {
    Marked m = parse_marked(marked);
    doc = std::make_unique<Doc>(m.text, settings);
    // Without marks the selection that Doc starts with stays.
    if (!m.selections.empty()) {
      doc->ed.selections.assign(m.selections.begin(), m.selections.end());
      doc->ed.primary = int64_t(m.selections.size()) - 1;
    }
    // Comes last, once the selections and the primary index into them are both set.
    editor::normalize(doc->ed);
  }
  editor::Editor &ed() { return doc->ed; }
  std::string text() const { return doc->text(); }
  // The primary and goal columns do not show here, so tests check them separately.
  std::string marked() const { return render(doc->text(), doc->ed); }
};

}
