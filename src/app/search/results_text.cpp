/*
 * Turns search results into one flat text plus parallel lists of colours, match marks and line
 * targets. The summary becomes the first line, then the files follow in path order, their hits
 * walked in step with their preview lines. Styles and marks are byte offsets into the text built
 * so far, so text has to be appended strictly front to back.
 */
#include "app/search/results_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "app/search/search_view.h"
#include "syntax/captures.h"

namespace app {

namespace {

// Line break and target go in together, which keeps targets indexed by document line; the summary,
// having no break before it, pushes its own.
void new_line(Results_Document &doc, const Line_Target &target) {
  doc.text += '\n';
  doc.targets.push_back(target);
}

void styled(Results_Document &doc, std::string_view text, uint32_t colour, uint8_t font_style, bool underline) {
  const int64_t start = int64_t(doc.text.size());
  doc.text += text;
  ui::Style_Override o;
  o.start = start;
  o.end = int64_t(doc.text.size());
  o.style.colour = colour;
  o.style.bytes[0] = font_style;
  o.underline = underline;
  doc.styles.push_back(o);
}

}

std::string results_summary(const Search_View &view, bool has_folder) {
  // The order decides which message wins: an error hides even hits already found.
  if (!view.error.empty())
    return view.error;
  if (!has_folder)
    return "Open a folder to search its files.";
  if (view.inputs.query[0] == '\0')
    return {};
  if (view.hit_count == 0)
    return view.done ? "No results found." : "Searching...";
  std::string s = hit_counts(view, " - ");
  // As in the Search view's status: a search that could not read everything does not read as whole.
  return s + unread_note(view);
}

void results_text(Results_Document &doc, std::string_view summary, std::span<const Search_File> files,
                  const Result_Lines &lines, const Results_Colours &colours) {
  doc.text.clear();
  doc.styles.clear();
  doc.match_fills.clear();
  doc.match_outlines.clear();
  doc.targets.clear();
  doc.text += summary;
  doc.targets.push_back({});

  std::vector<size_t> order(files.size());
  // Indices are sorted because the files are a read-only view.
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  if (order.size() > 1)
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return path_order(files[a].display_path, files[b].display_path, true) < 0;
    });

  const uint8_t bold = uint8_t(syntax::Font_Style::Bold);
  char digits[24];
  for (size_t index : order) {
    const Search_File &f = files[index];
    if (f.hits.empty())
      continue;
    const auto found = lines.find(f.path);
    // Borrowed from the map's key, so the targets hold only while that entry lives. A file without
    // preview lines gets a header that leads nowhere.
    const std::string_view path = found == lines.end() ? std::string_view() : std::string_view(found->first);
    new_line(doc, {});
    const Search_Hit &first = f.hits.front();
    new_line(doc, {path, first.line, first.start, first.end, !f.open});
    styled(doc, f.display_path, colours.path, 0, true);
    styled(doc, ":", colours.colon, 0, true);
    if (found == lines.end())
      continue;

    size_t hit = 0;  // the first hit on a line not yet passed
    int64_t previous = -1;
    for (const Result_Line &r : found->second) {
      if (previous >= 0 && previous + 1 < r.line)
        new_line(doc, {});
      previous = r.line;
      Line_Target t{path, r.line - 1, -1, -1, !f.open};
      while (hit < f.hits.size() && f.hits[hit].line < r.line - 1) hit++;
      // With several hits on a line, the first is the one selected.
      if (!r.ranges.empty() && hit < f.hits.size() && f.hits[hit].line == r.line - 1) {
        t.start = f.hits[hit].start;
        t.end = f.hits[hit].end;
      }
      new_line(doc, t);
      doc.text += "  ";
      // A 64-bit number needs at most 20 characters, so the 24 suffice and the error code goes
      // unchecked.
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, r.line);
      styled(doc, std::string_view(digits, size_t(end - digits)), colours.number, bold, false);
      if (!r.ranges.empty()) {
        styled(doc, ":", colours.colon, 0, false);
        doc.text += ' ';
      } else {
        // As wide as ": ", so context text lines up with hit text.
        doc.text += "  ";
      }
      // Shifts line offsets to document offsets: with "  42: " starting at 100, this is 106 and a
      // range 4 to 7 becomes 110 to 113.
      const int64_t at = int64_t(doc.text.size());
      doc.text += r.text;
      if (colours.capture_style)
        for (const syntax::Highlight_Span &s : r.spans) {
          // Colour in the low 32 bits, font style in the eight above; zero leaves the text
          // unstyled.
          const uint64_t style = colours.capture_style(s.capture);
          if (style == 0)
            continue;
          ui::Style_Override o;
          o.start = at + s.start;
          o.end = at + s.end;
          o.style.colour = uint32_t(style);
          o.style.bytes[0] = uint8_t(style >> 32);
          doc.styles.push_back(o);
        }
      for (const Result_Line::Range &m : r.ranges) {
        doc.match_fills.push_back({at + m.start, at + m.end, colours.match_fill});
        doc.match_outlines.push_back({at + m.start, at + m.end, colours.match_outline});
      }
    }
  }
}

}
