/*
 * Turns selections into text and puts text back as one commit of replacements. When only cursors
 * exist, copy takes their whole lines and keeps that text in ed.copied_line; a paste of exactly
 * the same bytes is then treated as whole lines rather than inserted at the cursor. Each copy
 * drops the kept text first, so it describes the latest copy alone. The commands at the end pass
 * the text through the application's callbacks.
 */
#include "editor/clipboard.h"

#include "editor/deletion.h"

#include <deque>

namespace editor {

namespace {

// The text with every "\r\n" and "\n" replaced by `newline`; a lone "\r" stays.
std::string with_line_ending(std::string_view text, std::string_view newline) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // The pair is consumed together, so its line feed is not replaced a second time.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.append(newline);
      i++;
    } else if (text[i] == '\n') {
      out.append(newline);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}

void forget_clipboard_line(Editor &ed) {
  ed.copied_line.clear();
  ed.copied_line.shrink_to_fit();
}

std::pmr::string copy(Editor &ed, std::pmr::memory_resource *allocator) {
  forget_clipboard_line(ed);
  std::pmr::string out(allocator);
  bool any = false;
  for (const Selection &s : ed.selections) {
    if (s.empty())
      continue;
    // The separator goes between non-empty selections only: "ab", a bare cursor and "cd" give two
    // lines with no line ending after "cd".
    if (any)
      out += ed.newline;
    out += read_text(ed, s.start(), s.end());
    any = true;
  }
  if (any)
    return out;
  int64_t lines = line_count(ed), previous = -1;
  for (const Selection &s : ed.selections) {
    int64_t line = line_of(ed, s.head);
    // Only the previous line is compared, so neighbouring cursors on one line copy it once.
    if (line == previous)
      continue;
    previous = line;
    if (line + 1 < lines) {
      out += read_text(ed, line_start(ed, line), line_start(ed, line + 1));
    } else {
      // The last line has no line ending to read, so one is added and the text still pastes as a
      // whole line.
      out += read_text(ed, line_start(ed, line), text_length(ed));
      out += ed.newline;
    }
  }
  ed.copied_line.assign(out.begin(), out.end());
  return out;
}

std::string cut(Editor &ed) {
  std::pmr::string copied = copy(ed, std::pmr::get_default_resource());
  std::string text(copied.begin(), copied.end());
  bool cursors = true;
  for (const Selection &s : ed.selections) cursors = cursors && s.empty();
  if (cursors) {
    delete_lines(ed);
    return text;
  }
  Change_List changes;
  for (const Selection &s : ed.selections)
    if (!s.empty())
      changes.push_back({s.start(), s.end(), ""});
  commit(ed, changes, nullptr, text::Edit_Kind::Other);
  return text;
}

void paste(Editor &ed, std::string_view pasted) {
  // Compared before the conversion below, which could change the bytes and hide the match.
  bool line_mode = !ed.copied_line.empty() && std::string_view(ed.copied_line) == pasted;
  // The text takes the document's line ending, so that the file keeps one kind.
  std::string converted = with_line_ending(pasted, ed.newline);
  std::string_view text = converted;
  std::vector<std::string_view> pieces;
  if (ed.selections.size() >= 2) {
    std::string_view rest = text;
    // With two cursors "a\r\nb\r\n" must give two pieces, not three: the last line feed goes here,
    // and the carriage returns left on "a\r" and "b\r" are trimmed after the count.
    if (!rest.empty() && rest.back() == '\n')
      rest.remove_suffix(1);
    for (size_t at = 0;;) {
      size_t lf = rest.find('\n', at);
      pieces.push_back(rest.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at));
      if (lf == std::string_view::npos)
        break;
      at = lf + 1;
    }
    // When the counts differ, each selection receives the whole text.
    if (pieces.size() != ed.selections.size())
      pieces.clear();
    for (std::string_view &p : pieces)
      if (!p.empty() && p.back() == '\r')
        p.remove_suffix(1);
  }
  bool distributed = !pieces.empty();

  Change_List changes;
  std::vector<Target> targets;
  // A deque does not move its elements as it grows at the end, so views of earlier strings stay
  // valid until the commit.
  std::deque<std::string> texts;
  targets.reserve(ed.selections.size());
  for (size_t i = 0; i < ed.selections.size(); i++) {
    const Selection &s = ed.selections[i];
    std::string_view p = distributed ? pieces[i] : text;
    if (line_mode && s.empty()) {
      int64_t l = line_start(ed, line_of(ed, s.head));
      std::string_view lines = p;
      // Splitting removed the piece's line ending; without it the piece would run into the
      // cursor's line.
      if (distributed)
        lines = texts.emplace_back(std::string(p) + std::string(ed.newline));
      if (!changes.empty() && changes.back().start == l && changes.back().end == l) {
        // An earlier cursor on this line: one insertion holds both.
        text::Replacement &last = changes.back();
        last.text = texts.emplace_back(std::string(last.text) + std::string(lines));
        targets.push_back({Target::MAP, s.head, s.head});
        continue;
      }
      // A replaced selection before the cursor on its line: the lines cannot go above that
      // replacement, so this cursor pastes where it stands.
      if (changes.empty() || changes.back().end <= l) {
        // If a replacement ends at 45 and this line starts at 40, the test fails and the cursor
        // falls through to a plain insertion, which keeps the changes in order.
        changes.push_back({l, l, lines});
        targets.push_back({Target::MAP, s.head, s.head});
        continue;
      }
    }
    int64_t k = add_change(changes, {s.start(), s.end(), p});
    targets.push_back({k, int64_t(p.size()), int64_t(p.size())});
  }
  commit(ed, changes, &targets, text::Edit_Kind::Other);
}

void clipboard_copy(Editor &ed, const Clipboard &clipboard) {
  std::pmr::string text = copy(ed, std::pmr::get_default_resource());
  if (clipboard.set)
    clipboard.set(clipboard.data, text);
}

void clipboard_cut(Editor &ed, const Clipboard &clipboard) {
  std::string text = cut(ed);
  if (clipboard.set)
    clipboard.set(clipboard.data, text);
}

void clipboard_paste(Editor &ed, const Clipboard &clipboard) {
  if (!clipboard.get)
    return;
  std::string text = clipboard.get(clipboard.data);
  paste(ed, text);
}

}
