#include "editor/wrap.h"

#include "editor/clusters.h"
#include "editor/columns.h"

#include <algorithm>
#include <cstdlib>

namespace editor {

namespace {

// The greedy rows of a line's content [v, ce) from the row start `v`, `width` columns wide:
// calls on_row(start) with each following row start until it answers false or the content ends.
// The content is read in windows, each from a row start (the rows after a row start depend only
// on the text from there).
template <class On_Row> void wrap_rows_from(Editor &ed, int64_t v, int64_t ce, int64_t width, On_Row on_row) {
  const int64_t tab = ed.settings.tab_size;
  for (int64_t size = 65536; v < ce;) {
    const int64_t end = std::min(ce, v + size);
    std::string text = read_text(ed, v, end);
    const int64_t n = int64_t(text.size());
    int64_t row = 0;  // the current row's start in `text`
    bool window_ended = false;
    for (;;) {
      int64_t c = 0, b = -1, p = row;
      bool row_ended = false;
      while (p < n) {
        Cluster cl = cluster_at(text, p);
        // A cluster that reaches the window's last bytes is measured again from the next window.
        if (end < ce && p + cl.len + 4 > n) {
          window_ended = true;
          break;
        }
        // Blanks never end a row, however far past the wrap column they reach.
        if (cl.len == 1 && text[size_t(p)] == ' ') {
          c += 1, b = p + 1, p += 1;
          continue;
        }
        if (cl.len == 1 && text[size_t(p)] == '\t') {
          c += tab - c % tab, b = p + 1, p += 1;
          continue;
        }
        c += cl.width;
        if (c <= width || p == row) {
          p += cl.len;
          continue;
        }
        // The row ends before this cluster: after the row's last blank, else before the cluster.
        row = b > row ? b : p;
        row_ended = true;
        break;
      }
      if (window_ended)
        break;
      if (!row_ended)
        return;
      if (!on_row(v + row))
        return;
    }
    if (row == 0)
      size *= 2;  // one row longer than the window
    v += row;
  }
}

}

template <class Rows> void wrap_into(Editor &ed, base::Line line, base::Visual_Column wrap, Rows &rows) {
  auto [_, ls, ce] = line_span(ed, line.value);
  rows.push_back(ls);
  const int64_t width = wrap.value;
  if (width < 1 || ce == ls)
    return;
  wrap_rows_from(ed, ls, ce, width, [&](int64_t start) {
    rows.push_back(start);
    return true;
  });
}

namespace {

// Brings a cached line's row starts through the edit `r`: the rows before the one before the
// edit stay (an edit at a row's start can move the break before it); the rows from there are
// wrapped again until one starts where an old row after the edit started, moved by the edit's
// length, and from there on the old rows, moved, are the new ones.
void repair_rows(Editor &ed, base::Line line, int64_t width, std::pmr::vector<int64_t> &rows, const Line_Repair &r) {
  auto [_, ls, ce] = line_span(ed, line.value);
  const int64_t d = r.new_end - r.old_end;
  size_t j = size_t(std::upper_bound(rows.begin(), rows.end(), r.start) - rows.begin());
  size_t from = j >= 2 ? j - 2 : 0;
  std::vector<int64_t> old(rows.begin() + std::ptrdiff_t(from) + 1, rows.end());
  rows.resize(from + 1);
  size_t k = 0;
  wrap_rows_from(ed, rows.back(), ce, width, [&](int64_t start) {
    if (start >= r.new_end) {
      while (k < old.size() && old[k] < start - d) k++;
      if (k < old.size() && old[k] == start - d) {
        for (size_t i = k; i < old.size(); i++) rows.push_back(old[i] + d);
        return false;
      }
    }
    rows.push_back(start);
    return true;
  });
  (void)ls;
}

}

template void wrap_into(Editor &, base::Line, base::Visual_Column, std::vector<int64_t> &);
template void wrap_into(Editor &, base::Line, base::Visual_Column, std::pmr::vector<int64_t> &);

Row_Starts wrap_line(Editor &ed, base::Line line, base::Visual_Column width) {
  Line_Span l = line_span(ed, line.value);
  if (width.value > 0 && l.end - l.start >= LONG_LINE) {
    line_cache_validate(ed.wraps, ed.buffer->version, ed.settings.tab_size, width);
    auto found = ed.wraps.lines.find(line.value);
    if (auto repair = ed.wraps.repairs.find(line.value); repair != ed.wraps.repairs.end()) {
      const Line_Repair r = repair->second;
      ed.wraps.repairs.erase(repair);
      if (found != ed.wraps.lines.end())
        repair_rows(ed, line, width.value, found->second, r);
    }
    if (found == ed.wraps.lines.end()) {
      std::pmr::vector<int64_t> rows(ed.allocator);
      wrap_into(ed, line, width, rows);
      found = ed.wraps.lines.emplace(line.value, std::move(rows)).first;
    }
    return Row_Starts(&found->second);
  }
  std::vector<int64_t> rows;
  wrap_into(ed, line, width, rows);
  return Row_Starts(std::move(rows));
}

Visual_Position offset_to_visual(Editor &ed, int64_t offset, base::Visual_Column width) {
  offset = std::clamp<int64_t>(offset, 0, text_length(ed));
  base::Line line(line_of(ed, offset));
  if (width.value <= 0)
    return {line, 0, visual_column(ed, offset)};
  Row_Starts rows = wrap_line(ed, line, width);
  offset = std::min(offset, content_end(ed, line.value));
  // An offset at a row start belongs to the later row, at column 0.
  size_t row = 0;
  for (size_t lo = 1, hi = rows.size(); lo < hi;) {
    size_t mid = (lo + hi) / 2;
    if (rows[mid] <= offset)
      row = mid, lo = mid + 1;
    else
      hi = mid;
  }
  base::Visual_Column column =
      columns_of(read_text(ed, rows[row], offset), ed.settings.tab_size, base::Visual_Column(0));
  return {line, int64_t(row), column};
}

int64_t visual_to_offset(Editor &ed, base::Line line, int64_t row, base::Visual_Column column,
                         base::Visual_Column width) {
  line = base::Line(std::clamp<int64_t>(line.value, 0, line_count(ed) - 1));
  if (width.value < 1)
    return offset_at_visual_column(ed, line, column);
  Row_Starts rows = wrap_line(ed, line, width);
  int64_t last = int64_t(rows.size()) - 1;
  row = std::clamp<int64_t>(row, 0, last);
  int64_t start = rows[row], end = row < last ? rows[row + 1] : content_end(ed, line.value);
  std::string text = read_text(ed, start, end);
  int64_t i = index_at_column(text, column, ed.settings.tab_size, base::Visual_Column(0));
  // Stay on this row rather than land on the next row's start.
  if (row < last && i == int64_t(text.size()) && i > 0) {
    int64_t p = 0, cluster_start = 0;
    while (p < i) cluster_start = p, p += cluster_at(text, p).len;
    i = cluster_start;
  }
  return start + i;
}

Row_Step step_visual_rows(Editor &ed, base::Line at, int64_t row, int64_t count, const Viewport &vp) {
  int64_t n = std::llabs(count), lines = line_count(ed), line = at.value;
  base::Visual_Column width = vp.wrap_width;
  auto row_count = [&](int64_t l) -> int64_t {
    return width.value > 0 ? int64_t(wrap_line(ed, base::Line(l), width).size()) : 1;
  };
  auto hidden = [&](int64_t l) -> Hidden_Lines {
    if (!vp.hidden || l < 0 || l >= lines)
      return {};
    return vp.hidden(vp.hidden_data, l);
  };
  int64_t stepped = 0;
  for (; stepped < n; stepped++) {
    if (count < 0) {
      int64_t g = line - 1;
      if (Hidden_Lines h = hidden(g); h.hidden)
        g = h.first;
      if (row > 0) {
        row--;
      } else if (g < 0) {
        break;
      } else {
        line = g;
        row = row_count(g) - 1;
      }
    } else {
      int64_t g = line + 1;
      if (Hidden_Lines h = hidden(g); h.hidden)
        g = h.last + 1;
      if (row + 1 < row_count(line)) {
        row++;
      } else if (g >= lines) {
        break;
      } else {
        line = g;
        row = 0;
      }
    }
  }
  return {stepped, base::Line(line), row};
}

}
