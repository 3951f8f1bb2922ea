/*
 * Turns the places or changes of a server's answer into the sorted, previewed rows of the
 * References list. references_fill orders the hits by path and position, then takes one file's run
 * at a time. It finds that file's text in an open buffer or loads it from disk with
 * read_preview_file, breaks line-spanning changes up with split_by_lines, and has line_preview
 * make each row's text. Files that yield rows add one entry to both `groups` and `sources`, so
 * those two stay in step. No file is written here.
 */
#include "app/lsp/references.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "app/lsp/workspace_edit.h"
#include "app/shell/window.h"
#include "git/diff.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace app {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}

bool reference_before(const Reference_Item &a, const Reference_Item &b) {
  if (int c = a.path.compare(b.path); c != 0)
    return c < 0;
  if (a.line != b.line)
    return a.line < b.line;
  return a.character < b.character;
}

void references_clear(Reference_List &list) { list = Reference_List{}; }

Line_Preview line_preview(const text::Node *root, lsp::Range range, lsp::Encoding encoding) {
  Line_Preview out;
  // A text without a line feed still has one line, and "a\n" has two, the last one empty.
  const int64_t lines = int64_t(text::tree_metrics(root).newlines) + 1;
  if (range.start.line < 0 || range.start.line >= lines)
    return out;
  const int64_t start = text::line_start(root, range.start.line);
  // The last line has no following line start to end at, so it runs to the text's end. For other
  // lines the slice includes the line feed, which the trimming below removes.
  const int64_t end =
      range.start.line + 1 < lines ? text::line_start(root, range.start.line + 1) : text::tree_length(root);
  const std::string line = text::slice_string(root, start, end);
  // Columns counted inside the line alone: a walk of the tree for each would cost more than the
  // line's own bytes.
  const int64_t a = start + lsp::units_to_byte(line, range.start.character, encoding).value;
  // For a range that ends on another line, only its being past this line matters: the end is cut
  // to the preview's length below.
  const int64_t b = range.end.line == range.start.line
                        ? start + lsp::units_to_byte(line, range.end.character, encoding).value
                        : text::tree_length(root);
  size_t lead = 0;
  while (lead < line.size() && blank(line[lead])) lead++;
  // Stopping at `lead` keeps a line of nothing but white space from being trimmed twice: it gives
  // an empty preview and a zero-length highlight.
  size_t tail = line.size();
  while (tail > lead && blank(line[tail - 1])) tail--;
  out.text = line.substr(lead, tail - lead);
  const int64_t s = start + int64_t(lead), n = int64_t(out.text.size());
  // Offsets move from the text to the trimmed line. With "\tfoo();\n" starting at byte 100 and
  // characters 1 to 4, a is 101, b is 104, s is 101 and n is 6, so the highlight is 0 to 3, "foo".
  // Taking the larger of a and b turns a reversed range on one line into an empty highlight
  // instead of a negative one.
  out.highlight_start = std::clamp<int64_t>(a - s, 0, n);
  out.highlight_end = std::max(std::max(a, b) - s, out.highlight_start);
  if (range.end.line != range.start.line || out.highlight_end >= n)
    out.highlight_end = n;
  return out;
}

Preview_File read_preview_file(const std::string &path, int64_t last_line) {
  Preview_File out;
  // Looked at before opening: opening a pipe or a device can block or act on it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return out;
  // The path can come to name something else after the stat. O_NONBLOCK keeps the open from
  // waiting on a pipe, and O_NOCTTY keeps a terminal from becoming the process's own.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return out;
  // Checked again on the descriptor, which can no longer change its file. The stamp comes from
  // this second call and so describes the very file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return out;
  }
  out.stamp = text::stamp_of(st);
  int64_t line_feeds = 0;
  char chunk[64 << 10];
  while (int64_t(out.text.size()) < PREVIEW_FILE_LIMIT && line_feeds <= last_line) {
    const size_t want = size_t(std::min<int64_t>(sizeof chunk, PREVIEW_FILE_LIMIT - int64_t(out.text.size())));
    const ssize_t got = ::read(fd, chunk, want);
    if (got < 0 && errno == EINTR)
      continue;
    // Only a read of zero bytes proves the end was reached. After an error the bytes read so far
    // are kept and `ok` is still set, but `whole` stays false, as it does when the loop stops at
    // the line or byte limit.
    if (got <= 0) {
      out.whole = got == 0;
      break;
    }
    line_feeds += std::count(chunk, chunk + got, '\n');
    out.text.append(chunk, size_t(got));
  }
  ::close(fd);
  out.ok = true;
  return out;
}

std::vector<Reference_Hit> split_by_lines(const text::Node *root, const Reference_Hit &change, lsp::Encoding encoding) {
  // The diff sees just the replaced text, so its line starts count from at.start and need that
  // added before they are positions in the tree.
  const lsp::Offsets at = lsp::range_to_offsets(root, change.range, encoding);
  const std::string old_text = text::slice_string(root, at.start.value, at.end.value);
  std::string_view new_text = change.new_text;
  const std::pmr::vector<git::Hunk> hunks = git::diff_lines(old_text, new_text);
  const std::pmr::vector<int64_t> old_lines = git::line_starts(old_text), new_lines = git::line_starts(new_text);
  // An empty text has no line starts; either side's start of line n is its length past the last.
  auto start_of = [](const std::pmr::vector<int64_t> &lines, int64_t n, size_t length) {
    return n < int64_t(lines.size()) ? lines[size_t(n)] : int64_t(length);
  };
  std::vector<Reference_Hit> out;
  // Old lines [o, o + n) become new lines [m, m + k).
  const auto part = [&](int64_t o, int64_t n, int64_t m, int64_t k) {
    // Replacing "a\nb\nc\n" by "a\nx\nc\n" gives one changed line, o = 1 and m = 1: old bytes 2 to
    // 4 and the new text "x\n". With n = 0 both ends are the same offset, an insertion; with k = 0
    // the new text is empty, a deletion.
    const int64_t a = start_of(old_lines, o, old_text.size()), b = start_of(old_lines, o + n, old_text.size());
    const int64_t c = start_of(new_lines, m, new_text.size()), d = start_of(new_lines, m + k, new_text.size());
    Reference_Hit hit;
    hit.path = change.path;
    hit.range = {lsp::offset_to_position(root, base::Byte_Offset(at.start.value + a), encoding),
                 lsp::offset_to_position(root, base::Byte_Offset(at.start.value + b), encoding)};
    hit.new_text = std::string(new_text.substr(size_t(c), size_t(d - c)));
    out.push_back(std::move(hit));
  };
  for (const git::Hunk &h : hunks) {
    // As many lines on both sides (a rename's changes): line for line.
    if (h.old_count == h.new_count)
      for (int64_t i = 0; i < h.old_count; i++) part(h.old_start + i, 1, h.new_start + i, 1);
    else
      part(h.old_start, h.old_count, h.new_start, h.new_count);
  }
  return out;
}

void references_fill(App_Window *w, Reference_List &list, std::vector<Reference_Hit> hits, lsp::Encoding encoding,
                     bool changes) {
  // Clearing would lose the title and the client, so both are carried over it. A caller therefore
  // sets `client` before the call.
  lsp::Client *client = list.client;
  std::string title = std::move(list.title);
  references_clear(list);
  list.title = std::move(title);
  list.client = client;
  list.encoding = encoding;
  const auto hit_before = [](const Reference_Hit &a, const Reference_Hit &b) {
    if (int c = a.path.compare(b.path); c != 0)
      return c < 0;
    if (a.range.start.line != b.range.start.line)
      return a.range.start.line < b.range.start.line;
    return a.range.start.character < b.range.start.character;
  };
  // A change worth splitting: it spans lines or brings some.
  const auto spans_lines = [&](const Reference_Hit &h) {
    return changes && (h.range.end.line != h.range.start.line || h.new_text.find('\n') != std::string::npos);
  };
  // Stable, so hits at the same position, such as two insertions, keep the order in which they
  // came.
  std::stable_sort(hits.begin(), hits.end(), hit_before);
  list.items.reserve(hits.size());
  for (size_t i = 0; i < hits.size();) {
    // One file's hits: its text is found once, and a closed file read only as far as needed.
    size_t end = i;
    // A preview needs the hit's first line alone, but splitting a change needs all the text it
    // replaces, up to its end line.
    int64_t last_line = 0;
    while (end < hits.size() && hits[end].path == hits[i].path) {
      const Reference_Hit &h = hits[end++];
      last_line = std::max(last_line, spans_lines(h) ? h.range.end.line : h.range.start.line);
    }
    Reference_Source source;
    source.path = hits[i].path;
    const text::Node *root = nullptr;
    text::Buffer *temporary = nullptr;
    int64_t read_lines = INT64_MAX;  // the lines of the text read that are whole
    // An open document comes first, as its buffer can hold edits the disk does not. The version or
    // stamp noted here is what rename_apply_preview later compares.
    if (const Document *doc = lsp_document(w, source.path); doc && doc->buffer) {
      root = doc->buffer->root;
      source.open = true;
      source.version = doc->buffer->version;
    } else if (Preview_File file = read_preview_file(source.path, last_line); file.ok) {
      // The helpers work on a piece tree, so the file's text gets a buffer of its own. `root`
      // belongs to it, hence it is destroyed after the last preview, and also on the early way out
      // for an empty group.
      temporary = text::buffer_from_string(file.text);
      root = temporary->root;
      source.stamp = file.stamp;
      if (!file.whole)
        read_lines = int64_t(std::count(file.text.begin(), file.text.end(), '\n'));
    }
    std::vector<Reference_Hit> group;
    for (; i < end; i++) {
      // Split only where the text read holds the whole change.
      if (root && spans_lines(hits[i]) && hits[i].range.end.line < read_lines) {
        std::vector<Reference_Hit> parts = split_by_lines(root, hits[i], encoding);
        for (Reference_Hit &p : parts) group.push_back(std::move(p));
      } else {
        group.push_back(std::move(hits[i]));
      }
    }
    // Sorted again, because the parts of a split change can start on later lines than the change
    // itself did.
    std::stable_sort(group.begin(), group.end(), hit_before);
    // All of the file's changes may turn out to change nothing. The file then gets no group, since
    // a group needs a first item for its heading.
    if (group.empty()) {
      if (temporary)
        text::buffer_destroy(temporary);
      continue;
    }
    // Taken before the file's rows are added: files with 3 and 2 rows give groups 0 and 3.
    list.groups.push_back(int64_t(list.items.size()));
    for (Reference_Hit &h : group) {
      Reference_Item item;
      item.line = h.range.start.line, item.character = h.range.start.character;
      item.end_line = h.range.end.line, item.end_character = h.range.end.character;
      if (root) {
        Line_Preview p = line_preview(root, h.range, encoding);
        item.preview = std::move(p.text);
        item.highlight_start = p.highlight_start, item.highlight_end = p.highlight_end;
      }
      item.new_text = std::move(h.new_text);
      item.path = std::move(h.path);
      list.items.push_back(std::move(item));
    }
    if (temporary)
      text::buffer_destroy(temporary);
    list.sources.push_back(std::move(source));
  }
}

}
